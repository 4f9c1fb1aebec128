#pragma once
// Cameras in tests: a render manager in slot 6 with a 640 x 480 window, a time manager whose loop
// frame the test advances, and game objects with a camera (and a probe that records the messages
// the camera's game object receives).

#include <memory>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Rendering/RenderingTestSupport.h"

// One recording device for the whole process, installed for a test and uninstalled after it.
inline RecordingGfxDevice& InstallSharedRecordingDevice()
{
    static RecordingGfxDevice* device = new RecordingGfxDevice(4, true);
    SetGfxDevice(device);
    device->ClearCalls();
    return *device;
}

class CameraTestBase : public RendererTestBase
{
protected:
    void SetUp() override
    {
        RendererTestBase::SetUp();
        m_RenderManager = static_cast<RenderManager*>(Object::CreateByClassID(ClassID::RenderManager));
        SetManagerSlot(kRenderManagerSlot, m_RenderManager);
        m_RenderManager->SetWindowRect(Rectf(0, 0, 640, 480));
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, m_Time);
        Heard().clear();
        VisibilityProbe::onMessage = nullptr;
    }
    void TearDown() override
    {
        VisibilityProbe::onMessage = nullptr;
        RendererTestBase::TearDown();
        // Materials and shaders made on the way (the default material and shader among them), and
        // the error shader, whose passes hold state objects of this test's device.
        for (int classID : {int(ClassID::Material), int(ClassID::Shader)})
        {
            std::vector<Object*> left;
            Object::FindAllDerivedObjectPointers(classID, &left);
            for (Object* object : left)
                Object::DeleteObject(object);
        }
        DiscardErrorShader();
        SetManagerSlot(kRenderManagerSlot, nullptr);
        Object::DeleteObject(m_RenderManager);
        SetManagerSlot(kTimeManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
    }

    // An active, enabled camera at the position looking down -z, with a probe.
    Camera& NewCamera(const char* name = "Cam", const Vector3f& position = Vector3f(0, 0, 0))
    {
        GameObject& gameObject = NewGameObject({"VisibilityProbe", "Camera"});
        gameObject.SetName(name);
        gameObject.GetComponent<Transform>()->SetPosition(position);
        Camera& camera = *gameObject.GetComponent<Camera>();
        return camera;
    }
    // A renderer with a probe, its bounds a cube of half size 1 around the position.
    TestRenderer& NewRendererAt(const char* name, const Vector3f& position, int layer = 0)
    {
        GameObject& gameObject = NewGameObject({"VisibilityProbe"});
        gameObject.SetName(name);
        gameObject.SetLayer(uint32_t(layer));
        gameObject.GetComponent<Transform>()->SetPosition(position);
        TestRenderer& renderer = *static_cast<TestRenderer*>(CreateAndAttachComponent(gameObject, TestRenderer::kClassID));
        return renderer;
    }
    void NextFrame() { m_Time->IncreaseLoopFrameCount(); }
    int Frame() const { return m_Time->GetLoopFrameCount(); }

    RenderManager* m_RenderManager = nullptr;
    TimeManager* m_Time = nullptr;
};
