#pragma once
// ParticleRenderer: draws the particles of the emitter on its game object as one quad each, built
// on the processor in view space at every draw: camera-facing billboards (optionally rotated and
// sorted back to front), quads stretched along the velocity, and quads lying flat or standing
// upright. A screen-relative size limit and texture-sheet animation apply to every mode.

#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Math/Rect.h"

enum ParticleRenderMode
{
    kParticleBillboard = 0,
    kParticleForwardStretched = 1,
    kParticleSortedBillboard = 2,
    kParticleStretched = 3,
    kParticleHorizontalBillboard = 4,
    kParticleVerticalBillboard = 5,
};

// One particle corner as written to the device: position (view space), normal, colour, uv.
struct ParticleVertex
{
    Vector3f position;
    Vector3f normal;
    Color32 color;
    float u, v;
};
static_assert(sizeof(ParticleVertex) == 36, "particle vertices are 36 bytes");

class ParticleEmitter;

class ParticleRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(ParticleRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE()
public:
    ParticleRenderer(MemoryLabel& label, CreationMode mode);

    void Reset() override;
    void AfterLoad(int loadMode) override;
    void CheckConsistency() override;
    void UpdateSceneRegistration() override;

    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    void GetWorldAABB(AABB& result) override;
    void GetLocalAABB(AABB& result) override;

    // Called by the emitter after each step: the scene registration is refreshed before culling.
    void UpdateRenderer() { SetInUpdateList(true); }

    // Writes the four corners of every particle in view space for the camera's view matrix; the
    // mode's quads, the size limit and the frame of each particle. Mode 2 sorts the emitter's
    // particles first. Returns the number of particles written (0 for modes outside the set).
    int BuildVertices(ParticleEmitter& emitter, const Matrix4x4f& viewMatrix, ParticleVertex* out);

    int GetRenderMode() const { return m_StretchParticles; }
    void SetRenderMode(int mode) { m_StretchParticles = mode; }
    int GetUVAnimationXTile() const { return m_UVAnimation.xTile; }
    int GetUVAnimationYTile() const { return m_UVAnimation.yTile; }
    float GetUVAnimationCycles() const { return m_UVAnimation.cycles; }
    void SetUVAnimationXTile(int tiles);
    void SetUVAnimationYTile(int tiles);
    void SetUVAnimationCycles(float cycles) { m_UVAnimation.cycles = cycles < 0.0f ? 0.0f : cycles; }
    const std::vector<Rectf>& GetUVFrames() const { return m_UVFrames; }
    void SetUVFrames(const Rectf* frames, int count);
    void RebuildUVFrames();

    float m_LengthScale = 2.0f;
    float m_VelocityScale = 0.0f;
    float m_MaxParticleSize = 0.25f;
    float m_CameraVelocityScale = 0.0f;

    struct UVAnimation
    {
        int32_t xTile = 1;
        int32_t yTile = 1;
        float cycles = 1.0f;
        static const char* GetTypeString() { return "UVAnimation"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(xTile, "x Tile", 0x800);
            transfer.Transfer(yTile, "y Tile", 0x800);
            transfer.Transfer(cycles, "cycles", 0x800);
        }
    };

private:
    ParticleEmitter* FindEmitter();
    // The emitter's particle bounds (with the tails of mode 3) padded by the largest particle, in
    // the particles' space; false and the zero box without an emitter.
    bool GetParticleSpaceAABB(AABB& result);

    int32_t m_StretchParticles = kParticleBillboard;
    UVAnimation m_UVAnimation;
    std::vector<Rectf> m_UVFrames;
};

template<class TransferFunction>
void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles", 0x800);
    transfer.Transfer(m_LengthScale, "m_LengthScale", 0x800);
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (transfer.IsStoredVersionAtMost(1))
        {
            transfer.Transfer(m_UVAnimation.xTile, "m_AnimatedTextureCount");
            return;
        }
    }
    transfer.Transfer(m_UVAnimation, "UV Animation");
}
