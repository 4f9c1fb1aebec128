/*
 * Keeps two depth-sorted camera lists and walks them to cull and render each enabled camera. While
 * a walk runs, m_InsideCameraLoop diverts AddCamera and RemoveCamera into pending lists, which
 * ApplyPendingCameraChanges replays once the flag is cleared. Custom renderables sit in a multimap
 * keyed by queue, and render-object behaviours in a list that is rotated as it is called. The free
 * functions at the end write per-object state into the device and the shared shader parameters,
 * where it stays until the next object overwrites it.
 */
#include "Runtime/Camera/RenderManager.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "External/tintwork/Library/PropertySheet.h"

IMPLEMENT_CLASS(RenderManager)
IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

namespace
{
// Null until SetRenderObjectCall installs a function; until then CallRenderObjectBehaviours does
// nothing.
RenderManager::RenderObjectCall gRenderObjectCall = nullptr;

void EraseAll(RenderManager::CameraList& list, InstanceID id)
{
    list.remove(id);
}

// Gives null when the ID finds no object or one that is not a camera, so a stale ID in a list is
// harmless to look up.
Camera* ResolveCamera(InstanceID id)
{
    return dynamic_cast<Camera*>(Object::FindByInstanceID(id));
}
}

RenderManager* GetRenderManagerPtr()
{
    return static_cast<RenderManager*>(GetManagerBySlot(kRenderManagerSlot));
}

// Dereferences without a test, so it may be called just while the manager exists; otherwise use
// GetRenderManagerPtr.
RenderManager& GetRenderManager()
{
    return *GetRenderManagerPtr();
}

Camera* GetCurrentCamera()
{
    RenderManager* manager = GetRenderManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

RenderManager::RenderManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
}

void RenderManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    float rect[4];
    GetEngineServices().rendering->GetWindowRect(rect);
    // An empty rectangle is not taken over, which leaves the 128 by 128 default in place.
    if (rect[2] > 0.0f && rect[3] > 0.0f)
        SetWindowRect(Rectf(rect[0], rect[1], rect[2], rect[3]));
}

// --- Cameras ---------------------------------------------------------------------------------------

Camera* RenderManager::GetCurrentCamera() const
{
    return m_CurrentCamera;
}

void RenderManager::SetCurrentCamera(Camera* camera)
{
    m_CurrentCamera = camera;
}

void RenderManager::AddCamera(Camera& camera)
{
    const InstanceID id = camera.GetInstanceID();
    if (m_InsideCameraLoop)
    {
        // Cancelling a pending removal here, as RemoveCamera cancels a pending addition, keeps a
        // camera in at most one pending list, so the last request made during a walk wins.
        EraseAll(m_CamerasToRemove, id);
        m_CamerasToAdd.push_back(id);
        return;
    }
    EraseAll(m_CamerasToAdd, id);
    EraseAll(m_CamerasToRemove, id);
    // Leaving both lists first lets this also serve as a re-sort when the depth or the target
    // texture has changed, without a duplicate entry.
    EraseAll(m_ScreenCameras, id);
    EraseAll(m_TargetCameras, id);

    CameraList& list = camera.GetTargetTexture() != nullptr ? m_TargetCameras : m_ScreenCameras;
    for (CameraList::iterator it = list.begin(); it != list.end(); ++it)
    {
        Camera* listed = ResolveCamera(*it);
        // The strict comparison puts a camera after those of equal depth: adding depth 1 to 0, 1,
        // 2 gives 0, 1, new 1, 2. IDs that no longer resolve are passed over.
        if (listed != nullptr && listed->GetDepth() > camera.GetDepth())
        {
            list.insert(it, id);
            return;
        }
    }
    list.push_back(id);
}

void RenderManager::RemoveCamera(Camera& camera)
{
    const InstanceID id = camera.GetInstanceID();
    EraseAll(m_CamerasToAdd, id);
    EraseAll(m_CamerasToRemove, id);
    if (m_InsideCameraLoop)
        m_CamerasToRemove.push_back(id);
    else
    {
        EraseAll(m_ScreenCameras, id);
        EraseAll(m_TargetCameras, id);
    }
    if (m_CurrentCamera == &camera)
        m_CurrentCamera = m_ScreenCameras.empty() ? nullptr : ResolveCamera(m_ScreenCameras.front());
}

void RenderManager::ApplyPendingCameraChanges()
{
    // The pending lists are swapped into locals because RemoveCamera and AddCamera erase from the
    // members, which would invalidate a loop over them. Callers must clear m_InsideCameraLoop
    // first, or each change would just be queued again.
    CameraList removals;
    removals.swap(m_CamerasToRemove);
    for (InstanceID id : removals)
        if (Camera* camera = ResolveCamera(id))
            RemoveCamera(*camera);
    CameraList additions;
    additions.swap(m_CamerasToAdd);
    for (InstanceID id : additions)
        if (Camera* camera = ResolveCamera(id))
            AddCamera(*camera);
}

void RenderManager::WalkCameraList(CameraList& list)
{
    // Changes wait in the pending lists meanwhile, so the walked list stays as it is.
    for (InstanceID id : list)
    {
        Camera* camera = ResolveCamera(id);
        // Set before the enabled test, so a disabled camera, or null for a stale ID, also becomes
        // current; nothing here restores the earlier camera after the walk.
        m_CurrentCamera = camera;
        if (camera == nullptr || !camera->GetEnabled())
            continue;
        // Records destroyed by scripts while the camera culls stay readable until its render ends.
        const RenderingScope scope;
        camera->Cull();
        // A script may disable, or even destroy, the camera while it is culled.
        camera = ResolveCamera(id);
        if (camera != nullptr && camera->GetEnabled())
            camera->Render(kRenderFlagSetRenderTarget, nullptr, std::string());
    }
}

void RenderManager::RenderCamerasWithTargets()
{
    // The on-screen cameras that follow keep the viewport they had.
    const RectInt viewport = m_CurrentViewport;
    m_InsideCameraLoop = true;
    WalkCameraList(m_TargetCameras);
    m_CurrentViewport = viewport;
    m_InsideCameraLoop = false;
    // Changes made during this walk are settled here, so a screen camera added by a target
    // camera's scripts is already listed when RenderScreenCameras runs afterwards.
    ApplyPendingCameraChanges();
}

void RenderManager::RenderScreenCameras()
{
    m_InsideCameraLoop = true;
    WalkCameraList(m_ScreenCameras);
    m_InsideCameraLoop = false;
    ApplyPendingCameraChanges();
}

// --- Window ------------------------------------------------------------------------------------------

void RenderManager::SetWindowRect(const Rectf& rect, const Rectf* placement)
{
    m_WindowRect = rect;
    m_PlacementRect = placement != nullptr ? *placement : rect;
    // The new rectangle is stored before this loop, so an aspect worked out from the window sees
    // the new size. Cameras with a target texture are not visited.
    for (InstanceID id : m_ScreenCameras)
    {
        Camera* camera = ResolveCamera(id);
        if (camera != nullptr && camera->IsImplicitAspect())
            camera->ResetAspect();
    }
}

// --- Custom renderables and render-object behaviours ---------------------------------------------------

void RenderManager::AddCustomRenderable(CustomRenderable* renderable, int queue)
{
    // The map does not own the renderable, so it has to be removed before it is destroyed. The
    // same pointer can be entered more than once.
    m_CustomRenderables.insert(std::make_pair(queue, renderable));
}

void RenderManager::RemoveCustomRenderable(CustomRenderable* renderable)
{
    // The key is the queue, not the pointer, so the whole map is searched. Finding nothing is
    // fine, which lets Projector call this before it adds itself.
    for (CustomRenderables::iterator it = m_CustomRenderables.begin(); it != m_CustomRenderables.end();)
    {
        if (it->second == renderable)
            it = m_CustomRenderables.erase(it);
        else
            ++it;
    }
}

void RenderManager::SetRenderObjectCall(RenderObjectCall call)
{
    gRenderObjectCall = call;
}

void RenderManager::CallRenderObjectBehaviours()
{
    if (gRenderObjectCall == nullptr)
        return;
    // A behaviour that joins the list during a call goes to its end; counting first keeps the walk
    // finite however the calls change the list.
    size_t remaining = m_RenderObjectBehaviours.Count();
    while (remaining-- > 0 && !m_RenderObjectBehaviours.IsEmpty())
    {
        // The node is moved before the call, as the call may remove or destroy its behaviour. With
        // A, B, C the count is 3; if B adds D, the list goes B C A, then C A B D, then A B D C,
        // and the walk ends without calling D. The emptiness test covers calls that remove
        // behaviours.
        ListNode* node = m_RenderObjectBehaviours.First();
        m_RenderObjectBehaviours.PushBack(*node);
        gRenderObjectCall(*static_cast<BehaviourListNode*>(node)->GetOwner());
    }
}

// --- Per-object drawing -----------------------------------------------------------------------------

void SetupObjectMatrix(const Matrix4x4f& matrix, int transformType)
{
    GfxDevice& device = GetGfxDevice();
    device.SetWorldMatrix(matrix);
    // Type 10 (binary 1010), for example, passes mode 2 and a true flag for the negative scale.
    device.SetNormalizationMode(transformType & 6, (transformType & 8) != 0);
}

bool SetupObjectLightmaps(const LightmapSettings& settings, int lightmapIndex, const Vector4f& tilingOffset,
                          bool fixedFunction)
{
    static const int kLightmapOn = ShaderKeyword::Create("LIGHTMAP_ON");
    static const int kLightmapOff = ShaderKeyword::Create("LIGHTMAP_OFF");
    const std::vector<LightmapSettings::TextureIDs>& ids = settings.GetLightmapTextureIDs();
    // A negative index, one past the end and an entry without a valid texture all count as not
    // lightmapped. Both keywords are switched on either path, so the state of the object drawn
    // before never lingers.
    if (lightmapIndex < 0 || size_t(lightmapIndex) >= ids.size() || !ids[size_t(lightmapIndex)].lightmap.IsValid())
    {
        EnableGlobalShaderKeyword(kLightmapOff);
        DisableGlobalShaderKeyword(kLightmapOn);
        return false;
    }
    EnableGlobalShaderKeyword(kLightmapOn);
    DisableGlobalShaderKeyword(kLightmapOff);
    const LightmapSettings::TextureIDs& entry = ids[size_t(lightmapIndex)];
    int slot = -1;
    if (FindBuiltinTextureParam("korvu_Lightmap", &slot))
        Tintwork::GetBuiltinTexEnv(slot).SetTexture(entry.lightmap, kTexDim2D, nullptr, nullptr);
    if (FindBuiltinTextureParam("korvu_LightmapInd", &slot))
    {
        // Without an indirect map the default texture is bound, so that the slot does not keep the
        // one of an earlier object.
        TextureID indirect = entry.indirect.IsValid() ? entry.indirect : GetDefaultTextureIDForDimension(kTexDim2D);
        Tintwork::GetBuiltinTexEnv(slot).SetTexture(indirect, kTexDim2D, nullptr, nullptr);
    }
    BuiltinShaderParamValues& params = Tintwork::GetBuiltinParamValuesForShaders();
    int vectorSlot = -1;
    if (FindBuiltinVectorParam("korvu_LightmapST", &vectorSlot))
        params.GetVectorParam(vectorSlot) = tilingOffset;
    int matrixSlot = -1;
    // The fixed-function path gets the same tiling and offset as a texture matrix: with x = 0.5
    // and z = 0.25, a u of 1 becomes 1 * 0.5 + 0.25 = 0.75.
    if (fixedFunction && FindBuiltinMatrixParam("korvu_LightmapMatrix", &matrixSlot))
    {
        Matrix4x4f& matrix = params.GetMatrixParam(matrixSlot);
        matrix.SetIdentity();
        matrix.Get(0, 0) = tilingOffset.x;
        matrix.Get(1, 1) = tilingOffset.y;
        matrix.Get(0, 3) = tilingOffset.z;
        matrix.Get(1, 3) = tilingOffset.w;
    }
    return true;
}

bool IsSoftVegetationEnabled()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings the option counts as off.
    return quality != nullptr && quality->GetCurrent().softVegetation;
}

bool IsPassSupportedByQuality(int passIndex, Material& material)
{
    Shader* shader = material.GetShader();
    Tintwork::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
    // With no parsed shader, no sub-shader or an index out of range there are no requirements to
    // test, so the pass is allowed. Requirements are read from the first sub-shader.
    if (parsed == nullptr || parsed->GetSubShaderCount() == 0)
        return true;
    Tintwork::SubShader& subShader = parsed->GetSubShader(0);
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return true;
    const int required = subShader.GetPass(passIndex)->GetRequiredOptions();
    const int available = IsSoftVegetationEnabled() ? Tintwork::kPassOptionSoftVegetation : 0;
    // Each required bit must be available; a pass that requires nothing gives 0 == 0 and is
    // allowed.
    return (available & required) == required;
}
