#pragma once
// Triangle strips: counting the real triangles of a strip, turning a strip back into a triangle
// list, and the stripifier that turns a triangle list into one long strip.
//
// A strip s0, s1, s2 ... stands for the triangles (s_i, s_i+1, s_i+2), those at odd positions i
// with their winding reversed. A triangle with two equal indices draws nothing and joins strips.

#include <cstddef>
#include <cstdint>
#include <vector>

// Triangles of a strip with three distinct indices; 0 below 3 indices.
uint32_t CountNonDegenerateStripTriangles(const uint16_t* indices, size_t count);
uint32_t CountNonDegenerateStripTriangles32(const uint32_t* indices, size_t count);

// Appends the strip's non-degenerate triangles as a list, odd positions flipped. The strip's
// indices are indexSize (2 or 4) bytes each.
void DestripifyAppend(const void* strip, size_t count, int indexSize, std::vector<int32_t>& out);

// Stripifies count / 3 triangles of 32-bit indices into one strip. False, with the output left as
// it was, when an edge is shared by more than two triangles or memory runs out.
bool StripifyIndices(const int32_t* indices, size_t count, std::vector<int32_t>& out);

// A stable least-significant-byte-first radix sort of 32-bit keys that yields the order, not the
// keys. Its arrays keep their size between sorts, and each sort starts from the previous order, so
// that consecutive sorts by several keys order by the last key first.
class RadixSorter
{
public:
    RadixSorter& Sort(const uint32_t* keys, size_t count, bool isSigned);
    const uint32_t* GetOrder() const { return m_Order.data(); }

private:
    std::vector<uint32_t> m_Order;
    std::vector<uint32_t> m_Work;
};

// Words stored in a chain of blocks that never move (4096 bytes first, each block twice the one
// before), collected into one contiguous buffer on request.
class GrowableBlockArray
{
public:
    void Store(uint32_t word);
    // All stored words in order; null when nothing was stored. Valid until the next Collect.
    const uint32_t* Collect();
    size_t GetCount() const { return m_Count; }

private:
    struct Block
    {
        std::vector<uint32_t> words;
        size_t capacity;
    };
    std::vector<Block> m_Blocks;
    std::vector<uint32_t> m_Collected;
    size_t m_Count = 0;
};

struct StripifierInput
{
    size_t triangleCount = 0;
    const uint16_t* indices16 = nullptr; // used when set
    const uint32_t* indices32 = nullptr;
};

struct StripifierResult
{
    size_t stripCount = 0;
    const uint32_t* lengths = nullptr;
    const uint32_t* vertices = nullptr;
};

// Per-triangle vertices and edge links. Edge numbers: 0 (A, B), 1 (A, C), 2 (B, C). A link is
// kNoLink or the neighbour's index in the low 30 bits with the neighbour's edge number on top.
class TriangleAdjacency
{
public:
    static constexpr uint32_t kNoLink = 0xFFFFFFFFu;
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
    struct Triangle
    {
        uint32_t v[3];
        uint32_t link[3];
    };

    void Init(size_t triangleCount);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    // Links the triangles that share an edge; false when an edge has more than two triangles.
    bool CreateLinks();
    static uint8_t FindEdge(const Triangle& triangle, uint32_t a, uint32_t b);
    static uint32_t OppositeVertex(const Triangle& triangle, uint32_t a, uint32_t b);

    std::vector<Triangle> triangles;

private:
    bool UpdateLink(uint32_t t0, uint32_t t1, uint32_t a, uint32_t b);
    struct Edge
    {
        uint32_t lower, higher, triangle;
    };
    std::vector<Edge> m_Edges;
};

class Stripifier
{
public:
    bool Init(const StripifierInput& input);
    // Finds the strips and joins them into one.
    bool Compute(StripifierResult& result);

private:
    size_t ComputeBestStrip(uint32_t triangle);
    size_t TrackStrip(uint32_t start, uint32_t first, uint32_t second, uint32_t* vertices, uint32_t* strip,
                      std::vector<uint8_t>& used, std::vector<uint32_t>& touched);
    void ConnectAllStrips(StripifierResult& result);

    TriangleAdjacency m_Adjacency;
    std::vector<uint8_t> m_Used;
    std::vector<uint8_t> m_Scratch;
    std::vector<uint32_t> m_Touched;
    std::vector<uint32_t> m_CandidateVertices[3];
    std::vector<uint32_t> m_CandidateTriangles[3];
    GrowableBlockArray m_StripVertices;
    GrowableBlockArray m_StripLengths;
    std::vector<uint32_t> m_Joined;
    uint32_t m_JoinedLength = 0;
};
