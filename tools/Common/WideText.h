#pragma once
// Text as the Windows API takes it: UTF-16 to and from the UTF-8 the stand-ins use
// everywhere else, and the system's message for an error code. Used by the Windows
// platform files only.

#include <string>
#include <string_view>

namespace standin
{
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// A path in the form the Windows API prefers: '\' between folders.
std::wstring WindowsPath(const std::string& path);

// The system's text for an error code of GetLastError or WSAGetLastError, without its
// line break; the code itself when the system has no text for it.
std::string SystemErrorText(unsigned long code);
}  // namespace standin
