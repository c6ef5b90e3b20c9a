/*
 * Implements the file stream on POSIX file descriptors. Open turns the stream's flags into open(2)
 * flags through SystemFlags, works out the name through NameToOpen, and keeps the descriptor in
 * m_Handle, which most methods check against -1 before touching the system. Read, Write and their
 * positional forms all go through ReadFully and WriteFully, which move data in pieces, retry on
 * EINTR, and note each failure both in m_ErrorCode (via RecordError) and in the error flag (via
 * SetError). Close returns false when a writable stream carries that error flag, so a failed write
 * anywhere earlier surfaces there.
 */
#ifndef __linux__
#error "IOFile.Linux.cpp is built on Linux only"
#endif

#include "IO/IOFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "Debug/Assert.h"
#include "Debug/Logger.h"
#include "IO/FileSystem.h"
#include "IO/FileSystemDetail.h"

namespace cv
{
namespace
{
// The resolved name area of a stream opened without IOFILEFLAG_ExactPath.
constexpr size_t IOFILE_ResolvedNameArea = 1019;
// One system call moves at most this much; larger requests loop.
constexpr uint64_t IOFILE_MaxChunk = 1ULL << 30;

// A read-only open never creates or truncates; a writable open always creates a missing file, and
// only IOFILEFLAG_Create empties an existing one. For example Read|Write|Append gives
// O_CLOEXEC|O_NOCTTY|O_CREAT|O_RDWR|O_APPEND.
int SystemFlags(uint32_t openFlags)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    if (!AnyBitsSet(openFlags, IOFILEFLAG_Write))
        return flags | O_RDONLY;
    flags |= O_CREAT | (AnyBitsSet(openFlags, IOFILEFLAG_Read) ? O_RDWR : O_WRONLY);
    if (AnyBitsSet(openFlags, IOFILEFLAG_Create))
        flags |= O_TRUNC;
    if (AnyBitsSet(openFlags, IOFILEFLAG_WriteThrough))
        flags |= O_DSYNC;
    if (AnyBitsSet(openFlags, IOFILEFLAG_Append))
        flags |= O_APPEND;
    return flags;
}

// Works out the name a stream opens: normalised only, or resolved (a file to read
// must exist). A writable file's folder chain is created either way.
bool NameToOpen(const char* name, uint32_t openFlags, std::string& out)
{
    // ResolvePath fills the name within an area of IOFILE_ResolvedNameArea bytes.
    if (!AnyBitsSet(openFlags, IOFILEFLAG_ExactPath))
        return ResolvePath(out, name, openFlags, IOFILE_ResolvedNameArea);
    if (!detail::PrepareName(name, FILESYSTEM_MaxName, out))
        return false;
    // A result from CreateDirectory is ignored here; a missing folder then shows up as a failed
    // open.
    if (AnyBitsSet(openFlags, IOFILEFLAG_Write))
    {
        const std::string folder = GetDirectoryPart(out);
        if (!folder.empty())
            CreateDirectory(folder);
    }
    return true;
}
}  // namespace

IOFile::~IOFile()
{
    Close();
}

void IOFile::RecordError(int systemError)
{
    // ENOSPC is the only error number with a code of its own; every other non-zero number becomes
    // IOFILEERROR_Failed.
    if (systemError == 0)
        m_ErrorCode = IOFILEERROR_None;
    else if (systemError == ENOSPC)
        m_ErrorCode = IOFILEERROR_DiskFull;
    else
        m_ErrorCode = IOFILEERROR_Failed;
}

bool IOFile::Open(const char* name, uint32_t openFlags, uint32_t* outError)
{
    if (!AnyBitsSet(openFlags, (IOFILEFLAG_Read | IOFILEFLAG_Write)))
        CV_FAIL("AnyBitsSet(openFlags, (IOFILEFLAG_Read | IOFILEFLAG_Write))");
    if (name == nullptr || name[0] == '\0')
        return false;
    std::string resolved;
    if (!NameToOpen(name, openFlags, resolved))
        return false;

    // Close runs only once the name is worked out, so a bad name leaves an already open stream as
    // it was. Close resets m_Flags to 0, which is why the open flags are added after it.
    Close();
    m_Flags |= openFlags;
    // Only the kept copy is cut to IOFILE_MaxKeptName characters; the open itself uses the full
    // resolved name.
    m_FileName = resolved.substr(0, IOFILE_MaxKeptName);

    // The 0644 mode matters only when O_CREAT makes a new file; an open interrupted by a signal is
    // simply repeated.
    int fd = ::open(resolved.c_str(), SystemFlags(openFlags), 0644);
    while (fd < 0 && errno == EINTR)
        fd = ::open(resolved.c_str(), SystemFlags(openFlags), 0644);
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        // A folder is not a file, even where the system would let it be opened.
        ::close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd < 0)
    {
        const int error = errno;
        RecordError(error);
        // outError gets the raw errno, while m_ErrorCode holds the mapped IOFILEERROR_* code.
        if (outError != nullptr)
            *outError = static_cast<uint32_t>(error);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_Handle = fd;

    if (AnyBitsSet(openFlags, IOFILEFLAG_Read))
        m_Flags |= IOBASEFLAG_CanRead;
    if (AnyBitsSet(openFlags, IOFILEFLAG_Write))
    {
        // Without Create, writes start at the end, after the existing contents; with O_APPEND each
        // write goes to the end whatever the position.
        if (!AnyBitsSet(openFlags, IOFILEFLAG_Create))
            ::lseek(fd, 0, SEEK_END);
        m_Flags |= IOBASEFLAG_CanWrite;
    }
    return true;
}

bool IOFile::Close()
{
    bool result = true;
    if (m_Handle != -1)
    {
        // Read before m_Flags is cleared at the end of Close.
        const bool written = AnyBitsSet(m_Flags, IOFILEFLAG_Write);
        // Some file systems report a lost write only when the file is closed.
        if (::close(static_cast<int>(m_Handle)) != 0 && written && errno != EINTR)
        {
            RecordError(errno);
            SetError();
        }
        m_Handle = -1;
        // HasError covers any earlier failure on the stream, so a failed read on a read-write file
        // also makes Close return false.
        if (written && HasError())
        {
            CV_LOG(e_CodeWarning, e_IOFIle, "Failed to save file %s", m_FileName);
            result = false;
        }
    }
    m_Flags = 0;
    return result;
}

uint64_t IOFile::WriteTo(IOBase& dst, uint64_t n)
{
    return dst.CopyFrom(*this, n);
}

uint64_t IOFile::ReadFrom(IOBase& src, uint64_t n)
{
    return src.CopyTo(*this, n);
}

uint64_t IOFile::Read(void* buffer, uint64_t totalNumBytesToRead)
{
    CV_ASSERT(totalNumBytesToRead == 0 || buffer != NULL);
    const uint64_t n = totalNumBytesToRead;
    CV_ASSERT(CanRead());
    if (m_Handle == -1)
    {
        SetError();
        return 0;
    }
    // A null buffer with a non-zero count returns 0 without setting the error flag.
    if (n == 0 || buffer == nullptr)
        return 0;
    return ReadFully(buffer, n, nullptr);
}

uint64_t IOFile::Write(const void* buffer, uint64_t n)
{
    if (m_Handle == -1 || buffer == nullptr)
    {
        SetError();
        return 0;
    }
    // Nothing to write is not a failure: it must not make Close report a lost save.
    if (n == 0)
        return 0;
    // A short write returns 0 rather than the count moved, though the bytes that were moved stay
    // in the file.
    return WriteFully(buffer, n, nullptr) == n ? n : 0;
}

uint64_t IOFile::ReadAt(void* buffer, uint64_t offset, uint64_t numBytesToRead)
{
    CV_ASSERT(numBytesToRead == 0 || buffer != NULL);
    const uint64_t n = numBytesToRead;
    CV_ASSERT(CanRead());
    if (m_Handle == -1)
    {
        SetError();
        return 0;
    }
    if (n == 0 || buffer == nullptr)
        return 0;
    return ReadFully(buffer, n, &offset);
}

uint64_t IOFile::WriteAt(const void* buffer, uint64_t offset, uint64_t n)
{
    CV_ASSERT(CanWrite());
    // A zero count sets the error flag here as well.
    if (m_Handle == -1 || buffer == nullptr || n == 0)
    {
        SetError();
        return 0;
    }
    // Returns the count actually moved, which may be short.
    return WriteFully(buffer, n, &offset);
}

uint64_t IOFile::ReadFully(void* buffer, uint64_t n, const uint64_t* offset)
{
    const int fd = static_cast<int>(m_Handle);
    char* out = static_cast<char*>(buffer);
    uint64_t total = 0;
    while (total < n)
    {
        // Each system call moves at most IOFILE_MaxChunk, so a 3 GiB request takes three 1 GiB
        // calls.
        const size_t piece = static_cast<size_t>(std::min(n - total, IOFILE_MaxChunk));
        // pread at offset plus total leaves the stream's position where it was.
        const ssize_t got = offset != nullptr
                                ? ::pread(fd, out + total, piece, static_cast<off_t>(*offset + total))
                                : ::read(fd, out + total, piece);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the file ended before n bytes; the short total is returned with
        // IOFILEERROR_EndOfFile set.
        if (got <= 0)
        {
            if (got == 0)
                m_ErrorCode = IOFILEERROR_EndOfFile;
            else
                RecordError(errno);
            SetError();
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    return total;
}

uint64_t IOFile::WriteFully(const void* buffer, uint64_t n, const uint64_t* offset)
{
    const int fd = static_cast<int>(m_Handle);
    const char* in = static_cast<const char*>(buffer);
    uint64_t total = 0;
    while (total < n)
    {
        const size_t piece = static_cast<size_t>(std::min(n - total, IOFILE_MaxChunk));
        const ssize_t written = offset != nullptr
                                    ? ::pwrite(fd, in + total, piece, static_cast<off_t>(*offset + total))
                                    : ::write(fd, in + total, piece);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A write that moves nothing without an error means no room is left.
            RecordError(written < 0 ? errno : ENOSPC);
            SetError();
            break;
        }
        total += static_cast<uint64_t>(written);
    }
    return total;
}

uint64_t IOFile::GetSize()
{
    struct stat info;
    if (m_Handle == -1 || ::fstat(static_cast<int>(m_Handle), &info) != 0)
    {
        // A closed stream sets only the error flag, since there is no errno to record.
        if (m_Handle != -1)
            RecordError(errno);
        SetError();
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

bool IOFile::SetSize(uint64_t n)
{
    if (m_Handle == -1)
    {
        SetError();
        return false;
    }
    const uint64_t size = GetSize();
    // Truncation is skipped when the size already matches. The lseek after it runs either way and
    // moves the position to n, with its result ignored.
    if (n != size && ::ftruncate(static_cast<int>(m_Handle), static_cast<off_t>(n)) != 0)
    {
        RecordError(errno);
        SetError();
        return false;
    }
    ::lseek(static_cast<int>(m_Handle), static_cast<off_t>(n), SEEK_SET);
    return true;
}

uint64_t IOFile::Tell()
{
    // A closed stream or a failed lseek both report 0, the same as the start of the file.
    if (m_Handle == -1)
        return 0;
    const off_t position = ::lseek(static_cast<int>(m_Handle), 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool IOFile::Seek(int64_t offset, SeekOrigin origin)
{
    if (m_Handle == -1)
        return false;
    // Any origin other than current or end counts from the start; a seek to a negative position
    // fails in lseek and returns false without setting the error flag.
    const int whence = origin == e_SeekFromCurrent ? SEEK_CUR : (origin == e_SeekFromEnd ? SEEK_END : SEEK_SET);
    return ::lseek(static_cast<int>(m_Handle), static_cast<off_t>(offset), whence) >= 0;
}
}  // namespace cv
