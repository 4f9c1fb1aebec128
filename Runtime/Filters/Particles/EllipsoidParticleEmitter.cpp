/*
 * Starts each new particle at a random point of an ellipsoid around the emitter. InitParticles
 * handles the entries from first onwards and grows the emitter's box by each start position.
 * InitParticle keeps the ellipsoid offset in unrotated emitter space, because the tangent
 * velocities are derived from it before being rotated.
 */
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"

#include <cmath>

#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(EllipsoidParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(EllipsoidParticleEmitter)

void EllipsoidParticleEmitter::InitParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                                             const Matrix3x3f& rotation, size_t first)
{
    const float deltaTime = GetFrameDeltaTime();
    for (size_t i = first; i < particles.size(); i++)
    {
        InitParticle(particles[i], baseVelocity, rotation, deltaTime);
        m_PrivateInfo.aabb.Encapsulate(particles[i].position);
    }
}

void EllipsoidParticleEmitter::InitParticle(Particle& p, const Vector3f& baseVelocity, const Matrix3x3f& r,
                                            float deltaTime)
{
    XorshiftRandom& rand = GetParticleRandom(kEllipsoidEmitterRandom);
    // All draws advance one shared generator, so changing their order changes the particles that a
    // given generator state produces.
    InitParticleEnergy(rand, p, deltaTime);

    // Born at a random moment of the last frame, somewhere along the emitter's path in it.
    p.position = m_PrevEmitterPosition + baseVelocity * RandomRangeFloat(rand, 0.0f, deltaTime);
    p.position += (m_EmitterPosition - m_PrevEmitterPosition) * Random01(rand);
    const Vector3f offset = RandomPointBetweenEllipsoid(rand, m_Ellipsoid, m_MinEmitterRange);
    p.position += r.MultiplyVector3(offset);

    p.velocity = baseVelocity;
    // The cube root spreads the points evenly through the ball: a draw of 0.125 gives radius 0.5,
    // and half the radius encloses an eighth of the volume.
    Vector3f s = RandomUnitVector(rand) * std::pow(Random01(rand), 0.33333334f);
    p.velocity += r.MultiplyVector3(Scale(s, rndVelocity));

    p.rotation = rndRotation ? RandomRangeFloat(rand, 0.0f, 6.2831855f) : 0.0f;
    // Turns degrees into radians, so 90 becomes about 1.571.
    p.angularVelocity =
        (angularVelocity + RandomRangeFloat(rand, -rndAngularVelocity, rndAngularVelocity)) / 360.0f * 2.0f * 3.1415927f;

    // The second vector is (o.x, 0, -o.y) on purpose: systems are tuned to it.
    const Vector3f a = NormalizeSafeOrDefault(Vector3f(offset.z, 0.0f, -offset.x));
    const Vector3f b = NormalizeSafeOrDefault(Vector3f(offset.x, 0.0f, -offset.y));
    const Vector3f c = NormalizeSafeOrDefault(offset);
    // The first tangent is horizontal and at right angles to the offset: (3, 0, 4) gives (0.8, 0,
    // -0.6).
    p.velocity += r.MultiplyVector3(a * tangentVelocity.x);
    p.velocity += r.MultiplyVector3(b * tangentVelocity.y);
    p.velocity += r.MultiplyVector3(c * tangentVelocity.z);

    p.color = Color32(255, 255, 255, 255);
    p.size = RandomRangeFloat(rand, minSize, maxSize);
}
