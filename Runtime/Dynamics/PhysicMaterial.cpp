/*
 * Keeps the serialized surface settings of colliders in step with one SDK material per object.
 * Loading ends in UpdateSDKMaterial, which builds a description from the fields, creates or
 * reloads the SDK material, adds the anisotropy and, for the manager's default material, copies
 * the result to material 0 of the main scene. Setters store the field and push the value on when
 * an SDK material exists, so earlier values wait in the fields. Collider::GetMaterial gives a
 * collider a private copy, which can be changed without touching the shared material.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"

#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"

IMPLEMENT_CLASS_HAS_INIT(PhysicMaterial)
IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)

namespace
{
// Below this length the second friction direction counts as absent.
constexpr float kMinAnisotropyDirectionLength = 0.1f;
constexpr float kDefaultFriction = 0.4f;

NxCombineMode ToCombineMode(int mode)
{
    // The cast needs CombineMode and NxCombineMode to number their modes alike, so that 2 is
    // multiply on both sides.
    return static_cast<NxCombineMode>(mode);
}
}

PhysicMaterial::PhysicMaterial(MemoryLabel& label, CreationMode mode)
    : NamedObject(label, mode),
      frictionDirection2(0.0f, 0.0f, 0.0f),
      frictionCombine(kCombineAverage),
      bounceCombine(kCombineAverage),
      dynamicFriction(kDefaultFriction),
      staticFriction(kDefaultFriction),
      bounciness(0.0f),
      dynamicFriction2(0.0f),
      staticFriction2(0.0f),
      m_MaterialIndex(-1),
      m_Material(nullptr),
      m_Owner(0)
{
}

PhysicMaterial::~PhysicMaterial()
{
    // The material belongs to the main scene; a scene that was released took it along.
    NxScene* scene = GetPhysicsScene();
    if (m_Material != nullptr && scene != nullptr)
        scene->releaseMaterial(*m_Material);
    m_Material = nullptr;
}

void PhysicMaterial::InitializeClass()
{
    RegisterOldFieldName("PhysicMaterial", "bouncyness", "bounciness");
}

void PhysicMaterial::Reset()
{
    Super::Reset();
    frictionDirection2 = Vector3f(0.0f, 0.0f, 0.0f);
    frictionCombine = kCombineAverage;
    bounceCombine = kCombineAverage;
    dynamicFriction = kDefaultFriction;
    staticFriction = kDefaultFriction;
    bounciness = 0.0f;
    dynamicFriction2 = 0.0f;
    staticFriction2 = 0.0f;
}

void PhysicMaterial::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    UpdateSDKMaterial();
}

void PhysicMaterial::BuildDescription(NxMaterialDesc& desc) const
{
    desc.setToDefault();
    desc.dynamicFriction = dynamicFriction;
    desc.staticFriction = staticFriction;
    // A bounciness of 1.7 goes out as 1 and -0.2 as 0; NaN becomes 0 too, since fmax returns its
    // other argument. The field keeps the raw value.
    desc.restitution = std::fmin(std::fmax(bounciness, 0.0f), 1.0f);
    desc.dynamicFrictionV = dynamicFriction2;
    desc.staticFrictionV = staticFriction2;
    desc.dirOfAnisotropy = NxVec3(1.0f, 0.0f, 0.0f);
    // Loading a description with no flags clears the anisotropic flag of an existing material, so
    // UpdateAnisotropy has to follow.
    desc.flags = 0;
    desc.frictionCombineMode = ToCombineMode(frictionCombine);
    desc.restitutionCombineMode = ToCombineMode(bounceCombine);
    desc.spring = nullptr;
}

void PhysicMaterial::UpdateSDKMaterial()
{
    NxScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    NxMaterialDesc desc;
    BuildDescription(desc);
    // Reloading in place keeps the material's index, so shapes that already hold it stay valid.
    if (m_Material != nullptr)
        m_Material->loadFromDesc(desc);
    else
    {
        m_Material = scene->createMaterial(desc);
        // The scene refuses descriptions it cannot hold (for example a negative friction read
        // from data): the material then stays without an SDK material and colliders use index 0.
        if (m_Material == nullptr)
        {
            m_MaterialIndex = -1;
            return;
        }
        m_MaterialIndex = m_Material->getMaterialIndex();
    }
    // Must come before the copy below, which reads the SDK material and would otherwise miss the
    // anisotropy.
    UpdateAnisotropy();
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::UpdateAnisotropy()
{
    if (m_Material == nullptr)
        return;
    const float length = Magnitude(frictionDirection2);
    // A direction of (0, 0, 2) has length 2 and is passed on as (0, 0, 1); one of length 0.05
    // turns anisotropy off. The threshold also keeps the division away from zero.
    if (length < kMinAnisotropyDirectionLength)
    {
        m_Material->setDirOfAnisotropy(NxVec3(0.0f, 0.0f, 0.0f));
        m_Material->setFlags(m_Material->getFlags() & ~NxU32(NX_MF_ANISOTROPIC));
    }
    else
    {
        const Vector3f direction = frictionDirection2 / length;
        m_Material->setDirOfAnisotropy(NxVec3(direction.x, direction.y, direction.z));
        m_Material->setFlags(m_Material->getFlags() | NX_MF_ANISOTROPIC);
    }
}

void PhysicMaterial::CopyToDefaultMaterial()
{
    NxScene* scene = GetPhysicsScene();
    if (m_Material == nullptr || scene == nullptr)
        return;
    NxMaterialDesc desc;
    desc.setToDefault();
    // Reads the SDK material back instead of the fields, so the normalized direction and the flags
    // come along.
    m_Material->saveToDesc(desc);
    if (NxMaterial* defaultMaterial = scene->getMaterialFromIndex(0))
        defaultMaterial->loadFromDesc(desc);
}

bool PhysicMaterial::IsDefaultMaterial() const
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Comparing instance IDs avoids resolving the default material for this test.
    return manager != nullptr && manager->GetDefaultMaterialReference().GetInstanceID() == GetInstanceID();
}

// Changes the fields only: UpdateSDKMaterial must run afterwards, as GetMaterial does through
// AfterLoad. The owner is left out, so copying a private copy does not take over its collider.
void PhysicMaterial::CopyPropertiesFrom(const PhysicMaterial& other)
{
    dynamicFriction = other.dynamicFriction;
    staticFriction = other.staticFriction;
    bounciness = other.bounciness;
    frictionCombine = other.frictionCombine;
    bounceCombine = other.bounceCombine;
    frictionDirection2 = other.frictionDirection2;
    dynamicFriction2 = other.dynamicFriction2;
    staticFriction2 = other.staticFriction2;
}

// --- Setters ---------------------------------------------------------------------------------
// Plain frictions change only this material's SDK material; the others also refresh the scene's
// material 0 when this is the default material.

void PhysicMaterial::SetDynamicFriction(float value)
{
    dynamicFriction = value;
    if (m_Material != nullptr)
        m_Material->setDynamicFriction(value);
}

void PhysicMaterial::SetStaticFriction(float value)
{
    staticFriction = value;
    if (m_Material != nullptr)
        m_Material->setStaticFriction(value);
}

void PhysicMaterial::SetBounciness(float value)
{
    bounciness = value;
    if (m_Material != nullptr)
        m_Material->setRestitution(value);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetFrictionDirection2(const Vector3f& value)
{
    // The field keeps the value as given; only what goes to the SDK is normalized.
    frictionDirection2 = value;
    UpdateAnisotropy();
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetDynamicFriction2(float value)
{
    dynamicFriction2 = value;
    if (m_Material != nullptr)
        m_Material->setDynamicFrictionV(value);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetStaticFriction2(float value)
{
    staticFriction2 = value;
    if (m_Material != nullptr)
        m_Material->setStaticFrictionV(value);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetFrictionCombine(int value)
{
    frictionCombine = value;
    if (m_Material != nullptr)
        m_Material->setFrictionCombineMode(ToCombineMode(value));
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetBounceCombine(int value)
{
    bounceCombine = value;
    if (m_Material != nullptr)
        m_Material->setRestitutionCombineMode(ToCombineMode(value));
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

// --- Private copies ------------------------------------------------------------------------------

PhysicMaterial* Collider::GetMaterial()
{
    PhysicMaterial* shared = m_Material.Resolve();
    // For a collider with ID 12, a shared material with owner 0 is copied and the copy gets owner
    // 12, so the next call returns that same copy. A copy owned by another collider is copied
    // again.
    if (shared != nullptr && shared->GetOwner() == GetInstanceID())
        return shared;

    PhysicMaterial* copy = static_cast<PhysicMaterial*>(Object::CreateByClassID(ClassID::PhysicMaterial));
    if (copy == nullptr)
        return nullptr;
    copy->Reset();
    if (shared != nullptr)
    {
        copy->SetName((std::string(shared->GetName()) + " (Instance)").c_str());
        copy->CopyPropertiesFrom(*shared);
    }
    else
        copy->SetName("Default (Instance)");
    copy->SetOwner(GetInstanceID());
    // Creates the SDK material, so the copy can already have its index when SetMaterial receives
    // it.
    copy->AfterLoad(kAfterLoadDefault);
    SetMaterial(copy);
    return copy;
}
