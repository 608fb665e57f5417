/*
 * Pins the text form of the install record from both sides: entries go out through ManifestHeader
 * and FormatManifestEntry and come back through ParseManifest. EveryKind supplies the entries and
 * Print joins them into a whole manifest, which the tests read back, search for exact bytes or cut
 * short. A manifest cut off in the middle of a line must still parse, while a finished but wrong
 * line must be refused with a reason. ContentHash is held to fixed values, since its results are
 * stored in the records.
 */
#include "tools/check/model/install_manifest.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// The samples reach the edges of the format: paths with a space and with UTF-8 letters beyond
// ASCII, and a value's previous content in three states that must stay apart: absent (nullopt),
// type 1 with bytes, and type 4 with no bytes at all.
std::vector<ManifestEntry> EveryKind()
{
    return {
        {ManifestKind::Folder, "scripts", "", "", std::nullopt},
        {ManifestKind::Created, "scripts\\anyaspect.asi", "", ContentHash("plug-in"), std::nullopt},
        {ManifestKind::Renamed, "dinput8.dll", "dinput8.next.dll", "", std::nullopt},
        {ManifestKind::Renamed, "Jeu \xc3\x9cn\xc3\xaf\\a b.asi",
         "Jeu \xc3\x9cn\xc3\xaf\\a b.asi.off", "", std::nullopt},
        {ManifestKind::Key, "Software\\Wine\\AppDefaults\\game.exe", "", "", std::nullopt},
        {ManifestKind::Value, "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides", "dinput8", "",
         std::nullopt},
        {ManifestKind::Value, "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides", "d3d9", "",
         RegistryData{1, {'b', 0, 0, 0}}},
        {ManifestKind::Value, "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides", "empty", "",
         RegistryData{4, {}}},
    };
}

std::string Print(const std::vector<ManifestEntry>& entries)
{
    std::string text = ManifestHeader("game.exe");
    for (const ManifestEntry& e : entries) {
        text += FormatManifestEntry(e);
    }
    return text;
}

TEST(InstallManifest, EveryEntryReadsBackAsWritten)
{
    const std::vector<ManifestEntry> entries = EveryKind();
    const std::string text = Print(entries);
    std::string error;
    const auto parsed = ParseManifest(text, &error);
    ASSERT_TRUE(parsed) << error << "\n" << text;
    EXPECT_EQ(parsed->version, 2);
    EXPECT_EQ(parsed->executable, "game.exe");
    ASSERT_EQ(parsed->entries.size(), entries.size()) << text;
    // The size was asserted above, so the index stays in range in both lists.
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(parsed->entries[i], entries[i])
            << "entry " << i << ": " << FormatManifestEntry(entries[i]);
    }
    // Reading back alone would still pass if writer and parser changed together, so one line is
    // pinned byte for byte: type 1, then 'b' (0x62) and three zero bytes give 1:62000000.
    EXPECT_NE(
        text.find(
            "value\tSoftware\\Wine\\AppDefaults\\game.exe\\DllOverrides\td3d9\t1:62000000\r\n"),
        std::string::npos)
        << text;
}

// An install that stopped while writing a line: the lines before it stand, the cut one is
// dropped (its step never ran).
TEST(InstallManifest, ALineCutShortIsDropped)
{
    const std::vector<ManifestEntry> entries = EveryKind();
    const std::string whole = Print(entries);
    // Five bytes take the CR LF and three characters before it, so the last line loses part of its
    // content as well as its end. Of the eight entries seven remain.
    const std::string cut = whole.substr(0, whole.size() - 5);
    const auto parsed = ParseManifest(cut);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->entries.size(), entries.size() - 1);
}

// A record cut off before any entry line ended recorded nothing: it reads as a manifest with no
// entries (never as an error that would block the next install and uninstall), wherever the
// cut fell; a 1.0.0 record, without the executable line, still reads.
TEST(InstallManifest, ARecordCutBeforeItsFirstEntryRecordedNothing)
{
    const std::string header = ManifestHeader("game.exe");
    const std::string first = FormatManifestEntry(EveryKind()[0]);
    // Length 0 is the empty file; the longest cut lacks just the final LF. That last case shows
    // that a line left with a bare CR still counts as cut short.
    for (size_t length = 0; length < header.size() + first.size(); ++length) {
        std::string error;
        const auto parsed = ParseManifest((header + first).substr(0, length), &error);
        ASSERT_TRUE(parsed) << "cut after " << length << " bytes: " << error;
        EXPECT_TRUE(parsed->entries.empty()) << "cut after " << length << " bytes";
    }
    // In version 1 the entries follow the first line directly, so the executable stays empty
    // instead of being an error.
    const auto old = ParseManifest("AnyAspect install manifest 1\r\n" + first);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->version, 1);
    EXPECT_EQ(old->executable, "");
    ASSERT_EQ(old->entries.size(), 1u);
    EXPECT_EQ(old->entries[0], EveryKind()[0]);
}

TEST(InstallManifest, MalformedManifestsAreRefused)
{
    const std::string header = ManifestHeader("game.exe");
    // clang-format off
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"another file",          "[MAIN]\r\nSkipIntro=1\r\n",                  "not an AnyAspect install manifest"},
        {"another file, no line", "[MAIN]",                                    "not an AnyAspect install manifest"},
        {"a later version",       "AnyAspect install manifest 3\r\n",          "not an AnyAspect install manifest"},
        {"no executable line",    "AnyAspect install manifest 2\r\nfolder\tscripts\r\n", "does not name the executable"},
        {"unknown word",          header + "deleted\tx.dll\r\n",               "line 4 is malformed"},
        {"missing field",         header + "renamed\tdinput8.dll\r\n",         "line 4 is malformed"},
        {"extra field",           header + "folder\tscripts\tmore\r\n",        "line 4 is malformed"},
        {"empty path",            header + "created\t\tfnv1a64:0\r\n",         "line 4 is malformed"},
        {"bad previous content",  header + "value\tk\tn\t1:6g\r\n",            "previous content is malformed"},
        {"previous without type", header + "value\tk\tn\t:00\r\n",             "previous content is malformed"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseManifest(c.text, &error)) << c.name;
        // Matching a part of the message leaves its wording free, yet proves that the text was
        // refused for the intended fault and not for an earlier one.
        EXPECT_NE(error.find(c.reason), std::string::npos)
            << c.name << ": expected a reason with \"" << c.reason << "\", got \"" << error << "\"";
    }
}

TEST(InstallManifest, ContentHashTellsOneByteApart)
{
    EXPECT_EQ(ContentHash(""), "fnv1a64:cbf29ce484222325");  // the offset basis: nothing mixed in
    // FNV-1a mixes the byte in by XOR before it multiplies by the prime; the other order would
    // give a different value here.
    EXPECT_EQ(ContentHash("a"), "fnv1a64:af63dc4c8601ec8c");
    EXPECT_NE(ContentHash("SkipIntro=1\r\n"), ContentHash("SkipIntro=0\r\n"));
}

}  // namespace
}  // namespace aa::check
