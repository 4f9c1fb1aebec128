/*
 * Combines the inputs in several passes that walk the same list in the same order. The first pass
 * checks the inputs and totals their sizes; only then is the output cleared and its arrays sized
 * from those totals. The vertex pass and the index pass each keep a running base, the vertex count
 * of the inputs before, and must advance it alike or indices would land in another input's block.
 * Whether all inputs are strips is settled early and picks the index path: strips are copied and,
 * when merging, bridged, otherwise triangle lists gathered beforehand are appended.
 */
#include "Runtime/Filters/Mesh/MeshCombiner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/TriangleStrips.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
const char kMeshCombinerLogSource[] = "Runtime/Filters/Mesh/MeshCombiner";
// 16-bit indices reach this many vertices.
constexpr size_t kMaxCombinedVertices = 65536;

void CombineError(const std::string& message)
{
    // The logged line is the one inside this helper, not the caller's, so the message text has to
    // tell the refusals apart.
    DebugStringToFile(message, 0, kMeshCombinerLogSource, __LINE__, kLogModeError, 0);
}

// Needs a non-null mesh; both callers test for that first.
bool SubMeshInRange(const MeshCombineInput& input)
{
    return input.subMeshIndex >= 0 && unsigned(input.subMeshIndex) < input.mesh->GetSubMeshCount();
}

// The indices of a strip sub-mesh as stored, cut to what the buffer holds.
std::vector<uint32_t> ReadStrip(const Mesh& mesh, unsigned subMesh)
{
    const SubMesh& sub = mesh.GetSubMesh(subMesh);
    const Mesh::IndexBuffer& buffer = mesh.GetIndexBuffer();
    const size_t indexSize = size_t(mesh.GetIndexSize());
    // A start at or past the end gives zero, where the unsigned subtraction would wrap. With a
    // buffer of 100 bytes, a start at 92 and 2-byte indices, 4 indices are available, so a stored
    // count of 10 is cut to 4.
    const size_t available = sub.firstByte < buffer.size() ? (buffer.size() - sub.firstByte) / indexSize : 0;
    std::vector<uint32_t> strip(std::min<size_t>(sub.indexCount, available));
    for (size_t i = 0; i < strip.size(); i++)
    {
        // The sub-mesh starts at a byte offset, so the values are copied out with memcpy; reading
        // through a cast pointer would depend on the alignment of that address.
        if (indexSize == 2)
        {
            uint16_t v;
            memcpy(&v, buffer.data() + sub.firstByte + i * 2, 2);
            strip[i] = v;
        }
        else
            memcpy(&strip[i], buffer.data() + sub.firstByte + i * 4, 4);
    }
    return strip;
}

// The 3x3 part of the matrix with each column scaled to unit length (a zero column stays zero).
Matrix3x3f WithoutScale(const Matrix4x4f& matrix)
{
    Matrix3x3f m = Matrix3x3f::FromMatrix4x4(matrix);
    for (int c = 0; c < 3; c++)
    {
        // Dividing a column by its own length removes the scale on that axis and keeps its
        // direction, mirroring included. A column (0, -3, 0) has length 3 and becomes (0, -1, 0).
        const float length = std::sqrt(m.Get(0, c) * m.Get(0, c) + m.Get(1, c) * m.Get(1, c) + m.Get(2, c) * m.Get(2, c));
        if (length > 0.0f)
            for (int r = 0; r < 3; r++)
                m.Get(r, c) /= length;
    }
    return m;
}

// An array is used only when it has exactly one entry per vertex. An empty or mismatched one is
// replaced by the fill value over the whole block, which matters because the output arrays are
// sized without being initialized. The output must already reach base + count.
template<class T>
void CopyOrFill(dynamic_array<T>& out, size_t base, const dynamic_array<T>& in, size_t count, const T& fill)
{
    if (in.size() == count)
        std::copy(in.begin(), in.end(), out.begin() + base);
    else
        std::fill(out.begin() + base, out.begin() + base + count, fill);
}
} // namespace

// Null meshes are skipped in each pass. When there is nothing else in the list, the output is
// still cleared and the result is true.
bool CombineMeshes(const std::vector<MeshCombineInput>& inputs, Mesh& output, bool mergeSubMeshes, bool useMatrices)
{
    // Checks and totals; nothing is touched before they pass.
    bool hasNormals = false, hasTangents = false, hasUV = false, hasUV1 = false, hasColors = false, hasSkin = false;
    // joinedStripLength is the length of the merged strip, with the bridging indices between
    // strips included.
    size_t vertexCount = 0, inputCount = 0, collisionCount = 0, bindPoseCount = 0, joinedStripLength = 0;
    bool allStrips = true;
    for (const MeshCombineInput& input : inputs)
    {
        const Mesh* mesh = input.mesh;
        if (mesh == nullptr)
            continue;
        // The output is cleared before vertices are read, so a mesh used on both sides would lose
        // its data first.
        if (mesh == &output)
        {
            CombineError("Output mesh can't be the same as one of the input meshes!");
            return false;
        }
        // One input with a channel is enough to give it to the output; inputs lacking it get a
        // fill value in the vertex pass.
        hasNormals |= !mesh->GetNormals().empty();
        hasTangents |= !mesh->GetTangents().empty();
        hasUV |= !mesh->GetUV().empty();
        hasUV1 |= !mesh->GetUV1().empty();
        hasColors |= !mesh->GetColors().empty();
        // Bone indices point into the bind poses, so skin turns the output into a skinned mesh
        // only when both are there.
        if (!mesh->GetSkin().empty() && !mesh->GetBindposes().empty())
        {
            hasSkin = true;
            bindPoseCount += mesh->GetBindposes().size();
        }
        // The whole vertex array is taken whichever sub-mesh is chosen. Two sub-meshes of the same
        // 100-vertex mesh, given as two inputs, count 200.
        vertexCount += mesh->GetVertexCount();
        inputCount++;
        collisionCount += mesh->GetCollisionTriangles().size();
        // This block stops running after the first input that is not a strip, so later inputs have
        // not had their sub-mesh index checked here; the loop under !allStrips covers them.
        if (allStrips)
        {
            if (!SubMeshInRange(input))
            {
                DebugStringToFile(Format("Submesh index out of range: %d!", input.subMeshIndex), 0, kMeshCombinerLogSource, __LINE__,
                                  kLogModeError, 0);
                return false;
            }
            const SubMesh& sub = mesh->GetSubMesh(unsigned(input.subMeshIndex));
            if (!sub.isTriStrip)
                allStrips = false;
            else if (sub.indexCount > 0)
            {
                // A bridge repeats the last index so far and the first of the next strip. After an
                // odd length a third index is added, so that the next strip starts at an even
                // position and keeps its winding. Strips of 5 and 4 give 5 + 3 + 4 = 12. The index
                // pass must append by the same rule, as the buffer is sized from this.
                if (joinedStripLength != 0)
                    joinedStripLength += (joinedStripLength & 1) ? 3 : 2;
                joinedStripLength += sub.indexCount;
            }
        }
    }
    // Exactly 65536 vertices pass, because the highest index is then 65535, the largest value of a
    // uint16_t.
    if (vertexCount > kMaxCombinedVertices)
    {
        CombineError(Format("Combined mesh would have %u vertices; 16-bit indices reach no more than 65536.", unsigned(vertexCount)));
        return false;
    }

    // Every input's triangle list, when the result is a list.
    std::vector<std::vector<int32_t>> lists;
    size_t indexCount = 0;
    if (!allStrips)
    {
        // Finishes the range checks for the whole list before the first GetSubMeshTriangles call,
        // which takes the index as unsigned.
        for (const MeshCombineInput& input : inputs)
            if (input.mesh != nullptr && !SubMeshInRange(input))
            {
                CombineError("Submesh index out of range!");
                return false;
            }
        // Null inputs keep an empty slot, so the index pass can find each list under the input's
        // own position.
        lists.resize(inputs.size());
        for (size_t i = 0; i < inputs.size(); i++)
            if (inputs[i].mesh != nullptr)
            {
                inputs[i].mesh->GetSubMeshTriangles(lists[i], unsigned(inputs[i].subMeshIndex));
                indexCount += lists[i].size();
            }
    }
    else
    {
        // Separate strip sub-meshes are packed one after another; only a merged strip is joined.
        if (!mergeSubMeshes)
        {
            // Starts again without bridges: strips of 5 and 4 take 9 indices when packed, not 12.
            joinedStripLength = 0;
            for (const MeshCombineInput& input : inputs)
                if (input.mesh != nullptr)
                    joinedStripLength += input.mesh->GetSubMesh(unsigned(input.subMeshIndex)).indexCount;
        }
        indexCount = joinedStripLength;
    }

    // The output's shape.
    output.Clear();
    // Has to agree with the buffer below, which is sized and written at two bytes per index.
    output.SetUse16BitIndices(true);
    // When merging, element 0 is written without a resize, so this relies on Clear leaving one
    // sub-mesh in place.
    Mesh::SubMeshContainer& subMeshes = output.GetSubMeshes();
    if (mergeSubMeshes)
        subMeshes[0].firstByte = 0;
    else
        subMeshes.resize_initialized(inputCount);
    output.GetVertices().resize_uninitialized(vertexCount);
    output.GetCollisionTriangles().resize_uninitialized(collisionCount);
    if (mergeSubMeshes)
    {
        SubMesh& sub = subMeshes[0];
        sub.indexCount = uint32_t(indexCount);
        sub.isTriStrip = allStrips ? 1 : 0;
        // A list's triangle count follows from its length. A strip's depends on which triangles
        // are degenerate, so it is counted at the end, once the indices are written.
        if (!allStrips)
        {
            sub.triangleCount = uint32_t(indexCount / 3);
            sub.firstVertex = 0;
            sub.vertexCount = uint32_t(vertexCount);
        }
    }
    output.GetIndexBuffer().resize_uninitialized(indexCount * 2);
    if (hasNormals)
        output.GetNormals().resize_uninitialized(vertexCount);
    if (hasTangents)
        output.GetTangents().resize_uninitialized(vertexCount);
    if (hasUV)
        output.GetUV().resize_uninitialized(vertexCount);
    if (hasUV1)
        output.GetUV1().resize_uninitialized(vertexCount);
    if (hasColors)
        output.GetColors().resize_uninitialized(vertexCount);
    if (hasSkin)
        output.GetSkin().resize_uninitialized(vertexCount);
    // Reserved but kept empty, because its growing size serves as the bone offset of the next
    // input.
    output.GetBindposes().resize_uninitialized(0);
    output.GetBindposes().reserve(bindPoseCount);

    // Vertex data, each input's block starting at its base.
    size_t base = 0;
    for (const MeshCombineInput& input : inputs)
    {
        const Mesh* mesh = input.mesh;
        if (mesh == nullptr)
            continue;
        const size_t count = mesh->GetVertexCount();
        if (useMatrices)
            TransformPointsAffine(input.transform, mesh->GetVertices().data(), output.GetVertices().data() + base, count);
        else
            std::copy(mesh->GetVertices().begin(), mesh->GetVertices().end(), output.GetVertices().begin() + base);
        // Directions take no translation and should not change length with the scale, hence this
        // matrix for normals and tangents instead of the full transform.
        const Matrix3x3f rotation = WithoutScale(input.transform);
        if (hasNormals)
        {
            const dynamic_array<Vector3f>& normals = mesh->GetNormals();
            if (normals.size() == count && useMatrices)
                for (size_t i = 0; i < count; i++)
                    output.GetNormals()[base + i] = rotation.MultiplyVector3(normals[i]);
            else
                CopyOrFill(output.GetNormals(), base, normals, count, Vector3f(0, 1, 0));
        }
        if (hasTangents)
        {
            const dynamic_array<Vector4f>& tangents = mesh->GetTangents();
            if (tangents.size() == count && useMatrices)
                for (size_t i = 0; i < count; i++)
                {
                    // Only x, y and z are a direction to turn; w is carried over unchanged.
                    const Vector4f& t = tangents[i];
                    const Vector3f d = rotation.MultiplyVector3(Vector3f(t.x, t.y, t.z));
                    output.GetTangents()[base + i] = Vector4f(d.x, d.y, d.z, t.w);
                }
            else
                CopyOrFill(output.GetTangents(), base, tangents, count, Vector4f(1, 0, 0, 1));
        }
        if (hasUV)
            CopyOrFill(output.GetUV(), base, mesh->GetUV(), count, Vector2f(0, 0));
        if (hasUV1)
            CopyOrFill(output.GetUV1(), base, mesh->GetUV1(), count, Vector2f(0, 0));
        if (hasColors)
            CopyOrFill(output.GetColors(), base, mesh->GetColors(), count, Color32(255, 255, 255, 255));
        if (hasSkin)
        {
            const dynamic_array<BoneInfluence>& skin = mesh->GetSkin();
            // Read before this input's own poses are pushed. After an input with 20 poses the
            // offset is 20, so bone 3 of this one becomes bone 23.
            const int32_t offset = int32_t(output.GetBindposes().size());
            for (size_t i = 0; i < count; i++)
            {
                BoneInfluence influence;
                // Without one influence per vertex, the vertices get a default BoneInfluence and
                // no offset.
                if (skin.size() == count)
                {
                    influence = skin[i];
                    for (int k = 0; k < 4; k++)
                        influence.boneIndex[k] += offset;
                }
                output.GetSkin()[base + i] = influence;
            }
            // Only the inputs counted above bring their bind poses, so the array holds exactly
            // the total it was sized for.
            if (!skin.empty() && !mesh->GetBindposes().empty())
                for (const Matrix4x4f& pose : mesh->GetBindposes())
                    output.GetBindposes().push_back(pose);
        }
        base += count;
    }

    // Indices, 16-bit, each input's offset by its base; then the collision triangles.
    uint8_t* indexBytes = output.GetIndexBuffer().data();
    // Counts indices, not bytes; append and the sub-mesh offsets multiply it by 2.
    size_t position = 0;
    // The narrowing loses nothing as long as an input's indices stay below its vertex count, since
    // the sum with the base is then below 65536.
    auto append = [&](uint32_t index) {
        const uint16_t value = uint16_t(index);
        memcpy(indexBytes + position * 2, &value, 2);
        position++;
    };
    uint16_t lastWritten = 0;
    base = 0;
    size_t record = 0;
    int32_t collisionVertexCount = 0;
    size_t collisionPosition = 0;
    for (size_t i = 0; i < inputs.size(); i++)
    {
        const Mesh* mesh = inputs[i].mesh;
        if (mesh == nullptr)
            continue;
        const uint32_t b = uint32_t(base);
        const unsigned subMesh = unsigned(inputs[i].subMeshIndex);
        if (allStrips)
        {
            const std::vector<uint32_t> strip = ReadStrip(*mesh, subMesh);
            if (!strip.empty() && position > 0 && mergeSubMeshes)
            {
                // Parity is taken before append moves the position. After the strip 0 1 2 3 4, a
                // strip starting at 5 is preceded by 4 5 5 and begins at position 8. The triangles
                // across the bridge repeat an index, so they cover no area.
                const bool odd = (position & 1) != 0;
                append(lastWritten);
                append(strip[0] + b);
                if (odd)
                    append(strip[0] + b);
            }
            if (!mergeSubMeshes)
            {
                // Advances only for inputs with a mesh, so null ones leave no gap in the
                // sub-meshes.
                SubMesh& sub = subMeshes[record++];
                sub.firstByte = uint32_t(position * 2);
                sub.indexCount = uint32_t(strip.size());
                sub.isTriStrip = 1;
                // Counting on the input's own indices is enough: adding the same base to all of
                // them doesn't change which ones are equal.
                sub.triangleCount = CountNonDegenerateStripTriangles32(strip.data(), strip.size());
                sub.firstVertex = b;
                sub.vertexCount = mesh->GetVertexCount();
            }
            for (uint32_t index : strip)
                append(index + b);
        }
        else
        {
            const std::vector<int32_t>& list = lists[i];
            if (!mergeSubMeshes)
            {
                SubMesh& sub = subMeshes[record++];
                // With 12 indices already written, this sub-mesh starts at byte 24.
                sub.firstByte = uint32_t(position * 2);
                sub.indexCount = uint32_t(list.size());
                sub.isTriStrip = 0;
                sub.triangleCount = uint32_t(list.size() / 3);
                sub.firstVertex = b;
                sub.vertexCount = mesh->GetVertexCount();
            }
            for (int32_t index : list)
                append(uint32_t(index) + b);
        }
        // Read back from the buffer, so an empty strip leaves the earlier last index in place for
        // the next bridge.
        if (position > 0)
            memcpy(&lastWritten, indexBytes + (position - 1) * 2, 2);
        // Like the vertices, the collision triangles come from the whole mesh and not just from
        // the chosen sub-mesh.
        for (uint32_t entry : mesh->GetCollisionTriangles())
        {
            output.GetCollisionTriangles()[collisionPosition++] = entry + b;
            // One more than the highest index so far: entry 9 with base 100 gives 110. The sum is
            // made in 64 bits and capped, so the cast to int32_t cannot overflow.
            collisionVertexCount = std::max(collisionVertexCount, int32_t(std::min<uint64_t>(uint64_t(entry) + b + 1, INT32_MAX)));
        }
        base += mesh->GetVertexCount();
    }
    output.SetCollisionVertexCount(collisionVertexCount);
    output.ClearSkinCaches();

    if (allStrips && mergeSubMeshes)
    {
        // The raw index bytes are copied into a real uint16_t array for the count, which leaves
        // out the bridging triangles.
        std::vector<uint16_t> joined(position);
        if (position > 0)
            memcpy(joined.data(), indexBytes, position * 2);
        subMeshes[0].triangleCount = CountNonDegenerateStripTriangles(joined.data(), joined.size());
        subMeshes[0].vertexCount = uint32_t(vertexCount);
    }
    // Comes after both passes, since the bounds need the finished vertices.
    output.SetChannelsDirty(true, true);
    output.RecalculateBounds();
    return true;
}
