// The checker's report for a person: the compatibility report (one line per start-up site and
// patch step, then the verdict) and the installation around the game.
#pragma once

#include <string>

#include "tools/check/check_report.h"
#include "tools/check/install_doctor.h"

namespace aa::check {

// The whole report on `file` (as the player named it).
std::string FormatReport(const std::string& file, const CheckReport& report);

// The installation part alone (it follows the compatibility report).
std::string FormatInstallReport(const InstallReport& report);

}  // namespace aa::check
