#include "Runtime/Camera/Scene.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include <xmmintrin.h>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MemoryPool.h"

IMPLEMENT_CLASS(Scene)
IMPLEMENT_OBJECT_SERIALIZE(Scene)

namespace
{
// Records are cut from 64 KiB chunks; the pool grows whenever no free block is left.
constexpr uint32_t kVisibleRecordChunkSize = 65536;
int gVisibleRecordCount = 0;

MemoryPool& GetVisibleRecordPool()
{
    static MemoryPool pool(true, "VisibleRecord", sizeof(VisibleRecord), kVisibleRecordChunkSize);
    return pool;
}

// Records destroyed during a render: detached from their nodes, freed when the render is over.
dynamic_array<VisibleRecord*>& GetDeferredRecords()
{
    static dynamic_array<VisibleRecord*> records;
    return records;
}

void ReturnRecordToPool(VisibleRecord* record)
{
    record->~VisibleRecord();
    GetVisibleRecordPool().Deallocate(record);
}

std::atomic<uint64_t> gWalkTests{0};
std::atomic<uint64_t> gWalkJobTests{0};

// Node lists longer than this are tested on the job scheduler's threads.
constexpr size_t kSceneWalkParallelMinimum = 10000;

// What a node's layer, distance, frustum and occlusion tests need, gathered once per walk. The
// frustum test is IntersectAABBFrustum's, term for term, four planes at a time: planes 0-3 in the
// first set, planes 4-5 in the low lanes of the second (the far plane's distance set per node) and
// planes that every box passes in its high lanes.
struct SceneWalkTest
{
    __m128 normalX[2], normalY[2], normalZ[2];
    __m128 absNormalX[2], absNormalY[2], absNormalZ[2];
    __m128 distances[2];
    const float* layerFarDistances;
    uint32_t cullingMask;
    int cell;
    const Scene* scene;

    // Layer 32 (a removed node's) is in no mask.
    bool Passes(unsigned layer, const AABB& bounds) const
    {
        if (((uint64_t(cullingMask) >> layer) & 1u) == 0)
            return false;
        const Vector3f& centre = bounds.m_Center;
        const Vector3f& extent = bounds.m_Extent;
        const __m128 cx = _mm_set1_ps(centre.x), cy = _mm_set1_ps(centre.y), cz = _mm_set1_ps(centre.z);
        const __m128 ex = _mm_set1_ps(extent.x), ey = _mm_set1_ps(extent.y), ez = _mm_set1_ps(extent.z);
        const __m128 farDistance = _mm_set_ss(layerFarDistances[layer]);
        // Lane 1 of the second set is the far plane.
        const __m128 secondDistances = _mm_or_ps(distances[1], _mm_shuffle_ps(farDistance, farDistance, 0x51));
        __m128 outside = _mm_setzero_ps();
        for (int set = 0; set < 2; set++)
        {
            __m128 distance = _mm_mul_ps(normalX[set], cx);
            distance = _mm_add_ps(distance, _mm_mul_ps(normalY[set], cy));
            distance = _mm_add_ps(distance, _mm_mul_ps(normalZ[set], cz));
            distance = _mm_add_ps(distance, set == 0 ? distances[0] : secondDistances);
            __m128 projected = _mm_mul_ps(absNormalX[set], ex);
            projected = _mm_add_ps(projected, _mm_mul_ps(absNormalY[set], ey));
            projected = _mm_add_ps(projected, _mm_mul_ps(absNormalZ[set], ez));
            outside = _mm_or_ps(outside, _mm_cmplt_ps(_mm_add_ps(distance, projected), _mm_setzero_ps()));
        }
        if (_mm_movemask_ps(outside) != 0)
            return false;
        return cell == -1 || scene->IsVisibleFromCell(cell, centre - extent, centre + extent);
    }

    void Run(const SceneNodeArrays& arrays, uint8_t* passes, size_t begin, size_t end) const
    {
        const uint8_t* layers = arrays.layers.data();
        const AABB* bounds = arrays.bounds.data();
        for (size_t i = begin; i < end; i++)
            passes[i] = Passes(layers[i], bounds[i]) ? 1 : 0;
    }
};

SceneWalkTest MakeSceneWalkTest(const Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int cell,
                                const Scene* scene)
{
    static_assert(kPlaneFrustumCount == 6 && kPlaneFrustumFar == 5, "two sets of four planes");
    // Lanes past the sixth plane hold zeros: a zero distance is never below zero.
    float values[7][8] = {};
    for (int i = 0; i < kPlaneFrustumCount; i++)
    {
        const Vector3f absNormal = Abs(planes[i].normal);
        values[0][i] = planes[i].normal.x;
        values[1][i] = planes[i].normal.y;
        values[2][i] = planes[i].normal.z;
        values[3][i] = absNormal.x;
        values[4][i] = absNormal.y;
        values[5][i] = absNormal.z;
        // The far plane's distance comes from the node's layer.
        values[6][i] = i == kPlaneFrustumFar ? 0.0f : planes[i].d;
    }
    SceneWalkTest test;
    __m128* targets[7] = {test.normalX, test.normalY, test.normalZ, test.absNormalX, test.absNormalY, test.absNormalZ,
                          test.distances};
    for (int row = 0; row < 7; row++)
        for (int set = 0; set < 2; set++)
            targets[row][set] = _mm_loadu_ps(&values[row][set * 4]);
    test.layerFarDistances = layerFarDistances;
    test.cullingMask = cullingMask;
    test.cell = cell;
    test.scene = scene;
    return test;
}

// A threaded walk's result for a node whose copies changed after it may have been tested.
constexpr uint8_t kWalkRetest = 2;

// A long walk's nodes tested in chunks on the job scheduler's threads while the main thread runs the
// callbacks of the chunks already tested. Chunks are claimed in order by the workers and by the main
// thread when it reaches a chunk nobody finished yet, so it never waits on a chunk no thread started.
// A change to the arrays stops the workers for good: the main thread tests the chunks left itself.
class SceneWalkPipeline
{
public:
    static constexpr size_t kMaxChunks = 64;

    SceneWalkPipeline(const SceneWalkTest& test, const SceneNodeArrays& arrays, uint8_t* passes, size_t count)
        : m_Test(test), m_Arrays(arrays), m_Passes(passes), m_Count(count)
    {
        m_ChunkSize = (count + kMaxChunks - 1) / kMaxChunks;
        m_ChunkCount = m_ChunkSize == 0 ? 0 : (count + m_ChunkSize - 1) / m_ChunkSize;
        for (size_t c = 0; c < m_ChunkCount; c++)
            m_Done[c].store(false, std::memory_order_relaxed);
    }

    // Starts one job per worker; false (nothing started) without workers.
    bool Start()
    {
        m_Scheduler = GetJobScheduler();
        const int threads = m_Scheduler != nullptr ? m_Scheduler->GetThreadCount() : 0;
        m_Group = threads > 0 ? m_Scheduler->BeginGroup() : kInvalidJobGroupID;
        if (m_Group == kInvalidJobGroupID)
            return false;
        const size_t jobs = size_t(threads) < m_ChunkCount ? size_t(threads) : m_ChunkCount;
        for (size_t j = 0; j < jobs; j++)
            if (!m_Scheduler->SubmitJobOrRunInline(m_Group, &SceneWalkPipeline::RunJob, this))
                RunJob(this);
        return true;
    }

    // Returns once the chunk holding node index i is tested, adding the nodes this thread tested
    // meanwhile to the tests.
    void WaitForNode(size_t i, uint64_t* tests)
    {
        const size_t chunk = i / m_ChunkSize;
        while (!m_Done[chunk].load(std::memory_order_acquire))
        {
            if (!TestNextChunk(tests))
                std::this_thread::yield();
        }
    }

    // The first node index of the chunk after the one holding index i.
    size_t ChunkEnd(size_t i) const { return ChunkBegin(i / m_ChunkSize + 1); }

    // The workers claim no further chunk; returns once they finished the ones they hold. The main
    // thread then tests the chunks nobody claimed. Safe to call more than once.
    void StopWorkers()
    {
        if (m_Group == kInvalidJobGroupID)
            return;
        m_WorkersStopped.store(true, std::memory_order_relaxed);
        m_Scheduler->WaitForGroup(m_Group);
        m_Group = kInvalidJobGroupID;
    }

private:
    size_t ChunkBegin(size_t chunk) const { return chunk * m_ChunkSize < m_Count ? chunk * m_ChunkSize : m_Count; }

    // Tests the next unclaimed chunk, adding its node count to the tests; false when every chunk
    // is claimed.
    bool TestNextChunk(uint64_t* tests)
    {
        const size_t chunk = m_NextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= m_ChunkCount)
            return false;
        m_Test.Run(m_Arrays, m_Passes, ChunkBegin(chunk), ChunkBegin(chunk + 1));
        *tests += ChunkBegin(chunk + 1) - ChunkBegin(chunk);
        m_Done[chunk].store(true, std::memory_order_release);
        return true;
    }

    static int RunJob(void* userData)
    {
        SceneWalkPipeline& pipeline = *static_cast<SceneWalkPipeline*>(userData);
        uint64_t tests = 0;
        while (!pipeline.m_WorkersStopped.load(std::memory_order_relaxed) && pipeline.TestNextChunk(&tests))
        {
        }
        gWalkTests.fetch_add(tests, std::memory_order_relaxed);
        gWalkJobTests.fetch_add(tests, std::memory_order_relaxed);
        return 0;
    }

    const SceneWalkTest& m_Test;
    const SceneNodeArrays& m_Arrays;
    uint8_t* m_Passes;
    size_t m_Count;
    size_t m_ChunkSize;
    size_t m_ChunkCount;
    JobScheduler* m_Scheduler = nullptr;
    JobGroupID m_Group = kInvalidJobGroupID;
    std::atomic<size_t> m_NextChunk{0};
    std::atomic<bool> m_Done[kMaxChunks];
    std::atomic<bool> m_WorkersStopped{false};
};

}

uint32_t Scene::s_SceneChanges = 0;

namespace
{
// The threaded walk whose workers may still run: they read the culling arrays, so a change to them
// stops the workers first.
SceneWalkPipeline* gSceneThreadedWalk = nullptr;
}

void Scene::NoteNodeChange()
{
    if (gSceneThreadedWalk != nullptr)
    {
        gSceneThreadedWalk->StopWorkers();
        gSceneThreadedWalk = nullptr;
    }
}

void Scene::NoteSceneChange()
{
    NoteNodeChange();
    s_SceneChanges++;
}

// --- Culling arrays ----------------------------------------------------------------------------------

void SceneNodeArrays::Append(SceneNode& node)
{
    node.walkArrays = this;
    node.walkIndex = int32_t(nodes.size());
    nodes.push_back(&node);
    bounds.push_back(node.worldAABB);
    layers.push_back(uint8_t(node.layer & 31));
    appendCount++;
}

void SceneNodeArrays::Remove(SceneNode& node)
{
    const size_t index = size_t(node.walkIndex);
    node.walkArrays = nullptr;
    node.walkIndex = -1;
    if (index >= nodes.size() || nodes[index] != &node)
        return;
    nodes[index] = nullptr;
    layers[index] = kRemovedLayer;
    removedCount++;
    if (index < walkCount)
        walkResults[index] = 0;
    // A scene that no camera culls would otherwise only ever grow its arrays.
    if (!walking && removedCount * 2 > nodes.size())
        Compact();
}

void SceneNodeArrays::Refresh(const SceneNode& node)
{
    const size_t index = size_t(node.walkIndex);
    if (index >= nodes.size() || nodes[index] != &node)
        return;
    bounds[index] = node.worldAABB;
    layers[index] = uint8_t(node.layer & 31);
    if (index < walkCount)
        walkResults[index] = kWalkRetest;
}

void SceneNodeArrays::Rebuild(IntrusiveList<SceneNode>& list)
{
    Detach();
    nodes.clear();
    bounds.clear();
    layers.clear();
    removedCount = 0;
    inOrder = true;
    for (SceneNode* node : list)
        Append(*node);
}

void SceneNodeArrays::Compact()
{
    size_t kept = 0;
    for (size_t i = 0; i < nodes.size(); i++)
    {
        if (nodes[i] == nullptr)
            continue;
        nodes[kept] = nodes[i];
        bounds[kept] = bounds[i];
        layers[kept] = layers[i];
        nodes[kept]->walkIndex = int32_t(kept);
        kept++;
    }
    nodes.resize_uninitialized(kept);
    bounds.resize_uninitialized(kept);
    layers.resize_uninitialized(kept);
    removedCount = 0;
}

void SceneNodeArrays::Detach()
{
    for (SceneNode* node : nodes)
    {
        if (node != nullptr && node->walkArrays == this)
        {
            node->walkArrays = nullptr;
            node->walkIndex = -1;
        }
    }
}

void Scene::LinkNode(IntrusiveList<SceneNode>& list, SceneNodeArrays& arrays, SceneNode& node)
{
    NoteNodeChange();
    if (node.walkArrays != nullptr)
        node.walkArrays->Remove(node);
    list.PushBack(node.listNode);
    arrays.Append(node);
}

void Scene::UnlinkNode(SceneNode& node)
{
    NoteNodeChange();
    if (node.walkArrays != nullptr)
        node.walkArrays->Remove(node);
    node.listNode.RemoveFromList();
}

Scene::Scene(MemoryLabel& label, CreationMode mode) : LevelGameManager(label, mode)
{
}

Scene::~Scene()
{
    // The renderers outlive their scene at a level switch: they must not keep a record or a link
    // into lists that go away.
    m_DynamicArrays.Detach();
    m_PVSArrays.Detach();
    IntrusiveList<SceneNode>* lists[2] = {&m_PVSNodesList, &m_DynamicNodes};
    for (IntrusiveList<SceneNode>* list : lists)
    {
        while (!list->IsEmpty())
        {
            SceneNode& node = *static_cast<OwnedListNode<SceneNode>*>(list->First())->GetOwner();
            if (node.visibleRecord != nullptr)
                FreeRecord(node);
            node.listNode.RemoveFromList();
            node.pvsIndex = -1;
            NoteNodeChange();
        }
    }
}

// --- Scene nodes -------------------------------------------------------------------------------------

void Scene::AddRenderer(SceneNode& node)
{
    BaseRenderer* renderer = node.renderer;
    renderer->GetWorldAABB(node.worldAABB);
    node.visibleRecord = nullptr;
    node.layer = renderer->GetLayer();
    LinkNode(m_DynamicNodes, m_DynamicArrays, node);
}

void Scene::RemoveRenderer(SceneNode& node)
{
    if (node.visibleRecord != nullptr)
    {
        node.visibleRecord->flags |= VisibleRecord::kBeingRemoved;
        DestroyVisibleRecord(node);
    }
    UnlinkNode(node);
    if (node.pvsIndex != -1)
    {
        if (node.pvsIndex >= 0 && size_t(node.pvsIndex) < m_PVSNodes.size())
            m_PVSNodes[size_t(node.pvsIndex)] = nullptr;
        node.pvsIndex = -1;
    }
}

void Scene::UpdateRendererBounds(SceneNode& node)
{
    NoteNodeChange();
    node.renderer->GetWorldAABB(node.worldAABB);
    if (node.walkArrays != nullptr)
        node.walkArrays->Refresh(node);
    if (node.visibleRecord != nullptr)
        node.visibleRecord->flags |= VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate;
}

void Scene::UpdateRendererLayer(SceneNode& node)
{
    NoteNodeChange();
    node.layer = node.renderer->GetLayer();
    if (node.walkArrays != nullptr)
        node.walkArrays->Refresh(node);
}

// --- Visible records ---------------------------------------------------------------------------------

void Scene::CreateVisibleRecord(SceneNode& node, int frame)
{
    void* block = GetVisibleRecordPool().AllocateBlock();
    if (block == nullptr)
    {
        ErrorString("Could not allocate a visible record: the renderer is treated as not visible");
        return;
    }
    VisibleRecord* record = new (block) VisibleRecord();
    record->worldMatrix.SetIdentity();
    record->invScale = 1.0f;
    record->bounds = AABB::zero;
    record->node = &node;
    record->flags = 0;
    record->lastVisibleFrame = uint16_t(frame);
    record->willRenderObject = 0;
    record->transformType = 0;
    node.visibleRecord = record;
    gVisibleRecordCount++;
    node.renderer->UpdateTransformInfo(*record, VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate);
    node.renderer->BecameVisible();
}

void Scene::CreateOrUpdateVisibleRecord(SceneNode& node, int frame)
{
    VisibleRecord* record = node.visibleRecord;
    if (record == nullptr)
    {
        CreateVisibleRecord(node, frame);
        return;
    }
    record->lastVisibleFrame = uint16_t(frame);
    int outOfDate = record->flags & (VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate);
    if (outOfDate != 0)
    {
        node.renderer->UpdateTransformInfo(*record, outOfDate);
        record->flags = uint16_t(record->flags & ~outOfDate);
    }
}

void Scene::FreeRecord(SceneNode& node)
{
    VisibleRecord* record = node.visibleRecord;
    node.visibleRecord = nullptr;
    record->node = nullptr;
    gVisibleRecordCount--;
    // Cameras' visible lists may still hold the record, and while a render is in progress so may
    // its queue entries; the block must not come back as another renderer's record meanwhile.
    GetDeferredRecords().push_back(record);
}

void Scene::FreeDeferredVisibleRecords()
{
    dynamic_array<VisibleRecord*>& records = GetDeferredRecords();
    if (records.empty())
        return;
    std::sort(records.begin(), records.end(), std::less<VisibleRecord*>());
    DropRecordsFromVisibleLists(records.begin(), records.end());
    for (size_t i = 0; i < records.size(); i++)
        ReturnRecordToPool(records[i]);
    records.clear();
}

int Scene::GetDeferredVisibleRecordCount()
{
    return int(GetDeferredRecords().size());
}

Renderer* Scene::GetRendererComponent(SceneNode& node)
{
    return dynamic_cast<Renderer*>(node.renderer);
}

// --- Culling -----------------------------------------------------------------------------------------

// The planes are the culling pass's own copy: the far plane moves to the layer's distance.
bool Scene::BoundsPass(int layer, const AABB& bounds, Plane* planes, uint32_t cullingMask,
                       const float* layerFarDistances, int cell) const
{
    layer &= 31;
    if ((cullingMask & (1u << layer)) == 0)
        return false;
    planes[kPlaneFrustumFar].d = layerFarDistances[layer];
    if (!IntersectAABBFrustum(bounds, planes))
        return false;
    if (cell == -1)
        return true;
    const Vector3f& centre = bounds.GetCenter();
    const Vector3f& extent = bounds.GetExtent();
    return IsVisibleFromCell(cell, centre - extent, centre + extent);
}

void Scene::CullNodeList(IntrusiveList<SceneNode>& list, SceneNodeArrays& arrays, CullCallback callback,
                         void* userData, Plane* planes, uint32_t cullingMask, const float* layerFarDistances,
                         int frame, int cell)
{
    // The list is moved aside and its nodes go back, in order, before each passing node is handled,
    // so a visibility message that removes or adds renderers leaves the walk intact and the nodes
    // it adds are not walked.
    const SceneWalkTest test = MakeSceneWalkTest(planes, cullingMask, layerFarDistances, cell, this);
    IntrusiveList<SceneNode> pass;
    pass.Swap(list);
    if (m_WalkBusy)
    {
        // A walk nested in a callback goes node by node.
        const size_t appended = arrays.appendCount;
        while (!pass.IsEmpty())
        {
            OwnedListNode<SceneNode>& link = *static_cast<OwnedListNode<SceneNode>*>(pass.First());
            SceneNode& node = *link.GetOwner();
            list.PushBack(link);
            gWalkTests.fetch_add(1, std::memory_order_relaxed);
            if (test.Passes(unsigned(node.layer & 31), node.worldAABB))
            {
                planes[kPlaneFrustumFar].d = layerFarDistances[node.layer & 31];
                callback(userData, node, planes, frame, false);
            }
        }
        // Nodes linked meanwhile went ahead of nodes put back after them.
        if (arrays.appendCount != appended)
            arrays.inOrder = false;
        return;
    }
    m_WalkBusy = true;
    if (!arrays.inOrder)
        arrays.Rebuild(pass);
    else if (arrays.removedCount * 8 > arrays.nodes.size())
        arrays.Compact();
    // The arrays' first count entries are the pass list's nodes in order, or holes of removed
    // nodes: every link and unlink goes through the arrays, so a node still in the arrays is still
    // in the pass list, and a callback's new nodes come after count.
    const size_t count = arrays.nodes.size();
    const size_t appended = arrays.appendCount;
    const uint32_t changes = s_SceneChanges;
    if (count > kSceneWalkParallelMinimum)
        m_WalkPasses.resize_uninitialized(count);
    SceneWalkPipeline pipeline(test, arrays, m_WalkPasses.data(), count);
    // One threaded walk at a time: a walk started from a callback of another scene's threaded walk
    // goes node by node.
    const bool threaded = count > kSceneWalkParallelMinimum && gSceneThreadedWalk == nullptr && pipeline.Start();
    if (threaded)
    {
        gSceneThreadedWalk = &pipeline;
        arrays.walkResults = m_WalkPasses.data();
        arrays.walkCount = count;
    }
    arrays.walking = true;
    size_t testedEnd = 0;
    uint64_t tests = 0;
    for (size_t i = 0; i < count; i++)
    {
        // The threaded results hold, but for the nodes whose copies a callback changed since (the
        // change marks them), until the occlusion data changes; then every node is tested afresh.
        bool passes;
        if (threaded && s_SceneChanges == changes)
        {
            if (i >= testedEnd)
            {
                pipeline.WaitForNode(i, &tests);
                testedEnd = pipeline.ChunkEnd(i);
            }
            uint8_t result = m_WalkPasses[i];
            if (result == kWalkRetest)
            {
                result = test.Passes(arrays.layers[i], arrays.bounds[i]) ? 1 : 0;
                tests++;
            }
            passes = result != 0;
        }
        else
        {
            passes = test.Passes(arrays.layers[i], arrays.bounds[i]);
            tests++;
        }
        if (!passes)
            continue;
        SceneNode& node = *arrays.nodes[i];
        list.AppendThrough(pass, node.listNode);
        planes[kPlaneFrustumFar].d = layerFarDistances[arrays.layers[i]];
        callback(userData, node, planes, frame, false);
    }
    if (threaded)
    {
        pipeline.StopWorkers();
        gSceneThreadedWalk = nullptr;
        arrays.walkResults = nullptr;
        arrays.walkCount = 0;
    }
    arrays.walking = false;
    m_WalkBusy = false;
    gWalkTests.fetch_add(tests, std::memory_order_relaxed);
    list.AppendAll(pass);
    if (arrays.appendCount != appended)
        arrays.inOrder = false;
}

void Scene::CullPVSObjects(int cell, CullCallback callback, void* userData, Plane* planes, uint32_t cullingMask,
                           const float* layerFarDistances, int frame)
{
    const int count = PVSCountVisibleObjects(*m_DecodedPVS, cell);
    if (count <= 0)
        return;
    // Small lists stay on the stack.
    constexpr int kStackEntries = 1999 / int(sizeof(int32_t));
    int32_t stackEntries[kStackEntries];
    std::unique_ptr<int32_t[]> heapEntries;
    int32_t* visible = stackEntries;
    if (count > kStackEntries)
    {
        heapEntries.reset(new int32_t[size_t(count)]);
        visible = heapEntries.get();
    }
    PVSGetVisibleObjects(*m_DecodedPVS, cell, visible);
    for (int i = 0; i < count; i++)
    {
        // A callback may remove renderers: the array is read afresh each time.
        const int32_t index = visible[i];
        if (index < 0 || size_t(index) >= m_PVSNodes.size() || m_PVSNodes[size_t(index)] == nullptr)
            continue;
        SceneNode& node = *m_PVSNodes[size_t(index)];
        if (NodePasses(node, planes, cullingMask, layerFarDistances, -1))
            callback(userData, node, planes, frame, false);
    }
}

void Scene::CullRendererArray(const IntermediateRenderers& renderers, CullCallback callback, void* userData,
                              Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int frame, int cell)
{
    for (size_t i = 0; i < renderers.size(); i++)
    {
        // A queue released past a point keeps its length with empty entries.
        if (renderers[i] == nullptr)
            continue;
        SceneNode& node = renderers[i]->GetSceneNode();
        if (NodePasses(node, planes, cullingMask, layerFarDistances, cell))
            callback(userData, node, planes, frame, true);
    }
}

void Scene::AddCulledAnimation(CulledAnimation& animation)
{
    animation.m_SeenThisFrame = false;
    m_CulledAnimations.PushBack(animation.m_CulledNode);
}

void Scene::CullAnimations(Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int cell)
{
    // Each entry goes back before it is handled: an animation made visible updates at once, and
    // its event handlers may add or destroy animations.
    IntrusiveList<CulledAnimation> pass;
    pass.Swap(m_CulledAnimations);
    while (!pass.IsEmpty())
    {
        OwnedListNode<CulledAnimation>& link = *static_cast<OwnedListNode<CulledAnimation>*>(pass.First());
        CulledAnimation& animation = *link.GetOwner();
        m_CulledAnimations.PushBack(link);
        if (animation.m_SeenThisFrame)
            continue;
        if (!BoundsPass(animation.GetCullingLayer(), animation.GetCullingBounds(), planes, cullingMask,
                        layerFarDistances, cell))
            continue;
        animation.m_SeenThisFrame = true;
        animation.SetVisible(true);
    }
}

void Scene::CullRendererNodes(const CullingParameters& parameters, CullCallback callback, void* userData,
                              const Plane planes[kPlaneFrustumCount], uint32_t cullingMask,
                              const float layerFarDistances[kLayerCount], const IntermediateRenderers* extra,
                              bool useOcclusion, int frame)
{
    if (m_RebuildPVSMapping)
    {
        m_RebuildPVSMapping = false;
        RebuildPVSRendererMapping();
    }
    Plane cullPlanes[kPlaneFrustumCount];
    for (int i = 0; i < kPlaneFrustumCount; i++)
        cullPlanes[i] = planes[i];
    const int cell = useOcclusion && m_DecodedPVS != nullptr ? GetOcclusionCell(parameters.position) : -1;
    CullAnimations(cullPlanes, cullingMask, layerFarDistances, cell);
    if (cell != -1)
        CullPVSObjects(cell, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame);
    else
        CullNodeList(m_PVSNodesList, m_PVSArrays, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame, -1);
    CullNodeList(m_DynamicNodes, m_DynamicArrays, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame, cell);
    CullRendererArray(m_IntermediateRenderers, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame, cell);
    if (extra != nullptr)
        CullRendererArray(*extra, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame, cell);
}

// --- Occlusion data ------------------------------------------------------------------------------------

void Scene::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    ClearOcclusionData();
    if (m_PVSData.empty())
        return;
    const uint64_t size = GetPVSDecodedSize(m_PVSData.data(), m_PVSData.size());
    if (size <= sizeof(PVSData))
        return;
    if (size > kMaxPVSDecodedSize)
    {
        ErrorString("The level's occlusion data is corrupt and is ignored");
        return;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(size)]);
    if (block == nullptr || !DecodePVSData(m_PVSData.data(), m_PVSData.size(), block.get(), size))
        return;
    m_DecodedPVSBlock = std::move(block);
    m_DecodedPVS = reinterpret_cast<const PVSData*>(m_DecodedPVSBlock.get());
    m_RebuildPVSMapping = true;
}

void Scene::SetOcclusionData(const dynamic_array<uint8_t>& data, const dynamic_array<PPtr<Renderer>>& objects)
{
    m_PVSData = data;
    m_PVSObjectsArray = objects;
    AfterLoad(0);
}

void Scene::ClearOcclusionData()
{
    // A walk in progress tested its nodes against the data that goes now.
    NoteSceneChange();
    m_DecodedPVSBlock.reset();
    m_DecodedPVS = nullptr;
    m_RebuildPVSMapping = false;
    while (!m_PVSNodesList.IsEmpty())
    {
        SceneNode& node = *static_cast<OwnedListNode<SceneNode>*>(m_PVSNodesList.First())->GetOwner();
        node.pvsIndex = -1;
        LinkNode(m_DynamicNodes, m_DynamicArrays, node);
    }
    m_PVSNodes.clear();
}

void Scene::RebuildPVSRendererMapping()
{
    m_PVSNodes.clear();
    m_PVSNodes.resize_initialized(m_PVSObjectsArray.size());
    for (size_t i = 0; i < m_PVSObjectsArray.size(); i++)
    {
        // Only renderers already loaded take part; nothing is loaded for this.
        Object* object = Object::FindByInstanceID(m_PVSObjectsArray[i].GetInstanceID());
        if (object == nullptr || !object->IsDerivedFrom(ClassID::Renderer))
            continue;
        SceneNode& node = static_cast<Renderer*>(object)->GetSceneNode();
        if (!node.listNode.IsInList())
            continue;
        LinkNode(m_PVSNodesList, m_PVSArrays, node);
        node.pvsIndex = int32_t(i);
        m_PVSNodes[i] = &node;
    }
}

int Scene::GetOcclusionCell(const Vector3f& position) const
{
    return m_DecodedPVS != nullptr ? PVSGetCell(*m_DecodedPVS, position) : -1;
}

bool Scene::IsVisibleFromCell(int cell, const Vector3f& minimum, const Vector3f& maximum) const
{
    if (cell == -1 || m_DecodedPVS == nullptr)
        return true;
    return PVSIsBoundsVisible(*m_DecodedPVS, cell, minimum, maximum);
}

void Scene::DestroyVisibleRecord(SceneNode& node)
{
    if (node.visibleRecord == nullptr)
        return;
    bool removed = (node.visibleRecord->flags & VisibleRecord::kBeingRemoved) != 0;
    FreeRecord(node);
    if (!removed)
        node.renderer->BecameInvisible();
}

void Scene::DestroyRecordsOfList(IntrusiveList<SceneNode>& list, SceneNodeArrays& arrays, uint16_t frame, bool all)
{
    const size_t appended = arrays.appendCount;
    // The list is moved aside and its nodes put back one at a time before each is handled, so the
    // invisible calls may change the lists.
    IntrusiveList<SceneNode> pass;
    pass.Swap(list);
    while (!pass.IsEmpty())
    {
        OwnedListNode<SceneNode>& link = *static_cast<OwnedListNode<SceneNode>*>(pass.First());
        SceneNode& node = *link.GetOwner();
        list.PushBack(link);
        if (node.visibleRecord != nullptr && (all || node.visibleRecord->lastVisibleFrame != frame))
            DestroyVisibleRecord(node);
    }
    // Nodes linked meanwhile went ahead of nodes put back after them.
    if (arrays.appendCount != appended)
        arrays.inOrder = false;
}

void Scene::DestroyAllVisibleRecords()
{
    DestroyRecordsOfList(m_PVSNodesList, m_PVSArrays, 0, true);
    DestroyRecordsOfList(m_DynamicNodes, m_DynamicArrays, 0, true);
}

void Scene::EndFrameVisibility(int frame)
{
    DestroyRecordsOfList(m_PVSNodesList, m_PVSArrays, uint16_t(frame), false);
    DestroyRecordsOfList(m_DynamicNodes, m_DynamicArrays, uint16_t(frame), false);
    IntrusiveList<CulledAnimation> pass;
    pass.Swap(m_CulledAnimations);
    while (!pass.IsEmpty())
    {
        OwnedListNode<CulledAnimation>& link = *static_cast<OwnedListNode<CulledAnimation>*>(pass.First());
        CulledAnimation& animation = *link.GetOwner();
        m_CulledAnimations.PushBack(link);
        const bool seen = animation.m_SeenThisFrame;
        animation.m_SeenThisFrame = false;
        if (!seen)
            animation.SetVisible(false);
    }
}

Scene::WalkTestCounts Scene::GetWalkTestCounts()
{
    WalkTestCounts counts;
    counts.tests = gWalkTests.load(std::memory_order_relaxed);
    counts.jobTests = gWalkJobTests.load(std::memory_order_relaxed);
    return counts;
}

int Scene::GetVisibleRecordCount()
{
    return gVisibleRecordCount;
}
