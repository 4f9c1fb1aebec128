/*
 * Gives each pixel test a fresh device, window and render settings, builds a small scene and reads
 * the result back as exact colours. A test makes cameras and quads with the helpers, calls
 * RenderFrame, then samples with At or Coverage. Later changes to cameras or settings show in
 * those samples only after another RenderFrame. The device and settings are held by raw pointers
 * that are valid from SetUp to TearDown.
 */
#pragma once
// Cameras drawing on the OpenGL device (Mesa llvmpipe, no display) with the window's pixels read
// back: the device, a render manager and render settings for each test, quads of test renderers
// with materials made from shader text.

#include <string>
#include <vector>

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Rendering/CameraTestSupport.h"
#include "Tests/Rendering/Pixels/PixelWindowTestSupport.h"

// Channels are ints rather than bytes, so they print as numbers and can be compared with a
// tolerance. Alpha is left out of every comparison.
struct Pixel
{
    int r, g, b;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// Pure colours, as flat materials and clears draw them.
const Pixel kRed{255, 0, 0};
const Pixel kGreen{0, 255, 0};
const Pixel kBlue{0, 0, 255};
const Pixel kBlack{0, 0, 0};

class CameraPixelTest : public CameraTestBase
{
protected:
    // A failed assert leaves SetUp at once, and gtest then skips the test body, so no test draws
    // without a device and a window.
    void SetUp() override
    {
        CameraTestBase::SetUp();
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = CreateGfxDeviceGL();
        ASSERT_NE(device, nullptr) << "no OpenGL through EGL on this machine";
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, kWidth, kHeight, 0));
        m_RenderManager->SetWindowRect(Rectf(0, 0, kWidth, kHeight));
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
    }
    void TearDown() override
    {
        // The fog mode is global, so it is switched off here to keep it from reaching the next
        // test.
        Tintwork::SetGlobalFogMode(kFogDisabled);
        // The base teardown runs while the settings and the device still exist; the slot is
        // emptied before its object is deleted, and the device goes last.
        CameraTestBase::TearDown();
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        DestroyGfxDevice();
        gGraphicsCaps = GraphicsCapabilities();
    }

    Material& NewMaterial(const std::string& passes, int queue = -1)
    {
        Material* material = Material::CreateWithString("Shader \"Test/Pixels\" { SubShader { " + passes + " } }", 0);
        // A negative queue keeps the one from the shader; 0 is already an override.
        if (queue >= 0)
            material->SetCustomRenderQueue(queue);
        return *material;
    }
    Material& FlatMaterial(const char* colour, int queue = -1, const char* extra = "")
    {
        return NewMaterial(std::string("Pass { Color (") + colour + ") Cull Off " + extra + " }", queue);
    }
    // A quad of the half size facing the camera at the position, drawn with the material.
    TestRenderer& NewQuad(const char* name, const Vector3f& position, float halfSize, Material& material)
    {
        TestRenderer& renderer = NewRendererAt(name, position);
        renderer.localBounds = AABB(Vector3f(0, 0, 0), Vector3f(halfSize, halfSize, 0));
        renderer.drawQuad = true;
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&material, 0);
        return renderer;
    }
    void RenderFrame()
    {
        // Queued renderer changes are applied before any camera culls or draws.
        Renderer::UpdateQueuedRenderers();
        NextFrame();
        m_RenderManager->RenderCamerasWithTargets();
        m_RenderManager->RenderScreenCameras();
    }
    // y grows as in viewport rects: one starting at 0.5, 0.5 holds pixel 48, 36.
    Pixel At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        return Pixel{rgba[0], rgba[1], rgba[2]};
    }
    // The bounding box of the pixels of the colour: x, y, width, height; and how many there are.
    int Coverage(const Pixel& colour, int box[4])
    {
        std::vector<uint8_t> rgba(kWidth * kHeight * 4);
        m_Device->CaptureScreenshot(0, 0, kWidth, kHeight, rgba.data());
        int count = 0, minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
            {
                const uint8_t* p = &rgba[size_t((y * kWidth + x) * 4)];
                // Only exact matches count, so a blended edge pixel is left out.
                if (p[0] != colour.r || p[1] != colour.g || p[2] != colour.b)
                    continue;
                count++;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        // Both ends are inclusive: columns 20 to 43 give 43 - 20 + 1 = 24. With no match the count
        // is 0 and the width and height come out negative, so check the count first.
        box[0] = minX;
        box[1] = minY;
        box[2] = maxX - minX + 1;
        box[3] = maxY - minY + 1;
        return count;
    }
    Camera& SolidCamera(const char* name, const ColorRGBA& colour, float depth = 0)
    {
        Camera& camera = NewCamera(name);
        camera.SetClearFlags(kCameraClearSolidColor);
        camera.SetBackgroundColor(colour);
        camera.SetDepth(depth);
        return camera;
    }

    GfxDeviceGL* m_Device = nullptr;
    RenderSettings* m_Settings = nullptr;
};
