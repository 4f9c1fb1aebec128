/*
 * Keeps the flare entries and each camera's visibility values, and draws the visible flares as
 * camera-space quads. Both are indexed by the same handle, so every visibility list is as long as
 * the entry list, and deleted entries are only marked unused to keep the other handles valid.
 * RenderFlares first advances the current camera's fades through UpdateVisibility, then sets the
 * pass when the texture changes and lets RenderFlare write one quad per element. GetFlareManager
 * must have run for the shared material to exist.
 */
#include "Runtime/Camera/FlareManager.h"

#include <algorithm>
#include <cmath>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Position, colour and first texture coordinate.
constexpr uint32_t kFlareChannels = 1 | 4 | 8;
// Directional flares are cast from this far.
constexpr float kDirectionalRayLength = 10000.0f;

// Held as an ID, so a destroyed material resolves to null and GetFlareManager makes a new one.
InstanceID gFlareMaterial = 0;

Material* GetFlareMaterial()
{
    return gFlareMaterial != 0 ? dynamic_cast<Material*>(Object::FindByInstanceID(gFlareMaterial)) : nullptr;
}

struct FlareVertex
{
    Vector3f position;
    Color32 color;
    float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "flare vertices are 24 bytes");

// Clamps, then rounds to nearest: 0.5 becomes 128, and values above 1 end at 255.
uint8_t ToByte(float value)
{
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    return uint8_t(value * 255.0f + 0.5f);
}
} // namespace

FlareManager& GetFlareManager()
{
    static FlareManager* manager = new FlareManager();
    if (GetFlareMaterial() == nullptr)
    {
        // A failed lookup is tried again on the next call.
        Shader* shader =
            dynamic_cast<Shader*>(GetBuiltinResourceManager().GetResource(ClassID::Shader, "Internal-Flare.shader"));
        if (shader != nullptr)
            if (Material* material = Material::CreateMaterialFromShader(shader, 13))
                gFlareMaterial = material->GetInstanceID();
    }
    return *manager;
}

// Scans for a free slot from the front: with 0 to 2 handed out and 1 deleted, the next call
// returns 1. The reused slot's visibility is cleared so that the new flare does not start at the
// old one's value; its other fields stay until UpdateFlare.
int FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Entries.size(); i++)
        if (!m_Entries[i].used)
        {
            m_Entries[i].used = true;
            for (auto& camera : m_Visibility)
                camera.second[i] = 0.0f;
            return int(i);
        }
    m_Entries.push_back(FlareEntry());
    for (auto& camera : m_Visibility)
        camera.second.push_back(0.0f);
    return int(m_Entries.size() - 1);
}

void FlareManager::UpdateFlare(int index, Flare* flare, const Vector3f& position, bool directional, float brightness,
                               const ColorRGBA& color, int layerMask, int ignoreLayers)
{
    if (index < 0 || size_t(index) >= m_Entries.size())
        return;
    FlareEntry& entry = m_Entries[size_t(index)];
    entry.flare = flare != nullptr ? flare->GetInstanceID() : 0;
    entry.position = position;
    entry.directional = directional;
    entry.brightness = brightness;
    entry.color = color;
    entry.layerMask = layerMask;
    entry.ignoreLayers = ignoreLayers;
}

void FlareManager::DeleteFlare(int index)
{
    if (index >= 0 && size_t(index) < m_Entries.size())
        m_Entries[size_t(index)].used = false;
}

void FlareManager::AddCamera(Camera& camera)
{
    m_Visibility[&camera].resize(m_Entries.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_Visibility.erase(&camera);
}

const std::vector<float>* FlareManager::GetVisibility(Camera& camera) const
{
    auto found = m_Visibility.find(&camera);
    return found != m_Visibility.end() ? &found->second : nullptr;
}

void FlareManager::UpdateVisibility(Camera& camera)
{
    auto found = m_Visibility.find(&camera);
    if (found == m_Visibility.end())
        return;
    std::vector<float>& visibility = found->second;
    const TimeManager* time = GetTimeManagerPtr();
    // Outside a running simulation the steps are 3 and 1.5, which complete any fade in one call.
    // At a delta time of 0.1 they are 0.3 and 0.15.
    const float dt = IsSimulationRunning() && time != nullptr ? time->GetDeltaTime() : 1.0f;
    const float fadeIn = 3.0f * dt;
    const float fadeOut = 1.5f * dt;
    const Vector3f cameraPosition = camera.GetPosition();
    GameManager* physics = GetManagerBySlot(kPhysicsManagerSlot);
    for (size_t i = 0; i < m_Entries.size() && i < visibility.size(); i++)
    {
        const FlareEntry& entry = m_Entries[i];
        if (!entry.used || (entry.layerMask & ~entry.ignoreLayers) == 0)
            continue;
        const Vector3f viewport =
            camera.WorldToViewportPoint(entry.directional ? cameraPosition + entry.position : entry.position);
        float target = 1.0f;
        // The negated comparisons also count a NaN coordinate as off screen. The far distance does
        // not apply to directional flares, which have no position.
        if ((!entry.directional && !(viewport.z < camera.GetFar())) || !(viewport.x > 0.0f && viewport.x < 1.0f) ||
            !(viewport.y > 0.0f && viewport.y < 1.0f))
            target = 0.0f;
        else if (physics != nullptr)
        {
            Vector3f direction;
            float length;
            if (entry.directional)
            {
                direction = -entry.position;
                length = kDirectionalRayLength;
            }
            else
            {
                const Vector3f delta = entry.position - cameraPosition;
                length = Magnitude(delta);
                // A flare exactly at the camera has no direction; the fixed axis avoids a division
                // by zero.
                direction = length > 0.0f ? delta / length : Vector3f(0, 0, 1);
            }
            if (physics->Query(Ray(cameraPosition, direction), length, ~entry.ignoreLayers))
                target = 0.0f;
        }
        float& v = visibility[i];
        // The target is 0 or 1, so the clamp stops the fade exactly on it instead of overshooting
        // and swinging back.
        if (v < target)
            v = std::min(v + fadeIn, 1.0f);
        else if (v > target)
            v = std::max(v - fadeOut, 0.0f);
    }
}

void FlareManager::RenderFlares()
{
    Camera* camera = GetCurrentCamera();
    Material* material = GetFlareMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (camera == nullptr || shader == nullptr)
        return;
    const float directionalDistance = 2.0f * camera->GetNear();
    UpdateVisibility(*camera);
    const std::vector<float>* visibility = GetVisibility(*camera);
    if (visibility == nullptr)
        return;

    GfxDevice& device = GetGfxDevice();
    // RenderFlare builds its quads in camera space, hence the identity view set below. Every early
    // return lies above this point, so the saved matrices are put back at the end.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    const Matrix4x4f worldToCamera = camera->GetWorldToCameraMatrix();

    bool first = true;
    Texture* currentTexture = nullptr;
    const ChannelAssigns* channels = nullptr;
    for (size_t i = 0; i < m_Entries.size() && i < visibility->size(); i++)
    {
        const FlareEntry& entry = m_Entries[i];
        const float v = (*visibility)[i];
        Flare* flare = entry.used && v > 0.0f ? ResolveInstanceIDAs<Flare>(entry.flare) : nullptr;
        if (flare == nullptr)
            continue;
        // The stored forward axis is reversed to point back towards the source, and
        // MultiplyVector3 leaves out the translation, so the flare stays at a fixed distance
        // however the camera moves.
        const Vector3f p = entry.directional ? worldToCamera.MultiplyVector3(entry.position * -directionalDistance)
                                             : worldToCamera.MultiplyPoint3(entry.position);
        Texture* texture = flare->GetTexture();
        // The flag forces the pass for a first flare with a null texture, which would otherwise
        // equal the initial currentTexture.
        if (first || texture != currentTexture)
        {
            Tintwork::GetGlobalProperties().SetTexture(FastPropertyName("_FlareTexture"), texture);
            channels = material->SetPassWithShader(0, shader, 0);
            currentTexture = texture;
            first = false;
        }
        if (channels != nullptr)
            RenderFlare(*flare, p, v * entry.brightness, entry, *channels);
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

void FlareManager::RenderFlare(Flare& flare, const Vector3f& p, float b, const FlareEntry& entry,
                               const ChannelAssigns& channels)
{
    const Vector2f halfTexel = flare.GetHalfTexel();
    float dx = 1.0f, dy = 0.0f;
    const float lengthSquared = p.x * p.x + p.y * p.y;
    // Near the screen axis the direction is undefined, so rotated elements fall back to (1, 0).
    if (lengthSquared > 0.00001f)
    {
        const float length = std::sqrt(lengthSquared);
        dx = p.x / length;
        dy = p.y / length;
    }
    if (flare.GetUseFog())
        if (const RenderSettings* settings = GetRenderSettingsPtr())
            b *= 1.0f - settings->CalcFogFactor(p.z);

    const std::vector<FlareElement>& elements = flare.GetElements();
    if (elements.empty())
        return;
    TransientVertexBuffer* buffer = GetGfxDevice().GetTransientVertexBuffer();
    void* memory = nullptr;
    const int vertexCount = int(elements.size()) * 4;
    if (buffer == nullptr || !buffer->Lock(kFlareChannels, vertexCount, 0, kTransientQuads, &memory, nullptr))
        return;
    const bool bgra = gGraphicsCaps.usesBGRAVertexColors;
    FlareVertex* out = static_cast<FlareVertex*>(memory);
    for (const FlareElement& element : elements)
    {
        Vector2f cellMin, cellMax;
        GetFlareLayoutCell(element.m_ImageIndex, halfTexel, flare.GetTextureLayout(), cellMin, cellMax);
        // Layout v runs down from the top edge, texture v up: a cell from 0 to 0.5 gets vTop 1 and
        // vBottom 0.5.
        const float vTop = 1.0f - cellMin.y;
        const float vBottom = 1.0f - cellMax.y;
        // Growing with depth cancels the perspective shrink, so an element keeps its screen size
        // at any distance. With m_Zoom, brightness, fading and fog scale it as well.
        float s = (element.m_Zoom ? b * 0.01f : 0.01f) * element.m_Size * p.z;
        float ex = s, ey = s;
        if (element.m_Rotate)
        {
            // Here ex and ey span half a diagonal along the flare's direction; 1.4, about the
            // square root of 2, keeps the quad's size. For direction (1, 0) the corners lie 1.4
            // times the old s left, below, right and above the centre.
            s *= 1.4f;
            ex = s * dx;
            ey = s * dy;
        }
        const float t = element.m_Position;
        // At t = 0 the element sits on the flare, at 1 on the screen centre, at 2 on the mirrored
        // point; the depth stays p.z. For p = (2, 1, 10) and t = 1.5 the centre is (-1, -0.5, 10).
        const Vector3f c = p * (1.0f - t) + Vector3f(0, 0, p.z) * t;
        // Elements without the light colour fade in any case; the others only with m_Fade.
        ColorRGBA color = element.m_Color * b;
        if (element.m_UseLightColor)
        {
            color = entry.color * element.m_Color;
            if (element.m_Fade)
                color = color * b;
        }
        Color32 c32(ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a));
        if (bgra)
            std::swap(c32.r, c32.b);
        *out++ = FlareVertex{Vector3f(c.x - ex, c.y - ey, c.z), c32, cellMin.x, vBottom};
        *out++ = FlareVertex{Vector3f(c.x + ey, c.y - ex, c.z), c32, cellMax.x, vBottom};
        *out++ = FlareVertex{Vector3f(c.x + ex, c.y + ey, c.z), c32, cellMax.x, vTop};
        *out++ = FlareVertex{Vector3f(c.x - ey, c.y + ex, c.z), c32, cellMin.x, vTop};
    }
    buffer->Unlock(vertexCount, 0);
    buffer->Draw(channels, int(elements.size()) * 2);
}
