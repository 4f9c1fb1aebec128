// The physics script API called from C#: collision and trigger messages with their managed
// Collision, and the queries and body operations of KorvuTests.PhysicsBindingProbes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/PhysicsScriptTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class PhysicsBindingTest : public PhysicsScriptTest
{
};
} // namespace

TEST_F(PhysicsBindingTest, AFallingCubeTellsItsScriptOfTheCollisionOnce)
{
    // The ground is 1 high and centred at -0.5, so its top lies at height 0 if the box fills the
    // scale; a unit cube centred at 2 then has 1.5 to fall.
    GameObject& ground = Make("Ground", Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    Add<BoxCollider>(ground);
    GameObject& cube = Make("Cube", Vector3f(0, 2, 0));
    Add<Rigidbody>(cube);
    Add<BoxCollider>(cube);
    m_World.Add(cube, m_World.Script("CollisionJournal"));
    // Empties the journal so that entries from the setup do not mix with those of the steps.
    ScriptTestWorld::Journal();

    std::string journal;
    for (int i = 0; i < 60; ++i)
    {
        m_Physics->FixedUpdate();
        // Each read empties the journal, so the steps are gathered here; the space keeps the
        // entries of neighbouring steps apart.
        journal += ScriptTestWorld::Journal() + " ";
    }
    // Enter once, with the ground as the other collider, a contact whose normal points up at the
    // cube, the cube's own collider as this collider and no body on the other side; then stays.
    const std::string enter = "Cube.Enter Ground contacts True normalUp True this Cube body True";
    const size_t first = journal.find(enter);
    // This has to stop the test: with npos, first + 1 would wrap to 0 and the search for a second
    // Enter would start from the beginning.
    ASSERT_NE(first, std::string::npos) << journal;
    EXPECT_EQ(journal.find(enter, first + 1), std::string::npos) << journal;
    // Searching from the Enter onwards demands a Stay that comes after it.
    EXPECT_NE(journal.find("Cube.Stay", first), std::string::npos) << journal;
}

TEST_F(PhysicsBindingTest, TriggersReachScriptsOnBothObjects)
{
    GameObject& zone = Make("Zone", Vector3f(0, 0, 0), Vector3f(4, 1, 4));
    // Only the cube has a body and falls; the zone stays where it is. With unit boxes the cube's
    // underside starts at 1.1 and the zone's top is at 0.5, so they start apart and the entry
    // happens during the steps.
    Add<BoxCollider>(zone).SetIsTrigger(true);
    m_World.Add(zone, m_World.Script("CollisionJournal"));
    GameObject& cube = Make("Cube", Vector3f(0, 1.6f, 0));
    Add<Rigidbody>(cube);
    Add<BoxCollider>(cube);
    m_World.Add(cube, m_World.Script("CollisionJournal"));
    ScriptTestWorld::Journal();
    std::string journal;
    for (int i = 0; i < 30; ++i)
    {
        m_Physics->FixedUpdate();
        journal += ScriptTestWorld::Journal() + " ";
    }
    // One search text for both messages requires them next to each other, the zone's before the
    // cube's.
    EXPECT_NE(journal.find("Zone.TriggerEnter Cube Cube.TriggerEnter Zone"), std::string::npos) << journal;
}

TEST_F(PhysicsBindingTest, ScriptsQueryTheSceneAndDriveBodies)
{
    GameObject& ground = Make("Ground", Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    BoxCollider& groundCollider = Add<BoxCollider>(ground);
    // Centred at 0.5, a unit cube starts right on the ground's top at height 0, so the probe does
    // not have to wait for a fall.
    GameObject& cube = Make("Cube", Vector3f(0, 0.5f, 0));
    Rigidbody& body = Add<Rigidbody>(cube);
    Add<BoxCollider>(cube);
    MonoMethod* probe = FindTestMethod("PhysicsBindingProbes", "Queries");
    ASSERT_NE(probe, nullptr);
    // Object arguments are passed as the managed objects themselves, not as addresses of variables
    // as integers are. Their order has to match the parameters of the probe.
    std::vector<void*> arguments = {GetOrCreateManagedPeer(&body), GetOrCreateManagedPeer(&groundCollider)};
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
    // Checked before the result, because Mono leaves the return value undefined when the call
    // threw. The class name is worked out only if the check fails.
    ASSERT_EQ(thrown, nullptr) << ExceptionClassName(thrown);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)), "");
}

TEST_F(PhysicsBindingTest, HitsAreWrittenInTheManagedLayout)
{
    // Hits and contact points are written by layout: field offsets of the boxed value types.
    MonoManager* manager = GetMonoManagerPtr();
    // Mono counts field offsets from the start of the boxed object, whose header is two pointers.
    // Taking these off gives the offset within the bare value: on a 64-bit build a raw 16 becomes
    // 0. A missing class or field gives -1, which no native offset equals, so it fails the check.
    auto offset = [&](const char* className, const char* field) {
        MonoClass* klass = manager->GetEngineClass(className, true);
        MonoClassField* found = klass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(klass, field) : nullptr;
        return found != nullptr ? int(MonoEntryPoints.mono_field_get_offset(found)) - int(2 * sizeof(void*)) : -1;
    };
    EXPECT_EQ(offset("RaycastHit", "m_Point"), int(offsetof(RaycastHit, point)));
    EXPECT_EQ(offset("RaycastHit", "m_Normal"), int(offsetof(RaycastHit, normal)));
    EXPECT_EQ(offset("RaycastHit", "m_FaceID"), int(offsetof(RaycastHit, faceID)));
    EXPECT_EQ(offset("RaycastHit", "m_Distance"), int(offsetof(RaycastHit, distance)));
    // The managed pair is compared with the native u alone, so this fixes only where the pair
    // begins.
    EXPECT_EQ(offset("RaycastHit", "m_UV"), int(offsetof(RaycastHit, u)));
    EXPECT_EQ(offset("RaycastHit", "m_Collider"), int(offsetof(RaycastHit, collider)));
    // The two references lie 8 bytes apart, the size of a pointer on a 64-bit build, so these
    // numbers hold only there.
    EXPECT_EQ(offset("ContactPoint", "m_ThisCollider"), 24);
    EXPECT_EQ(offset("ContactPoint", "m_OtherCollider"), 32);
    struct Field
    {
        const char* name;
        size_t native;
    };
    // Pairs each managed name with its native offset. Moving a field on one side without the other
    // breaks the matching line, and the name in the output tells which.
    const Field wheelHitFields[] = {
        {"m_Point", offsetof(WheelHit, point)},
        {"m_Normal", offsetof(WheelHit, normal)},
        {"m_ForwardDir", offsetof(WheelHit, forwardDir)},
        {"m_SidewaysDir", offsetof(WheelHit, sidewaysDir)},
        {"m_Force", offsetof(WheelHit, force)},
        {"m_ForwardSlip", offsetof(WheelHit, forwardSlip)},
        {"m_SidewaysSlip", offsetof(WheelHit, sidewaysSlip)},
        {"m_Collider", offsetof(WheelHit, collider)},
    };
    for (const Field& field : wheelHitFields)
        EXPECT_EQ(offset("WheelHit", field.name), int(field.native)) << field.name;
}

TEST_F(PhysicsBindingTest, ControllerScriptsMoveAndHearWhatTheyTouch)
{
    GameObject& ground = Make("Ground", Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
    Add<BoxCollider>(ground);
    // The wall is 1 wide and centred at x 1.5, so its near face is at x 1 if the box fills the
    // scale, within reach of a walker that starts at x 0.
    GameObject& wall = Make("Wall", Vector3f(1.5f, 1, 0), Vector3f(1, 2, 4));
    Add<BoxCollider>(wall);
    GameObject& walker = Make("Walker", Vector3f(0, 1.2f, 0));
    CharacterController& controller = Add<CharacterController>(walker);
    m_World.Add(walker, m_World.Script("ControllerJournal"));
    ScriptTestWorld::Journal();
    // No physics step is run from here; the hits come from the moves the probe makes through the
    // controller.
    MonoMethod* probe = FindTestMethod("PhysicsBindingProbes", "Walk");
    ASSERT_NE(probe, nullptr);
    std::vector<void*> arguments = {GetOrCreateManagedPeer(&controller)};
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
    ASSERT_EQ(thrown, nullptr) << ExceptionClassName(thrown);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)), "");
    // Kept in a variable because reading empties the journal and two searches need the same text.
    // Each search starts at the beginning, so the order of the hits does not matter.
    const std::string journal = ScriptTestWorld::Journal();
    EXPECT_NE(journal.find("Walker.Hit Wall True True"), std::string::npos) << journal;
    EXPECT_NE(journal.find("Walker.Hit Ground True True"), std::string::npos) << journal;
}

TEST_F(PhysicsBindingTest, WheelScriptsSetTheirWheelAndSeeNoGroundInTheAir)
{
    GameObject& car = Make("Car", Vector3f(0, 10, 0));
    Add<Rigidbody>(car);
    GameObject& wheelObject = Make("Wheel", Vector3f(1, 10, 0));
    // The wheel is put under the car before its collider is added, so the car's body is already
    // above it at that point. The test creates no ground, so there is nothing for the wheel to
    // touch.
    wheelObject.GetComponent<Transform>()->SetParent(car.GetComponent<Transform>());
    WheelCollider& wheel = Add<WheelCollider>(wheelObject);
    MonoMethod* probe = FindTestMethod("PhysicsBindingProbes", "Wheel");
    ASSERT_NE(probe, nullptr);
    std::vector<void*> arguments = {GetOrCreateManagedPeer(&wheel)};
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
    ASSERT_EQ(thrown, nullptr) << ExceptionClassName(thrown);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)), "");
}

TEST_F(PhysicsBindingTest, ShapeColliderScriptsRoundTripTheirShapes)
{
    BoxCollider& box = Add<BoxCollider>(Make("Box", Vector3f(0, 0, 0)));
    SphereCollider& sphere = Add<SphereCollider>(Make("Sphere", Vector3f(3, 0, 0)));
    CapsuleCollider& capsule = Add<CapsuleCollider>(Make("Capsule", Vector3f(6, 0, 0)));
    MeshCollider& meshCollider = Add<MeshCollider>(Make("Mesh", Vector3f(9, 0, 0)));
    MonoMethod* probe = FindTestMethod("PhysicsBindingProbes", "Shapes");
    ASSERT_NE(probe, nullptr);
    std::vector<void*> arguments = {GetOrCreateManagedPeer(&box), GetOrCreateManagedPeer(&sphere),
                                    GetOrCreateManagedPeer(&capsule), GetOrCreateManagedPeer(&meshCollider)};
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
    ASSERT_EQ(thrown, nullptr) << ExceptionClassName(thrown);
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)), "");
    // The probe compares values on the script side; these lines read the native colliders
    // directly, which shows that the script's values really reached them. The sphere is checked by
    // the probe alone.
    EXPECT_EQ(box.GetSize(), Vector3f(2, 0.5f, 4));
    EXPECT_EQ(capsule.GetDirection(), 2);
    EXPECT_EQ(meshCollider.GetSharedMesh(), nullptr);
}
