/*
 * Exercises copying of objects: CloneObject duplicates an object, or the hierarchy from its game
 * object downwards, and fills a table of source and copy instance IDs. References between copied
 * objects are led to the copies, and others are kept. Renaming and awakening are separate steps,
 * which the fixture's Instantiate runs in order, while InstantiateObjectAt places and renames but
 * leaves awakening to the caller. Small test classes supply references, record after-load calls or
 * refuse creation, and the fixture deletes sources and copies after each test. The last test
 * covers the block store with its writer and reader.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// One recorded after-load call. The value tells which object was called, since links whose calls
// are compared get different values, and the defaulted comparison lets whole call lists be checked
// in order.
struct AfterLoadCall
{
    int value;
    int mode;
    bool operator==(const AfterLoadCall&) const = default;
};
std::vector<AfterLoadCall> gAfterLoadCalls;

// Class 39: a component with a value and two references, recording its after-load calls.
class CloneTestLink : public Component
{
public:
    typedef Component Super;
    // New passes this ID to CreateByClassID and casts the result to the class, so it has to be the
    // ID under which the class itself is registered.
    static constexpr int kClassID = 39;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "CloneTestLink"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<CloneTestLink>(label, mode); }
    CloneTestLink(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    DECLARE_OBJECT_SERIALIZE()
public:
    // Stores the value as it is at the moment of the call, so a record also shows whether the
    // fields had been filled before awakening.
    void AfterLoad(int mode) override { gAfterLoadCalls.push_back({value, mode}); }

    int32_t value = 0;
    // Two references let one link point inside the copied hierarchy and outside it at the same
    // time.
    PPtr<Object> target;
    PPtr<Object> other;
};

template<class TransferFunction>
void CloneTestLink::Transfer(TransferFunction& transfer)
{
    // Super hands over the inherited fields. A transfer sees no field that is not passed to it, so
    // a new field needs its own line here.
    Super::Transfer(transfer);
    transfer.Transfer(value, "m_Value");
    transfer.Transfer(target, "m_Target");
    transfer.Transfer(other, "m_Other");
}
IMPLEMENT_OBJECT_SERIALIZE(CloneTestLink)

// Class 32: a named asset with a value and a reference.
class CloneTestAsset : public NamedObject
{
public:
    typedef NamedObject Super;
    static constexpr int kClassID = 32;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "CloneTestAsset"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<CloneTestAsset>(label, mode); }
    CloneTestAsset(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}

    DECLARE_OBJECT_SERIALIZE()
public:
    void AfterLoad(int mode) override { gAfterLoadCalls.push_back({value, mode}); }

    int32_t value = 0;
    // Lets an asset point at a scene object, to show that copying the asset does not pull that
    // object in.
    PPtr<Object> reference;
};

template<class TransferFunction>
void CloneTestAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(value, "m_Value");
    transfer.Transfer(reference, "m_Reference");
}
IMPLEMENT_OBJECT_SERIALIZE(CloneTestAsset)

// Class 34: a component whose class stops producing objects while gRefuseCreation is set.
bool gRefuseCreation = false;
class CloneTestRefused : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 34;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "CloneTestRefused"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        // The flag is read at each creation, so a test can make the source component first and
        // have only its copy refused.
        return gRefuseCreation ? nullptr : ProduceObjectOfClass<CloneTestRefused>(label, mode);
    }
    CloneTestRefused(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
};

void EnsureCloneTestClasses()
{
    // SetUp calls this before each test, but the classes are registered once per process. The
    // registry and the message tables are built again after the registrations, because both have
    // to cover the new classes.
    static bool done = false;
    if (done)
        return;
    EnsureMessageTables();
    RegisterClassOfType<CloneTestLink>();
    RegisterClassOfType<CloneTestAsset>();
    RegisterClassOfType<CloneTestRefused>();
    Object::InitializeClassRegistry();
    GetMessageHandler().BuildTables();
    done = true;
}

int CountObjects(int classID)
{
    // Passing null asks for the number alone. Tests compare counts before and after a step, since
    // other objects may be alive in the process.
    return Object::FindAllDerivedObjects(classID, nullptr);
}

// Owns what a test creates: New lists the sources in m_Objects, and the tables from Pairs name the
// copies. TearDown deletes both, so a test must neither delete them itself nor add a copy to
// m_Objects, which would list it twice.
class CloneObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureCloneTestClasses();
        gAfterLoadCalls.clear();
        gRefuseCreation = false;
    }

    void TearDown() override
    {
        for (const ClonePairTable& pairs : m_Clones)
        {
            for (const ClonePair& pair : pairs)
            {
                // The table holds instance IDs, not pointers, so a copy that no longer exists is
                // simply not found and is skipped.
                if (Object* copy = Object::FindByInstanceID(pair.copy))
                    m_Objects.push_back(copy);
            }
        }
        // Components first: they point at their game objects.
        std::stable_partition(m_Objects.begin(), m_Objects.end(),
                              [](Object* object) { return !object->IsDerivedFrom(ClassID::GameObject); });
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
    }

    template<class T>
    T* New()
    {
        // The cast is unchecked and the object is used at once, so creation has to succeed: a
        // refused component must be made before gRefuseCreation is set.
        T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
        object->Reset();
        m_Objects.push_back(object);
        return object;
    }
    template<class T>
    T* AddComponent(GameObject* gameObject)
    {
        T* component = New<T>();
        gameObject->AddComponentInternal(component);
        return component;
    }
    // An active game object with a transform, under parent with its local values kept.
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* gameObject = New<GameObject>();
        gameObject->SetName(name);
        // The transform is added first, which makes it component 0; components added by a test
        // follow from index 1.
        Transform* transform = AddComponent<Transform>(gameObject);
        gameObject->Activate();
        if (parent != nullptr)
        {
            // EXPECT is used because the ASSERT macros work only in functions returning void.
            EXPECT_TRUE(transform->SetParent(parent->GetComponent<Transform>(), false));
        }
        return gameObject;
    }
    CloneTestLink* AddLink(GameObject* gameObject, int value, Object* target, Object* other)
    {
        CloneTestLink* link = AddComponent<CloneTestLink>(gameObject);
        // The fields are filled after the component was added, so an after-load call caused by
        // adding it records the value 0. Tests that compare calls clear the list before the step
        // they check.
        link->value = value;
        link->target = target;
        link->other = other;
        return link;
    }
    // A table whose copies are deleted after the test.
    ClonePairTable& Pairs()
    {
        // The reference holds until the next call, which may move the vector's elements. Later
        // checks therefore reach the newest table through m_Clones.back().
        m_Clones.emplace_back();
        return m_Clones.back();
    }
    Object* Instantiate(Object* object)
    {
        // The table is taken from Pairs before copying, so TearDown finds the copies even if the
        // test stops early.
        ClonePairTable& pairs = Pairs();
        Object* copy = CloneObject(object, pairs);
        if (copy != nullptr)
        {
            // The suffix is added before awakening, and both steps are skipped when there is no
            // copy.
            AppendCloneSuffix(*copy);
            AwakeClonedObjects(pairs);
        }
        return copy;
    }

    std::vector<Object*> m_Objects;
    std::vector<ClonePairTable> m_Clones;
};

Transform* TransformOf(GameObject* gameObject)
{
    return gameObject->GetComponent<Transform>();
}

GameObject* ChildGameObject(GameObject* gameObject, int index)
{
    return TransformOf(gameObject)->GetChild(index)->GetGameObjectPtr();
}
}

TEST_F(CloneObjectTest, CopiesTheHierarchyWithInsideReferencesOnTheCopiesAndOutsideOnesKept)
{
    CloneTestAsset* asset = New<CloneTestAsset>();
    GameObject* outside = Make("Outside");
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    GameObject* grandchild = Make("Grandchild", child);
    GameObject* sibling = Make("Sibling", root);
    // The inside references run both ways: root points down at the grandchild's transform, child
    // up at the root game object, grandchild and sibling up at links. Some targets are therefore
    // collected after the object that names them, and game objects, transforms and other
    // components all occur as targets.
    CloneTestLink* rootLink = AddLink(root, 1, TransformOf(grandchild), asset);
    CloneTestLink* childLink = AddLink(child, 2, root, outside);
    AddLink(grandchild, 3, childLink, TransformOf(outside));
    AddLink(sibling, 4, rootLink, nullptr);
    const int gameObjectsBefore = CountObjects(ClassID::GameObject);
    gAfterLoadCalls.clear();

    ClonePairTable& pairs = Pairs();
    GameObject* copy = static_cast<GameObject*>(CloneObject(root, pairs));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, root);
    EXPECT_EQ(pairs.size(), 12u); // four game objects, each with a transform and a link
    // Four more game objects, not five: being referenced from inside does not get Outside copied.
    EXPECT_EQ(CountObjects(ClassID::GameObject), gameObjectsBefore + 4);
    // Strictly ascending source IDs also mean that no source is listed twice.
    for (size_t i = 1; i < pairs.size(); i++)
        EXPECT_LT(pairs[i - 1].source, pairs[i].source);

    // Same shape and names (CloneObject does not rename), made of new objects.
    EXPECT_STREQ(copy->GetName(), "Root");
    EXPECT_EQ(TransformOf(copy)->GetParent(), nullptr);
    // The count is asserted before the children are fetched by index, and the children keep their
    // order: Child at 0, Sibling at 1.
    ASSERT_EQ(TransformOf(copy)->GetChildrenCount(), 2);
    GameObject* childCopy = ChildGameObject(copy, 0);
    GameObject* siblingCopy = ChildGameObject(copy, 1);
    ASSERT_EQ(TransformOf(childCopy)->GetChildrenCount(), 1);
    GameObject* grandchildCopy = ChildGameObject(childCopy, 0);
    EXPECT_STREQ(childCopy->GetName(), "Child");
    EXPECT_STREQ(siblingCopy->GetName(), "Sibling");
    EXPECT_STREQ(grandchildCopy->GetName(), "Grandchild");
    for (GameObject* gameObject : {childCopy, siblingCopy, grandchildCopy})
        EXPECT_TRUE(gameObject != child && gameObject != sibling && gameObject != grandchild);
    EXPECT_EQ(TransformOf(childCopy)->GetParent(), TransformOf(copy));
    EXPECT_EQ(TransformOf(copy)->GetGameObjectPtr(), copy);

    // Inside references lead to the copies, outside ones stay where they were.
    CloneTestLink* rootLinkCopy = copy->GetComponent<CloneTestLink>();
    CloneTestLink* childLinkCopy = childCopy->GetComponent<CloneTestLink>();
    CloneTestLink* grandchildLinkCopy = grandchildCopy->GetComponent<CloneTestLink>();
    CloneTestLink* siblingLinkCopy = siblingCopy->GetComponent<CloneTestLink>();
    ASSERT_TRUE(rootLinkCopy && childLinkCopy && grandchildLinkCopy && siblingLinkCopy);
    EXPECT_EQ(rootLinkCopy->GetGameObjectPtr(), copy);
    EXPECT_EQ(rootLinkCopy->value, 1);
    EXPECT_EQ(rootLinkCopy->target.Resolve(), TransformOf(grandchildCopy));
    EXPECT_EQ(rootLinkCopy->other.Resolve(), asset);
    EXPECT_EQ(childLinkCopy->target.Resolve(), copy);
    EXPECT_EQ(childLinkCopy->other.Resolve(), outside);
    EXPECT_EQ(grandchildLinkCopy->target.Resolve(), childLinkCopy);
    EXPECT_EQ(grandchildLinkCopy->other.Resolve(), TransformOf(outside));
    EXPECT_EQ(siblingLinkCopy->target.Resolve(), rootLinkCopy);
    // An empty reference stays empty, with instance ID 0.
    EXPECT_EQ(siblingLinkCopy->other.GetInstanceID(), 0);

    // The sources are untouched.
    EXPECT_EQ(TransformOf(root)->GetChildrenCount(), 2);
    EXPECT_EQ(TransformOf(child)->GetParent(), TransformOf(root));
    EXPECT_EQ(childLink->target.Resolve(), root);
    EXPECT_EQ(rootLink->target.Resolve(), TransformOf(grandchild));
    // Nothing was awakened yet.
    EXPECT_TRUE(gAfterLoadCalls.empty());
}

TEST_F(CloneObjectTest, TheResultIsTheCopyOfTheObjectAskedForAndItsGameObjectGetsTheSuffix)
{
    GameObject* root = Make("Hero");
    Make("Sword", root);
    CloneTestLink* link = AddLink(root, 7, nullptr, nullptr);
    // Three ways into the same hierarchy: the game object, its transform and another component.
    // The result must be the copy of exactly the object passed in, not always the game object.
    struct Case
    {
        Object* source;
        int classID;
    } cases[] = {{root, ClassID::GameObject}, {TransformOf(root), ClassID::Transform}, {link, CloneTestLink::kClassID}};
    for (const Case& c : cases)
    {
        Object* copy = Instantiate(c.source);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, c.source);
        EXPECT_EQ(copy->GetClassID(), c.classID);
        GameObject* gameObject = c.classID == ClassID::GameObject ? static_cast<GameObject*>(copy)
                                                                  : static_cast<Component*>(copy)->GetGameObjectPtr();
        ASSERT_NE(gameObject, nullptr);
        EXPECT_NE(gameObject, root);
        // Each round copies the source, which is still called Hero, so the suffix appears once and
        // does not pile up.
        EXPECT_STREQ(gameObject->GetName(), "Hero(Clone)");
        // Hero has a game object, a transform and a link, Sword a game object and a transform: 3 +
        // 2 = 5 pairs.
        EXPECT_EQ(m_Clones.back().size(), 5u) << c.classID; // the whole hierarchy every time
        EXPECT_STREQ(ChildGameObject(gameObject, 0)->GetName(), "Sword");
    }
    EXPECT_STREQ(root->GetName(), "Hero");
}

TEST_F(CloneObjectTest, ACopiedChildBecomesARootWithTheSourcesLocalValues)
{
    GameObject* parent = Make("Parent");
    // The parent's offset and scale make local and world values differ. Under the unrotated parent
    // the child's local (1, 2, 3) lies at (12, 4, 6) in the world, while the copy without a parent
    // must lie at (1, 2, 3).
    TransformOf(parent)->SetLocalPosition(Vector3f(10, 0, 0));
    TransformOf(parent)->SetLocalScale(Vector3f(2, 2, 2));
    GameObject* child = Make("Child", parent);
    Make("Leaf", child);
    Transform* source = TransformOf(child);
    source->SetLocalPosition(Vector3f(1, 2, 3));
    source->SetLocalRotation(EulerToQuaternion(Vector3f(0, 0.5f, 0)));
    source->SetLocalScale(Vector3f(1, 3, 1));

    GameObject* copy = static_cast<GameObject*>(Instantiate(child));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_Clones.back().size(), 4u); // child and leaf, never the parent
    Transform* transform = TransformOf(copy);
    EXPECT_EQ(transform->GetParent(), nullptr);
    EXPECT_EQ(transform->GetLocalPosition(), source->GetLocalPosition());
    EXPECT_EQ(transform->GetLocalRotation(), source->GetLocalRotation());
    EXPECT_EQ(transform->GetLocalScale(), source->GetLocalScale());
    EXPECT_EQ(transform->GetPosition(), Vector3f(1, 2, 3));
    // Still one child: the copy was not attached next to its source.
    EXPECT_EQ(TransformOf(parent)->GetChildrenCount(), 1);

    // With a position and rotation, they are the world values of the copy.
    ClonePairTable& pairs = Pairs();
    const Quaternionf rotation = EulerToQuaternion(Vector3f(1.0f, 0, 0));
    Object* placed = InstantiateObjectAt(source, Vector3f(5, 6, 7), rotation, pairs);
    ASSERT_NE(placed, nullptr);
    Transform* placedTransform = static_cast<Transform*>(placed);
    // No suffix step is called here, so InstantiateObjectAt has renamed the copy's game object
    // itself.
    EXPECT_STREQ(placedTransform->GetName(), "Child(Clone)");
    EXPECT_EQ(placedTransform->GetParent(), nullptr);
    EXPECT_EQ(placedTransform->GetPosition(), Vector3f(5, 6, 7));
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1, with a little room for rounding.
    EXPECT_NEAR(std::fabs(Dot(placedTransform->GetRotation(), rotation)), 1.0f, 1e-6f);
    EXPECT_EQ(placedTransform->GetLocalScale(), source->GetLocalScale());
}

TEST_F(CloneObjectTest, CopiesOfInactiveGameObjectsComeOutActive)
{
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    // Both are switched off themselves, so the child's copy has to be activated in its own right
    // and not merely through its parent.
    child->Deactivate(0);
    root->Deactivate(0);
    ASSERT_FALSE(root->IsActive());

    for (Object* source : {static_cast<Object*>(root), static_cast<Object*>(child)})
    {
        GameObject* copy = static_cast<GameObject*>(Instantiate(source));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->IsActive());
        // Only the copy of Root has a child. The copy of Child has none, so index 0 would not
        // exist there.
        if (TransformOf(copy)->GetChildrenCount() == 1)
        {
            EXPECT_TRUE(ChildGameObject(copy, 0)->IsActive());
        }
    }
    EXPECT_FALSE(root->IsActive());
    EXPECT_FALSE(child->IsActive());
}

TEST_F(CloneObjectTest, AnAssetIsCopiedAloneWithItsReferencesKept)
{
    GameObject* scene = Make("Scene");
    CloneTestAsset* asset = New<CloneTestAsset>();
    asset->SetName("Material");
    asset->value = 42;
    asset->reference = scene;
    const int gameObjectsBefore = CountObjects(ClassID::GameObject);
    gAfterLoadCalls.clear();

    CloneTestAsset* copy = static_cast<CloneTestAsset*>(Instantiate(asset));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, asset);
    EXPECT_EQ(m_Clones.back().size(), 1u);
    // The count is unchanged although the asset refers to a game object: references are not
    // followed when collecting what to copy.
    EXPECT_EQ(CountObjects(ClassID::GameObject), gameObjectsBefore);
    EXPECT_STREQ(copy->GetName(), "Material(Clone)");
    EXPECT_STREQ(asset->GetName(), "Material");
    EXPECT_EQ(copy->value, 42);
    EXPECT_EQ(copy->reference.Resolve(), scene);
    EXPECT_LT(copy->GetInstanceID(), 0); // a run-time object
    // Exactly one call, and it already sees 42: the fields were copied before awakening.
    EXPECT_EQ(gAfterLoadCalls, (std::vector<AfterLoadCall>{{42, kAfterLoadInstantiate}}));
}

TEST_F(CloneObjectTest, CopiesAreAwakenedInSourceInstanceIDOrderWithTheCloneMode)
{
    // Created so that the collection order (parents first) differs from the source ID order.
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    CloneTestLink* childLink = AddLink(child, 2, nullptr, nullptr);
    CloneTestLink* rootLink = AddLink(root, 1, nullptr, nullptr);
    CloneTestLink* secondRootLink = AddLink(root, 3, nullptr, nullptr);
    // Parents first would awaken the values as 1, 3, 2. Creation order is 2, 1, 3 and its reverse
    // 3, 1, 2, so whether instance IDs count up or down, the expected order differs from
    // collection order. Sorting by ID avoids assuming either direction.
    std::vector<CloneTestLink*> bySourceID = {childLink, rootLink, secondRootLink};
    std::sort(bySourceID.begin(), bySourceID.end(),
              [](CloneTestLink* a, CloneTestLink* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    gAfterLoadCalls.clear(); // the calls of adding the links to active game objects
    std::vector<AfterLoadCall> expected;
    for (CloneTestLink* link : bySourceID)
        expected.push_back({link->value, kAfterLoadInstantiate});

    ClonePairTable& pairs = Pairs();
    GameObject* copy = static_cast<GameObject*>(InstantiateObjectAt(root, Vector3f(1, 1, 1), Quaternionf::identity, pairs));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(gAfterLoadCalls.empty()); // placing does not awaken
    // Set by hand on the copy, so the 0 checked below can only come from AwakeClonedObjects.
    copy->SetHideFlags(3);
    AwakeClonedObjects(pairs);
    EXPECT_EQ(gAfterLoadCalls, expected);
    EXPECT_EQ(copy->GetHideFlags(), 0);
    EXPECT_EQ(copy->GetComponent<CloneTestLink>()->GetHideFlags(), 0);
}

TEST_F(CloneObjectTest, WithoutACopyOfTheObjectAskedForThereIsNoResultAndNoOrphans)
{
    GameObject* root = Make("Root");
    Make("Child", root);
    CloneTestRefused* refused = AddComponent<CloneTestRefused>(root);
    const int gameObjectsBefore = CountObjects(ClassID::GameObject);
    const int transformsBefore = CountObjects(ClassID::Transform);
    // Set after the source component exists; from here on, only its copies fail.
    gRefuseCreation = true;

    ClonePairTable& pairs = Pairs();
    EXPECT_EQ(CloneObject(refused, pairs), nullptr);
    // The rest of the hierarchy could be copied, but without the requested result nothing may stay
    // behind: the table is empty and the counts below are back at their earlier values.
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(InstantiateObjectAt(refused, Vector3f(0, 0, 0), Quaternionf::identity, Pairs()), nullptr);
    EXPECT_EQ(CloneObject(nullptr, Pairs()), nullptr);
    EXPECT_EQ(CountObjects(ClassID::GameObject), gameObjectsBefore);
    EXPECT_EQ(CountObjects(ClassID::Transform), transformsBefore);
    EXPECT_STREQ(root->GetName(), "Root");

    // Cloning through another object still works; the copy lacks only the refused component.
    GameObject* copy = static_cast<GameObject*>(Instantiate(root));
    ASSERT_NE(copy, nullptr);
    // Two game objects with a transform each; the refused component gets no pair.
    EXPECT_EQ(m_Clones.back().size(), 4u);
    // The transform and the slot of the refused component, which is kept in the list and not
    // removed.
    EXPECT_EQ(copy->GetComponentCount(), 2);
    // The entry of the missing copy is an outside reference: it still names the source's component.
    EXPECT_EQ(copy->GetComponentAtIndex(1), refused);
}

TEST(CloneStreamCacher, StoresBytesAcrossBlocksAndKeepsLengthOverBlockSizePlusOneBlocks)
{
    // The lengths sit around the block size of 256: empty, nearly full, exactly full, one byte
    // over, and several blocks.
    for (int length : {0, 1, 255, 256, 257, 1000})
    {
        CloneStreamCacher store;
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (int i = 0; i < length; i++)
            bytes[size_t(i)] = uint8_t(i * 7 + 1);
        {
            // The inner scopes end the writer before the reader opens the store, and the reader
            // before the store is read directly and its locks are counted.
            BlockCacheWriter writer;
            writer.Init(store);
            writer.Write(bytes.data(), bytes.size());
            EXPECT_TRUE(writer.CompleteWriting());
        }
        EXPECT_EQ(store.GetFileLength(), length);
        // An exactly full last block is followed by an empty one: 255 bytes take 1 block, 256 and
        // 257 take 2, 1000 take 4, and even length 0 keeps 1.
        EXPECT_EQ(store.GetBlockCount(), size_t(length / 256 + 1));

        // The 16 extra bytes leave room to read past the end. Filling with 0xEE makes bytes that
        // were never written differ from the zeros expected there.
        std::vector<uint8_t> read(size_t(length) + 16, 0xEE);
        {
            BlockCacheReader reader;
            reader.InitRead(store, 0, length);
            reader.Read(read.data(), size_t(length));
            EXPECT_EQ(reader.EndRead(), length);
            EXPECT_FALSE(reader.IsOutOfBounds());
        }
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin())) << length;

        // Direct reads cross block boundaries; bytes past the length are zeros.
        std::fill(read.begin(), read.end(), 0xEE);
        // Starts at offset 3 and ends at length + 16, so file byte i lands at index i - 3. For
        // length 255 the range ends at 271, beyond the only block, and must still give zeros.
        store.DirectRead(read.data(), 3, read.size() - 3);
        for (int i = 3; i < length + 16; i++)
            EXPECT_EQ(read[size_t(i - 3)], i < length ? bytes[size_t(i)] : 0) << length << " at " << i;
        EXPECT_EQ(store.GetLockCount(), 0);

        // A shorter length frees the blocks past it.
        EXPECT_TRUE(store.SetFileLength(10));
        // 10 / 256 + 1 = 1, whatever the length was before. For lengths 0 and 1 the new length is
        // the longer one, and the single block remains. A negative length is refused with false.
        EXPECT_EQ(store.GetBlockCount(), 1u);
        EXPECT_FALSE(store.SetFileLength(-1));
    }
    CloneStreamCacher store;
    // The block counts above are worked out with this 256, so they have to change together with
    // it.
    EXPECT_EQ(store.GetBlockSize(), 256);
    EXPECT_EQ(store.GetPathName(), "MemoryStream");
}
