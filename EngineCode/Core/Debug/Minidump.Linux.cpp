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

#include <fcntl.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "Debug/CoreDumpArea.Linux.h"

namespace cv
{
namespace
{
using namespace coredump;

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
