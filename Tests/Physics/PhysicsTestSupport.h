#pragma once
// Shared set-up of the physics tests: the class registry, the physics SDK with its main scene and
// the collider message handlers once per process; a PhysicsManager in its slot and game objects
// that are destroyed again after each test, so every test starts from an empty main scene.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"

// Once per process: registry, message IDs, SDK and scenes, the handlers of the collider and
// renderer classes.
inline void EnsurePhysicsWorld()
{
    EnsureMessageTables();
    static bool done = false;
    if (done)
        return;
    PhysicsManager::InitializeClass();
    PhysicMaterial::InitializeClass();
    Collider::InitializeClass();
    Renderer::InitializeClass();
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
        m_Manager = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
        ASSERT_NE(m_Manager, nullptr);
        SetManagerSlot(kPhysicsManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadDefault);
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

    PhysicsManager* m_Manager = nullptr;
    std::vector<InstanceID> m_GameObjects;
    std::vector<InstanceID> m_Objects;
};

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
