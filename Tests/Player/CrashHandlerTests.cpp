// The crash handler as start-up sets it up, in a child program that crashes on purpose: the crash
// folder and its files, the log's stack trace, the folder's name and permissions, silent crashes,
// the cases that leave no folder, and FatalErrorExit.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Win/CrashHandler.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Platform/MiniDumpReader.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

namespace
{
// Bounds a hung child; a crash takes a fraction of a second.
constexpr double kChildSeconds = 120;
const char kVersionLine[] = "Korvu Player [version: Korvu 3.4.0f5_fca068e21211]\r\n\r\n";

// Any failure of stat counts as absent, not just a missing file.
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The mask keeps the set-id and sticky bits as well, so a set-group-id folder reads 02700 and does
// not pass for 0700. A path that cannot be read gives 0, which makes a comparison with 0600 or
// 0700 a test that the file exists too.
unsigned Mode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

// The names in the folder that begin with the prefix, without their path. They are sorted because
// readdir promises no order, so a bare name comes before the same name with "_2". A folder that
// cannot be opened gives the same empty list as one without a match.
std::vector<std::string> Entries(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// report.ini: the UTF-16LE byte-order mark, then lines (ASCII here) ending in CR LF.
std::vector<std::string> ReportLines(const std::string& path)
{
    // Without the byte-order mark the result is empty, so a caller has to check the number of
    // lines before it indexes them.
    const std::string bytes = ReadWholeFile(path);
    std::vector<std::string> lines;
    if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE)
        return lines;
    std::string text;
    // Starts behind the two bytes of the mark. The bound leaves out an odd last byte, which has no
    // partner to form a unit.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        // The low byte comes first: 0x5B 0x00 gives 0x005B, the '[' that opens the section line.
        const unsigned unit = uint8_t(bytes[i]) | (unsigned(uint8_t(bytes[i + 1])) << 8);
        text += unit < 0x80 ? char(unit) : '?';
    }
    size_t start = 0;
    // An empty line between two CR LF pairs stays in the list as an empty string, so it changes
    // the count that callers check.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // A last line without its CR LF is kept under a marker, so that it spoils the caller's count
    // or comparison and shows up in the failure text.
    if (start != text.size())
        lines.push_back("unterminated:" + text.substr(start));
    return lines;
}

// An empty part is found in every text. Table rows with "" for the function or the access line
// therefore pass this check without testing anything.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The text matches the pattern: '#' a digit, '@' a lower-case hex digit, anything else itself.
bool MatchesPattern(const std::string& text, const std::string& pattern)
{
    // Equal lengths are also what makes pattern[i] valid for each i in the loop.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        // Each branch asks whether the character fails: '#' rejects a non-digit, '@' rejects what
        // is neither a digit nor a to f, and any other pattern character has to be equal. An
        // upper-case A fails '@'.
        if (pattern[i] == '#' ? !digit : pattern[i] == '@' ? !(digit || (c >= 'a' && c <= 'f')) : c != pattern[i])
            return false;
    }
    return true;
}

// Gives each test its own temporary folder, which the child takes as its first argument and in
// which the crash folders are looked for. Tests that run several children share it between them,
// so they either remove the earlier crash folder or count it in.
class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, which would otherwise build its
        // paths from an empty folder name.
        m_Folder = MakeTemporaryFolder("korvu-crash");
        ASSERT_FALSE(m_Folder.empty());
        m_Log = m_Folder + "/output_log.txt";
        // The temporary stream is closed at the end of the statement, so the line is in the file
        // before a child starts. The crash folder's copy is later compared with exactly this text.
        std::ofstream(m_Log) << "a line of the log before the crash\n";
    }
    void TearDown() override
    {
        // The error_code overload does not throw, and a folder that cannot be removed does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    // Runs the crash child with the base folder in front of the given arguments and blocks until
    // it ends or kChildSeconds have passed. The environment entries are added behind the sanitizer
    // options.
    PlayerRunResult RunChild(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> all = {m_Folder};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Under the sanitizers the child's signals are its own crash handler's.
        std::vector<std::string> env = {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:"
                                        "handle_sigill=0:handle_sigtrap=0:allow_user_segv_handler=1:detect_leaks=0"};
        env.insert(env.end(), environment.begin(), environment.end());
        PlayerProcess process;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(process.Start(KORVU_CRASH_CHILD, all, m_Folder, env));
        return process.Wait(kChildSeconds);
    }

    // Reads the disk again on each call. The capital C matters: the folders made for a reporter
    // begin with "crash_" and are not matched here.
    std::vector<std::string> CrashFolders() { return Entries(m_Folder, "Crash_"); }

    // Has no trailing slash; users add their own.
    std::string m_Folder;
    std::string m_Log;
};
} // namespace

TEST_F(CrashHandlerTest, EachKindOfCrashWritesTheCrashFolder)
{
    struct Kind
    {
        const char* name;
        int signal;
        const char* exception;  // name and code as error.log shows them
        const char* function;   // the faulting function in the log's stack trace
        const char* accessLine; // error.log's access-violation line, "" when there is none
    };
    // The exception text ends in the code in parentheses, which is also cut out below to check the
    // dump. The write's access line stops before the address, so any address passes. For the abort
    // no function is named, so its stack trace is checked only for its frame lines.
    const Kind kinds[] = {
        {"null-read", SIGSEGV, "an Access Violation (0xc0000005)", "KorvuCrashChildNullRead",
         "Read from location 0000000000000000 caused an access violation.\r\n"},
        {"write-read-only", SIGSEGV, "an Access Violation (0xc0000005)", "KorvuCrashChildWriteReadOnly",
         "Write to location "},
        {"divide-by-zero", SIGFPE, "an Integer Divide by Zero (0xc0000094)", "KorvuCrashChildDivideByZero", ""},
        {"abort", SIGABRT, "an Unknown exception type (0x40000015)", "", ""},
        {"illegal-instruction", SIGILL, "an Illegal Instruction (0xc000001d)", "KorvuCrashChildIllegalInstruction", ""},
        {"bus-error", SIGBUS, "an In Page Error (0xc0000006)", "KorvuCrashChildBusError", ""},
        {"stack-overflow", SIGSEGV, "a Stack Overflow (0xc00000fd)", "KorvuCrashChildRecurse", ""},
        {"thread-stack-overflow", SIGSEGV, "a Stack Overflow (0xc00000fd)", "KorvuCrashChildRecurse", ""},
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        const PlayerRunResult result = RunChild({kind.name, "--log", m_Log});
        // Reported, then ended by its own signal.
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(kind.signal, result.signal) << result.errors;

        const std::vector<std::string> folders = CrashFolders();
        // Fatal, since folders[0] is read next. It also shows that the previous kind's folder was
        // removed.
        ASSERT_EQ(1u, folders.size()) << result.output << result.errors;
        // The trailing slash is part of the expected FilesPath value in report.ini, not just a
        // separator for the names appended below.
        const std::string folderPath = m_Folder + "/" + folders[0] + "/";
        EXPECT_EQ(0700u, Mode(folderPath));
        // Mode gives 0 for a missing file, so this also checks that all four files were written.
        for (const char* file : {"error.log", "crash.dmp", "report.ini", "output_log.txt"})
            EXPECT_EQ(0600u, Mode(folderPath + file)) << file;

        const std::string errorLog = ReadWholeFile(folderPath + "error.log");
        EXPECT_EQ(0u, errorLog.rfind(kVersionLine, 0)) << errorLog.substr(0, 200);
        // The line end and the start of the next line are part of the search, so nothing may
        // follow the exception code on its line.
        EXPECT_TRUE(Contains(errorLog, std::string(" caused ") + kind.exception + "\r\n  in module ")) << errorLog;
        EXPECT_TRUE(Contains(errorLog, kind.accessLine)) << errorLog;
        for (const char* part : {"Error occurred at ", " memory in use.\r\n", "\r\nContext:\r\nRDI:    0x",
                                 "\r\nBytes at CS:RIP:\r\n", "\r\n\r\nStack:\r\n0x", "Module 1\r\n", "Image Base: 0x"})
            EXPECT_TRUE(Contains(errorLog, part)) << part;
        // The size is tested first because size() - 28 would wrap round on a shorter text and
        // substr would throw. The closing line is 28 characters long, counting both CR LF pairs.
        EXPECT_TRUE(errorLog.size() > 40 &&
                    errorLog.substr(errorLog.size() - 28) == "\r\n== [end of error.log] ==\r\n");

        // The callback's copy of the log, and the log's own record of the crash.
        EXPECT_EQ("a line of the log before the crash\n", ReadWholeFile(folderPath + "output_log.txt"));
        for (const char* part : {"Crash!!!\n", "========== OUTPUTING STACK TRACE ==================\n",
                                 "========== END OF STACKTRACE ===========\n", "**** Crash! ****\n"})
            EXPECT_TRUE(Contains(result.output, part)) << part << "\n" << result.output;
        EXPECT_TRUE(Contains(result.output, kind.function)) << result.output;

        const std::vector<std::string> report = ReportLines(folderPath + "report.ini");
        // One section line, AppName, Info, FilesPath, Time and three File entries make eight.
        // Fatal, because all eight are indexed below.
        ASSERT_EQ(8u, report.size()) << testing::PrintToString(report);
        EXPECT_EQ("[KorvuCrashHandler]", report[0]);
        EXPECT_EQ("AppName=Korvu Player", report[1]);
        EXPECT_EQ("Info=Korvu 3.4.0f5_fca068e21211", report[2]);
        EXPECT_EQ("FilesPath=" + folderPath, report[3]);
        EXPECT_EQ("File01=" + folderPath + "error.log|Error log", report[4]);
        EXPECT_TRUE(MatchesPattern(report[5], "Time=####-##-##_######")) << report[5];
        // The last digit alone decides whether the seconds are even: 16 passes by its 6, 17 fails
        // by its 7.
        EXPECT_EQ(0, (report[5].back() - '0') % 2) << report[5]; // even seconds
        // Dropping the five characters of "Time=" leaves the time itself, which has to be the same
        // in both files.
        EXPECT_TRUE(Contains(errorLog, "Error occurred at " + report[5].substr(5) + ".\r\n"));
        EXPECT_EQ("File02=" + folderPath + "crash.dmp|Error dump", report[6]);
        // The entry names the original log, not the copy that lies in the crash folder.
        EXPECT_EQ("File03=" + m_Log + "|Output log file", report[7]);

        MiniDumpReader dump;
        ASSERT_TRUE(dump.Load(folderPath + "crash.dmp"));
        MiniDumpReader::Stream exception;
        ASSERT_TRUE(dump.FindStream(MiniDumpLayout::kException, exception));
        // From "(0x" one step on, ten characters give for example "0xc0000005". In the dump's
        // exception stream the thread id and its alignment take the first eight bytes, so the
        // exception code is at offset 8.
        EXPECT_EQ(std::string(kind.exception).substr(std::string(kind.exception).find("(0x") + 1, 10),
                  Format("0x%08x", dump.U32(exception.rva + 8)));

        // The whole error output is compared, so any additional message from the child fails the
        // test.
        EXPECT_EQ("Oops!: The game crashed.\nThe crash report folder named \"" + folders[0] +
                      "\" next to game executable.\nIt would be great if you'd send it to the developer of the game!\n",
                  result.errors);

        // The next kind starts with an empty base folder.
        std::filesystem::remove_all(m_Folder + "/" + folders[0]);
    }
}

TEST_F(CrashHandlerTest, FolderIsNamedByTheStartTimeAndNeverReused)
{
    // Started at 13:05:07, crashed at 13:05:17: the folder carries the start (seconds made even),
    // the report the crash. A name in use gets the next free suffix.
    const std::string name = "Crash_2011-07-22_130506";
    // Both runs start at the same injected time, so the second finds the first one's folder in its
    // way and has to take "_2".
    PlayerRunResult first = RunChild({"null-read", "--clock"});
    PlayerRunResult second = RunChild({"null-read", "--clock"});
    // A folder made by hand occupies "_3", so the third run has to look further and take "_4".
    ASSERT_EQ(0, mkdir((m_Folder + "/" + name + "_3").c_str(), 0700));
    PlayerRunResult third = RunChild({"null-read", "--clock"});
    EXPECT_EQ((std::vector<std::string>{name, name + "_2", name + "_3", name + "_4"}), CrashFolders());
    EXPECT_TRUE(Contains(second.errors, "folder named \"" + name + "_2\"")) << second.errors;
    EXPECT_TRUE(Contains(third.errors, "folder named \"" + name + "_4\"")) << third.errors;
    // "_3" is left out: the test made it, and it holds no report.
    for (const std::string& folder : {name, name + "_2", name + "_4"})
    {
        const std::vector<std::string> report = ReportLines(m_Folder + "/" + folder + "/report.ini");
        // Only the line at index 5 is read, so six lines are enough. These runs pass no --log,
        // unlike the ones whose reports have eight lines.
        ASSERT_GE(report.size(), 6u) << folder;
        EXPECT_EQ("Time=2011-07-22_130516", report[5]);
        EXPECT_TRUE(Contains(ReadWholeFile(m_Folder + "/" + folder + "/error.log"),
                             "Error occurred at 2011-07-22_130516.\r\n"));
    }
    // The injected clock in this process: the name is fixed when the handler is made.
    SetCrashClock([] { return CrashTime{2011, 7, 22, 13, 5, 7}; });
    // The clock is taken away again before the name is read, so the name must have been formed in
    // the constructor. It is expected without a suffix although folders of that name exist by now:
    // the suffix is not chosen at this point.
    CrashHandler handler(nullptr, "Korvu Player", "Korvu 3.4.0f5_fca068e21211", m_Folder + "/");
    SetCrashClock(nullptr);
    EXPECT_EQ(name, handler.GetCrashFolderName());
    EXPECT_EQ(m_Folder + "/" + name + "/", handler.GetCrashFolderPath());
    EXPECT_FALSE(handler.HasReporter());
}

TEST_F(CrashHandlerTest, SilentCrashWritesTheFolderAndShowsNothing)
{
    // Silence concerns only what the user is shown. The signal and the folder stay as in an
    // ordinary crash, while the error output has to be empty.
    const PlayerRunResult result = RunChild({"null-read", "--silent"});
    EXPECT_EQ(SIGSEGV, result.signal);
    ASSERT_EQ(1u, CrashFolders().size());
    EXPECT_TRUE(Exists(m_Folder + "/" + CrashFolders()[0] + "/error.log"));
    EXPECT_EQ("", result.errors);
}

TEST_F(CrashHandlerTest, BreakpointsAndForeignModulesLeaveNoFolder)
{
    struct Case
    {
        const char* kind;
        int signal;
        const char* frame; // in the log's stack trace
    };
    // Neither kind is reported, yet both still get a stack trace in the log and end by their own
    // signal. The foreign frame must show the module's name, since that name is what excludes it.
    const Case cases[] = {
        {"breakpoint", SIGTRAP, "KorvuCrashChildBreakpoint"},
        {"foreign-module", SIGSEGV, "(ntdll.dll): (filename not available): KorvuForeignModuleNullRead"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const PlayerRunResult result = RunChild({c.kind});
        EXPECT_EQ(c.signal, result.signal);
        EXPECT_TRUE(CrashFolders().empty());
        EXPECT_TRUE(Contains(result.output, c.frame)) << result.output;
        EXPECT_FALSE(Contains(result.output, "**** Crash! ****"));
        EXPECT_FALSE(Contains(result.errors, "Oops!"));
    }
}

TEST_F(CrashHandlerTest, DumpThatCannotBeWrittenLeavesItsNumberToTheExtraFile)
{
    RunChild({"null-read", "--log", m_Log, "--block-dump"});
    ASSERT_EQ(1u, CrashFolders().size());
    const std::string folderPath = m_Folder + "/" + CrashFolders()[0] + "/";
    const std::vector<std::string> report = ReportLines(folderPath + "report.ini");
    // One line fewer than in a full report: the dump's entry is missing, and the log takes File02
    // so that the numbers have no gap.
    ASSERT_EQ(7u, report.size()) << testing::PrintToString(report);
    EXPECT_EQ("File01=" + folderPath + "error.log|Error log", report[4]);
    EXPECT_EQ("File02=" + m_Log + "|Output log file", report[6]);
}

TEST_F(CrashHandlerTest, OnlyTheFirstCrashIsReported)
{
    // Two threads crashing at once: one report, and the process ends.
    PlayerRunResult result = RunChild({"two-threads"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(SIGSEGV, result.signal);
    EXPECT_EQ(1u, CrashFolders().size());
    size_t reports = 0;
    // Moving on by one character is enough to keep find from returning the same match again.
    for (size_t at = 0; (at = result.output.find("Crash!!!\n", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(1u, reports) << result.output;

    // A crash while the crash is being reported ends the process without a second report.
    std::filesystem::remove_all(m_Folder + "/" + CrashFolders()[0]);
    result = RunChild({"null-read", "--nested"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(SIGSEGV, result.signal);
    EXPECT_TRUE(Contains(result.output, "Crash in winutils::ProcessInternalCrash(PEXCEPTION_POINTERS pExInfo)\n"))
        << result.output;
    ASSERT_EQ(1u, CrashFolders().size());
    // The folder is already there when the second crash strikes, but error.log is not, so the
    // order of these steps in the handler shows in this result.
    EXPECT_FALSE(Exists(m_Folder + "/" + CrashFolders()[0] + "/error.log"));
}

TEST_F(CrashHandlerTest, DamagedStackStillLeavesAReport)
{
    const PlayerRunResult result = RunChild({"damaged-stack"});
    EXPECT_EQ(SIGSEGV, result.signal);
    // The walk breaks off with this message, but the function that crashed has to be named all the
    // same, and error.log still has to reach its closing line.
    EXPECT_TRUE(Contains(result.output, "Exception encountered during stack walk.\n")) << result.output;
    EXPECT_TRUE(Contains(result.output, "KorvuCrashChildDamagedStack")) << result.output;
    ASSERT_EQ(1u, CrashFolders().size());
    EXPECT_TRUE(Contains(ReadWholeFile(m_Folder + "/" + CrashFolders()[0] + "/error.log"), "== [end of error.log] =="));
}

TEST_F(CrashHandlerTest, ReporterGetsTheReportOrTheFolderGoes)
{
    const std::string temporary = m_Folder + "/tmp";
    const std::string recorded = m_Folder + "/reporter.txt";
    ASSERT_EQ(0, mkdir(temporary.c_str(), 0700));
    // TMPDIR decides where the folder for the reporter is made, so the test can look for it
    // without meeting other programs' files. The second variable names the file in which the
    // reporter's argument is expected.
    const std::vector<std::string> environment = {"TMPDIR=" + temporary, "KORVU_CRASH_REPORTER_OUT=" + recorded};

    // The child program serves as the reporter too.
    PlayerRunResult result = RunChild({"null-read", "--reporter", KORVU_CRASH_CHILD}, environment);
    EXPECT_EQ(SIGSEGV, result.signal);
    const std::vector<std::string> folders = Entries(temporary, "crash_");
    ASSERT_EQ(1u, folders.size());
    // With a reporter the folder has a name of 32 hexadecimal digits instead of the start time,
    // and it lies in the temporary folder rather than the base folder.
    EXPECT_TRUE(MatchesPattern(folders[0], "crash_" + std::string(32, '@'))) << folders[0];
    EXPECT_TRUE(CrashFolders().empty());
    // The reporter runs on after the crashed process.
    const std::string reportPath = temporary + "/" + folders[0] + "/report.ini";
    // Waits at most 500 times 20 ms, ten seconds. The whole content is compared, so a file that is
    // only partly written keeps the loop waiting; the check after the loop gives the verdict.
    for (int i = 0; i < 500 && ReadWholeFile(recorded) != reportPath; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reportPath, ReadWholeFile(recorded));
    EXPECT_FALSE(Contains(result.errors, "Oops!"));

    // A reporter that cannot start: nothing stays behind.
    std::filesystem::remove_all(temporary + "/" + folders[0]);
    result = RunChild({"null-read", "--reporter", m_Folder + "/no-such-reporter"}, environment);
    EXPECT_EQ(SIGSEGV, result.signal);
    EXPECT_TRUE(Entries(temporary, "crash_").empty());
}

TEST_F(CrashHandlerTest, FatalErrorExitEndsWithItsMessageAndCodeOne)
{
    // An ordinary exit with code 1, not a signal. The error output is the message, a blank line
    // and then the details, which here hold a line the child logged at start-up.
    PlayerRunResult result = RunChild({"fatal-error", "--message", "Failed to switch resolution"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("Error: Failed to switch resolution\n\nDetails:\nCrash child start-up line\n", result.errors);
    EXPECT_TRUE(Contains(result.output, "Failed to switch resolution\n"));

    result = RunChild({"fatal-error", "--message", "Failed to switch resolution", "--silent"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("", result.errors);
    // Covers both runs, as they share the base folder.
    EXPECT_TRUE(CrashFolders().empty());
}

TEST(CrashHandlerFilterTest, PassesOnBreakpointsAndWorksOnlyWhenInstalled)
{
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    record.ExceptionCode = EXCEPTION_BREAKPOINT;
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, CrashHandlerFilter(&pointers));
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    // Fatal, because the filter is about to get an access violation with a zeroed context, which
    // an installed handler could take for a crash of the test program.
    ASSERT_EQ(nullptr, GetInstalledCrashHandler());
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, CrashHandlerFilter(&pointers));

    // The comparison ignores case, as both spellings of ntdll.dll show. Below, a name one letter
    // short and an empty name must not match.
    for (const char* name : {"ntdll.dll", "NTDLL.DLL", "Shockwave 3d Asset.x32", "flash9G.OCX"})
        EXPECT_TRUE(IsModuleNotReported(name)) << name;
    for (const char* name : {"ntdll.dl", "libc.so.6", "", "CrashChild"})
        EXPECT_FALSE(IsModuleNotReported(name)) << name;
    // The name alone; the code in parentheses that error.log shows behind it is not part of this
    // string.
    EXPECT_STREQ("an Unknown exception type", GetExceptionName(STATUS_FATAL_APP_EXIT));
    EXPECT_STREQ("a Stack Overflow", GetExceptionName(EXCEPTION_STACK_OVERFLOW));
}

TEST(CrashHandlerFilterTest, HandlerWithoutAUsableFolderRefusesToReport)
{
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    // Has to exist before the two handlers, since their constructors log the messages counted
    // below.
    LogRecorder log;
    CrashHandler noFolder(nullptr, "Korvu Player", "Korvu 3.4.0f5_fca068e21211", "");
    // A path of 1101 characters, the slash included.
    CrashHandler longFolder(nullptr, "Korvu Player", "Korvu 3.4.0f5_fca068e21211", "/" + std::string(1100, 'x'));
    EXPECT_EQ(1, log.Count("No folder for crash reports was given: crashes will not be reported"));
    EXPECT_EQ(1, log.Count("The crash report folder path is too long"));
    // ProcessCrash is called directly, so the refusal comes from the handler's missing folder and
    // not from the filter finding no handler installed.
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, noFolder.ProcessCrash(&pointers));
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, longFolder.ProcessCrash(&pointers));
}
