#pragma once
// Readers of what outside services send, kept free of the rest of the engine so that the fuzz
// target runs them on their own: the rows of the master server's host list and the proxy server's
// wrapped messages. Every count is bounded by the bytes that are there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetworkKit/DataTable.h"

// One host of the master server's list.
struct HostData
{
    int useNat = 0;
    std::string gameType;
    std::string gameName;
    int connectedPlayers = 0;
    int playerLimit = 0;
    std::vector<std::string> IP;
    int port = 0;
    bool passwordProtected = false;
    std::string comment;
    std::string guid;
};

constexpr size_t kHostAddressSlot = 16;

// Reads the IP address cell of a host row: 16-byte slots, each text ending at its first zero byte
// or at the slot's end, up to the first empty slot. False for a length that is no multiple of 16.
bool ReadHostAddresses(const std::vector<unsigned char>& cell, std::vector<std::string>& addresses);

enum HostRowResult
{
    kHostRowRead,
    // Read, but its address cell was malformed: the host has no addresses.
    kHostRowBadAddresses,
    // Lacks the name, the addresses, a port or the GUID: no host.
    kHostRowMalformed,
};
// A reply row holds the master server's four cells, then NAT, name, players, limit, password,
// addresses, port, comment and GUID.
HostRowResult ReadHostRow(const NetKit::TableRow& row, const std::string& gameType, HostData& host);

// A 135 message of the proxy: its ID, the client's address (48 bits), then the client's message
// from byte 7, its ID there or at byte 16 behind a time stamp. False when it is shorter; otherwise
// the client and the offset of the inner message's ID.
bool ReadProxiedMessage(const uint8_t* data, size_t length, NetKit::SystemAddress& client, size_t& idOffset);
constexpr size_t kProxiedMessageOffset = 7;
