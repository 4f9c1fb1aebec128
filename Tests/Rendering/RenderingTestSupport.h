#pragma once
// Shared set-up of the renderer tests: the class registry with the renderer classes' message
// handlers, a Scene in manager slot 17 for each test, and game objects that are destroyed when the
// test ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Core/CoreTestSupport.h"

// Registers the handlers of the renderer classes once per process. extraHandlers runs before the
// tables are built, for test classes of the caller (registered before this first call).
inline void EnsureRendererMessageHandlers(void (*extraHandlers)() = nullptr)
{
    EnsureMessageTables();
    static bool done = false;
    if (done)
        return;
    Renderer::InitializeClass();
    MeshRenderer::InitializeClass();
    MeshFilter::InitializeClass();
    if (extraHandlers != nullptr)
        extraHandlers();
    GetMessageHandler().BuildTables();
    done = true;
}

class RendererTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureRendererMessageHandlers();
        m_Scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
        SetManagerSlot(kSceneSlot, m_Scene);
    }
    void TearDown() override
    {
        for (auto it = m_GameObjects.rbegin(); it != m_GameObjects.rend(); ++it)
            DestroyObjectImmediately(*it);
        m_GameObjects.clear();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
        m_Objects.clear();
        // Leaves nothing queued for the next test.
        Renderer::GetRendererUpdateList().Clear();
        Object::DeleteObject(m_Scene);
    }

    // An active game object with a transform and the named components.
    GameObject& NewGameObject(const std::vector<const char*>& components)
    {
        std::vector<const char*> names = {"Transform"};
        names.insert(names.end(), components.begin(), components.end());
        GameObject& gameObject = CreateGameObjectWithComponents("Test", 0, names);
        m_GameObjects.push_back(&gameObject);
        return gameObject;
    }
    // Deleted after the game objects.
    template<class T>
    T* Track(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

    Scene* m_Scene = nullptr;
    std::vector<GameObject*> m_GameObjects;
    std::vector<Object*> m_Objects;
};

inline void ExpectVectorNear(const Vector3f& actual, const Vector3f& expected, float epsilon = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, epsilon);
    EXPECT_NEAR(actual.y, expected.y, epsilon);
    EXPECT_NEAR(actual.z, expected.z, epsilon);
}
