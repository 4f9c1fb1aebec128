/*
 * Copies small meshes into one batch and owns the scratch memory offered for that work.
 * AppendMeshToBatch drives a merge: it fetches both data sources from the VBO, writes the indices,
 * then has GatherBatchChannels locate the channels and TransformBatchVertices interleave them. The
 * cursors in BatchOutput move only after both halves succeed, which is how a refused mesh is
 * undone. Both index appenders share one range check, one count and one writer, so the space
 * reserved and the space filled follow the same rules.
 */
#include "Runtime/GfxDevice/BatchGeometry.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// ---------------------------------------------------------------------------------------------
// Scratch buffer

namespace
{
// Owns the malloc block. The destructor runs at program exit and releases a buffer that nobody
// freed; after Free the pointer is null, which free() ignores.
struct BatchBufferStorage
{
    void* memory = nullptr;
    size_t size = 0;
    ~BatchBufferStorage() { free(memory); }
};

BatchBufferStorage& GetBatchBufferStorage()
{
    static BatchBufferStorage storage;
    return storage;
}
}

namespace BatchBuffer
{
// Null has two meanings here: the buffer already exists, or malloc failed. Get tells them apart,
// since it returns the existing buffer in the first case and null in the second.
void* Allocate()
{
    BatchBufferStorage& storage = GetBatchBufferStorage();
    if (storage.memory != nullptr)
        return nullptr;
    storage.memory = malloc(kSize);
    // The size stays 0 after a failed malloc, so GetSize never reports room that is not there.
    storage.size = storage.memory != nullptr ? size_t(kSize) : 0;
    return storage.memory;
}

void Free()
{
    BatchBufferStorage& storage = GetBatchBufferStorage();
    free(storage.memory);
    // Clearing the pointer lets Allocate make a new buffer later and keeps the destructor from
    // freeing this one twice.
    storage.memory = nullptr;
    storage.size = 0;
}

void* Get()
{
    return GetBatchBufferStorage().memory;
}

size_t GetSize()
{
    return GetBatchBufferStorage().size;
}
}

// ---------------------------------------------------------------------------------------------
// Indices

namespace
{
// The sub-mesh's indices inside the index data, or null (with an error) when they lie outside.
const uint16_t* GetSubMeshIndices(const VertexBufferData& indexData, const SubMeshRange& subMesh)
{
    // An empty sub-mesh passes whatever its firstByte is, and the result may be null. Callers
    // therefore treat null as a failure only when indexCount is not 0.
    if (subMesh.indexCount == 0)
        return indexData.indices; // nothing is read
    // An odd firstByte would start in the middle of a 16-bit index. The end is summed in 64 bits
    // so that it cannot wrap: with firstByte 12 and indexCount 6 the range ends at 6 + 6 = 12,
    // which 11 available indices refuse and 12 accept.
    if (indexData.indices == nullptr || indexData.indexElementSize != 2 || indexData.indexCount <= 0 ||
        (subMesh.firstByte & 1u) != 0 ||
        uint64_t(subMesh.firstByte / 2) + subMesh.indexCount > uint64_t(indexData.indexCount))
    {
        ErrorStringMsg("Batching: sub-mesh indices (first byte %u, count %u) lie outside the index data (%d indices)",
                       subMesh.firstByte, subMesh.indexCount, indexData.indexCount);
        return nullptr;
    }
    return indexData.indices + subMesh.firstByte / 2;
}

// How many indices appending the sub-mesh writes: its own, the two that join a strip to the
// indices before it, and the repeat after a strip of odd count.
uint32_t CountAppendedIndices(const SubMeshRange& subMesh, bool hasIndicesBefore)
{
    // This must agree exactly with what WriteAppendedIndices writes, because callers reserve or
    // check room with it. A strip of 5 takes 6 indices at the start of a batch and 5 + 2 + 1 = 8
    // after other indices. A strip thus always adds an even number, which keeps the winding of the
    // next one.
    uint32_t count = subMesh.indexCount;
    if (subMesh.isTriStrip && count != 0)
    {
        if (hasIndicesBefore)
            count += 2;
        if (subMesh.indexCount & 1u)
            count += 1;
    }
    return count;
}

// Writes the appended indices; previous is the index before destination when hasIndicesBefore.
void WriteAppendedIndices(const uint16_t* source, const SubMeshRange& subMesh, bool hasIndicesBefore,
                          uint16_t previous, uint16_t offset, uint16_t* destination)
{
    const uint32_t count = subMesh.indexCount;
    if (count == 0)
        return;
    // Repeating the last old index and the first new one makes every triangle across the seam
    // contain a duplicate, so none of them is drawn. After an index 7, the strip 10, 11, 12 is
    // stored as 7, 10, 10, 11, 12, 12.
    if (subMesh.isTriStrip && hasIndicesBefore)
    {
        *destination++ = previous;
        *destination++ = uint16_t(source[0] + offset);
    }
    for (uint32_t i = 0; i < count; i++)
        destination[i] = uint16_t(source[i] + offset);
    // destination has already moved past any joining pair, so destination[count] is the slot right
    // after the strip's own last index.
    if (subMesh.isTriStrip && (count & 1u))
        destination[count] = destination[count - 1];
}
}

int AppendBatchIndices(dynamic_array<uint16_t>& list, const VertexBufferData& indexData, const SubMeshRange& subMesh)
{
    const uint16_t* source = GetSubMeshIndices(indexData, subMesh);
    if (source == nullptr && subMesh.indexCount != 0)
        return 0;
    const bool hasIndicesBefore = !list.empty();
    // The last index is copied out before the resize, after which back() would be one of the new,
    // unset elements.
    const uint16_t previous = hasIndicesBefore ? list.back() : 0;
    const size_t before = list.size();
    // The new elements hold no defined values until WriteAppendedIndices fills them. An empty
    // sub-mesh adds none, yet its vertexCount is still returned.
    list.resize_uninitialized(before + CountAppendedIndices(subMesh, hasIndicesBefore));
    WriteAppendedIndices(source, subMesh, hasIndicesBefore, previous, 0, list.data() + before);
    return int(subMesh.vertexCount);
}

int AppendBatchIndicesWithOffset(const VertexBufferData& indexData, const SubMeshRange& subMesh, int batchNextVertex,
                                 uint16_t* destination, int indicesBefore, int room)
{
    const uint16_t* source = GetSubMeshIndices(indexData, subMesh);
    if (source == nullptr && subMesh.indexCount != 0)
        return 0;
    // The highest index must be at most 65535, so a batch holds up to 65536 vertices: 36 more from
    // vertex 65500 fit, 37 do not. The 64-bit sum keeps a large vertexCount from wrapping past the
    // test.
    if (batchNextVertex < 0 || int64_t(batchNextVertex) + subMesh.vertexCount > 65536)
    {
        ErrorStringMsg("Batching: %u vertices from batch vertex %d do not fit 16-bit indices", subMesh.vertexCount,
                       batchNextVertex);
        return 0;
    }
    const bool hasIndicesBefore = indicesBefore > 0;
    const uint32_t count = CountAppendedIndices(subMesh, hasIndicesBefore);
    // An empty sub-mesh returns before destination is examined, so its 0 is not an error.
    // AppendMeshToBatch tells this 0 from a refusal.
    if (count == 0)
        return 0;
    // The sign of room is tested before the cast, since -1 would otherwise become a huge unsigned
    // value and let any count through.
    if (destination == nullptr || room < 0 || count > uint32_t(room))
    {
        ErrorStringMsg("Batching: %u indices do not fit the %d left in the batch", count, room);
        return 0;
    }
    // The difference may be negative and is kept modulo 65536, which the 16-bit addition undoes.
    // With batchNextVertex 20 and firstVertex 100 the offset is 65456, and source index 103
    // becomes 65559 - 65536 = 23, the fourth vertex of the appended range.
    const uint16_t offset = uint16_t(uint32_t(batchNextVertex) - subMesh.firstVertex);
    WriteAppendedIndices(source, subMesh, hasIndicesBefore, hasIndicesBefore ? destination[-1] : 0, offset,
                         destination);
    return int(count);
}

// ---------------------------------------------------------------------------------------------
// Vertices

bool TransformBatchVertices(const Matrix4x4f& matrix, const void* const sources[kVertexChannelCount],
                            uint32_t channelMask, int vertexCount, void* destination)
{
    channelMask &= kVertexChannelMaskAll;
    // All channels are checked before the first write, and before the vertex count is looked at,
    // so a missing source is refused even for an empty range.
    for (int channel = 0; channel < kVertexChannelCount; channel++)
    {
        if ((channelMask & (1u << channel)) && sources[channel] == nullptr)
        {
            ErrorStringMsg("Batching: vertex channel %d has no source data", channel);
            return false;
        }
    }
    if (vertexCount <= 0)
        return true;

    const bool swapColor = gGraphicsCaps.usesBGRAVertexColors;
    // Pointers of channels outside the mask may be null; the loop below reads a source only when
    // its bit is set.
    const uint8_t* position = static_cast<const uint8_t*>(sources[kVertexChannelPosition]);
    const uint8_t* normal = static_cast<const uint8_t*>(sources[kVertexChannelNormal]);
    const uint8_t* color = static_cast<const uint8_t*>(sources[kVertexChannelColor]);
    const uint8_t* uv0 = static_cast<const uint8_t*>(sources[kVertexChannelTexCoord0]);
    const uint8_t* uv1 = static_cast<const uint8_t*>(sources[kVertexChannelTexCoord1]);
    const uint8_t* tangent = static_cast<const uint8_t*>(sources[kVertexChannelTangent]);
    uint8_t* out = static_cast<uint8_t*>(destination);

    // Sources may be unaligned (they point into packed mesh data), so every field goes through
    // memcpy.
    for (int v = 0; v < vertexCount; v++)
    {
        // The order of these blocks fixes the interleaved layout, and an absent channel takes no
        // space. Position, colour and first texture coordinate give 12 + 4 + 8 = 24 bytes per
        // vertex. The total has to equal VBO::CalculateStride for the same mask, because
        // AppendMeshToBatch advances its cursor by that stride.
        if (channelMask & kVertexChannelMaskPosition)
        {
            float p[3];
            memcpy(p, position + size_t(v) * 12, 12);
            const Vector3f t = matrix.MultiplyPoint3(Vector3f(p));
            // Copying 12 bytes from &t.x relies on x, y and z lying next to each other in
            // Vector3f.
            memcpy(out, &t.x, 12);
            out += 12;
        }
        if (channelMask & kVertexChannelMaskNormal)
        {
            float n[3];
            memcpy(n, normal + size_t(v) * 12, 12);
            const Vector3f t = matrix.MultiplyVector3(Vector3f(n));
            memcpy(out, &t.x, 12);
            out += 12;
        }
        if (channelMask & kVertexChannelMaskColor)
        {
            if (swapColor)
                SwizzleColorBytes(color + size_t(v) * 4, out);
            else
                memcpy(out, color + size_t(v) * 4, 4);
            out += 4;
        }
        if (channelMask & kVertexChannelMaskTexCoord0)
        {
            memcpy(out, uv0 + size_t(v) * 8, 8);
            out += 8;
        }
        if (channelMask & kVertexChannelMaskTexCoord1)
        {
            memcpy(out, uv1 + size_t(v) * 8, 8);
            out += 8;
        }
        if (channelMask & kVertexChannelMaskTangent)
        {
            float tw[4];
            memcpy(tw, tangent + size_t(v) * 16, 16);
            const Vector3f t = matrix.MultiplyVector3(Vector3f(tw));
            const float result[4] = {t.x, t.y, t.z, tw[3]};
            memcpy(out, result, 16);
            out += 16;
        }
    }
    return true;
}

int GatherBatchChannels(const VertexBufferData& vertexData, const SubMeshRange& subMesh, uint32_t requestedChannels,
                        const Matrix4x4f& matrix, void* destination)
{
    requestedChannels &= kVertexChannelMaskAll;
    const void* sources[kVertexChannelCount] = {};
    for (int channel = 0; channel < kVertexChannelCount; channel++)
    {
        const uint32_t bit = 1u << channel;
        if (!(requestedChannels & bit))
            continue;
        if (vertexData.channels[channel] == nullptr)
        {
            ErrorStringMsg("chns: %d req: %d\n", int(bit), int(requestedChannels));
            return 0;
        }
        // Each channel is an array of its own, so the start is found per channel: for firstVertex
        // 10, a 12-byte position begins 120 bytes in. Nothing is read through these pointers until
        // the range check below has passed.
        sources[channel] = static_cast<const uint8_t*>(vertexData.channels[channel]) +
                           size_t(subMesh.firstVertex) * size_t(VBO::GetChannelByteSize(channel));
    }
    if (vertexData.vertexCount < 0 || uint64_t(subMesh.firstVertex) + subMesh.vertexCount > uint64_t(vertexData.vertexCount))
    {
        ErrorStringMsg("Batching: sub-mesh vertices (first %u, count %u) lie outside the vertex data (%d vertices)",
                       subMesh.firstVertex, subMesh.vertexCount, vertexData.vertexCount);
        return 0;
    }
    // TransformBatchVertices takes an int, and a count above this limit would turn negative and
    // pass as nothing to do.
    if (subMesh.vertexCount > 0x7fffffffu ||
        !TransformBatchVertices(matrix, sources, requestedChannels, int(subMesh.vertexCount), destination))
        return 0;
    return int(subMesh.vertexCount);
}

bool AppendMeshToBatch(VBO* vbo, const SubMeshRange& subMesh, const Matrix4x4f& matrix, uint32_t channelMask,
                       BatchOutput& output)
{
    if (vbo == nullptr)
        return false;

    VertexBufferData vertexData;
    VertexBufferData indexData;
    // Both calls are made whatever the first one returns, and both releases at the end run on
    // every path from here on.
    const bool haveVertices = vbo->GetVertexDataSource(vertexData);
    const bool haveIndices = vbo->GetIndexDataSource(indexData);
    bool appended = false;
    if (haveVertices && haveIndices)
    {
        // Everything is checked before anything is written, so a refused mesh leaves the batch
        // as it was.
        channelMask &= kVertexChannelMaskAll;
        // Computed once, so that the room check and the later advance use the same number: 100
        // vertices of stride 24 need 2400 bytes.
        const size_t vertexBytes = size_t(subMesh.vertexCount) * size_t(VBO::CalculateStride(channelMask));
        if (vertexBytes > output.vertexBytesLeft || output.vertices == nullptr)
        {
            ErrorStringMsg("Batching: %u vertices do not fit the %zu bytes left in the batch", subMesh.vertexCount,
                           output.vertexBytesLeft);
        }
        else
        {
            const int indexCount = AppendBatchIndicesWithOffset(indexData, subMesh, output.vertexCount, output.indices,
                                                                output.indexCount, output.indicesLeft);
            // A return of 0 is either a refusal or an empty sub-mesh. Counting again settles it,
            // and must happen while output.indexCount still has its old value.
            const bool indicesOk = indexCount != 0 || CountAppendedIndices(subMesh, output.indexCount > 0) == 0;
            // The indices are only kept when the vertices go in too; on refusal the index count
            // is not advanced, so whatever was written past it is ignored.
            if (indicesOk)
            {
                const int vertexCount = GatherBatchChannels(vertexData, subMesh, channelMask, matrix, output.vertices);
                // Comparing with the expected count, rather than with 0, lets a sub-mesh without
                // vertices succeed.
                if (vertexCount == int(subMesh.vertexCount))
                {
                    // These six fields move together. The next append relies on indices[-1] being
                    // the last index written whenever indexCount is positive.
                    output.vertices += vertexBytes;
                    output.vertexBytesLeft -= vertexBytes;
                    output.vertexCount += vertexCount;
                    output.indices += indexCount;
                    output.indicesLeft -= indexCount;
                    output.indexCount += indexCount;
                    appended = true;
                }
            }
        }
    }
    vbo->UnmapVertexStream();
    vbo->ReleaseIndexDataSource();
    return appended;
}
