#pragma once
// The crash handler and the engine's exception filter.
//
// Start-up constructs one CrashHandler (no reporter, the application's name and version, the
// executable's folder), gives it its callback and the silent flag, installs it, adds the log file
// as an extra report file and then installs the engine's filter, which the signal chain of
// Platform/Windows/Exceptions.h calls on the crashing thread:
// - EngineTopLevelExceptionFilter prints the crashing thread's call stack to the log
//   (winutils::ProcessInternalCrash) and hands the exception to the crash handler.
// - CrashHandler::ProcessCrash writes the crash folder "Crash_<start time>" beside the executable:
//   the callback's files (the log copy), "report.ini" (UTF-16 profile file), "error.log"
//   (exception, registers, code bytes, stack words, memory and module list) and "crash.dmp" (our
//   own minidump writer). Then it tells the user where the folder is, unless crashes are silent.
//
// Crash-time work uses fixed buffers and system calls: no allocation, no library loaded, no
// network (the one exception: the message box, shown last and only when boxes are allowed and a
// display exists; otherwise the message is written to standard error). The folder is made with mkdir at crash time, mode 0700, its files 0600; when a folder
// of that name exists (two crashes of one game started in the same two seconds) the next free of
// "_2", "_3", ... is appended. Only the first crash of the process is reported; a crash while it
// is being reported, or of a second thread at the same time, is not.
//
// Filter results: 1 ends the process (by the signal, without a core dump), 0 passes the exception
// on (the process then ends as it would without a handler).

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Windows/Exceptions.h"

// A local time as the report shows it.
struct CrashTime
{
    int year, month, day, hour, minute, second;
};
typedef CrashTime (*CrashClockFunction)();
// Replaces the local-time clock (for tests); null restores the system's clock.
void SetCrashClock(CrashClockFunction clock);
// The clock's time now.
CrashTime GetCrashClockTime();
// "%d-%02d-%02d_%02d%02d%02d" with the seconds made even (the 2-second resolution of the file
// system's date and time form). out holds at least 32 characters.
void FormatCrashTime(const CrashTime& time, char* out, size_t size);

class CrashHandler
{
public:
    typedef void (*CrashCallback)(const char* crashFolder);

    enum
    {
        kMaxPath = 1040,         // characters of a path at crash time
        kMaxIniValue = 4096,     // UTF-16 units of a "report.ini" value
        kErrorLogBuffer = 8192,  // the text buffer of "error.log"
        kErrorLogFlushAt = 7168, // pending bytes that are written out before the next piece
        kMaxFolderSuffix = 99,   // "_2" to "_99" when the folder name is taken
    };

    struct ExtraFile
    {
        std::string path;
        std::string description;
        std::string entry; // path "|" description
    };

    // reporterCommand may be null or empty: no reporter (the player's case). The folder is
    // "Crash_" + the local time now in baseFolder, or with a reporter "crash_" + 32 hex digits of
    // a new GUID in the temporary folder ($TMPDIR, else "/tmp"). A reporter is a program path,
    // started after the report with the path of "report.ini" as its one argument and no message
    // box; when it cannot be started the folder is deleted. Paths that do not fit the crash-time
    // buffers are refused with a logged error; such a handler reports nothing.
    CrashHandler(const char* reporterCommand, const char* applicationName, const char* versionText,
                 const std::string& baseFolder);

    void SetCrashCallback(CrashCallback callback, bool silent);
    // Installs CrashHandlerFilter (keeping the filter it replaces), makes this the process's crash
    // handler. Returns true.
    bool InstallCrashHandler();
    bool IsInstalled() const { return m_Installed; }
    // Lists an extra file in the report ("File%02d" = path "|" description).
    void AddCrashReportFile(const std::string& path, const std::string& description);

    // ProcessCrash, or 0 under a debugger or for a breakpoint.
    LONG HandleException(EXCEPTION_POINTERS* pointers);
    // Writes the crash folder (first crash of the process only); 1 when it did, else 0.
    LONG ProcessCrash(EXCEPTION_POINTERS* pointers);

    const std::string& GetApplicationName() const { return m_ApplicationName; }
    const std::string& GetVersionText() const { return m_VersionText; }
    const std::string& GetBaseFolder() const { return m_BaseFolder; }
    // The folder's name and path (with a trailing "/") as planned at construction; a crash may
    // add a suffix.
    const std::string& GetCrashFolderName() const { return m_CrashFolderName; }
    const std::string& GetCrashFolderPath() const { return m_CrashFolderPath; }
    const std::vector<ExtraFile>& GetExtraFiles() const { return m_ExtraFiles; }
    CrashCallback GetCrashCallback() const { return m_Callback; }
    bool IsSilent() const { return m_Silent; }
    bool HasReporter() const { return !m_NoReporter; }
    LPTOP_LEVEL_EXCEPTION_FILTER GetPreviousFilter() const { return m_PreviousFilter; }

private:
    bool CreateCrashFolder(char* folder, char* folderName);
    bool StartReporter(const char* reportIniPath);

    std::string m_ReporterCommand;
    std::string m_ApplicationName;
    std::string m_VersionText;
    std::string m_BaseFolder;
    bool m_NoReporter = true;
    std::string m_CrashFolderName;
    std::string m_CrashFolderPath;
    std::vector<ExtraFile> m_ExtraFiles;
    CrashCallback m_Callback = nullptr;
    bool m_Silent = false;
    bool m_Installed = false;
    bool m_Usable = false; // every path fits the crash-time buffers
    LPTOP_LEVEL_EXCEPTION_FILTER m_PreviousFilter = nullptr;
};

// The installed crash handler; null before InstallCrashHandler.
CrashHandler* GetInstalledCrashHandler();

// 0 for a breakpoint, without an installed crash handler or under a debugger; else ProcessCrash.
LONG CrashHandlerFilter(EXCEPTION_POINTERS* pointers);

// Installs EngineTopLevelExceptionFilter, after the crash handler so that it is the one called.
void InstallEngineExceptionFilter();
bool IsEngineExceptionFilterInstalled();
// winutils::ProcessInternalCrash(pointers, true).
LONG EngineTopLevelExceptionFilter(EXCEPTION_POINTERS* pointers);

namespace winutils
{
// Prints "Crash!!!", the module list and the call stack of the exception's context to the log,
// then (in-process, with a crash handler installed) returns CrashHandler::HandleException; else 0.
// A second call logs that the crash handling itself crashed and returns 0; later calls return 0.
// A fault inside the stack walk (a stack too damaged to unwind) is not such a crash: the walk
// ends with "Exception encountered during stack walk." and the checked frame-pointer chain is
// printed instead.
LONG ProcessInternalCrash(EXCEPTION_POINTERS* pointers, bool inProcess);
} // namespace winutils

// The call stack of a context, symbols from the modules' dynamic symbol tables (source files and
// lines are not known); every line goes to the log as "(0x<address>) (<module>): (filename not
// available): <function>".
class CrashStackWalker
{
public:
    enum
    {
        kMaxFrames = 100
    };
    // "SymInit: ..." and "OS-Version: ..." lines and one line per loaded module.
    void LoadModules();
    // At most kMaxFrames frames from the context's instruction pointer on. Called from inside the
    // exception's filter, the system's unwinder gives them (through the signal frame, and through
    // code built without frame pointers); otherwise, and for null (the calling thread's own
    // frames), the frame-pointer chain.
    void ShowCallstack(const CONTEXT* context);
    // The frame-pointer chain alone: every read is checked, so it cannot fault. It ends where a
    // frame does not lead up the stack or its return address is outside the loaded modules.
    void ShowFramePointerChain(const CONTEXT* context);
};

// "an Access Violation" etc.; "an Unknown exception type" for other codes.
const char* GetExceptionName(DWORD code);
// Whether crashes in the module (a file name, compared without ASCII case) are not reported.
bool IsModuleNotReported(const char* moduleFileName);

// Writes a minidump of the current thread with the exception to the open file; without
// exception pointers, with the registers at the call. False when it could not be written.
bool WriteMiniDump(int file, EXCEPTION_POINTERS* pointers);
