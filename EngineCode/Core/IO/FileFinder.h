#pragma once
// Enumerates the entries of one folder that match a pattern: '*' and '?' in the
// last component, as in "Saved/Logs/*.log". "." and ".." are never returned.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv
{
// The longest pattern a finder keeps.
constexpr size_t FILEFINDER_MaxPattern = 511;

enum class FinderState : int32_t
{
    e_Idle = -1,
    e_Started = -2,
    e_Ready = -3,
};

class FileFinder
{
public:
    FileFinder() = default;
    // Only patterns given with IOFILEFLAG_ExactPath are searched; any other leaves
    // the finder idle, yielding nothing.
    FileFinder(const char* pattern, uint32_t openFlags);
    FileFinder(const std::string& pattern, uint32_t openFlags);
    ~FileFinder();
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // Ends a running search and takes a new pattern; false for a null pattern or one
    // over FILEFINDER_MaxPattern bytes.
    bool SetPattern(const char* pattern, uint32_t openFlags);
    // Moves to the next matching entry; false when there is none left.
    bool Next();
    void Close();

    bool IsFile() const { return !m_IsDirectory; }
    bool IsDirectory() const { return m_IsDirectory; }
    uint64_t GetSize() const { return m_Size; }
    // 100 ns ticks since 1601 (PreciseTime).
    uint64_t GetWriteTime() const { return m_WriteTime; }
    // The pattern's folder part followed by the entry's name.
    const std::string& GetPath() const { return m_Path; }
    // The entry's name alone.
    std::string_view GetName() const;
    FinderState GetState() const { return m_State; }

private:
    bool Start();
    bool ReadNextEntry();

    std::string m_Pattern;
    std::string m_NamePattern;  // the last component, ready for matching
    std::string m_Path;
    size_t m_FolderLength = 0;  // the folder part of m_Path, its separator included
    FinderState m_State = FinderState::e_Idle;
    void* m_Search = nullptr;  // the platform's open listing
    bool m_IsDirectory = false;
    uint64_t m_Size = 0;
    uint64_t m_WriteTime = 0;
};
}  // namespace cv
