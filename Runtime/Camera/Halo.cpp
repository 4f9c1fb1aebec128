/*
 * Keeps one list of halo entries and draws them as a single triangle strip per camera. A Halo
 * component obtains a handle when it registers, pushes its position, colour, size and layer bit
 * through that handle whenever something changes, and gives the entry up when it unregisters. At
 * draw time the entries are moved to camera space, culled and faded on the CPU, then drawn with an
 * identity view matrix. The material is shared by all managers and remembered by instance ID.
 * Handle 0 means unregistered and makes updates do nothing.
 */
#include "Runtime/Camera/Halo.h"

#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

IMPLEMENT_CLASS(HaloManager)
IMPLEMENT_CLASS_HAS_INIT(Halo)
IMPLEMENT_OBJECT_SERIALIZE(Halo)
IMPLEMENT_CLASS(HaloLayer)

namespace
{
constexpr int kHaloQueue = 3000;
// One leading centre, nine centre and ring pairs, two trailing centres: 1 + 18 + 2 = 21.
constexpr int kVerticesPerHalo = 21;
// Position, colour and first texture coordinate.
constexpr uint32_t kHaloChannels = 1 | 4 | 8;

// Shared by every halo manager for the life of the player.
InstanceID gHaloMaterial = 0;

Material* GetHaloMaterial()
{
    // Looked up by ID on each call, so a destroyed material yields null and the next AfterLoad can
    // make another.
    return gHaloMaterial != 0 ? dynamic_cast<Material*>(Object::FindByInstanceID(gHaloMaterial)) : nullptr;
}

struct HaloVertex
{
    // The field order has to match kHaloChannels: 12 bytes of position, 4 of colour, 8 of texture
    // coordinates.
    Vector3f position;
    Color32 color;
    float u, v;
};
static_assert(sizeof(HaloVertex) == 24, "halo vertices are 24 bytes");

// Each byte times f / 256.
Color32 ScaleColor32(const Color32& c, int f)
{
    // A factor of 255 still darkens slightly: 255 * 255 >> 8 is 254.
    return Color32(uint8_t((c.r * f) >> 8), uint8_t((c.g * f) >> 8), uint8_t((c.b * f) >> 8), uint8_t((c.a * f) >> 8));
}

void HandleHaloTransformChanged(Object* receiver, int, const MessagePayload&)
{
    static_cast<Halo*>(receiver)->UpdateHalo();
}
}

HaloManager* GetHaloManager()
{
    return dynamic_cast<HaloManager*>(GetManagerBySlot(kHaloManagerSlot));
}

// --- HaloManager -------------------------------------------------------------------------------------------

HaloManager::~HaloManager()
{
    if (m_Registered)
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RemoveCustomRenderable(this);
}

void HaloManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        // Removing first keeps a repeated load from registering the batch twice.
        manager->RemoveCustomRenderable(this);
        manager->AddCustomRenderable(this, kHaloQueue);
        m_Registered = true;
    }
    if (GetHaloMaterial() != nullptr)
        return;
    Shader* shader = dynamic_cast<Shader*>(GetBuiltinResourceManager().GetResource(ClassID::Shader, "Internal-Halo.shader"));
    if (shader == nullptr)
        return;
    if (Material* material = Material::CreateMaterialFromShader(shader, 13))
        gHaloMaterial = material->GetInstanceID();
}

int HaloManager::AddHalo()
{
    // Entries are appended, so the last handle is the highest and the new one is unique in the
    // list. A deleted last handle is given out again: after 1, 2, 3 and a delete of 3, the next is
    // 3.
    const int handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(HaloEntry{Vector3f(0, 0, 0), Color32(0, 0, 0, 255), 1.0f, handle, 1});
    return handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, const Color32& color, float size, int layerMask)
{
    for (HaloEntry& entry : m_Halos)
        if (entry.handle == handle)
        {
            entry.position = position;
            entry.color = color;
            entry.size = size;
            entry.layerMask = layerMask;
            return;
        }
}

void HaloManager::DeleteHalo(int handle)
{
    for (size_t i = 0; i < m_Halos.size(); i++)
        if (m_Halos[i].handle == handle)
        {
            m_Halos.erase(i, i + 1);
            return;
        }
}

void HaloManager::Render(int)
{
    if (Camera* camera = GetCurrentCamera())
        RenderHalos(*camera);
}

bool HaloManager::RenderHalos(Camera& camera)
{
    if (m_Halos.empty())
        return false;
    Material* material = GetHaloMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    GfxDevice& device = GetGfxDevice();
    TransientVertexBuffer* buffer = device.GetTransientVertexBuffer();
    if (shader == nullptr || buffer == nullptr)
        return false;
    // The cap gives 3120 * 21 = 65520 vertices. The lock is sized before culling, so it may
    // reserve more than is written.
    const int count = int(m_Halos.size()) < kMaxDrawnHalos ? int(m_Halos.size()) : kMaxDrawnHalos;
    void* memory = nullptr;
    if (!buffer->Lock(kHaloChannels, count * kVerticesPerHalo, 0, kTransientTriangleStrip, &memory, nullptr))
        return false;
    const uint32_t cullingMask = camera.GetCullingMask();
    const Matrix4x4f worldToCamera = camera.GetWorldToCameraMatrix();
    const bool bgra = gGraphicsCaps.usesBGRAVertexColors;
    HaloVertex* out = static_cast<HaloVertex*>(memory);
    int drawn = 0;
    for (int i = 0; i < count; i++)
    {
        const HaloEntry& entry = m_Halos[size_t(i)];
        const Vector3f c = worldToCamera.MultiplyPoint3(entry.position);
        const float s = entry.size;
        // The camera looks down negative z, so a halo must lie at least one radius in front: with
        // size 5, z = -5 passes and z = -4 is skipped. The negated test also drops a NaN depth.
        if (!(c.z <= -s) || (uint32_t(entry.layerMask) & cullingMask) == 0)
            continue;
        Color32 color = entry.color;
        // With size 5 and z = -7.5, f is floor(382.5 - 255 + 0.5) = 128, about half brightness; at
        // z = -10 the colour stays untouched. A size of 0 never reaches the division, because z is
        // then at most 0 and this test fails.
        if (c.z > -2.0f * s)
        {
            // Fades in between one and two radii: round half up into 0..255.
            int f = int(std::floor(255.0f * (-c.z / s) - 255.0f + 0.5f));
            f = f < 0 ? 0 : f > 255 ? 255 : f;
            color = ScaleColor32(color, f);
        }
        if (bgra)
            std::swap(color.r, color.b);
        // The centre is pulled a third of the radius towards the camera, making a shallow cone. It
        // stays in front, since z is at most -s.
        const Vector3f centre(c.x, c.y, c.z + 0.333f * s);
        const HaloVertex ce{centre, color, 0.5f, 0.5f};
        const HaloVertex ring[8] = {
            {Vector3f(c.x - s, c.y, c.z), color, 0.0f, 0.5f},     {Vector3f(c.x - s, c.y - s, c.z), color, 0.0f, 0.0f},
            {Vector3f(c.x, c.y - s, c.z), color, 0.5f, 0.0f},     {Vector3f(c.x + s, c.y - s, c.z), color, 1.0f, 0.0f},
            {Vector3f(c.x + s, c.y, c.z), color, 1.0f, 0.5f},     {Vector3f(c.x + s, c.y + s, c.z), color, 1.0f, 1.0f},
            {Vector3f(c.x, c.y + s, c.z), color, 0.5f, 1.0f},     {Vector3f(c.x - s, c.y + s, c.z), color, 0.0f, 1.0f}};
        // A fan of eight triangles as one strip; the doubled centres join consecutive halos.
        HaloVertex* v = out + drawn * kVerticesPerHalo;
        *v++ = ce;
        // The ninth step wraps to ring[0] and closes the fan.
        for (int k = 0; k < 9; k++)
        {
            *v++ = ce;
            *v++ = ring[k % 8];
        }
        *v++ = ce;
        *v++ = ce;
        // Counts written halos only, so the next one follows directly and culled entries leave no
        // gap in the strip.
        drawn++;
    }
    // Unlocks even when every halo was culled, so the early return below does not leave the buffer
    // locked.
    buffer->Unlock(drawn * kVerticesPerHalo, 0);
    if (drawn == 0)
        return false;

    // The vertices are already in camera space, so the view must be identity while drawing; both
    // matrices are put back for later draws.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    const ChannelAssigns* channels = material->SetPassWithShader(0, shader, 0);
    if (channels != nullptr)
        buffer->Draw(*channels, drawn * 19);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    return channels != nullptr;
}

// --- Halo --------------------------------------------------------------------------------------------------

void Halo::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::Halo, kOnTransformChanged, &HandleHaloTransformChanged,
                                                MessageIdentifier::kIntParameter);
}

void Halo::Reset()
{
    Super::Reset();
    m_Color = Color32(128, 128, 128, 255);
    m_Size = 5.0f;
}

void Halo::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if ((loadMode & 1) == 0 && m_Handle != 0)
        UpdateHalo();
}

void Halo::RegisterForUpdates()
{
    if (HaloManager* manager = GetHaloManager())
    {
        // The handle must be stored before UpdateHalo, which ignores a halo whose handle is 0.
        m_Handle = manager->AddHalo();
        UpdateHalo();
    }
}

void Halo::UnregisterFromUpdates()
{
    if (HaloManager* manager = GetHaloManager())
        manager->DeleteHalo(m_Handle);
    // Later setter calls or transform messages now stop at the handle check instead of touching an
    // entry that may have reused the number.
    m_Handle = 0;
}

void Halo::UpdateHalo()
{
    HaloManager* manager = GetHaloManager();
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Handle == 0 || manager == nullptr || gameObject == nullptr)
        return;
    Transform* transform = gameObject->GetComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    // The layer becomes one bit to test against the camera's culling mask: layer 8 gives 256.
    // Masking with 31 keeps the shift in range.
    manager->UpdateHalo(m_Handle, position, m_Color, m_Size, int(1u << (gameObject->GetLayer() & 31)));
}
