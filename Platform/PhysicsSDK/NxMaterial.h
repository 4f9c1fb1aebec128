#pragma once
// Surface materials of a scene. Every scene has material index 0, its default material, from its
// creation on; createMaterial hands out the lowest free index above 0.

#include "Platform/PhysicsSDK/NxFoundation.h"

class NxScene;

enum NxMaterialFlag
{
    NX_MF_ANISOTROPIC = 1 << 0,          // second friction pair along dirOfAnisotropy
    NX_MF_DISABLE_FRICTION = 1 << 4,
    NX_MF_DISABLE_STRONG_FRICTION = 1 << 5,
};

// A fixed underlying type: modes come from stored data, and any number must be representable so
// that the material can refuse the ones it does not know.
enum NxCombineMode : NxI32
{
    NX_CM_AVERAGE = 0,
    NX_CM_MIN = 1,
    NX_CM_MULTIPLY = 2,
    NX_CM_MAX = 3,
    NX_CM_N_VALUES = 4,
};

// A spring and damper towards a target value. Materials keep the pointer's contents (not the
// pointer) and do not use them; joints and wheels do.
class NxSpringDesc
{
public:
    NxReal spring = 0;
    NxReal damper = 0;
    NxReal targetValue = 0;

    NxSpringDesc() {}
    NxSpringDesc(NxReal springValue, NxReal damperValue = 0, NxReal target = 0)
        : spring(springValue), damper(damperValue), targetValue(target)
    {
    }
};

class NxMaterialDesc
{
public:
    NxReal dynamicFriction;
    NxReal staticFriction;
    NxReal restitution;
    NxReal dynamicFrictionV;
    NxReal staticFrictionV;
    NxVec3 dirOfAnisotropy;
    NxU32 flags;
    NxCombineMode frictionCombineMode;
    NxCombineMode restitutionCombineMode;
    const NxSpringDesc* spring;

    NxMaterialDesc() { setToDefault(); }
    // Frictions and restitution 0, direction (1, 0, 0), no flags, average combining, no spring.
    void setToDefault();
    // Finite values, frictions not negative, restitution in [0, 1], known combine modes, and with
    // NX_MF_ANISOTROPIC a unit direction and non-negative second frictions.
    bool isValid() const;
};

class NxMaterial
{
public:
    void* userData = nullptr;

    NxMaterialIndex getMaterialIndex() const { return m_Index; }
    NxScene& getScene() const { return *m_Scene; }

    // Loads every field of a valid description; an invalid one is reported and ignored.
    void loadFromDesc(const NxMaterialDesc& desc);
    void saveToDesc(NxMaterialDesc& desc) const;

    // Setters of single values. A value the description would not accept (not finite, a negative
    // friction, an unknown combine mode) is reported and ignored. Restitution is stored as given
    // when finite and not negative.
    void setDynamicFriction(NxReal value);
    NxReal getDynamicFriction() const { return m_Desc.dynamicFriction; }
    void setStaticFriction(NxReal value);
    NxReal getStaticFriction() const { return m_Desc.staticFriction; }
    void setRestitution(NxReal value);
    NxReal getRestitution() const { return m_Desc.restitution; }
    void setDynamicFrictionV(NxReal value);
    NxReal getDynamicFrictionV() const { return m_Desc.dynamicFrictionV; }
    void setStaticFrictionV(NxReal value);
    NxReal getStaticFrictionV() const { return m_Desc.staticFrictionV; }
    void setDirOfAnisotropy(const NxVec3& direction);
    NxVec3 getDirOfAnisotropy() const { return m_Desc.dirOfAnisotropy; }
    void setFlags(NxU32 flags) { m_Desc.flags = flags; }
    NxU32 getFlags() const { return m_Desc.flags; }
    void setFrictionCombineMode(NxCombineMode mode);
    NxCombineMode getFrictionCombineMode() const { return m_Desc.frictionCombineMode; }
    void setRestitutionCombineMode(NxCombineMode mode);
    NxCombineMode getRestitutionCombineMode() const { return m_Desc.restitutionCombineMode; }

private:
    friend class NxScene;
    NxMaterial(NxScene& scene, NxMaterialIndex index, const NxMaterialDesc& desc);
    ~NxMaterial() = default;
    NxMaterial(const NxMaterial&) = delete;
    NxMaterial& operator=(const NxMaterial&) = delete;

    NxScene* m_Scene;
    NxMaterialIndex m_Index;
    NxMaterialDesc m_Desc;
    NxSpringDesc m_Spring;
    bool m_HasSpring = false;
};
