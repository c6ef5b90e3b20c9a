#pragma once
// Reading the small text files of /proc and /etc, for the Linux platform files of
// this folder. Such files report a size of 0, so they are read until their end.

#include <cstddef>
#include <string>

namespace cv
{
// Reads the whole file into text (at most limit bytes). False when it cannot be
// opened or read, or is larger than the limit; nothing is logged, because a /proc
// file of a process that has just ended is gone, which is no error.
// outError, when given, receives the errno value of the failure (EFBIG when too large).
bool ReadProcFile(const std::string& path, std::string& text, size_t limit = 1024 * 1024, int* outError = nullptr);
}  // namespace cv
