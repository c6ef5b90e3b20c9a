/*
 * Converts between UTF-8 and UTF-16 for Windows API calls and turns error codes into UTF-8 text.
 * Each conversion calls the API twice: first with no buffer to learn the length, then to fill a
 * string of exactly that size. Empty input or a failed conversion gives an empty string.
 */
#ifndef _WIN32
#error "WideText.Windows.cpp is built on Windows only"
#endif

#include "Common/WideText.h"

#include <windows.h>

namespace standin
{
std::wstring WideFromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    // Because the input length is given explicitly, the count excludes any terminating null, and
    // the result holds none.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::wstring WindowsPath(const std::string& path)
{
    std::wstring wide = WideFromUtf8(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

std::string SystemErrorText(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
    // buffer, hence the cast of &buffer and the LocalFree below.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr)
        text = Utf8FromWide(std::wstring_view(buffer, length));
    if (buffer != nullptr)
        ::LocalFree(buffer);
    // Strips the trailing CR, LF, blanks and full stops, so the text can sit inside a longer
    // sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "error " + std::to_string(code);
    return text;
}
}  // namespace standin
