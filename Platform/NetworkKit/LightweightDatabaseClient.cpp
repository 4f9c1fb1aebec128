/*
 * Turns table queries, row updates and row removals into bit streams and sends them through the
 * peer this plug-in is attached to. The three requests share the pointer set by OnAttach and
 * cleared by OnDetach, and return false without sending while it is null or when no table name is
 * given. Otherwise they return what the peer's Send returns, which says nothing about the outcome
 * in the database. Fields are written without names or tags, so a reader must take them in exactly
 * the order used here.
 */
#include "Platform/NetworkKit/LightweightDatabaseClient.h"

#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/StringCompressor.h"

namespace NetKit
{

namespace
{

const unsigned kTableNameLimit = 32;
const unsigned kPasswordLimit = 32;
const unsigned kClientColumnNameLimit = 64;
const unsigned kQueryColumnLimit = 256;
const uint8_t kProtocolVersion[3] = {2, 0, 0};

void WriteVersion(BitStream* output)
{
    for (uint8_t byte : kProtocolVersion)
        output->Write(byte);
}

// Writes a presence flag, then the password only if there is one. Null and an empty string give
// the same output, so a reader cannot tell them apart.
void WritePassword(BitStream* output, const char* password)
{
    bool present = password != nullptr && *password != 0;
    output->Write(present);
    if (present)
        StringCompressor::Instance().EncodeString(password, kPasswordLimit, output);
}

}  // namespace

LightweightDatabaseClient::LightweightDatabaseClient() = default;

// The peer keeps plain pointers to its plug-ins, so this object must leave its list before it is
// destroyed.
LightweightDatabaseClient::~LightweightDatabaseClient()
{
    if (m_Peer != nullptr)
        m_Peer->DetachPlugin(this);
}

void LightweightDatabaseClient::WriteCell(BitStream* output, const std::string& columnName, const TableCell& cell)
{
    StringCompressor::Instance().EncodeString(columnName, kClientColumnNameLimit, output);
    output->Write(uint8_t(cell.type));
    WriteCellValue(output, cell, cell.type);
}

// Reads what WriteCell writes: column name, type byte, value. The name limit must be the same in
// both. On failure the outputs may already have been changed, as the cell is reset before the
// first read.
bool LightweightDatabaseClient::ReadCell(BitStream* input, std::string* columnName, TableCell* cell)
{
    if (input == nullptr || columnName == nullptr || cell == nullptr)
        return false;
    *cell = TableCell();
    uint8_t type = 0;
    // The type byte is checked against the last accepted cell type before it is cast to CellType,
    // so ReadCellValue is not called with a larger one.
    if (!StringCompressor::Instance().DecodeString(columnName, kClientColumnNameLimit, input) || !input->Read(type) ||
        type > CELL_POINTER)
        return false;
    return ReadCellValue(input, cell, CellType(type));
}

bool LightweightDatabaseClient::QueryTable(const char* tableName, const char* queryPassword, const char** columnNames,
                                           uint8_t numColumnNames, const DatabaseFilter* filters, uint8_t numFilters,
                                           const uint32_t* rowIds, uint8_t numRowIDs, const SystemAddress& systemAddress,
                                           bool broadcast)
{
    if (m_Peer == nullptr || tableName == nullptr)
        return false;
    BitStream request;
    request.Write(uint8_t(ID_DATABASE_QUERY_REQUEST));
    WriteVersion(&request);
    StringCompressor::Instance().EncodeString(tableName, kTableNameLimit, &request);
    WritePassword(&request, queryPassword);
    // A null array is sent as a count of zero whatever count the caller gave, so the loop never
    // touches it. Filters and row IDs below follow the same rule.
    uint8_t columns = columnNames != nullptr ? numColumnNames : 0;
    request.Write(columns);
    for (uint8_t i = 0; i < columns; ++i)
        StringCompressor::Instance().EncodeString(columnNames[i], kQueryColumnLimit, &request);
    uint8_t filterCount = filters != nullptr ? numFilters : 0;
    request.Write(filterCount);
    for (uint8_t i = 0; i < filterCount; ++i)
    {
        StringCompressor::Instance().EncodeString(filters[i].columnName, kQueryColumnLimit, &request);
        request.Write(filters[i].operation);
        // The type goes ahead of the value because the value's encoding depends on it.
        request.Write(uint8_t(filters[i].cellValue.type));
        WriteCellValue(&request, filters[i].cellValue, filters[i].cellValue.type);
    }
    uint8_t rows = rowIds != nullptr ? numRowIDs : 0;
    request.Write(rows);
    for (uint8_t i = 0; i < rows; ++i)
        request.Write(rowIds[i]);
    return m_Peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, systemAddress, broadcast);
}

bool LightweightDatabaseClient::UpdateRow(const char* tableName, const char* updatePassword, RowUpdateMode updateMode,
                                          bool hasRowId, uint32_t rowId, const DatabaseCellUpdate* cellUpdates,
                                          uint8_t numCellUpdates, const SystemAddress& systemAddress, bool broadcast)
{
    if (m_Peer == nullptr || tableName == nullptr)
        return false;
    BitStream request;
    request.Write(uint8_t(ID_DATABASE_UPDATE_ROW));
    WriteVersion(&request);
    StringCompressor::Instance().EncodeString(tableName, kTableNameLimit, &request);
    WritePassword(&request, updatePassword);
    request.Write(uint8_t(updateMode));
    // The flag tells the reader whether a row ID follows; without an ID the cell count comes next.
    request.Write(hasRowId);
    if (hasRowId)
        request.Write(rowId);
    uint8_t cells = cellUpdates != nullptr ? numCellUpdates : 0;
    request.Write(cells);
    for (uint8_t i = 0; i < cells; ++i)
        WriteCell(&request, cellUpdates[i].columnName, cellUpdates[i].cellValue);
    return m_Peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, systemAddress, broadcast);
}

bool LightweightDatabaseClient::RemoveRow(const char* tableName, const char* removePassword, uint32_t rowId,
                                          const SystemAddress& systemAddress, bool broadcast)
{
    if (m_Peer == nullptr || tableName == nullptr)
        return false;
    // This request has no version bytes: the table name follows the message ID directly, unlike in
    // the query and the update.
    BitStream request;
    request.Write(uint8_t(ID_DATABASE_REMOVE_ROW));
    StringCompressor::Instance().EncodeString(tableName, kTableNameLimit, &request);
    WritePassword(&request, removePassword);
    request.Write(rowId);
    return m_Peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, systemAddress, broadcast);
}

// The peer is borrowed, not owned, and must stay alive until OnDetach or this object's
// destruction.
void LightweightDatabaseClient::OnAttach(PeerInterface* peer)
{
    m_Peer = peer;
}

void LightweightDatabaseClient::OnDetach(PeerInterface* peer)
{
    m_Peer = nullptr;
}

}  // namespace NetKit
