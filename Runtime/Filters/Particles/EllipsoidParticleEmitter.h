#pragma once
// EllipsoidParticleEmitter: particles start at random points of an ellipsoid around the emitter
// (optionally outside an inner share of its volume), with velocities along the emitter's axes,
// the ellipsoid's tangents and its normal.

#include "Runtime/Filters/Particles/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter
{
    REGISTER_DERIVED_CLASS(EllipsoidParticleEmitter, ParticleEmitter)
    DECLARE_OBJECT_SERIALIZE()
public:
    EllipsoidParticleEmitter(MemoryLabel& label, CreationMode mode) : ParticleEmitter(label, mode) {}

    Vector3f m_Ellipsoid{1.0f, 1.0f, 1.0f};
    float m_MinEmitterRange = 0.0f;

protected:
    void InitParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& rotation,
                       size_t first) override;

private:
    void InitParticle(Particle& particle, const Vector3f& baseVelocity, const Matrix3x3f& rotation, float deltaTime);
};

template<class TransferFunction>
void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid", 0x800);
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}
