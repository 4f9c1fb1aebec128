/*
 * Turns Linux crash signals into Windows-style exception records and passes them to the filter set
 * by SetUnhandledExceptionFilter. The handler builds the record and registers, calls the filter,
 * and by its answer resumes the thread, ends the process or hands the signal to the action that
 * was there before. The saved actions and the id of the thread inside the filter are shared by
 * installation, handling and removal. The other functions let a crash reporter read memory,
 * mappings, modules and small files, working in the caller's buffers or fixed storage. Alternate
 * signal stacks belong to one thread each, so each thread sets up its own.
 */
#include "Platform/Windows/Exceptions.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{
// The order matters: a signal's position here is also the position of its saved action in
// gPreviousActions.
const int kChainSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kChainSignalCount = int(sizeof(kChainSignals) / sizeof(kChainSignals[0]));
constexpr size_t kAlternateStackSize = size_t(1) << 20;
// Must be a power of two, because addresses are rounded and split with the mask kPageSize - 1.
constexpr uintptr_t kPageSize = 4096;
// A fault this close to the stack pointer hit the guard page below the stack.
constexpr uintptr_t kStackOverflowWindow = 64 * 1024;

// Guards gChainInstalled and the saving and restoring of gPreviousActions. The signal handler
// doesn't take it, because the interrupted thread might already hold it.
std::mutex gChainLock;
bool gChainInstalled = false;
struct sigaction gPreviousActions[kChainSignalCount];
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gFilter{nullptr};
// The thread inside the filter (0: none).
std::atomic<DWORD> gHandlingThread{0};
std::atomic<DWORD> gErrorMode{0};

// Filled before gExecutablePathKnown becomes true, so whoever sees the flag set also sees the
// complete path.
char gExecutablePath[4096];
std::atomic<bool> gExecutablePathKnown{false};

// Pipe for reading memory through write() when process_vm_readv is not permitted.
std::atomic<int> gProbeRead{-1};
// Both ends are -1 until the first fallback read creates the pipe; after that they stay open.
std::atomic<int> gProbeWrite{-1};

int IndexOfChainSignal(int signalNumber)
{
    for (int i = 0; i < kChainSignalCount; ++i)
        if (kChainSignals[i] == signalNumber)
            return i;
    return -1;
}

// Fills registers only: the caller zeroes the context and sets ContextFlags first. Without saved
// floating-point state, FltSave and MxCsr keep the caller's zeros.
void ContextFromRegisters(const mcontext_t& machine, CONTEXT& out)
{
    const greg_t* r = machine.gregs;
    out.Rax = DWORD64(r[REG_RAX]);
    out.Rcx = DWORD64(r[REG_RCX]);
    out.Rdx = DWORD64(r[REG_RDX]);
    out.Rbx = DWORD64(r[REG_RBX]);
    out.Rsp = DWORD64(r[REG_RSP]);
    out.Rbp = DWORD64(r[REG_RBP]);
    out.Rsi = DWORD64(r[REG_RSI]);
    out.Rdi = DWORD64(r[REG_RDI]);
    out.R8 = DWORD64(r[REG_R8]);
    out.R9 = DWORD64(r[REG_R9]);
    out.R10 = DWORD64(r[REG_R10]);
    out.R11 = DWORD64(r[REG_R11]);
    out.R12 = DWORD64(r[REG_R12]);
    out.R13 = DWORD64(r[REG_R13]);
    out.R14 = DWORD64(r[REG_R14]);
    out.R15 = DWORD64(r[REG_R15]);
    out.Rip = DWORD64(r[REG_RIP]);
    out.EFlags = DWORD(r[REG_EFL]);
    // cs, gs, fs and (on kernels that save it) ss in one word.
    const uint64_t segments = uint64_t(r[REG_CSGSFS]);
    // Unpacks 16 bits at a time: 0x002B000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2B. A zero
    // top word means ss was not saved, and 0x2B is filled in.
    out.SegCs = uint16_t(segments);
    out.SegGs = uint16_t(segments >> 16);
    out.SegFs = uint16_t(segments >> 32);
    out.SegSs = uint16_t(segments >> 48) != 0 ? uint16_t(segments >> 48) : uint16_t(0x2B);
    if (machine.fpregs != nullptr)
    {
        static_assert(sizeof(*machine.fpregs) == sizeof(out.FltSave), "FXSAVE layout");
        memcpy(&out.FltSave, machine.fpregs, sizeof(out.FltSave));
        out.MxCsr = out.FltSave.MxCsr;
    }
}

// The way back for a filter that edited the context. Segment registers are not written, and MXCSR
// is taken from FltSave, so a change to the separate MxCsr field has no effect.
void RegistersFromContext(const CONTEXT& in, mcontext_t& machine)
{
    greg_t* r = machine.gregs;
    r[REG_RAX] = greg_t(in.Rax);
    r[REG_RCX] = greg_t(in.Rcx);
    r[REG_RDX] = greg_t(in.Rdx);
    r[REG_RBX] = greg_t(in.Rbx);
    r[REG_RSP] = greg_t(in.Rsp);
    r[REG_RBP] = greg_t(in.Rbp);
    r[REG_RSI] = greg_t(in.Rsi);
    r[REG_RDI] = greg_t(in.Rdi);
    r[REG_R8] = greg_t(in.R8);
    r[REG_R9] = greg_t(in.R9);
    r[REG_R10] = greg_t(in.R10);
    r[REG_R11] = greg_t(in.R11);
    r[REG_R12] = greg_t(in.R12);
    r[REG_R13] = greg_t(in.R13);
    r[REG_R14] = greg_t(in.R14);
    r[REG_R15] = greg_t(in.R15);
    r[REG_RIP] = greg_t(in.Rip);
    r[REG_EFL] = greg_t(in.EFlags);
    if (machine.fpregs != nullptr)
        memcpy(machine.fpregs, &in.FltSave, sizeof(in.FltSave));
}

void SetParameters(EXCEPTION_RECORD& record, ULONG_PTR first, ULONG_PTR second)
{
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = first;
    record.ExceptionInformation[1] = second;
}

// Runs on the alternate stack where the thread has one. One thread at a time gets through to the
// filter; the filter's answer then decides how the handler returns.
void OnExceptionSignal(int signalNumber, siginfo_t* info, void* context)
{
    // The handler may return into interrupted code, which must not find errno changed by the calls
    // made here.
    const int savedErrno = errno;
    const DWORD self = GetCurrentThreadId();
    for (;;)
    {
        // A failed exchange writes the current owner into expected, so it must be zeroed on each
        // round. If thread 100 faults inside its own filter, expected becomes 100, equals self,
        // and the nested fault goes through instead of waiting for itself.
        DWORD expected = 0;
        if (gHandlingThread.compare_exchange_strong(expected, self) || expected == self)
            break;
        // Another thread is reporting its crash; the process normally ends before this one goes on.
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }

    EXCEPTION_RECORD record;
    CONTEXT registers;
    ExceptionFromSignal(signalNumber, *info, context, record, registers);
    EXCEPTION_POINTERS pointers = {&record, &registers};
    // Loaded once, so a filter cleared by another thread can't turn null between the test and the
    // call.
    LPTOP_LEVEL_EXCEPTION_FILTER filter = gFilter.load();
    const LONG result = filter != nullptr ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;

    if (result == EXCEPTION_CONTINUE_EXECUTION)
    {
        // The kernel reloads the registers from this context when the handler returns, which is
        // how the filter's edits take effect.
        if (context != nullptr)
            RegistersFromContext(registers, static_cast<ucontext_t*>(context)->uc_mcontext);
        gHandlingThread.store(0);
        errno = savedErrno;
        return;
    }

    if (result == EXCEPTION_EXECUTE_HANDLER)
    {
        // Reported: end by the signal, without a core dump. Other crashing threads keep waiting.
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        // With the default action in place, the repeated fault or the signal raised again below
        // ends the process. gHandlingThread stays set on this path.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signalNumber, &byDefault, nullptr);
    }
    else
    {
        // Puts the earlier action back for this signal only, so its next delivery goes to whatever
        // handled it before the chain.
        const int index = IndexOfChainSignal(signalNumber);
        if (index >= 0)
            sigaction(signalNumber, &gPreviousActions[index], nullptr);
        gHandlingThread.store(0);
    }
    // A fault happens again when the instruction runs again; a trap and a signal sent by a process
    // do not, so they are raised again.
    if (signalNumber == SIGTRAP || info->si_code <= 0)
        syscall(SYS_tgkill, getpid(), pid_t(self), signalNumber);
    errno = savedErrno;
}

// The caller holds gChainLock. A second call does nothing; otherwise the chain's own handler would
// be saved as the previous action.
void InstallChainLocked()
{
    if (gChainInstalled)
        return;
    // Both steps come before the signals are hooked: the path is then normally cached when a crash
    // needs it, and the handler has a stack to run on even if the thread's own is exhausted.
    GetExecutablePathForCrash();
    InstallThreadAlternateSignalStack();
    struct sigaction action = {};
    action.sa_sigaction = &OnExceptionSignal;
    // No deferral: a fault inside the filter reaches the filter again instead of killing the
    // process on the spot.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    // No other signal is blocked during the handler, so a different crash signal raised by the
    // filter also arrives here.
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kChainSignalCount; ++i)
        sigaction(kChainSignals[i], &action, &gPreviousActions[i]);
    gChainInstalled = true;
}

// Lets the kernel touch the address: write() answers an error for unreadable memory where a direct
// load would raise a signal. The bytes then come back out of the pipe. Callers pass at most one
// page, which the pipe can hold without a reader.
bool ReadChunkThroughPipe(void* to, uintptr_t from, size_t size)
{
    int readEnd = gProbeRead.load();
    int writeEnd = gProbeWrite.load();
    if (writeEnd < 0)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        // Threads may race to create the pipe. The one that replaces -1 publishes its pair, and
        // another closes its own.
        int none = -1;
        if (!gProbeWrite.compare_exchange_strong(none, fds[1]))
        {
            close(fds[0]);
            close(fds[1]);
        }
        else
            gProbeRead.store(fds[0]);
        readEnd = gProbeRead.load();
        writeEnd = gProbeWrite.load();
    }
    ssize_t written;
    do
        written = write(writeEnd, reinterpret_cast<const void*>(from), size);
    while (written < 0 && errno == EINTR);
    if (written <= 0)
        return false; // EFAULT: not readable
    // Everything written is drained even when the write was short, since leftover bytes would be
    // taken for the start of the next read. A short write is then reported as failure.
    size_t got = 0;
    while (got < size_t(written))
    {
        ssize_t n = read(readEnd, static_cast<char*>(to) + got, size_t(written) - got);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0)
            got += size_t(n);
    }
    return size_t(written) == size;
}

// All or nothing: a partial read counts as failure. Only a missing or forbidden system call leads
// to the pipe; other errors mean the memory can't be read.
bool ReadChunk(void* to, uintptr_t from, size_t size)
{
    struct iovec local = {to, size};
    struct iovec remote = {reinterpret_cast<void*>(from), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == ssize_t(size))
        return true;
    if (n < 0 && (errno == ENOSYS || errno == EPERM))
        return ReadChunkThroughPipe(to, from, size);
    return false;
}

// Answers 0 for a character that is not a hex digit, so it can't be used to detect bad input. 'c'
// gives 99 - 97 + 10 = 12.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// State carried through dl_iterate_phdr. The count goes on past the capacity, so the caller learns
// how much room is needed.
struct ModuleWalk
{
    LoadedModuleInfo* modules;
    int capacity;
    int count;
};

// Walks the notes of one segment, whose names and descriptors are padded to 4 bytes. With a
// 12-byte header, a 4-byte name and a 20-byte ID, the name starts at 12, the ID at 16 and the next
// note at 36. The ID is not copied: the pointer leads into the loaded module and is valid only
// while that stays loaded.
void FindBuildId(uintptr_t note, uintptr_t size, LoadedModuleInfo& module)
{
    uintptr_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size)
    {
        const ElfW(Nhdr)* header = reinterpret_cast<const ElfW(Nhdr)*>(note + offset);
        const uintptr_t nameStart = offset + sizeof(ElfW(Nhdr));
        const uintptr_t descStart = nameStart + ((uintptr_t(header->n_namesz) + 3) & ~uintptr_t(3));
        const uintptr_t next = descStart + ((uintptr_t(header->n_descsz) + 3) & ~uintptr_t(3));
        // Stops at a note that runs past the segment, and at a sum that wrapped around, which
        // could otherwise loop forever.
        if (next > size || next <= offset)
            return;
        if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 &&
            memcmp(reinterpret_cast<const void*>(note + nameStart), "GNU", 4) == 0)
        {
            module.buildId = reinterpret_cast<const uint8_t*>(note + descStart);
            module.buildIdSize = header->n_descsz;
            return;
        }
        offset = next;
    }
}

// Called once per loaded object; returning 0 continues the walk. An object without a loadable
// segment is not counted.
int OnLoadedModule(struct dl_phdr_info* info, size_t, void* data)
{
    ModuleWalk& walk = *static_cast<ModuleWalk*>(data);
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        if (segment.p_vaddr < low)
            low = segment.p_vaddr;
        if (segment.p_vaddr + segment.p_memsz > high)
            high = segment.p_vaddr + segment.p_memsz;
    }
    if (high == 0)
        return 0;
    // Widens the range to whole pages: a low of 0x1234 becomes 0x1000 and a high of 0x5123 becomes
    // 0x6000.
    low &= ~(kPageSize - 1);
    high = (high + kPageSize - 1) & ~(kPageSize - 1);

    if (walk.count < walk.capacity)
    {
        LoadedModuleInfo& module = walk.modules[walk.count];
        // Segment addresses are relative to the load bias in dlpi_addr, so the bias is added to
        // get the address in memory.
        module.base = info->dlpi_addr + low;
        module.size = high - low;
        const char* name = info->dlpi_name;
        // The main program comes first and has an empty name, so the executable's path stands in
        // for it. Later nameless objects get an empty path. The string is borrowed, not copied.
        module.path = name != nullptr && name[0] != '\0' ? name : walk.count == 0 ? GetExecutablePathForCrash() : "";
        module.buildId = nullptr;
        module.buildIdSize = 0;
        for (int i = 0; i < info->dlpi_phnum && module.buildId == nullptr; ++i)
        {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            if (segment.p_type == PT_NOTE)
                FindBuildId(info->dlpi_addr + segment.p_vaddr, segment.p_memsz, module);
        }
    }
    ++walk.count;
    return 0;
}
} // namespace

// Answers the previous filter. Passing null keeps the signals hooked, and a crash then goes on to
// the earlier action. The chain is installed before the new filter is stored, so a crash in
// between is handled the same way with the old filter or none.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    std::lock_guard<std::mutex> lock(gChainLock);
    if (filter != nullptr)
        InstallChainLocked();
    return gFilter.exchange(filter);
}

// Undoes the hooking and lets threads waiting in the handler go on. Alternate stacks are left
// alone; each thread releases its own.
void RemoveExceptionSignalChain()
{
    std::lock_guard<std::mutex> lock(gChainLock);
    gFilter.store(nullptr);
    if (gChainInstalled)
    {
        for (int i = 0; i < kChainSignalCount; ++i)
            sigaction(kChainSignals[i], &gPreviousActions[i], nullptr);
        gChainInstalled = false;
    }
    gHandlingThread.store(0);
}

namespace
{
// The mapping (guard page included) that this thread's alternate stack lives in, when ours.
thread_local void* tAlternateStackMapping = nullptr;
}

// Works for the calling thread only. A large enough stack that is already set is accepted and not
// recorded, so ReleaseThreadAlternateSignalStack won't free what it doesn't own.
bool InstallThreadAlternateSignalStack()
{
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAlternateStackSize)
        return true;
    // One page more than the stack needs, for the guard: 1048576 + 4096 = 1052672 bytes.
    void* memory = mmap(nullptr, kAlternateStackSize + kPageSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    // The lowest page stays inaccessible: an overflow of the handler itself faults instead of
    // writing over other memory.
    mprotect(memory, kPageSize, PROT_NONE);
    stack_t stack = {};
    // ss_sp is the lowest usable address, just above the guard page, because the stack grows down
    // towards it.
    stack.ss_sp = static_cast<char*>(memory) + kPageSize;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(memory, kAlternateStackSize + kPageSize);
        return false;
    }
    tAlternateStackMapping = memory;
    return true;
}

// Must run on the thread that installed the stack. It is disabled before it is unmapped, or a
// later signal would be delivered onto memory that is gone.
void ReleaseThreadAlternateSignalStack()
{
    if (tAlternateStackMapping == nullptr)
        return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) != 0)
        return; // still in use (a handler is running on it): keep the mapping
    munmap(tAlternateStackMapping, kAlternateStackSize + kPageSize);
    tAlternateStackMapping = nullptr;
}

// Answers the mode set before, 0 on the first call.
DWORD SetErrorMode(DWORD mode)
{
    return gErrorMode.exchange(mode);
}

// A null context is allowed: the registers stay zero, the access counts as a read and the stack
// overflow test is skipped. An unlisted signal leaves the exception code 0.
void ExceptionFromSignal(int signalNumber, const siginfo_t& info, const void* context, EXCEPTION_RECORD& record,
                         CONTEXT& out)
{
    memset(&record, 0, sizeof(record));
    memset(&out, 0, sizeof(out));
    out.ContextFlags = CONTEXT_ALL;
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
    if (machine != nullptr)
        ContextFromRegisters(machine->uc_mcontext, out);
    record.ExceptionAddress = reinterpret_cast<void*>(out.Rip);

    // A signal sent by a process has a code of 0 or less and carries no fault address, so no
    // parameters are set for it.
    const bool fromKernel = info.si_code > 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(info.si_addr);
    // The page fault's error code: bit 1 a write, bit 4 an instruction fetch.
    const uint64_t faultError = machine != nullptr ? uint64_t(machine->uc_mcontext.gregs[REG_ERR]) : 0;
    // The fetch bit is tested first: 0x14 is an execute fault, 0x6 a write and 0x4 a read.
    const ULONG_PTR access = (faultError & 0x10)  ? EXCEPTION_EXECUTE_FAULT
                             : (faultError & 0x2) ? EXCEPTION_WRITE_FAULT
                                                  : EXCEPTION_READ_FAULT;
    switch (signalNumber)
    {
    case SIGSEGV:
        record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        if (!fromKernel)
            break;
        // Must come before the stack test, since si_addr means nothing here; all ones stands for
        // the unknown address.
        if (info.si_code == SI_KERNEL)
        {
            // A general protection fault: the system tells no address.
            SetParameters(record, EXCEPTION_READ_FAULT, ~ULONG_PTR(0));
            break;
        }
        // The first comparison keeps the subtraction from wrapping below zero. With rsp at
        // 0x7FFC00010000, addresses from 0x7FFC00000000 up to but not including 0x7FFC00020000
        // count as stack overflow.
        if (machine != nullptr && out.Rsp >= kStackOverflowWindow && address >= out.Rsp - kStackOverflowWindow &&
            address < out.Rsp + kStackOverflowWindow)
            record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
        SetParameters(record, access, address);
        break;
    case SIGBUS:
        record.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
        if (!fromKernel)
            break;
        if (info.si_code == BUS_ADRALN)
        {
            record.ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
            break;
        }
        SetParameters(record, access, address);
        record.NumberParameters = 3;
        // An in-page error has a third parameter, the status behind it: an access beyond the end
        // of a mapped file is told apart from a failing device.
        record.ExceptionInformation[2] = info.si_code == BUS_ADRERR ? STATUS_END_OF_FILE : STATUS_DEVICE_DATA_ERROR;
        break;
    case SIGFPE:
        switch (info.si_code)
        {
        case FPE_INTOVF:
            record.ExceptionCode = EXCEPTION_INT_OVERFLOW;
            break;
        case FPE_FLTDIV:
            record.ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO;
            break;
        case FPE_FLTOVF:
            record.ExceptionCode = EXCEPTION_FLT_OVERFLOW;
            break;
        case FPE_FLTUND:
            record.ExceptionCode = EXCEPTION_FLT_UNDERFLOW;
            break;
        case FPE_FLTRES:
            record.ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT;
            break;
        case FPE_FLTINV:
            record.ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION;
            break;
        case FPE_FLTSUB:
            record.ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
            break;
        // Takes integer division by zero and also a SIGFPE sent by a process.
        default:
            record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
            break;
        }
        break;
    case SIGILL:
        record.ExceptionCode = info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                                        : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGABRT:
        record.ExceptionCode = STATUS_FATAL_APP_EXIT;
        break;
    case SIGTRAP:
        if (info.si_code == TRAP_TRACE || info.si_code == TRAP_BRANCH)
            record.ExceptionCode = EXCEPTION_SINGLE_STEP;
        else
        {
            // Only the reported address moves back, for example from 0x401001 to 0x401000; Rip in
            // the context stays past the breakpoint, so resuming doesn't hit it again.
            record.ExceptionCode = EXCEPTION_BREAKPOINT;
            // The instruction pointer is past the one-byte breakpoint instruction.
            if (info.si_code == SI_KERNEL && out.Rip != 0)
                record.ExceptionAddress = reinterpret_cast<void*>(out.Rip - 1);
        }
        break;
    default:
        break;
    }
}

// Captures the registers as the caller will have them after the return. It must not be inlined,
// because the frame and return addresses read below have to be this function's own.
__attribute__((noinline)) void RtlCaptureContext(CONTEXT* context)
{
    if (context == nullptr)
        return;
    memset(context, 0, sizeof(*context));
    context->ContextFlags = CONTEXT_ALL;
    ucontext_t current;
    if (getcontext(&current) == 0)
        ContextFromRegisters(current.uc_mcontext, *context);
    // The caller's frame: built with frame pointers, [rbp] is the caller's rbp and [rbp + 8] the
    // return address into the caller.
    uintptr_t* frame = static_cast<uintptr_t*>(__builtin_frame_address(0));
    // frame[0] is the saved rbp and frame[1] the return address, so the caller's stack pointer is
    // two words up: a frame at 0x7000 gives Rsp 0x7010.
    context->Rbp = frame[0];
    context->Rip = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    context->Rsp = reinterpret_cast<uintptr_t>(frame + 2);
}

// The kernel's thread id, as tgkill needs it. It is not 0 for a running thread, which lets
// gHandlingThread use 0 for none.
DWORD GetCurrentThreadId()
{
    return DWORD(syscall(SYS_gettid));
}

// The kernel writes 0 for an untraced process and a number without leading zeros otherwise, so the
// first digit decides. If the status can't be read, the answer is false.
bool IsDebuggerPresent()
{
    char buffer[4096];
    if (ReadSmallFile("/proc/self/status", buffer, sizeof(buffer)) == 0)
        return false;
    const char* line = strstr(buffer, "TracerPid:");
    if (line == nullptr)
        return false;
    line += strlen("TracerPid:");
    while (*line == ' ' || *line == '\t')
        ++line;
    return *line >= '1' && *line <= '9';
}

// Answers how many bytes were copied from the start, stopping at the first page that can't be
// read. Chunks end at page borders: 0x20 bytes from 0x1FF0 are read as 0x10 up to 0x2000 and 0x10
// after it, so the first part survives if the second page is unreadable.
size_t ReadMemorySafely(void* to, const void* from, size_t size)
{
    const uintptr_t source = reinterpret_cast<uintptr_t>(from);
    size_t done = 0;
    while (done < size)
    {
        const uintptr_t at = source + done;
        if (at < source)
            break; // wrapped around the address space
        size_t chunk = size_t(kPageSize - (at & (kPageSize - 1)));
        if (chunk > size - done)
            chunk = size - done;
        if (!ReadChunk(static_cast<char*>(to) + done, at, chunk))
            break;
        done += chunk;
    }
    return done;
}

// Parses byte by byte, with the state kept across reads, so a line split between two buffers needs
// no special care. When no mapping holds the address, the answer is false and region is left
// unchanged.
bool QueryMemoryRegion(uintptr_t address, MemoryRegionInfo& region)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Lines are "start-end perms offset device inode path"; only the first three fields count.
    enum
    {
        kStart,
        kEnd,
        kPermissions,
        kRest
    } state = kStart;
    uintptr_t start = 0, end = 0;
    char permissions[4] = {'-', '-', '-', '-'};
    int permissionCount = 0;
    bool found = false;
    char buffer[4096];
    while (!found)
    {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !found; ++i)
        {
            const char c = buffer[i];
            switch (state)
            {
            case kStart:
                if (c == '-')
                    state = kEnd;
                else
                    start = start * 16 + uintptr_t(HexValue(c));
                break;
            case kEnd:
                if (c == ' ')
                {
                    state = kPermissions;
                    permissionCount = 0;
                }
                else
                    end = end * 16 + uintptr_t(HexValue(c));
                break;
            case kPermissions:
                if (c == ' ')
                {
                    state = kRest;
                    // The end address is exclusive, so an address on the border belongs to the
                    // following mapping.
                    if (address >= start && address < end)
                    {
                        region.start = start;
                        region.end = end;
                        region.readable = permissions[0] == 'r';
                        region.writable = permissions[1] == 'w';
                        region.executable = permissions[2] == 'x';
                        found = true;
                    }
                }
                else if (permissionCount < 4)
                    permissions[permissionCount++] = c;
                break;
            case kRest:
                if (c == '\n')
                {
                    // The digits accumulate into these, so they must start from 0 on each line.
                    state = kStart;
                    start = end = 0;
                }
                break;
            }
        }
    }
    close(fd);
    return found;
}

// Answers the number of modules found, which may exceed the number filled in: with 40 modules and
// room for 32, it answers 40. A null array or a capacity of 0 or less only counts.
int EnumerateLoadedModules(LoadedModuleInfo* modules, int capacity)
{
    ModuleWalk walk = {modules, modules != nullptr && capacity > 0 ? capacity : 0, 0};
    dl_iterate_phdr(&OnLoadedModule, &walk);
    return walk.count;
}

// The count must cover filled entries only, so limit EnumerateLoadedModules' answer to the array's
// capacity first.
int FindLoadedModule(const LoadedModuleInfo* modules, int count, uintptr_t address)
{
    for (int i = 0; i < count; ++i)
        if (address >= modules[i].base && address - modules[i].base < modules[i].size)
            return i;
    return -1;
}

// Answers a pointer into the given path, not a copy: "/usr/bin/app" gives "app", and a path ending
// in a slash gives an empty string.
const char* PathFileNamePart(const char* path)
{
    if (path == nullptr)
        return "";
    const char* part = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/')
            part = c + 1;
    return part;
}

// Reads the link once and keeps the result. A failure answers an empty string and is not
// remembered, so a later call tries again.
const char* GetExecutablePathForCrash()
{
    if (!gExecutablePathKnown.load())
    {
        char path[sizeof(gExecutablePath)];
        ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (n <= 0)
            return "";
        // readlink doesn't terminate its result; the size passed above leaves one byte for this.
        path[n] = '\0';
        memcpy(gExecutablePath, path, size_t(n) + 1);
        gExecutablePathKnown.store(true);
    }
    return gExecutablePath;
}

// The capacity counts 16-bit units including the terminator; the answer leaves the terminator out.
// Malformed input becomes U+FFFD, null text an empty string, and text that doesn't fit is cut
// between characters.
size_t UTF8ToUTF16Fixed(const char* text, uint16_t* out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return 0;
    size_t written = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*s != 0)
    {
        uint32_t codePoint = 0xFFFD;
        int length = 1;
        const unsigned char lead = s[0];
        int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
        if (extra == 0)
            codePoint = lead;
        else if (extra > 0)
        {
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
            // further bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            uint32_t value = lead & (0x3F >> extra);
            int i = 1;
            for (; i <= extra && (s[i] & 0xC0) == 0x80; ++i)
                value = (value << 6) | (s[i] & 0x3F);
            if (i == extra + 1)
            {
                // The smallest value each length may encode. C0 80 decodes to 0, below 0x80, so
                // the pair is replaced by one U+FFFD.
                static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
                length = extra + 1;
                if (value >= kMinimum[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                    codePoint = value;
            }
            else
                length = i; // the broken sequence up to the byte that ends it
        }
        const size_t units = codePoint >= 0x10000 ? 2 : 1;
        // One unit stays reserved for the terminator, and a surrogate pair is written whole or not
        // at all.
        if (written + units > capacity - 1)
            break;
        if (units == 2)
        {
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten
            // bits 0x200 give 0xDE00.
            out[written++] = uint16_t(0xD800 + ((codePoint - 0x10000) >> 10));
            out[written++] = uint16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
        else
            out[written++] = uint16_t(codePoint);
        s += length;
    }
    out[written] = 0;
    return written;
}

// Reads at most size - 1 bytes and terminates them, cutting longer files. A missing file and an
// empty one both answer 0; after a read error, what was read so far is kept.
size_t ReadSmallFile(const char* path, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    size_t fill = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        ssize_t n;
        while (fill + 1 < size && (n = read(fd, buffer + fill, size - 1 - fill)) != 0)
        {
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            fill += size_t(n);
        }
        close(fd);
    }
    buffer[fill] = '\0';
    return fill;
}
