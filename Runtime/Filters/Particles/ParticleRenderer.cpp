/*
 * Expands each particle into a textured quad on the CPU and draws all of them in one call. Render
 * locks a transient buffer, BuildVertices writes corners already in view space, and the draw then
 * runs with an identity view matrix. The texture frames are a table derived from the tile
 * settings, so it is rebuilt after loading and whenever a tile count changes. For culling, the
 * emitter's bounds are padded by the particle size and converted to the space asked for.
 */
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(ParticleRenderer)
IMPLEMENT_OBJECT_SERIALIZE(ParticleRenderer)

namespace
{
// Position, normal, colour, first texture coordinates.
constexpr uint32_t kParticleChannels = 1 | 2 | 4 | 8;
// Half the diagonal of a unit square: a quad of side s reaches s times this from its centre,
// however it is turned.
constexpr float kHalfSqrt2 = 0.70710677f;

// Sort keys of mode 2, shared by every particle renderer and never shrunk.
std::vector<std::pair<float, uint32_t>>& SortScratch()
{
    static std::vector<std::pair<float, uint32_t>> scratch;
    return scratch;
}

// Back to front (ascending view depth), keeping the order of equal keys, so a nearly sorted
// array from the last frame stays as it is. NaN keys sort first, so the order is total.
void SortBackToFront(ParticleArray& particles, const Matrix4x4f& mv)
{
    const size_t count = particles.size();
    std::vector<std::pair<float, uint32_t>>& keys = SortScratch();
    keys.resize(count);
    bool sorted = true;
    for (size_t i = 0; i < count; i++)
    {
        const Vector3f& p = particles[i].position;
        // The matrix's translation is left out: it adds the same amount to each key and cannot
        // change the order.
        const float key = mv.Get(2, 0) * p.x + mv.Get(2, 1) * p.y + mv.Get(2, 2) * p.z;
        keys[i] = {std::isnan(key) ? -INFINITY : key, uint32_t(i)};
        if (i > 0 && keys[i].first < keys[i - 1].first)
            sorted = false;
    }
    if (sorted)
        return;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) { return a.first < b.first; });
    // This buffer and the keys are static and shared, so two sorts must not run at the same time.
    static ParticleArray reordered;
    reordered.resize_uninitialized(count);
    for (size_t i = 0; i < count; i++)
        reordered[i] = particles[keys[i].second];
    // The emitter's own array is reordered, which makes the next frame's check cheap but also
    // changes the indices that scripts see.
    std::copy(reordered.begin(), reordered.end(), particles.begin());
}

inline void WriteCorner(ParticleVertex& v, const Vector3f& position, Color32 color, float u, float t)
{
    v.position = position;
    v.normal = Vector3f(0.0f, 0.0f, 1.0f);
    v.color = color;
    v.u = u;
    v.v = t;
}
}

ParticleRenderer::ParticleRenderer(MemoryLabel& label, CreationMode mode) : Renderer(kRendererParticle, label, mode)
{
    // Starts hidden; UpdateSceneRegistration shows the renderer once the emitter has particles.
    UpdateVisibility(false);
}

void ParticleRenderer::Reset()
{
    Super::Reset();
    m_StretchParticles = kParticleBillboard;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_CameraVelocityScale = 0.0f;
    m_UVAnimation = UVAnimation();
}

void ParticleRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    m_MaxParticleSize = std::max(m_MaxParticleSize, 0.0f);
    // The tile counts are divisors when the frames are built, so they must be at least 1.
    m_UVAnimation.xTile = std::max(m_UVAnimation.xTile, 1);
    m_UVAnimation.yTile = std::max(m_UVAnimation.yTile, 1);
    m_UVAnimation.cycles = std::max(m_UVAnimation.cycles, 0.0f);
}

void ParticleRenderer::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // The frame table follows from the loaded tile counts.
    RebuildUVFrames();
}

void ParticleRenderer::SetUVAnimationXTile(int tiles)
{
    tiles = std::max(tiles, 1);
    // Compared after clamping, so 0 equals 1 here. An unchanged count also leaves frames set
    // through SetUVFrames in place.
    if (tiles == m_UVAnimation.xTile)
        return;
    m_UVAnimation.xTile = tiles;
    RebuildUVFrames();
}

void ParticleRenderer::SetUVAnimationYTile(int tiles)
{
    tiles = std::max(tiles, 1);
    if (tiles == m_UVAnimation.yTile)
        return;
    m_UVAnimation.yTile = tiles;
    RebuildUVFrames();
}

// The given frames last until a tile count changes or the object is loaded again. With an empty
// table the whole texture is used.
void ParticleRenderer::SetUVFrames(const Rectf* frames, int count)
{
    if (frames == nullptr || count <= 0)
        m_UVFrames.clear();
    else
        m_UVFrames.assign(frames, frames + count);
}

void ParticleRenderer::RebuildUVFrames()
{
    const int xTile = m_UVAnimation.xTile = std::max(m_UVAnimation.xTile, 1);
    const int yTile = m_UVAnimation.yTile = std::max(m_UVAnimation.yTile, 1);
    // Tile counts from data could overflow their product: such a sheet has no usable frames.
    const int64_t frames = int64_t(xTile) * int64_t(yTile);
    m_UVFrames.clear();
    // One frame is the same as the whole texture, which an empty table already stands for.
    if (frames <= 1 || frames > (int64_t(1) << 20))
        return;
    m_UVFrames.resize(size_t(frames));
    for (int i = 0; i < int(frames); i++)
    {
        Rectf& r = m_UVFrames[size_t(i)];
        r.x = float(i % xTile) / float(xTile);
        // Frames run left to right from the top row, while v grows upwards. On a sheet of 4 by 2,
        // frame 0 starts at (0, 0.5) and frame 5 at (0.25, 0).
        r.y = 1.0f - 1.0f / float(yTile) - float(i / xTile) / float(yTile);
        r.width = 1.0f / float(xTile);
        r.height = 1.0f / float(yTile);
    }
}

// Looked up on each call, so no pointer to a removed emitter is kept; callers handle null.
ParticleEmitter* ParticleRenderer::FindEmitter()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<ParticleEmitter>() : nullptr;
}

void ParticleRenderer::UpdateSceneRegistration()
{
    if (ParticleEmitter* emitter = FindEmitter())
    {
        const bool hasParticles = emitter->GetParticleCount() > 0;
        UpdateVisibility(hasParticles);
        // The scene node is refreshed only while there is something to bound and draw.
        if (hasParticles)
            UpdateSceneNode();
    }
    else
        SetInUpdateList(false);
    Super::UpdateSceneRegistration();
}

// The caller provides room for four vertices per particle. Returns the number of particles
// written, 0 for an unknown mode. The sorted mode also reorders the emitter's array.
int ParticleRenderer::BuildVertices(ParticleEmitter& emitter, const Matrix4x4f& viewMatrix, ParticleVertex* out)
{
    const int mode = m_StretchParticles;
    if (mode < kParticleBillboard || mode > kParticleVerticalBillboard)
        return 0;
    ParticleArray& particles = emitter.GetParticles();
    const bool worldSpace = emitter.useWorldSpace;
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().GetComponent<Transform>() : nullptr;
    RenderManager* renderManager = GetRenderManagerPtr();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;

    // Quad axes for the fixed billboards, at first lying flat in the xz plane. The vertical mode
    // keeps y upright and turns the other axis to face the camera.
    Vector3f axisA(1.0f, 0.0f, 0.0f), axisB(0.0f, 0.0f, 1.0f);
    if (mode == kParticleVerticalBillboard)
    {
        axisB = Vector3f(0.0f, 1.0f, 0.0f);
        Vector3f forward(0.0f, 0.0f, 1.0f);
        if (camera != nullptr)
            if (Transform* cameraTransform = camera->GetGameObject().GetComponent<Transform>())
                forward = RotateVector(cameraTransform->GetRotation(), forward);
        // A camera looking straight up or down makes this cross product zero, hence the
        // normalisation with a default.
        axisA = NormalizeSafeOrDefault(Cross(axisB, forward));
    }

    Matrix4x4f mv = viewMatrix;
    Vector3f cameraVelocity = camera != nullptr ? camera->GetVelocity() : Vector3f::zero;
    // Local particles pass through the emitter's transform without its scale. The camera's
    // velocity goes the opposite way, so that it can be subtracted from particle velocities.
    if (!worldSpace && transform != nullptr)
    {
        MultiplyMatrices4x4(viewMatrix, transform->GetLocalToWorldMatrixNoScale(), mv);
        cameraVelocity = transform->InverseTransformDirection(cameraVelocity);
    }

    // The largest drawn size at view depth z is a z + b: a fixed share of the viewport's width.
    // Without a camera there is no viewport to limit to.
    float a = 0.0f, b = INFINITY;
    if (camera != nullptr)
    {
        const Rectf rect = camera->GetPixelRect();
        const float nearClip = camera->GetNear();
        const Vector3f left = camera->ScreenToWorldPoint(Vector3f(rect.x, rect.y, nearClip));
        const Vector3f right = camera->ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, nearClip));
        const float span = Magnitude(right - left);
        b = 0.0f;
        // In perspective the visible width grows with distance, and z is negative in front of the
        // camera. A span of 0.2 at near distance 0.1 with a share of 0.25 gives a = -0.5: at z =
        // -10 the limit is 5, a quarter of the visible 20.
        if (camera->GetOrthographic())
            b = span * m_MaxParticleSize;
        else
            a = -span * m_MaxParticleSize / nearClip;
    }

    if (mode == kParticleSortedBillboard)
        SortBackToFront(particles, mv);

    const int frameCount = int(m_UVFrames.size());
    // Frames shown over a whole life: 2 cycles of 8 frames make 16.
    const int totalFrames = int(m_UVAnimation.cycles * float(frameCount));
    const bool swapRedBlue = gGraphicsCaps.usesBGRAVertexColors;
    const Vector3f cameraVelocityStep = cameraVelocity * m_CameraVelocityScale;
    bool rotated = false;

    const int count = int(particles.size());
    for (int i = 0; i < count; i++)
    {
        const Particle& p = particles[size_t(i)];
        const Vector3f vp = mv.MultiplyPoint3(p.position);
        Vector3f q1, q2, q3, q4;
        // Half the particle's size or half the limit at that depth, whichever is smaller: size 8
        // with a limit of 5 gives 2.5.
        auto halfSize = [&](float depth) { return 0.5f * std::min(p.size, a * depth + b); };
        if (mode == kParticleBillboard || mode == kParticleSortedBillboard)
        {
            const float h = halfSize(vp.z);
            // Once one particle is turned, the later ones take the general path as well; at angle
            // 0 it gives the same corners.
            rotated = rotated || p.rotation != 0.0f;
            if (!rotated)
            {
                q1 = vp + Vector3f(-h, h, 0.0f);
                q2 = vp + Vector3f(h, h, 0.0f);
                q3 = vp + Vector3f(h, -h, 0.0f);
                q4 = vp + Vector3f(-h, -h, 0.0f);
            }
            else
            {
                // Positive angles turn clockwise on screen: at a quarter turn q1 moves from the
                // top left to the top right.
                const float hc = h * std::cos(p.rotation), hs = h * std::sin(p.rotation);
                q1 = vp + Vector3f(-hc + hs, hs + hc, 0.0f);
                q2 = vp + Vector3f(hc + hs, -hs + hc, 0.0f);
                q3 = vp + Vector3f(hc - hs, -hs - hc, 0.0f);
                q4 = vp + Vector3f(-hc - hs, hs - hc, 0.0f);
            }
        }
        else if (mode == kParticleHorizontalBillboard || mode == kParticleVerticalBillboard)
        {
            rotated = rotated || p.rotation != 0.0f;
            if (!rotated)
            {
                const float h = halfSize(vp.z - p.size * kHalfSqrt2);
                const Vector3f ha = axisA * h, hb = axisB * h;
                q1 = mv.MultiplyPoint3(p.position - ha + hb);
                q2 = mv.MultiplyPoint3(p.position + ha + hb);
                q3 = mv.MultiplyPoint3(p.position + ha - hb);
                q4 = mv.MultiplyPoint3(p.position - ha - hb);
            }
            else
            {
                const float h = halfSize(vp.z);
                const float c = std::cos(p.rotation), s = std::sin(p.rotation);
                const Vector3f u = (axisA * c + axisB * s) * h;
                const Vector3f w = (axisB * c - axisA * s) * h;
                q1 = mv.MultiplyPoint3(p.position + u);
                q2 = mv.MultiplyPoint3(p.position + w);
                q3 = mv.MultiplyPoint3(p.position - u);
                q4 = mv.MultiplyPoint3(p.position - w);
            }
        }
        else
        {
            const Vector3f velocity = p.velocity - cameraVelocityStep;
            const float sqrSpeed = SqrMagnitude(velocity);
            // The streak's length becomes length scale times size plus speed times velocity scale.
            // With 2, size 0.5, speed 4 and 0.1, k is 0.35 and the length 1.4. Near standstill
            // there is no usable direction and the division would blow up, so k is 0.
            const float k = sqrSpeed > 0.00001f ? m_LengthScale * p.size / std::sqrt(sqrSpeed) + m_VelocityScale : 0.0f;
            const Vector3f d = velocity * k;
            const Vector3f head = vp;
            Vector3f w;
            Vector3f tail;
            if (mode == kParticleStretched)
            {
                // The tail trails behind the particle, against its velocity.
                tail = mv.MultiplyPoint3(p.position - d);
                const float h = halfSize(tail.z);
                const Vector3f delta = head - tail;
                // These are x and y of the cross product of head and delta. In view space head is
                // also the ray from the eye, so the width lies across both the ray and the streak.
                float wx = head.y * delta.z - delta.y * head.z;
                float wy = head.z * delta.x - head.x * delta.z;
                const float length = std::sqrt(wx * wx + wy * wy);
                // A streak along the viewing ray through the screen centre has no sideways
                // direction; its width becomes 0 and nothing shows.
                if (length > 0.0f)
                {
                    wx /= length;
                    wy /= length;
                }
                else
                    wx = wy = 0.0f;
                w = Vector3f(wx * h, wy * h, 0.0f);
            }
            else
            {
                // Here the tail lies ahead, along the velocity, and the width is taken at right
                // angles to the streak's x and y alone.
                tail = mv.MultiplyPoint3(p.position + d);
                const float h = halfSize(tail.z);
                float ex = tail.x - head.x, ey = tail.y - head.y;
                if (ex * ex + ey * ey < 0.00001f)
                {
                    ex = 1.0f;
                    ey = 0.0f;
                }
                const float length = std::sqrt(ex * ex + ey * ey);
                w = Vector3f(-ey / length * h, ex / length * h, 0.0f);
            }
            q1 = head + w;
            q2 = tail + w;
            q3 = tail - w;
            q4 = head - w;
        }

        Rectf uv(0.0f, 0.0f, 1.0f, 1.0f);
        if (frameCount != 0)
        {
            // A new particle can have slightly more energy than it started with, so the share is
            // held at 1.
            const float r = std::clamp(p.energy / p.startEnergy, 0.0f, 1.0f);
            // NaN ratios fall out of the clamp unchanged; their frame is the first.
            const float frame = (1.0f - r) * float(totalFrames);
            // With 16 total frames of 8 and a quarter of the life left, frame is 12 and the index
            // 4. The remainder also brings the end value, 16, back into the table.
            const uint32_t index = frame >= 0.0f && frame < 4294967296.0f ? uint32_t(frame) % uint32_t(frameCount) : 0u;
            uv = m_UVFrames[index];
        }
        Color32 color = p.color;
        // Swapped in a copy, so the particle keeps its own channel order.
        if (swapRedBlue)
            std::swap(color.r, color.b);
        ParticleVertex* v = out + 4 * i;
        // The upper corners get the larger v, matching texture coordinates that grow upwards.
        WriteCorner(v[0], q1, color, uv.x, uv.y + uv.height);
        WriteCorner(v[1], q2, color, uv.x + uv.width, uv.y + uv.height);
        WriteCorner(v[2], q3, color, uv.x + uv.width, uv.y);
        WriteCorner(v[3], q4, color, uv.x, uv.y);
    }
    return count;
}

void ParticleRenderer::Render(int, const ChannelAssigns& channels)
{
    ParticleEmitter* emitter = FindEmitter();
    if (emitter == nullptr || emitter->GetParticleCount() == 0)
        return;
    // Checked before locking, because BuildVertices would write nothing for such a mode.
    if (m_StretchParticles < kParticleBillboard || m_StretchParticles > kParticleVerticalBillboard)
        return;
    GfxDevice& device = GetGfxDevice();
    TransientVertexBuffer* buffer = device.GetTransientVertexBuffer();
    if (buffer == nullptr)
        return;
    const int count = emitter->GetParticleCount();
    void* vertices = nullptr;
    // Without a lock there is no memory to write to, so this draw is skipped.
    if (!buffer->Lock(kParticleChannels, 4 * count, 0, kTransientQuads, &vertices, nullptr))
        return;
    const Matrix4x4f view = device.GetViewMatrix();
    const int written = BuildVertices(*emitter, view, static_cast<ParticleVertex*>(vertices));
    buffer->Unlock(4 * written, 0);
    // The vertices already include the view transform, and applying it again would move them
    // twice. The saved matrix is put back afterwards for later draws.
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    // Two triangles for each quad.
    buffer->Draw(channels, 2 * written);
    device.SetViewMatrix(view);
}

// Gives the box in the space the particles are simulated in. False means there is no emitter, and
// the box is then zero.
bool ParticleRenderer::GetParticleSpaceAABB(AABB& result)
{
    ParticleEmitter* emitter = FindEmitter();
    if (emitter == nullptr)
    {
        result = AABB::zero;
        return false;
    }
    PrivateParticleInfo& info = emitter->GetPrivateInfo();
    // A copy, so that adding the tails does not enlarge the emitter's stored bounds.
    MinMaxAABB bounds = info.aabb;
    // Stretched tails reach behind the particle positions, which are all that the stored bounds
    // cover.
    if (m_StretchParticles == kParticleStretched)
    {
        for (const Particle& p : emitter->GetParticles())
        {
            const float sqrSpeed = SqrMagnitude(p.velocity);
            if (sqrSpeed > 0.00001f)
                bounds.Encapsulate(p.position -
                                   p.velocity * (m_LengthScale * p.size / std::sqrt(sqrSpeed) + m_VelocityScale));
        }
    }
    // Positions are quad centres, so the box grows by the half diagonal of the largest particle,
    // enough at any rotation.
    const float pad = info.maxParticleSize * kHalfSqrt2;
    result = AABB(bounds.GetCenter(), bounds.GetExtent() + Vector3f(pad, pad, pad));
    return true;
}

void ParticleRenderer::GetWorldAABB(AABB& result)
{
    // The order matters: FindEmitter is dereferenced only after the first call has shown that
    // there is an emitter. World-space bounds need no conversion.
    if (!GetParticleSpaceAABB(result) || FindEmitter()->useWorldSpace)
        return;
    // Only rotation and position are applied, matching the scale-free matrix used for the
    // vertices.
    if (Transform* transform = GetGameObject().GetComponent<Transform>())
        TransformAABBByRotationPosition(result, transform->GetRotation(), transform->GetPosition(), result);
}

void ParticleRenderer::GetLocalAABB(AABB& result)
{
    // The reverse case: local particles already have local bounds, and only world-space ones are
    // converted back.
    if (!GetParticleSpaceAABB(result) || !FindEmitter()->useWorldSpace)
        return;
    if (Transform* transform = GetGameObject().GetComponent<Transform>())
        InverseTransformAABB(result, transform->GetRotation(), transform->GetPosition(), result);
}
