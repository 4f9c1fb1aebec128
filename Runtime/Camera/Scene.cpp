#include "Runtime/Camera/Scene.h"

#include <new>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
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
}

Scene* GetScene()
{
    return static_cast<Scene*>(GetManagerBySlot(kSceneSlot));
}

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
}

void Scene::RemoveRenderer(SceneNode& node)
{
    if (node.visibleRecord != nullptr)
    {
        node.visibleRecord->flags |= VisibleRecord::kBeingRemoved;
        DestroyVisibleRecord(node);
    }
    node.listNode.RemoveFromList();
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
    if (node.visibleRecord != nullptr)
        node.visibleRecord->flags |= VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate;
}

void Scene::UpdateRendererLayer(SceneNode& node)
{
    node.layer = node.renderer->GetLayer();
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

void Scene::RefreshVisibleRecord(SceneNode& node, int frame)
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
    record->~VisibleRecord();
    GetVisibleRecordPool().Deallocate(record);
    gVisibleRecordCount--;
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
}

int Scene::GetVisibleRecordCount()
{
    return gVisibleRecordCount;
}
