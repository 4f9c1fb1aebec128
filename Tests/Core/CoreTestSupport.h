#pragma once
// Helpers shared by the core tests: the class registry set up once per process, a log
// listener that records messages, and a way to run a check in a fresh process.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Utilities/LogAssert.h"

// Registers every class and builds the derivation matrix, once per process.
inline void EnsureClassRegistry()
{
    static bool done = false;
    if (!done)
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        done = true;
    }
}

// The class registry, then the message IDs, once per process. Tests register their own handlers
// and call GetMessageHandler().BuildTables() themselves.
inline void EnsureMessageTables()
{
    EnsureClassRegistry();
    static bool done = false;
    if (!done)
    {
        GetMessageHandler().InitializeMessageIDs();
        done = true;
    }
}

// Records the messages that reach the log listeners while it lives.
class LogRecorder
{
public:
    struct Entry
    {
        LogType type;
        std::string text;
    };

    LogRecorder()
    {
        Entries().clear();
        AddLogListener(&Listen);
    }
    ~LogRecorder() { ClearLogListeners(); }

    const std::vector<Entry>& entries() const { return Entries(); }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const Entry& e : Entries())
            n += e.text.find(text) != std::string::npos;
        return n;
    }

private:
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void Listen(LogType type, const char* format, va_list args)
    {
        char buffer[4096];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Entries().push_back({type, buffer});
    }
};

// The temporary folders a test process made; removed with their contents when the process ends
// normally (only by the process that made them: a forked child leaves them to its parent).
class TemporaryFolderRegistry
{
public:
    static void Add(const std::string& path) { Instance().m_Paths.push_back(path); }

private:
    ~TemporaryFolderRegistry()
    {
        if (getpid() != m_Owner)
            return;
        std::error_code ignored;
        for (const std::string& path : m_Paths)
            std::filesystem::remove_all(path, ignored);
    }
    static TemporaryFolderRegistry& Instance()
    {
        static TemporaryFolderRegistry registry;
        return registry;
    }
    pid_t m_Owner = getpid();
    std::vector<std::string> m_Paths;
};

// A new empty folder "<test temp dir>/<prefix>_XXXXXX", removed when the test process ends; empty
// when it cannot be made.
inline std::string MakeTemporaryFolder(const std::string& prefix)
{
    std::string pattern = testing::TempDir() + "/" + prefix + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr)
        return std::string();
    TemporaryFolderRegistry::Add(buffer.data());
    return std::string(buffer.data());
}

// Sets environment variables for one test and restores them (in reverse order) when it goes.
class EnvironmentOverride
{
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride()
    {
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
        {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // Null unsets the variable.
    void Set(const char* name, const char* value)
    {
        const char* old = getenv(name);
        m_Saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

// Sends descriptor 1 (and so the standard output stream) into a temporary file until Finish,
// which returns what was written.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        fflush(stdout);
        m_Saved = dup(STDOUT_FILENO);
        m_File = tmpfile();
        dup2(fileno(m_File), STDOUT_FILENO);
    }
    ~StdoutCapture() { Finish(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string Finish()
    {
        if (m_File == nullptr)
            return m_Text;
        fflush(stdout);
        dup2(m_Saved, STDOUT_FILENO);
        close(m_Saved);
        rewind(m_File);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), m_File)) > 0)
            m_Text.append(buffer, n);
        fclose(m_File);
        m_File = nullptr;
        return m_Text;
    }

private:
    int m_Saved = -1;
    FILE* m_File = nullptr;
    std::string m_Text;
};

// Log entries with their mode, the object they name and their source file, captured through the
// log entry hook.
struct CapturedLog
{
    std::string message;
    uint32_t mode;
    int instanceID;
    std::string file;
};

inline std::vector<CapturedLog>& CapturedLogs()
{
    static std::vector<CapturedLog> logs;
    return logs;
}

inline void CaptureLog(const char* message, std::string&, std::string&, int, std::string& file, int&, uint32_t mode,
                       int instanceID)
{
    CapturedLogs().push_back({message, mode, instanceID, file});
}

// Every log entry while it lives, with the source file and the object it names.
class SourcedLogCapture
{
public:
    struct Entry
    {
        std::string message;
        std::string file;
        int instanceID;
    };

    SourcedLogCapture()
    {
        Entries().clear();
        SetLogEntryHook(&Hook);
    }
    ~SourcedLogCapture() { SetLogEntryHook(nullptr); }

    const std::vector<Entry>& entries() const { return Entries(); }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const Entry& e : Entries())
            n += e.message.find(text) != std::string::npos;
        return n;
    }
    const Entry* Find(const std::string& text) const
    {
        for (const Entry& e : Entries())
        {
            if (e.message.find(text) != std::string::npos)
                return &e;
        }
        return nullptr;
    }

private:
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void Hook(const char* message, std::string&, std::string&, int, std::string& file, int&, uint32_t, int instanceID)
    {
        Entries().push_back({message, file, instanceID});
    }
};

// A check inside EXPECT_IN_FRESH_PROCESS, where only the exit code reaches the test: a failure is
// printed with what was checked.
inline bool FreshProcessCheck(bool condition, const std::string& what)
{
    if (!condition)
        fprintf(stderr, "failed: %s\n", what.c_str());
    return condition;
}

// Runs the statements in a re-executed copy of the test binary, so that they see the process-wide
// state (instance-ID counter, class registry) as a new process has it. The statements fail the
// check by returning false.
#define EXPECT_IN_FRESH_PROCESS(...)                                                          \
    do                                                                                        \
    {                                                                                         \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                      \
        EXPECT_EXIT({ bool ok = [&]() -> bool { __VA_ARGS__ }(); std::exit(ok ? 0 : 1); },     \
                    ::testing::ExitedWithCode(0), "");                                        \
    } while (0)
