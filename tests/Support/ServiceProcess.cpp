#include "Support/ServiceProcess.h"

#include <csignal>
#include <charconv>

namespace test
{
bool ServiceProcess::Start(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> commandLine = {BinDir() + "/" + program, "--listen", "127.0.0.1:0"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    if (m_OutputFolder.Path().empty() || !m_Process.Start(commandLine, {}, m_OutputFolder / "output.txt"))
        return false;
    std::string firstLine;
    // Waits up to 5 seconds for the first newline. A service that exits without one ends the wait
    // early, and the empty first line then fails the prefix check.
    const bool named = WaitFor(
        [&] {
            const std::string output = Output();
            const size_t end = output.find('\n');
            if (end == std::string::npos)
                return !m_Process.IsRunning();
            firstLine = output.substr(0, end);
            return true;
        },
        std::chrono::milliseconds(5000));
    const std::string prefix = "127.0.0.1:";
    if (!named || firstLine.compare(0, prefix.size(), prefix) != 0)
        return false;
    unsigned port = 0;
    const char* begin = firstLine.data() + prefix.size();
    const char* end = firstLine.data() + firstLine.size();
    const auto [stop, error] = std::from_chars(begin, end, port);
    if (error != std::errc() || stop != end || port == 0 || port > 65535)
        return false;
    m_Port = static_cast<uint16_t>(port);
    return true;
}

std::string ServiceProcess::Output() const
{
    return ReadFile(m_OutputFolder / "output.txt");
}

bool ServiceProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const
{
    return WaitFor([&] { return Output().find(text) != std::string::npos; }, limit);
}

bool ServiceProcess::StopCleanly(std::chrono::milliseconds limit)
{
    // The exit code is checked only when Stop reports that the process ended within the limit.
    return m_Process.Stop(SIGTERM, limit) && m_Process.ExitCode() == 0;
}
}  // namespace test
