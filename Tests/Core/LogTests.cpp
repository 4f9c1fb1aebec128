// The log. Each test runs in its own process under ctest; tests that need the log
// output still closed skip themselves when an earlier test of the same process opened it.

#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Rewinds first, so the whole file comes back wherever the offset stood, and leaves the offset at
// the end. A read error ends the loop just as the end of the file does, returning what was read so
// far.
std::string ReadFd(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t)n);
    return text;
}

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty file; the
// truncation tests compare with "".
std::string ReadFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    std::string text = ReadFd(fd);
    close(fd);
    return text;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}


class TempDir
{
public:
    TempDir()
    {
        // mkdtemp writes the unique name over the six X characters in place, so this must be a
        // writable array and not a pointer to a literal.
        char name[] = "/tmp/korvu-logtest-XXXXXX";
        m_Path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }
    std::string File(const char* name) const { return m_Path + "/" + name; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

PlayerLogSetting LogOff() { return kPlayerLogOff; }
PlayerLogSetting LogOn() { return kPlayerLogOn; }
PlayerLogSetting SettingsMissing() { return kPlayerSettingsMissing; }

struct ListenerCall
{
    LogType type;
    std::string text;
};
// Filled by the recording functions below and emptied by LogTest::Reset, so each test counts from
// zero.
std::vector<ListenerCall> g_ListenerCalls;
// One shared sequence for hook, callback and listeners, which lets a test check their order
// relative to each other.
std::vector<std::string> g_Events;

void RecordingListener(LogType type, const char* format, va_list args)
{
    // The text is formatted during the call because args is not valid after it returns. Messages
    // longer than 1023 characters would be cut here.
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_ListenerCalls.push_back({type, buffer});
    g_Events.push_back("listener");
}

struct CallbackCall
{
    std::string message;
    std::string stack;
    LogType type;
};
std::vector<CallbackCall> g_CallbackCalls;

void RecordingCallback(const std::string& message, const std::string& stack, LogType type)
{
    g_CallbackCalls.push_back({message, stack, type});
    g_Events.push_back("callback");
}

// The log's state belongs to the process, so it is reset on both sides of each test. Reset leaves
// the player setting query, the cleaned log file and an opened log output as they are; tests that
// depend on those set them up themselves.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        SetLogEntryHook(nullptr);
        SetLogCallback(nullptr, false);
        ClearLogListeners();
        // Zero means no main thread is stored, the state in which the script callback runs on
        // whichever thread logs.
        Thread::SetMainThreadID(0);
        g_ListenerCalls.clear();
        g_CallbackCalls.clear();
        g_Events.clear();
    }
    // True when the log output is still closed (nothing was opened earlier in this process).
    static bool LogOutputStillClosed()
    {
        // Without a query a closed output cannot open, so the probe shows up only if the output
        // was already open. The query stays null afterwards, and callers install their own next.
        SetPlayerLogSettingQuery(nullptr);
        StdoutCapture capture;
        PrintLog("probe");
        return capture.Finish().empty();
    }
};

// Modes are bit sets, and the order tested is exception, error, assert, warning, then plain log.
// For example 0x202 holds an assert bit (0x2) and a warning bit (0x200) and gives assert, while
// 0x3 adds the error bit 0x1 to 0x2 and gives error.
TEST_F(LogTest, KindFollowsModeFirstMatchWins)
{
    EXPECT_EQ(LogType_Exception, GetLogTypeFromMode(0x20001));
    EXPECT_EQ(LogType_Error, GetLogTypeFromMode(0x3));
    EXPECT_EQ(LogType_Assert, GetLogTypeFromMode(0x202));
    EXPECT_EQ(LogType_Warning, GetLogTypeFromMode(0x1200));
    EXPECT_EQ(LogType_Log, GetLogTypeFromMode(0x4400));
    EXPECT_EQ(LogType_Log, GetLogTypeFromMode(0x0));
    // 0x4 alone is a plain log, so in 0x44 and 0x804 below it is the other bit that makes the
    // error.
    EXPECT_EQ(LogType_Log, GetLogTypeFromMode(0x4));
    EXPECT_EQ(LogType_Error, GetLogTypeFromMode(0x8011));
    EXPECT_EQ(LogType_Error, GetLogTypeFromMode(0x44));
    EXPECT_EQ(LogType_Error, GetLogTypeFromMode(0x804));
    EXPECT_EQ(LogType_Error, GetLogTypeFromMode(0x4100));
    EXPECT_EQ(LogType_Warning, GetLogTypeFromMode(0x4200));
    // 0x20000 outranks the error bit 0x100, which on its own decides 0x4100 above.
    EXPECT_EQ(LogType_Exception, GetLogTypeFromMode(0x20104));
}

TEST_F(LogTest, LinesAreDroppedUntilPlayerSettingsExist)
{
    // An opened output does not close again within the process, so the closed state cannot be
    // recreated here.
    if (!LogOutputStillClosed())
        GTEST_SKIP() << "the log output was opened earlier in this process";
    {
        StdoutCapture capture;
        PrintLog("no query\n");
        // Dropped lines are not kept for later: the first capture after the output opens holds
        // just the two pieces printed there.
        DebugStringToFile("entry", 0, "a.cpp", 1, kLogModeError);
        EXPECT_EQ("", capture.Finish());
    }
    SetPlayerLogSettingQuery(SettingsMissing);
    {
        StdoutCapture capture;
        PrintLog("settings missing\n");
        EXPECT_EQ("", capture.Finish());
    }
    // Entries still reach the listeners while the output is closed.
    AddLogListener(RecordingListener);
    DebugStringToFile("to listeners", 0, "a.cpp", 1, kLogModeError);
    ASSERT_EQ(1u, g_ListenerCalls.size());
    EXPECT_EQ("to listeners\n\n", g_ListenerCalls[0].text);

    // The "off" setting still opens the output, on standard output; what matters for opening is
    // that the settings exist.
    SetPlayerLogSettingQuery(LogOff);
    {
        StdoutCapture capture;
        PrintLog("value %d", 7);
        PrintLog(" and more\n");
        EXPECT_EQ("value 7 and more\n", capture.Finish()); // no line feed added
    }
    // Once open it stays open.
    SetPlayerLogSettingQuery(nullptr);
    {
        StdoutCapture capture;
        PrintLog("still open\n");
        EXPECT_EQ("still open\n", capture.Finish());
    }
}

// Here the message gets its own line even without a stack, followed by a line holding a single
// space where the printed stack would be. PrintLogEntry below shortens such entries to one line.
TEST_F(LogTest, WriteLogEntryAlwaysUsesTheTwoLineForms)
{
    SetPlayerLogSettingQuery(LogOff);
    StdoutCapture capture;
    DebugStringToFile("hello", 0, "Runtime/Foo.cpp", 12, kLogModeError);
    // A non-zero error number, negative ones included, adds "Error: N" before the file name; zero
    // leaves it out.
    DebugStringToFile("failed", 5, "Runtime/Foo.cpp", 13, kLogModeWarning);
    // The last two values, 17 and 99, do not appear in the printed text.
    LogEntry entry = {"plain", 0, "b.cpp", 7, kLogModeLog, 17, 99};
    WriteLogEntry(entry);
    WriteLogEntryFromString(std::string("owned"), -2, "c.cpp", 8, kLogModeError, 0, 0);
    EXPECT_EQ("hello\n \n(Filename: Runtime/Foo.cpp Line: 12)\n\n"
              "failed\n \n(Error: 5 Filename: Runtime/Foo.cpp Line: 13)\n\n"
              "plain\n \n(Filename: b.cpp Line: 7)\n\n"
              "owned\n \n(Error: -2 Filename: c.cpp Line: 8)\n\n",
              capture.Finish());
}

// An entry fits on one line when it has no printed stack and no line feed in its message. Either
// of them switches to the block form, with the file name on its own line and a blank line after
// it.
TEST_F(LogTest, PrintLogEntryFormsDependOnStackAndLineFeed)
{
    SetPlayerLogSettingQuery(LogOff);
    StdoutCapture capture;
    PrintLogEntry("one", "", nullptr, 0, "f.cpp", 3, kLogModeError, 0, 0);
    PrintLogEntry("two", "", nullptr, 9, "f.cpp", 4, kLogModeError, 0, 0);
    PrintLogEntry("a\nb", "", nullptr, 0, "f.cpp", 5, kLogModeError, 0, 0);
    // Of the two stacks just the second, the printed one, reaches the output; "cb" is meant for
    // the callback.
    PrintLogEntry("Exception: boom", "cb", "at Foo.Bar ()", 0, "g.cs", 6, 0x20104, 0, 0);
    // A null callback stack is accepted and changes nothing in the printed text.
    PrintLogEntry("x", nullptr, "stack", 2, "g.cs", 7, 0x20104, 0, 0);
    EXPECT_EQ("one (Filename: f.cpp Line: 3)\n"
              "two (Error: 9 Filename: f.cpp Line: 4)\n"
              "a\nb \n(Filename: f.cpp Line: 5)\n\n"
              "Exception: boom\nat Foo.Bar () \n(Filename: g.cs Line: 6)\n\n"
              "x\nstack \n(Error: 2 Filename: g.cs Line: 7)\n\n",
              capture.Finish());
}

TEST_F(LogTest, ListenersGetTheBareMessageInRegistrationOrder)
{
    AddLogListener(RecordingListener);
    AddLogListener([](LogType, const char*, va_list) { g_Events.push_back("second"); });
    // The stack is left out of the listener text, which is the message plus two line feeds.
    PrintLogEntry("with stack", "", "the stack", 0, "f.cpp", 1, kLogModeWarning, 0, 0);
    // A non-zero error number is the one addition listeners see: "numbered" with 5 becomes
    // "numbered (Error: 5)".
    DebugStringToFile("numbered", 5, "f.cpp", 2, kLogModeError);
    DebugStringToFile("asserted", 0, "f.cpp", 3, kLogModeAssert);
    ASSERT_EQ(3u, g_ListenerCalls.size());
    EXPECT_EQ("with stack\n\n", g_ListenerCalls[0].text);
    EXPECT_EQ(LogType_Warning, g_ListenerCalls[0].type);
    EXPECT_EQ("numbered (Error: 5)\n\n", g_ListenerCalls[1].text);
    EXPECT_EQ(LogType_Error, g_ListenerCalls[1].type);
    EXPECT_EQ(LogType_Assert, g_ListenerCalls[2].type);
    // Three entries times two listeners: each entry goes through all listeners before the next one
    // starts.
    EXPECT_EQ((std::vector<std::string>{"listener", "second", "listener", "second", "listener", "second"}), g_Events);

    ClearLogListeners();
    DebugStringToFile("after clear", 0, "f.cpp", 4, kLogModeError);
    EXPECT_EQ(3u, g_ListenerCalls.size());
    AddLogListener(RecordingListener); // a new registration after clearing
    DebugStringToFile("again", 0, "f.cpp", 5, kLogModeError);
    ASSERT_EQ(4u, g_ListenerCalls.size());
    EXPECT_EQ("again\n\n", g_ListenerCalls[3].text);
}

// A listener or callback that logs an entry would otherwise call itself without end. PrintLog
// notifies no listeners, so it may be used from inside one.
TEST_F(LogTest, ReentrantEntriesAreDroppedButPrintLogIsNot)
{
    SetPlayerLogSettingQuery(LogOff);
    // Static, because the lambdas below capture nothing and can still reach static locals. They
    // keep their values if the test is repeated in one process, hence the explicit zeroing.
    static int listenerCalls;
    static int callbackCalls;
    listenerCalls = 0;
    callbackCalls = 0;
    AddLogListener([](LogType, const char*, va_list) {
        ++listenerCalls;
        ErrorString("from listener");
        PrintLog("plain from listener\n");
    });
    SetLogCallback(
        [](const std::string&, const std::string&, LogType) {
            ++callbackCalls;
            WarningString("from callback");
        },
        false);

    StdoutCapture capture;
    DebugStringToFile("outer", 0, "f.cpp", 1, kLogModeError);
    std::string out = capture.Finish();
    EXPECT_EQ(1, listenerCalls);
    EXPECT_EQ(1, callbackCalls);
    // The listener's own line comes first because listeners run before the entry is printed.
    EXPECT_EQ("plain from listener\nouter\n \n(Filename: f.cpp Line: 1)\n\n", out);

    // The flag is cleared afterwards: the next entry goes through again.
    DebugStringToFile("next", 0, "f.cpp", 2, kLogModeError);
    EXPECT_EQ(2, listenerCalls);
    EXPECT_EQ(2, callbackCalls);
}

TEST_F(LogTest, HookSeesTheEntryFirstAndMayRewriteFileAndLine)
{
    SetPlayerLogSettingQuery(LogOff);
    struct HookCall
    {
        std::string message, file;
        int errorNum, line, instanceID;
        uint32_t mode;
    };
    // Static so that the hook, a lambda without captures, can fill it.
    static std::vector<HookCall> hookCalls;
    hookCalls.clear();
    // The stacks, file and line come in by reference, so what the hook writes is what the later
    // steps use; the message, error number, mode and instance ID are read-only inputs.
    SetLogEntryHook([](const char* message, std::string& callbackStack, std::string& printedStack, int errorNum,
                       std::string& file, int& line, uint32_t mode, int instanceID) {
        // Recorded before the assignments below, so these are the entry's original file and line.
        hookCalls.push_back({message, file, errorNum, line, instanceID, mode});
        g_Events.push_back("hook");
        // The two stacks go separate ways: this one to the script callback, the other into the
        // printed text.
        callbackStack = "callback stack";
        printedStack = "Foo.Update () (at Assets/Foo.cs:42)";
        file = "Assets/Foo.cs";
        line = 42;
    });
    SetLogCallback(RecordingCallback, false);
    AddLogListener(RecordingListener);

    StdoutCapture capture;
    DebugStringToFile("scripted", 0, "Runtime/Bar.cpp", 10, 0x4400, 123, 5);
    EXPECT_EQ("scripted\nFoo.Update () (at Assets/Foo.cs:42) \n(Filename: Assets/Foo.cs Line: 42)\n\n",
              capture.Finish());
    ASSERT_EQ(1u, hookCalls.size());
    EXPECT_EQ("scripted", hookCalls[0].message);
    EXPECT_EQ("Runtime/Bar.cpp", hookCalls[0].file);
    EXPECT_EQ(10, hookCalls[0].line);
    EXPECT_EQ(123, hookCalls[0].instanceID);
    EXPECT_EQ(0x4400u, hookCalls[0].mode);
    ASSERT_EQ(1u, g_CallbackCalls.size());
    EXPECT_EQ("scripted", g_CallbackCalls[0].message);
    EXPECT_EQ("callback stack", g_CallbackCalls[0].stack);
    EXPECT_EQ(LogType_Log, g_CallbackCalls[0].type);
    // The hook has to come first, since the callback already receives the stack it supplies.
    EXPECT_EQ((std::vector<std::string>{"hook", "callback", "listener"}), g_Events);

    // Removing the hook: the entry's own file and line, an empty printed stack.
    SetLogEntryHook(nullptr);
    StdoutCapture again;
    DebugStringToFile("plain", 0, "Runtime/Bar.cpp", 11, kLogModeError);
    EXPECT_EQ("plain\n \n(Filename: Runtime/Bar.cpp Line: 11)\n\n", again.Finish());
    EXPECT_EQ("", g_CallbackCalls.back().stack);
}

TEST_F(LogTest, ScriptCallbackRunsOnlyOnTheMainThreadUnlessThreaded)
{
    SetLogCallback(RecordingCallback, false);
    // A failed ASSERT_TRUE leaves just this lambda, not the test; the count checks after each call
    // then catch the missing message.
    auto logFromOtherThread = [](const char* message) {
        Thread thread;
        ASSERT_TRUE(thread.Run(
            [](void* text) -> void* {
                LogString(static_cast<const char*>(text));
                return nullptr;
            },
            const_cast<char*>(message)));
        // Joining before the return means g_CallbackCalls is not read while the other thread may
        // still add to it.
        thread.WaitForExit();
    };

    // No main thread stored yet: every thread counts as the main thread.
    logFromOtherThread("before start-up");
    ASSERT_EQ(1u, g_CallbackCalls.size());
    EXPECT_EQ("before start-up", g_CallbackCalls[0].message);

    // From here on the calling thread is the main thread, so an entry from another thread skips
    // the unthreaded callback.
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    logFromOtherThread("not main");
    EXPECT_EQ(1u, g_CallbackCalls.size());
    LogString("on main");
    ASSERT_EQ(2u, g_CallbackCalls.size());
    EXPECT_EQ("on main", g_CallbackCalls[1].message);
    EXPECT_EQ(LogType_Log, g_CallbackCalls[1].type);

    // The second argument lifts the main-thread limit.
    SetLogCallback(RecordingCallback, true);
    logFromOtherThread("threaded");
    ASSERT_EQ(3u, g_CallbackCalls.size());
    EXPECT_EQ("threaded", g_CallbackCalls[2].message);

    SetLogCallback(nullptr, true);
    LogString("no callback");
    EXPECT_EQ(3u, g_CallbackCalls.size());
}

TEST_F(LogTest, LogFileVariableIsReadOnlyWithUsePlayerLog)
{
    if (!LogOutputStillClosed())
        GTEST_SKIP() << "the log output was opened earlier in this process";
    TempDir dir;
    std::string path = dir.File("player.log");
    // Set before the first PrintLog, since the variable matters at the moment the output is
    // opened.
    setenv("KORVU_LOG_FILE", path.c_str(), 1);

    SetPlayerLogSettingQuery(LogOff);
    StdoutCapture capture;
    PrintLog("to stdout\n");
    EXPECT_EQ("to stdout\n", capture.Finish());
    // With the log turned off the variable is ignored altogether: the file is not even created.
    EXPECT_FALSE(PathExists(path));
    unsetenv("KORVU_LOG_FILE");
}

TEST_F(LogTest, LogFileVariableIsHonouredWithUsePlayerLog)
{
    if (!LogOutputStillClosed())
        GTEST_SKIP() << "the log output was opened earlier in this process";
    TempDir dir;
    std::string path = dir.File("player.log");
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        // Old content, so that an empty file at the end proves truncation and not merely that
        // nothing was written.
        ASSERT_EQ(4, write(fd, "old\n", 4));
        close(fd);
    }
    setenv("KORVU_LOG_FILE", path.c_str(), 1);

    SetPlayerLogSettingQuery(LogOn);
    StdoutCapture capture;
    PrintLog("line\n");
    EXPECT_EQ("line\n", capture.Finish()); // the lines still go to the standard output stream
    EXPECT_EQ("", ReadFile(path));        // created anew ("w+") and held as the log output
    unsetenv("KORVU_LOG_FILE");
}

// Needs no skip check: standard output is the expected target whether the output opens here or was
// opened by an earlier test.
TEST_F(LogTest, UsePlayerLogWithoutTheVariableUsesStdout)
{
    unsetenv("KORVU_LOG_FILE");
    SetPlayerLogSettingQuery(LogOn);
    StdoutCapture capture;
    PrintLog("plain\n");
    EXPECT_EQ("plain\n", capture.Finish());
}

// Saves and restores descriptors 1 and 2 around tests that reopen the standard streams.
class StandardStreamsGuard
{
public:
    StandardStreamsGuard()
    {
        // Text still in the buffers belongs to the original targets, so it must leave before a
        // test reopens the streams.
        fflush(stdout);
        fflush(stderr);
        // The duplicates keep the original targets open while descriptors 1 and 2 point elsewhere.
        m_Out = dup(STDOUT_FILENO);
        m_Err = dup(STDERR_FILENO);
    }
    ~StandardStreamsGuard()
    {
        // Flushed while still redirected; after the dup2 calls, leftover test output would land in
        // the restored streams.
        fflush(stdout);
        fflush(stderr);
        dup2(m_Out, STDOUT_FILENO);
        dup2(m_Err, STDERR_FILENO);
        close(m_Out);
        close(m_Err);
    }

private:
    int m_Out, m_Err;
};

TEST_F(LogTest, LogFileOptionTruncatesAndRedirectsBothStreams)
{
    TempDir dir;
    std::string path = dir.File("logfile.txt");
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(12, write(fd, "old content\n", 12));
        close(fd);
    }
    // Declared after the TempDir, so it is destroyed first and the streams leave the file before
    // its directory is removed.
    StandardStreamsGuard guard;
    SetPlayerLogSettingQuery(nullptr); // "logfile" opens the log output without player settings
    SetLogFilePath(path);
    EXPECT_EQ(path, GetLogFilePath());
    PrintLog("first line\n");
    DebugStringToFile("an error", 0, "f.cpp", 4, kLogModeError);
    fprintf(stderr, "to stderr\n");
    // The old content is gone, and both streams share one file in writing order. No flush comes
    // before the read, so the text must already have reached the file.
    EXPECT_EQ("first line\nan error\n \n(Filename: f.cpp Line: 4)\n\nto stderr\n", ReadFile(path));
}

TEST_F(LogTest, RedirectStdOutputAppendsOrTruncatesAndTurnsBackslashes)
{
    TempDir dir;
    std::string outPath = dir.File("out.txt");
    std::string errPath = dir.File("err.txt");
    {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(4, write(fd, "old\n", 4));
        close(fd);
    }
    StandardStreamsGuard guard;
    // The last separator is a backslash, yet the text is expected in err.txt inside the directory,
    // so the path must be converted before opening.
    std::string backslashed = dir.Path() + "\\err.txt";
    ASSERT_TRUE(RedirectStdOutput(outPath.c_str(), backslashed.c_str(), true));
    printf("new\n"); // unbuffered: no flush needed
    fputs("error\n", stderr);
    EXPECT_EQ("old\nnew\n", ReadFile(outPath));
    EXPECT_EQ("error\n", ReadFile(errPath));

    // The last argument chooses between append (true) and truncate (false) for both files: "error"
    // from the first round is gone afterwards even though nothing new goes to stderr.
    ASSERT_TRUE(RedirectStdOutput(outPath.c_str(), errPath.c_str(), false));
    printf("truncated\n");
    EXPECT_EQ("truncated\n", ReadFile(outPath));
    EXPECT_EQ("", ReadFile(errPath));
}

TEST_F(LogTest, RedirectStdOutputToAnUnopenablePathLeavesTheStreamsAsTheyWere)
{
    StandardStreamsGuard guard;
    StdoutCapture capture;
    EXPECT_FALSE(RedirectStdOutput("/nonexistent-dir/x/out.txt", "/nonexistent-dir/x/err.txt", true));
    printf("still here\n");
    // Needed here, unlike after a successful redirect, because the failed call has not made the
    // stream unbuffered.
    fflush(stdout);
    EXPECT_EQ("still here\n", capture.Finish());
}

TEST_F(LogTest, CleanedLogHoldsEachListenerCall)
{
    // tmpfile has no name to clean up; the file disappears when it is closed.
    FILE* cleaned = tmpfile();
    ASSERT_NE(nullptr, cleaned);
    SetCleanedLogFile(cleaned);
    DebugStringToFile("first", 0, "f.cpp", 1, kLogModeError);
    // Written like listener text, with the error number but without the stack.
    PrintLogEntry("second", "", "with a stack", 3, "f.cpp", 2, kLogModeWarning, 0, 0);
    PrintLog("plain lines are not listener calls\n");
    // Reads through the descriptor, past the FILE buffer, so it sees the entries only if they were
    // flushed after writing.
    EXPECT_EQ("first\n\nsecond (Error: 3)\n\n", ReadFd(fileno(cleaned)));
    ClearLogListeners();
    // Detached before fclose so that no later entry is written to a closed stream; Reset does not
    // do this.
    SetCleanedLogFile(nullptr);
    fclose(cleaned);
}

TEST_F(LogTest, GUIDText)
{
    EngineGUID guid;
    EXPECT_EQ(std::string(32, '0'), GUIDToString(guid));
    guid.data[0] = 0x1;
    // Digits run from the lowest four bits of each word upwards, so 0x10 in the last word prints
    // as "01000000" and its 1 lands at index 25.
    guid.data[3] = 0x10;
    EXPECT_EQ("1" + std::string(24, '0') + "1" + std::string(6, '0'), GUIDToString(guid));

    const uint32_t words[4] = {0x12345678u, 0x9abcdef0u, 0xdeadbeefu, 0x0000000fu};
    char out[33];
    // The 33rd byte is a marker: it must survive, which also shows that no terminating zero is
    // written.
    memset(out, '#', sizeof(out));
    FormatGUIDHex(words, out);
    EXPECT_EQ('#', out[32]); // exactly 32 characters written
    // Each word is reversed on its own while the words keep their order: 0x12345678 gives
    // "87654321" and 0x0000000f gives "f0000000".
    EXPECT_EQ("876543210fedcba9feebdaedf0000000", std::string(out, 32));
}

TEST_F(LogTest, GeneratedGUIDsAreVersion4)
{
    EngineGUID a, b;
    a.Generate();
    b.Generate();
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == EngineGUID());
    unsigned char bytes[16];
    memcpy(bytes, a.data, sizeof(bytes));
    // On a little-endian machine byte 7 is the top byte of data[1], so the version digit 4 is the
    // last of the second group of eight in the text, at index 15.
    EXPECT_EQ(0x40, bytes[7] & 0xF0);
    // The variant is the top two bits, binary 10, of byte 8, the lowest byte of data[2]; the other
    // six bits are free.
    EXPECT_EQ(0x80, bytes[8] & 0xC0);
    EXPECT_EQ(32u, GUIDToString(a).size());
}
} // namespace
