#include "Tests/Player/PlayerTestGame.h"

#include <stdlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Core/CoreTestSupport.h"

std::vector<std::string>& PlayerEvents()
{
    // A local static is built on first use, so callers do not depend on the order in which globals
    // are initialised.
    static std::vector<std::string> events;
    return events;
}

void RecordPlayerEvent(const char* what)
{
    PlayerEvents().push_back(what);
}

// Holds the label of the recorder that cancels a quit. It is shared by all recorders and outlives
// a test, so TearDown clears it.
std::string PlayerTestRecorder::s_QuitCanceller;

template<class TransferFunction>
void PlayerTestRecorder::Transfer(TransferFunction& transfer)
{
    // The base fields come first, then the label, which is how a recorder loaded from a level file
    // gets its name back.
    Super::Transfer(transfer);
    transfer.Transfer(m_Label, "m_Label");
}
IMPLEMENT_OBJECT_SERIALIZE(PlayerTestRecorder)

void PlayerTestRecorder::RegisterForUpdates()
{
    // One node per list lets the same recorder sit in all three lists at once.
    GetUpdateList().AddBehaviour(m_UpdateNode, 0);
    GetFixedUpdateList().AddBehaviour(m_FixedUpdateNode, 0);
    GetLateUpdateList().AddBehaviour(m_LateUpdateNode, 0);
}

void PlayerTestRecorder::UnregisterFromUpdates()
{
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_FixedUpdateNode);
    BehaviourUpdateList::RemoveBehaviour(m_LateUpdateNode);
}

// Static script calls go into the same list as the recorder events, so a test can check their
// order against each other.
void RecordingScripting::CallStaticMethod(const char* className, const char* methodName)
{
    PlayerEvents().push_back(std::string("scripting.") + className + "." + methodName);
}

namespace
{
PlayerTestRecorder& Recorder(Object* receiver)
{
    // The cast is unchecked. It holds because these handlers are registered for the recorder's
    // class ID alone.
    return *static_cast<PlayerTestRecorder*>(receiver);
}

void OnLevelWasLoaded(Object* receiver, int, const MessagePayload& payload)
{
    Recorder(receiver).Record(".OnLevelWasLoaded " + std::to_string(payload.GetInt()));
}

void OnApplicationQuit(Object* receiver, int, const MessagePayload&)
{
    PlayerTestRecorder& recorder = Recorder(receiver);
    // Recorded before the cancel check, so a cancelled quit still counts as an event.
    recorder.Record(".OnApplicationQuit");
    // A script cancels by clearing the quit flag while the message is being delivered.
    if (recorder.m_Label == PlayerTestRecorder::s_QuitCanceller)
        GetEngineServices().input->SetShouldQuit(false);
}

void OnApplicationPause(Object* receiver, int, const MessagePayload& payload)
{
    Recorder(receiver).Record(payload.GetBool() ? ".OnApplicationPause true" : ".OnApplicationPause false");
}

void OnApplicationFocus(Object* receiver, int, const MessagePayload& payload)
{
    Recorder(receiver).Record(payload.GetBool() ? ".OnApplicationFocus true" : ".OnApplicationFocus false");
}

// Passed as a callback when the class is registered. It ties each message to its handler together
// with the parameter type the message declares.
void InitializeRecorderClass()
{
    MessageHandler& handler = GetMessageHandler();
    const int id = PlayerTestRecorder::kClassID;
    handler.RegisterMessageCallback(id, kOnLevelWasLoaded, &OnLevelWasLoaded, kOnLevelWasLoaded.parameterClassID);
    handler.RegisterMessageCallback(id, kOnApplicationQuit, &OnApplicationQuit, kOnApplicationQuit.parameterClassID);
    handler.RegisterMessageCallback(id, kOnApplicationPause, &OnApplicationPause, kOnApplicationPause.parameterClassID);
    handler.RegisterMessageCallback(id, kOnApplicationFocus, &OnApplicationFocus, kOnApplicationFocus.parameterClassID);
}

// Time in seconds as the engine sees it. It stands still unless a test or TestSleep moves it,
// which keeps frame times repeatable.
double gTestClock = 0.0;
double TestClock()
{
    return gTestClock;
}
void TestSleep(double seconds)
{
    // Moves the clock instead of waiting, so code that sleeps towards a target time gets there
    // without real delay.
    gTestClock += seconds;
}

template<class T>
T* Make()
{
    // The object comes back as its base type; the cast is right because T's own class ID was asked
    // for.
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    object->Reset();
    return object;
}

// Each label becomes a game object with a transform and a recorder, added to the writer.
void AddLevelObjects(const TestLevel& level, GameFileWriter& writer, std::vector<Object*>& made)
{
    for (const std::string& label : level)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(label.c_str());
        Transform* transform = Make<Transform>();
        PlayerTestRecorder* recorder = Make<PlayerTestRecorder>();
        // The label serves as both object name and recorder label, so events such as "A.Update"
        // can be matched to the object "A".
        recorder->m_Label = label;
        gameObject->AddComponentInternal(transform);
        gameObject->AddComponentInternal(recorder);
        gameObject->SetActiveFlag(true);
        writer.Add(*gameObject);
        writer.Add(*transform);
        writer.Add(*recorder);
        // Only the game object is listed for DestroyMade; its components are attached to it.
        made.push_back(gameObject);
    }
}

// Each material with its shader, added to the writer; both go into made.
void AddMaterials(const std::vector<TestMaterial>& materials, GameFileWriter& writer, std::vector<Object*>& made)
{
    for (const TestMaterial& description : materials)
    {
        Shader* shader = Make<Shader>();
        shader->SetScriptWithFlag(description.shaderText, true); // stored as text, not parsed here
        Material* material = Make<Material>();
        material->SetName(description.name.c_str());
        material->SetShader(shader);
        // Colours go straight into the saved properties under their names, since the shader text
        // has not been parsed here.
        for (const auto& [name, color] : description.colors)
            material->GetSavedProperties().m_Colors[FastPropertyName(name.c_str())] = color;
        writer.Add(*shader);
        writer.Add(*material);
        // The material is listed before its shader, so the clean-up deletes the user before the
        // thing it points to.
        made.push_back(material);
        made.push_back(shader);
    }
}

void DestroyMade(std::vector<Object*>& made)
{
    for (Object* object : made)
        DestroyObjectImmediately(object);
    // Emptying the list lets the caller reuse it for the next level without destroying anything
    // twice.
    made.clear();
}
}

void EnsurePlayerTestClasses()
{
    // Registration happens once per process, however many games are written.
    static bool done = false;
    if (done)
        return;
    RegisterClassCallbacks(PlayerTestRecorder::kClassID, &RegisterClassOfType<PlayerTestRecorder>,
                           &InitializeRecorderClass, nullptr);
    RegisterClassCallbacks(PlayerTestManager::kClassID, &RegisterClassOfType<PlayerTestManager>, nullptr, nullptr);
    EnsureSerializedFileTestClasses();
    // Message IDs are set up only if the handler has none yet, since other test code may have done
    // it already.
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    done = true;
}

// Returns the new folder, or an empty string when a step fails. The caller has to delete the
// folder.
std::string WriteTestGame(const TestGameOptions& options)
{
    EnsurePlayerTestClasses();
    std::string folder = MakeTemporaryFolder("korvu_game");
    if (folder.empty())
        return std::string();

    std::vector<Object*> made;
    GameFileWriter mainData;
    BuildSettings* build = Make<BuildSettings>();
    for (size_t i = 0; i < options.levels.size(); i++)
        build->levels.push_back("Assets/Level" + std::to_string(i) + ".korvu");
    build->m_Version = options.version;
    // Each manager is added under its slot number plus one. Without player settings, the build
    // settings take the ID the player settings would have had, and their own stays free.
    if (options.storePlayerSettings)
    {
        mainData.Add(*Make<PlayerSettings>(), kPlayerSettingsSlot + 1);
        mainData.Add(*build, kBuildSettingsSlot + 1);
    }
    else
        mainData.Add(*build, kPlayerSettingsSlot + 1);
    mainData.Add(*Make<InputManager>(), kInputManagerSlot + 1);
    mainData.Add(*Make<TimeManager>(), kTimeManagerSlot + 1);
    mainData.Add(*Make<QualitySettings>(), kQualitySettingsSlot + 1);
    mainData.Add(*Make<RenderManager>(), kRenderManagerSlot + 1);
    std::vector<Object*> managers;
    // Finds every manager alive, not just those made above, and all of them are deleted below. The
    // game must therefore be written before the engine has managers of its own, as StartGame does.
    Object::FindAllDerivedObjectPointers(ClassID::GameManager, &managers);
    // The first level's scene objects follow the managers in path-ID order.
    if (!options.levels.empty())
        AddLevelObjects(options.levels[0], mainData, made);
    // Kept apart from the scene objects because these are freed with DeleteObject, not through
    // DestroyMade.
    std::vector<Object*> assets;
    AddMaterials(options.materials, mainData, assets);
    bool ok = mainData.Write(folder + "/mainData");
    DestroyMade(made);
    for (Object* asset : assets)
        Object::DeleteObject(asset);
    for (Object* manager : managers)
        Object::DeleteObject(manager);

    // Level 0 is already in mainData, so file numbers lag by one: level 1 goes to "level0" and
    // level 2 to "level1". The first failed write ends the loop.
    for (size_t i = 1; i < options.levels.size() && ok; i++)
    {
        GameFileWriter level;
        AddLevelObjects(options.levels[i], level, made);
        ok = level.Write(folder + "/level" + std::to_string(i - 1));
        DestroyMade(made);
    }
    return ok ? folder : std::string();
}

void UseTestClock()
{
    // A fixed starting value gives each run the same times.
    gTestClock = 1.0;
    TimeManager::SetRealTimeFunctions(&TestClock, &TestSleep);
}

void AdvanceTestClock(double seconds)
{
    gTestClock += seconds;
}

bool StartTestPlayer(const std::string& folder)
{
    // The clock is replaced before the engine starts, so no start-up step reads real time.
    UseTestClock();
    if (!PlayerInitEngineNoGraphics(folder, folder) || !PlayerInitEngineGraphics(0))
        return false;
    LoadFirstLevel();
    return true;
}

void RecordingServices::Install(bool withInput)
{
    // The entries are matched by position and point at this object's members, so it must outlive
    // their use. Without withInput the input entry is null, which StartGame uses when a test wants
    // the loaded input manager.
    SetEngineServices(EngineServices{&graphics, &textures, &shaders, &rendering, &meshes, &gui, &animation, &audio,
                                     &scripting, &screen, withInput ? &input : nullptr, &screenshots, nullptr, nullptr, &procedural});
}

void PlayerGameTest::SetUp()
{
    // One flag serves every fixture derived from this class, so only the first of their tests in a
    // process runs.
    static bool engineUsed = false;
    if (engineUsed)
        GTEST_SKIP() << "the engine runs once per process; run this test on its own";
    engineUsed = true;
}

void PlayerGameTest::StartGame(TestGameOptions options)
{
    // The options are taken by value so that defaults can be filled in: three levels with one
    // recorder each.
    if (options.levels.empty())
        options.levels = {{"A"}, {"B"}, {"C"}};
    m_Folder = WriteTestGame(options);
    ASSERT_FALSE(m_Folder.empty());
    // Installed before the start, so calls made during initialisation already reach the recorders.
    m_Services.Install();
    ASSERT_TRUE(StartTestPlayer(m_Folder));
    // The loaded input manager installed itself as the input service; the recorder takes over again
    // unless the test wants the real one.
    m_Services.Install(!options.loadedInputService);
    // Drops the start-up events, so a test counts only what it causes itself.
    PlayerEvents().clear();
}

void PlayerGameTest::TearDown()
{
    // Cleared first, so that no recorder cancels the quit below.
    PlayerTestRecorder::s_QuitCanceller.clear();
    // This also runs after a skipped or failed start, when there may be no engine to quit.
    if (GetPersistentManagerPtr() != nullptr)
        PlayerQuit(true, true);
    ResetPlayerState();
    if (!m_Folder.empty())
        DeletePath(m_Folder);
    // Quitting records events too, so the list is emptied after it.
    PlayerEvents().clear();
}

std::string PlayerGameTest::MakeGameFolderInputs(const char* prefix)
{
    m_Folder = MakeTemporaryFolder(prefix);
    const std::string inputs = m_Folder + "/inputs";
    // The chain stops at the first step that fails. The sizes 8 and 7 are the text lengths without
    // a terminator.
    if (m_Folder.empty() || !CreateDirectoryIfMissing(inputs) ||
        !WriteBytesToFile("assembly", 8, inputs + "/KorvuEngine.dll") ||
        !WriteBytesToFile("runtime", 7, inputs + "/libshim.so"))
        return std::string();
    return inputs;
}

void PlayerGameTest::Frame(bool batchMode)
{
    // Time has to move by hand before each frame, since the test clock does not run on its own.
    AdvanceTestClock(TimeManager::kDefaultFixedTimestep);
    PlayerLoop(batchMode, true);
}

int PlayerGameTest::CountEvents(const std::string& event) const
{
    // Compares whole strings, so text such as "true" or a level number has to be part of the event
    // asked for.
    return int(std::count(PlayerEvents().begin(), PlayerEvents().end(), event));
}

std::vector<std::string> GameObjectNames()
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::GameObject, &objects);
    std::vector<std::string> names;
    for (Object* object : objects)
        names.push_back(object->GetName());
    // Sorted so that tests do not depend on the order in which objects are found. Equal names are
    // kept.
    std::sort(names.begin(), names.end());
    return names;
}

GameObject* FindGameObject(const std::string& name)
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::GameObject, &objects);
    // Returns the first match, so a name used twice gives whichever object is found first.
    for (Object* object : objects)
        if (name == object->GetName())
            return static_cast<GameObject*>(object);
    return nullptr;
}
