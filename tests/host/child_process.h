// A test program started as a child process of its own and waited for: the one start-up of
// the runners that start host processes (host_runner.cpp, tests/loader/release_layout.cpp),
// with ANSI or wide paths and arguments.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

#include "host/owned_handle.h"

namespace aa::test {

// One argument as the C runtime splits a command line: as it is when it holds no blank, tab or
// quote, else quoted with each inner quote escaped.
template <class Char>
std::basic_string<Char> QuoteArgument(const std::basic_string<Char>& arg)
{
    const Char special[] = {Char(' '), Char('\t'), Char('"'), Char(0)};
    if (!arg.empty() && arg.find_first_of(special) == std::basic_string<Char>::npos) {
        return arg;
    }
    std::basic_string<Char> quoted(1, Char('"'));
    for (const Char c : arg) {
        if (c == Char('"')) {
            quoted += Char('\\');
        }
        quoted += c;
    }
    quoted += Char('"');
    return quoted;
}

class ChildProcess {
public:
    ChildProcess() = default;  // none started

    // Starts `program` with `args` in `folder`, its standard input, output and error on the
    // given inheritable handles (a null input: none). Started() tells whether it runs.
    template <class Char>
    ChildProcess(const std::basic_string<Char>& program,
                 const std::vector<std::basic_string<Char>>& args,
                 const std::basic_string<Char>& folder, HANDLE input, HANDLE output, HANDLE errors)
    {
        std::basic_string<Char> commandLine = QuoteArgument(program);
        for (const std::basic_string<Char>& arg : args) {
            commandLine += Char(' ');
            commandLine += QuoteArgument(arg);
        }
        PROCESS_INFORMATION process{};
        BOOL started = FALSE;
        if constexpr (std::is_same_v<Char, char>) {
            STARTUPINFOA startup = StandardHandles<STARTUPINFOA>(input, output, errors);
            started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, folder.c_str(), &startup, &process);
        } else {
            STARTUPINFOW startup = StandardHandles<STARTUPINFOW>(input, output, errors);
            started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, folder.c_str(), &startup, &process);
        }
        if (!started) {
            startError_ = GetLastError();
            return;
        }
        process_ = Handle(process.hProcess);
        thread_ = Handle(process.hThread);
        pid_ = process.dwProcessId;
    }

    bool Started() const { return process_.Get() != nullptr; }
    DWORD Pid() const { return pid_; }
    // What CreateProcess failed with when the child did not start.
    DWORD StartError() const { return startError_; }

    // Waits up to timeoutMs; a child still running then is ended (exit code 1) and waited for.
    // True when it had to be ended.
    bool WaitOrEnd(DWORD timeoutMs)
    {
        if (WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_TIMEOUT) {
            return false;
        }
        TerminateProcess(process_.Get(), 1);
        WaitForSingleObject(process_.Get(), INFINITE);
        return true;
    }

    DWORD ExitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(process_.Get(), &code);
        return code;
    }

private:
    // Start-up information that hands the child the three handles.
    template <class Info>
    static Info StandardHandles(HANDLE input, HANDLE output, HANDLE errors)
    {
        Info startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = errors;
        return startup;
    }

    Handle process_;
    Handle thread_;
    DWORD pid_ = 0;
    DWORD startError_ = 0;
};

}  // namespace aa::test
