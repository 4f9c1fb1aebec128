// A small program that sets up the crash handler as the player's start-up does and then crashes
// in the way its arguments ask, so that the tests can look at what the crash leaves behind.
//
//   CrashChild <base folder> <kind> [options]
// kinds: null-read, write-read-only, divide-by-zero, abort, illegal-instruction, bus-error,
//        stack-overflow, thread-stack-overflow, damaged-stack, breakpoint, foreign-module, two-threads, fatal-error
// options:
//   --silent            crashes (and fatal errors) are silent
//   --clock             local time 2011-07-22 13:05:07 at the first reading, 13:05:17 after that
//   --log <path>        the log file: an extra report file, copied into the folder by the callback
//   --block-dump        the callback makes "crash.dmp" a folder, so the dump cannot be written
//   --nested            the callback itself crashes
//   --reporter <path>   the reporter command
//   --message <text>    the fatal error's message
// As a reporter (one argument ending in "report.ini") it writes that argument into the file named
// by $KORVU_CRASH_REPORTER_OUT.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/CrashHandler.h"
#include "Runtime/Threads/Thread.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/Utilities/LogAssert.h"

extern "C" int KorvuForeignModuleNullRead(uintptr_t address);

namespace
{
volatile uintptr_t gNullAddress = 0;
volatile int gDivisor = 0;
volatile bool gStopRecursion = false;
const int kReadOnlyValue = 7;

std::string gLogPath;
bool gBlockDump = false;
bool gNested = false;
int gClockReadings = 0;

CrashTime FixedClock()
{
    // Construction reads the clock first; the crash reads it later.
    return gClockReadings++ == 0 ? CrashTime{2011, 7, 22, 13, 5, 7} : CrashTime{2011, 7, 22, 13, 5, 17};
}

void CopyFile(const std::string& from, const std::string& to)
{
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (target >= 0)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(source, buffer, sizeof(buffer))) > 0)
            if (write(target, buffer, size_t(n)) != n)
                break;
        close(target);
    }
    close(source);
}

extern "C" __attribute__((noinline)) int KorvuCrashChildNullRead()
{
    int value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(gNullAddress) : "memory");
    return value;
}

void ChildCrashCallback(const char* crashFolder)
{
    PrintLog("**** Crash! ****\n");
    const std::string folder = crashFolder;
    if (!gLogPath.empty())
        CopyFile(gLogPath, folder + "output_log.txt");
    if (gBlockDump)
        mkdir((folder + "crash.dmp").c_str(), 0700);
    if (gNested)
        KorvuCrashChildNullRead();
}

extern "C" __attribute__((noinline)) void KorvuCrashChildWriteReadOnly()
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(&kReadOnlyValue);
    asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
}

extern "C" __attribute__((noinline)) int KorvuCrashChildDivideByZero()
{
    int quotient;
    asm volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(1), "r"(gDivisor) : "edx");
    return quotient;
}

extern "C" __attribute__((noinline)) void KorvuCrashChildIllegalInstruction()
{
    asm volatile("ud2");
}

extern "C" __attribute__((noinline)) void KorvuCrashChildBreakpoint()
{
    asm volatile("int3");
}

// Reads a page of a mapped file that was cut to nothing.
extern "C" __attribute__((noinline)) int KorvuCrashChildBusError(const char* folder)
{
    const std::string path = std::string(folder) + "/mapped-file";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, 4096) != 0)
        return -1;
    void* memory = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED || ftruncate(fd, 0) != 0)
        return -1;
    int value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(memory) : "memory");
    return value;
}

// The frame pointer is wrecked before the fault: the unwinder cannot follow the stack.
extern "C" __attribute__((noinline)) void KorvuCrashChildDamagedStack()
{
    asm volatile("movq $0x10, %%rbp\n\tmovl (%0), %%eax" : : "r"(gNullAddress) : "eax", "memory");
}

extern "C" __attribute__((noinline)) int KorvuCrashChildRecurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    if (gStopRecursion)
        return pad[0];
    return KorvuCrashChildRecurse(depth + 1) + pad[0];
}

// Overflows the stack of a thread started the engine's way (after the handler was installed).
void OverflowOnEngineThread()
{
    Thread thread;
    thread.Run([](void*) -> void* { return reinterpret_cast<void*>(intptr_t(KorvuCrashChildRecurse(0))); }, nullptr);
    thread.WaitForExit();
}

[[noreturn]] void CrashTwoThreads()
{
    std::atomic<int> ready{0};
    auto crash = [&ready] {
        ++ready;
        while (ready.load() < 2)
        {
        }
        KorvuCrashChildNullRead();
    };
    std::thread first(crash);
    std::thread second(crash);
    first.join();
    second.join();
    _exit(3);
}

int RunAsReporter(const char* reportPath)
{
    const char* out = getenv("KORVU_CRASH_REPORTER_OUT");
    if (out == nullptr)
        return 2;
    FILE* file = fopen(out, "w");
    if (file == nullptr)
        return 2;
    fputs(reportPath, file);
    fclose(file);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strstr(argv[1], "report.ini") != nullptr)
        return RunAsReporter(argv[1]);
    if (argc < 3)
    {
        fprintf(stderr, "usage: CrashChild <base folder> <kind> [options]\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::string kind = argv[2];
    bool silent = false;
    std::string reporter;
    std::string message = "Failed to initialize player";
    for (int i = 3; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--silent")
            silent = true;
        else if (option == "--clock")
            SetCrashClock(&FixedClock);
        else if (option == "--log" && i + 1 < argc)
            gLogPath = argv[++i];
        else if (option == "--block-dump")
            gBlockDump = true;
        else if (option == "--nested")
            gNested = true;
        else if (option == "--reporter" && i + 1 < argc)
            reporter = argv[++i];
        else if (option == "--message" && i + 1 < argc)
            message = argv[++i];
        else
        {
            fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }

    // As in batch mode: the log goes to standard output, no box waits for a person.
    SetPlayerLogSettingQuery([] { return kPlayerLogOff; });
    SetMessageBoxesAllowed(false);
    SetSilentCrashes(silent);
    LogStartupMessage("Crash child start-up line");

    CrashHandler* handler = new CrashHandler(reporter.empty() ? nullptr : reporter.c_str(), "Korvu Player",
                                             "Korvu 3.4.0f5_fca068e21211", base);
    handler->SetCrashCallback(&ChildCrashCallback, GetSilentCrashes());
    handler->InstallCrashHandler();
    if (!gLogPath.empty())
        handler->AddCrashReportFile(gLogPath, "Output log file");
    InstallEngineExceptionFilter();
    fflush(stdout);

    if (kind == "null-read")
        KorvuCrashChildNullRead();
    else if (kind == "write-read-only")
        KorvuCrashChildWriteReadOnly();
    else if (kind == "divide-by-zero")
        KorvuCrashChildDivideByZero();
    else if (kind == "abort")
        abort();
    else if (kind == "illegal-instruction")
        KorvuCrashChildIllegalInstruction();
    else if (kind == "bus-error")
        KorvuCrashChildBusError(base.c_str());
    else if (kind == "damaged-stack")
        KorvuCrashChildDamagedStack();
    else if (kind == "stack-overflow")
        KorvuCrashChildRecurse(0);
    else if (kind == "thread-stack-overflow")
        OverflowOnEngineThread();
    else if (kind == "breakpoint")
        KorvuCrashChildBreakpoint();
    else if (kind == "foreign-module")
        KorvuForeignModuleNullRead(gNullAddress);
    else if (kind == "two-threads")
        CrashTwoThreads();
    else if (kind == "fatal-error")
        FatalErrorExit(message.c_str());
    fprintf(stderr, "no crash happened (%s)\n", kind.c_str());
    return 3;
}
