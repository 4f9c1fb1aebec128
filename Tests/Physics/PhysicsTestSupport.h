#pragma once
// Shared set-up of the physics tests: the class registry, the physics SDK with its main scene and
// the collider message handlers once per process; a PhysicsManager in its slot and game objects
// that are destroyed again after each test, so every test starts from an empty main scene.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/JointValueTypes.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

// A physics message as a game object received it (through its Transform, which every game
// object has): the receiver, the collider passed, or the collision record's side and bodies.
struct HeardPhysicsMessage
{
    std::string message;
    InstanceID receiver = 0;
    InstanceID otherCollider = 0;
    int side = -1;
    ContactRecord record;
};

inline std::vector<HeardPhysicsMessage>& HeardPhysicsMessages()
{
    static std::vector<HeardPhysicsMessage> heard;
    return heard;
}

inline void HearPhysicsMessage(Object* receiver, int messageID, const MessagePayload& payload)
{
    HeardPhysicsMessage heard;
    heard.message = GetMessageHandler().GetMessageName(messageID);
    heard.receiver = static_cast<Component*>(receiver)->GetGameObjectPtr()->GetInstanceID();
    if (payload.classID == MessageIdentifier::kControllerHitParameter)
    {
        if (payload.GetRecord() != nullptr)
            heard.otherCollider = static_cast<ControllerHitRecord*>(payload.GetRecord())->collider;
    }
    else if (payload.classID == MessageIdentifier::kCollisionParameter)
    {
        heard.record = *static_cast<ContactRecord*>(payload.GetRecord());
        heard.side = heard.record.side;
    }
    else if (payload.GetObject() != nullptr)
        heard.otherCollider = payload.GetObject()->GetInstanceID();
    HeardPhysicsMessages().push_back(heard);
}

// Once per process: registry, message IDs, SDK and scenes, the handlers of the collider and body
// classes, and the recorder of the physics messages. The renderer classes' handlers come from the
// renderer tests' set-up, so a process that runs both registers them once.
inline void EnsurePhysicsWorld()
{
    EnsureRendererMessageHandlers();
    static bool done = false;
    if (done)
        return;
    Behaviour::InitializeClass();
    PhysicsManager::InitializeClass();
    PhysicMaterial::InitializeClass();
    Collider::InitializeClass();
    Rigidbody::InitializeClass();
    for (const MessageIdentifier* message : {&kOnCollisionEnter, &kOnCollisionStay, &kOnCollisionExit, &kOnTriggerEnter,
                                             &kOnTriggerStay, &kOnTriggerExit, &kOnControllerColliderHit})
        GetMessageHandler().RegisterMessageCallback(ClassID::Transform, *message, &HearPhysicsMessage,
                                                    message->parameterClassID);
    GetMessageHandler().BuildTables();
    done = true;
}

// Log entries (message, mode, object) recorded through the log entry hook while it lives.
class PhysicsLogCapture
{
public:
    PhysicsLogCapture()
    {
        CapturedLogs().clear();
        SetLogEntryHook(&CaptureLog);
    }
    ~PhysicsLogCapture() { SetLogEntryHook(nullptr); }
    const std::vector<CapturedLog>& entries() const { return CapturedLogs(); }
    int Count(const std::string& message) const
    {
        int n = 0;
        for (const CapturedLog& log : CapturedLogs())
            n += log.message == message;
        return n;
    }
};

class PhysicsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePhysicsWorld();
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        ASSERT_NE(GetPhysicsScene(), nullptr);
        // The SDK's parameters outlive the managers of the tests; each test starts from the SDK's own.
        static const NxParameter kSettings[] = {NX_SKIN_WIDTH, NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, NX_DEFAULT_SLEEP_ANG_VEL_SQUARED,
                                                NX_BOUNCE_THRESHOLD, NX_MAX_ANGULAR_VELOCITY};
        static const std::vector<NxReal> defaults = [] {
            std::vector<NxReal> values;
            for (NxParameter setting : kSettings)
                values.push_back(GetPhysicsSDK()->getParameter(setting));
            return values;
        }();
        for (size_t i = 0; i < std::size(kSettings); ++i)
            GetPhysicsSDK()->setParameter(kSettings[i], defaults[i]);
        m_Manager = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
        ASSERT_NE(m_Manager, nullptr);
        SetManagerSlot(kPhysicsManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadDefault);
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, m_Time);
        HeardPhysicsMessages().clear();
    }

    void TearDown() override
    {
        for (InstanceID id : m_GameObjects)
        {
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        }
        for (InstanceID id : m_Objects)
        {
            if (Object* object = Object::FindByInstanceID(id))
                Object::DeleteObject(object);
        }
        // Nothing of the test stays in the scene.
        if (GetPhysicsScene() != nullptr)
        {
            EXPECT_EQ(GetPhysicsScene()->getNbActors(), 0u);
        }
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
        SetManagerSlot(kTimeManagerSlot, nullptr);
    }

    // Fixed steps of the manager (0.02 s each).
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            m_Manager->FixedUpdate();
    }

    // A new active game object with a transform at the pose, destroyed after the test.
    GameObject& MakeGameObject(const Vector3f& position = Vector3f(0, 0, 0), const Vector3f& scale = Vector3f(1, 1, 1),
                               const Quaternionf& rotation = Quaternionf())
    {
        GameObject& gameObject = CreateGameObject("Physics Test", "Transform", nullptr);
        gameObject.GetComponent<Transform>()->SetLocalTRS(position, rotation, scale);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return gameObject;
    }

    template<class T>
    T& Add(GameObject& gameObject)
    {
        Component* component = AddComponent(gameObject, T::kClassID);
        EXPECT_NE(component, nullptr);
        return *static_cast<T*>(component);
    }

    // An object deleted after the test (materials, meshes ...).
    template<class T>
    T& MakeObject()
    {
        T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
        m_Objects.push_back(object->GetInstanceID());
        return *object;
    }

    // The object at the path ID of a file the manager reads, deleted after the test; null when it
    // does not load.
    Object* LoadTracked(PersistentManager& manager, const std::string& file, LocalIdentifierInFile pathID)
    {
        Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath(file, pathID));
        if (object != nullptr)
            m_Objects.push_back(object->GetInstanceID());
        return object;
    }

    PhysicsManager* m_Manager = nullptr;
    TimeManager* m_Time = nullptr;
    std::vector<InstanceID> m_GameObjects;
    std::vector<InstanceID> m_Objects;
};

// A field of a type tree as its checks list it.
struct TypeTreeField
{
    const char* name;
    const char* type;
    uint32_t metaFlags = 0;
};

// The type tree of an object's class, as its transfer function describes it.
inline TypeTree TypeTreeOf(Object& object)
{
    TypeTree tree;
    TypeTreeGenerator generator(tree, 0, &object, 0);
    object.VirtualTransfer(generator);
    return tree;
}

inline SoftJointLimit SoftLimitOf(float limit, float bounciness, float spring, float damper)
{
    SoftJointLimit value;
    value.limit = limit;
    value.bounciness = bounciness;
    value.spring = spring;
    value.damper = damper;
    return value;
}

inline Vector3f ToVector(const NxVec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

// Component-wise comparison with a tolerance; takes a streamed message like the other checks.
inline testing::AssertionResult VectorNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within " << tolerance
                                       << " of (" << b.x << ", " << b.y << ", " << b.z << ")";
}
#define EXPECT_VECTOR_NEAR(a, b, tolerance) EXPECT_TRUE(VectorNear((a), (b), (tolerance)))
