/*
 * Checks both comparisons from tables of cases, each failure message naming the pair that broke.
 */
#include "tools/check/platform/file_names.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// The second row differs in length and the third in one letter, so both ways to a mismatch are
// met. The non-ASCII rows need the system's table.
TEST(FileNames, ComparedAsTheFileSystemComparesThem)
{
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"Game.EXE", L"game.exe", true},
        {L"game.exe", L"game.ex", false},
        {L"game.exe", L"gamf.exe", false},
        {L"", L"", true},
        {L"_x.asi", L"_X.ASI", true},
#ifdef _WIN32
        // Beyond ASCII as the system's upper-case table folds it.
        {L"\u00C4rger.exe", L"\u00E4RGER.EXE", true},
        {L"\u0416\u0443\u043A.exe", L"\u0436\u0423\u041A.EXE", true},
        {L"\u00C4rger.exe", L"arger.exe", false},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameFileName(c.a, c.b), c.same) << "'" << c.a << "' and '" << c.b << "'";
    }
}

// "C:\Program Files" is a prefix of "C:\Program Files (x86)\Game", but a space follows it there,
// so the answer is false. "C:\Prog" is shorter than its folder and fails before the names are
// compared.
TEST(FileNames, APathInAFolder)
{
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        bool inside;
    } cases[] = {
        {L"C:\\Program Files\\Game\\game.exe", L"c:\\program files", true},
        {L"C:\\Program Files", L"C:\\Program Files\\", true},
        {L"C:\\Program Files (x86)\\Game", L"C:\\Program Files", false},
        {L"C:\\Games\\game.exe", L"C:\\Program Files", false},
        {L"C:\\Prog", L"C:\\Program Files", false},
        {L"C:\\Games", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInFolder(c.path, c.folder), c.inside)
            << "'" << c.path << "' in '" << c.folder << "'";
    }
}

}  // namespace
}  // namespace aa::check
