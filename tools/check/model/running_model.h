// What a running game did with the plug-in, worked out from bytes read out of its process:
// which copies are loaded and which loader brought them, how far the hand-over went, whether
// each planned site holds what the plug-in writes there, and the display values in use.
// Platform-neutral: the reading is the Windows layer's (running_look.h); everything here works
// on the images it read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "display/display_metrics.h"
#include "display/display_plan.h"
#include "tools/check/model/exit_status.h"
#include "tools/check/model/settings_doctor.h"

namespace aa::check {

inline constexpr uint32_t kSnapshotPage = 0x1000;

// A module's image as read from a process, or a file as the loader maps it: the bytes from
// its base. A page that could not be read (not committed, no access, a guard page) is zero
// and marked unreadable.
struct ImageSnapshot {
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
    std::vector<bool> unreadablePages;  // one per page; empty: every page was read

    uint32_t End() const { return base + static_cast<uint32_t>(bytes.size()); }
    // True when every byte of [address, address + size) lies inside and was read.
    bool Holds(uint32_t address, uint32_t size) const;
    // Copies the bytes when Holds(address, size); false (and nothing copied) otherwise.
    bool Read(uint32_t address, void* out, uint32_t size) const;
};

// A module in the process that matters here: a copy of the plug-in or a loader.
struct LoadedModule {
    std::string path;     // full path, as the process has it
    ImageSnapshot image;  // the copies: the whole image; loaders: left empty
    bool ownLoader = false;
    std::string description;  // a loader's version resource: product and description
};

// How far the plug-in's hand-over went.
enum class HandOver : uint8_t {
    NotLoaded,    // no copy of the plug-in in the process
    Waiting,      // loaded; the entry routine has not been found yet
    Redirected,   // the entry routine jumps into the plug-in; the game has not called it yet
    Patched,      // the patch set has been written
    NotThisGame,  // running for over a minute, and its image holds no entry routine
};
const char* HandOverName(HandOver state);  // "waiting", "not-this-game", ...

inline constexpr uint64_t kNotThisGameAfterMs = 60'000;

// What one planned site holds now.
enum class SiteState : uint8_t {
    Written,     // what the plug-in writes there
    GameOwn,     // the game's own bytes, as the plan's source holds them
    Other,       // neither: another program wrote there
    Unreadable,  // the site's page could not be read
};
const char* SiteStateName(SiteState state);

struct SiteCheck {
    PatchWrite write;
    SiteState state;
    std::vector<uint8_t> now;       // the bytes there (4, or 5 for a call)
    std::vector<uint8_t> expected;  // what the plug-in writes
};

// The DisplayMetrics block of the copy that patched the game, found through the addresses its
// writes name.
struct MetricsInUse {
    bool found = false;
    uint32_t address = 0;
    size_t copy = 0;  // index into the copies
    DisplayMetricsBlock values{};
    uint32_t scaledItemCall = 0;  // where the calls written lead (0: none written)
};

// The block that the address operands at the plan's sites name, when it lies in one of the
// copies' images: the address named most often wins (the first named on a tie). The sites are
// read from `game`; `copies` are the plug-in copies' images.
MetricsInUse LocateDisplayMetrics(const PatchPlan& plan, const ImageSnapshot& game,
                                  const std::vector<const ImageSnapshot*>& copies);

// Where the block's fields and the plug-in's item routine are, and the immediates' values.
PatchTargets TargetsOf(const MetricsInUse& metrics);

// The bytes the plug-in writes at `write.site` (a call: E8 and its offset).
std::vector<uint8_t> WrittenBytes(const PatchWrite& write, const PatchTargets& targets);

// Each planned write judged against the bytes now in `game`. `original` is the image the plan
// was made from when it holds the game's own bytes (the executable's file); null when the plan
// came from the process itself: the game's own bytes are then unknown, and a site that does not
// hold the plug-in's bytes counts as Other. A site that a later write of the plan writes again
// (the field-of-view site is also a multiplication by the factor) is judged once, by the last.
std::vector<SiteCheck> CheckSites(const PatchPlan& plan, const ImageSnapshot& game,
                                  const ImageSnapshot* original, const PatchTargets& targets);

struct SiteCounts {
    uint32_t written = 0, planned = 0, other = 0, gameOwn = 0, unreadable = 0;
};
SiteCounts CountSites(const std::vector<SiteCheck>& sites);

// The entry routine in the process: as the game has it (the plug-in has not redirected it), or
// redirected (a jump over its first instruction that leads into a copy).
struct EntryFinding {
    bool present = false;     // the game's own entry routine, not redirected
    bool redirected = false;  // E9 into a copy, over the first instruction
    uint32_t address = 0;
    uint32_t destination = 0;  // of the redirect
    size_t copy = 0;           // the copy it leads into
};
EntryFinding FindEntryRoutine(const ImageSnapshot& game,
                              const std::vector<const ImageSnapshot*>& copies);

// The process's image as it stood before the plug-in pointed the factor sites at its scale:
// a packed game's plan can only come from there, and once patched its factor site names the
// scale instead of the game's factor. The operands that name the scale (and the field-of-view
// multiplier, also an fmul of the factor) are the unknown bytes; they are filled with each
// candidate address the game's other fmul instructions name, and the one that makes the plan
// write every one of those sites again is the game's factor (`factor`). Nothing when no
// candidate does, or no block is found.
std::optional<ImageSnapshot> WithFactorWritesUndone(const ImageSnapshot& game,
                                                    const std::vector<const ImageSnapshot*>& copies,
                                                    const PatchPlan& planAsIs, uint32_t& factor);

// The state from what was found; `runningMs` is how long the process has run.
HandOver DecideHandOver(size_t copies, const EntryFinding& entry, const SiteCounts& sites,
                        uint64_t runningMs);

// The values the running copy's settings file holds now.
struct SettingsNow {
    SettingsFileReport report;       // its path and what it holds now
    bool changedSinceStart = false;  // written after the process started
    // When the field-of-view multiplier in use is not the one the file's FOVFactor gives now:
    // the FOVFactor that gives it ("1.25"); else "".
    std::string fovFactorInUse;
};

// The shortest FOVFactor text ("1.0", "1.25") whose multiplier at `aspectRatio` has the bits of
// `multiplier`; "" when none of up to nine digits does.
std::string FovFactorGiving(float multiplier, float aspectRatio);

// One process as reported.
struct RunningProcess {
    uint32_t pid = 0;
    std::string exe;      // the executable's file name
    std::string exePath;  // its full path ("" when it could not be had)
    // What kept the look short: "" (it was read), or why not ("cannot be opened", "gone
    // while it was read", ...).
    std::string unreadable;
    bool gone = false;  // it exited while it was read
    uint64_t runningMs = 0;
    std::vector<LoadedModule> copies;   // in load order
    std::vector<LoadedModule> loaders;  // modules of a proxy name in the game's folder
    size_t actingCopy = 0;              // the copy the redirect or the block lies in
    HandOver state = HandOver::NotLoaded;
    EntryFinding entry;
    bool planFromFile = false;  // the plan came from the executable's file (not packed)
    std::string planNote;       // why the plan came from where it did
    PatchPlan plan{};
    std::vector<SiteCheck> sites;
    SiteCounts counts;
    MetricsInUse metrics;
    std::optional<SettingsNow> settings;
    std::vector<std::string> unreadModules;  // as ProcessBytes has them
    std::string installAnswer;               // for a process without the plug-in: what to do
    std::string answerStatus;  // "working", "partly working", "waiting", "not loaded", ...
    std::string answer;        // the one-line answer
};

// Everything the Windows layer read of one process.
struct ProcessBytes {
    uint32_t pid = 0;
    std::string exe, exePath;
    uint64_t runningMs = 0;
    ImageSnapshot game;                 // the executable's image in the process
    std::optional<ImageSnapshot> file;  // the executable's file, mapped (when readable)
    std::vector<LoadedModule> copies;   // copies of the plug-in, in load order
    std::vector<LoadedModule> loaders;  // proxy-named modules in the game's folder
    std::vector<std::filesystem::path> settingsPaths;  // per copy: the settings file it reads
    std::vector<bool> settingsChanged;  // per copy: the file was written after the process began
    // Modules whose version resource could be read neither in the process nor from their file:
    // what they are is unknown, so a process without a copy is "could not be read".
    std::vector<std::string> unreadModules;
};

// Judges one process from its bytes: state, plan, sites, values in use and the answer.
// `installAnswer` is used only when no copy is loaded.
RunningProcess ExamineProcess(const ProcessBytes& bytes, const std::string& installAnswer);

// The one-line answer and its status word for a judged process.
void ComposeRunningAnswer(RunningProcess& process);

// What `anyaspect-check --running` found: the judged processes and the ones it could not read.
// A process that was not looked at, with why ("cannot be opened: access denied").
struct ProcessNotRead {
    uint32_t pid;
    std::string exe;
    std::string reason;
};

struct RunningReport {
    std::string asked;  // the process id or executable name asked for; "" for every process
    std::vector<RunningProcess> processes;
    std::vector<ProcessNotRead> notRead;
};

// The exit status: Clean when every process shown is working (or, with no process asked for,
// none has the plug-in), Partial when one is not, UnknownHost when the process asked for has no
// plug-in or was not found.
ExitStatus RunningExitStatus(const RunningReport& report);

}  // namespace aa::check
