// The memory map of the process and the choice of what of it a minidump holds.
//
// The dump must stay small enough to travel with the bug report, so memory is taken
// by what a debugger needs most, within DUMP_MaxMemoryBytes: the failing thread's
// stack from its stack pointer on, the kernel's small code page, the modules' written
// data (which leads the debugger to the loaded libraries), then anonymous memory,
// smallest regions first, only the pages that were ever touched. Everything else is
// listed without contents.
#ifndef __linux__
#error "CoreDumpMemory.Linux.cpp is built on Linux only"
#endif

#include "Debug/CoreDumpArea.Linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace cv
{
namespace coredump
{
namespace
{
bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const char* ParseHex(const char* at, const char* end, uint64_t& value)
{
    value = 0;
    while (at < end && IsHexDigit(*at))
    {
        const char c = *at++;
        const uint64_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + digit;
    }
    return at;
}

const char* ParseDecimal(const char* at, const char* end, uint64_t& value)
{
    value = 0;
    while (at < end && *at >= '0' && *at <= '9')
        value = value * 10 + static_cast<uint64_t>(*at++ - '0');
    return at;
}

const char* SkipBlanks(const char* at, const char* end)
{
    while (at < end && (*at == ' ' || *at == '\t'))
        ++at;
    return at;
}

const char* SkipField(const char* at, const char* end)
{
    while (at < end && *at != ' ' && *at != '\t')
        ++at;
    return SkipBlanks(at, end);
}

// "start-end perms offset dev inode   path"
bool ParseMappingLine(DumpArea& area, const char* at, const char* end)
{
    Mapping mapping{};
    at = ParseHex(at, end, mapping.m_Start);
    if (at >= end || *at != '-')
        return false;
    at = ParseHex(at + 1, end, mapping.m_End);
    at = SkipBlanks(at, end);
    if (end - at < 4)
        return false;
    mapping.m_Flags = (at[0] == 'r' ? MAPPING_Read : 0) | (at[1] == 'w' ? MAPPING_Write : 0) |
                      (at[2] == 'x' ? MAPPING_Execute : 0) | (at[3] == 's' ? MAPPING_Shared : 0);
    at = SkipField(at, end);
    at = SkipBlanks(ParseHex(at, end, mapping.m_FileOffset), end);
    at = SkipField(at, end);  // device
    at = SkipBlanks(ParseDecimal(at, end, mapping.m_Inode), end);
    const size_t pathLength = static_cast<size_t>(end - at);
    // Mappings beyond the area's room are left out, and so are their fields.
    area.m_DroppingMapping = area.m_MappingCount >= DUMP_MaxMappings || area.m_PathBytes + pathLength + 1 > DUMP_PathBytes;
    if (area.m_DroppingMapping)
        return true;
    mapping.m_PathOffset = static_cast<uint32_t>(area.m_PathBytes);
    mapping.m_PathLength = static_cast<uint32_t>(pathLength);
    std::memcpy(area.m_Paths + area.m_PathBytes, at, pathLength);
    area.m_Paths[area.m_PathBytes + pathLength] = '\0';
    area.m_PathBytes += pathLength + 1;
    area.m_Mappings[area.m_MappingCount++] = mapping;
    return true;
}

void ParseSmapsLine(DumpArea& area, const char* at, const char* end)
{
    if (ParseMappingLine(area, at, end))
        return;
    static constexpr char c_Anonymous[] = "Anonymous:";
    const size_t keyLength = sizeof(c_Anonymous) - 1;
    if (area.m_DroppingMapping || area.m_MappingCount == 0 || static_cast<size_t>(end - at) <= keyLength ||
        std::memcmp(at, c_Anonymous, keyLength) != 0)
        return;
    uint64_t kilobytes = 0;
    ParseDecimal(SkipBlanks(at + keyLength, end), end, kilobytes);
    area.m_Mappings[area.m_MappingCount - 1].m_AnonymousKb = kilobytes;
}

uint32_t SegmentFlags(const Mapping& mapping)
{
    return ((mapping.m_Flags & MAPPING_Read) != 0 ? PF_R : 0) | ((mapping.m_Flags & MAPPING_Write) != 0 ? PF_W : 0) |
           ((mapping.m_Flags & MAPPING_Execute) != 0 ? PF_X : 0);
}

void AddSegment(DumpArea& area, uint64_t address, uint64_t size, ContentClass kind, uint32_t mappingIndex)
{
    if (size == 0)
        return;
    const uint32_t flags = SegmentFlags(area.m_Mappings[mappingIndex]);
    if (area.m_SegmentCount > 0)
    {
        // Neighbouring pages of one mapping that are alike become one segment.
        Segment& last = area.m_Segments[area.m_SegmentCount - 1];
        if (last.m_Address + last.m_Size == address && last.m_Mapping == mappingIndex && last.m_Class == kind)
        {
            last.m_Size += size;
            return;
        }
    }
    // Beyond the room for segments memory goes unlisted; the debugger then cannot read it.
    if (area.m_SegmentCount >= DUMP_MaxSegments)
        return;
    area.m_Segments[area.m_SegmentCount++] = Segment{address, size, 0, flags, mappingIndex, kind};
}

void AddResidentPieces(DumpArea& area, uint32_t mappingIndex, uint64_t from, uint64_t pageSize)
{
    const Mapping& mapping = area.m_Mappings[mappingIndex];
    uint64_t address = from;
    while (address < mapping.m_End)
    {
        const uint64_t maxBytes = DUMP_ResidencyBytes * pageSize;
        const uint64_t length = mapping.m_End - address < maxBytes ? mapping.m_End - address : maxBytes;
        if (::mincore(reinterpret_cast<void*>(address), length, area.m_Residency) != 0)
        {
            AddSegment(area, address, length, e_Anonymous, mappingIndex);
            address += length;
            continue;
        }
        const uint64_t pages = length / pageSize;
        for (uint64_t page = 0; page < pages; ++page)
        {
            const bool resident = (area.m_Residency[page] & 1) != 0;
            AddSegment(area, address + page * pageSize, pageSize, resident ? e_Anonymous : e_NoContents, mappingIndex);
        }
        address += length;
    }
}

// Gives contents to segments of one class while room is left; the failing stack may
// be cut (the rest of it then reads as zeros), the other classes are taken whole.
void SelectClass(DumpArea& area, ContentClass kind, bool mayCut, uint64_t& left)
{
    for (size_t i = 0; i < area.m_SegmentCount; ++i)
    {
        Segment& segment = area.m_Segments[i];
        if (segment.m_Class != kind)
            continue;
        if (segment.m_Size <= left)
            segment.m_FileSize = segment.m_Size;
        else if (mayCut)
            segment.m_FileSize = left;
        left -= segment.m_FileSize;
    }
}

void SelectAnonymous(DumpArea& area, uint64_t& left)
{
    uint32_t candidates = 0;
    for (uint32_t i = 0; i < area.m_MappingCount; ++i)
    {
        area.m_MappingBytes[i] = 0;
        area.m_MappingChosen[i] = false;
    }
    for (size_t i = 0; i < area.m_SegmentCount; ++i)
    {
        const Segment& segment = area.m_Segments[i];
        if (segment.m_Class != e_Anonymous)
            continue;
        if (area.m_MappingBytes[segment.m_Mapping] == 0)
            area.m_Order[candidates++] = segment.m_Mapping;
        area.m_MappingBytes[segment.m_Mapping] += segment.m_Size;
    }
    std::sort(area.m_Order, area.m_Order + candidates,
              [&area](uint32_t a, uint32_t b) { return area.m_MappingBytes[a] < area.m_MappingBytes[b]; });
    for (uint32_t i = 0; i < candidates && area.m_MappingBytes[area.m_Order[i]] <= left; ++i)
    {
        area.m_MappingChosen[area.m_Order[i]] = true;
        left -= area.m_MappingBytes[area.m_Order[i]];
    }
    for (size_t i = 0; i < area.m_SegmentCount; ++i)
    {
        Segment& segment = area.m_Segments[i];
        if (segment.m_Class == e_Anonymous && area.m_MappingChosen[segment.m_Mapping])
            segment.m_FileSize = segment.m_Size;
    }
}
}  // namespace

uint64_t PageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

bool ReadMappings(DumpArea& area)
{
    const int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t kept = 0;
    bool ok = true;
    for (;;)
    {
        const ssize_t got = ::read(fd, area.m_Read + kept, sizeof(area.m_Read) - kept);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            ok = false;
            break;
        }
        const size_t filled = kept + static_cast<size_t>(got);
        size_t lineStart = 0;
        for (size_t i = 0; i < filled; ++i)
        {
            if (area.m_Read[i] != '\n')
                continue;
            ParseSmapsLine(area, area.m_Read + lineStart, area.m_Read + i);
            lineStart = i + 1;
        }
        if (got == 0)
        {
            if (lineStart < filled)
                ParseSmapsLine(area, area.m_Read + lineStart, area.m_Read + filled);
            break;
        }
        kept = filled - lineStart;
        // A line longer than the whole buffer cannot be a mapping of interest: dropped.
        if (kept == sizeof(area.m_Read))
            kept = 0;
        std::memmove(area.m_Read, area.m_Read + lineStart, kept);
    }
    ::close(fd);
    return ok && area.m_MappingCount > 0;
}

const char* PathOf(const DumpArea& area, const Mapping& mapping)
{
    return area.m_Paths + mapping.m_PathOffset;
}

bool IsFileMapping(const DumpArea& area, const Mapping& mapping)
{
    return mapping.m_Inode != 0 && PathOf(area, mapping)[0] == '/';
}

void PlanSegments(DumpArea& area, uint64_t areaStart, uint64_t areaEnd, uint64_t stackPointer, uint64_t pageSize)
{
    for (uint32_t i = 0; i < area.m_MappingCount; ++i)
    {
        const Mapping& mapping = area.m_Mappings[i];
        // The dump's own work area is of no interest to anyone.
        if (mapping.m_Start < areaEnd && areaStart < mapping.m_End)
            continue;
        const char* path = PathOf(area, mapping);
        const uint64_t size = mapping.m_End - mapping.m_Start;
        const bool readable = (mapping.m_Flags & MAPPING_Read) != 0;
        // Reading parts of the kernel's time pages can fault; the debugger never needs them.
        const bool kernelPages = std::strcmp(path, "[vvar]") == 0 || std::strcmp(path, "[vsyscall]") == 0 ||
                                 std::strcmp(path, "[vvar_vclock]") == 0;
        if (!readable || kernelPages)
        {
            AddSegment(area, mapping.m_Start, size, e_NoContents, i);
        }
        else if (std::strcmp(path, "[vdso]") == 0)
        {
            AddSegment(area, mapping.m_Start, size, e_SystemCode, i);
        }
        else if (IsFileMapping(area, mapping))
        {
            const bool written = mapping.m_AnonymousKb > 0 && (mapping.m_Flags & MAPPING_Shared) == 0;
            AddSegment(area, mapping.m_Start, size, written ? e_ModuleData : e_NoContents, i);
        }
        else if (stackPointer >= mapping.m_Start && stackPointer < mapping.m_End)
        {
            // Below the red zone under the stack pointer lies nothing of the thread's.
            uint64_t top = stackPointer >= mapping.m_Start + 128 ? stackPointer - 128 : mapping.m_Start;
            top -= top % pageSize;
            AddSegment(area, mapping.m_Start, top - mapping.m_Start, e_NoContents, i);
            AddSegment(area, top, mapping.m_End - top, e_FailingStack, i);
        }
        else
        {
            AddResidentPieces(area, i, mapping.m_Start, pageSize);
        }
    }
}

void SelectContents(DumpArea& area)
{
    uint64_t left = DUMP_MaxMemoryBytes;
    SelectClass(area, e_FailingStack, true, left);
    SelectClass(area, e_SystemCode, false, left);
    SelectClass(area, e_ModuleData, false, left);
    SelectAnonymous(area, left);
}
}  // namespace coredump
}  // namespace cv
