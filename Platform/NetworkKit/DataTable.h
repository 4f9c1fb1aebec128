#pragma once
// A table of typed cells: named columns, rows with a 32-bit identifier. The master server's query
// reply carries one (after ID_DATABASE_QUERY_REPLY).
//
// Wire format: 16-bit column count; per column its name (StringCompressor text, limit 64) and its
// 8-bit cell type; 32-bit row count; per row its 32-bit identifier and, per column, one bit set
// when the cell is empty, else the value: a number as a 64-bit double, a text as a StringCompressor
// text (limit 65535), a binary value as its 32-bit byte length, zero bits up to the byte boundary
// and the bytes, a pointer as 32 bits. A reader never reserves room for counts before the rows or
// bytes they announce have been read.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"

namespace NetKit
{

enum CellType : uint8_t
{
    CELL_NUMERIC = 0,
    CELL_STRING = 1,
    CELL_BINARY = 2,
    CELL_POINTER = 3,
};

struct TableCell
{
    bool isEmpty = true;
    CellType type = CELL_NUMERIC;
    double number = 0.0;
    std::string text;
    std::vector<unsigned char> binary;
    uint32_t pointer = 0;
};

struct TableRow
{
    uint32_t rowID = 0;
    std::vector<TableCell> cells;
};

struct TableColumn
{
    std::string name;
    CellType type = CELL_NUMERIC;
};

struct DataTable
{
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
};

// A cell's empty bit and, unless empty, its value in the form of its type (as above).
void WriteCellValue(BitStream* output, const TableCell& cell, CellType type);
// False when the stream does not hold the whole value; nothing is reserved for a binary value
// before its bytes are known to be there.
bool ReadCellValue(BitStream* input, TableCell* cell, CellType type);

void SerializeTable(const DataTable& table, BitStream* output);
// False (and the table empty) for a stream that does not hold a whole table.
bool DeserializeTable(BitStream* input, DataTable* table);

}  // namespace NetKit
