/*
 * Deforms meshes by their bones on the processor and draws the result from a vertex buffer held by
 * the renderer. PrepareSkin checks the mesh and fills a SkinMeshInfo, SkinMesh deforms the
 * vertices it describes, FinishSkin unmaps the buffer and brings the bounds into local space, and
 * ReleaseSkinRecord frees what the record owns. The batched pass takes these steps for renderers
 * in gSkinList, spread over jobs, and keeps its records in gSkinRecords from
 * PrepareAllSkinnedMeshes until FinishAllSkinnedMeshes. SkinNow takes them at once for a single
 * renderer when Render or a bounds query cannot wait for the pass.
 */
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS_HAS_INIT(SkinnedMeshRenderer)
IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)

namespace
{
const char kSkinnedMeshRendererLogSource[] = "Runtime/Filters/Deformation/SkinnedMeshFilter";

void SkinError(const std::string& message, InstanceID object)
{
    // The line logged is this one whichever check failed, so the message text has to tell the
    // errors apart.
    DebugStringToFile(message, 0, kSkinnedMeshRendererLogSource, __LINE__, kLogModeError, object);
}

// The cast is unchecked: it holds because InitializeClass registers the handlers below under the
// class ID of SkinnedMeshRenderer.
SkinnedMeshRenderer* AsSkinned(Object* receiver)
{
    return static_cast<SkinnedMeshRenderer*>(receiver);
}
void HandleBecameVisible(Object* receiver, int, const MessagePayload&)
{
    AsSkinned(receiver)->OnBecameVisible();
}
void HandleBecameInvisible(Object* receiver, int, const MessagePayload&)
{
    AsSkinned(receiver)->OnBecameInvisible();
}
void HandleDidModifyMeshDelete(Object* receiver, int, const MessagePayload&)
{
    AsSkinned(receiver)->OnDidModifyMeshDelete();
}
void HandleDidModifyMesh(Object* receiver, int, const MessagePayload&)
{
    AsSkinned(receiver)->OnDidModifyMesh();
}

// Renderers the next batched pass considers. UpdateSkinListMembership decides who is linked;
// Deactivate and the destructor unlink unconditionally.
IntrusiveList<SkinnedMeshRenderer> gSkinList;
// The records of the batched pass; kept between frames.
std::vector<SkinMeshInfo> gSkinRecords;

// Job entry point. userData points into gSkinRecords, so that vector must not grow or be cleared
// before the job's group has been waited for.
int SkinJob(void* userData)
{
    SkinMesh(*static_cast<SkinMeshInfo*>(userData));
    return 0;
}

// Brings a bone count to 1, 2 or 4: 0 becomes 1, 7 becomes 4, and 3 drops to 2 rather than rising
// to 4.
int ClampBonesPerVertex(int bones)
{
    bones = std::clamp(bones, 1, 4);
    return bones == 3 ? 2 : bones;
}

// Lets the engine reach the passes through an interface. The two cloth calls are halves of one
// pass: the finishing call must follow the skinning call before another pass starts, as both
// halves share gSkinRecords.
class SkinningMeshService : public MeshService
{
public:
    void UpdateAllParticleSystems() override { ParticleEmitter::UpdateAllParticleSystems(); }
    void SkinMeshesForFrame() override { UpdateAllSkinnedMeshes(); }
    void SkinClothDrivingMeshes() override { PrepareAllSkinnedMeshes(true); }
    void FinishClothDrivingMeshes() override { FinishAllSkinnedMeshes(true); }
};
SkinningMeshService gMeshService;
} // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer(MemoryLabel& label, CreationMode mode)
    : Renderer(kRendererSkinnedMesh, label, mode), m_Bones(label)
{
    // Without a graphics device no buffer is created; PrepareSkin then fails and Render returns
    // before drawing.
    if (IsGfxDevicePresent())
    {
        m_VertexBuffer = GetGfxDevice().CreateVertexBuffer();
        if (m_VertexBuffer != nullptr)
        {
            m_VertexBuffer->SetStreamMode(kVBOStreamDynamic);
            m_VertexBuffer->SetKeepOwnCopy(true);
        }
    }
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // The device can be gone before the renderer, so its presence is tested again before the
    // buffer is given back.
    if (m_VertexBuffer != nullptr && IsGfxDevicePresent())
        GetGfxDevice().DeleteVertexBuffer(m_VertexBuffer);
    free(m_SourceVertexData);
    // Both nodes are embedded in this object; left linked, the mesh's user list and gSkinList
    // would point into freed memory.
    m_MeshUserNode.RemoveFromList();
    m_SkinListNode.RemoveFromList();
}

void SkinnedMeshRenderer::InitializeClass()
{
    // Data saved under the old field names still loads into the renamed fields.
    RegisterOldFieldName("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    RegisterOldFieldName("SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen");
    MessageHandler& handler = GetMessageHandler();
    const int id = ClassID::SkinnedMeshRenderer;
    handler.RegisterMessageCallback(id, kOnBecameVisible, &HandleBecameVisible, MessageIdentifier::kNoParameter);
    handler.RegisterMessageCallback(id, kOnBecameInvisible, &HandleBecameInvisible, MessageIdentifier::kNoParameter);
    handler.RegisterMessageCallback(id, kOnDidModifyMeshDelete, &HandleDidModifyMeshDelete, MessageIdentifier::kNoParameter);
    handler.RegisterMessageCallback(id, kOnDidModifyMesh, &HandleDidModifyMesh, MessageIdentifier::kNoParameter);
}

bool SkinnedMeshRenderer::IsGameObjectActive()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

void SkinnedMeshRenderer::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // The mesh comes before the list: computing its bounds can clear m_DirtyAABB, which the
    // membership test reads.
    UpdateCachedMesh();
    UpdateSkinListMembership(IsGameObjectActive());
}

void SkinnedMeshRenderer::Reset()
{
    Super::Reset();
    // Zero means no choice of its own: GetBonesPerVertex then takes blendWeights from the quality
    // settings.
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB::zero;
}

void SkinnedMeshRenderer::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // Unlinked directly, because the flags UpdateSkinListMembership reads may still ask for a
    // place in the list.
    m_SkinListNode.RemoveFromList();
}

void SkinnedMeshRenderer::UpdateSceneRegistration()
{
    UpdateSkinListMembership(m_Enabled);
    Super::UpdateSceneRegistration();
}

// --- Properties ---------------------------------------------------------------------------------------------

Mesh* SkinnedMeshRenderer::GetMesh() const
{
    return m_Mesh.Resolve();
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh.SetObject(mesh);
    UpdateCachedMesh();
}

// Follows a change of the mesh reference: drops the user node from the old mesh, adds it to the
// new one and marks the source vertices stale. When the reference still resolves to the same mesh,
// nothing happens.
void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = GetMesh();
    if (mesh == m_CachedMesh)
        return;
    m_MeshDataChanged = true;
    m_CachedMesh = mesh;
    m_MeshUserNode.RemoveFromList();
    if (mesh == nullptr)
        return;
    mesh->AddObjectUser(m_MeshUserNode);
    if (!IsPersistent())
    {
        // Called for its side effect: with m_DirtyAABB set it deforms the mesh now and so
        // refreshes m_AABB. m_CachedMesh must already be the new mesh, since SkinNow works from
        // it.
        AABB discarded;
        GetLocalAABB(discarded);
    }
}

// Nothing needs marking as changed, since PrepareSkin resolves the bones afresh on each call. The
// number of bones must equal the mesh's bind poses or PrepareSkin fails.
void SkinnedMeshRenderer::SetBones(const std::vector<PPtr<Transform>>& bones)
{
    m_Bones.assign(bones.data(), bones.data() + bones.size());
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    UpdateSkinListMembership(IsGameObjectActive());
}

void SkinnedMeshRenderer::SetLocalAABB(const AABB& box)
{
    m_AABB = box;
    // Keeps the bounds queries from deforming the mesh and replacing the given box. With
    // m_UpdateWhenOffscreen set, the next successful skinning still overwrites it.
    m_DirtyAABB = false;
}

int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    int bones = m_Quality;
    if (bones == 0)
    {
        const QualitySettings* settings = GetQualitySettingsPtr();
        bones = settings != nullptr ? settings->GetCurrent().blendWeights : QualitySetting().blendWeights;
    }
    // Only 1, 2 and 4 have deformations; any other value would leave the buffer unwritten.
    return ClampBonesPerVertex(bones);
}

// --- Skin list and messages -----------------------------------------------------------------------------------

IntrusiveList<SkinnedMeshRenderer>& SkinnedMeshRenderer::GetSkinList()
{
    return gSkinList;
}

// Links or unlinks the renderer so that the list matches its flags. One that is off screen with
// clean bounds and no m_UpdateWhenOffscreen stays out; dirty bounds alone bring it in until a
// skinning has computed them.
void SkinnedMeshRenderer::UpdateSkinListMembership(bool active)
{
    const bool wanted = (m_UpdateWhenOffscreen || m_CameraVisible || m_DirtyAABB) && m_Enabled && active;
    // Also keeps a node that is already linked from being pushed a second time.
    if (wanted == m_SkinListNode.IsInList())
        return;
    if (wanted)
        gSkinList.PushBack(m_SkinListNode);
    else
        m_SkinListNode.RemoveFromList();
}

void SkinnedMeshRenderer::OnBecameVisible()
{
    m_CameraVisible = true;
    // Such a renderer is deformed whether seen or not, and OnBecameInvisible did not pause its
    // cloth, so there is nothing to resume.
    if (m_UpdateWhenOffscreen)
        return;
    UpdateSkinListMembership(true);
    // Visibility may change after the frame's batched pass has run; Render then deforms the mesh
    // itself. PrepareSkin clears the flag, so a pass that comes first spares Render the work.
    m_SkinOnNextRender = true;
    if (m_Cloth != nullptr && m_Cloth->HasSimulation())
        m_Cloth->SetPausedByRenderer(false);
}

void SkinnedMeshRenderer::OnBecameInvisible()
{
    m_CameraVisible = false;
    if (m_UpdateWhenOffscreen)
        return;
    // The renderer leaves the list here unless its bounds are still dirty.
    UpdateSkinListMembership(true);
    if (m_Cloth != nullptr)
        m_Cloth->SetPausedByRenderer(true);
}

// --- Deformation --------------------------------------------------------------------------------------------------

bool SkinnedMeshRenderer::RebuildSourceVertexData(Mesh& mesh)
{
    m_MeshDataChanged = false;
    // Nothing is uploaded for a mesh without index data; mapping the buffer then fails.
    mesh.UploadToVBO(m_Channels, m_MissingChannels, *m_VertexBuffer);
    VertexBufferData data;
    uint32_t missing = 0;
    if (!mesh.FillVertexBufferData(data, m_Channels, missing))
        return false;
    const size_t size = VBO::CalculateVertexDataSize(data);
    // The buffer grows but does not shrink. Its old contents are about to be overwritten, so it is
    // freed and allocated anew instead of resized.
    if (size > size_t(m_SourceVertexCapacity))
    {
        free(m_SourceVertexData);
        m_SourceVertexData = static_cast<uint8_t*>(malloc(size));
        // A capacity of 0 after a failed allocation makes the next rebuild with data allocate
        // again instead of writing through the null pointer.
        m_SourceVertexCapacity = m_SourceVertexData != nullptr ? int(size) : 0;
        if (m_SourceVertexData == nullptr)
            return false;
    }
    m_SourceStride = VBO::CopyInterleavedVertexData(data, m_SourceVertexData);
    m_SourceVertexCount = data.vertexCount;
    return true;
}

// Frees the bone matrices, and the vertices only where PrepareSkin allocated them: mapped ones
// belong to the vertex buffer. The pointers are nulled, so a second call on the same record does
// no harm.
void SkinnedMeshRenderer::ReleaseSkinRecord(SkinMeshInfo& info)
{
    free(const_cast<Matrix4x4f*>(info.boneWorldMatrices));
    info.boneWorldMatrices = nullptr;
    if (!info.mappedVertexBuffer)
        free(info.destVertices);
    info.destVertices = nullptr;
}

// Fills info for SkinMesh and returns true, leaving the buffer mapped and the memory owned by the
// record; the caller must go on to FinishSkin and ReleaseSkinRecord. On failure everything taken
// so far is given back, info is blank and m_AABB is zero.
bool SkinnedMeshRenderer::PrepareSkin(uint32_t requestedChannels, SkinMeshInfo& info, int flags)
{
    info = SkinMeshInfo();
    m_SkinOnNextRender = false;
    auto fail = [&]() {
        m_AABB = AABB::zero;
        if (info.mappedVertexBuffer && m_VertexBuffer->IsVertexStreamMapped())
            m_VertexBuffer->UnmapVertexStream();
        ReleaseSkinRecord(info);
        info = SkinMeshInfo();
        return false;
    };
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSkin().empty() || m_VertexBuffer == nullptr)
        return fail();
    const int vertexCount = int(mesh->GetVertexCount());

    // Positions are always deformed, so the mapped buffer always has them.
    const uint32_t wanted = m_Channels | requestedChannels | kVertexChannelMaskPosition;
    // The interleaved source copy is reused between frames and rebuilt when it no longer fits.
    // Channels are only added to m_Channels here, so one requested once is deformed from then on.
    if (m_MeshDataChanged || wanted != m_Channels || m_VertexBuffer->IsVertexBufferLost() || m_SourceVertexCount != vertexCount)
    {
        m_Channels = wanted;
        if (!RebuildSourceVertexData(*mesh))
            return fail();
    }

    const int boneCount = int(m_Bones.size());
    // At least one matrix is requested, because malloc(0) may return null and would pass for a
    // lack of memory.
    Matrix4x4f* boneMatrices = static_cast<Matrix4x4f*>(malloc(sizeof(Matrix4x4f) * size_t(std::max(boneCount, 1))));
    if (boneMatrices == nullptr)
        return fail();
    info.boneWorldMatrices = boneMatrices;
    bool anyBone = false;
    for (int i = 0; i < boneCount; i++)
    {
        if (Transform* bone = m_Bones[size_t(i)].Resolve())
        {
            boneMatrices[i] = bone->GetLocalToWorldMatrix();
            anyBone = true;
        }
        else
            boneMatrices[i] = Matrix4x4f::identity;
    }
    if (!anyBone)
        return fail();

    const int bonesPerVertex = GetBonesPerVertex();
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetComponent<Transform>() : nullptr;
    Matrix4x4f root = Matrix4x4f::identity;
    if (transform != nullptr)
    {
        if (m_Cloth != nullptr && IsSimulationRunning() && (flags & kSkinImmediately) == 0)
        {
            // For simulated cloth only the position is taken out, so the vertices keep world
            // orientation and scale around the renderer's origin.
            const Vector3f position = transform->GetPosition();
            root.SetTranslate(Vector3f(-position.x, -position.y, -position.z));
        }
        else
            root = transform->GetWorldToLocalMatrixNoScale();
    }

    // SkinMesh receives both arrays as bare pointers with one shared boneCount, so unequal sizes
    // would let it read past the shorter one.
    if (mesh->GetBindposes().size() != size_t(boneCount))
    {
        SkinError("Number of bind poses doesn't match number of bones in skinned mesh.", GetInstanceID());
        return fail();
    }
    // Indices read from a file may address bones that do not exist.
    if (!mesh->BoneIndicesBelow(bonesPerVertex, boneCount))
    {
        SkinError(Format("The bone indices of the skinned mesh '%s' reach past its %d bones.", mesh->GetName(), boneCount),
                  GetInstanceID());
        return fail();
    }

    const uint32_t write = m_Channels & ~m_MissingChannels;
    VertexBufferData mapped;
    if (write != 0)
    {
        if (!m_VertexBuffer->MapVertexStream(mapped))
            return fail();
        // Set only after mapping has succeeded: fail() uses it to decide on unmapping, and
        // ReleaseSkinRecord to decide on freeing destVertices.
        info.mappedVertexBuffer = true;
        if (mapped.channels[kVertexChannelPosition] == nullptr || mapped.vertexCount != vertexCount)
            return fail();
    }

    info.rootMatrix = root;
    info.bindPoses = mesh->GetBindposes().data();
    info.bonesPerVertex = bonesPerVertex;
    info.boneCount = boneCount;
    info.vertexCount = vertexCount;
    if (info.mappedVertexBuffer)
    {
        info.sourceVertices = m_SourceVertexData;
        info.sourceStride = m_SourceStride;
        info.destVertices = static_cast<uint8_t*>(mapped.channels[kVertexChannelPosition]);
        info.destStride = m_SourceStride;
        // Sums channel sizes in channel order to find the offsets within a vertex. The bytes
        // between normals and tangents are not deformed but copied, which relies on tangents
        // coming last. With 12 bytes of position, 12 of normal, 8 of another channel and 16 of
        // tangent, total is 48, normalOffset 12 and tangentOffset 32; copyOffset becomes 24 and
        // copyBytes 36 - 12 - 16 = 8.
        int total = 0;
        for (int channel = 0; channel < kVertexChannelCount; channel++)
        {
            if (channel == kVertexChannelNormal)
                info.normalOffset = total;
            if (channel == kVertexChannelTangent)
                info.tangentOffset = total;
            if (write & (1u << channel))
                total += VBO::GetChannelByteSize(channel);
        }
        info.copyOffset = info.normalOffset;
        info.copyBytes = total - info.normalOffset;
        info.hasNormals = (write & kVertexChannelMaskNormal) != 0;
        info.hasTangents = (write & kVertexChannelMaskTangent) != 0;
        if (info.hasNormals)
        {
            info.copyOffset += 12;
            info.copyBytes -= 12;
        }
        if (info.hasTangents)
            info.copyBytes -= 16;
    }
    else
    {
        info.sourceVertices = reinterpret_cast<const uint8_t*>(mesh->GetVertices().data());
        info.sourceStride = 12;
        // The extra byte keeps the size above zero for a mesh without vertices, where malloc might
        // return null.
        info.destVertices = static_cast<uint8_t*>(malloc(size_t(vertexCount) * 12 + 1));
        if (info.destVertices == nullptr)
            return fail();
        info.destStride = 12;
    }
    info.influences = mesh->GetSkinInfluences(bonesPerVertex);
    // Reached after the last possible failure, so a failed attempt leaves the bounds dirty. The
    // flag is cleared before the membership update, which may unlink this renderer if dirty bounds
    // were its sole reason to be listed. outBounds points at the member, so the renderer must
    // outlive the record.
    if (m_DirtyAABB || m_UpdateWhenOffscreen)
    {
        info.outBounds = &m_AABB;
        m_DirtyAABB = false;
        UpdateSkinListMembership(IsGameObjectActive());
    }
    info.renderer = this;
    return true;
}

void SkinnedMeshRenderer::FinishSkin(SkinMeshInfo& info)
{
    if (info.mappedVertexBuffer && m_VertexBuffer->IsVertexStreamMapped())
        m_VertexBuffer->UnmapVertexStream();
    // No bounds were requested from this skinning, so m_AABB is still in local space and must not
    // be transformed again.
    if (info.outBounds == nullptr)
        return;
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetComponent<Transform>() : nullptr;
    if (transform != nullptr)
    {
        if (m_Cloth != nullptr && IsSimulationRunning())
        {
            Matrix3x3f rotation;
            // The conjugate of a unit quaternion is its inverse, turning a world-oriented box into
            // the renderer's orientation.
            QuaternionToMatrix3x3(Conjugate(transform->GetRotation()), rotation);
            TransformAABBByMatrix3x3(m_AABB, rotation, m_AABB);
        }
        else
        {
            Matrix4x4f localToWorld;
            transform->CalculateLocalToWorldMatrix(localToWorld);
            Matrix4x4f toLocal;
            // The box was measured on vertices that already carry the scale; this matrix divides
            // it out. At a uniform scale of 2, an extent of 2 becomes 1, and GetWorldAABB brings
            // it back to 2 with the full matrix.
            MultiplyMatrices4x4(transform->GetWorldToLocalMatrix(), transform->GetLocalToWorldMatrixNoScale(), toLocal);
            TransformAABB(m_AABB, toLocal, m_AABB);
        }
    }
    UpdateSceneNode();
}

// Passes pointers into the record's vertices, with null for normals or tangents that were not
// written. They stay valid until the buffer is unmapped or the record released, so this runs
// between the deformation and FinishSkin.
void SkinnedMeshRenderer::HandSkinToCloth(const SkinMeshInfo& info)
{
    if (m_Cloth == nullptr)
        return;
    m_Cloth->SetSkinnedVertices(info.destVertices, info.hasNormals ? info.destVertices + info.normalOffset : nullptr,
                                info.hasTangents ? info.destVertices + info.tangentOffset : nullptr, info.destStride,
                                info.vertexCount);
}

// Goes through all the steps on the calling thread without touching gSkinRecords. The added flag
// makes PrepareSkin use the renderer's full inverse transform even for simulated cloth.
void SkinnedMeshRenderer::SkinNow(uint32_t requestedChannels, int flags)
{
    SkinMeshInfo info;
    if (!PrepareSkin(requestedChannels, info, flags | kSkinImmediately))
        return;
    SkinMesh(info);
    FinishSkin(info);
    ReleaseSkinRecord(info);
}

// Prepares and deforms the listed renderers, leaving their buffers mapped for
// FinishAllSkinnedMeshes. That must have run since the previous call, because clearing the records
// frees none of the memory they own.
void PrepareAllSkinnedMeshes(bool clothPass)
{
    gSkinRecords.clear();
    gSkinRecords.reserve(8);
    const bool simulating = IsSimulationRunning();
    SkinMeshInfo record;
    // PrepareSkin can unlink the renderer being prepared, so the list is copied first.
    std::vector<SkinnedMeshRenderer*> renderers;
    for (SkinnedMeshRenderer* renderer : SkinnedMeshRenderer::GetSkinList())
        renderers.push_back(renderer);
    for (SkinnedMeshRenderer* renderer : renderers)
    {
        const bool clothDriven = renderer->HasCloth();
        // While the simulation runs, cloth and other renderers go in separate passes; otherwise
        // whichever pass runs takes them all.
        if (clothDriven != clothPass && simulating)
            continue;
        // The copy in gSkinRecords takes over the allocations; PrepareSkin blanks record on its
        // next use without freeing them.
        if (renderer->PrepareSkin(renderer->GetChannels(), record, 0))
            gSkinRecords.push_back(record);
    }
    JobScheduler* scheduler = GetJobScheduler();
    if (scheduler == nullptr)
    {
        for (SkinMeshInfo& info : gSkinRecords)
            SkinMesh(info);
    }
    else if (!gSkinRecords.empty())
    {
        // Jobs are submitted only once gSkinRecords is complete, since growing it would move the
        // records they point to. A record that cannot be submitted is deformed here, and the wait
        // ensures the vertices are ready before cloth or FinishSkin uses them.
        const JobGroupID group = scheduler->BeginGroup();
        for (SkinMeshInfo& info : gSkinRecords)
            if (group == kInvalidJobGroupID || !scheduler->SubmitJobOrRunInline(group, &SkinJob, &info))
                SkinMesh(info);
        if (group != kInvalidJobGroupID)
            scheduler->WaitForGroup(group);
    }
    if (clothPass)
        for (SkinMeshInfo& info : gSkinRecords)
            info.renderer->HandSkinToCloth(info);
}

// Works on whatever records the last prepared pass left, hence the ignored argument; with none it
// does nothing.
void FinishAllSkinnedMeshes(bool)
{
    // Every record of the pass is finished: a cloth that lost its simulation during the pass
    // (rebuilt from a mesh it cannot use) unlinked its renderer, whose buffer is mapped all the same.
    for (SkinMeshInfo& info : gSkinRecords)
        info.renderer->FinishSkin(info);
    for (SkinMeshInfo& info : gSkinRecords)
        SkinnedMeshRenderer::ReleaseSkinRecord(info);
    gSkinRecords.clear();
}

void UpdateAllSkinnedMeshes()
{
    PrepareAllSkinnedMeshes(false);
    FinishAllSkinnedMeshes(false);
}

// Only the mesh entry is filled in here. gMeshService has static storage, so the pointer handed
// over does not dangle while the program runs.
void InstallMeshService()
{
    EngineServices services = {};
    services.meshes = &gMeshService;
    SetEngineServices(services);
}

// --- Drawing and bounds -------------------------------------------------------------------------------------------

void SkinnedMeshRenderer::Render(int subsetIndex, const ChannelAssigns& channels)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return;
    if (mesh->GetSkin().empty())
    {
        DebugStringToFile("SkinnedMeshRenderer requires a mesh with skinning information.", 0, kSkinnedMeshRendererLogSource, __LINE__,
                          kLogModeError, 0);
        return;
    }
    uint32_t requested = channels.GetSourceMask();
    // Cloth needs normals even when the shader's channels do not include them.
    if (m_Cloth != nullptr)
        requested |= kVertexChannelMaskNormal;
    // Normally the batched pass has done the work; this covers a channel not yet deformed, a
    // renderer that has just come into view and a changed mesh.
    if ((requested & ~m_Channels) != 0 || m_SkinOnNextRender || m_MeshDataChanged)
        SkinNow(requested, 0);
    if (m_VertexBuffer == nullptr)
        return;
    DrawVBOSubMesh(*m_VertexBuffer, *mesh, channels, subsetIndex, m_MissingChannels, m_Channels & ~m_MissingChannels);
}

// Not a plain getter: dirty bounds cause a full deformation. If that fails, the result is the zero
// box and the bounds stay dirty.
void SkinnedMeshRenderer::GetLocalAABB(AABB& result)
{
    if (m_DirtyAABB)
        SkinNow(m_CachedMesh != nullptr ? (m_CachedMesh->GetAvailableChannels() & 9) : 9, 0);
    result = m_AABB;
}

void SkinnedMeshRenderer::GetWorldAABB(AABB& result)
{
    if (m_DirtyAABB)
        SkinNow(m_CachedMesh != nullptr ? (m_CachedMesh->GetAvailableChannels() & 9) : 9, 0);
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetComponent<Transform>() : nullptr;
    if (transform == nullptr)
    {
        result = m_AABB;
        return;
    }
    Matrix4x4f localToWorld;
    // The full matrix, scale included, is right here because FinishSkin took the scale out of
    // m_AABB.
    transform->CalculateLocalToWorldMatrix(localToWorld);
    TransformAABB(m_AABB, localToWorld, result);
}

void SkinnedMeshRenderer::UpdateTransformInfo(VisibleRecord& record, int flags)
{
    UpdateWillRenderObject(record);
    if (flags & VisibleRecord::kMatrixOutOfDate)
    {
        // The deformed vertices already carry the scale: only position and rotation remain.
        Transform* transform = GetRenderTransform();
        if (transform != nullptr)
        {
            Matrix4x4f full;
            const int type = transform->CalculateLocalToWorldMatrix(full);
            record.worldMatrix = transform->GetLocalToWorldMatrixNoScale();
            // Of the transform's type only the mirroring bit is kept: the vertices carry the
            // scale, but a mirrored one still reverses the winding of their triangles.
            record.transformType = uint16_t(type & Transform::kOddNegativeScaleTransform);
        }
        else
        {
            record.worldMatrix = Matrix4x4f::identity;
            record.transformType = 0;
        }
        record.invScale = 1.0f;
    }
    if (flags & VisibleRecord::kBoundsOutOfDate)
        record.bounds = m_AABB;
}
