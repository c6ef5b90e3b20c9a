/*
 * Implements FileReplacement on Linux. Begin resolves links and either opens a device in place or
 * creates an exclusive temporary file beside the target, after removing the leftovers of dead
 * processes. Write appends and latches the first failure. Commit flushes, restores ownership, mode
 * and times, closes, renames over the target and flushes the folder. Every failure goes through
 * Fail, which logs and calls Abort to drop the temporary file.
 */
#ifndef __linux__
#error "FileReplacement.Linux.cpp is built on Linux only"
#endif

#include "IO/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Debug/Logger.h"
#include "Debug/SystemError.h"
#include "IO/FileSystem.h"

namespace cv
{
namespace
{
// Temporary files are named ".<name>.new-<pid>-<counter>" beside their target, so a
// later save can tell the leftovers of a process that was killed from the files of
// one that is still writing.
constexpr const char* REPLACEMENT_Marker = ".new-";
// After this many links in a chain, FollowLinks fails with errno set to ELOOP.
constexpr int REPLACEMENT_MaxLinkHops = 40;

// Shared by all threads; fetch_add hands every attempt a distinct number within this process.
std::atomic<uint64_t> g_TemporaryCounter{0};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a.txt" gives ".", "/a.txt" gives "/", and "x/y/a" gives "x/y".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file they name, which may not exist yet. False for a
// chain that does not end.
bool FollowLinks(std::string path, std::string& target)
{
    for (int hop = 0; hop < REPLACEMENT_MaxLinkHops; ++hop)
    {
        struct stat info;
        // A name that is missing or is not a link ends the chain, so a link to a file not yet made
        // resolves to that file's name.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        {
            target = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof(link) - 1);
        if (length <= 0)
            return false;
        const std::string next(link, static_cast<size_t>(length));
        // A relative link is read from the link's own folder: "dir/l" pointing to "f" continues at
        // "dir/f".
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

bool WriteAll(int fd, const char* data, uint64_t size)
{
    while (size > 0)
    {
        // Writes at most 1 GiB per call. A short write just advances the data pointer, and an
        // interrupted write is retried.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(std::min<uint64_t>(size, 1u << 30)));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<uint64_t>(written);
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.IsValid() && ::fsync(fd.Get()) == 0;
}

// Temporary files of this target left by processes that no longer run: a kill during
// a save leaves one behind, and nothing else would ever remove it.
void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    const std::string prefix = "." + name + REPLACEMENT_Marker;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir(listing))
    {
        const std::string_view entryName(entry->d_name);
        if (!entryName.starts_with(prefix))
            continue;
        const long pid = std::strtol(entry->d_name + prefix.size(), nullptr, 10);
        // The file is removed when the number after the prefix is unusable or no process has that
        // id. EPERM means the process exists under another user, so its file stays, as do this
        // process's own files.
        if (pid <= 0 || pid > INT_MAX || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}
}  // namespace

FileReplacement::~FileReplacement()
{
    Abort();
}

bool FileReplacement::Fail(const char* what)
{
    // errno is copied first, because logging may change it.
    const int error = errno;
    CV_LOG(e_CodeError, e_IOFIle, "Could not save %s: %s failed (%s)", m_Target, what, GetSystemErrorText(error));
    Abort();
    return false;
}

bool FileReplacement::Begin(const std::string& path)
{
    Abort();
    m_WriteFailed = false;
    m_Target = path;
    if (!FollowLinks(path, m_Target))
        return Fail("following its links");

    struct stat info;
    m_HadTarget = ::stat(m_Target.c_str(), &info) == 0;
    // m_Temporary is empty here, because Abort cleared it, and that empty name makes Commit only
    // close the device.
    if (m_HadTarget && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)))
    {
        // A device cannot be replaced by a file: it is written where it is.
        m_File.Reset(::open(m_Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        return m_File.IsValid() || Fail("opening the device");
    }
    if (m_HadTarget && !S_ISREG(info.st_mode))
    {
        errno = EINVAL;
        return Fail("replacing something that is not a regular file");
    }
    // 07777 keeps the set-id and sticky bits along with the permissions.
    m_TargetMode = m_HadTarget ? (info.st_mode & 07777) : 0;
    m_TargetOwner = m_HadTarget ? info.st_uid : 0;
    m_TargetGroup = m_HadTarget ? info.st_gid : 0;

    const std::string folder = FolderOf(m_Target);
    const std::string name = NameOf(m_Target);
    RemoveLeftovers(folder, name);
    // O_EXCL never opens an existing name. On EEXIST the next counter is tried, up to 100 times,
    // and any other error stops the loop at once.
    for (int attempt = 0; attempt < 100 && !m_File.IsValid(); ++attempt)
    {
        m_Temporary = folder + "/." + name + REPLACEMENT_Marker + std::to_string(::getpid()) + "-" +
                      std::to_string(g_TemporaryCounter.fetch_add(1));
        // A new file is made as any other would be, under the umask; a replaced one gets
        // the old one's bits at the commit.
        const mode_t createMode = m_ForcedMode >= 0 ? static_cast<mode_t>(m_ForcedMode) : 0666;
        m_File.Reset(::open(m_Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, createMode));
        if (!m_File.IsValid() && errno != EEXIST)
            break;
    }
    if (!m_File.IsValid())
    {
        m_Temporary.clear();
        return Fail("creating a temporary file beside it");
    }
    return true;
}

bool FileReplacement::Write(const void* data, uint64_t size)
{
    if (!m_File.IsValid() || m_WriteFailed)
        return false;
    // A zero size succeeds without reading data, which may then be null.
    if (size == 0 || WriteAll(m_File.Get(), static_cast<const char*>(data), size))
        return true;
    // Latched: every later Write and Commit refuse.
    m_WriteFailed = true;
    return Fail("writing");
}

bool FileReplacement::TakeAttributesOf(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Fail("reading the source's attributes");
    // Call after Begin, which would overwrite these fields. With a temporary file, Commit applies
    // the source's mode, and owner and group become this process's effective ones.
    m_HadTarget = !m_Temporary.empty();
    m_TargetMode = info.st_mode & 07777;
    m_TargetOwner = ::geteuid();
    m_TargetGroup = ::getegid();
    m_HasTimes = true;
    m_Times[0] = info.st_atim.tv_sec;
    m_Times[1] = info.st_atim.tv_nsec;
    m_Times[2] = info.st_mtim.tv_sec;
    m_Times[3] = info.st_mtim.tv_nsec;
    return true;
}

bool FileReplacement::Commit()
{
    if (!m_File.IsValid() || m_WriteFailed)
        return false;
    if (m_Temporary.empty())
    {
        return ::close(m_File.Release()) == 0 || Fail("closing the device");
    }
    // Flushed before the rename, so the target's name never points at bytes that are not yet on
    // disk.
    if (::fsync(m_File.Get()) != 0)
        return Fail("flushing");
    if (m_HadTarget)
    {
        // The owner only comes back where the system lets this process give it.
        if (::fchown(m_File.Get(), m_TargetOwner, m_TargetGroup) != 0)
            errno = 0;
        // The mode is applied after the chown, because a chown can clear the set-user-ID and
        // set-group-ID bits.
        if (::fchmod(m_File.Get(), m_TargetMode) != 0)
            return Fail("keeping the permissions");
    }
    // A forced mode overrides both the old file's bits and copied bits.
    if (m_ForcedMode >= 0 && ::fchmod(m_File.Get(), static_cast<mode_t>(m_ForcedMode)) != 0)
        return Fail("setting the permissions");
    if (m_HasTimes)
    {
        const struct timespec times[2] = {{m_Times[0], m_Times[1]}, {m_Times[2], m_Times[3]}};
        ::futimens(m_File.Get(), times);
    }
    // Write errors can surface only at close, so its result is checked. Release hands the
    // descriptor over so that m_File does not close it a second time.
    if (::close(m_File.Release()) != 0)
        return Fail("closing");
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // swaps the name in one step. If it fails, Fail's Abort removes the temporary file.
    if (::rename(m_Temporary.c_str(), m_Target.c_str()) != 0)
        return Fail("renaming the new file over the old one");
    // Cleared so that Abort, which the destructor also runs, has no name left to unlink.
    m_Temporary.clear();
    // Without this a power cut could still bring back the old name's old content.
    SyncFolder(FolderOf(m_Target));
    return true;
}

void FileReplacement::Abort()
{
    m_File.Reset();
    if (!m_Temporary.empty())
        ::unlink(m_Temporary.c_str());
    m_Temporary.clear();
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes)
{
    FileReplacement replacement;
    // Each step runs only if the one before it succeeded; after an early stop, the destructor
    // aborts the replacement.
    return replacement.Begin(path) && replacement.Write(bytes.data(), bytes.size()) && replacement.Commit();
}

bool ReplaceFileWithCopy(const std::string& from, const std::string& to)
{
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sourceInfo;
    if (!source.IsValid() || ::fstat(source.Get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
        return false;
    FileReplacement replacement;
    if (!replacement.Begin(to))
        return false;
    struct stat targetInfo;
    // Checked on the resolved target, so a link that points back at the source is caught too.
    // Returning false here drops the temporary file.
    if (::stat(replacement.GetTargetPath().c_str(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino)
        return false;
    if (!replacement.TakeAttributesOf(source.Get()))
        return false;
    char block[65536];
    uint64_t copied = 0;
    for (;;)
    {
        const ssize_t got = ::read(source.Get(), block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            CV_LOG(e_CodeError, e_IOFIle, "Could not copy %s: reading failed (%s)", from, GetSystemErrorText(errno));
            return false;
        }
        if (got == 0)
            break;
        if (!replacement.Write(block, static_cast<uint64_t>(got)))
            return false;
        copied += static_cast<uint64_t>(got);
    }
    // A copy shorter than its source is no copy: it must never take the old one's place.
    if (::fstat(source.Get(), &sourceInfo) != 0 || copied != static_cast<uint64_t>(sourceInfo.st_size))
    {
        CV_LOG(e_CodeError, e_IOFIle, "Could not copy %s: %llu bytes copied, the file has %lld", from,
               static_cast<unsigned long long>(copied), static_cast<long long>(sourceInfo.st_size));
        return false;
    }
    return replacement.Commit();
}
}  // namespace cv
