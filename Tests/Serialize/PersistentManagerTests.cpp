/*
 * Checks how stored objects get from serialized files into memory and out again. A typical test
 * writes a small file into its temporary folder, creates a StandalonePersistentManager, asks it
 * for the instance ID of a path name and path ID, and passes that ID to Object::LoadByInstanceID,
 * which opens the file on demand. The manager is a local of each such test, so the objects are
 * deleted before the test ends, while it still exists. The last test needs no files: it covers the
 * lookups, the type tree and the round trip of the ResourceManager container.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <unistd.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// A fresh data folder as the base folder of relative paths.
class PersistentManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureSerializedFileTestClasses();
        m_Folder = MakeTemporaryFolder("korvu_pm");
        ASSERT_FALSE(m_Folder.empty());
        // Relative names such as "level0" are resolved against this folder, so it has to be set
        // before a test looks up a file. The assertion above ends the set-up first if no folder
        // could be made.
        SetBaseFolder(m_Folder);
    }
    void TearDown() override { DeletePath(m_Folder); }

    // Objects with path IDs 1.. in one file; object i references (referenceFileID, referencePathID).
    struct ObjectEntry
    {
        LocalIdentifierInFile pathID;
        // 0 means the same file, and n means the n-th external reference counted from 1. With
        // externals {"sharedassets0.assets", "other.assets"}, file ID 2 is "other.assets".
        int referenceFileID;
        LocalIdentifierInFile referencePathID;
        int32_t value;
    };
    // Writes the objects into one file in the test's folder. The fatal assertion at the end only
    // returns from this helper, so a test goes on after a failed write and fails again at its
    // first load.
    void WriteFile(const std::string& name, const std::vector<ObjectEntry>& objects,
                   const std::vector<std::string>& externalReferences = {})
    {
        FixtureReferenceMapping mapping; // file-form references as ID = 1000 x file + 2 x path
        SerializedFileWriter writer;
        for (const std::string& reference : externalReferences)
        {
            ExternalReference entry;
            entry.pathName = reference;
            writer.externalReferences.push_back(entry);
        }
        for (const ObjectEntry& entry : objects)
        {
            SerializedFileTestObject object(DefaultMemoryLabel(), kCreateObjectDefault);
            object.m_Int = entry.value;
            // Packs both halves of the reference into one ID for the mapping above: file 2, path 5
            // becomes 2010, and file 0, path 2 becomes 4. Path IDs must stay below 500, or they
            // would run into the next file's range. An entry with 0 and 0 gives ID 0, which is
            // used for objects that refer to nothing.
            object.m_Reference = PPtr<Object>(InstanceID(1000 * entry.referenceFileID + 2 * entry.referencePathID));
            writer.AddObject(object, entry.pathID);
        }
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/" + name));
    }

    std::string m_Folder;
};

// Compares the class ID before the cast, so an object of another class gives null just as a
// missing one does. One ASSERT_NE on the result therefore covers both failures.
SerializedFileTestObject* AsTestObject(Object* object)
{
    return object != nullptr && object->GetClassID() == SerializedFileTestObject::kClassID
               ? static_cast<SerializedFileTestObject*>(object)
               : nullptr;
}
}

TEST_F(PersistentManagerTest, PathNamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    StandalonePersistentManager manager(2);
    int index = manager.InsertPathName("Level1", true);
    EXPECT_EQ(manager.InsertPathName("level1", true), index);
    // The last argument decides whether an unknown name is added. A known name is found either
    // way, while "other" below gives -1 and leaves the file count at 1.
    EXPECT_EQ(manager.InsertPathName("LEVEL1", false), index);
    EXPECT_EQ(manager.GetPathName(index), "Level1");
    EXPECT_EQ(manager.InsertPathName("other", false), -1);
    EXPECT_EQ(manager.GetFileCount(), 1);
    EXPECT_EQ(manager.GetExternalReference(index).pathName, "Level1");
    EXPECT_EQ(manager.GetExternalReference(index).type, 0);

    manager.SetPathRemap("Library/Thing", "/somewhere/thing");
    manager.SetPathRemap("library/thing", "/elsewhere"); // the first entry is kept
    EXPECT_EQ(manager.RemapPath("LIBRARY/THING"), "/somewhere/thing");
    // A name without a remap entry falls back to the base folder that the fixture has set.
    EXPECT_EQ(manager.RemapPath("plain"), m_Folder + "/plain");
    manager.SetPathRemap("library/thing", "");
    EXPECT_EQ(manager.RemapPath("Library/Thing"), m_Folder + "/Library/Thing");
}

TEST_F(PersistentManagerTest, ObjectsLoadOnDemandAndTheirReferencesMapThroughExternalFiles)
{
    // Object 1 refers to object 2 of the same file; object 2 to path 5 of the second external file.
    WriteFile("level0", {{1, 0, 2, 11}, {2, 2, 5, 22}}, {"sharedassets0.assets", "other.assets"});
    StandalonePersistentManager manager(2);

    InstanceID first = manager.GetInstanceIDFromPath("level0", 1);
    // The ID is handed out before the object exists: the lookup by ID below still finds nothing,
    // and it is LoadByInstanceID that reads the object.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(Object::FindByInstanceID(first), nullptr);
    SerializedFileTestObject* object = AsTestObject(Object::LoadByInstanceID(first));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_Int, 11);
    EXPECT_TRUE(object->IsPersistent());
    EXPECT_EQ(Object::FindByInstanceID(first), object);

    // External references got file indices without being opened.
    int level = manager.InsertPathName("level0", false);
    // With false as the last argument the lookup adds nothing, so an index other than -1 proves
    // that opening level0 has already registered its external files.
    int shared = manager.InsertPathName("sharedassets0.assets", false);
    int other = manager.InsertPathName("other.assets", false);
    EXPECT_NE(shared, -1);
    EXPECT_NE(other, -1);
    EXPECT_TRUE(manager.HasOpenFile("level0"));
    EXPECT_FALSE(manager.HasOpenFile("other.assets"));
    (void)level;

    InstanceID second = manager.GetInstanceIDFromPath("level0", 2);
    // The file holds this reference as file 0, path 2. Loading has turned it into the same ID that
    // a lookup by path name gives, so both ways lead to one object.
    EXPECT_EQ(object->m_Reference.GetInstanceID(), second);
    // Object 2 has not been asked for until now; resolving the reference is what loads it.
    SerializedFileTestObject* referenced = AsTestObject(object->m_Reference.Resolve());
    ASSERT_NE(referenced, nullptr);
    EXPECT_EQ(referenced->m_Int, 22);
    // File ID 2 picks the second external name. The ID is valid and stable although other.assets
    // was never written, and only resolving it fails.
    EXPECT_EQ(referenced->m_Reference.GetInstanceID(), manager.GetInstanceIDFromPath("other.assets", 5));
    EXPECT_EQ(manager.InstanceIDToPathName(second), "level0");
    EXPECT_EQ(manager.InstanceIDToPathName(-12), "");

    // The missing file's objects are simply not there.
    EXPECT_EQ(referenced->m_Reference.Resolve(), nullptr);
    EXPECT_FALSE(manager.IsObjectAvailable(referenced->m_Reference.GetInstanceID()));
    EXPECT_TRUE(manager.IsObjectAvailable(second));
    // Asks for the class of a stored object by its place in the file. Path 3 does not exist in
    // level0, which gives -1 and no failure.
    EXPECT_EQ(manager.GetStoredClassID("level0", 2), SerializedFileTestObject::kClassID);
    EXPECT_EQ(manager.GetStoredClassID("level0", 3), -1);

    std::set<InstanceID> loaded;
    manager.GetLoadedInstanceIDsAtPath("LEVEL0", loaded);
    // The ID reserved for path 5 of other.assets is not in the set: it belongs to another file and
    // has no loaded object.
    EXPECT_EQ(loaded, (std::set<InstanceID>{first, second}));
    Object::DeleteObject(object);
    Object::DeleteObject(referenced);
}

TEST_F(PersistentManagerTest, ANameThatDiffersOnlyInCaseFromTheFileOnDiskIsFound)
{
    // The file on disk is spelled "Level1" and the lookup asks for "level1". On a case-sensitive
    // file system, opening the name as given would miss it.
    WriteFile("Level1", {{1, 0, 0, 5}});
    StandalonePersistentManager manager(2);
    Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("level1", 1));
    ASSERT_NE(AsTestObject(object), nullptr);
    EXPECT_EQ(AsTestObject(object)->m_Int, 5);
    Object::DeleteObject(object);
}

TEST_F(PersistentManagerTest, DeletedObjectsAreMarkedDestroyedInTheirFile)
{
    WriteFile("assets", {{1, 0, 0, 5}});
    StandalonePersistentManager manager(2);
    InstanceID id = manager.GetInstanceIDFromPath("assets", 1);
    Object* object = Object::LoadByInstanceID(id);
    ASSERT_NE(object, nullptr);
    // Starts recording before the deletion, so the empty log at the end covers the deletion, the
    // refused load and the availability query alike.
    LogRecorder log;
    Object::DeleteObject(object); // forgets it in mode 1
    InstanceID again = manager.GetInstanceIDFromPath("assets", 1);
    // Deleting the object dropped the link between its ID and its place in the file, so asking for
    // the same place again hands out a new ID.
    EXPECT_NE(again, id);
    // The new ID maps to the same stored object, but that object now counts as destroyed. The load
    // gives null without a message, and the object is reported as unavailable.
    EXPECT_EQ(Object::LoadByInstanceID(again), nullptr);
    EXPECT_FALSE(manager.IsObjectAvailable(again));
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(PersistentManagerTest, ForgettingWithoutDestroyingKeepsTheObjectInMemory)
{
    WriteFile("assets", {{1, 0, 0, 5}});
    StandalonePersistentManager manager(2);
    InstanceID id = manager.GetInstanceIDFromPath("assets", 1);
    Object* object = Object::LoadByInstanceID(id);
    ASSERT_NE(object, nullptr);
    // Mode 0 only cuts the tie between object and file. The object stays alive and stops being
    // persistent, and its place in the file can still be loaded.
    manager.ForgetObject(id, 0);
    EXPECT_FALSE(object->IsPersistent());
    EXPECT_EQ(manager.InstanceIDToPathName(id), "");
    // Not destroyed in the file: a new ID loads a new copy.
    Object* copy = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("assets", 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, object);
    // Both copies are now independent objects, so each has to be deleted on its own.
    Object::DeleteObject(copy);
    Object::DeleteObject(object);
}

TEST_F(PersistentManagerTest, ClosingFilesKeepsStreamsAndReopensOnDemand)
{
    WriteFile("a.assets", {{1, 0, 0, 1}});
    WriteFile("b.assets", {{1, 0, 0, 2}});
    WriteFile("bundle", {{1, 0, 0, 3}});
    StandalonePersistentManager manager(2);
    // Asking for the serialized file is enough to open it; no object has to be loaded. This gives
    // two ordinary open files next to the stream opened below.
    ASSERT_NE(manager.GetSerializedFileOfPath("a.assets"), nullptr);
    ASSERT_NE(manager.GetSerializedFileOfPath("b.assets"), nullptr);
    // Registers the file under a name that differs from its file name. From here on the stream is
    // addressed as "CustomAssetBundle", not as "bundle".
    ASSERT_TRUE(manager.LoadStream("CustomAssetBundle", m_Folder + "/bundle"));
    EXPECT_TRUE(manager.IsStreamLoaded("CustomAssetBundle"));

    // The summary is checked as text on standard output, so capturing has to start before the
    // files are closed. The log setting query is put back right after the text has been fetched.
    testing::internal::CaptureStdout();
    SetPlayerLogSettingQuery([] { return kPlayerLogOff; });
    manager.CloseFilesExceptStreams();
    std::string output = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);
    // Three files were open: a.assets and b.assets are closed and counted as 2, and the stream is
    // the 1 that stays loaded.
    EXPECT_NE(output.find("Unloading 2 Unused Serialized files (Serialized files now loaded: 1 / Dirty serialized files: 0)\n"),
              std::string::npos)
        << output;
    EXPECT_FALSE(manager.HasOpenFile("a.assets"));
    EXPECT_TRUE(manager.HasOpenFile("CustomAssetBundle"));

    // The closed file is opened again by this load, without any call that reopens it explicitly.
    Object* reopened = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("a.assets", 1));
    ASSERT_NE(AsTestObject(reopened), nullptr);
    EXPECT_EQ(AsTestObject(reopened)->m_Int, 1);
    Object::DeleteObject(reopened);

    // Closing by name ends a stream too, unlike CloseFilesExceptStreams above, which passed it
    // over.
    manager.CloseFile("CustomAssetBundle");
    EXPECT_FALSE(manager.IsStreamLoaded("CustomAssetBundle"));
    EXPECT_FALSE(manager.HasOpenFile("CustomAssetBundle"));
}

TEST_F(PersistentManagerTest, LoadingAStreamTwiceReplacesTheOpenFile)
{
    // Both files store an object under path 1 and differ in its value, so the 3 or 4 read back
    // later tells which file is behind the stream name.
    WriteFile("bundle", {{1, 0, 0, 3}});
    WriteFile("bundle2", {{1, 0, 0, 4}});
    StandalonePersistentManager manager(2);
    ASSERT_TRUE(manager.LoadStream("stream", m_Folder + "/bundle"));
    LogRecorder log;
    // The second load logs a message but still succeeds, and it puts bundle2 in place of the first
    // file.
    ASSERT_TRUE(manager.LoadStream("stream", m_Folder + "/bundle2"));
    EXPECT_EQ(log.Count("Tryng to load a stream which is already loaded."), 1);
    Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("stream", 1));
    ASSERT_NE(AsTestObject(object), nullptr);
    EXPECT_EQ(AsTestObject(object)->m_Int, 4);
    Object::DeleteObject(object);
    EXPECT_FALSE(manager.LoadStream("missing", m_Folder + "/nothing"));
}

TEST_F(PersistentManagerTest, CompanionResourceImageIsUsed)
{
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        std::vector<float> samples = {0.5f, 1.5f, 2.5f};
        // Three floats of four bytes each make the 12 bytes that are copied into the image.
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(samples.data()),
                                   reinterpret_cast<uint8_t*>(samples.data()) + 12);
        // Eight zero bytes go in first, so the samples do not start at the beginning of the image.
        // A reader that ignored the stored offset would find zeros instead of 0.5, 1.5 and 2.5.
        writer.AddResourceImageBytes(kMainResourceImage, std::vector<uint8_t>(8, 0));
        uint32_t offset = writer.AddResourceImageBytes(kMainResourceImage, bytes);
        SerializedFileTestImageUser user(DefaultMemoryLabel(), kCreateObjectDefault);
        user.m_Samples.assign(samples.data(), samples.data() + 3);
        user.m_ImageOffset = offset;
        writer.AddObject(user, 1);
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/imaged"));
    }
    StandalonePersistentManager manager(2);
    Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("imaged", 1));
    ASSERT_NE(object, nullptr);
    auto* user = static_cast<SerializedFileTestImageUser*>(object);
    ASSERT_EQ(user->m_Samples.size(), 3u);
    // The array does not own its memory, which shows that it points straight into the loaded image
    // and was not filled with a copy.
    EXPECT_FALSE(user->m_Samples.owns_data());
    EXPECT_EQ(user->m_Samples[2], 2.5f);
    Object::DeleteObject(object);
}

// Objects read from a file point into its companion image; closing the file (directly, or with
// the other files after an unused-asset collection) must not free the image under them.
TEST_F(PersistentManagerTest, ClosingAFileKeepsItsResourceImageWhileObjectsPointIntoIt)
{
    {
        SerializedFileWriter writer;
        const std::vector<float> samples = {0.5f, 1.5f, 2.5f};
        SerializedFileTestImageUser user(DefaultMemoryLabel(), kCreateObjectDefault);
        user.m_Samples.assign(samples.data(), samples.data() + 3);
        user.m_ImageOffset = writer.AddResourceImageBytes(
            kMainResourceImage, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(samples.data()),
                                                     reinterpret_cast<const uint8_t*>(samples.data()) + 12));
        writer.AddObject(user, 1);
        // The same object is written twice with the same image offset, so objects 1 and 2 refer to
        // the same bytes. The sharing check further down relies on this.
        writer.AddObject(user, 2);
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/imaged"));
    }
    // Both ways of closing run through the same steps below, each with a new manager.
    const std::pair<const char*, void (*)(PersistentManager&)> closes[] = {
        {"CloseFile", [](PersistentManager& manager) { manager.CloseFile("imaged"); }},
        {"CloseFilesExceptStreams", [](PersistentManager& manager) { manager.CloseFilesExceptStreams(); }},
    };
    for (const auto& [name, close] : closes)
    {
        SCOPED_TRACE(name);
        StandalonePersistentManager manager(2);
        // Looks up the ID anew on each call and so opens the file again if it has been closed. The
        // cast needs no class check because the file was written with objects of this one class.
        auto load = [&](LocalIdentifierInFile pathID) {
            return static_cast<SerializedFileTestImageUser*>(
                Object::LoadByInstanceID(manager.GetInstanceIDFromPath("imaged", pathID)));
        };
        SerializedFileTestImageUser* first = load(1);
        ASSERT_NE(first, nullptr);
        ASSERT_FALSE(first->m_Samples.owns_data());
        close(manager);
        EXPECT_FALSE(manager.HasOpenFile("imaged"));
        // The file is closed, but object 1 still points into its image, so the manager holds the
        // image on its own and counts it as kept.
        EXPECT_EQ(manager.GetKeptResourceImageCount(), 1u);
        EXPECT_EQ(first->m_Samples[2], 2.5f); // freed memory before: an ASan report

        // Reopened, the file takes the kept image back: both objects share it.
        SerializedFileTestImageUser* second = load(2);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(manager.GetKeptResourceImageCount(), 0u);
        // Equal addresses prove that the image was taken back and not loaded a second time, which
        // would have left two copies of the same data.
        EXPECT_EQ(second->m_Samples.data(), first->m_Samples.data());
        close(manager);
        Object::DeleteObject(first);
        // The file is already closed at this point, so the call has no open file to close. It must
        // still keep the image for the second object, and after that one is deleted too, the next
        // call must leave none behind.
        close(manager);
        EXPECT_EQ(manager.GetKeptResourceImageCount(), 1u); // the second object still points into it
        EXPECT_EQ(second->m_Samples[0], 0.5f);
        Object::DeleteObject(second);
        close(manager);
        EXPECT_EQ(manager.GetKeptResourceImageCount(), 0u);
    }
}

TEST_F(PersistentManagerTest, RaisingTheFloorMovesBothCounters)
{
    StandalonePersistentManager manager(2);
    EXPECT_EQ(manager.GetInstanceIDFromPath("x", 1), 2);
    manager.RaiseInstanceIDFloor();
    // The first ID from a file was 2 and the next one is 10002, so raising the floor leaves a gap
    // in the IDs given to file objects.
    EXPECT_EQ(manager.GetInstanceIDFromPath("x", 2), 10002);
    Object* runtime = Object::CreateByClassID(ClassID::EditorExtension);
    // IDs of objects created at run time are negative, so the raised floor shows as a value at or
    // below -10002. The check is a bound because this test does not fix where that counter stood
    // before.
    EXPECT_LE(runtime->GetInstanceID(), -10002);
    Object::DeleteObject(runtime);
}

TEST_F(PersistentManagerTest, DefaultResourcesAreHiddenAndNeedNoVersionMatch)
{
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        // The file is given an engine version of its own, and the load below has to accept it all
        // the same.
        writer.engineVersion = "2.6.1f3";
        SerializedFileTestObject object(DefaultMemoryLabel(), kCreateObjectDefault);
        writer.AddObject(object, 10102);
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/default resources"));
    }
    StandalonePersistentManager manager(2);
    // The remap key is all lower case and the lookup below uses "Library"; they meet because path
    // names compare without case.
    manager.SetPathRemap("library/korvu default resources", m_Folder + "/default resources");
    Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("Library/korvu default resources", 10102));
    ASSERT_NE(object, nullptr);
    // 15 has the four lowest flag bits set. Nothing in the test sets them, so they come from
    // loading the object through this path.
    EXPECT_EQ(object->GetHideFlags(), 15);
    Object::DeleteObject(object);

    // Built-in lookups are by exact class and case-sensitive name.
    GetBuiltinResourceManager().InitializeResources();
    EXPECT_EQ(GetBuiltinResourceManager().GetEntries().size(), 116u);
    LogRecorder log;
    // Each of these two lookups misses for one reason: the first asks for the wrong class, the
    // second has a lower-case d in the name. A name that is not listed gives null without a
    // message, unlike the listed resource below.
    EXPECT_EQ(GetBuiltinResourceManager().GetResource(ClassID::Texture, "Soft.psd"), nullptr);
    EXPECT_EQ(GetBuiltinResourceManager().GetResource(ClassID::Shader, "Normal-diffuse.shader"), nullptr);
    EXPECT_TRUE(log.entries().empty());
    // Listed but not in the file: reported.
    EXPECT_EQ(GetBuiltinResourceManager().GetResource(ClassID::Material, "Arial.ttf"), nullptr);
    EXPECT_EQ(log.Count("The resource Arial.ttf could not be loaded from the resource file!"), 1);
    bool fontFound = false;
    // Arial.ttf is listed under more than one class, so the search compares class and name. The
    // flag set inside keeps the test from passing when no entry matches.
    for (const auto& entry : GetBuiltinResourceManager().GetEntries())
        if (entry.classID == ClassID::Font && std::string(entry.name) == "Arial.ttf")
        {
            fontFound = true;
            EXPECT_EQ(entry.pathID, 10102);
            // The object from this place was deleted before the table was initialized, so the
            // entry must hold the ID that is valid now, the one a fresh lookup returns.
            EXPECT_EQ(entry.instanceID, manager.GetInstanceIDFromPath("library/korvu default resources", 10102));
        }
    EXPECT_TRUE(fontFound);
}

TEST_F(PersistentManagerTest, TruncatedObjectIsRefusedAndAShortReadIsReported)
{
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        SerializedFileTestLeaf leaf(DefaultMemoryLabel(), kCreateObjectDefault);
        leaf.m_Value = 7;
        // A leaf takes 8 bytes to read. A stored size of 4 cuts it off after the first field, and
        // the 12 bytes of the second object leave 4 unread.
        writer.AddObject(leaf, 1).storedSize = 4; // the second field lies beyond the stored size
        writer.AddObject(leaf, 2).bytes.resize(12); // four bytes more than it reads
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/broken"));
    }
    StandalonePersistentManager manager(2);
    LogRecorder log;
    EXPECT_EQ(Object::LoadByInstanceID(manager.GetInstanceIDFromPath("broken", 1)), nullptr);
    EXPECT_EQ(log.Count("is corrupted!"), 1);
    // Reading too little is only reported, and the object is still delivered. Reading past the
    // stored size, as with object 1, gives no object at all.
    Object* shortRead = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("broken", 2));
    ASSERT_NE(shortRead, nullptr);
    EXPECT_EQ(log.Count("Mismatched serialization in the builtin class 'SerializedFileTestLeaf'. (Read 8 bytes but expected 12 bytes)"), 1);
    Object::DeleteObject(shortRead);
}

TEST_F(PersistentManagerTest, ObjectsAreReadUnderTheFileTableLockButNotTheObjectCreationLock)
{
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        SerializedFileTestLeaf leaf(DefaultMemoryLabel(), kCreateObjectDefault);
        writer.AddObject(leaf, 1);
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/locks"));
    }
    StandalonePersistentManager manager(2);
    // Static variables can be used by the two lambdas without a capture. They keep their values
    // between runs of the test, hence the reset on the next line.
    static bool fileTableLockedElsewhere, creationLockFree, streamListFree;
    fileTableLockedElsewhere = creationLockFree = streamListFree = false;
    SerializedFileTestLeaf::s_OnRead = [] {
        // Seen from another thread while the object is being read.
        auto probe = std::async(std::launch::async, [] {
            // The attempt has to come from another thread, because it asks whether the reading
            // thread keeps others out. If it does succeed, the lock is given back at once.
            fileTableLockedElsewhere = !GetPersistentManager().TryLock();
            if (!fileTableLockedElsewhere)
                GetPersistentManager().Unlock();
            Object::FindByInstanceIDLocked(2); // would wait forever if the creation lock were held
            creationLockFree = true;
            streamListFree = !GetPersistentManager().IsStreamLoaded("locks");
        });
        // Holds up the read until the probe has finished, so its answers describe the locks as
        // they are during the read. The wait is limited to ten seconds.
        probe.wait_for(std::chrono::seconds(10));
    };
    Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("locks", 1));
    // The hook is shared by all leaf objects, so it is cleared before another leaf is read.
    SerializedFileTestLeaf::s_OnRead = nullptr;
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(fileTableLockedElsewhere);
    EXPECT_TRUE(creationLockFree);
    EXPECT_TRUE(streamListFree);
    Object::DeleteObject(object);
}

TEST(ResourceManager, PathLookupsIgnoreCaseAndFoldersContainTheirEntries)
{
    EnsureSerializedFileTestClasses();
    ResourceManager manager(DefaultMemoryLabel(), kCreateObjectDefault);
    auto& container = manager.GetContainer();
    container.insert({"textures/wood", PPtr<Object>(2)});
    // The container keeps both entries under the same key, and the range below returns them in the
    // order they were inserted: 2, then 4.
    container.insert({"textures/wood", PPtr<Object>(4)});
    container.insert({"textures/woodland/leaf", PPtr<Object>(6)});
    container.insert({"texturesextra", PPtr<Object>(8)});

    auto range = manager.GetPathRange("Textures/Wood");
    ASSERT_EQ(std::distance(range.first, range.second), 2);
    EXPECT_EQ(range.first->second.GetInstanceID(), 2);

    std::vector<PPtr<Object>> folder = manager.GetFolderEntries("TEXTURES");
    EXPECT_EQ(folder.size(), 3u); // not "texturesextra"
    // The folder includes entries stored under exactly its own path, here the two for
    // "textures/wood". "textures/woodland/leaf" only shares the leading letters and is left out,
    // because a match has to end at a slash.
    EXPECT_EQ(manager.GetFolderEntries("textures/wood").size(), 2u);
    EXPECT_EQ(manager.GetFolderEntries("").size(), 4u);
    EXPECT_TRUE(manager.SkipReferencesInAssetGC());

    TypeTree tree = GenerateFixtureTypeTree(manager, "ResourceManager");
    // The result points into the tree, so the tree has to outlive it. The path follows the layout
    // of a stored map: an Array of data elements, each with a first and a second.
    const TypeTree* second = FindTypeTreeNodeByPath(tree, "m_Container.Array.data.second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Type, "PPtr<Object>");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Container")->m_Type, "map");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Container.Array.data.first")->m_Type, "string");

    std::vector<uint8_t> bytes = WriteFixtureBytes(manager);
    ResourceManager read(DefaultMemoryLabel(), kCreateObjectDefault);
    // Reading must use up exactly the bytes that were written. A different count would mean that
    // reading and writing disagree about the layout.
    EXPECT_EQ(ReadFixtureBytes(read, bytes), int64_t(bytes.size()));
    EXPECT_EQ(read.GetContainer().size(), 4u);
    EXPECT_EQ(read.GetPathRange("textures/woodland/leaf").first->second.GetInstanceID(), 6);
}
