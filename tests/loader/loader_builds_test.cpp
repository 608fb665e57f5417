// The loader builds themselves. Each shipped build's export table is its list exactly: the same
// ordinals, names and forwarders, one address for each export and its aliases. Loaded, each
// build serves exports from one address exactly where the system DLL of its name does. And the
// stand-ins: builds of every list whose real DLL does not
// exist ("aa-missing-<name>.dll") export every name the import library declares, and answer
// every export with its listed failure value, popping the argument bytes of the import library's
// decoration (_name@bytes; a cdecl name pops nothing), else the listed bytes; a build of version.dll's list with one export more than the
// real DLL forwards the rest and answers only that one from its stand-in. Forwarded exports
// resolve into the DLL they name. No stub ever jumps to 0.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Calls the export as a stand-in must answer: the failure value, `bytes` popped.
void ExpectStandIn(const void* function, const loader::ListedExport& e, uint32_t bytes)
{
    ASSERT_NE(function, nullptr);
    uint32_t popped = 0xFFFFFFFF;
    const uint32_t result = aa_call_with_zero_args(function, bytes, &popped);
    EXPECT_EQ(Hex(result), Hex(e.failureValue)) << "eax of the stand-in";
    EXPECT_EQ(popped, bytes) << "argument bytes popped by the stand-in";
}

// What the import library of `name` declares: each name with its decorated argument bytes (0
// for a cdecl name), from nm's listing of the library.
std::map<std::string, uint32_t> Declarations(const std::string& name)
{
    for (const LoaderFile& listing : kImportLibraryListings) {
        if (name == listing.name) {
            std::ifstream in(listing.path, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            const auto declared = loader::DecoratedArgBytes(text);
            EXPECT_FALSE(declared.empty()) << listing.path << " lists no import";
            return {declared.begin(), declared.end()};
        }
    }
    ADD_FAILURE() << "no import library listing for " << name;
    return {};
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
        std::map<uint32_t, uint32_t> stubAddress;  // ordinal of a stub's export: its address
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE("ordinal " + std::to_string(list[i].ordinal));
            EXPECT_EQ(table.entries[i].ordinal, list[i].ordinal);
            EXPECT_EQ(table.entries[i].name, list[i].name);
            EXPECT_EQ(table.entries[i].forwarder, list[i].forwarder);
            EXPECT_FALSE(table.entries[i].data);
            if (list[i].forwarder.empty() && !list[i].aliasOf) {
                stubAddress[list[i].ordinal] = table.entries[i].rva;
            }
        }
        std::map<uint32_t, uint32_t> stubAt;  // address: the ordinal whose stub lies there
        for (const auto& [ordinal, rva] : stubAddress) {
            const auto [other, added] = stubAt.emplace(rva, ordinal);
            EXPECT_TRUE(added) << "ordinals " << other->second << " and " << ordinal
                               << " have stubs of their own, yet one address " << Hex(rva);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].aliasOf) {
                EXPECT_EQ(Hex(table.entries[i].rva), Hex(stubAddress[*list[i].aliasOf]))
                    << "ordinal " << list[i].ordinal << " " << list[i].name
                    << ": an alias at another address than the stub of ordinal "
                    << *list[i].aliasOf;
            }
        }
    }
}

// A listed export as GetProcAddress is asked for it: its name, else "#<ordinal>".
std::string Key(const loader::ListedExport& e)
{
    if (!e.name.empty()) {
        return e.name;
    }
    std::string key = "#";
    key += std::to_string(e.ordinal);
    return key;
}

// For each listed export, the keys of the listed exports that `module` serves from the same
// address (itself alone when the module lacks it), each with the address.
std::map<std::string, std::string> SharedAddresses(HMODULE module,
                                                   const std::vector<loader::ListedExport>& list)
{
    std::map<const void*, std::set<std::string>> byAddress;
    for (const loader::ListedExport& e : list) {
        const void* address = Export(module, e);
        if (address != nullptr) {
            byAddress[address].insert(Key(e));
        }
    }
    std::map<std::string, std::string> shared;
    for (const loader::ListedExport& e : list) {
        const void* address = Export(module, e);
        std::string text = "{";
        if (address == nullptr) {
            text += Key(e);
            text += "} (not exported)";
        } else {
            for (const std::string& key : byAddress[address]) {
                text += text.size() > 1 ? ", " : "";
                text += key;
            }
            text += "} at ";
            text += Hex(uint32_t(reinterpret_cast<uintptr_t>(address)));
        }
        shared[Key(e)] = text;
    }
    return shared;
}

// The address part of SharedAddresses' text: the keys alone.
std::string KeysOf(const std::string& shared)
{
    return shared.substr(0, shared.find('}') + 1);
}

// Run with every loader name overridden native-then-builtin (a separate CTest entry), so that a
// build loads from its own path instead of Wine's builtin DLL of its name.
TEST(AsTheSystemDll, OneAddressExactlyWhereTheSystemDllHasOne)
{
    wchar_t system[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    for (const LoaderFile& build : kProxies) {
        SCOPED_TRACE(build.name);
        HMODULE proxy = LoadLibraryW(Wide(build.path).c_str());
        ASSERT_NE(proxy, nullptr) << build.path << " error " << GetLastError();
        HMODULE real =
            LoadLibraryW((std::wstring(system) + L"\\" + Wide(build.name) + L".dll").c_str());
        ASSERT_NE(real, nullptr) << "the system DLL, error " << GetLastError();
        ASSERT_NE(proxy, real) << build.path << " loaded as the system DLL itself";
        const std::vector<loader::ListedExport> list =
            ReadList(std::string(kExportsFolder) + "/" + build.name + ".exports");
        ASSERT_FALSE(list.empty());
        size_t stubs = 0;
        for (const loader::ListedExport& e : list) {
            if (e.forwarder.empty()) {
                EXPECT_EQ(ModuleOf(Export(proxy, e)), proxy) << Key(e) << " not the loader's own";
                stubs += e.aliasOf ? 0 : 1;
            }
        }
        const auto byProxy = SharedAddresses(proxy, list);
        const auto bySystem = SharedAddresses(real, list);
        size_t shared = 0;
        for (const auto& [key, proxyShares] : byProxy) {
            const std::string& systemShares = bySystem.at(key);
            EXPECT_EQ(KeysOf(proxyShares), KeysOf(systemShares))
                << key << ": the loader serves " << proxyShares << ", the system DLL "
                << systemShares;
            shared += KeysOf(systemShares).find(',') != std::string::npos ? 1 : 0;
        }
        std::printf("%s: %zu exports, %zu stubs, %zu exports share an address in the system DLL\n",
                    build.name, list.size(), stubs, shared);
    }
}

class MissingRealDll : public testing::TestWithParam<LoaderFile> {};

TEST_P(MissingRealDll, EveryExportAnswersFromItsStandInWithTheDecoratedBytes)
{
    const LoaderFile& build = GetParam();
    HMODULE module = LoadLibraryW(Wide(build.path).c_str());
    ASSERT_NE(module, nullptr) << build.path << " error " << GetLastError();
    const std::vector<loader::ListedExport> list =
        ReadList(std::string(kExportsFolder) + "/" + build.name + ".exports");
    ASSERT_FALSE(list.empty());
    const std::map<std::string, uint32_t> declared = Declarations(build.name);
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
        const auto decoration = declared.find(e.name);
        if (decoration == declared.end()) {
            ExpectStandIn(function, e, e.argBytes.value_or(0));
            continue;
        }
        EXPECT_EQ(e.argBytes, decoration->second) << "listed bytes against the decoration";
        ExpectStandIn(function, e, decoration->second);
    }
    for (const auto& [name, bytes] : declared) {
        EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr)
            << build.name << ": lib" << build.name << ".a declares " << name << "@" << bytes
            << ", the build does not export it";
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

    const loader::ListedExport extra{99, "NoSuchExport", 8u, 0x80004005u, "", "", {}};
    const void* missing = Export(partial, extra);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(ModuleOf(missing), partial);
    ExpectStandIn(missing, extra, 8);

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
