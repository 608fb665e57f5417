// Runs a test program in a folder laid out as a player lays out a game with the release's files:
// a fresh folder (any characters in its name) under the temporary directory, with copies of
// build files and text files at relative paths, the program started there, its standard output
// captured and parsed. The program inherits this process's Wine DLL overrides: Wine takes them
// from the Unix environment that the first process of a run was started with, never from a
// Windows parent's environment block. Windows only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/host_runner.h"

namespace aa::test {

struct LayoutRun {
    std::wstring folderName;                                   // created under the temporary folder
    std::vector<std::wstring> folders;                         // relative, created before the files
    std::vector<std::pair<std::string, std::wstring>> copies;  // build path -> relative path
    std::vector<std::pair<std::string, std::wstring>> texts;   // contents -> relative path
    std::wstring program;                                      // relative path of the executable
    std::vector<std::wstring> args;
    unsigned timeoutMs = 30000;
};

// Lays the folder out, runs the program, removes the folder; never throws for a failing program.
HostRunResult RunLayout(const LayoutRun& run);

// Runs every layout, several at a time; results in order.
std::vector<HostRunResult> RunLayouts(const std::vector<LayoutRun>& runs);

}  // namespace aa::test
