#pragma once
// The byte stream every engine reader and writer goes through: raw and typed
// reads and writes, length-prefixed strings, text lines and stream copies.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/printf.h>

namespace cv
{
class String;

// Stream state, the low byte of the flags word.
constexpr uint32_t IOBASEFLAG_CanRead = 0x1;
constexpr uint32_t IOBASEFLAG_CanWrite = 0x2;
constexpr uint32_t IOBASEFLAG_Error = 0x4;
constexpr uint32_t IOBASEFLAG_SwapBytes = 0x8;

// Open flags of a file stream, kept in the flags word while the file is open.
constexpr uint32_t IOFILEFLAG_Read = 0x100;
constexpr uint32_t IOFILEFLAG_Write = 0x200;
constexpr uint32_t IOFILEFLAG_Create = 0x400;
constexpr uint32_t IOFILEFLAG_ExactPath = 0x2000;
constexpr uint32_t IOFILEFLAG_WriteThrough = 0x8000;
// Every write lands at the file's end, whoever else writes to it.
constexpr uint32_t IOFILEFLAG_Append = 0x10000;

// Outcome of a file stream's last failed system call.
constexpr uint32_t IOFILEERROR_None = 0;
constexpr uint32_t IOFILEERROR_DiskFull = 3;
constexpr uint32_t IOFILEERROR_EndOfFile = 4;
constexpr uint32_t IOFILEERROR_Failed = 5;

// Allocation flags of a memory stream, kept in the flags word.
constexpr uint32_t IOBUFFERFLAG_SharedBuffer = 0x200;
constexpr uint32_t IOBUFFERFLAG_MemoryManager = 0x400;
constexpr uint32_t IOBUFFERFLAG_AllocFlags = 0x600;
constexpr uint32_t IOBUFFERFLAG_ExactGrowth = 0x1000;
constexpr uint32_t IOBUFFERFLAG_ZeroTerminated = 0x4000;

constexpr bool AnyBitsSet(uint32_t value, uint32_t bits)
{
    return (value & bits) != 0;
}

enum SeekOrigin : int
{
    e_SeekFromStart = 0,
    e_SeekFromCurrent = 1,
    e_SeekFromEnd = 2,
};

class IOBase
{
public:
    IOBase() = default;
    IOBase(const IOBase&) = delete;
    IOBase& operator=(const IOBase&) = delete;
    virtual ~IOBase();

    // Moves n bytes from this stream's position into dst; returns the count dst accepted.
    virtual uint64_t WriteTo(IOBase& dst, uint64_t n) = 0;
    virtual uint64_t Read(void* buffer, uint64_t n) = 0;
    // Moves n bytes from src into this stream; returns the count moved.
    virtual uint64_t ReadFrom(IOBase& src, uint64_t n) = 0;
    virtual uint64_t Write(const void* buffer, uint64_t n) = 0;
    virtual uint64_t GetSize() = 0;
    virtual bool SetSize(uint64_t n) = 0;
    virtual uint64_t Tell() = 0;
    virtual bool Seek(int64_t offset, SeekOrigin origin) = 0;
    // Copies src (from its start, or from where it is) to this stream's position;
    // src's position is restored afterwards.
    virtual bool CopyAllFrom(IOBase& src, bool fromStart);

    // Typed values are little-endian unless IOBASEFLAG_SwapBytes is set; a short
    // read gives 0.
    virtual bool ReadBool();
    virtual uint8_t ReadUInt8();
    virtual uint16_t ReadUInt16();
    virtual uint32_t ReadUInt32();
    virtual uint64_t ReadUInt64();
    virtual float ReadFloat();
    virtual double ReadDouble();
    // Raw records, never swapped; the record is zero-filled first.
    virtual bool ReadBlock16(void* out);
    virtual bool ReadBlock12(void* out);
    virtual bool ReadBlock8(void* out);
    // Length-prefixed strings (a 32-bit length, then the bytes without terminator).
    virtual bool ReadString(char* dest, uint64_t destSize);
    virtual bool ReadString(String& out);
    virtual bool ReadString(std::string& out);
    // A new string; empty when none could be read.
    virtual String ReadString();

    virtual bool WriteBool(bool value);
    virtual bool WriteUInt8(uint8_t value);
    virtual bool WriteUInt16(uint16_t value);
    virtual bool WriteUInt32(uint32_t value);
    virtual bool WriteUInt64(uint64_t value);
    virtual bool WriteFloat(float value);
    virtual bool WriteDouble(double value);
    virtual bool WriteBlock16(const void* in);
    virtual bool WriteBlock12(const void* in);
    virtual bool WriteBlock8(const void* in);
    virtual bool WriteString(const char* text);
    virtual bool WriteString(const std::string& text);

    // Reads one line into dest (at most destSize - 1 bytes, terminated); CR, LF and
    // CR LF end a line. A line longer than dest continues on the next call. With
    // keepLineBreaks every break is stored as '\n' and reading goes on. False at the
    // end of the stream, on a stream error, or when dest cannot hold a byte.
    virtual bool ReadLine(char* dest, uint64_t destSize, bool keepLineBreaks);
    // Writes the text's bytes, and its NUL with includeTerminator.
    virtual bool WriteText(const char* text, bool includeTerminator = false);
    virtual bool WriteText(const String& text, bool includeTerminator = false);
    // Reads byteCount bytes from src and writes them here; returns the count read.
    virtual uint64_t CopyFrom(IOBase& src, uint64_t byteCount);
    // Reads byteCount bytes from here and writes them to dst; returns the count dst accepted.
    virtual uint64_t CopyTo(IOBase& dst, uint64_t byteCount);

    bool CanRead() const { return AnyBitsSet(m_Flags, IOBASEFLAG_CanRead); }
    bool CanWrite() const { return AnyBitsSet(m_Flags, IOBASEFLAG_CanWrite); }
    bool HasError() const { return AnyBitsSet(m_Flags, IOBASEFLAG_Error); }
    bool SwapsBytes() const { return AnyBitsSet(m_Flags, IOBASEFLAG_SwapBytes); }
    void SetSwapBytes(bool swap);
    uint32_t GetFlags() const { return m_Flags; }

protected:
    void SetError() { m_Flags |= IOBASEFLAG_Error; }
    // Reverses the bytes of a typed value when the stream swaps.
    void SwapIfWanted(void* value, size_t width) const;
    bool ReadTyped(void* value, size_t width);
    bool WriteTyped(const void* value, size_t width);

    uint32_t m_Flags = 0;
};

// Base64 of count bytes of src, 76 characters a line, each line ended by "\r\n".
// Writes nothing and gives false when the output would exceed maxOutput.
bool WriteBase64(IOBase& out, IOBase& src, uint64_t count, uint64_t maxOutput);
// Tab, LF, CR and bytes 32..126 with &, < and > escaped; every other byte is dropped
// (the control characters XML 1.0 forbids among them).
bool WriteXmlEscaped(IOBase& out, const char* text);
// Only A-Z, a-z, 0-9, '-', '.' and '@' are written.
bool WriteXmlName(IOBase& out, const char* text);
bool WriteXmlElementV(IOBase& out, const char* name, const char* format, fmt::printf_args args);
bool WriteXmlTextV(IOBase& out, const char* format, fmt::printf_args args);

// "\r\n<name>" escaped printf-style text "</name>\r\n"; a text over 16383 characters
// is cut and followed by "(...)".
template <typename... Args>
bool WriteXmlElement(IOBase& out, const char* name, const char* format, const Args&... args)
{
    return WriteXmlElementV(out, name, format, fmt::make_printf_args(args...));
}
template <typename... Args>
bool WriteXmlText(IOBase& out, const char* format, const Args&... args)
{
    return WriteXmlTextV(out, format, fmt::make_printf_args(args...));
}

// Reads n bytes into a new 16-byte aligned block. On a short read the block is
// returned with the count when outCount is given, else freed and null returned.
void* ReadToNewBuffer(IOBase& stream, uint64_t n, uint64_t* outCount);
void FreeBuffer(void* block);
// The aligned allocation the streams use; null when it fails.
void* AllocateBuffer(uint64_t n);
}  // namespace cv
