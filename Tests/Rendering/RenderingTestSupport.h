#pragma once
// Shared set-up of the renderer tests: the class registry with the renderer classes' message
// handlers, a Scene in manager slot 17 for each test, and game objects that are destroyed when the
// test ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Core/CoreTestSupport.h"

// Registers the handlers of the renderer classes once per process. extraHandlers runs before the
// tables are built, for test classes of the caller (registered before this first call).
inline void EnsureRendererMessageHandlers(void (*extraHandlers)() = nullptr)
{
    EnsureMessageTables();
    static bool done = false;
    // Each caller's extra handlers are registered once, whichever fixture of the process came first.
    static std::vector<void (*)()> extrasDone;
    if (done)
    {
        if (extraHandlers == nullptr || std::find(extrasDone.begin(), extrasDone.end(), extraHandlers) != extrasDone.end())
            return;
        extrasDone.push_back(extraHandlers);
        extraHandlers();
        GetMessageHandler().BuildTables();
        return;
    }
    if (extraHandlers != nullptr)
        extrasDone.push_back(extraHandlers);
    Renderer::InitializeClass();
    Camera::InitializeClass();
    RenderSettings::InitializeClass();
    Light::InitializeClass();
    MeshRenderer::InitializeClass();
    MeshFilter::InitializeClass();
    SkinnedMeshRenderer::InitializeClass();
    if (extraHandlers != nullptr)
        extraHandlers();
    GetMessageHandler().BuildTables();
    done = true;
}

// What the probes heard, in order: "+name" for "OnBecameVisible", "-name" for "OnBecameInvisible",
// "will:name", "precull:name", "prerender:name" and "postrender:name" for the other messages.
inline std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

// Class 188: a renderer whose local bounds the test sets. It counts its draws and, when asked, draws
// its bounds' front face (the face towards +z) as a quad with a normal in the current pass.
class TestRenderer : public Renderer
{
public:
    typedef Renderer Super;
    static constexpr int kClassID = 188;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "TestRenderer"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<TestRenderer>(label, mode); }
    int GetClassID() const override { return kClassID; }

    TestRenderer(MemoryLabel& label, CreationMode mode) : Renderer(kRendererMesh, label, mode) {}
    void Render(int subset, const ChannelAssigns&) override
    {
        draws.push_back(subset);
        if (onRender)
            onRender(*this);
        if (!drawQuad)
            return;
        const Vector3f lo = localBounds.m_Center - localBounds.m_Extent;
        const Vector3f hi = localBounds.m_Center + localBounds.m_Extent;
        GfxDevice& device = GetGfxDevice();
        device.ImmediateBegin(kPrimitiveQuads);
        device.ImmediateNormal(quadNormal.x, quadNormal.y, quadNormal.z);
        device.ImmediateVertex(lo.x, lo.y, hi.z);
        device.ImmediateVertex(hi.x, lo.y, hi.z);
        device.ImmediateVertex(hi.x, hi.y, hi.z);
        device.ImmediateVertex(lo.x, hi.y, hi.z);
        device.ImmediateEnd();
    }
    void GetLocalAABB(AABB& result) override { result = localBounds; }

    AABB localBounds{Vector3f(0, 0, 0), Vector3f(1, 1, 1)};
    std::vector<int> draws;
    std::function<void(TestRenderer&)> onRender;
    bool drawQuad = false;
    // Towards a camera at the origin looking down +z.
    Vector3f quadNormal{0, 0, -1};
};

// Class 189: records the visibility and camera messages its game object receives, under the game
// object's name.
class VisibilityProbe : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 189;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "VisibilityProbe"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<VisibilityProbe>(label, mode); }
    int GetClassID() const override { return kClassID; }

    VisibilityProbe(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
    // Like a script with OnWillRenderObject.
    int GetSupportedMessages() override { return kSupportsWillRenderObject; }

    template<const char* Prefix>
    static void Record(Object* receiver, int, const MessagePayload&)
    {
        Heard().push_back(std::string(Prefix) + static_cast<Component*>(receiver)->GetName());
        if (onMessage)
            onMessage(*static_cast<Component*>(receiver), Prefix);
    }
    static void RegisterHandlers();
    // Runs after each recorded message (scripts reacting to messages).
    static inline std::function<void(Component&, const char*)> onMessage;
};

inline constexpr char kHeardVisible[] = "+";
inline constexpr char kHeardInvisible[] = "-";
inline constexpr char kHeardWillRender[] = "will:";
inline constexpr char kHeardPreCull[] = "precull:";
inline constexpr char kHeardPreRender[] = "prerender:";
inline constexpr char kHeardPostRender[] = "postrender:";

inline void VisibilityProbe::RegisterHandlers()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(kClassID, kOnBecameVisible, &Record<kHeardVisible>, 0);
    handler.RegisterMessageCallback(kClassID, kOnBecameInvisible, &Record<kHeardInvisible>, 0);
    handler.RegisterMessageCallback(kClassID, kOnWillRenderObject, &Record<kHeardWillRender>, 0);
    handler.RegisterMessageCallback(kClassID, kOnPreCull, &Record<kHeardPreCull>, 0);
    handler.RegisterMessageCallback(kClassID, kOnPreRender, &Record<kHeardPreRender>, 0);
    handler.RegisterMessageCallback(kClassID, kOnPostRender, &Record<kHeardPostRender>, 0);
}

// The test classes and every handler, once per process.
inline void EnsureTestRendererClasses()
{
    EnsureClassRegistry();
    if (Object::GetClassRecord(TestRenderer::kClassID) == nullptr)
    {
        RegisterClassOfType<TestRenderer>();
        RegisterClassOfType<VisibilityProbe>();
        Object::InitializeClassRegistry();
    }
    EnsureRendererMessageHandlers(&VisibilityProbe::RegisterHandlers);
}

class RendererTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestRendererClasses();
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
