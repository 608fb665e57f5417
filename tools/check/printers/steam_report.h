// The Linux checker's Steam reports: the list of the games in the Steam libraries that the
// plug-in can adapt (each with its one-line answer and what to type next), as text and as JSON
// ({"games": [{"appid", "name", "exe", "answer"}]}, the answer object of every report), and the
// report on one Steam game with one answer per launch group.
#pragma once

#include <string>
#include <vector>

#include "tools/check/model/answer.h"
#include "tools/check/steam/steam_check.h"

namespace aa::check {

struct SteamListEntry {
    std::string appid;
    std::string name;
    std::string exe;  // the game's executable, its whole path
    Answer answer;    // the first launch group's
    bool predicted = false;
};

std::string FormatSteamList(const std::vector<SteamListEntry>& games);
std::string FormatSteamListJson(const std::vector<SteamListEntry>& games);

// The command to type next for a game: the install when it mends the answer, else the report.
std::string NextCommand(const SteamListEntry& game);

// The report on one Steam game (`file` as shown): with one launch group, the report as for any
// executable; with several, each group's accounts, launch options and answer first, then the
// report's body once.
std::string FormatSteamGameReport(const std::string& file, const SteamCheck& check);

}  // namespace aa::check
