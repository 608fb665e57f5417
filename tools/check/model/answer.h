// The one answer a player acts on, for the installation as it stands: the compatibility
// verdict and the installation's "what will happen" combined. Ready (loaded, acts, with these
// settings), partial (acts, these places are not adapted), misconfigured (acts, but its settings
// file loses what the player wrote in it), not loaded (the one reason and what to do),
// unsupported or unreadable. Part of the model; both printers print it first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/plugin_settings.h"
#include "tools/check/model/check_report.h"

namespace aa::check {

enum class AnswerStatus : uint8_t {
    Ready,
    Partial,
    Misconfigured,
    NotLoaded,
    Unsupported,
    Unreadable
};

struct AnswerSettings {
    int32_t skipIntro = kSkipIntro.defaultValue;
    float fovFactor = kFovFactor.defaultValue;
};

struct Answer {
    AnswerStatus status = AnswerStatus::Unreadable;
    std::string summary;                    // the one-sentence answer
    std::optional<std::string> actingCopy;  // relative to the game's folder
    std::optional<std::string> settingsFile;
    std::optional<AnswerSettings> settings;  // what the acting copy will use
    std::vector<std::string> actions;        // what to do; empty when ready
    std::vector<std::string> notes;          // what the answer was judged on, and its limits
    bool installMends = false;  // not loaded, for a reason `--install` mends (InstallMends)
};

// "ready", "partial", "misconfigured", "not-loaded", "unsupported", "unreadable".
const char* AnswerStatusName(AnswerStatus status);

// The answer for a file that could not be read as a 32-bit executable (`why`: one line).
Answer UnreadableAnswer(const std::string& why);

// The answer for a checked executable (its installation looked at, when `report.install`).
Answer ComposeAnswer(const CheckReport& report);

}  // namespace aa::check
