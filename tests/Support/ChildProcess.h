#pragma once
// Runs programs for end-to-end tests: bounded in time, output collected, and
// killed (with their process group) if a test leaves them behind.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test
{
struct ProgramResult
{
    bool m_Exited = false;  // false when it had to be killed at the time limit
    int m_ExitCode = -1;
    int m_Signal = 0;
    std::string m_Output;       // standard output, and standard error unless kept apart
    std::string m_ErrorOutput;  // standard error when kept apart
};

enum class ErrorOutput
{
    e_Merged,  // into m_Output, in the order written
    e_Apart,   // into m_ErrorOutput, for programs whose two outputs mean different things
};

// Extra environment entries are "NAME=value"; everything else is inherited.
ProgramResult RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         std::chrono::milliseconds limit, ErrorOutput errorOutput = ErrorOutput::e_Merged);

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program in a process group of its own; output goes to outputFile
    // (or /dev/null when empty).
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
               const std::string& outputFile = {});
    bool IsRunning();
    // Sends the signal and waits up to the limit for the exit; true when it exited.
    bool Stop(int signalNumber, std::chrono::milliseconds limit);
    bool Wait(std::chrono::milliseconds limit);
    pid_t Pid() const { return m_Pid; }
    int ExitCode() const { return m_ExitCode; }

private:
    pid_t m_Pid = -1;
    int m_ExitCode = -1;
    bool m_Reaped = false;
};
}  // namespace test
