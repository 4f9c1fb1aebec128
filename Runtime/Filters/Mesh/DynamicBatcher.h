#pragma once
// The dynamic batcher: the render paths hand it every mesh renderer they draw with a pass, and it
// draws consecutive renderers of the same pass with as few draw calls as it can. Sub-meshes of one
// combined (statically batched) mesh are drawn with one gathered index list from that mesh's own
// buffer; small meshes are transformed into world space on the processor and drawn together from
// the device's transient buffer; everything else is drawn one by one.

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
class ChannelAssigns;
class Mesh;
class MeshRenderer;
class VBO;
struct SubMesh;

// One pending draw.
struct BatchRecord
{
    Matrix4x4f matrix;   // object-to-world matrix to draw with
    MeshRenderer* renderer;
    int32_t subset;
    int32_t transformType; // bits for SetupObjectMatrix: 2 uniform, 4 non-uniform scale, 8 mirrored
};

// Budgets of the batches.
enum
{
    // Sub-mesh vertices times channels read, per object of a dynamic batch.
    kDynamicBatchingMaxVertexChannels = 900,
    // Running index total of a dynamic batch (with the slack below).
    kDynamicBatchingMaxIndices = 32000,
    // Bytes of 16-bit indices a static batch may gather.
    kStaticBatchIndexBufferBytes = 64000,
};

class DynamicBatcher
{
public:
    explicit DynamicBatcher(size_t initialCapacity = 0);
    DynamicBatcher(const DynamicBatcher&) = delete;
    DynamicBatcher& operator=(const DynamicBatcher&) = delete;

    // Queues a mesh renderer's sub-set for drawing with the pass's channels (flushing first when
    // the pass changed); any other kind of renderer is drawn at once, ahead of what is pending.
    void Add(BaseRenderer& renderer, int subset, const ChannelAssigns* channels, const Matrix4x4f& matrix,
             int transformType);
    // Draws what is pending: one record through the renderer itself, more through RenderBatches.
    void Flush();

    // Draws the records in batches where their meshes, passes and budgets allow.
    static void RenderBatches(const BatchRecord* records, size_t count, const ChannelAssigns& channels);

    size_t GetPendingCount() const { return m_Records.size(); }
    size_t GetCapacity() const { return m_Records.capacity(); }
    const ChannelAssigns* GetPendingChannels() const { return m_Channels; }
    const BatchRecord* GetRecords() const { return m_Records.data(); }

    // Appends a zeroed record, doubling the capacity (from 1) when full.
    BatchRecord* AppendRecord();

private:
    dynamic_array<BatchRecord> m_Records;
    const ChannelAssigns* m_Channels = nullptr;
};

// The sub-mesh at min(subset, sub-mesh count - 1), compared unsigned; the mesh must have one.
const SubMesh& GetClampedSubMesh(const Mesh& mesh, int subset);

// Draw a run of records as one batch; false when nothing was drawn (the caller then draws the run
// one by one).
bool RenderStaticBatch(const BatchRecord* first, size_t count, Mesh& mesh, VBO& buffer, const ChannelAssigns& channels,
                       uint32_t missing);
bool RenderDynamicBatch(const BatchRecord* first, size_t count, int vertexTotal, int indexTotal,
                        const ChannelAssigns& channels, bool strip);
