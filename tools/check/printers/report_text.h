// The checker's report for a person: the answer first, then the compatibility report (one
// line per start-up site and patch step, then the verdict) and the installation around the
// game, for anyone who helps on a forum.
#pragma once

#include <string>

#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/install_doctor.h"

namespace aa::check {

// "anyaspect-check 1.1.0+0123456789ab": the release's version and the commit it was built from.
std::string VersionText();

// The answer's lines: the summary, what to do, what it was judged on.
std::string FormatAnswer(const Answer& answer);

// The whole report on `file` (as the player named it).
std::string FormatReport(const std::string& file, const CheckReport& report, const Answer& answer);

// The report without its answer: what FormatReport prints after the answer and a blank line.
std::string FormatReportBody(const std::string& file, const CheckReport& report);

// The installation part alone (it follows the compatibility report).
std::string FormatInstallReport(const InstallReport& report);

}  // namespace aa::check
