// The minidump's notes and the ELF core file itself.
#ifndef __linux__
#error "CoreDumpFile.Linux.cpp is built on Linux only"
#endif

#include "Debug/CoreDumpArea.Linux.h"

#include <asm/prctl.h>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

namespace cv
{
namespace coredump
{
namespace
{
// Loops until every byte is written, since write may take only part of the buffer; an interrupted
// call is retried, and an error or a write of zero bytes gives false.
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

// Writes size zero bytes from the area's m_Zeros block, at most its 4096 bytes per call, so no
// buffer of the full size is needed.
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
        // At most DUMP_WriteChunk per call. The process's own memory is the source buffer, so an
        // unreadable page makes write fail with EFAULT instead of faulting the process.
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
        // Only EFAULT, or a write of nothing, is passed over. The rest of the current page is
        // zero-filled, e.g. at page offset 0x300 with 4096-byte pages, 0xD00 bytes. This keeps the
        // file the same length as the segment.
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

// Rounds up to a multiple of a nonzero alignment, e.g. 5 to 4 gives 8 and 8 stays 8.
uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Appends one note: its header, the name "CORE" with its terminator (5 bytes padded to 8), then
// the descriptor padded to 4. For a 10-byte descriptor that is 12 + 8 + 12 = 32 bytes, all padding
// zeroed.
void AddNote(DumpArea& area, uint32_t type, const void* data, size_t size)
{
    static constexpr char c_Name[] = "CORE";
    Elf64_Nhdr header{};
    header.n_namesz = sizeof(c_Name);
    header.n_descsz = static_cast<Elf64_Word>(size);
    header.n_type = type;
    const size_t nameBytes = AlignUp(sizeof(c_Name), 4);
    const size_t total = sizeof(header) + nameBytes + AlignUp(size, 4);
    // A note that does not fit is left out; the dump is still readable without it.
    if (area.m_NoteBytes + total > DUMP_NoteBytes)
        return;
    uint8_t* at = area.m_Notes + area.m_NoteBytes;
    std::memset(at, 0, total);
    std::memcpy(at, &header, sizeof(header));
    std::memcpy(at + sizeof(header), c_Name, sizeof(c_Name));
    if (size > 0)
        std::memcpy(at + sizeof(header) + nameBytes, data, size);
    area.m_NoteBytes += total;
}

// Copies the general registers of the signal context into the kernel's user register layout, which
// the status note carries. Fields not set here keep the caller's zeros.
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
    // -1, as for a thread that is not inside a system call.
    registers.orig_rax = static_cast<unsigned long long>(-1);
    registers.rip = gregs[REG_RIP];
    registers.eflags = gregs[REG_EFL];
    registers.rsp = gregs[REG_RSP];
    // The segment selectors of user mode on x86-64.
    registers.cs = static_cast<uint64_t>(gregs[REG_CSGSFS]) & 0xFFFF;
    // When the context holds no code selector, the 64-bit user code selector is used.
    if (registers.cs == 0)
        registers.cs = 0x33;
    registers.ss = 0x2B;
    // The signal context holds no segment bases, so they are asked of the thread running this
    // code. On failure they stay zero.
    unsigned long base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0)
        registers.fs_base = base;
    base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_GS, &base) == 0)
        registers.gs_base = base;
}

// Reads a small /proc file into the read area; its length, or 0.
size_t ReadSmallFile(DumpArea& area, const char* path)
{
    // Fills m_Read up to its 64 KiB or to end of file, overwriting what was there. Anything longer
    // is cut, and a file that cannot be opened gives 0.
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
}  // namespace

// Without an exception the signal is 0. pr_pid gets the thread id, since the status note names a
// thread. The floating-point and signal notes come after the status note, as a reader attaches the
// notes that follow a status note to its thread.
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
    // The program name is the first argument after its last '/'. For "/usr/bin/game\0-x\0" it is
    // "game", cut to fit pr_fname with its terminator.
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
    // Argument separators become spaces and trailing spaces are trimmed, so the example above
    // gives "/usr/bin/game -x".
    for (size_t i = 0; i < length && i < sizeof(info.pr_psargs) - 1; ++i)
        info.pr_psargs[i] = area.m_Read[i] == '\0' ? ' ' : area.m_Read[i];
    size_t argsEnd = length < sizeof(info.pr_psargs) - 1 ? length : sizeof(info.pr_psargs) - 1;
    while (argsEnd > 0 && info.pr_psargs[argsEnd - 1] == ' ')
        info.pr_psargs[--argsEnd] = '\0';
    AddNote(area, NT_PRPSINFO, &info, sizeof(info));
}

void AddAuxvNote(DumpArea& area)
{
    // The vector is copied raw; an unreadable or empty file adds no note.
    const size_t length = ReadSmallFile(area, "/proc/self/auxv");
    if (length > 0)
        AddNote(area, NT_AUXV, area.m_Read, length);
}

// The mapped files: count, page size, (start, end, page offset) for each, then
// their names one after another, each with its terminator.
void AddFileNote(DumpArea& area, uint64_t pageSize)
{
    // A first pass counts the file mappings and their name bytes, terminators included, so the
    // descriptor size is known before anything is built.
    uint64_t count = 0;
    size_t nameBytes = 0;
    for (size_t i = 0; i < area.m_MappingCount; ++i)
    {
        if (!IsFileMapping(area, area.m_Mappings[i]))
            continue;
        ++count;
        nameBytes += area.m_Mappings[i].m_PathLength + 1;
    }
    // 16 bytes of count and page size, 24 per entry, then the names. For two files "/a" and "/bc"
    // it is 16 + 48 + 7 = 71 bytes, padded to 72.
    const size_t size = 16 + count * 24 + nameBytes;
    if (count == 0)
        return;
    // Built in place after the note header, which AddNote would otherwise copy from.
    static constexpr char c_Name[] = "CORE";
    const size_t nameArea = AlignUp(sizeof(c_Name), 4);
    const size_t total = sizeof(Elf64_Nhdr) + nameArea + AlignUp(size, 4);
    // A note that does not fit is left out; the dump is still readable without it.
    if (area.m_NoteBytes + total > DUMP_NoteBytes)
        return;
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
    // Names start after all count entries. Both passes test IsFileMapping identically, so the
    // entries and the names line up.
    char* names = reinterpret_cast<char*>(at + sizeof(head) + count * 24);
    for (size_t i = 0; i < area.m_MappingCount; ++i)
    {
        const Mapping& mapping = area.m_Mappings[i];
        if (!IsFileMapping(area, mapping))
            continue;
        // The file offset is stored in pages, not bytes.
        const uint64_t fields[3] = {mapping.m_Start, mapping.m_End, mapping.m_FileOffset / pageSize};
        std::memcpy(entry, fields, sizeof(fields));
        entry += sizeof(fields);
        std::memcpy(names, PathOf(area, mapping), mapping.m_PathLength + 1);
        names += mapping.m_PathLength + 1;
    }
    area.m_NoteBytes += total;
}

// File layout: the ELF header, one note header and one load header per segment, the notes, zeros
// up to a page boundary, then the chosen memory of each segment in segment order. Load offsets are
// computed in that same order, so both loops must walk the segments alike.
bool WriteCoreFile(int fd, DumpArea& area, uint64_t pageSize)
{
    const size_t headerCount = 1 + area.m_SegmentCount;
    // e_phnum cannot hold PN_XNUM or more, and extended numbering is not written, so such a dump
    // is refused.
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

    // Memory starts on a page boundary. For example, 3 headers give notes at 64 + 3 * 56 = 232;
    // with 1000 note bytes the data starts at 4096.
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
        // Only m_FileSize bytes take room in the file, so a segment without contents moves no
        // offset. Its whole p_memsz beyond the file part reads as zeros.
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
    // EINVAL means the descriptor does not support syncing, such as a pipe, and counts as success.
    return ::fsync(fd) == 0 || errno == EINVAL;
}
}  // namespace coredump
}  // namespace cv
