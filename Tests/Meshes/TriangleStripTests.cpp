#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "Runtime/Filters/Mesh/TriangleStrips.h"

namespace
{
typedef std::array<int32_t, 3> Triangle;

// A triangle rotated so that its smallest index comes first: equal winding compares equal.
Triangle Canonical(Triangle t)
{
    while (t[0] > t[1] || t[0] > t[2])
        t = {t[1], t[2], t[0]};
    return t;
}

std::multiset<Triangle> TriangleSet(const std::vector<int32_t>& list)
{
    std::multiset<Triangle> set;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        set.insert(Canonical({list[i], list[i + 1], list[i + 2]}));
    return set;
}

std::vector<int32_t> Destripify(const std::vector<int32_t>& strip)
{
    std::vector<int32_t> list;
    DestripifyAppend(strip.data(), strip.size(), 4, list);
    return list;
}

// A grid of w x h quads, two triangles each, all wound the same way.
std::vector<int32_t> Grid(int w, int h)
{
    std::vector<int32_t> list;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const int32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    return list;
}
} // namespace

TEST(TriangleStrips, CountingAndDestripifying)
{
    const uint16_t strip16[] = {0, 1, 2, 2, 3};
    EXPECT_EQ(CountNonDegenerateStripTriangles(strip16, 5), 1u);
    EXPECT_EQ(CountNonDegenerateStripTriangles(strip16, 2), 0u);
    const uint32_t strip32[] = {0, 1, 2, 3};
    EXPECT_EQ(CountNonDegenerateStripTriangles32(strip32, 4), 2u);
    EXPECT_EQ(CountNonDegenerateStripTriangles32(strip32, 0), 0u);

    std::vector<int32_t> list = {9};
    DestripifyAppend(strip32, 4, 4, list);
    EXPECT_EQ(list, (std::vector<int32_t>{9, 0, 1, 2, 2, 1, 3})) << "appends, odd triangles flipped";
    list.clear();
    DestripifyAppend(strip16, 5, 2, list);
    EXPECT_EQ(list, (std::vector<int32_t>{0, 1, 2})) << "degenerate triangles are left out";
    DestripifyAppend(strip16, 2, 2, list);
    EXPECT_EQ(list.size(), 3u);
}

TEST(TriangleStrips, StripifierGivesTheDocumentedStrips)
{
    struct Case
    {
        std::vector<int32_t> triangles;
        std::vector<int32_t> strip;
    };
    const Case cases[] = {
        {{0, 1, 2}, {2, 0, 1}},
        {{0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
        // Two separate strips 2, 0, 1 and 5, 3, 4: the join makes the running length odd, so 5
        // is repeated once more.
        {{0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
    };
    for (const Case& c : cases)
    {
        std::vector<int32_t> strip = {77};
        ASSERT_TRUE(StripifyIndices(c.triangles.data(), c.triangles.size(), strip));
        EXPECT_EQ(strip, c.strip);
        EXPECT_EQ(TriangleSet(Destripify(strip)), TriangleSet(c.triangles));
    }
}

TEST(TriangleStrips, NonManifoldEdgesAreRefusedAndTheOutputKept)
{
    const int32_t fan[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    std::vector<int32_t> out = {5, 6};
    EXPECT_FALSE(StripifyIndices(fan, 9, out));
    EXPECT_EQ(out, (std::vector<int32_t>{5, 6}));
}

// Every triangle of a larger mesh comes back exactly once with its winding; the leftover indices
// of an incomplete triangle are ignored.
TEST(TriangleStrips, StripOfAGridKeepsEveryTriangleAndItsWinding)
{
    for (int size : {1, 2, 7, 40})
    {
        std::vector<int32_t> list = Grid(size, size + 3);
        std::vector<int32_t> input = list;
        input.push_back(0);
        input.push_back(1);
        std::vector<int32_t> strip;
        ASSERT_TRUE(StripifyIndices(input.data(), input.size(), strip)) << size;
        EXPECT_EQ(TriangleSet(Destripify(strip)), TriangleSet(list)) << size;
        // A grid is long runs, not one strip per triangle.
        EXPECT_LT(strip.size(), list.size()) << size;
    }
}

TEST(TriangleStrips, RadixSorterIsStableAndOrdersSignedKeys)
{
    RadixSorter sorter;
    const uint32_t keys[] = {uint32_t(-5), 3, 0x10000, 3, uint32_t(-7), 0};
    const uint32_t* order = sorter.Sort(keys, 6, true).GetOrder();
    EXPECT_EQ(std::vector<uint32_t>(order, order + 6), (std::vector<uint32_t>{4, 0, 5, 1, 3, 2}));
    // A second sort starts from that order: ties keep it.
    const uint32_t parity[] = {1, 1, 0, 1, 1, 0};
    order = sorter.Sort(parity, 6, false).GetOrder();
    EXPECT_EQ(std::vector<uint32_t>(order, order + 6), (std::vector<uint32_t>{5, 2, 4, 0, 1, 3}));
    RadixSorter unsignedSorter;
    order = unsignedSorter.Sort(keys, 6, false).GetOrder();
    EXPECT_EQ(std::vector<uint32_t>(order, order + 6), (std::vector<uint32_t>{5, 1, 3, 2, 4, 0}));
}

TEST(TriangleStrips, GrowableBlockArrayCollectsAcrossBlocks)
{
    GrowableBlockArray array;
    EXPECT_EQ(array.Collect(), nullptr);
    for (uint32_t i = 0; i < 5000; i++)
        array.Store(i * 3);
    const uint32_t* words = array.Collect();
    ASSERT_NE(words, nullptr);
    for (uint32_t i = 0; i < 5000; i++)
        ASSERT_EQ(words[i], i * 3);
}
