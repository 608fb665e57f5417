// What the plug-in would do to one game executable: the start-up sites, the display patch
// plan (the very planner the plug-in runs), a verdict and the checker's exit status. The model
// only; report_text.h and report_json.h print it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/display_plan.h"
#include "tools/check/model/exit_status.h"
#include "tools/check/model/game_beside.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/pe_file.h"

namespace aa::check {

enum class Verdict : uint8_t {
    AllSitesFound,  // the plug-in adapts everything
    Partial,        // some sites are missing: the verdict names what will not be adapted
    UnknownHost,    // neither the entry routine nor the resolution stores: not a known game
};

// A write that lands outside the bytes its pattern matched, and the instruction the file holds
// there today: the host's code implies which kind of instruction belongs there.
struct InstructionCheck {
    DisplayStep step;      // the patch step; None for the start-up's two-byte site
    uint32_t site;         // the first byte written
    uint32_t instruction;  // where the decoded instruction starts
    std::string bytes;     // its bytes today
    std::string decoded;   // their decode ("unknown" when not decoded)
    const char* expected;  // the kind that belongs there
    bool asExpected;
};

struct CheckReport {
    uint32_t imageBase = 0;
    bool entryFound = false;
    uint32_t entryAddress = 0;
    bool twoByteSiteFound = false;
    uint32_t twoByteSiteAddress = 0;
    PatchPlan plan;
    std::vector<InstructionCheck> instructionChecks;  // two-byte site first, then in write order
    Verdict verdict = Verdict::UnknownHost;
    std::string summary;                   // the closing verdict in words
    std::string notAdapted;                // Partial: the places that will not be adapted
    std::optional<InstallReport> install;  // the installation around the file, when looked at
    bool strict = false;                   // installation warnings count against the exit status
    // UnknownHost: a game the plug-in knows beside this executable (it is then its launcher).
    std::optional<GameBeside> gameBeside;
    // Where the checker runs: the release's files lie beside it (`--install` can take them),
    // and it shows its report in a window of its own, a file dropped on it (press I installs).
    bool releaseBesideChecker = false;
    bool ownWindow = false;
    // The command that installs into this game as this build is run, when the caller knows it
    // better than the path alone ("./anyaspect-check --install 2000100" for a Steam game).
    std::string installCommand;
};

// The exit status: the verdict's, except that a strict report whose verdict is otherwise clean
// gives Warnings when the installation has any.
ExitStatus ExitStatusOf(const CheckReport& report);

// Runs the start-up searches and the display planner over a mapped image, with the host's
// default resolution (the 1024 x 768 its resolution stores hold) standing in for the one the
// game will be configured for.
CheckReport CheckImage(const MappedImage& image);

// True when a later write of the plan puts its own bytes at the site of write `index` (the
// field-of-view fmul that also names the host factor: step 12's write is what lands). Every
// report counts and lists such a site once, under the write that lands.
bool OverwrittenLater(const PatchPlan& plan, size_t index);

// A 32-bit address as the reports write it ("0x00401D70").
std::string AddressText(uint32_t value);

// What a write puts at its site, in words ("address of", "value of", "call to").
const char* WriteKindText(PatchKind kind);

// Why a step writes nothing, or what it could not confirm, in words; empty for an applied step.
std::string StepReason(const PatchPlan& plan, const StepReport& step);

}  // namespace aa::check
