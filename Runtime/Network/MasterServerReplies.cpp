/*
 * Converts data received from outside services into host records and message offsets, keeping no
 * state between calls. ReadHostRow checks the cells a host cannot do without, then copies the rest
 * by position and leaves the address cell to ReadHostAddresses. ReadProxiedMessage finds where the
 * wrapped message starts. Results are reported through the return value and nothing is logged.
 */
#include "Runtime/Network/MasterServerReplies.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIDs.h"

namespace
{
constexpr size_t kHostReplyCells = 13;
constexpr size_t kProxiedTimestampedIDOffset = 16;

bool HostCellPresent(const std::vector<NetKit::TableCell>& cells, size_t index, NetKit::CellType type)
{
    return index < cells.size() && !cells[index].isEmpty && cells[index].type == type;
}

int HostCellInt(const std::vector<NetKit::TableCell>& cells, size_t index)
{
    // Infinity and NaN become 0 like a missing cell. The clamp must come before the cast, as
    // converting a double outside the range of int is undefined.
    if (!HostCellPresent(cells, index, NetKit::CELL_NUMERIC) || !std::isfinite(cells[index].number))
        return 0;
    return int(std::clamp(cells[index].number, -2147483648.0, 2147483647.0));
}
} // namespace

bool ReadHostAddresses(const std::vector<unsigned char>& cell, std::vector<std::string>& addresses)
{
    addresses.clear();
    if (cell.size() % kHostAddressSlot != 0)
        return false;
    for (size_t offset = 0; offset < cell.size(); offset += kHostAddressSlot)
    {
        const char* slot = reinterpret_cast<const char*>(cell.data() + offset);
        const size_t length = strnlen(slot, kHostAddressSlot);
        if (length == 0)
            break;
        addresses.emplace_back(slot, length);
    }
    return true;
}

HostRowResult ReadHostRow(const NetKit::TableRow& row, const std::string& gameType, HostData& host)
{
    const std::vector<NetKit::TableCell>& cells = row.cells;
    // A missing port cell reads as 0, so this one test refuses both an absent port and port 0.
    if (cells.size() < kHostReplyCells || !HostCellPresent(cells, 5, NetKit::CELL_STRING) ||
        !HostCellPresent(cells, 9, NetKit::CELL_BINARY) || cells[9].binary.empty() || HostCellInt(cells, 10) == 0 ||
        !HostCellPresent(cells, 12, NetKit::CELL_STRING))
        return kHostRowMalformed;
    host = HostData();
    host.gameType = gameType;
    host.useNat = HostCellInt(cells, 4);
    host.gameName = cells[5].text;
    host.connectedPlayers = HostCellInt(cells, 6);
    host.playerLimit = HostCellInt(cells, 7);
    host.passwordProtected = HostCellInt(cells, 8) != 0;
    // A bad length leaves the address list empty, yet the remaining fields are still filled in.
    const bool addressesRead = ReadHostAddresses(cells[9].binary, host.IP);
    host.port = HostCellInt(cells, 10);
    if (HostCellPresent(cells, 11, NetKit::CELL_STRING))
        host.comment = cells[11].text;
    host.guid = cells[12].text;
    return addressesRead ? kHostRowRead : kHostRowBadAddresses;
}

bool ReadProxiedMessage(const uint8_t* data, size_t length, NetKit::SystemAddress& client, size_t& idOffset)
{
    if (data == nullptr || length <= kProxiedMessageOffset)
        return false;
    NetKit::BitStream stream(data, unsigned(length));
    stream.IgnoreBytes(1);
    if (!stream.Read(client))
        return false;
    idOffset = kProxiedMessageOffset;
    // Byte 7 follows one ID byte and six address bytes. With a time stamp a length of 16 is
    // refused and 17 is the shortest accepted.
    if (data[kProxiedMessageOffset] == NetKit::ID_TIMESTAMP)
    {
        if (length <= kProxiedTimestampedIDOffset)
            return false;
        idOffset = kProxiedTimestampedIDOffset;
    }
    return true;
}
