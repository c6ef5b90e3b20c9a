// Call stacks through GCC's libbacktrace: frames from the unwinder, names from the
// symbol tables, files and lines from the DWARF line tables.
#ifndef __linux__
#error "Callstack.Linux.cpp is built on Linux only"
#endif

#include "Debug/Callstack.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <ucontext.h>

#include <backtrace.h>

#include "Debug/Assert.h"
#include "Debug/Logger.h"

namespace cv
{
namespace
{
std::atomic<backtrace_state*> g_BacktraceState{nullptr};
std::mutex g_InitLock;

// The longest symbol name kept, as the name area of the symbol record allows.
constexpr size_t SYMBOL_MaxName = 511;

struct CreationError
{
    std::string m_Message;
};

void RecordCreationError(void* data, const char* message, int errorNumber)
{
    // -1: a module without debug information, which only costs file and line.
    if (errorNumber == -1 || message == nullptr)
        return;
    CreationError& error = *static_cast<CreationError*>(data);
    if (error.m_Message.empty())
        error.m_Message = message;
}

void IgnoreError(void* data, const char* message, int errorNumber)
{
}

struct FrameCollector
{
    uintptr_t* m_Frames = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
    // With a signal's context, frames before the interrupted one (the handler's own
    // and the signal trampoline) are left out.
    uintptr_t m_StartAddress = 0;
    bool m_Started = true;
};

int CollectFrame(void* data, uintptr_t address)
{
    FrameCollector& collector = *static_cast<FrameCollector*>(data);
    if (address == 0 || address == UINTPTR_MAX)
        return 0;
    if (!collector.m_Started)
    {
        if (address != collector.m_StartAddress)
            return 0;
        collector.m_Started = true;
    }
    collector.m_Frames[collector.m_Count++] = address;
    return collector.m_Count >= collector.m_Capacity ? 1 : 0;
}

uintptr_t InterruptedAddress(const ExceptionContext& exception)
{
    const ucontext_t* machine = static_cast<const ucontext_t*>(exception.m_MachineContext);
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
}

__attribute__((noinline)) void CollectFrames(backtrace_state* state, CallStackContext& context)
{
    FrameCollector collector;
    collector.m_Frames = context.m_Frames;
    collector.m_Capacity = CALLSTACK_MaxFrames;
    if (context.m_Exception != nullptr && context.m_Exception->m_MachineContext != nullptr)
    {
        collector.m_StartAddress = InterruptedAddress(*context.m_Exception);
        collector.m_Started = false;
    }
    // Skips this function: the walk of the calling thread starts at CaptureCallStack.
    backtrace_simple(state, 1, &CollectFrame, &IgnoreError, &collector);
    if (!collector.m_Started)
    {
        // The unwinder could not get past the interrupted frame (a jump to a bad
        // address, code without unwind tables): at least the failing address is kept.
        collector.m_Count = 0;
        context.m_Frames[collector.m_Count++] = collector.m_StartAddress;
    }
    context.m_FrameCount = collector.m_Count;
}

struct SymbolLookup
{
    const char* m_Name = nullptr;
    uintptr_t m_Start = 0;
    int m_Error = 0;
};

void TakeSymbol(void* data, uintptr_t address, const char* name, uintptr_t start, uintptr_t size)
{
    SymbolLookup& lookup = *static_cast<SymbolLookup*>(data);
    lookup.m_Name = name;
    lookup.m_Start = start;
}

void RecordSymbolError(void* data, const char* message, int errorNumber)
{
    static_cast<SymbolLookup*>(data)->m_Error = errorNumber;
}

struct LineLookup
{
    const char* m_File = nullptr;
    int m_Line = 0;
};

// Called innermost first for inlined code; the last call names the function that
// owns the frame, whose line then matches the symbol's name.
int TakeLine(void* data, uintptr_t address, const char* file, int line, const char* function)
{
    if (file != nullptr && line > 0)
    {
        LineLookup& lookup = *static_cast<LineLookup*>(data);
        lookup.m_File = file;
        lookup.m_Line = line;
    }
    return 0;
}

std::string Demangle(const char* name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = (status == 0 && demangled != nullptr) ? demangled : name;
    std::free(demangled);
    if (text.size() > SYMBOL_MaxName)
        text.resize(SYMBOL_MaxName);
    return text;
}

unsigned long long AddressValue(uintptr_t address)
{
    return static_cast<unsigned long long>(address);
}
}  // namespace

bool InitCallStacks()
{
    std::lock_guard<std::mutex> lock(g_InitLock);
    if (g_BacktraceState.load() != nullptr)
    {
        CV_FAIL("m_DbgHelpDll == NULL");
        return true;
    }
    CreationError error;
    backtrace_state* state = backtrace_create_state(nullptr, 1, &RecordCreationError, &error);
    if (state == nullptr)
    {
        CV_LOG(e_CodeError, e_ErrorHandling, "Call stacks are not available: %s", error.m_Message);
        return false;
    }
    // The symbol and line tables are read on first use: reading them here would cost
    // every start of every program a noticeable time and tens of megabytes. The reader
    // maps its memory itself rather than using the heap, so a failing process can still
    // do it.
    g_BacktraceState.store(state);
    return true;
}

bool AreCallStacksInitialized()
{
    return g_BacktraceState.load() != nullptr;
}

bool CaptureCallStack(CallStackContext& context)
{
    context.m_FrameCount = 0;
    context.m_Text.clear();
    Md5Context digest;
    Md5Init(digest);
    backtrace_state* state = g_BacktraceState.load();
    // Another thread cannot be stopped and walked here; only its own failures are.
    const bool walkable = context.m_Thread == REPORT_CallingThread;
    if (state != nullptr && walkable)
    {
        CollectFrames(state, context);
        for (uint32_t i = 0; i < context.m_FrameCount; ++i)
        {
            context.m_Text += '\n';
            context.m_Text += SymbolizeFrame(context.m_Frames[i], digest);
        }
    }
    context.m_Identifier = DigestToHex(Md5Final(digest), HexCase::e_Upper);
    return context.m_FrameCount > 0;
}

std::string SymbolizeFrame(uintptr_t address, Md5Context& digest)
{
    backtrace_state* state = g_BacktraceState.load();
    SymbolLookup symbol;
    if (state != nullptr)
        backtrace_syminfo(state, address, &TakeSymbol, &RecordSymbolError, &symbol);
    if (symbol.m_Name == nullptr || symbol.m_Name[0] == '\0' || symbol.m_Start > address)
        return fmt::sprintf("[0x%016llX] Symbol not found. (%d)", AddressValue(address), symbol.m_Error);

    const std::string name = Demangle(symbol.m_Name);
    const uint64_t displacement = static_cast<uint64_t>(address - symbol.m_Start);
    Md5Update(digest, name.data(), name.size());
    uint8_t littleEndian[8];
    for (int i = 0; i < 8; ++i)
        littleEndian[i] = static_cast<uint8_t>(displacement >> (8 * i));
    Md5Update(digest, littleEndian, sizeof(littleEndian));

    std::string text = fmt::sprintf("[0x%016llX] %s + 0x%x", AddressValue(address), name,
                                    static_cast<uint32_t>(displacement));
    LineLookup line;
    backtrace_pcinfo(state, address, &TakeLine, &IgnoreError, &line);
    if (line.m_File != nullptr)
        text += fmt::sprintf(" in %s line %u", line.m_File, static_cast<uint32_t>(line.m_Line));
    return text;
}
}  // namespace cv
