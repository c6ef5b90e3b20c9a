/*
 * Mounts a tmpfs of a given size (root only) so tests can run out of disk space on purpose. Fill
 * grows one hidden filler file until only the requested room is left, and Release deletes that
 * file. The destructor detaches the mount.
 */
#include "Support/SmallDisk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace test
{
namespace
{
constexpr const char* SMALLDISK_Filler = ".filler";
}

SmallDisk::SmallDisk(const std::string& folder, uint64_t bytes) : m_Folder(folder)
{
    // Without root, m_Problem is set and m_Mounted stays false, so Fill always returns false.
    if (::geteuid() != 0)
    {
        m_Problem = "mounting a small file system needs root";
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    // The size option caps the file system, and mode=0777 lets any user write into it.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    {
        m_Problem = std::string("mount of a tmpfs failed: ") + std::strerror(errno);
        return;
    }
    m_Mounted = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH unmounts lazily, so files still open on the disk do not make the unmount fail.
    if (m_Mounted)
        ::umount2(m_Folder.c_str(), MNT_DETACH);
}

uint64_t SmallDisk::FreeBytes() const
{
    struct statvfs info;
    if (::statvfs(m_Folder.c_str(), &info) != 0)
        return 0;
    // Counts the blocks an unprivileged writer may use, times the fragment size.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

bool SmallDisk::Fill(uint64_t leave)
{
    if (!m_Mounted)
        return false;
    std::ofstream filler(m_Folder + "/" + SMALLDISK_Filler, std::ios::binary | std::ios::app);
    const std::vector<char> block(4096, 'f');
    // Bounded: the disk is small, and a write that no longer fits ends the loop.
    for (int written = 0; written < 1 << 20 && FreeBytes() > leave; ++written)
    {
        // Writes at most one 4,096-byte block per turn and less near the target: with 1,000 bytes
        // over, it writes 1,000.
        const uint64_t over = FreeBytes() - leave;
        filler.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(over, block.size())));
        filler.flush();
        if (!filler)
            break;
    }
    // Success means free space ended within one block of the requested room.
    return FreeBytes() <= leave + 4096;
}

void SmallDisk::Release()
{
    std::error_code error;
    // Removing the filler frees its space; a missing filler is ignored through the error_code.
    std::filesystem::remove(m_Folder + "/" + SMALLDISK_Filler, error);
}
}  // namespace test
