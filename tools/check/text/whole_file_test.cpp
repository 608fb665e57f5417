/*
 * Checks the whole-file reader against a temporary tree of an empty, a large and a binary file and
 * a folder. A table of cases pins the error, the size and the byte count of each outcome, and two
 * further reads compare contents.
 */
#include "tools/check/text/whole_file.h"

#include <string>

#include <gtest/gtest.h>

#include "support/file_tree.h"

namespace aa::check {
namespace {

// Lets a failed comparison print the outcome's name instead of a bare number.
const char* ErrorName(FileReadError error)
{
    switch (error) {
        case FileReadError::None:
            return "None";
        case FileReadError::Missing:
            return "Missing";
        case FileReadError::Folder:
            return "Folder";
        case FileReadError::NotAFile:
            return "NotAFile";
        case FileReadError::SizeUnknown:
            return "SizeUnknown";
        case FileReadError::TooLarge:
            return "TooLarge";
        case FileReadError::CannotOpen:
            return "CannotOpen";
        case FileReadError::ReadFailed:
            return "ReadFailed";
    }
    return "?";
}

TEST(WholeFile, ReadsUpToTheCapAndRefusesTheRest)
{
    const test::FileTree tree;
    // At 65,536 bytes a piece this takes three full pieces and a last one of 3,392 bytes, so
    // joining pieces and trimming the last are both exercised.
    const std::string large(200'000, '\x5A');  // several pieces of the read
    tree.Write("empty.bin", "");
    tree.Write("large.bin", large);
    // The explicit length keeps the bytes after the NUL. The CR LF pair and 0x1A would not survive
    // a text-mode read on Windows.
    tree.Write("binary.bin", std::string("MZ\0\x90\xFF\r\n\x1A", 8));
    tree.MakeFolder("folder");
    struct Case {
        const char* name;
        const char* file;
        uintmax_t cap;
        FileReadError error;
        uintmax_t size;
    };
    const Case cases[] = {
        {"empty", "empty.bin", 0, FileReadError::None, 0},
        {"exactly the cap", "large.bin", large.size(), FileReadError::None, large.size()},
        {"one byte over the cap", "large.bin", large.size() - 1, FileReadError::TooLarge,
         large.size()},
        {"bytes as they are", "binary.bin", 8, FileReadError::None, 8},
        {"nothing there", "missing.bin", 100, FileReadError::Missing, 0},
        {"a folder", "folder", 100, FileReadError::Folder, 0},
    };
    for (const Case& c : cases) {
        const FileRead read = ReadWholeFile(tree.Path(c.file), c.cap);
        EXPECT_STREQ(ErrorName(read.error), ErrorName(c.error)) << c.name;
        EXPECT_EQ(read.size, c.size) << c.name << ": size";
        // Every failure must leave the buffer empty, even TooLarge, which still reports the file's
        // size.
        EXPECT_EQ(read.bytes.size(), read.error == FileReadError::None ? c.size : 0)
            << c.name << ": bytes read";
    }
    const FileRead binary = ReadWholeFile(tree.Path("binary.bin"), 8);
    EXPECT_EQ(std::string(binary.bytes.begin(), binary.bytes.end()),
              std::string("MZ\0\x90\xFF\r\n\x1A", 8));
    const FileRead whole = ReadWholeFile(tree.Path("large.bin"), large.size());
    // EXPECT_TRUE keeps a mismatch from printing both 200,000-byte strings.
    EXPECT_TRUE(std::string(whole.bytes.begin(), whole.bytes.end()) == large);
}

}  // namespace
}  // namespace aa::check
