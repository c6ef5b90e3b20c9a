#ifndef _WIN32
#error "ProcessUtils.Windows.cpp is built on Windows only"
#endif

#include "Common/ProcessUtils.h"

#include "Common/FileUtils.h"
#include "Common/WideText.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

namespace standin
{
namespace
{
constexpr UINT PROCESS_CrashExitCode = 3;  // what the C runtime's abort() leaves

// The Linux process id of a Windows program that Wine runs on Linux: Wine maps the
// program into an ordinary Linux process, so the kernel's getpid answers for it.
// Elsewhere (a real Windows, another host of Wine) there is none, and 0 says so.
#if defined(__x86_64__)
long LinuxGetpid()
{
    long result = 39;  // __NR_getpid on x86-64
    __asm__ volatile("syscall" : "+a"(result) : : "rcx", "r11", "memory");
    return result;
}
#else
long LinuxGetpid()
{
    return 0;
}
#endif

using WineHostVersionFunction = void (*)(const char** system, const char** release);

bool RunsUnderWineOnLinux()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return false;
    const auto hostVersion = reinterpret_cast<WineHostVersionFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_host_version")));
    if (hostVersion == nullptr)
        return false;
    const char* system = nullptr;
    const char* release = nullptr;
    hostVersion(&system, &release);
    return system != nullptr && std::strcmp(system, "Linux") == 0;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it
// holds a blank or a quote, backslashes doubled only before a quote.
std::wstring QuotedArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}
}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

std::string OwnProcessIdText()
{
    const std::string windowsId = std::to_string(::GetCurrentProcessId());
    if (!RunsUnderWineOnLinux())
        return "pid " + windowsId;
    return "Windows pid " + windowsId + ", pid " + std::to_string(LinuxGetpid());
}

void DieAtOnce()
{
    ::TerminateProcess(::GetCurrentProcess(), PROCESS_CrashExitCode);
    std::_Exit(static_cast<int>(PROCESS_CrashExitCode));
}

bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments, std::string& error)
{
    const std::wstring widePath = WindowsPath(program);
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        error = attributes == INVALID_FILE_ATTRIBUTES ? LastErrorText() : "it is a folder";
        return false;
    }
    std::wstring commandLine = QuotedArgument(widePath);
    for (const std::string& argument : arguments)
        commandLine += L" " + QuotedArgument(WideFromUtf8(argument));

    // Neither DETACHED_PROCESS nor CREATE_NEW_PROCESS_GROUP: the program shares our
    // console and process group, so a Ctrl+C (under Wine, SIGINT) reaches it as the stop
    // request. It inherits no handles of ours.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(widePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        error = LastErrorText();
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}
}  // namespace standin
