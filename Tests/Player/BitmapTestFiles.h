/*
 * Builds Windows bitmap files in memory and writes byte vectors to disk. MakeBitmap turns a
 * BitmapLayout into file bytes: it computes the sizes and the pixel offset from the vectors it is
 * given, but copies the other fields as they stand, so a test can describe a contradictory picture
 * as easily as a valid one.
 */
#pragma once
// Windows bitmap files written for the configuration banner's tests.

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Low byte first, and the bits above 16 are dropped: 0x12345 is stored as 45 23.
inline void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct BitmapLayout
{
    BitmapLayout(int32_t width_, int32_t height_, uint16_t bits_, uint32_t compression_ = 0,
               std::vector<uint8_t> table_ = {}, std::vector<uint8_t> rows_ = {}, uint32_t headerSize_ = 40,
               uint32_t coloursUsed_ = 0)
        : width(width_), height(height_), bits(bits_), compression(compression_), table(std::move(table_)),
          rows(std::move(rows_)), headerSize(headerSize_), coloursUsed(coloursUsed_)
    {
    }

    int32_t width;
    int32_t height;
    uint16_t bits;
    uint32_t compression;
    std::vector<uint8_t> table; // colour masks and palette, after the header
    std::vector<uint8_t> rows;  // pixel data as stored
    uint32_t headerSize;        // 12: core header
    uint32_t coloursUsed;
    std::vector<uint32_t> headerMasks; // written inside headers of 52 bytes and more
    uint16_t planes = 1;
};

// A Windows bitmap file: file header, info (or core) header, the table, the rows.
inline std::vector<uint8_t> MakeBitmap(const BitmapLayout& layout)
{
    std::vector<uint8_t> header;
    Put32(header, layout.headerSize);
    if (layout.headerSize == 12)
    {
        Put16(header, uint32_t(layout.width));
        Put16(header, uint32_t(layout.height));
        Put16(header, layout.planes);
        Put16(header, layout.bits);
    }
    else
    {
        Put32(header, uint32_t(layout.width));
        // A negative height, which marks rows stored top-down, goes out as two's complement: -2
        // becomes FE FF FF FF.
        Put32(header, uint32_t(layout.height));
        Put16(header, layout.planes);
        Put16(header, layout.bits);
        Put32(header, layout.compression);
        Put32(header, uint32_t(layout.rows.size()));
        Put32(header, 2835);
        Put32(header, 2835);
        Put32(header, layout.coloursUsed);
        Put32(header, 0);
        for (uint32_t mask : layout.headerMasks)
            Put32(header, mask);
        // Pads with zeros or cuts to the announced size: 40 bytes of fields and three masks make
        // 52, so a size of 124 adds 72 zeros.
        header.resize(layout.headerSize, 0);
    }
    // 14 bytes of file header come first: for 3 x 2 pixels of 24 bits the offset is 14 + 40 = 54
    // and the file 54 + 24 = 78 bytes.
    const uint32_t offset = uint32_t(14 + header.size() + layout.table.size());
    std::vector<uint8_t> file = {'B', 'M'};
    Put32(file, uint32_t(offset + layout.rows.size()));
    Put32(file, 0);
    Put32(file, offset);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), layout.table.begin(), layout.table.end());
    file.insert(file.end(), layout.rows.begin(), layout.rows.end());
    return file;
}


inline bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
