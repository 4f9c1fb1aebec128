#pragma once
// Basic values of the network kit: time, addresses, peer identities, send parameters, received
// packets and RPC call parameters. The kit depends on nothing of the engine; errors that a caller
// cannot see in a result (a malformed datagram, a refused handshake) go to the kit's log handler.

#include <cstdint>
#include <string>

namespace NetKit
{

// Milliseconds of a peer's clock (monotonic, process-wide for real peers, the network's fake clock
// for in-memory peers).
using TimeMs = uint64_t;
using BitSize = uint32_t;

// The process-wide millisecond clock of real peers.
TimeMs GetTimeMs();

// An IPv4 endpoint. The address is held in network byte order exactly as a socket reports it; the
// port in host order. The unassigned address has all address bits set and port 65535.
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;

    SystemAddress() = default;
    SystemAddress(uint32_t networkOrderAddress, uint16_t hostOrderPort) : binaryAddress(networkOrderAddress), port(hostOrderPort) {}

    // Parses a dotted IPv4 text ("a.b.c.d", optionally ":port"); no name lookup. False (and the
    // address unchanged) for anything else.
    bool SetBinaryAddress(const char* dottedText);
    // "a.b.c.d", or "a.b.c.d:port" with the port.
    std::string ToString(bool writePort = true) const;
    // 127.0.0.0/8.
    bool IsLoopback() const;

    // Address and port in one integer, for tables keyed by sender.
    uint64_t ToInteger() const { return (uint64_t(binaryAddress) << 16) | port; }

    bool operator==(const SystemAddress& other) const { return binaryAddress == other.binaryAddress && port == other.port; }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool operator<(const SystemAddress& other) const
    {
        return binaryAddress < other.binaryAddress || (binaryAddress == other.binaryAddress && port < other.port);
    }
};
extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;

// Resolves a host name or dotted text to an IPv4 address (port left 0). False when it cannot be
// resolved; the result is unchanged then.
bool ResolveHostName(const char* host, SystemAddress* result);

// A peer's random 64-bit identity, chosen when the peer is created. The system index is a local
// slot hint and takes no part in comparisons.
struct PeerGUID
{
    uint64_t g = ~uint64_t(0);
    uint16_t systemIndex = 0xFFFF;

    PeerGUID() = default;
    explicit PeerGUID(uint64_t value) : g(value) {}
    // The identity as unsigned decimal text.
    std::string ToString() const;
    // Parses unsigned decimal text; false (unchanged) for anything else.
    bool FromString(const char* text);
    bool operator==(const PeerGUID& other) const { return g == other.g; }
    bool operator!=(const PeerGUID& other) const { return g != other.g; }
    bool operator<(const PeerGUID& other) const { return g < other.g; }
};
extern const PeerGUID UNASSIGNED_PEER_GUID;

// Names a network object of an RPC; the engine passes none.
struct NetworkID
{
    uint16_t localSystemAddress = 0xFFFF;
    bool operator==(const NetworkID& other) const { return localSystemAddress == other.localSystemAddress; }
};
extern const NetworkID UNASSIGNED_NETWORK_ID;

enum PacketPriority
{
    SYSTEM_PRIORITY = 0,
    HIGH_PRIORITY = 1,
    MEDIUM_PRIORITY = 2,
    LOW_PRIORITY = 3,
};

// Reliable kinds travel on the ordered channel (0): everything reliable arrives once and in send
// order. Unreliable kinds travel on channel 1: sequenced packets that arrive after a newer one are
// dropped, plain unreliable ones arrive in any order.
enum PacketReliability
{
    UNRELIABLE = 0,
    UNRELIABLE_SEQUENCED = 1,
    RELIABLE = 2,
    RELIABLE_ORDERED = 3,
    RELIABLE_SEQUENCED = 4,
};

// A received packet: its first byte is the message ID (or 27 when a time stamp prefix leads, the
// time already turned into this peer's clock). Given back to the peer that handed it out.
struct Packet
{
    SystemAddress systemAddress;
    PeerGUID guid;
    unsigned length = 0;  // bytes
    BitSize bitSize = 0;
    unsigned char* data = nullptr;
};

// One socket of a peer: the local port (0: any) and the local address (empty: any).
struct SocketDescriptor
{
    uint16_t port = 0;
    char hostAddress[32] = {};
    SocketDescriptor() = default;
    SocketDescriptor(uint16_t localPort, const char* localHost);
};

class PeerInterface;

// What a registered RPC handler receives; valid during the call only.
struct RPCParameters
{
    const unsigned char* input = nullptr;  // the parameter bits, from the first byte's top bit
    BitSize numberOfBitsOfData = 0;
    SystemAddress sender;
    // The sender's time stamp turned into this peer's clock; 0 when the call carried none.
    TimeMs remoteTimestamp = 0;
    const char* functionName = "";
    PeerInterface* recipient = nullptr;
};

// Where the kit writes what only a log can report. The default writes to standard error; the
// engine installs its own. Passwords are never part of a kit log line.
using KitLogHandler = void (*)(const char* text);
void SetKitLogHandler(KitLogHandler handler);

}  // namespace NetKit
