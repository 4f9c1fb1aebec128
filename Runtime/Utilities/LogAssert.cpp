// The log.
//
// Locking: the log holds no lock; lines from two threads may interleave and each line is
// flushed by itself. The module state is kept in atomics so that a thread reading it while
// another changes it sees either value, never a torn one. Listeners are meant to be added at
// start-up and cleared at the end of shutdown: the listener table is a fixed array of atomic
// slots, so a thread calling the listeners while another adds or clears them never crashes
// (it may miss or still see a listener that is being added or cleared).

#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>

namespace
{
// The log output: the stream that marks the log as open (null until opened). The lines
// themselves always go to the standard output stream.
std::atomic<FILE*> s_LogOutput{nullptr};
std::string s_LogFilePath;
std::atomic<FILE*> s_CleanedLogFile{nullptr};

enum { kMaxLogListeners = 64 };
std::atomic<LogListener> s_Listeners[kMaxLogListeners];
std::atomic<int> s_ListenerCount{0};

std::atomic<ScriptLogCallback> s_ScriptLogCallback{nullptr};
std::atomic<bool> s_ScriptLogCallbackThreaded{false};
std::atomic<LogEntryHook> s_LogEntryHook{nullptr};
std::atomic<PlayerLogSettingQuery> s_PlayerLogSettingQuery{nullptr};

// The re-entrancy flag: 1 (non-null) while the current thread is inside PrintLogEntry. A global
// made by static initialisation; before its constructor ran, after its destructor
// at exit, or when no key could be made it reads null and ignores writes (see
// ThreadSpecificValue.h), so logging then simply runs unguarded instead of crashing.
ThreadSpecificValue s_InsidePrintLogEntry;

void CallListener(LogListener listener, LogType type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    listener(type, format, args);
    va_end(args);
}

void CleanedLogListener(LogType type, const char* format, va_list args)
{
    FILE* file = s_CleanedLogFile.load();
    if (file == nullptr)
        return;
    vfprintf(file, format, args);
    fflush(file);
}

// Sets the log output unless another thread did so first; a stream of ours that lost the race
// is closed.
FILE* PublishLogOutput(FILE* stream)
{
    FILE* expected = nullptr;
    if (s_LogOutput.compare_exchange_strong(expected, stream))
        return stream;
    if (stream != stdout)
        fclose(stream);
    return expected;
}

FILE* OpenLogOutput()
{
    FILE* output = s_LogOutput.load();
    if (output != nullptr)
        return output;

    // Without player settings (no query installed, or the settings are not loaded yet) the
    // log output stays closed and nothing is stored: the next line tries again.
    PlayerLogSettingQuery query = s_PlayerLogSettingQuery.load();
    PlayerLogSetting setting = query != nullptr ? query() : kPlayerSettingsMissing;
    if (setting == kPlayerSettingsMissing)
        return nullptr;

    FILE* stream = stdout;
    if (setting == kPlayerLogOn)
    {
        // KORVU_LOG_FILE is read only here, when "usePlayerLog" is on. The file is created and
        // held as the log output; the lines themselves still go to the standard output stream.
        const char* path = getenv("KORVU_LOG_FILE");
        if (path != nullptr && path[0] != '\0')
            stream = fopen(path, "w+");
    }
    if (stream == nullptr || fileno(stream) < 0)
    {
        if (stream != nullptr && stream != stdout)
            fclose(stream);
        return nullptr;
    }
    return PublishLogOutput(stream);
}

std::string ToSystemPath(const char* path)
{
    // Paths on this host are UTF-8 already; only the separator is made uniform.
    std::string result(path != nullptr ? path : "");
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

// Reopens one standard stream on a file. Returns true when the stream now writes to the file.
bool RedirectStandardStream(FILE*& stream, int standardFd, const char* utf8Path, bool append)
{
    std::string path = ToSystemPath(utf8Path);
    const char* mode = append ? "a" : "w"; // text mode is irrelevant on this host

    // glibc's freopen closes the stream (and its descriptor) when the open fails; keep a copy
    // of the descriptor so that the stream can stay as it was when the path cannot be opened.
    fflush(stream);
    int saved = dup(standardFd);
    if (freopen(path.c_str(), mode, stream) != nullptr)
    {
        if (saved >= 0)
            close(saved);
        return true;
    }

    // Fallback: open the path as a new stream and let the standard stream take it over.
    FILE* replacement = fopen(path.c_str(), mode);
    if (replacement != nullptr)
    {
        dup2(fileno(replacement), standardFd); // raw writes to the descriptor land there too
        stream = replacement;
        if (saved >= 0)
            close(saved);
        return true;
    }

    // Neither worked: the stream stays as it was (same descriptor, a fresh stream on it).
    if (saved >= 0)
    {
        dup2(saved, standardFd);
        close(saved);
        FILE* restored = fdopen(standardFd, "w");
        if (restored != nullptr)
            stream = restored;
    }
    return false;
}
} // namespace

LogType GetLogTypeFromMode(uint32_t mode)
{
    if (mode & kLogTypeExceptionMask)
        return LogType_Exception;
    if (mode & kLogTypeErrorMask)
        return LogType_Error;
    if (mode & kLogTypeAssertMask)
        return LogType_Assert;
    if (mode & kLogTypeWarningMask)
        return LogType_Warning;
    return LogType_Log;
}

void WriteLogEntry(const LogEntry& entry)
{
    std::string callbackStack;
    std::string printedStack;
    std::string file;
    const char* fileText = entry.file != nullptr ? entry.file : ""; // never null by contract
    int line = entry.line;

    LogEntryHook hook = s_LogEntryHook.load();
    if (hook != nullptr)
    {
        file = fileText;
        hook(entry.message, callbackStack, printedStack, entry.errorNum, file, line, entry.mode, entry.instanceID);
        fileText = file.c_str();
    }

    // The printed stack is always passed, even when empty.
    PrintLogEntry(entry.message, callbackStack.c_str(), printedStack.c_str(), entry.errorNum, fileText, line,
                  entry.mode, entry.instanceID, entry.identifier);
}

void WriteLogEntryFromString(const std::string& message, int errorNum, const char* file, int line, uint32_t mode,
                             int instanceID, int identifier)
{
    LogEntry entry = {message.c_str(), errorNum, file, line, mode, instanceID, identifier};
    WriteLogEntry(entry);
}

void PrintLogEntry(const char* message, const char* callbackStack, const char* printedStack, int errorNum,
                   const char* file, int line, uint32_t mode, int instanceID, int identifier)
{
    LogType type = GetLogTypeFromMode(mode);

    // A hook, callback or listener that logs on this thread: the entry is dropped.
    if (s_InsidePrintLogEntry.GetValue() != nullptr)
        return;
    s_InsidePrintLogEntry.SetValue(reinterpret_cast<void*>(1));

    // Until start-up stores the main thread's ID every thread counts as the main thread
    // (Thread::IsMainThread), so tests and tools without engine start-up get their callbacks.
    ScriptLogCallback callback = s_ScriptLogCallback.load();
    if (callback != nullptr && (s_ScriptLogCallbackThreaded.load() || Thread::IsMainThread()))
        callback(std::string(message), std::string(callbackStack != nullptr ? callbackStack : ""), type);

    std::string printed(message);
    if (printedStack != nullptr)
    {
        printed += '\n';
        printed += printedStack;
    }

    int listenerCount = s_ListenerCount.load();
    if (listenerCount > kMaxLogListeners)
        listenerCount = kMaxLogListeners;
    for (int i = 0; i < listenerCount; ++i)
    {
        LogListener listener = s_Listeners[i].load();
        if (listener == nullptr)
            continue;
        // Listeners get the bare message, without stack or location.
        if (errorNum != 0)
            CallListener(listener, type, "%s (Error: %d)\n\n", message, errorNum);
        else
            CallListener(listener, type, "%s\n\n", message);
    }

    bool multiLine = printed.find('\n') != std::string::npos;
    if (errorNum == 0)
    {
        if (multiLine)
            PrintLog("%s \n(Filename: %s Line: %li)\n\n", printed.c_str(), file, (long)line);
        else
            PrintLog("%s (Filename: %s Line: %li)\n", printed.c_str(), file, (long)line);
    }
    else
    {
        if (multiLine)
            PrintLog("%s \n(Error: %li Filename: %s Line: %li)\n\n", printed.c_str(), (long)errorNum, file, (long)line);
        else
            PrintLog("%s (Error: %li Filename: %s Line: %li)\n", printed.c_str(), (long)errorNum, file, (long)line);
    }

    s_InsidePrintLogEntry.SetValue(nullptr);
}

void PrintLogV(const char* format, va_list args)
{
    if (OpenLogOutput() == nullptr)
        return; // the line is dropped; the next line tries again
    vfprintf(stdout, format, args);
    fflush(stdout);
}

void PrintLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintLogV(format, args);
    va_end(args);
}

void SetLogEntryHook(LogEntryHook hook)
{
    s_LogEntryHook.store(hook);
}

void SetLogCallback(ScriptLogCallback callback, bool threaded)
{
    s_ScriptLogCallbackThreaded.store(threaded);
    s_ScriptLogCallback.store(callback);
}

void AddLogListener(LogListener listener)
{
    int index = s_ListenerCount.fetch_add(1);
    if (index >= kMaxLogListeners)
    {
        s_ListenerCount.fetch_sub(1); // table full: the log never reports its own failures
        return;
    }
    s_Listeners[index].store(listener);
}

void ClearLogListeners()
{
    s_ListenerCount.store(0);
    for (auto& slot : s_Listeners)
        slot.store(nullptr);
}

void SetLogFilePath(const std::string& path)
{
    s_LogFilePath = path;
    FILE* file = fopen(ToSystemPath(path.c_str()).c_str(), "w");
    if (file != nullptr)
        s_LogOutput.store(file); // "logfile" opens the log output at once (the earlier one stays open)
    RedirectStdOutput(path.c_str(), path.c_str(), true);
}

const std::string& GetLogFilePath()
{
    return s_LogFilePath;
}

void SetCleanedLogFile(FILE* file)
{
    s_CleanedLogFile.store(file);
    if (file != nullptr)
        AddLogListener(CleanedLogListener);
}

bool RedirectStdOutput(const char* stdoutPath, const char* stderrPath, bool append)
{
    bool outOk = RedirectStandardStream(stdout, STDOUT_FILENO, stdoutPath, append);
    bool errOk = RedirectStandardStream(stderr, STDERR_FILENO, stderrPath, append);
    // Unbuffered, so that the log is complete when the process dies.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    return outOk && errOk;
}

void SetPlayerLogSettingQuery(PlayerLogSettingQuery query)
{
    s_PlayerLogSettingQuery.store(query);
}

void EngineGUID::Generate()
{
    unsigned char bytes[16];
    ssize_t got;
    do
        got = getrandom(bytes, sizeof(bytes), 0);
    while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof(bytes))
        return; // the result is ignored: callers start from an all-zero identifier

    // Shaped like a version-4 GUID in memory: the version nibble is the high nibble of the
    // third field (byte 7, little-endian), the variant bits 10 lead byte 8.
    bytes[7] = (unsigned char)((bytes[7] & 0x0F) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
    memcpy(data, bytes, sizeof(bytes)); // the four words in memory order
}

void FormatGUIDHex(const uint32_t data[4], char* out32)
{
    static const char kHexDigits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k)
            out32[8 * i + k] = kHexDigits[(data[i] >> (4 * k)) & 0xF];
}

std::string GUIDToString(const EngineGUID& guid)
{
    std::string text(32, '0');
    FormatGUIDHex(guid.data, text.data());
    return text;
}

void DebugStringToFile(const char* message, int errorNum, const char* file, int line, uint32_t mode, int instanceID,
                       int identifier)
{
    LogEntry entry = {message, errorNum, file, line, mode, instanceID, identifier};
    WriteLogEntry(entry);
}
