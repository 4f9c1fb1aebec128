/*
 * Turns a fatal exception into a logged stack trace and a crash report folder. CrashHandlerFilter
 * goes straight to ProcessCrash, while the engine's filter logs the call stack first and then
 * passes the exception to the installed handler. ProcessCrash creates the folder, fills
 * report.ini, error.log and crash.dmp, and then starts the reporter program or tells the player.
 * Names, paths and the unwinder are prepared beforehand, because a crashed process may have a
 * broken heap or locks that are still held. The static buffers and flags are shared by the whole
 * process, which makes at most one report.
 */
#include "PlatformDependent/Win/CrashHandler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <setjmp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Platform/Windows/MiniDump.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// Handed to posix_spawn, so the reporter program inherits this process's environment.
extern char** environ;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "report.ini is written as UTF-16LE from memory");

namespace
{
// Set last by InstallCrashHandler. Until then CrashHandlerFilter finds null and passes exceptions
// on.
std::atomic<CrashHandler*> gInstalledCrashHandler{nullptr};
std::atomic<bool> gEngineFilterInstalled{false};
std::atomic<CrashClockFunction> gClock{nullptr};
// winutils::ProcessInternalCrash's guard against crashes inside crash handling.
std::atomic<int> gInternalCrashCount{0};
// CrashHandler::ProcessCrash runs once per process.
std::atomic<bool> gCrashProcessed{false};
// A fault inside the stack walk (a stack too damaged to unwind) jumps back here instead of ending
// the report.
sigjmp_buf gWalkRecovery;
// True just while the guarded walk runs. A jump to gWalkRecovery is valid only then, because the
// stack frame that called sigsetjmp must still be active.
std::atomic<bool> gWalkRecoveryArmed{false};

// Known before any crash: the user's name and the executable's path ("Unknown" when unavailable).
char gUserName[256] = "Unknown";
char gExecutablePath[CrashHandler::kMaxPath] = "Unknown";
std::atomic<bool> gStartupStatePrimed{false};

// Crash-time buffers.
constexpr int kMaxModules = 1024;
// Static because a table of 1024 entries would take a large part of a signal stack. LoadModules,
// ShowFramePointerChain and ProcessCrash each refill it, so indexes and counts from an earlier
// fill must not be reused.
LoadedModuleInfo gModules[kMaxModules];
char gErrorLogBuffer[CrashHandler::kErrorLogBuffer];
// Bytes waiting in gErrorLogBuffer. ProcessCrash sets it to 0 before the first line and flushes
// before it closes the log, since text left here would not reach the file.
size_t gErrorLogFill = 0;

// File names compared as a whole, without ASCII case. A fault whose address lies in one of these
// modules ends ProcessCrash before a folder is created.
const char* const kModulesNotReported[] = {
    "iexplore.exe",
    "firefox.exe",
    "Flash9.ocx",
    "ntdll.dll",
    "Explorer.EXE",
    "QuickTimeH264.qtx",
    "wmnetmgr.dll",
    "RPCRT4.dll",
    "mshtml.dll",
    "ieframe.dll",
    "dirapi.dll",
    "mswsock.dll",
    "ole32.dll",
    "Download.dll",
    "WebHelper.dll",
    "AcroIEHelper.dll",
    "Shockwave 3d Asset.x32",
    "Flash9b.ocx",
    "Flash9c.ocx",
    "Flash9d.ocx",
    "Flash9e.ocx",
    "Flash9f.ocx",
    "Flash9g.ocx",
};

// The names carry their article because they are put into the sentence "<module> caused <name>" of
// error.log.
struct ExceptionName
{
    DWORD code;
    const char* name;
};
const ExceptionName kExceptionNames[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a Microsoft C++ Exception"},
};

// Works on bytes without the locale, which crash-time code should not depend on. Bytes outside A-Z
// must match exactly, and the shared terminator ends the loop: "OLE32.dll" equals "ole32.dll", but
// "ole32" does not.
bool EqualsIgnoringASCIICase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

// Joins the parts into out; false (out cut) when they do not fit.
bool Concat(char* out, size_t size, std::initializer_list<const char*> parts)
{
    // The size must be at least 1, as the terminator is stored in every case. With size 4 and the
    // parts "ab" and "cd", out becomes "abc" and the result is false.
    size_t at = 0;
    for (const char* part : parts)
        for (const char* c = part; *c != '\0'; ++c)
        {
            if (at + 1 >= size)
            {
                out[at] = '\0';
                return false;
            }
            out[at++] = *c;
        }
    out[at] = '\0';
    return true;
}

// write may take fewer bytes than asked or be interrupted by a signal. The loop goes on from where
// it stopped, retries after EINTR and gives up on other errors or when nothing is taken.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

CrashTime LocalTimeOf(time_t seconds)
{
    struct tm parts;
    if (localtime_r(&seconds, &parts) == nullptr)
        return CrashTime{1970, 1, 1, 0, 0, 0};
    // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 2 becomes March
    // 2024.
    return CrashTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

CrashTime SystemLocalTime()
{
    return LocalTimeOf(time(nullptr));
}

// What crash-time code must not look up itself: the time zone is loaded (so that localtime_r
// reads no file later), the user's name and the executable's path are stored.
void PrimeStartupState()
{
    // The exchange lets the first caller through and turns later ones away, so a CrashHandler and
    // the engine's filter can both ask for this.
    if (gStartupStatePrimed.exchange(true))
        return;
    tzset();
    SystemLocalTime();
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // The user database comes first and USER is the fallback. A name too long for the buffer is
    // kept cut, as it is shown for information.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        Concat(gUserName, sizeof(gUserName), {found->pw_name});
    else if (const char* user = getenv("USER"); user != nullptr && user[0] != '\0')
        Concat(gUserName, sizeof(gUserName), {user});
    const char* executable = GetExecutablePathForCrash();
    // A cut path would name a different file, so a path that does not fit is replaced by "Unknown"
    // as a whole.
    if (executable[0] != '\0' && !Concat(gExecutablePath, sizeof(gExecutablePath), {executable}))
        Concat(gExecutablePath, sizeof(gExecutablePath), {"Unknown"});
    // The first stack walk of the process would otherwise load the unwinder's library and look
    // up the loader's data lazily.
    Dl_info info;
    dladdr(reinterpret_cast<void*>(&PrimeStartupState), &info);
    // The frames are not used. The call is made for its side effect of getting backtrace ready
    // before a crash.
    void* frames[4];
    backtrace(frames, 4);
}

// --- report.ini: a UTF-16LE profile file, written entry by entry ------------------------------

void WriteUTF16(int fd, const char* text)
{
    // The text is converted in a stack buffer, so nothing is allocated. Keys, separators and line
    // ends of the profile file pass through here too.
    uint16_t units[CrashHandler::kMaxIniValue + 1];
    const size_t count = UTF8ToUTF16Fixed(text, units, sizeof(units) / sizeof(units[0]));
    WriteAll(fd, units, count * sizeof(uint16_t));
}

int CreateProfileFile(const char* path)
{
    // O_EXCL makes the open fail when the name already exists, so an existing file is never
    // overwritten. The mode passed to open is reduced by the umask, and the fchmod below sets it
    // exactly.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    fchmod(fd, 0600);
    // U+FEFF in little-endian byte order. It has to be the first thing in the file, since readers
    // take the encoding from it.
    static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
    WriteAll(fd, kByteOrderMark, sizeof(kByteOrderMark));
    WriteUTF16(fd, "[KorvuCrashHandler]\r\n");
    return fd;
}

void WriteProfileString(int fd, const char* key, const char* value)
{
    // ProcessCrash goes on when report.ini could not be created, and its entries are then dropped
    // here without a test at each call.
    if (fd < 0)
        return;
    uint16_t units[CrashHandler::kMaxIniValue + 1];
    const size_t count = UTF8ToUTF16Fixed(value, units, sizeof(units) / sizeof(units[0]));
    // A line break inside a value would start a line of its own.
    for (size_t i = 0; i < count; ++i)
        if (units[i] == '\r' || units[i] == '\n')
            units[i] = ' ';
    WriteUTF16(fd, key);
    WriteUTF16(fd, "=");
    WriteAll(fd, units, count * sizeof(uint16_t));
    WriteUTF16(fd, "\r\n");
}

// The number goes up with each entry written: 1 gives the key "File01" and leaves 2 for the next
// entry. Callers share one counter, so the keys have no gaps.
void WriteProfileFileEntry(int fd, int& number, const char* value)
{
    char key[16];
    snprintf(key, sizeof(key), "File%02d", number++);
    WriteProfileString(fd, key, value);
}

// --- error.log: 8-bit text through the process-wide 8 KB buffer --------------------------------

void FlushErrorLog(int fd)
{
    // The fill is reset even when the write fails. Otherwise a full disk would leave the buffer
    // full for the rest of the report.
    if (gErrorLogFill > 0)
        WriteAll(fd, gErrorLogBuffer, gErrorLogFill);
    gErrorLogFill = 0;
}

void ErrorLogPrintf(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ErrorLogPrintf(int fd, const char* format, ...)
{
    // Flushing early, above the threshold, leaves most pieces enough room to be formatted on the
    // first attempt.
    if (gErrorLogFill > CrashHandler::kErrorLogFlushAt)
        FlushErrorLog(fd);
    // A piece that does not fit behind the waiting text is formatted again after a flush, then
    // with the whole buffer to itself. The argument list is started anew each time, because
    // vsnprintf uses it up.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const size_t room = sizeof(gErrorLogBuffer) - gErrorLogFill;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(gErrorLogBuffer + gErrorLogFill, room, format, args);
        va_end(args);
        if (n < 0)
            return;
        // vsnprintf returns the length the full text needs without the terminator, so a result
        // equal to room was already cut. The terminator is not counted in the fill, and the next
        // piece overwrites it.
        if (size_t(n) < room)
        {
            gErrorLogFill += size_t(n);
            return;
        }
        if (gErrorLogFill == 0)
        {
            gErrorLogFill = sizeof(gErrorLogBuffer) - 1; // a piece longer than the buffer is cut
            return;
        }
        FlushErrorLog(fd);
    }
}

// /proc/meminfo values in kB; false when the name is missing.
bool MemInfoValue(const char* text, const char* name, unsigned long long& kilobytes)
{
    const char* at = strstr(text, name);
    if (at == nullptr)
        return false;
    // For "MemTotal:       16384 kB" the blanks are skipped and 16384 is read. The loop stops at
    // the blank before the unit.
    at += strlen(name);
    while (*at == ' ' || *at == '\t')
        ++at;
    kilobytes = 0;
    while (*at >= '0' && *at <= '9')
        kilobytes = kilobytes * 10 + unsigned(*at++ - '0');
    return true;
}

// Rounds up: 1048576 bytes give 1 and 1048577 bytes give 2, so a small remainder never shows as 0
// MB.
int Megabytes(unsigned long long bytes)
{
    return int((bytes + 1048575ull) >> 20);
}

void WriteSystemBlock(int fd, const char* timeText)
{
    ErrorLogPrintf(fd, "Error occurred at %s.\r\n", timeText);
    ErrorLogPrintf(fd, "%s, run by %s.\r\n", gExecutablePath, gUserName);

    // The sysinfo figures are the fallback. Each one is replaced below when /proc/meminfo has a
    // better value, so the block is complete even when that file cannot be read.
    struct sysinfo system;
    memset(&system, 0, sizeof(system));
    sysinfo(&system);
    // sysinfo counts memory in blocks of mem_unit bytes. A 0, as left by a failed call, is taken
    // as 1.
    const unsigned long long unit = system.mem_unit != 0 ? system.mem_unit : 1;
    unsigned long long physicalTotal = system.totalram * unit;
    unsigned long long physicalFree = (system.freeram + system.bufferram) * unit;
    // The commit limit is what the system promises to back: the paging-file figure.
    unsigned long long pageTotal = (system.totalram + system.totalswap) * unit;
    unsigned long long pageFree = (system.freeram + system.freeswap) * unit;
    char meminfo[8192];
    ReadSmallFile("/proc/meminfo", meminfo, sizeof(meminfo));
    unsigned long long value = 0, committed = 0;
    if (MemInfoValue(meminfo, "MemTotal:", value))
        physicalTotal = value * 1024;
    if (MemInfoValue(meminfo, "MemAvailable:", value))
        physicalFree = value * 1024;
    // The two values are used only as a pair, so that total and free come from the same source.
    if (MemInfoValue(meminfo, "CommitLimit:", value) && MemInfoValue(meminfo, "Committed_AS:", committed))
    {
        pageTotal = value * 1024;
        // With overcommit more can be committed than the limit. The unsigned subtraction would
        // then wrap to a huge number, so free becomes 0.
        pageFree = value > committed ? (value - committed) * 1024 : 0;
    }
    // Keeps the subtraction below from wrapping. With 16000 MB in total and 4000 MB free the load
    // is 75.
    if (physicalFree > physicalTotal)
        physicalFree = physicalTotal;
    const int load = physicalTotal > 0 ? int((physicalTotal - physicalFree) * 100 / physicalTotal) : 0;

    // The user part of the address space (47 bits) and the process's mapped size.
    const unsigned long long virtualTotal = 1ull << 47;
    char statm[256];
    ReadSmallFile("/proc/self/statm", statm, sizeof(statm));
    unsigned long long pages = 0;
    // The first field of statm is the mapped size in pages. The loop ends at the blank behind it,
    // so the other fields are not read.
    for (const char* c = statm; *c >= '0' && *c <= '9'; ++c)
        pages = pages * 10 + unsigned(*c - '0');
    const unsigned long long used = pages * (unsigned long long)sysconf(_SC_PAGESIZE);
    const unsigned long long virtualFree = used < virtualTotal ? virtualTotal - used : 0;

    ErrorLogPrintf(fd, "%d%% memory in use.\r\n", load);
    ErrorLogPrintf(fd, "%d MB physical memory [%d MB free].\r\n", Megabytes(physicalTotal), Megabytes(physicalFree));
    ErrorLogPrintf(fd, "%d MB paging file [%d MB free].\r\n", Megabytes(pageTotal), Megabytes(pageFree));
    ErrorLogPrintf(fd, "%d MB user address space [%d MB free].\r\n", Megabytes(virtualTotal), Megabytes(virtualFree));
}

// The casts to this type match the %llx formats, whatever integer type a register or an address is
// declared with.
typedef unsigned long long U64;

void WriteRegisters(int fd, const CONTEXT& c)
{
    ErrorLogPrintf(fd, "\r\nContext:\r\n");
    ErrorLogPrintf(fd, "RDI:    0x%016llx  RSI: 0x%016llx  RAX:   0x%016llx\r\n", U64(c.Rdi), U64(c.Rsi), U64(c.Rax));
    ErrorLogPrintf(fd, "RBX:    0x%016llx  RCX: 0x%016llx  RDX:   0x%016llx\r\n", U64(c.Rbx), U64(c.Rcx), U64(c.Rdx));
    ErrorLogPrintf(fd, "RIP:    0x%016llx  RBP: 0x%016llx  SegCs: 0x%08x\r\n", U64(c.Rip), U64(c.Rbp),
                   unsigned(c.SegCs));
    ErrorLogPrintf(fd, "EFlags: 0x%08x          RSP: 0x%016llx  SegSs: 0x%08x\r\n", unsigned(c.EFlags), U64(c.Rsp),
                   unsigned(c.SegSs));
    ErrorLogPrintf(fd, "R8:     0x%016llx  R9:  0x%016llx  R10:   0x%016llx\r\n", U64(c.R8), U64(c.R9), U64(c.R10));
    ErrorLogPrintf(fd, "R11:    0x%016llx  R12: 0x%016llx  R13:   0x%016llx\r\n", U64(c.R11), U64(c.R12), U64(c.R13));
    ErrorLogPrintf(fd, "R14:    0x%016llx  R15: 0x%016llx\r\n", U64(c.R14), U64(c.R15));
}

void WriteCodeBytes(int fd, const CONTEXT& c)
{
    ErrorLogPrintf(fd, "\r\nBytes at CS:RIP:\r\n");
    unsigned char bytes[16];
    // The instruction pointer may itself be the bad address, as after a call through a null
    // pointer. The copy then yields no bytes and the line stays empty instead of causing another
    // fault.
    const size_t got = ReadMemorySafely(bytes, reinterpret_cast<const void*>(uintptr_t(c.Rip)), sizeof(bytes));
    for (size_t i = 0; i < got; ++i)
        ErrorLogPrintf(fd, "%02x ", bytes[i]);
}

// Stack words from the stack pointer to the top of its mapping, at most 8 KB, four 8-byte words
// a line. After a stack overflow the stack pointer stands in the guard page: the words start at
// the first readable page above it.
void WriteStack(int fd, const CONTEXT& c)
{
    ErrorLogPrintf(fd, "\r\n\r\nStack:\r\n");
    constexpr size_t kMaxBytes = 8192;
    constexpr size_t kWordsPerLine = 4;
    constexpr uintptr_t kPage = 4096;
    // Rounded down to a multiple of 8, so that the dump shows aligned words: 0x7ffc123c becomes
    // 0x7ffc1238.
    uintptr_t stackPointer = uintptr_t(c.Rsp) & ~uintptr_t(7);
    uint64_t probe;
    // Each failed probe moves to the start of the next page, as from 0x7ffc1238 to 0x7ffc2000. The
    // limit of 16 pages ends the search when the register holds garbage.
    for (int page = 0; page < 16 && stackPointer != 0 &&
                       ReadMemorySafely(&probe, reinterpret_cast<const void*>(stackPointer), 8) != 8;
         ++page)
        stackPointer = (stackPointer + kPage) & ~(kPage - 1);
    uintptr_t top = stackPointer + kMaxBytes;
    MemoryRegionInfo region;
    // The dump must not run past the end of the stack's mapping, where a read would fail or show
    // unrelated memory.
    if (QueryMemoryRegion(stackPointer, region) && region.end < top)
        top = region.end;
    for (uintptr_t line = stackPointer; line < top; line += kWordsPerLine * 8)
    {
        uint64_t words[kWordsPerLine];
        // The last line may be shorter. With 16 bytes left two words are read, and the missing two
        // are padded below.
        size_t wanted = top - line < sizeof(words) ? size_t(top - line) : sizeof(words);
        if (stackPointer == 0 || ReadMemorySafely(words, reinterpret_cast<const void*>(line), wanted) != wanted)
        {
            ErrorLogPrintf(fd, "Exception encountered during stack dump.\r\n");
            return;
        }
        const size_t count = wanted / 8;
        char text[kWordsPerLine * 8 + 1];
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
        // Bytes outside printable ASCII become dots, so control characters cannot break up the
        // lines of the log.
        for (size_t i = 0; i < count * 8; ++i)
            text[i] = bytes[i] < 32 || bytes[i] >= 127 ? '.' : char(bytes[i]);
        text[count * 8] = '\0';
        ErrorLogPrintf(fd, "0x%016llx: ", U64(line));
        for (size_t i = 0; i < count; ++i)
            ErrorLogPrintf(fd, "%016llx ", U64(words[i]));
        for (size_t i = count; i < kWordsPerLine; ++i)
            ErrorLogPrintf(fd, "                 ");
        ErrorLogPrintf(fd, "%s\r\n", text);
    }
    ErrorLogPrintf(fd, "\r\n");
}

void WriteModuleList(int fd, int moduleCount)
{
    int number = 0;
    for (int i = 0; i < moduleCount; ++i)
    {
        const LoadedModuleInfo& module = gModules[i];
        unsigned char magic[4];
        // The first four bytes at the base must be readable and be the ELF signature. Entries that
        // fail this are skipped without using up a number, so the listed modules count 1, 2, 3
        // without gaps.
        if (module.path == nullptr || module.path[0] == '\0' ||
            ReadMemorySafely(magic, reinterpret_cast<const void*>(module.base), 4) != 4 ||
            memcmp(magic,
                   "\x7f"
                   "ELF",
                   4) != 0)
            continue;
        struct stat info;
        long long fileSize = 0;
        char fileTime[32] = "Unknown";
        // The file may have been deleted or replaced since it was loaded. When stat fails, the
        // size stays 0 and the time "Unknown", and the module is still listed.
        if (stat(module.path, &info) == 0)
        {
            fileSize = (long long)info.st_size;
            FormatCrashTime(LocalTimeOf(info.st_mtime), fileTime, sizeof(fileTime));
        }
        ErrorLogPrintf(fd, "Module %d\r\n", ++number);
        ErrorLogPrintf(fd, "%s\r\n", module.path);
        ErrorLogPrintf(fd, "Image Base: 0x%016llx  Image Size: 0x%08llx\r\n", U64(module.base), U64(module.size));
        ErrorLogPrintf(fd, "File Size:  %-10lld  File Time:  %s\r\n", fileSize, fileTime);
        // Shared objects carry no version resource: the fields stay empty.
        ErrorLogPrintf(fd, "Version:\r\n");
        ErrorLogPrintf(fd, "   Company:    %s\r\n", "");
        ErrorLogPrintf(fd, "   Product:    %s\r\n", "");
        ErrorLogPrintf(fd, "   FileDesc:   %s\r\n", "");
        ErrorLogPrintf(fd, "   FileVer:    %d.%d.%d.%d\r\n", 0, 0, 0, 0);
        ErrorLogPrintf(fd, "   ProdVer:    %d.%d.%d.%d\r\n", 0, 0, 0, 0);
        ErrorLogPrintf(fd, "\r\n");
    }
}

// Deletes the folder's entries (one level) and the folder.
void RemoveFolderAndContents(const char* folder)
{
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        alignas(8) char buffer[4096];
        for (;;)
        {
            long n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            for (long at = 0; at < n;)
            {
                // The layout in which the kernel returns directory entries. They vary in size, so
                // the next one is found by adding this entry's length, and the name runs on past
                // the declared single char.
                struct Entry
                {
                    uint64_t inode;
                    int64_t offset;
                    unsigned short length;
                    unsigned char type;
                    char name[1];
                };
                const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
                at += entry->length;
                if (strcmp(entry->name, ".") == 0 || strcmp(entry->name, "..") == 0)
                    continue;
                // Linux answers EISDIR when unlinkat meets a directory without the flag. The
                // second call removes it if it is empty.
                if (unlinkat(fd, entry->name, 0) != 0 && errno == EISDIR)
                    unlinkat(fd, entry->name, AT_REMOVEDIR);
            }
        }
        close(fd);
    }
    rmdir(folder);
}

void ShowCrashMessage(const char* folderName)
{
    char text[CrashHandler::kMaxPath + 256];
    snprintf(text, sizeof(text),
             "The game crashed.\nThe crash report folder named \"%s\" next to game executable.\nIt would be great if "
             "you'd send it to the developer of the game!",
             folderName);
    if (GetMessageBoxesAllowed() && HasDisplay())
    {
        // Everything is written; the box is the one part that needs the window system.
        MessageBoxW(nullptr, UTF8ToWideText(text).c_str(), L"Oops!", MB_OK | MB_ICONERROR);
        return;
    }
    // The same line MessageBoxW writes when no box may be shown, without allocating.
    WriteAll(STDERR_FILENO, "Oops!: ", 7);
    WriteAll(STDERR_FILENO, text, strlen(text));
    WriteAll(STDERR_FILENO, "\n", 1);
}
} // namespace

// --- Clock ----------------------------------------------------------------------------------

void SetCrashClock(CrashClockFunction clock)
{
    gClock.store(clock);
}

CrashTime GetCrashClockTime()
{
    CrashClockFunction clock = gClock.load();
    return clock != nullptr ? clock() : SystemLocalTime();
}

// The seconds are rounded down to an even number: 13:05:07 on 9 March 2024 gives
// "2024-03-09_130506". Folder names and times in the log share this form.
void FormatCrashTime(const CrashTime& time, char* out, size_t size)
{
    snprintf(out, size, "%d-%02d-%02d_%02d%02d%02d", time.year, time.month, time.day, time.hour, time.minute,
             time.second & ~1);
}

// --- CrashHandler ---------------------------------------------------------------------------

CrashHandler::CrashHandler(const char* reporterCommand, const char* applicationName, const char* versionText,
                           const std::string& baseFolder)
    : m_ReporterCommand(reporterCommand != nullptr ? reporterCommand : ""),
      m_ApplicationName(applicationName != nullptr ? applicationName : ""),
      m_VersionText(versionText != nullptr ? versionText : ""), m_BaseFolder(baseFolder)
{
    PrimeStartupState();
    // The empty command decides the mode for good: without a reporter the folder goes into the
    // base folder for the player to find, with one it goes into the temporary folder.
    m_NoReporter = m_ReporterCommand.empty();

    std::string folderBase;
    if (m_NoReporter)
    {
        char timeText[32];
        // This is the time the handler is constructed, not the time of the crash. ProcessCrash
        // reads the clock again for the log.
        FormatCrashTime(GetCrashClockTime(), timeText, sizeof(timeText));
        m_CrashFolderName = std::string("Crash_") + timeText;
        folderBase = m_BaseFolder;
    }
    else
    {
        // 16 generated bytes are written as 32 hex digits, so processes that share the temporary
        // folder do not collide on a name.
        EngineGUID guid;
        guid.Generate();
        unsigned char bytes[16];
        memcpy(bytes, guid.data, sizeof(bytes));
        m_CrashFolderName = "crash_";
        for (unsigned char byte : bytes)
            m_CrashFolderName += Format("%02x", byte);
        const char* temporary = getenv("TMPDIR");
        // A relative TMPDIR would depend on the current folder at crash time, so it is ignored in
        // favour of /tmp.
        folderBase = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    }
    // Trailing slashes go, but the root keeps its one. The line below treats the root apart, so
    // that the path does not start with "//".
    while (folderBase.size() > 1 && folderBase.back() == '/')
        folderBase.pop_back();
    m_CrashFolderPath = folderBase == "/" ? "/" + m_CrashFolderName + "/" : folderBase + "/" + m_CrashFolderName + "/";

    // Room for the longest suffix and file name at crash time.
    const size_t longest = m_CrashFolderPath.size() + strlen("_99") + strlen("report.ini") + strlen("|Error dump");
    if (folderBase.empty())
        ErrorString("No folder for crash reports was given: crashes will not be reported");
    else if (longest >= size_t(kMaxPath))
        ErrorString(Format("The crash report folder path is too long (%d characters): crashes will not be reported",
                           int(m_CrashFolderPath.size())));
    else
        m_Usable = true;
}

void CrashHandler::SetCrashCallback(CrashCallback callback, bool silent)
{
    m_Callback = callback;
    m_Silent = silent;
}

bool CrashHandler::InstallCrashHandler()
{
    // The filter is set before gInstalledCrashHandler. An exception in between finds no handler
    // and is passed on.
    m_PreviousFilter = SetUnhandledExceptionFilter(&CrashHandlerFilter);
    // Every engine thread gets a signal stack of its own, so a stack overflow on any thread is
    // reported too (the handler cannot run on the exhausted stack).
    Thread::SetThreadHooks([] { InstallThreadAlternateSignalStack(); }, &ReleaseThreadAlternateSignalStack);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    m_Installed = true;
    gInstalledCrashHandler.store(this);
    return true;
}

void CrashHandler::AddCrashReportFile(const std::string& path, const std::string& description)
{
    // The "path|description" line is joined now, so that ProcessCrash only has to write it and
    // needs no memory from the heap.
    m_ExtraFiles.push_back(ExtraFile{path, description, path + "|" + description});
}

// The way in from ProcessInternalCrash, after the stack trace was logged. Under a debugger it
// declines, so the exception reaches the debugger.
LONG CrashHandler::HandleException(EXCEPTION_POINTERS* pointers)
{
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    // A breakpoint is not a crash, whichever filter sees it first.
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr &&
        pointers->ExceptionRecord->ExceptionCode == EXCEPTION_BREAKPOINT)
        return EXCEPTION_CONTINUE_SEARCH;
    return ProcessCrash(pointers);
}

bool CrashHandler::CreateCrashFolder(char* folder, char* folderName)
{
    const std::string& planned = m_CrashFolderPath; // ".../<name>/"
    // Takes the name and the final slash off the planned path: for "/g/Crash_x/" that is 11 - 7 -
    // 1 = 3, which leaves "/g/".
    const size_t baseLength = planned.size() - m_CrashFolderName.size() - 1;
    char base[kMaxPath];
    if (baseLength >= sizeof(base))
        return false;
    memcpy(base, planned.c_str(), baseLength);
    base[baseLength] = '\0';
    if (!m_NoReporter)
        mkdir(base, 0700); // the temporary folder, created when needed
    // Tries "Crash_x", then "Crash_x_2", "Crash_x_3" and so on. mkdir succeeds only for a folder
    // it has just made, so two processes never end up sharing one.
    for (int suffix = 1; suffix <= kMaxFolderSuffix; ++suffix)
    {
        char number[16] = "";
        if (suffix > 1)
            snprintf(number, sizeof(number), "_%d", suffix);
        if (!Concat(folderName, kMaxPath, {m_CrashFolderName.c_str(), number}) ||
            !Concat(folder, kMaxPath, {base, folderName, "/"}))
            return false;
        if (mkdir(folder, 0700) == 0)
        {
            chmod(folder, 0700); // exactly, whatever the umask
            return true;
        }
        // An error other than an existing name, such as a missing parent or a full disk, would be
        // the same for the next suffix.
        if (errno != EEXIST)
            return false;
    }
    // The caller prints errno, so it is given the reason that all the names were taken.
    errno = EEXIST;
    return false;
}

bool CrashHandler::StartReporter(const char* reportIniPath)
{
    // The system's spawn maps its own stack for the child, runs no fork handlers and reports a
    // failed exec as its result.
    const char* arguments[] = {m_ReporterCommand.c_str(), reportIniPath, nullptr};
    pid_t child = -1;
    // The result tells whether the program was started. Nothing waits for it, so the reporter can
    // outlive this process.
    return posix_spawn(&child, arguments[0], nullptr, nullptr, const_cast<char* const*>(arguments), environ) == 0;
}

LONG CrashHandler::ProcessCrash(EXCEPTION_POINTERS* pointers)
{
    if (pointers == nullptr || pointers->ExceptionRecord == nullptr || pointers->ContextRecord == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    // m_Usable is tested first, so an unusable handler does not use up the process's one report.
    // The exchange lets just one thread through when several crash together.
    if (!m_Usable || gCrashProcessed.exchange(true))
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const CONTEXT& context = *pointers->ContextRecord;

    // The faulting module; crashes inside some foreign modules are not reported.
    int moduleCount = EnumerateLoadedModules(gModules, kMaxModules);
    // The enumeration can report more modules than the table holds, and just the stored ones may
    // be read.
    if (moduleCount > kMaxModules)
        moduleCount = kMaxModules;
    // Looked up by the faulting address, which may lie in no module at all, as after a jump
    // through a bad pointer. The name is then "Unknown" and the crash is still reported.
    const int faultModule = FindLoadedModule(gModules, moduleCount, uintptr_t(record.ExceptionAddress));
    const char* moduleName = faultModule >= 0 ? PathFileNamePart(gModules[faultModule].path) : "";
    if (moduleName[0] == '\0')
        moduleName = "Unknown";
    if (IsModuleNotReported(moduleName))
        return EXCEPTION_CONTINUE_SEARCH;

    char folder[kMaxPath];
    char folderName[kMaxPath];
    if (!CreateCrashFolder(folder, folderName))
    {
        PrintLog("The crash report folder could not be created in %s (error %d)\n", m_CrashFolderPath.c_str(), errno);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Called once the folder exists and before the report's own files are created, with the path
    // ending in "/", so the callback can put files of its own there.
    if (m_Callback != nullptr)
        m_Callback(folder);

    char reportPath[kMaxPath], errorLogPath[kMaxPath], dumpPath[kMaxPath];
    char errorLogEntry[kMaxPath + 16], dumpEntry[kMaxPath + 16];
    Concat(reportPath, sizeof(reportPath), {folder, "report.ini"});
    Concat(errorLogPath, sizeof(errorLogPath), {folder, "error.log"});
    Concat(dumpPath, sizeof(dumpPath), {folder, "crash.dmp"});
    Concat(errorLogEntry, sizeof(errorLogEntry), {errorLogPath, "|Error log"});
    Concat(dumpEntry, sizeof(dumpEntry), {dumpPath, "|Error dump"});

    const int report = CreateProfileFile(reportPath);
    WriteProfileString(report, "AppName", m_ApplicationName.c_str());
    WriteProfileString(report, "Info", m_VersionText.c_str());
    WriteProfileString(report, "FilesPath", folder);

    // With O_DSYNC each flush returns after the data has reached the disk, so the text written so
    // far is kept if a later step crashes as well.
    const int log = open(errorLogPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_DSYNC, 0600);
    // A report without error.log is not kept: report.ini and the folder are removed and the
    // exception is passed on.
    if (log < 0)
    {
        if (report >= 0)
            close(report);
        unlink(reportPath);
        rmdir(folder);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    fchmod(log, 0600);

    // File01 is the error log. The dump takes File02 when it is written, and otherwise the first
    // extra file does.
    int fileNumber = 1;
    WriteProfileFileEntry(report, fileNumber, errorLogEntry);

    gErrorLogFill = 0;
    ErrorLogPrintf(log, "%s [version: %s]\r\n\r\n", m_ApplicationName.c_str(), m_VersionText.c_str());
    ErrorLogPrintf(log, "%s caused %s (0x%08x)\r\n  in module %s at %04x:%016llx.\r\n\r\n", moduleName,
                   GetExceptionName(record.ExceptionCode), unsigned(record.ExceptionCode), moduleName,
                   unsigned(context.SegCs), U64(context.Rip));
    char timeText[32];
    FormatCrashTime(GetCrashClockTime(), timeText, sizeof(timeText));
    WriteSystemBlock(log, timeText);
    WriteProfileString(report, "Time", timeText);
    // Parameter 0 is the kind of access (0 read, EXCEPTION_EXECUTE_FAULT execute, another value
    // write) and parameter 1 the address. Records with fewer parameters carry neither.
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2)
    {
        const ULONG_PTR access = record.ExceptionInformation[0];
        ErrorLogPrintf(log, "%s location %016llx caused an access violation.\r\n",
                       access == EXCEPTION_EXECUTE_FAULT ? "Execute at"
                       : access != 0                     ? "Write to"
                                                         : "Read from",
                       U64(record.ExceptionInformation[1]));
    }
    WriteRegisters(log, context);
    WriteCodeBytes(log, context);
    WriteStack(log, context);
    WriteModuleList(log, moduleCount);
    ErrorLogPrintf(log, "\r\n== [end of %s] ==\r\n", "error.log");
    FlushErrorLog(log);
    close(log);

    // The dump comes after the log is closed, so trouble while writing it cannot cost the text
    // report. report.ini names the dump only once it is complete, and a partial file is deleted.
    const int dump = open(dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (dump >= 0)
    {
        fchmod(dump, 0600);
        const bool written = WriteMiniDump(dump, pointers);
        close(dump);
        if (written)
            WriteProfileFileEntry(report, fileNumber, dumpEntry);
        else
            unlink(dumpPath);
    }

    for (const ExtraFile& extra : m_ExtraFiles)
        WriteProfileFileEntry(report, fileNumber, extra.entry.c_str());
    // Closed before the reporter starts, since that program gets this file's path as its argument.
    if (report >= 0)
        close(report);

    if (!m_NoReporter)
    {
        // Without the reporter nobody would collect the folder from the temporary directory, so it
        // is deleted.
        if (!StartReporter(reportPath))
        {
            RemoveFolderAndContents(folder);
            return EXCEPTION_CONTINUE_SEARCH;
        }
    }
    else if (!m_Silent)
        ShowCrashMessage(folderName);
    // Tells the caller that the crash was dealt with. The earlier returns pass the exception on
    // instead.
    return EXCEPTION_EXECUTE_HANDLER;
}

CrashHandler* GetInstalledCrashHandler()
{
    return gInstalledCrashHandler.load();
}

LONG CrashHandlerFilter(EXCEPTION_POINTERS* pointers)
{
    // The same tests as in HandleException, made before the handler is used, because this filter
    // calls ProcessCrash directly.
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr &&
        pointers->ExceptionRecord->ExceptionCode == EXCEPTION_BREAKPOINT)
        return EXCEPTION_CONTINUE_SEARCH;
    CrashHandler* handler = gInstalledCrashHandler.load();
    if (handler == nullptr || IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    return handler->ProcessCrash(pointers);
}

// --- The engine's filter --------------------------------------------------------------------

LONG EngineTopLevelExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    return winutils::ProcessInternalCrash(pointers, true);
}

void InstallEngineExceptionFilter()
{
    PrimeStartupState();
    SetUnhandledExceptionFilter(&EngineTopLevelExceptionFilter);
    gEngineFilterInstalled.store(true);
}

bool IsEngineExceptionFilterInstalled()
{
    return gEngineFilterInstalled.load();
}

LONG winutils::ProcessInternalCrash(EXCEPTION_POINTERS* pointers, bool inProcess)
{
    // The first crash gets 1 and does the work. A fault during that work enters again with 2, and
    // anything deeper is passed on without logging, which ends the recursion.
    const int count = ++gInternalCrashCount;
    if (count == 2)
    {
        // The exchange disarms before jumping, so one walk is abandoned at most once. The count
        // goes back to 1 because the first crash is still being handled.
        if (gWalkRecoveryArmed.exchange(false))
        {
            --gInternalCrashCount;
            siglongjmp(gWalkRecovery, 1);
        }
        PrintLog("Crash in winutils::ProcessInternalCrash(PEXCEPTION_POINTERS pExInfo)\n");
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (count > 2)
        return EXCEPTION_CONTINUE_SEARCH;

    PrintLog("Crash!!!\n");
    CrashStackWalker walker;
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
    // The second argument saves the signal mask. The jump leaves a signal handler, and without the
    // restored mask the fault's signal would stay blocked. Execution comes back here with 1 and
    // takes the other branch.
    if (sigsetjmp(gWalkRecovery, 1) == 0)
    {
        gWalkRecoveryArmed.store(true);
        walker.LoadModules();
        PrintLog("\n========== OUTPUTING STACK TRACE ==================\n\n");
        walker.ShowCallstack(context);
        gWalkRecoveryArmed.store(false);
    }
    else
    {
        // Only the frame-pointer chain, whose reads cannot fault.
        PrintLog("Exception encountered during stack walk.\n");
        walker.ShowFramePointerChain(context);
    }
    PrintLog("\n========== END OF STACKTRACE ===========\n\n");

    CrashHandler* handler = gInstalledCrashHandler.load();
    // The report is made after the trace, so the trace is already logged when the callback
    // collects files.
    if (inProcess && handler != nullptr)
        return handler->HandleException(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

// --- Stack walk -----------------------------------------------------------------------------

void CrashStackWalker::LoadModules()
{
    // Symbols come from the modules' own dynamic symbol tables: no search path, no options.
    PrintLog("SymInit: Symbol-SearchPath: '%s', symOptions: %d, UserName: '%s'\n", "", 0, gUserName);
    struct utsname names;
    memset(&names, 0, sizeof(names));
    uname(&names);
    unsigned version[3] = {0, 0, 0};
    const char* c = names.release;
    // "5.15.0-91-generic" gives 5, 15 and 0. The loop ends at the first character that is neither
    // digit nor dot, and parts not reached stay 0.
    for (int part = 0; part < 3; ++part)
    {
        while (*c >= '0' && *c <= '9')
            version[part] = version[part] * 10 + unsigned(*c++ - '0');
        if (*c == '.')
            ++c;
        else
            break;
    }
    PrintLog("OS-Version: %u.%u.%u (%s) 0x%x-0x%x\n", version[0], version[1], version[2], names.version, 0u, 0u);

    int count = EnumerateLoadedModules(gModules, kMaxModules);
    if (count > kMaxModules)
        count = kMaxModules;
    for (int i = 0; i < count; ++i)
        PrintLog("%s:%s (0x%016llx), size: %llu (result: %d), SymType: '%s', PDB: '%s'\n", gModules[i].path,
                 PathFileNamePart(gModules[i].path), U64(gModules[i].base), U64(gModules[i].size), 1, "-exported-", "");
}

namespace
{
// "(0x...) (module): (filename not available): function"; a return address points after its call,
// so the call itself is looked up.
void PrintFrame(uintptr_t pc, bool returnAddress)
{
    Dl_info info;
    memset(&info, 0, sizeof(info));
    // A call can be the last instruction of a function that never returns from it. The return
    // address then belongs to the next function, while one byte less still lies inside the call.
    // The first frame is the faulting instruction itself and is looked up as it is.
    const bool known = dladdr(reinterpret_cast<void*>(returnAddress ? pc - 1 : pc), &info) != 0;
    const char* module = known && info.dli_fname != nullptr && info.dli_fname[0] != '\0'
                             ? PathFileNamePart(info.dli_fname)
                             : "(module-name not available)";
    const char* function = known && info.dli_sname != nullptr ? info.dli_sname : "(function-name not available)";
    PrintLog("(0x%016llx) (%s): %s: %s\n", U64(pc), module, "(filename not available)", function);
}

// The extra 64 entries leave room for the handler's own frames, which stand before the faulting
// one.
void* gUnwoundFrames[CrashStackWalker::kMaxFrames + 64];
} // namespace

void CrashStackWalker::ShowCallstack(const CONTEXT* context)
{
    // Without a context the current position is captured and the caller's own chain is shown.
    if (context == nullptr)
    {
        CONTEXT current;
        RtlCaptureContext(&current);
        ShowFramePointerChain(&current);
        return;
    }
    // On the crashing thread the unwinder follows the frames of code built without frame
    // pointers too (the system libraries): from the handler's own frames through the signal frame
    // to the faulting instruction and its callers.
    const int count = backtrace(gUnwoundFrames, int(sizeof(gUnwoundFrames) / sizeof(gUnwoundFrames[0])));
    // Frames before the faulting instruction belong to the crash handling and are skipped. The
    // match with the context's instruction pointer also proves that the unwinder is on the right
    // stack.
    for (int first = 0; first < count; ++first)
    {
        if (uintptr_t(gUnwoundFrames[first]) != uintptr_t(context->Rip))
            continue;
        for (int i = first; i < count && i - first < kMaxFrames; ++i)
            PrintFrame(uintptr_t(gUnwoundFrames[i]), i > first);
        return;
    }
    // Another thread's context, or one the unwinder cannot reach.
    ShowFramePointerChain(context);
}

// Follows the saved frame pointers upwards, starting from the context's registers. Code built
// without frame pointers ends the chain early or hides frames, so ShowCallstack tries the unwinder
// first.
void CrashStackWalker::ShowFramePointerChain(const CONTEXT* context)
{
    int moduleCount = EnumerateLoadedModules(gModules, kMaxModules);
    if (moduleCount > kMaxModules)
        moduleCount = kMaxModules;
    uintptr_t pc = uintptr_t(context->Rip);
    uintptr_t frame = uintptr_t(context->Rbp);
    for (int i = 0; i < kMaxFrames && pc != 0; ++i)
    {
        PrintFrame(pc, i > 0);
        // [frame] is the caller's frame, [frame + 8] the return address; the chain goes up the
        // stack and returns into loaded code, else it ends.
        uintptr_t words[2];
        // A frame pointer of 0 or one that points nowhere makes the copy come back short, which
        // ends the walk quietly.
        if (ReadMemorySafely(words, reinterpret_cast<const void*>(frame), sizeof(words)) != sizeof(words))
            break;
        if (FindLoadedModule(gModules, moduleCount, words[1]) < 0)
            break;
        pc = words[1];
        // Callers lie at higher addresses, so a saved pointer that does not rise is the end of the
        // chain or damage. Its return address is still printed, and stopping here prevents an
        // endless loop. From frame 0x7000 a saved 0x7040 goes on, while 0 stops.
        if (words[0] <= frame)
        {
            PrintFrame(pc, true);
            break;
        }
        frame = words[0];
    }
}

// --- Tables and the dump --------------------------------------------------------------------

const char* GetExceptionName(DWORD code)
{
    for (const ExceptionName& entry : kExceptionNames)
        if (entry.code == code)
            return entry.name;
    return "an Unknown exception type";
}

bool IsModuleNotReported(const char* moduleFileName)
{
    if (moduleFileName == nullptr)
        return false;
    // The match covers the whole name, so "Flash9.ocx" in the table does not cover a name such as
    // "Flash9h.ocx".
    for (const char* name : kModulesNotReported)
        if (EqualsIgnoringASCIICase(name, moduleFileName))
            return true;
    return false;
}

// Must run on the crashing thread, since the current thread's id is recorded as the one that
// faulted. Without exception pointers the dump is written with no exception part.
bool WriteMiniDump(int file, EXCEPTION_POINTERS* pointers)
{
    MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, false};
    return MiniDumpWriteDump(file, MiniDumpNormal, pointers != nullptr ? &exception : nullptr);
}
