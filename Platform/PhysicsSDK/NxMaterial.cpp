/*
 * Checks material descriptions and keeps a copy of one inside each NxMaterial. Data enters through
 * loadFromDesc, which takes a whole description or nothing, or through the setters, which change
 * one field at a time. A refused value is reported to the SDK that the scene returns, and the
 * earlier value stays in place. The spring is held apart from m_Desc, so that no pointer to the
 * caller's memory is kept.
 */
#include "Platform/PhysicsSDK/NxMaterial.h"

#include <cmath>

#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Platform/PhysicsSDK/NxScene.h"

namespace
{
bool ValidFriction(NxReal value)
{
    return std::isfinite(value) && value >= 0;
}

// -1 becomes 4294967295 after the unsigned cast, so negative modes fail the same test as those
// from 4 upward.
bool ValidMode(NxCombineMode mode)
{
    return static_cast<NxU32>(mode) < NX_CM_N_VALUES;
}
}

void NxMaterialDesc::setToDefault()
{
    dynamicFriction = 0;
    staticFriction = 0;
    restitution = 0;
    dynamicFrictionV = 0;
    staticFrictionV = 0;
    dirOfAnisotropy.set(1, 0, 0);
    flags = 0;
    frictionCombineMode = NX_CM_AVERAGE;
    restitutionCombineMode = NX_CM_AVERAGE;
    spring = nullptr;
}

bool NxMaterialDesc::isValid() const
{
    if (!ValidFriction(dynamicFriction) || !ValidFriction(staticFriction))
        return false;
    if (!std::isfinite(restitution) || restitution < 0 || restitution > 1)
        return false;
    if (!ValidMode(frictionCombineMode) || !ValidMode(restitutionCombineMode))
        return false;
    if (!std::isfinite(dynamicFrictionV) || !std::isfinite(staticFrictionV) || !dirOfAnisotropy.isFinite())
        return false;
    if (flags & NX_MF_ANISOTROPIC)
    {
        if (dynamicFrictionV < 0 || staticFrictionV < 0)
            return false;
        // The tolerance applies to the squared length, which avoids a square root: length 1.0004
        // gives about 1.0008 and passes, 1.001 gives about 1.002 and fails.
        if (std::fabs(dirOfAnisotropy.magnitudeSquared() - 1.0f) > 1e-3f)
            return false;
    }
    return true;
}

// m_Scene must be set before loadFromDesc runs, because that reports through it. If desc is
// refused, the material still exists, with the defaults that m_Desc's own constructor filled in.
NxMaterial::NxMaterial(NxScene& scene, NxMaterialIndex index, const NxMaterialDesc& desc)
    : m_Scene(&scene), m_Index(index)
{
    loadFromDesc(desc);
}

void NxMaterial::loadFromDesc(const NxMaterialDesc& desc)
{
    if (!desc.isValid())
    {
        m_Scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxMaterial::loadFromDesc: invalid material description",
                                        __FILE__, __LINE__);
        return;
    }
    m_Desc = desc;
    // The spring is copied by value, so the caller's object may go away after the call. Without a
    // spring m_Spring keeps its old contents, and m_HasSpring tells whether they count.
    m_HasSpring = desc.spring != nullptr;
    if (m_HasSpring)
        m_Spring = *desc.spring;
    m_Desc.spring = nullptr;
}

void NxMaterial::saveToDesc(NxMaterialDesc& desc) const
{
    // The spring pointer handed out refers to m_Spring inside this material: it is valid only
    // while the material lives, and a later loadFromDesc with a spring changes what it points to.
    desc = m_Desc;
    desc.spring = m_HasSpring ? &m_Spring : nullptr;
}

// The check argument is pasted into the body, so it can name the parameter value. #Name puts the
// setter's name in the message, and __LINE__ gives the line where the macro is used.
#define NX_MATERIAL_SETTER(Name, field, check)                                                                   \
    void NxMaterial::Name(NxReal value)                                                                          \
    {                                                                                                            \
        if (!(check))                                                                                            \
        {                                                                                                        \
            m_Scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxMaterial::" #Name ": invalid value", __FILE__, \
                                            __LINE__);                                                           \
            return;                                                                                              \
        }                                                                                                        \
        m_Desc.field = value;                                                                                    \
    }

NX_MATERIAL_SETTER(setDynamicFriction, dynamicFriction, ValidFriction(value))
NX_MATERIAL_SETTER(setStaticFriction, staticFriction, ValidFriction(value))
NX_MATERIAL_SETTER(setRestitution, restitution, ValidFriction(value))
NX_MATERIAL_SETTER(setDynamicFrictionV, dynamicFrictionV, ValidFriction(value))
NX_MATERIAL_SETTER(setStaticFrictionV, staticFrictionV, ValidFriction(value))
#undef NX_MATERIAL_SETTER

void NxMaterial::setDirOfAnisotropy(const NxVec3& direction)
{
    // A single NaN or infinite component refuses the whole vector, so no partly updated direction
    // is stored.
    if (!direction.isFinite())
    {
        m_Scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxMaterial::setDirOfAnisotropy: invalid value", __FILE__,
                                        __LINE__);
        return;
    }
    m_Desc.dirOfAnisotropy = direction;
}

void NxMaterial::setFrictionCombineMode(NxCombineMode mode)
{
    if (!ValidMode(mode))
    {
        m_Scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxMaterial::setFrictionCombineMode: invalid mode",
                                        __FILE__, __LINE__);
        return;
    }
    m_Desc.frictionCombineMode = mode;
}

void NxMaterial::setRestitutionCombineMode(NxCombineMode mode)
{
    if (!ValidMode(mode))
    {
        m_Scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxMaterial::setRestitutionCombineMode: invalid mode",
                                        __FILE__, __LINE__);
        return;
    }
    m_Desc.restitutionCombineMode = mode;
}
