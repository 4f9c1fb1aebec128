#pragma once
// ParticleEmitter: owns the particles of one particle system and drives its per-frame step:
// emission at a random rate, then the animator, the world collider and the renderer of the same
// game object. The concrete emitters (ellipsoid, mesh) only decide where each new particle starts
// (InitParticles). Every emitter of an active game object is in the emitter list that
// UpdateAllParticleSystems walks once per frame.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include <type_traits>
#include "Runtime/Utilities/IntrusiveList.h"

struct XorshiftRandom;
class SafeBinaryRead;

// The particle as scripts see it: 15 floats, angles in degrees, colour channels in [0, 1].
struct ManagedParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    float color[4];
};
static_assert(sizeof(ManagedParticle) == 60, "the managed particle is 15 floats");

class ParticleEmitter : public Component
{
    REGISTER_DERIVED_ABSTRACT_CLASS(ParticleEmitter, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    ParticleEmitter(MemoryLabel& label, CreationMode mode);
    // Leaves the emitter list.
    ~ParticleEmitter() override;

    static void InitializeClass() {}
    static void CleanupClass() {}

    void AfterLoad(int loadMode) override;
    void Deactivate(int mode) override;

    // One step of every listed emitter with the frame's delta time.
    static void UpdateAllParticleSystems();
    static IntrusiveList<ParticleEmitter>& GetEmitterList();

    // One step of this system: emission, animator, collider, renderer.
    void UpdateParticleSystem(float deltaTime);
    void TimedEmit(float deltaTime);
    // Appends count particles (the total capped at kMaxParticleCount) and lets the subclass start
    // them.
    void Emit(uint32_t count, float inverseDeltaTime);
    // Emit(count) of scripts: the emitter position reset first, so no emitter motion is inherited.
    // A negative count emits nothing.
    void EmitFromScript(int count);
    // One particle with the given values (angles in degrees); nothing when the cap is reached.
    void EmitParticle(const Vector3f& position, const Vector3f& velocity, float size, float energy, Color32 color,
                      float rotation, float angularVelocity);
    void ClearParticles();
    // Copies count particles from first on into out; out of range logs and copies nothing.
    void GetParticles(ManagedParticle* out, int first, int count) const;
    // Replaces the particles; those without energy are dropped, at most kMaxParticleCount taken.
    void SetParticles(const ManagedParticle* in, int count);
    int GetParticleCount() const { return int(m_Particles.size()); }
    ParticleArray& GetParticles() { return m_Particles; }
    PrivateParticleInfo& GetPrivateInfo() { return m_PrivateInfo; }

    bool GetEmit() const { return m_Emit; }
    void SetEmit(bool emit);
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    void ResetEmitterPosition();
    bool IsInEmitterList() const { return m_EmitterListNode.IsInList(); }

    // Settings. The script setters of the clamped ones store negative and not-a-number values as
    // 0; a stored not-a-number energy or emission rate is read as 0.
    float minSize = 0.1f;
    float maxSize = 0.1f;
    float minEnergy = 3.0f;
    float maxEnergy = 3.0f;
    float minEmission = 50.0f;
    float maxEmission = 50.0f;
    float emitterVelocityScale = 0.05f;
    Vector3f worldVelocity;
    Vector3f localVelocity;
    Vector3f tangentVelocity;
    Vector3f rndVelocity;
    bool useWorldSpace = true;
    bool rndRotation = false;
    float rndAngularVelocity = 0.0f;
    float angularVelocity = 0.0f;
    bool m_OneShot = false;

protected:
    // Starts every particle from first on: base velocity and rotation from ComputeEmitVelocity.
    virtual void InitParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& rotation,
                               size_t first) = 0;
    void ComputeEmitVelocity(Vector3f& baseVelocity, Matrix3x3f& rotation, float inverseDeltaTime);
    void InitParticleEnergy(XorshiftRandom& rand, Particle& particle, float deltaTime) const;
    // Joins the emitter list when the game object is active, leaves it otherwise.
    void UpdateListMembership(bool active);
    // The delta time the subclasses start particles with: the frame's, 0 without a time manager.
    static float GetFrameDeltaTime();

    Vector3f m_EmitterPosition;
    Vector3f m_PrevEmitterPosition;
    ParticleArray m_Particles;
    PrivateParticleInfo m_PrivateInfo;

private:
    void ZeroNotANumberRates();

    float m_EmissionLeftover = 0.0f;
    bool m_Enabled = true;
    bool m_Emit = true;
    bool m_FirstFrame = true;
    OwnedListNode<ParticleEmitter> m_EmitterListNode;
};

template<class TransferFunction>
void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Enabled, "m_Enabled", TransferMetaFlags(0x1));
    transfer.Transfer(m_Emit, "m_Emit", TransferMetaFlags(0x800));
    transfer.Align();
    transfer.Transfer(minSize, "minSize", TransferMetaFlags(0x800));
    transfer.Transfer(maxSize, "maxSize", TransferMetaFlags(0x800));
    transfer.Transfer(minEnergy, "minEnergy", TransferMetaFlags(0x800));
    transfer.Transfer(maxEnergy, "maxEnergy", TransferMetaFlags(0x800));
    transfer.Transfer(minEmission, "minEmission", TransferMetaFlags(0x800));
    transfer.Transfer(maxEmission, "maxEmission", TransferMetaFlags(0x800));
    if (transfer.IsReading())
        ZeroNotANumberRates();
    transfer.Transfer(worldVelocity, "worldVelocity", TransferMetaFlags(0x800));
    transfer.Transfer(localVelocity, "localVelocity", TransferMetaFlags(0x800));
    transfer.Transfer(rndVelocity, "rndVelocity", TransferMetaFlags(0x800));
    transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // The first version stored the scale 40 times larger.
        if (transfer.IsVersion(1))
            emitterVelocityScale /= 40.0f;
    }
    transfer.Transfer(tangentVelocity, "tangentVelocity");
    transfer.Transfer(angularVelocity, "angularVelocity", TransferMetaFlags(0x800));
    transfer.Transfer(rndAngularVelocity, "rndAngularVelocity", TransferMetaFlags(0x800));
    transfer.Transfer(rndRotation, "rndRotation", TransferMetaFlags(0x800));
    transfer.Transfer(useWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(m_OneShot, "m_OneShot");
}

// Degrees to radians as the particle code converts them.
inline float ParticleDegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.1415927f;
}
