/*
 * Walks the commands of a raw ENet datagram to find a fragment that announces a message above the
 * limit, and logs such messages sparingly. The walk stops at the first command that is unknown or
 * cut short. The log remembers the last message of each sender, so that further fragments of it
 * stay silent, and passes new ones through a RefusalLog that caps the lines.
 */
#include "Platform/NetworkKit/UdpMessageLimit.h"

#include <enet/enet.h>

#include "Platform/NetworkKit/KitLog.h"

namespace NetKit
{

namespace
{
// Senders whose last report is forgotten once this many are known.
constexpr size_t kForgetAbove = 256;

uint16_t Read16(const unsigned char* at)
{
    // Put together byte by byte, since a command may start at an odd offset; the wire has the high
    // byte first, so 0x12 0x34 reads as 0x1234.
    return uint16_t((at[0] << 8) | at[1]);
}

uint32_t Read32(const unsigned char* at)
{
    return (uint32_t(Read16(at)) << 16) | Read16(at + 2);
}
}  // namespace

bool FindOversizedFragment(const unsigned char* data, size_t length, OversizedFragment& found)
{
    if (length < 2)
        return false;
    // The first two bytes hold the peer number with flags in the high bits. Compressed commands
    // cannot be walked.
    const uint16_t peerWord = Read16(data);
    if (peerWord & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
        return false;
    // With the sent time the header has 4 bytes, without it 2.
    size_t at = (peerWord & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
    // at never passes length, so length - at cannot wrap in the checks below.
    while (at + sizeof(ENetProtocolCommandHeader) <= length)
    {
        const unsigned char* command = data + at;
        // The high bits of the command byte are flags, not part of the number.
        const uint8_t number = command[0] & ENET_PROTOCOL_COMMAND_MASK;
        if (number >= ENET_PROTOCOL_COMMAND_COUNT)
            return false;
        // The size of the fixed part alone; data that follows is added per command below. A size
        // of 0 would keep the walk on the spot, so it ends it.
        const size_t size = enet_protocol_command_size(number);
        if (size == 0 || size > length - at)
            return false;
        size_t dataLength = 0;
        switch (number)
        {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            dataLength = Read16(command + offsetof(ENetProtocolSendReliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            dataLength = Read16(command + offsetof(ENetProtocolSendUnreliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            dataLength = Read16(command + offsetof(ENetProtocolSendUnsequenced, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        {
            dataLength = Read16(command + offsetof(ENetProtocolSendFragment, dataLength));
            const uint32_t total = Read32(command + offsetof(ENetProtocolSendFragment, totalLength));
            // ENet drops the whole datagram's remaining commands at a command whose data is cut.
            if (dataLength > length - at - size)
                return false;
            // A message of exactly 8388608 bytes passes; one byte more is reported.
            if (total > kLargestIncomingMessage)
            {
                found.totalLength = total;
                found.channel = command[1];
                found.startSequence = Read16(command + offsetof(ENetProtocolSendFragment, startSequenceNumber));
                return true;
            }
            break;
        }
        default:
            break;
        }
        if (dataLength > length - at - size)
            return false;
        at += size + dataLength;
    }
    return false;
}

void OversizedMessageLog::Report(const SystemAddress& from, const OversizedFragment& fragment, TimeMs now)
{
    const uint64_t sender = from.ToInteger();
    // Channel 1 with start sequence 0x0203 gives 0x00010203, so equal sequences on two channels
    // stay apart.
    const uint32_t message = (uint32_t(fragment.channel) << 16) | fragment.startSequence;
    auto last = m_LastReported.find(sender);
    if (last != m_LastReported.end() && last->second == message)
        return;
    // Forgetting all senders at once keeps the map at 257 entries at most. The price is that a
    // message still being resent may be reported once more.
    if (m_LastReported.size() > kForgetAbove)
        m_LastReported.clear();
    // Noted before the line is admitted, so a message whose line is refused does not try again
    // with its next fragment.
    m_LastReported[sender] = message;
    ReportLeftOut(now);
    bool lastLine = false;
    if (!m_Lines.Admit(from, RefusalLog::Sender::Address, double(now) / 1000.0, lastLine))
        return;
    KitLog("Network kit: dropped a message of %u bytes from %s, larger than the largest of %zu%s",
           unsigned(fragment.totalLength), from.ToString().c_str(), kLargestIncomingMessage,
           lastLine ? "; further dropped messages from this address are not logged for a second" : "");
}

void OversizedMessageLog::ReportLeftOut(TimeMs now)
{
    // A count of 0 writes nothing, so this may be called as often as the owner likes.
    if (const uint64_t leftOut = m_Lines.TakeLeftOut(double(now) / 1000.0))
        KitLog("Network kit: left out %llu lines about dropped messages larger than the largest, past %d such lines "
               "a second",
               static_cast<unsigned long long>(leftOut), RefusalLog::kAllLinesPerSecond);
}

}  // namespace NetKit
