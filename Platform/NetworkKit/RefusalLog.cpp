#include "Platform/NetworkKit/RefusalLog.h"

#include <iterator>

namespace NetKit
{

namespace
{
// Senders whose window has closed are forgotten once this many are known.
constexpr size_t kPruneAbove = 256;
} // namespace

bool RefusalLog::Admit(const SystemAddress& sender, double now, bool& last)
{
    last = false;
    if (m_Senders.size() > kPruneAbove)
    {
        for (auto it = m_Senders.begin(); it != m_Senders.end();)
            it = now - it->second.start >= 1.0 ? m_Senders.erase(it) : std::next(it);
    }
    Window& window = m_Senders[sender.ToInteger()];
    if (window.lines == 0 || now - window.start >= 1.0 || now < window.start)
    {
        window.start = now;
        window.lines = 0;
    }
    if (window.lines >= kLinesPerSecond)
        return false;
    last = ++window.lines == kLinesPerSecond;
    return true;
}

}  // namespace NetKit
