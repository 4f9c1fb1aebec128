/*
 * Collects mesh draws that share a channel assignment and merges neighbours into fewer draw calls.
 * Add queues a record per mesh renderer, and a change of channels, or an explicit Flush, draws the
 * queue. RenderBatches then cuts the queue into runs of compatible neighbours, without reordering
 * them. Runs from a static batch are drawn from their shared vertex buffer with a joined index
 * list, small meshes are copied into a transient buffer, and the rest is drawn one by one. The
 * queue holds plain pointers to renderers and channels, so these must stay alive until the Flush
 * that follows the last Add.
 */
#include "Runtime/Filters/Mesh/DynamicBatcher.h"

#include <algorithm>
#include <bit>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/BatchGeometry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Utilities/CPUInfo.h"

namespace
{
// Slack added to a batch's running index total: the first object's, then each further one's (room
// for the indices that join strips).
constexpr int kFirstIndexSlack = 1;
// Two objects of 36 indices each are counted as 36 + 1 + 36 + 3 = 76.
constexpr int kFurtherIndexSlack = 3;
// Batched vertices are addressed by 16-bit indices.
constexpr int kMaxBatchVertices = 65536;
// Stands in while no buffer has been fetched. Being nonzero, it also fails the missing == 0 test
// that opens the dynamic path.
constexpr uint32_t kNoMissingMask = uint32_t(-1);

bool IsDynamicBatchingEnabled()
{
    // Without build settings the setting's default (on) holds.
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings == nullptr || settings->GetEnableDynamicBatching();
}

// Note the mixed units: the start is a byte position in the index data, while the other values
// count indices or vertices.
SubMeshRange ToRange(const Mesh& mesh, const SubMesh& subMesh)
{
    SubMeshRange range;
    range.firstByte = mesh.GetDeviceFirstIndexByte(subMesh);
    range.indexCount = subMesh.indexCount;
    range.isTriStrip = subMesh.isTriStrip != 0;
    range.firstVertex = subMesh.firstVertex;
    range.vertexCount = subMesh.vertexCount;
    return range;
}

// The static batch's index list: the 64000-byte batch buffer, made on first use and kept.
uint16_t* GetStaticBatchIndexBuffer()
{
    if (BatchBuffer::Get() == nullptr)
        BatchBuffer::Allocate();
    return static_cast<uint16_t*>(BatchBuffer::Get());
}
// Counted in 16-bit indices, two bytes each, so 64000 bytes hold 32000.
constexpr int kStaticBatchIndexCapacity = kStaticBatchIndexBufferBytes / 2;

void AddBatchStatistics(size_t objects, uint64_t ticks, int indexCount, bool strip, int vertexCount)
{
    GfxDevice& device = GetGfxDevice();
    if (!device.IsFrameStatisticsEnabled())
        return;
    // A strip of 10 indices makes 8 triangles and a list of 36 makes 12. The clamp keeps strips of
    // fewer than two indices from counting as negative.
    const int triangles = strip ? std::max(indexCount - 2, 0) : indexCount / 3;
    device.GetFrameStats().AddBatch(int(objects), int64_t(ticks), triangles, vertexCount);
}

// Draws the records one by one from their meshes' buffers.
void RenderUnbatched(const BatchRecord* records, size_t count, const ChannelAssigns& channels, uint32_t mask)
{
    for (size_t i = 0; i < count; i++)
    {
        const BatchRecord& record = records[i];
        Mesh* mesh = record.renderer->GetMeshUsedForRendering();
        // A record without a mesh or buffer is skipped before the object matrix is set, and the
        // remaining ones are still drawn.
        if (mesh == nullptr)
            continue;
        uint32_t missing = 0;
        VBO* buffer = mesh->GetVertexBuffer(mask, missing);
        if (buffer == nullptr)
            continue;
        SetupObjectMatrix(record.matrix, record.transformType);
        DrawVBOSubMesh(*buffer, *mesh, channels, record.subset, missing, uint32_t(-1));
    }
}

// The mesh a record draws with its buffer for the mask; false when it has none.
bool GetRecordGeometry(const BatchRecord& record, uint32_t mask, Mesh*& mesh, VBO*& buffer, uint32_t& missing)
{
    // On false the outputs may be unset or null, so callers must not read them. The submesh test
    // is needed because GetClampedSubMesh cannot handle a mesh that has none.
    mesh = record.renderer->GetMeshUsedForRendering();
    if (mesh == nullptr)
        return false;
    missing = kNoMissingMask;
    buffer = mesh->GetVertexBuffer(mask, missing);
    return buffer != nullptr && mesh->GetSubMeshCount() != 0;
}
}

// --- DynamicBatcher ------------------------------------------------------------------------------

DynamicBatcher::DynamicBatcher(size_t initialCapacity)
{
    if (initialCapacity != 0)
        m_Records.reserve(initialCapacity);
}

// The returned pointer holds only until the next append, because growing the array may move the
// records.
BatchRecord* DynamicBatcher::AppendRecord()
{
    const size_t count = m_Records.size();
    // Doubling the capacity (1, 2, 4, 8 and so on) keeps the number of reallocations low while a
    // long queue builds up.
    if (count == m_Records.capacity())
        m_Records.reserve(count == 0 ? 1 : count * 2);
    m_Records.resize_initialized(count + 1);
    return &m_Records[count];
}

// Queues or draws one subset of a renderer. Channel assignments are compared by address, so equal
// contents at another address still end the current queue.
void DynamicBatcher::Add(BaseRenderer& renderer, int subset, const ChannelAssigns* channels, const Matrix4x4f& matrix,
                         int transformType)
{
    if (channels != m_Channels)
        Flush();
    // Null channels therefore act as a plain flush: the queue has just been drawn and nothing new
    // is started.
    if (channels == nullptr)
        return;
    m_Channels = channels;
    // Other renderers may report the mesh kind; only mesh renderers have the mesh the batches read.
    if (renderer.GetRendererType() == kRendererMesh && static_cast<Renderer&>(renderer).IsDerivedFrom(ClassID::MeshRenderer))
    {
        BatchRecord* record = AppendRecord();
        record->matrix = matrix;
        record->renderer = static_cast<MeshRenderer*>(static_cast<Renderer*>(&renderer));
        record->subset = subset;
        record->transformType = transformType;
        return;
    }
    // Renderers without a mesh to merge are drawn at once and never enter the queue.
    SetupObjectMatrix(matrix, transformType);
    renderer.Render(subset, *channels);
}

// Draws what is queued and leaves the batcher empty, so calling it again does nothing. A single
// record skips the search for batches and goes through its renderer's own Render.
void DynamicBatcher::Flush()
{
    if (m_Channels != nullptr)
    {
        if (m_Records.size() == 1)
        {
            const BatchRecord& record = m_Records[0];
            SetupObjectMatrix(record.matrix, record.transformType);
            record.renderer->Render(record.subset, *m_Channels);
        }
        else if (m_Records.size() > 1)
        {
            RenderBatches(m_Records.data(), m_Records.size(), *m_Channels);
        }
    }
    // Reset only after drawing, which still reads both the records and the channels.
    m_Records.resize_uninitialized(0);
    m_Channels = nullptr;
}

void DynamicBatcher::RenderBatches(const BatchRecord* records, size_t count, const ChannelAssigns& channels)
{
    const uint32_t mask = channels.GetSourceMask() & kVertexChannelMaskAll;
    const bool dynamic = IsDynamicBatchingEnabled();
    // The vertex budget of dynamic batching is counted in channels times vertices: 3 channels and
    // 100 vertices use 300 of it.
    const int channelCount = std::popcount(mask);

    size_t i = 0;
    // Each pass handles the records from i up to but not including j, by one of three ways of
    // drawing. As j starts at i + 1, every pass moves forward by at least one record.
    while (i < count)
    {
        const BatchRecord& record = records[i];
        MeshRenderer& renderer = *record.renderer;
        const int batch = renderer.GetStaticBatchIndex();
        const int type = record.transformType;
        Mesh* mesh = renderer.GetMeshUsedForRendering();

        // Stays -1 when there is no submesh to look at; since a real submesh gives 0 or 1, no
        // later record can then match it.
        int strip = -1;
        int indexTotal = 0;
        int vertexTotal = 0;
        if (mesh != nullptr && mesh->GetSubMeshCount() != 0)
        {
            const SubMesh& s = GetClampedSubMesh(*mesh, record.subset);
            strip = s.isTriStrip != 0;
            indexTotal = int(s.indexCount) + kFirstIndexSlack;
            vertexTotal = int(s.vertexCount);
        }
        uint32_t missing = kNoMissingMask;
        VBO* buffer = mesh != nullptr ? mesh->GetVertexBuffer(mask, missing) : nullptr;

        size_t j = i + 1;
        if (batch != 0)
        {
            // The index buffer starts empty for each batch, so the budget is on the run's own total.
            for (; j < count; j++)
            {
                const BatchRecord& next = records[j];
                Mesh* nextMesh;
                VBO* nextBuffer;
                uint32_t nextMissing;
                if (!GetRecordGeometry(next, mask, nextMesh, nextBuffer, nextMissing))
                    break;
                const SubMesh& t = GetClampedSubMesh(*nextMesh, next.subset);
                // Added before the checks, so the total also includes the record that ends the
                // run; the static path does not use it after the loop.
                indexTotal += int(t.indexCount) + kFurtherIndexSlack;
                if (indexTotal * 2 >= kStaticBatchIndexBufferBytes)
                    break;
                // One draw call has one vertex buffer, one topology and one object setup, so a
                // difference in any of these ends the run.
                if (next.renderer->GetStaticBatchIndex() != batch || nextBuffer != buffer || int(t.isTriStrip != 0) != strip ||
                    next.transformType != type || nextMissing != missing)
                    break;
            }
            // A false result means nothing was drawn, so the same run falls through to
            // RenderUnbatched below. A run of a single record takes that way too.
            if (mesh != nullptr && buffer != nullptr && RenderStaticBatch(records + i, j - i, *mesh, *buffer, channels, missing))
            {
                i = j;
                continue;
            }
        }
        else if (missing == 0 && dynamic && channelCount * vertexTotal <= kDynamicBatchingMaxVertexChannels &&
                 indexTotal <= kDynamicBatchingMaxIndices)
        {
            for (; j < count; j++)
            {
                const BatchRecord& next = records[j];
                Mesh* nextMesh;
                VBO* nextBuffer;
                uint32_t nextMissing;
                if (!GetRecordGeometry(next, mask, nextMesh, nextBuffer, nextMissing))
                    break;
                const SubMesh& t = GetClampedSubMesh(*nextMesh, next.subset);
                // The vertices of the batch must stay addressable by its 16-bit indices.
                if (vertexTotal + int(t.vertexCount) > kMaxBatchVertices)
                    break;
                // Both totals may include the record that ends the run just below. They are upper
                // bounds for the size of the lock, and the counts really written are passed to
                // Unlock.
                vertexTotal += int(t.vertexCount);
                indexTotal += int(t.indexCount) + kFurtherIndexSlack;
                if (next.renderer->GetStaticBatchIndex() != 0 ||
                    channelCount * int(t.vertexCount) > kDynamicBatchingMaxVertexChannels ||
                    indexTotal > kDynamicBatchingMaxIndices || next.transformType != type ||
                    int(t.isTriStrip != 0) != strip || nextMissing != missing)
                    break;
            }
            if (RenderDynamicBatch(records + i, j - i, vertexTotal, indexTotal, channels, strip == 1))
            {
                i = j;
                continue;
            }
        }
        RenderUnbatched(records + i, j - i, channels, mask);
        i = j;
    }
}

// --- Batches --------------------------------------------------------------------------------------

const SubMesh& GetClampedSubMesh(const Mesh& mesh, int subset)
{
    // The mesh must have at least one submesh, or the subtraction wraps round. With 3 submeshes,
    // subset 5 gives the last one, 2, and so does -1, which turns into a huge unsigned value.
    const unsigned last = mesh.GetSubMeshCount() - 1;
    return mesh.GetSubMesh(std::min(unsigned(subset), last));
}

// Draws submeshes of one shared vertex buffer with a single call by joining their indices; the
// vertices stay where they are. The run was cut wherever the buffer changed, so the first record's
// mesh serves to look up the submeshes of them all. Each false return comes before the draw, which
// lets the caller draw the run in another way.
bool RenderStaticBatch(const BatchRecord* first, size_t count, Mesh& mesh, VBO& buffer, const ChannelAssigns& channels,
                       uint32_t missing)
{
    if (count < 2)
        return false;
    const uint64_t start = GetHighResTicks();
    uint16_t* gathered = GetStaticBatchIndexBuffer();
    if (gathered == nullptr)
        return false;
    VertexBufferData indexData;
    if (!buffer.GetIndexDataSource(indexData))
        return false;

    int gatheredCount = 0;
    uint32_t vertexSum = 0;
    // Starts at the largest value so that the first submesh always lowers it. Submeshes at vertex
    // 100 with 50 vertices and at 300 with 20 give the range 100 to 320, end excluded, but a
    // vertex sum of only 70.
    uint32_t firstVertex = uint32_t(-1);
    uint32_t vertexEnd = 0;
    uint32_t triangleSum = 0;
    bool strip = false;
    for (size_t k = 0; k < count; k++)
    {
        const SubMesh& s = GetClampedSubMesh(mesh, first[k].subset);
        const SubMeshRange range = ToRange(mesh, s);
        const int written = AppendBatchIndicesWithOffset(indexData, range, int(s.firstVertex), gathered + gatheredCount,
                                                         gatheredCount, kStaticBatchIndexCapacity - gatheredCount);
        if (written == 0 && s.indexCount != 0)
            continue; // outside the mesh's index data (logged)
        gatheredCount += written;
        vertexSum += s.vertexCount;
        firstVertex = std::min(firstVertex, s.firstVertex);
        vertexEnd = std::max(vertexEnd, s.firstVertex + s.vertexCount);
        triangleSum += s.triangleCount;
        strip = s.isTriStrip != 0;
    }
    // Released before the empty check so that both ways out have given the index data back.
    buffer.ReleaseIndexDataSource();
    if (gatheredCount == 0)
        return false;
    const uint64_t elapsed = GetHighResTicksSince(start);

    // Every record of a static batch shares the batch root's matrix.
    const BatchRecord& last = first[count - 1];
    SetupObjectMatrix(last.matrix, last.transformType);
    buffer.DrawCustomIndexed(channels, gathered, uint32_t(gatheredCount), strip, triangleSum, firstVertex, vertexEnd,
                             vertexSum, missing, mesh.GetUploadedChannels());
    AddBatchStatistics(count, elapsed, gatheredCount, strip, int(vertexSum));
    return true;
}

// Copies the records' geometry into one transient buffer and draws it with a single call. The
// totals must cover everything the records append, since they size the lock. As with static
// batches, false means nothing was drawn.
bool RenderDynamicBatch(const BatchRecord* first, size_t count, int vertexTotal, int indexTotal,
                        const ChannelAssigns& channels, bool strip)
{
    if (count < 2)
        return false;
    const uint32_t mask = channels.GetSourceMask() & kVertexChannelMaskAll;
    if (gGraphicsCaps.d3d.tangentsPreventBatching && (mask & kVertexChannelMaskTangent))
        return false;
    const uint64_t start = GetHighResTicks();
    const int stride = VBO::CalculateStride(mask);

    TransientVertexBuffer* transient = GetGfxDevice().GetTransientVertexBuffer();
    if (transient == nullptr)
        return false;
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
    const int primitive = strip ? kTransientIndexedStrip : kTransientTriangles;
    if (!transient->Lock(mask, vertexTotal, indexTotal, primitive, &vertices, &indices) || vertices == nullptr ||
        indices == nullptr)
        return false;

    // Carries the write positions and the space left from one mesh to the next, so each append
    // continues where the previous one stopped.
    BatchOutput output;
    output.vertices = static_cast<uint8_t*>(vertices);
    output.indices = indices;
    output.vertexBytesLeft = size_t(vertexTotal) * size_t(stride);
    output.indicesLeft = indexTotal;
    uint32_t triangleSum = 0;
    int type = first[0].transformType;
    for (size_t k = 0; k < count; k++)
    {
        Mesh* mesh;
        VBO* buffer;
        uint32_t missing;
        if (!GetRecordGeometry(first[k], mask, mesh, buffer, missing))
            continue;
        const SubMesh& s = GetClampedSubMesh(*mesh, first[k].subset);
        // Triangles are counted only for meshes that were really appended, to match the indices in
        // the buffer.
        if (AppendMeshToBatch(buffer, ToRange(*mesh, s), first[k].matrix, mask, output))
            triangleSum += s.triangleCount;
        type = first[k].transformType;
    }
    // Passes the counts actually written, which can be below the locked totals. This has to happen
    // before the draw.
    transient->Unlock(output.vertexCount, output.indexCount);
    const uint64_t elapsed = GetHighResTicksSince(start);

    // The vertices carry the scale now, so normals need full normalisation.
    if (type & 2)
        type = (type & ~2) | 4;
    // Each mesh was appended with its own matrix, so applying an object matrix again would
    // transform the vertices twice. By now a type of 2 has become 4, and 3 has become 5.
    SetupObjectMatrix(Matrix4x4f::identity, type);
    transient->Draw(channels, int(triangleSum));
    AddBatchStatistics(count, elapsed, output.indexCount, strip, output.vertexCount);
    return true;
}
