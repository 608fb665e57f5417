#include "loader/next_dll.h"

#include "loader/loader_marker.h"
#include "pe/pe_image.h"

namespace aa::loader {
namespace {

bool IsDll(const uint8_t* file, size_t size)
{
    aa::pe::NtHeaders headers;
    return aa::pe::ReadNtHeaders({file, size}, headers) == aa::pe::HeaderStatus::Ok &&
           (headers.characteristics & aa::pe::kFileIsDll) != 0;
}

bool HoldsMarker(const uint8_t* file, size_t size)
{
    constexpr size_t length = sizeof kLoaderMarker;  // with its terminating 0, as stored
    // size >= length is tested first because size - length would wrap for a shorter file. The last
    // start tried is size - length, which keeps file[at + i] in range.
    for (size_t at = 0; size >= length && at <= size - length; ++at) {
        size_t i = 0;
        while (i < length && file[at + i] == uint8_t(kLoaderMarker[i])) {
            ++i;
        }
        if (i == length) {
            return true;
        }
    }
    return false;
}

}  // namespace

NextDllKind JudgeNextDll(const uint8_t* file, size_t size, aa::pe::ImageJudgement* image)
{
    const aa::pe::ImageJudgement judgement = aa::pe::JudgeImageFile({file, size});
    if (image != nullptr) {
        *image = judgement;
    }
    if (aa::pe::IsForeignImage(judgement.fault)) {
        return NextDllKind::NotDll32;
    }
    if (!judgement.Sound()) {
        return NextDllKind::Malformed;
    }
    if (!IsDll(file, size)) {
        return NextDllKind::NotDll32;
    }
    return HoldsMarker(file, size) ? NextDllKind::OwnLoader : NextDllKind::Usable;
}

bool NextDllName(const char16_t* loaderName, char16_t* out, size_t capacity)
{
    size_t length = 0;
    size_t dot = 0;
    bool hasDot = false;
    for (; loaderName[length] != 0; ++length) {
        if (loaderName[length] == u'.') {
            dot = length;
            hasDot = true;
        } else if (loaderName[length] == u'\\' || loaderName[length] == u'/') {
            // A dot before a separator belongs to a folder: "C:\v1.2\dinput8" has no extension and
            // becomes "C:\v1.2\dinput8.next.dll".
            hasDot = false;
        }
    }
    const size_t stem = hasDot ? dot : length;
    static constexpr char16_t kSuffix[] = u".next";
    constexpr size_t suffixLength = sizeof kSuffix / sizeof kSuffix[0] - 1;
    const size_t tail = hasDot ? length - dot : 4;  // ".dll" when there was no extension
    // The 1 is for the terminating 0: "dinput8.dll" needs 7 + 5 + 4 + 1 = 17 units. On false
    // nothing has been written to out.
    if (stem + suffixLength + tail + 1 > capacity) {
        return false;
    }
    size_t at = 0;
    for (size_t i = 0; i < stem; ++i) {
        out[at++] = loaderName[i];
    }
    for (size_t i = 0; i < suffixLength; ++i) {
        out[at++] = kSuffix[i];
    }
    if (hasDot) {
        for (size_t i = dot; i < length; ++i) {
            out[at++] = loaderName[i];
        }
    } else {
        // The loop also visits the literal's terminating 0, which is skipped here and written once
        // at the end.
        for (const char16_t c : u".dll") {
            if (c != 0) {
                out[at++] = c;
            }
        }
    }
    out[at] = 0;
    return true;
}

}  // namespace aa::loader
