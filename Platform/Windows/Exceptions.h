#pragma once
// Windows-shaped unhandled-exception filters over POSIX signals, and the few process facilities a
// crash handler needs while the process is in an unknown state (memory reads that cannot fault,
// memory regions, loaded modules), all without allocating.
//
// The signal chain: the first SetUnhandledExceptionFilter with a filter installs one handler for
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP (SA_SIGINFO | SA_ONSTACK | SA_NODEFER,
// keeping the previous actions) and gives the installing thread an alternate signal stack, so a
// stack overflow still reaches the filter. The handler turns the signal into an exception record
// and the registers of the faulting thread into a CONTEXT (ExceptionFromSignal) and calls the
// current filter on the faulting thread:
// - EXCEPTION_EXECUTE_HANDLER: the process ends by the same signal with its default action, with
//   core dumps switched off (the crash was reported; the system adds no report of its own).
// - EXCEPTION_CONTINUE_SEARCH (also without a filter): the previous action of that signal is put
//   back and the signal goes to it (a fault by executing the instruction again, anything else by
//   raising it again); with the system default the process ends as it would without the chain.
// - EXCEPTION_CONTINUE_EXECUTION: the registers of the CONTEXT (integer, control and floating
//   point state) are written back and the thread goes on.
// Exceptions of several threads are handled one at a time: a thread that faults while another is
// in the filter waits until that one is done (normally the process ends first). A fault inside the
// filter on the same thread calls the filter again (nested); its guards decide.
//
// Mapping of signals to exception codes (ExceptionFromSignal):
// - SIGSEGV: EXCEPTION_ACCESS_VIOLATION with two parameters, the access kind (EXCEPTION_READ_FAULT,
//   EXCEPTION_WRITE_FAULT, EXCEPTION_EXECUTE_FAULT, from the page fault's error code) and the
//   address; a general protection fault (no address known) gives the address ~0. A fault within
//   64 KB of the stack pointer is EXCEPTION_STACK_OVERFLOW (the guard page below the stack).
// - SIGBUS: BUS_ADRALN is EXCEPTION_DATATYPE_MISALIGNMENT; any other cause (a page of a mapped file
//   that cannot be read, a hardware memory error) is EXCEPTION_IN_PAGE_ERROR with the access kind,
//   the address and the status behind it (STATUS_END_OF_FILE for a page past the end of the file,
//   else STATUS_DEVICE_DATA_ERROR).
// - SIGFPE: FPE_INTDIV EXCEPTION_INT_DIVIDE_BY_ZERO, FPE_INTOVF EXCEPTION_INT_OVERFLOW, the FPE_FLT*
//   causes the EXCEPTION_FLT_* codes, FPE_FLTSUB EXCEPTION_ARRAY_BOUNDS_EXCEEDED; an unknown cause
//   (a signal sent by a process) EXCEPTION_INT_DIVIDE_BY_ZERO.
// - SIGILL: ILL_PRVOPC and ILL_PRVREG EXCEPTION_PRIV_INSTRUCTION, else EXCEPTION_ILLEGAL_INSTRUCTION.
// - SIGABRT: STATUS_FATAL_APP_EXIT (0x40000015, the code the system gives abort()).
// - SIGTRAP: EXCEPTION_BREAKPOINT (the exception address is the breakpoint instruction itself);
//   TRAP_TRACE and TRAP_BRANCH EXCEPTION_SINGLE_STEP.
// A signal sent by a process (kill, raise) carries no parameters.
// The exception address is the instruction pointer; the CONTEXT holds every integer register, the
// instruction and stack pointers, the flags, the segments and the FXSAVE area.
//
// This host is x86-64: CONTEXT has the documented AMD64 layout (1232 bytes), so it can be stored
// in a minidump as it is.

#include <cstddef>
#include <cstdint>

#include <signal.h>

#include "Platform/Windows/Registry.h"

typedef uint64_t DWORD64;
typedef uintptr_t ULONG_PTR;

// Exception codes.
enum : DWORD
{
    STATUS_FATAL_APP_EXIT = 0x40000015,
    EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002,
    EXCEPTION_BREAKPOINT = 0x80000003,
    EXCEPTION_SINGLE_STEP = 0x80000004,
    EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
    EXCEPTION_IN_PAGE_ERROR = 0xC0000006,
    EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
    EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D,
    EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F,
    EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090,
    EXCEPTION_FLT_OVERFLOW = 0xC0000091,
    EXCEPTION_FLT_STACK_CHECK = 0xC0000092,
    EXCEPTION_FLT_UNDERFLOW = 0xC0000093,
    EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
    EXCEPTION_INT_OVERFLOW = 0xC0000095,
    EXCEPTION_PRIV_INSTRUCTION = 0xC0000096,
    EXCEPTION_STACK_OVERFLOW = 0xC00000FD,
    // Third parameter of an in-page error.
    STATUS_END_OF_FILE = 0xC0000011,
    STATUS_DEVICE_DATA_ERROR = 0xC000009C,
};

// First parameter of an access violation or in-page error.
enum : ULONG_PTR
{
    EXCEPTION_READ_FAULT = 0,
    EXCEPTION_WRITE_FAULT = 1,
    EXCEPTION_EXECUTE_FAULT = 8,
};

// Filter results.
enum : LONG
{
    EXCEPTION_CONTINUE_EXECUTION = -1,
    EXCEPTION_CONTINUE_SEARCH = 0,
    EXCEPTION_EXECUTE_HANDLER = 1,
};

enum
{
    EXCEPTION_MAXIMUM_PARAMETERS = 15
};

struct EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord; // chained record; always null here
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

struct M128A
{
    uint64_t Low;
    int64_t High;
};

// The FXSAVE area.
struct XMM_SAVE_AREA32
{
    uint16_t ControlWord;
    uint16_t StatusWord;
    uint8_t TagWord;
    uint8_t Reserved1;
    uint16_t ErrorOpcode;
    uint32_t ErrorOffset;
    uint16_t ErrorSelector;
    uint16_t Reserved2;
    uint32_t DataOffset;
    uint16_t DataSelector;
    uint16_t Reserved3;
    uint32_t MxCsr;
    uint32_t MxCsr_Mask;
    M128A FloatRegisters[8];
    M128A XmmRegisters[16];
    uint8_t Reserved4[96];
};

// ContextFlags bits.
enum : DWORD
{
    CONTEXT_AMD64 = 0x00100000,
    CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1,
    CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2,
    CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4,
    CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8,
    CONTEXT_FULL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT,
    CONTEXT_ALL = CONTEXT_FULL | CONTEXT_SEGMENTS,
};

struct alignas(16) CONTEXT
{
    DWORD64 P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
    DWORD ContextFlags;
    DWORD MxCsr;
    uint16_t SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD EFlags;
    DWORD64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
    XMM_SAVE_AREA32 FltSave;
    M128A VectorRegister[26];
    DWORD64 VectorControl;
    DWORD64 DebugControl, LastBranchToRip, LastBranchFromRip, LastExceptionToRip, LastExceptionFromRip;
};
static_assert(sizeof(XMM_SAVE_AREA32) == 512, "FXSAVE area");
static_assert(offsetof(CONTEXT, Rax) == 0x78 && offsetof(CONTEXT, Rip) == 0xF8, "AMD64 context layout");
static_assert(offsetof(CONTEXT, FltSave) == 0x100 && sizeof(CONTEXT) == 1232, "AMD64 context layout");

struct EXCEPTION_POINTERS
{
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* pointers);

// Makes the filter the one the chain calls and returns the one it replaces (null at first).
// Installs the chain on the first non-null filter; null keeps the chain installed with no filter.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
// Puts the previous signal actions back and forgets the filter (for tests).
void RemoveExceptionSignalChain();
// Gives the calling thread an alternate signal stack (1 MB, with a guard page) unless it has one
// of ours; threads that crash without one handle the exception on their own stack. False when the
// memory cannot be mapped.
bool InstallThreadAlternateSignalStack();
// Switches the calling thread's alternate signal stack off and unmaps it when it is one that
// InstallThreadAlternateSignalStack mapped on this thread; for threads about to end.
void ReleaseThreadAlternateSignalStack();

// Reads at most size - 1 bytes of a (small, /proc-style) file into buffer and terminates it;
// the count read, 0 when the file cannot be opened. Plain system calls only: safe at crash time.
size_t ReadSmallFile(const char* path, char* buffer, size_t size);

// Error-mode bits. No system dialog exists here; the mode is only stored.
enum : DWORD
{
    SEM_FAILCRITICALERRORS = 0x0001,
    SEM_NOGPFAULTERRORBOX = 0x0002,
    SEM_NOOPENFILEERRORBOX = 0x8000,
};
// Stores the mode and returns the previous one.
DWORD SetErrorMode(DWORD mode);

// Fills the exception record and context for a signal delivered with SA_SIGINFO. context may be
// null (a synthetic siginfo): the CONTEXT is then zero apart from ContextFlags.
void ExceptionFromSignal(int signalNumber, const siginfo_t& info, const void* context, EXCEPTION_RECORD& record,
                         CONTEXT& out);

// The calling thread's registers as they are at the call (RtlCaptureContext): the instruction
// pointer is in the caller, the frame and stack pointers are the caller's.
void RtlCaptureContext(CONTEXT* context);

// The kernel's ID of the calling thread.
DWORD GetCurrentThreadId();
// True while a tracer (a debugger) is attached to the process.
bool IsDebuggerPresent();

// --- Crash-time helpers: no allocation, no locks of their own, only system calls ---------------

// Copies up to size bytes from the process's own memory, page by page, and stops at the first
// page that cannot be read. Returns the count copied (0 when the first byte is unreadable).
size_t ReadMemorySafely(void* to, const void* from, size_t size);

struct MemoryRegionInfo
{
    uintptr_t start;
    uintptr_t end; // one past the last byte
    bool readable, writable, executable;
};
// The mapping that holds the address, from /proc/self/maps; false when none does.
bool QueryMemoryRegion(uintptr_t address, MemoryRegionInfo& region);

struct LoadedModuleInfo
{
    uintptr_t base;         // lowest mapped address of the module
    uintptr_t size;         // page-rounded span of its loadable segments
    const char* path;       // the loader's name; the executable's full path for the executable
    const uint8_t* buildId; // the GNU build ID note in the module's memory, null when absent
    uint32_t buildIdSize;
};
// Lists the loaded modules in the loader's order (the executable first) into the array; returns
// how many there are (entries beyond capacity are counted, not stored).
int EnumerateLoadedModules(LoadedModuleInfo* modules, int capacity);
// The index of the module whose span holds the address, or -1.
int FindLoadedModule(const LoadedModuleInfo* modules, int count, uintptr_t address);
// The part after the last "/" (the whole text without one).
const char* PathFileNamePart(const char* path);
// The executable's full path ("" when the system cannot tell).
const char* GetExecutablePathForCrash();

// UTF-8 to UTF-16 into a fixed buffer: invalid sequences give U+FFFD, text beyond capacity - 1
// units is cut (never inside a surrogate pair). Always terminated; returns the units written.
size_t UTF8ToUTF16Fixed(const char* text, uint16_t* out, size_t capacity);
