#pragma once
// WorldParticleCollider: traces each particle's movement of the step against the physics world;
// a particle that hit something is put back at the contact, its velocity reflected and damped,
// its energy reduced, and it may die. Optionally both game objects hear "OnParticleCollision".

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/SerializeTraits.h"

// The closest hit of a ray cast, as the collider needs it.
struct ParticleRaycastHit
{
    Vector3f point;
    Vector3f normal;
    GameObject* gameObject = nullptr; // the hit collider's game object
};
// Closest hit along the ray up to distance on the layers of layerMask.
typedef bool (*ParticleRaycastFunction)(const Ray& ray, float distance, uint32_t layerMask, ParticleRaycastHit& hit);
// Null restores the physics manager's ray cast.
void SetParticleRaycastFunction(ParticleRaycastFunction function);

class WorldParticleCollider : public Component
{
    REGISTER_DERIVED_CLASS(WorldParticleCollider, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    WorldParticleCollider(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    void Reset() override;
    void Update(ParticleArray& particles, PrivateParticleInfo& info, float deltaTime);

    float m_MinKillVelocity = 0.0f;
    float m_BounceFactor = 0.5f;
    float m_CollisionEnergyLoss = 0.0f;
    BitField m_CollidesWith{0xFFFFFFFFu};
    bool m_SendCollisionMessage = false;
};

template<class TransferFunction>
void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BounceFactor, "m_BounceFactor");
    transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
    transfer.Transfer(m_CollidesWith, "m_CollidesWith");
    transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
    transfer.Align();
    transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}
