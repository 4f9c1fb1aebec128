// Asset bundles: loading a bundle from a web stream, its checks, loading its assets by name and
// type, unloading, the background creation from bytes and the stored layouts of the bundle object.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/CachingManagerInterface.h"
#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/Serialize/DeadlockWatchdog.h"
#include "Tests/Serialize/SafeBinaryReadTestSupport.h"

namespace
{
template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    object->Reset();
    return object;
}

TextAsset* MakeText(const char* name)
{
    TextAsset* text = Make<TextAsset>();
    text->SetName(name);
    text->SetScript(name);
    return text;
}

GameObject* MakeGameObjectWithTransform(const char* name, Transform*& transform)
{
    GameObject* gameObject = Make<GameObject>();
    gameObject->SetName(name);
    transform = Make<Transform>();
    gameObject->AddComponentInternal(transform);
    return gameObject;
}

AssetInfo Info(int32_t preloadIndex, int32_t preloadSize, Object* asset)
{
    AssetInfo info;
    info.preloadIndex = preloadIndex;
    info.preloadSize = preloadSize;
    info.asset = PPtr<Object>(asset);
    return info;
}

// Path IDs of the standard bundle file.
enum : LocalIdentifierInFile
{
    kBundlePath = 1,
    kHeroPath = 3,
    kHeroTransformPath = 4,
    kNotesTextPath = 5,
    kNotesObjectPath = 6,
    kDependencyPath = 7,
    kNotesTransformPath = 8,
};

// A host that records what the loader asks of it.
class RecordingHost : public AssetBundleHost
{
public:
    bool FindScriptClass(const AssetBundleScriptInfo& info, uint32_t& propertiesHash, std::string& fullName) override
    {
        auto found = hashes.find(info.className);
        if (found == hashes.end())
            return false;
        propertiesHash = found->second;
        fullName = info.nameSpace + "." + info.className;
        return true;
    }
    void KeepAcrossLevelLoads(Object& bundle) override { kept.push_back(bundle.GetInstanceID()); }

    std::map<std::string, uint32_t> hashes;
    std::vector<InstanceID> kept;
};

class FakeDownload : public AssetBundleDownload
{
public:
    bool IsReadyForUse() override { return ready; }
    void WaitForCompletion() override { waited = true; }
    int GetKind() override { return kind; }
    std::string GetURL() override { return url; }
    WebStream* GetWebStream() override { return stream; }
    AssetBundle* GetCachedAssetBundle() override { return cached; }

    bool ready = true;
    bool waited = false;
    int kind = 0;
    std::string url;
    WebStream* stream = nullptr;
    AssetBundle* cached = nullptr;
};

class AssetBundleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureSerializedFileTestClasses();
        if (GetMessageHandler().GetMessageCount() == 0)
            GetMessageHandler().InitializeMessageIDs();
        m_Folder = MakeTemporaryFolder("korvu_bundle");
        ASSERT_FALSE(m_Folder.empty());
        SetBaseFolder(m_Folder);
        Object::FindAllDerivedObjects(ClassID::Object, &m_ObjectsBefore);
        m_Manager = std::make_unique<StandalonePersistentManager>(2);
        SetAssetBundleHost(&m_Host);
    }

    void TearDown() override
    {
        for (WebStream* stream : m_Streams)
            stream->Release();
        DeletePreloadManager();
        SetAssetBundleHost(nullptr);
        DeleteObjectsMadeByTheTest();
        m_Manager.reset();
        DeletePath(m_Folder);
    }

    // Everything that came into memory during the test goes, so that the next test's file
    // instance IDs name nothing stale.
    void DeleteObjectsMadeByTheTest()
    {
        std::vector<InstanceID> now;
        Object::FindAllDerivedObjects(ClassID::Object, &now);
        std::set<InstanceID> before(m_ObjectsBefore.begin(), m_ObjectsBefore.end());
        LockInstanceIDMap();
        for (InstanceID id : now)
        {
            Object* object = Object::FindByInstanceID(id);
            if (!before.count(id) && object != nullptr && object->IsDerivedFrom(ClassID::GameObject))
                DeleteGameObjectAndComponents(static_cast<GameObject&>(*object));
        }
        for (InstanceID id : now)
        {
            if (!before.count(id))
                Object::DeleteObjectWithoutLock(Object::FindByInstanceID(id));
        }
        UnlockInstanceIDMap();
    }

    // The bytes of a serialized file holding the objects at their path IDs (references between them
    // kept); the objects are destroyed afterwards.
    std::vector<uint8_t> WriteFile(const std::vector<std::pair<Object*, LocalIdentifierInFile>>& objects)
    {
        GameFileWriter writer;
        std::vector<InstanceID> ids;
        for (const auto& [object, pathID] : objects)
        {
            writer.Add(*object, pathID);
            ids.push_back(object->GetInstanceID());
        }
        const std::string path = m_Folder + "/scratch";
        EXPECT_TRUE(writer.Write(path));
        std::string data;
        ReadStringFromFile(data, path);
        DeletePath(path);
        // Game objects go with their components, then whatever is left.
        LockInstanceIDMap();
        for (InstanceID id : ids)
        {
            Object* object = Object::FindByInstanceID(id);
            if (object != nullptr && object->IsDerivedFrom(ClassID::GameObject))
                DeleteGameObjectAndComponents(static_cast<GameObject&>(*object));
        }
        UnlockInstanceIDMap();
        for (InstanceID id : ids)
            Object::DeleteObject(Object::FindByInstanceID(id));
        return std::vector<uint8_t>(data.begin(), data.end());
    }

    // The standard bundle file: the bundle object, a game object "Hero" with a transform (the main
    // asset), the text "notes", a game object "Notes" filed under the same name before it, and a
    // text that both preload slices name. With the bundle object at path ID 2, a text takes 1.
    std::vector<uint8_t> StandardBundleFile(LocalIdentifierInFile bundlePath = kBundlePath,
                                            std::vector<AssetBundleScriptInfo> scripts = {})
    {
        std::vector<std::pair<Object*, LocalIdentifierInFile>> objects;
        if (bundlePath == 2)
            objects.emplace_back(MakeText("first"), 1);
        AssetBundle* bundle = Make<AssetBundle>();
        bundle->SetName("bundle");
        Transform* heroTransform = nullptr;
        Transform* notesTransform = nullptr;
        GameObject* hero = MakeGameObjectWithTransform("Hero", heroTransform);
        GameObject* notesObject = MakeGameObjectWithTransform("Notes", notesTransform);
        TextAsset* notes = MakeText("notes");
        TextAsset* dependency = MakeText("dependency");
        bundle->m_PreloadTable = {PPtr<Object>(dependency), PPtr<Object>(dependency)};
        bundle->m_Container.emplace("hero", Info(0, 1, hero));
        bundle->m_Container.emplace("notes", Info(1, 0, notesObject));
        bundle->m_Container.emplace("notes", Info(1, 1, notes));
        // A slice beyond the table is cut to it.
        bundle->m_Container.emplace("broken", Info(1, 1000, notes));
        bundle->m_MainAsset = Info(0, 1, hero);
        bundle->m_ScriptCompatibility = std::move(scripts);
        objects.insert(objects.end(), {{bundle, bundlePath},
                                       {hero, kHeroPath},
                                       {heroTransform, kHeroTransformPath},
                                       {notes, kNotesTextPath},
                                       {notesObject, kNotesObjectPath},
                                       {dependency, kDependencyPath},
                                       {notesTransform, kNotesTransformPath}});
        return WriteFile(objects);
    }

    // A file of one text asset and, when given, external references.
    std::vector<uint8_t> TextFile(const char* name, const std::vector<std::string>& references = {})
    {
        SerializedFileWriter writer;
        for (const std::string& reference : references)
        {
            ExternalReference entry;
            entry.pathName = reference;
            writer.externalReferences.push_back(entry);
        }
        TextAsset* text = MakeText(name);
        writer.AddObject(*text, 1);
        Object::DeleteObject(text);
        return writer.Build();
    }

    // A web stream of the files, fed at once and decompressed; released at the end of the test.
    WebStream* MakeStream(const std::vector<WebStreamFixtureFile>& files)
    {
        WebStreamFixture fixture;
        fixture.files = files;
        const std::vector<uint8_t> bytes = BuildWebStream(fixture);
        WebStream* stream = new WebStream(nullptr, 0);
        stream->Retain();
        stream->AddData(bytes.data(), bytes.size(), true);
        stream->WaitForDecompressionAndUpdate();
        EXPECT_EQ(stream->GetError(), nullptr);
        m_Streams.push_back(stream);
        return stream;
    }

    // Loads the standard bundle as "CustomAssetBundle".
    AssetBundle* LoadStandardBundle()
    {
        return LoadAssetBundle(MakeStream({{"CustomAssetBundle", StandardBundleFile()}}), "standard");
    }

    InstanceID IDOf(const std::string& file, LocalIdentifierInFile pathID)
    {
        return m_Manager->GetInstanceIDFromPath(file, pathID);
    }

    std::string m_Folder;
    std::vector<InstanceID> m_ObjectsBefore;
    std::unique_ptr<StandalonePersistentManager> m_Manager;
    std::vector<WebStream*> m_Streams;
    RecordingHost m_Host;
};

std::vector<int> ClassIDsOf(const std::vector<Object*>& objects)
{
    std::vector<int> ids;
    for (Object* object : objects)
        ids.push_back(object != nullptr ? object->GetClassID() : -1);
    return ids;
}
}

TEST_F(AssetBundleTest, AStreamLoadsOneBundleWhoseFilesStayOpenAsStreams)
{
    WebStream* stream = MakeStream({{"CustomAssetBundle", StandardBundleFile()}});
    AssetBundle* bundle = LoadAssetBundle(stream, "standard");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetInstanceID(), IDOf("CustomAssetBundle", kBundlePath));
    EXPECT_EQ(bundle->GetHideFlags(), Object::kDontSaveHideFlag);
    EXPECT_TRUE(bundle->SkipReferencesInAssetGC());
    EXPECT_TRUE(bundle->HasNoScriptCompatibilityInfo());
    EXPECT_EQ(bundle->m_Container.size(), 4u);
    EXPECT_TRUE(bundle->Contains("HERO"));
    EXPECT_FALSE(bundle->Contains("villain"));
    EXPECT_TRUE(m_Manager->IsStreamLoaded("CustomAssetBundle"));

    // The bundle and the stream name each other; the bundle holds a reference.
    EXPECT_EQ(bundle->GetWebStream(), stream);
    EXPECT_EQ(stream->GetAssetBundleInstanceID(), bundle->GetInstanceID());
    EXPECT_EQ(stream->GetReferenceCount(), 2);
    EXPECT_EQ(m_Host.kept, std::vector<InstanceID>{bundle->GetInstanceID()});

    // Once per stream.
    EXPECT_EQ(LoadAssetBundle(stream, "standard"), bundle);
    EXPECT_EQ(stream->GetReferenceCount(), 2);

    EXPECT_EQ(PPtrToAssetBundle(bundle->GetInstanceID()), bundle);
    EXPECT_EQ(PPtrToAssetBundle(IDOf("CustomAssetBundle", kNotesTextPath)), nullptr);
    EXPECT_NE(PPtrToObject(IDOf("CustomAssetBundle", kNotesTextPath)), nullptr);

    // The same files through another stream are refused; so is a missing stream.
    WebStream* copy = MakeStream({{"CustomAssetBundle", StandardBundleFile()}});
    LogRecorder log;
    EXPECT_EQ(LoadAssetBundle(copy, "copy"), nullptr);
    EXPECT_EQ(log.Count("The asset bundle 'copy' can't be loaded because another asset bundle with the same files are "
                        "already loaded"),
              1);
    EXPECT_EQ(LoadAssetBundle(nullptr, "none"), nullptr);
    EXPECT_EQ(log.Count("Failed to load asset bundle"), 1);
}

TEST_F(AssetBundleTest, TheFirstFileNamesTheBundleAndNoFileMayTakeAGameFilesName)
{
    struct Case
    {
        std::vector<std::string> names;
        const char* error; // null: loads
    };
    const Case cases[] = {
        {{"CustomAssetBundle"}, nullptr},
        {{"BuildPlayer-Level", "BuildPlayer-Level.extra"}, nullptr},
        {{"sharedassets0.assets"}, "The korvu3d file is not a valid asset bundle."},
        {{"customassetbundle"}, "The korvu3d file is not a valid asset bundle."},
        {{"CustomAssetBundle", "mainData"}, "contains the file 'mainData', whose name belongs to the game"},
        {{"CustomAssetBundle", "Level3"}, "contains the file 'Level3', whose name belongs to the game"},
        {{"CustomAssetBundle", "SharedAssets12.assets"}, "whose name belongs to the game"},
        {{"CustomAssetBundle", "Library/Korvu Default Resources"}, "whose name belongs to the game"},
        {{"CustomAssetBundle", "extra", "EXTRA"}, "contains the file 'EXTRA' twice"},
    };
    for (const Case& c : cases)
    {
        std::vector<WebStreamFixtureFile> files;
        for (const std::string& name : c.names)
            files.push_back({name, TextFile(name.c_str())});
        LogRecorder log;
        AssetBundle* bundle = LoadAssetBundle(MakeStream(files), "named");
        if (c.error == nullptr)
        {
            ASSERT_NE(bundle, nullptr) << c.names[0];
            EXPECT_EQ(log.entries().size(), 0u) << c.names[0];
            UnloadAssetBundle(*bundle, true);
        }
        else
        {
            EXPECT_EQ(bundle, nullptr) << c.names.back();
            EXPECT_EQ(log.Count(c.error), 1) << c.names.back();
        }
        for (const std::string& name : c.names)
            EXPECT_FALSE(m_Manager->HasOpenFile(name)) << name;
    }
}

TEST_F(AssetBundleTest, TheBundleObjectIsFoundAtPathID2OrMadeWhenTheFileHasNone)
{
    // Path ID 1 holds a text asset, the bundle object sits at 2.
    AssetBundle* bundle = LoadAssetBundle(MakeStream({{"CustomAssetBundle", StandardBundleFile(2)}}), "at two");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetInstanceID(), IDOf("CustomAssetBundle", 2));
    EXPECT_TRUE(bundle->Contains("notes"));
    UnloadAssetBundle(*bundle, true);

    // No bundle object: an empty bundle made at run time still owns the file.
    WebStream* stream = MakeStream({{"BuildPlayer-Plain", TextFile("plain")}});
    bundle = LoadAssetBundle(stream, "plain");
    ASSERT_NE(bundle, nullptr);
    EXPECT_LT(bundle->GetInstanceID(), 0);
    EXPECT_TRUE(bundle->m_Container.empty());
    EXPECT_EQ(bundle->GetHideFlags(), Object::kDontSaveHideFlag);
    EXPECT_EQ(stream->GetAssetBundleInstanceID(), bundle->GetInstanceID());
    EXPECT_EQ(LoadAssetBundle(stream, "plain"), bundle);
    EXPECT_TRUE(m_Manager->IsStreamLoaded("BuildPlayer-Plain"));
    UnloadAssetBundle(*bundle, true);
    EXPECT_FALSE(m_Manager->IsStreamLoaded("BuildPlayer-Plain"));
    EXPECT_EQ(stream->GetReferenceCount(), 1);
}

TEST_F(AssetBundleTest, AFileOfTheWrongVersionFailsTheLoadWithoutLeavingFilesOpen)
{
    std::vector<uint8_t> wrongVersion = TextFile("late");
    // The engine version string in the metadata, same length, another release.
    const std::string version = "3.4.0f5";
    auto at = std::search(wrongVersion.begin(), wrongVersion.end(), version.begin(), version.end());
    ASSERT_NE(at, wrongVersion.end());
    *(at + 6) = '9';

    LogRecorder log;
    EXPECT_EQ(LoadAssetBundle(MakeStream({{"CustomAssetBundle", StandardBundleFile()}, {"BuildPlayer-late", wrongVersion}}),
                              "http://user:secret@example.com/late.korvu?key=1"),
              nullptr);
    EXPECT_EQ(log.Count("The asset bundle 'http://example.com/late.korvu' can't be loaded because it was not built with the "
                        "right version or build target."),
              1);
    EXPECT_EQ(log.Count("secret"), 0);
    EXPECT_FALSE(m_Manager->HasOpenFile("CustomAssetBundle"));

    // A corrected bundle with the same files loads.
    AssetBundle* bundle = LoadAssetBundle(
        MakeStream({{"CustomAssetBundle", StandardBundleFile()}, {"BuildPlayer-late", TextFile("late")}}), "fixed");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(m_Manager->IsStreamLoaded("BuildPlayer-late"));
}

TEST_F(AssetBundleTest, ExternalReferencesReachOnlyGameFilesAndLoadedBundles)
{
    // Another bundle whose file may be named.
    ASSERT_NE(LoadAssetBundle(MakeStream({{"BuildPlayer-Other", TextFile("other")}}), "other"), nullptr);

    struct Case
    {
        std::string reference;
        bool allowed;
    };
    const Case cases[] = {
        {"sharedassets0.assets", true},
        {"mainData", true},
        {"level2", true},
        {"Library/korvu default resources", true},
        {"BuildPlayer-Other", true},
        {"BuildPlayer-Self", true},
        {"/etc/passwd", false},
        {"../outside.assets", false},
        {"BuildPlayer-NotLoaded", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        AssetBundle* bundle =
            LoadAssetBundle(MakeStream({{"BuildPlayer-Self", TextFile("self", {c.reference})}}), "references");
        if (c.allowed)
        {
            ASSERT_NE(bundle, nullptr) << c.reference;
            UnloadAssetBundle(*bundle, true);
        }
        else
        {
            EXPECT_EQ(bundle, nullptr) << c.reference;
            EXPECT_EQ(log.Count("The asset bundle 'references' can't be loaded because its file 'BuildPlayer-Self' "
                                "references '" +
                                c.reference + "', which is neither a file of the game nor of a loaded asset bundle."),
                      1)
                << c.reference;
            EXPECT_FALSE(m_Manager->HasOpenFile("BuildPlayer-Self"));
            EXPECT_FALSE(m_Manager->HasOpenFile(c.reference));
        }
    }
}

TEST_F(AssetBundleTest, MismatchedScriptsWarnOncePerScriptThenTheBundleIsUnloaded)
{
    m_Host.hashes = {{"Same", 1}, {"Changed", 5}, {"AlsoChanged", 9}};
    std::vector<AssetBundleScriptInfo> scripts = {
        {"Same", "Game", "Assembly-CSharp.dll", 1},
        {"Changed", "Game", "Assembly-CSharp.dll", 2},
        {"Missing", "Game", "Assembly-CSharp.dll", 3},
        {"AlsoChanged", "Game", "Assembly-CSharp.dll", 0xabcdef12},
    };
    EXPECT_FALSE(CheckAssetBundleScriptCompatibility(scripts.data(), scripts.size()));
    EXPECT_TRUE(CheckAssetBundleScriptCompatibility(scripts.data(), 1));
    EXPECT_TRUE(CheckAssetBundleScriptCompatibility(nullptr, 0));

    WebStream* stream = MakeStream({{"CustomAssetBundle", StandardBundleFile(kBundlePath, scripts)}});
    LogRecorder log;
    EXPECT_EQ(LoadAssetBundle(stream, "scripted"), nullptr);
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[0].type, LogType_Warning);
    EXPECT_NE(log.entries()[0].text.find(
                  "Properties hash for script Game.Changed does not match. Supported: 00000005, loading: 00000002"),
              std::string::npos);
    EXPECT_NE(log.entries()[1].text.find(
                  "Properties hash for script Game.AlsoChanged does not match. Supported: 00000009, loading: abcdef12"),
              std::string::npos);
    EXPECT_EQ(log.entries()[2].type, LogType_Error);
    EXPECT_NE(log.entries()[2].text.find("The asset bundle 'scripted' couldn't be loaded because it references scripts "
                                         "that are not compatible with the currently loaded ones. Rebuild the "
                                         "AssetBundle to fix this error."),
              std::string::npos);

    // Unloaded with its objects, files closed, the stream no longer held.
    EXPECT_EQ(Object::FindByInstanceID(IDOf("CustomAssetBundle", kBundlePath)), nullptr);
    EXPECT_FALSE(m_Manager->HasOpenFile("CustomAssetBundle"));
    EXPECT_EQ(stream->GetReferenceCount(), 1);
    EXPECT_EQ(stream->GetAssetBundleInstanceID(), 0);
    EXPECT_TRUE(m_Host.kept.empty());
}

TEST_F(AssetBundleTest, AssetsLoadByNameWithoutCaseAndByTypeWithTheirPreloadObjects)
{
    AssetBundle* bundle = LoadStandardBundle();
    ASSERT_NE(bundle, nullptr);
    const InstanceID dependency = IDOf("CustomAssetBundle", kDependencyPath);
    EXPECT_EQ(Object::FindByInstanceID(dependency), nullptr);

    // "Hero" finds the key "hero"; the game object answers for itself or with its component.
    Object* transform = LoadAssetFromAssetBundle(*bundle, "Hero", AssetTypeOfClass(ClassID::Transform));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetInstanceID(), IDOf("CustomAssetBundle", kHeroTransformPath));
    EXPECT_NE(Object::FindByInstanceID(dependency), nullptr); // the preload slice was loaded
    Object* hero = LoadAssetFromAssetBundle(*bundle, "HERO", AssetTypeOfClass(ClassID::GameObject));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetInstanceID(), IDOf("CustomAssetBundle", kHeroPath));
    EXPECT_EQ(GetAssetBundleMainAsset(*bundle), hero);
    EXPECT_EQ(LoadAssetFromAssetBundle(*bundle, "Hero", AssetTypeOfClass(ClassID::TextAsset)), nullptr);
    EXPECT_EQ(LoadAssetFromAssetBundle(*bundle, "villain", AssetTypeOfClass(ClassID::Object)), nullptr);

    // Every entry of a name is tried in order: the game object "Notes" has no text.
    Object* notes = LoadAssetFromAssetBundle(*bundle, "Notes", AssetTypeOfClass(ClassID::TextAsset));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->GetInstanceID(), IDOf("CustomAssetBundle", kNotesTextPath));
    // A preload slice beyond the table is cut to it.
    EXPECT_EQ(LoadAssetFromAssetBundle(*bundle, "broken", AssetTypeOfClass(ClassID::TextAsset)), notes);

    // All of a type, in name order: "broken", "hero", "notes", "notes".
    EXPECT_EQ(LoadAllAssetsFromAssetBundle(*bundle, AssetTypeOfClass(ClassID::TextAsset)),
              (std::vector<Object*>{notes, notes}));
    std::vector<Object*> transforms = LoadAllAssetsFromAssetBundle(*bundle, AssetTypeOfClass(ClassID::Transform));
    ASSERT_EQ(transforms.size(), 2u);
    EXPECT_EQ(transforms[0], transform);
    EXPECT_EQ(transforms[1]->GetInstanceID(), IDOf("CustomAssetBundle", kNotesTransformPath));
    EXPECT_EQ(ClassIDsOf(LoadAllAssetsFromAssetBundle(*bundle, AssetTypeOfClass(ClassID::GameObject))),
              (std::vector<int>{ClassID::GameObject, ClassID::GameObject}));
}

TEST_F(AssetBundleTest, UnloadingClosesTheFilesAndKeepsOrDestroysTheLoadedObjects)
{
    for (bool unloadAll : {false, true})
    {
        WebStream* stream = MakeStream({{"CustomAssetBundle", StandardBundleFile()}});
        AssetBundle* bundle = LoadAssetBundle(stream, "standard");
        ASSERT_NE(bundle, nullptr);
        const InstanceID bundleID = bundle->GetInstanceID();
        Object* notes = LoadAssetFromAssetBundle(*bundle, "notes", AssetTypeOfClass(ClassID::TextAsset));
        ASSERT_NE(notes, nullptr);
        const InstanceID notesID = notes->GetInstanceID();

        UnloadAssetBundle(*bundle, unloadAll);
        EXPECT_EQ(Object::FindByInstanceID(bundleID), nullptr);
        EXPECT_FALSE(m_Manager->IsStreamLoaded("CustomAssetBundle"));
        EXPECT_FALSE(m_Manager->HasOpenFile("CustomAssetBundle"));
        EXPECT_EQ(stream->GetReferenceCount(), 1);
        if (unloadAll)
            EXPECT_EQ(Object::FindByInstanceID(notesID), nullptr);
        else
        {
            // Kept, as an object that no longer belongs to the file.
            ASSERT_EQ(Object::FindByInstanceID(notesID), notes);
            EXPECT_FALSE(notes->IsPersistent());
            Object::DeleteObject(notes);
        }
        // The stream can load its bundle again.
        bundle = LoadAssetBundle(stream, "standard");
        ASSERT_NE(bundle, nullptr);
        UnloadAssetBundle(*bundle, true);
    }

    // A bundle from the download cache names its files itself.
    const std::vector<uint8_t> file = StandardBundleFile();
    ASSERT_TRUE(WriteBytesToFile(file.data(), int64_t(file.size()), m_Folder + "/cached"));
    ASSERT_TRUE(m_Manager->LoadStream("CustomAssetBundle", m_Folder + "/cached"));
    AssetBundle* cached = PPtrToAssetBundle(IDOf("CustomAssetBundle", kBundlePath));
    ASSERT_NE(cached, nullptr);
    cached->SetCachedFilePaths({"CustomAssetBundle"});
    UnloadAssetBundle(*cached, true);
    EXPECT_FALSE(m_Manager->IsStreamLoaded("CustomAssetBundle"));

    // Neither a stream nor a file list.
    AssetBundle* detached = Make<AssetBundle>();
    LogRecorder log;
    UnloadAssetBundle(*detached, true);
    EXPECT_EQ(log.Count("Resource file has already been unloaded."), 1);
    Object::DeleteObject(detached);
}

TEST_F(AssetBundleTest, LoadAsyncPreloadsTheAssetsSliceOrIsDoneAtOnce)
{
    AssetBundle* bundle = LoadStandardBundle();
    ASSERT_NE(bundle, nullptr);
    const InstanceID dependency = IDOf("CustomAssetBundle", kDependencyPath);

    LevelLoadOperation* operation = LoadAssetAsyncFromAssetBundle(*bundle, "Hero");
    EXPECT_EQ(operation->GetReferenceCount(), 2); // queued
    EXPECT_EQ(operation->GetPreloadInstanceIDs(), std::vector<InstanceID>{dependency});
    EXPECT_EQ(operation->GetMode(), LevelLoadOperation::kLoadAssetBundleAsset);
    GetPreloadManager().WaitForAllOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_NE(Object::FindByInstanceID(dependency), nullptr);
    operation->Release();

    // Without a name: the main asset (the hero, still not in memory itself).
    operation = LoadAssetAsyncFromAssetBundle(*bundle, "");
    EXPECT_EQ(operation->GetReferenceCount(), 2);
    EXPECT_EQ(operation->GetPreloadInstanceIDs(), std::vector<InstanceID>{dependency});
    GetPreloadManager().WaitForAllOperations();
    operation->Release();

    // Done at once: an unknown name, a first entry without preload entries ("notes" names the game
    // object first), an asset in memory.
    ASSERT_NE(LoadAssetFromAssetBundle(*bundle, "hero", AssetTypeOfClass(ClassID::GameObject)), nullptr);
    for (const char* name : {"villain", "notes", "hero"})
    {
        operation = LoadAssetAsyncFromAssetBundle(*bundle, name);
        EXPECT_TRUE(operation->IsDone()) << name;
        EXPECT_EQ(operation->GetProgress(), 1.0f) << name;
        EXPECT_EQ(operation->GetReferenceCount(), 1) << name;
        operation->Release();
    }
}

TEST_F(AssetBundleTest, CreationFromMemoryRunsInTheBackground)
{
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", StandardBundleFile()}};
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);

    AssetBundleCreateRequest* request = new AssetBundleCreateRequest(bytes.data(), bytes.size());
    EXPECT_EQ(request->GetReferenceCount(), 2); // queued
    ASSERT_NE(request->GetWebStream(), nullptr);
    GetPreloadManager().WaitForAllOperations();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->GetProgress(), 1.0f);
    AssetBundle* bundle = request->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->Contains("hero"));
    EXPECT_EQ(bundle->GetWebStream(), request->GetWebStream());
    UnloadAssetBundle(*bundle, true);
    EXPECT_EQ(request->GetAssetBundle(), nullptr);
    request->Release();

    // Bytes without a complete or valid header: done at once, not queued, no bundle.
    std::vector<uint8_t> wrongSignature = bytes;
    wrongSignature[0] = 'X';
    struct Case
    {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), "Asset bundle is incomplete"},
        {wrongSignature, "Error parsing asset bundle"},
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        request = new AssetBundleCreateRequest(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(log.Count(c.error), 1) << c.error;
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->GetProgress(), 1.0f);
        EXPECT_EQ(request->GetReferenceCount(), 1);
        EXPECT_EQ(request->GetAssetBundle(), nullptr);
        request->Release();
    }
}

// Unloading a bundle locks preloading; here it happens inside the main-thread step of the
// operation the loading thread is waiting on.
TEST_F(AssetBundleTest, BundlesUnloadInsideTheMainThreadStepOfALoadingOperation)
{
    DeadlockWatchdog watchdog("unloading a bundle inside a loading operation's main-thread step");

    // A bundle created from memory whose scripts do not match is unloaded by its own request.
    m_Host.hashes = {{"Changed", 5}};
    WebStreamFixture fixture;
    fixture.files = {{"CustomAssetBundle", StandardBundleFile(kBundlePath, {{"Changed", "Game", "Assembly-CSharp.dll", 2}})}};
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);
    {
        LogRecorder log;
        AssetBundleCreateRequest* request = new AssetBundleCreateRequest(bytes.data(), bytes.size());
        GetPreloadManager().WaitForAllOperations();
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->GetAssetBundle(), nullptr);
        EXPECT_EQ(log.Count("references scripts that are not compatible"), 1);
        EXPECT_FALSE(m_Manager->HasOpenFile("CustomAssetBundle"));
        request->Release();
    }

    // A level switch that unloads a bundle.
    static AssetBundle* sBundleToUnload;
    sBundleToUnload = LoadStandardBundle();
    ASSERT_NE(sBundleToUnload, nullptr);
    const InstanceID bundleID = sBundleToUnload->GetInstanceID();
    static bool sSwitched;
    sSwitched = false;
    SetLevelLoadHandlers({[](int, const std::string&, const std::vector<InstanceID>&) {
                              UnloadAssetBundle(*sBundleToUnload, true);
                              sSwitched = true;
                          },
                          nullptr, nullptr});
    LevelLoadOperation* level = LoadLevelAsync("level1", std::string(), 1, LevelLoadOperation::kLoadLevel, true);
    GetPreloadManager().UpdateLoading();
    SetLevelLoadHandlers({nullptr, nullptr, nullptr});
    EXPECT_TRUE(sSwitched);
    EXPECT_TRUE(level->IsDone());
    EXPECT_EQ(Object::FindByInstanceID(bundleID), nullptr);
    EXPECT_FALSE(m_Manager->HasOpenFile("CustomAssetBundle"));
    level->Release();
}

TEST_F(AssetBundleTest, ADownloadGivesItsCachedBundleOrLoadsItsStream)
{
    FakeDownload download;
    download.ready = false;
    EXPECT_EQ(GetAssetBundleFromDownload(download), nullptr);
    EXPECT_FALSE(download.waited);

    AssetBundle* cached = Make<AssetBundle>();
    download.ready = true;
    download.kind = AssetBundleDownload::kCachedDownload;
    download.cached = cached;
    EXPECT_EQ(GetAssetBundleFromDownload(download), cached);
    EXPECT_TRUE(download.waited);
    Object::DeleteObject(cached);

    download.kind = 0;
    download.stream = MakeStream({{"CustomAssetBundle", StandardBundleFile()}});
    download.url = "https://player:hunter2@example.com/bundles/hero.korvu?sig=abc#top";
    AssetBundle* bundle = GetAssetBundleFromDownload(download);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetWebStream(), download.stream);

    // Its URL names it in messages, without the secrets.
    LogRecorder log;
    download.stream = MakeStream({{"CustomAssetBundle", StandardBundleFile()}});
    EXPECT_EQ(GetAssetBundleFromDownload(download), nullptr);
    EXPECT_EQ(log.Count("The asset bundle 'https://example.com/bundles/hero.korvu' can't be loaded"), 1);
    EXPECT_EQ(log.Count("hunter2"), 0);
    EXPECT_EQ(log.Count("sig=abc"), 0);
}

TEST_F(AssetBundleTest, ACachedBundleLoadsFromItsFolderAndRefusesFilesAlreadyLoaded)
{
    CachingManager caching(m_Folder + "/cache");
    ASSERT_TRUE(caching.SetCurrentCache("Game", INT64_MAX));
    while (!caching.IsReady())
        Thread::Sleep(0.001);
    SetWebStreamCacheStore(&caching);
    const std::string url = "http://example.com/hero.korvu";
    auto cacheBundle = [&](const std::string& bundleURL, const std::vector<WebStreamFixtureFile>& files) {
        WebStreamFixture fixture;
        fixture.files = files;
        const std::vector<uint8_t> bytes = BuildWebStream(fixture);
        WebStream* stream = new WebStream(bundleURL.c_str(), 2);
        stream->Retain();
        stream->AddData(bytes.data(), bytes.size(), true);
        stream->WaitForDecompressionAndUpdate();
        EXPECT_EQ(stream->GetError(), nullptr);
        stream->Release();
    };
    cacheBundle(url, {{"CustomAssetBundle", StandardBundleFile()}});
    cacheBundle("http://example.com/corrupt.korvu", {{"CustomAssetBundle", {1, 2, 3}}});
    SetWebStreamCacheStore(nullptr);
    ASSERT_TRUE(caching.IsVersionCached(url, 2));

    auto load = [&](const std::string& bundleURL, int32_t version) {
        LoadCachedAssetBundleOperation* operation = caching.LoadCachedAssetBundle(bundleURL, version);
        GetPreloadManager().WaitForAllOperations();
        EXPECT_TRUE(operation->IsDone());
        return operation;
    };
    LoadCachedAssetBundleOperation* operation = load(url, 2);
    EXPECT_EQ(operation->GetError(), "");
    AssetBundle* bundle = operation->GetAssetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetInstanceID(), IDOf("CustomAssetBundle", kBundlePath));
    EXPECT_EQ(bundle->GetCachedFilePaths(), std::vector<std::string>{"CustomAssetBundle"});
    EXPECT_EQ(m_Host.kept, std::vector<InstanceID>{bundle->GetInstanceID()});
    EXPECT_NE(LoadAssetFromAssetBundle(*bundle, "notes", AssetTypeOfClass(ClassID::TextAsset)), nullptr);
    operation->Release();

    struct Case
    {
        const char* label;
        std::string url;
        int32_t version;
        const char* error;
        bool nameConflict;
    };
    const Case cases[] = {
        {"loaded already", url, 2, "Cannot load cached AssetBundle. A file of the same name is already loaded from another "
                                   "AssetBundle.", true},
        {"other version", url, 3, "Could not read __info file.", false},
    };
    for (const Case& c : cases)
    {
        operation = load(c.url, c.version);
        EXPECT_EQ(operation->GetError(), c.error) << c.label;
        EXPECT_EQ(operation->HasNameConflict(), c.nameConflict) << c.label;
        EXPECT_EQ(operation->GetAssetBundle(), nullptr) << c.label;
        operation->Release();
    }
    UnloadAssetBundle(*bundle, true);
    EXPECT_FALSE(m_Manager->IsStreamLoaded("CustomAssetBundle"));

    // A file that is no serialized file leaves nothing open.
    operation = load("http://example.com/corrupt.korvu", 2);
    EXPECT_EQ(operation->GetError(), "Cannot load cached AssetBundle.");
    EXPECT_FALSE(operation->HasNameConflict());
    EXPECT_FALSE(m_Manager->HasOpenFile("CustomAssetBundle"));
    operation->Release();
}

TEST(AssetBundleLayout, TheStoredLayoutIsVersion2WithAssetInfos)
{
    EnsureSerializedFileTestClasses();
    AssetBundle* bundle = Make<AssetBundle>();
    TypeTree tree;
    GenerateTypeTreeOfObject(*bundle, tree);
    Object::DeleteObject(bundle);

    // "type name" per node, children indented; strings and references are not opened.
    std::string layout;
    std::function<void(const TypeTree&, int)> walk = [&](const TypeTree& node, int depth) {
        layout += std::string(depth * 2, ' ') + node.m_Type + " " + node.m_Name + "\n";
        if (node.m_Type == "string" || BeginsWith(node.m_Type, "PPtr<"))
            return;
        for (const TypeTree& child : node.m_Children)
            walk(child, depth + 1);
    };
    walk(tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    EXPECT_EQ(layout, "AssetBundle Base\n"
                      "  string m_Name\n"
                      "  vector m_PreloadTable\n"
                      "    Array Array\n"
                      "      SInt32 size\n"
                      "      PPtr<Object> data\n"
                      "  map m_Container\n"
                      "    Array Array\n"
                      "      SInt32 size\n"
                      "      pair data\n"
                      "        string first\n"
                      "        AssetInfo second\n"
                      "          int preloadIndex\n"
                      "          int preloadSize\n"
                      "          PPtr<Object> asset\n"
                      "  AssetInfo m_MainAsset\n"
                      "    int preloadIndex\n"
                      "    int preloadSize\n"
                      "    PPtr<Object> asset\n"
                      "  vector m_ScriptCompatibility\n"
                      "    Array Array\n"
                      "      SInt32 size\n"
                      "      AssetBundleScriptInfo data\n"
                      "        string className\n"
                      "        string nameSpace\n"
                      "        string assemblyName\n"
                      "        UInt32 hash\n");
}

TEST_F(AssetBundleTest, AVersion1BundleGetsAssetInfosWithoutPreloadEntries)
{
    // The stored layout of version 1: plain references as the container's values and main asset.
    const TypeTree reference = StoredNode("PPtr<Object>", "second", 8,
                                          {StoredNode("SInt32", "m_FileID", 4), StoredNode("SInt32", "m_PathID", 4)});
    TypeTree mainAsset = reference;
    mainAsset.m_Name = "m_MainAsset";
    TypeTree root = StoredNode(
        "AssetBundle", "Base", -1,
        {StoredString("m_Name"),
         StoredArray("map", "m_Container", StoredNode("pair", "data", -1, {StoredString("first"), reference})), mainAsset},
        0, 1);
    NumberStoredNodes(root);

    // Little-endian words; references in file form (file ID 0: this file).
    std::vector<uint8_t> bytes;
    auto word = [&bytes](int32_t value) {
        for (int i = 0; i < 4; i++)
            bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    };
    auto text = [&](const std::string& s) {
        word(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    };
    text("old");
    word(2);
    text("a");
    word(0);
    word(2);
    text("bee");
    word(0);
    word(3);
    word(0);
    word(3);

    SerializedFileWriter writer;
    writer.storeTypeTrees = true;
    writer.AddObjectBytes(1, ClassID::AssetBundle, ClassID::AssetBundle, bytes, &root);
    for (LocalIdentifierInFile pathID : {2, 3})
    {
        TextAsset* text = MakeText("text");
        writer.AddObject(*text, pathID);
        Object::DeleteObject(text);
    }
    // "CustomAssetBundle" puts the file at decompressed offset 30: its objects do not start at a
    // multiple of 4 in the stream, and their strings still align as written.
    LogRecorder log;
    AssetBundle* bundle = LoadAssetBundle(MakeStream({{"CustomAssetBundle", writer.Build()}}), "old");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetInstanceID(), IDOf("CustomAssetBundle", 1));
    EXPECT_EQ(log.entries().size(), 0u);
    EXPECT_STREQ(bundle->GetName(), "old");
    ASSERT_EQ(bundle->m_Container.size(), 2u);
    EXPECT_EQ(bundle->m_Container.find("a")->second.asset.GetInstanceID(), IDOf("CustomAssetBundle", 2));
    EXPECT_EQ(bundle->m_Container.find("bee")->second.asset.GetInstanceID(), IDOf("CustomAssetBundle", 3));
    for (const auto& [name, info] : bundle->m_Container)
    {
        EXPECT_EQ(info.preloadIndex, 0);
        EXPECT_EQ(info.preloadSize, 0);
    }
    EXPECT_EQ(bundle->m_MainAsset.asset.GetInstanceID(), IDOf("CustomAssetBundle", 3));
    EXPECT_EQ(bundle->m_MainAsset.preloadSize, 0);
    EXPECT_TRUE(bundle->m_PreloadTable.empty());
    EXPECT_TRUE(bundle->m_ScriptCompatibility.empty());
    Object* loaded = LoadAssetFromAssetBundle(*bundle, "BEE", AssetTypeOfClass(ClassID::TextAsset));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<TextAsset*>(loaded)->GetScript(), "text");
}
