// The checker's report as one JSON document: the same model as the text report, member by
// member, for scripts and for anyone who helps on a forum.
#pragma once

#include <string>

#include "tools/check/check_report.h"

namespace aa::check {

std::string FormatReportJson(const std::string& file, const CheckReport& report);

}  // namespace aa::check
