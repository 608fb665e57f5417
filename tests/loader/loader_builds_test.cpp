// The loader builds themselves. Each shipped build's export table is its list exactly: the same
// ordinals, names and forwarders as the system DLL. And the stand-ins: builds of every list whose real DLL
// does not exist ("aa-missing-<name>.dll") answer every export with its listed failure value
// and pop its listed argument bytes; a build of version.dll's list with one export more than the
// real DLL forwards the rest and answers only that one from its stand-in. Forwarded exports
// resolve into the DLL they name. No stub ever jumps to 0.
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "loader/export_list.h"
#include "loader_files.h"

extern "C" uint32_t aa_call_with_zero_args(const void* function, uint32_t argBytes,
                                           uint32_t* popped);

namespace aa::test {
namespace {

std::vector<loader::ListedExport> ReadList(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto list = loader::ParseList(text);
    EXPECT_TRUE(list.has_value()) << path;
    return list.value_or(std::vector<loader::ListedExport>{});
}

std::wstring Wide(const std::string& path)
{
    std::wstring wide(path.begin(), path.end());
    if (!wide.empty() && wide[0] == L'/') {
        wide = L"Z:" + wide;
    }
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return wide;
}

HMODULE ModuleOf(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(address), &module);
    return module;
}

const void* Export(HMODULE module, const loader::ListedExport& e)
{
    const LPCSTR key = e.name.empty() ? MAKEINTRESOURCEA(e.ordinal) : e.name.c_str();
    return reinterpret_cast<const void*>(GetProcAddress(module, key));
}

// Calls the export as a stand-in must answer: the failure value, the listed bytes popped.
void ExpectStandIn(const void* function, const loader::ListedExport& e)
{
    ASSERT_NE(function, nullptr);
    const uint32_t bytes = e.argBytes.value_or(0);
    uint32_t popped = 0xFFFFFFFF;
    const uint32_t result = aa_call_with_zero_args(function, bytes, &popped);
    EXPECT_EQ(result, e.failureValue);
    EXPECT_EQ(popped, bytes);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProxyBuild, ExportsExactlyTheList)
{
    for (const LoaderFile& build : kProxies) {
        SCOPED_TRACE(build.name);
        const loader::ExportTable table = loader::ReadExportTable(ReadBytes(build.path));
        ASSERT_TRUE(table.ok) << table.error;
        const std::vector<loader::ListedExport> list =
            ReadList(std::string(kExportsFolder) + "/" + build.name + ".exports");
        ASSERT_EQ(table.entries.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE("ordinal " + std::to_string(list[i].ordinal));
            EXPECT_EQ(table.entries[i].ordinal, list[i].ordinal);
            EXPECT_EQ(table.entries[i].name, list[i].name);
            EXPECT_EQ(table.entries[i].forwarder, list[i].forwarder);
            EXPECT_FALSE(table.entries[i].data);
        }
    }
}

class MissingRealDll : public testing::TestWithParam<LoaderFile> {};

TEST_P(MissingRealDll, EveryExportAnswersFromItsStandIn)
{
    const LoaderFile& build = GetParam();
    HMODULE module = LoadLibraryW(Wide(build.path).c_str());
    ASSERT_NE(module, nullptr) << build.path << " error " << GetLastError();
    const std::vector<loader::ListedExport> list =
        ReadList(std::string(kExportsFolder) + "/" + build.name + ".exports");
    ASSERT_FALSE(list.empty());
    for (const loader::ListedExport& e : list) {
        SCOPED_TRACE(std::string(build.name) + " ordinal " + std::to_string(e.ordinal) + " " +
                     e.name);
        const void* function = Export(module, e);
        if (!e.forwarder.empty()) {
            const size_t dot = e.forwarder.find('.');
            HMODULE target = LoadLibraryA((e.forwarder.substr(0, dot) + ".dll").c_str());
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(function, reinterpret_cast<const void*>(
                                    GetProcAddress(target, e.forwarder.substr(dot + 1).c_str())))
                << "forwarded to " << e.forwarder;
            continue;
        }
        EXPECT_EQ(ModuleOf(function), module);
        ExpectStandIn(function, e);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryList, MissingRealDll, testing::ValuesIn(kMissingRealBuilds),
                         [](const testing::TestParamInfo<LoaderFile>& param) {
                             return std::string(param.param.name);
                         });

TEST(MissingExport, OnlyThatExportAnswersFromItsStandIn)
{
    HMODULE partial = LoadLibraryW(Wide(kPartialVersionBuild).c_str());
    ASSERT_NE(partial, nullptr) << kPartialVersionBuild;
    wchar_t system[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    HMODULE real = LoadLibraryW((std::wstring(system) + L"\\version.dll").c_str());
    ASSERT_NE(real, nullptr);

    const loader::ListedExport extra{99, "NoSuchExport", 8u, 0x80004005u, ""};
    const void* missing = Export(partial, extra);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(ModuleOf(missing), partial);
    ExpectStandIn(missing, extra);

    using SizeFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    const auto throughProxy = reinterpret_cast<SizeFunction>(
        reinterpret_cast<void*>(GetProcAddress(partial, "GetFileVersionInfoSizeW")));
    const auto direct = reinterpret_cast<SizeFunction>(
        reinterpret_cast<void*>(GetProcAddress(real, "GetFileVersionInfoSizeW")));
    ASSERT_NE(throughProxy, nullptr);
    ASSERT_NE(direct, nullptr);
    const std::wstring file = std::wstring(system) + L"\\kernel32.dll";
    DWORD handle = 0;
    const DWORD size = direct(file.c_str(), &handle);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(throughProxy(file.c_str(), &handle), size) << "forwarded to the real export";
}

}  // namespace
}  // namespace aa::test
