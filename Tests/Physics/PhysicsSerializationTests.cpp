// The serialized layouts of the physics classes: their type trees, files written and loaded back
// with the streamed, byte-swapped and checked readers, and the old field names.

#include <algorithm>
#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
// Searches the direct children only and returns the first match, or null when there is none. The
// pointer leads into the tree itself, so the test of old names can rename a node in place; it
// stays good only while m_Children is not changed.
TypeTree* FindChild(TypeTree& tree, const std::string& name)
{
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

class PhysicsSerializationTest : public PhysicsTest
{
};
}

// Each class is created by its class ID and its generated tree is compared with a hand-written
// list: type name, version, then name, type and flags of each child in order. The order matters as
// much as the names, because bytes stored without a type tree are read purely by position.
TEST_F(PhysicsSerializationTest, TypeTreesListTheFieldsInOrderWithTheirMetaFlags)
{
    // The part shared by the classes derived from Collider. It is put in front of the class's own
    // fields below, so those lists leave it out.
    const TypeTreeField collider[] = {{"m_GameObject", "PPtr<GameObject>", kGameObjectComponentLinkFlags}, {"m_Material", "PPtr<PhysicMaterial>", 0x800},
                              {"m_IsTrigger", "bool", 0x800},         {"m_Enabled", "bool", 0x101}};
    struct Case
    {
        int classID;
        int version;
        std::vector<TypeTreeField> own;
    };
    // PhysicMaterial and PhysicsManager are no colliders, so their lists are complete. The box's
    // version 2 is the current layout; the last test of this file sets it back to 1 to get the old
    // one.
    const Case cases[] = {
        {ClassID::BoxCollider, 2, {{"m_Size", "Vector3f", 0x800}, {"m_Center", "Vector3f", 0}}},
        {ClassID::SphereCollider, 2, {{"m_Radius", "float", 0x800}, {"m_Center", "Vector3f", 0}}},
        {ClassID::CapsuleCollider,
         1,
         {{"m_Radius", "float", 0x800}, {"m_Height", "float", 0x800}, {"m_Direction", "int", 0}, {"m_Center", "Vector3f", 0}}},
        {ClassID::PhysicMaterial,
         1,
         {{"m_Name", "string", 1},
          {"dynamicFriction", "float", 0x800},
          {"staticFriction", "float", 0x800},
          {"bounciness", "float", 0x800},
          {"frictionCombine", "int", 0},
          {"bounceCombine", "int", 0},
          {"frictionDirection2", "Vector3f", 0},
          {"dynamicFriction2", "float", 0},
          {"staticFriction2", "float", 0}}},
        {ClassID::PhysicsManager,
         1,
         {{"m_Gravity", "Vector3f", 0x800},
          {"m_DefaultMaterial", "PPtr<PhysicMaterial>", 0x800},
          {"m_BounceThreshold", "float", 0},
          {"m_SleepVelocity", "float", 0},
          {"m_SleepAngularVelocity", "float", 0},
          {"m_MaxAngularVelocity", "float", 0},
          {"m_MinPenetrationForPenalty", "float", 0},
          {"m_SolverIterationCount", "int", 0},
          {"m_RaycastsHitTriggers", "bool", 0},
          {"m_LayerCollisionMatrix", "vector", 1}}},
    };
    for (const Case& c : cases)
    {
        // Made directly and deleted at the end of each round, so the fixture does not track it.
        Object* object = Object::CreateByClassID(c.classID);
        ASSERT_NE(object, nullptr);
        const TypeTree tree = TypeTreeOf(*object);
        EXPECT_EQ(tree.m_Type, object->GetClassName());
        EXPECT_EQ(tree.m_Version, c.version) << tree.m_Type;
        std::vector<TypeTreeField> expected;
        // For a box this gives 4 shared and 2 own fields, 6 in all; for the manager just its own
        // 10.
        if (object->IsDerivedFrom(ClassID::Collider))
            expected.assign(std::begin(collider), std::end(collider));
        expected.insert(expected.end(), c.own.begin(), c.own.end());
        // Has to stop the test on a mismatch: the loop below advances the child iterator once per
        // expected field and would run past the end of a shorter list.
        ASSERT_EQ(tree.m_Children.size(), expected.size()) << tree.m_Type;
        auto child = tree.m_Children.begin();
        for (const TypeTreeField& field : expected)
        {
            EXPECT_EQ(child->m_Name, field.name) << tree.m_Type;
            EXPECT_EQ(child->m_Type, field.type) << tree.m_Type << "." << field.name;
            // Alignment and flow-style bits are the generator's own.
            const uint32_t ownBits = kAlignBytesFlag | kAnyChildUsesAlignBytesFlag | kTransferUsingFlowMappingStyle;
            // The masked bits are left out here, so a field such as m_Enabled is listed with 0x101
            // alone; its alignment bit is checked separately below.
            EXPECT_EQ(child->m_MetaFlag & ~ownBits, field.metaFlags)
                << tree.m_Type << "." << field.name;
            ++child;
        }
        // The stream is aligned after the Collider part and after the manager's bool.
        for (const char* aligned : {"m_Enabled", "m_RaycastsHitTriggers"})
        {
            // The path is not found in classes without the field, and those are passed over:
            // m_Enabled is listed for the colliders only, m_RaycastsHitTriggers for the manager
            // only.
            if (const TypeTree* node = FindTypeTreeNodeByPath(tree, aligned))
            {
                EXPECT_NE(node->m_MetaFlag & kAlignBytesFlag, 0u) << aligned;
            }
        }
        Object::DeleteObject(object);
    }
}

// The same four objects are written to three files, the originals are deleted, and each file is
// then loaded by a manager of its own. What the checks see can therefore only come from the file.
TEST_F(PhysicsSerializationTest, FilesWrittenAndLoadedBackKeepEveryField)
{
    const std::string folder = MakeTemporaryFolder("korvu_physics");
    ASSERT_FALSE(folder.empty());
    // The files are written under their full path but loaded by bare name, such as
    // "physics0.assets", which is looked up from this folder.
    SetBaseFolder(folder);

    struct Variant
    {
        bool bigEndian, typeTrees;
    };
    // The index into this array becomes part of the file name, so the writing loop and the loading
    // loop both have to walk it in the same order.
    const Variant variants[] = {{false, false}, {false, true}, {true, true}};
    {
        // References are written in file form: the material of instance ID 8 is path ID 4 of the
        // file itself.
        FixtureReferenceMapping mapping;
        // The values set from here on differ from the defaults where they can: a radius of 2.5
        // against 0.5, or a size of (1, 2, 3) against (1, 1, 1). A field that was never read would
        // otherwise pass unnoticed.
        BoxCollider& box = MakeObject<BoxCollider>();
        box.SetSize(Vector3f(1, 2, 3));
        box.SetCenter(Vector3f(-1, 0.5f, 4));
        box.SetIsTrigger(true);
        SphereCollider& sphere = MakeObject<SphereCollider>();
        sphere.SetRadius(2.5f);
        sphere.SetCenter(Vector3f(0, -2, 0));
        sphere.SetEnabled(false);
        CapsuleCollider& capsule = MakeObject<CapsuleCollider>();
        capsule.SetRadius(0.75f);
        capsule.SetHeight(3);
        capsule.SetDirection(2);
        capsule.SetCenter(Vector3f(1, 1, 1));
        // Needs the fixed instance ID 8 that the reference mapping turns into path ID 4, so
        // MakeObject cannot be used. The path ID given to the writer for this object has to stay 4
        // as well.
        PhysicMaterial& material = *static_cast<PhysicMaterial*>(Object::CreateByClassID(ClassID::PhysicMaterial, 8));
        material.SetName("Ice");
        material.SetDynamicFriction(0.05f);
        material.SetStaticFriction(0.1f);
        material.SetBounciness(0.25f);
        material.SetFrictionCombine(1);
        material.SetBounceCombine(3);
        material.SetFrictionDirection2(Vector3f(0, 0, 2));
        material.SetDynamicFriction2(0.2f);
        material.SetStaticFriction2(0.3f);
        // The one reference between the stored objects. After loading it has to lead to the
        // material loaded from the same file.
        capsule.SetMaterial(&material);
        for (size_t i = 0; i < std::size(variants); i++)
        {
            SerializedFileWriter writer;
            writer.bigEndian = variants[i].bigEndian;
            writer.storeTypeTrees = variants[i].typeTrees;
            // The path IDs 1 to 4 are the ones the loading loop asks for.
            writer.AddObject(box, 1);
            writer.AddObject(sphere, 2);
            writer.AddObject(capsule, 3);
            writer.AddObject(material, 4);
            ASSERT_TRUE(writer.WriteFiles(folder + "/physics" + std::to_string(i) + ".assets"));
        }
        // Deleted before anything is loaded, so no reference can resolve to an original. The
        // material was never in m_Objects and has to be deleted here in any case.
        for (Object* object : {static_cast<Object*>(&box), static_cast<Object*>(&sphere),
                               static_cast<Object*>(&capsule), static_cast<Object*>(&material)})
            Object::DeleteObject(object);
        // TearDown deletes whatever it finds under the listed IDs, so the IDs of objects that are
        // already gone must not stay in the list.
        m_Objects.clear();
    }

    for (size_t i = 0; i < std::size(variants); i++)
    {
        const std::string name = "physics" + std::to_string(i) + ".assets";
        // A new manager for each file, so nothing it knows about one variant carries over to the
        // next.
        StandalonePersistentManager manager(2);
        // Loaded objects are entered in m_Objects, so TearDown still deletes them when one of the
        // assertions below ends the test early.
        auto load = [&](LocalIdentifierInFile pathID) { return LoadTracked(manager, name, pathID); };
        BoxCollider* readBox = static_cast<BoxCollider*>(load(1));
        SphereCollider* readSphere = static_cast<SphereCollider*>(load(2));
        // The capsule is requested before the material it refers to. The later check compares
        // pointers, so loading path ID 4 has to give the very object the reference resolves to.
        CapsuleCollider* readCapsule = static_cast<CapsuleCollider*>(load(3));
        PhysicMaterial* readMaterial = static_cast<PhysicMaterial*>(load(4));
        ASSERT_NE(readBox, nullptr);
        ASSERT_NE(readSphere, nullptr);
        ASSERT_NE(readCapsule, nullptr);
        ASSERT_NE(readMaterial, nullptr);

        // A tolerance of 0 asks for equal values: neither storing nor swapping bytes may change a
        // float.
        EXPECT_VECTOR_NEAR(readBox->GetSize(), Vector3f(1, 2, 3), 0);
        EXPECT_VECTOR_NEAR(readBox->GetCenter(), Vector3f(-1, 0.5f, 4), 0);
        EXPECT_TRUE(readBox->GetIsTrigger());
        // Enabled was left alone on the box and switched off on the sphere, so both states of the
        // flag pass through the file.
        EXPECT_TRUE(readBox->GetEnabled());
        EXPECT_EQ(readSphere->GetRadius(), 2.5f);
        EXPECT_VECTOR_NEAR(readSphere->GetCenter(), Vector3f(0, -2, 0), 0);
        EXPECT_FALSE(readSphere->GetEnabled());
        EXPECT_EQ(readCapsule->GetRadius(), 0.75f);
        EXPECT_EQ(readCapsule->GetHeight(), 3.0f);
        EXPECT_EQ(readCapsule->GetDirection(), 2);
        EXPECT_VECTOR_NEAR(readCapsule->GetCenter(), Vector3f(1, 1, 1), 0);
        EXPECT_EQ(readCapsule->GetSharedMaterial(), readMaterial);
        // Components without a game object have no shape after loading.
        EXPECT_EQ(readBox->GetShape(), nullptr);

        EXPECT_STREQ(readMaterial->GetName(), "Ice");
        EXPECT_EQ(readMaterial->GetDynamicFriction(), 0.05f);
        EXPECT_EQ(readMaterial->GetStaticFriction(), 0.1f);
        EXPECT_EQ(readMaterial->GetBounciness(), 0.25f);
        EXPECT_EQ(readMaterial->GetFrictionCombine(), 1);
        EXPECT_EQ(readMaterial->GetBounceCombine(), 3);
        EXPECT_VECTOR_NEAR(readMaterial->GetFrictionDirection2(), Vector3f(0, 0, 2), 0);
        EXPECT_EQ(readMaterial->GetDynamicFriction2(), 0.2f);
        EXPECT_EQ(readMaterial->GetStaticFriction2(), 0.3f);
        // Loading made its SDK material.
        ASSERT_NE(readMaterial->GetNxMaterial(), nullptr);
        EXPECT_EQ(readMaterial->GetNxMaterial()->getStaticFriction(), 0.1f);
        // The stored friction combine value 1 arrives in the SDK as NX_CM_MIN.
        EXPECT_EQ(readMaterial->GetNxMaterial()->getFrictionCombineMode(), NX_CM_MIN);

        for (Object* object : {static_cast<Object*>(readBox), static_cast<Object*>(readSphere),
                               static_cast<Object*>(readCapsule), static_cast<Object*>(readMaterial)})
        {
            // The ID is certain to be in the list, since LoadTracked entered it for each object
            // that loaded. It is taken out before the object is deleted, and the next variant then
            // starts without objects of this one.
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), object->GetInstanceID()));
            Object::DeleteObject(object);
        }
    }
    // Comes after the loop, when the manager of the last round has already been destroyed.
    DeletePath(folder);
}

// Stores a set of values, overwrites them in the SDK, and reads the bytes back once with the plain
// and once with the checked reader. The float settings are process-wide SDK parameters, so they
// are checked there and not on the manager that was read.
TEST_F(PhysicsSerializationTest, TheManagerPushesTheLoadedSettingsIntoTheSDK)
{
    PhysicsManager& stored = MakeObject<PhysicsManager>();
    stored.SetGravity(Vector3f(0, -20, 1));
    stored.SetBounceThreshold(3);
    stored.SetSleepVelocity(0.5f);
    stored.SetSleepAngularVelocity(0.25f);
    stored.SetMaxAngularVelocity(12);
    stored.SetMinPenetrationForPenalty(0.05f);
    stored.SetSolverIterationCount(12);
    stored.SetRaycastsHitTriggers(false);
    // Clears one bit in each of two rows: bit 7 of row 4 and bit 4 of row 7. All other layers
    // still collide, hence the expected ~(1u << 7) and ~(1u << 4).
    stored.IgnoreLayerCollision(4, 7, true);
    TypeTree tree = TypeTreeOf(stored);
    // The bytes have to be taken before the SDK gets its other values below, because the bounce
    // threshold is written from the SDK parameter.
    std::vector<uint8_t> bytes = WriteFixtureBytes(stored);

    // Other values in the SDK, then read the bytes back: every float reaches the SDK.
    m_Manager->SetBounceThreshold(1);
    m_Manager->SetSleepVelocity(1);
    m_Manager->SetSleepAngularVelocity(1);
    m_Manager->SetMaxAngularVelocity(1);
    m_Manager->SetMinPenetrationForPenalty(1);
    for (bool checked : {false, true})
    {
        PhysicsManager& read = MakeObject<PhysicsManager>();
        if (checked)
            ReadFixtureBytesChecked(read, "PhysicsManager", tree, bytes);
        else
            ReadFixtureBytes(read, bytes);
        EXPECT_VECTOR_NEAR(read.GetGravity(), Vector3f(0, -20, 1), 0);
        EXPECT_EQ(read.GetSolverIterationCount(), 12);
        EXPECT_FALSE(read.GetRaycastsHitTriggers());
        EXPECT_EQ(read.GetLayerCollisionMatrix()[4], ~(1u << 7));
        EXPECT_EQ(read.GetLayerCollisionMatrix()[7], ~(1u << 4));
        // The SDK keeps some settings in another form than the manager: the bounce threshold 3 is
        // stored negated as -3, and the sleep velocities 0.5 and 0.25 are stored squared as 0.25
        // and 0.0625. The maximum angular velocity and the minimum penetration pass unchanged.
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_BOUNCE_THRESHOLD), -3);
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED), 0.25f);
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED), 0.0625f);
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_MAX_ANGULAR_VELOCITY), 12);
        EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_SKIN_WIDTH), 0.05f);

        // The after-load step gives the main scene the gravity and the layer matrix.
        read.AfterLoad(kAfterLoadFromDisk);
        NxVec3 gravity;
        GetPhysicsScene()->getGravity(gravity);
        EXPECT_VECTOR_NEAR(ToVector(gravity), Vector3f(0, -20, 1), 0);
        // Asked as (7, 4) although the pair was ignored as (4, 7), so the order must not matter.
        // The pair 7 and 5 shows that the neighbouring layers still collide.
        EXPECT_FALSE(GetPhysicsScene()->getGroupCollisionFlag(7, 4));
        EXPECT_TRUE(GetPhysicsScene()->getGroupCollisionFlag(7, 5));
        // Back to another value, so that the checked reader has to bring the -3 into the SDK
        // itself in the second round.
        m_Manager->SetBounceThreshold(1);
    }
    // The main scene outlives the test; this gives it the gravity and layer matrix of the
    // fixture's manager again.
    m_Manager->AfterLoad(kAfterLoadDefault);
}

// Old data is imitated by describing current bytes with an altered tree: one field gets its old
// name and, for the box, the tree gets the old version. The checked reader then has to bring the
// value into the current field.
TEST_F(PhysicsSerializationTest, TheCheckedReaderReadsOldFieldNamesAndTheOldBoxLayout)
{
    struct Case
    {
        int classID;
        const char* currentName;
        const char* oldName;
        int oldVersion; // 0: keep the version
    };
    // Runs parallel to the array of stored objects below; both have to keep the same order, as one
    // index serves both.
    const Case cases[] = {
        {ClassID::BoxCollider, "m_Size", "m_Extents", 1},
        {ClassID::PhysicMaterial, "bounciness", "bouncyness", 0},
        {ClassID::PhysicsManager, "m_BounceThreshold", "m_BounceTreshold", 0},
    };
    BoxCollider& box = MakeObject<BoxCollider>();
    box.SetSize(Vector3f(0.5f, 1, 2));
    PhysicMaterial& material = MakeObject<PhysicMaterial>();
    material.SetBounciness(0.7f);
    PhysicsManager& manager = MakeObject<PhysicsManager>();
    manager.SetBounceThreshold(5);
    Object* stored[] = {&box, &material, &manager};

    // Written first: the manager's bounce threshold lives in the SDK.
    TypeTree trees[std::size(cases)];
    std::vector<uint8_t> bytes[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); i++)
    {
        // Tree and bytes come from the same object and so agree until the tree is altered below.
        trees[i] = TypeTreeOf(*stored[i]);
        MemoryStreamCacher stream(bytes[i]);
        DirectBinaryWrite writer(0);
        writer.GetWriter().Init(stream, 0);
        stored[i]->VirtualTransfer(writer);
        // Completes the buffered write; the size of bytes[i] is used as the length of the data
        // later.
        writer.GetWriter().CompleteWriting();
    }

    for (size_t i = 0; i < std::size(cases); i++)
    {
        const Case& c = cases[i];
        TypeTree& tree = trees[i];
        TypeTree* field = FindChild(tree, c.currentName);
        ASSERT_NE(field, nullptr);
        // Only the description changes here, the bytes stay as they were written.
        field->m_Name = c.oldName;
        if (c.oldVersion != 0)
            tree.m_Version = c.oldVersion;

        // Set to a value no case stores, so the expected -5 cannot be left over from the manager
        // set up above.
        GetPhysicsSDK()->setParameter(NX_BOUNCE_THRESHOLD, -1);
        Object* read = Object::CreateByClassID(c.classID);
        ASSERT_NE(read, nullptr);
        // Entered by hand because the class is known only at run time, which rules out MakeObject.
        m_Objects.push_back(read->GetInstanceID());
        MemoryStreamCacher stream(bytes[i]);
        SafeBinaryRead reader(0);
        // The reader gets the altered tree as the layout of the data, while VirtualTransfer asks
        // for the current names.
        reader.Init(tree, 0, int64_t(bytes[i].size()), nullptr);
        reader.GetReader().InitRead(stream, 0, int64_t(bytes[i].size()));
        read->VirtualTransfer(reader);
        reader.GetReader().EndRead();

        switch (c.classID)
        {
            case ClassID::BoxCollider:
                // The old layout kept the half size.
                EXPECT_VECTOR_NEAR(static_cast<BoxCollider*>(read)->GetSize(), Vector3f(1, 2, 4), 0);
                break;
            case ClassID::PhysicMaterial:
                EXPECT_EQ(static_cast<PhysicMaterial*>(read)->GetBounciness(), 0.7f);
                break;
            // The manager's case: the value read is 5, which the SDK holds as -5.
            default:
                EXPECT_FLOAT_EQ(GetPhysicsSDK()->getParameter(NX_BOUNCE_THRESHOLD), -5);
                break;
        }
    }
}
