#pragma once
// ClothRenderer: draws the simulated vertices of the InteractiveCloth on its game object with
// the renderer's materials. The cloth's vertices are world positions, so it draws with an
// identity world matrix from a dynamic vertex buffer of its own, keeps world-space bounds of the
// particles, and can pause the simulation while no camera sees it.
//
// The buffer is refilled only when the cloth delivered a new step, a pass needs a channel the
// buffer lacks, or the device lost it. The device takes 16-bit indices: a cloth with more render
// vertices than they can address is refused with an error rather than drawn with cut indices.

#include <cstdint>
#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Geometry/AABB.h"

class Cloth;
class VBO;

class ClothRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(ClothRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE()
public:
    ClothRenderer(MemoryLabel& label, CreationMode mode);
    // Deletes the vertex buffer.
    ~ClothRenderer() override;

    void Reset() override;

    // --- BaseRenderer operations ---------------------------------------------------------------
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    void GetWorldAABB(AABB& result) override;
    // The world bounds in the Transform's unscaled local frame.
    void GetLocalAABB(AABB& result) override;
    // Identity matrix without scale; the world bounds.
    void UpdateTransformInfo(VisibleRecord& record, int flags) override;
    // With m_PauseWhenNotVisible the cloth sleeps while no camera sees the renderer.
    void BecameVisible() override;
    void BecameInvisible() override;

    bool GetPauseWhenNotVisible() const { return m_PauseWhenNotVisible; }
    void SetPauseWhenNotVisible(bool pause) { m_PauseWhenNotVisible = pause; }
    bool IsPausedByVisibility() const { return m_PausedByVisibility; }

    // Takes the cloth's last step: render data, consumed counter, bounds of the particles.
    void Refresh();
    // Fills the vertex buffer with the channels the cloth can supply; returns those it cannot.
    uint32_t Upload(uint32_t channels);
    uint32_t GetUploadedChannels() const { return m_UploadedChannels; }
    VBO* GetVertexBuffer() const { return m_VertexBuffer; }

private:
    Cloth* GetCloth();
    // The dynamic vertex buffer, made once a device exists.
    bool EnsureVertexBuffer();
    // The render indices as 16-bit ones; false (logged once) when they cannot be.
    bool BuildIndices(Cloth& cloth);

    VBO* m_VertexBuffer = nullptr;
    uint32_t m_UploadedChannels = 0;
    uint32_t m_MissingChannels = 0;
    int m_UploadedVertexCount = 0;
    AABB m_Bounds;
    bool m_PauseWhenNotVisible = true;
    bool m_PausedByVisibility = false;
    bool m_ClothBoundsDirty = true;
    // The last upload was refused: nothing is drawn until the cloth's data is drawable again.
    bool m_UploadRefused = false;
    bool m_RefusalReported = false;
    std::vector<uint16_t> m_Indices;
};

// Behind the Renderer part: m_PauseWhenNotVisible, then alignment to 4 bytes.
template<class TransferFunction>
void ClothRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PauseWhenNotVisible, "m_PauseWhenNotVisible");
    transfer.Align();
}
