// Real PE files that no one here wrote: every i386 .dll and .exe that Wine installs. None is a
// game this plug-in knows, so each must map and be judged "unknown" (2) or be refused as
// unreadable (3), without a crash (this runs under AddressSanitizer).
//   wine_files_test <folder> <shard> <shards>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/check/model/check_report.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: wine_files_test <folder> <shard> <shards>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const size_t shard = std::strtoul(argv[2], nullptr, 10);
    const size_t shards = std::strtoul(argv[3], nullptr, 10);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".dll" || ext == ".exe")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.size() < 100) {
        std::fprintf(stderr, "FAIL: only %zu PE files in %s: is wine32 installed?\n", files.size(),
                     argv[1]);
        return 1;
    }
    size_t checked = 0, unknown = 0, unreadable = 0, wrong = 0;
    for (size_t i = shard; i < files.size(); i += shards) {
        std::ifstream in(files[i], std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        const aa::check::MapResult mapped = aa::check::MapPeFile(bytes);
        ++checked;
        if (!mapped.ok) {
            ++unreadable;
            continue;
        }
        const aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
        if (report.verdict == aa::check::Verdict::UnknownHost) {
            ++unknown;
        } else {
            ++wrong;
            std::fprintf(stderr, "FAIL: %s judged %d, not an unknown host\n", files[i].c_str(),
                         static_cast<int>(report.verdict));
        }
    }
    std::printf("%zu files: %zu unknown host, %zu unreadable, %zu misjudged\n", checked, unknown,
                unreadable, wrong);
    return wrong == 0 ? 0 : 1;
}
