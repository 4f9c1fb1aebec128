#include "Platform/NetworkKit/LightweightDatabaseClient.h"

namespace NetKit
{

LightweightDatabaseClient::LightweightDatabaseClient() = default;
LightweightDatabaseClient::~LightweightDatabaseClient() = default;

bool LightweightDatabaseClient::QueryTable(const char* tableName, const char* queryPassword, const char** columnNames,
                                           uint8_t numColumnNames, const DatabaseFilter* filters, uint8_t numFilters,
                                           const uint32_t* rowIds, uint8_t numRowIDs, const SystemAddress& systemAddress,
                                           bool broadcast)
{
    return false;
}

bool LightweightDatabaseClient::UpdateRow(const char* tableName, const char* updatePassword, RowUpdateMode updateMode,
                                          bool hasRowId, uint32_t rowId, const DatabaseCellUpdate* cellUpdates,
                                          uint8_t numCellUpdates, const SystemAddress& systemAddress, bool broadcast)
{
    return false;
}

bool LightweightDatabaseClient::RemoveRow(const char* tableName, const char* removePassword, uint32_t rowId,
                                          const SystemAddress& systemAddress, bool broadcast)
{
    return false;
}

void LightweightDatabaseClient::OnAttach(PeerInterface* peer) { m_Peer = peer; }
void LightweightDatabaseClient::OnDetach(PeerInterface* peer) { m_Peer = nullptr; }
void LightweightDatabaseClient::WriteCell(BitStream* output, const std::string& columnName, const TableCell& cell) {}
bool LightweightDatabaseClient::ReadCell(BitStream* input, std::string* columnName, TableCell* cell) { return false; }

}  // namespace NetKit
