// Meshes drawn on the OpenGL device (Mesa llvmpipe, no display) through their renderers with a
// fixed-function coloured material: the pixels are read back and compared exactly.
#include <gtest/gtest.h>

#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/OpenGL/GLTestSupport.h"
#include "Tests/Rendering/RenderingTestSupport.h"

namespace
{
constexpr char kRedShader[] = R"(Shader "Test/Red" {
    Properties { _Color ("Color", Color) = (1, 0, 0, 1) }
    SubShader { Pass { Color [_Color] Cull Off ZTest Always ZWrite Off } } })";

class GLMeshPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        EnsureRendererMessageHandlers();
        ASSERT_NO_FATAL_FAILURE(StartDevice(kSize, kSize));
        SetClipSpaceTransforms(kSize, kSize);
        SetPlainRasterState();
        m_Scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
        SetManagerSlot(kSceneSlot, m_Scene);
        m_Mesh = NewUnitCubeMesh();
        // Materials are reset with the default shader first: it goes with the test.
        m_DefaultShader = GetDefaultShader();
        m_Material = Material::CreateWithString(kRedShader, 0);
        ASSERT_NE(m_Material, nullptr);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    }
    void TearDown() override
    {
        if (m_GameObject != nullptr)
            DestroyObjectImmediately(m_GameObject);
        Renderer::GetRendererUpdateList().Clear();
        if (m_Material != nullptr)
        {
            Shader* shader = m_Material->GetShader();
            Object::DeleteObject(m_Material);
            Object::DeleteObject(shader);
        }
        Object::DeleteObject(m_DefaultShader);
        Object::DeleteObject(m_Mesh);
        Object::DeleteObject(m_Scene);
        GLPixelDeviceTest::TearDown();
    }

    MeshRenderer& NewCubeRenderer(const Vector3f& position, const Vector3f& scale)
    {
        m_GameObject = &CreateGameObjectWithComponents("Cube", 0, {"Transform", "MeshFilter", "MeshRenderer"});
        Transform& transform = *m_GameObject->GetComponent<Transform>();
        transform.SetPosition(position);
        transform.SetLocalScale(scale);
        m_GameObject->GetComponent<MeshFilter>()->SetSharedMesh(m_Mesh);
        MeshRenderer& renderer = *m_GameObject->GetComponent<MeshRenderer>();
        renderer.SetMaterialAt(PPtr<Material>(m_Material), 0);
        return renderer;
    }
    // What a render path does for one renderer and one pass.
    void DrawWithMaterial(BaseRenderer& renderer)
    {
        Matrix4x4f world;
        renderer.GetWorldMatrix(world);
        m_Device->SetWorldMatrix(world);
        renderer.ApplyCustomProperties(0);
        const ChannelAssigns* channels = m_Material->SetPass(0);
        ASSERT_NE(channels, nullptr);
        renderer.Render(0, *channels);
    }
    uint32_t At(int x, int y)
    {
        uint8_t rgba[4] = {};
        m_Device->CaptureScreenshot(x, y, 1, 1, rgba);
        return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
    }
    // Pixels of the colour in the whole frame.
    int CountPixels(uint32_t colour)
    {
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        m_Device->CaptureScreenshot(0, 0, kSize, kSize, rgba.data());
        int count = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            count += (uint32_t(rgba[i]) << 24 | uint32_t(rgba[i + 1]) << 16 | uint32_t(rgba[i + 2]) << 8 | rgba[i + 3]) == colour;
        return count;
    }

    static constexpr int kSize = 32;
    static constexpr uint32_t kRed = 0xFF0000FFu, kBlack = 0x000000FFu;
    Scene* m_Scene = nullptr;
    Mesh* m_Mesh = nullptr;
    Material* m_Material = nullptr;
    Shader* m_DefaultShader = nullptr;
    GameObject* m_GameObject = nullptr;
};

TEST_F(GLMeshPixelTest, AMeshRendererDrawsItsCubeInTheMaterialsColour)
{
    // The unit cube at (-0.5, 0) covers x -1..0 and y -0.5..0.5 of clip space: the left half of
    // the middle rows.
    MeshRenderer& renderer = NewCubeRenderer(Vector3f(-0.5f, 0, 0), Vector3f(1, 1, 1));
    DrawWithMaterial(renderer);
    EXPECT_EQ(At(4, 16), kRed);
    EXPECT_EQ(At(12, 12), kRed);
    EXPECT_EQ(At(20, 16), kBlack);
    EXPECT_EQ(At(4, 28), kBlack);
    EXPECT_EQ(CountPixels(kRed), kSize / 2 * kSize / 2);
}

TEST_F(GLMeshPixelTest, ANonUniformlyScaledRendererDrawsItsScaledCopy)
{
    // Scale (1, 2, 1): the copy's positions are stretched, the world matrix carries no scale, and
    // the cube covers the whole left half.
    MeshRenderer& renderer = NewCubeRenderer(Vector3f(-0.5f, 0, 0), Vector3f(1, 2, 1));
    DrawWithMaterial(renderer);
    ASSERT_NE(renderer.GetScaledMeshCopy(), nullptr);
    EXPECT_EQ(At(4, 30), kRed);
    EXPECT_EQ(At(20, 16), kBlack);
    EXPECT_EQ(CountPixels(kRed), kSize / 2 * kSize);
}

TEST_F(GLMeshPixelTest, ARenderersPropertyBlockOverridesItsMaterialsColour)
{
    MeshRenderer& renderer = NewCubeRenderer(Vector3f(-0.5f, 0, 0), Vector3f(1, 1, 1));
    renderer.GetOrCreatePropertyBlock().AddVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1));
    DrawWithMaterial(renderer);
    EXPECT_EQ(At(4, 16), 0x00FF00FFu);
    EXPECT_EQ(CountPixels(0x00FF00FFu), kSize / 2 * kSize / 2);
}

TEST_F(GLMeshPixelTest, AQueuedRendererDrawsItsSubMeshAtItsMatrix)
{
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(0.5f, 0.5f, 0));
    IntermediateRenderer renderer(matrix, m_Mesh, m_Material->GetInstanceID(), 0, false, false, 0);
    DrawWithMaterial(renderer);
    // x 0..1, y 0..1: the top right quarter.
    EXPECT_EQ(At(24, 24), kRed);
    EXPECT_EQ(At(8, 8), kBlack);
    EXPECT_EQ(CountPixels(kRed), kSize / 2 * kSize / 2);
}
TEST_F(GLMeshPixelTest, AMeshWithMoreIndicesThanA16BitCountHoldsDrawsTheTrianglesPastThem)
{
    // Two quads: the left one's triangles come first, the right one's only after more than 65535
    // indices of degenerate triangles, so they lie past any 16-bit count or offset (and past the
    // largest piece one device draw call takes).
    const Vector3f positions[8] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
    constexpr uint32_t kPadding = 66000;
    struct Case
    {
        const char* name;
        bool strip;
        bool stored16Bit;
    };
    for (const Case& c : {Case{"list", false, true}, Case{"strip", true, true}, Case{"32-bit list", false, false}})
    {
        std::vector<uint32_t> indices;
        if (c.strip)
        {
            // One strip: the quads are joined by degenerate triangles.
            indices = {0, 1, 3, 2};
            indices.insert(indices.end(), kPadding, 2);
            indices.insert(indices.end(), {4, 4, 5, 7, 6});
        }
        else
        {
            indices = {0, 1, 2, 0, 2, 3};
            indices.insert(indices.end(), kPadding, 0);
            indices.insert(indices.end(), {4, 5, 6, 4, 6, 7});
        }
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        mesh->SetUse16BitIndices(c.stored16Bit);
        ASSERT_TRUE(mesh->SetVertices(positions, 8));
        ASSERT_TRUE(mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, c.strip ? Mesh::kTriangleStrip : 0));
        mesh->RecalculateBounds();
        Object::DeleteObject(m_Mesh);
        m_Mesh = mesh;

        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        MeshRenderer& renderer = NewCubeRenderer(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        DrawWithMaterial(renderer);
        EXPECT_EQ(At(4, 16), kRed) << c.name;
        EXPECT_EQ(At(28, 16), kRed) << c.name;
        EXPECT_EQ(CountPixels(kRed), kSize * kSize) << c.name;
        DestroyObjectImmediately(m_GameObject);
        m_GameObject = nullptr;
    }
}
} // namespace
