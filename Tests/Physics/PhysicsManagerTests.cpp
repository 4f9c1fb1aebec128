/*
 * Checks the state that the physics manager sets up and keeps in the SDK: the scene's timing,
 * contact flags and materials, the global parameters, the layer matrix and ignored shape pairs.
 * Most settings are written through the manager and then read back both from the manager and from
 * the SDK, because the two may hold different forms of one value. Layer pairs and settings belong
 * to the manager and have to survive a rebuild of the scene, whereas shapes and SDK materials live
 * inside one scene. SDK parameters are global, so the last test puts back the ones it changes.
 */
#include <cmath>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class PhysicsManagerTest : public PhysicsTest
{
};

const char* const kLayerMessage = "layer numbers must be between 0 and 32";
}

TEST_F(PhysicsManagerTest, TheMainSceneIsSetUpForTheEngine)
{
    NxScene* scene = GetPhysicsScene();
    ASSERT_NE(GetInactivePhysicsScene(), nullptr);
    EXPECT_NE(GetInactivePhysicsScene(), scene);

    NxVec3 gravity;
    scene->getGravity(gravity);
    EXPECT_VECTOR_NEAR(ToVector(gravity), Vector3f(0, -9.81f, 0), 0);
    // The starting values all differ from the expected ones, so the checks fail if getTiming
    // leaves any of them unwritten.
    NxReal maxTimestep = 0;
    NxU32 maxIter = 0;
    NxTimeStepMethod method = NX_TIMESTEP_FIXED;
    scene->getTiming(maxTimestep, maxIter, method);
    EXPECT_EQ(maxTimestep, 1.0f);
    EXPECT_EQ(maxIter, 8u);
    EXPECT_EQ(method, NX_TIMESTEP_VARIABLE);

    // Contact reports by actor group: 0 none, 1 start and end of touch, 2 also while touching.
    const NxU32 expected[3][3] = {{0, 6, 14}, {6, 6, 14}, {14, 14, 14}};
    for (NxActorGroup i = 0; i < 3; i++)
        for (NxActorGroup j = 0; j < 3; j++)
            EXPECT_EQ(scene->getActorGroupPairFlags(i, j), expected[i][j]) << i << " " << j;

    // Two frictionless materials after the default one; the second ignores friction altogether.
    for (NxMaterialIndex index : {1, 2})
    {
        NxMaterial* material = scene->getMaterialFromIndex(index);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->getDynamicFriction(), 0.0f);
        EXPECT_EQ(material->getStaticFriction(), 0.0f);
        EXPECT_EQ(material->getRestitution(), 0.0f);
        // Both materials have zero friction values; only the one at index 2 also carries the flag
        // that switches friction off.
        EXPECT_EQ(material->getFlags(), index == 2 ? NxU32(NX_MF_DISABLE_FRICTION) : 0u);
    }
    // Without a default PhysicMaterial, material 0 has the built-in values.
    NxMaterial* defaultMaterial = scene->getMaterialFromIndex(0);
    EXPECT_FLOAT_EQ(defaultMaterial->getDynamicFriction(), 0.6f);
    EXPECT_FLOAT_EQ(defaultMaterial->getStaticFriction(), 0.6f);
    EXPECT_EQ(defaultMaterial->getRestitution(), 0.0f);
    EXPECT_EQ(defaultMaterial->getFrictionCombineMode(), NX_CM_AVERAGE);

    EXPECT_EQ(GetPhysicsSDK()->getParameter(NX_IMPROVED_SPRING_SOLVER), 0.0f);
    EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_SKIN_WIDTH), 0.01f);
    EXPECT_EQ(m_Manager->GetSolverIterationCount(), 6);
    EXPECT_TRUE(m_Manager->GetRaycastsHitTriggers());
    // One word per layer, and one bit in it for each layer it collides with. All bits set means
    // that no pair is ignored.
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix(), std::vector<uint32_t>(32, 0xFFFFFFFFu));
    // The collider classes whose transform messages the step switches off.
    const std::vector<int>& classes = m_Manager->GetColliderClasses();
    for (int classID : {ClassID::BoxCollider, ClassID::SphereCollider, ClassID::CapsuleCollider})
        EXPECT_NE(std::find(classes.begin(), classes.end(), classID), classes.end()) << classID;
    // Only the concrete classes are listed; the common base class must not appear among them.
    EXPECT_EQ(std::find(classes.begin(), classes.end(), int(ClassID::Collider)), classes.end());
}

TEST_F(PhysicsManagerTest, SettingsLiveInTheSDKInTheirStoredForms)
{
    // Some settings are stored in another form than the one they are set in. The bounce threshold
    // is negated, so 2 is stored as -2, and the sleep velocities are squared, 0.15 * 0.15 =
    // 0.0225. The getters have to undo this, which is why both sides are checked.
    struct Case
    {
        void (*set)(PhysicsManager&, float);
        float (*get)(PhysicsManager&);
        NxParameter parameter;
        float value, stored;
    };
    const Case cases[] = {
        {[](PhysicsManager& m, float v) { m.SetBounceThreshold(v); },
         [](PhysicsManager& m) { return m.GetBounceThreshold(); }, NX_BOUNCE_THRESHOLD, 2, -2},
        {[](PhysicsManager& m, float v) { m.SetSleepVelocity(v); },
         [](PhysicsManager& m) { return m.GetSleepVelocity(); }, NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.15f, 0.0225f},
        {[](PhysicsManager& m, float v) { m.SetSleepAngularVelocity(v); },
         [](PhysicsManager& m) { return m.GetSleepAngularVelocity(); }, NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.5f, 0.25f},
        {[](PhysicsManager& m, float v) { m.SetMaxAngularVelocity(v); },
         [](PhysicsManager& m) { return m.GetMaxAngularVelocity(); }, NX_MAX_ANGULAR_VELOCITY, 9, 9},
        {[](PhysicsManager& m, float v) { m.SetMinPenetrationForPenalty(v); },
         [](PhysicsManager& m) { return m.GetMinPenetrationForPenalty(); }, NX_SKIN_WIDTH, 0.02f, 0.02f},
    };
    for (const Case& c : cases)
    {
        c.set(*m_Manager, c.value);
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(c.parameter), c.stored) << c.parameter;
        EXPECT_FLOAT_EQ(c.get(*m_Manager), c.value) << c.parameter;
    }

    // The count is limited to the range 1 to 100: 0 and -3 become 1, and 500 becomes 100. Both
    // limits themselves pass unchanged.
    const int solverCases[][2] = {{0, 1}, {-3, 1}, {500, 100}, {50, 50}, {1, 1}, {100, 100}};
    for (const auto& c : solverCases)
    {
        m_Manager->SetSolverIterationCount(c[0]);
        EXPECT_EQ(m_Manager->GetSolverIterationCount(), c[1]) << c[0];
    }

    m_Manager->SetGravity(Vector3f(1, -2, 3));
    NxVec3 gravity;
    GetPhysicsScene()->getGravity(gravity);
    EXPECT_VECTOR_NEAR(ToVector(gravity), Vector3f(1, -2, 3), 0);
    EXPECT_EQ(m_Manager->GetPenetrationPenaltyForce(), 0.0f);
    m_Manager->SetPenetrationPenaltyForce(5);
    // The setter accepts a value but has no effect, and the getter still answers 0.
    EXPECT_EQ(m_Manager->GetPenetrationPenaltyForce(), 0.0f);
}

TEST_F(PhysicsManagerTest, IgnoringLayersKeepsTheMatrixSymmetricAndRefusesBadLayers)
{
    m_Manager->IgnoreLayerCollision(31, 0, true);
    // One call clears two bits: bit 0 in word 31, giving 0xFFFFFFFE, and bit 31 in word 0, giving
    // 0x7FFFFFFF. The outermost layers are used because they test the highest and the lowest bit.
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix()[31], 0xFFFFFFFEu);
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix()[0], 0x7FFFFFFFu);
    EXPECT_FALSE(GetPhysicsScene()->getGroupCollisionFlag(0, 31));
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(0, 31));
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(31, 0));
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(0, 30));

    // The layers are given in the opposite order from the first call, and still both bits have to
    // come back.
    m_Manager->IgnoreLayerCollision(0, 31, false);
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix(), std::vector<uint32_t>(32, 0xFFFFFFFFu));
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(31, 0));

    // 32 is the first number past the last layer, 31. Bad numbers are tried in the first and in
    // the second place, as each has to be checked by itself.
    const int badPairs[][2] = {{32, 0}, {0, 32}, {-1, 0}, {5, -7}};
    for (const auto& pair : badPairs)
    {
        // A new capture for each pair keeps the counts apart. The two expected messages are one
        // from the setter and one from the getter, which answers false for a bad layer.
        PhysicsLogCapture log;
        m_Manager->IgnoreLayerCollision(pair[0], pair[1], true);
        EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(pair[0], pair[1]));
        EXPECT_EQ(log.Count(kLayerMessage), 2) << pair[0] << " " << pair[1];
        EXPECT_EQ(log.entries().size(), 2u);
        EXPECT_EQ(m_Manager->GetLayerCollisionMatrix(), std::vector<uint32_t>(32, 0xFFFFFFFFu));
    }

    // Reset keeps the words it has.
    m_Manager->IgnoreLayerCollision(3, 4, true);
    m_Manager->Reset();
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix().size(), 32u);
    // Word 3 has lost only bit 4, so the pair ignored before the reset is still ignored
    // afterwards.
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix()[3], ~(1u << 4));
}

TEST_F(PhysicsManagerTest, IgnoreCollisionNeedsTwoLiveShapes)
{
    BoxCollider& a = Add<BoxCollider>(MakeGameObject());
    SphereCollider& b = Add<SphereCollider>(MakeGameObject());
    m_Manager->IgnoreCollision(a, b, true);
    EXPECT_EQ(GetPhysicsScene()->getShapePairFlags(*a.GetShape(), *b.GetShape()), NxU32(NX_IGNORE_PAIR));
    // The pair has no order: the flag set as (a, b) is cleared as (b, a).
    m_Manager->IgnoreCollision(b, a, false);
    EXPECT_EQ(GetPhysicsScene()->getShapePairFlags(*a.GetShape(), *b.GetShape()), 0u);

    // A disabled collider has no shape, and the SDK keeps the flag on a pair of shapes. There is
    // nothing to set it on, so the call ends in an error.
    b.SetEnabled(false);
    PhysicsLogCapture log;
    m_Manager->IgnoreCollision(a, b, true);
    // Stops the test when there is no entry, since the next lines read the first one.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message,
              "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
    // The mode is a set of bits, so only the error bits are compared and others may be set too.
    EXPECT_EQ(log.entries()[0].mode & kLogModeError, kLogModeError);
}

TEST_F(PhysicsManagerTest, SDKReportsReachTheLogExceptWarnings)
{
    PhysicsLogCapture log;
    // Reports go in through the SDK itself, so the path from its error output to the log is tested
    // without provoking a real failure.
    GetPhysicsSDK()->report(NXE_DB_WARNING, "a warning", "Sdk.cpp", 1);
    EXPECT_TRUE(log.entries().empty());
    GetPhysicsSDK()->report(NXE_INVALID_PARAMETER, "a bad parameter", "Sdk.cpp", 2);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "a bad parameter");
    EXPECT_EQ(log.entries()[0].mode & kLogModeError, kLogModeError);
}

TEST_F(PhysicsManagerTest, ReleaseWorldRebuildsAnEmptySceneAndKeepsTheMaterials)
{
    PhysicMaterial& material = MakeObject<PhysicMaterial>();
    material.SetStaticFriction(0.9f);
    material.SetBounciness(0.3f);
    // The values are set before the update creates the SDK material, so they are already in it
    // when the scene is replaced.
    material.AfterLoad(kAfterLoadDefault);
    m_Manager->IgnoreLayerCollision(2, 6, true);

    // Nothing happens while the scene holds anything.
    NxScene* before = GetPhysicsScene();
    {
        // The collider brings an actor into the scene, and that is enough to make ReleaseWorld
        // leave everything as it is.
        BoxCollider& box = Add<BoxCollider>(MakeGameObject());
        m_Manager->ReleaseWorld();
        EXPECT_EQ(GetPhysicsScene(), before);
        EXPECT_EQ(box.GetShape()->getActor().getScene().getNbActors(), 1u);
        // The scene has to be empty again before the loop below, or its calls would do nothing
        // either.
        DestroyObjectImmediately(&box.GetGameObject());
    }

    BuildSettings& settings = MakeObject<BuildSettings>();
    // The rebuild finds the version through this slot, so it has to be filled before ReleaseWorld
    // is called.
    SetManagerSlot(kBuildSettingsSlot, &settings);
    struct Case
    {
        const char* version;
        float continuousCD, epsilon;
    };
    // For 2.6.1 both parameters stay as the loop sets them, 0 and 0.5. From 2.7 on, including its
    // alpha 2.7a1, the rebuild sets them to 1 and 0.01.
    const Case cases[] = {{"2.6.1", 0.0f, 0.5f}, {"2.7a1", 1.0f, 0.01f}, {"3.4.0f5", 1.0f, 0.01f}};
    for (const Case& c : cases)
    {
        settings.m_Version = c.version;
        // Both values are set again on each pass. Otherwise the result of one version would still
        // be there when the next is checked.
        GetPhysicsSDK()->setParameter(NX_CONTINUOUS_CD, 0);
        GetPhysicsSDK()->setParameter(NX_CCD_EPSILON, 0.5f);
        m_Manager->ReleaseWorld();
        EXPECT_EQ(GetPhysicsSDK()->getParameter(NX_CONTINUOUS_CD), c.continuousCD) << c.version;
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_CCD_EPSILON), c.epsilon) << c.version;
    }
    // The slot must not keep pointing to this test's settings object, and the two parameters
    // belong to the SDK and not to the scene, so they would carry over into later tests.
    SetManagerSlot(kBuildSettingsSlot, nullptr);
    GetPhysicsSDK()->setParameter(NX_CONTINUOUS_CD, 0);
    GetPhysicsSDK()->setParameter(NX_CCD_EPSILON, 0.01f);

    // A new scene with the manager's settings, and the material made anew in it.
    NxScene* scene = GetPhysicsScene();
    ASSERT_NE(scene, nullptr);
    // Layers 2 and 6 were set as ignored before the rebuild. Asking in the other order shows that
    // the manager applied its matrix to the new scene in both directions.
    EXPECT_FALSE(scene->getGroupCollisionFlag(6, 2));
    EXPECT_TRUE(scene->getGroupCollisionFlag(3, 3));
    ASSERT_NE(material.GetNxMaterial(), nullptr);
    EXPECT_EQ(&material.GetNxMaterial()->getScene(), scene);
    // The index is looked up anew, because the SDK material was made again and the index has to
    // fit the new scene.
    EXPECT_EQ(scene->getMaterialFromIndex(NxMaterialIndex(material.GetMaterialIndex())), material.GetNxMaterial());
    EXPECT_FLOAT_EQ(material.GetNxMaterial()->getStaticFriction(), 0.9f);
    EXPECT_FLOAT_EQ(material.GetNxMaterial()->getRestitution(), 0.3f);

    // Colliders now live in the new scene.
    BoxCollider& box = Add<BoxCollider>(MakeGameObject());
    box.SetMaterial(&material);
    // Goes through shape and actor to the scene itself, which shows that new colliders do not hold
    // on to the released one.
    EXPECT_EQ(&box.GetShape()->getActor().getScene(), scene);
    EXPECT_EQ(box.GetShape()->getMaterial(), material.GetMaterialIndex());
}
