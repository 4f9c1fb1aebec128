// The serialized layouts of the joint classes: their type trees, files written and loaded back in
// both byte orders, and the repairs made after loading (the old drive records, the character
// joint's limits, a joint connected to its own body).

#include <algorithm>
#include <limits>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
// Builds a drive from its four fields in the order mode, spring, damper, maximum force. The tests
// use it both for the values they set and for the values they expect back.
JointDrive Drive(int mode, float spring, float damper, float force)
{
    JointDrive value;
    value.mode = mode;
    value.positionSpring = spring;
    value.positionDamper = damper;
    value.maximumForce = force;
    return value;
}

// Compares the four fields exactly. That works because the expected values are built from the same
// literals as the stored ones and no arithmetic lies between; a NaN would make two limits differ.
bool SameLimit(const SoftJointLimit& a, const SoftJointLimit& b)
{
    return a.limit == b.limit && a.bounciness == b.bounciness && a.spring == b.spring && a.damper == b.damper;
}

// Exact comparison of the four fields, as for the limits.
bool SameDrive(const JointDrive& a, const JointDrive& b)
{
    return a.mode == b.mode && a.positionSpring == b.positionSpring && a.positionDamper == b.positionDamper &&
           a.maximumForce == b.maximumForce;
}

// Reads bytes with the checked reader against a stored tree, as a file with that tree would be.
void ReadJointChecked(Object& object, const TypeTree& tree, std::vector<uint8_t>& bytes)
{
    MemoryStreamCacher stream(bytes);
    SafeBinaryRead reader(0);
    // The reader takes the layout from the tree and not from the object. A test can therefore edit
    // a version number in the tree and have the same bytes read as an older record.
    reader.Init(tree, 0, int64_t(bytes.size()), nullptr);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    object.VirtualTransfer(reader);
    reader.GetReader().EndRead();
}

// Writes the object's fields without any file around them. The result carries no type tree, so a
// caller that wants the checked reader has to take the tree from the object separately.
std::vector<uint8_t> WriteJointBytes(Object& object)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher stream(bytes);
    DirectBinaryWrite writer(0);
    writer.GetWriter().Init(stream, 0);
    object.VirtualTransfer(writer);
    // The writer must be completed before the vector is returned, so that the bytes handed out are
    // the whole record.
    writer.GetWriter().CompleteWriting();
    return bytes;
}

// Adds nothing to PhysicsTest; it gives these tests a suite name of their own.
class JointSerializationTest : public PhysicsTest
{
};
} // namespace

// Pins the stored layout of each joint class: names, types, order, versions and meta flags. A
// field that is moved, renamed or retyped in a Transfer method shows up here.
TEST_F(JointSerializationTest, TypeTreesListTheFieldsInOrderWithTheirMetaFlags)
{
    // These five fields are shared by several classes. In each list the connected body comes first
    // and the two break limits come last, with the class's own fields between them.
    const TypeTreeField body = {"m_ConnectedBody", "PPtr<Rigidbody>", 0x800};
    const TypeTreeField anchor = {"m_Anchor", "Vector3f", 0x800};
    const TypeTreeField axis = {"m_Axis", "Vector3f", 0x800};
    const TypeTreeField force = {"m_BreakForce", "float", 0};
    const TypeTreeField torque = {"m_BreakTorque", "float", 0};
    struct Case
    {
        int classID;
        std::vector<TypeTreeField> fields;
    };
    // The lists leave out m_GameObject, which is checked through the child count alone. They also
    // show what a class does not store: a fixed joint has neither anchor nor axis, and a spring
    // joint has no axis.
    const Case cases[] = {
        {ClassID::HingeJoint,
         {body, anchor, axis, {"m_UseSpring", "bool", 0}, {"m_Spring", "JointSpring", 0}, {"m_UseMotor", "bool", 0},
          {"m_Motor", "JointMotor", 0}, {"m_UseLimits", "bool", 0}, {"m_Limits", "JointLimits", 0}, force, torque}},
        {ClassID::FixedJoint, {body, force, torque}},
        {ClassID::SpringJoint,
         {body, anchor, {"m_Spring", "float", 0x800}, {"m_Damper", "float", 0x800}, {"m_MinDistance", "float", 0x800},
          {"m_MaxDistance", "float", 0x800}, force, torque}},
        {ClassID::CharacterJoint,
         {body, anchor, axis, {"m_SwingAxis", "Vector3f", 0}, {"m_LowTwistLimit", "SoftJointLimit", 0},
          {"m_HighTwistLimit", "SoftJointLimit", 0}, {"m_Swing1Limit", "SoftJointLimit", 0},
          {"m_Swing2Limit", "SoftJointLimit", 0}, force, torque}},
        {ClassID::ConfigurableJoint,
         {body, anchor, axis, {"m_SecondaryAxis", "Vector3f", 0}, {"m_XMotion", "int", 0}, {"m_YMotion", "int", 0},
          {"m_ZMotion", "int", 0}, {"m_AngularXMotion", "int", 0}, {"m_AngularYMotion", "int", 0},
          {"m_AngularZMotion", "int", 0}, {"m_LinearLimit", "SoftJointLimit", 0},
          {"m_LowAngularXLimit", "SoftJointLimit", 0}, {"m_HighAngularXLimit", "SoftJointLimit", 0},
          {"m_AngularYLimit", "SoftJointLimit", 0}, {"m_AngularZLimit", "SoftJointLimit", 0},
          {"m_TargetPosition", "Vector3f", 0}, {"m_TargetVelocity", "Vector3f", 0}, {"m_XDrive", "JointDrive", 0},
          {"m_YDrive", "JointDrive", 0}, {"m_ZDrive", "JointDrive", 0}, {"m_TargetRotation", "Quaternionf", 0},
          {"m_TargetAngularVelocity", "Vector3f", 0}, {"m_RotationDriveMode", "int", 0},
          {"m_AngularXDrive", "JointDrive", 0}, {"m_AngularYZDrive", "JointDrive", 0}, {"m_SlerpDrive", "JointDrive", 0},
          {"m_ProjectionMode", "int", 0}, {"m_ProjectionDistance", "float", 0}, {"m_ProjectionAngle", "float", 0},
          {"m_ConfiguredInWorldSpace", "bool", 0}, force, torque}},
    };
    // Alignment and flow-style bits are the generator's own.
    const uint32_t generatorBits = kAlignBytesFlag | kAnyChildUsesAlignBytesFlag | kTransferUsingFlowMappingStyle;
    for (const Case& c : cases)
    {
        Object& object = *Object::CreateByClassID(c.classID);
        // CreateByClassID does not enter the object in the fixture's list, so its ID is added by
        // hand for the tear-down.
        m_Objects.push_back(object.GetInstanceID());
        const TypeTree tree = TypeTreeOf(object);
        EXPECT_EQ(tree.m_Type, object.GetClassName());
        EXPECT_EQ(tree.m_Version, 1) << tree.m_Type;
        // The extra one is m_GameObject: a fixed joint lists three fields and must have four
        // children. This is an assertion because the loop below advances the child iterator once
        // per expected field and would run past the end of a shorter list.
        ASSERT_EQ(tree.m_Children.size(), c.fields.size() + 1) << tree.m_Type;
        auto child = std::next(tree.m_Children.begin()); // past m_GameObject
        for (const TypeTreeField& field : c.fields)
        {
            EXPECT_EQ(child->m_Name, field.name) << tree.m_Type;
            EXPECT_EQ(child->m_Type, field.type) << tree.m_Type << "." << field.name;
            // The generator's bits are masked out on the actual side, so the tables hold just the
            // flags that the joint classes ask for. The alignment bit of bool fields is checked on
            // its own below.
            EXPECT_EQ(child->m_MetaFlag & ~generatorBits, field.metaFlags) << tree.m_Type << "." << field.name;
            // Every flag is followed by alignment.
            if (field.type == std::string("bool"))
            {
                EXPECT_NE(child->m_MetaFlag & kAlignBytesFlag, 0u) << tree.m_Type << "." << field.name;
            }
            ++child;
        }
    }

    // The value records: field order, types and flags; the drive carries version 2.
    struct RecordCase
    {
        // A path from the root of a joint's tree. It is looked up in the hinge's tree first and
        // then in the configurable joint's.
        const char* path;
        int version;
        std::vector<TypeTreeField> fields;
    };
    // m_Spring means the hinge's JointSpring record here. The spring joint has a plain float of
    // the same name, but its tree is not searched.
    const RecordCase records[] = {
        {"m_Spring", 1, {{"spring", "float", 0x800}, {"damper", "float", 0x800}, {"targetPosition", "float", 0x800}}},
        {"m_Motor", 1, {{"targetVelocity", "float", 0x800}, {"force", "float", 0}, {"freeSpin", "int", 0x100}}},
        {"m_Limits",
         1,
         {{"min", "float", 0x800}, {"max", "float", 0x800}, {"minBounce", "float", 0x800}, {"maxBounce", "float", 0x800}}},
        {"m_LinearLimit",
         1,
         {{"limit", "float", 0x800}, {"bounciness", "float", 0}, {"spring", "float", 0}, {"damper", "float", 0}}},
        {"m_XDrive",
         2,
         {{"mode", "int", 0x800}, {"positionSpring", "float", 0}, {"positionDamper", "float", 0}, {"maximumForce", "float", 0}}},
    };
    HingeJoint& hinge = MakeObject<HingeJoint>();
    ConfigurableJoint& configurable = MakeObject<ConfigurableJoint>();
    const TypeTree hingeTree = TypeTreeOf(hinge);
    const TypeTree configurableTree = TypeTreeOf(configurable);
    for (const RecordCase& record : records)
    {
        // The first three records belong to the hinge, the last two to the configurable joint. No
        // path occurs in both trees, so the order of the two lookups does not change the result.
        const TypeTree* node = FindTypeTreeNodeByPath(hingeTree, record.path);
        if (node == nullptr)
            node = FindTypeTreeNodeByPath(configurableTree, record.path);
        ASSERT_NE(node, nullptr) << record.path;
        EXPECT_EQ(node->m_Version, record.version) << record.path;
        // No extra child this time, since value records have no m_GameObject. As above, the count
        // has to match before the iterator walks along the expected fields.
        ASSERT_EQ(node->m_Children.size(), record.fields.size()) << record.path;
        auto child = node->m_Children.begin();
        for (const TypeTreeField& field : record.fields)
        {
            EXPECT_EQ(child->m_Name, field.name) << record.path;
            EXPECT_EQ(child->m_Type, field.type) << record.path << "." << field.name;
            EXPECT_EQ(child->m_MetaFlag & ~generatorBits, field.metaFlags) << record.path << "." << field.name;
            ++child;
        }
    }
}

// Fills one object of each joint class, writes the same objects to three files, deletes them, and
// then loads and checks each file in turn. Fields left untouched are checked too, against their
// defaults.
TEST_F(JointSerializationTest, FilesWrittenAndLoadedBackKeepEveryField)
{
    const std::string folder = MakeTemporaryFolder("korvu_joints");
    ASSERT_FALSE(folder.empty());
    // The files are written by full path but loaded by bare name, so the loader needs the base
    // folder to find them.
    SetBaseFolder(folder);
    const float infinity = std::numeric_limits<float>::infinity();

    struct Variant
    {
        bool bigEndian, typeTrees;
    };
    // Little-endian without and with type trees, then big-endian with them. The index of a variant
    // is also the number in its file name, so the writing and the loading loop must go through the
    // same array.
    const Variant variants[] = {{false, false}, {false, true}, {true, true}};
    {
        // Instance ID 10 is path ID 5 of the file itself while the mapping lives.
        FixtureReferenceMapping mapping;
        // The fixed instance ID 10 ties three places together: the mapping turns it into path ID
        // 5, SetConnectedBody receives it, and the writer stores the body under 5. Changing one of
        // them alone breaks the stored reference.
        Rigidbody& body = *static_cast<Rigidbody*>(Object::CreateByClassID(ClassID::Rigidbody, 10));

        HingeJoint& hinge = MakeObject<HingeJoint>();
        hinge.SetConnectedBody(10);
        hinge.SetAnchor(Vector3f(1, 2, 3));
        hinge.SetAxis(Vector3f(0, 0, 1));
        hinge.SetUseSpring(true);
        // The order is spring, damper, target position.
        hinge.SetSpring({5, 0.5f, 45});
        hinge.SetUseLimits(true);
        // The hardness values are not stored.
        hinge.SetLimits({-30, 0.25f, 0.5f, 60, 0.75f, 0.5f});
        // The motor gets values although its use flag stays off, which shows that the record is
        // stored whatever the flag says.
        hinge.SetMotor({90, 12, 1});
        // Only one break limit is set on the hinge, and only the other one on the fixed joint. The
        // unset one must come back as infinity, so the file has to carry infinite floats as well.
        hinge.SetBreakForce(1000);

        FixedJoint& fixed = MakeObject<FixedJoint>();
        fixed.SetConnectedBody(10);
        fixed.SetBreakTorque(250);

        // No connected body is set, which covers a stored null reference. The minimum distance is
        // larger than the maximum on purpose.
        SpringJoint& spring = MakeObject<SpringJoint>();
        spring.SetAnchor(Vector3f(0, -1, 0));
        spring.SetSpring(7);
        spring.SetDamper(0.7f);
        spring.SetMinDistance(1.5f);
        spring.SetMaxDistance(0.5f);

        CharacterJoint& character = MakeObject<CharacterJoint>();
        character.SetAxis(Vector3f(0, 1, 0));
        character.SetSwingAxis(Vector3f(0, 0, 1));
        // The numbers differ from limit to limit and within each limit, so two limits or two
        // fields swapped in the transfer would fail the comparison.
        character.SetLowTwistLimit(SoftLimitOf(-45, 0.1f, 1, 2));
        character.SetHighTwistLimit(SoftLimitOf(30, 0.2f, 3, 4));
        character.SetSwing1Limit(SoftLimitOf(20, 0.3f, 5, 6));
        character.SetSwing2Limit(SoftLimitOf(10, 0.4f, 7, 8));

        ConfigurableJoint& configurable = MakeObject<ConfigurableJoint>();
        configurable.SetSecondaryAxis(Vector3f(0, 0, -1));
        // Z motion and angular X motion are left alone, so that their default of 2 is checked
        // after loading next to the values set here.
        configurable.SetXMotion(0);
        configurable.SetYMotion(1);
        configurable.SetAngularZMotion(0);
        configurable.SetLinearLimit(SoftLimitOf(2, 0.5f, 10, 1));
        configurable.SetLowAngularXLimit(SoftLimitOf(-10, 0, 0, 0));
        configurable.SetHighAngularXLimit(SoftLimitOf(80, 0, 0, 0));
        configurable.SetAngularYLimit(SoftLimitOf(15, 0, 0, 0));
        configurable.SetAngularZLimit(SoftLimitOf(25, 0, 0, 0));
        // Six drives with different numbers, so that a drive read into its neighbour's place is
        // noticed.
        configurable.SetXDrive(Drive(1, 100, 10, 50));
        configurable.SetYDrive(Drive(2, 200, 20, 60));
        configurable.SetZDrive(Drive(3, 300, 30, 70));
        configurable.SetAngularXDrive(Drive(1, 1, 2, 3));
        configurable.SetAngularYZDrive(Drive(2, 4, 5, 6));
        configurable.SetSlerpDrive(Drive(3, 7, 8, 9));
        configurable.SetTargetPosition(Vector3f(1, 0, 0));
        configurable.SetTargetVelocity(Vector3f(0, 2, 0));
        // A unit quaternion: 0.6 squared plus 0.8 squared is 1.
        configurable.SetTargetRotation(Quaternionf(0, 0.6f, 0, 0.8f));
        configurable.SetTargetAngularVelocity(Vector3f(0, 0, 3));
        configurable.SetRotationDriveMode(1);
        configurable.SetProjectionMode(1);
        configurable.SetProjectionDistance(0.25f);
        configurable.SetProjectionAngle(12);
        configurable.SetConfiguredInWorldSpace(true);

        for (size_t i = 0; i < std::size(variants); i++)
        {
            SerializedFileWriter writer;
            writer.bigEndian = variants[i].bigEndian;
            writer.storeTypeTrees = variants[i].typeTrees;
            // Path IDs 1 to 6 are the same in every file, and the loading loop below asks for the
            // objects by these numbers.
            writer.AddObject(hinge, 1);
            writer.AddObject(fixed, 2);
            writer.AddObject(spring, 3);
            writer.AddObject(character, 4);
            writer.AddObject(body, 5);
            writer.AddObject(configurable, 6);
            ASSERT_TRUE(writer.WriteFiles(folder + "/joints" + std::to_string(i) + ".assets"));
        }
        // The originals go before anything is loaded, so the values checked later can only come
        // from the files. The body was created directly and is not in m_Objects, hence its own
        // delete.
        Object::DeleteObject(&body);
        for (InstanceID id : m_Objects)
            Object::DeleteObject(Object::FindByInstanceID(id));
        // The IDs in the list now belong to deleted objects, and the list must start empty for the
        // objects loaded below.
        m_Objects.clear();
    }

    for (size_t i = 0; i < std::size(variants); i++)
    {
        SCOPED_TRACE(i);
        const std::string name = "joints" + std::to_string(i) + ".assets";
        // A new manager for each variant, so no file or object mapping is carried over from the
        // previous one.
        StandalonePersistentManager manager(2);
        // LoadTracked also enters the loaded object in m_Objects, which is why the end of this
        // loop has to take the entries out again.
        auto load = [&](LocalIdentifierInFile pathID) { return LoadTracked(manager, name, pathID); };
        HingeJoint* hinge = static_cast<HingeJoint*>(load(1));
        FixedJoint* fixed = static_cast<FixedJoint*>(load(2));
        SpringJoint* spring = static_cast<SpringJoint*>(load(3));
        CharacterJoint* character = static_cast<CharacterJoint*>(load(4));
        Rigidbody* body = static_cast<Rigidbody*>(load(5));
        ConfigurableJoint* configurable = static_cast<ConfigurableJoint*>(load(6));
        // Checked together and before the first use, because every pointer is dereferenced below.
        ASSERT_TRUE(hinge && fixed && spring && character && body && configurable);

        // The stored path ID 5 must resolve to the very body loaded from the same file, not merely
        // to some body.
        EXPECT_EQ(hinge->GetConnectedBody(), body);
        // A tolerance of 0 asks for exact equality: neither storing nor byte swapping may change a
        // float.
        EXPECT_VECTOR_NEAR(hinge->GetAnchor(), Vector3f(1, 2, 3), 0);
        EXPECT_VECTOR_NEAR(hinge->GetAxis(), Vector3f(0, 0, 1), 0);
        EXPECT_TRUE(hinge->GetUseSpring());
        EXPECT_FALSE(hinge->GetUseMotor());
        EXPECT_TRUE(hinge->GetUseLimits());
        EXPECT_EQ(hinge->GetSpring().spring, 5.0f);
        EXPECT_EQ(hinge->GetSpring().damper, 0.5f);
        EXPECT_EQ(hinge->GetSpring().targetPosition, 45.0f);
        // The limits were set as minimum, its bounce and its hardness, then the same three for the
        // maximum. Both hardness values went in as 0.5 and come back as 0.
        const JointLimits& limits = hinge->GetLimits();
        EXPECT_EQ(limits.min, -30.0f);
        EXPECT_EQ(limits.minBounce, 0.25f);
        EXPECT_EQ(limits.max, 60.0f);
        EXPECT_EQ(limits.maxBounce, 0.75f);
        EXPECT_EQ(limits.minHardness, 0.0f);
        EXPECT_EQ(limits.maxHardness, 0.0f);
        EXPECT_EQ(hinge->GetMotor().targetVelocity, 90.0f);
        EXPECT_EQ(hinge->GetMotor().force, 12.0f);
        EXPECT_EQ(hinge->GetMotor().freeSpin, 1);
        EXPECT_EQ(hinge->GetBreakForce(), 1000.0f);
        EXPECT_EQ(hinge->GetBreakTorque(), infinity);

        EXPECT_EQ(fixed->GetConnectedBody(), body);
        EXPECT_EQ(fixed->GetBreakForce(), infinity);
        EXPECT_EQ(fixed->GetBreakTorque(), 250.0f);

        EXPECT_EQ(spring->GetConnectedBody(), nullptr);
        EXPECT_VECTOR_NEAR(spring->GetAnchor(), Vector3f(0, -1, 0), 0);
        EXPECT_EQ(spring->GetSpring(), 7.0f);
        EXPECT_EQ(spring->GetDamper(), 0.7f);
        // Stored as set: the order is sorted out only for the SDK.
        EXPECT_EQ(spring->GetMinDistance(), 1.5f);
        EXPECT_EQ(spring->GetMaxDistance(), 0.5f);

        EXPECT_VECTOR_NEAR(character->GetAxis(), Vector3f(0, 1, 0), 0);
        EXPECT_VECTOR_NEAR(character->GetSwingAxis(), Vector3f(0, 0, 1), 0);
        EXPECT_TRUE(SameLimit(character->GetLowTwistLimit(), SoftLimitOf(-45, 0.1f, 1, 2)));
        EXPECT_TRUE(SameLimit(character->GetHighTwistLimit(), SoftLimitOf(30, 0.2f, 3, 4)));
        EXPECT_TRUE(SameLimit(character->GetSwing1Limit(), SoftLimitOf(20, 0.3f, 5, 6)));
        EXPECT_TRUE(SameLimit(character->GetSwing2Limit(), SoftLimitOf(10, 0.4f, 7, 8)));

        EXPECT_VECTOR_NEAR(configurable->GetSecondaryAxis(), Vector3f(0, 0, -1), 0);
        EXPECT_EQ(configurable->GetXMotion(), 0);
        EXPECT_EQ(configurable->GetYMotion(), 1);
        // Not set before writing, so this is the default that went through the file, as is the
        // angular X motion below.
        EXPECT_EQ(configurable->GetZMotion(), 2);
        EXPECT_EQ(configurable->GetAngularXMotion(), 2);
        EXPECT_EQ(configurable->GetAngularZMotion(), 0);
        EXPECT_TRUE(SameLimit(configurable->GetLinearLimit(), SoftLimitOf(2, 0.5f, 10, 1)));
        EXPECT_EQ(configurable->GetLowAngularXLimit().limit, -10.0f);
        EXPECT_EQ(configurable->GetHighAngularXLimit().limit, 80.0f);
        EXPECT_EQ(configurable->GetAngularYLimit().limit, 15.0f);
        EXPECT_EQ(configurable->GetAngularZLimit().limit, 25.0f);
        EXPECT_TRUE(SameDrive(configurable->GetXDrive(), Drive(1, 100, 10, 50)));
        EXPECT_TRUE(SameDrive(configurable->GetYDrive(), Drive(2, 200, 20, 60)));
        EXPECT_TRUE(SameDrive(configurable->GetZDrive(), Drive(3, 300, 30, 70)));
        EXPECT_TRUE(SameDrive(configurable->GetAngularXDrive(), Drive(1, 1, 2, 3)));
        EXPECT_TRUE(SameDrive(configurable->GetAngularYZDrive(), Drive(2, 4, 5, 6)));
        EXPECT_TRUE(SameDrive(configurable->GetSlerpDrive(), Drive(3, 7, 8, 9)));
        EXPECT_VECTOR_NEAR(configurable->GetTargetPosition(), Vector3f(1, 0, 0), 0);
        EXPECT_VECTOR_NEAR(configurable->GetTargetVelocity(), Vector3f(0, 2, 0), 0);
        EXPECT_EQ(configurable->GetTargetRotation().y, 0.6f);
        EXPECT_EQ(configurable->GetTargetRotation().w, 0.8f);
        EXPECT_VECTOR_NEAR(configurable->GetTargetAngularVelocity(), Vector3f(0, 0, 3), 0);
        EXPECT_EQ(configurable->GetRotationDriveMode(), 1);
        EXPECT_EQ(configurable->GetProjectionMode(), 1);
        EXPECT_EQ(configurable->GetProjectionDistance(), 0.25f);
        EXPECT_EQ(configurable->GetProjectionAngle(), 12.0f);
        EXPECT_TRUE(configurable->GetConfiguredInWorldSpace());

        // Components without a game object have no joint after loading.
        EXPECT_EQ(hinge->GetNxJoint(), nullptr);

        // The casts give the list a single element type. The body comes last, after the joints
        // that refer to it.
        for (Object* object : {static_cast<Object*>(hinge), static_cast<Object*>(fixed), static_cast<Object*>(spring),
                               static_cast<Object*>(character), static_cast<Object*>(configurable),
                               static_cast<Object*>(body)})
        {
            // The entry is removed while the object still lives, because its ID is read from it.
            // The search must succeed, since erasing the end iterator is undefined; LoadTracked
            // having added the ID guarantees that.
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), object->GetInstanceID()));
            Object::DeleteObject(object);
        }
    }
    DeletePath(folder);
}

// The drive record is at version 2. When a version 1 record with mode 1 is read, its maximum force
// is replaced by the largest float; other modes and current records keep the stored force.
TEST_F(JointSerializationTest, APositionDriveStoredAsVersionOneHasNoForceLimit)
{
    struct Case
    {
        int mode;
        int storedVersion;
        float expectedForce;
    };
    const float largest = std::numeric_limits<float>::max();
    // Each case stores a force of 40. Mode 1 at version 1 reads back as the largest float, modes 2
    // and 3 at version 1 keep 40, and mode 1 at version 2 keeps 40. So the repair needs both the
    // old version and the position mode.
    const Case cases[] = {
        {1, 1, largest}, // the old position drive
        {2, 1, 40.0f},
        {3, 1, 40.0f},
        {1, 2, 40.0f},
    };
    for (const Case& c : cases)
    {
        ConfigurableJoint& stored = MakeObject<ConfigurableJoint>();
        stored.SetXDrive(Drive(c.mode, 5, 6, 40));
        // A second drive in another place of the joint shows that the repair belongs to the record
        // and not to one field.
        stored.SetSlerpDrive(Drive(c.mode, 7, 8, 40));
        TypeTree tree = TypeTreeOf(stored);
        std::vector<uint8_t> bytes = WriteJointBytes(stored);
        for (const char* path : {"m_XDrive", "m_SlerpDrive"})
        {
            // The finder returns a const pointer, but the tree is this loop's own non-const copy,
            // so writing through the cast is allowed.
            TypeTree* node = const_cast<TypeTree*>(FindTypeTreeNodeByPath(tree, path));
            ASSERT_NE(node, nullptr);
            // Just the version number in the tree changes. The bytes stay in the current layout,
            // which the two versions share as far as this test goes.
            node->m_Version = c.storedVersion;
        }

        // A separate object is read into, so the values checked cannot be left over from the
        // setters above.
        ConfigurableJoint& read = MakeObject<ConfigurableJoint>();
        ReadJointChecked(read, tree, bytes);
        for (const JointDrive& drive : {read.GetXDrive(), read.GetSlerpDrive()})
        {
            EXPECT_EQ(drive.mode, c.mode);
            EXPECT_EQ(drive.maximumForce, c.expectedForce) << "mode " << c.mode << " version " << c.storedVersion;
        }
        // The spring value of a repaired drive is left as stored.
        EXPECT_EQ(read.GetXDrive().positionSpring, 5.0f);
        // The drives stored as they are stay as they are.
        EXPECT_EQ(read.GetYDrive().maximumForce, largest);
    }
    // The streamed readers do not know versions: the value stays.
    ConfigurableJoint& stored = MakeObject<ConfigurableJoint>();
    // The same mode and force as the first case above, but this reader is given no tree and so no
    // version, and 40 comes back unchanged.
    stored.SetXDrive(Drive(1, 5, 6, 40));
    std::vector<uint8_t> bytes = WriteJointBytes(stored);
    ConfigurableJoint& read = MakeObject<ConfigurableJoint>();
    MemoryStreamCacher stream(bytes);
    DirectBinaryRead reader(0);
    reader.GetReader().InitRead(stream, 0, int64_t(bytes.size()));
    read.VirtualTransfer(reader);
    reader.GetReader().EndRead();
    EXPECT_EQ(read.GetXDrive().maximumForce, 40.0f);
}

// Calls CheckConsistency directly in place of a load. The twist limits are held to -180 to 180 and
// the swing limits to 0 to 180, while the setters store whatever they are given.
TEST_F(JointSerializationTest, LoadedCharacterLimitsAreClampedButScriptValuesAreNot)
{
    struct Case
    {
        float low, high, swing1, swing2;
        float expectedLow, expectedHigh, expectedSwing1, expectedSwing2;
    };
    // The first row leaves the range on every field: -200 becomes -180, 250 becomes 180, -5
    // becomes 0 and 200 becomes 180. The second is within range and stays. The third has its low
    // limit above its high one and also stays, so each limit is clamped on its own and the pair is
    // not put in order.
    const Case cases[] = {
        {-200, 250, -5, 200, -180, 180, 0, 180},
        {-20, 70, 40, 0, -20, 70, 40, 0},
        {180, -180, 180, 0, 180, -180, 180, 0},
    };
    for (const Case& c : cases)
    {
        CharacterJoint& joint = MakeObject<CharacterJoint>();
        joint.SetLowTwistLimit(SoftLimitOf(c.low, 0.5f, 1, 2));
        joint.SetHighTwistLimit(SoftLimitOf(c.high, 0, 0, 0));
        joint.SetSwing1Limit(SoftLimitOf(c.swing1, 0, 0, 0));
        joint.SetSwing2Limit(SoftLimitOf(c.swing2, 0, 0, 0));
        // Read back before the consistency check, to show that the setters themselves do not
        // clamp.
        EXPECT_EQ(joint.GetLowTwistLimit().limit, c.low);
        EXPECT_EQ(joint.GetSwing1Limit().limit, c.swing1);
        joint.CheckConsistency();
        EXPECT_EQ(joint.GetLowTwistLimit().limit, c.expectedLow);
        EXPECT_EQ(joint.GetHighTwistLimit().limit, c.expectedHigh);
        EXPECT_EQ(joint.GetSwing1Limit().limit, c.expectedSwing1);
        EXPECT_EQ(joint.GetSwing2Limit().limit, c.expectedSwing2);
        // Only the limit value is repaired.
        EXPECT_EQ(joint.GetLowTwistLimit().bounciness, 0.5f);
        EXPECT_EQ(joint.GetLowTwistLimit().damper, 2.0f);
    }
}

TEST_F(JointSerializationTest, AJointConnectedToItsOwnBodyLosesTheConnectionAfterLoading)
{
    GameObject& other = MakeGameObject(Vector3f(0, 2, 0));
    // One body shared by the five joint classes as the valid connection; it sits on a different
    // game object than the joints.
    Rigidbody& otherBody = Add<Rigidbody>(other);

    for (int classID : {ClassID::HingeJoint, ClassID::FixedJoint, ClassID::SpringJoint, ClassID::CharacterJoint,
                        ClassID::ConfigurableJoint})
    {
        GameObject& holder = MakeGameObject();
        Rigidbody& holderBody = Add<Rigidbody>(holder);
        Joint& joint = *static_cast<Joint*>(AddComponent(holder, classID));
        // The holder's own body is the case to be repaired, so the body is added before the joint
        // and its ID is known here.
        joint.SetConnectedBody(holderBody.GetInstanceID());
        joint.CheckConsistency();
        // Checks the stored ID rather than the resolved pointer, since a null pointer alone would
        // not show that the reference itself was cleared.
        EXPECT_EQ(joint.GetConnectedBodyInstanceID(), 0) << joint.GetClassName();
        // The counterpart on the same joint: a connection to another object's body must survive
        // the same check.
        joint.SetConnectedBody(otherBody.GetInstanceID());
        joint.CheckConsistency();
        EXPECT_EQ(joint.GetConnectedBody(), &otherBody) << joint.GetClassName();
    }
}

// Each joint is first moved away from its defaults, so that the expected values can only be the
// work of Reset. The last part looks at the anchor chosen when a joint is added to a game object.
TEST_F(JointSerializationTest, ResetGivesEachClassItsDefaults)
{
    SpringJoint& spring = MakeObject<SpringJoint>();
    spring.SetSpring(9);
    spring.SetMaxDistance(9);
    spring.SetBreakForce(5);
    // A zero axis has no direction; Reset must bring back the X axis.
    spring.SetAxis(Vector3f(0, 0, 0));
    spring.Reset();
    EXPECT_EQ(spring.GetMinDistance(), 0.0f);
    EXPECT_EQ(spring.GetMaxDistance(), 0.5f);
    EXPECT_EQ(spring.GetSpring(), 2.0f);
    EXPECT_EQ(spring.GetDamper(), 0.2f);
    EXPECT_VECTOR_NEAR(spring.GetAxis(), Vector3f(1, 0, 0), 0);
    // Break limits survive a reset.
    EXPECT_EQ(spring.GetBreakForce(), 5.0f);

    CharacterJoint& character = MakeObject<CharacterJoint>();
    // Reset keeps the mode of the rotation drive but not its numbers: mode 3 remains, while 1, 1,
    // 1 become spring 50, damper 5 and force 20.
    character.SetRotationDrive(Drive(3, 1, 1, 1));
    character.SetSwing2Limit(SoftLimitOf(30, 1, 1, 1));
    character.Reset();
    EXPECT_EQ(character.GetLowTwistLimit().limit, -20.0f);
    EXPECT_EQ(character.GetHighTwistLimit().limit, 70.0f);
    EXPECT_EQ(character.GetSwing1Limit().limit, 40.0f);
    // All four fields return to zero, unlike the consistency check, which touches the limit value
    // alone.
    EXPECT_TRUE(SameLimit(character.GetSwing2Limit(), SoftLimitOf(0, 0, 0, 0)));
    EXPECT_TRUE(SameDrive(character.GetRotationDrive(), Drive(3, 50, 5, 20)));
    EXPECT_VECTOR_NEAR(character.GetSwingAxis(), Vector3f(0, 1, 0), 0);

    ConfigurableJoint& configurable = MakeObject<ConfigurableJoint>();
    configurable.SetYMotion(0);
    configurable.SetZDrive(Drive(1, 1, 1, 1));
    configurable.SetProjectionAngle(1);
    configurable.Reset();
    EXPECT_EQ(configurable.GetYMotion(), 2);
    // The default drive has mode 0 and no spring or damper, but its force is the largest float and
    // not zero.
    EXPECT_TRUE(SameDrive(configurable.GetZDrive(), Drive(0, 0, 0, std::numeric_limits<float>::max())));
    EXPECT_EQ(configurable.GetProjectionAngle(), 5.0f);
    EXPECT_EQ(configurable.GetProjectionDistance(), 0.1f);
    EXPECT_VECTOR_NEAR(configurable.GetSecondaryAxis(), Vector3f(0, 1, 0), 0);

    // Added to a game object with a mesh, the anchor sits above the middle of the mesh bounds.
    Mesh& mesh = MakeObject<Mesh>();
    // The box spans -1 to 3 in y, so its centre is at y = 1 and its half height is 2. The anchor
    // expected below is 1 + 2 = 3, the middle of the top face.
    FillBoxMesh(mesh, Vector3f(-1, -1, -1), Vector3f(1, 3, 1));
    GameObject& withMesh = MakeGameObject();
    // The mesh has to be in the filter before the joint is added, because the anchor is worked out
    // from the bounds at that moment.
    Add<MeshFilter>(withMesh).SetSharedMesh(&mesh);
    HingeJoint& hinge = Add<HingeJoint>(withMesh);
    EXPECT_VECTOR_NEAR(hinge.GetAnchor(), Vector3f(0, 3, 0), 0);
    EXPECT_VECTOR_NEAR(hinge.GetAxis(), Vector3f(1, 0, 0), 0);
    // Without bounds it stays at the origin.
    EXPECT_VECTOR_NEAR(Add<FixedJoint>(MakeGameObject()).GetAnchor(), Vector3f(0, 0, 0), 0);
}
