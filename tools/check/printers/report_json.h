// The checker's report as one JSON document: the same model as the text report, member by
// member, for scripts and for anyone who helps on a forum.
#pragma once

#include <string>
#include <vector>

#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/printers/json_writer.h"
#include "tools/check/steam/steam_check.h"

namespace aa::check {

// The answer first ("answer"), then the compatibility report and the installation. For a
// Steam game, `launches` gives each launch group's answer ("launches": accounts, launchOptions,
// answer), the first of which is "answer".
std::string FormatReportJson(const std::string& file, const CheckReport& report,
                             const Answer& answer, const std::vector<LaunchAnswer>& launches = {});

// The member "answer": the answer object of every document.
void AnswerMember(JsonWriter& json, const Answer& answer);

// The member "step": the step's number, or null for a check that has no number of its own.
void StepNumberMember(JsonWriter& json, DisplayStep step);

// The document for a file that is not a readable 32-bit executable: the answer and the exit
// status.
std::string FormatUnreadableJson(const std::string& file, const Answer& answer);

}  // namespace aa::check
