// The joint and constant-force script API called from C#: every accessor through
// KorvuTests.JointBindingProbes, a connected body destroyed under a joint, and "OnJointBreak"
// reaching a script before its joint goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/PhysicsScriptTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Builds joints and bodies natively, hands their managed wrappers to C# probes that must answer
// with an empty string, and then steps the physics to see the effect in the scene. Tests that
// depend on component state or scripts also use m_World, and script messages come back through
// ScriptTestWorld::Journal.
class JointBindingTest : public PhysicsScriptTest
{
protected:
    // A joint that outlives its game objects in the physics scene fails the test, including one
    // whose connected body was destroyed first.
    void AfterGameObjectsGone() override { EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u); }

    // Runs a probe of KorvuTests.JointBindingProbes with the objects' wrappers.
    static std::string Probe(const char* name, const std::vector<Object*>& objects)
    {
        // The wrappers keep the order of the objects, which must match the probe's parameters. A
        // null entry goes through the same call, as the destroyed-body test needs.
        std::vector<void*> arguments;
        for (Object* object : objects)
            arguments.push_back(GetOrCreateManagedPeer(object));
        // The qualified name is required: this class's Probe hides the inherited one, so an
        // unqualified call with three arguments would not compile.
        return PhysicsScriptTest::Probe("JointBindingProbes", name, arguments);
    }
};
} // namespace

TEST_F(JointBindingTest, EveryAccessorRoundTripsOnLiveJoints)
{
    GameObject& other = Make("Other", Vector3f(0, 3, 0));
    Rigidbody& otherBody = Add<Rigidbody>(other);
    std::vector<Object*> joints;
    // The probe receives the joints in this order, followed by the body, so reordering the list
    // means changing RoundTrips too.
    for (int classID : {ClassID::HingeJoint, ClassID::SpringJoint, ClassID::CharacterJoint, ClassID::ConfigurableJoint})
    {
        // A separate holder for each joint keeps the four from sharing one object.
        GameObject& holder = Make("Holder", Vector3f(0, 1, 0));
        joints.push_back(AddComponent(holder, classID));
    }
    std::vector<Object*> arguments = joints;
    arguments.push_back(&otherBody);
    EXPECT_EQ(Probe("RoundTrips", arguments), "");
    // A few steps with every setting changed keep the scene sound.
    for (int i = 0; i < 5; ++i)
        m_Physics->FixedUpdate();
}

TEST_F(JointBindingTest, ADestroyedConnectedBodyReadsAsNull)
{
    GameObject& holder = Make("Holder", Vector3f(0, 1, 0));
    HingeJoint& hinge = Add<HingeJoint>(holder);
    GameObject& other = Make("Other", Vector3f(0, 3, 0));
    Rigidbody& otherBody = Add<Rigidbody>(other);
    // The connection is given as an instance ID, not as a pointer to the body.
    hinge.SetConnectedBody(otherBody.GetInstanceID());
    EXPECT_EQ(Probe("ConnectedBody", {&hinge, &otherBody}), "");

    DestroyObjectImmediately(&other);
    // The second argument is the body the probe should find, so null here means that the hinge
    // must no longer report one. The steps that follow run the surviving hinge without its body.
    EXPECT_EQ(Probe("ConnectedBody", {&hinge, nullptr}), "");
    for (int i = 0; i < 3; ++i)
        m_Physics->FixedUpdate();
}

TEST_F(JointBindingTest, ConstantForceVectorsRoundTripAndWaitForAnEnabledComponent)
{
    GameObject& pushed = Make("Pushed", Vector3f(0, 0, 0));
    Rigidbody& body = Add<Rigidbody>(pushed);
    body.SetUseGravity(false);
    ConstantForce& push = Add<ConstantForce>(pushed);
    // Disabled before the probe sets its vectors, so the first step shows that stored forces alone
    // do not move the body.
    push.SetEnabled(false);
    EXPECT_EQ(Probe("ConstantForces", {&push}), "");
    m_World.Frame();
    m_Physics->FixedUpdate();
    // An exact zero is a fair comparison, because nothing has yet pushed the body along z.
    EXPECT_EQ(body.GetVelocity().z, 0.0f);
    // The vectors left by the probe now take effect; they must push towards positive z for the
    // last check to hold.
    push.SetEnabled(true);
    m_World.Frame();
    m_Physics->FixedUpdate();
    EXPECT_GT(body.GetVelocity().z, 0.0f);
}

TEST_F(JointBindingTest, ABrokenJointTellsItsScriptOnceAndIsGone)
{
    GameObject& weight = Make("Weight", Vector3f(0, 5, 0));
    Rigidbody& body = Add<Rigidbody>(weight);
    body.SetMass(10);
    HingeJoint& hinge = Add<HingeJoint>(weight);
    // Holding a mass of 10 takes ten times the gravity, so any gravity above 0.1 exceeds this
    // limit and breaks the joint.
    hinge.SetBreakForce(1);
    // Kept because the hinge reference must not be used once the joint has broken; the ID can
    // still be looked up.
    const InstanceID hingeID = hinge.GetInstanceID();
    m_World.Add(weight, m_World.Script("JointBreakJournal"));
    // Reading the journal also empties it, so this drops whatever was written before the first
    // step.
    ScriptTestWorld::Journal();

    std::string journal;
    for (int i = 0; i < 20; ++i)
    {
        m_Physics->FixedUpdate();
        journal += ScriptTestWorld::Journal() + " ";
    }
    const std::string heard = "Weight.Break True";
    const size_t first = journal.find(heard);
    // Must stop the test here: with no match, first + 1 would wrap to 0 and the check for a second
    // message would pass without meaning anything.
    ASSERT_NE(first, std::string::npos) << journal;
    EXPECT_EQ(journal.find(heard, first + 1), std::string::npos) << journal;
    EXPECT_EQ(Object::FindByInstanceID(hingeID), nullptr);
    EXPECT_EQ(weight.GetComponent<HingeJoint>(), nullptr);
    // The body falls freely once the joint is gone.
    EXPECT_LT(body.GetPosition().y, 4.9f);
}
