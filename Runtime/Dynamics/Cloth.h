#pragma once
// Cloth: the common part of InteractiveCloth (a free piece of cloth in the main scene) and
// SkinnedCloth (cloth bound to a skinned character, in a cloth scene). Both simulate a Mesh as an
// SDK cloth. The base owns the shared settings and their mapping onto the SDK cloth, the cooking
// of the cloth mesh from the Mesh's collision data, the buffers the SDK writes every step, the
// render buffers derived from them, and pausing (a disabled component or an invisible renderer
// keeps its cloth asleep).
//
// The first N mesh vertices are the particles. A render vertex past them maps to its nearest
// particle; when every such vertex shares UV, UV1 and colour with its particle the renderer draws
// the simulated buffers directly (unmapped), otherwise through the vertex map (mapped). Indices
// stay 32-bit throughout: the renderer decides whether they fit its 16-bit index buffer.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Mesh;
class NxCloth;
class NxClothDesc;
class NxClothMesh;
class NxScene;

class Cloth : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Cloth, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The SDK's cloth flags the components set and clear.
    enum SDKFlags : uint32_t
    {
        kFlagPressure = 0x1,
        kFlagStatic = 0x2,
        kFlagDisableCollision = 0x4,
        kFlagSelfCollision = 0x8,
        kFlagGravity = 0x20,
        kFlagBending = 0x40,
        kFlagDamping = 0x100,
        kFlagCollisionTwoWay = 0x200,
        kFlagTearable = 0x1000,
    };
    // The wake counter a woken cloth gets.
    static constexpr float kWakeCounter = 0.4f;

    Cloth(MemoryLabel& label, CreationMode mode);
    // Releases the SDK cloth.
    ~Cloth() override;

    void Reset() override;
    // Re-applies the settings to a live cloth, registers, then creates the cloth on an active
    // game object (or marks a live one changed) or releases it on an inactive one; a disabled
    // component keeps its cloth asleep.
    void AfterLoad(int loadMode) override;
    // Unregisters and releases the cloth.
    void Deactivate(int mode) override;
    // External plus random acceleration; wakes a changed cloth.
    void FixedUpdate() override;
    // A disabled component pauses its cloth; enabling it again lifts that pause.
    void SetEnabled(bool enabled) override;

    // --- Virtual operations, in slot order --------------------------------------------------
    // Brings the render buffers up to date with the last step.
    virtual void UpdateRenderData();
    virtual void PutToSleep();
    virtual void WakeUp();
    // Builds the SDK cloth.
    virtual void Create() = 0;
    // Releases the SDK cloth and its cloth mesh.
    virtual void Cleanup();

    // One more or one fewer renderer pausing the cloth (never below none), then the live cloth
    // sleeps while anything pauses it.
    void SetPausedByRenderer(bool paused);
    // The reasons to keep the cloth asleep: pausing renderers, and the disabled component.
    int GetPauseCount() const { return m_RendererPauseCount + (m_PausedByDisable ? 1 : 0); }
    bool IsSleptByPause() const { return m_SleptByPause; }

    // --- Settings ---------------------------------------------------------------------------
    // A value outside the range is logged; a value past a bound of an inclusive range is clamped
    // to it, one that an exclusive bound refuses leaves the stored value as it was.
    float GetBendingStiffness() const { return m_BendingStiffness; }
    void SetBendingStiffness(float value);
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    void SetStretchingStiffness(float value);
    float GetDamping() const { return m_Damping; }
    void SetDamping(float value);
    float GetThickness() const { return m_Thickness; }
    void SetThickness(float value);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool value);
    bool GetSelfCollision() const { return m_SelfCollision; }
    void SetSelfCollision(bool value);
    const Vector3f& GetExternalAcceleration() const { return m_ExternalAcceleration; }
    void SetExternalAcceleration(const Vector3f& value);
    const Vector3f& GetRandomAcceleration() const { return m_RandomAcceleration; }
    void SetRandomAcceleration(const Vector3f& value);

    // --- Simulation and render data ---------------------------------------------------------
    NxCloth* GetClothObject() const { return m_Cloth; }
    NxScene* GetClothScene() const { return m_ClothScene; }
    bool IsChanged() const { return m_Changed; }
    int GetParticleCount() const { return m_ParticleCount; }
    // Written by the SDK: particles (indices) in the output buffers of the last step; the
    // renderer sets the vertex counter to 0 once it consumed the data.
    uint32_t GetSimulatedVertexCounter() const { return m_SimulatedVertexCounter; }
    void ClearSimulatedVertexCounter() { m_SimulatedVertexCounter = 0; }
    uint32_t GetSimulatedIndexCounter() const { return m_SimulatedIndexCounter; }
    const std::vector<Vector3f>& GetSimulatedPositions() const { return m_SimulatedPositions; }
    const std::vector<Vector3f>& GetSimulatedNormals() const { return m_SimulatedNormals; }
    const std::vector<uint32_t>& GetSimulatedIndices() const { return m_SimulatedIndices; }
    const std::vector<uint32_t>& GetParentIndices() const { return m_ParentIndices; }
    const std::vector<uint32_t>& GetVertexMap() const { return m_VertexMap; }
    // Whether the render vertices differ from the particles.
    bool IsMapped() const { return !m_RenderDirectly && !m_VertexMap.empty(); }

    int GetRenderVertexCount() const { return m_RenderVertexCount; }
    int GetRenderIndexCount() const { return m_RenderIndexCount; }
    // The arrays the renderer reads: the simulated ones when unmapped, the mapped ones otherwise.
    const std::vector<Vector3f>& GetRenderPositions() const { return IsMapped() ? m_MappedPositions : m_SimulatedPositions; }
    const std::vector<Vector3f>& GetRenderNormals() const { return IsMapped() ? m_MappedNormals : m_SimulatedNormals; }
    const std::vector<uint32_t>& GetRenderIndices() const { return IsMapped() ? m_RenderIndices : m_SimulatedIndices; }
    const std::vector<Vector4f>& GetRenderTangents() const { return m_RenderTangents; }
    const std::vector<Vector2f>& GetRenderUV() const { return m_RenderUV; }
    const std::vector<Vector2f>& GetRenderUV1() const { return m_RenderUV1; }
    // The renderer fills missing colours with white.
    std::vector<Color32>& GetRenderColors() { return m_RenderColors; }

protected:
    // The base and InteractiveCloth join the fixed-update list, SkinnedCloth the late-update list.
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

    // Fills the buffers from the mesh (m_Mesh): particles, indices, vertex map and render
    // channels. False (nothing to simulate, logged) when the collision data does not fit the
    // mesh. With transformToWorld the particles are placed by the Transform; tearRoom (1 or 2)
    // leaves room for the particles and indices that tearing adds.
    bool SetupClothData(bool transformToWorld, bool renderDirectly, int tearRoom);
    // The shared part of the SDK descriptor, over the SDK's default one; false when cooking
    // failed (the descriptor then has no cloth mesh).
    bool FillClothDescriptor(NxClothDesc& desc, bool tearable);
    // Creates the cloth in the scene from the descriptor; on failure releases the cooked mesh.
    // A paused component's new cloth starts asleep.
    bool CreateClothInScene(NxScene& scene, NxClothDesc& desc);
    // Sets or clears one SDK flag of the live cloth.
    void SetClothFlag(uint32_t flag, bool on);
    // Sets the changed flag when the value differs, and stores it.
    template<class T>
    void StoreSetting(T& field, const T& value)
    {
        if (!(field == value))
            m_Changed = true;
        field = value;
    }
    // Puts the live cloth to sleep or wakes it to match the pause count.
    void ApplyPause();
    // Render bookkeeping of particles the SDK added by tearing (vertex map, channels, counts).
    void AddTornParticles();
    // Mapped case: points every render corner whose simulated corner tearing moved at a render
    // vertex of the new particle that carries the corner's own channels (a seam keeps its sides).
    void FollowTornCorners();
    // A render vertex of the particle with the channels of the render vertex given, made when the
    // particle has none such and the buffers have room.
    uint32_t RenderVertexOfTornParticle(uint32_t particle, uint32_t channelsOf);
    Mesh* GetMesh() const;
    // Acceleration plus a random vector of the amplitude, on the engine's shared generator.
    static Vector3f WithRandomAcceleration(const Vector3f& acceleration, const Vector3f& amplitude);

    // The Mesh being simulated (InteractiveCloth serializes it; SkinnedCloth takes its renderer's).
    PPtr<Mesh> m_Mesh;
    NxCloth* m_Cloth = nullptr;
    NxScene* m_ClothScene = nullptr;
    int32_t m_RendererPauseCount = 0;
    bool m_SleptByPause = false;
    // The disabled state counts once however often a disabled component is loaded or activated.
    bool m_PausedByDisable = false;
    bool m_Changed = false;
    // SkinnedCloth renders through the skinned mesh renderer; the map is kept for the write-back.
    bool m_RenderDirectly = false;
    int m_ParticleCount = 0;
    uint32_t m_SimulatedVertexCounter = 0;
    int m_RenderVertexCount = 0;
    int m_SimulatedIndexCount = 0;
    uint32_t m_SimulatedIndexCounter = 0;
    int m_RenderIndexCount = 0;
    std::vector<Vector3f> m_SimulatedPositions;
    std::vector<Vector3f> m_SimulatedNormals;
    std::vector<Vector3f> m_MappedPositions;
    std::vector<Vector3f> m_MappedNormals;
    std::vector<uint32_t> m_SimulatedIndices;
    std::vector<uint32_t> m_RenderIndices;
    std::vector<Vector4f> m_RenderTangents;
    std::vector<Vector2f> m_RenderUV;
    std::vector<Vector2f> m_RenderUV1;
    std::vector<Color32> m_RenderColors;
    uint32_t m_ParentIndexCounter = 0;
    std::vector<uint32_t> m_ParentIndices;
    std::vector<uint32_t> m_VertexMap;
    // For each particle added by tearing (from N on), its render vertex in the mapped case.
    std::vector<uint32_t> m_TornParticleVertices;
    // Mapped case: the render indices as set up from the mesh, and for each the simulated index
    // of the same triangle corner (none where no simulated triangle matches).
    std::vector<uint32_t> m_SetupRenderIndices;
    std::vector<uint32_t> m_RenderCornerSources;
    // Mapped case: render vertices made for torn particles on a seam, keyed by particle and the
    // render vertex whose channels they carry.
    std::vector<std::pair<uint64_t, uint32_t>> m_SeamVertices;
    int m_OriginalParticleCount = 0;

    float m_BendingStiffness;
    float m_StretchingStiffness;
    float m_Damping;
    float m_Thickness;
    bool m_UseGravity;
    bool m_SelfCollision;
    Vector3f m_ExternalAcceleration;
    Vector3f m_RandomAcceleration;
    BehaviourListNode m_UpdateNode;
};

// Behind the Behaviour part: the four floats, the two bools, alignment to 4 bytes, the two
// acceleration vectors. No class version.
template<class TransferFunction>
void Cloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
    transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
    transfer.Transfer(m_Damping, "m_Damping");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_SelfCollision, "m_SelfCollision");
    transfer.Align();
    transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
    transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
}
