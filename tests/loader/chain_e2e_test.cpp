// The chain's caller rule in real processes under Wine: the loader as dinput8.dll, a test
// wrapper of its own as dinput8.next.dll, and a game (chain_game.cpp) that calls through the
// chain in every way the rule is for. Where each call went is told by its result (the system
// DLL's answers differ from the wrapper's) and by what the wrapper counted meanwhile.
//   1. the wrapper's own calls (its return address in its image) go to the system DLL;
//   2. a call of an export that comes back while that export's chained call runs on the same
//      thread goes to the system DLL (a tail jump, a core DLL's import): nothing loops;
//   3. every other call goes to the wrapper: the game's inside a callback of the wrapper,
//      after a call was left by longjmp or a caught exception, a helper DLL's.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_observations.h"
#include "layout_files.h"
#include "release_layout.h"

namespace aa::test {
namespace {

constexpr const char* kSystemCreate = "0x80070481";  // DIERR_OLDDIRECTINPUT for version 0x0100
constexpr const char* kSystemClass = "0x80040111";   // CLASS_E_CLASSNOTAVAILABLE
constexpr const char* kWrapperClass = "0x000C0FFE";

LayoutRun ChainLayout(const wchar_t* name,
                      const std::vector<std::pair<std::string, std::wstring>>& wrapper)
{
    LayoutRun run;
    run.folderName = std::wstring(L"chain rule ") + name;
    run.copies = {{kChainGamePath, L"game.exe"},
                  {ProxyOf("dinput8"), L"dinput8.dll"},
                  {kChainHelperPath, L"chain_helper.dll"}};
    run.copies.insert(run.copies.end(), wrapper.begin(), wrapper.end());
    run.program = L"game.exe";
    run.timeoutMs = 120000;
    return run;
}

using Expected = std::vector<std::pair<const char*, std::string>>;

// What both wrappers give: every case but the wrapper's own thread, where the rule tells a
// wrapper's image from its core's.
Expected Common()
{
    return {
        {"wrapper", "loaded"},
        // The game's call reaches the wrapper, whose call through its import reaches the system.
        {"plain_hr", kSystemCreate},
        {"plain_creates", "1"},
        // Inside the wrapper's call the game's callback: another export reaches the wrapper
        // (rule 3), the same export the system DLL (rule 2).
        {"callback_hr", kSystemCreate},
        {"callback_class_hr", kWrapperClass},
        {"callback_same_hr", kSystemCreate},
        {"callback_creates", "1"},
        {"callback_classes", "1"},
        {"callback_class_in_create", "1"},
        // A call left by longjmp leaves nothing behind: the calls after it reach the wrapper.
        {"jump_same_frame_hr", kSystemCreate},
        {"jump_frame_above_hr", kSystemCreate},
        {"jump_class_hr", kWrapperClass},
        {"jump_creates", "3"},
        {"jump_classes", "1"},
        // A call left by a structured exception the game caught, likewise.
        {"seh_taken", "1"},
        {"seh_code", "0xC0000005"},
        {"seh_after_hr", kSystemCreate},
        {"seh_class_hr", kWrapperClass},
        {"seh_creates", "2"},
        {"seh_classes", "1"},
        // The wrapper's tail jump through its import comes back and reaches the system once.
        {"tail_unloads", "1"},
        // The helper DLL's call back, inside the wrapper's call, reaches the wrapper.
        {"helper_create_hr", kSystemCreate},
        {"helper_hr", kWrapperClass},
        {"helper_creates", "1"},
        {"helper_class_in_create", "1"},
        // The wrapper's own name, loaded without a path and imported, is the loader.
        {"name_loaded_is_loader", "1"},
        {"name_import_is_loader", "1"},
        // 8 threads, 20000 calls each: every one reached the wrapper, and the system through it.
        {"threads_wrong_results", "0"},
        {"threads_creates", "160000"},
        {"wrapper_real_wrong", "0"},
        {"done", "1"},
    };
}

TEST(ChainRule, EveryCallGoesWhereItsCallerDecides)
{
    Expected wrapper = Common();
    // The wrapper's own thread: its return address lies in the wrapper, both reach the system.
    wrapper.insert(wrapper.end(), {{"own_create_hr", kSystemCreate},
                                   {"own_class_hr", kSystemClass},
                                   {"own_creates", "0"},
                                   {"own_classes", "0"}});
    Expected proxy = Common();
    // The core's own thread: the core is not the next DLL's image, so its calls are chained
    // like a third module's; the core's call of the real export then comes back in (rule 2).
    proxy.insert(proxy.end(), {{"own_create_hr", kSystemCreate},
                               {"own_class_hr", kWrapperClass},
                               {"own_creates", "1"},
                               {"own_classes", "1"}});
    const struct {
        const char* name;
        LayoutRun run;
        Expected expected;
    } cases[] = {
        {"wrapper with state", ChainLayout(L"wrapper", {{kChainNextPath, L"dinput8.next.dll"}}),
         wrapper},
        {"proxy plus core",
         ChainLayout(L"proxy",
                     {{kChainProxyPath, L"dinput8.next.dll"}, {kChainCorePath, L"chain_core.dll"}}),
         proxy},
    };
    std::vector<LayoutRun> runs;
    for (const auto& c : cases) {
        runs.push_back(c.run);
    }
    const std::vector<HostRunResult> results = RunLayouts(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const HostRunResult& run = results[i];
        ExpectRanCleanly(run);
        for (const auto& [key, value] : cases[i].expected) {
            EXPECT_EQ(run.Value(key), value) << key << "\n" << run.output;
        }
        // The tail jump's answer is the system DLL's own.
        EXPECT_EQ(run.Value("tail_hr"), run.Value("tail_system_hr"));
        EXPECT_NE(run.Value("tail_hr"), "");
    }
}

}  // namespace
}  // namespace aa::test
