/*
 * Uses a self-pipe: OnSignal writes the signal's number as one byte into g_Pipe, and the g_Watcher
 * thread reads the bytes and calls the callback it copies from g_Callback under g_Lock.
 * StartSignalWatcher creates the pipe and the thread before it installs the handlers.
 * StopSignalWatcher restores the default handlers before it sends the byte 0 that ends the thread.
 */
#ifndef __linux__
#error "SignalWatcher.Linux.cpp is built on Linux only"
#endif

#include "Win32Toolbox/SignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Threads/Thread.h"

namespace cv
{
namespace
{
int g_Pipe[2] = {-1, -1};
std::mutex g_Lock;
SignalCallback g_Callback;
std::thread g_Watcher;

void OnSignal(int signalNumber)
{
    // write may change errno; restoring it leaves the interrupted code's errno as it was.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_Pipe[1], &byte, 1);
    errno = savedErrno;
}

void WatchSignals(int readFd)
{
    SetCurrentThreadName("Signal Watcher Thread");
    unsigned char byte = 0;
    for (;;)
    {
        const ssize_t got = ::read(readFd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // The byte 0 (or a closed pipe) asks the watcher to end.
        if (got <= 0 || byte == 0)
            break;
        // The callback is copied under the lock and called outside it, so a callback may call
        // StartSignalWatcher to replace itself without a deadlock.
        SignalCallback callback;
        {
            std::lock_guard<std::mutex> lock(g_Lock);
            callback = g_Callback;
        }
        if (callback)
            callback(byte);
    }
    ::close(readFd);
}
}  // namespace

bool StartSignalWatcher(SignalCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(g_Lock);
        g_Callback = std::move(callback);
    }
    if (g_Watcher.joinable())
        return true;
    // O_CLOEXEC keeps the pipe's ends out of programs this process starts.
    if (::pipe2(g_Pipe, O_CLOEXEC) != 0)
        return false;
    g_Watcher = std::thread(WatchSignals, g_Pipe[0]);
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    return true;
}

void StopSignalWatcher()
{
    if (!g_Watcher.joinable())
        return;
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    // The handlers are reset first, so no signal writes into the pipe once its write end is
    // closed; the watcher closes the read end itself after reading this byte.
    const unsigned char stop = 0;
    [[maybe_unused]] const ssize_t written = ::write(g_Pipe[1], &stop, 1);
    g_Watcher.join();
    ::close(g_Pipe[1]);
    g_Pipe[0] = g_Pipe[1] = -1;
    std::lock_guard<std::mutex> lock(g_Lock);
    g_Callback = nullptr;
}
}  // namespace cv
