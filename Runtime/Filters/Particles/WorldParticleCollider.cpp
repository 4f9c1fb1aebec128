/*
 * Bounces particles off whatever a ray cast reports. Update expects positions already moved for
 * the step: it rebuilds the path from the velocity and traces it through a replaceable cast
 * function shared by all colliders. A hit rewrites position and velocity, may message both game
 * objects, then charges the energy loss and may remove the particle. Local-space particles are
 * converted to world space for the trace and back afterwards.
 */
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(WorldParticleCollider)
IMPLEMENT_OBJECT_SERIALIZE(WorldParticleCollider)

namespace
{
// Without a physics manager the cast reports no hit and leaves out untouched.
bool PhysicsRaycast(const Ray& ray, float distance, uint32_t layerMask, ParticleRaycastHit& out)
{
    PhysicsManager* physics = GetPhysicsManagerPtr();
    if (physics == nullptr)
        return false;
    RaycastHit hit;
    if (!physics->Raycast(ray, distance, hit, int(layerMask)))
        return false;
    out.point = hit.point;
    out.normal = hit.normal;
    out.gameObject = hit.collider != nullptr ? hit.collider->GetGameObjectPtr() : nullptr;
    return true;
}

ParticleRaycastFunction gRaycast = &PhysicsRaycast;

// Mirrors v about the plane with unit normal n: (1.5, -2, 0) against (0, 1, 0) has dot -2 and
// becomes (1.5, 2, 0).
Vector3f ReflectVector(const Vector3f& v, const Vector3f& n)
{
    return v - n * (2.0f * Dot(v, n));
}
}

void SetParticleRaycastFunction(ParticleRaycastFunction function)
{
    // gRaycast must stay non-null, because Update calls it without a check.
    gRaycast = function != nullptr ? function : &PhysicsRaycast;
}

void WorldParticleCollider::Reset()
{
    Super::Reset();
    m_MinKillVelocity = 0.0f;
    m_BounceFactor = 0.5f;
    m_CollisionEnergyLoss = 0.0f;
    m_CollidesWith.m_Bits = 0xFFFFFFFFu;
    m_SendCollisionMessage = false;
}

void WorldParticleCollider::Update(ParticleArray& particles, PrivateParticleInfo& info, float dt)
{
    GameObject* self = GetGameObjectPtr();
    if (self == nullptr)
        return;
    // Local-space particles are traced in world space: M without scale, R its rotation part.
    const bool world = info.useWorldSpace;
    Matrix4x4f m;
    m.SetIdentity();
    if (!world)
    {
        if (Transform* transform = self->GetComponent<Transform>())
            m = transform->GetLocalToWorldMatrixNoScale();
    }
    Matrix3x3f r = Matrix3x3f::FromMatrix4x4(m);
    Matrix3x3f rInverse = r;
    // The transpose inverts r only because the matrix carries no scale.
    rInverse.Transpose();
    const Vector3f translation = m.GetPosition();

    size_t i = 0;
    while (i < particles.size())
    {
        Particle& p = particles[i];
        Vector3f step = p.velocity * dt;
        Vector3f start;
        if (world)
            start = p.position - step;
        else
        {
            step = r.MultiplyVector3(step);
            start = m.MultiplyPoint3(p.position) - step;
        }
        const float length = Magnitude(step);
        // A particle that barely moved gives no usable direction to divide out; the negated test
        // also skips a NaN length.
        if (!(length > 0.00001f))
        {
            i++;
            continue;
        }
        ParticleRaycastHit hit;
        // The ray runs half a size past the current position so the quad's edge counts: a step of
        // 0.2 with size 0.2 is traced for 0.3.
        if (!gRaycast(Ray(start, step / length), length + 0.5f * p.size, m_CollidesWith.m_Bits, hit))
        {
            i++;
            continue;
        }
        const Vector3f velocity = world ? p.velocity : r.MultiplyVector3(p.velocity);
        const Vector3f reflected = ReflectVector(velocity * m_BounceFactor, hit.normal);
        // Slightly more than half the size keeps the centre clear of the surface: size 0.2 rests
        // 0.102 away.
        const Vector3f position = hit.point + hit.normal * (p.size * 0.51f);
        if (world)
        {
            p.velocity = reflected;
            p.position = position;
        }
        else
        {
            p.velocity = rInverse.MultiplyVector3(reflected);
            p.position = rInverse.MultiplyVector3(position - translation);
        }
        if (m_SendCollisionMessage && hit.gameObject != nullptr)
        {
            // Handlers may destroy either game object or change the particles: both game objects
            // are found again by ID and the particle by index afterwards.
            const InstanceID selfID = self->GetInstanceID();
            const InstanceID otherID = hit.gameObject->GetInstanceID();
            // Read before sending, since this collider may no longer exist once a handler returns.
            const InstanceID colliderID = GetInstanceID();
            Component* emitter = self->GetComponentOfClass(ClassID::ParticleEmitter);
            const InstanceID emitterID = emitter != nullptr ? emitter->GetInstanceID() : 0;
            SendMessageToGameObject(kOnParticleCollision, MessagePayload::FromObject(ClassID::GameObject, hit.gameObject));
            GameObject* other = dynamic_cast<GameObject*>(Object::FindByInstanceID(otherID));
            GameObject* me = dynamic_cast<GameObject*>(Object::FindByInstanceID(selfID));
            if (other != nullptr && me != nullptr)
                other->SendMessageToComponents(kOnParticleCollision, MessagePayload::FromObject(ClassID::GameObject, me));
            // A handler that destroyed this collider, the emitter (and with it the particles) or the
            // game object ends the pass.
            if (Object::FindByInstanceID(colliderID) == nullptr || Object::FindByInstanceID(emitterID) == nullptr ||
                Object::FindByInstanceID(selfID) == nullptr || i >= particles.size())
                return;
        }
        // Fetched again by index, as a handler may have moved the array's storage and left p
        // dangling.
        Particle& q = particles[i];
        q.energy -= m_CollisionEnergyLoss;
        // The speed tested is the one after damping, compared as squares to avoid a root. A
        // threshold of 0 removes nothing for being slow.
        if (!(q.energy > 0.0f) || SqrMagnitude(q.velocity) < m_MinKillVelocity * m_MinKillVelocity)
        {
            KillParticle(particles, i);
            // The former last particle now sits at i and is still untested, so the index stays.
            continue;
        }
        info.aabb.Encapsulate(q.position);
        i++;
    }
}
