// Procedural textures drawn on the OpenGL device (Mesa llvmpipe, no display): a procedural
// material whose generated texture is its shader's _MainTex draws a quad in the generated colour,
// and in the new colour once a changed input was rebuilt.

#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Tests/Fixtures/ProceduralPackageWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
// Fixture for procedural materials drawn through the camera tests' device. A test lists the
// objects it creates in m_ProceduralObjects, and TearDown deletes them while the substance system
// and the base fixture are still up.
class ProceduralPixelTest : public CameraPixelTest
{
protected:
    void SetUp() override
    {
        CameraPixelTest::SetUp();
        SubstanceSystem::Initialize();
    }
    void TearDown() override
    {
        // Deletes from the back of the list, so the material goes before the texture and the
        // archive it refers to.
        for (auto it = m_ProceduralObjects.rbegin(); it != m_ProceduralObjects.rend(); ++it)
            Object::DeleteObject(*it);
        m_ProceduralObjects.clear();
        SubstanceSystem::Cleanup();
        CameraPixelTest::TearDown();
    }

    std::vector<Object*> m_ProceduralObjects;
};
}

TEST_F(ProceduralPixelTest, GeneratedTexturesReachTheMaterialsSheetAndDraw)
{
    // The package's own colour is black, so red on screen can only come from the material's input.
    const std::vector<uint8_t> package = WriteColourProceduralPackage(0, 0, 0, 1, 3);
    SubstanceArchive* archive = static_cast<SubstanceArchive*>(Object::CreateByClassID(ClassID::SubstanceArchive));
    archive->SetPackageData(package.data(), package.size());
    ProceduralMaterial* material = static_cast<ProceduralMaterial*>(Object::CreateByClassID(ClassID::ProceduralMaterial));
    ProceduralTexture* texture = static_cast<ProceduralTexture*>(Object::CreateByClassID(ClassID::ProceduralTexture));
    // Listed before the first ASSERT, so a test that stops early still has its objects deleted.
    m_ProceduralObjects = {archive, texture, material};

    Material& shaderSource = NewMaterial("Pass { Cull Off SetTexture [_MainTex] { combine texture } }");
    material->SetShader(shaderSource.GetShader());
    material->SetPackage(archive);
    SubstanceInput colour;
    colour.name = "colour";
    colour.internalType = 3;
    colour.value.scalar[0] = 1;
    colour.value.scalar[3] = 1;
    // Ties the input to the output with UID 1, the one the texture is set up for below.
    colour.alteredTexturesUID = {1};
    material->AddInput(colour);
    texture->SetupForGeneration(material, 1, 0, 0, 1);
    material->AddTexture(texture);
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    ASSERT_TRUE(material->RequestGeneration(true));

    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    // At 90 degrees the view reaches as far up and down as the distance, so 2 units at a plane 2
    // units away.
    camera.SetFieldOfView(90.0f);
    NewQuad("Quad", Vector3f(0, 0, 2), 1.0f, *material);
    RenderFrame();
    int box[4];
    EXPECT_EQ(Coverage(kRed, box), 24 * 24);

    const float blue[4] = {0, 0, 1, 1};
    material->SetProceduralVector("colour", blue);
    material->RebuildTexturesImmediately();
    RenderFrame();
    EXPECT_EQ(Coverage(kBlue, box), 24 * 24);
    // No red may remain: the rebuilt pixels must replace the old ones over the whole quad.
    EXPECT_EQ(Coverage(kRed, box), 0);
}
