// The serialized layouts of the cloth classes: their type trees, and files written and loaded back
// in both byte orders.

#include <algorithm>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Physics/ClothTestSupport.h"

namespace
{
// The names and types of the children from the one named first on.
std::vector<TypeTreeField> ClothFieldsFrom(const TypeTree& tree, const std::string& first)
{
    // The entries point into the strings of tree, so the tree must outlive the result. If no child
    // has the name, the result is empty.
    std::vector<TypeTreeField> fields;
    bool started = false;
    for (const TypeTree& child : tree.m_Children)
    {
        // Stays true once the name is found, so the fields of base classes in front of it are
        // skipped and all later ones are kept.
        started = started || child.m_Name == first;
        if (started)
            fields.push_back({child.m_Name.c_str(), child.m_Type.c_str()});
    }
    return fields;
}

// Adds nothing to ClothTest; it gives these tests a suite name of their own.
class ClothSerializationTest : public ClothTest
{
};
}

// Builds each expected list from the shared cloth fields and the class's own, then compares it
// with the type tree by position, so a field that is moved, renamed, added or given another type
// fails.
TEST_F(ClothSerializationTest, TypeTreesListTheFieldsInStreamOrder)
{
    // The fields that both cloth classes share; they come before the class's own fields in the
    // stream.
    const std::vector<TypeTreeField> cloth = {
        {"m_Enabled", "UInt8"},           {"m_BendingStiffness", "float"}, {"m_StretchingStiffness", "float"},
        {"m_Damping", "float"},           {"m_Thickness", "float"},        {"m_UseGravity", "bool"},
        {"m_SelfCollision", "bool"},      {"m_ExternalAcceleration", "Vector3f"},
        {"m_RandomAcceleration", "Vector3f"}};
    struct Case
    {
        int classID;
        // Where the comparison starts; what the tree lists before this field is not checked.
        const char* first;
        std::vector<TypeTreeField> own;
    };
    // The expected sizes are 9 + 9 = 18 fields for InteractiveCloth, 9 + 3 = 12 for SkinnedCloth
    // and 1 for ClothRenderer, which is not derived from Cloth and so starts at its own flag.
    const Case cases[] = {
        {ClassID::InteractiveCloth,
         "m_Enabled",
         {{"m_Mesh", "PPtr<Mesh>"},
          {"m_Friction", "float"},
          {"m_Density", "float"},
          {"m_Pressure", "float"},
          {"m_CollisionResponse", "float"},
          {"m_AttachmentTearFactor", "float"},
          {"m_AttachmentResponse", "float"},
          {"m_TearFactor", "float"},
          {"m_AttachedColliders", "vector"}}},
        {ClassID::SkinnedCloth,
         "m_Enabled",
         {{"m_WorldVelocityScale", "float"}, {"m_WorldAccelerationScale", "float"}, {"m_Coefficients", "vector"}}},
        {ClassID::ClothRenderer, "m_PauseWhenNotVisible", {{"m_PauseWhenNotVisible", "bool"}}},
    };
    for (const Case& c : cases)
    {
        Object* object = Object::CreateByClassID(c.classID);
        ASSERT_NE(object, nullptr);
        // Kept in a named variable because the fields compared below point into its strings.
        const TypeTree tree = TypeTreeOf(*object);
        std::vector<TypeTreeField> expected;
        if (object->IsDerivedFrom(ClassID::Cloth))
            expected = cloth;
        expected.insert(expected.end(), c.own.begin(), c.own.end());
        const std::vector<TypeTreeField> fields = ClothFieldsFrom(tree, c.first);
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(fields.size(), expected.size()) << tree.m_Type;
        for (size_t i = 0; i < fields.size(); i++)
        {
            EXPECT_STREQ(fields[i].name, expected[i].name) << tree.m_Type;
            EXPECT_STREQ(fields[i].type, expected[i].type) << tree.m_Type << "." << expected[i].name;
        }
        // The stream is aligned after the two cloth bools and after the renderer's flag.
        for (const char* aligned : {"m_SelfCollision", "m_PauseWhenNotVisible"})
            if (const TypeTree* node = FindTypeTreeNodeByPath(tree, aligned))
            {
                // Reached only for classes that have the field, because the lookup gives null for
                // the others.
                EXPECT_NE(node->m_MetaFlag & kAlignBytesFlag, 0u) << aligned;
            }
        Object::DeleteObject(object);
    }

    // The element records: an attachment is not padded after its two bools; coefficients are
    // four floats in an array of meta flag 1.
    InteractiveCloth& interactive = *static_cast<InteractiveCloth*>(Object::CreateByClassID(ClassID::InteractiveCloth));
    // The tree is held by value, so the object can be deleted before the tree is examined.
    const TypeTree attachment = TypeTreeOf(interactive);
    Object::DeleteObject(&interactive);
    // The list of a new cloth has no entries, but the tree describes types and not values, so the
    // element layout is there all the same.
    const TypeTree* element = FindTypeTreeNodeByPath(attachment, "m_AttachedColliders.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "ClothAttachment");
    const std::vector<TypeTreeField> attachmentFields = ClothFieldsFrom(*element, "m_Collider");
    ASSERT_EQ(attachmentFields.size(), 3u);
    EXPECT_STREQ(attachmentFields[0].type, "PPtr<Collider>");
    EXPECT_STREQ(attachmentFields[1].name, "m_TwoWayInteraction");
    EXPECT_STREQ(attachmentFields[2].name, "m_Tearable");
    // The three fields checked above make m_Tearable the last child, which is the place where
    // padding after the bools would be marked.
    EXPECT_EQ(element->m_Children.back().m_MetaFlag & kAlignBytesFlag, 0u);

    SkinnedCloth& skinned = *static_cast<SkinnedCloth*>(Object::CreateByClassID(ClassID::SkinnedCloth));
    const TypeTree coefficients = TypeTreeOf(skinned);
    Object::DeleteObject(&skinned);
    const TypeTree* array = FindTypeTreeNodeByPath(coefficients, "m_Coefficients");
    ASSERT_NE(array, nullptr);
    // The flag is looked for on the array node itself, not on its elements.
    EXPECT_NE(array->m_MetaFlag & 1u, 0u);
    const TypeTree* record = FindTypeTreeNodeByPath(coefficients, "m_Coefficients.Array.data");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_Type, "ClothConstrainCoefficients");
    // In stream order; the loop below compares them by position.
    const char* names[] = {"maxDistance", "maxDistanceBias", "collisionSphereRadius", "collisionSphereDistance"};
    const std::vector<TypeTreeField> recordFields = ClothFieldsFrom(*record, "maxDistance");
    ASSERT_EQ(recordFields.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_STREQ(recordFields[i].name, names[i]);
}

// Writes the same five objects once per variant, deletes them, and then loads each file with a
// fresh manager, so the values checked at the end can only have come from the files.
TEST_F(ClothSerializationTest, FilesInBothByteOrdersKeepEveryField)
{
    const std::string folder = MakeTemporaryFolder("korvu_cloth");
    ASSERT_FALSE(folder.empty());
    // Writing uses the full path, while loading names just "cloth0.assets" and so on, which are
    // looked up under this folder.
    SetBaseFolder(folder);
    struct Variant
    {
        bool bigEndian, typeTrees;
    };
    // cloth0 is little-endian without type trees, cloth1 little-endian with them, and cloth2
    // big-endian with them.
    const Variant variants[] = {{false, false}, {false, true}, {true, true}};
    ClothConstrainCoefficients coefficient;
    // Four different values, so that two fields swapped in the record would show.
    coefficient.maxDistance = 0.25f;
    coefficient.maxDistanceBias = -0.5f;
    coefficient.collisionSphereRadius = 2;
    coefficient.collisionSphereDistance = 0.75f;
    {
        // References are written in file form: instance ID 2k is path ID k of the file itself.
        FixtureReferenceMapping mapping;
        // The instance IDs 2, 4, 6, 8 and 10 become path IDs 1 to 5, which must agree with the
        // numbers given to AddObject below. The mesh, with ID 6, is therefore written as a
        // reference to path ID 3.
        InteractiveCloth& interactive = *static_cast<InteractiveCloth*>(Object::CreateByClassID(ClassID::InteractiveCloth, 2));
        BoxCollider& collider = *static_cast<BoxCollider*>(Object::CreateByClassID(ClassID::BoxCollider, 4));
        Mesh& mesh = *static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh, 6));
        SkinnedCloth& skinned = *static_cast<SkinnedCloth*>(Object::CreateByClassID(ClassID::SkinnedCloth, 8));
        ClothRenderer& renderer = *static_cast<ClothRenderer*>(Object::CreateByClassID(ClassID::ClothRenderer, 10));
        FillClothGrid(mesh, 1, 1);
        interactive.SetMesh(PPtr<Mesh>(&mesh));
        // The values differ from the defaults that ResetGivesTheDefaults checks, for example
        // thickness 0.125 against 0.2, so a field missed on loading cannot pass by keeping its
        // default.
        interactive.SetBendingStiffness(0.5f);
        interactive.SetStretchingStiffness(0.75f);
        interactive.SetDamping(0.25f);
        interactive.SetThickness(0.125f);
        // The two neighbouring bools get opposite values, so reading them in the wrong order
        // fails.
        interactive.SetUseGravity(false);
        interactive.SetSelfCollision(true);
        interactive.SetExternalAcceleration(Vector3f(1, 2, 3));
        interactive.SetRandomAcceleration(Vector3f(4, 5, 6));
        interactive.SetFriction(0.375f);
        interactive.SetDensity(3);
        interactive.SetPressure(1.5f);
        interactive.SetCollisionResponse(0.625f);
        interactive.SetAttachmentTearFactor(2.5f);
        interactive.SetAttachmentResponse(0.875f);
        interactive.SetTearFactor(4);
        ClothAttachment attachment;
        attachment.m_Collider = PPtr<Collider>(&collider);
        attachment.m_TwoWayInteraction = true;
        // The first attachment has a collider and only the two-way flag; the second has no
        // collider and, after the next line, only the tearable flag. Together they cover a null
        // reference and a mix-up of the bools.
        interactive.GetAttachedColliders() = {attachment, ClothAttachment()};
        interactive.GetAttachedColliders()[1].m_Tearable = true;
        skinned.SetWorldVelocityScale(0.125f);
        skinned.SetWorldAccelerationScale(3);
        skinned.SetEnabled(false);
        std::vector<ClothConstrainCoefficients> stored(3, coefficient);
        // Only the last record differs, so a wrong record size would show up at the end of the
        // array.
        stored[2].maxDistance = 9;
        skinned.GetCoefficients() = stored;
        renderer.SetPauseWhenNotVisible(false);
        for (size_t i = 0; i < std::size(variants); i++)
        {
            SerializedFileWriter writer;
            writer.bigEndian = variants[i].bigEndian;
            writer.storeTypeTrees = variants[i].typeTrees;
            writer.AddObject(interactive, 1);
            writer.AddObject(collider, 2);
            writer.AddObject(mesh, 3);
            writer.AddObject(skinned, 4);
            writer.AddObject(renderer, 5);
            ASSERT_TRUE(writer.WriteFiles(folder + "/cloth" + std::to_string(i) + ".assets"));
        }
        // The originals must be gone before loading starts, and are deleted while the reference
        // mapping is still in place.
        for (Object* object : std::initializer_list<Object*>{&interactive, &collider, &mesh, &skinned, &renderer})
            Object::DeleteObject(object);
    }

    for (size_t i = 0; i < std::size(variants); i++)
    {
        const std::string name = "cloth" + std::to_string(i) + ".assets";
        StandalonePersistentManager manager(2);
        std::vector<Object*> loaded;
        // Loads in path ID order, so loaded[k] holds path ID k + 1: cloth, collider, mesh, skinned
        // cloth, renderer. The unchecked casts below depend on this order and on the one used for
        // AddObject.
        for (LocalIdentifierInFile pathID = 1; pathID <= 5; pathID++)
        {
            Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath(name, pathID));
            ASSERT_NE(object, nullptr) << name << " " << pathID;
            loaded.push_back(object);
        }
        InteractiveCloth& interactive = *static_cast<InteractiveCloth*>(loaded[0]);
        SkinnedCloth& skinned = *static_cast<SkinnedCloth*>(loaded[3]);
        ClothRenderer& renderer = *static_cast<ClothRenderer*>(loaded[4]);
        EXPECT_EQ(interactive.GetBendingStiffness(), 0.5f) << name;
        EXPECT_EQ(interactive.GetStretchingStiffness(), 0.75f);
        EXPECT_EQ(interactive.GetDamping(), 0.25f);
        EXPECT_EQ(interactive.GetThickness(), 0.125f);
        EXPECT_FALSE(interactive.GetUseGravity());
        EXPECT_TRUE(interactive.GetSelfCollision());
        // The tolerance of 0 asks for an exact match, as floats stored bit for bit must give.
        EXPECT_VECTOR_NEAR(interactive.GetExternalAcceleration(), Vector3f(1, 2, 3), 0);
        EXPECT_VECTOR_NEAR(interactive.GetRandomAcceleration(), Vector3f(4, 5, 6), 0);
        // Compared with the ID of the loaded mesh and not with 6, because the manager gives out
        // its own instance IDs on loading.
        EXPECT_EQ(interactive.GetMeshReference().GetInstanceID(), loaded[2]->GetInstanceID());
        EXPECT_EQ(interactive.GetFriction(), 0.375f);
        EXPECT_EQ(interactive.GetDensity(), 3.0f);
        EXPECT_EQ(interactive.GetPressure(), 1.5f);
        EXPECT_EQ(interactive.GetCollisionResponse(), 0.625f);
        EXPECT_EQ(interactive.GetAttachmentTearFactor(), 2.5f);
        EXPECT_EQ(interactive.GetAttachmentResponse(), 0.875f);
        EXPECT_EQ(interactive.GetTearFactor(), 4.0f);
        ASSERT_EQ(interactive.GetAttachedColliders().size(), 2u);
        EXPECT_EQ(interactive.GetAttachedColliders()[0].m_Collider.GetInstanceID(), loaded[1]->GetInstanceID());
        EXPECT_TRUE(interactive.GetAttachedColliders()[0].m_TwoWayInteraction);
        EXPECT_FALSE(interactive.GetAttachedColliders()[0].m_Tearable);
        // An empty reference must come back as ID 0, not as some object of the file.
        EXPECT_EQ(interactive.GetAttachedColliders()[1].m_Collider.GetInstanceID(), 0);
        EXPECT_TRUE(interactive.GetAttachedColliders()[1].m_Tearable);
        // Components without a game object have no cloth after loading.
        EXPECT_EQ(interactive.GetClothObject(), nullptr);

        EXPECT_EQ(skinned.GetWorldVelocityScale(), 0.125f);
        EXPECT_EQ(skinned.GetWorldAccelerationScale(), 3.0f);
        EXPECT_FALSE(skinned.GetEnabled());
        ASSERT_EQ(skinned.GetCoefficients().size(), 3u);
        // The checks are spread over the three records, so both the order of fields within a
        // record and the step from one record to the next are covered.
        EXPECT_EQ(skinned.GetCoefficients()[0].maxDistance, 0.25f);
        EXPECT_EQ(skinned.GetCoefficients()[1].maxDistanceBias, -0.5f);
        EXPECT_EQ(skinned.GetCoefficients()[1].collisionSphereRadius, 2.0f);
        EXPECT_EQ(skinned.GetCoefficients()[1].collisionSphereDistance, 0.75f);
        EXPECT_EQ(skinned.GetCoefficients()[2].maxDistance, 9.0f);
        EXPECT_FALSE(renderer.GetPauseWhenNotVisible());
        // Deleted before the next variant, so each file is loaded into new objects.
        for (Object* object : loaded)
            Object::DeleteObject(object);
    }
    DeletePath(folder);
}

// Changes some fields of each class and expects Reset to bring them back. A change to a default
// has to be made here as well as in the class.
TEST_F(ClothSerializationTest, ResetGivesTheDefaults)
{
    InteractiveCloth& interactive = MakeObject<InteractiveCloth>();
    // Only these four fields are altered first. The others, such as stretching stiffness and
    // density, are checked just for their value after Reset.
    interactive.SetBendingStiffness(1);
    interactive.SetThickness(3);
    interactive.SetFriction(1);
    interactive.SetAttachmentResponse(1);
    interactive.Reset();
    EXPECT_EQ(interactive.GetBendingStiffness(), 0.0f);
    EXPECT_EQ(interactive.GetStretchingStiffness(), 1.0f);
    // Exact comparison works because both sides are the same float value, not the result of a
    // calculation.
    EXPECT_EQ(interactive.GetThickness(), 0.2f);
    EXPECT_TRUE(interactive.GetUseGravity());
    EXPECT_EQ(interactive.GetFriction(), 0.5f);
    EXPECT_EQ(interactive.GetDensity(), 1.0f);
    EXPECT_EQ(interactive.GetAttachmentTearFactor(), 0.5f);
    EXPECT_EQ(interactive.GetAttachmentResponse(), 0.2f);
    SkinnedCloth& skinned = MakeObject<SkinnedCloth>();
    skinned.SetWorldVelocityScale(4);
    skinned.SetWorldAccelerationScale(4);
    skinned.Reset();
    EXPECT_EQ(skinned.GetWorldVelocityScale(), 0.5f);
    EXPECT_EQ(skinned.GetWorldAccelerationScale(), 1.0f);
    ClothRenderer& renderer = MakeObject<ClothRenderer>();
    // The default is true, so the flag is turned off first; otherwise a Reset that did nothing
    // would pass.
    renderer.SetPauseWhenNotVisible(false);
    renderer.Reset();
    EXPECT_TRUE(renderer.GetPauseWhenNotVisible());
}
