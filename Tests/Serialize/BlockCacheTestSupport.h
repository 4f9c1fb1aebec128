#pragma once
// Helpers of the block cache tests: a byte pattern in which every position differs from its
// neighbours, and a recorder of log entries with their mode bits.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

// The byte stored at position in test data.
inline uint8_t TestPattern(int64_t position)
{
    uint64_t x = static_cast<uint64_t>(position) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint8_t>(x >> 56);
}

// The test data at positions start .. start + count - 1.
inline std::vector<uint8_t> PatternBytes(int64_t start, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = TestPattern(start + static_cast<int64_t>(i));
    return bytes;
}

// Records every log entry (message and mode) while it lives.
class LogCapture
{
public:
    struct Entry
    {
        std::string message;
        uint32_t mode;
    };

    LogCapture()
    {
        Entries().clear();
        SetLogEntryHook(&Hook);
    }
    ~LogCapture() { SetLogEntryHook(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> entries;
        return entries;
    }

private:
    static void Hook(const char* message, std::string&, std::string&, int, std::string&, int&, uint32_t mode, int)
    {
        Entries().push_back({message, mode});
    }
};
