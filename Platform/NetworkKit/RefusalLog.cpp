#include "Platform/NetworkKit/RefusalLog.h"

namespace NetKit
{

bool RefusalLog::Admit(const SystemAddress& sender, Sender kind, double now, bool& last)
{
    last = false;
    if (!InSecond(now))
    {
        m_LeftOutOver += m_LeftOut;
        m_LeftOut = 0;
        m_SecondStart = now;
        ++m_Second;
        m_Lines = 0;
    }
    // Address and port take 48 bits; the bit above them tells a link from an address.
    const uint64_t key = kind == Sender::Link ? (uint64_t(1) << 48) | sender.ToInteger() : sender.binaryAddress;
    // Senders are only added within a second, so a sender is in the slots of this second that
    // follow its own, up to the first free one.
    int slot = int((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    while (m_Counts[slot].second == m_Second && m_Counts[slot].sender != key)
        slot = (slot + 1) & (kSlots - 1);
    Count& count = m_Counts[slot];
    const bool known = count.second == m_Second;
    if (known && count.lines >= kLinesPerSecond)
        return false;
    if (m_Lines >= kAllLinesPerSecond)
    {
        ++m_LeftOut;
        return false;
    }
    if (!known)
        count = Count{key, m_Second, 0};
    ++m_Lines;
    last = ++count.lines == kLinesPerSecond;
    return true;
}

uint64_t RefusalLog::TakeLeftOut(double now)
{
    if (!InSecond(now))
    {
        m_LeftOutOver += m_LeftOut;
        m_LeftOut = 0;
    }
    const uint64_t leftOut = m_LeftOutOver;
    m_LeftOutOver = 0;
    return leftOut;
}

void RefusalLog::Clear()
{
    *this = RefusalLog();
}

}  // namespace NetKit
