#pragma once
// The largest message a UDP link takes in. ENet gathers a message's fragments into one block of the
// length its first fragment announces; above this length it drops them without a word (and the
// link's reliable channel then waits for them until the link times out), so the transport looks at
// each datagram before ENet does, to say so in the log.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Platform/NetworkKit/NetworkTypes.h"
#include "Platform/NetworkKit/RefusalLog.h"

namespace NetKit
{

constexpr size_t kLargestIncomingMessage = size_t(8) << 20;

// A fragment of a message larger than kLargestIncomingMessage.
struct OversizedFragment
{
    uint32_t totalLength = 0;
    uint8_t channel = 0;
    uint16_t startSequence = 0;
};

// Finds the first such fragment among the commands of an ENet datagram (as ENet reads it: without
// checksum or compression), reading no further than ENet would.
bool FindOversizedFragment(const unsigned char* data, size_t length, OversizedFragment& found);

// One line for each dropped message, whose fragments come again until the sender gives up, and a
// few lines a second per address at most. The fragments come before the link is known, so any
// system may send them from every port.
class OversizedMessageLog
{
public:
    void Report(const SystemAddress& from, const OversizedFragment& fragment, TimeMs now);
    // Writes how many lines were left out past the cap of all senders, once their second is over.
    void ReportLeftOut(TimeMs now);

private:
    // The last message reported of each sender: channel and start sequence.
    std::unordered_map<uint64_t, uint32_t> m_LastReported;
    RefusalLog m_Lines;
};

}  // namespace NetKit
