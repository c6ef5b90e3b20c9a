#pragma once
// A service program from tools/ (PortTestService, BugReportReceiver) started for a test on
// 127.0.0.1 with a port of its own choice, which it names on the first line of its output.

#include "Support/ChildProcess.h"
#include "Support/TestSupport.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace test
{
class ServiceProcess
{
public:
    // `program` is a file name in BinDir(); `arguments` follow "--listen 127.0.0.1:0".
    // True once the service has named its port (within a few seconds).
    bool Start(const std::string& program, const std::vector<std::string>& arguments = {});
    uint16_t Port() const { return m_Port; }
    // Standard output and standard error so far.
    std::string Output() const;
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;
    // SIGTERM; true when the service exited with code 0 within the limit.
    bool StopCleanly(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    bool IsRunning() { return m_Process.IsRunning(); }
    pid_t Pid() const { return m_Process.Pid(); }

private:
    TempFolder m_OutputFolder;
    ChildProcess m_Process;  // killed with its group if a test leaves it running
    uint16_t m_Port = 0;
};
}  // namespace test
