#pragma once
// A growable stream in memory: always readable and writable, with a 16-byte
// aligned block that it owns or borrows.

#include <cstddef>
#include <cstdint>

#include "IO/IOBase.h"

namespace cv
{
class IOBuffer : public IOBase
{
public:
    // Only IOBUFFERFLAG_SharedBuffer, IOBUFFERFLAG_MemoryManager and
    // IOBUFFERFLAG_ExactGrowth are taken from flags. A non-zero initialSize makes
    // that many (uninitialised) bytes the contents.
    explicit IOBuffer(uint64_t initialSize = 0, uint32_t flags = 0);
    // Takes the other's block, counts and flags and leaves it empty.
    IOBuffer(IOBuffer&& other) noexcept;
    IOBuffer& operator=(IOBuffer&& other) = delete;
    ~IOBuffer() override;

    uint64_t WriteTo(IOBase& dst, uint64_t n) override;
    uint64_t Read(void* buffer, uint64_t n) override;
    uint64_t ReadFrom(IOBase& src, uint64_t n) override;
    uint64_t Write(const void* buffer, uint64_t n) override;
    uint64_t GetSize() override;
    bool SetSize(uint64_t n) override;
    uint64_t Tell() override;
    // A position before the start becomes 0; one past the end is kept, and a write
    // there leaves the gap uninitialised.
    bool Seek(int64_t offset, SeekOrigin origin) override;
    bool CopyAllFrom(IOBase& src, bool fromStart) override;

    // Too few bytes left set the error flag, except for ReadUInt8, which only gives 0.
    uint8_t ReadUInt8() override;
    uint16_t ReadUInt16() override;
    uint32_t ReadUInt32() override;
    uint64_t ReadUInt64() override;
    float ReadFloat() override;
    double ReadDouble() override;
    // A block that cannot grow sets the error flag.
    bool WriteUInt8(uint8_t value) override;
    bool WriteUInt16(uint16_t value) override;
    bool WriteUInt32(uint32_t value) override;
    bool WriteUInt64(uint64_t value) override;
    bool WriteFloat(float value) override;
    bool WriteDouble(double value) override;

    // Advances over at most n of the remaining bytes; returns how many.
    virtual uint64_t Skip(uint64_t n);
    // Makes n more (uninitialised) bytes part of the contents at the position and
    // advances over them; 0 when the block cannot grow.
    virtual uint64_t Expand(uint64_t n);
    // Empties the stream and clears the error flag; the block stays unless freeMemory.
    virtual void Clear(bool freeMemory);
    // Makes room for n bytes; false (block and contents unchanged) when it cannot.
    virtual bool Reserve(uint64_t n);
    // Releases the block as its allocation flags say.
    virtual void Free();

    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    uint64_t GetCapacity() const { return m_Capacity; }
    // Two zero bytes always follow the contents, so they read as a C string.
    void SetZeroTerminated(bool on);
    bool IsZeroTerminated() const { return AnyBitsSet(m_Flags, IOBUFFERFLAG_ZeroTerminated); }
    // Replaces the contents with the file's; with IOFILEFLAG_ExactPath in flags the
    // name is only normalised. False (stream unchanged) when it cannot be opened.
    bool LoadFromFile(const char* name, uint32_t flags);
    // Writes the whole contents, whatever the position, over the file.
    bool SaveToFile(const char* name, uint32_t flags);
    void Swap(IOBuffer& other);
    void ZeroFill();
    // Uses someone else's block: allocFlags is IOBUFFERFLAG_SharedBuffer (never freed
    // here, assumeOwnership false) or IOBUFFERFLAG_MemoryManager.
    bool Attach(void* block, uint64_t size, bool assumeOwnership, uint32_t allocFlags);
    // Hands the block over and leaves the stream empty. An owned block is released
    // with FreeBuffer.
    void* Detach(uint64_t* outSize, uint64_t* outCapacity, bool* outShared);

private:
    uint64_t Available() const { return m_Position < m_Size ? m_Size - m_Position : 0; }
    bool ReadChecked(void* value, size_t width);
    bool WriteChecked(const void* value, size_t width);
    void Terminate();

    uint8_t* m_Data = nullptr;
    uint64_t m_Position = 0;
    uint64_t m_Size = 0;
    uint64_t m_Capacity = 0;
};
}  // namespace cv
