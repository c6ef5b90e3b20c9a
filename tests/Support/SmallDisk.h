#pragma once
// A tiny file system of its own (tmpfs) mounted at a folder, so that a test can fill it
// and see what a full disk does. Needs root; tests skip with a message otherwise.

#include <cstdint>
#include <string>

namespace test
{
class SmallDisk
{
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) at the folder, which is
    // created when missing.
    SmallDisk(const std::string& folder, uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool IsMounted() const { return m_Mounted; }
    // Why it could not be mounted, for the skip message.
    const std::string& Problem() const { return m_Problem; }
    uint64_t FreeBytes() const;
    // Writes a filler file until at most `leave` bytes are free; Release removes it.
    bool Fill(uint64_t leave = 0);
    void Release();

private:
    std::string m_Folder;
    bool m_Mounted = false;
    std::string m_Problem;
};
}  // namespace test
