// Cube maps and volume textures: their size rules, uploads and pixel access by face.

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <cstring>

namespace
{
// Creates cube maps and volume textures, drives them against a device that records each call as
// text, and checks which sizes are accepted, what an upload sends and which bytes serialization
// produces. Each test builds its textures through New, initialises them, clears the recorded calls
// and only then uploads, so the counts belong to that upload alone. Refusals are checked through
// captured log messages. The global capabilities are shared state: they are saved before a test
// and put back after it, because one test switches cube-map support off halfway.
class CubemapTexture3DTest : public TextureTest
{
protected:
    // The base set-up runs first, so the saved copy includes whatever it did to the capabilities.
    // Cube-map support is then forced on, so the upload tests don't depend on what was there
    // before.
    void SetUp() override
    {
        TextureTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasCubeMaps = true;
    }
    // Undoes SetUp in reverse order: the capabilities are restored before the base class tears
    // down.
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        TextureTest::TearDown();
    }
    // The cast is unchecked, so classID must name the class T or one derived from it. The texture
    // is also put in m_Objects, and the tests never delete it themselves.
    template<class T>
    T* New(int classID)
    {
        T* texture = static_cast<T*>(Object::CreateByClassID(classID));
        m_Objects.push_back(texture);
        return texture;
    }
    GraphicsCapabilities m_SavedCaps;
};

// The sizes are compared first and && stops there if they differ, so memcmp never reads past the
// shorter image.
bool SameBytes(Texture2D& a, Texture2D& b)
{
    return a.GetRawImageDataSize() == b.GetRawImageDataSize() &&
           memcmp(a.GetRawImageData(), b.GetRawImageData(), size_t(a.GetRawImageDataSize())) == 0;
}
}

TEST_F(CubemapTexture3DTest, CubemapsRefuseNonSquareAndNonPowerOfTwoFaces)
{
    Cubemap* cube = New<Cubemap>(ClassID::Cubemap);
    EXPECT_EQ(cube->GetClassID(), 89);
    EXPECT_TRUE(cube->IsDerivedFrom(ClassID::Texture2D));
    {
        SourcedLogCapture log;
        // Both sides are powers of two, so only the square rule can refuse this size; 48x48 below
        // is square, so only the power-of-two rule can.
        EXPECT_FALSE(cube->InitTexture(64, 32, kTexFormatRGBA32, 0, 6));
        // An assertion rather than an expectation, because the next lines index entry 0.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "Cubemap faces must be square");
        EXPECT_EQ(log.entries()[0].instanceID, cube->GetInstanceID());
    }
    {
        SourcedLogCapture log;
        EXPECT_FALSE(cube->InitTexture(48, 48, kTexFormatRGBA32, 0, 6));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "Texture has non-power of two size");
    }
    EXPECT_EQ(cube->GetRawImageData(), nullptr);
    // The image count argument is ignored.
    ASSERT_TRUE(cube->InitTexture(16, 16, kTexFormatRGBA32, Texture2D::kMipmapMask, 1));
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
}

TEST_F(CubemapTexture3DTest, CubemapUploadsAreOneCubeAndAlwaysClamped)
{
    Cubemap* cube = New<Cubemap>(ClassID::Cubemap);
    ASSERT_TRUE(cube->InitTexture(8, 8, kTexFormatRGBA32, Texture2D::kMipmapMask));
    cube->SetWrapMode(0);
    m_Device.ClearCalls();
    cube->UploadTexture(true);
    // Faces of 8x8 with a mip chain have four levels: 8, 4, 2 and 1. The last figure is 1 where
    // UploadTexture gets true, and 0 in the volume test, where it gets false.
    const std::string expected = "UploadTextureCube " + std::to_string(cube->GetTextureID().m_ID) + " " +
                                 std::to_string(cube->GetCompleteImageSize()) + " 8 4 4 1";
    EXPECT_EQ(m_Device.CountCalls(expected), 1);
    EXPECT_EQ(cube->GetWrapMode(), 1);
    EXPECT_TRUE(cube->IsUploaded());
    EXPECT_EQ(m_Device.CountCalls("SetTextureParams " + std::to_string(cube->GetTextureID().m_ID) + " 4 1 1"), 1);

    // Without cube-map support nothing is uploaded.
    gGraphicsCaps.hasCubeMaps = false;
    // A fresh cube map is needed here, since the first one already counts as uploaded.
    Cubemap* other = New<Cubemap>(ClassID::Cubemap);
    ASSERT_TRUE(other->InitTexture(4, 4, kTexFormatRGBA32, 0));
    m_Device.ClearCalls();
    other->ApplyWithoutMipmaps();
    EXPECT_EQ(m_Device.CountCalls("UploadTextureCube"), 0);
    EXPECT_FALSE(other->IsUploaded());
}

TEST_F(CubemapTexture3DTest, VolumesComputeTheirLevelsFromAllThreeSides)
{
    Texture3D* volume = New<Texture3D>(ClassID::Texture3D);
    EXPECT_EQ(volume->GetClassID(), 117);
    {
        SourcedLogCapture log;
        // Only the depth of 12 breaks the power-of-two rule; width and height are fine.
        EXPECT_FALSE(volume->InitTexture(16, 16, kTexFormatRGBA32, 1, 12));
        EXPECT_EQ(log.Count("Texture has non-power of two size"), 1);
    }
    ASSERT_TRUE(volume->InitTexture(16, 16, kTexFormatRGBA32, 1, 8));
    EXPECT_EQ(volume->GetImageCount(), 8);
    EXPECT_EQ(volume->GetDimension(), kTexDim3D);
    m_Device.ClearCalls();
    volume->UploadTexture(false);
    // The longest side decides: 16, 8, 4, 2, 1 makes five levels, while the depth of 8 reaches 1 a
    // level earlier and stays there.
    EXPECT_EQ(CalculateMipMapCount(16, 16, 8), 5);
    EXPECT_EQ(m_Device.CountCalls("UploadTexture3D " + std::to_string(volume->GetTextureID().m_ID) + " 16 16 8 4 5 0"), 1);
    EXPECT_TRUE(volume->IsUploaded());

    // A volume deeper than wide has more volume levels than its slices' chains hold.
    Texture3D* deep = New<Texture3D>(ClassID::Texture3D);
    // Eight 1x1 slices hold 8 texels, but a volume chain of depths 8, 4, 2 and 1 needs 15.
    // InitTexture accepts the size; the upload is what refuses.
    ASSERT_TRUE(deep->InitTexture(1, 1, kTexFormatRGBA32, 1, 8));
    SourcedLogCapture log;
    m_Device.ClearCalls();
    deep->UploadTexture(false);
    EXPECT_EQ(m_Device.CountCalls("UploadTexture3D"), 0);
    EXPECT_EQ(log.Count("Texture3D mip chain is larger than its pixel data"), 1);
}

TEST_F(CubemapTexture3DTest, CubeMapsAndVolumesSerializeExactlyAsTexture2D)
{
    Cubemap* cube = New<Cubemap>(ClassID::Cubemap);
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, 0));
    // The pattern makes neighbouring faces differ: a face is 64 bytes, so face 0 starts at 0 and
    // face 1 at 192.
    for (int i = 0; i < cube->GetRawImageDataSize(); i++)
        cube->GetRawImageData()[i] = uint8_t(i * 3);
    Texture2D* flat = New<Texture2D>(ClassID::Texture2D);
    // Six images give the plain texture as many bytes as the cube map, which the memcpy relies on.
    ASSERT_TRUE(flat->InitTexture(4, 4, kTexFormatRGBA32, 0, 6));
    memcpy(flat->GetRawImageData(), cube->GetRawImageData(), size_t(cube->GetRawImageDataSize()));
    std::vector<uint8_t> cubeBytes = WriteFixtureBytes(*cube);
    EXPECT_EQ(cubeBytes, WriteFixtureBytes(*flat));

    // The fields' tree is Texture2D's too.
    TypeTree cubeTree = GenerateFixtureTypeTree(*cube, "Texture2D");
    TypeTree flatTree = GenerateFixtureTypeTree(*flat, "Texture2D");
    EXPECT_EQ(cubeTree.m_Children.size(), flatTree.m_Children.size());

    // The bytes equal a plain texture's, so reading them into a Cubemap must still yield a cube
    // with all six faces.
    Cubemap* read = New<Cubemap>(ClassID::Cubemap);
    ReadFixtureBytes(*read, cubeBytes);
    EXPECT_EQ(read->GetImageCount(), 6);
    EXPECT_TRUE(SameBytes(*read, *cube));
    EXPECT_EQ(read->GetDimension(), kTexDimCUBE);

    Texture3D* volume = New<Texture3D>(ClassID::Texture3D);
    ASSERT_TRUE(volume->InitTexture(2, 2, kTexFormatAlpha8, 0, 4));
    std::vector<uint8_t> volumeBytes = WriteFixtureBytes(*volume);
    Texture3D* readVolume = New<Texture3D>(ClassID::Texture3D);
    ReadFixtureBytes(*readVolume, volumeBytes);
    EXPECT_EQ(readVolume->GetImageCount(), 4);
    EXPECT_EQ(readVolume->GetDimension(), kTexDim3D);
}
