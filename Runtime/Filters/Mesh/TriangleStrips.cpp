/*
 * Turns strips into triangle lists and builds one strip from a triangle list. The stripifier first
 * links triangles that share an edge, which works by sorting edge records so that equal vertex
 * pairs lie side by side. It then repeatedly takes an unplaced triangle, starting with those that
 * have few neighbours, tries three strips through it and stores the longest. Finally the stored
 * strips are joined with repeated vertices. Init has to build the links before Compute walks them,
 * and the pointers in the result refer to memory owned by the Stripifier.
 */
#include "Runtime/Filters/Mesh/TriangleStrips.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
template<class Index>
uint32_t CountNonDegenerate(const Index* indices, size_t count)
{
    if (count < 3)
        return 0;
    uint32_t triangles = 0;
    // Written as i + 2 < count so that the unsigned arithmetic cannot wrap, as count - 2 would for
    // a short strip.
    for (size_t i = 0; i + 2 < count; i++)
    {
        Index a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a != b && a != c && b != c)
            triangles++;
    }
    return triangles;
}

// Copies through memcpy because the byte buffer need not be aligned for the index type. A size
// other than 2 is read as 4 bytes.
uint32_t ReadIndex(const uint8_t* buffer, size_t i, int indexSize)
{
    if (indexSize == 2)
    {
        uint16_t v;
        memcpy(&v, buffer + i * 2, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, buffer + i * 4, 4);
    return v;
}
} // namespace

uint32_t CountNonDegenerateStripTriangles(const uint16_t* indices, size_t count)
{
    return CountNonDegenerate(indices, count);
}

uint32_t CountNonDegenerateStripTriangles32(const uint32_t* indices, size_t count)
{
    return CountNonDegenerate(indices, count);
}

void DestripifyAppend(const void* strip, size_t count, int indexSize, std::vector<int32_t>& out)
{
    if (count < 3)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(strip);
    // An upper bound: count indices give count - 2 triangles at most, so the loop does not
    // reallocate.
    out.reserve(out.size() + 3 * count);
    for (size_t i = 0; i + 2 < count; i++)
    {
        uint32_t a = ReadIndex(bytes, i, indexSize), b = ReadIndex(bytes, i + 1, indexSize),
                 c = ReadIndex(bytes, i + 2, indexSize);
        if (a == b || a == c || b == c)
            continue;
        // Parity comes from the position in the strip, not from the number of triangles emitted,
        // so skipped degenerate ones still count. The strip 0 1 2 3 gives (0, 1, 2) and then (2,
        // 1, 3).
        if (i & 1)
            std::swap(a, b);
        out.push_back(int32_t(a));
        out.push_back(int32_t(b));
        out.push_back(int32_t(c));
    }
}

// --- RadixSorter ------------------------------------------------------------------------------------

RadixSorter& RadixSorter::Sort(const uint32_t* keys, size_t count, bool isSigned)
{
    // Growing resets the order to 0, 1, 2 ..., which drops the order of earlier sorts. Sorts that
    // build on one another therefore use the same count, since the kept order indexes into keys.
    if (m_Order.size() < count)
    {
        m_Order.resize(count);
        m_Work.resize(count);
        for (size_t i = 0; i < count; i++)
            m_Order[i] = uint32_t(i);
    }
    // One pass fills the histograms for the four bytes. They stay valid for every later pass
    // because reordering does not change how often a byte value occurs.
    uint32_t histogram[4][256] = {};
    bool sorted = true;
    for (size_t i = 0; i < count; i++)
    {
        const uint32_t key = keys[i];
        for (int b = 0; b < 4; b++)
            histogram[b][(key >> (b * 8)) & 0xFF]++;
        if (i > 0)
        {
            // Compares the keys as seen through the current order, so keys that are already sorted
            // cost just this one pass.
            const uint32_t previous = keys[m_Order[i - 1]], current = keys[m_Order[i]];
            if (isSigned ? int32_t(current) < int32_t(previous) : current < previous)
                sorted = false;
        }
    }
    if (sorted)
        return *this;

    for (int b = 0; b < 4; b++)
    {
        const uint32_t* counts = histogram[b];
        // Every key shares this byte: the order stays.
        if (count > 0 && counts[(keys[0] >> (b * 8)) & 0xFF] == count)
            continue;
        // offsets[v] is the next output slot for byte value v, starting at the number of keys
        // whose byte sorts before v.
        uint32_t offsets[256];
        uint32_t running = 0;
        if (isSigned && b == 3)
        {
            // In the top byte of a signed key, values from 128 up carry the sign bit, so they get
            // the first slots. The key -1 has top byte 255 and lands before 0, whose top byte is
            // 0.
            for (int v = 128; v < 256; v++)
            {
                offsets[v] = running;
                running += counts[v];
            }
            for (int v = 0; v < 128; v++)
            {
                offsets[v] = running;
                running += counts[v];
            }
        }
        else
        {
            for (int v = 0; v < 256; v++)
            {
                offsets[v] = running;
                running += counts[v];
            }
        }
        for (size_t i = 0; i < count; i++)
        {
            // Reading in the current order and handing out slots upwards keeps equal bytes in
            // their earlier sequence. Without this stability the lower bytes, and previous sorts,
            // would lose their effect.
            const uint32_t index = m_Order[i];
            m_Work[offsets[(keys[index] >> (b * 8)) & 0xFF]++] = index;
        }
        // The swap exchanges the buffers, so a pointer from GetOrder should be fetched again after
        // each sort.
        m_Order.swap(m_Work);
    }
    return *this;
}

// --- GrowableBlockArray -------------------------------------------------------------------------------

void GrowableBlockArray::Store(uint32_t word)
{
    // Blocks hold 1024, 2048, 4096 ... words. Each reserves its full capacity up front and is
    // never filled beyond it, so its words stay in place.
    if (m_Blocks.empty() || m_Blocks.back().words.size() == m_Blocks.back().capacity)
    {
        const size_t capacity = m_Blocks.empty() ? 4096 / sizeof(uint32_t) : m_Blocks.back().capacity * 2;
        m_Blocks.push_back(Block{{}, capacity});
        m_Blocks.back().words.reserve(capacity);
    }
    m_Blocks.back().words.push_back(word);
    m_Count++;
}

const uint32_t* GrowableBlockArray::Collect()
{
    if (m_Count == 0)
        return nullptr;
    std::vector<uint32_t> collected;
    collected.reserve(m_Count);
    for (const Block& block : m_Blocks)
        collected.insert(collected.end(), block.words.begin(), block.words.end());
    // Swapped in after the copy is complete, so the earlier buffer survives if an allocation
    // throws.
    m_Collected.swap(collected);
    return m_Collected.data();
}

// --- TriangleAdjacency --------------------------------------------------------------------------------

void TriangleAdjacency::Init(size_t triangleCount)
{
    triangles.clear();
    triangles.reserve(triangleCount);
    m_Edges.clear();
    m_Edges.reserve(triangleCount * 3);
}

void TriangleAdjacency::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t index = uint32_t(triangles.size());
    triangles.push_back(Triangle{{a, b, c}, {kNoLink, kNoLink, kNoLink}});
    // Each edge is stored with its smaller vertex first, so that neighbours running along it in
    // opposite directions produce the same pair.
    m_Edges.push_back(Edge{std::min(a, b), std::max(a, b), index});
    m_Edges.push_back(Edge{std::min(a, c), std::max(a, c), index});
    m_Edges.push_back(Edge{std::min(b, c), std::max(b, c), index});
}

// Matches the pair in either direction and returns 255 when the triangle lacks that edge.
uint8_t TriangleAdjacency::FindEdge(const Triangle& t, uint32_t a, uint32_t b)
{
    auto is = [&](uint32_t p, uint32_t q) { return (p == a && q == b) || (p == b && q == a); };
    if (is(t.v[0], t.v[1]))
        return 0;
    if (is(t.v[0], t.v[2]))
        return 1;
    if (is(t.v[1], t.v[2]))
        return 2;
    return 255;
}

uint32_t TriangleAdjacency::OppositeVertex(const Triangle& t, uint32_t a, uint32_t b)
{
    switch (FindEdge(t, a, b))
    {
    case 0:
        return t.v[2];
    case 1:
        return t.v[1];
    case 2:
        return t.v[0];
    default:
        return kNoVertex;
    }
}

// Links both triangles to each other over the edge a, b. With t1 = 5 and e1 = 2 the link of t0
// becomes 0x80000005. An edge number is at most 2, so the top two bits are never both set and a
// link cannot equal kNoLink; triangle indices have to stay below 2^30.
bool TriangleAdjacency::UpdateLink(uint32_t t0, uint32_t t1, uint32_t a, uint32_t b)
{
    const uint8_t e0 = FindEdge(triangles[t0], a, b);
    const uint8_t e1 = FindEdge(triangles[t1], a, b);
    if (e0 == 255 || e1 == 255)
        return false;
    triangles[t0].link[e0] = t1 | (uint32_t(e1) << 30);
    triangles[t1].link[e1] = t0 | (uint32_t(e0) << 30);
    return true;
}

bool TriangleAdjacency::CreateLinks()
{
    const size_t count = m_Edges.size();
    std::vector<uint32_t> keys(count);
    // Three stable sorts with one sorter leave the edges ordered by higher vertex, then lower
    // vertex, then triangle. Edges with the same pair end up next to each other, and a single scan
    // finds the neighbours.
    RadixSorter sorter;
    for (size_t i = 0; i < count; i++)
        keys[i] = m_Edges[i].triangle;
    sorter.Sort(keys.data(), count, false);
    for (size_t i = 0; i < count; i++)
        keys[i] = m_Edges[i].lower;
    sorter.Sort(keys.data(), count, false);
    for (size_t i = 0; i < count; i++)
        keys[i] = m_Edges[i].higher;
    const uint32_t* order = sorter.Sort(keys.data(), count, false).GetOrder();

    // The triangles found on the current vertex pair.
    uint32_t found[2] = {0, 0};
    int foundCount = 0;
    uint32_t lower = 0, higher = 0;
    for (size_t i = 0; i < count; i++)
    {
        const Edge& edge = m_Edges[order[i]];
        // The foundCount test keeps the initial 0, 0 from passing for a real pair on the first
        // edge.
        if (foundCount > 0 && edge.lower == lower && edge.higher == higher)
        {
            // A third entry on one pair ends the build, as a link slot holds one neighbour. A
            // triangle such as (5, 5, 7) lists the pair 5, 7 twice and so takes both places
            // itself.
            if (foundCount == 2)
                return false;
            found[foundCount++] = edge.triangle;
            continue;
        }
        // The pair has changed, so the finished run is linked before its data is overwritten. A
        // run of one is a border edge and keeps kNoLink.
        if (foundCount == 2 && !UpdateLink(found[0], found[1], lower, higher))
            return false;
        lower = edge.lower;
        higher = edge.higher;
        found[0] = edge.triangle;
        foundCount = 1;
    }
    // The last run has no following edge to trigger its linking.
    if (foundCount == 2 && !UpdateLink(found[0], found[1], lower, higher))
        return false;
    return true;
}

// --- Stripifier ------------------------------------------------------------------------------------------

bool Stripifier::Init(const StripifierInput& input)
{
    m_Adjacency.Init(input.triangleCount);
    for (size_t t = 0; t < input.triangleCount; t++)
    {
        if (input.indices16 != nullptr)
            m_Adjacency.AddTriangle(input.indices16[t * 3], input.indices16[t * 3 + 1], input.indices16[t * 3 + 2]);
        else
            m_Adjacency.AddTriangle(input.indices32[t * 3], input.indices32[t * 3 + 1], input.indices32[t * 3 + 2]);
    }
    return m_Adjacency.CreateLinks();
}

// Walks from triangle to triangle, starting over the edge first, second. Each step appends the
// vertex opposite the last two and crosses the edge made by the newest two. It ends at a border or
// at a triangle already marked in used. Returns the number of vertices, which is the number of
// triangles plus 2; the triangles entered are marked and listed in touched so the caller can undo
// the marks.
size_t Stripifier::TrackStrip(uint32_t start, uint32_t first, uint32_t second, uint32_t* vertices, uint32_t* strip,
                              std::vector<uint8_t>& used, std::vector<uint32_t>& touched)
{
    size_t written = 0;
    vertices[written++] = first;
    vertices[written++] = second;
    size_t triangles = 0;
    uint32_t current = start;
    for (;;)
    {
        const TriangleAdjacency::Triangle& t = m_Adjacency.triangles[current];
        const uint32_t a = vertices[written - 2], b = vertices[written - 1];
        const uint32_t next = TriangleAdjacency::OppositeVertex(t, a, b);
        if (next == TriangleAdjacency::kNoVertex)
            break;
        vertices[written++] = next;
        strip[triangles++] = current;
        used[current] = 1;
        touched.push_back(current);
        const uint8_t edge = TriangleAdjacency::FindEdge(t, b, next);
        const uint32_t link = edge == 255 ? TriangleAdjacency::kNoLink : t.link[edge];
        if (link == TriangleAdjacency::kNoLink)
            break;
        const uint32_t neighbour = link & 0x3FFFFFFFu;
        // The start triangle is not tested, just the neighbours, which lets a second walk begin at
        // a triangle that is already marked.
        if (used[neighbour])
            break;
        current = neighbour;
    }
    return written;
}

// Tries one strip for each edge of the triangle, each running both ways from it, and stores the
// longest; on a tie the earlier candidate wins. Returns the number of triangles placed, at least
// 1.
size_t Stripifier::ComputeBestStrip(uint32_t triangle)
{
    const TriangleAdjacency::Triangle& t = m_Adjacency.triangles[triangle];
    // The three pairs follow the triangle's own direction, so each candidate begins with a
    // rotation of A, B, C and the winding correction below fits them all.
    const uint32_t starts[3][2] = {{t.v[0], t.v[1]}, {t.v[2], t.v[0]}, {t.v[1], t.v[2]}};
    size_t lengths[3] = {0, 0, 0};
    size_t forward[3] = {0, 0, 0};
    int best = 0;
    for (int c = 0; c < 3; c++)
    {
        uint32_t* vertices = m_CandidateVertices[c].data();
        uint32_t* strip = m_CandidateTriangles[c].data();
        // The scratch flags hold the placed strips' flags; a candidate's marks are undone after it.
        m_Touched.clear();
        const size_t f = TrackStrip(triangle, starts[c][0], starts[c][1], vertices, strip, m_Scratch, m_Touched);
        // After reversal the start triangle is the last one, with its vertices at f - 3 to f - 1,
        // and the strip can grow at its end. f is at least 3 because the start edge belongs to the
        // triangle.
        std::reverse(vertices, vertices + f);
        if (f - 2 >= 2)
            std::reverse(strip, strip + (f - 2));
        // Extend backwards from the start triangle, over the reversed list's last three vertices.
        const size_t back = TrackStrip(triangle, vertices[f - 3], vertices[f - 2], vertices + (f - 3), strip + (f - 3),
                                       m_Scratch, m_Touched);
        forward[c] = f;
        // The second walk writes the start triangle's three vertices again in place, so they are
        // counted once. With f = 5 and back = 4 the strip has 6 vertices and 4 triangles.
        lengths[c] = f - 3 + back;
        for (uint32_t touched : m_Touched)
            m_Scratch[touched] = 0;
        if (lengths[c] > lengths[best])
            best = c;
    }

    size_t length = lengths[best];
    uint32_t* vertices = m_CandidateVertices[best].data();
    const uint32_t* strip = m_CandidateTriangles[best].data();
    for (size_t i = 0; i + 2 < length; i++)
    {
        m_Used[strip[i]] = 1;
        m_Scratch[strip[i]] = 1;
    }
    const size_t placed = length - 2;

    // Keep the first triangle's winding: a strip that starts on an odd forward count is turned.
    bool duplicateFirst = false;
    // The start triangle sits at position f - 3 with its vertices reversed. At an odd position the
    // strip's own flip undoes that, but an odd f gives an even position and the triangle would
    // face the wrong way.
    if (forward[best] & 1)
    {
        // Here f is 3 and the start triangle comes first. Swapping the middle vertices turns it,
        // and a second triangle still shares the same edge.
        if (length == 3 || length == 4)
            std::swap(vertices[1], vertices[2]);
        else
        {
            std::reverse(vertices, vertices + length);
            // Turned around, the start triangle is at position length - f, which has to be even.
            // With length 8 and f = 5 that is 3, so repeating the first vertex moves it to 4.
            duplicateFirst = ((length - forward[best]) & 1) != 0;
        }
    }
    if (duplicateFirst)
        m_StripVertices.Store(vertices[0]);
    for (size_t i = 0; i < length; i++)
        m_StripVertices.Store(vertices[i]);
    m_StripLengths.Store(uint32_t(length + (duplicateFirst ? 1 : 0)));
    return placed;
}

// Places strips until each triangle belongs to one, then joins them. The result stays usable while
// this Stripifier lives.
bool Stripifier::Compute(StripifierResult& result)
{
    const size_t count = m_Adjacency.triangles.size();
    m_Used.assign(count, 0);
    m_Scratch.assign(count, 0);
    // The start triangle is recorded by both walks, so the list can be longer than the number of
    // triangles.
    m_Touched.reserve(count + 2);
    for (int c = 0; c < 3; c++)
    {
        m_CandidateVertices[c].resize(count + 5);
        m_CandidateTriangles[c].resize(count + 2);
    }
    std::vector<uint32_t> linkCounts(count);
    for (size_t t = 0; t < count; t++)
    {
        uint32_t links = 0;
        for (uint32_t link : m_Adjacency.triangles[t].link)
            links += link != TriangleAdjacency::kNoLink ? 1 : 0;
        linkCounts[t] = links;
    }
    // The triangles with the fewest neighbours start strips first.
    RadixSorter sorter;
    const uint32_t* order = sorter.Sort(linkCounts.data(), count, true).GetOrder();

    size_t placed = 0, position = 0;
    while (placed < count)
    {
        // Placed triangles never become free again, so position only moves forward.
        while (position < count && m_Used[order[position]])
            position++;
        if (position == count)
            break;
        placed += ComputeBestStrip(order[position]);
    }
    result.stripCount = m_StripLengths.GetCount();
    result.lengths = m_StripLengths.Collect();
    result.vertices = m_StripVertices.Collect();
    ConnectAllStrips(result);
    return true;
}

// Joins strips by repeating the last vertex and the next strip's first, which yields only
// degenerate triangles between them. Each strip must begin at an even position to keep its
// winding: 0 1 2 and 3 4 5 become 0 1 2 2 3 3 3 4 5, with (3, 4, 5) at position 6.
void Stripifier::ConnectAllStrips(StripifierResult& result)
{
    m_Joined.clear();
    m_Joined.reserve(m_StripVertices.GetCount() + result.stripCount * 3);
    uint32_t running = 0;
    const uint32_t* vertices = result.vertices;
    for (size_t s = 0; s < result.stripCount; s++)
    {
        uint32_t length = result.lengths[s];
        const uint32_t* strip = vertices;
        vertices += length;
        if (s > 0)
        {
            m_Joined.push_back(m_Joined.back());
            m_Joined.push_back(strip[0]);
            running += 2;
            if (running & 1)
            {
                // A strip that already starts with a repeated vertex can lose one copy, which
                // corrects the parity with one index less instead of one more.
                if (length > 1 && strip[0] == strip[1])
                {
                    strip++;
                    length--;
                }
                else
                {
                    m_Joined.push_back(strip[0]);
                    running++;
                }
            }
        }
        m_Joined.insert(m_Joined.end(), strip, strip + length);
        running += length;
    }
    // Kept in a member because the result points to it.
    m_JoinedLength = running;
    result.stripCount = 1;
    result.lengths = &m_JoinedLength;
    result.vertices = m_Joined.data();
}

bool StripifyIndices(const int32_t* indices, size_t count, std::vector<int32_t>& out)
{
    try
    {
        StripifierInput input;
        // One or two left-over indices at the end are ignored.
        input.triangleCount = count / 3;
        input.indices32 = reinterpret_cast<const uint32_t*>(indices);
        Stripifier stripifier;
        StripifierResult result;
        if (!stripifier.Init(input) || !stripifier.Compute(result) || result.stripCount != 1)
            return false;
        // Copied out because the result's memory goes away with the local Stripifier. Swapping
        // last leaves out untouched on failure.
        std::vector<int32_t> strip(result.vertices, result.vertices + result.lengths[0]);
        out.swap(strip);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
