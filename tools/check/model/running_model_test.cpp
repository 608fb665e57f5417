/*
 * Checks how a running process is judged, using memory images built here instead of a real game.
 * RunningGame makes a host image, a plan from it and a process snapshot with one plug-in copy; by
 * default it then writes the entry redirect and the planned sites as the plug-in would. A test
 * disturbs some of those bytes and calls Examine, which hands them to ExamineProcess, and compares
 * state, counts, block and answer. Disturbances have to come before Examine, because it judges the
 * bytes as they stand at the call.
 */
#include "tools/check/model/running_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>

#include "display/field_of_view.h"
#include "support/display_sites.h"
#include "tools/check/model/check_report.h"
#include "tools/check/printers/running_report.h"

namespace aa::check {
namespace {

using Step = DisplayStep;
using test::HostSites;
using test::SiteImage;

// A plug-in copy standing in the process: its image, the DisplayMetrics block in it, its item
// routine and the patch routine the entry redirect leads to.
constexpr uint32_t kCopyBase = 0x10000000;
// Four pages, so the block at offset 0x2040, both routines and the stray block that one test
// places at 0x3000 lie inside the copy, while 0x20000000 and 0x30001000 lie outside it.
constexpr uint32_t kCopySize = 0x4000;
constexpr uint32_t kBlock = kCopyBase + 0x2040;
constexpr uint32_t kItemCall = kCopyBase + 0x1000;
constexpr uint32_t kPatchRoutine = kCopyBase + 0x1500;
// One second past kNotThisGameAfterMs (60,000), so a process without an entry routine has run long
// enough to be given up.
constexpr uint32_t kRunningForAMinute = 61'000;

ImageSnapshot Snapshot(const SiteImage& image)
{
    ImageSnapshot snapshot;
    snapshot.base = image.base();
    snapshot.bytes.assign(image.memory(), image.memory() + SiteImage::kSize);
    return snapshot;
}

void Put32(ImageSnapshot& image, uint32_t address, uint32_t value)
{
    // memcpy, because a site's operand need not lie on a four-byte boundary. There is no bounds
    // check: all four bytes have to lie inside the image.
    std::memcpy(&image.bytes[address - image.base], &value, 4);
}

uint32_t Get32(const ImageSnapshot& image, uint32_t address)
{
    uint32_t value;
    std::memcpy(&value, &image.bytes[address - image.base], 4);
    return value;
}

// The page holding `address` as a look finds a page it may not read: zero, and marked.
void MakeUnreadable(ImageSnapshot& image, uint32_t address)
{
    const uint32_t page = (address - image.base) / kSnapshotPage;
    // assign starts the marks afresh, so a second call on the same image would forget the first
    // page's mark but leave its bytes zero. An address 0x1234 above the base is on page 1, and
    // offsets 0x1000 to 0x1FFF are cleared.
    image.unreadablePages.assign(image.bytes.size() / kSnapshotPage, false);
    image.unreadablePages[page] = true;
    std::memset(&image.bytes[page * kSnapshotPage], 0, kSnapshotPage);
}

// The block the plug-in fills for a resolution.
DisplayMetricsBlock BlockFor(int32_t width, int32_t height, float fovMultiplier)
{
    const DerivedDisplayValues v = DeriveDisplayValues(width, height);
    // The values go in by position, so their order has to follow the fields of
    // DisplayMetricsBlock; with four bytes each, HorizontalOffset, the seventh, lies 24 bytes in.
    return {width,
            height,
            v.widthF,
            v.heightF,
            v.aspectRatio,
            v.horizontalScale,
            v.horizontalOffset,
            0x00401234,
            fovMultiplier};
}

// A game as the checker finds it running: the executable's file, and the process with the
// plug-in copy loaded and, unless asked otherwise, the entry routine redirected and the plan
// written as the plug-in writes it.
struct RunningGame {
    SiteImage file;
    HostSites sites;
    uint32_t entry = 0;
    PatchPlan plan;
    ProcessBytes bytes;

    // The order of the steps matters: the plan is made and both snapshots are taken while the
    // image is still unpatched, and the copy is added before Metrics() reads the block out of
    // copies[0]. Passing false for either flag leaves that stage of the hand-over undone.
    explicit RunningGame(bool redirect = true, bool patch = true)
    {
        sites = test::PlaceHost(file, {});
        file.Skip(kSnapshotPage);  // the entry routine on a page of its own
        // The redirect's five-byte jump overwrites the start of these twelve bytes. Being away
        // from the sites' page, they stay readable when a test blanks that page.
        entry = file.Put({0x81, 0xEC, 0x04, 0x01, 0x00, 0x00, 0x8B, 0x15, 0x00, 0x10, 0x40, 0x00});
        plan = CheckImage(MappedOf(file)).plan;
        bytes.pid = 77;
        bytes.exe = "game.exe";
        bytes.runningMs = 5000;
        bytes.game = Snapshot(file);
        bytes.file = Snapshot(file);
        LoadedModule copy;
        copy.path = "C:\\Games\\Game\\scripts\\anyaspect.asi";
        copy.image.base = kCopyBase;
        copy.image.bytes.assign(kCopySize, 0);
        const DisplayMetricsBlock block = BlockFor(1920, 1080, 0.0206065606f);
        std::memcpy(&copy.image.bytes[kBlock - kCopyBase], &block, sizeof block);
        bytes.copies.push_back(std::move(copy));
        if (redirect) {
            WriteBranch(0xE9, entry, kPatchRoutine);
        }
        if (patch) {
            const PatchTargets targets = TargetsOf(Metrics());
            // Writing in plan order leaves the later of two writes at a shared site, the one
            // CheckSites judges by.
            for (const PatchWrite& write : plan.writes) {
                // For a call, site is the address of the opcode, and five bytes are written; for
                // the other kinds it is the address of the four-byte operand itself.
                if (write.kind == PatchKind::Call) {
                    WriteBranch(0xE8, write.site, kItemCall);
                } else {
                    Put32(bytes.game, write.site, PatchOperand(write, targets));
                }
            }
        }
    }

    static MappedImage MappedOf(const SiteImage& image)
    {
        MappedImage mapped;
        mapped.memory.assign(image.memory(), image.memory() + SiteImage::kSize);
        mapped.imageBase = image.base();
        return mapped;
    }

    MetricsInUse Metrics() const
    {
        // Filled from the fixture's constants instead of LocateDisplayMetrics, so the writes and
        // the direct CheckSites test do not depend on the search being tested. It reads copies[0]
        // and must not be called once the copies are cleared.
        MetricsInUse metrics;
        metrics.found = true;
        metrics.address = kBlock;
        std::memcpy(&metrics.values, &bytes.copies[0].image.bytes[kBlock - kCopyBase],
                    sizeof metrics.values);
        metrics.scaledItemCall = kItemCall;
        return metrics;
    }

    void WriteBranch(uint8_t opcode, uint32_t site, uint32_t destination)
    {
        bytes.game.bytes[site - bytes.game.base] = opcode;
        // The offset counts from the end of the five-byte instruction: from 0x00401000 to
        // 0x10001500 it is 0x10001500 - 0x00401005 = 0x0FC004FB. A branch backwards wraps around
        // in uint32_t, which gives the same bits as the negative offset.
        Put32(bytes.game, site + 1, destination - (site + 5));
    }

    RunningProcess Examine() const { return ExamineProcess(bytes, "install it"); }
};

// The distinct sites of the plan (the field-of-view site is written twice).
uint32_t DistinctSites(const PatchPlan& plan)
{
    std::vector<uint32_t> sites;
    for (const PatchWrite& write : plan.writes) {
        // CheckSites judges a site once however often the plan writes it, so the planned count has
        // to match this number and not plan.writes.size().
        if (std::find(sites.begin(), sites.end(), write.site) == sites.end()) {
            sites.push_back(write.site);
        }
    }
    return static_cast<uint32_t>(sites.size());
}

TEST(RunningGame, EachSiteAgainstWhatThePlugInWrites)
{
    struct Case {
        const char* name;
        // Applied to a fully patched game. The offset cases change the four bytes at sites.offset
        // + 2, where that instruction's address operand starts.
        std::function<void(RunningGame&)> change;
        uint32_t gameOwn, other, unreadable;
        const char* answer;  // part of the one-line answer
    };
    // clang-format off
    const Case cases[] = {
        {"every site written", [](RunningGame&) {}, 0, 0, 0,
         "working: anyaspect.asi adapts the game to 1920 x 1080"},
        {"another mod's offset", [](RunningGame& g) { Put32(g.bytes.game, g.sites.offset + 2, 0x00431000); },
         0, 1, 0, "not adapted: horizontal offset (1 site written by another program)"},
        {"offset back to the game's own",
         [](RunningGame& g) { Put32(g.bytes.game, g.sites.offset + 2, g.file.Get32(g.sites.offset + 2)); },
         1, 0, 0, "not adapted: horizontal offset (1 site still the game's own)"},
        {"second item call leads elsewhere",
         [](RunningGame& g) { g.WriteBranch(0xE8, g.sites.secondCall, 0x00402000); },
         0, 1, 0, "second item call (1 site written by another program)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        RunningGame game;
        c.change(game);
        const RunningProcess process = game.Examine();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(process.state, HandOver::Patched) << HandOverName(process.state);
        EXPECT_TRUE(process.planFromFile);
        const SiteCounts& n = process.counts;
        EXPECT_EQ(n.planned, DistinctSites(game.plan));
        EXPECT_EQ(n.gameOwn, c.gameOwn);
        EXPECT_EQ(n.other, c.other);
        EXPECT_EQ(n.unreadable, c.unreadable);
        EXPECT_EQ(n.written + n.gameOwn + n.other + n.unreadable, n.planned);
        EXPECT_NE(process.answer.find(c.answer), std::string::npos)
            << "answer: " << process.answer << "\nexpected to hold: " << c.answer;
        ASSERT_TRUE(process.metrics.found);
        EXPECT_EQ(process.metrics.address, kBlock);
        // This has to hold in the last case too, where the second call leads to 0x00402000: one
        // diverted call must not be taken for the plug-in's routine.
        EXPECT_EQ(process.metrics.scaledItemCall, kItemCall);
        const DisplayMetricsBlock expected = BlockFor(1920, 1080, 0.0206065606f);
        EXPECT_EQ(std::bit_cast<uint32_t>(process.metrics.values.HorizontalScale),
                  std::bit_cast<uint32_t>(expected.HorizontalScale));
        EXPECT_EQ(std::bit_cast<uint32_t>(process.metrics.values.FovMultiplier),
                  std::bit_cast<uint32_t>(expected.FovMultiplier));
    }
}

TEST(RunningGame, ASiteOnAPageTheLookMayNotReadIsUnreadable)
{
    RunningGame game;
    MakeUnreadable(game.bytes.game, game.sites.formA);  // every site lies on this page
    // CheckSites is called directly with known targets, since ExamineProcess cannot find the block
    // without a readable site and then has no site counts to compare.
    const std::vector<SiteCheck> sites =
        CheckSites(game.plan, game.bytes.game, &*game.bytes.file, TargetsOf(game.Metrics()));
    const SiteCounts n = CountSites(sites);
    EXPECT_EQ(n.unreadable, DistinctSites(game.plan));
    EXPECT_EQ(n.written + n.gameOwn + n.other, 0u);
    for (const SiteCheck& site : sites) {
        // The cleared page holds zeros that were never read from the process; showing them as the
        // site's bytes would be false.
        EXPECT_TRUE(site.now.empty())
            << std::hex << site.write.site << ": bytes of a page not read";
    }
    // With no site readable, the block cannot be found and the hand-over looks not called yet.
    EXPECT_EQ(game.Examine().state, HandOver::Redirected);
}

TEST(RunningGame, TheBlockIsTheOneMostSitesName)
{
    RunningGame game;
    // One site names a field of a block elsewhere in the copy: the others outvote it.
    const uint32_t stray = kCopyBase + 0x3000;
    // stray + 24 is where HorizontalOffset would lie in a block starting at 0x10003000, so this
    // operand is a believable vote for that block.
    Put32(game.bytes.game, game.sites.offset + 2, stray + 24);
    const RunningProcess process = game.Examine();
    ASSERT_TRUE(process.metrics.found);
    EXPECT_EQ(process.metrics.address, kBlock) << std::hex << process.metrics.address;
    EXPECT_EQ(process.counts.other, 1u);

    // No site naming a block inside a copy: no values, and nothing counts as written.
    RunningGame outside;
    for (const PatchWrite& write : outside.plan.writes) {
        if (write.kind == PatchKind::AddressOperand) {
            // 0x20000000 is above the copy's end at 0x10004000. Only address operands are changed;
            // the calls still lead into the copy, which alone must not produce a block.
            Put32(outside.bytes.game, write.site, 0x20000000);
        }
    }
    const RunningProcess none = outside.Examine();
    EXPECT_FALSE(none.metrics.found);
    EXPECT_EQ(none.state, HandOver::Redirected) << HandOverName(none.state);
}

// The factor a running game uses, from the multiplier in its block: the shortest text that
// gives those bits again, as a player writes it.
TEST(RunningGame, TheFactorInUseFromItsMultiplier)
{
    struct Case {
        float factor;
        int width, height;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, 1920, 1080, "1.0"},   {1.25f, 2560, 1080, "1.25"}, {0.9f, 1280, 1024, "0.9"},
        {1.15f, 3840, 1600, "1.15"}, {2.0f, 1024, 768, "2.0"},    {0.333f, 1920, 1200, "0.333"},
    };
    for (const Case& c : cases) {
        const float aspect = float(c.width) / float(c.height);
        const float multiplier = FovMultiplierFrom(FieldOfViewRatio(aspect), c.factor);
        EXPECT_EQ(FovFactorGiving(multiplier, aspect), c.text)
            << c.text << " at " << c.width << "x" << c.height << ", multiplier 0x" << std::hex
            << std::bit_cast<uint32_t>(multiplier);
    }
    // No decimal text yields a NaN multiplier, so the search has to end without a result.
    EXPECT_EQ(FovFactorGiving(std::bit_cast<float>(0x7FC00000u), 16.0f / 9.0f), "") << "NaN";
}

TEST(RunningGame, HandOverStates)
{
    struct Case {
        const char* name;
        bool copy, redirect, patch, entryInImage;
        uint64_t runningMs;
        bool unreadModule;  // a module whose version resource could not be read at all
        HandOver state;
        const char* answerStatus;
    };
    // clang-format off
    const Case cases[] = {
        {"no copy loaded", false, false, false, true, 5000, false, HandOver::NotLoaded, "not loaded"},
        {"no copy found, a module unread", false, false, false, true, 5000, true, HandOver::NotLoaded,
         "could not be read"},
        {"entry routine not redirected yet", true, false, false, true, 5000, false, HandOver::Waiting, "waiting"},
        {"still packed", true, false, false, false, 5000, false, HandOver::Waiting, "waiting"},
        {"no entry routine after a minute", true, false, false, false, kRunningForAMinute, false,
         HandOver::NotThisGame, "not this game"},
        {"entry routine present after a minute", true, false, false, true, kRunningForAMinute, false,
         HandOver::Waiting, "waiting"},
        {"redirected, not called", true, true, false, true, 5000, false, HandOver::Redirected, "waiting"},
        {"redirected and patched", true, true, true, true, kRunningForAMinute, false, HandOver::Patched,
         "working"},
        {"patched, another module unread", true, true, true, true, kRunningForAMinute, true,
         HandOver::Patched, "working"},
    };
    // clang-format on
    for (const Case& c : cases) {
        RunningGame game(c.redirect, c.patch);
        if (!c.copy) {
            // Removed after construction, since the constructor always adds a copy. The rows that
            // do this also leave redirect and patch off, so nothing in the image leads to a copy
            // that is gone.
            game.bytes.copies.clear();
        }
        if (!c.entryInImage) {
            game.bytes.game.bytes[game.entry - game.bytes.game.base] = 0x90;
        }
        game.bytes.runningMs = c.runningMs;
        // An unread module changes the answer only when no copy was found, as it might be the
        // plug-in; with a patched copy present the answer stays "working".
        if (c.unreadModule) {
            game.bytes.unreadModules.push_back("C:\\Games\\Game\\dinput8.dll");
        }
        const RunningProcess process = game.Examine();
        EXPECT_EQ(process.state, c.state) << c.name << ": " << HandOverName(process.state)
                                          << ", expected " << HandOverName(c.state);
        EXPECT_EQ(process.answerStatus, c.answerStatus) << c.name << ": " << process.answer;
        EXPECT_EQ(process.entry.redirected, c.redirect) << c.name;
        if (c.state != HandOver::Patched) {
            EXPECT_EQ(process.counts.planned, 0u) << c.name << ": sites reported before patching";
        }
    }
}

TEST(RunningGame, ARedirectIntoAnotherModuleIsNotTheHandOver)
{
    RunningGame game(false, false);
    // The jump overwrites the entry routine's own bytes, so it no longer counts as present, and
    // 0x30001000 lies outside the copy, so it is no redirect either. At 5000 ms that still reads
    // as Waiting.
    game.WriteBranch(0xE9, game.entry, 0x30001000);  // someone else's hook
    const RunningProcess process = game.Examine();
    EXPECT_FALSE(process.entry.redirected);
    EXPECT_FALSE(process.entry.present);
    EXPECT_EQ(process.state, HandOver::Waiting) << HandOverName(process.state);
}

TEST(RunningGame, PackedFilePlansFromTheProcessImage)
{
    RunningGame game;
    // The file as stored lacks the entry routine (a packer scrambled it).
    game.bytes.file->bytes[game.entry - game.bytes.file->base] ^= 0x5A;
    const RunningProcess process = game.Examine();
    EXPECT_FALSE(process.planFromFile);
    EXPECT_NE(process.planNote.find("packed"), std::string::npos) << process.planNote;
    // The factor site names the scale now; the game's factor, found at its kept sites, fills
    // the operands the plug-in wrote, and the plan is the one made before patching.
    EXPECT_NE(process.planNote.find("filled with the game's factor address " +
                                    AddressText(game.file.HostFactor())),
              std::string::npos)
        << process.planNote;
    EXPECT_EQ(process.plan.hostFactorAddress, game.file.HostFactor());
    EXPECT_EQ(process.state, HandOver::Patched) << HandOverName(process.state);
    EXPECT_EQ(process.counts.other, 0u);
    EXPECT_EQ(process.counts.written, process.counts.planned);
    EXPECT_EQ(process.counts.planned, DistinctSites(game.plan));
    for (const Step step : {Step::FactorMultiplies, Step::FactorLoads, Step::FovSite}) {
        const StepReport* fromImage = FindStep(process.plan, step);
        const StepReport* fromFile = FindStep(game.plan, step);
        ASSERT_TRUE(fromImage != nullptr && fromFile != nullptr);
        EXPECT_EQ(fromImage->status, fromFile->status) << StepRow(step).name;
    }

    // Kept sites that each name another address leave the game's factor untold: the note
    // says so.
    RunningGame lone;
    lone.bytes.file->bytes[lone.entry - lone.bytes.file->base] ^= 0x5A;
    uint32_t other = 0x00431000;
    // The multiplies that still name the game's factor are those the plug-in left alone. Each gets
    // its own address, 0x00431004, then 0x00431008 and so on, so no single candidate can restore
    // the plan's writes.
    for (const uint32_t site : lone.sites.multiplies) {
        if (Get32(lone.bytes.game, site + 2) == lone.file.HostFactor()) {
            Put32(lone.bytes.game, site + 2, other += 4);
        }
    }
    EXPECT_NE(lone.Examine().planNote.find("was not found"), std::string::npos)
        << lone.Examine().planNote;
}

TEST(RunningGame, ReportCarriesTheStateSitesAndValues)
{
    RunningGame game;
    // One foreign operand is enough to turn the exit status from Clean to Partial, and it gives
    // the text report a site to print.
    Put32(game.bytes.game, game.sites.offset + 2, 0x00431000);
    RunningReport report;
    report.asked = "77";
    report.processes.push_back(game.Examine());
    const std::string json = FormatRunningJson(report);
    const SiteCounts& n = report.processes[0].counts;
    for (const std::string& expected :
         {std::string("\"pid\": 77"), std::string("\"exe\": \"game.exe\""),
          std::string("\"state\": \"patched\""),
          "\"sites\": {\"written\": " + std::to_string(n.written) +
              ", \"planned\": " + std::to_string(n.planned) + ", \"other\": 1",
          std::string("\"resolution\": [1920, 1080]"),
          std::string("\"fovMultiplierBits\": \"0x3CA8CF17\""),
          std::string("{\"path\": \"C:\\\\Games\\\\Game\\\\scripts\\\\anyaspect.asi\", "
                      "\"acting\": true}")}) {
        EXPECT_NE(json.find(expected), std::string::npos) << "missing " << expected << " in\n"
                                                          << json;
    }
    EXPECT_EQ(ExitCode(RunningExitStatus(report)), ExitCode(ExitStatus::Partial));
    const std::string text = FormatRunningReport(report);
    // 0x00431000 as it lies in memory, lowest byte first.
    EXPECT_NE(text.find("holds 00 10 43 00: other (another program wrote there)"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace aa::check
