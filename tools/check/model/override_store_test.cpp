// The store of shared overrides: games of one executable name in one prefix installed and
// uninstalled in every order, the value that was there before restored by the last one only.
#include "tools/check/model/override_store.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

std::string Text(const std::optional<std::string>& value)
{
    return value ? "\"" + *value + "\"" : "absent";
}

std::string Text(const std::vector<std::string>& folders)
{
    std::string out;
    for (const std::string& folder : folders) {
        out += (out.empty() ? "" : "|") + folder;
    }
    return "[" + out + "]";
}

// The registry as a test keeps it: the override value and the store of one loader name.
struct Prefix {
    std::optional<std::string> value;
    SharedOverride store;
};

void Install(Prefix& prefix, const std::string& folder)
{
    const StoreChange change = AddFolder(prefix.store, folder, prefix.value);
    EXPECT_TRUE(change.setOverride) << folder;
    EXPECT_FALSE(change.restoreOverride) << folder;
    prefix.store = change.store;
    prefix.value = "native,builtin";
}

StoreChange Uninstall(Prefix& prefix, const std::string& folder)
{
    const StoreChange change = RemoveFolder(prefix.store, folder);
    EXPECT_FALSE(change.setOverride) << folder;
    prefix.store = change.store;
    if (change.restoreOverride) {
        prefix.value = change.restored;
    }
    return change;
}

TEST(OverrideStore, OnlyTheLastUninstallRestoresWhatWasThereBefore)
{
    // clang-format off
    const struct {
        const char* name;
        std::optional<std::string> before;  // the value before any install
        std::vector<std::string> steps;     // "+A" installs in A, "-A" uninstalls from A
        std::optional<std::string> value;   // the override value after the steps
        std::vector<std::string> folders;   // the store's list after the steps
    } cases[] = {
        {"one game", std::nullopt, {"+A", "-A"}, std::nullopt, {}},
        {"one game, a value of the player's", "builtin", {"+A", "-A"}, "builtin", {}},
        {"A then B, A removed: B still relies on it", std::nullopt, {"+A", "+B", "-A"},
         "native,builtin", {"B"}},
        {"A then B, both removed in install order", "b", {"+A", "+B", "-A", "-B"}, "b", {}},
        {"A then B, both removed in reverse order", "b", {"+A", "+B", "-B", "-A"}, "b", {}},
        {"a repair adds no second entry", std::nullopt, {"+A", "+A", "-A"}, std::nullopt, {}},
        {"three games, the middle one left", "n", {"+A", "+B", "+C", "-A", "-C"},
         "native,builtin", {"B"}},
        {"the same folder in other letter case and with a slash", std::nullopt,
         {"+C:\\Games\\A", "-c:/games/a\\"}, std::nullopt, {}},
        {"an uninstall from a folder never listed changes nothing", std::nullopt,
         {"+A", "-B"}, "native,builtin", {"A"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prefix prefix{c.before, {}};
        for (const std::string& step : c.steps) {
            if (step[0] == '+') {
                Install(prefix, step.substr(1));
            } else {
                Uninstall(prefix, step.substr(1));
            }
        }
        EXPECT_EQ(prefix.value, c.value)
            << "value: expected " << Text(c.value) << ", got " << Text(prefix.value);
        EXPECT_EQ(prefix.store.folders, c.folders)
            << "folders: expected " << Text(c.folders) << ", got " << Text(prefix.store.folders);
        if (c.folders.empty()) {
            EXPECT_EQ(prefix.store.before, std::nullopt)
                << "the store's .before is deleted with its list, got "
                << Text(prefix.store.before);
        }
    }
}

TEST(OverrideStore, BeforeIsWrittenByTheFirstInstallOnly)
{
    const StoreChange first = AddFolder({}, "A", "builtin");
    EXPECT_TRUE(first.writeBefore);
    EXPECT_EQ(first.store.before, "builtin");
    EXPECT_TRUE(first.others.empty());

    const StoreChange second = AddFolder(first.store, "B", "native,builtin");
    EXPECT_FALSE(second.writeBefore) << "the second install keeps the first one's .before";
    EXPECT_EQ(second.store.before, "builtin") << Text(second.store.before);
    EXPECT_EQ(second.others, std::vector<std::string>{"A"}) << Text(second.others);

    const StoreChange none = AddFolder({}, "A", std::nullopt);
    EXPECT_TRUE(none.writeBefore) << "the first install settles .before, a stale one included";
    EXPECT_EQ(none.store.before, std::nullopt) << "no value before: no .before";
}

TEST(OverrideStore, AnUninstallNamesTheGamesThatStillRelyOnTheValue)
{
    const SharedOverride store{{"C:\\Games\\A", "C:\\Games\\B", "D:\\C"}, "b"};
    const StoreChange fromA = RemoveFolder(store, "c:\\games\\a");
    EXPECT_FALSE(fromA.restoreOverride);
    EXPECT_EQ(fromA.others, (std::vector<std::string>{"C:\\Games\\B", "D:\\C"}))
        << Text(fromA.others);
    EXPECT_EQ(fromA.store.before, "b") << "kept for the last one";

    const StoreChange stranger = RemoveFolder(store, "E:\\Elsewhere");
    EXPECT_FALSE(stranger.restoreOverride);
    EXPECT_EQ(stranger.store, store) << "a folder the store does not name changes nothing";
    EXPECT_EQ(stranger.others.size(), 3u);

    const StoreChange last = RemoveFolder({{"A"}, std::nullopt}, "A");
    EXPECT_TRUE(last.restoreOverride);
    EXPECT_EQ(last.restored, std::nullopt) << "absent before: the value is deleted";
}

// Records written before the store: the first of two games installed by such a checker, the
// second by this one, then the first uninstalled, then the second.
TEST(OverrideStore, ARecordFromBeforeTheStoreHandsOverWhatWasThereBefore)
{
    // clang-format off
    const struct {
        const char* name;
        std::optional<std::string> recorded;  // the old record's value before its install
        std::optional<std::string> before;    // the store's .before, written by the second install
        std::optional<std::string> handedOver;  // the store's .before afterwards
        bool written;
    } cases[] = {
        {"the old install came first, nothing was there", std::nullopt, "native,builtin", std::nullopt, true},
        {"the old install came first, a value of the player's", "b", "native,builtin", "b", true},
        {"the old install came second: its value tells nothing", "native,builtin", "n", "n", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SharedOverride store{{"B"}, c.before};
        const StoreChange change = RemoveUnlistedFolder(store, "A", c.recorded);
        EXPECT_FALSE(change.restoreOverride) << "B still relies on the value";
        EXPECT_EQ(change.others, std::vector<std::string>{"B"}) << Text(change.others);
        EXPECT_EQ(change.store.folders, std::vector<std::string>{"B"});
        EXPECT_EQ(change.writeBefore, c.written);
        EXPECT_EQ(change.store.before, c.handedOver)
            << "expected " << Text(c.handedOver) << ", got " << Text(change.store.before);
        // The last uninstall then restores what was there before any install.
        const StoreChange last = RemoveFolder(change.store, "B");
        EXPECT_TRUE(last.restoreOverride);
        EXPECT_EQ(last.restored, c.handedOver) << Text(last.restored);
    }
    const StoreChange alone = RemoveUnlistedFolder({}, "A", "b");
    EXPECT_TRUE(alone.restoreOverride) << "no other game: the record's value comes back";
    EXPECT_EQ(alone.restored, "b");
}

TEST(OverrideStore, KeysAndValueNames)
{
    EXPECT_EQ(OverrideStoreKey("Spiel.exe"), "Software\\AnyAspect\\Overrides\\Spiel.exe");
    EXPECT_EQ(AppOverrideKey("Spiel.exe"), "Software\\Wine\\AppDefaults\\Spiel.exe\\DllOverrides");
    EXPECT_EQ(BeforeValueName("dinput8"), "dinput8.before");
}

}  // namespace
}  // namespace aa::check
