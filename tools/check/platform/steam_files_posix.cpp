/*
 * Answers folder and file queries straight from the disk through std::filesystem. Failures travel
 * in the result: nullopt for a folder, a status for a file, with error codes used instead of the
 * throwing overloads. Nothing is cached, so a later call sees the disk as it is then.
 */
#include "tools/check/platform/steam_files_posix.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace aa::check {

std::optional<std::string> RealSteamFiles::RealFolder(const std::string& path) const
{
    std::error_code error;
    // Also false when the path is missing or can't be examined, so `error` needs no check of its
    // own here.
    if (!std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? std::nullopt : std::optional<std::string>(real.string());
}

std::optional<std::vector<std::string>> RealSteamFiles::List(const std::string& folder) const
{
    std::error_code error;
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(folder, error);
    // A failed increment sets `error` and ends the loop; the names gathered so far are then
    // dropped, so a partial listing never passes for a whole one.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return error ? std::nullopt : std::optional<std::vector<std::string>>(names);
}

FileText RealSteamFiles::Read(const std::string& path, size_t maxBytes) const
{
    FileText file;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return file;
    }
    if (!std::filesystem::is_regular_file(status)) {
        file.status = FileText::Status::Unreadable;
        return file;
    }
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        file.status = FileText::Status::Unreadable;
        return file;
    }
    // Checked before opening, so an oversized file isn't loaded; exactly maxBytes is still
    // accepted.
    if (size > maxBytes) {
        file.status = FileText::Status::TooLarge;
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.status = FileText::Status::Unreadable;
        return file;
    }
    file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.status = in.bad() ? FileText::Status::Unreadable : FileText::Status::Read;
    if (file.status != FileText::Status::Read) {
        file.text.clear();
    }
    return file;
}

}  // namespace aa::check
