/*
 * Turns the Steam games already judged elsewhere into output, as a list in text or JSON and as the
 * report on one game. The text list ends each entry with the command from NextCommand, while the
 * JSON list carries the answer object without a command. The one-game report reuses the general
 * report formatters and adds a line per launch group when there are several. All functions here
 * only build strings from their arguments.
 */
#include "tools/check/printers/steam_report.h"

#include "tools/check/printers/json_writer.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"
#include "tools/check/steam/game_argument.h"
#include "tools/check/text/list_text.h"

namespace aa::check {

std::string NextCommand(const SteamListEntry& game)
{
    return SteamAppCommand(game.answer.installMends ? "--install" : "", game.appid);
}

std::string FormatSteamList(const std::vector<SteamListEntry>& games)
{
    if (games.empty()) {
        return "No game in the Steam libraries found here is one the plug-in knows.\n";
    }
    std::string out;
    for (const SteamListEntry& game : games) {
        out += game.appid + "  " + game.name + "  (" + game.exe + ")\n";
        out += "    answer   " + game.answer.summary + "\n";
        // The same installMends flag picks the label here and the option in NextCommand, so the
        // two agree.
        out += std::string(game.answer.installMends ? "    install  " : "    report   ") +
               NextCommand(game) + "\n";
    }
    return out;
}

std::string FormatSteamListJson(const std::vector<SteamListEntry>& games)
{
    JsonWriter json;
    json.BeginObject(JsonWriter::Layout::Lines);
    json.Key("games").BeginArray(JsonWriter::Layout::Lines);
    for (const SteamListEntry& game : games) {
        json.BeginObject(JsonWriter::Layout::Lines);
        json.Key("appid").String(game.appid);
        json.Key("name").String(game.name);
        json.Key("exe").String(game.exe);
        AnswerMember(json, game.answer);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Text();
}

std::string FormatSteamGameReport(const std::string& file, const SteamCheck& check)
{
    // There must be at least one launch group, since front() on an empty vector is undefined.
    const LaunchAnswer& first = check.launches.front();
    if (check.launches.size() == 1) {
        return FormatReport(file, first.report, first.answer);
    }
    std::string out;
    for (const LaunchAnswer& launch : check.launches) {
        // A group without accounts or options reads "launch   no account: no launch options",
        // followed by its own answer.
        out +=
            "launch   " +
            (launch.accounts.empty()
                 ? std::string("no account")
                 : std::string(launch.accounts.size() > 1 ? "Steam accounts " : "Steam account ") +
                       ListText(launch.accounts, "")) +
            ": " +
            (launch.launchOptions.empty() ? std::string("no launch options")
                                          : "launch options `" + launch.launchOptions + "`") +
            "\n" + FormatAnswer(launch.answer) + "\n";
    }
    // The body comes from the first group's report alone; the other groups contribute only their
    // answers.
    return out + FormatReportBody(file, first.report);
}

}  // namespace aa::check
