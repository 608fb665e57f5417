#include "loader/export_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace aa::loader {
namespace {

constexpr uint32_t kEFail = 0x80004005;                // E_FAIL (also DDERR_GENERIC)
constexpr uint32_t kSFalse = 1;                        // S_FALSE: "do not unload"
constexpr uint32_t kClassNotAvailable = 0x80040111;    // CLASS_E_CLASSNOTAVAILABLE
constexpr uint32_t kD3dNotAvailable = 0x8876086A;      // D3DERR_NOTAVAILABLE
constexpr uint32_t kMmsysError = 1;                    // MMSYSERR_ERROR
constexpr uint32_t kTimerNoCando = 97;                 // TIMERR_NOCANDO
constexpr uint32_t kMciInvalidDevice = 257;            // MCIERR_INVALID_DEVICE_ID
constexpr uint32_t kMinusOne = 0xFFFFFFFF;             // -1 from mmioRead/Write/Seek
constexpr uint32_t kVifCannotReadSource = 0x00010000;  // VIF_CANNOTREADSRC

// The search may match at position 0 only, so the rest of the text is not scanned.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::string s(suffix);
    // The size test has to come first: for a text shorter than the suffix the subtraction would
    // wrap and compare would throw std::out_of_range.
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// winmm: the multimedia calls return an MMRESULT (0 is success), the counts 0, handles NULL.
uint32_t WinmmFailure(const std::string& name)
{
    // Names such as wod32Message match none of the prefixes below and would otherwise end at 0,
    // which is success for an MMRESULT.
    if (EndsWith(name, "32Message")) {
        return kMmsysError;  // the message entries of the 16-bit drivers' thunks: an MMRESULT
    }
    // Has to precede the prefix rules: waveOutGetNumDevs would otherwise return 1, read as one
    // device, and timeGetTime would return 97.
    if (EndsWith(name, "GetNumDevs") || name == "timeGetTime" || name == "timeSetEvent") {
        return 0;
    }
    for (const char* prefix : {"waveIn", "waveOut", "midi", "mixer", "aux", "joy"}) {
        if (StartsWith(name, prefix)) {
            return kMmsysError;
        }
    }
    if (StartsWith(name, "time")) {
        return kTimerNoCando;
    }
    if (StartsWith(name, "mciSendCommand") || StartsWith(name, "mciSendString")) {
        return kMciInvalidDevice;
    }
    // Exact names, taken out before the general mmio rule: its value 1 would read as one byte
    // transferred or as file position 1.
    if (name == "mmioRead" || name == "mmioWrite" || name == "mmioSeek") {
        return kMinusOne;
    }
    // The excluded functions return a handle, a procedure pointer or a character code, where 1
    // would pass for a real result; they fall through to 0.
    if (StartsWith(name, "mmio") && !StartsWith(name, "mmioOpen") &&
        !StartsWith(name, "mmioInstallIOProc") && !StartsWith(name, "mmioStringToFOURCC")) {
        return kMmsysError;
    }
    return 0;  // PlaySound, drivers, handles: FALSE or NULL
}

}  // namespace

// The COM entry points are matched by name before the DLL is looked at, so they get the same value
// in every DLL. The winmm and version branches always return, so the Direct3D and DirectX rules
// below never see their names.
uint32_t FailureValue(const std::string& dll, const std::string& name)
{
    if (name == "DllCanUnloadNow") {
        // Zero would be S_OK here, telling COM that the DLL may be unloaded.
        return kSFalse;
    }
    if (name == "DllGetClassObject") {
        return kClassNotAvailable;
    }
    if (StartsWith(name, "DllRegisterServer") || StartsWith(name, "DllUnregisterServer")) {
        return kEFail;
    }
    if (dll == "winmm") {
        return WinmmFailure(name);
    }
    if (dll == "version") {
        return StartsWith(name, "VerInstallFile") ? kVifCannotReadSource
                                                  : 0;  // else FALSE or 0 bytes
    }
    // Has to stay above the "Direct" prefix test, which would return 0x80004005 for these names,
    // and a caller would take that for a valid interface pointer.
    if (name == "Direct3DCreate8" || name == "Direct3DCreate9" ||
        name == "Direct3DShaderValidatorCreate9") {
        return 0;  // an interface pointer: NULL
    }
    // This one returns an HRESULT, unlike Direct3DCreate9, and the "Direct" prefix would give it
    // the generic E_FAIL.
    if (name == "Direct3DCreate9Ex") {
        return kD3dNotAvailable;
    }
    // DirectInput8Create, DirectSoundCreate/8, DirectSoundEnumerate, capture and full duplex,
    // DirectDrawCreate/Ex/Clipper, DirectDrawEnumerate, GetDeviceID, shader validation: HRESULT.
    if (StartsWith(name, "Direct") || name == "GetDeviceID" || StartsWith(name, "Validate") ||
        name == "D3DParseUnknownCommand" || name == "GetSurfaceFromDC" ||
        name == "DDGetAttachedSurfaceLcl" || name == "GetDDSurfaceLocal") {
        return kEFail;
    }
    return 0;
}

// Matches the name exactly, whatever the DLL. The sizes count 4 bytes an argument, so the three of
// DllGetClassObject make 12. A result of 0 means known to take no arguments, which differs from
// none.
std::optional<uint32_t> KnownArgBytes(const std::string& name)
{
    static const struct {
        const char* name;
        uint32_t bytes;
        // clang-format off
    } known[] = {
        {"DllCanUnloadNow", 0}, {"DllGetClassObject", 12}, {"DllRegisterServer", 0},
        {"DllUnregisterServer", 0}, {"DrvClose", 12}, {"DrvOpen", 12}, {"DrvOpenA", 12},
        {"OpenDriverA", 12}, {"DrvSendMessage", 16}, {"DrvDefDriverProc", 20}, {"GetDriverFlags", 4},
        {"DebugSetMute", 0}, {"GetFileVersionInfoExA", 20}, {"GetFileVersionInfoExW", 20},
        {"GetFileVersionInfoSizeExA", 12}, {"GetFileVersionInfoSizeExW", 12},
        {"D3D8GetSWInfo", 0},  // undocumented; Wine implements it as stdcall without arguments
    };
    // clang-format on
    for (const auto& k : known) {
        if (name == k.name) {
            return k.bytes;
        }
    }
    return std::nullopt;
}

std::string UnknownReason(const std::string& dll, const std::string& name)
{
    constexpr const char* kNoDeclaration =
        ": no import library, header or documentation declares it";
    static const struct {
        const char* dll;
        const char* name;  // "" for ordinal-only exports
        const char* what;
        // clang-format off
    } reasons[] = {
        {"winmm", "", "an unnamed internal entry (a stub in Wine)"},
        {"winmm", "mmioInstallIOProc16", "the 16-bit form of mmioInstallIOProc (a stub in Wine)"},
        {"d3d9", "PSGPError", "internal to the software vertex pipeline (a stub in Wine)"},
        {"d3d9", "PSGPSampleTexture", "internal to the software vertex pipeline (a stub in Wine)"},
        {"d3d9", "DebugSetLevel", "the debug runtime's control (a stub in Wine)"},
        {"ddraw", "DDHAL32_VidMemAlloc", "a display driver's entry (a stub in Wine)"},
        {"ddraw", "DDHAL32_VidMemFree", "a display driver's entry (a stub in Wine)"},
        {"ddraw", "GetNextMipMap", "a display driver's entry (a stub in Wine)"},
        {"ddraw", "HeapVidMemAllocAligned", "a display driver's heap entry (a stub in Wine)"},
        {"ddraw", "InternalLock", "a display driver's entry (a stub in Wine)"},
        {"ddraw", "InternalUnlock", "a display driver's entry (a stub in Wine)"},
        {"ddraw", "LateAllocateSurfaceMem", "a display driver's entry (a stub in Wine)"},
        {"ddraw", "VidMemAlloc", "a display driver's heap entry (a stub in Wine)"},
        {"ddraw", "VidMemAmountFree", "a display driver's heap entry (a stub in Wine)"},
        {"ddraw", "VidMemFini", "a display driver's heap entry (a stub in Wine)"},
        {"ddraw", "VidMemFree", "a display driver's heap entry (a stub in Wine)"},
        {"ddraw", "VidMemInit", "a display driver's heap entry (a stub in Wine)"},
        {"ddraw", "VidMemLargestFree", "a display driver's heap entry (a stub in Wine)"},
    };
    // clang-format on
    for (const auto& r : reasons) {
        // Both fields must match. An export without a name therefore finds only the winmm row, and
        // in another DLL it gets the empty result.
        if (dll == r.dll && name == r.name) {
            return std::string(r.what) + kNoDeclaration;
        }
    }
    return "";
}

// Pairs come back in the order of the input and duplicates are kept; MakeList uses the first pair
// of a name.
std::vector<std::pair<std::string, uint32_t>> DecoratedArgBytes(const std::string& nmOutput)
{
    std::vector<std::pair<std::string, uint32_t>> result;
    std::istringstream lines(nmOutput);
    std::string line;
    // The second underscore after "imp" is the prefix that 32-bit symbols put before a C name.
    // Plain symbols such as _DirectSoundCreate@12 lack the marker, so a function is not also
    // counted through them.
    const std::string marker = "__imp__";
    while (std::getline(lines, line)) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        std::string symbol = line.substr(at + marker.size());
        // A carriage return left at the end would make "12\r" fail the digit test below and drop
        // the symbol.
        while (!symbol.empty() && (symbol.back() == '\r' || symbol.back() == ' ')) {
            symbol.pop_back();
        }
        const size_t decoration = symbol.rfind('@');
        if (decoration == std::string::npos) {
            result.emplace_back(symbol, 0);
        } else {
            const std::string digits = symbol.substr(decoration + 1);
            // A suffix that is not a number leaves the symbol out altogether instead of recording
            // it with 0 bytes.
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            // __imp__DirectSoundCreate@12 becomes {"DirectSoundCreate", 12}.
            result.emplace_back(symbol.substr(0, decoration),
                                uint32_t(std::strtoul(digits.c_str(), nullptr, 10)));
        }
    }
    return result;
}

namespace {

// Makes the exports of `list` at `members` (one address in the DLL's table, in ordinal order)
// one stub, or leaves each its own where their stand-ins would differ (MakeList says why).
void JoinGroup(std::vector<ListedExport>& list, const std::vector<size_t>& members,
               const std::vector<std::pair<std::string, uint32_t>>& argBytes)
{
    const auto declared = [&](const std::string& name) {
        return std::any_of(argBytes.begin(), argBytes.end(),
                           [&](const auto& d) { return d.first == name; });
    };
    size_t owner = members.front();
    for (const size_t m : members) {
        if (!list[m].name.empty() && declared(list[m].name)) {
            owner = m;
            break;
        }
        if (list[owner].name.empty() && !list[m].name.empty()) {
            owner = m;
        }
    }
    std::optional<uint32_t> bytes;
    std::string bytesFrom;
    std::optional<uint32_t> failure;
    bool agree = true;
    for (const size_t m : members) {
        const ListedExport& e = list[m];
        if (e.name.empty()) {
            continue;  // an ordinal-only export declares nothing
        }
        if (e.argBytes) {
            agree = agree && (!bytes || *bytes == *e.argBytes);
            if (!bytes) {
                bytes = e.argBytes;
                bytesFrom = e.name;
            }
        }
        agree = agree && (!failure || *failure == e.failureValue);
        if (!failure) {
            failure = e.failureValue;
        }
    }
    std::string names;
    for (const size_t m : members) {
        names +=
            (names.empty() ? "" : ", ") +
            (list[m].name.empty() ? "ordinal " + std::to_string(list[m].ordinal) : list[m].name);
    }
    if (!agree) {
        for (const size_t m : members) {
            ListedExport& e = list[m];
            if (e.name.empty() && !bytesFrom.empty()) {
                e.argBytes = bytes;
                e.failureValue = failure.value_or(0);
                e.note = "the code of " + bytesFrom;
            }
            const std::string why = "one function (" + names +
                                    ") in Wine's DLL, a stub of its own: the declarations differ";
            e.note = e.note.empty() ? why : e.note + "; " + why;
        }
        return;
    }
    ListedExport& stub = list[owner];
    if (!stub.argBytes && bytes) {
        stub.argBytes = bytes;
        stub.note = "declared as " + bytesFrom;
    }
    stub.failureValue = failure.value_or(stub.failureValue);
    const std::string label =
        stub.name.empty() ? "ordinal " + std::to_string(stub.ordinal) : stub.name;
    for (const size_t m : members) {
        if (m == owner) {
            continue;
        }
        ListedExport& e = list[m];
        e.aliasOf = stub.ordinal;
        e.argBytes = stub.argBytes;
        e.failureValue = stub.failureValue;
        e.note = "the code of " + label;
    }
}

}  // namespace

std::vector<ListedExport> MakeList(const std::string& dll, const ExportTable& table,
                                   const std::vector<std::pair<std::string, uint32_t>>& argBytes)
{
    const auto declaredBytes = [&](const std::string& name) -> std::optional<uint32_t> {
        for (const auto& [declared, bytes] : argBytes) {
            if (declared == name) {
                return bytes;
            }
        }
        return KnownArgBytes(name);
    };
    std::vector<ListedExport> list;
    std::map<uint32_t, std::vector<size_t>> byAddress;
    uint32_t highest = 0;
    for (const ExportEntry& entry : table.entries) {
        highest = std::max(highest, entry.ordinal);
        ListedExport listed;
        listed.ordinal = entry.ordinal;
        listed.name = entry.name;
        listed.forwarder = entry.forwarder;
        if (entry.forwarder.empty()) {
            if (!entry.name.empty()) {
                listed.argBytes = declaredBytes(entry.name);
                listed.failureValue = FailureValue(dll, entry.name);
            }
            if (!listed.argBytes) {
                listed.note = UnknownReason(dll, entry.name);
            }
            byAddress[entry.rva].push_back(list.size());
        }
        list.push_back(listed);
    }
    for (const auto& [rva, members] : byAddress) {
        if (members.size() > 1) {
            JoinGroup(list, members, argBytes);
        }
    }
    std::map<std::string, uint32_t> importLibraryOnly;
    for (const auto& declared : argBytes) {
        const bool inTable =
            std::any_of(table.entries.begin(), table.entries.end(),
                        [&](const ExportEntry& entry) { return entry.name == declared.first; });
        if (!inTable) {
            importLibraryOnly.insert(declared);
        }
    }
    for (const auto& [name, bytes] : importLibraryOnly) {
        ListedExport listed;
        listed.ordinal = ++highest;
        listed.name = name;
        listed.argBytes = bytes;
        listed.failureValue = FailureValue(dll, name);
        listed.note = "not in Wine's DLL: declared by the import library";
        list.push_back(listed);
    }
    return list;
}

std::string FormatList(const std::vector<ListedExport>& list)
{
    std::string text;
    for (const ListedExport& e : list) {
        if (!e.forwarder.empty()) {
            text += std::to_string(e.ordinal) + " " + e.name + " forward " + e.forwarder;
        } else if (e.aliasOf) {
            text += std::to_string(e.ordinal) + " " + (e.name.empty() ? "-" : e.name) + " alias " +
                    std::to_string(*e.aliasOf);
        } else {
            char line[320];
            const std::string bytes = e.argBytes ? std::to_string(*e.argBytes) : "?";
            std::snprintf(line, sizeof line, "%u %s %s 0x%08X", e.ordinal,
                          e.name.empty() ? "-" : e.name.c_str(), bytes.c_str(), e.failureValue);
            text += line;
        }
        text += e.note.empty() ? "\n" : " # " + e.note + "\n";
    }
    return text;
}

std::optional<std::vector<ListedExport>> ParseList(const std::string& text)
{
    std::vector<ListedExport> list;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string note;
        const size_t comment = line.find(" # ");
        if (comment != std::string::npos) {
            note = line.substr(comment + 3);
            line.erase(comment);
        }
        std::istringstream fields(line);
        std::string ordinal, name, bytes, failure, extra;
        if (!(fields >> ordinal >> name >> bytes >> failure) || (fields >> extra) ||
            ordinal.empty() || ordinal.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        ListedExport e;
        e.ordinal = uint32_t(std::strtoul(ordinal.c_str(), nullptr, 10));
        e.name = name == "-" ? "" : name;
        e.note = note;
        if (bytes == "forward") {
            if (e.name.empty() || failure.find('.') == std::string::npos) {
                return std::nullopt;
            }
            e.forwarder = failure;
            list.push_back(e);
            continue;
        }
        if (bytes == "alias") {
            if (failure.empty() || failure.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            e.aliasOf = uint32_t(std::strtoul(failure.c_str(), nullptr, 10));
            list.push_back(e);
            continue;
        }
        if (bytes.empty() ||
            (bytes != "?" && bytes.find_first_not_of("0123456789") != std::string::npos) ||
            failure.rfind("0x", 0) != 0 || failure.size() != 10 ||
            failure.find_first_not_of("0123456789ABCDEF", 2) != std::string::npos) {
            return std::nullopt;
        }
        if (bytes != "?") {
            e.argBytes = uint32_t(std::strtoul(bytes.c_str(), nullptr, 10));
        }
        e.failureValue = uint32_t(std::strtoul(failure.c_str() + 2, nullptr, 16));
        list.push_back(e);
    }
    for (ListedExport& alias : list) {
        if (!alias.aliasOf) {
            continue;
        }
        const auto stub = std::find_if(list.begin(), list.end(), [&](const ListedExport& e) {
            return e.ordinal == *alias.aliasOf;
        });
        if (stub == list.end() || stub->aliasOf || !stub->forwarder.empty()) {
            return std::nullopt;  // also an alias of itself
        }
        alias.argBytes = stub->argBytes;
        alias.failureValue = stub->failureValue;
    }
    return list;
}

}  // namespace aa::loader
