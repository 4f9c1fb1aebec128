/*
 * Advances one system's particle array by a delta time and rebuilds the bounds that the renderer
 * reads later in the step. Update first settles self-destruction and pausing, then empties the
 * bounds and lets UpdateParticles fill them from the survivors. The emitter has to fill the shared
 * info beforehand, because the choice of space and the longest lifetime are read from it. Colour
 * keys are blended as packed integers.
 */
#include "Runtime/Filters/Particles/ParticleAnimator.h"

#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(ParticleAnimator)
IMPLEMENT_OBJECT_SERIALIZE(ParticleAnimator)

namespace
{
uint32_t PackColor(Color32 c)
{
    // Red in the lowest byte on any host.
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

Color32 UnpackColor(uint32_t word)
{
    return Color32(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
}

// Key 0 at birth, key 4 at death, a quarter of the life per key pair; two channels per lane.
Color32 AnimatedColor(const Color32 keys[5], float energy, float startEnergy)
{
    // Energy 2.625 of 3 gives t = 3.5, so k = 3 and f = 128: the default alphas 180 and 10 blend
    // to 95.
    float t = energy * 4.0f / startEnergy;
    // NaN compares false: it lands on the last key pair like an overlarge value.
    if (!(t < 3.99999f))
        t = 3.99999f;
    if (t < 0.0f)
        t = 0.0f;
    // t is below 4 here, so k is at most 3 and keys[3 - k] stays inside the array.
    const int k = int(t);
    const uint32_t f = uint32_t((t - float(k)) * 255.0f + 0.5f);
    const uint32_t c0 = PackColor(keys[4 - k]);
    const uint32_t c1 = PackColor(keys[3 - k]);
    const uint32_t rb = ((((c1 & 0x00FF00FFu) - (c0 & 0x00FF00FFu)) * f) >> 8) + (c0 & 0x00FF00FFu);
    const uint32_t ga = ((((c1 >> 8) & 0x00FF00FFu) - ((c0 & 0xFF00FF00u) >> 8)) * f) + (c0 & 0xFF00FF00u);
    return UnpackColor((rb & 0x00FF00FFu) | (ga & 0xFF00FF00u));
}
}

ParticleAnimator::ParticleAnimator(MemoryLabel& label, CreationMode mode) : Component(label, mode)
{
    const uint8_t alphas[5] = {10, 180, 255, 180, 10};
    for (int i = 0; i < 5; i++)
        colorAnimation[i] = Color32(255, 255, 255, alphas[i]);
}

// State 2 is enough by itself. State 1 also needs emission to have run and to be off now, which
// covers a system that stopped before Update saw a particle.
bool ParticleAnimator::WillAutoDestruct(const PrivateParticleInfo& info) const
{
    return m_AutodestructState != 0 && IsSimulationRunning() &&
           (m_AutodestructState == 2 || (info.hadEverEmitted && !info.isEmitting));
}

void ParticleAnimator::Update(ParticleArray& particles, PrivateParticleInfo& info, float deltaTime)
{
    if (particles.empty())
    {
        if (WillAutoDestruct(info))
            DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
        return;
    }
    // Done before the pause check, so a paused system also remembers that it had particles.
    if (m_AutodestructState == 1)
        m_AutodestructState = 2;
    if (stopSimulation)
        return;
    info.aabb.Init();
    UpdateParticles(particles, info, deltaTime);
    info.maxParticleSize = std::pow(1.0f + sizeGrow, info.maxEnergy) + info.maxEmitterParticleSize;
}

void ParticleAnimator::UpdateParticles(ParticleArray& particles, PrivateParticleInfo& info, float dt)
{
    const Vector3f forceStep = force * dt;
    const Vector3f rndForceStep = rndForce * dt;
    // Powers of dt make the result independent of the frame rate: damping 0.25 over two steps of
    // half a second gives 0.5 * 0.5.
    const float dampFactor = std::pow(damping, dt);
    const float growFactor = std::pow(1.0f + sizeGrow, dt);
    Vector3f axis;
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().GetComponent<Transform>() : nullptr;
    // The axis has to be in the space the particles are simulated in, so one of its two parts is
    // converted.
    if (info.useWorldSpace)
        axis = worldRotationAxis + (transform != nullptr ? transform->TransformDirection(localRotationAxis) : localRotationAxis);
    else
        axis = (transform != nullptr ? transform->InverseTransformDirection(worldRotationAxis) : worldRotationAxis) +
               localRotationAxis;
    const Vector3f axisStep = axis * dt;
    XorshiftRandom& rand = GetParticleRandom(kParticleAnimatorRandom);

    size_t i = 0;
    while (i < particles.size())
    {
        Particle& p = particles[i];
        p.energy -= dt;
        // The negated test also removes a NaN energy. The index stays put after a kill, so the
        // particle now in this slot is stepped too.
        if (!(p.energy > 0.0f))
        {
            KillParticle(particles, i);
            continue;
        }
        if (doesAnimateColor)
            p.color = AnimatedColor(colorAnimation, p.energy, p.startEnergy);
        // Damping comes first, so this step's forces act in full; the position then uses the
        // finished velocity.
        p.velocity *= dampFactor;
        p.velocity += forceStep;
        p.velocity += RandomVectorInExtents(rand, rndForceStep);
        p.velocity += Cross(axisStep, p.velocity);
        p.position += p.velocity * dt;
        p.size *= growFactor;
        info.aabb.Encapsulate(p.position);
        p.rotation += p.angularVelocity * dt;
        i++;
    }
}

void ParticleAnimator::GetColorAnimation(ColorRGBA out[5]) const
{
    for (int i = 0; i < 5; i++)
        out[i] = colorAnimation[i].ToColorRGBA();
}

void ParticleAnimator::SetColorAnimation(const ColorRGBA in[5])
{
    for (int i = 0; i < 5; i++)
        colorAnimation[i] = Color32::FromColorRGBA(in[i]);
}
