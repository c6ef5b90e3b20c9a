/*
 * Builds crash dump file names and writes the dump through the platform's WriteProcessDump.
 * SetMinidumpLocation must run first: until it stores a folder, WriteMinidump returns false and
 * writes nothing. The folder and base name are state shared under one mutex, read back by
 * GetMinidumpFolder and MakeMinidumpName, and the application version and the time are added to
 * the name outside that lock.
 */
#include "Debug/Minidump.h"

#include <cstdio>
#include <mutex>

#include "Application.h"
#include "Debug/Logger.h"
#include "IO/FileSystem.h"

namespace cv
{
namespace
{
std::mutex g_LocationLock;
std::string g_Folder;
std::string g_BaseName;
}  // namespace

void SetMinidumpLocation(const std::string& folder, const std::string& baseName)
{
    std::lock_guard<std::mutex> lock(g_LocationLock);
    g_Folder = folder;
    // Appends a separator unless one already ends it, so "Dumps" and "Dumps/" both give "Dumps/";
    // an empty folder stays empty, which WriteMinidump reads as not set.
    if (!g_Folder.empty() && g_Folder.back() != '/' && g_Folder.back() != '\\')
        g_Folder += '/';
    g_BaseName = baseName;
}

std::string GetMinidumpFolder()
{
    std::lock_guard<std::mutex> lock(g_LocationLock);
    return g_Folder;
}

std::string MakeMinidumpName(PreciseTime instant)
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_LocationLock);
        name = g_Folder + g_BaseName;
    }
    if (Application* application = Application::GetInstance())
    {
        name += '(';
        name += application->GetVersion();
        name += ')';
    }
    CalendarTime parts;
    BreakDownUtc(instant, parts);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), ".%04u.%02u.%02u %02u.%02u.%02u-%04u.dmp", parts.m_Year, parts.m_Month,
                  parts.m_Day, parts.m_Hour, parts.m_Minute, parts.m_Second, parts.m_Millisecond);
    name += stamp;
    return name;
}

bool WriteMinidump(CallStackContext& context, const ExceptionContext* exception)
{
    // Cleared first, so that every failure below leaves the path empty.
    context.m_MinidumpPath.clear();
    const std::string folder = GetMinidumpFolder();
    if (folder.empty())
        return false;
    const std::string path = MakeMinidumpName(PreciseNow());
    if (!CreateDirectory(GetDirectoryPart(path)))
        return false;
    if (!WriteProcessDump(path, exception))
        return false;
    context.m_MinidumpPath = path;
    CV_LOG(e_Important, e_BugReport, "The minidump was saved as '%s'", path);
    return true;
}
}  // namespace cv
