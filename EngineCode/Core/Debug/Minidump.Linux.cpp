// Minidumps as ELF core files, written by the failing process itself: the failing
// thread's registers, the auxiliary vector, the list of mapped files, and the memory a
// debugger cannot read from those files (stacks, heap, written data). Code and other
// unmodified file contents stay out; the debugger reads them from the executable and
// its libraries.
//
// This runs inside a fatal-signal handler, so it allocates nothing from the heap: its
// work area is mapped for the dump and unmapped afterwards, and everything goes out
// through write(2), which reports unreadable memory as EFAULT instead of faulting.
#ifndef __linux__
#error "Minidump.Linux.cpp is built on Linux only"
#endif

#include "Debug/Minidump.h"

#include <algorithm>
#include <asm/prctl.h>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <ucontext.h>
#include <unistd.h>

namespace cv
{
namespace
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
    bool m_Overflow;
};

uint64_t PageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const uint8_t* at = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteZeros(int fd, const DumpArea& area, uint64_t size)
{
    while (size > 0)
    {
        const size_t take = size < sizeof(area.m_Zeros) ? static_cast<size_t>(size) : sizeof(area.m_Zeros);
        if (!WriteAll(fd, area.m_Zeros, take))
            return false;
        size -= take;
    }
    return true;
}

// Copies memory of this process to the file; pages that cannot be read (unmapped
// meanwhile by another thread) are written as zeros so later offsets stay right.
bool WriteMemory(int fd, const DumpArea& area, uint64_t address, uint64_t size, uint64_t pageSize)
{
    while (size > 0)
    {
        const size_t take = size < DUMP_WriteChunk ? static_cast<size_t>(size) : DUMP_WriteChunk;
        const ssize_t written = ::write(fd, reinterpret_cast<const void*>(address), take);
        if (written < 0 && errno == EINTR)
            continue;
        if (written > 0)
        {
            address += static_cast<uint64_t>(written);
            size -= static_cast<uint64_t>(written);
            continue;
        }
        if (written < 0 && errno != EFAULT)
            return false;
        const uint64_t pageRest = pageSize - (address % pageSize);
        const uint64_t skip = pageRest < size ? pageRest : size;
        if (!WriteZeros(fd, area, skip))
            return false;
        address += skip;
        size -= skip;
    }
    return true;
}

// --- /proc/self/smaps -------------------------------------------------------------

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
    if (area.m_MappingCount >= DUMP_MaxMappings || area.m_PathBytes + pathLength + 1 > DUMP_PathBytes)
    {
        area.m_Overflow = true;
        return true;
    }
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
    if (area.m_MappingCount == 0 || static_cast<size_t>(end - at) <= keyLength ||
        std::memcmp(at, c_Anonymous, keyLength) != 0)
        return;
    uint64_t kilobytes = 0;
    ParseDecimal(SkipBlanks(at + keyLength, end), end, kilobytes);
    area.m_Mappings[area.m_MappingCount - 1].m_AnonymousKb = kilobytes;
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

// --- what goes into the dump --------------------------------------------------------
//
// The dump must stay small enough to travel with the bug report, so memory is taken
// by what a debugger needs most, within DUMP_MaxMemoryBytes: the failing thread's
// stack from its stack pointer on, the kernel's small code page, the modules' written
// data (which leads the debugger to the loaded libraries), then anonymous memory,
// smallest regions first, only the pages that were ever touched. Everything else is
// listed without contents.

const char* PathOf(const DumpArea& area, const Mapping& mapping)
{
    return area.m_Paths + mapping.m_PathOffset;
}

bool IsFileMapping(const DumpArea& area, const Mapping& mapping)
{
    return mapping.m_Inode != 0 && PathOf(area, mapping)[0] == '/';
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
    if (area.m_SegmentCount >= DUMP_MaxSegments)
    {
        area.m_Overflow = true;
        return;
    }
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

void SelectContents(DumpArea& area)
{
    uint64_t left = DUMP_MaxMemoryBytes;
    SelectClass(area, e_FailingStack, true, left);
    SelectClass(area, e_SystemCode, false, left);
    SelectClass(area, e_ModuleData, false, left);
    SelectAnonymous(area, left);
}

// --- notes --------------------------------------------------------------------------

uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

void AddNote(DumpArea& area, uint32_t type, const void* data, size_t size)
{
    static constexpr char c_Name[] = "CORE";
    Elf64_Nhdr header{};
    header.n_namesz = sizeof(c_Name);
    header.n_descsz = static_cast<Elf64_Word>(size);
    header.n_type = type;
    const size_t nameBytes = AlignUp(sizeof(c_Name), 4);
    const size_t total = sizeof(header) + nameBytes + AlignUp(size, 4);
    if (area.m_NoteBytes + total > DUMP_NoteBytes)
    {
        area.m_Overflow = true;
        return;
    }
    uint8_t* at = area.m_Notes + area.m_NoteBytes;
    std::memset(at, 0, total);
    std::memcpy(at, &header, sizeof(header));
    std::memcpy(at + sizeof(header), c_Name, sizeof(c_Name));
    if (size > 0)
        std::memcpy(at + sizeof(header) + nameBytes, data, size);
    area.m_NoteBytes += total;
}

void TakeRegisters(const ucontext_t& context, user_regs_struct& registers)
{
    const greg_t* gregs = context.uc_mcontext.gregs;
    registers.r15 = gregs[REG_R15];
    registers.r14 = gregs[REG_R14];
    registers.r13 = gregs[REG_R13];
    registers.r12 = gregs[REG_R12];
    registers.rbp = gregs[REG_RBP];
    registers.rbx = gregs[REG_RBX];
    registers.r11 = gregs[REG_R11];
    registers.r10 = gregs[REG_R10];
    registers.r9 = gregs[REG_R9];
    registers.r8 = gregs[REG_R8];
    registers.rax = gregs[REG_RAX];
    registers.rcx = gregs[REG_RCX];
    registers.rdx = gregs[REG_RDX];
    registers.rsi = gregs[REG_RSI];
    registers.rdi = gregs[REG_RDI];
    registers.orig_rax = static_cast<unsigned long long>(-1);
    registers.rip = gregs[REG_RIP];
    registers.eflags = gregs[REG_EFL];
    registers.rsp = gregs[REG_RSP];
    // The segment selectors of user mode on x86-64.
    registers.cs = static_cast<uint64_t>(gregs[REG_CSGSFS]) & 0xFFFF;
    if (registers.cs == 0)
        registers.cs = 0x33;
    registers.ss = 0x2B;
    unsigned long base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0)
        registers.fs_base = base;
    base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_GS, &base) == 0)
        registers.gs_base = base;
}

void AddStatusNote(DumpArea& area, const ucontext_t& context, const ExceptionContext* exception)
{
    elf_prstatus status;
    std::memset(&status, 0, sizeof(status));
    const int signal = exception != nullptr ? exception->m_Signal : 0;
    status.pr_info.si_signo = signal;
    status.pr_cursig = static_cast<short>(signal);
    if (exception != nullptr && exception->m_SignalInfo != nullptr)
        status.pr_info.si_code = static_cast<const siginfo_t*>(exception->m_SignalInfo)->si_code;
    status.pr_pid = static_cast<pid_t>(::syscall(SYS_gettid));
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    status.pr_sid = ::getsid(0);
    user_regs_struct registers;
    std::memset(&registers, 0, sizeof(registers));
    TakeRegisters(context, registers);
    static_assert(sizeof(registers) == sizeof(status.pr_reg), "the register sets differ");
    std::memcpy(&status.pr_reg, &registers, sizeof(registers));
    status.pr_fpvalid = context.uc_mcontext.fpregs != nullptr ? 1 : 0;
    AddNote(area, NT_PRSTATUS, &status, sizeof(status));
    if (context.uc_mcontext.fpregs != nullptr)
        AddNote(area, NT_FPREGSET, context.uc_mcontext.fpregs, sizeof(*context.uc_mcontext.fpregs));
    if (exception != nullptr && exception->m_SignalInfo != nullptr)
        AddNote(area, NT_SIGINFO, exception->m_SignalInfo, sizeof(siginfo_t));
}

// Reads a small /proc file into the read area; its length, or 0.
size_t ReadSmallFile(DumpArea& area, const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t filled = 0;
    while (filled < sizeof(area.m_Read))
    {
        const ssize_t got = ::read(fd, area.m_Read + filled, sizeof(area.m_Read) - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    return filled;
}

void AddProcessNote(DumpArea& area)
{
    elf_prpsinfo info;
    std::memset(&info, 0, sizeof(info));
    info.pr_state = 0;
    info.pr_sname = 'R';
    info.pr_uid = ::getuid();
    info.pr_gid = ::getgid();
    info.pr_pid = ::getpid();
    info.pr_ppid = ::getppid();
    info.pr_pgrp = ::getpgrp();
    info.pr_sid = ::getsid(0);
    const size_t length = ReadSmallFile(area, "/proc/self/cmdline");
    size_t nameStart = 0;
    size_t nameEnd = 0;
    while (nameEnd < length && area.m_Read[nameEnd] != '\0')
    {
        if (area.m_Read[nameEnd] == '/')
            nameStart = nameEnd + 1;
        ++nameEnd;
    }
    const size_t nameLength = nameEnd - nameStart;
    std::memcpy(info.pr_fname, area.m_Read + nameStart,
                nameLength < sizeof(info.pr_fname) - 1 ? nameLength : sizeof(info.pr_fname) - 1);
    for (size_t i = 0; i < length && i < sizeof(info.pr_psargs) - 1; ++i)
        info.pr_psargs[i] = area.m_Read[i] == '\0' ? ' ' : area.m_Read[i];
    size_t argsEnd = length < sizeof(info.pr_psargs) - 1 ? length : sizeof(info.pr_psargs) - 1;
    while (argsEnd > 0 && info.pr_psargs[argsEnd - 1] == ' ')
        info.pr_psargs[--argsEnd] = '\0';
    AddNote(area, NT_PRPSINFO, &info, sizeof(info));
}

void AddAuxvNote(DumpArea& area)
{
    const size_t length = ReadSmallFile(area, "/proc/self/auxv");
    if (length > 0)
        AddNote(area, NT_AUXV, area.m_Read, length);
}

// The mapped files: count, page size, (start, end, page offset) for each, then
// their names one after another, each with its terminator.
void AddFileNote(DumpArea& area, uint64_t pageSize)
{
    uint64_t count = 0;
    size_t nameBytes = 0;
    for (size_t i = 0; i < area.m_MappingCount; ++i)
    {
        if (!IsFileMapping(area, area.m_Mappings[i]))
            continue;
        ++count;
        nameBytes += area.m_Mappings[i].m_PathLength + 1;
    }
    const size_t size = 16 + count * 24 + nameBytes;
    if (count == 0)
        return;
    // Built in place after the note header, which AddNote would otherwise copy from.
    static constexpr char c_Name[] = "CORE";
    const size_t nameArea = AlignUp(sizeof(c_Name), 4);
    const size_t total = sizeof(Elf64_Nhdr) + nameArea + AlignUp(size, 4);
    if (area.m_NoteBytes + total > DUMP_NoteBytes)
    {
        area.m_Overflow = true;
        return;
    }
    uint8_t* note = area.m_Notes + area.m_NoteBytes;
    std::memset(note, 0, total);
    Elf64_Nhdr header{};
    header.n_namesz = sizeof(c_Name);
    header.n_descsz = static_cast<Elf64_Word>(size);
    header.n_type = NT_FILE;
    std::memcpy(note, &header, sizeof(header));
    std::memcpy(note + sizeof(header), c_Name, sizeof(c_Name));
    uint8_t* at = note + sizeof(header) + nameArea;
    const uint64_t head[2] = {count, pageSize};
    std::memcpy(at, head, sizeof(head));
    uint8_t* entry = at + sizeof(head);
    char* names = reinterpret_cast<char*>(at + sizeof(head) + count * 24);
    for (size_t i = 0; i < area.m_MappingCount; ++i)
    {
        const Mapping& mapping = area.m_Mappings[i];
        if (!IsFileMapping(area, mapping))
            continue;
        const uint64_t fields[3] = {mapping.m_Start, mapping.m_End, mapping.m_FileOffset / pageSize};
        std::memcpy(entry, fields, sizeof(fields));
        entry += sizeof(fields);
        std::memcpy(names, PathOf(area, mapping), mapping.m_PathLength + 1);
        names += mapping.m_PathLength + 1;
    }
    area.m_NoteBytes += total;
}

// --- the file -----------------------------------------------------------------------

bool WriteCoreFile(int fd, DumpArea& area, uint64_t pageSize)
{
    const size_t headerCount = 1 + area.m_SegmentCount;
    if (headerCount >= PN_XNUM)
        return false;
    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<Elf64_Half>(headerCount);
    if (!WriteAll(fd, &header, sizeof(header)))
        return false;

    const uint64_t notesOffset = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
    Elf64_Phdr notes;
    std::memset(&notes, 0, sizeof(notes));
    notes.p_type = PT_NOTE;
    notes.p_offset = notesOffset;
    notes.p_filesz = area.m_NoteBytes;
    notes.p_align = 4;
    if (!WriteAll(fd, &notes, sizeof(notes)))
        return false;

    const uint64_t dataOffset = AlignUp(notesOffset + area.m_NoteBytes, pageSize);
    uint64_t offset = dataOffset;
    for (size_t i = 0; i < area.m_SegmentCount; ++i)
    {
        const Segment& segment = area.m_Segments[i];
        Elf64_Phdr load;
        std::memset(&load, 0, sizeof(load));
        load.p_type = PT_LOAD;
        load.p_flags = segment.m_Flags;
        load.p_offset = offset;
        load.p_vaddr = segment.m_Address;
        load.p_filesz = segment.m_FileSize;
        load.p_memsz = segment.m_Size;
        load.p_align = pageSize;
        if (!WriteAll(fd, &load, sizeof(load)))
            return false;
        offset += segment.m_FileSize;
    }
    if (!WriteAll(fd, area.m_Notes, area.m_NoteBytes))
        return false;
    if (!WriteZeros(fd, area, dataOffset - notesOffset - area.m_NoteBytes))
        return false;
    for (size_t i = 0; i < area.m_SegmentCount; ++i)
    {
        const Segment& segment = area.m_Segments[i];
        if (segment.m_FileSize > 0 && !WriteMemory(fd, area, segment.m_Address, segment.m_FileSize, pageSize))
            return false;
    }
    return ::fsync(fd) == 0 || errno == EINVAL;
}

class MappedArea
{
public:
    MappedArea()
    {
        void* block = ::mmap(nullptr, sizeof(DumpArea), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_Area = block == MAP_FAILED ? nullptr : static_cast<DumpArea*>(block);
    }
    ~MappedArea()
    {
        if (m_Area != nullptr)
            ::munmap(m_Area, sizeof(DumpArea));
    }
    MappedArea(const MappedArea&) = delete;
    MappedArea& operator=(const MappedArea&) = delete;
    DumpArea* Get() const { return m_Area; }

private:
    DumpArea* m_Area = nullptr;
};

bool WriteDumpOf(const char* path, const ucontext_t& context, const ExceptionContext* exception)
{
    MappedArea mapped;
    DumpArea* area = mapped.Get();
    if (area == nullptr)
        return false;
    const uint64_t pageSize = PageSize();
    if (!ReadMappings(*area))
        return false;
    const uint64_t areaStart = reinterpret_cast<uint64_t>(area);
    const uint64_t stackPointer = static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RSP]);
    PlanSegments(*area, areaStart, areaStart + sizeof(DumpArea), stackPointer, pageSize);
    SelectContents(*area);
    AddStatusNote(*area, context, exception);
    AddProcessNote(*area);
    AddAuxvNote(*area);
    AddFileNote(*area, pageSize);

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = WriteCoreFile(fd, *area, pageSize);
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    ::unlink(path);
    return false;
}
}  // namespace

bool WriteProcessDump(const std::string& path, const ExceptionContext* exception)
{
    if (exception != nullptr && exception->m_MachineContext != nullptr)
        return WriteDumpOf(path.c_str(), *static_cast<const ucontext_t*>(exception->m_MachineContext), exception);
    // Without a signal's context the dump shows this thread where it stands now.
    ucontext_t here;
    if (::getcontext(&here) != 0)
        return false;
    return WriteDumpOf(path.c_str(), here, exception);
}
}  // namespace cv
