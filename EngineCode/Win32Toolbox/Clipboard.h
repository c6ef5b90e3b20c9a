#pragma once
// The clipboard's text. The window toolkit installs the desktop's clipboard;
// without one (no display) the text is kept in the process.

#include <functional>
#include <string>

namespace cv
{
bool CopyTextToClipboard(const std::string& text);
// False when the clipboard holds no text.
bool ReadClipboardText(std::string& text);

struct ClipboardProvider
{
    std::function<bool(const std::string& text)> m_Copy;
    std::function<bool(std::string& text)> m_Read;
};
// An empty provider goes back to the process's own clipboard.
void SetClipboardProvider(ClipboardProvider provider);
}  // namespace cv
