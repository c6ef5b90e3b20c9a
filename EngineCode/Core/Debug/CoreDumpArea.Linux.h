#pragma once
// The work area of a minidump written as an ELF core file, shared by the parts that
// fill it: the memory map and what of it goes into the dump, the notes, the file.
// Linux only; nothing here allocates from the heap.
#ifndef __linux__
#error "CoreDumpArea.Linux.h is used on Linux only"
#endif

#include <cstddef>
#include <cstdint>
#include <ucontext.h>

#include "Debug/ErrorReport.h"

namespace cv
{
namespace coredump
{
constexpr size_t DUMP_MaxMappings = 8192;
constexpr size_t DUMP_MaxSegments = 32768;
constexpr size_t DUMP_PathBytes = 512 * 1024;
constexpr size_t DUMP_NoteBytes = 1024 * 1024;
constexpr size_t DUMP_ReadBytes = 64 * 1024;
// One byte per page: the residency of up to 256 MiB per mincore call.
constexpr size_t DUMP_ResidencyBytes = 64 * 1024;
constexpr size_t DUMP_WriteChunk = 1024 * 1024;
// Memory contents written at most: with the log's tail, the dump's base64 text must
// fit the 5 MiB a bug report has for its attachments.
constexpr uint64_t DUMP_MaxMemoryBytes = 3 * 1024 * 1024;

constexpr uint32_t MAPPING_Read = 0x1;
constexpr uint32_t MAPPING_Write = 0x2;
constexpr uint32_t MAPPING_Execute = 0x4;
constexpr uint32_t MAPPING_Shared = 0x8;

struct Mapping
{
    uint64_t m_Start;
    uint64_t m_End;
    uint64_t m_FileOffset;
    uint64_t m_Inode;
    uint64_t m_AnonymousKb;
    uint32_t m_PathOffset;
    uint32_t m_PathLength;
    uint32_t m_Flags;
};

// What a piece of memory is to the debugger, in the order it is given room.
enum ContentClass : uint8_t
{
    e_FailingStack,
    e_SystemCode,
    e_ModuleData,
    e_Anonymous,
    e_NoContents,
};

struct Segment
{
    uint64_t m_Address;
    uint64_t m_Size;
    // The leading part of the segment written to the file; the rest reads as zeros.
    uint64_t m_FileSize;
    uint32_t m_Flags;
    uint32_t m_Mapping;
    ContentClass m_Class;
};

// The work area of one dump, mapped for it.
struct DumpArea
{
    Mapping m_Mappings[DUMP_MaxMappings];
    size_t m_MappingCount;
    char m_Paths[DUMP_PathBytes];
    size_t m_PathBytes;
    Segment m_Segments[DUMP_MaxSegments];
    size_t m_SegmentCount;
    uint8_t m_Notes[DUMP_NoteBytes];
    size_t m_NoteBytes;
    uint64_t m_MappingBytes[DUMP_MaxMappings];
    uint32_t m_Order[DUMP_MaxMappings];
    bool m_MappingChosen[DUMP_MaxMappings];
    char m_Read[DUMP_ReadBytes];
    unsigned char m_Residency[DUMP_ResidencyBytes];
    uint8_t m_Zeros[4096];
    // Set while the fields of a mapping that did not fit are being read.
    bool m_DroppingMapping;
};

uint64_t PageSize();
const char* PathOf(const DumpArea& area, const Mapping& mapping);
bool IsFileMapping(const DumpArea& area, const Mapping& mapping);

// Reads /proc/self/smaps into the area's mappings.
bool ReadMappings(DumpArea& area);
// Lists every mapping as segments (the area's own range left out) and chooses which
// get contents, within DUMP_MaxMemoryBytes.
void PlanSegments(DumpArea& area, uint64_t areaStart, uint64_t areaEnd, uint64_t stackPointer, uint64_t pageSize);
void SelectContents(DumpArea& area);

// The notes: the thread's status and registers (and the signal), the process, the
// auxiliary vector, the mapped files.
void AddStatusNote(DumpArea& area, const ucontext_t& context, const ExceptionContext* exception);
void AddProcessNote(DumpArea& area);
void AddAuxvNote(DumpArea& area);
void AddFileNote(DumpArea& area, uint64_t pageSize);
// The ELF header, the program headers, the notes and the chosen memory.
bool WriteCoreFile(int fd, DumpArea& area, uint64_t pageSize);
}  // namespace coredump
}  // namespace cv
