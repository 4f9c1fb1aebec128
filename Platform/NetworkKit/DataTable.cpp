/*
 * Turns a DataTable into a bit stream and back. The writer puts the column names and types first,
 * then the rows; a cell's value takes the form of its column's type, so the reader must have the
 * columns before it can make sense of a cell. Fields carry no markers of their own, which means
 * the write and read functions must change together, in the same order and with the same limits.
 * When a read fails partway, DeserializeTable drops what it has gathered and leaves an empty
 * table.
 */
#include "Platform/NetworkKit/DataTable.h"

#include "Platform/NetworkKit/StringCompressor.h"

namespace NetKit
{

namespace
{
const unsigned kTableColumnNameLimit = 64;
const unsigned kTextLimit = 65535;

// Relies on CELL_POINTER being the highest enumerator; a cell type added after it must move this
// bound.
bool IsCellType(uint8_t type)
{
    return type <= CELL_POINTER;
}
}  // namespace

// The form follows the type passed in, not cell.type: a numeric cell under a CELL_STRING column is
// written as its text field.
void WriteCellValue(BitStream* output, const TableCell& cell, CellType type)
{
    output->Write(cell.isEmpty);
    if (cell.isEmpty)
        return;
    switch (type)
    {
    case CELL_NUMERIC:
        output->Write(cell.number);
        break;
    case CELL_STRING:
        StringCompressor::Instance().EncodeString(cell.text, kTextLimit, output);
        break;
    case CELL_BINARY:
        output->Write(uint32_t(cell.binary.size()));
        output->WriteAlignedBytes(cell.binary.data(), unsigned(cell.binary.size()));
        break;
    case CELL_POINTER:
        output->Write(cell.pointer);
        break;
    }
}

bool ReadCellValue(BitStream* input, TableCell* cell, CellType type)
{
    // Set before the empty bit is read, so an empty cell still carries its column's type.
    cell->type = type;
    if (!input->Read(cell->isEmpty))
        return false;
    if (cell->isEmpty)
        return true;
    switch (type)
    {
    case CELL_NUMERIC:
        return input->Read(cell->number);
    case CELL_STRING:
        return StringCompressor::Instance().DecodeString(&cell->text, kTextLimit, input);
    case CELL_BINARY:
    {
        uint32_t length = 0;
        if (!input->Read(length))
            return false;
        // The bytes must be there before room is made for them.
        BitSize start = input->GetReadOffset();
        input->AlignReadToByteBoundary();
        // The product is taken in 64 bits: a length of 0x20000000 times 8 is 2^32, which would
        // wrap to 0 in 32 bits and pass the check.
        if (uint64_t(length) * 8 > input->GetNumberOfUnreadBits())
        {
            // Undoes the alignment alone; the position returns to just after the length field.
            input->SetReadOffset(start);
            return false;
        }
        cell->binary.resize(length);
        return input->Read(cell->binary.data(), length);
    }
    case CELL_POINTER:
        return input->Read(cell->pointer);
    }
    return false;
}

void SerializeTable(const DataTable& table, BitStream* output)
{
    if (output == nullptr)
        return;
    output->Write(uint16_t(table.columns.size()));
    for (const TableColumn& column : table.columns)
    {
        StringCompressor::Instance().EncodeString(column.name, kTableColumnNameLimit, output);
        output->Write(uint8_t(column.type));
    }
    output->Write(uint32_t(table.rows.size()));
    // Stands in for cells a short row lacks: with 3 columns and 2 cells, the third goes out as a
    // single set bit. Cells beyond the last column are not written.
    static const TableCell kEmpty;
    for (const TableRow& row : table.rows)
    {
        output->Write(row.rowID);
        for (size_t i = 0; i < table.columns.size(); ++i)
            WriteCellValue(output, i < row.cells.size() ? row.cells[i] : kEmpty, table.columns[i].type);
    }
}

bool DeserializeTable(BitStream* input, DataTable* table)
{
    // The table is cleared before the input is looked at, so a null input also leaves it empty.
    if (table == nullptr)
        return false;
    *table = DataTable();
    if (input == nullptr)
        return false;
    uint16_t columnCount = 0;
    if (!input->Read(columnCount))
        return false;
    for (unsigned i = 0; i < columnCount; ++i)
    {
        TableColumn column;
        uint8_t type = 0;
        // The type byte is checked while still a plain number; past this point the switch in
        // ReadCellValue can count on a known CellType.
        if (!StringCompressor::Instance().DecodeString(&column.name, kTableColumnNameLimit, input) || !input->Read(type) ||
            !IsCellType(type))
        {
            *table = DataTable();
            return false;
        }
        column.type = CellType(type);
        table->columns.push_back(std::move(column));
    }
    uint32_t rowCount = 0;
    if (!input->Read(rowCount))
    {
        *table = DataTable();
        return false;
    }
    // Rows are added as they are read: a count that the stream does not hold reserves nothing.
    for (uint32_t r = 0; r < rowCount; ++r)
    {
        TableRow row;
        if (!input->Read(row.rowID))
        {
            *table = DataTable();
            return false;
        }
        for (const TableColumn& column : table->columns)
        {
            TableCell cell;
            if (!ReadCellValue(input, &cell, column.type))
            {
                *table = DataTable();
                return false;
            }
            row.cells.push_back(std::move(cell));
        }
        table->rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace NetKit
