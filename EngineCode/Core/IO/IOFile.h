#pragma once
// A stream over an open file. Reads and writes go straight to the system, with no
// buffering of their own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "IO/IOBase.h"

namespace cv
{
// The longest file name a stream keeps for its messages.
constexpr size_t IOFILE_MaxKeptName = 259;

class IOFile : public IOBase
{
public:
    IOFile() = default;
    ~IOFile() override;

    // Opens (or creates) the file. Flags: IOFILEFLAG_Read and/or IOFILEFLAG_Write,
    // IOFILEFLAG_Create (start empty instead of appending), IOFILEFLAG_ExactPath (the
    // name is only normalised, not resolved), IOFILEFLAG_WriteThrough, IOFILEFLAG_Append
    // (every write at the end, so writers never overwrite each other). A writable
    // file's folders are created. On failure outError receives the system's error
    // number.
    bool Open(const char* name, uint32_t openFlags, uint32_t* outError = nullptr);
    // False when a written file had a failed write (logged as "Failed to save file").
    bool Close();
    bool IsOpen() const { return m_Handle != -1; }

    uint64_t WriteTo(IOBase& dst, uint64_t n) override;
    uint64_t Read(void* buffer, uint64_t n) override;
    uint64_t ReadFrom(IOBase& src, uint64_t n) override;
    uint64_t Write(const void* buffer, uint64_t n) override;
    uint64_t GetSize() override;
    bool SetSize(uint64_t n) override;
    uint64_t Tell() override;
    bool Seek(int64_t offset, SeekOrigin origin) override;

    // Positional reads and writes; the stream's position does not move.
    uint64_t ReadAt(void* buffer, uint64_t offset, uint64_t n);
    uint64_t WriteAt(const void* buffer, uint64_t offset, uint64_t n);

    // IOFILEERROR_* of the last failed system call.
    uint32_t GetErrorCode() const { return m_ErrorCode; }
    const std::string& GetFileName() const { return m_FileName; }

private:
    void RecordError(int systemError);
    // Move n bytes in pieces, at the stream's position or, given one, at an offset;
    // return how many moved before the end or a failure (recorded in the error flag).
    uint64_t ReadFully(void* buffer, uint64_t n, const uint64_t* offset);
    uint64_t WriteFully(const void* buffer, uint64_t n, const uint64_t* offset);

    uint32_t m_ErrorCode = IOFILEERROR_None;
    std::string m_FileName;
    intptr_t m_Handle = -1;  // the system's handle; -1 while closed
};
}  // namespace cv
