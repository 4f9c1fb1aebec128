// A script component's transfer: its own fields, then its script's fields, in every visitor; a
// script whose class changed since its data was stored; references remapped through the
// component.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// The script fields of a behaviour's instance alone.
struct InstanceFields
{
    // The behaviour is borrowed, not owned, and must already have an instance, because Transfer
    // takes both the instance and its class from it.
    MonoBehaviour* behaviour;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Calling the script-field transfer directly leaves out the component's own m_GameObject,
        // m_Enabled, m_Script and m_Name, so the bytes written here are what should stand at the
        // tail of the whole component's record.
        TransferScriptFields(behaviour->GetInstance(), behaviour->GetScriptClass(), transfer);
    }
};

// Behaviours are recorded as they are made and deleted in TearDown. That runs before the fixture's
// members are destroyed, so the script world still exists while they go.
class ScriptComponentTransferTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterTypeConverters(); }
    void TearDown() override
    {
        for (MonoBehaviour* behaviour : m_Behaviours)
            Object::DeleteObject(behaviour);
    }

    // A behaviour without a game object, with the script when one is given.
    MonoBehaviour& Make(MonoScript* script = nullptr)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(Object::CreateByClassID(ClassID::MonoBehaviour));
        // Recorded before the script is set, so TearDown deletes the behaviour whatever the test
        // does with it afterwards.
        m_Behaviours.push_back(behaviour);
        // With no script given, the behaviour is left for a reader to fill: the m_Script in the
        // stored bytes then decides the class of the instance.
        if (script != nullptr)
            behaviour->SetScript(PPtr<MonoScript>(script));
        return *behaviour;
    }

    // The lookup goes through the behaviour's current script class on each call, so after a script
    // has been rebuilt as another class it finds the new class's fields.
    static MonoClassField* Field(MonoBehaviour& behaviour, const char* name)
    {
        return mono.mono_class_get_field_from_name(behaviour.GetScriptClass(), name);
    }
    template<class T>
    static T Get(MonoBehaviour& behaviour, const char* name)
    {
        // Mono copies as many bytes as the field's own type has, without checking T, so T must
        // have the size and meaning of the managed field.
        T value{};
        mono.mono_field_get_value(behaviour.GetInstance(), Field(behaviour, name), &value);
        return value;
    }
    // Works for value-type fields, where Mono wants the address of the value. A reference field
    // takes the object pointer itself, which is why the tests set "mesh" and "ints" with a direct
    // call.
    template<class T>
    static void Set(MonoBehaviour& behaviour, const char* name, T value)
    {
        mono.mono_field_set_value(behaviour.GetInstance(), Field(behaviour, name), &value);
    }

    ScriptTestWorld m_World;
    std::vector<MonoBehaviour*> m_Behaviours;
};

TEST_F(ScriptComponentTransferTest, TheScriptFieldsFollowTheComponentsOwnAndRoundTripInEveryReader)
{
    MonoScript& script = m_World.Script("ZooAll");
    MonoBehaviour& source = Make(&script);
    ASSERT_NE(source.GetInstance(), nullptr);
    source.SetName("holder");
    // Neither field keeps the value its constructor gave it, so a reader that skipped them could
    // not pass by accident. -0.75 is exact in binary, which allows the plain equality check
    // further down.
    Set<int32_t>(source, "i", 77);
    Set<float>(source, "f", -0.75f);

    TypeTree tree = GenerateFixtureTypeTree(source, "MonoBehaviour");
    std::string names;
    for (const TypeTree& child : tree.m_Children)
        names += child.m_Name + " ";
    // The first 44 characters hold the component's four fields and the first three script fields,
    // joined by single spaces. Script fields after "d" are not compared here.
    EXPECT_EQ(names.substr(0, 44), "m_GameObject m_Enabled m_Script m_Name i f d");
    const TypeTree* scriptNode = FindTypeTreeNodeByPath(tree, "m_Script");
    ASSERT_NE(scriptNode, nullptr);
    EXPECT_EQ(scriptNode->m_Type, "PPtr<MonoScript>");
    // Both bits of 0x22 must be set; other bits may be set as well.
    EXPECT_EQ(scriptNode->m_MetaFlag & 0x22u, 0x22u);

    std::vector<uint8_t> bytes = WriteFixtureBytes(source);
    InstanceFields fields{&source};
    std::vector<uint8_t> scriptBytes = WriteFixtureBytes(fields);
    // Being strictly smaller proves that the component wrote something of its own, and it keeps
    // the iterator arithmetic on the next line inside the buffer.
    ASSERT_LT(scriptBytes.size(), bytes.size());
    EXPECT_TRUE(std::equal(scriptBytes.begin(), scriptBytes.end(), bytes.end() - long(scriptBytes.size())));

    // Each reader sets the script first, which makes the instance the fields are read into.
    MonoBehaviour& streamed = Make();
    EXPECT_EQ(ReadFixtureBytes(streamed, bytes), int64_t(bytes.size()));
    ASSERT_NE(streamed.GetInstance(), nullptr);
    EXPECT_EQ(Get<int32_t>(streamed, "i"), 77);
    // Writing the object again compares all the fields at once, including those that have no Get
    // check of their own.
    EXPECT_EQ(WriteFixtureBytes(streamed), bytes);

    std::vector<uint8_t> swappedBytes = bytes;
    // The swap works in place from offset 0 and returns where it stopped. Stopping at the end
    // shows that the tree accounts for every byte of the record.
    ASSERT_EQ(SwapByTree(tree, swappedBytes, 0), bytes.size());
    MonoBehaviour& swapped = Make();
    EXPECT_EQ(ReadFixtureBytes(swapped, swappedBytes, kSwapEndianess), int64_t(bytes.size()));
    // The swap applies to the read alone. The object is written in native order again, so the
    // result is compared with the unswapped bytes.
    EXPECT_EQ(WriteFixtureBytes(swapped), bytes);

    MonoBehaviour& checked = Make();
    ReadFixtureBytesChecked(checked, "MonoBehaviour", tree, bytes);
    EXPECT_EQ(Get<float>(checked, "f"), -0.75f);
    EXPECT_EQ(WriteFixtureBytes(checked), bytes);

    MonoBehaviour& checkedSwapped = Make();
    ReadFixtureBytesChecked(checkedSwapped, "MonoBehaviour", tree, swappedBytes, kSwapEndianess);
    EXPECT_EQ(WriteFixtureBytes(checkedSwapped), bytes);
}

// The script's class changed since the component was stored: the checked reader converts what
// it can; the streamed reader, which cannot know, runs off the layout and reports it.
TEST_F(ScriptComponentTransferTest, AScriptWhoseFieldsChangedIsReadFromItsStoredLayout)
{
    MonoScript& script = m_World.Script("ZooOld");
    MonoBehaviour& old = Make(&script);
    // The tree and the bytes have to be taken before the script is renamed below, since afterwards
    // the same script stands for the class ZooNew.
    TypeTree stored = GenerateFixtureTypeTree(old, "MonoBehaviour");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);

    // The same MonoScript object is changed rather than a second one made, so the m_Script
    // reference inside the stored bytes still leads to it and now yields a ZooNew instance.
    script.SetClassName("ZooNew");
    script.Rebuild();
    LogRecorder log;
    MonoBehaviour& checked = Make();
    ReadFixtureBytesChecked(checked, "MonoBehaviour", stored, bytes);
    ASSERT_NE(checked.GetInstance(), nullptr);
    // The value was stored in one unsigned byte. 200 is above 127, so a conversion that extended
    // the sign would give -56 instead.
    EXPECT_EQ(Get<int32_t>(checked, "a"), 200);
    EXPECT_EQ(Get<float>(checked, "f"), 2.5f);
    EXPECT_EQ(Get<int32_t>(checked, "missing"), 42);
    EXPECT_EQ(Get<float>(checked, "keep"), 3.f);
    // Checked before the streamed read, because the same recorder goes on to collect that reader's
    // messages.
    EXPECT_EQ(log.entries().size(), 0u);

    MonoBehaviour& streamed = Make();
    int64_t end = ReadFixtureBytes(streamed, bytes);
    // The mismatch may show in either of two ways: the read ends somewhere other than the end of
    // the bytes, or something is logged. The test accepts both, but not a silent exact fit.
    EXPECT_TRUE(end != int64_t(bytes.size()) || !log.entries().empty());
    ASSERT_NE(streamed.GetInstance(), nullptr);
}

// Replaces one instance ID by another and records every ID it is asked about, as it was before
// mapping, together with its meta flags.
class MapReferences : public ReferenceRemapFunctor
{
public:
    InstanceID from = 0, to = 0;
    std::vector<std::pair<InstanceID, int32_t>> seen;
    InstanceID Remap(InstanceID id, int32_t metaFlags) override
    {
        seen.emplace_back(id, metaFlags);
        // Returning the ID unchanged leaves a reference as it is, so the script reference and null
        // references pass through.
        return id == from ? to : id;
    }
};

TEST_F(ScriptComponentTransferTest, TheRemapperReachesTheScriptsReferences)
{
    Object* meshes[2] = {Object::CreateByClassID(ClassID::Mesh), Object::CreateByClassID(ClassID::Mesh)};
    MonoScript& script = m_World.Script("ZooAll");
    MonoBehaviour& behaviour = Make(&script);
    mono.mono_field_set_value(behaviour.GetInstance(), Field(behaviour, "mesh"), GetOrCreateManagedPeer(meshes[0]));

    MapReferences functor;
    functor.from = meshes[0]->GetInstanceID();
    functor.to = meshes[1]->GetInstanceID();
    // The last argument turns write-back on; with false the functor would see the references but
    // the fields would keep their old objects.
    ReferenceRemapTransfer remap(functor, 0, true);
    behaviour.VirtualTransfer(remap);
    MonoObject* mesh = nullptr;
    mono.mono_field_get_value(behaviour.GetInstance(), Field(behaviour, "mesh"), &mesh);
    // Comparing pointers is enough, because asking for the peer of the same native object gives
    // the same managed wrapper again.
    EXPECT_EQ(mesh, GetOrCreateManagedPeer(meshes[1]));
    // The script reference keeps its flags; the script's own reference carries 0x800.
    bool sawScript = false, sawMesh = false;
    for (const auto& [id, flags] : functor.seen)
    {
        sawScript |= id == script.GetInstanceID() && (flags & 0x22) == 0x22;
        // The recorded ID is the one from before mapping, so the mesh is looked for under
        // functor.from and not functor.to.
        sawMesh |= id == functor.from && (flags & 0x800) != 0;
    }
    EXPECT_TRUE(sawScript);
    EXPECT_TRUE(sawMesh);
    EXPECT_EQ(behaviour.GetScript(), &script);
    for (Object* object : meshes)
        Object::DeleteObject(object);
}
// A file of script components, one with a corrupt array count and one whose fields were stored
// by another version of its class, between good ones: without type trees both are reported, with
// them the changed one is converted; nothing crashes, and the records after them load.
TEST_F(ScriptComponentTransferTest, BadScriptRecordsAreReportedAndTheFileReadsOn)
{
    FixtureReferenceMapping mapping;
    MonoScript& all = m_World.Script("ZooAll");
    MonoScript& old = m_World.Script("ZooOld");
    MonoBehaviour& first = Make(&all);
    // The values 11 and 22 tell the two good records apart, so the checks at the end prove that
    // each was read from its own bytes.
    Set<int32_t>(first, "i", 11);
    // A marker element to find the array's count in the bytes.
    MonoArray* ints = NewManagedArray(mono.mono_get_int32_class(), 1);
    static_cast<int32_t*>(MonoArrayData(ints))[0] = 0x7a7a7a7a;
    mono.mono_field_set_value(first.GetInstance(), Field(first, "ints"), ints);
    MonoBehaviour& last = Make(&all);
    Set<int32_t>(last, "i", 22);
    MonoBehaviour& other = Make(&old);

    TypeTree layout = GenerateFixtureTypeTree(first, "MonoBehaviour");
    std::vector<uint8_t> good = WriteFixtureBytes(first, kReadWriteFromSerializedFile);
    std::vector<uint8_t> corrupt = good;
    // A count of 1 in little-endian order followed by the marker element. Searching for both
    // together makes the match begin at the count and not at the element.
    const uint8_t marker[] = {0x01, 0x00, 0x00, 0x00, 0x7a, 0x7a, 0x7a, 0x7a};
    auto found = std::search(corrupt.begin(), corrupt.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(found, corrupt.end());
    // Little-endian 0x7fffffff, the largest signed 32-bit count. It replaces the four count bytes
    // only, so the record keeps its length.
    const uint8_t huge[] = {0xff, 0xff, 0xff, 0x7f};
    std::copy(std::begin(huge), std::end(huge), found);

    // The component part of a ZooAll behaviour followed by ZooOld's fields, with its tree.
    std::vector<uint8_t> changed = WriteFixtureBytes(last, kReadWriteFromSerializedFile);
    InstanceFields lastFields{&last};
    InstanceFields otherFields{&other};
    // Cuts ZooAll's script fields off the end. What stays includes an m_Script that refers to
    // ZooAll, so the reader makes a ZooAll instance and then meets ZooOld's fields. Both writes
    // use the same option, so the measured size matches the tail being removed.
    changed.resize(changed.size() - WriteFixtureBytes(lastFields, kReadWriteFromSerializedFile).size());
    std::vector<uint8_t> oldFields = WriteFixtureBytes(otherFields, kReadWriteFromSerializedFile);
    changed.insert(changed.end(), oldFields.begin(), oldFields.end());
    TypeTree changedLayout = GenerateFixtureTypeTree(other, "MonoBehaviour");

    for (bool trees : {false, true})
    {
        SCOPED_TRACE(trees ? "with type trees" : "without type trees");
        SerializedFileWriter writer;
        writer.storeTypeTrees = trees;
        writer.AddObjectBytes(1, ClassID::MonoBehaviour, -1, good, &layout);
        writer.AddObjectBytes(2, ClassID::MonoBehaviour, -1, corrupt, &layout);
        // This record has the same class ID as the others but another tree, so it is added under
        // -2 while the records that share the first layout use -1.
        writer.AddObjectBytes(3, ClassID::MonoBehaviour, -2, changed, &changedLayout);
        writer.AddObjectBytes(4, ClassID::MonoBehaviour, -1, WriteFixtureBytes(last, kReadWriteFromSerializedFile),
                              &layout);
        // The process ID keeps test runs side by side apart, and the suffix separates the two
        // passes.
        std::string path = testing::TempDir() + "korvu_script_records_" + std::to_string(getpid()) +
                           (trees ? "_trees" : "");
        ASSERT_TRUE(writer.WriteFiles(path));

        SerializedFile file;
        ASSERT_TRUE(file.InitializeRead(path, nullptr, nullptr, nullptr, 16384, 2, 0));
        std::vector<MonoBehaviour*> read;
        std::vector<size_t> errors;
        std::vector<std::string> texts;
        for (LocalIdentifierInFile pathID = 1; pathID <= 4; pathID++)
        {
            // A fresh recorder for each record, so that a message is counted against the path ID
            // that caused it.
            LogRecorder log;
            Object* object = nullptr;
            file.ReadObject(pathID, 0, kCreateObjectDefault, true, nullptr, nullptr, object);
            ASSERT_NE(object, nullptr);
            read.push_back(static_cast<MonoBehaviour*>(object));
            // The file creates these objects, but the fixture deletes them with the rest.
            m_Behaviours.push_back(read.back());
            errors.push_back(log.entries().size());
            texts.emplace_back();
            for (const LogRecorder::Entry& entry : log.entries())
                texts.back() += entry.text;
        }
        // The vectors are indexed from 0 and the path IDs from 1, so errors[0] belongs to the
        // first good record and errors[3] to the one after both bad ones.
        EXPECT_EQ(errors[0], 0u);
        EXPECT_GE(errors[1], 1u);
        if (trees)
        {
            EXPECT_EQ(errors[2], 0u);
            ASSERT_NE(read[2]->GetInstance(), nullptr);
            EXPECT_EQ(Get<float>(*read[2], "f"), 2.5f); // stored as a double
        }
        else
            // The read runs past the record (reported as corruption) or ends inside it (a layout
            // mismatch).
            EXPECT_TRUE(texts[2].find("corrupted") != std::string::npos ||
                        texts[2].find("A script behaviour has a different serialization layout") != std::string::npos)
                << texts[2];
        // Holds in both passes: a type tree describes the layout, and it cannot make an impossible
        // count possible.
        EXPECT_NE(texts[1].find("corrupted"), std::string::npos) << texts[1];
        EXPECT_EQ(errors[3], 0u);
        ASSERT_NE(read[0]->GetInstance(), nullptr);
        EXPECT_EQ(Get<int32_t>(*read[0], "i"), 11);
        ASSERT_NE(read[3]->GetInstance(), nullptr);
        EXPECT_EQ(Get<int32_t>(*read[3], "i"), 22);
        DeletePath(path);
    }
}
} // namespace
