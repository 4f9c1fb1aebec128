#pragma once
// MeshParticleEmitter: particles start on the vertices or the triangles of a mesh, scaled and
// turned with the emitter's transform, optionally pushed out along the mesh normals. The game
// object's MeshFilter keeps the mesh reference equal to its own.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

class Mesh;
struct Matrix4x4f;

class MeshParticleEmitter : public ParticleEmitter
{
    REGISTER_DERIVED_CLASS(MeshParticleEmitter, ParticleEmitter)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshParticleEmitter(MemoryLabel& label, CreationMode mode) : ParticleEmitter(label, mode) {}

    void Reset() override;
    void SetMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    int GetSystematicVertexIndex() const { return m_SystematicVertexIndex; }

    bool m_InterpolateTriangles = false;
    bool m_Systematic = false;
    float m_MinNormalVelocity = 0.0f;
    float m_MaxNormalVelocity = 0.0f;

protected:
    // Particles that cannot be started (no usable mesh) are taken off the array again.
    void InitParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& rotation,
                       size_t first) override;

private:
    struct SpawnContext;
    void InitParticleAt(Particle& particle, const SpawnContext& context, const Vector3f& point, const Vector3f& normal);

    int32_t m_SystematicVertexIndex = 0;
    PPtr<Mesh> m_Mesh;
};

template<class TransferFunction>
void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    transfer.Align();
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}
