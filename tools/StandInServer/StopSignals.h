#pragma once
// The requests to stop that reach the server from outside: signals on Linux (SIGTERM,
// SIGINT, SIGHUP), console control events on Windows (Ctrl+C, which Wine makes of SIGINT,
// Ctrl+Break, the console's closing). They wait to be taken from the server's loop,
// which wakes up for them like for a socket.

#include "Common/Socket.h"

#include <string>
#include <vector>

namespace standin
{
struct StopRequest
{
    std::string m_Description;  // for the log: "SIGTERM from pid 42", "Ctrl+C event"
    bool m_Ignorable = false;   // the launcher's ordinary stop request, which IgnoreStopRequest ignores
};

class StopSignals
{
public:
    StopSignals() = default;
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Starts catching the requests; false, with the reason, when they cannot be caught.
    bool Open(std::string& error);
    // Readable while requests are waiting: add it to WaitForSockets.
    SocketId WaitHandle() const { return m_Readable.Get(); }
    // The requests that arrived since the last call, oldest first.
    std::vector<StopRequest> Take();

private:
    UniqueSocket m_Readable;  // a signalfd on Linux; a loopback datagram socket on Windows
};
}  // namespace standin
