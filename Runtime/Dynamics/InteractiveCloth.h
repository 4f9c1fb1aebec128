#pragma once
// InteractiveCloth: a Mesh simulated as a free piece of cloth in the main physics scene. It
// collides with colliders (optionally pushing rigid bodies back), can be pressurised, can tear and
// hangs on the colliders it is attached to. Its particles are simulated in world space and drawn
// by the ClothRenderer on its game object.

#include <vector>

#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/Mesh.h"

// A collider the cloth hangs on from its creation.
struct ClothAttachment
{
    PPtr<Collider> m_Collider;
    bool m_TwoWayInteraction = false;
    bool m_Tearable = false;

    static const char* GetTypeString() { return "ClothAttachment"; }
    // The two bools take one byte each; the element is not padded.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Collider, "m_Collider");
        transfer.Transfer(m_TwoWayInteraction, "m_TwoWayInteraction");
        transfer.Transfer(m_Tearable, "m_Tearable");
    }
};

class InteractiveCloth : public Cloth
{
    REGISTER_DERIVED_CLASS(InteractiveCloth, Cloth)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The SDK's attachment flags.
    static constexpr uint32_t kAttachmentTwoWay = 1;
    static constexpr uint32_t kAttachmentTearable = 2;

    InteractiveCloth(MemoryLabel& label, CreationMode mode);

    void Reset() override;
    // Rebuilds a live cloth of another mesh, re-applies the settings, then the base step.
    void AfterLoad(int loadMode) override;
    // The base step, then tear detection.
    void FixedUpdate() override;

    // Tear detection, then the base's render update.
    void UpdateRenderData() override;
    // A paused cloth also stands still and stops colliding.
    void PutToSleep() override;
    void WakeUp() override;
    // Builds the cloth in the main scene from m_Mesh and hangs it on the attached colliders.
    void Create() override;

    // --- Settings (see Cloth for how out-of-range values are handled) ------------------------
    Mesh* GetMeshObject() const { return m_Mesh.Resolve(); }
    PPtr<Mesh> GetMeshReference() const { return m_Mesh; }
    // Another mesh than the live cloth's is stored and the cloth rebuilt.
    void SetMesh(PPtr<Mesh> mesh);
    float GetFriction() const { return m_Friction; }
    void SetFriction(float value);
    float GetDensity() const { return m_Density; }
    // A density the live cloth does not have rebuilds it.
    void SetDensity(float value);
    float GetPressure() const { return m_Pressure; }
    // Pressure acts only while the cloth is whole.
    void SetPressure(float value);
    float GetCollisionResponse() const { return m_CollisionResponse; }
    void SetCollisionResponse(float value);
    float GetTearFactor() const { return m_TearFactor; }
    // Switching tearing on or off rebuilds the cloth; the SDK gets the factor plus 1.
    void SetTearFactor(float value);
    float GetAttachmentTearFactor() const { return m_AttachmentTearFactor; }
    void SetAttachmentTearFactor(float value);
    float GetAttachmentResponse() const { return m_AttachmentResponse; }
    void SetAttachmentResponse(float value);
    bool IsTorn() const { return m_Torn; }
    InstanceID GetBuiltMesh() const { return m_BuiltMesh; }

    std::vector<ClothAttachment>& GetAttachedColliders() { return m_AttachedColliders; }

    // --- Operations -------------------------------------------------------------------------
    // Wakes the cloth (unless paused) and pushes the particles around the position.
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int forceMode);
    // Hangs the live cloth on the collider's shape (created when needed); not stored.
    void AttachToCollider(Collider* collider, bool tearable, bool twoWayInteraction);
    void DetachFromCollider(Collider* collider);

private:
    // The particle count grew: the cloth tore and loses its pressure for good.
    void DetectTearing();

    float m_Friction;
    float m_Density;
    float m_Pressure;
    float m_CollisionResponse;
    float m_TearFactor;
    float m_AttachmentTearFactor;
    float m_AttachmentResponse;
    std::vector<ClothAttachment> m_AttachedColliders;
    bool m_Torn = false;
    InstanceID m_BuiltMesh = 0;
};

// Behind the Cloth part: m_Mesh, the seven floats in stream order (which differs from the
// declaration order), m_AttachedColliders. No class version.
template<class TransferFunction>
void InteractiveCloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Friction, "m_Friction");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_Pressure, "m_Pressure");
    transfer.Transfer(m_CollisionResponse, "m_CollisionResponse");
    transfer.Transfer(m_AttachmentTearFactor, "m_AttachmentTearFactor");
    transfer.Transfer(m_AttachmentResponse, "m_AttachmentResponse");
    transfer.Transfer(m_TearFactor, "m_TearFactor");
    transfer.Transfer(m_AttachedColliders, "m_AttachedColliders");
}
