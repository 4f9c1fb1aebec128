/*
 * Packs a mesh's channels into bit streams and rebuilds them. Both directions must agree on the
 * stream layouts: UV0 precedes UV1 in one stream, unit vectors travel as x and y plus sign bits,
 * and skin weights form a variable-length sequence that the reader can follow only from the start.
 * Decompress works in two phases: it checks headers, item counts, skin and indices first, and
 * writes to the mesh only after the last check has passed. A channel whose stream holds no items
 * is not touched, so the mesh keeps what it had there.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// Channels are handed to the packer as a pointer to the first element's x and a float count, so
// padding inside these types would shift each later component.
static_assert(sizeof(Vector3f) == 3 * sizeof(float), "positions are packed as runs of floats");
static_assert(sizeof(Vector2f) == 2 * sizeof(float), "UVs are packed as runs of floats");
static_assert(sizeof(Matrix4x4f) == 16 * sizeof(float), "bind poses are packed as runs of floats");

namespace
{

// Skin weights are stored in steps of 1/31.
const int kWeightSteps = 31;

// Decompression refuses counts past these instead of allocating whatever a damaged record
// claims. Items of 0 bits (all values equal) take no bytes at all, so their count gets the lower
// limit, still far above the UV items of the largest mesh (4 per vertex, 65000 vertices); the
// count of other streams is also bounded by their data.
const uint32_t kMaxStreamItems = 1u << 26;
const uint32_t kMaxZeroBitStreamItems = 1u << 20;

// Bits stored per float for each lossy channel.
struct CompressionBitSizes
{
    int positions, uvs, normals, tangents;
};

// Levels 1, 2 and 3 share one set of sizes, so choosing between them changes nothing here.
CompressionBitSizes BitSizesForLevel(int compression)
{
    if (compression >= 1 && compression <= 3)
        return {20, 16, 8, 8};
    return {0, 0, 0, 0};
}

// trunc(weight * 31), kept within 0..31 (NaN and negative weights give 0).
uint32_t WeightToSteps(float weight)
{
    // Half a weight gives 0.5 * 31 = 15.5 and is stored as 15. The fraction lost here is made up
    // by the last influence of the vertex, see AppendVertexWeights.
    float steps = weight * float(kWeightSteps);
    // Written as a negated comparison because comparing NaN with anything is false; the plain form
    // steps <= 0 would let NaN through to the integer cast.
    if (!(steps > 0.0f))
        return 0;
    if (steps >= float(kWeightSteps))
        return kWeightSteps;
    return uint32_t(steps);
}

// A channel that is neither empty nor one element per vertex cannot be packed by vertex.
template<class Channel>
bool ChannelFits(const Mesh& mesh, const Channel& channel, size_t vertexCount, const char* name)
{
    // True means at least one element and exactly one per vertex, so callers may take the address
    // of element 0. An empty channel gives false without a message, since it is simply absent.
    if (channel.empty() || channel.size() == vertexCount)
        return !channel.empty();
    ErrorStringObject(Format("Mesh compression drops the %s channel: it holds %zu elements for %zu vertices", name,
                             channel.size(), vertexCount),
                      mesh.GetInstanceID());
    return false;
}

// Rebuilds z of a unit vector from x and y and the sign; x and y are normalised when they
// already exceed unit length.
Vector3f DecodeUnitVector(float x, float y, bool positiveZ)
{
    // With x = 0.6 and y = 0 this leaves 0.64, so z is 0.8. Rounded inputs such as 0.8 and 0.61
    // give -0.0121, where a square root would be NaN; z then stays 0 and x, y are scaled back to
    // unit length.
    float zSquared = 1.0f - x * x - y * y;
    Vector3f v(x, y, 0.0f);
    if (zSquared < 0.0f)
        v = Normalize(v);
    else
        v.z = std::sqrt(zSquared);
    if (!positiveZ)
        v.z = -v.z;
    return v;
}

// Appends one vertex to the two shared streams. A vertex takes one to three weights, and its steps
// add up to at least 31 unless a fourth bone follows; that sum is the only mark of where a vertex
// ends, so DecodeWeights depends on it exactly.
void AppendVertexWeights(const BoneInfluence& influence, std::vector<uint32_t>& weights, std::vector<uint32_t>& bones)
{
    // Finds the highest slot in use. Zero weights below it are still written, because the slot
    // number is implied by the position in the stream.
    int last = 0;
    for (int j = 3; j >= 1; j--)
    {
        if (influence.weight[j] != 0.0f)
        {
            last = j;
            break;
        }
    }
    uint32_t sum = 0;
    int m = 0;
    // Stops early once 31 steps are reached, since the reader stops there too and would take
    // anything more for the next vertex.
    for (; m <= 2 && m <= last && sum < uint32_t(kWeightSteps); m++)
    {
        uint32_t steps = WeightToSteps(influence.weight[m]);
        weights.push_back(steps);
        bones.push_back(uint32_t(influence.boneIndex[m]));
        sum += steps;
    }
    // The sum already ends the vertex, so neither a remainder nor a fourth bone may follow.
    if (sum >= uint32_t(kWeightSteps))
        return;
    // Weights 0.4, 0.3, 0.2, 0.1 become 12, 9 and 6, sum 27; only the fourth bone is written and
    // the reader derives 4/31 for it. Weights 0.6 and 0.4 become 18 and 12, sum 30, so the missing
    // step goes to the last one, giving 18 and 13.
    if (m == 3)
        bones.push_back(uint32_t(influence.boneIndex[3])); // the fourth weight is implied
    else
        weights.back() += uint32_t(kWeightSteps) - sum;
}

// Rebuilds vertexCount influences; false when the weight or bone index stream runs out.
bool DecodeWeights(const std::vector<uint32_t>& weights, const std::vector<uint32_t>& bones, size_t vertexCount,
                   dynamic_array<BoneInfluence>& skin)
{
    // The result is sized up front, so on failure it is left partly filled; the caller must
    // discard it.
    skin.resize_initialized(vertexCount);
    size_t nextWeight = 0, nextBone = 0;
    for (size_t vertex = 0; vertex < vertexCount; vertex++)
    {
        BoneInfluence& influence = skin[vertex];
        uint32_t sum = 0;
        int slot = 0;
        for (;;)
        {
            // Tested before each pair, as a damaged stream may end in the middle of a vertex.
            if (nextWeight >= weights.size() || nextBone >= bones.size())
                return false;
            uint32_t steps = weights[nextWeight++];
            influence.weight[slot] = float(steps) / float(kWeightSteps);
            influence.boneIndex[slot] = int32_t(bones[nextBone++]);
            sum += steps;
            slot++;
            // This test has to come before the one for slot 3: three weights that already reach 31
            // have no fourth bone in the stream, and reading one would shift the bones of the
            // vertices after it.
            if (sum >= uint32_t(kWeightSteps))
            {
                // The unused slots are cleared so that the influence is complete whatever the
                // number of stored weights.
                for (; slot < 4; slot++)
                {
                    influence.weight[slot] = 0.0f;
                    influence.boneIndex[slot] = 0;
                }
                break;
            }
            // Three weights below 31 steps mean that a fourth bone index follows without a weight
            // of its own; its weight is whatever is missing to 31.
            if (slot == 3)
            {
                if (nextBone >= bones.size())
                    return false;
                influence.weight[3] = float(uint32_t(kWeightSteps) - sum) / float(kWeightSteps);
                influence.boneIndex[3] = int32_t(bones[nextBone++]);
                break;
            }
        }
    }
    return true;
}

} // namespace

// --- Compression ----------------------------------------------------------------------------

void CompressedMesh::Compress(Mesh& mesh, int compression)
{
    const CompressionBitSizes bits = BitSizesForLevel(compression);
    const dynamic_array<Vector3f>& vertices = mesh.GetVertices();
    const size_t n = vertices.size();

    // An empty array has no element 0 to point at, hence the null pointer with a count of 0.
    m_Vertices.PackFloats(n != 0 ? &vertices[0].x : nullptr, 3 * n, bits.positions, false);

    const Mesh::IndexBuffer& indexBuffer = mesh.GetIndexBuffer();
    // The mesh keeps its indices as raw bytes, two or four per index. The width is not recorded in
    // the stream: Decompress takes it from the mesh it writes to, so that flag must be set there
    // beforehand.
    if (mesh.GetUse16BitIndices())
    {
        std::vector<uint16_t> indices(indexBuffer.size() / 2);
        if (!indices.empty())
            memcpy(indices.data(), indexBuffer.data(), indices.size() * 2);
        m_Triangles.PackInts(indices.data(), indices.size());
    }
    else
    {
        std::vector<uint32_t> indices(indexBuffer.size() / 4);
        if (!indices.empty())
            memcpy(indices.data(), indexBuffer.data(), indices.size() * 4);
        m_Triangles.PackInts(indices.data(), indices.size());
    }

    const dynamic_array<Vector2f>& uv = mesh.GetUV();
    const dynamic_array<Vector2f>& uv1 = mesh.GetUV1();
    // The UV stream tells its sets apart only by its item count, so UV1 alone would be read back
    // as UV0.
    if (uv.empty() && !uv1.empty())
    {
        ErrorStringObject("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. "
                          "UVs will be dropped.",
                          mesh.GetInstanceID());
    }
    else if (ChannelFits(mesh, uv, n, "UV"))
    {
        // The sets are stored one after the other, not interleaved: for 100 vertices UV0 takes
        // floats 0 to 199 and UV1 floats 200 to 399.
        std::vector<float> floats(&uv[0].x, &uv[0].x + 2 * n);
        if (ChannelFits(mesh, uv1, n, "UV1"))
            floats.insert(floats.end(), &uv1[0].x, &uv1[0].x + 2 * n);
        m_UV.PackFloats(floats.data(), floats.size(), bits.uvs, true);
    }

    const dynamic_array<Vector3f>& normals = mesh.GetNormals();
    if (ChannelFits(mesh, normals, n, "normal"))
    {
        std::vector<float> xy(2 * n);
        std::vector<uint32_t> signs(n);
        for (size_t i = 0; i < n; i++)
        {
            xy[2 * i] = normals[i].x;
            xy[2 * i + 1] = normals[i].y;
            // A z of exactly 0 counts as negative, which only affects the sign of the zero after
            // decoding.
            signs[i] = normals[i].z > 0.0f ? 1 : 0;
        }
        m_Normals.PackFloats(xy.data(), xy.size(), bits.normals, false);
        m_NormalSigns.PackInts(signs.data(), signs.size());
    }

    const dynamic_array<Vector4f>& tangents = mesh.GetTangents();
    if (ChannelFits(mesh, tangents, n, "tangent"))
    {
        std::vector<float> xy(2 * n);
        // Two signs per vertex: even entries hold the sign of z, odd ones that of w. Only the sign
        // of w survives, so w comes back as 1 or -1.
        std::vector<uint32_t> signs(2 * n);
        for (size_t i = 0; i < n; i++)
        {
            xy[2 * i] = tangents[i].x;
            xy[2 * i + 1] = tangents[i].y;
            signs[2 * i] = tangents[i].z > 0.0f ? 1 : 0;
            signs[2 * i + 1] = tangents[i].w > 0.0f ? 1 : 0;
        }
        m_Tangents.PackFloats(xy.data(), xy.size(), bits.tangents, false);
        m_TangentSigns.PackInts(signs.data(), signs.size());
    }

    const dynamic_array<BoneInfluence>& skin = mesh.GetSkin();
    if (ChannelFits(mesh, skin, n, "skin"))
    {
        std::vector<uint32_t> weights, bones;
        // A starting estimate only; a vertex can need up to three weights and four bones.
        weights.reserve(2 * n);
        bones.reserve(2 * n);
        for (size_t i = 0; i < n; i++)
            AppendVertexWeights(skin[i], weights, bones);
        m_Weights.PackInts(weights.data(), weights.size());
        m_BoneIndices.PackInts(bones.data(), bones.size());
    }
    // Bind poses travel uncompressed in the mesh itself.
}

// --- Decompression --------------------------------------------------------------------------

bool CompressedMesh::Decompress(Mesh& mesh)
{
    const InstanceID meshID = mesh.GetInstanceID();
    // Logs the reason and returns false, so a check can refuse and leave in one statement.
    auto refuse = [&](const std::string& reason) {
        ErrorStringObject(Format("Failed to decompress mesh '%s': %s", mesh.GetName(), reason.c_str()), meshID);
        return false;
    };

    // Every stream's header must fit its data before anything is read.
    struct Stream
    {
        const char* name;
        uint32_t numItems;
        uint32_t bitSize;
        size_t byteCount;
    };
    const Stream streams[] = {
        {"m_Vertices", m_Vertices.m_NumItems, m_Vertices.m_BitSize, m_Vertices.m_Data.size()},
        {"m_UV", m_UV.m_NumItems, m_UV.m_BitSize, m_UV.m_Data.size()},
        {"m_BindPoses", m_BindPoses.m_NumItems, m_BindPoses.m_BitSize, m_BindPoses.m_Data.size()},
        {"m_Normals", m_Normals.m_NumItems, m_Normals.m_BitSize, m_Normals.m_Data.size()},
        {"m_Tangents", m_Tangents.m_NumItems, m_Tangents.m_BitSize, m_Tangents.m_Data.size()},
        {"m_Weights", m_Weights.m_NumItems, m_Weights.m_BitSize, m_Weights.m_Data.size()},
        {"m_NormalSigns", m_NormalSigns.m_NumItems, m_NormalSigns.m_BitSize, m_NormalSigns.m_Data.size()},
        {"m_TangentSigns", m_TangentSigns.m_NumItems, m_TangentSigns.m_BitSize, m_TangentSigns.m_Data.size()},
        {"m_BoneIndices", m_BoneIndices.m_NumItems, m_BoneIndices.m_BitSize, m_BoneIndices.m_Data.size()},
        {"m_Triangles", m_Triangles.m_NumItems, m_Triangles.m_BitSize, m_Triangles.m_Data.size()},
    };
    for (const Stream& s : streams)
    {
        // The bit size and item count are bounded before the byte count is computed, which keeps
        // their product at 2^31 bits or less.
        if (s.bitSize > 32)
            return refuse(Format("stream %s has a bit size of %u", s.name, s.bitSize));
        const uint32_t maxItems = s.bitSize == 0 ? kMaxZeroBitStreamItems : kMaxStreamItems;
        if (s.numItems > maxItems)
            return refuse(Format("stream %s holds %u items, more than %u", s.name, s.numItems, maxItems));
        if (s.byteCount < PackedBitVectorByteCount(s.numItems, s.bitSize))
            return refuse(Format("stream %s holds %zu bytes, too few for %u items of %u bits", s.name, s.byteCount,
                                 s.numItems, s.bitSize));
    }

    // Every per-vertex stream must cover the vertex count that m_Vertices gives.
    if (m_Vertices.m_NumItems % 3 != 0)
        return refuse(Format("stream m_Vertices holds %u items, not a multiple of 3", m_Vertices.m_NumItems));
    const size_t n = m_Vertices.m_NumItems / 3;
    // Logs by itself, so callers just return false. Surplus items are accepted: 100 vertices need
    // 200 UV items, and a stream of 400 also passes and is then read as two sets.
    auto covers = [&](const char* name, uint32_t items, size_t perVertex) -> bool {
        if (items >= perVertex * n)
            return true;
        refuse(Format("stream %s holds %u items; %zu vertices need %zu", name, items, n, perVertex * n));
        return false;
    };
    if (m_UV.m_NumItems != 0 && !covers("m_UV", m_UV.m_NumItems, 2))
        return false;
    if (m_Normals.m_NumItems != 0 &&
        (!covers("m_Normals", m_Normals.m_NumItems, 2) || !covers("m_NormalSigns", m_NormalSigns.m_NumItems, 1)))
        return false;
    if (m_Tangents.m_NumItems != 0 &&
        (!covers("m_Tangents", m_Tangents.m_NumItems, 2) || !covers("m_TangentSigns", m_TangentSigns.m_NumItems, 2)))
        return false;

    // Skin and indices are rebuilt aside and checked before the mesh is touched.
    dynamic_array<BoneInfluence> skin;
    const bool hasSkin = m_Weights.m_NumItems != 0;
    if (hasSkin)
    {
        // The two streams have separate lengths, because a vertex with four influences stores
        // three weights but four bones.
        std::vector<uint32_t> weights(m_Weights.m_NumItems), bones(m_BoneIndices.m_NumItems);
        m_Weights.UnpackInts(weights.data());
        m_BoneIndices.UnpackInts(bones.data());
        if (!DecodeWeights(weights, bones, n, skin))
            return refuse(Format("the skin weights or bone indices run out before the %zu vertices", n));
    }

    const bool use16Bit = mesh.GetUse16BitIndices();
    const size_t indexCount = m_Triangles.m_NumItems;
    std::vector<uint32_t> indices(indexCount);
    m_Triangles.UnpackInts(indices.data());
    // With 16-bit indices a value must also fit the narrower type, or 65536 would be written as 0.
    for (uint32_t index : indices)
    {
        if (index >= n || (use16Bit && index > 0xFFFF))
            return refuse(Format("triangle index %u is out of range of the %zu vertices", index, n));
    }

    // Everything is known to fit: write the mesh.
    Mesh::IndexBuffer& indexBuffer = mesh.GetIndexBuffer();
    indexBuffer.resize_uninitialized(indexCount * (use16Bit ? 2 : 4));
    if (use16Bit)
    {
        for (size_t i = 0; i < indexCount; i++)
        {
            uint16_t index = uint16_t(indices[i]);
            memcpy(indexBuffer.data() + 2 * i, &index, 2);
        }
    }
    else if (indexCount != 0)
        memcpy(indexBuffer.data(), indices.data(), indexCount * 4);
    // Releases the temporary index list before the vertex channels are allocated.
    indices = std::vector<uint32_t>();

    dynamic_array<Vector3f>& vertices = mesh.GetVertices();
    vertices.resize_initialized(n);
    if (n != 0)
        m_Vertices.UnpackFloats(&vertices[0].x, 0, int64_t(3 * n));

    if (m_UV.m_NumItems != 0)
    {
        // Only exactly four floats per vertex mean a second set; with any other accepted count
        // just the first 2 * n floats are used.
        const bool hasUV1 = m_UV.m_NumItems == 4 * n;
        std::vector<float> floats(hasUV1 ? 4 * n : 2 * n);
        m_UV.UnpackFloats(floats.data(), 0, int64_t(floats.size()));
        dynamic_array<Vector2f>& uv = mesh.GetUV();
        uv.resize_initialized(n);
        if (n != 0)
            memcpy(&uv[0].x, floats.data(), 2 * n * sizeof(float));
        if (hasUV1)
        {
            dynamic_array<Vector2f>& uv1 = mesh.GetUV1();
            uv1.resize_initialized(n);
            if (n != 0)
                memcpy(&uv1[0].x, floats.data() + 2 * n, 2 * n * sizeof(float));
        }
    }

    if (m_BindPoses.m_NumItems != 0)
    {
        // Sixteen floats make one matrix and a trailing partial one is dropped: 40 items give 2
        // poses. Compress does not fill this stream, so its records leave the mesh's bind poses
        // alone.
        const size_t poseCount = m_BindPoses.m_NumItems / 16;
        dynamic_array<Matrix4x4f>& bindPoses = mesh.GetBindposes();
        bindPoses.resize_initialized(poseCount);
        if (poseCount != 0)
            m_BindPoses.UnpackFloats(bindPoses[0].GetPtr(), 0, int64_t(16 * poseCount));
    }

    if (m_Normals.m_NumItems != 0)
    {
        std::vector<float> xy(2 * n);
        // Sized by the stream and not by n, because UnpackInts takes no count and unpacks the
        // whole stream, which may be longer than needed.
        std::vector<uint32_t> signs(m_NormalSigns.m_NumItems);
        m_Normals.UnpackFloats(xy.data(), 0, int64_t(xy.size()));
        m_NormalSigns.UnpackInts(signs.data());
        dynamic_array<Vector3f>& normals = mesh.GetNormals();
        normals.resize_initialized(n);
        for (size_t i = 0; i < n; i++)
            normals[i] = DecodeUnitVector(xy[2 * i], xy[2 * i + 1], signs[i] != 0);
    }

    if (m_Tangents.m_NumItems != 0)
    {
        std::vector<float> xy(2 * n);
        std::vector<uint32_t> signs(m_TangentSigns.m_NumItems);
        m_Tangents.UnpackFloats(xy.data(), 0, int64_t(xy.size()));
        m_TangentSigns.UnpackInts(signs.data());
        dynamic_array<Vector4f>& tangents = mesh.GetTangents();
        tangents.resize_initialized(n);
        for (size_t i = 0; i < n; i++)
        {
            Vector3f t = DecodeUnitVector(xy[2 * i], xy[2 * i + 1], signs[2 * i] != 0);
            tangents[i] = Vector4f(t.x, t.y, t.z, signs[2 * i + 1] != 0 ? 1.0f : -1.0f);
        }
    }

    if (hasSkin)
    {
        // Copies the influences that were decoded and checked before the mesh was touched.
        mesh.GetSkin().assign(skin.begin(), skin.end());
        mesh.ClearSkinCaches();
    }
    return true;
}
