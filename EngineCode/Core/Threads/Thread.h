#pragma once
// Every thread the system starts names itself first; every sleep goes through ThreadSleep.

#include <cstdint>
#include <string>

namespace cv
{
// Stores the name for the calling thread, installs the process's terminate handler
// for it and tells debuggers and tools (/proc/<pid>/task/<tid>/comm) the name.
void SetCurrentThreadName(const char* name);
// The calling thread's name; empty until it named itself.
const std::string& GetCurrentThreadName();
// Suspends the calling thread; 0 gives up the rest of the time slice.
void ThreadSleep(uint32_t milliseconds);
// The operating system's id of the calling thread (the kernel's tid).
uint64_t GetCurrentThreadId();

// The handler SetCurrentThreadName installs; crash handling sets it once at start-up.
using TerminateHandler = void (*)();
void SetThreadTerminateHandler(TerminateHandler handler);
// Runs on every thread that names itself; crash handling prepares the thread there.
using ThreadNamedHook = void (*)();
void SetThreadNamedHook(ThreadNamedHook hook);
}  // namespace cv
