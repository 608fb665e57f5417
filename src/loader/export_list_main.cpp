// loader-export-list <dll file> <nm output of the import library> <dll name>: prints the
// export list of one proxy name (the generator script commits it). Fails on data exports, which
// a jump stub cannot stand for, and on an export with neither argument bytes nor a reason why
// they are unknown.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loader/export_list.h"

namespace {

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: loader-export-list <dll> <nm output> <name>\n");
        return 2;
    }
    const std::string bytes = ReadFile(argv[1]);
    const aa::loader::ExportTable table = aa::loader::ReadExportTable({bytes.begin(), bytes.end()});
    if (!table.ok || table.entries.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], table.ok ? "no exports" : table.error.c_str());
        return 1;
    }
    for (const aa::loader::ExportEntry& e : table.entries) {
        if (e.data) {
            std::fprintf(stderr, "%s: ordinal %u (%s) is a data export\n", argv[1], e.ordinal,
                         e.name.c_str());
            return 1;
        }
    }
    const auto argBytes = aa::loader::DecoratedArgBytes(ReadFile(argv[2]));
    const auto list = aa::loader::MakeList(argv[3], table, argBytes);
    for (const aa::loader::ListedExport& e : list) {
        if (e.forwarder.empty() && !e.argBytes && e.note.empty()) {
            std::fprintf(stderr,
                         "%s: ordinal %u (%s) has no declared argument bytes and no reason why "
                         "(UnknownReason in export_list.cpp)\n",
                         argv[1], e.ordinal, e.name.c_str());
            return 1;
        }
    }
    std::fputs(aa::loader::FormatList(list).c_str(), stdout);
    return 0;
}
