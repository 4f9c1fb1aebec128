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
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
class JointBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static bool physicsClasses = false;
        if (!physicsClasses)
        {
            PhysicsManager::InitializeClass();
            PhysicMaterial::InitializeClass();
            Collider::InitializeClass();
            Rigidbody::InitializeClass();
            GetMessageHandler().BuildTables();
            physicsClasses = true;
        }
        ASSERT_NE(GetPhysicsScene(), nullptr);
        m_Physics = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
        SetManagerSlot(kPhysicsManagerSlot, m_Physics);
        m_Physics->Reset();
        m_Physics->AfterLoad(kAfterLoadDefault);
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, m_Time);
    }

    void TearDown() override
    {
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
        Object::DeleteObject(m_Physics);
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
        SetManagerSlot(kTimeManagerSlot, nullptr);
    }

    GameObject& Make(const char* name, const Vector3f& position)
    {
        GameObject& gameObject = m_World.MakeGameObject(name);
        gameObject.GetComponent<Transform>()->SetLocalTRS(position, Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1));
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return gameObject;
    }

    template<class T>
    T& Add(GameObject& gameObject)
    {
        return *static_cast<T*>(AddComponent(gameObject, T::kClassID));
    }

    // Runs a probe of KorvuTests.JointBindingProbes; its answer lists the failed checks.
    std::string Probe(const char* name, std::vector<Object*> objects)
    {
        MonoMethod* probe = FindTestMethod("JointBindingProbes", name);
        if (probe == nullptr)
            return std::string("no probe ") + name;
        std::vector<void*> arguments;
        for (Object* object : objects)
            arguments.push_back(GetOrCreateManagedPeer(object));
        MonoObject* thrown = nullptr;
        MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
        if (thrown != nullptr)
            return ExceptionClassName(thrown);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
    }

    ScriptTestWorld m_World;
    PhysicsManager* m_Physics = nullptr;
    TimeManager* m_Time = nullptr;
    std::vector<InstanceID> m_GameObjects;
};
} // namespace

TEST_F(JointBindingTest, EveryAccessorRoundTripsOnLiveJoints)
{
    GameObject& other = Make("Other", Vector3f(0, 3, 0));
    Rigidbody& otherBody = Add<Rigidbody>(other);
    std::vector<Object*> joints;
    for (int classID : {ClassID::HingeJoint, ClassID::SpringJoint, ClassID::CharacterJoint, ClassID::ConfigurableJoint})
    {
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
    hinge.SetConnectedBody(otherBody.GetInstanceID());
    EXPECT_EQ(Probe("ConnectedBody", {&hinge, &otherBody}), "");

    DestroyObjectImmediately(&other);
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
    push.SetEnabled(false);
    EXPECT_EQ(Probe("ConstantForces", {&push}), "");
    m_World.Frame();
    m_Physics->FixedUpdate();
    EXPECT_EQ(body.GetVelocity().z, 0.0f);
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
    hinge.SetBreakForce(1);
    const InstanceID hingeID = hinge.GetInstanceID();
    m_World.Add(weight, m_World.Script("JointBreakJournal"));
    ScriptTestWorld::Journal();

    std::string journal;
    for (int i = 0; i < 20; ++i)
    {
        m_Physics->FixedUpdate();
        journal += ScriptTestWorld::Journal() + " ";
    }
    const std::string heard = "Weight.Break True";
    const size_t first = journal.find(heard);
    ASSERT_NE(first, std::string::npos) << journal;
    EXPECT_EQ(journal.find(heard, first + 1), std::string::npos) << journal;
    EXPECT_EQ(Object::FindByInstanceID(hingeID), nullptr);
    EXPECT_EQ(weight.GetComponent<HingeJoint>(), nullptr);
    // The body falls freely once the joint is gone.
    EXPECT_LT(body.GetPosition().y, 4.9f);
}
