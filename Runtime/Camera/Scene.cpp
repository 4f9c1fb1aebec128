#include "Runtime/Camera/Scene.h"

#include <memory>
#include <new>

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

// Node lists longer than this are tested on the job scheduler's threads.
constexpr size_t kSceneWalkParallelMinimum = 10000;
constexpr int kSceneWalkMaxJobs = 32;

// What a node's layer, distance, frustum and occlusion tests need, gathered once per walk. The
// frustum test is IntersectAABBFrustum's, term for term, with the plane normals' absolute values
// taken once instead of per node.
struct SceneWalkTest
{
    Vector3f normals[kPlaneFrustumCount];
    Vector3f absNormals[kPlaneFrustumCount];
    float distances[kPlaneFrustumCount];
    const float* layerFarDistances;
    uint32_t cullingMask;
    int cell;
    const Scene* scene;

    bool Passes(const SceneNode& node) const
    {
        const int layer = node.layer & 31;
        if ((cullingMask & (1u << layer)) == 0)
            return false;
        const Vector3f& centre = node.worldAABB.m_Center;
        const Vector3f& extent = node.worldAABB.m_Extent;
        for (int i = 0; i < kPlaneFrustumCount; i++)
        {
            const float d = i == kPlaneFrustumFar ? layerFarDistances[layer] : distances[i];
            const float distance = Dot(normals[i], centre) + d;
            if (distance + Dot(absNormals[i], extent) < 0.0f)
                return false;
        }
        return cell == -1 || scene->IsVisibleFromCell(cell, centre - extent, centre + extent);
    }

    void Run(SceneNode* const* nodes, uint8_t* passes, size_t begin, size_t end) const
    {
        for (size_t i = begin; i < end; i++)
            passes[i] = Passes(*nodes[i]) ? 1 : 0;
    }
};

SceneWalkTest MakeSceneWalkTest(const Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int cell,
                                const Scene* scene)
{
    SceneWalkTest test;
    for (int i = 0; i < kPlaneFrustumCount; i++)
    {
        test.normals[i] = planes[i].normal;
        test.absNormals[i] = Abs(planes[i].normal);
        test.distances[i] = planes[i].d;
    }
    test.layerFarDistances = layerFarDistances;
    test.cullingMask = cullingMask;
    test.cell = cell;
    test.scene = scene;
    return test;
}

// One job's share of a walk's nodes.
struct SceneWalkJob
{
    const SceneWalkTest* test;
    SceneNode* const* nodes;
    uint8_t* passes;
    size_t begin;
    size_t end;
};

int RunSceneWalkJob(void* userData)
{
    const SceneWalkJob& job = *static_cast<const SceneWalkJob*>(userData);
    job.test->Run(job.nodes, job.passes, job.begin, job.end);
    return 0;
}

}

uint32_t Scene::s_NodeChanges = 0;

Scene::Scene(MemoryLabel& label, CreationMode mode) : LevelGameManager(label, mode)
{
}

Scene::~Scene()
{
    // The renderers outlive their scene at a level switch: they must not keep a record or a link
    // into lists that go away.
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
    m_DynamicNodes.PushBack(node.listNode);
    NoteNodeChange();
}

void Scene::RemoveRenderer(SceneNode& node)
{
    if (node.visibleRecord != nullptr)
    {
        node.visibleRecord->flags |= VisibleRecord::kBeingRemoved;
        DestroyVisibleRecord(node);
    }
    node.listNode.RemoveFromList();
    NoteNodeChange();
    if (node.pvsIndex != -1)
    {
        if (node.pvsIndex >= 0 && size_t(node.pvsIndex) < m_PVSNodes.size())
            m_PVSNodes[size_t(node.pvsIndex)] = nullptr;
        node.pvsIndex = -1;
    }
}

void Scene::UpdateRendererBounds(SceneNode& node)
{
    node.renderer->GetWorldAABB(node.worldAABB);
    NoteNodeChange();
    if (node.visibleRecord != nullptr)
        node.visibleRecord->flags |= VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate;
}

void Scene::UpdateRendererLayer(SceneNode& node)
{
    node.layer = node.renderer->GetLayer();
    NoteNodeChange();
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
    if (GetRenderingCounter() != 0)
        GetDeferredRecords().push_back(record);
    else
        ReturnRecordToPool(record);
}

void Scene::FreeDeferredVisibleRecords()
{
    dynamic_array<VisibleRecord*>& records = GetDeferredRecords();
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

void Scene::TestWalkNodes(const Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int cell)
{
    const SceneWalkTest test = MakeSceneWalkTest(planes, cullingMask, layerFarDistances, cell, this);
    const size_t count = m_WalkNodes.size();
    JobScheduler* scheduler = GetJobScheduler();
    const int threads = scheduler != nullptr ? scheduler->GetThreadCount() : 0;
    const JobGroupID group =
        count > kSceneWalkParallelMinimum && threads > 0 ? scheduler->BeginGroup() : kInvalidJobGroupID;
    if (group == kInvalidJobGroupID)
    {
        test.Run(m_WalkNodes.data(), m_WalkPasses.data(), 0, count);
        return;
    }
    // The waiting thread takes jobs too: one share per worker and one for it.
    const size_t jobCount = size_t(threads + 1 < kSceneWalkMaxJobs ? threads + 1 : kSceneWalkMaxJobs);
    SceneWalkJob jobs[kSceneWalkMaxJobs];
    for (size_t j = 0; j < jobCount; j++)
    {
        jobs[j] = {&test, m_WalkNodes.data(), m_WalkPasses.data(), count * j / jobCount, count * (j + 1) / jobCount};
        if (!scheduler->SubmitJobOrRunInline(group, &RunSceneWalkJob, &jobs[j]))
            RunSceneWalkJob(&jobs[j]);
    }
    scheduler->WaitForGroup(group);
}

void Scene::CullNodeList(IntrusiveList<SceneNode>& list, CullCallback callback, void* userData, Plane* planes,
                         uint32_t cullingMask, const float* layerFarDistances, int frame, int cell)
{
    // The nodes go back one at a time before each is handled, so a visibility message that removes
    // or adds renderers leaves the walk intact.
    IntrusiveList<SceneNode> pass;
    pass.Swap(list);
    JobScheduler* scheduler = GetJobScheduler();
    if (!m_WalkBusy && scheduler != nullptr && scheduler->GetThreadCount() > 0)
    {
        // With worker threads a snapshot of the nodes is tested first (on the threads for long
        // lists); the callbacks then run in list order. While no callback links, unlinks or changes
        // a node, every node ahead is still in the pass list with the bounds and layer it was
        // tested with.
        m_WalkBusy = true;
        m_WalkNodes.clear();
        for (ListNode* link = pass.First(); link != pass.End(); link = link->GetNext())
            m_WalkNodes.push_back(static_cast<OwnedListNode<SceneNode>*>(link)->GetOwner());
        const size_t count = m_WalkNodes.size();
        m_WalkPasses.resize_uninitialized(count);
        TestWalkNodes(planes, cullingMask, layerFarDistances, cell);
        const uint32_t changes = s_NodeChanges;
        for (size_t i = 0; i < count && s_NodeChanges == changes; i++)
        {
            if (m_WalkPasses[i] == 0)
                continue;
            SceneNode& node = *m_WalkNodes[i];
            // The nodes up to this one go back, as the walk below would have put them.
            ListNode* link;
            do
            {
                link = pass.First();
                list.PushBack(*link);
            } while (link != &node.listNode);
            planes[kPlaneFrustumFar].d = layerFarDistances[node.layer & 31];
            callback(userData, node, planes, frame, false);
        }
        m_WalkBusy = false;
        // A change leaves the rest to the walk below, which tests each node as it comes.
        if (s_NodeChanges == changes)
        {
            list.AppendAll(pass);
            return;
        }
    }
    const SceneWalkTest test = MakeSceneWalkTest(planes, cullingMask, layerFarDistances, cell, this);
    while (!pass.IsEmpty())
    {
        OwnedListNode<SceneNode>& link = *static_cast<OwnedListNode<SceneNode>*>(pass.First());
        SceneNode& node = *link.GetOwner();
        list.PushBack(link);
        if (test.Passes(node))
        {
            planes[kPlaneFrustumFar].d = layerFarDistances[node.layer & 31];
            callback(userData, node, planes, frame, false);
        }
    }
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
        CullNodeList(m_PVSNodesList, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame, -1);
    CullNodeList(m_DynamicNodes, callback, userData, cullPlanes, cullingMask, layerFarDistances, frame, cell);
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
    NoteNodeChange();
    m_DecodedPVSBlock.reset();
    m_DecodedPVS = nullptr;
    m_RebuildPVSMapping = false;
    while (!m_PVSNodesList.IsEmpty())
    {
        SceneNode& node = *static_cast<OwnedListNode<SceneNode>*>(m_PVSNodesList.First())->GetOwner();
        node.listNode.RemoveFromList();
        node.pvsIndex = -1;
        m_DynamicNodes.PushBack(node.listNode);
        NoteNodeChange();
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
        node.listNode.RemoveFromList();
        m_PVSNodesList.PushBack(node.listNode);
        NoteNodeChange();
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

void Scene::DestroyRecordsOfList(IntrusiveList<SceneNode>& list, uint16_t frame, bool all)
{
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
}

void Scene::DestroyAllVisibleRecords()
{
    DestroyRecordsOfList(m_PVSNodesList, 0, true);
    DestroyRecordsOfList(m_DynamicNodes, 0, true);
}

void Scene::EndFrameVisibility(int frame)
{
    DestroyRecordsOfList(m_PVSNodesList, uint16_t(frame), false);
    DestroyRecordsOfList(m_DynamicNodes, uint16_t(frame), false);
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

int Scene::GetVisibleRecordCount()
{
    return gVisibleRecordCount;
}
