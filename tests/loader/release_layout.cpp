/*
 * Builds a throwaway folder, fills it with subfolders, copied build files and texts, runs a
 * program in it and returns what the program wrote, raw and parsed. The steps run in that order,
 * and the first one to fail puts its reason in the result's failure text and ends the run. The
 * folder belongs to a scope object, so early returns remove it as well. Runs share one atomic
 * counter, which keeps their folder names apart when several go on at once.
 */
#include "release_layout.h"

#include <windows.h>

#include <atomic>

#include "host/child_process.h"
#include "host/owned_handle.h"

namespace aa::test {
namespace {

// The first call measures and the second converts. With -1 as input length the count includes the
// terminator, so "a.dll" gives 6 and the final resize leaves 5 characters. A failed conversion
// gives 0, and the result is then an empty string.
std::wstring WideBuildPath(const std::string& path)
{
    const std::string windows = WindowsPath(path);
    const int length = MultiByteToWideChar(CP_UTF8, 0, windows.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? size_t(length) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, windows.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

// Removes a folder with everything in it.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search handle keeps the folder open, so it must be closed before the folder itself
        // can be removed.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// A fresh folder named name (plus a unique suffix) under the temporary folder, removed at scope end.
class LayoutFolder {
public:
    explicit LayoutFolder(const std::wstring& name)
    {
        static std::atomic<unsigned> counter{0};
        wchar_t base[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, base);
        if (length == 0 || length >= MAX_PATH) {
            // The path stays empty on failure, here or after 100 attempts; callers must test for
            // that, and the destructor then removes nothing.
            return;
        }
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::wstring candidate = std::wstring(base) + name + L" " +
                                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(counter++);
            // Creation fails for a name that already exists, so success proves the folder is new
            // and the destructor deletes only what this run put there.
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                path_ = candidate;
            }
        }
    }
    // A copy would remove the same tree a second time, perhaps while the other is still in use.
    LayoutFolder(const LayoutFolder&) = delete;
    LayoutFolder& operator=(const LayoutFolder&) = delete;
    ~LayoutFolder()
    {
        if (!path_.empty()) {
            RemoveTree(path_);
        }
    }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Writes the bytes as they are, with no newline translation, and replaces an existing file. A
// short write counts as failure.
bool WriteText(const std::wstring& path, const std::string& text)
{
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.Get() != INVALID_HANDLE_VALUE &&
           WriteFile(file.Get(), text.data(), DWORD(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

HostRunResult RunLayout(const LayoutRun& run)
{
    HostRunResult result;
    // Declared before the file handles and the child, so it is destroyed after them, when this
    // process no longer holds the output file open.
    LayoutFolder folder(run.folderName);
    if (folder.Path().empty()) {
        result.failure = "no temporary folder";
        return result;
    }
    const std::wstring root = folder.Path() + L"\\";
    for (const std::wstring& sub : run.folders) {
        // Creates one level only, so a parent must be listed before its children: "a", then "a\b".
        if (!CreateDirectoryW((root + sub).c_str(), nullptr)) {
            result.failure = "cannot create a folder";
            return result;
        }
    }
    for (const auto& [source, target] : run.copies) {
        if (!CopyFileW(WideBuildPath(source).c_str(), (root + target).c_str(), FALSE)) {
            result.failure = "cannot copy " + source;
            return result;
        }
    }
    // Texts come after the copies, so a text with the same target replaces the copied file.
    for (const auto& [text, target] : run.texts) {
        if (!WriteText(root + target, text)) {
            result.failure = "cannot write a text file";
            return result;
        }
    }

    // Output to a file, not a pipe: a system process that the program starts (Wine's desktop
    // for a window) may inherit the handle and would hold a pipe open long after the exit.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring outputPath = root + L"output.txt";
    Handle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (output.Get() == INVALID_HANDLE_VALUE) {
        result.failure = "cannot create the output file";
        return result;
    }
    ChildProcess child(root + run.program, run.args, folder.Path(), nullptr, output.Get(),
                       output.Get());
    output.Reset();
    result.started = child.Started();
    if (!result.started) {
        result.failure = "CreateProcess failed, error " + std::to_string(child.StartError());
        return result;
    }
    result.timedOut = child.WaitOrEnd(run.timeoutMs);
    result.exitCode = child.ExitCode();
    // A new handle reads from the start of the file. It must share writing, because another
    // process may still hold the inherited handle. After a timeout this still collects whatever
    // was written until then.
    Handle written(CreateFileW(outputPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (written.Get() != INVALID_HANDLE_VALUE) {
        result.output = ReadAll(written.Get());
    }
    result.values = ParseKeyValues(result.output);
    return result;
}

std::vector<HostRunResult> RunLayouts(const std::vector<LayoutRun>& runs)
{
    return RunEach(runs, RunLayout);
}

}  // namespace aa::test
