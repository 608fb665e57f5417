// The report of `anyaspect-check --running`: the judged processes for a person, or as one JSON
// document with a "processes" list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/check/model/exit_status.h"
#include "tools/check/model/running_model.h"

namespace aa::check {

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

std::string FormatRunningReport(const RunningReport& report);
std::string FormatRunningJson(const RunningReport& report);

}  // namespace aa::check
