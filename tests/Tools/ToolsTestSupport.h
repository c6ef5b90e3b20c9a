#pragma once
// Fixtures for the stand-in tests: running programs with bounded waits, free loopback
// ports, finding a process by its executable, and a small RCON client.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Support/Processes.h"

namespace test
{
// Starts a program directly (no shell) with the current environment plus `extraEnvironment`
// ("NAME=value", replacing an inherited variable of that name). Its standard output and
// error go to `outputFile` when given, its standard error to `errorFile` instead when
// that is given too. 0 on failure.
pid_t StartProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {},
                   const std::string& outputFile = {}, const std::string& errorFile = {});

// Waits for a child to end; false when it is still running after `limit`.
bool WaitForChild(pid_t pid, std::chrono::milliseconds limit, int& status);

// Starts, waits up to `limit`, and returns the exit code; -1 when it did not exit normally
// in time (it is then killed).
int RunProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
               const std::vector<std::string>& extraEnvironment = {}, const std::string& outputFile = {},
               const std::string& errorFile = {});

// Sends SIGKILL and reaps it, if it is (still) our child.
void KillChild(pid_t pid);

// Ports that were free on 127.0.0.1 a moment ago.
uint16_t FreeTcpPort();
uint16_t FreeUdpPortPair();  // the port and the one after it
uint16_t FreeUdpPort();


bool CanBindUdp(const std::string& address, uint16_t port);
bool CanConnectTcp(const std::string& address, uint16_t port);

struct RconReply
{
    int32_t m_Id = 0;
    int32_t m_Type = 0;
    std::string m_Body;
};

// A blocking RCON client whose every wait is bounded.
class RconTestClient
{
public:
    ~RconTestClient();
    bool Connect(const std::string& address, uint16_t port);
    bool SendRaw(const std::string& bytes);
    bool Send(int32_t id, int32_t type, const std::string& body);
    // False when nothing whole arrived within the limit or the server closed the connection.
    bool Read(RconReply& reply, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // True when the server closes the connection within the limit.
    bool WaitForClose(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

private:
    bool ReadExactly(char* data, size_t size, std::chrono::steady_clock::time_point deadline);
    int m_Fd = -1;
};

std::string EncodeRcon(int32_t id, int32_t type, const std::string& body);
}  // namespace test
