// Texture environments: transforms, texture links, the flat device record and binding.

#include <gtest/gtest.h>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Shaders/ShaderTestSupport.h"

using Tintwork::TexEnv;

namespace
{
// Adds one duty to the ShaderTest fixture: the default-texture query is a global function pointer,
// so a test may install its own and leave the removal to TearDown, which also runs after a failed
// assertion.
class TexEnvTest : public ShaderTest
{
protected:
    void TearDown() override
    {
        // Cleared before the base class deletes the objects and takes the device away, so the
        // test's query is no longer installed during that work.
        Tintwork::SetDefaultTextureIDQuery(nullptr);
        ShaderTest::TearDown();
    }
};

// Applies the column-major matrix to (x, y, 0, 1).
void TransformPoint(const Matrix4x4f& m, float x, float y, float& outX, float& outY)
{
    // The third column is left out because z is 0, and the fourth is added unscaled because w is
    // 1.
    outX = m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 3);
    outY = m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 3);
}

// The dimension is encoded in the returned ID, so a test can tell from the result which dimension
// was asked for.
TextureID DefaultTextureFor(TextureDimension dimension)
{
    return TextureID(500 + dimension);
}
}

TEST_F(TexEnvTest, APaddedTextureScalesTheMatrixAndClearsTheIdentityBit)
{
    FakeTexture texture(kTexDim2D);
    texture.SetUVScale(0.5f, 0.75f);
    Tintwork::PropertySheet sheet;
    TexEnv* env = sheet.SetTexture(FastPropertyName("_MainTex"), &texture);
    // The texture's UV scale is kept apart from the environment's own matrix, which stays
    // identity. It goes into the _ST vector (scale in x and y, offset in z and w) and joins the
    // matrix in PrepareData.
    EXPECT_TRUE(env->identityMatrix);
    ExpectVector(*sheet.FindVector(FastPropertyName("_MainTex_ST")), 0.5f, 0.75f, 0, 0);

    TexEnvData data;
    // Multiplies the neutral scale 1 by the UV scale, giving 0.5 and 0.75 on the diagonal. The
    // record's identity bit has to be cleared with it, since it no longer describes the matrix.
    env->PrepareData(3, &sheet, data);
    EXPECT_EQ(data.unit, 3);
    EXPECT_EQ(data.textureID, texture.GetTextureID());
    EXPECT_EQ(data.GetDimension(), kTexDim2D);
    EXPECT_FALSE(data.IsIdentityMatrix());
    EXPECT_EQ(data.matrix.Get(0, 0), 0.5f);
    EXPECT_EQ(data.matrix.Get(1, 1), 0.75f);
    EXPECT_EQ(data.matrix.Get(2, 2), 1.0f);
    EXPECT_EQ(data.matrix.Get(0, 1), 0.0f);
}

TEST_F(TexEnvTest, NearlyNeutralScalesAndOffsetsAreStoredExactlyAndKeepTheIdentity)
{
    struct Case
    {
        float scaleX, scaleY, offsetX, offsetY;
        bool identity;
        float storedScaleX, storedOffsetX;
    };
    // Values very close to neutral snap to it: 1.0000005 is stored as exactly 1, while 1.00001 is
    // kept and ends the identity. The tolerance thus lies between 0.0000005 and 0.00001.
    const Case cases[] = {
        {1.0000005f, 1, 0, 0, true, 1, 0},
        {1, 1, 0.0000005f, -0.0000005f, true, 1, 0},
        {1.00001f, 1, 0, 0, false, 1.00001f, 0},
        {1, 1, 0.25f, 0, false, 1, 0.25f},
    };
    for (const Case& c : cases)
    {
        TexEnv env;
        env.SetScale(c.scaleX, c.scaleY);
        env.SetOffset(c.offsetX, c.offsetY);
        EXPECT_EQ(env.identityMatrix, c.identity) << c.scaleX << " " << c.offsetX;
        EXPECT_EQ(env.GetScale().x, c.storedScaleX);
        EXPECT_EQ(env.GetOffset().x, c.storedOffsetX);
    }
}

TEST_F(TexEnvTest, RotationTurnsAboutThePivotBeforeTheOffset)
{
    TexEnv env;
    env.SetPivot(0.5f, 0.5f);
    env.SetRotation(90);
    EXPECT_FALSE(env.identityMatrix);
    float x = 0, y = 0;
    // Relative to the pivot the origin is (-0.5, -0.5). The turn maps (x, y) to (y, -x), giving
    // (-0.5, 0.5), and adding the pivot back gives (0, 1).
    TransformPoint(env.matrix, 0, 0, x, y);
    EXPECT_NEAR(x, 0, 1e-6f);
    EXPECT_NEAR(y, 1, 1e-6f);
    TransformPoint(env.matrix, 0.5f, 0.5f, x, y);
    EXPECT_NEAR(x, 0.5f, 1e-6f);
    EXPECT_NEAR(y, 0.5f, 1e-6f);

    // The pivot maps to pivot plus offset, also with a scale.
    env.SetScale(2, 3);
    env.SetOffset(0.25f, -0.5f);
    // The 90 degree rotation is still set. Scale and rotation leave the pivot in place, so only
    // the offset moves it: 0.5 + 0.25 = 0.75 and 0.5 - 0.5 = 0.
    TransformPoint(env.matrix, 0.5f, 0.5f, x, y);
    EXPECT_NEAR(x, 0.75f, 1e-6f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);

    env.ResetTransform();
    EXPECT_TRUE(env.identityMatrix);
    Matrix4x4f identity;
    identity.SetIdentity();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(env.matrix[i], identity[i]);
}

TEST_F(TexEnvTest, ATransformComponentWithoutRotationWritesOnlyFourElements)
{
    TexEnv env;
    Matrix4x4f custom;
    // Distinct values from 100 to 115 make it visible which elements a later call overwrites.
    for (int i = 0; i < 16; ++i)
        custom[i] = float(100 + i);
    env.SetMatrix(custom);
    // Component 2 is the offset in x. Setting it writes both scales and both offsets from the
    // stored values, so the diagonal's 100 and 105 become 1, while elements such as (3, 3) keep
    // their custom value.
    env.SetTransformComponent(2, 0.25f);
    EXPECT_FALSE(env.identityMatrix);
    EXPECT_EQ(env.matrix.Get(0, 0), 1.0f);  // scale x
    EXPECT_EQ(env.matrix.Get(1, 1), 1.0f);  // scale y
    EXPECT_EQ(env.matrix.Get(0, 3), 0.25f); // offset x
    EXPECT_EQ(env.matrix.Get(1, 3), 0.0f);  // offset y
    EXPECT_EQ(env.matrix.Get(2, 0), custom.Get(2, 0));
    EXPECT_EQ(env.matrix.Get(3, 3), custom.Get(3, 3));

    // With a rotation the whole matrix is recomputed.
    env.SetRotation(30);
    // Component 0 is the scale in x. The custom 115 at (3, 3) is now replaced by 1, and (0, 0)
    // becomes 2 * cos 30°, about 1.732.
    env.SetTransformComponent(0, 2);
    EXPECT_EQ(env.matrix.Get(3, 3), 1.0f);
    EXPECT_EQ(env.matrix.Get(2, 0), 0.0f);
    EXPECT_NEAR(env.matrix.Get(0, 0), 2 * std::cos(30 * 3.14159274f / 180), 1e-6f);
}

TEST_F(TexEnvTest, WithoutATextureTheDefaultNameOrTheDimensionsDefaultIsDrawn)
{
    Tintwork::SetDefaultTextureIDQuery(&DefaultTextureFor);
    // The built-in environment that the default name "black" resolves to. It is shared beyond this
    // test, so it is emptied again at the end.
    TexEnv& black = Tintwork::GetBuiltinTexEnv(1);
    black.SetTexture(TextureID(42), kTexDim2D, nullptr, nullptr);

    struct Case
    {
        const char* defaultName;
        TextureDimension declared;
        int texture;
        TextureDimension drawn;
    };
    // Cleared as a sheet clears a property: no texture, dimension none. The drawn dimension is the
    // default texture's, else the declared one (2D for "any").
    const Case cases[] = {
        {"black", kTexDimAny, 42, kTexDim2D},
        {"", kTexDimCUBE, 504, kTexDimCUBE},
        {"", kTexDimAny, 505, kTexDim2D},
        {"_NoSuchGlobalTexture", kTexDim3D, 503, kTexDim3D},
    };
    for (const Case& c : cases)
    {
        TexEnv env(c.defaultName, "", c.declared, kTexGenDisabled);
        env.SetTexture(TextureID(), kTexDimNone, nullptr, nullptr);
        TexEnvData data;
        // For a name that resolves to nothing, the query supplies the texture: 3D gives 503. For
        // "any" the query is asked with that dimension itself, giving 505, although the record
        // says 2D.
        env.PrepareData(0, nullptr, data);
        EXPECT_EQ(data.textureID.m_ID, c.texture) << c.defaultName << " " << c.declared;
        EXPECT_EQ(data.GetDimension(), c.drawn) << c.defaultName << " " << c.declared;
    }
    black.SetTexture(TextureID(), kTexDimNone, nullptr, nullptr);
}

TEST_F(TexEnvTest, AMatrixPropertyAndTexGenReachTheDeviceRecord)
{
    Tintwork::PropertySheet sheet;
    Matrix4x4f projector;
    projector.SetIdentity();
    projector.Get(0, 3) = 5;
    sheet.SetMatrix(FastPropertyName("_TexEnvProjector"), projector);
    // The second argument names a matrix property, which PrepareData looks up in the sheet it is
    // given. That matrix replaces the environment's own, so the identity bit must not be set.
    TexEnv env("", "_TexEnvProjector", kTexDim2D, kTexGenEyeLinear);
    env.SetTexture(TextureID(9), kTexDim2D, nullptr, nullptr);
    env.lodBias = -1.5f;
    TexEnvData data;
    env.PrepareData(1, &sheet, data);
    EXPECT_EQ(data.matrix.Get(0, 3), 5);
    EXPECT_FALSE(data.IsIdentityMatrix());
    EXPECT_EQ(data.GetTexGen(), kTexGenEyeLinear);
    EXPECT_EQ(data.bias, -1.5f);
}

TEST_F(TexEnvTest, ApplyBindsTextureTransformAndBiasButNoTransformFromUnitEightOn)
{
    TexEnvData data;
    data.matrix.SetIdentity();
    data.textureID = TextureID(7);
    data.bias = 0.5f;
    // One word packs the dimension together with the identity bit.
    data.flags = uint32_t(kTexDim2D) | TexEnvData::kIdentityMatrixBit;
    Tintwork::ApplyTexEnvToDevice(7, data);
    Tintwork::ApplyTexEnvToDevice(8, data);
    // Comparing the whole list also catches extra calls. Unit 7 is the last with a transform; unit
    // 8 gets just its texture and bias from the same record.
    const std::vector<std::string> expected = {
        "SetTexture 7 7 2", Format("SetTextureTransform 7 2 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"),
        "SetTextureBias 7 0.5", "SetTexture 8 7 2", "SetTextureBias 8 0.5"};
    EXPECT_EQ(m_Device.GetCalls(), expected);
}

TEST_F(TexEnvTest, CopiesShareTheTexturesUserListAndLeaveItWhenDestroyed)
{
    FakeTexture texture(kTexDim2D);
    texture.SetMipMapBias(0.0f);
    {
        TexEnv env;
        env.SetTexture(texture.GetTextureID(), kTexDim2D, &texture, nullptr);
        EXPECT_EQ(texture.GetTextureUserCount(), 1u);
        {
            // The copy has to register itself with the texture. Otherwise it would miss the scale
            // change below, and its destructor would remove a user that was never added.
            TexEnv copy(env);
            EXPECT_EQ(texture.GetTextureUserCount(), 2u);
            EXPECT_EQ(copy.scaleOffsetSlot, nullptr);
            texture.SetUVScale(0.5f, 0.25f);
            // Reaches the environments through the user list, so the original and the copy both
            // take the new scale.
            texture.NotifyUVScaleChanged();
            EXPECT_EQ(copy.uvScale[1], 0.25f);
            EXPECT_EQ(env.uvScale[0], 0.5f);
        }
        EXPECT_EQ(texture.GetTextureUserCount(), 1u);
        // A raw device texture leaves the previous texture's list.
        env.SetTexture(TextureID(3), kTexDim2D, nullptr, nullptr);
        EXPECT_EQ(texture.GetTextureUserCount(), 0u);
    }
    // The environment had already left the list when it was destroyed, so its destructor must not
    // lower the count a second time. The texture is declared outside the block so that it outlives
    // its users.
    EXPECT_EQ(texture.GetTextureUserCount(), 0u);
}
