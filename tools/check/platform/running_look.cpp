#include "tools/check/platform/running_look.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <new>
#include <string_view>

#include "settings/settings_path.h"
#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/model/version_strings.h"
#include "tools/check/platform/file_names.h"
#include "tools/check/platform/wine_setting.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/utf_text.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// Read rights only: no write, no thread, no suspend rights. SYNCHRONIZE tells whether the
// process has exited meanwhile. VirtualQueryEx, which every read is checked with, needs
// PROCESS_QUERY_INFORMATION; where only the limited right is granted, the pages cannot be
// checked, and so are not read.
constexpr DWORD kQueryRights = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE;
constexpr DWORD kLimitedRights = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE;

constexpr uint32_t kMaxModules = 4096;
constexpr uint32_t kMaxImage = kMaxImageSize;
// A read of a module's version resource that fails is tried again this often, this far apart,
// before the module's file is read instead.
constexpr int kVersionReadAttempts = 3;
constexpr DWORD kVersionReadPauseMs = 10;

// A process handle, closed at scope end.
class ProcessHandle {
public:
    explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle()
    {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A page the look may read: committed, and neither a guard page nor a no-access page.
bool Readable(const MEMORY_BASIC_INFORMATION& info)
{
    return info.State == MEM_COMMIT && info.Protect != 0 &&
           (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

// Reads [address, address + size) of the process, region by region, each region's state and
// protection checked first. False when any byte lies on a page it may not read, or the read
// fails (the process exited, the page went away).
bool ReadChecked(HANDLE process, uint32_t address, void* out, uint32_t size)
{
    auto* target = static_cast<uint8_t*>(out);
    uint64_t at = address;
    const uint64_t end = uint64_t{address} + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQueryEx(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(at)),
                           &info, sizeof info) != sizeof info ||
            !Readable(info)) {
            return false;
        }
        const uint64_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        const auto chunk = static_cast<SIZE_T>(std::min(end, regionEnd) - at);
        SIZE_T got = 0;
        if (chunk == 0 ||
            !ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(at)),
                               target + (at - address), chunk, &got) ||
            got != chunk) {
            return false;
        }
        at += chunk;
    }
    return true;
}

// How far the module's image really reaches: to the end of the last committed region of its
// allocation, within the size its loader data declares (which the process itself can write).
uint32_t CommittedExtent(HANDLE process, uint32_t base, uint32_t declared)
{
    uint32_t extent = 0;
    uint64_t at = base;
    const uint64_t end = uint64_t{base} + std::min(declared, kMaxImage);
    while (at < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQueryEx(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(at)),
                           &info, sizeof info) != sizeof info ||
            reinterpret_cast<uintptr_t>(info.AllocationBase) != base || info.RegionSize == 0) {
            break;
        }
        const uint64_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (info.State == MEM_COMMIT) {
            extent = static_cast<uint32_t>(std::min(regionEnd, end) - base);
        }
        at = regionEnd;
    }
    return extent;
}

// The module's image as it stands in the process; pages it may not read stay zero and marked.
ImageSnapshot SnapshotImage(HANDLE process, uint32_t base, uint32_t size)
{
    ImageSnapshot snapshot;
    snapshot.base = base;
    size = CommittedExtent(process, base, size) & ~(kSnapshotPage - 1);
    snapshot.bytes.assign(size, 0);
    snapshot.unreadablePages.assign(size / kSnapshotPage, true);
    uint32_t at = 0;
    while (at < size) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQueryEx(process, reinterpret_cast<const void*>(uintptr_t{base} + at), &info,
                           sizeof info) != sizeof info) {
            break;
        }
        const uint64_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        const auto next = static_cast<uint32_t>(std::min<uint64_t>(regionEnd - base, size));
        if (next <= at) {
            break;
        }
        SIZE_T got = 0;
        if (Readable(info) &&
            ReadProcessMemory(process, reinterpret_cast<const void*>(uintptr_t{base} + at),
                              snapshot.bytes.data() + at, next - at, &got) &&
            got == next - at) {
            std::fill(snapshot.unreadablePages.begin() + at / kSnapshotPage,
                      snapshot.unreadablePages.begin() + next / kSnapshotPage, false);
        } else if (Readable(info)) {
            // Page by page: what can still be read of a region that changed meanwhile.
            for (uint32_t page = at; page < next; page += kSnapshotPage) {
                got = 0;
                if (ReadProcessMemory(process,
                                      reinterpret_cast<const void*>(uintptr_t{base} + page),
                                      snapshot.bytes.data() + page, kSnapshotPage, &got) &&
                    got == kSnapshotPage) {
                    snapshot.unreadablePages[page / kSnapshotPage] = false;
                }
            }
        }
        at = next;
    }
    return snapshot;
}

bool HasExited(HANDLE process)
{
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

uint64_t FileTimeValue(const FILETIME& time)
{
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// The executable's file, mapped as the loader maps it; nothing when it cannot be read.
std::optional<ImageSnapshot> MapExecutableFile(const std::wstring& path)
{
    const FileRead read = ReadWholeFile(fs::path(path), kMaxExecutableFileSize);
    if (read.error != FileReadError::None) {
        return std::nullopt;
    }
    MapResult mapped = MapPeFile(read.bytes);
    if (!mapped.ok) {
        return std::nullopt;
    }
    ImageSnapshot snapshot;
    snapshot.base = mapped.image.imageBase;
    snapshot.bytes = std::move(mapped.image.memory);
    return snapshot;
}

// The version resource's strings of a module's file, mapped as the loader maps it.
std::map<std::string, std::string> VersionStringsOfFile(const std::wstring& path)
{
    const std::optional<ImageSnapshot> file = MapExecutableFile(path);
    if (!file) {
        return {};
    }
    return ReadVersionStrings([&](uint32_t rva, void* out, uint32_t size) {
        return file->Read(file->base + rva, out, size);
    });
}

// The version resource's strings of a module in the process. A read that fails (a page the
// process guards or changes meanwhile) is tried again, then the module's file is read, which
// holds the same resource; false when neither could be read.
bool ReadModuleStrings(HANDLE process, const std::wstring& path, uint32_t base,
                       uint32_t sizeOfImage, std::map<std::string, std::string>& strings)
{
    bool readFailed = false;
    const ImageReader reader = [&](uint32_t rva, void* out, uint32_t size) {
        const bool ok = rva < sizeOfImage && sizeOfImage - rva >= size &&
                        ReadChecked(process, base + rva, out, size);
        readFailed = readFailed || !ok;
        return ok;
    };
    for (int attempt = 0; attempt < kVersionReadAttempts; ++attempt) {
        if (attempt != 0) {
            Sleep(kVersionReadPauseMs);
        }
        readFailed = false;
        strings = ReadVersionStrings(reader);
        if (!strings.empty() || !readFailed) {
            return true;
        }
    }
    strings = VersionStringsOfFile(path);
    return !strings.empty();
}

// What to do for an executable without the plug-in in its process: the checker's answer for
// its installation as it stands (under Wine, judged on the checker's own environment and
// prefix, which its notes name), with its actions.
std::string InstallAnswer(const std::wstring& exePath, const std::optional<ImageSnapshot>& file)
{
    if (exePath.empty() || !file) {
        return "its executable cannot be read, so its installation cannot be judged";
    }
    MappedImage image;
    image.memory = file->bytes;
    image.imageBase = file->base;
    const fs::path path(exePath);
    CheckReport report = CheckImage(image);
    report.install = DiagnoseInstallation(path, ImportedDllNames(image),
                                          QueryWineSetting(PathText(path.filename())));
    const Answer answer = ComposeAnswer(report);
    std::string text = "the installation's answer: " + answer.summary;
    for (const std::string& action : answer.actions) {
        text += "; " + action;
    }
    for (const std::string& note : answer.notes) {
        text += " (" + note + ")";
    }
    return text;
}

// True when the plug-in finds its entry routine or its resolution stores in the executable.
bool IsKnownGame(const ImageSnapshot& file)
{
    MappedImage image;
    image.memory = file.bytes;
    image.imageBase = file.base;
    return CheckImage(image).verdict != Verdict::UnknownHost;
}

struct Candidate {
    DWORD pid;
    std::wstring exe;
};

// What --running was asked for: every process, a process id, a bare file name, or a path.
struct Asked {
    bool any = true;
    DWORD pid = 0;
    std::wstring name;  // a file name ("game.exe" or "game")
    std::wstring path;  // a full path as Windows names the file
};

// A path as Windows names the file: absolute, with backslashes. Under Wine a Unix path
// ("/home/me/Games/game.exe") becomes the drive path Wine gives that file.
std::wstring WindowsFullPath(const std::string& utf8)
{
    std::wstring path = WideFromUtf8(utf8);
    if (!utf8.empty() && utf8[0] == '/') {
        using DosFileName = WCHAR*(CDECL*)(const char*);
        const auto toDos = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        if (WCHAR* dos = toDos != nullptr ? toDos(utf8.c_str()) : nullptr) {
            path = dos;
            HeapFree(GetProcessHeap(), 0, dos);
        }
    }
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? path : full;
}

Asked ParseAsked(const std::string& asked)
{
    Asked result;
    if (asked.empty()) {
        return result;
    }
    result.any = false;
    if (std::all_of(asked.begin(), asked.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        asked.size() < 10) {
        result.pid = static_cast<DWORD>(std::stoul(asked));
    } else if (asked.find_first_of("\\/") != std::string::npos) {
        result.path = WindowsFullPath(asked);
    } else {
        result.name = WideFromUtf8(asked);
    }
    return result;
}

// The full path of the process's executable; "" when it cannot be had.
std::wstring ImagePath(DWORD pid)
{
    const ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process.Get() == nullptr) {
        return {};
    }
    std::wstring path(MAX_PATH * 4, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, path.data(), &length)) {
        return {};
    }
    path.resize(length);
    return path;
}

// True when both paths name one file on one volume (another drive letter for the same folder
// under Wine, a short 8.3 name).
bool SameFile(const std::wstring& a, const std::wstring& b)
{
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    const auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE file =
            CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool ok = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        return ok;
    };
    return identity(a, infoA) && identity(b, infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// A bare name matches the image's file name ("game" also "game.exe"); a path matches the
// image's full path, or names the same file; both compared as Windows compares file names.
bool Matches(const Candidate& candidate, const Asked& asked)
{
    if (asked.any) {
        return true;
    }
    if (asked.pid != 0) {
        return candidate.pid == asked.pid;
    }
    if (!asked.name.empty()) {
        return SameFileName(candidate.exe, asked.name) ||
               SameFileName(candidate.exe, asked.name + L".exe");
    }
    const std::wstring image = ImagePath(candidate.pid);
    if (image.empty()) {
        return false;
    }
    return SameFileName(image, asked.path) ||
           (SameFileName(FileNameOf(image), FileNameOf(asked.path)) && SameFile(image, asked.path));
}

// The modules of the process in load order (the executable first); empty when they cannot be
// listed. A process still starting may list none at first: a few bounded attempts.
std::vector<HMODULE> ListModules(HANDLE process)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<HMODULE> modules(kMaxModules);
        DWORD needed = 0;
        if (EnumProcessModulesEx(process, modules.data(),
                                 static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                                 LIST_MODULES_32BIT) &&
            needed != 0) {
            modules.resize(std::min<size_t>(needed / sizeof(HMODULE), kMaxModules));
            return modules;
        }
        if (HasExited(process)) {
            break;
        }
        Sleep(20);
    }
    return {};
}

// The process opened with read rights only; null, with why in `notRead`, when it cannot be
// opened so, or when it is a 64-bit process (why only when it was asked for: `named`).
HANDLE OpenForReading(DWORD pid, const std::string& exe, bool named,
                      std::optional<ProcessNotRead>& notRead)
{
    const HANDLE process = OpenProcess(kQueryRights, FALSE, pid);
    if (process == nullptr) {
        const ProcessHandle limited(OpenProcess(kLimitedRights, FALSE, pid));
        if (limited.Get() == nullptr) {
            notRead = ProcessNotRead{
                pid, exe,
                "cannot be opened for reading (error " + std::to_string(GetLastError()) + ")"};
        } else {
            notRead = ProcessNotRead{pid, exe,
                                     "opened with limited rights only: its pages cannot be checked "
                                     "before a read, so none is read"};
        }
        return nullptr;
    }
    BOOL selfWow64 = FALSE, targetWow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &selfWow64);
    IsWow64Process(process, &targetWow64);
    if (selfWow64 && !targetWow64) {
        CloseHandle(process);
        if (named) {
            notRead = ProcessNotRead{pid, exe, "a 64-bit process: the plug-in is for 32-bit games"};
        }
        return nullptr;
    }
    return process;
}

// When the process started, as a FILETIME value.
uint64_t StartTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return FileTimeValue(created);
}

// The product and description a loader's version resource gives, joined.
std::string LoaderDescription(const std::map<std::string, std::string>& strings)
{
    const auto value = [&](const char* key) {
        const auto found = strings.find(key);
        return found == strings.end() ? std::string() : found->second;
    };
    std::string text = value("ProductName");
    const std::string description = value("FileDescription");
    if (!description.empty() && description != text) {
        text += (text.empty() ? "" : ", ") + description;
    }
    return text;
}

// The executable's module: its path, where it lies and how large its image is.
struct ExecutableModule {
    std::wstring path;
    uint32_t base = 0;
    uint32_t size = 0;
};

// Reads what the modules of the process hold into `bytes`: each copy of the plug-in (its
// image, its settings file and whether that was written after `start`) and each module of a
// loader name in the game's folder (what it is); the executable's module into `exe`. False when
// the process exited meanwhile.
bool ReadModules(HANDLE process, const std::vector<HMODULE>& modules, uint64_t start,
                 ProcessBytes& bytes, ExecutableModule& exe)
{
    std::wstring folder;
    for (size_t i = 0; i < modules.size(); ++i) {
        wchar_t path[MAX_PATH * 4] = {};
        MODULEINFO info{};
        const DWORD length =
            GetModuleFileNameExW(process, modules[i], path, static_cast<DWORD>(std::size(path)));
        if (!GetModuleInformation(process, modules[i], &info, sizeof info) || length == 0) {
            if (HasExited(process)) {
                return false;
            }
            continue;
        }
        const std::wstring modulePath(path, length);
        const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.lpBaseOfDll));
        if (i == 0) {
            exe = {modulePath, base, static_cast<uint32_t>(info.SizeOfImage)};
            folder = FolderOf(modulePath);
            continue;
        }
        std::map<std::string, std::string> strings;
        if (!ReadModuleStrings(process, modulePath, base, static_cast<uint32_t>(info.SizeOfImage),
                               strings)) {
            bytes.unreadModules.push_back(Utf8FromWide(modulePath));
            continue;
        }
        const ModuleIdentity identity = IdentifyModule(strings);
        LoadedModule module;
        module.path = Utf8FromWide(modulePath);
        if (identity == ModuleIdentity::Plugin) {
            module.image = SnapshotImage(process, base, static_cast<uint32_t>(info.SizeOfImage));
            bytes.copies.push_back(std::move(module));
            const std::wstring settings =
                ResolveSettingsPath<wchar_t>(modulePath, std::wstring_view());
            bytes.settingsPaths.emplace_back(settings);
            WIN32_FILE_ATTRIBUTE_DATA attributes{};
            bytes.settingsChanged.push_back(
                GetFileAttributesExW(settings.c_str(), GetFileExInfoStandard, &attributes) &&
                FileTimeValue(attributes.ftLastWriteTime) > start);
        } else if (IsLoaderName(Utf8FromWide(FileNameOf(modulePath))) &&
                   SameFileName(FolderOf(modulePath), folder)) {
            module.ownLoader = identity == ModuleIdentity::OwnLoader;
            module.description = LoaderDescription(strings);
            bytes.loaders.push_back(std::move(module));
        }
    }
    return true;
}

// Looks at one process; the report's entry (`show`), or why it could not be read.
RunningProcess LookAt(const Candidate& candidate, bool named, bool& show,
                      std::optional<ProcessNotRead>& notRead)
{
    RunningProcess result;
    result.pid = candidate.pid;
    result.exe = Utf8FromWide(candidate.exe);
    show = false;
    const ProcessHandle process(OpenForReading(candidate.pid, result.exe, named, notRead));
    if (process.Get() == nullptr) {
        return result;
    }
    const auto gone = [&] {
        result.gone = true;
        result.unreadable = "gone: the process exited while it was read";
        show = true;
        return result;
    };
    const uint64_t start = StartTime(process.Get());
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    result.runningMs = FileTimeValue(now) > start ? (FileTimeValue(now) - start) / 10000 : 0;

    const std::vector<HMODULE> modules = ListModules(process.Get());
    if (modules.empty()) {
        if (HasExited(process.Get())) {
            return named ? gone() : result;
        }
        notRead = ProcessNotRead{candidate.pid, result.exe, "its modules cannot be listed"};
        return result;
    }
    ProcessBytes bytes;
    bytes.pid = result.pid;
    bytes.exe = result.exe;
    bytes.runningMs = result.runningMs;
    ExecutableModule exe;
    // With no process named, only a process that holds a copy of the plug-in or runs a game the
    // plug-in knows is reported, also when it exits while it is read.
    if (!ReadModules(process.Get(), modules, start, bytes, exe)) {
        return named || !bytes.copies.empty() ? gone() : result;
    }
    bytes.file = MapExecutableFile(exe.path);
    if (bytes.copies.empty() && !named && !(bytes.file && IsKnownGame(*bytes.file))) {
        return result;
    }
    bytes.game = SnapshotImage(process.Get(), exe.base, exe.size);
    if (HasExited(process.Get())) {
        return gone();
    }
    bytes.exePath = Utf8FromWide(exe.path);
    show = true;
    const std::string install =
        bytes.copies.empty() ? InstallAnswer(exe.path, bytes.file) : std::string();
    return ExamineProcess(bytes, install);
}

}  // namespace

RunningReport LookAtRunningProcesses(const std::string& asked)
{
    RunningReport report;
    report.asked = asked;
    const Asked wanted = ParseAsked(asked);
    const DWORD askedPid = wanted.pid;
    std::vector<Candidate> candidates;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId()) {
                candidates.push_back({entry.th32ProcessID, entry.szExeFile});
            }
        }
        CloseHandle(snapshot);
    }
    // A process asked for by its id is looked at even when the list lacks it: one that has
    // exited while a handle keeps its id is reported as gone.
    if (askedPid != 0 && std::none_of(candidates.begin(), candidates.end(),
                                      [&](const Candidate& c) { return c.pid == askedPid; })) {
        candidates.push_back({askedPid, L""});
    }
    for (const Candidate& candidate : candidates) {
        if (!Matches(candidate, wanted)) {
            continue;
        }
        bool show = false;
        std::optional<ProcessNotRead> notRead;
        RunningProcess process;
        try {
            process = LookAt(candidate, !asked.empty(), show, notRead);
        } catch (const std::bad_alloc&) {
            show = false;
            notRead =
                ProcessNotRead{candidate.pid, Utf8FromWide(candidate.exe), "not read: too large"};
        }
        if (show) {
            report.processes.push_back(std::move(process));
        } else if (notRead) {
            report.notRead.push_back(*notRead);
        }
    }
    return report;
}

}  // namespace aa::check
