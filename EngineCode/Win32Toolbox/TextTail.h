#pragma once
// How much of a growing text a view keeps: the newest bytes up to a limit, starting
// at a line start.

#include <cstddef>
#include <string_view>

namespace cv
{
// Where the kept part of the text begins when at most maxBytes of its end may stay:
// the first line start at or after the cut. When the newest line alone is longer than
// maxBytes, its last bytes stay, starting at a UTF-8 character boundary.
size_t TextTailStart(std::string_view text, size_t maxBytes);
}  // namespace cv
