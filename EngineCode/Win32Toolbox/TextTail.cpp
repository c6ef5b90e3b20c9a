#include "Win32Toolbox/TextTail.h"

namespace cv
{
size_t TextTailStart(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return 0;
    const size_t cut = text.size() - maxBytes;
    // A line starts after a '\n' at cut - 1 or later. A '\n' that ends the text starts
    // only an empty line: keeping nothing would hide the newest line altogether.
    const size_t lineEnd = text.find('\n', cut - 1);
    if (lineEnd != std::string_view::npos && lineEnd + 1 < text.size())
        return lineEnd + 1;
    size_t start = cut;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    return start;
}
}  // namespace cv
