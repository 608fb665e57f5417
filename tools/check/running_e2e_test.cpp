// anyaspect-check --running under Wine: the test host runs (held alive by the test) with the
// real plug-in, and the real checker looks at it from another process. What the checker reads
// from the plug-in's memory must be, bit for bit, what the host's own patched code loaded.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "display/display_metrics.h"
#include "host/host_runner.h"
#include "tools/check/model/running_model.h"
#include "tools/check/text/utf_text.h"
#include "host_variants.h"

namespace aa::check {
namespace {

test::HostRunResult RunChecker(std::vector<std::string> args)
{
    test::HostRunRequest request;
    request.hostPath = ANYASPECT_CHECK_PATH;
    request.args = std::move(args);
    return test::RunHost(request);
}

// The raw JSON value after the first "key": at or after `from` (a number, a quoted string
// with its quotes, or an array), "" when absent. Enough for the checker's flat fields.
std::string Field(const std::string& json, const std::string& key, size_t from = 0)
{
    const std::string head = "\"" + key + "\": ";
    const size_t at = json.find(head, from);
    if (at == std::string::npos) {
        return {};
    }
    const size_t begin = at + head.size();
    size_t end = begin;
    if (json[begin] == '"') {
        end = json.find('"', begin + 1) + 1;
    } else if (json[begin] == '[') {
        end = json.find(']', begin) + 1;
    } else {
        end = json.find_first_of(",}\n", begin);
    }
    return json.substr(begin, end - begin);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

std::string Bits(float value)
{
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08X\"", std::bit_cast<uint32_t>(value));
    return text;
}

test::HostRunRequest HostRequest(const std::string& variant, std::vector<std::string> args)
{
    test::HostRunRequest request;
    request.hostPath = test::HostVariantPath(variant);
    request.args = std::move(args);
    request.pluginPath = test::kPluginPath;
    return request;
}

// Looks at the held host by its process id; the JSON report and the checker's exit status.
test::HostRunResult Look(const test::LiveHost& host, bool json = true)
{
    std::vector<std::string> args;
    if (json) {
        args.push_back("--json");
    }
    args.push_back("--running");
    args.push_back(std::to_string(host.Pid()));
    return RunChecker(args);
}

// A process that makes the plug-in's module hard to read is still reported, and its copy is
// found: a loader data entry that declares a module of 0x7F000000 bytes costs no buffer of that
// size, and a resource whose pages are guard pages is read from the module's file instead of
// being taken for "not loaded".
TEST(RunningGame, AModuleHardToReadIsStillFound)
{
    for (const char* mode : {"huge-size", "guard-resource"}) {
        test::HostRunRequest request;
        request.hostPath = ANYASPECT_RUNNING_TARGET_PATH;
        request.args = {mode};
        request.pluginPath = test::kPluginPath;
        test::LiveHost target(request);
        ASSERT_TRUE(target.Held()) << mode << ": " << target.Failure();
        const test::HostRunResult look = Look(target);
        const std::string& json = look.output;
        EXPECT_EQ(Field(json, "pid"), std::to_string(target.Pid())) << mode << "\n" << json;
        EXPECT_EQ(Count(json, "anyaspect.asi\""), 1u) << mode << ": the copy is listed\n" << json;
        EXPECT_EQ(json.find("not loaded"), std::string::npos) << mode << "\n" << json;
        EXPECT_EQ(json.find("too large"), std::string::npos) << mode << "\n" << json;
        target.Release();
    }
}

TEST(RunningGame, PatchedValuesInUseAreTheHostsOwnBitForBit)
{
    struct Case {
        const char* variant;
        int width, height;
        const char* fovFactor;
    };
    const Case cases[] = {
        {"formA", 1920, 1080, "1.0"},
        {"formA", 2560, 1080, "1.25"},
        {"formB", 1280, 1024, "0.9"},
        {"formA", 3840, 1600, "1.1"},
        // Packed: the plan comes from the process's image, its factor sites restored.
        {"packed", 1600, 1200, "1.0"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.variant) + " " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height) + " FOVFactor " + c.fovFactor;
        test::HostRunRequest request =
            HostRequest(c.variant, {std::to_string(c.width), std::to_string(c.height), "hold"});
        request.iniText = std::string("[MAIN]\r\nFOVFactor=") + c.fovFactor + "\r\n";
        test::LiveHost host(request);
        ASSERT_TRUE(host.Held()) << name << ": " << host.Failure();
        const auto own = host.Values();
        const test::HostRunResult look = Look(host);
        const std::string& json = look.output;
        EXPECT_EQ(look.exitCode, 0u) << name << "\n" << json << look.errors;
        EXPECT_EQ(Field(json, "pid"), std::to_string(host.Pid())) << name;
        EXPECT_EQ(Field(json, "state"), Quoted("patched")) << name << "\n" << json;
        EXPECT_EQ(Field(json, "status"), Quoted("working")) << name << "\n" << json;
        EXPECT_EQ(Field(json, "written"), Field(json, "planned")) << name << "\n" << json;
        EXPECT_EQ(Field(json, "other"), "0") << name;
        EXPECT_EQ(Field(json, "resolution"),
                  "[" + std::to_string(c.width) + ", " + std::to_string(c.height) + "]")
            << name;
        // The host's own loads through its patched instructions.
        const bool formA = std::string(c.variant) != "formB";
        EXPECT_EQ(Field(json, "planFromFile"),
                  std::string(c.variant) == "packed" ? "false" : "true")
            << name;
        EXPECT_EQ(Field(json, "widthFBits"), Quoted(own.at(formA ? "width_loaded" : "formb_0")))
            << name;
        EXPECT_EQ(Field(json, "heightFBits"), Quoted(own.at(formA ? "height_loaded" : "formb_1")))
            << name;
        EXPECT_EQ(Field(json, "horizontalOffsetBits"), Quoted(own.at("offset"))) << name;
        EXPECT_EQ(Field(json, "horizontalScaleBits"), Quoted(own.at("fmul_0")))
            << name << ": fmul_0 multiplies 1.0 by the scale";
        EXPECT_EQ(Field(json, "fovMultiplierBits"), Quoted(own.at("fov_unit"))) << name;
        EXPECT_EQ(Field(json, "aspectRatioBits"),
                  Bits(DeriveDisplayValues(c.width, c.height).aspectRatio))
            << name;
        EXPECT_EQ(Field(json, "FOVFactor"), Quoted(c.fovFactor)) << name;
        EXPECT_EQ(Field(json, "changedSinceStart"), "false") << name;
        EXPECT_EQ(Field(json, "fovFactorInUse"), "") << name << ": the file's value is in use";
        // The player edits the file while the game runs: the values in use stay, the file's
        // new value is shown as changed.
        {
            std::ofstream ini(host.Folder() + "\\anyaspect.ini", std::ios::binary);
            ini << "[MAIN]\r\nFOVFactor=2.0\r\n";
        }
        const std::string edited = Look(host).output;
        EXPECT_EQ(Field(edited, "changedSinceStart"), "true") << name << "\n" << edited;
        EXPECT_NE(edited.find("anyaspect.ini was changed since the game started: its new values "
                              "act from the game's next start"),
                  std::string::npos)
            << name << ": the answer says when the new values act\n"
            << edited;
        EXPECT_EQ(Field(edited, "FOVFactor"), Quoted("2.0")) << name;
        EXPECT_EQ(Field(edited, "fovMultiplierBits"), Quoted(own.at("fov_unit"))) << name;
        EXPECT_EQ(Field(edited, "fovFactorInUse"), Quoted(c.fovFactor))
            << name << ": the value in use beside the file's\n"
            << edited;
        const test::HostRunResult done = host.Release();
        EXPECT_EQ(done.exitCode, 0u) << name << ": the host after the look\n" << done.errors;
    }
}

TEST(RunningGame, TextReportOfAPatchedAndOfAWaitingGame)
{
    test::HostRunRequest patchedRequest = HostRequest("formA", {"1920", "1080", "hold"});
    patchedRequest.iniText = "[MAIN]\r\nSkipIntro=1\r\nFOVFactor=1.2\r\n";
    test::LiveHost patched(patchedRequest);
    ASSERT_TRUE(patched.Held()) << patched.Failure();
    const test::HostRunResult text = Look(patched, false);
    EXPECT_EQ(text.exitCode, 0u) << text.output;
    for (const char* line :
         {"answer   working: anyaspect.asi adapts the game to 1920 x 1080",
          "state    patched: the entry routine at 0x",
          "plan     from the executable's file (not packed)",
          "step 12  field-of-view site             1 of 1 written",
          "values   resolution 1920 x 1080, aspect ratio 1.77777779 (0x3FE38E39)",
          "           [MAIN] FOVFactor  = 1.2        from the file, line 3"}) {
        EXPECT_NE(text.output.find(line), std::string::npos) << "no line " << line << " in\n"
                                                             << text.output;
    }
    std::printf("%s\n", text.output.c_str());

    // The packed host held before it unpacks: the plug-in waits for its entry routine.
    test::LiveHost waiting(HostRequest("packed", {"hold=start"}));
    ASSERT_TRUE(waiting.Held()) << waiting.Failure();
    const test::HostRunResult waitingText = Look(waiting, false);
    EXPECT_EQ(waitingText.exitCode, 1u) << waitingText.output;
    EXPECT_NE(waitingText.output.find("answer   waiting: the game's entry routine is not in its "
                                      "image yet"),
              std::string::npos)
        << waitingText.output;
    EXPECT_NE(waitingText.output.find("state    waiting: no entry routine in the game's image"),
              std::string::npos)
        << waitingText.output;
    std::printf("%s\n", waitingText.output.c_str());
    const test::HostRunResult waitingJson = Look(waiting);
    EXPECT_EQ(Field(waitingJson.output, "state"), Quoted("waiting")) << waitingJson.output;
    EXPECT_EQ(Field(waitingJson.output, "resolution"), "null") << waitingJson.output;
}

TEST(RunningGame, AfterAMinuteWithoutAnEntryRoutineItIsNotThisGame)
{
    // The packed host held before it unpacks, looked at once it has run for over a minute.
    test::LiveHost host(HostRequest("packed", {"hold=start"}));
    ASSERT_TRUE(host.Held()) << host.Failure();
    std::this_thread::sleep_for(std::chrono::milliseconds(kNotThisGameAfterMs + 1500));
    const test::HostRunResult look = Look(host);
    EXPECT_EQ(Field(look.output, "state"), Quoted("not-this-game")) << look.output;
    EXPECT_EQ(Field(look.output, "status"), Quoted("not this game")) << look.output;
    EXPECT_EQ(look.exitCode, 1u) << look.output;
}

TEST(RunningGame, RedirectedTwoCopiesAndNoPlugIn)
{
    // Held before the entry call: the jump is in place, the game has not called it.
    test::LiveHost redirected(HostRequest("formA", {"hold=start"}));
    ASSERT_TRUE(redirected.Held()) << redirected.Failure();
    const test::HostRunResult notCalled = Look(redirected);
    EXPECT_EQ(Field(notCalled.output, "state"), Quoted("redirected")) << notCalled.output;
    EXPECT_EQ(Field(notCalled.output, "redirected"), "true") << notCalled.output;
    EXPECT_EQ(Field(notCalled.output, "planned"), "0") << notCalled.output;

    // Two copies: both listed, one acting, and that one patched the game.
    test::HostRunRequest twoRequest = HostRequest("formA", {"1600", "900", "hold"});
    twoRequest.pluginCopies = {"anyaspect2.asi"};
    test::LiveHost two(twoRequest);
    ASSERT_TRUE(two.Held()) << two.Failure();
    const test::HostRunResult both = Look(two);
    EXPECT_EQ(Field(both.output, "state"), Quoted("patched")) << both.output;
    EXPECT_EQ(Count(both.output, "\"acting\": true"), 1u) << both.output;
    EXPECT_EQ(Count(both.output, "\"acting\": false"), 1u) << both.output;
    EXPECT_NE(both.output.find("anyaspect2.asi"), std::string::npos) << both.output;
    EXPECT_EQ(Field(both.output, "resolution"), "[1600, 900]") << both.output;

    // The project's loader beside a game that imports its name brought the copy in.
    test::HostRunRequest loadedRequest = HostRequest("formA", {"1024", "600", "hold"});
    loadedRequest.hostPath = ANYASPECT_DINPUT8_GAME_PATH;
    loadedRequest.otherPlugins = {ANYASPECT_LOADER_PATH};
    test::LiveHost loaded(loadedRequest);
    ASSERT_TRUE(loaded.Held()) << loaded.Failure();
    const test::HostRunResult byLoader = Look(loaded);
    EXPECT_EQ(Field(byLoader.output, "state"), Quoted("patched")) << byLoader.output;
    const size_t loader = byLoader.output.find("\"loaders\": [");
    ASSERT_NE(loader, std::string::npos) << byLoader.output;
    EXPECT_NE(Field(byLoader.output, "path", loader).find("dinput8.dll\""), std::string::npos)
        << byLoader.output;
    EXPECT_EQ(Field(byLoader.output, "ownLoader", loader), "true") << byLoader.output;

    // No plug-in: listed because it was asked for, with what to do.
    test::HostRunRequest bareRequest = HostRequest("formA", {"hold"});
    bareRequest.pluginPath.clear();
    test::LiveHost bare(bareRequest);
    ASSERT_TRUE(bare.Held()) << bare.Failure();
    const test::HostRunResult none = Look(bare);
    EXPECT_EQ(none.exitCode, 2u) << none.output;
    EXPECT_EQ(Field(none.output, "state"), Quoted("not-loaded")) << none.output;
    EXPECT_NE(none.output.find("AnyAspect is not loaded in this process"), std::string::npos)
        << none.output;
    EXPECT_NE(none.output.find("no copy of the plug-in"), std::string::npos) << none.output;
}

TEST(RunningGame, ASiteTheHostOverwroteAfterPatchingIsOther)
{
    test::LiveHost host(HostRequest("formA", {"1920", "1200", "overwrite=offset", "hold"}));
    ASSERT_TRUE(host.Held()) << host.Failure();
    const std::string site = host.Values().at("overwritten");
    const test::HostRunResult look = Look(host);
    const std::string& json = look.output;
    EXPECT_EQ(look.exitCode, 1u) << json;
    EXPECT_EQ(Field(json, "state"), Quoted("patched")) << json;
    EXPECT_EQ(Field(json, "status"), Quoted("partly working")) << json;
    EXPECT_EQ(Field(json, "other"), "1") << json;
    const size_t entry = json.find("{\"site\": \"" + site + "\"");
    ASSERT_NE(entry, std::string::npos) << "no site " << site << " in\n" << json;
    EXPECT_EQ(Field(json, "state", entry), Quoted("other")) << json;
    EXPECT_NE(Field(json, "summary").find("horizontal offset (1 site written by another program)"),
              std::string::npos)
        << json;
}

TEST(RunningGame, AProcessThatExitsDuringTheLookIsGoneNeverACrash)
{
    // Exited, its id still held by this test's handle: asked for, it is gone.
    {
        test::LiveHost host(HostRequest("formA", {"hold"}));
        ASSERT_TRUE(host.Held()) << host.Failure();
        host.Release();
        const test::HostRunResult look = Look(host);
        EXPECT_EQ(look.exitCode, 2u) << look.output << look.errors;
        EXPECT_EQ(Field(look.output, "gone"), "true") << look.output;
        EXPECT_NE(Field(look.output, "unreadable").find("gone"), std::string::npos) << look.output;
    }
    // Exiting while the checker reads it: whatever the moment, a report, never a crash.
    // The checker takes a few hundred milliseconds to start under Wine: the delays span it.
    for (const int delayMs : {0, 150, 250, 300, 350, 400, 450, 500, 600, 800}) {
        test::LiveHost host(HostRequest("formA", {"hold"}));
        ASSERT_TRUE(host.Held()) << host.Failure();
        test::HostRunResult look;
        std::thread checker([&] { look = Look(host); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        host.Release();
        checker.join();
        const std::string state = Field(look.output, "state");
        std::printf("exit after %d ms: state %s\n", delayMs,
                    state.empty() ? "(not listed)" : state.c_str());
        EXPECT_FALSE(look.timedOut) << delayMs << " ms";
        EXPECT_TRUE(look.exitCode == 0 || look.exitCode == 2)
            << delayMs << " ms: exit " << look.exitCode << "\n"
            << look.output << look.errors;
        EXPECT_NE(look.output.find("\"processes\": ["), std::string::npos)
            << delayMs << " ms: " << look.output << look.errors;
        EXPECT_TRUE(state == Quoted("patched") || state == "null" || state.empty())
            << delayMs << " ms: state " << state << "\n"
            << look.output;
    }
}

// The path as the Unix side names it (under Wine), "" where there is none.
std::string UnixPath(const std::wstring& path)
{
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unix = toUnix != nullptr ? toUnix(path.c_str()) : nullptr;
    if (unix == nullptr) {
        return {};
    }
    std::string text = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

std::wstring Lowered(std::wstring text)
{
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The game under a name and in a folder the ANSI code page need not hold: found by its bare
// name (letter case ignored beyond ASCII) and by its path in each form a player writes it;
// another file of the same name is not it.
TEST(RunningGame, FoundByItsPathOrANonAsciiName)
{
    test::HostRunRequest request = HostRequest("formA", {"1920", "1080", "hold"});
    request.folderName = L"\u00dcber Spiel";
    request.hostName = L"Spiel \u2013 \u00c9dition l\u00e4uft.exe";
    test::LiveHost host(request);
    ASSERT_TRUE(host.Held()) << host.Failure();
    const std::wstring path = host.HostPath();
    std::wstring slashed = path;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    const std::string unix = UnixPath(path);
    ASSERT_FALSE(unix.empty()) << "Wine gives no Unix path for " << Utf8FromWide(path);
    struct Case {
        const char* form;
        std::string asked;
        bool found;
    };
    const std::vector<Case> cases = {
        {"the file name", "Spiel \u2013 \u00c9dition l\u00e4uft.exe", true},
        {"the name in other letter case, no .exe", "SPIEL \u2013 \u00e9DITION L\u00c4UFT", true},
        {"the full path", Utf8FromWide(path), true},
        {"the path in lower case", Utf8FromWide(Lowered(path)), true},
        {"the path with forward slashes", Utf8FromWide(slashed), true},
        {"the Unix path", unix, true},
        {"the same name in another folder",
         Utf8FromWide(path.substr(0, path.rfind(L'\\', path.rfind(L'\\') - 1))) +
             "\\Spiel \u2013 \u00c9dition l\u00e4uft.exe",
         false},
    };
    for (const Case& c : cases) {
        const test::HostRunResult look = RunChecker({"--json", "--running", c.asked});
        const bool listed =
            look.output.find("\"pid\": " + std::to_string(host.Pid()) + ",") != std::string::npos;
        EXPECT_EQ(listed, c.found) << c.form << " (" << c.asked << ")\n"
                                   << look.output << look.errors;
        EXPECT_EQ(look.exitCode, c.found ? 0u : 2u) << c.form << "\n" << look.output;
        if (c.found) {
            EXPECT_EQ(Field(look.output, "state"), Quoted("patched")) << c.form << "\n"
                                                                      << look.output;
        }
    }
    host.Release();
}

// With no process named, a process is listed only when it holds a copy of the plug-in or runs a
// game the plug-in knows: never one of Wine's own programs, nor one that merely exited.
TEST(RunningGame, WithNoNameOnlyGamesAndCopiesAreListed)
{
    test::LiveHost patched(HostRequest("formA", {"hold"}));
    test::HostRunRequest bareRequest = HostRequest("formB", {"hold"});
    bareRequest.pluginPath.clear();
    test::LiveHost bare(bareRequest);
    ASSERT_TRUE(patched.Held()) << patched.Failure();
    ASSERT_TRUE(bare.Held()) << bare.Failure();
    const std::string all = RunChecker({"--json", "--running"}).output;
    const auto entry = [&](uint32_t pid) {
        return all.find("\"pid\": " + std::to_string(pid) + ",");
    };
    ASSERT_NE(entry(patched.Pid()), std::string::npos) << "the game with a copy\n" << all;
    ASSERT_NE(entry(bare.Pid()), std::string::npos) << "the known game without a copy\n" << all;
    EXPECT_EQ(Field(all, "state", entry(bare.Pid())), Quoted("not-loaded")) << all;
    patched.Release();
    bare.Release();
    for (int look = 0; look < 3; ++look) {
        const std::string after = RunChecker({"--json", "--running"}).output;
        for (const char* other : {"winemenubuilder.exe", "services.exe", "winedevice.exe",
                                  "explorer.exe", "plugplay.exe", "rpcss.exe", "svchost.exe",
                                  "conhost.exe", "wine-keepalive.exe", "start.exe"}) {
            EXPECT_EQ(after.find(std::string("\"exe\": \"") + other), std::string::npos)
                << "look " << look << " lists " << other << "\n"
                << after;
        }
        EXPECT_EQ(after.find("\"pid\": " + std::to_string(patched.Pid()) + ","), std::string::npos)
            << "look " << look << ": the game that exited\n"
            << after;
    }
}

}  // namespace
}  // namespace aa::check
