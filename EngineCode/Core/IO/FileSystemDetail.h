#pragma once
// Helpers the file-system functions share with the file stream and the finder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::detail
{
// Copies a name (up to its first NUL) and normalises it; false when it is empty or
// does not fit an area of areaSize bytes with its terminator.
bool PrepareName(std::string_view name, size_t areaSize, std::string& out);
// A file time given as Unix seconds and nanoseconds, as 100 ns ticks since 1601;
// 0 before that.
uint64_t TicksFromUnixTime(int64_t seconds, int64_t nanoseconds);
bool HasWildcard(std::string_view name);
}  // namespace cv::detail
