// The typed reads as the plug-in has them, with its own versions of the C++ library's error
// throws (library_throws.cpp): an error that the library raises inside a read unwinds to the
// read's handler, and the caller gets the default.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "settings/setting_value.h"
#include "support/import_hook.h"

namespace aa {
namespace {

// Names longer than the strings' inline buffer, so that each read allocates.
constexpr char kSection[] = "A section whose name outgrows the inline buffer";
constexpr char kIntegerKey[] = "An integer key whose name outgrows the inline buffer";
constexpr char kFloatKey[] = "A float key whose name outgrows the inline buffer";

IniReader Settings()
{
    IniReader reader;
    reader.Parse(std::string("[") + kSection + "]\n" + kIntegerKey + "=5\n" + kFloatKey + "=2.5\n");
    return reader;
}

// The C runtime's malloc, which operator new calls through this executable's import table:
// once armed, its next call raises the library's own length error, as a string asked for more
// than it can hold raises it.
int failuresLeft = 0;
int failuresRaised = 0;
void* (*originalMalloc)(size_t) = nullptr;

void* __cdecl FailingMalloc(size_t size)
{
    if (failuresLeft > 0) {
        --failuresLeft;
        ++failuresRaised;
        std::string tooLong;
        tooLong.reserve(tooLong.max_size() + 1);  // std::__throw_length_error
    }
    return originalMalloc(size);
}

// Reads with the next allocation failing; the hook is gone on return.
template <class Read>
auto ReadWithLengthError(Read read)
{
    test::ImportHook hook("msvcrt.dll", "malloc", reinterpret_cast<void*>(&FailingMalloc));
    originalMalloc = reinterpret_cast<void* (*)(size_t)>(hook.original());
    failuresRaised = 0;
    failuresLeft = originalMalloc != nullptr ? 1 : 0;
    auto value = read();
    failuresLeft = 0;
    return value;
}

TEST(TypedReadErrors, LengthErrorGivesTheDefault)
{
    const IniReader reader = Settings();
    // Without the error the stored values come back, so a default below is the handler's.
    ASSERT_EQ(ReadIntegerSetting(reader, kSection, kIntegerKey, 7), 5);
    ASSERT_EQ(ReadFloatSetting(reader, kSection, kFloatKey, 0.75f), 2.5f);

    const int32_t integer =
        ReadWithLengthError([&] { return ReadIntegerSetting(reader, kSection, kIntegerKey, 7); });
    ASSERT_NE(originalMalloc, nullptr) << "this executable imports no malloc from msvcrt.dll";
    EXPECT_EQ(failuresRaised, 1) << "ReadIntegerSetting: the length error was never raised";
    EXPECT_EQ(integer, 7) << "ReadIntegerSetting after a length error: the default 7";

    const float real =
        ReadWithLengthError([&] { return ReadFloatSetting(reader, kSection, kFloatKey, 0.75f); });
    EXPECT_EQ(failuresRaised, 1) << "ReadFloatSetting: the length error was never raised";
    EXPECT_EQ(real, 0.75f) << "ReadFloatSetting after a length error: the default 0.75";
}

// A null section name is a logic error of the library's string, raised inside the read.
TEST(TypedReadErrors, LogicErrorGivesTheDefault)
{
    const IniReader reader = Settings();
    EXPECT_EQ(ReadIntegerSetting(reader, nullptr, kIntegerKey, 7), 7);
    EXPECT_EQ(ReadFloatSetting(reader, nullptr, kFloatKey, 0.75f), 0.75f);
}

}  // namespace
}  // namespace aa
