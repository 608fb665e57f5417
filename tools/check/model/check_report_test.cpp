// The checker's judgement of the writes that land outside their matched bytes, over synthetic
// hosts: what each such position holds today decides whether "every site found" is said.
#include "tools/check/printers/report_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/display_sites.h"
#include "tools/check/printers/report_json.h"

namespace aa::check {
namespace {

// Formats addresses separately from AddressText, so a change to that format makes the comparisons
// here fail instead of moving along with it.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The image together with the addresses of what was placed in it, so that a test can compute the
// expected sites or overwrite an instruction.
struct Host {
    MappedImage image;
    uint32_t twoByteSite = 0;
    test::HostSites sites;
};

// A whole synthetic game: the entry routine, the two-byte site (jnz short, then mov ebx, imm32
// and the site's pattern) and every display site, with the width and height in `form`.
Host BuildHost(test::Form form, bool fovUsesHostFactor = false)
{
    test::SiteImage image;
    image.Put({0x81, 0xEC, 0x04, 0x01, 0x00, 0x00, 0x8B, 0x15, 0x00, 0x00, 0x40, 0x00});
    Host host;
    // The first seven bytes stand before the pattern: a two-byte jump and a five-byte mov. The
    // jump's distance of 5 skips the mov, so its target is the site + 7. Put returns the address
    // of the first byte, which is the site itself.
    host.twoByteSite = image.Put({0x75, 0x05, 0xBB, 0x02, 0x00, 0x00, 0x00,  //
                                  0x6A, 0x00, 0x6A, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00,
                                  0x83, 0xC4, 0x08, 0xB8, 0x01, 0x00, 0x00, 0x00, 0x5B});
    test::HostLayout layout;
    layout.form = form;
    layout.fovUsesHostFactor = fovUsesHostFactor;
    host.sites = test::PlaceHost(image, layout);
    // Taken after everything has been placed, so that the image holds all the sites.
    host.image.memory = image.bytes();
    host.image.imageBase = image.base();
    return host;
}

// Runs both width and height forms through CheckImage and compares the decoded instructions with
// the addresses at which the host was built.
TEST(CheckInstructions, SoundHostsHoldTheExpectedInstructionAtEveryOutsideWrite)
{
    for (const test::Form form : {test::Form::AddressLoads, test::Form::Immediates}) {
        const Host host = BuildHost(form);
        const CheckReport report = CheckImage(host.image);
        EXPECT_EQ(report.verdict, Verdict::AllSitesFound) << report.summary;
        const bool formA = form == test::Form::AddressLoads;
        // Form A gives the two-byte site and the height load; form B gives the two-byte site and
        // four immediate stores.
        ASSERT_EQ(report.instructionChecks.size(), formA ? 2u : 5u);
        EXPECT_EQ(report.instructionChecks[0].instruction, host.twoByteSite);
        EXPECT_EQ(report.instructionChecks[0].bytes, "75 05");
        EXPECT_EQ(report.instructionChecks[0].decoded, "jnz short " + Hex(host.twoByteSite + 7));
        // Operand addresses, in the order the plan writes them. Form B's stores are six bytes long
        // and come in pairs, so operands at +10 and +16 belong to instructions starting at +8 and
        // +14.
        const std::vector<uint32_t> sites =
            formA ? std::vector<uint32_t>{host.sites.formA + 18}
                  : std::vector<uint32_t>{host.sites.formB + 10, host.sites.formB + 16,
                                          host.sites.formB + 33, host.sites.formB + 39};
        for (size_t i = 0; i < sites.size(); ++i) {
            // Entry 0 is the two-byte site, hence the shift by one.
            const InstructionCheck& check = report.instructionChecks[i + 1];
            EXPECT_EQ(check.step, DisplayStep::WidthHeight);
            EXPECT_EQ(check.site, sites[i]);
            EXPECT_EQ(check.instruction, sites[i] - 2);
            EXPECT_TRUE(check.asExpected) << check.decoded;
        }
        const std::string text = FormatReport("game.exe", report, ComposeAnswer(report));
        // Operands are stored lowest byte first: 14 02 43 00 is 0x00430214, and 00 00 40 44 is
        // 0x44400000, the float 768.0.
        EXPECT_NE(
            text.find(formA ? ": D9 05 14 02 43 00  fld dword [0x00430214] (as expected)\n"
                            : ": C7 01 00 00 40 44  mov dword [ecx], 0x44400000 (as expected)\n"),
            std::string::npos)
            << text;
    }
}

// Replaces the first two bytes of one checked instruction per case. The patterns still match, so
// only the decode can lower the verdict to Partial.
TEST(CheckInstructions, AnotherInstructionAtAnOutsideWriteWithholdsTheFullVerdict)
{
    enum Where { TwoByteSite, FormAHeightLoad, FormBSecondStore };
    const struct {
        const char* name;
        test::Form form;
        Where where;
        std::vector<uint8_t> bytes;
        const char* summary;  // after "<step> (<address> holds "
        // clang-format off
    } cases[] = {
        {"two-byte site holds a mov", test::Form::AddressLoads, TwoByteSite, {0xB0, 0x01},
         "unknown, not a two-byte conditional jump"},
        {"two-byte site holds a jmp", test::Form::AddressLoads, TwoByteSite, {0xEB, 0x05},
         "jmp short @+7, not a two-byte conditional jump"},
        {"two-byte site holds a near jcc", test::Form::AddressLoads, TwoByteSite, {0x0F, 0x85}, "jnz 0x"},
        {"form A height load is an fmul", test::Form::AddressLoads, FormAHeightLoad, {0xD8, 0x0D},
         "fmul dword [0x00430214], not fld dword [address]"},
        {"form A height load is a mov", test::Form::AddressLoads, FormAHeightLoad, {0x8B, 0x0D},
         "mov ecx, [0x00430214], not fld dword [address]"},
        {"form B second store is a register move", test::Form::Immediates, FormBSecondStore, {0x89, 0x01},
         "mov [ecx], eax, not mov dword [register], immediate"},
        {"form B second store has a displacement", test::Form::Immediates, FormBSecondStore, {0xC7, 0x41},
         "mov dword [ecx+0x0], 0x8B444000, not mov dword [register], immediate"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host = BuildHost(c.form);
        // Counted on the untouched host, to show afterwards that a failed check does not remove
        // writes from the plan.
        const size_t sound = CheckImage(host.image).plan.writes.size();
        // The start of the instruction, two bytes before its operand: 18 - 2 = 16 for form A's
        // height, 16 - 2 = 14 for form B's second store.
        const uint32_t at = c.where == TwoByteSite       ? host.twoByteSite
                            : c.where == FormAHeightLoad ? host.sites.formA + 16
                                                         : host.sites.formB + 14;
        // Subtracting the base turns the address into an index. The bytes after the two replaced
        // ones stay and are decoded anew: after C7 41, the old 00 becomes the displacement and 00
        // 40 44 8B the immediate 0x8B444000, taking one byte from the next instruction.
        std::copy(c.bytes.begin(), c.bytes.end(),
                  host.image.memory.begin() + (at - host.image.imageBase));
        const CheckReport report = CheckImage(host.image);
        std::string summary = c.summary;
        // A short jump's target depends on where the site was placed, so the table holds a mark:
        // two bytes of jump plus a distance of 5 give the site + 7.
        if (const size_t mark = summary.find("@+7"); mark != std::string::npos) {
            summary.replace(mark, 3, Hex(at + 7));
        }
        // Completes the text that ComputeSummary builds for a mismatch, with the step's name and
        // the address in front.
        summary = std::string(c.where == TwoByteSite ? "two-byte site" : "width and height") +
                  " (" + Hex(at) + " holds " + summary;
        EXPECT_EQ(report.verdict, Verdict::Partial);
        EXPECT_NE(report.summary.find(summary), std::string::npos)
            << report.summary << "\nexpected: " << summary;
        EXPECT_NE(FormatReport("game.exe", report, ComposeAnswer(report)).find("NOT AS EXPECTED"),
                  std::string::npos);
        EXPECT_EQ(report.plan.writes.size(), sound) << "the plug-in still writes as planned";
    }
}

// A field-of-view fmul that names the host factor as well is one of step 6's matches, but
// step 12's write is what lands there: both reports list and count it once, under step 12, as
// the running report does; the display-object check, which has no number, has none in JSON.
TEST(CheckReport, ASiteTwoStepsWriteIsCountedOnceUnderTheWriteThatLands)
{
    // The unshared host is the control: the same counts must hold, but no remark about a later
    // step may appear.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "the field-of-view fmul names the host factor" : "it does not");
        const Host host = BuildHost(test::Form::AddressLoads, shared);
        const CheckReport report = CheckImage(host.image);
        ASSERT_EQ(report.verdict, Verdict::AllSitesFound) << report.summary;
        // The operand follows the opcode and ModRM bytes, so the write lands two bytes into the
        // fmul.
        const uint32_t fovSite = host.sites.fov + 2;
        size_t listedUnder6 = 0, landing = 0;
        for (size_t i = 0; i < report.plan.writes.size(); ++i) {
            const PatchWrite& w = report.plan.writes[i];
            const bool lands = !OverwrittenLater(report.plan, i);
            landing += w.site == fovSite && lands ? 1 : 0;
            // Leaves out a step 6 write that step 12 replaces, which gives the number the text
            // report must print.
            listedUnder6 += w.step == DisplayStep::FactorMultiplies && lands ? 1 : 0;
            if (w.site == fovSite && lands) {
                EXPECT_EQ(w.step, DisplayStep::FovSite);
            }
        }
        EXPECT_EQ(landing, 1u) << "one write lands at " << Hex(fovSite);
        const std::string text = FormatReport("game.exe", report, ComposeAnswer(report));
        const std::string count = std::to_string(listedUnder6) + " sites <- address of ";
        EXPECT_NE(text.find(count), std::string::npos) << "expected " << count << " in\n" << text;
        // Compares two truth values, so the remark must be present when the site is shared and
        // absent when it is not.
        EXPECT_EQ(text.find("is written by a later step, listed there") != std::string::npos,
                  shared)
            << text;
        size_t fovMentions = 0;
        // Each search resumes one character past the last hit, so every occurrence of the address
        // is counted, wherever in the text it stands.
        for (size_t at = text.find(Hex(fovSite)); at != std::string::npos;
             at = text.find(Hex(fovSite), at + 1)) {
            ++fovMentions;
        }
        EXPECT_EQ(fovMentions, 1u) << text;
        const std::string json = FormatReportJson("game.exe", report, ComposeAnswer(report));
        size_t jsonMentions = 0;
        // Searches with the key in front, so only "site" fields count and the same address in
        // another field would not.
        for (size_t at = json.find("\"site\": \"" + Hex(fovSite)); at != std::string::npos;
             at = json.find("\"site\": \"" + Hex(fovSite), at + 1)) {
            ++jsonMentions;
        }
        EXPECT_EQ(jsonMentions, 1u) << json;
        EXPECT_NE(json.find("{\"step\": null, \"name\": \"display-object variable\""),
                  std::string::npos)
            << json.substr(0, 3000);
        // A step without a number must appear as null; a 0 would look like a real step number.
        EXPECT_EQ(json.find("\"step\": 0,"), std::string::npos);
    }
}

}  // namespace
}  // namespace aa::check
