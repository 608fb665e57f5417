// The checker's report as one JSON document: the same model as the text report, member by
// member, for scripts and for anyone who helps on a forum.
#pragma once

#include <string>

#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"

namespace aa::check {

// The answer first ("answer"), then the compatibility report and the installation.
std::string FormatReportJson(const std::string& file, const CheckReport& report,
                             const Answer& answer);

// The document for a file that is not a readable 32-bit executable: the answer and the exit
// status.
std::string FormatUnreadableJson(const std::string& file, const Answer& answer);

}  // namespace aa::check
