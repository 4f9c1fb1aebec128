#pragma once
// Requests to a remote table server (the master server): row updates, removals and table queries.
// Each request is one bit stream sent HIGH_PRIORITY, RELIABLE_ORDERED on channel 0.
//
// Wire formats (texts through the StringCompressor with the limit given in brackets):
//   query:  ID_DATABASE_QUERY_REQUEST; the protocol version bytes 2, 0, 0; table name [32]; a bit,
//           then the query password [32] when set; 8-bit column name count, names [256]; 8-bit
//           filter count, filters (column name [256], 8-bit operation, 8-bit cell type, the
//           cell's empty bit and value); 8-bit row ID count, 32-bit IDs.
//   update: ID_DATABASE_UPDATE_ROW; 2, 0, 0; table name [32]; a bit, then the update password [32];
//           8-bit update mode; a bit, then the 32-bit row ID; 8-bit cell count; cells.
//   remove: ID_DATABASE_REMOVE_ROW; table name [32]; a bit, then the removal password [32]; the
//           32-bit row ID.
//   cell:   column name [64]; 8-bit cell type; a bit, set when empty (nothing follows); a number as
//           a 64-bit double, a text [65535], a binary value as 32-bit length, zero bits up to the
//           byte boundary and the bytes, a pointer as 32 bits.

#include <cstdint>

#include "Platform/NetworkKit/DataTable.h"
#include "Platform/NetworkKit/PeerInterface.h"

namespace NetKit
{

struct DatabaseCellUpdate
{
    std::string columnName;
    TableCell cellValue;
};

struct DatabaseFilter
{
    std::string columnName;
    uint8_t operation = 0;
    TableCell cellValue;
};

enum RowUpdateMode : uint8_t
{
    RUM_UPDATE_EXISTING_ROW = 0,
    RUM_UPDATE_OR_ADD_ROW = 1,
    RUM_ADD_NEW_ROW = 2,
};

class LightweightDatabaseClient final : public PluginInterface
{
public:
    LightweightDatabaseClient();
    ~LightweightDatabaseClient() override;

    // Each answers whether the request was queued (attached to an active peer, target connected).
    bool QueryTable(const char* tableName, const char* queryPassword, const char** columnNames,
                    uint8_t numColumnNames, const DatabaseFilter* filters, uint8_t numFilters, const uint32_t* rowIds,
                    uint8_t numRowIDs, const SystemAddress& systemAddress, bool broadcast);
    bool UpdateRow(const char* tableName, const char* updatePassword, RowUpdateMode updateMode, bool hasRowId,
                   uint32_t rowId, const DatabaseCellUpdate* cellUpdates, uint8_t numCellUpdates,
                   const SystemAddress& systemAddress, bool broadcast);
    bool RemoveRow(const char* tableName, const char* removePassword, uint32_t rowId,
                   const SystemAddress& systemAddress, bool broadcast);

    void OnAttach(PeerInterface* peer) override;
    void OnDetach(PeerInterface* peer) override;

    // The cell of a request, for servers and tests that read one.
    static void WriteCell(BitStream* output, const std::string& columnName, const TableCell& cell);
    static bool ReadCell(BitStream* input, std::string* columnName, TableCell* cell);

private:
    PeerInterface* m_Peer = nullptr;
};

}  // namespace NetKit
