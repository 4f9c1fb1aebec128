#pragma once
// PhysicMaterial: the surface of colliders (friction, bounciness, their combine modes and an
// optional second, anisotropic friction direction). Each material owns one SDK material in the
// main physics scene and knows its index; colliders hand that index to their shape. Index 0 of the
// scene is the default material (kept by the PhysicsManager).

#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Vector3.h"

class NxMaterial;
class NxMaterialDesc;

class PhysicMaterial : public NamedObject
{
    REGISTER_DERIVED_CLASS(PhysicMaterial, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Combine modes, passed to the SDK unchanged.
    enum CombineMode
    {
        kCombineAverage = 0,
        kCombineMinimum = 1,
        kCombineMultiply = 2,
        kCombineMaximum = 3,
    };

    PhysicMaterial(MemoryLabel& label, CreationMode mode);
    // Releases the SDK material from the main scene. Colliders using it keep their index.
    ~PhysicMaterial() override;

    // Registers the old field name "bouncyness" (class registration callback).
    static void InitializeClass();
    static void CleanupClass() {}

    void Reset() override;
    // Runs UpdateSDKMaterial.
    void AfterLoad(int loadMode) override;

    // Builds the SDK description from the fields; creates the SDK material on first use, else
    // loads the description into it; then the anisotropy, then the default-material copy when this
    // is the PhysicsManager's default material.
    void UpdateSDKMaterial();
    // Direction and anisotropic flag from frictionDirection2 (on when its length is at least 0.1).
    void UpdateAnisotropy();
    // The SDK material's current description loaded into the main scene's material 0.
    void CopyToDefaultMaterial();
    // The description the engine builds from the fields (restitution clamped to [0, 1]).
    void BuildDescription(NxMaterialDesc& desc) const;

    // Setters: store and push to the SDK material at once (see the table in the .cpp).
    void SetDynamicFriction(float value);
    void SetStaticFriction(float value);
    void SetBounciness(float value);
    void SetFrictionDirection2(const Vector3f& value);
    void SetDynamicFriction2(float value);
    void SetStaticFriction2(float value);
    void SetFrictionCombine(int value);
    void SetBounceCombine(int value);

    float GetDynamicFriction() const { return dynamicFriction; }
    float GetStaticFriction() const { return staticFriction; }
    float GetBounciness() const { return bounciness; }
    const Vector3f& GetFrictionDirection2() const { return frictionDirection2; }
    float GetDynamicFriction2() const { return dynamicFriction2; }
    float GetStaticFriction2() const { return staticFriction2; }
    int GetFrictionCombine() const { return frictionCombine; }
    int GetBounceCombine() const { return bounceCombine; }

    // The SDK material index in the main scene; -1 until the SDK material exists.
    int GetMaterialIndex() const { return m_MaterialIndex; }
    NxMaterial* GetNxMaterial() const { return m_Material; }
    // Used when the physics world is rebuilt: the old SDK material is gone, a new one takes its
    // place (the PhysicsManager creates it from the saved description).
    void SetNxMaterial(NxMaterial* material, int index)
    {
        m_Material = material;
        m_MaterialIndex = index;
    }

    // Instance ID of the collider that owns this material as its private copy; 0 when shared.
    int32_t GetOwner() const { return m_Owner; }
    void SetOwner(int32_t owner) { m_Owner = owner; }

    // Copies the eight serialized properties (not the name) from another material.
    void CopyPropertiesFrom(const PhysicMaterial& other);

private:
    bool IsDefaultMaterial() const;

    Vector3f frictionDirection2;
    int32_t frictionCombine;
    int32_t bounceCombine;
    float dynamicFriction;
    float staticFriction;
    float bounciness;
    float dynamicFriction2;
    float staticFriction2;
    int32_t m_MaterialIndex;
    NxMaterial* m_Material;
    int32_t m_Owner;
};

template<class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(dynamicFriction, "dynamicFriction", 0x800);
    transfer.Transfer(staticFriction, "staticFriction", 0x800);
    transfer.Transfer(bounciness, "bounciness", 0x800);
    transfer.TransferWithTypeString(frictionCombine, "frictionCombine", "int");
    transfer.TransferWithTypeString(bounceCombine, "bounceCombine", "int");
    transfer.Transfer(frictionDirection2, "frictionDirection2");
    transfer.Transfer(dynamicFriction2, "dynamicFriction2");
    transfer.Transfer(staticFriction2, "staticFriction2");
}
