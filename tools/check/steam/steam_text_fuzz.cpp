// libFuzzer target: any bytes as Steam's and Wine's text files and as a launch-options line.
// The KeyValues reader gives a tree or an error with its line; Wine's registry edit either
// refuses the file or changes it so that the value reads back and removing it again gives
// the file back; none of them may crash or hang (AddressSanitizer watches).
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_require.h"
#include "tools/check/model/wine_registry_file.h"
#include "tools/check/steam/key_values.h"
#include "tools/check/steam/proton_overrides.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const aa::check::KeyValuesRead read = aa::check::ReadKeyValues(text);
    AA_FUZZ_REQUIRE(read.root.has_value() == read.error.empty());
    AA_FUZZ_REQUIRE(read.root.has_value() || read.errorLine > 0 || size > (64u << 20));

    (void)aa::check::PredictProton("proton_9", aa::check::ReadLaunchOptions(text));

    // The bytes after Wine's header line, as a registry file.
    const std::string file = "WINE REGISTRY Version 2\n" + text;
    const std::string key = "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides";
    const aa::check::RegistryEdit set =
        aa::check::SetRegistryString(file, key, "dinput8", "native,builtin", 1700000000);
    if (!set.error.empty()) {
        return 0;
    }
    const aa::check::RegistryRead back = aa::check::ReadRegistryValue(set.text, key, "dinput8");
    AA_FUZZ_REQUIRE(back.error.empty() && back.value && back.value->text == "native,builtin");
    if (set.keyCreated && file.ends_with("\n")) {
        const aa::check::RegistryEdit removed =
            aa::check::RemoveRegistryValue(set.text, key, "dinput8", true);
        AA_FUZZ_REQUIRE(removed.error.empty() && removed.text == file);
    }
    return 0;
}
