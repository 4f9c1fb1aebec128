#pragma once
// Builds occlusion-data bit streams for tests and benchmarks: bits least significant first, and the
// stream's header, value lists, code trees and node lists.

#include <cstdint>
#include <cstring>
#include <vector>

class PVSStreamWriter
{
public:
    void Bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; i++)
        {
            if (m_Bit == 0)
                m_Bytes.push_back(0);
            if ((value >> i) & 1u)
                m_Bytes.back() |= uint8_t(1u << m_Bit);
            m_Bit = (m_Bit + 1) & 7;
        }
    }
    void Float(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        Bits(bits, 32);
    }
    // Width w for the four small counts.
    void Header(int width, uint32_t columns, uint32_t rows, uint32_t objects, uint32_t cells, uint32_t table,
                uint32_t cellNodes, uint32_t objectNodes, int version = 5)
    {
        Bits(0, 32);
        Bits(uint32_t(version), 16);
        Bits(uint32_t(width), 5);
        for (uint32_t value : {columns, rows, objects, cells})
            Bits(value, width);
        for (uint32_t value : {table, cellNodes, 0u, objectNodes})
            Bits(value, 32);
    }
    // -1 entries are absent.
    void OptionalValues(int width, const std::vector<int>& values)
    {
        Bits(uint32_t(width), 5);
        for (int value : values)
        {
            Bits(value >= 0 ? 1u : 0u, 1);
            if (value >= 0)
                Bits(uint32_t(value), width);
        }
    }
    void Values(int width, const std::vector<int>& values)
    {
        Bits(uint32_t(width), 6);
        for (int value : values)
            Bits(uint32_t(value), width);
    }
    // A present tree of one leaf (its symbol costs no bits), or of two leaves (code 1, code 0).
    void LeafTree(uint8_t symbol)
    {
        Bits(1, 1);
        Bits(0, 1);
        Bits(symbol, 8);
    }
    void PairTree(uint8_t one, uint8_t zero)
    {
        Bits(1, 1);
        Bits(1, 1);
        Bits(0, 1);
        Bits(one, 8);
        Bits(0, 1);
        Bits(zero, 8);
    }
    void AbsentTree() { Bits(0, 1); }
    void Bounds(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    {
        for (float value : {minX, minY, minZ, maxX, maxY, maxZ})
            Float(value);
    }
    void Leaf(uint32_t index)
    {
        Bits(1, 1);
        Bits(index, 32);
    }
    void Inner(uint32_t first, uint32_t second, int axis, float split)
    {
        Bits(0, 1);
        Bits(first, 32);
        Bits(second, 32);
        Bits(uint32_t(axis), 2);
        Float(split);
    }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
    int m_Bit = 0;
};

// Three objects in one row of the matrix (columns 3, rows 1) over the box (0,0,0)-(10,10,10). The
// cell tree splits at x = 5: cell 0 on the low side (group 0), cell 1 on the high side (no group).
// The object tree splits at x = 5 too: object 0 low, object 2 high. The top block (size 4) decodes
// the symbol 45: quadrants (2,2) and (0,2) empty, (2,0) a 2x2 block whose symbol 14 sets only cells
// outside the matrix, (0,0) filled. So objects 0 and 1 are visible from cell 0, object 2 is not.
inline std::vector<uint8_t> SamplePVSStream()
{
    PVSStreamWriter w;
    w.Header(4, 3, 1, 3, 2, 3, 3, 3);
    w.OptionalValues(1, {0, -1});
    w.OptionalValues(2, {0, 1, 2});
    w.Values(4, {7, 8, 9});
    w.LeafTree(14);
    w.PairTree(45, 0);
    w.AbsentTree();
    // The block's code: 1 for 45 in the 4x4 tree; the 2x2 tree's only symbol costs nothing.
    w.Bits(1, 1);
    w.Bounds(0, 0, 0, 10, 10, 10);
    w.Inner(1, 2, 0, -5.0f);
    w.Leaf(0);
    w.Leaf(1);
    w.Inner(1, 2, 0, -5.0f);
    w.Leaf(0);
    w.Leaf(2);
    return w.Bytes();
}
