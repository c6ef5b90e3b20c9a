/*
 * Holds the pattern and steps the search state. SetPattern closes any open listing and arms the
 * finder only for exact-path flags. The first Next then opens the listing before reading from it.
 */
#include "IO/FileFinder.h"

#include <cstring>

#include "IO/IOBase.h"

namespace cv
{
FileFinder::FileFinder(const char* pattern, uint32_t openFlags)
{
    SetPattern(pattern, openFlags);
}

FileFinder::FileFinder(const std::string& pattern, uint32_t openFlags)
{
    SetPattern(pattern.c_str(), openFlags);
}

FileFinder::~FileFinder()
{
    Close();
}

bool FileFinder::SetPattern(const char* pattern, uint32_t openFlags)
{
    Close();
    if (pattern == nullptr || std::strlen(pattern) > FILEFINDER_MaxPattern)
        return false;
    m_Pattern = pattern;
    if (AnyBitsSet(openFlags, IOFILEFLAG_ExactPath))
        m_State = FinderState::e_Ready;
    return true;
}

bool FileFinder::Next()
{
    if (m_State == FinderState::e_Started && m_Search != nullptr)
    {
        if (ReadNextEntry())
            return true;
        // Close leaves e_Idle. Restoring e_Started with no listing makes every later Next miss
        // both branches and return false.
        Close();
        // An exhausted search stays exhausted until a new pattern is set.
        m_State = FinderState::e_Started;
        return false;
    }
    if (m_State != FinderState::e_Ready)
        return false;
    // Marked as started before Start, so a failed open also leaves the finder returning false.
    m_State = FinderState::e_Started;
    return Start() && ReadNextEntry();
}

std::string_view FileFinder::GetName() const
{
    return std::string_view(m_Path).substr(m_FolderLength);
}
}  // namespace cv
