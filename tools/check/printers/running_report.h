// The report of `anyaspect-check --running`: the judged processes for a person, or as one JSON
// document with a "processes" list.
#pragma once

#include <string>

#include "tools/check/model/running_model.h"

namespace aa::check {

std::string FormatRunningReport(const RunningReport& report);
std::string FormatRunningJson(const RunningReport& report);

}  // namespace aa::check
