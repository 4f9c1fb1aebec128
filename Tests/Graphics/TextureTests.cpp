/*
 * Checks filter, wrap and anisotropy settings, texture users and whole-set reloads by comparing
 * the calls a recording device logs with expected strings. The device tests share one path: create
 * a texture through the fixture, upload it, clear the call log, change a setting, then read what
 * reached the device. The log is cleared after the upload because uploading records calls of its
 * own. The anisotropy mode, its limits and the master limit are process-wide, so a test relies on
 * the fixture's TearDown having put back mode 1, limits 1 to 16 and limit 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// Stands in for an object that uses a texture and keeps the last values pushed to it, so a test
// can tell whether a notification arrived.
class RecordingTextureUser : public TextureUser
{
public:
    // The node carries a pointer back to its user, which is how a texture holding just the node
    // can reach the two callbacks below.
    RecordingTextureUser() : node(this) {}
    void NotifyUVScaleChanged(float x, float y) override
    {
        scaleX = x;
        scaleY = y;
    }
    void ApplyMipBias(float bias) override
    {
        mipBias = bias;
        // The counter is needed because a pushed bias of 0 would look the same as the initial
        // mipBias.
        biasCount++;
    }

    TextureUserNode node;
    float scaleX = 0, scaleY = 0, mipBias = 0;
    int biasCount = 0;
};

// A 4x4 RGBA32 texture without mip maps, uploaded.
Texture2D* UploadedTexture(Texture2D* texture)
{
    // EXPECT rather than ASSERT, since a fatal gtest assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    // The upload makes the texture known to the device; until then a change of mode sends nothing
    // for it.
    texture->ApplyWithoutMipmaps();
    return texture;
}

// Builds the recorded call to compare with, so the field order must match the device's own text:
// ID, 2, filter, wrap, anisotropy, mip flag. The textures here have no mip maps, hence false for
// the flag at the call sites.
std::string TextureParams(const Texture& texture, int filter, int wrap, int aniso, bool mip)
{
    return Format("SetTextureParams %d 2 %d %d %d %d", texture.GetTextureID().m_ID, filter, wrap, aniso, int(mip));
}
}

TEST(GLTextureSettingsTest, ResetGivesDefaultsAndConsistencyClampsFilterAndWrap)
{
    GLTextureSettings settings;
    // Each field starts away from its default, otherwise a Reset that skipped one would go
    // unnoticed.
    settings.m_FilterMode = 0;
    settings.m_Aniso = 9;
    settings.m_MipBias = 2.0f;
    settings.m_WrapMode = 1;
    settings.Reset();
    EXPECT_EQ(settings.m_FilterMode, 1);
    EXPECT_EQ(settings.m_Aniso, 1);
    EXPECT_EQ(settings.m_MipBias, 0.0f);
    EXPECT_EQ(settings.m_WrapMode, 0);

    struct Case
    {
        int filter, wrap, expectedFilter, expectedWrap;
    };
    // Filter is held to 0..2 and wrap to 0..1, with values outside moved to the nearer end: filter
    // 5 becomes 2 and -1 becomes 0, wrap 7 becomes 1 and -3 becomes 0.
    const Case cases[] = {{5, -3, 2, 0}, {-1, 7, 0, 1}, {0, 0, 0, 0}, {2, 1, 2, 1}};
    for (const Case& c : cases)
    {
        settings.m_FilterMode = c.filter;
        settings.m_WrapMode = c.wrap;
        settings.m_Aniso = 33; // untouched
        settings.CheckConsistency();
        EXPECT_EQ(settings.m_FilterMode, c.expectedFilter) << c.filter;
        EXPECT_EQ(settings.m_WrapMode, c.expectedWrap) << c.wrap;
        // The consistency check leaves anisotropy alone even at 33; that value is limited later,
        // when the settings are sent to the device.
        EXPECT_EQ(settings.m_Aniso, 33);
    }
}

TEST_F(TextureTest, ALoadedTexturesConsistencyCheckClampsItsSettings)
{
    Texture2D* texture = NewTexture();
    texture->GetSettings().m_FilterMode = 5;
    texture->GetSettings().m_WrapMode = -3;
    // Called through the base type to show that the texture's own check runs when the caller knows
    // just an Object.
    static_cast<Object*>(texture)->CheckConsistency();
    EXPECT_EQ(texture->GetFilterMode(), 2);
    EXPECT_EQ(texture->GetWrapMode(), 0);
    EXPECT_TRUE(texture->SkipReferencesInAssetGC());
    EXPECT_EQ(texture->GetClassID(), 28);
    EXPECT_TRUE(texture->IsDerivedFrom(ClassID::Texture));
}

TEST_F(TextureTest, TheAnisotropySentToTheDeviceFollowsTheModeFilterAndLevel)
{
    struct Case
    {
        int mode, filter, aniso, expected;
    };
    // The results follow the limits each mode sets: 1 to 1 for mode 0, 1 to 16 for mode 1, 9 to 16
    // for mode 2. In mode 2 a level of 1 rises to 9 while 12 stays. A level of 0 or filter 0 gives
    // 1 whatever the mode.
    const Case cases[] = {
        {1, 1, 20, 16}, {1, 1, 0, 1}, {1, 0, 5, 1},  // per texture: clamped to 16; off; point
        {0, 2, 8, 1},                                 // off everywhere
        {2, 1, 1, 9},   {2, 2, 12, 12}, {2, 1, 0, 1}, {2, 0, 4, 1}, // forced: at least 9 unless off or point
    };
    Texture2D* texture = UploadedTexture(NewTexture());
    for (const Case& c : cases)
    {
        Texture::SetAnisotropicFilteringMode(c.mode);
        EXPECT_EQ(Texture::GetAnisotropicFilteringMode(), c.mode);
        texture->GetSettings().m_FilterMode = c.filter;
        texture->GetSettings().m_Aniso = c.aniso;
        // Cleared after the mode switch, which can itself resend the loaded texture, so that
        // LastCall comes from ApplySettings. Writing through GetSettings sends nothing.
        m_Device.ClearCalls();
        texture->ApplySettings();
        EXPECT_EQ(m_Device.LastCall(), TextureParams(*texture, c.filter, 0, c.expected, false))
            << "mode " << c.mode << " filter " << c.filter << " aniso " << c.aniso;
    }
}

TEST_F(TextureTest, ChangingTheAnisotropicModeReappliesEveryLoadedTextureOnce)
{
    Texture2D* first = UploadedTexture(NewTexture());
    Texture2D* second = UploadedTexture(NewTexture());
    NewTexture(); // never uploaded: the device does not know it, so nothing is sent for it
    m_Device.ClearCalls();

    Texture::SetAnisotropicFilteringMode(2);
    EXPECT_EQ(TextureSettings::GetUserMinAniso(), 9);
    EXPECT_EQ(TextureSettings::GetUserMaxAniso(), 16);
    // In the registry's order, which is not defined.
    std::vector<std::string> calls = m_Device.GetCalls();
    std::vector<std::string> expected = {TextureParams(*first, 1, 0, 9, false), TextureParams(*second, 1, 0, 9, false)};
    std::sort(calls.begin(), calls.end());
    std::sort(expected.begin(), expected.end());
    // Comparing the whole list also proves that each uploaded texture was sent exactly once and
    // nothing else was recorded.
    EXPECT_EQ(calls, expected);

    m_Device.ClearCalls();
    // Setting the mode already in force must not touch the device.
    Texture::SetAnisotropicFilteringMode(2);
    EXPECT_TRUE(m_Device.GetCalls().empty());

    Texture::SetAnisotropicFilteringMode(0);
    EXPECT_EQ(TextureSettings::GetUserMinAniso(), 1);
    EXPECT_EQ(TextureSettings::GetUserMaxAniso(), 1);
    Texture::SetAnisotropicFilteringMode(7); // any other value: per texture
    EXPECT_EQ(TextureSettings::GetUserMinAniso(), 1);
    EXPECT_EQ(TextureSettings::GetUserMaxAniso(), 16);
}

TEST_F(TextureTest, AnisoLimitsOutOfRangeAreReportedButStored)
{
    struct Case
    {
        int min, max;
        bool minError, maxError;
    };
    const Case cases[] = {{1, 16, false, false}, {0, 16, true, false}, {1, 17, false, true}, {-2, 40, true, true}};
    for (const Case& c : cases)
    {
        SourcedLogCapture log;
        // Sets the limits directly, bypassing the mode. The last case leaves -2 and 40 behind,
        // which is why TearDown restores the limits separately from the mode.
        TextureSettings::SetAnisoLimits(c.min, c.max);
        EXPECT_EQ(TextureSettings::GetUserMinAniso(), c.min);
        EXPECT_EQ(TextureSettings::GetUserMaxAniso(), c.max);
        EXPECT_EQ(log.Count("gUserMinAniso < 1"), int(c.minError)) << c.min;
        EXPECT_EQ(log.Count("gUserMaxAniso > 16"), int(c.maxError)) << c.max;
        // The total rules out any message besides the expected ones: the case -2 to 40 gives two,
        // 1 to 16 none.
        EXPECT_EQ(log.entries().size(), size_t(c.minError) + size_t(c.maxError));
        for (const auto& entry : log.entries())
            EXPECT_EQ(entry.file, "Runtime/Graphics/TextureSettings");
    }
}

TEST_F(TextureTest, SettersApplyOnlyChangedValuesAndPassTheMipBiasToUsers)
{
    Texture2D* texture = UploadedTexture(NewTexture());
    RecordingTextureUser user;
    texture->AddTextureUser(user.node);
    m_Device.ClearCalls();

    // These four values equal the defaults of a new texture, so the setters see no change and
    // neither the device nor the user hears of it.
    texture->SetFilterMode(1);
    texture->SetWrapMode(0);
    texture->SetAnisoLevel(1);
    texture->SetMipMapBias(0.0f);
    EXPECT_TRUE(m_Device.GetCalls().empty());
    EXPECT_EQ(user.biasCount, 0);

    texture->SetFilterMode(2);
    EXPECT_EQ(m_Device.LastCall(), TextureParams(*texture, 2, 0, 1, false));
    texture->SetWrapMode(1);
    EXPECT_EQ(m_Device.LastCall(), TextureParams(*texture, 2, 1, 1, false));
    texture->SetAnisoLevel(4);
    EXPECT_EQ(m_Device.LastCall(), TextureParams(*texture, 2, 1, 4, false));
    texture->SetMipMapBias(-1.5f);
    EXPECT_EQ(m_Device.CountCalls("SetTextureParams"), 4);
    // Four, not one: each setter that changes a value reapplies all the settings, and that pushes
    // the current bias to the users even when filter, wrap or anisotropy was what changed.
    EXPECT_EQ(user.biasCount, 4);
    EXPECT_EQ(user.mipBias, -1.5f);
}

TEST_F(TextureTest, UsersGetTheUVScaleAndAreUnlinkedWhenEitherSideDies)
{
    Texture2D* texture = NewTexture();
    Texture2D* other = NewTexture();
    RecordingTextureUser user;
    auto early = std::make_unique<RecordingTextureUser>();
    texture->AddTextureUser(user.node);
    texture->AddTextureUser(early->node);
    EXPECT_EQ(texture->GetTextureUserCount(), 2u);

    texture->SetUVScale(0.5f, 2.0f);
    // SetUVScale is followed by an explicit notification, which hands the stored scale to both
    // linked users.
    texture->NotifyUVScaleChanged();
    EXPECT_EQ(user.scaleX, 0.5f);
    EXPECT_EQ(user.scaleY, 2.0f);
    EXPECT_EQ(early->scaleY, 2.0f);

    early.reset(); // a user that dies first leaves the list
    EXPECT_EQ(texture->GetTextureUserCount(), 1u);

    // A node can sit in one list at a time, so adding it here moves it: the counts go from 1 and 0
    // to 0 and 1.
    other->AddTextureUser(user.node); // taking another texture leaves the first one's list
    EXPECT_EQ(texture->GetTextureUserCount(), 0u);
    EXPECT_EQ(other->GetTextureUserCount(), 1u);

    // Taken out of the fixture's list first, because TearDown deletes whatever is still there and
    // would delete this texture a second time.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), other));
    Object::DeleteObject(other);
    EXPECT_FALSE(user.node.IsInList());
}

TEST_F(TextureTest, TheMasterTextureLimitReloadsEveryTextureOnlyWhenItChangesWithReload)
{
    Texture2D* first = UploadedTexture(NewTexture());
    Texture2D* second = UploadedTexture(NewTexture());
    m_Device.ClearCalls();

    // The limit is already 0, so asking for a reload has no effect; the next call changes the
    // value but asks for none.
    Texture::SetMasterTextureLimit(0, true);
    Texture::SetMasterTextureLimit(1, false);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    EXPECT_TRUE(m_Device.GetCalls().empty());

    Texture::SetMasterTextureLimit(2, true);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
    EXPECT_EQ(m_Device.CountCalls("DeleteTexture"), 2);
    // The last three numbers are the new-or-resized flag, the mip levels to skip and the usage
    // mode. The flag is 1 because the texture was deleted first, and the skip count is the limit
    // of 2, passed on although the texture has a single level.
    EXPECT_EQ(m_Device.CountCalls(Format("UploadTexture2D %d 2 4 4 4 1 1 2 0", first->GetTextureID().m_ID)), 1);
    EXPECT_EQ(m_Device.CountCalls(Format("UploadTexture2D %d 2 4 4 4 1 1 2 0", second->GetTextureID().m_ID)), 1);

    m_Device.ClearCalls();
    Texture::SetMasterTextureLimit(2, true);
    EXPECT_TRUE(m_Device.GetCalls().empty());
}

TEST_F(TextureTest, ReloadAllTexturesGoesInAscendingInstanceIDOrderThroughTheEngineService)
{
    Texture2D* older = UploadedTexture(NewTexture());
    Texture2D* newer = UploadedTexture(NewTexture());
    NewTexture(); // without pixels: nothing to reload, and nothing to report
    // Later objects get smaller instance IDs, so ascending order means the newer texture is
    // reloaded first.
    ASSERT_LT(newer->GetInstanceID(), older->GetInstanceID());
    SourcedLogCapture log;
    m_Device.ClearCalls();

    InstallTextureService();
    GetEngineServices().textures->ReloadAllTextures();
    RemoveTextureService();
    GetEngineServices().textures->ReloadAllTextures(); // the default again: does nothing

    // ClearCalls empties the call log but not uploads, so entries 0 and 1 are the initial uploads
    // and the reload starts at index 2.
    ASSERT_EQ(m_Device.uploads.size(), 4u);
    EXPECT_EQ(m_Device.uploads[2].texture, newer->GetTextureID().m_ID);
    EXPECT_EQ(m_Device.uploads[3].texture, older->GetTextureID().m_ID);
    // Two reload uploads in the log show that the call made after the service was removed added
    // none.
    EXPECT_EQ(m_Device.CountCalls("UploadTexture2D"), 2);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(TextureTest, TheQualitySettingsReachTheProcessWideTextureSettings)
{
    Texture2D* texture = UploadedTexture(NewTexture());
    m_Device.ClearCalls();
    GetQualitySettingsHost().SetMasterTextureLimit(1, true);
    GetQualitySettingsHost().SetAnisotropicFilteringMode(0);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    EXPECT_EQ(Texture::GetAnisotropicFilteringMode(), 0);
    // One upload with a skip count of 1 comes from the limit change; the anisotropy change adds no
    // second one.
    EXPECT_EQ(m_Device.CountCalls(Format("UploadTexture2D %d 2 4 4 4 1 1 1 0", texture->GetTextureID().m_ID)), 1);
}
