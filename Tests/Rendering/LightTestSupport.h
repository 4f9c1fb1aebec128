/*
 * Gives the light tests a world to run in: setup installs a call-recording graphics device and
 * fresh render settings, whose light manager the tests reach through Manager(). Lights come either
 * on an active game object or, through Make, as bare objects without one. The keyword set and the
 * device light limit are globals, so setup and teardown both put them back to known values.
 */
#pragma once
// Lights in tests: render settings (with their light manager) in slot 18, a recording device, and
// lights on game objects destroyed with the test.

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Rendering/CameraTestSupport.h"

class LightTestBase : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        gGraphicsCaps.maxLights = 8;
        m_Device = &InstallSharedRecordingDevice();
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
        // Cleared because tests compare the whole keyword set, not just the bit they switched on.
        GetGlobalShaderKeywordSet() = 0;
    }
    void TearDown() override
    {
        // The base teardown runs while the render settings are still registered. The slot is
        // emptied before they are deleted, so it does not point at a dead object.
        CameraTestBase::TearDown();
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        GetGlobalShaderKeywordSet() = 0;
        SetGfxDevice(nullptr);
        gGraphicsCaps.maxLights = 8;
    }
    // An active, enabled light of the type at the position, facing +z unless rotated; entered in
    // the manager as that type.
    Light& NewLight(int type, const Vector3f& position = Vector3f(0, 0, 0),
                    const Quaternionf& rotation = Quaternionf::identity)
    {
        GameObject& gameObject = NewGameObject({"Light"});
        Light& light = *gameObject.GetComponent<Light>();
        light.SetType(type);
        Transform& transform = *gameObject.GetComponent<Transform>();
        transform.SetRotation(rotation);
        transform.SetPosition(position);
        return light;
    }
    template<class T>
    T& Make(int classID)
    {
        // A Light made here sits on no game object, unlike one from NewLight, so it suits tests of
        // stored values and setters.
        T* object = Track(static_cast<T*>(Object::CreateByClassID(classID)));
        object->Reset();
        return *object;
    }
    Texture2D& NewTexture(int width, int height)
    {
        Texture2D& texture = Make<Texture2D>(ClassID::Texture2D);
        texture.InitTexture(width, height, kTexFormatARGB32, 0);
        return texture;
    }
    Cubemap& NewCubemap()
    {
        Cubemap& cubemap = Make<Cubemap>(ClassID::Cubemap);
        cubemap.InitTexture(4, 4, kTexFormatARGB32, 0);
        return cubemap;
    }
    LightManager& Manager() { return m_Settings->GetLightManager(); }

    RecordingGfxDevice* m_Device = nullptr;
    RenderSettings* m_Settings = nullptr;
};
