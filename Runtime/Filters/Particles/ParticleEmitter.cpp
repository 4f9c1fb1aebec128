/*
 * Turns a random emission rate into whole particle counts, appends that many uninitialised slots
 * and has the subclass fill them through InitParticles. Script calls change the same array
 * directly, between steps. The current and previous emitter positions carry the emitter's motion
 * into new particles, so they are made equal wherever a jump must not count as speed. The shared
 * info is filled at the start of each step, because the animator, collider and renderer work from
 * it.
 */
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(ParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(ParticleEmitter)

namespace
{
// Upper bound for lifetimes, so that an infinite setting still gives a finite energy.
constexpr float kMaxEnergy = 1e20f;
// 2^32: the first float beyond the range of a count.
constexpr float kCountLimit = 4294967296.0f;

// A particle count truncated toward zero. Settings from a file and a script's delta time can make
// the value negative, huge or not a number; those give 0 or the largest count, never a cast that
// is undefined.
uint32_t TruncateCount(float value)
{
    // Written as a negation because a comparison with NaN is false; NaN therefore ends here too.
    if (!(value > 0.0f))
        return 0;
    return value < kCountLimit ? uint32_t(value) : UINT32_MAX;
}

Transform* FindTransform(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}
}

ParticleEmitter::ParticleEmitter(MemoryLabel& label, CreationMode mode)
    : Component(label, mode), m_Particles(label), m_EmitterListNode(this)
{
}

ParticleEmitter::~ParticleEmitter()
{
    m_EmitterListNode.RemoveFromList();
}

IntrusiveList<ParticleEmitter>& ParticleEmitter::GetEmitterList()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised.
    static IntrusiveList<ParticleEmitter> list;
    return list;
}

float ParticleEmitter::GetFrameDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

void ParticleEmitter::UpdateAllParticleSystems()
{
    const float deltaTime = GetFrameDeltaTime();
    IntrusiveList<ParticleEmitter>& list = GetEmitterList();
    // The next emitter is taken before each step: an emitter may leave the list during its own.
    for (auto it = list.begin(); it != list.end();)
    {
        ParticleEmitter* emitter = *it;
        ++it;
        emitter->UpdateParticleSystem(deltaTime);
    }
}

// The membership test prevents a second insertion. m_Enabled plays no part: a disabled emitter
// stays listed and is skipped in its step.
void ParticleEmitter::UpdateListMembership(bool active)
{
    if (active)
    {
        if (!m_EmitterListNode.IsInList())
            GetEmitterList().PushBack(m_EmitterListNode);
    }
    else
        m_EmitterListNode.RemoveFromList();
}

void ParticleEmitter::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    const bool active = IsActive();
    if (active)
        ResetEmitterPosition();
    // A one-shot system bursts only while its array is empty, so clearing it lets the burst happen
    // after loading.
    if (m_OneShot)
        ClearParticles();
    UpdateListMembership(active);
}

void ParticleEmitter::ZeroNotANumberRates()
{
    // A stored file can hold any float; these feed particle counts and lifetimes.
    for (float* setting : {&minEnergy, &maxEnergy, &minEmission, &maxEmission})
    {
        if (std::isnan(*setting))
            *setting = 0.0f;
    }
}

// The particles stay in the array. Forgetting the emission means an animator in autodestruct state
// 1 has to see emission again before it may destroy the object.
void ParticleEmitter::Deactivate(int mode)
{
    Super::Deactivate(mode);
    m_PrivateInfo.hadEverEmitted = false;
    m_EmitterListNode.RemoveFromList();
}

void ParticleEmitter::UpdateParticleSystem(float deltaTime)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive() || !m_Enabled)
        return;

    // Filled before emission and simulation, since WillAutoDestruct and the animator's Update read
    // these values in this same step.
    m_PrivateInfo.maxEmitterParticleSize = maxSize;
    m_PrivateInfo.maxParticleSize = maxSize;
    m_PrivateInfo.maxEnergy = std::clamp(maxEnergy, 0.0f, kMaxEnergy);
    m_PrivateInfo.useWorldSpace = useWorldSpace;
    if (m_Emit)
        m_PrivateInfo.hadEverEmitted = true;
    m_PrivateInfo.isEmitting = m_Emit;

    // With emission on, WillAutoDestruct can be true here only in state 2, that is, after an
    // earlier animator step found particles.
    ParticleAnimator* animator = gameObject->GetComponent<ParticleAnimator>();
    if (m_Emit)
    {
        // A one-shot system about to destroy itself gets no new burst.
        const bool dying = animator != nullptr && m_OneShot && m_Particles.empty() &&
                           animator->WillAutoDestruct(m_PrivateInfo);
        if (!dying)
            TimedEmit(deltaTime);
    }
    // Runs after emission, so new particles are aged in the step that created them;
    // InitParticleEnergy allows for that.
    if (animator != nullptr)
        animator->Update(m_Particles, m_PrivateInfo, deltaTime);
    if (WorldParticleCollider* collider = gameObject->GetComponent<WorldParticleCollider>())
    {
        // Collision handlers run scripts, which may destroy this emitter or its game object.
        const InstanceID selfID = GetInstanceID();
        const InstanceID gameObjectID = gameObject->GetInstanceID();
        collider->Update(m_Particles, m_PrivateInfo, deltaTime);
        // If this emitter is gone, no member may be touched any more, so the step ends at once.
        if (Object::FindByInstanceID(selfID) == nullptr)
            return;
        // The old pointer may dangle after the handlers ran, so the object is looked up again by
        // its ID.
        gameObject = dynamic_cast<GameObject*>(Object::FindByInstanceID(gameObjectID));
        if (gameObject == nullptr)
            return;
    }
    if (ParticleRenderer* renderer = gameObject->GetComponent<ParticleRenderer>())
        renderer->UpdateRenderer();
}

void ParticleEmitter::TimedEmit(float deltaTime)
{
    const float cap = float(kMaxParticleCount);
    // The most particles expected alive at once. A one-shot needs its burst, rounded; a steady
    // system needs lifetime times rate, with a fraction taking a full slot: 2.5 s at 1.5 per
    // second is 3.75, so 4.
    uint32_t reserve;
    if (m_OneShot)
        reserve = TruncateCount(std::min(maxEmission, cap) + 0.5f);
    else
        reserve = TruncateCount(std::min(maxEnergy * maxEmission, cap) + 0.99999994f);
    if (m_Particles.capacity() < reserve)
        m_Particles.reserve(reserve);

    float rate = RandomRangeFloat(GetParticleRandom(kEmissionRandom), minEmission, maxEmission);
    rate = std::min(rate, float(reserve));

    uint32_t count = 0;
    if (m_OneShot)
        count = m_Particles.empty() ? TruncateCount(rate + 0.5f) : 0;
    else
    {
        // At rate 50 and 0.016 s the value is 0.8: nothing is emitted and 0.8 carries over. The
        // next step reaches 1.6, emits one and keeps 0.6.
        const float value = rate * deltaTime + m_EmissionLeftover;
        count = TruncateCount(value);
        // Only a fraction carries over: a value that is no count (not a number, infinite, beyond
        // any count) would otherwise stay in the leftover and stop emission for good.
        m_EmissionLeftover = std::isfinite(value) && value < kCountLimit ? value - float(count) : 0.0f;
    }
    // Timed emission fills only the free capacity. What does not fit is dropped, not carried over.
    count = std::min<uint32_t>(count, uint32_t(m_Particles.capacity() - m_Particles.size()));

    // Runs in steps that emit nothing as well, so the difference of the two positions covers a
    // single step. The old position has to be saved before it is overwritten.
    if (useWorldSpace)
    {
        m_PrevEmitterPosition = m_EmitterPosition;
        Transform* transform = FindTransform(*this);
        m_EmitterPosition = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    }
    else
    {
        m_PrevEmitterPosition = Vector3f::zero;
        m_EmitterPosition = Vector3f::zero;
    }

    if (count > 0)
        Emit(count, InverseOrOne(deltaTime));
}

void ParticleEmitter::Emit(uint32_t count, float inverseDeltaTime)
{
    if (count == 0)
        return;
    // Until the first emission the stored positions may be stale, and the distance to the real one
    // would be taken for speed.
    if (m_FirstFrame)
    {
        ResetEmitterPosition();
        m_FirstFrame = false;
    }
    const size_t oldSize = m_Particles.size();
    const size_t newSize = std::min<size_t>(oldSize + size_t(count), size_t(kMaxParticleCount));
    if (newSize <= oldSize)
        return;
    // The new slots hold no valid particle until InitParticles has run, so nothing may read them
    // in between.
    m_Particles.resize_uninitialized(newSize);

    Vector3f baseVelocity;
    Matrix3x3f rotation;
    ComputeEmitVelocity(baseVelocity, rotation, inverseDeltaTime);
    InitParticles(m_Particles, baseVelocity, rotation, oldSize);
}

void ParticleEmitter::EmitFromScript(int count)
{
    ResetEmitterPosition();
    // The inverse delta time of 0 also cancels the motion term in ComputeEmitVelocity.
    if (count > 0)
        Emit(uint32_t(count), 0.0f);
}

// Gives the velocity in simulation space. World-space particles need the local velocity turned by
// the emitter's rotation; local ones keep an identity rotation and get the world velocity
// converted instead.
void ParticleEmitter::ComputeEmitVelocity(Vector3f& baseVelocity, Matrix3x3f& rotation, float inverseDeltaTime)
{
    Transform* transform = FindTransform(*this);
    if (useWorldSpace)
    {
        rotation.SetIdentity();
        if (transform != nullptr)
        {
            m_EmitterPosition = transform->GetPosition();
            QuaternionToMatrix3x3(transform->GetRotation(), rotation);
        }
        // The last term passes on part of the emitter's motion: 0.1 units in 0.02 s is a speed of
        // 5, and a scale of 0.05 adds 0.25.
        baseVelocity = rotation.MultiplyVector3(localVelocity) + worldVelocity +
                       (m_EmitterPosition - m_PrevEmitterPosition) * inverseDeltaTime * emitterVelocityScale;
    }
    else
    {
        rotation.SetIdentity();
        baseVelocity = localVelocity +
                       (transform != nullptr ? transform->InverseTransformDirection(worldVelocity) : worldVelocity);
    }
}

// The extra 0.001 lets even a particle with lifetime 0 survive its first animator step. A lifetime
// of 3 with a step of 0.02 starts at 3.021 and stands at 3.001 after that step, slightly above
// startEnergy, which the colour and frame lookups clamp.
void ParticleEmitter::InitParticleEnergy(XorshiftRandom& rand, Particle& particle, float deltaTime) const
{
    const float energy = std::clamp(RandomRangeFloat(rand, minEnergy, maxEnergy), 0.0f, kMaxEnergy);
    particle.startEnergy = energy;
    // The animator takes this step's delta time off again before the first draw.
    particle.energy = energy + deltaTime + 0.001f;
}

// Equal positions mean no motion for the next emission. Local-space systems use zero for both.
void ParticleEmitter::ResetEmitterPosition()
{
    Vector3f position = Vector3f::zero;
    if (useWorldSpace)
    {
        if (Transform* transform = FindTransform(*this))
            position = transform->GetPosition();
    }
    m_EmitterPosition = position;
    m_PrevEmitterPosition = position;
}

void ParticleEmitter::EmitParticle(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                                   Color32 color, float rotation, float angularVelocity)
{
    if (m_Particles.size() >= size_t(kMaxParticleCount))
        return;
    Particle p;
    p.position = position;
    p.velocity = velocity;
    p.size = size;
    p.rotation = ParticleDegreesToRadians(rotation);
    p.angularVelocity = ParticleDegreesToRadians(angularVelocity);
    p.energy = energy;
    p.startEnergy = energy;
    p.color = color;
    m_Particles.push_back(p);
    // The bounds grow at once, so the particle is covered before the animator next rebuilds them.
    m_PrivateInfo.aabb.Encapsulate(position);
    UpdateListMembership(IsActive());
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.resize_uninitialized(0);
    GameObject* gameObject = GetGameObjectPtr();
    UpdateListMembership(gameObject != nullptr && gameObject->IsActive());
}

void ParticleEmitter::SetEmit(bool emit)
{
    // Setting the same value again must not reset the position, or a script doing so each frame
    // would remove the inherited motion.
    if (m_Emit == emit)
        return;
    m_Emit = emit;
    UpdateListMembership(IsActive());
    // The position is not tracked while emission is off, so the way travelled meanwhile would
    // otherwise become speed.
    if (emit)
        ResetEmitterPosition();
}

void ParticleEmitter::GetParticles(ManagedParticle* out, int first, int count) const
{
    // Summed in 64 bits, because two large ints could overflow and pass the test.
    if (first < 0 || count < 0 || uint64_t(first) + uint64_t(count) > m_Particles.size())
    {
        ErrorString("Reading out of bounds particles");
        return;
    }
    for (int i = 0; i < count; i++)
    {
        const Particle& p = m_Particles[size_t(first + i)];
        ManagedParticle& m = out[i];
        m.position = p.position;
        m.velocity = p.velocity;
        m.size = p.size;
        // Radians back to degrees: half a turn, 3.1415927, becomes 180.
        m.rotation = p.rotation * 0.5f / 3.1415927f * 360.0f;
        m.angularVelocity = p.angularVelocity * 0.5f / 3.1415927f * 360.0f;
        m.energy = p.energy;
        m.startEnergy = p.startEnergy;
        m.color[0] = p.color.r / 255.0f;
        m.color[1] = p.color.g / 255.0f;
        m.color[2] = p.color.b / 255.0f;
        m.color[3] = p.color.a / 255.0f;
    }
}

void ParticleEmitter::SetParticles(const ManagedParticle* in, int count)
{
    if (count > kMaxParticleCount)
    {
        ErrorStringMsg("You are assigning more than %d particles", kMaxParticleCount);
        count = kMaxParticleCount;
    }
    if (count < 0)
        count = 0;
    m_PrivateInfo.aabb.Init();
    m_Particles.resize_uninitialized(size_t(count));
    // Next slot to write. A particle without positive energy does not advance it and is
    // overwritten by the next: energies 1, 0, 2 leave the first and third in slots 0 and 1.
    size_t kept = 0;
    for (int i = 0; i < count; i++)
    {
        const ManagedParticle& m = in[i];
        Particle& p = m_Particles[kept];
        p.position = m.position;
        m_PrivateInfo.aabb.Encapsulate(m.position);
        p.velocity = m.velocity;
        p.size = m.size;
        p.rotation = ParticleDegreesToRadians(m.rotation);
        p.angularVelocity = ParticleDegreesToRadians(m.angularVelocity);
        p.energy = m.energy;
        // Keeps the remaining share of life at 1 or below even if the script passes a smaller
        // start value.
        p.startEnergy = std::max(m.startEnergy, m.energy);
        p.color = Color32(NormalizedFloatToByte(m.color[0]), NormalizedFloatToByte(m.color[1]),
                          NormalizedFloatToByte(m.color[2]), NormalizedFloatToByte(m.color[3]));
        if (m.energy > 0.0f)
            kept++;
    }
    m_Particles.resize_uninitialized(kept);
}
