/*
 * Checks how a PhysicMaterial's fields travel to its SDK material, to the scene's material 0 and
 * to the shapes of colliders. Setters write to the SDK directly, while copied or loaded fields
 * arrive only with the after-load update, and the two paths treat some values differently. Shapes
 * hold just a material index, so the tests follow that index when a material is assigned, copied
 * or destroyed. The manager's default material is copied into scene material 0, which colliders
 * without a usable material fall back to.
 */
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class PhysicMaterialTest : public PhysicsTest
{
protected:
    // A material as a script constructor makes it: reset, then the after-load update.
    PhysicMaterial& NewMaterial(const char* name = "")
    {
        PhysicMaterial& material = MakeObject<PhysicMaterial>();
        material.SetName(name);
        // The update after the reset is what creates the SDK material. An object straight from
        // MakeObject has none yet, which the test of unknown combine modes relies on.
        ResetAndAwakeObject(material);
        return material;
    }

    // Index 0 is the material that comes with the scene. It is looked up on each call, so the
    // checks read its current values.
    NxMaterial& SceneDefault() { return *GetPhysicsScene()->getMaterialFromIndex(0); }
};
}

TEST_F(PhysicMaterialTest, ANewMaterialHasItsOwnSDKMaterialWithTheDefaults)
{
    PhysicMaterial& material = NewMaterial();
    EXPECT_FLOAT_EQ(material.GetDynamicFriction(), 0.4f);
    EXPECT_FLOAT_EQ(material.GetStaticFriction(), 0.4f);
    EXPECT_EQ(material.GetBounciness(), 0.0f);
    EXPECT_EQ(material.GetFrictionCombine(), 0);
    EXPECT_EQ(material.GetBounceCombine(), 0);

    NxMaterial* sdkMaterial = material.GetNxMaterial();
    ASSERT_NE(sdkMaterial, nullptr);
    // Indices 0 to 2 belong to the scene and the manager.
    EXPECT_GE(material.GetMaterialIndex(), 3);
    // The index has to lead back to the same SDK material, since it is all that a shape stores.
    EXPECT_EQ(GetPhysicsScene()->getMaterialFromIndex(NxMaterialIndex(material.GetMaterialIndex())), sdkMaterial);
    EXPECT_FLOAT_EQ(sdkMaterial->getDynamicFriction(), 0.4f);
    EXPECT_EQ(sdkMaterial->getRestitution(), 0.0f);
    EXPECT_EQ(sdkMaterial->getFlags() & NX_MF_ANISOTROPIC, 0u);

    // Two materials, two indices; a collider's shape takes the index of its material.
    PhysicMaterial& other = NewMaterial();
    EXPECT_NE(other.GetMaterialIndex(), material.GetMaterialIndex());
    BoxCollider& box = Add<BoxCollider>(MakeGameObject());
    box.SetMaterial(&other);
    EXPECT_EQ(box.GetMaterialIndex(), other.GetMaterialIndex());
    EXPECT_EQ(box.GetShape()->getMaterial(), other.GetMaterialIndex());
    // Disabling drops the shape and enabling builds a new one, which must pick up the material
    // index again instead of starting with 0.
    box.SetEnabled(false);
    box.SetEnabled(true);
    EXPECT_EQ(box.GetShape()->getMaterial(), other.GetMaterialIndex());
    box.SetMaterial(nullptr);
    EXPECT_EQ(box.GetShape()->getMaterial(), 0);

    // Destroying a material gives its SDK material back; colliders keep their index.
    const NxU32 count = GetPhysicsScene()->getNbMaterials();
    box.SetMaterial(&other);
    // The index has to be saved here, because other is gone after the deletion.
    const int index = other.GetMaterialIndex();
    Object::DeleteObject(&other);
    EXPECT_EQ(GetPhysicsScene()->getNbMaterials(), count - 1);
    EXPECT_EQ(box.GetShape()->getMaterial(), index);
    // The two answers differ on purpose of the check: the live shape still holds the old number,
    // while the collider looks its material up, finds none and answers 0. A shape built later
    // would start from that 0.
    EXPECT_EQ(box.GetMaterialIndex(), 0);
}

TEST_F(PhysicMaterialTest, TheSecondFrictionDirectionTurnsAnisotropyOnFromLengthPointOne)
{
    // The deciding value is the length of the whole vector. (0, 0.05, 0.05) has a length of about
    // 0.071 and stays below 0.1, while (0.1, 0, 0) lies on the limit and counts. The SDK receives
    // the unit vector: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
    struct Case
    {
        Vector3f direction;
        bool anisotropic;
        Vector3f sdkDirection;
    };
    const Case cases[] = {
        {Vector3f(0, 0.05f, 0.05f), false, Vector3f(0, 0, 0)},
        {Vector3f(0, 0, 2), true, Vector3f(0, 0, 1)},
        {Vector3f(0.1f, 0, 0), true, Vector3f(1, 0, 0)},
        {Vector3f(3, 4, 0), true, Vector3f(0.6f, 0.8f, 0)},
    };
    PhysicMaterial& source = NewMaterial();
    // The same table runs once through the setter and once through copied fields with an
    // after-load update, so that both paths agree on the limit and on the normalizing.
    for (bool throughLoad : {false, true})
    {
        for (const Case& c : cases)
        {
            // A new material for each case keeps an anisotropy flag from an earlier case from
            // hiding a missing one.
            PhysicMaterial& material = NewMaterial();
            if (throughLoad)
            {
                // Fields stored without the setter reach the SDK in the after-load update.
                source.SetFrictionDirection2(c.direction);
                material.CopyPropertiesFrom(source);
                material.AfterLoad(kAfterLoadFromDisk);
            }
            else
                material.SetFrictionDirection2(c.direction);
            NxMaterial& sdk = *material.GetNxMaterial();
            EXPECT_EQ((sdk.getFlags() & NX_MF_ANISOTROPIC) != 0, c.anisotropic);
            EXPECT_VECTOR_NEAR(ToVector(sdk.getDirOfAnisotropy()), c.sdkDirection, 1e-6f);
            // The field keeps what was set.
            EXPECT_VECTOR_NEAR(material.GetFrictionDirection2(), c.direction, 0);
        }
    }
}

TEST_F(PhysicMaterialTest, RestitutionIsClampedWhenLoadedButNotWhenSet)
{
    PhysicMaterial& material = NewMaterial();
    material.SetBounciness(1.5f);
    // The setter hands the value on as it is, even above 1. The limit to the range 0 to 1 belongs
    // to the after-load update alone.
    EXPECT_EQ(material.GetNxMaterial()->getRestitution(), 1.5f);
    material.AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(material.GetNxMaterial()->getRestitution(), 1.0f);
    // Only the SDK's value is limited. The field keeps 1.5, so saving the material does not change
    // what was entered.
    EXPECT_EQ(material.GetBounciness(), 1.5f);
    material.SetBounciness(-0.5f);
    material.AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(material.GetNxMaterial()->getRestitution(), 0.0f);
}

TEST_F(PhysicMaterialTest, TheDefaultMaterialIsCopiedIntoSceneMaterialZero)
{
    PhysicMaterial& material = NewMaterial("Rubber");
    material.SetDynamicFriction(0.8f);
    material.SetStaticFriction(0.9f);
    material.SetBounciness(0.5f);
    // The values are copied into the existing material 0 and the index stays the same, so shapes
    // already using index 0 follow the new default without being touched.
    m_Manager->SetDefaultMaterial(&material);
    EXPECT_EQ(m_Manager->GetDefaultMaterial(), &material);
    EXPECT_FLOAT_EQ(SceneDefault().getDynamicFriction(), 0.8f);
    EXPECT_FLOAT_EQ(SceneDefault().getStaticFriction(), 0.9f);
    EXPECT_FLOAT_EQ(SceneDefault().getRestitution(), 0.5f);

    // The plain frictions wait for the next copy; every other setter copies at once.
    material.SetDynamicFriction(0.1f);
    material.SetStaticFriction(0.2f);
    EXPECT_FLOAT_EQ(SceneDefault().getDynamicFriction(), 0.8f);
    EXPECT_FLOAT_EQ(SceneDefault().getStaticFriction(), 0.9f);
    // This setter copies the whole material and not only its own field, which is why the two
    // frictions set before it arrive now. Mode 3 stands for the SDK's maximum.
    material.SetFrictionCombine(3);
    EXPECT_FLOAT_EQ(SceneDefault().getDynamicFriction(), 0.1f);
    EXPECT_FLOAT_EQ(SceneDefault().getStaticFriction(), 0.2f);
    EXPECT_EQ(SceneDefault().getFrictionCombineMode(), NX_CM_MAX);

    // Each case pairs one setter with a check that is run on two materials, the scene's and the
    // material's own. The lambdas capture nothing and so convert to plain function pointers.
    struct Case
    {
        void (*set)(PhysicMaterial&);
        bool (*check)(NxMaterial&);
    };
    const Case cases[] = {
        {[](PhysicMaterial& m) { m.SetBounciness(0.25f); }, [](NxMaterial& d) { return d.getRestitution() == 0.25f; }},
        {[](PhysicMaterial& m) { m.SetBounceCombine(2); },
         [](NxMaterial& d) { return d.getRestitutionCombineMode() == NX_CM_MULTIPLY; }},
        {[](PhysicMaterial& m) { m.SetDynamicFriction2(0.7f); },
         [](NxMaterial& d) { return d.getDynamicFrictionV() == 0.7f; }},
        {[](PhysicMaterial& m) { m.SetStaticFriction2(0.6f); },
         [](NxMaterial& d) { return d.getStaticFrictionV() == 0.6f; }},
        {[](PhysicMaterial& m) { m.SetFrictionDirection2(Vector3f(0, 2, 0)); },
         [](NxMaterial& d) { return (d.getFlags() & NX_MF_ANISOTROPIC) != 0 && d.getDirOfAnisotropy().y == 1.0f; }},
    };
    for (const Case& c : cases)
    {
        c.set(material);
        // The case number comes from the address of c, so the loop has to go by reference.
        EXPECT_TRUE(c.check(SceneDefault())) << int(&c - cases);
        EXPECT_TRUE(c.check(*material.GetNxMaterial())) << int(&c - cases);
    }

    // Another material's setters leave material 0 alone.
    PhysicMaterial& other = NewMaterial();
    other.SetBounciness(0.9f);
    // The 0.25 was left by the first case of the table; the 0.9 went only to the other material's
    // own SDK material.
    EXPECT_FLOAT_EQ(SceneDefault().getRestitution(), 0.25f);

    // Without a default material, the built-in values come back.
    m_Manager->SetDefaultMaterial(nullptr);
    // The scene's built-in friction is 0.6, not the 0.4 of a new PhysicMaterial, so the two sets
    // of defaults must not be mixed up.
    EXPECT_FLOAT_EQ(SceneDefault().getDynamicFriction(), 0.6f);
    EXPECT_EQ(SceneDefault().getRestitution(), 0.0f);
    // Zero flags show that the anisotropy switched on by the last case is cleared as well.
    EXPECT_EQ(SceneDefault().getFlags(), 0u);
}

TEST_F(PhysicMaterialTest, CollidersGetPrivateCopiesOfTheirMaterial)
{
    BoxCollider& box = Add<BoxCollider>(MakeGameObject());
    PhysicMaterial* copy = box.GetMaterial();
    ASSERT_NE(copy, nullptr);
    // The collider made this copy and the fixture does not know it, so its id is added to the
    // fixture's object list by hand. The same goes for the two copies below.
    m_Objects.push_back(copy->GetInstanceID());
    EXPECT_STREQ(copy->GetName(), "Default (Instance)");
    // Neither the box nor the manager has a material here, so the copy starts from a new
    // material's 0.4 and not from the 0.6 of scene material 0.
    EXPECT_FLOAT_EQ(copy->GetDynamicFriction(), 0.4f);
    EXPECT_EQ(copy->GetOwner(), box.GetInstanceID());
    EXPECT_EQ(box.GetSharedMaterial(), copy);
    EXPECT_EQ(box.GetShape()->getMaterial(), copy->GetMaterialIndex());
    // The copy records the collider as its owner, so a second call recognizes it and returns it
    // instead of copying the copy.
    EXPECT_EQ(box.GetMaterial(), copy);

    PhysicMaterial& rubber = NewMaterial("Rubber");
    rubber.SetBounciness(0.8f);
    rubber.SetFrictionCombine(2);
    rubber.SetFrictionDirection2(Vector3f(0, 0, 3));
    SphereCollider& a = Add<SphereCollider>(MakeGameObject());
    SphereCollider& b = Add<SphereCollider>(MakeGameObject());
    a.SetMaterial(&rubber);
    b.SetMaterial(&rubber);
    PhysicMaterial* copyA = a.GetMaterial();
    PhysicMaterial* copyB = b.GetMaterial();
    m_Objects.push_back(copyA->GetInstanceID());
    m_Objects.push_back(copyB->GetInstanceID());
    // Both colliders were given the same material, yet each gets its own copy, so changing one
    // does not affect the other or the original.
    EXPECT_NE(copyA, copyB);
    EXPECT_NE(copyA, &rubber);
    for (PhysicMaterial* instance : {copyA, copyB})
    {
        EXPECT_STREQ(instance->GetName(), "Rubber (Instance)");
        EXPECT_EQ(instance->GetBounciness(), 0.8f);
        EXPECT_EQ(instance->GetFrictionCombine(), 2);
        EXPECT_VECTOR_NEAR(instance->GetFrictionDirection2(), Vector3f(0, 0, 3), 0);
        EXPECT_NE(instance->GetNxMaterial(), nullptr);
    }
    EXPECT_EQ(a.GetShape()->getMaterial(), copyA->GetMaterialIndex());
    EXPECT_EQ(b.GetShape()->getMaterial(), copyB->GetMaterialIndex());
}

TEST_F(PhysicMaterialTest, CombineModesTheSDKDoesNotKnowAreRefusedWithAReport)
{
    // Stored data may hold any number: the field keeps it, the SDK keeps its mode and reports.
    PhysicMaterial& material = NewMaterial();
    // Gives the friction mode a valid value other than the default, while the bounce mode keeps
    // its 0. The checks below can then tell a kept mode, multiply, from one that was reset to
    // average.
    material.SetFrictionCombine(2);
    PhysicsLogCapture log;
    for (int mode : {4, 1000, -1})
    {
        material.SetFrictionCombine(mode);
        material.SetBounceCombine(mode);
        material.AfterLoad(kAfterLoadFromDisk);
        EXPECT_EQ(material.GetFrictionCombine(), mode);
        EXPECT_EQ(material.GetBounceCombine(), mode);
        EXPECT_EQ(material.GetNxMaterial()->getFrictionCombineMode(), NX_CM_MULTIPLY);
        EXPECT_EQ(material.GetNxMaterial()->getRestitutionCombineMode(), NX_CM_AVERAGE);
    }
    // Each setter and each after-load update was refused with an error.
    EXPECT_EQ(log.entries().size(), 9u);

    // A material loaded with such a mode gets no SDK material; colliders then use material 0.
    PhysicMaterial& loaded = MakeObject<PhysicMaterial>();
    // The copy carries the last mode of the loop, -1, for friction and bounce. The new object has
    // no SDK material yet, so there is no earlier one to fall back on.
    loaded.CopyPropertiesFrom(material);
    loaded.AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(loaded.GetNxMaterial(), nullptr);
    EXPECT_EQ(loaded.GetMaterialIndex(), -1);
    BoxCollider& box = Add<BoxCollider>(MakeGameObject());
    box.SetMaterial(&loaded);
    // The material's own index is -1, but the shape must not receive that number, so the collider
    // passes 0 instead.
    EXPECT_EQ(box.GetShape()->getMaterial(), 0);
}
