#ifndef _WIN32
#error "StopSignals.Windows.cpp is built on Windows only"
#endif

#include "StandInServer/StopSignals.h"

#include "Common/WideText.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>

namespace standin
{
namespace
{
struct ControlEvent
{
    DWORD m_Type;
    const char* m_Description;
    bool m_Ignorable;
};

// Ctrl+C is what the launcher sends (under Wine as SIGINT); Ctrl+Break still stops a
// server that ignores it, as SIGINT does on Linux.
const ControlEvent s_Events[] = {
    {CTRL_C_EVENT, "Ctrl+C event", true},
    {CTRL_BREAK_EVENT, "Ctrl+Break event", false},
    {CTRL_CLOSE_EVENT, "console close event", false},
    {CTRL_LOGOFF_EVENT, "logoff event", false},
    {CTRL_SHUTDOWN_EVENT, "shutdown event", false},
};
constexpr size_t s_EventCount = sizeof(s_Events) / sizeof(s_Events[0]);

// The system ends the process when the handler of these returns; the server's loop
// saves and exits within this time.
constexpr DWORD SIGNALS_EndingGraceMs = 10000;

// The handler runs on a thread the system makes for it: it counts the event and wakes
// the loop with a datagram to the loop's own socket.
std::atomic<unsigned> g_Pending[s_EventCount];
std::atomic<SOCKET> g_WakeSender{INVALID_SOCKET};

BOOL WINAPI OnConsoleControl(DWORD type)
{
    for (size_t i = 0; i < s_EventCount; ++i)
    {
        if (s_Events[i].m_Type != type)
            continue;
        g_Pending[i].fetch_add(1);
        const char wake = 1;
        ::send(g_WakeSender.load(), &wake, 1, 0);
        if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
            ::Sleep(SIGNALS_EndingGraceMs);
        return TRUE;
    }
    return FALSE;
}

std::string SocketFailure(const char* what)
{
    return std::string("Cannot watch the console control events: ") + what + ": " + LastSocketErrorText();
}
}  // namespace

StopSignals::~StopSignals()
{
    if (!m_Readable.IsValid())
        return;
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    const SOCKET sender = g_WakeSender.exchange(INVALID_SOCKET);
    if (sender != INVALID_SOCKET)
        ::closesocket(sender);
}

bool StopSignals::Open(std::string& error)
{
    UniqueSocket receiver = OpenUdpSocket("127.0.0.1", 0, error);
    if (!receiver.IsValid())
    {
        error = "Cannot watch the console control events: " + error;
        return false;
    }
    sockaddr_in address{};
    int length = sizeof(address);
    if (::getsockname(static_cast<SOCKET>(receiver.Get()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        error = SocketFailure("getsockname");
        return false;
    }
    UniqueSocket sender = OpenUdpSocket("127.0.0.1", 0, error);
    if (!sender.IsValid() || ::connect(static_cast<SOCKET>(sender.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        error = sender.IsValid() ? SocketFailure("connect") : "Cannot watch the console control events: " + error;
        return false;
    }
    g_WakeSender.store(static_cast<SOCKET>(sender.Get()));
    // A parent may have started us with Ctrl+C turned off; we want it delivered here.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE))
    {
        g_WakeSender.store(INVALID_SOCKET);
        error = "Cannot watch the console control events: " + SystemErrorText(::GetLastError());
        return false;
    }
    // The sender now belongs to the handler until the destructor takes it back.
    (void)sender.Release();
    m_Readable = std::move(receiver);
    return true;
}

std::vector<StopRequest> StopSignals::Take()
{
    char drained[64];
    size_t got = 0;
    while (ReceiveSome(m_Readable.Get(), drained, sizeof(drained), got) == TransferResult::e_Done)
    {
    }
    std::vector<StopRequest> requests;
    for (size_t i = 0; i < s_EventCount; ++i)
        for (unsigned count = g_Pending[i].exchange(0); count > 0; --count)
            requests.push_back({s_Events[i].m_Description, s_Events[i].m_Ignorable});
    return requests;
}
}  // namespace standin
