// The README's exit-status table against kExitStatusRows: every status, in order, with its
// meaning word for word (the README's backticks aside).
#include "tools/check/model/exit_status.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// Both cells stay text, so that a line that does not parse can still be kept as a row.
struct TableRow {
    std::string status;
    std::string meaning;
};

// The rows "| `<n>` | <meaning> |" of the README's exit-status table.
std::vector<TableRow> ReadmeRows(const char* path)
{
    // A file that does not open yields no lines, hence no rows, and the size check in the test
    // then fails with the path.
    std::ifstream in(path);
    std::vector<TableRow> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.starts_with("| Exit status |")) {
            inTable = true;
            continue;
        }
        if (!inTable || line.starts_with("|---")) {
            continue;
        }
        if (!line.starts_with("| `")) {
            break;
        }
        // The search starts past the opening "| `". In "| `2` | text |" `close` is 4 and `bar` is
        // 5, so the meaning starts at 8 and ends before the final " |".
        const size_t close = line.find('`', 3);
        const size_t bar = line.find(" | ", close);
        if (close == std::string::npos || bar == std::string::npos || !line.ends_with(" |")) {
            // Keeping the line lets the comparison fail with its text shown, where dropping it
            // would only make the count wrong.
            rows.push_back({line, "(not a row of the table)"});
            continue;
        }
        std::string meaning;
        for (char c : line.substr(bar + 3, line.size() - 2 - (bar + 3))) {
            if (c != '`') {
                meaning += c;
            }
        }
        rows.push_back({line.substr(3, close - 3), meaning});
    }
    return rows;
}

TEST(ExitStatus, TheReadmeTableListsEveryStatusAsTheCheckerDoes)
{
    const std::vector<TableRow> readme = ReadmeRows(ANYASPECT_README);
    // This must stop the test: the loop below indexes kExitStatusRows with the README's row
    // numbers.
    ASSERT_EQ(readme.size(), std::size(kExitStatusRows))
        << "rows in the exit-status table of " << ANYASPECT_README;
    for (size_t i = 0; i < readme.size(); ++i) {
        const ExitStatusRow& row = kExitStatusRows[i];
        EXPECT_EQ(readme[i].status, std::to_string(ExitCode(row.status))) << "row " << i;
        EXPECT_EQ(readme[i].meaning, row.meaning)
            << "the meaning of exit status " << ExitCode(row.status);
    }
}

}  // namespace
}  // namespace aa::check
