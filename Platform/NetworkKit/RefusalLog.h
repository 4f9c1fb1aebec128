#pragma once
// Lines about what a remote system sent that was refused or dropped: each sender gets a few lines a
// second and all senders together a few dozen, so that a flood of bad packets cannot fill the log,
// from one port or from many, while a single one is always reported. Not thread-safe: each owner
// guards its own.

#include <array>
#include <cstdint>

#include "Platform/NetworkKit/NetworkTypes.h"

namespace NetKit
{

class RefusalLog
{
public:
    static constexpr int kLinesPerSecond = 5;     // of one sender
    static constexpr int kAllLinesPerSecond = 50; // of all senders together

    // Whose lines are counted together. Anyone can send from every port of an address, so a sender
    // is its address; a connected system, of which there are only as many as the owner admits, may
    // be its address and port, so that systems behind one address keep their own lines.
    enum class Sender
    {
        Address,
        Link,
    };

    // Whether a line about the sender may be written at this time (seconds, only differences
    // count); counts it. Last is set on the last line of the sender's current second. A line
    // refused only because all senders had their lines is left out, and counted as such.
    bool Admit(const SystemAddress& sender, Sender kind, double now, bool& last);
    // The lines left out in seconds that are over, once; 0 while the current second runs. Owners
    // call it before each Admit and now and then, to write one line of the count.
    uint64_t TakeLeftOut(double now);
    void Clear();

private:
    bool InSecond(double now) const { return now >= m_SecondStart && now - m_SecondStart < 1.0; }

    // A second starts with the first call after the last one is over, and every sender's count
    // belongs to it; so no more senders are counted at a time than lines are admitted. They sit in
    // a hash table of more than twice as many slots, whose slots of earlier seconds count as free,
    // so that a call costs the same however many senders there are.
    struct Count
    {
        uint64_t sender = 0;
        uint32_t second = 0;
        int lines = 0;
    };
    static constexpr int kSlotBits = 7;
    static constexpr int kSlots = 1 << kSlotBits;
    static_assert(kSlots >= 2 * kAllLinesPerSecond);
    std::array<Count, kSlots> m_Counts;
    uint32_t m_Second = 0;
    int m_Lines = 0;
    double m_SecondStart = -1.0e300;
    uint64_t m_LeftOut = 0;     // in the current second
    uint64_t m_LeftOutOver = 0; // in seconds that are over, not yet taken
};

}  // namespace NetKit
