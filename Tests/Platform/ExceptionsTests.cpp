// The signal chain under the exception filters: real faults in this process reach the filter as
// their exception codes with the registers of the fault, the filter's result decides what happens
// next, and the crash-time helpers read memory, regions and modules without faulting.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "Platform/Windows/Exceptions.h"
#include "Tests/Platform/PlatformTestSupport.h"

// Faulting instructions at known addresses.
asm(R"(
    .text
    .globl KorvuTestNullRead
KorvuTestNullRead:
    xorl %eax, %eax
    movl (%rax), %eax
    ret
    .globl KorvuTestIllegalInstruction
KorvuTestIllegalInstruction:
    ud2
    ret
    .globl KorvuTestBreakpoint
KorvuTestBreakpoint:
    int3
    ret
    .globl KorvuTestDivideByZero
KorvuTestDivideByZero:
    movl $1, %eax
    xorl %edx, %edx
    xorl %ecx, %ecx
    idivl %ecx
    ret
    .globl KorvuTestWriteTo
KorvuTestWriteTo:
    movl $1, (%rdi)
    ret
    .globl KorvuTestReadFrom
KorvuTestReadFrom:
    movl (%rdi), %eax
    ret
)");
// C linkage keeps these names unmangled, so they bind to the labels in the assembly block above.
// Tests take their addresses to work out where each fault must be reported.
extern "C" void KorvuTestNullRead();
extern "C" void KorvuTestIllegalInstruction();
extern "C" void KorvuTestBreakpoint();
extern "C" void KorvuTestDivideByZero();
extern "C" void KorvuTestWriteTo(void* address);
extern "C" void KorvuTestReadFrom(const void* address);

namespace
{
const int kReadOnly = 5;
constexpr size_t kPage = 4096;

// One jump target for the whole process: CatchException fills it and RecordAndJump consumes it, so
// only one CatchException may run at a time. The overflow test keeps to this because its main
// thread waits in pthread_join meanwhile.
sigjmp_buf gJump;
EXCEPTION_RECORD gRecord;
CONTEXT gContext;
int gFilterCalls = 0;

// Leaves by siglongjmp instead of returning a verdict, since returning to the faulting instruction
// would only fault again. The record and context are copied by value first, because the jump
// abandons the handler's frames and whatever they hold.
LONG RecordAndJump(EXCEPTION_POINTERS* pointers)
{
    gRecord = *pointers->ExceptionRecord;
    gContext = *pointers->ContextRecord;
    ++gFilterCalls;
    siglongjmp(gJump, 1);
}

// Runs the action with the recording filter; true when an exception reached it.
bool CatchException(const std::function<void()>& action)
{
    gFilterCalls = 0;
    memset(&gRecord, 0, sizeof(gRecord));
    // Set anew on each call, because the chain is taken down again below. That way each fault is
    // caught by this filter and no other test inherits it.
    SetUnhandledExceptionFilter(&RecordAndJump);
    // volatile keeps the flag in memory, so its value is dependable when sigsetjmp returns a
    // second time.
    volatile bool caught = false;
    // The first return is 0 and runs the action; the second, with 1, comes from RecordAndJump. The
    // non-zero second argument also saves the signal mask, so the jump unblocks the signal being
    // handled. If it stayed blocked, the next fault of that kind would kill the process. The jump
    // runs no destructors, so an action must not own anything at the point where it faults.
    if (sigsetjmp(gJump, 1) == 0)
        action();
    else
        caught = true;
    RemoveExceptionSignalChain();
    return caught;
}

// Owns an anonymous private mapping of whole pages for the length of a scope. The default
// protection has no PROT_EXEC, which the execute-fault case relies on.
struct PageMapping
{
    explicit PageMapping(int pages, int protection = PROT_READ | PROT_WRITE)
    {
        memory =
            static_cast<char*>(mmap(nullptr, kPage * size_t(pages), protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        size = kPage * size_t(pages);
    }
    ~PageMapping() { munmap(memory, size); }
    char* memory;
    size_t size;
};

// Recursion without end, for the overflow test (the flag is never set).
volatile bool gStopRecursion = false;
// Each frame holds at least the 256 bytes of pad, so a 512 KiB stack is used up within 2048 calls.
// The volatile array and the addition after the call keep the compiler from turning the recursion
// into a loop, and the volatile flag keeps it from assuming the recursion has no end.
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char pad[256];
    pad[0] = char(depth);
    if (gStopRecursion)
        return pad[0];
    return Recurse(depth + 1) + pad[0];
}

// Thread entry for the overflow test. The argument points to a bool in the starting thread's
// frame, which must stay alive until the join.
void* OverflowThread(void* result)
{
    // An alternate signal stack belongs to one thread, so this thread needs its own before it
    // overflows. Without it the kernel has no room for the signal frame and ends the process.
    InstallThreadAlternateSignalStack();
    *static_cast<bool*>(result) = CatchException([] { Recurse(0); });
    return nullptr;
}
} // namespace

TEST(ExceptionsTest, FaultsReachTheFilterAsTheirExceptionCodes)
{
    // Null read: access violation reading address 0, at the faulting instruction.
    ASSERT_TRUE(CatchException([] { KorvuTestNullRead(); }));
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, gRecord.ExceptionCode);
    ASSERT_EQ(2u, gRecord.NumberParameters);
    EXPECT_EQ(EXCEPTION_READ_FAULT, gRecord.ExceptionInformation[0]);
    EXPECT_EQ(0u, gRecord.ExceptionInformation[1]);
    // The xorl before the load is two bytes long, so the faulting movl begins at offset 2.
    EXPECT_EQ(CodeAddress(&KorvuTestNullRead) + 2, reinterpret_cast<uintptr_t>(gRecord.ExceptionAddress));
    EXPECT_EQ(gContext.Rip, reinterpret_cast<uintptr_t>(gRecord.ExceptionAddress));
    EXPECT_EQ(0u, gContext.Rax); // the registers are those of the fault
    EXPECT_EQ(DWORD(CONTEXT_ALL), gContext.ContextFlags);
    // A second call would mean the faulting instruction had been run again.
    EXPECT_EQ(1, gFilterCalls);

    // Write to read-only memory.
    ASSERT_TRUE(CatchException([] { KorvuTestWriteTo(const_cast<int*>(&kReadOnly)); }));
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, gRecord.ExceptionCode);
    EXPECT_EQ(EXCEPTION_WRITE_FAULT, gRecord.ExceptionInformation[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&kReadOnly), gRecord.ExceptionInformation[1]);

    // Executing memory that is not executable.
    {
        // The page holds a valid ret but is not executable. If the fetch were allowed, the call
        // would simply return and CatchException would give false.
        PageMapping page(1);
        page.memory[0] = char(0xC3); // ret
        ASSERT_TRUE(CatchException([&page] { reinterpret_cast<void (*)()>(page.memory)(); }));
        EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, gRecord.ExceptionCode);
        EXPECT_EQ(EXCEPTION_EXECUTE_FAULT, gRecord.ExceptionInformation[0]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(page.memory), gRecord.ExceptionInformation[1]);
    }

    // Divides 1 by 0: edx:eax holds 1 and ecx is cleared just before the idivl.
    ASSERT_TRUE(CatchException([] { KorvuTestDivideByZero(); }));
    EXPECT_EQ(EXCEPTION_INT_DIVIDE_BY_ZERO, gRecord.ExceptionCode);

    ASSERT_TRUE(CatchException([] { KorvuTestIllegalInstruction(); }));
    EXPECT_EQ(EXCEPTION_ILLEGAL_INSTRUCTION, gRecord.ExceptionCode);
    EXPECT_EQ(CodeAddress(&KorvuTestIllegalInstruction), reinterpret_cast<uintptr_t>(gRecord.ExceptionAddress));

    // A breakpoint names the breakpoint instruction, though the thread stands after it.
    ASSERT_TRUE(CatchException([] { KorvuTestBreakpoint(); }));
    EXPECT_EQ(EXCEPTION_BREAKPOINT, gRecord.ExceptionCode);
    EXPECT_EQ(CodeAddress(&KorvuTestBreakpoint), reinterpret_cast<uintptr_t>(gRecord.ExceptionAddress));
    // int3 is one byte and traps after it has executed, so Rip is one past the address in the
    // record.
    EXPECT_EQ(CodeAddress(&KorvuTestBreakpoint) + 1, gContext.Rip);

    // abort never returns to its caller; the jump out of the filter is what lets the test go on.
    ASSERT_TRUE(CatchException([] { abort(); }));
    EXPECT_EQ(STATUS_FATAL_APP_EXIT, gRecord.ExceptionCode);
    EXPECT_EQ(0u, gRecord.NumberParameters);

    // A page of a mapped file past the file's end.
    {
        char path[] = "/tmp/korvu-exceptions-XXXXXX";
        // mkstemp writes the chosen name over the X characters, so the path must be a writable
        // array.
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // The name goes at once while the open descriptor keeps the file alive, so no file is left
        // behind if a later assertion ends the test.
        unlink(path);
        ASSERT_EQ(0, ftruncate(fd, kPage));
        char* memory = static_cast<char*>(mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd, 0));
        ASSERT_NE(MAP_FAILED, static_cast<void*>(memory));
        // Shrinking the file after mapping it leaves the mapping in place with nothing behind it.
        // A read there raises SIGBUS, not the SIGSEGV of an unmapped address.
        ASSERT_EQ(0, ftruncate(fd, 0));
        ASSERT_TRUE(CatchException([memory] { KorvuTestReadFrom(memory); }));
        EXPECT_EQ(EXCEPTION_IN_PAGE_ERROR, gRecord.ExceptionCode);
        ASSERT_EQ(3u, gRecord.NumberParameters);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory), gRecord.ExceptionInformation[1]);
        EXPECT_EQ(STATUS_END_OF_FILE, gRecord.ExceptionInformation[2]);
        munmap(memory, kPage);
        close(fd);
    }
}

// The stack of a thread overflows; the filter still runs, on the alternate stack.
TEST(ExceptionsTest, StackOverflowIsReportedOnTheAlternateStack)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A small stack makes the overflow come quickly.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    bool caught = false;
    ASSERT_EQ(0, pthread_create(&thread, &attributes, &OverflowThread, &caught));
    // The join must come before caught and gRecord are read: it makes the thread's writes visible
    // here and keeps caught alive while the thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_TRUE(caught);
    EXPECT_EQ(EXCEPTION_STACK_OVERFLOW, gRecord.ExceptionCode);
}

// Hands made-up signal information straight to ExceptionFromSignal, without raising anything, so
// causes that are hard to provoke are covered too.
TEST(ExceptionsTest, SignalCausesMapToTheirCodes)
{
    struct Case
    {
        int signalNumber;
        int code;
        DWORD expected;
        DWORD parameters;
    };
    const Case cases[] = {
        {SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO, 0},
        {SIGFPE, FPE_INTOVF, EXCEPTION_INT_OVERFLOW, 0},
        {SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO, 0},
        {SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW, 0},
        {SIGFPE, FPE_FLTUND, EXCEPTION_FLT_UNDERFLOW, 0},
        {SIGFPE, FPE_FLTRES, EXCEPTION_FLT_INEXACT_RESULT, 0},
        {SIGFPE, FPE_FLTINV, EXCEPTION_FLT_INVALID_OPERATION, 0},
        {SIGFPE, FPE_FLTSUB, EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 0},
        {SIGFPE, SI_USER, EXCEPTION_INT_DIVIDE_BY_ZERO, 0},
        {SIGILL, ILL_ILLOPC, EXCEPTION_ILLEGAL_INSTRUCTION, 0},
        {SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION, 0},
        {SIGILL, ILL_PRVREG, EXCEPTION_PRIV_INSTRUCTION, 0},
        {SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT, 0},
        {SIGBUS, BUS_ADRERR, EXCEPTION_IN_PAGE_ERROR, 3},
        {SIGBUS, BUS_MCEERR_AR, EXCEPTION_IN_PAGE_ERROR, 3},
        {SIGSEGV, SEGV_MAPERR, EXCEPTION_ACCESS_VIOLATION, 2},
        {SIGSEGV, SI_KERNEL, EXCEPTION_ACCESS_VIOLATION, 2},
        {SIGSEGV, SI_USER, EXCEPTION_ACCESS_VIOLATION, 0}, // sent by a process: nothing is known
        {SIGABRT, SI_TKILL, STATUS_FATAL_APP_EXIT, 0},
        {SIGTRAP, TRAP_BRKPT, EXCEPTION_BREAKPOINT, 0},
        {SIGTRAP, TRAP_TRACE, EXCEPTION_SINGLE_STEP, 0},
    };
    for (const Case& c : cases)
    {
        siginfo_t info = {};
        info.si_signo = c.signalNumber;
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(0x1000);
        // Both start uninitialised, so the values checked below have to be written by the call.
        EXCEPTION_RECORD record;
        CONTEXT context;
        ExceptionFromSignal(c.signalNumber, info, nullptr, record, context);
        // Every row shares the same two assertions; the trace tells which one failed.
        SCOPED_TRACE(testing::Message() << "signal " << c.signalNumber << " code " << c.code);
        EXPECT_EQ(c.expected, record.ExceptionCode);
        EXPECT_EQ(c.parameters, record.NumberParameters);
    }
    // The in-page error keeps the cause behind it; a general protection fault has no address.
    siginfo_t info = {};
    // Only the code is filled in, and si_signo stays 0: the signal is named by the first argument.
    info.si_code = BUS_MCEERR_AR;
    EXCEPTION_RECORD record;
    CONTEXT context;
    ExceptionFromSignal(SIGBUS, info, nullptr, record, context);
    EXPECT_EQ(STATUS_DEVICE_DATA_ERROR, record.ExceptionInformation[2]);
    info.si_code = SI_KERNEL;
    ExceptionFromSignal(SIGSEGV, info, nullptr, record, context);
    // si_addr is null here, yet the expected address has all bits set, so an unknown address
    // cannot be mistaken for a null access.
    EXPECT_EQ(~ULONG_PTR(0), record.ExceptionInformation[1]);
}

namespace
{
int gPreviousHandlerCalls = 0;
// Kept apart from gJump, so a jump made by the earlier handler cannot be confused with one made by
// the recording filter.
sigjmp_buf gPreviousJump;

// Edits the context so the thread resumes after the two-byte ud2 with 42 in rax. Without moving
// Rip, the same instruction would fault again without end.
LONG SkipIllegalInstruction(EXCEPTION_POINTERS* pointers)
{
    ++gFilterCalls;
    pointers->ContextRecord->Rip += 2; // ud2
    pointers->ContextRecord->Rax = 42;
    return EXCEPTION_CONTINUE_EXECUTION;
}

LONG PassOn(EXCEPTION_POINTERS*)
{
    ++gFilterCalls;
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG Handled(EXCEPTION_POINTERS*)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

// Jumps out because returning would run the illegal instruction again.
void PreviousHandler(int, siginfo_t*, void*)
{
    ++gPreviousHandlerCalls;
    siglongjmp(gPreviousJump, 1);
}

// rax is cleared before the ud2, so a result of 42 can only come from the context the filter
// changed. The "=a" constraint reads the result from that register.
__attribute__((noinline)) long IllegalInstructionResult()
{
    long rax;
    asm volatile("xorl %%eax, %%eax\n\tud2" : "=a"(rax) : : "memory");
    return rax;
}
} // namespace

TEST(ExceptionsTest, FilterResultsDecideWhatHappensNext)
{
    // The filter that replaces another returns it.
    EXPECT_EQ(nullptr, SetUnhandledExceptionFilter(&PassOn));
    EXPECT_EQ(&PassOn, SetUnhandledExceptionFilter(&Handled));
    // A null filter also returns the one it replaces, here Handled.
    EXPECT_EQ(&Handled, SetUnhandledExceptionFilter(nullptr));
    RemoveExceptionSignalChain();

    // Going on: the changed registers are those the thread continues with.
    gFilterCalls = 0;
    SetUnhandledExceptionFilter(&SkipIllegalInstruction);
    EXPECT_EQ(42, IllegalInstructionResult());
    EXPECT_EQ(1, gFilterCalls);
    RemoveExceptionSignalChain();

    // Passing on: the handler that was there before the chain gets the fault.
    struct sigaction previous = {};
    previous.sa_sigaction = &PreviousHandler;
    previous.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&previous.sa_mask);
    struct sigaction saved;
    // Installed before the filter, so that it is the handler the chain finds in place. The
    // disposition it replaces is kept for the end of the test.
    ASSERT_EQ(0, sigaction(SIGILL, &previous, &saved));
    gFilterCalls = 0;
    gPreviousHandlerCalls = 0;
    SetUnhandledExceptionFilter(&PassOn);
    // After PreviousHandler jumps, sigsetjmp returns 1, the faulting call is skipped and the
    // checks follow. Both counters at 1 show that the filter ran once and then let the fault
    // through.
    if (sigsetjmp(gPreviousJump, 1) == 0)
        KorvuTestIllegalInstruction();
    EXPECT_EQ(1, gFilterCalls);
    EXPECT_EQ(1, gPreviousHandlerCalls);
    // Taken down in reverse order: the chain first, then the saved disposition, so PreviousHandler
    // does not stay installed for SIGILL after this test.
    RemoveExceptionSignalChain();
    sigaction(SIGILL, &saved, nullptr);
}

TEST(ExceptionsDeathTest, HandledExceptionEndsTheProcessByItsSignal)
{
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to die by the signal itself; an ordinary exit, whatever its code, fails the
    // check.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(&Handled);
            KorvuTestIllegalInstruction();
        },
        testing::KilledBySignal(SIGILL), "");
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(&Handled);
            abort();
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(ExceptionsTest, MemoryReadsStopAtTheFirstUnreadablePage)
{
    PageMapping pages(2);
    memset(pages.memory, 'k', pages.size);
    // Done after the fill, since the second page can no longer be written from here on.
    ASSERT_EQ(0, mprotect(pages.memory + kPage, kPage, PROT_NONE));
    std::string copy(2 * kPage, '\0');
    // Asks for 8092 bytes starting 100 into the first page. Only 4096 - 100 = 3996 lie before the
    // unreadable page, and that partial count is the result.
    EXPECT_EQ(kPage - 100, ReadMemorySafely(copy.data(), pages.memory + 100, 2 * kPage - 100));
    EXPECT_EQ(std::string(kPage - 100, 'k'), copy.substr(0, kPage - 100));
    EXPECT_EQ(0u, ReadMemorySafely(copy.data(), nullptr, 16));
    EXPECT_EQ(0u, ReadMemorySafely(copy.data(), pages.memory + kPage, 16));

    MemoryRegionInfo region = {};
    // An address inside a region is enough: 5 bytes into the second page still gives the start of
    // that page, because the change of protection splits the mapping there.
    ASSERT_TRUE(QueryMemoryRegion(reinterpret_cast<uintptr_t>(pages.memory + kPage + 5), region));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pages.memory + kPage), region.start);
    EXPECT_FALSE(region.readable);
    int local = 0;
    ASSERT_TRUE(QueryMemoryRegion(reinterpret_cast<uintptr_t>(&local), region));
    EXPECT_TRUE(region.readable && region.writable && !region.executable);
    ASSERT_TRUE(QueryMemoryRegion(CodeAddress(&KorvuTestNullRead), region));
    EXPECT_TRUE(region.readable && region.executable);
    EXPECT_FALSE(QueryMemoryRegion(0, region));
}

TEST(ExceptionsTest, ModulesAreTheLoadersWithTheExecutableFirst)
{
    LoadedModuleInfo modules[256];
    const int count = EnumerateLoadedModules(modules, 256);
    ASSERT_GT(count, 2);
    // The count can exceed the room given, so it is checked before it serves as the length of the
    // array.
    ASSERT_LE(count, 256);
    char executable[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back provide it.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    EXPECT_STREQ(executable, modules[0].path);
    EXPECT_STREQ(executable, GetExecutablePathForCrash());
    EXPECT_EQ(0, FindLoadedModule(modules, count, CodeAddress(&KorvuTestNullRead)));
    EXPECT_NE(nullptr, modules[0].buildId); // the toolchain links a build ID into every module
    // A function of a shared library: the module the loader itself names.
    Dl_info info;
    // dladdr returns non-zero on success.
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&write), &info));
    const int library = FindLoadedModule(modules, count, reinterpret_cast<uintptr_t>(&write));
    // Greater than 0 rules out both -1, for no module found, and 0, the executable.
    ASSERT_GT(library, 0);
    EXPECT_STREQ(info.dli_fname, modules[library].path);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.dli_fbase), modules[library].base);
    EXPECT_EQ(-1, FindLoadedModule(modules, count, 0));
    // Without room the modules are only counted.
    EXPECT_EQ(count, EnumerateLoadedModules(nullptr, 0));
}

TEST(ExceptionsTest, CapturedContextIsTheCallers)
{
    CONTEXT context;
    // volatile gives the variable a real place on the stack, whose address the checks below
    // compare with Rsp.
    volatile int local = 1;
    RtlCaptureContext(&context);
    LoadedModuleInfo modules[256];
    const int count = EnumerateLoadedModules(modules, 256);
    // Index 0 is the executable, which holds this test. The count is capped because it may be
    // larger than the array.
    EXPECT_EQ(0, FindLoadedModule(modules, count < 256 ? count : 256, context.Rip));
    // The stack pointer of this frame lies below its locals, within the frame.
    EXPECT_LT(context.Rsp, reinterpret_cast<uintptr_t>(&local) + 1);
    // The upper bound is generous: Rsp must lie within 64 KiB below the local, which shows that it
    // belongs to this part of the stack.
    EXPECT_GT(context.Rsp + 64 * 1024, reinterpret_cast<uintptr_t>(&local));
    // Asking for the frame address makes this function keep rbp as its frame pointer, so a context
    // taken from a deeper frame would not match.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), context.Rbp);
}

TEST(ExceptionsTest, UTF8BecomesUTF16InAFixedBuffer)
{
    struct Case
    {
        const char* text;
        // Counted in 16-bit units and including the terminator: "abcdef" with a capacity of 4
        // gives three letters and a zero. For "ab" and a surrogate pair, 2 + 2 + 1 = 5 units would
        // be needed, so the pair is dropped whole.
        size_t capacity;
        std::u16string expected;
    };
    const Case cases[] = {
        {"Crash_1", 16, u"Crash_1"},
        {"\xc3\xa9t\xc3\xa9", 16, u"\u00e9t\u00e9"},
        {"\xf0\x9f\x98\x80!", 16, u"\U0001F600!"},
        {"a\xffz", 16, u"a\uFFFDz"},      // a byte that starts nothing
        {"a\xe2\x82z", 16, u"a\uFFFDz"},  // a sequence cut short
        {"\xed\xa0\x80", 16, u"\uFFFD"},  // an encoded surrogate
        {"ab\xf0\x9f\x98\x80", 4, u"ab"}, // the pair does not fit: never half of it
        {"abcdef", 4, u"abc"},
    };
    for (const Case& c : cases)
    {
        // Holds the largest capacity in the table. It is left uninitialised, so the terminator
        // checked below must come from the conversion.
        uint16_t out[16];
        // The returned count leaves out the terminator, which makes it the index of the closing
        // zero.
        const size_t count = UTF8ToUTF16Fixed(c.text, out, c.capacity);
        EXPECT_EQ(c.expected, std::u16string(reinterpret_cast<const char16_t*>(out), count)) << c.text;
        EXPECT_EQ(0, out[count]);
    }
}
