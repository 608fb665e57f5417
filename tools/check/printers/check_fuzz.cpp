// libFuzzer target: any bytes as a game executable. Mapping either refuses them with a reason
// or lays them out, and the planner then runs over the result; neither may crash, hang or read
// outside the mapped image (AddressSanitizer watches).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/fuzz_require.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/dll_identity.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    const aa::check::MapResult mapped = aa::check::MapPeFile(file, 1u << 20);
    if (!mapped.ok) {
        AA_FUZZ_REQUIRE(!mapped.error.empty());  // a refusal always says why
        return 0;
    }
    const aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
    const aa::check::Answer answer = aa::check::ComposeAnswer(report);
    (void)aa::check::FormatReport("fuzz.exe", report, answer);
    (void)aa::check::FormatReportJson("fuzz.exe", report, answer);
    // Any bytes as a loader or plug-in beside the game: identified, never a crash.
    (void)aa::check::IdentifyFileBytes(file);
    return 0;
}
