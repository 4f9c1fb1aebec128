// Occlusion data of a level-sized scene: 4,096 cells in a kd-tree over a 1,000-unit box, 8,192
// objects in their own kd-tree, a matrix of 2,048 object groups by 1,024 cell groups. Decoding
// times one level load; the queries time 10^6 camera-cell lookups and 10^6 box tests against the
// objects near them, at positions spread over the box.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Runtime/Camera/OcclusionData.h"
#include "Tests/Fixtures/PVSStreamWriter.h"

namespace
{
constexpr int kCells = 4096;
constexpr int kObjects = 8192;
constexpr int kColumns = 2048;
constexpr int kRows = 1024;
constexpr float kSize = 1000.0f;

struct TreeNode
{
    bool leaf;
    uint32_t first, second;
    int axis;
    float split;
    uint32_t index;
};

// A balanced kd-tree over [lo, hi) of leaves, splitting the box along x, y, z in turn; nodes in
// pre-order, so every child follows its parent.
uint32_t BuildTree(std::vector<TreeNode>& nodes, int lo, int hi, Vector3f minimum, Vector3f maximum, int depth)
{
    const uint32_t index = uint32_t(nodes.size());
    nodes.push_back({});
    if (hi - lo == 1)
    {
        nodes[index] = {true, 0, 0, 0, 0.0f, uint32_t(lo)};
        return index;
    }
    const int axis = depth % 3;
    const int middle = (lo + hi) / 2;
    const float at = (minimum[axis] + maximum[axis]) * 0.5f;
    Vector3f firstMax = maximum, secondMin = minimum;
    firstMax[axis] = at;
    secondMin[axis] = at;
    const uint32_t first = BuildTree(nodes, lo, middle, minimum, firstMax, depth + 1);
    const uint32_t second = BuildTree(nodes, middle, hi, secondMin, maximum, depth + 1);
    nodes[index] = {false, first, second, axis, -at, 0};
    return index;
}

void WriteTree(PVSStreamWriter& w, const std::vector<TreeNode>& nodes)
{
    for (const TreeNode& node : nodes)
    {
        if (node.leaf)
            w.Leaf(node.index);
        else
            w.Inner(node.first, node.second, node.axis, node.split);
    }
}

const std::vector<uint8_t>& LevelStream()
{
    static std::vector<uint8_t> bytes;
    if (!bytes.empty())
        return bytes;
    std::vector<TreeNode> cellTree, objectTree;
    BuildTree(cellTree, 0, kCells, Vector3f(0, 0, 0), Vector3f(kSize, kSize, kSize), 0);
    BuildTree(objectTree, 0, kObjects, Vector3f(0, 0, 0), Vector3f(kSize, kSize, kSize), 0);
    PVSStreamWriter w;
    w.Header(16, kColumns, kRows, kObjects, kCells, kObjects, uint32_t(cellTree.size()), uint32_t(objectTree.size()));
    std::vector<int> cellGroups(kCells), objectGroups(kObjects), table(kObjects);
    for (int i = 0; i < kCells; i++)
        cellGroups[size_t(i)] = i % kRows;
    for (int i = 0; i < kObjects; i++)
    {
        objectGroups[size_t(i)] = i % kColumns;
        table[size_t(i)] = i;
    }
    w.OptionalValues(11, cellGroups);
    w.OptionalValues(11, objectGroups);
    w.Values(13, table);
    // One symbol per block size (single-leaf trees cost no bits per block): 2x2 blocks hold a
    // diagonal, 4x4 blocks mix full, empty and subdivided quadrants, larger blocks subdivide.
    w.LeafTree(0x9);
    w.LeafTree(1 + 0 * 3 + 2 * 9 + 2 * 27);
    w.LeafTree(2 + 2 * 3 + 2 * 9 + 2 * 27);
    w.Bounds(0, 0, 0, kSize, kSize, kSize);
    WriteTree(w, cellTree);
    WriteTree(w, objectTree);
    bytes = w.Bytes();
    return bytes;
}

struct Level
{
    std::unique_ptr<uint8_t[]> block;
    const PVSData* data = nullptr;
};

Level Decode()
{
    const std::vector<uint8_t>& bytes = LevelStream();
    Level level;
    const uint64_t size = GetPVSDecodedSize(bytes.data(), bytes.size());
    level.block.reset(new uint8_t[size_t(size)]);
    if (DecodePVSData(bytes.data(), bytes.size(), level.block.get(), size))
        level.data = reinterpret_cast<const PVSData*>(level.block.get());
    return level;
}

void DecodeLevel(benchmark::State& state)
{
    LevelStream();
    for (auto _ : state)
    {
        Level level = Decode();
        if (level.data == nullptr)
        {
            state.SkipWithError("the level's stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(level.data->matrix[0]);
    }
    state.counters["stream bytes"] = double(LevelStream().size());
}
BENCHMARK(DecodeLevel)->Unit(benchmark::kMillisecond);

void MillionCellQueries(benchmark::State& state)
{
    Level level = Decode();
    if (level.data == nullptr)
    {
        state.SkipWithError("the level's stream did not decode");
        return;
    }
    for (auto _ : state)
    {
        uint32_t seed = 1;
        int hits = 0;
        for (int i = 0; i < 1000000; i++)
        {
            seed = seed * 1664525u + 1013904223u;
            const float x = float(seed % 1000u), y = float((seed >> 10) % 1000u), z = float((seed >> 20) % 1000u);
            const int cell = PVSGetCell(*level.data, Vector3f(x, y, z));
            hits += PVSIsBoundsVisible(*level.data, cell, Vector3f(x, y, z), Vector3f(x + 2.0f, y + 2.0f, z + 2.0f)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(MillionCellQueries)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
