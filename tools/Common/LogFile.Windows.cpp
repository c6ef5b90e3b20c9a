#ifndef _WIN32
#error "LogFile.Windows.cpp is built on Windows only"
#endif

#include "Common/LogFile.h"

#include "Common/FileUtils.h"
#include "Common/WideText.h"

#include <windows.h>

namespace standin
{
LogFile::~LogFile()
{
    Close();
}

bool LogFile::Open(const std::string& path, LogOpenMode mode, std::string& error)
{
    Close();
    const std::wstring widePath = WindowsPath(path);
    // Readers (the launcher's log view, tests) may open it meanwhile, also for deleting it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (mode == LogOpenMode::e_StartAnew)
    {
        // Emptying needs write access; appending is then done through a handle of its own.
        const HANDLE emptied = ::CreateFileW(widePath.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (emptied == INVALID_HANDLE_VALUE)
        {
            error = "cannot open log '" + path + "': " + LastErrorText();
            return false;
        }
        ::CloseHandle(emptied);
    }
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end, as O_APPEND.
    const HANDLE file = ::CreateFileW(widePath.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = "cannot open log '" + path + "': " + LastErrorText();
        return false;
    }
    m_File = reinterpret_cast<intptr_t>(file);
    return true;
}

void LogFile::Append(const std::string& line)
{
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0)
    {
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(m_File), data, static_cast<DWORD>(left), &written, nullptr) || written == 0)
            return;
        data += written;
        left -= written;
    }
}

void LogFile::Close()
{
    if (m_File != LOGFILE_Closed)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_File));
    m_File = LOGFILE_Closed;
}
}  // namespace standin
