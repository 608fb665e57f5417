/*
 * Judges a running game from snapshots of its memory: whether a copy of the plug-in is loaded, how
 * far it has taken over, and which planned sites hold its bytes. ExamineProcess drives the work:
 * it finds the entry routine, makes a patch plan from the executable's file or else from the
 * process's image, locates the plug-in's display metrics through the operands at the planned
 * sites, then compares each site with the expected bytes. DecideHandOver turns those findings into
 * a state, and ComposeRunningAnswer puts it into words. RunningExitStatus reads those words back,
 * so the answer must be composed first.
 */
#include "tools/check/model/running_model.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "display/display_steps.h"
#include "display/field_of_view.h"
#include "patterns/byte_pattern.h"
#include "startup/startup_sites.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

constexpr uint8_t kCallOpcode = 0xE8;
constexpr uint8_t kJumpOpcode = 0xE9;

// The entry routine once the plug-in has redirected it: its jump over the 6-byte first
// instruction (sub esp, 104h), whose last byte stays, then the routine's next instruction.
constexpr const char* kRedirectedEntryPattern = "E9 ? ? ? ? 00 8B 15";

// The copy whose image holds [address, address + size), or -1.
int CopyHolding(const std::vector<const ImageSnapshot*>& copies, uint32_t address, uint32_t size)
{
    // Returns at the first match, so the index is also the position in the caller's list of
    // copies; callers use it to index that list again.
    for (size_t i = 0; i < copies.size(); ++i) {
        if (copies[i]->Holds(address, size)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Destination of the E8/E9 rel32 at `site` in `image`, 0 when there is none or it is unreadable.
uint32_t BranchDestination(const ImageSnapshot& image, uint32_t site, uint8_t opcode)
{
    uint8_t bytes[5];
    // A failed read and a different opcode both give 0, so callers need a single test for "no
    // branch here".
    if (!image.Read(site, bytes, sizeof bytes) || bytes[0] != opcode) {
        return 0;
    }
    uint32_t rel = 0;
    std::memcpy(&rel, bytes + 1, sizeof rel);
    // The displacement counts from the end of the 5-byte instruction, and unsigned wrap-around
    // makes backward branches work: at site 0x401000 a rel of 0xFFFFFFFB gives 0x401005 +
    // 0xFFFFFFFB = 0x401000.
    return site + 5 + rel;
}

// The value named most often (the first named on a tie), 0 for none.
uint32_t MostNamed(const std::vector<uint32_t>& named)
{
    uint32_t best = 0;
    size_t bestCount = 0;
    for (const uint32_t candidate : named) {
        const auto count = static_cast<size_t>(std::count(named.begin(), named.end(), candidate));
        // The strict comparison is what keeps the first named value on a tie; with >= the last
        // would win.
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

// Only the bytes and the base go across. The marks for unreadable pages stay behind, so a plan
// made from the result says nothing about whether a site could be read; Read and Holds on the
// snapshot answer that.
MappedImage AsMappedImage(const ImageSnapshot& snapshot)
{
    MappedImage image;
    image.memory = snapshot.bytes;
    image.imageBase = snapshot.base;
    return image;
}

std::string FileNameOf(const std::string& path)
{
    // Both separators count, since a path may be in Windows or Unix form: "Z:\games\a.dll" gives
    // "a.dll", and a bare name comes back whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each opcode pair is followed by a 4-byte absolute address, so the instruction is 6 bytes long
// and its operand starts at offset 2. The scans below rely on both numbers.
constexpr uint8_t kFmul[] = {0xD8, 0x0D};  // fmul dword [abs32]
constexpr uint8_t kFld[] = {0xD9, 0x05};   // fld dword [abs32]

// Does no bounds check: the caller must make sure that at + 1 is inside the image, as the scans do
// with at + 6 <= size.
bool OpcodeAt(const ImageSnapshot& image, size_t at, const uint8_t (&opcode)[2])
{
    return image.bytes[at] == opcode[0] && image.bytes[at + 1] == opcode[1];
}

// Candidates for the game's own factor address: the operands of its other fmul instructions,
// the most often named first (its kept sites name it ten times), at most eight.
std::vector<uint32_t> FactorCandidates(const ImageSnapshot& game,
                                       const std::vector<const ImageSnapshot*>& copies)
{
    std::map<uint32_t, uint32_t> named;
    // Steps one byte at a time without decoding instructions, so bytes that merely look like an
    // fmul are counted too. The address filter and the ranking by count push such chance hits
    // back.
    for (size_t at = 0; at + 6 <= game.bytes.size(); ++at) {
        uint32_t operand = 0;
        // The factor is the game's own value, so its address must lie in the game's image; an
        // operand that leads into a plug-in copy is one already overwritten and tells nothing
        // about the original.
        if (OpcodeAt(game, at, kFmul) &&
            game.Read(game.base + static_cast<uint32_t>(at) + 2, &operand, 4) &&
            game.Holds(operand, 4) && CopyHolding(copies, operand, 4) < 0) {
            ++named[operand];
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> byCount(named.begin(), named.end());
    // The map hands over its entries in address order and the sort is stable, so equally frequent
    // operands stay in ascending address order and the result is the same on each run.
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<uint32_t> candidates;
    // The limit bounds the cost: the caller copies the whole image and runs CheckImage on it for
    // each candidate it tries.
    for (size_t i = 0; i < byCount.size() && i < 8; ++i) {
        candidates.push_back(byCount[i].first);
    }
    return candidates;
}

}  // namespace

// Rebuilds the image as it was before the factor sites were written, by trial: it collects the
// operands that now name the plug-in's scale or field-of-view multiplier, fills them with one
// candidate address at a time, and keeps the first candidate that the resulting plan confirms.
// `planAsIs` must come from `game` as it stands, since the metrics are located through it.
// `factor` is set only on success; nullopt means no metrics block or no confirmed candidate.
std::optional<ImageSnapshot> WithFactorWritesUndone(const ImageSnapshot& game,
                                                    const std::vector<const ImageSnapshot*>& copies,
                                                    const PatchPlan& planAsIs, uint32_t& factor)
{
    const MetricsInUse metrics = LocateDisplayMetrics(planAsIs, game, copies);
    if (!metrics.found) {
        return std::nullopt;
    }
    // The block's start plus the row's offset gives the absolute address that a patched
    // instruction carries as its operand.
    const uint32_t scale = metrics.address + TargetRow(WriteTarget::HorizontalScale).offset;
    const uint32_t fov = metrics.address + TargetRow(WriteTarget::FovMultiplier).offset;
    // The operands the plug-in may have written over the factor's address: the scale's after
    // fmul and fld, the field-of-view multiplier's after fmul.
    std::vector<uint32_t> written;
    for (size_t at = 0; at + 6 <= game.bytes.size(); ++at) {
        uint32_t operand = 0;
        const uint32_t site = game.base + static_cast<uint32_t>(at) + 2;
        // The multiplier's address after an fld is left out on purpose: putting the factor's
        // address there would alter an instruction that did not hold it.
        if ((OpcodeAt(game, at, kFmul) || OpcodeAt(game, at, kFld)) &&
            game.Read(site, &operand, 4) &&
            (operand == scale || (operand == fov && OpcodeAt(game, at, kFmul)))) {
            written.push_back(site);
        }
    }
    for (const uint32_t candidate : FactorCandidates(game, copies)) {
        // Each trial starts from the untouched snapshot, so a rejected candidate leaves nothing
        // behind for the next.
        ImageSnapshot restored = game;
        for (const uint32_t site : written) {
            // The index stays in range because the scan accepted a site only with its whole 6-byte
            // instruction inside the image.
            std::memcpy(&restored.bytes[site - restored.base], &candidate, 4);
        }
        // The right address makes the plan write every one of them again.
        const PatchPlan plan = CheckImage(AsMappedImage(restored)).plan;
        const bool planned = std::all_of(written.begin(), written.end(), [&](uint32_t site) {
            return std::any_of(plan.writes.begin(), plan.writes.end(),
                               [&](const PatchWrite& write) { return write.site == site; });
        });
        // Both tests are needed: with no written sites the first one holds by itself, and then
        // only the factor address that the plan finds can confirm the candidate.
        if (planned && plan.hostFactorAddress == candidate) {
            factor = candidate;
            return restored;
        }
    }
    return std::nullopt;
}

bool ImageSnapshot::Holds(uint32_t address, uint32_t size) const
{
    // Compares offsets and never forms address + size, which could wrap past 32 bits. With base
    // 0x400000 and 0x2000 bytes, a 4-byte range at 0x401FFE has offset 0x1FFE and only 2 bytes
    // left, so it is refused.
    if (address < base || size == 0 || address - base > bytes.size() ||
        bytes.size() - (address - base) < size) {
        return false;
    }
    // An empty page list means that no page is marked unreadable, so being inside the image is
    // enough.
    if (unreadablePages.empty()) {
        return true;
    }
    const uint32_t first = (address - base) / kSnapshotPage;
    // The last page is that of the range's final byte, hence the - 1; the refusal of size 0 above
    // keeps this from wrapping. A 4-byte range at offset kSnapshotPage - 2 touches pages 0 and 1,
    // and both must be readable.
    const uint32_t last = (address - base + size - 1) / kSnapshotPage;
    for (uint32_t page = first; page <= last; ++page) {
        // A page beyond the end of a non-empty list counts as unreadable, so a list that is too
        // short errs towards refusing.
        if (page >= unreadablePages.size() || unreadablePages[page]) {
            return false;
        }
    }
    return true;
}

// All or nothing: when any byte of the range is outside the image or unreadable, `out` is left as
// it was.
bool ImageSnapshot::Read(uint32_t address, void* out, uint32_t size) const
{
    if (!Holds(address, size)) {
        return false;
    }
    std::memcpy(out, bytes.data() + (address - base), size);
    return true;
}

const char* HandOverName(HandOver state)
{
    switch (state) {
        case HandOver::NotLoaded:
            return "not-loaded";
        case HandOver::Waiting:
            return "waiting";
        case HandOver::Redirected:
            return "redirected";
        case HandOver::Patched:
            return "patched";
        case HandOver::NotThisGame:
            return "not-this-game";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new state lacks a name.
    return "?";
}

const char* SiteStateName(SiteState state)
{
    switch (state) {
        case SiteState::Written:
            return "written";
        case SiteState::GameOwn:
            return "the game's own";
        case SiteState::Other:
            return "other";
        case SiteState::Unreadable:
            return "unreadable";
    }
    return "?";
}

// Finds the block by vote. Each planned address operand, less the offset of its target within the
// block, names a possible start, and the start named most often wins. Sites not yet written, or
// written by something else, seldom agree on an address inside a copy, so they drop out.
MetricsInUse LocateDisplayMetrics(const PatchPlan& plan, const ImageSnapshot& game,
                                  const std::vector<const ImageSnapshot*>& copies)
{
    std::vector<uint32_t> blocks;
    for (const PatchWrite& write : plan.writes) {
        uint32_t operand = 0;
        if (write.kind != PatchKind::AddressOperand || !game.Read(write.site, &operand, 4)) {
            continue;
        }
        // An operand of 0x10002010 for a target at offset 0x10 gives a block at 0x10002000. The
        // whole block must lie in one copy, which drops operands that still lead into the game's
        // own image.
        const uint32_t block = operand - TargetRow(write.target).offset;
        if (CopyHolding(copies, block, sizeof(DisplayMetricsBlock)) >= 0) {
            blocks.push_back(block);
        }
    }
    MetricsInUse metrics;
    const uint32_t block = MostNamed(blocks);
    if (blocks.empty()) {
        return metrics;
    }
    metrics.found = true;
    metrics.address = block;
    // Cannot be -1 here: only starts that passed this same test were put in the list, which is
    // also why the read below succeeds.
    metrics.copy = static_cast<size_t>(CopyHolding(copies, block, sizeof(DisplayMetricsBlock)));
    const ImageSnapshot& copy = *copies[metrics.copy];
    copy.Read(block, &metrics.values, sizeof metrics.values);
    std::vector<uint32_t> calls;
    for (const PatchWrite& write : plan.writes) {
        const uint32_t destination =
            write.kind == PatchKind::Call ? BranchDestination(game, write.site, kCallOpcode) : 0;
        // Only calls into the copy that owns the block count, so a second loaded copy cannot
        // supply the call's address. With no such call the result stays 0, which CheckSites takes
        // as unknown.
        if (destination != 0 && copy.Holds(destination, 1)) {
            calls.push_back(destination);
        }
    }
    metrics.scaledItemCall = MostNamed(calls);
    return metrics;
}

// Without a located block the targets stay at their defaults, and CheckSites reads a zero
// metricsBlock as "targets unknown".
PatchTargets TargetsOf(const MetricsInUse& metrics)
{
    if (!metrics.found) {
        return {};
    }
    return {.metricsBlock = metrics.address,
            .scaledItemCall = metrics.scaledItemCall,
            .values = metrics.values};
}

// Gives what a site holds once written: a 4-byte little-endian address, or for a call the opcode
// and a displacement, the inverse of BranchDestination. A call at 0x401000 to 0x10001000 stores
// 0x10001000 - 0x401005 = 0x0FBFFFFB, so the bytes are E8 FB FF BF 0F.
std::vector<uint8_t> WrittenBytes(const PatchWrite& write, const PatchTargets& targets)
{
    const uint32_t operand = PatchOperand(write, targets);
    std::vector<uint8_t> bytes;
    uint32_t value = operand;
    if (write.kind == PatchKind::Call) {
        bytes.push_back(kCallOpcode);
        value = operand - (write.site + 5);
    }
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

// Sorts each planned site by what it holds now. `original` may be null, when no unpatched image is
// at hand; then no site can be reported as the game's own, and whatever does not match the
// expected bytes is Other.
std::vector<SiteCheck> CheckSites(const PatchPlan& plan, const ImageSnapshot& game,
                                  const ImageSnapshot* original, const PatchTargets& targets)
{
    std::vector<SiteCheck> checks;
    const bool knownTargets = targets.metricsBlock != 0;
    for (size_t i = 0; i < plan.writes.size(); ++i) {
        const PatchWrite& write = plan.writes[i];
        if (OverwrittenLater(plan, i)) {
            continue;  // a later write of the plan puts its own bytes there
        }
        SiteCheck check{write, SiteState::Unreadable, {}, WrittenBytes(write, targets)};
        if (write.kind == PatchKind::Call && targets.scaledItemCall == 0) {
            // An empty list can never equal the 5 bytes read, so such a call is not reported as
            // Written.
            check.expected.clear();  // no call was written anywhere: where it leads is unknown
        }
        const auto size = static_cast<uint32_t>(write.kind == PatchKind::Call ? 5 : 4);
        check.now.resize(size);
        if (game.Read(write.site, check.now.data(), size)) {
            std::vector<uint8_t> own(size);
            // With no known targets the expected bytes are built from zeros and mean nothing, so
            // they are not compared.
            if (knownTargets && check.now == check.expected) {
                check.state = SiteState::Written;
            } else if (original != nullptr && original->Read(write.site, own.data(), size) &&
                       own == check.now) {
                check.state = SiteState::GameOwn;
            } else {
                check.state = SiteState::Other;
            }
        } else {
            // Emptied so that the zeros from the resize are not shown as the site's content; the
            // state remains Unreadable from its initial value.
            check.now.clear();
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

SiteCounts CountSites(const std::vector<SiteCheck>& sites)
{
    SiteCounts counts;
    // Counts the checks, not the plan's writes: those overwritten later were already left out, so
    // the four states add up to this number.
    counts.planned = static_cast<uint32_t>(sites.size());
    for (const SiteCheck& site : sites) {
        counts.written += site.state == SiteState::Written;
        counts.other += site.state == SiteState::Other;
        counts.gameOwn += site.state == SiteState::GameOwn;
        counts.unreadable += site.state == SiteState::Unreadable;
    }
    return counts;
}

// Looks for the redirected form first, because the jump replaces the start of the routine and the
// plain pattern may then no longer match.
EntryFinding FindEntryRoutine(const ImageSnapshot& game,
                              const std::vector<const ImageSnapshot*>& copies)
{
    EntryFinding finding;
    const ImageView view{game.bytes.data(), game.base};
    BytePattern redirected(kRedirectedEntryPattern, view);
    for (uint32_t i = 0; i < redirected.MatchCount(); ++i) {
        const uint32_t site = redirected.Match(i).Address(0);
        const uint32_t destination = BranchDestination(game, site, kJumpOpcode);
        const int copy = CopyHolding(copies, destination, 1);
        // The jump pattern is short enough to match elsewhere, so a match counts only when its
        // destination lies in a loaded copy.
        if (copy >= 0) {
            finding.redirected = true;
            finding.address = site;
            finding.destination = destination;
            finding.copy = static_cast<size_t>(copy);
            return finding;
        }
    }
    BytePattern entry(kEntryPattern, view);
    if (!entry.Expect(1).IsEmpty()) {
        finding.present = true;
        finding.address = entry.FirstMatch(0);
    }
    return finding;
}

// The order of the tests matters. A redirected entry is settled before `present` is looked at,
// since FindEntryRoutine returns early there without setting it.
HandOver DecideHandOver(size_t copies, const EntryFinding& entry, const SiteCounts& sites,
                        uint64_t runningMs)
{
    if (copies == 0) {
        return HandOver::NotLoaded;
    }
    if (entry.redirected) {
        return sites.written != 0 ? HandOver::Patched : HandOver::Redirected;
    }
    // A missing routine is given time, as a packed game still has to unpack it. A routine that is
    // present keeps the state at Waiting however long the game has run.
    if (!entry.present && runningMs > kNotThisGameAfterMs) {
        return HandOver::NotThisGame;
    }
    return HandOver::Waiting;
}

RunningProcess ExamineProcess(const ProcessBytes& bytes, const std::string& installAnswer)
{
    RunningProcess process;
    process.pid = bytes.pid;
    process.exe = bytes.exe;
    process.exePath = bytes.exePath;
    process.runningMs = bytes.runningMs;
    process.copies = bytes.copies;
    process.loaders = bytes.loaders;
    process.unreadModules = bytes.unreadModules;
    process.installAnswer = installAnswer;
    // These pointers keep the order of bytes.copies, so one index serves process.copies,
    // settingsPaths and settingsChanged as well. They point into `bytes`, which must outlive their
    // use.
    std::vector<const ImageSnapshot*> copies;
    for (const LoadedModule& copy : bytes.copies) {
        copies.push_back(&copy.image);
    }
    process.entry = FindEntryRoutine(bytes.game, copies);
    if (!copies.empty()) {
        // The plan from the image before patching: the file, unless it is packed (its entry
        // routine is not in it as stored) or the process holds it at another base.
        std::optional<CheckReport> fromFile;
        // Plan sites are absolute addresses, so a plan from a file with another base would name
        // the wrong places in the process.
        if (bytes.file && bytes.file->base == bytes.game.base) {
            fromFile = CheckImage(AsMappedImage(*bytes.file));
        }
        process.planFromFile = fromFile && fromFile->entryFound;
        if (process.planFromFile) {
            process.plan = fromFile->plan;
            process.planNote = "from the executable's file (not packed)";
        } else {
            process.plan = CheckImage(AsMappedImage(bytes.game)).plan;
            process.planNote = !bytes.file ? "from the process's image (the executable's file "
                                             "cannot be read)"
                               : bytes.file->base != bytes.game.base
                                   ? "from the process's image (it is loaded at another base "
                                     "than its file names)"
                                   : "from the process's image (the file is packed); the "
                                     "plug-in's written bytes count as unknown";
            uint32_t factor = 0;
            // A factor address inside a copy shows that the plan was misled by operands the
            // plug-in had already replaced, so the image is restored and planned again before any
            // site is checked.
            if (CopyHolding(copies, process.plan.hostFactorAddress, 4) >= 0) {
                const std::optional<ImageSnapshot> before =
                    WithFactorWritesUndone(bytes.game, copies, process.plan, factor);
                if (before) {
                    process.plan = CheckImage(AsMappedImage(*before)).plan;
                    process.planNote +=
                        "; the factor sites' operands filled with the game's "
                        "factor address " +
                        AddressText(factor) + ", as its kept sites name it";
                } else {
                    process.planNote +=
                        "; the game's own factor address is overwritten and "
                        "was not found, so the factor sites are the plug-in's "
                        "own writes";
                }
            }
        }
        process.metrics = LocateDisplayMetrics(process.plan, bytes.game, copies);
        // The file serves as the original only when the plan came from it; a packed file's stored
        // bytes are not what the game holds once unpacked.
        process.sites =
            CheckSites(process.plan, bytes.game, process.planFromFile ? &*bytes.file : nullptr,
                       TargetsOf(process.metrics));
        process.counts = CountSites(process.sites);
        // The copy that owns the metrics block is the one at work; failing that, the one the entry
        // jumps to, and failing both, the first loaded.
        process.actingCopy = process.metrics.found      ? process.metrics.copy
                             : process.entry.redirected ? process.entry.copy
                                                        : 0;
        if (process.actingCopy < bytes.settingsPaths.size()) {
            SettingsNow settings;
            settings.report = ExamineSettingsFile(bytes.settingsPaths[process.actingCopy]);
            settings.changedSinceStart = process.actingCopy < bytes.settingsChanged.size() &&
                                         bytes.settingsChanged[process.actingCopy];
            const DisplayMetricsBlock& inUse = process.metrics.values;
            // Floats are compared by their bits, so only the exact same value counts as equal.
            // When the settings file would give another multiplier than the one in use, the factor
            // in use is worked back from memory.
            if (process.metrics.found && std::bit_cast<uint32_t>(inUse.FovMultiplier) != 0 &&
                std::bit_cast<uint32_t>(inUse.FovMultiplier) !=
                    std::bit_cast<uint32_t>(FovMultiplierFrom(FieldOfViewRatio(inUse.AspectRatio),
                                                              settings.report.fovFactor))) {
                settings.fovFactorInUse = FovFactorGiving(inUse.FovMultiplier, inUse.AspectRatio);
            }
            process.settings = settings;
        }
    }
    process.state = DecideHandOver(copies.size(), process.entry, process.counts, bytes.runningMs);
    // Site results mean something only once the game is patched; clearing them keeps a waiting
    // process from showing its sites as failures. This has to follow DecideHandOver, which needs
    // the counts.
    if (process.state != HandOver::Patched) {
        process.sites.clear();
        process.counts = {};
    }
    ComposeRunningAnswer(process);
    return process;
}

namespace {

// The steps whose sites the plug-in did not write, with why, as one list.
std::string NotAdapted(const RunningProcess& process)
{
    std::string out;
    const auto add = [&](const std::string& item) { out += (out.empty() ? "" : ", ") + item; };
    for (const StepReport& step : process.plan.steps) {
        const DisplayStepRow& row = StepRow(step.step);
        // A step that the plan did not apply is named with its status and its sites are not
        // examined; one whose row number is 0 is left out of the list.
        if (step.status != StepStatus::Applied && step.status != StepStatus::Unconfirmed) {
            if (row.number != 0) {
                add(std::string(row.name) + " (" + StepStatusName(step.status) + ")");
            }
            continue;
        }
        // Counted apart because each cause has its own wording, so a single step can add up to
        // three items.
        uint32_t other = 0, own = 0, unreadable = 0;
        for (const SiteCheck& site : process.sites) {
            if (site.write.step == step.step) {
                other += site.state == SiteState::Other;
                own += site.state == SiteState::GameOwn;
                unreadable += site.state == SiteState::Unreadable;
            }
        }
        if (other != 0) {
            add(std::string(row.name) + " (" + std::to_string(other) +
                (other == 1 ? " site" : " sites") + " written by another program)");
        }
        if (own != 0) {
            add(std::string(row.name) + " (" + std::to_string(own) +
                (own == 1 ? " site" : " sites") + " still the game's own)");
        }
        if (unreadable != 0) {
            add(std::string(row.name) + " (" + std::to_string(unreadable) + " unreadable)");
        }
    }
    return out;
}

}  // namespace

// Fills answerStatus and answer from the finished findings, so it must run last. RunningExitStatus
// compares answerStatus with "working", so rewording that status changes the exit status too.
void ComposeRunningAnswer(RunningProcess& process)
{
    const std::string copy = process.actingCopy < process.copies.size()
                                 ? FileNameOf(process.copies[process.actingCopy].path)
                                 : std::string("the plug-in");
    switch (process.state) {
        case HandOver::NotLoaded:
            if (!process.unreadModules.empty()) {
                // Not "not loaded": one of these may be a copy of the plug-in.
                process.answerStatus = "could not be read";
                process.answer = "could not be read: what " +
                                 FileNameOf(process.unreadModules.front()) +
                                 (process.unreadModules.size() > 1
                                      ? " and " + std::to_string(process.unreadModules.size() - 1) +
                                            " other modules are"
                                      : std::string(" is")) +
                                 " could not be read (its pages changed while they were read, "
                                 "and its file cannot be read); look again";
                return;
            }
            process.answerStatus = "not loaded";
            process.answer =
                "not loaded: AnyAspect is not loaded in this process" +
                (process.installAnswer.empty() ? std::string() : "; " + process.installAnswer);
            return;
        case HandOver::Waiting:
            process.answerStatus = "waiting";
            process.answer =
                process.entry.present
                    ? "waiting: the game's entry routine is in its image and the plug-in has "
                      "not redirected it yet; look again in a moment"
                    : "waiting: the game's entry routine is not in its image yet (a packed game "
                      "unpacks it while it starts); if the game is past its start already, it "
                      "is not a build the plug-in knows: check its executable with "
                      "anyaspect-check";
            return;
        case HandOver::Redirected:
            process.answerStatus = "waiting";
            process.answer = "waiting: the entry routine jumps into " + copy +
                             ", which patches the game when the game calls it (as its intro "
                             "begins)";
            return;
        case HandOver::NotThisGame:
            process.answerStatus = "not this game";
            // Whole seconds, rounded down: 95500 ms reads as "95 s".
            process.answer = "not this game: after " + std::to_string(process.runningMs / 1000) +
                             " s its image holds no entry routine, so the plug-in adapts "
                             "nothing here; check the game's executable with anyaspect-check";
            return;
        case HandOver::Patched:
            break;
    }
    const std::string notAdapted = NotAdapted(process);
    const std::string resolution = process.metrics.found
                                       ? std::to_string(process.metrics.values.Width) + " x " +
                                             std::to_string(process.metrics.values.Height)
                                       : std::string("an unknown resolution");
    if (notAdapted.empty()) {
        process.answerStatus = "working";
        process.answer = "working: " + copy + " adapts the game to " + resolution + " (" +
                         std::to_string(process.counts.written) + " of " +
                         std::to_string(process.counts.planned) + " planned sites hold its bytes)";
    } else {
        process.answerStatus = "partly working";
        process.answer = "partly working: " + copy + " adapts the game to " + resolution +
                         "; not adapted: " + notAdapted;
    }
    // Added to both the working and the partly working answer, as only the patched state gets this
    // far.
    if (process.settings && process.settings->changedSinceStart) {
        process.answer += "; " + PathText(process.settings->report.path.filename()) +
                          " was changed since the game started: its new values act from the "
                          "game's next start";
    }
}

// Searches for the shortest decimal that, put through FovMultiplierFrom, gives the multiplier in
// use bit for bit. The result is empty when none does.
std::string FovFactorGiving(float multiplier, float aspectRatio)
{
    const float ratio = FieldOfViewRatio(aspectRatio);
    const float unit = FovMultiplierFrom(ratio, 1.0f);
    // Written as !(unit > 0) so that a NaN is refused along with zero and negatives; the second
    // test refuses a NaN multiplier, the only value unequal to itself.
    if (!(unit > 0.0f) || !(multiplier == multiplier)) {
        return {};
    }
    const double estimate = double{multiplier} / double{unit};
    // Nine significant digits are enough to tell any two floats apart, so more would add nothing.
    // An estimate of 1.25 is tried as a one-digit text first, then two digits, then "1.25".
    for (int digits = 1; digits <= 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, estimate);
        if (std::bit_cast<uint32_t>(FovMultiplierFrom(ratio, std::strtof(text, nullptr))) ==
            std::bit_cast<uint32_t>(multiplier)) {
            std::string result = text;
            // Keeps a whole number looking like a decimal: "1" becomes "1.0", while "1e+02"
            // already has an exponent and is left alone.
            if (result.find_first_of(".e") == std::string::npos) {
                result += ".0";
            }
            return result;
        }
    }
    return {};
}

// With a process asked for, finding none, or one that is unreadable or lacks the plug-in, gives
// UnknownHost at once, even after an earlier Partial. With none asked for, such processes are
// passed over, and an empty list is Clean.
ExitStatus RunningExitStatus(const RunningReport& report)
{
    if (!report.asked.empty() && report.processes.empty()) {
        return ExitStatus::UnknownHost;
    }
    ExitStatus status = ExitStatus::Clean;
    for (const RunningProcess& process : report.processes) {
        if (!report.asked.empty() &&
            (process.state == HandOver::NotLoaded || !process.unreadable.empty())) {
            return ExitStatus::UnknownHost;
        }
        // Waiting and not-this-game processes count as Partial too, since only the exact status
        // "working" passes.
        if (process.unreadable.empty() && process.state != HandOver::NotLoaded &&
            process.answerStatus != "working") {
            status = ExitStatus::Partial;
        }
    }
    return status;
}

}  // namespace aa::check
