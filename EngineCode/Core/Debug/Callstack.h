#pragma once
// Call stacks of failing threads: the frame addresses, their symbolised text and an
// identifier that is the same for the same call stack in every run.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Crypt/md5.h"
#include "Debug/ErrorReport.h"

namespace cv
{
constexpr size_t CALLSTACK_MaxFrames = 2048;
// The identifier of a call stack without any symbolised frame: the digest of nothing.
constexpr const char* CALLSTACK_EmptyIdentifier = "D41D8CD98F00B204E9800998ECF8427E";

struct CallStackContext
{
    uintptr_t m_Frames[CALLSTACK_MaxFrames];
    uint32_t m_FrameCount = 0;
    // One line per frame, each preceded by a line feed.
    std::string m_Text;
    // 32 upper-case hexadecimal digits.
    std::string m_Identifier;
    // Empty when no minidump was written.
    std::string m_MinidumpPath;
    // The stopped thread's state for a crash; null to walk the calling thread.
    const ExceptionContext* m_Exception = nullptr;
    // Only the calling thread can be walked here.
    uint64_t m_Thread = REPORT_CallingThread;
};

// Prepares symbolisation; the symbol tables are read on first use. Once per process: a
// second call is reported as an assertion.
bool InitCallStacks();
bool AreCallStacksInitialized();
// Walks the thread (from the signal's context when there is one), symbolises every
// frame and derives the identifier. False when nothing could be walked; the
// identifier is then that of an empty call stack.
bool CaptureCallStack(CallStackContext& context);
// "[0x%p] name + 0x%x" (then " in file line N" when known), feeding the digest with
// the name and the displacement; "[0x%p] Symbol not found. (%d)" otherwise.
std::string SymbolizeFrame(uintptr_t address, Md5Context& digest);
}  // namespace cv
