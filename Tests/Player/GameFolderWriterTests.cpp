/*
 * Writes game folders and single files from option structures, then either starts the player on
 * them or checks that the writer refuses bad input. In the tests that start the player, options
 * pass through WriteGameFolder to disk, StartTestPlayer loads them, and the result is read back
 * through managers and by object name. The refusal tests need no running player: they look at the
 * return value, the recorded log and which files exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
// Gives null when no object has the name, so a missing object can be asserted on like a missing
// component.
Transform* FindTransform(const std::string& name)
{
    GameObject* gameObject = FindGameObject(name);
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}

// Reports no failure of its own; a caller sees only the text it gets back.
std::string Read(const std::string& path)
{
    std::string data;
    ReadStringFromFile(data, path);
    return data;
}
}

TEST_F(PlayerGameTest, AWrittenGameFolderStartsWithItsSettingsHierarchyAndLevels)
{
    EnsurePlayerTestClasses();
    const std::string inputs = MakeGameFolderInputs("korvu_game_folder");
    ASSERT_FALSE(inputs.empty());

    GameFolderOptions options;
    options.productName = "Folder Test";
    options.companyName = "Test Company";
    options.runInBackground = true;
    // The number after a name is the parent's index within the same level, and -1 means no parent:
    // Child names 0, which is Root, and Grandchild names 1, which is Child. Other leaves it out
    // and becomes a root too.
    options.levels = {{{"Root", -1, Vector3f(1, 2, 3)}, {"Child", 0, Vector3f(0, 1, 0)}, {"Grandchild", 1}, {"Other"}},
                      {{"Second"}}};
    const std::string data = m_Folder + "/Game/Game_Data";
    ASSERT_TRUE(WriteGameFolder(data, options, inputs, inputs + "/libshim.so"));
    EXPECT_EQ(Read(data + "/Managed/KorvuEngine.dll"), "assembly");
    EXPECT_EQ(Read(data + "/Mono/mono.dll"), "runtime");
    for (const char* file : {"mainData", "level0", "sharedassets0.assets", "sharedassets1.assets"})
        EXPECT_TRUE(FileExists(data + "/" + file)) << file;
    // The first level lives in "mainData", so the numbered files lag by one: level index 1 is
    // stored in "level0", and two levels produce no "level1".
    EXPECT_FALSE(FileExists(data + "/level1"));

    m_Services.Install();
    ASSERT_TRUE(StartTestPlayer(data));
    m_Services.Install();

    PlayerSettings* settings = static_cast<PlayerSettings*>(GetManagerBySlot(kPlayerSettingsSlot));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetProductName(), "Folder Test");
    EXPECT_EQ(settings->GetCompanyName(), "Test Company");
    EXPECT_TRUE(settings->GetRunInBackground());
    EXPECT_EQ(settings->GetDisplayResolutionDialog(), 0);
    EXPECT_EQ(GetBuildSettings().GetLevelCount(), 2);
    ASSERT_NE(GetManagerBySlot(kMonoManagerSlot), nullptr);
    EXPECT_EQ(static_cast<MonoManager*>(GetManagerBySlot(kMonoManagerSlot))->GetAssemblyNames(),
              std::vector<std::string>{"KorvuEngine.dll"});

    // The first level, from "mainData", with its hierarchy and poses.
    EXPECT_EQ(GetLoadedLevel(), 0);
    // The expected names are in alphabetical order, not in the order they were written.
    EXPECT_EQ(GameObjectNames(), (std::vector<std::string>{"Child", "Grandchild", "Other", "Root"}));
    Transform* root = FindTransform("Root");
    Transform* child = FindTransform("Child");
    Transform* grandchild = FindTransform("Grandchild");
    ASSERT_TRUE(root && child && grandchild);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(child->GetParent(), root);
    EXPECT_EQ(grandchild->GetParent(), child);
    EXPECT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(FindTransform("Other")->GetParent(), nullptr);
    // This is the world position: Root's (1, 2, 3) plus Child's local (0, 1, 0) gives (1, 3, 3).
    EXPECT_EQ(child->GetPosition(), Vector3f(1, 3, 3));

    // The second level replaces the first.
    AsyncOperation* operation = LoadLevelAsyncByNameOrIndex("Level1", -1, false, false);
    ASSERT_NE(operation, nullptr);
    // The load advances while frames run, and the short sleep leaves time for work on other
    // threads. The bound of 4000 rounds at 5 ms each means about 20 seconds of sleeping, after
    // which a stuck load fails the IsDone check instead of hanging the test.
    for (int i = 0; i < 4000 && IsLoadingLevel(); i++)
    {
        Frame();
        Thread::Sleep(0.005);
    }
    EXPECT_TRUE(operation->IsDone());
    // Gives up the caller's reference, so the operation must not be used after this line.
    operation->Release();
    EXPECT_EQ(GetLoadedLevel(), 1);
    EXPECT_EQ(GameObjectNames(), std::vector<std::string>{"Second"});
}

TEST_F(PlayerGameTest, AWrittenGamesAudioSourcePlaysItsClipWhenTheLevelStarts)
{
    EnsurePlayerTestClasses();
    const std::string inputs = MakeGameFolderInputs("korvu_game_folder");
    ASSERT_FALSE(inputs.empty());

    GameFolderAudioSource sound;
    sound.frequency = 22050;
    sound.volume = 0.5f;
    // A period of 50 samples at 22050 samples per second gives the 441 Hz, and 11025 samples at
    // that rate last half a second.
    for (int i = 0; i < 11025; i++)
        sound.samples.push_back(int16_t(i % 50 < 25 ? 16000 : -16000)); // 441 Hz square, 0.5 s
    GameFolderOptions options;
    options.levels = {{{"Ears"}, {"Speaker", -1, Vector3f(0, 0, 2)}}};
    // The second index follows the order of the level's list above: 0 is Ears, 1 is Speaker.
    options.levels[0][0].audioListener = true;
    options.levels[0][1].audioSource = sound;
    const std::string data = m_Folder + "/Game/Game_Data";
    ASSERT_TRUE(WriteGameFolder(data, options, inputs, inputs + "/libshim.so"));

    // The output type has to be set before the start, which creates the FMOD system. The default
    // is shared by the whole process, so it is put back before the start's result is asserted;
    // otherwise a failed start would leave the buffer output in place for later tests.
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
    m_Services.Install();
    const bool started = StartTestPlayer(data);
    m_Services.Install();
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    ASSERT_TRUE(started);
    AudioManager* manager = GetAudioManagerPtr();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetFMODSystem(), nullptr);
    GameObject* speaker = FindGameObject("Speaker");
    GameObject* ears = FindGameObject("Ears");
    ASSERT_TRUE(speaker && ears);
    AudioSource* source = speaker->GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(manager->GetCurrentListener(), ears->GetComponent<AudioListener>());
    AudioClip* clip = source->GetAudioClip();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetFrequency(), 22050);
    EXPECT_EQ(clip->GetSampleCount(), 11025u);
    // A clip that is not 3D is not weakened by the speaker's distance of 2, which the peak
    // computed below relies on.
    EXPECT_FALSE(clip->Is3D());
    EXPECT_EQ(source->GetVolume(), 0.5f);

    // Played on awake: the manager's update gives it its start, and the mix carries the square.
    Frame();
    manager->Update();
    EXPECT_TRUE(source->IsPlaying());
    // Room for 4800 sample frames of two interleaved channels.
    std::vector<float> mix(4800 * 2);
    manager->GetFMODSystem()->readBufferOutput(mix.data(), 4800);
    float peak = 0;
    for (float v : mix)
        peak = std::max(peak, std::fabs(v));
    // The 16-bit amplitude scaled to floats and halved by the source's volume: 0.5 * 16000 / 32768
    // is about 0.244, so a peak between roughly 0.224 and 0.264 passes.
    EXPECT_NEAR(peak, 0.5f * 16000.0f / 32768.0f, 0.02f);
}

TEST(GameFolderWriterTest, RefusesAParentThatDoesNotComeFirstAndMissingManagedFiles)
{
    EnsurePlayerTestClasses();
    std::string folder = MakeTemporaryFolder("korvu_game_folder");
    ASSERT_FALSE(folder.empty());
    // One byte is enough, because the file only has to exist to be copied. The first case also
    // passes it as the runtime library, which leaves the parent index as the only error.
    ASSERT_TRUE(WriteBytesToFile("x", 1, folder + "/KorvuEngine.dll"));
    LogRecorder log;

    GameFolderOptions options;
    // A sits at index 0 and names index 1, which is B. A parent must have a lower index than its
    // child.
    options.levels = {{{"A", 1}, {"B"}}};
    EXPECT_FALSE(WriteGameFolder(folder + "/Bad_Data", options, folder, folder + "/KorvuEngine.dll"));
    EXPECT_EQ(log.Count("Game object 'A' names parent 1, which does not come before it"), 1);

    // Generated levels; the runtime library is missing.
    options = GameFolderOptions();
    options.levelCount = 3;
    EXPECT_FALSE(WriteGameFolder(folder + "/Game_Data", options, folder, folder + "/missing.so"));
    EXPECT_EQ(log.Count("Could not copy"), 1);
    // Three levels become "mainData", "level0" and "level1". They are written before the library
    // copy fails, so they remain on disk although the call returns false.
    EXPECT_TRUE(FileExists(folder + "/Game_Data/level1"));
    EXPECT_FALSE(FileExists(folder + "/Game_Data/level2"));
    // Neither failed call may leave behind the game objects it built for writing.
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID::GameObject, nullptr), 0);
    DeletePath(folder);
}

// The script mapper of a game with terrain shaders names the built-in resource file's shaders: each
// name finds a shader of that name.
TEST_F(PlayerGameTest, AWrittenGamesScriptMapperFindsTheBuiltinTerrainShaders)
{
    EnsurePlayerTestClasses();
    const std::string inputs = MakeGameFolderInputs("korvu_game_folder");
    ASSERT_FALSE(inputs.empty());
    GameFolderOptions options;
    options.levels = {{{"Ground"}}};
    options.terrainShaders = true;
    const std::string data = m_Folder + "/Game/Game_Data";
    ASSERT_TRUE(WriteGameFolder(data, options, inputs, inputs + "/libshim.so"));
    m_Services.Install();
    ASSERT_TRUE(StartTestPlayer(data));
    m_Services.Install();

    ScriptMapper* mapper = GetScriptMapper();
    ASSERT_NE(mapper, nullptr);
    for (const char* name : {"Diffuse", "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
                             "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Hidden/TerrainEngine/BillboardTree",
                             "Hidden/TerrainEngine/Details/Vertexlit", "Hidden/TerrainEngine/Details/WavingDoublePass",
                             "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"})
    {
        Shader* shader = mapper->FindShader(name);
        ASSERT_NE(shader, nullptr) << name;
        // Comparing the name catches a lookup that answers with some other shader, which the null
        // check would let through.
        EXPECT_STREQ(shader->GetName(), name);
    }
}

TEST(GameFolderWriterTest, AFileRefusesTwoObjectsAtOnePathID)
{
    EnsurePlayerTestClasses();
    std::string folder = MakeTemporaryFolder("korvu_game_file");
    ASSERT_FALSE(folder.empty());
    GameObject* first = MakeFixtureObject<GameObject>();
    GameObject* second = MakeFixtureObject<GameObject>();
    LogRecorder log;
    GameFileWriter writer;
    writer.Add(*first);
    // The first object was added without an ID and took path ID 1, so asking for 1 here collides.
    writer.Add(*second, 1);
    EXPECT_FALSE(writer.Write(folder + "/file"));
    EXPECT_EQ(log.Count("Path ID 1 of the file is taken by another object"), 1);
    EXPECT_FALSE(FileExists(folder + "/file"));
    // The writer does not take ownership of the objects, so the test deletes both.
    Object::DeleteObject(first);
    Object::DeleteObject(second);
    DeletePath(folder);
}
