// The disk and registry operations that --install and --uninstall are made of, for one place
// where the game runs: on Windows (and under Wine) the file system and the registry of the
// process; on Linux the game's folder on a case-sensitive file system, found as Wine finds it
// (each name ignoring ASCII case), and the user.reg of the game's Wine prefix. The driver
// (install_actions.cpp) decides what to do and in which order; these only do it. Every write
// passes BeforeWrite() first (write_points.h): on Linux a change of user.reg is three (its
// temporary file made, written, renamed over it). Errors are texts for the player: the
// system's words and its code.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/check/model/install_manifest.h"
#include "tools/check/model/wine_overrides.h"

namespace aa::check {

struct InstallContext;

// The suffix of the temporary name a file (or the record) is written under before it is renamed
// into place.
inline constexpr char kTemporarySuffix[] = ".aa-new";

struct FolderEntry {
    std::string name;
    bool file = false;  // a regular file (else a folder or something else)
};

class InstallSystem {
public:
    virtual ~InstallSystem() = default;

    // --- the place ---
    // Why nothing may be written in this place at all, before anything is looked at (Linux: the
    // prefix has no user.reg yet); empty when it may.
    virtual std::string PlaceRefusal() const = 0;
    // True when the override goes into a Wine prefix's registry (under Wine, or into user.reg).
    virtual bool WritesWineRegistry(const WineSetting& wine) const = 0;
    // Where the override was written, for "The override was written to ...".
    virtual std::string RegistryPlaceText(const WineSetting& wine) const = 0;
    // The folder as the store of shared overrides lists it: as Wine names it in this prefix.
    virtual std::string StoreFolderName(const std::filesystem::path& folder) const = 0;
    // The command that runs this checker, for the texts ("anyaspect-check", "./anyaspect-check").
    virtual std::string CheckerCommand() const = 0;
    // The folder of the running checker.
    virtual std::filesystem::path CheckerFolder() const = 0;

    // --- files ---
    // `relative` ('\' between names: "scripts\\anyaspect.asi") inside `folder`, each name as
    // the folder holds it when it holds it in another case; a name not there stays as given.
    virtual std::filesystem::path Resolve(const std::filesystem::path& folder,
                                          const std::string& relative) const = 0;
    // When a name on the way to `relative` matches two entries of one folder ignoring case:
    // both, relative to `folder` ("dinput8.dll and DINPUT8.DLL"); else empty.
    virtual std::string CaseClash(const std::filesystem::path& folder,
                                  const std::string& relative) const = 0;
    // The whole file; none when it cannot be read or is larger than any DLL identified.
    virtual std::optional<std::string> ReadFile(const std::filesystem::path& path) const = 0;
    virtual bool Exists(const std::filesystem::path& path) const = 0;
    virtual bool IsFolder(const std::filesystem::path& path) const = 0;
    virtual std::vector<FolderEntry> List(const std::filesystem::path& folder) const = 0;
    // Each returns empty, or the error.
    virtual std::string CreateFolder(const std::filesystem::path& path) = 0;
    // Writes under path + kTemporarySuffix, flushes, then renames into place, never over a file.
    virtual std::string WriteNewFile(const std::filesystem::path& path,
                                     const std::string& bytes) = 0;
    // Never over a file.
    virtual std::string Rename(const std::filesystem::path& from,
                               const std::filesystem::path& to) = 0;
    virtual std::string Delete(const std::filesystem::path& path) = 0;
    // Removes the folder when it is empty; else nothing.
    virtual void RemoveEmptyFolder(const std::filesystem::path& path) = 0;
    // Empty when a file can be created in `folder`; else why not, and what to do.
    virtual std::string WriteRefusal(const std::filesystem::path& folder) = 0;

    // --- registry: keys relative to HKEY_CURRENT_USER ("Software\\Wine\\DllOverrides") ---
    virtual std::optional<RegistryData> ReadValue(const std::string& key,
                                                  const std::string& name) const = 0;
    // Sets the value, or deletes it when `data` is none (an absent value or key is then no
    // failure; setting a value of an absent key is).
    virtual std::string WriteValue(const std::string& key, const std::string& name,
                                   const std::optional<RegistryData>& data) = 0;
    virtual bool KeyExists(const std::string& key) const = 0;
    virtual std::string CreateKey(const std::string& key) = 0;
    // Deletes the key when it holds no value and no key; true when it did.
    virtual bool RemoveKeyIfEmpty(const std::string& key) = 0;
    // Deletes what a change of the registry that was cut short left beside it (Linux: the
    // temporary file of user.reg); nothing to do on Windows.
    virtual void DeleteRegistryLeftovers() = 0;

    // --- the install record: its header written under a temporary name and renamed into
    // place, then entries appended, each flushed ---
    virtual std::string CreateRecord(const std::filesystem::path& path,
                                     const std::string& header) = 0;
    virtual std::string AppendRecord(const std::string& text) = 0;
    virtual void CloseRecord() = 0;
    virtual bool RecordOpen() const = 0;
};

// The system of this build for the place the context names.
std::unique_ptr<InstallSystem> OpenInstallSystem(const InstallContext& context);

}  // namespace aa::check
