#include "Platform/NetworkKit/DataTable.h"

namespace NetKit
{

void SerializeTable(const DataTable& table, BitStream* output) {}

bool DeserializeTable(BitStream* input, DataTable* table)
{
    if (table != nullptr)
        *table = DataTable();
    return false;
}

}  // namespace NetKit
