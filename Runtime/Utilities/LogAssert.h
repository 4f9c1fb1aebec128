#pragma once
// The engine's one channel for messages, warnings, errors, assertions and script exceptions.
// Reporting sites fill a LogEntry (usually through the macros at the end) and hand it to
// WriteLogEntry; plain lines go through the printf-style PrintLog.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

// The kind of an entry, derived from its mode flags (GetLogTypeFromMode).
enum LogType
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
};

// Mode flag bits of a LogEntry.
enum LogMode : uint32_t
{
    kLogModeError = 0x1,             // engine error (the common case)
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,               // plain message
    kLogModeFatal = 0x10,            // severe errors, together with kLogModeError
    kLogModeAssemblyError = 0x40,    // a script assembly failed to load
    kLogModeScriptingError = 0x100,
    kLogModeWarning = 0x200,
    kLogModeScriptingLog = 0x400,
    kLogModeScriptMethodError = 0x800, // wrong signature of a script message method
    kLogModeRaisedFromScript = 0x4000, // the hook appends no engine source location
    kLogModeScriptException = 0x20000,
    kLogModeNoStackTrace = 0x40000,  // the hook extracts no managed stack trace
};

// Masks that decide the kind; the first that matches wins.
enum : uint32_t
{
    kLogTypeExceptionMask = 0x20000,
    kLogTypeErrorMask = 0x2951,
    kLogTypeAssertMask = 0x2,
    kLogTypeWarningMask = 0x1280,
};

LogType GetLogTypeFromMode(uint32_t mode);

struct LogEntry
{
    const char* message;   // never null
    int errorNum;          // 0 for none
    const char* file;      // reporting source file, never null
    int line;
    uint32_t mode;
    int instanceID;        // object the entry concerns, 0 for none
    int identifier;        // caller's number, 0 for none
};

// The scripting bridge's hook: sees every WriteLogEntry first, fills the stacks and may
// rewrite file and line.
typedef void (*LogEntryHook)(const char* message, std::string& callbackStack, std::string& printedStack,
                             int errorNum, std::string& file, int& line, uint32_t mode, int instanceID);
// The callback a game registers to receive log entries.
typedef void (*ScriptLogCallback)(const std::string& message, const std::string& stack, LogType type);
typedef void (*LogListener)(LogType type, const char* format, va_list args);

void WriteLogEntry(const LogEntry& entry);
void WriteLogEntryFromString(const std::string& message, int errorNum, const char* file, int line,
                             uint32_t mode, int instanceID, int identifier);
// Formats and distributes one entry; printedStack may be null (the entry then prints on one line).
void PrintLogEntry(const char* message, const char* callbackStack, const char* printedStack, int errorNum,
                   const char* file, int line, uint32_t mode, int instanceID, int identifier);

void PrintLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintLogV(const char* format, va_list args);

void SetLogEntryHook(LogEntryHook hook);
void SetLogCallback(ScriptLogCallback callback, bool threaded);
void AddLogListener(LogListener listener);
void ClearLogListeners();

// "logfile": stores the path, truncates the file as the log output and redirects both standard streams to it.
void SetLogFilePath(const std::string& path);
const std::string& GetLogFilePath();
// "cleanedLogFile": the stream receives every listener call.
void SetCleanedLogFile(FILE* file);
bool RedirectStdOutput(const char* stdoutPath, const char* stderrPath, bool append);

// What the log output needs of the player settings, which are loaded from "mainData" after start-up.
enum PlayerLogSetting
{
    kPlayerSettingsMissing = 0, // no player settings yet: the log output stays closed
    kPlayerLogOff,              // "usePlayerLog" false
    kPlayerLogOn,               // "usePlayerLog" true
};
typedef PlayerLogSetting (*PlayerLogSettingQuery)();
void SetPlayerLogSettingQuery(PlayerLogSettingQuery query);

// The engine's 128-bit identifier.
struct EngineGUID
{
    uint32_t data[4] = {0, 0, 0, 0};
    void Generate();
    bool operator==(const EngineGUID& o) const = default;

    static const char* GetTypeString() { return "GUID"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(data[0], "data[0]");
        transfer.Transfer(data[1], "data[1]");
        transfer.Transfer(data[2], "data[2]");
        transfer.Transfer(data[3], "data[3]");
    }
};
std::string GUIDToString(const EngineGUID& guid);
void FormatGUIDHex(const uint32_t data[4], char* out32);

// Builds a LogEntry and writes it.
void DebugStringToFile(const char* message, int errorNum, const char* file, int line, uint32_t mode,
                       int instanceID = 0, int identifier = 0);
inline void DebugStringToFile(const std::string& message, int errorNum, const char* file, int line,
                              uint32_t mode, int instanceID = 0, int identifier = 0)
{
    DebugStringToFile(message.c_str(), errorNum, file, line, mode, instanceID, identifier);
}

#define ErrorString(msg) DebugStringToFile(msg, 0, __FILE__, __LINE__, kLogModeError)
#define ErrorStringWithError(msg, err) DebugStringToFile(msg, err, __FILE__, __LINE__, kLogModeError)
#define ErrorStringObject(msg, instanceID) DebugStringToFile(msg, 0, __FILE__, __LINE__, kLogModeError, instanceID)
#define WarningString(msg) DebugStringToFile(msg, 0, __FILE__, __LINE__, kLogModeWarning)
#define WarningStringObject(msg, instanceID) DebugStringToFile(msg, 0, __FILE__, __LINE__, kLogModeWarning, instanceID)
#define LogString(msg) DebugStringToFile(msg, 0, __FILE__, __LINE__, kLogModeLog)
#define AssertString(msg) DebugStringToFile(msg, 0, __FILE__, __LINE__, kLogModeAssert)
#define ErrorStringMsg(...) ErrorString(Format(__VA_ARGS__))
#define WarningStringMsg(...) WarningString(Format(__VA_ARGS__))
#define LogStringMsg(...) LogString(Format(__VA_ARGS__))
#define AssertMsg(...) AssertString(Format(__VA_ARGS__))

// Report the expression's own text when it holds (…If) or fails (Assert).
#define ErrorIf(expr) do { if (expr) ErrorString(#expr); } while (0)
#define AssertIf(expr) do { if (expr) AssertString(#expr); } while (0)
#define Assert(expr) do { if (!(expr)) AssertString(#expr); } while (0)
