// The library entry point in a real process: this test executable holds a stand-in for the
// host's entry routine (FakeEntryRoutine), so loading the plug-in redirects it at once.
#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

#include "patterns/byte_pattern.h"
#include "startup/start_routine.h"
#include "startup/startup_sites.h"

extern "C" void FakeEntryRoutine();

namespace aa {
namespace {

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

EntryPoint EntryPointOf(HMODULE module)
{
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    uint32_t nt = 0, entry = 0;
    std::memcpy(&nt, base + 0x3C, 4);
    std::memcpy(&entry, base + nt + 0x28, 4);
    return reinterpret_cast<EntryPoint>(const_cast<uint8_t*>(base) + entry);
}

const uint8_t* Routine()
{
    return reinterpret_cast<const uint8_t*>(&FakeEntryRoutine);
}

TEST(LibraryEntryPoint, AttachRedirectsAndOtherReasonsDoNothing)
{
    // This executable must not hold the host's two-byte site, or the plug-in would patch it.
    ASSERT_TRUE(BytePattern(kTwoByteSitePattern).IsEmpty());
    ASSERT_EQ(BytePattern(kEntryPattern).FirstMatch(0),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&FakeEntryRoutine)));

    uint8_t original[6];
    std::memcpy(original, Routine(), sizeof original);
    HMODULE plugin = LoadLibraryA(ANYASPECT_PLUGIN_PATH);
    ASSERT_NE(plugin, nullptr) << GetLastError();
    EXPECT_EQ(Routine()[0], 0xE9) << "redirected on the loader's thread";
    EXPECT_EQ(Routine()[5], original[5]);

    // Put the routine back, then deliver every other notification: nothing may be written.
    DWORD old;
    VirtualProtect(const_cast<uint8_t*>(Routine()), sizeof original, PAGE_EXECUTE_READWRITE, &old);
    std::memcpy(const_cast<uint8_t*>(Routine()), original, sizeof original);
    VirtualProtect(const_cast<uint8_t*>(Routine()), sizeof original, old, &old);
    const EntryPoint entry = EntryPointOf(plugin);
    for (const DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}}) {
        EXPECT_EQ(entry(plugin, reason, nullptr), TRUE) << reason;
        EXPECT_EQ(std::memcmp(Routine(), original, sizeof original), 0) << reason;
    }

    // Host code now jumps into the plug-in: it must stay loaded whatever the process asks.
    FreeLibrary(plugin);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(plugin, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT)) << "pinned";
}

}  // namespace
}  // namespace aa
