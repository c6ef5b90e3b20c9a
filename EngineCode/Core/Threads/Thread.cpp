/*
 * Keeps each thread's name in a thread-local string, and two process-wide function pointers that
 * crash handling sets and SetCurrentThreadName applies each time a thread names itself. A thread
 * that names itself before those setters run gets neither the terminate handler nor the hook.
 * Sleeping and the kernel thread id are separate helpers.
 */
#include "Threads/Thread.h"

#include <atomic>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace cv
{
namespace
{
thread_local std::string t_ThreadName;
std::atomic<TerminateHandler> g_TerminateHandler{nullptr};
std::atomic<ThreadNamedHook> g_NamedHook{nullptr};
}  // namespace

void SetThreadTerminateHandler(TerminateHandler handler)
{
    g_TerminateHandler.store(handler);
}

void SetThreadNamedHook(ThreadNamedHook hook)
{
    g_NamedHook.store(hook);
}

void SetCurrentThreadName(const char* name)
{
    t_ThreadName = name != nullptr ? name : "";
    if (TerminateHandler handler = g_TerminateHandler.load())
        std::set_terminate(handler);
    if (ThreadNamedHook hook = g_NamedHook.load())
        hook();
    // The kernel keeps at most 15 bytes of a thread's name.
    char shortName[16] = {};
    // copy writes at most 15 bytes and adds no terminator; the zeroed array supplies it. For
    // example, "DedicatedServerWorker" reaches the kernel as "DedicatedServer".
    t_ThreadName.copy(shortName, sizeof(shortName) - 1);
    pthread_setname_np(pthread_self(), shortName);
}

const std::string& GetCurrentThreadName()
{
    return t_ThreadName;
}

void ThreadSleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left back into wait, so each pass sleeps only the rest.
    while (nanosleep(&wait, &wait) != 0)
    {
        // Interrupted by a signal: sleep the rest.
    }
}

uint64_t GetCurrentThreadId()
{
    // The system call runs once per thread, on its first call; later calls return the cached id.
    static thread_local const uint64_t s_Tid = static_cast<uint64_t>(::syscall(SYS_gettid));
    return s_Tid;
}
}  // namespace cv
