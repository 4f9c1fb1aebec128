/*
 * Checks how build data, player options and quality levels behave when stored, loaded and changed.
 * Many tests make an object through the class registry, write it to bytes with the fixture
 * helpers, read those bytes into a second object and, where loading does more than copy, call
 * AfterLoad before looking at the result. Tables of cases pin the packing, rounding, clamping and
 * name rules. Tests that watch the side effects of quality changes install a recording host before
 * making the settings, since preferences and device switches are reached through a globally
 * installed host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// An engine object made through the class registry and deleted with it.
template<class T>
class Made
{
public:
    Made()
    {
        // The registry has to exist before an object can be created by its class ID.
        EnsureClassRegistry();
        m_Object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    }
    ~Made() { Object::DeleteObject(m_Object); }
    // Copying is ruled out because two owners would delete the same object twice.
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    // A const wrapper still gives out a mutable object, as a raw pointer would.
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    T* get() const { return m_Object; }

private:
    T* m_Object;
};

// Names of the direct children only, in stored order; grandchildren are not visited.
std::vector<std::string> ChildNames(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name);
    return names;
}

// Writes the object's current layout and reads it into the other with the streamed reader.
template<class T>
void CopyThroughStream(T& from, T& to)
{
    std::vector<uint8_t> bytes = WriteFixtureBytes(from);
    // The byte count proves that the reader consumed exactly what was written. ASSERT_EQ needs a
    // function returning void, and a failure leaves only this helper: the calling test runs on.
    ASSERT_EQ(ReadFixtureBytes(to, bytes), int64_t(bytes.size()));
}

// A recording host: an in-memory preference store and counters of the device calls.
class RecordingQualityHost : public QualitySettingsHost
{
public:
    // The object installs itself for its own lifetime. Tests declare it before the settings, so it
    // is destroyed after them and they never outlive their host.
    RecordingQualityHost() { SetQualitySettingsHost(this); }
    ~RecordingQualityHost() override { SetQualitySettingsHost(nullptr); }

    int GetPreferenceInt(const std::string& key, int defaultValue) override
    {
        // A value comes back only under the recorded key. If the settings asked for another key
        // they would get their default, and the cases with a stored preference would fail.
        return key == storedKey && hasStored ? stored : defaultValue;
    }
    void SetPreferenceInt(const std::string& key, int value) override
    {
        storedKey = key;
        stored = value;
        hasStored = true;
    }
    void SetAnisotropicFilteringMode(int mode) override { anisotropic = mode; }
    void SetMasterTextureLimit(int limit, bool reload) override
    {
        textureLimit = limit;
        reloaded = reload;
    }
    void RequestResolutionRefresh() override { refreshes++; }

    // Preset so that a test can supply a preference by filling in just the value and the flag.
    std::string storedKey = "KorvuGraphicsQuality";
    int stored = 0;
    bool hasStored = false;
    // The -1 here and in the texture limit is a value no test expects from the settings, so a call
    // that was never made shows.
    int anisotropic = -1;
    int textureLimit = -1;
    bool reloaded = false;
    int refreshes = 0;
};
}

// --- BuildSettings ---------------------------------------------------------------------------

TEST(BuildSettingsTests, NumericVersionPacksDigitsAsBinaryCodedDecimal)
{
    // Read the result as hex digits: two for the major number, one each for minor and patch, one
    // for the release letter, three for the build. "3.5.0b12" gives 03, 5, 0, 6, 012, so
    // 0x03506012. The letters map to d = 2, a = 4, b = 6, and f and r = 8, in either case for f. A
    // missing part leaves zeros in its field.
    const struct
    {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"3.4.0f5", 0x03408005},
        {"2.6.1f3", 0x02618003},
        {"1.6.0", 0x01608000},   // no letter counts as "r"
        {"3.2.0a1", 0x03204001},
        {"3.5.0b12", 0x03506012},
        {"2.0.0d345", 0x02002345},
        {"10.1.2f1", 0x10128001},
        {"19.0.0r9", 0x19008009},
        {"3.4.0x5", 0x03400005}, // unknown letter: type 0
        {"3.4.0F1234", 0x03408123}, // at most three build digits
        {"3.", 0x03008000},      // a "." that ends the text ends the parse
        {"3.4", 0x03408000},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uint32_t(GetNumericVersion(c.text)), c.expected) << c.text;
    // Texts with letters or symbols where digits belong stay inside their own fields.
    EXPECT_EQ(uint32_t(GetNumericVersion("x.y.zq")) & 0xFFFF0000u, 0u);
}

TEST(BuildSettingsTests, AfterLoadNamesLevelFilesAndFindsLevelsByName)
{
    Made<BuildSettings> settings;
    // This is the packed form of "1.6.0", the value a new object has before anything is loaded.
    EXPECT_EQ(settings->GetIntVersion(), 0x01608000);
    settings->levels = {"Assets/Scenes/Menu.level", "Assets/MyScene.scene", "Assets/Deep/Folder/End"};
    settings->m_Version = "3.4.0f5";
    // Has to follow the assignments: the paths and the packed version checked below reflect the
    // fields as they were when it ran.
    settings->AfterLoad(0);

    EXPECT_EQ(settings->GetLevelCount(), 3);
    // The first level lives in "mainData" and the file numbers start after it, so level i is
    // stored in "level" plus i - 1.
    EXPECT_EQ(settings->GetLevelPaths(), (std::vector<std::string>{"mainData", "level0", "level1"}));
    EXPECT_EQ(settings->GetIntVersion(), 0x03408005);
    // A name is the last part of the path without its extension; "End" has none and stays whole.
    EXPECT_EQ(settings->GetLevelName(0), "Menu");
    EXPECT_EQ(settings->GetLevelName(2), "End");
    // An index on either side of the range gives an empty string instead of an error; 3 is the
    // first one past the end.
    const struct
    {
        int index;
        const char* path;
    } paths[] = {{0, "mainData"}, {2, "level1"}, {3, ""}, {-1, ""}};
    for (const auto& p : paths)
        EXPECT_EQ(settings->GetLevelPath(p.index), p.path) << p.index;
    EXPECT_EQ(settings->GetLevelName(3), "");
    EXPECT_EQ(settings->GetLevelName(-1), "");
    // The search ignores case but needs the whole bare name, so neither a folder of the path nor a
    // name with its extension is found.
    EXPECT_EQ(settings->GetLevelIndexByName("myscene"), 1);
    EXPECT_EQ(settings->GetLevelIndexByName("MENU"), 0);
    EXPECT_EQ(settings->GetLevelIndexByName("Scenes"), -1);
    EXPECT_EQ(settings->GetLevelIndexByName("Menu.level"), -1);
}

TEST(BuildSettingsTests, DataWithoutLevelsStillHasLevelZero)
{
    Made<BuildSettings> settings;
    settings->AfterLoad(0);
    // With an empty list one level is still reported, and its name is empty, which is why
    // searching for the empty name finds index 0.
    EXPECT_EQ(settings->GetLevelCount(), 1);
    EXPECT_EQ(settings->GetLevelPath(0), "mainData");
    EXPECT_EQ(settings->GetLevelName(0), "");
    EXPECT_EQ(settings->GetLevelIndexByName(""), 0);
}

TEST(BuildSettingsTests, StoredLayoutAndTypeTree)
{
    Made<BuildSettings> settings;
    settings->levels = {"a"};
    settings->m_Version = "3.4.0f5";
    settings->isDebugBuild = false;
    // levels: count 1, "a" padded; six unnamed bools, batching, debug; version; unnamed string.
    const std::vector<uint8_t> expected = {
        1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0,
        1, 1, 0, 1, 1, 1, 1, 0,
        7, 0, 0, 0, '3', '.', '4', '.', '0', 'f', '5', 0,
        0, 0, 0, 0,
    };
    std::vector<uint8_t> bytes = WriteFixtureBytes(*settings);
    EXPECT_EQ(bytes, expected);

    Made<BuildSettings> read;
    ReadFixtureBytes(*read, bytes);
    // The stream carries no names, so fields are matched by position; a member moved in the layout
    // would put a value in the wrong place here.
    EXPECT_EQ(read->levels, settings->levels);
    EXPECT_EQ(read->m_Version, "3.4.0f5");
    EXPECT_FALSE(read->isDebugBuild);
    EXPECT_TRUE(read->enableDynamicBatching);

    TypeTree tree = GenerateFixtureTypeTree(*settings, "BuildSettings");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names = ChildNames(tree);
    // One for levels, eight bools, the version and the closing string. The unnamed ones count too,
    // which is why the first named bool has index 7.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "levels");
    EXPECT_EQ(names[7], "enableDynamicBatching");
    EXPECT_EQ(names[8], "isDebugBuild");
    EXPECT_EQ(names[9], "m_Version");
}

// --- PlayerSettings --------------------------------------------------------------------------

TEST(PlayerSettingsTests, AspectRatioRules)
{
    Made<PlayerSettings> settings;
    // A reference into the object, so assigning to it changes what the query below sees. Every
    // case sets all five flags and nothing carries over.
    AspectRatios& ratios = settings->GetSupportedAspectRatios();
    // A ratio near one of the four named shapes is decided by their flags alone; "Others" counts
    // only when none is near. 1280 / 1024 is 1.25, exactly 5:4 and 0.083 away from 4:3, so the 4:3
    // flag can't rescue it. A zero width or height counts as near none.
    const struct
    {
        int width, height;
        bool fourThree, fiveFour, sixteenTen, sixteenNine, others;
        bool expected;
    } cases[] = {
        {1280, 1024, true, true, true, true, true, true},
        {1280, 1024, true, false, true, true, true, false},   // 5:4 clear: refused despite "Others"
        {1366, 768, false, false, false, true, false, true},  // 1.7786 counts as 16:9
        {1366, 768, true, true, true, false, true, false},
        {800, 800, false, false, false, false, true, true},   // near none of the four
        {800, 800, true, true, true, true, false, false},
        {1024, 768, true, false, false, false, false, true},
        {1680, 1050, false, false, true, false, false, true},
        // 1.3 lies within 0.05 of both 4:3 and 5:4: either one set offers it.
        {1300, 1000, false, true, false, false, false, true},
        {1300, 1000, false, false, false, false, true, false},
        {0, 768, false, false, false, false, true, true},
        {1024, 0, true, true, true, true, false, false},
    };
    for (const auto& c : cases)
    {
        ratios = {c.fourThree, c.fiveFour, c.sixteenTen, c.sixteenNine, c.others};
        EXPECT_EQ(settings->IsAspectRatioSupported(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(PlayerSettingsTests, DefaultsRoundTripThroughTheStoredLayout)
{
    Made<PlayerSettings> written;
    EXPECT_EQ(written->GetDefaultScreenWidth(), 1024);
    EXPECT_EQ(written->GetDefaultScreenHeight(), 768);
    EXPECT_EQ(written->GetRenderingPath(), 1);
    EXPECT_EQ(written->GetDisplayResolutionDialog(), 1);
    EXPECT_TRUE(written->GetUsePlayerLog());
    EXPECT_FALSE(written->GetRunInBackground());
    EXPECT_TRUE(written->GetAbsoluteURL().empty());

    // The members are changed directly or through setters, so the second object has to take these
    // values from the bytes.
    written->SetCompanyName("Acme Games");
    written->SetProductName("Rocket");
    written->defaultScreenWidthWeb = 640;
    written->overrideIPodMusic = true;
    written->runInBackground = true;
    written->xboxSkinOnGPU = false;
    written->m_SupportedAspectRatios.m_16_10 = false;

    // The first int after the leading bool sits at offset 4, the company name after five words.
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);
    // Guards the fixed offsets below, the highest of which is 20.
    ASSERT_GE(bytes.size(), 24u);
    // Offsets count four-byte words: the padded bool at 0, then ints at 4, 8, 12 and 16, then the
    // name's length at 20. Numbers are stored low byte first, so one byte is enough to check a
    // small value.
    EXPECT_EQ(bytes[8], 2);  // targetDevice
    EXPECT_EQ(bytes[20], 10); // length of "Acme Games"

    Made<PlayerSettings> read;
    ASSERT_EQ(ReadFixtureBytes(*read, bytes), int64_t(bytes.size()));
    EXPECT_EQ(read->GetCompanyName(), "Acme Games");
    EXPECT_EQ(read->GetProductName(), "Rocket");
    EXPECT_EQ(read->defaultScreenWidthWeb, 640);
    EXPECT_TRUE(read->overrideIPodMusic);
    EXPECT_TRUE(read->GetRunInBackground());
    EXPECT_FALSE(read->xboxSkinOnGPU);
    EXPECT_FALSE(read->GetSupportedAspectRatios().m_16_10);
    EXPECT_TRUE(read->GetSupportedAspectRatios().m_Others);
    // Writing the copy again covers the fields not compared one by one: a value lost in reading
    // would change these bytes.
    EXPECT_EQ(bytes, WriteFixtureBytes(*read));

    TypeTree tree = GenerateFixtureTypeTree(*written, "PlayerSettings");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names = ChildNames(tree);
    ASSERT_EQ(names.size(), 29u);
    EXPECT_EQ(names[0], "AndroidProfiler");
    EXPECT_EQ(names[5], "companyName");
    EXPECT_EQ(names[10], "defaultScreenWidthWeb");
    EXPECT_EQ(names[12], "m_RenderingPath");
    // The stored name has spaces and capitals and differs from the member's name. It is part of
    // the format, so renaming the member must not change it.
    EXPECT_EQ(names[24], "Override IPod Music");
    EXPECT_EQ(names[25], "usePlayerLog");
    EXPECT_EQ(names[28], "m_SupportedAspectRatios");
    const TypeTree* ratios = FindTypeTreeNodeByPath(tree, "m_SupportedAspectRatios");
    ASSERT_NE(ratios, nullptr);
    EXPECT_EQ(ratios->m_Type, "AspectRatios");
    // These stored names hold colons and can't be C++ identifiers, so they too are independent of
    // the member names.
    EXPECT_EQ(ChildNames(*ratios), (std::vector<std::string>{"4:3", "5:4", "16:10", "16:9", "Others"}));
}

TEST(PlayerSettingsTests, RenderingPathIsClampedAfterLoadAndInTheSetter)
{
    // Valid values run from 0 to 2. 5 becomes 2 and -1 becomes 0, while values inside the range
    // pass unchanged.
    const struct
    {
        int stored, expected;
    } cases[] = {{5, 2}, {-1, 0}, {0, 0}, {2, 2}, {1, 1}};
    for (const auto& c : cases)
    {
        Made<PlayerSettings> written;
        // Written straight to the member, since the setter would clamp it and the stream would
        // never hold the bad value.
        written->m_RenderingPath = c.stored;
        Made<PlayerSettings> read;
        CopyThroughStream(*written, *read);
        // Reading alone does not clamp; the limit is applied in this step.
        read->AfterLoad(0);
        EXPECT_EQ(read->GetRenderingPath(), c.expected) << c.stored;
        read->SetRenderingPath(c.stored);
        EXPECT_EQ(read->GetRenderingPath(), c.expected) << c.stored;
    }
}

TEST(PlayerSettingsTests, OldWebScreenFieldNamesAreRead)
{
    PlayerSettings::InitializeClass();
    Made<PlayerSettings> written;
    written->defaultScreenWidthWeb = 800;
    written->defaultScreenHeightWeb = 500;
    written->defaultScreenWidth = 1280;
    // The current type tree stands in for an old one after two nodes are renamed. The bytes keep
    // their order, so only the name lookup is put to the test.
    TypeTree stored = GenerateFixtureTypeTree(*written, "PlayerSettings");
    // The lookup returns a const pointer, but the tree is a local non-const object, so writing
    // through the cast is allowed.
    const_cast<TypeTree*>(FindTypeTreeNodeByPath(stored, "defaultScreenWidthWeb"))->m_Name = "defaultWebScreenWidth";
    const_cast<TypeTree*>(FindTypeTreeNodeByPath(stored, "defaultScreenHeightWeb"))->m_Name = "defaultWebScreenHeight";
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);

    Made<PlayerSettings> read;
    ReadFixtureBytesChecked(*read, "PlayerSettings", stored, bytes);
    EXPECT_EQ(read->defaultScreenWidthWeb, 800);
    EXPECT_EQ(read->defaultScreenHeightWeb, 500);
    // A field whose name did not change is read alongside the renamed ones.
    EXPECT_EQ(read->GetDefaultScreenWidth(), 1280);
}

// Follows the query through its states: missing before an object exists, still missing while it is
// outside the manager slot, off, on, and missing again once the object is deleted, which also
// empties the slot. The log file must not appear for the first print but must exist after the
// second. The path holds the process ID and any leftover is removed first, so an old file can't
// satisfy the check. The results are gathered in one bool because the child process reports a
// single outcome.
TEST(PlayerSettingsTests, LogOutputFollowsUsePlayerLogWhileSettingsExist)
{
    // The log output stays open once opened: run where no earlier test of the process opened it.
    EXPECT_IN_FRESH_PROCESS({
        EnsureClassRegistry();
        std::string logPath = testing::TempDir() + "settings-player-log-" + std::to_string(getpid()) + ".txt";
        std::remove(logPath.c_str());
        setenv("KORVU_LOG_FILE", logPath.c_str(), 1);
        bool ok = QueryPlayerLogSetting() == kPlayerSettingsMissing;
        {
            Made<PlayerSettings> settings;
            // Made but not yet in its slot: the managers are not loaded.
            ok &= QueryPlayerLogSetting() == kPlayerSettingsMissing;
            PrintLog("before the settings are loaded\n");
            ok &= access(logPath.c_str(), F_OK) != 0;

            SetManagerSlot(kPlayerSettingsSlot, settings.get());
            settings->SetUsePlayerLog(false);
            ok &= QueryPlayerLogSetting() == kPlayerLogOff;
            settings->SetUsePlayerLog(true);
            ok &= QueryPlayerLogSetting() == kPlayerLogOn;
            PrintLog("with the settings loaded\n");
            ok &= access(logPath.c_str(), F_OK) == 0; // the player log opens once the settings exist
        }
        ok &= GetPlayerSettingsPtr() == nullptr;
        ok &= QueryPlayerLogSetting() == kPlayerSettingsMissing;
        std::remove(logPath.c_str());
        return ok;
    });
}

// --- QualitySettings -------------------------------------------------------------------------

TEST(QualitySettingsTests, DefaultLevelsTable)
{
    Made<QualitySettings> settings;
    EXPECT_EQ(settings->GetDefaultStandaloneQuality(), 3);
    EXPECT_EQ(settings->GetDefaultWebPlayerQuality(), 3);
    EXPECT_EQ(settings->GetDefaultMobileQuality(), 2);
    EXPECT_EQ(settings->GetCurrentIndex(), 3);
    const struct
    {
        const char* name;
        int pixelLights, shadows, resolution, projection, cascades;
        float distance;
        int blendWeights, textureQuality, aniso, antiAliasing, vSync;
        bool softParticles, softVegetation;
    } rows[] = {
        {"Fastest", 0, 0, 0, 1, 1, 15, 1, 1, 0, 0, 0, false, false},
        {"Fast", 0, 0, 0, 1, 1, 20, 2, 0, 0, 0, 0, false, false},
        {"Simple", 1, 1, 0, 1, 1, 20, 2, 0, 1, 0, 0, false, false},
        {"Good", 2, 2, 1, 1, 2, 40, 2, 0, 1, 0, 1, false, true},
        {"Beautiful", 3, 2, 2, 1, 2, 70, 4, 0, 2, 2, 1, true, true},
        {"Fantastic", 4, 2, 2, 1, 4, 150, 4, 0, 2, 2, 1, true, true},
    };
    // Runs over the engine's level count, so the table above needs a row for every level, in the
    // same order.
    for (int i = 0; i < QualitySettings::kLevelCount; i++)
    {
        const auto& row = rows[i];
        const QualitySetting& level = settings->GetLevel(i);
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(QualitySettings::GetLevelName(i), row.name);
        EXPECT_EQ(level.pixelLightCount, row.pixelLights);
        EXPECT_EQ(level.shadows, row.shadows);
        EXPECT_EQ(level.shadowResolution, row.resolution);
        EXPECT_EQ(level.shadowProjection, row.projection);
        EXPECT_EQ(level.shadowCascades, row.cascades);
        // Exact comparison is fine: these whole numbers have exact float forms.
        EXPECT_EQ(level.shadowDistance, row.distance);
        EXPECT_EQ(level.blendWeights, row.blendWeights);
        EXPECT_EQ(level.textureQuality, row.textureQuality);
        EXPECT_EQ(level.anisotropicTextures, row.aniso);
        EXPECT_EQ(level.antiAliasing, row.antiAliasing);
        EXPECT_EQ(level.vSyncCount, row.vSync);
        EXPECT_EQ(level.softParticles, row.softParticles);
        EXPECT_EQ(level.softVegetation, row.softVegetation);
    }
    // Changes are undone by Reset.
    settings->GetLevel(0).shadowDistance = 1;
    settings->Reset();
    EXPECT_EQ(settings->GetLevel(0).shadowDistance, 15.0f);
}

TEST(QualitySettingsTests, LevelFieldsAreClampedAfterLoad)
{
    RecordingQualityHost host;
    Made<QualitySettings> written;
    // A reference into the writing object, so each case alters the same level and the next write
    // picks it up.
    QualitySetting& level = written->GetLevel(4);
    // Anti-aliasing goes down to the nearest of 0, 2, 4, 8; cascades and blend weights to the
    // nearest of 1, 2, 4. So 3 gives 2, 2, 2, and 7 gives 4, 4, 4. Values below the range rise to
    // its lowest step.
    const struct
    {
        int stored, antiAliasing, cascades, blendWeights;
    } cases[] = {
        {-3, 0, 1, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {2, 2, 2, 2}, {3, 2, 2, 2},
        {4, 4, 4, 4},  {6, 4, 4, 4}, {7, 4, 4, 4}, {8, 8, 4, 4}, {100, 8, 4, 4},
    };
    for (const auto& c : cases)
    {
        level.antiAliasing = c.stored;
        level.shadowCascades = c.stored;
        level.blendWeights = c.stored;
        // Stored with the sign turned, because only negative input is limited here: the case -3
        // stores 3 and keeps it, while 4 stores -4 and loads as 0.
        level.pixelLightCount = -c.stored;
        level.shadows = c.stored;
        level.shadowProjection = c.stored;
        level.shadowDistance = float(-c.stored);
        level.vSyncCount = c.stored;
        level.textureQuality = c.stored;
        Made<QualitySettings> read;
        CopyThroughStream(*written, *read);
        read->AfterLoad(0);
        const QualitySetting& got = read->GetLevel(4);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(got.antiAliasing, c.antiAliasing);
        EXPECT_EQ(got.shadowCascades, c.cascades);
        EXPECT_EQ(got.blendWeights, c.blendWeights);
        EXPECT_EQ(got.pixelLightCount, std::max(-c.stored, 0));
        EXPECT_EQ(got.shadows, std::clamp(c.stored, 0, 2));
        EXPECT_EQ(got.shadowProjection, std::clamp(c.stored, 0, 1));
        EXPECT_EQ(got.shadowDistance, std::max(float(-c.stored), 0.0f));
        EXPECT_EQ(got.vSyncCount, std::clamp(c.stored, 0, 2));
        EXPECT_EQ(got.textureQuality, std::clamp(c.stored, 0, 3));
    }
}

TEST(QualitySettingsTests, AfterLoadTakesTheLevelFromThePreference)
{
    RecordingQualityHost host;
    // A stored preference wins over the index in the data; without one the data's index is used.
    // Both are clamped to 0 to 5, so a preference of 9 and a data index of 17 each end at 5.
    const struct
    {
        bool hasStored;
        int stored, storedCurrent, expected;
    } cases[] = {
        {true, 9, 3, 5}, {true, -2, 3, 0}, {true, 1, 3, 1}, {false, 0, 4, 4}, {false, 0, 17, 5},
    };
    for (const auto& c : cases)
    {
        host.hasStored = c.hasStored;
        host.stored = c.stored;
        Made<QualitySettings> settings;
        Made<QualitySettings> written;
        // No default level has a texture quality of 2 or an anisotropic mode of 3, so these values
        // reaching the host show which level was applied.
        written->GetLevel(c.expected).textureQuality = 2;
        written->GetLevel(c.expected).anisotropicTextures = 3;
        std::vector<uint8_t> bytes = WriteFixtureBytes(*written);
        // Patches the low byte of the int at offset 12. The default there is 3, so its other three
        // bytes are zero and the patched int equals the case's value.
        bytes[12] = uint8_t(c.storedCurrent); // "m_EditorQuality", the fourth int
        ReadFixtureBytes(*settings, bytes);
        settings->AfterLoad(0);
        EXPECT_EQ(settings->GetCurrentIndex(), c.expected) << c.stored;
        EXPECT_EQ(host.anisotropic, 3);
        EXPECT_EQ(host.textureLimit, 2);
        EXPECT_TRUE(host.reloaded);
    }
}

TEST(QualitySettingsTests, ChangingLevelsStoresThePreferenceAndRefreshesOnlyWhenNeeded)
{
    RecordingQualityHost host;
    Made<QualitySettings> settings;
    // A refresh needs both the expensive flag and a difference in anti-aliasing or vSync between
    // the two levels. Levels 0 to 2 have zero for both, so moving among them never asks for one.
    const struct
    {
        int from, to;
        bool expensive;
        int expectedIndex, refreshes;
    } cases[] = {
        {3, 4, true, 4, 1},  // anti-aliasing 0 -> 2
        {3, 4, false, 4, 0},
        {0, 1, true, 1, 0},  // neither anti-aliasing nor vSync differ
        {1, 2, true, 2, 0},
        {2, 3, true, 3, 1},  // vSync 0 -> 1
        {5, 9, true, 5, 0},  // clamped to the current level: nothing
        {2, -4, true, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Moves to the starting level first. This may store a preference itself, so the recorder
        // is cleared afterwards, before the change under test.
        settings->SetCurrentIndex(c.from, false);
        host.hasStored = false;
        host.refreshes = 0;
        settings->SetCurrentIndex(c.to, c.expensive);
        // Labels a failure with both indices, 3 to 4 as 34; the negative target gives 16.
        SCOPED_TRACE(c.from * 10 + c.to);
        EXPECT_EQ(settings->GetCurrentIndex(), c.expectedIndex);
        EXPECT_EQ(host.refreshes, c.refreshes);
        // The preference is written only if the clamped index differs from the start: 5 to 9 stays
        // at 5 and writes nothing.
        EXPECT_EQ(host.hasStored, c.from != c.expectedIndex);
        if (host.hasStored)
        {
            EXPECT_EQ(host.storedKey, "KorvuGraphicsQuality");
            EXPECT_EQ(host.stored, c.expectedIndex);
        }
    }
    // After a level load: texture switches only.
    host.refreshes = 0;
    host.textureLimit = -1;
    // The last case left level 0 current, whose texture quality is 1. The recorded limit was reset
    // to -1 just before, so the match proves that the call reached the host.
    settings->ApplySettings(-1, true);
    EXPECT_EQ(host.refreshes, 0);
    EXPECT_EQ(host.textureLimit, settings->GetCurrent().textureQuality);
}

TEST(QualitySettingsTests, SettersOfTheCurrentLevelClampAndRefreshOnChange)
{
    RecordingQualityHost host;
    Made<QualitySettings> settings;
    settings->SetCurrentIndex(1, false);
    // Stays bound to level 1 for the whole test, because the current index is not changed again.
    const QualitySetting& current = settings->GetCurrent();

    settings->SetPixelLightCount(-5);
    // Unlike this setter, loading raises a negative count to 0.
    EXPECT_EQ(current.pixelLightCount, -5); // stored unchecked
    const struct
    {
        // The same steps as after loading: 3 gives two cascades and 9 gives four, while the
        // projection stops at 1.
        int given, projection, cascades;
    } cases[] = {{-7, 0, 1}, {0, 0, 1}, {1, 1, 1}, {3, 1, 2}, {9, 1, 4}};
    for (const auto& c : cases)
    {
        settings->SetShadowProjection(c.given);
        settings->SetShadowCascades(c.given);
        EXPECT_EQ(current.shadowProjection, c.projection) << c.given;
        EXPECT_EQ(current.shadowCascades, c.cascades) << c.given;
    }
    settings->SetShadowDistance(-1.0f);
    EXPECT_EQ(current.shadowDistance, 0.0f);
    settings->SetShadowDistance(33.5f);
    // The free function looks up the manager slot and answers 0 when it is empty, although the
    // object already holds 33.5.
    EXPECT_EQ(GetShadowDistance(), 0.0f); // no manager in slot 13
    SetManagerSlot(kQualitySettingsSlot, settings.get());
    EXPECT_EQ(GetShadowDistance(), 33.5f);
    settings->SetSoftVegetation(true);
    EXPECT_TRUE(current.softVegetation);

    // Level 1 starts with anti-aliasing and vSync at 0, so the first call to each setter is a real
    // change.
    host.refreshes = 0;
    settings->SetAntiAliasing(6);
    EXPECT_EQ(current.antiAliasing, 4);
    EXPECT_EQ(host.refreshes, 1);
    // The 6 given before was stored as 4, so giving 4 now changes nothing and the count stays.
    settings->SetAntiAliasing(4);
    EXPECT_EQ(host.refreshes, 1); // unchanged value: nothing
    settings->SetVSyncCount(7);
    EXPECT_EQ(current.vSyncCount, 2);
    EXPECT_EQ(host.refreshes, 2);
    settings->SetVSyncCount(2);
    EXPECT_EQ(host.refreshes, 2);
}

TEST(QualitySettingsTests, StoredLayoutAndTypeTree)
{
    Made<QualitySettings> written;
    // The default distance here is 150 and level 0 has no soft vegetation, so both values differ
    // from what a new object holds.
    written->GetLevel(5).shadowDistance = 99.0f;
    written->GetLevel(0).softVegetation = true;
    // Four ints, then six levels of 12 words (two bools padded to a word, vSync after them).
    std::vector<uint8_t> bytes = WriteFixtureBytes(*written);
    // A level has 13 fields: eleven of four bytes and two bools sharing one padded word, so 12
    // words or 48 bytes. The total is 304.
    EXPECT_EQ(bytes.size(), 16u + 6u * 48u);

    Made<QualitySettings> read;
    // Set to a third value, so the 99 found later can only come from the bytes.
    read->GetLevel(5).shadowDistance = 1.0f;
    ASSERT_EQ(ReadFixtureBytes(*read, bytes), int64_t(bytes.size()));
    EXPECT_EQ(read->GetLevel(5).shadowDistance, 99.0f);
    EXPECT_TRUE(read->GetLevel(0).softVegetation);
    EXPECT_EQ(WriteFixtureBytes(*read), bytes);

    TypeTree tree = GenerateFixtureTypeTree(*written, "QualitySettings");
    EXPECT_EQ(tree.m_Version, 3);
    // Each level is stored under its display name, so renaming a level also changes the stored
    // layout.
    EXPECT_EQ(ChildNames(tree),
              (std::vector<std::string>{"m_DefaultStandaloneQuality", "m_DefaultWebPlayerQuality", "m_DefaultMobileQuality",
                                        "m_EditorQuality", "Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"}));
    const TypeTree* good = FindTypeTreeNodeByPath(tree, "Good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->m_Type, "QualitySetting");
    EXPECT_EQ(good->m_Version, 2);
    EXPECT_TRUE(good->m_MetaFlag & 0x800);
    EXPECT_EQ(ChildNames(*good),
              (std::vector<std::string>{"pixelLightCount", "shadows", "shadowResolution", "shadowProjection",
                                        "shadowCascades", "shadowDistance", "blendWeights", "textureQuality",
                                        "anisotropicTextures", "antiAliasing", "softParticles", "softVegetation",
                                        "vSyncCount"}));
    // Both bits of the mask are set on this field, the second of the two bools; the shadows field
    // below has 0x800 without the low bit.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "Good.softVegetation")->m_MetaFlag & 0x801u, 0x801u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "Good.shadows")->m_MetaFlag & 0x801u, 0x800u);
}
