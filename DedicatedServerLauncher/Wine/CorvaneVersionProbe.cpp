// CorvaneVersionProbe.exe: reads the version of a Windows build of the game's engine
// library. The launcher on Linux cannot load a Windows DLL itself, so it runs this small
// Windows program under Wine and reads its output:
//
//     CorvaneVersionProbe.exe <path of Corvane.dll>
//
// The path may be a Windows path (Z:\srv\game\...\Corvane.dll) or, under Wine, a Unix
// path (/srv/game/.../Corvane.dll). For every record with both a key and a value it prints
// one line "key=value\n"; CR and LF in keys and values, and '=' in keys, become blanks,
// so that every line splits at its first '='. Exit codes: 0 printed (perhaps nothing),
// 1 wrong command line or output not written, 2 the library cannot be loaded,
// 3 an export is missing. Reasons go to standard error.
//
// Built with MinGW-w64 only (tools/WindowsBuild), never by the Linux build.

#ifndef _WIN32
#error "CorvaneVersionProbe.cpp is a Windows program"
#endif

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace
{
constexpr int PROBE_ExitPrinted = 0;
constexpr int PROBE_ExitUsage = 1;
constexpr int PROBE_ExitCannotLoad = 2;
constexpr int PROBE_ExitMissingExport = 3;

// The library's records, as its exports hand them over; the library owns the array
// until it is given back.
struct DebugVersionRecord
{
    const char* m_Key;
    const char* m_Value;
};
using GetDebugVersionInformationFunction = int (*)(DebugVersionRecord**);
using FreeDebugVersionInformationFunction = void (*)(DebugVersionRecord*);

// Wine's own conversion of a Unix path to the Windows path of the same file (kernel32);
// absent on Windows. The result is on the process heap.
using WineDosFileNameFunction = WCHAR* (*)(const char* unixPath);

std::string Utf8FromWide(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string ErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? Utf8FromWide(std::wstring(buffer, length)) : std::string();
    if (buffer != nullptr)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

// A Unix path goes through Wine's mapping of drives, so it names the same file whatever
// the current drive is; "/x" alone would be read below the current drive's root.
std::wstring WindowsPathOf(const std::wstring& path)
{
    if (path.empty() || path.front() != L'/')
        return path;
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    const auto toDos = kernel32 == nullptr ? nullptr
                                           : reinterpret_cast<WineDosFileNameFunction>(
                                                 reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_dos_file_name")));
    if (toDos == nullptr)
        return path;
    WCHAR* converted = toDos(Utf8FromWide(path).c_str());
    if (converted == nullptr)
        return path;
    std::wstring result = converted;
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

// LOAD_WITH_ALTERED_SEARCH_PATH wants a full path: the library's own folder is then
// searched for the libraries it needs, as when the game loads it.
std::wstring FullPathOf(const std::wstring& path)
{
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length)
        return path;
    full.resize(written);
    return full;
}

// Line breaks would split a record in two, and '=' in a key would move the split.
void AppendCleaned(std::string& line, const char* text, bool isKey)
{
    for (const char* c = text; *c != '\0'; ++c)
        line.push_back(*c == '\r' || *c == '\n' || (isKey && *c == '=') ? ' ' : *c);
}

bool PrintRecords(const DebugVersionRecord* records, int count)
{
    std::string output;
    for (int i = 0; records != nullptr && i < count; ++i)
    {
        if (records[i].m_Key == nullptr || records[i].m_Value == nullptr)
            continue;
        AppendCleaned(output, records[i].m_Key, true);
        output.push_back('=');
        AppendCleaned(output, records[i].m_Value, false);
        output.push_back('\n');
    }
    return std::fwrite(output.data(), 1, output.size(), stdout) == output.size() && std::fflush(stdout) == 0;
}

bool ReadArguments(std::wstring& libraryPath)
{
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        return false;
    const bool one = count == 2 && arguments[1][0] != L'\0';
    if (one)
        libraryPath = arguments[1];
    ::LocalFree(arguments);
    return one;
}
}  // namespace

int main()
{
    // "\n" stays one byte: the launcher reads the lines on Linux.
    _setmode(_fileno(stdout), _O_BINARY);

    std::wstring argument;
    if (!ReadArguments(argument))
    {
        std::fprintf(stderr, "Usage: CorvaneVersionProbe.exe <path of Corvane.dll>\n");
        return PROBE_ExitUsage;
    }
    const std::wstring path = FullPathOf(WindowsPathOf(argument));
    const std::string shownPath = Utf8FromWide(argument);

    // No message box for a library that is missing or broken: nobody would click it away.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr)
    {
        const DWORD error = ::GetLastError();
        std::fprintf(stderr, "CorvaneVersionProbe: cannot load '%s': %s\n", shownPath.c_str(), ErrorText(error).c_str());
        return PROBE_ExitCannotLoad;
    }
    const auto getVersion = reinterpret_cast<GetDebugVersionInformationFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library, "GetDebugVersionInformation")));
    const auto freeVersion = reinterpret_cast<FreeDebugVersionInformationFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library, "FreeDebugVersionInformation")));
    if (getVersion == nullptr || freeVersion == nullptr)
    {
        std::fprintf(stderr, "CorvaneVersionProbe: '%s' does not export %s\n", shownPath.c_str(),
                     getVersion == nullptr ? "GetDebugVersionInformation" : "FreeDebugVersionInformation");
        ::FreeLibrary(library);
        return PROBE_ExitMissingExport;
    }

    DebugVersionRecord* records = nullptr;
    const int count = getVersion(&records);
    const bool printed = PrintRecords(records, count);
    if (records != nullptr)
        freeVersion(records);
    ::FreeLibrary(library);
    if (!printed)
    {
        std::fprintf(stderr, "CorvaneVersionProbe: cannot write the version to standard output\n");
        return PROBE_ExitUsage;
    }
    return PROBE_ExitPrinted;
}
