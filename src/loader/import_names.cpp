/*
 * Tells whether a mapped PE32 image imports a DLL by comparing the wanted name with the imported
 * ones; an image that cannot be opened counts as importing nothing.
 */
#include "loader/import_names.h"

#include "pe/pe_image.h"
#include "text/ascii_case.h"

namespace aa::loader {

bool ImportsDllDirectly(const uint8_t* image, size_t size, const char* dllName)
{
    pe::Image pe;
    if (!pe::OpenImage({image, size}, pe::Layout::Mapped, pe)) {
        return false;
    }
    return pe::VisitImportedDllNames(
        pe,
        [](pe::Text name, void* context) {
            const char* wanted = static_cast<const char*>(context);
            // Stops when the wanted name is the shorter, so wanted[name.length] below is never
            // read past its end: "winmm" against "WINMM.dll" ends at index 5.
            for (size_t i = 0; i < name.length; ++i) {
                if (wanted[i] == 0) {
                    return false;
                }
            }
            return wanted[name.length] == 0 &&
                   EqualIgnoringAsciiCase(name.data, wanted, name.length);
        },
        const_cast<char*>(dllName));
}

}  // namespace aa::loader
