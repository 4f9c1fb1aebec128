#pragma once
// SkinnedCloth: cloth bound to the vertices of the skinned mesh on its game object. Every frame
// the skinned positions and normals become the SDK cloth's constraint targets; each particle may
// leave its target only as far as its coefficients allow. The cloth lives in one of the physics
// manager's cloth scenes, stepped on a worker job before rendering; right after that step its
// particles are written back into the renderer's skinned vertex buffer, so the
// SkinnedMeshRenderer draws the cloth. It does not collide.
//
// The skinned vertices arrive in world orientation relative to the game object's position; the
// write-back turns them back into the object's unscaled local frame.

#include <vector>

#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"

// The per-particle constraint of a skinned cloth (the SDK's record: 16 bytes).
struct ClothConstrainCoefficients
{
    float maxDistance = 0.05f;
    float maxDistanceBias = 0.0f;
    float collisionSphereRadius = 0.5f;
    float collisionSphereDistance = 0.0f;

    static const char* GetTypeString() { return "ClothConstrainCoefficients"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(maxDistance, "maxDistance");
        transfer.Transfer(maxDistanceBias, "maxDistanceBias");
        transfer.Transfer(collisionSphereRadius, "collisionSphereRadius");
        transfer.Transfer(collisionSphereDistance, "collisionSphereDistance");
    }
};

// Four plain floats: arrays of them are read as one block, byte-swapped float by float.
template<>
struct SerializeTraits<ClothConstrainCoefficients> : SerializeTraitsFloatRecord<ClothConstrainCoefficients>
{
    static const char* GetTypeString(const ClothConstrainCoefficients*) { return "ClothConstrainCoefficients"; }
    template<class TransferFunction>
    static void Transfer(ClothConstrainCoefficients& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

class SkinnedCloth : public Cloth, public SkinnedClothLink
{
    REGISTER_DERIVED_CLASS(SkinnedCloth, Cloth)
    DECLARE_OBJECT_SERIALIZE()
public:
    SkinnedCloth(MemoryLabel& label, CreationMode mode);
    // Clears the renderer's cloth link.
    ~SkinnedCloth() override;

    void Reset() override;
    // Drag and inertia from the object's movement, then the fade.
    void LateUpdate() override;
    // Disabling also unlinks the renderer; enabling links it and fades the cloth in over 0.1 s.
    void SetEnabled(bool enabled) override;

    // Builds the cloth from the renderer's mesh in the cloth scene with the fewest particles.
    void Create() override;
    // Also unlinks the renderer.
    void Cleanup() override;

    // --- SkinnedClothLink (the renderer's side) ----------------------------------------------
    bool HasSimulation() const override { return m_Cloth != nullptr; }
    // Counted once per renderer state, however often the renderer repeats it.
    void SetPausedByRenderer(bool paused) override;
    // SetSkinnedData with the renderer's vertex count.
    void SetSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents, int stride,
                            int vertexCount) override;

    // Rebuilds the cloth when the renderer's mesh changed; then the positions (on the first frame)
    // and the constraint targets reach the SDK. The buffers are kept for the write-back; null
    // positions, or buffers too short for the render vertices, stop it.
    void SetSkinnedData(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents, int stride,
                        int vertexCount);
    // After the cloth scene's step: the particles into the skinned buffers (the job of the step).
    void WriteBack();
    // The acceleration of this frame, scaled for the cloth step's time.
    void ApplyFrameAcceleration(float scale);

    // --- Settings -----------------------------------------------------------------------------
    const std::vector<ClothConstrainCoefficients>& GetCoefficients() const { return m_Coefficients; }
    std::vector<ClothConstrainCoefficients>& GetCoefficients() { return m_Coefficients; }
    // Copies as many records as the cloth has coefficients, then applies them.
    void SetCoefficients(const ClothConstrainCoefficients* data);
    // One coefficient per particle of the live cloth, passed to it scaled by the fade.
    void ApplyCoefficients();
    float GetWorldVelocityScale() const { return m_WorldVelocityScale; }
    void SetWorldVelocityScale(float value) { m_WorldVelocityScale = value; }
    float GetWorldAccelerationScale() const { return m_WorldAccelerationScale; }
    void SetWorldAccelerationScale(float value) { m_WorldAccelerationScale = value; }
    // Enables a disabled component first when enabling; the fade moves to 1 or 0 over the time,
    // and a cloth faded out disables itself.
    void SetEnabledFading(bool enabled, float interpolationTime);
    float GetFade() const { return m_Fade; }
    float GetFadeTarget() const { return m_FadeTarget; }

    SkinnedMeshRenderer* GetRenderer();

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    // Makes the renderer on the game object draw through this cloth, or unlinks the renderer it
    // linked.
    void LinkRenderer(bool link);

    float m_Fade = 0.0f;
    float m_FadeTarget = 1.0f;
    float m_FadeTime = 0.1f;
    bool m_FirstFrame = true;
    bool m_PausedByLinkedRenderer = false;
    InstanceID m_LinkedRenderer = 0;
    // The vertex count of the mesh the cloth was last built from.
    uint32_t m_BuiltVertexCount = 0;
    const uint8_t* m_SkinnedPositions = nullptr;
    const uint8_t* m_SkinnedNormals = nullptr;
    const uint8_t* m_SkinnedTangents = nullptr;
    int32_t m_SkinnedStride = 0;
    // The Transform's rotation when the skinned data came, for the write-back on the worker.
    Quaternionf m_InverseRotation;
    Vector3f m_PreviousPosition;
    Vector3f m_PreviousReverseVelocity;
    Vector3f m_FrameAcceleration;
    float m_WorldVelocityScale;
    float m_WorldAccelerationScale;
    std::vector<ClothConstrainCoefficients> m_Coefficients;
};

// Behind the Cloth part: the two scales and the coefficients (meta flag 1). No class version.
template<class TransferFunction>
void SkinnedCloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
    transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
    transfer.Transfer(m_Coefficients, "m_Coefficients", kHiddenFieldFlag);
}
