/*
 * Connects a renderer component to the scene and to the records used while rendering. Entering the
 * scene is deferred: a renderer is queued, and UpdateQueuedRenderers later has
 * UpdateSceneRegistration add it, while UpdateVisibility and Deactivate take it out at once.
 * Transform and layer changes go straight to the scene for a linked renderer and otherwise set
 * dirty flags. UpdateTransformInfo fills the visible record, from which GetWorldMatrix then reads.
 * The sub-set list follows the material list in length and, when not empty, also moves the
 * renderer to the static batch's transform.
 */
#include "Runtime/Camera/Renderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS_HAS_INIT(Renderer)
IMPLEMENT_OBJECT_SERIALIZE(Renderer)
IMPLEMENT_CLASS(Pipeline)
IMPLEMENT_OBJECT_SERIALIZE(Pipeline)

namespace
{
// The callback is registered for ClassID::Renderer, which is what makes the unchecked cast valid.
void HandleRendererTransformChanged(Object* receiver, int, const MessagePayload& payload)
{
    static_cast<Renderer*>(receiver)->OnTransformChanged(payload.GetInt());
}

void HandleLayersChanged(Object* receiver, int, const MessagePayload&)
{
    static_cast<Renderer*>(receiver)->OnLayersChanged();
}
}

// --- Life ---------------------------------------------------------------------------------------------

Renderer::Renderer(RendererType type, MemoryLabel& label, CreationMode mode)
    : Component(label, mode), BaseRenderer(type)
{
}

Renderer::~Renderer()
{
    // The animation, the update list and the scene can each refer to this renderer. Every one of
    // these links has to be cut here, or it would point at freed memory.
    if (m_ListeningAnimation != nullptr)
        m_ListeningAnimation->RemoveRenderer(*this);
    m_UpdateListNode.RemoveFromList();
    // A renderer deleted without being deactivated first still frees its visible record; nothing
    // is sent from a destructor.
    if (m_SceneNode.IsLinked())
    {
        if (Scene* scene = GetScene())
            scene->RemoveRenderer(m_SceneNode);
    }
}

void Renderer::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    // The declared parameter kind has to match what the handler reads: this one takes an integer
    // from the payload, the layer handler takes nothing.
    handler.RegisterMessageCallback(ClassID::Renderer, kOnTransformChanged, &HandleRendererTransformChanged,
                                    MessageIdentifier::kIntParameter);
    handler.RegisterMessageCallback(ClassID::Renderer, kOnLayersChanged, &HandleLayersChanged,
                                    MessageIdentifier::kNoParameter);
}

// --- Object and Component operations ------------------------------------------------------------------

void Renderer::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if ((loadMode & kAfterLoadFromDisk) == 0)
        UpdateVisibility(m_Visible);
    // Queues an active renderer whatever its enabled and visible flags say, because
    // UpdateSceneRegistration tests those when its turn comes. It runs last and so overrides the
    // queue state UpdateVisibility left.
    SetInUpdateList(IsActive());
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    // Loaded data may hold lists of different lengths; this brings the sub-set list back in step
    // with the materials.
    SyncSubsetIndices();
}

void Renderer::ResetFromContext()
{
    Super::ResetFromContext();
    if (m_Materials.size() != 1)
        m_Materials.resize_initialized(1);
    SyncSubsetIndices();
}

void Renderer::OnMessageMaskChanged(int newMask)
{
    // Without a record there is nothing to change, as UpdateTransformInfo sets the flag anew
    // whenever it fills one. The cast keeps 16 bits, so the message bit has to lie within them.
    if (m_SceneNode.visibleRecord != nullptr)
        m_SceneNode.visibleRecord->willRenderObject = uint16_t(newMask & kSupportsWillRenderObject);
}

void Renderer::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // The renderer may be linked, queued or both, so both ties are undone.
    RemoveFromScene();
    SetInUpdateList(false);
}

// --- Scene registration ---------------------------------------------------------------------------------

bool Renderer::ShouldBeInScene()
{
    return m_Enabled && m_Visible && IsActive();
}

bool Renderer::IsActiveAndVisible()
{
    // Leaves m_Enabled out on purpose of the test: a disabled renderer still passes, and so still
    // supplies bounds to the functions at the end.
    return m_Visible && IsActive();
}

void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    // Passing the current value back changes no visibility; it only has the scene state worked out
    // again.
    UpdateVisibility(m_Visible);
}

void Renderer::UpdateVisibility(bool visible)
{
    m_Visible = visible;
    bool shouldBeInScene = ShouldBeInScene();
    // Only a mismatch between wish and state leads to action. A renderer that is queued but no
    // longer wanted stays in the queue, which does no harm because UpdateSceneRegistration asks
    // ShouldBeInScene again.
    if (shouldBeInScene && !m_SceneNode.IsLinked())
        SetInUpdateList(true);
    else if (!shouldBeInScene && m_SceneNode.IsLinked())
    {
        RemoveFromScene();
        SetInUpdateList(false);
        // The animation may have been running for this renderer's sake, so it looks again at
        // whether any of its renderers is visible.
        if (m_ListeningAnimation != nullptr)
            m_ListeningAnimation->CheckRenderersVisible();
    }
}

void Renderer::UpdateSceneRegistration()
{
    if (ShouldBeInScene())
    {
        if (Scene* scene = GetScene())
        {
            if (m_SceneNode.IsLinked())
            {
                // The flags gather changes that came while the scene could not be told, so a
                // linked node is refreshed only where something changed.
                if (m_BoundsDirty)
                    scene->UpdateRendererBounds(m_SceneNode);
                if (m_LayerDirty)
                    scene->UpdateRendererLayer(m_SceneNode);
            }
            else
                scene->AddRenderer(m_SceneNode);
        }
    }
    else
        RemoveFromScene();
    m_BoundsDirty = false;
    m_LayerDirty = false;
}

void Renderer::UpdateSceneNode()
{
    Scene* scene = GetScene();
    // Unlike OnTransformChanged this does not ask ShouldBeInScene: a linked node gets its new
    // bounds in any case.
    if (m_SceneNode.IsLinked() && scene != nullptr)
    {
        scene->UpdateRendererBounds(m_SceneNode);
        m_BoundsDirty = false;
    }
    else
        m_BoundsDirty = true;
}

void Renderer::OnTransformChanged(int)
{
    Scene* scene = GetScene();
    // A node that is linked but no longer wanted is only marked dirty, and UpdateSceneRegistration
    // settles it later.
    if (m_SceneNode.IsLinked() && scene != nullptr && ShouldBeInScene())
    {
        scene->UpdateRendererBounds(m_SceneNode);
        m_BoundsDirty = false;
    }
    else
        m_BoundsDirty = true;
}

void Renderer::OnLayersChanged()
{
    Scene* scene = GetScene();
    if (m_SceneNode.IsLinked() && scene != nullptr && ShouldBeInScene())
    {
        scene->UpdateRendererLayer(m_SceneNode);
        m_LayerDirty = false;
    }
    else
        m_LayerDirty = true;
}

void Renderer::SetInUpdateList(bool inList)
{
    // Makes repeated calls harmless: a node already in the list is not pushed a second time.
    if (IsInUpdateList() == inList)
        return;
    if (inList)
        GetRendererUpdateList().PushBack(m_UpdateListNode);
    else
        m_UpdateListNode.RemoveFromList();
}

IntrusiveList<Renderer>& Renderer::GetRendererUpdateList()
{
    static IntrusiveList<Renderer> list;
    return list;
}

void Renderer::UpdateQueuedRenderers()
{
    // Renderers that queue themselves again while updating (trails update every frame) wait for
    // the next call instead of being updated here without end.
    IntrusiveList<Renderer> pending;
    pending.AppendAll(GetRendererUpdateList());
    while (!pending.IsEmpty())
    {
        Renderer* renderer = *pending.begin();
        // Unlinking comes before the update, so that the renderer can queue itself for the next
        // call and the loop still reaches an empty list.
        renderer->m_UpdateListNode.RemoveFromList();
        renderer->UpdateSceneRegistration();
    }
}

// --- Transforms -----------------------------------------------------------------------------------------

Transform* Renderer::GetRenderTransform()
{
    // An empty sub-set list means the renderer draws its own mesh with its own transform. A filled
    // one marks a static batch, whose geometry is placed by the batch root instead.
    if (m_SubsetIndices.empty())
    {
        GameObject* gameObject = GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    }
    if (Transform* root = m_StaticBatchRoot.Resolve())
        return root;
    // The hidden transform that engine start-up makes for batches without a root.
    return GetRendererSharedTransform();
}

Matrix4x4f Renderer::GetWorldToLocalMatrix()
{
    Transform* transform = GetRenderTransform();
    return transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
}

Matrix4x4f Renderer::GetLocalToWorldMatrix()
{
    Transform* transform = GetRenderTransform();
    return transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
}

void Renderer::GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse)
{
    GetWorldMatrix(world);
    Transform* transform = GetRenderTransform();
    // Taken from the transform's scale-free matrix, not by inverting world, which may come from
    // the visible record.
    inverse = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
}

void Renderer::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation)
{
    if (Transform* transform = GetRenderTransform())
        transform->GetPositionAndRotation(position, rotation);
    else
    {
        position = Vector3f::zero;
        rotation = Quaternionf::identity;
    }
}

void Renderer::GetWorldMatrix(Matrix4x4f& matrix)
{
    // During a render the record's matrix wins, so callers see the same matrix the draw uses.
    if (m_SceneNode.visibleRecord != nullptr)
    {
        matrix = m_SceneNode.visibleRecord->worldMatrix;
        return;
    }
    // Outside a render the renderer has no record: the matrix comes from the transform as the
    // record would hold it.
    float scale = 1.0f;
    if (Transform* transform = GetRenderTransform())
        transform->CalculateTransformMatrix(matrix, scale);
    else
        matrix = Matrix4x4f::identity;
}

void Renderer::GetWorldAABB(AABB& result)
{
    AABB local;
    GetLocalAABB(local);
    // Without a transform the local box is passed on as the world box.
    if (Transform* transform = GetRenderTransform())
        TransformAABB(local, transform->GetLocalToWorldMatrix(), result);
    else
        result = local;
}

void Renderer::UpdateWillRenderObject(VisibleRecord& record)
{
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        int mask = gameObject->GetSupportedMessages();
        // A mask of -1 means it has not been collected yet. It has all bits set, so using it as it
        // is would turn the flag on for every renderer.
        if (mask == -1)
            mask = gameObject->CollectSupportedMessages();
        record.willRenderObject = uint16_t(mask & kSupportsWillRenderObject);
    }
}

void Renderer::UpdateTransformInfo(VisibleRecord& record, int flags)
{
    UpdateWillRenderObject(record);
    Transform* transform = GetRenderTransform();
    // Each flag refreshes its own part and leaves the other as it was. The will-render flag above
    // is refreshed on every call.
    if (flags & VisibleRecord::kMatrixOutOfDate)
    {
        // These defaults stand when there is no transform: type 0 and an inverse scale of 1. A
        // scale of 2 gives an inverse of 0.5.
        float scale = 1.0f;
        int type = 0;
        if (transform != nullptr)
            type = transform->CalculateTransformMatrix(record.worldMatrix, scale);
        else
            record.worldMatrix = Matrix4x4f::identity;
        record.transformType = uint16_t(type);
        record.invScale = 1.0f / scale;
    }
    if (flags & VisibleRecord::kBoundsOutOfDate)
    {
        AABB bounds;
        GetLocalAABB(bounds);
        if (transform != nullptr)
        {
            Matrix4x4f scaleMatrix;
            int type = transform->GetWorldNonUniformScaleMatrix(scaleMatrix);
            // The box stays in the renderer's own space, and only a non-uniform scale is worked
            // into it. With any other transform it is just what GetLocalAABB returned.
            if (type & Transform::kNonUniformScaleTransform)
                TransformAABB(bounds, scaleMatrix, bounds);
        }
        record.bounds = bounds;
    }
}

void Renderer::BecameVisible()
{
    if (m_ListeningAnimation != nullptr)
        m_ListeningAnimation->SetVisible(true);
    SendMessageToGameObject(kOnBecameVisible, MessagePayload());
}

void Renderer::BecameInvisible()
{
    SendMessageToGameObject(kOnBecameInvisible, MessagePayload());
    // One visible renderer is enough to call the animation visible, but one going out of view
    // proves nothing about the others. So this asks for a check where BecameVisible sets the state
    // directly.
    if (m_ListeningAnimation != nullptr)
        m_ListeningAnimation->CheckRenderersVisible();
}

int Renderer::GetLayer()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? int(gameObject->GetLayer()) : 0;
}

// --- Materials and sub-sets -----------------------------------------------------------------------------

PPtr<Material> Renderer::GetMaterial(int index)
{
    // An index out of range gives an empty reference, not an error; the render queue then falls
    // back to the default material.
    if (index < 0 || size_t(index) >= m_Materials.size())
        return PPtr<Material>();
    return m_Materials[size_t(index)];
}

int Renderer::GetSubsetIndex(int index)
{
    // Without a list, or past its end, material i draws sub-set i.
    if (m_SubsetIndices.empty() || index < 0 || size_t(index) >= m_SubsetIndices.size())
        return index;
    return int(m_SubsetIndices[size_t(index)]);
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0)
    {
        ErrorStringObject(Format("The material count must not be negative (%d)", count), GetInstanceID());
        return;
    }
    if (size_t(count) == m_Materials.size())
        return;
    m_Materials.resize_initialized(size_t(count));
    // Has to follow each change of the count, since the sub-set list, when used, holds one entry
    // per material.
    SyncSubsetIndices();
}

void Renderer::SetMaterialAt(PPtr<Material> material, int index)
{
    if (index < 0 || size_t(index) >= m_Materials.size())
    {
        ErrorStringObject(Format("Material index %d is out of range (%d materials)", index, GetMaterialCount()),
                          GetInstanceID());
        return;
    }
    m_Materials[size_t(index)] = material;
}

Material* Renderer::GetMaterialInstance(int index)
{
    if (index < 0)
    {
        ErrorStringObject(Format("Material index %d is out of range", index), GetInstanceID());
        return nullptr;
    }
    // An index past the end counts as an empty slot here and does not fail; only a negative one is
    // refused.
    Material* stored = size_t(index) < m_Materials.size() ? m_Materials[size_t(index)].Resolve() : nullptr;
    Material* instance = Material::GetInstantiatedMaterial(stored, this, false);
    // The stored material already serves as this renderer's instance, so nothing has to be written
    // back.
    if (instance == stored)
        return instance;
    // Asking for index 3 with two materials raises the count to 4, which leaves slot 2 without a
    // material of its own.
    if (size_t(index) + 1 > m_Materials.size())
        SetMaterialCount(index + 1);
    m_Materials[size_t(index)] = PPtr<Material>(instance);
    return instance;
}

void Renderer::SyncSubsetIndices()
{
    // An empty list stays empty, so growing the materials never turns a plain renderer into a
    // batched one. Otherwise old entries are kept and new ones map to themselves: {5, 7} grown to
    // four becomes {5, 7, 2, 3}, and cut to one becomes {5}. Cutting to zero empties the list, and
    // GetRenderTransform then returns the object's own transform.
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
        return;
    size_t old = m_SubsetIndices.size();
    m_SubsetIndices.resize_uninitialized(m_Materials.size());
    for (size_t i = old; i < m_SubsetIndices.size(); i++)
        m_SubsetIndices[i] = uint32_t(i);
}

void Renderer::SetSubsetIndex(int index, int subset)
{
    // The first use fills in the identity mapping, so that the other materials keep their
    // sub-sets. From then on the list is no longer empty and GetRenderTransform uses the batch
    // root.
    if (m_SubsetIndices.empty())
    {
        m_SubsetIndices.resize_uninitialized(m_Materials.size());
        for (size_t i = 0; i < m_SubsetIndices.size(); i++)
            m_SubsetIndices[i] = uint32_t(i);
    }
    if (index < 0 || size_t(index) >= m_SubsetIndices.size())
    {
        ErrorStringObject(Format("Sub-set index %d is out of range (%d materials)", index, GetMaterialCount()),
                          GetInstanceID());
        return;
    }
    m_SubsetIndices[size_t(index)] = uint32_t(subset);
}

// --- Bounds of a game object ------------------------------------------------------------------------------

namespace
{
Renderer* FindUsableRenderer(GameObject& gameObject)
{
    Renderer* renderer = static_cast<Renderer*>(gameObject.GetComponentOfClass(ClassID::Renderer));
    return renderer != nullptr && renderer->IsActiveAndVisible() ? renderer : nullptr;
}

Mesh* FindFilterMesh(GameObject& gameObject)
{
    MeshFilter* filter = gameObject.GetComponent<MeshFilter>();
    return filter != nullptr ? filter->GetSharedMesh() : nullptr;
}
}

bool GetRendererOrMeshBounds(GameObject& gameObject, AABB& result)
{
    // A usable renderer comes first, and its box follows its render transform, which for a static
    // batch is the batch root.
    if (Renderer* renderer = FindUsableRenderer(gameObject))
    {
        renderer->GetWorldAABB(result);
        return true;
    }
    // Also reached when a renderer exists but is inactive or hidden; the filter's mesh is then
    // placed by the object's own transform.
    if (Mesh* mesh = FindFilterMesh(gameObject))
    {
        Transform* transform = gameObject.GetComponent<Transform>();
        if (transform != nullptr)
            TransformAABB(mesh->GetBounds(), transform->GetLocalToWorldMatrix(), result);
        else
            result = mesh->GetBounds();
        return true;
    }
    // The result is written on failure too, so a caller that ignores the return value reads a zero
    // box.
    result = AABB::zero;
    return false;
}

bool GetColliderSourceBounds(GameObject& gameObject, AABB& result)
{
    if (Renderer* renderer = FindUsableRenderer(gameObject))
    {
        // Same search order as GetRendererOrMeshBounds, but both sources give their box in local
        // space, with no transform applied.
        renderer->GetLocalAABB(result);
        return true;
    }
    if (Mesh* mesh = FindFilterMesh(gameObject))
    {
        result = mesh->GetBounds();
        return true;
    }
    result = AABB::zero;
    return false;
}
