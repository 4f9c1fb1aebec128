// A skinned bar drawn by a camera on the OpenGL device (Mesa llvmpipe, no display), the window's
// pixels read back: straight, then bent by its upper bone, deformed by the per-frame skinning pass.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Rendering/CameraTestSupport.h"
#include "Tests/Rendering/Pixels/PixelWindowTestSupport.h"

namespace
{
// A bar of width 0.5 and height 2 standing on its origin in the XY plane: rows of two vertices
// every 0.25 units. The lower half follows bone 0 at the origin, the upper half bone 1 at
// (0, 1, 0); the middle row is shared half and half.
Mesh* NewBarMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    std::vector<Vector3f> positions;
    std::vector<BoneInfluence> skin;
    std::vector<uint16_t> indices;
    const int rows = 9;
    for (int row = 0; row < rows; row++)
        for (int side = 0; side < 2; side++)
        {
            positions.push_back(Vector3f(side == 0 ? -0.25f : 0.25f, 0.25f * float(row), 0));
            BoneInfluence influence;
            const bool upper = row > rows / 2;
            influence.boneIndex[0] = upper ? 1 : 0;
            influence.boneIndex[1] = upper ? 0 : 1;
            influence.weight[0] = row == rows / 2 ? 0.5f : 1.0f;
            influence.weight[1] = 1.0f - influence.weight[0];
            skin.push_back(influence);
        }
    for (uint16_t row = 0; row + 1 < rows; row++)
    {
        const uint16_t a = uint16_t(row * 2);
        indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 2)});
    }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetBoneWeights(skin.data(), skin.size());
    Matrix4x4f bind[2];
    bind[0].SetIdentity();
    bind[1].SetTranslate(Vector3f(0, -1, 0));
    mesh->SetBindposes(bind, 2);
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, Mesh::k16BitIndices);
    mesh->RecalculateBounds();
    return mesh;
}

class SkinnedMeshPixelTest : public CameraTestBase
{
protected:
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
        CameraTestBase::TearDown();
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        DestroyGfxDevice();
        gGraphicsCaps = GraphicsCapabilities();
    }

    // The frame as the player runs it: queued renderers, the skinning pass, the cameras.
    void RenderFrame()
    {
        Renderer::UpdateQueuedRenderers();
        UpdateAllSkinnedMeshes();
        NextFrame();
        m_RenderManager->RenderCamerasWithTargets();
        m_RenderManager->RenderScreenCameras();
    }
    bool IsRed(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        return rgba[0] == 255 && rgba[1] == 0 && rgba[2] == 0;
    }
    // The red pixel at the world point, and the bounding box of all red pixels (x, y, w, h).
    bool IsRedAt(Camera& camera, const Vector3f& world)
    {
        const Vector3f screen = camera.WorldToScreenPoint(world);
        return IsRed(int(std::floor(screen.x)), int(std::floor(screen.y)));
    }
    int RedBox(int box[4])
    {
        std::vector<uint8_t> rgba(kWidth * kHeight * 4);
        m_Device->CaptureScreenshot(0, 0, kWidth, kHeight, rgba.data());
        int count = 0, minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
            {
                const uint8_t* p = &rgba[size_t((y * kWidth + x) * 4)];
                if (p[0] != 255 || p[1] != 0 || p[2] != 0)
                    continue;
                count++;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        box[0] = minX;
        box[1] = minY;
        box[2] = maxX - minX + 1;
        box[3] = maxY - minY + 1;
        return count;
    }

    GfxDeviceGL* m_Device = nullptr;
    RenderSettings* m_Settings = nullptr;
};
} // namespace

TEST_F(SkinnedMeshPixelTest, BarBendsWithItsUpperBone)
{
    Camera& camera = NewCamera("Cam");
    camera.SetClearFlags(kCameraClearSolidColor);
    camera.SetBackgroundColor(ColorRGBA(0, 0, 0, 1));
    Material* red = Material::CreateWithString("Shader \"Test/Red\" { SubShader { Pass { Color (1, 0, 0, 1) Cull Off } } }", 0);
    Track(red);
    Mesh* mesh = Track(NewBarMesh());

    // The bar's foot at (0, -1, 4): its root bone there, the upper bone 1 above it.
    const Vector3f foot(0, -1, 4);
    GameObject& bar = NewGameObject({"SkinnedMeshRenderer"});
    bar.GetComponent<Transform>()->SetPosition(foot);
    GameObject& rootBone = NewGameObject({});
    rootBone.GetComponent<Transform>()->SetPosition(foot);
    GameObject& upperBone = NewGameObject({});
    Transform* upper = upperBone.GetComponent<Transform>();
    upper->SetParent(rootBone.GetComponent<Transform>(), false);
    upper->SetLocalPosition(Vector3f(0, 1, 0));
    SkinnedMeshRenderer& renderer = *bar.GetComponent<SkinnedMeshRenderer>();
    renderer.SetMaterialCount(1);
    renderer.SetMaterialAt(red, 0);
    renderer.SetQuality(2);
    renderer.SetBones({PPtr<Transform>(rootBone.GetComponent<Transform>()), PPtr<Transform>(upper)});
    renderer.SetMesh(mesh);

    RenderFrame();
    int straight[4];
    ASSERT_GT(RedBox(straight), 0) << "the bar is drawn";
    EXPECT_GT(straight[3], 3 * straight[2]) << "a straight bar is tall and narrow";
    EXPECT_TRUE(IsRedAt(camera, foot + Vector3f(0, 1.7f, 0)));
    EXPECT_FALSE(IsRedAt(camera, foot + Vector3f(-0.7f, 1.0f, 0)));

    // Bent by 90 degrees about Z: the upper half lies to the left of the joint.
    upper->SetLocalRotation(EulerToQuaternion(Vector3f(0, 0, float(M_PI) / 2)));
    RenderFrame();
    int bent[4];
    ASSERT_GT(RedBox(bent), 0);
    EXPECT_FALSE(IsRedAt(camera, foot + Vector3f(0, 1.7f, 0))) << "nothing where the upper half stood";
    EXPECT_TRUE(IsRedAt(camera, foot + Vector3f(-0.7f, 1.0f, 0))) << "the upper half lies to the left";
    EXPECT_TRUE(IsRedAt(camera, foot + Vector3f(0, 0.4f, 0))) << "the lower half stays";
    EXPECT_LT(bent[3], straight[3] * 3 / 4);
    EXPECT_GT(bent[2], straight[2] * 2);
    // The right edge stays where the straight bar's was; the bar grew to the left.
    EXPECT_NEAR(bent[0] + bent[2], straight[0] + straight[2], 1);
    EXPECT_LT(bent[0], straight[0]);
}
