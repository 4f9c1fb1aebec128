#pragma once
// Lines about what a remote system sent that was refused or dropped: each sender gets a few lines a
// second, so that a flood of bad packets cannot fill the log while a single one is always reported.
// Not thread-safe: each owner guards its own.

#include <cstdint>
#include <unordered_map>

#include "Platform/NetworkKit/NetworkTypes.h"

namespace NetKit
{

class RefusalLog
{
public:
    static constexpr int kLinesPerSecond = 5;

    // Whether a line about the sender may be written at this time (seconds, only differences
    // count); counts it. Last is set on the last line of the sender's current second.
    bool Admit(const SystemAddress& sender, double now, bool& last);
    void Clear() { m_Senders.clear(); }

private:
    struct Window
    {
        double start = 0.0;
        int lines = 0;
    };

    std::unordered_map<uint64_t, Window> m_Senders;
};

}  // namespace NetKit
