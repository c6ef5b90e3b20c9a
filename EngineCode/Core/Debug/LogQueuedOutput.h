#pragma once
// One queued log entry: formatted on the calling thread, written by the output thread.

#include <cstdint>

#include <fmt/format.h>

#include "Debug/LogTypes.h"
#include "Time.h"

namespace cv
{
struct LogQueuedOutput
{
    static constexpr size_t MESSAGE_InlineSize = 500;

    PreciseTime m_Time = 0;  // UTC, 100 ns ticks since 1601
    fmt::basic_memory_buffer<char, MESSAGE_InlineSize> m_Message;
    LogQueuedOutput* m_Next = nullptr;
    DebugLevel m_Debuglevel = e_Info0;
    CodeNames m_Category = e_Root;
    uint64_t m_ThreadId = 0;
};
}  // namespace cv
