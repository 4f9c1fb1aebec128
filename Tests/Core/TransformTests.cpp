/*
 * Exercises Transform through GoogleTest: scale classification, change notifications, world matrix
 * caching, reparenting, name lookup, serialization and repair after loading. Fixture tests build
 * small hierarchies with Make, which attaches a game object, or MakeBare, which does not, and the
 * fixture deletes them in TearDown. A receiver component is wired to the message handler once per
 * process and appends what it hears to the global gReceived, so tests compare that list with the
 * expected objects, order and masks. Since the list is shared, SetUp and Make empty it, and tests
 * clear it again just before the change they want to observe.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Core/MathTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Class 187: a component that records the "OnTransformChanged" masks it receives.
class TransformTestReceiver : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 187;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "TransformTestReceiver"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<TransformTestReceiver>(label, mode);
    }
    TransformTestReceiver(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
};

// Class 188: a transform that answers as a prefab object.
class TransformTestPrefab : public Transform
{
public:
    typedef Transform Super;
    static constexpr int kClassID = 188;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "TransformTestPrefab"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<TransformTestPrefab>(label, mode);
    }
    TransformTestPrefab(MemoryLabel& label, CreationMode mode) : Transform(label, mode) {}
    // SetParent is refused when this answers true, whether the object is the one being moved or
    // the proposed new parent.
    bool IsPrefabObject() const override { return true; }
};

// One notification as it arrived. Keeping the name instead of a pointer lets the expected lists be
// written as plain literals.
struct Received
{
    std::string object;
    int mask;
    // Memberwise equality lets a whole vector be compared at once, which checks the number of
    // notifications, their order and their masks together.
    bool operator==(const Received&) const = default;
};
// Global because the message callback is a plain function pointer and has no fixture to write to.
std::vector<Received> gReceived;

// The cast holds because the callback is registered for the receiver's class ID alone. The name
// read through the component is that of its game object, which is what the tests expect to see.
void RecordTransformChanged(Object* receiver, int, const MessagePayload& payload)
{
    gReceived.push_back({static_cast<Component*>(receiver)->GetName(), payload.GetInt()});
}

// Does the process-wide registration on the first call and returns at once on later ones. The
// steps are ordered: classes are registered before the registry is initialized, and the callback
// is added before the message tables are built.
void EnsureTransformTestClasses()
{
    static bool done = false;
    if (done)
        return;
    EnsureClassRegistry();
    RegisterClassOfType<TransformTestReceiver>();
    RegisterClassOfType<TransformTestPrefab>();
    Object::InitializeClassRegistry();
    EnsureMessageTables();
    // Declared with an int parameter because RecordTransformChanged reads the payload with GetInt.
    GetMessageHandler().RegisterMessageCallback(TransformTestReceiver::kClassID, kOnTransformChanged,
                                                &RecordTransformChanged, MessageIdentifier::kIntParameter);
    GetMessageHandler().BuildTables();
    // Set last, so the flag means that the whole sequence has run.
    done = true;
}

class TransformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTransformTestClasses();
        gReceived.clear();
    }

    // GoogleTest calls this after each test body, including one that left early through a failed
    // ASSERT, so objects made by the helpers are released then too. Objects go in creation order,
    // which puts a transform before the children later made under it.
    void TearDown() override
    {
        // Components first: a component's destructor may look at its game object.
        for (Object* object : m_Components)
            Object::DeleteObject(object);
        for (Object* object : m_GameObjects)
            Object::DeleteObject(object);
    }

    // A game object with a transform (and a receiver when asked), activated and placed under
    // parent with its local values kept.
    Transform& Make(const char* name, Transform* parent = nullptr, bool receiver = true, bool active = true)
    {
        // Created by class ID rather than with new, then Reset before use; the object must be in
        // m_GameObjects for TearDown to delete it.
        GameObject* go = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
        go->Reset();
        go->SetName(name);
        m_GameObjects.push_back(go);
        Transform* transform = static_cast<Transform*>(AddComponentToGameObject(*go, ClassID::Transform));
        // Component and game object are tracked in separate lists because TearDown deletes them in
        // two passes.
        m_Components.push_back(transform);
        if (receiver)
            m_Components.push_back(AddComponentToGameObject(*go, TransformTestReceiver::kClassID));
        // An inactive object still gets its name, components and parent; the FindFromRoot test
        // relies on this to show that such objects are not found.
        if (active)
            go->Activate();
        if (parent != nullptr)
        {
            // Passing false keeps the local values, so a child made here starts with its reset
            // local pose relative to the parent.
            EXPECT_TRUE(transform->SetParent(parent, false));
        }
        // Drops what activation and parenting may have recorded. A test that builds its hierarchy
        // and then makes one change therefore sees that change alone.
        gReceived.clear();
        return *transform;
    }

    // A transform without a game object.
    Transform& MakeBare(Transform* parent = nullptr, int classID = ClassID::Transform)
    {
        // The cast requires classID to name Transform or a class derived from it, such as
        // TransformTestPrefab.
        Transform* transform = static_cast<Transform*>(Object::CreateByClassID(classID));
        transform->Reset();
        m_Components.push_back(transform);
        if (parent != nullptr)
        {
            EXPECT_TRUE(transform->SetParent(parent, false));
        }
        return *transform;
    }

    std::vector<Object*> m_Components;
    std::vector<Object*> m_GameObjects;
};

// The expected modes combine a shape value, 1 for unit, 2 for uniform and 4 for non-uniform, with
// 8 when a component is zero or negative. For example (1, -2, 3) is 4 + 8 = 12. A negative or zero
// uniform scale is classed as non-uniform, so (-1, -1, -1) gives 12 and not 10.
TEST(TransformScaleMode, FollowsTheScaleTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        Vector3f scale;
        int mode;
    } cases[] = {
        {{1, 1, 1}, 1},
        {{1, 1, 1.00005f}, 1},        // within the tolerance of unit
        {{1, 1, 1.0001f}, 4},         // the float difference is just above 0.0001
        {{2, 2, 2}, 2},
        {{2, 2, 2.00005f}, 2},
        {{-1, -1, -1}, 12},
        {{1, 2, 3}, 4},
        {{1, -2, 3}, 12},
        {{0, 0, 0}, 12},
        {{0, 1, 1}, 12},
        {{nan, 1, 1}, 4},             // not uniform; a not-a-number component counts as positive
        {{nan, nan, nan}, 4},
        {{-1, nan, 1}, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Transform::CalculateScaleMode(c.scale), c.mode) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

// The type of a chain merges the scale modes of its members: the low bits are or-ed, the 8 toggles
// with each mirroring, and 4 removes 2. A parent of mode 12 over a child of mode 1 gives 13, two
// of mode 12 give 4, and 2 with 4 gives 4.
TEST_F(TransformTest, MirroringParentsGiveTheCachedTransformType)
{
    struct Case
    {
        Vector3f parentScale, childScale;
        int type;
    } cases[] = {
        {{-1, 1, 1}, {1, 1, 1}, 13},  // mirrored
        {{-1, 1, 1}, {-1, 1, 1}, 4},  // two mirrorings cancel
        {{2, 2, 2}, {1, 1, 1}, 3},
        {{2, 2, 2}, {1, 2, 1}, 4},    // non-uniform clears the uniform bit
        {{-2, -2, -2}, {1, 1, 1}, 13},
        {{1, 1, 1}, {1, 1, 1}, 1},
    };
    for (const Case& c : cases)
    {
        Transform& parent = MakeBare();
        Transform& child = MakeBare(&parent);
        // The scales are set after parenting, so the type asked for below has to reflect changes
        // made to an existing hierarchy.
        parent.SetLocalScale(c.parentScale);
        child.SetLocalScale(c.childScale);
        Matrix4x4f m;
        EXPECT_EQ(child.CalculateLocalToWorldMatrix(m), c.type);
        EXPECT_EQ(child.CalculateTransformMatrixNoScale(m), c.type); // the uncached path agrees
    }
}

// The changed transform hears the mask of the change, while its descendants hear the same mask
// with 1 added, because turning or scaling an ancestor also moves them.
TEST_F(TransformTest, ChangesNotifyTheSubtreeWithTheirMasks)
{
    Transform& root = Make("root");
    Transform& child = Make("child", &root);
    Make("grandchild", &child);
    Make("silent", &root, /*receiver*/ false);

    root.SetRotation(EulerToQuaternion(Vector3f(0.3f, 0, 0)));
    // The rotation reaches root as 2 and the two descendants as 2 | 1 = 3. The object named
    // "silent" is missing from the list because it has no receiver.
    EXPECT_EQ(gReceived, (std::vector<Received>{{"root", 2}, {"child", 3}, {"grandchild", 3}}));

    // The cases run one after another on the same child without resetting it, so each starts from
    // the pose left by the one before.
    struct Case
    {
        const char* what;
        void (*change)(Transform&);
        int mask;
    } cases[] = {
        {"local position", [](Transform& t) { t.SetLocalPosition(Vector3f(1, 2, 3)); }, 1},
        {"local rotation", [](Transform& t) { t.SetLocalRotation(Quaternionf(0, 1, 0, 1)); }, 2},
        {"local scale", [](Transform& t) { t.SetLocalScale(Vector3f(2, 2, 2)); }, 11},
        {"local TRS", [](Transform& t) { t.SetLocalTRS(Vector3f(), Quaternionf(), Vector3f(1, 1, 1)); }, 11},
        {"euler angles", [](Transform& t) { t.SetLocalEulerAngles(Vector3f(0, 90, 0)); }, 2},
        {"position and rotation", [](Transform& t) { t.SetPositionAndRotation(Vector3f(1, 0, 0), Quaternionf()); }, 3},
        {"rotate around", [](Transform& t) { t.RotateAround(Vector3f(0, 1, 0), 0.5f); }, 2},
        {"rotate around local", [](Transform& t) { t.RotateAroundLocal(Vector3f(1, 0, 0), 0.5f); }, 2},
    };
    for (const Case& c : cases)
    {
        gReceived.clear();
        c.change(child);
        // For a mask that already contains 1 the or changes nothing: a scale change is 11 for both
        // objects, while a rotation is 2 for the child and 3 for the grandchild.
        EXPECT_EQ(gReceived, (std::vector<Received>{{"child", c.mask}, {"grandchild", c.mask | 1}})) << c.what;
    }

    // Axes too short to rotate about do nothing.
    gReceived.clear();
    child.RotateAround(Vector3f(0.001f, 0, 0), 1.0f);
    child.RotateAroundLocal(Vector3f(0, 0.001f, 0), 1.0f);
    EXPECT_TRUE(gReceived.empty());

    // Only game objects with a receiver advertise the notification.
    EXPECT_EQ(root.GetSupportedMessages(), Transform::kSupportsTransformChanged);
    // Index 1 is "silent", since children are kept in the order in which they were parented.
    EXPECT_EQ(root.GetChild(1)->GetSupportedMessages(), 0);
}

// Silent setters write the local values but neither notify nor invalidate. Until a notified change
// arrives, GetPosition and the cached matrix disagree.
TEST_F(TransformTest, SilentPositionLeavesTheCacheAlone)
{
    Transform& root = Make("root");
    Transform& child = Make("child", &root);
    root.SetPosition(Vector3f(1, 0, 0));
    // This query fills the cache. Without it there would be no stale matrix for the silent setters
    // to leave in place.
    Matrix4x4f before = child.GetLocalToWorldMatrix();
    gReceived.clear();

    child.SetPositionSilently(Vector3f(5, 0, 0));
    EXPECT_TRUE(gReceived.empty());
    // The parent sits at x = 1, so a world x of 5 is stored as a local x of 5 - 1 = 4.
    ExpectNear(child.GetLocalPosition(), Vector3f(4, 0, 0), 1e-4f);
    // The new value is seen here although the cached matrix is old, so the position is worked out
    // from the local values and not read from that matrix.
    ExpectNear(child.GetPosition(), Vector3f(5, 0, 0), 1e-4f);
    EXPECT_TRUE(child.IsTransformCacheValid());
    EXPECT_TRUE(CompareMatrices(child.GetLocalToWorldMatrix(), before, 1e-6f)); // the old pose

    child.SetPositionAndRotationSilently(Vector3f(6, 0, 0), Quaternionf(0, 0, 1, 1));
    EXPECT_TRUE(CompareMatrices(child.GetLocalToWorldMatrix(), before, 1e-6f));

    // The next notified change brings the cache up to date.
    root.SetLocalRotation(Quaternionf());
    ExpectNear(child.GetLocalToWorldMatrix().GetPosition(), Vector3f(6, 0, 0), 1e-4f);
}

// A refused SetParent returns false and leaves both sides untouched: no notification, no new
// father and no entry in a child list.
TEST_F(TransformTest, SetParentRefusesDescendantsAndPrefabs)
{
    Transform& a = Make("a");
    Transform& b = Make("b", &a);
    Transform& c = Make("c", &b);
    Transform& other = Make("other");
    // The targets cover the transform itself, its child and its grandchild; parenting to any of
    // them would close a loop. The refusal does not depend on whether the world pose is to be
    // kept.
    for (Transform* target : {&a, &b, &c})
    {
        EXPECT_FALSE(a.SetParent(target, true));
        EXPECT_FALSE(a.SetParent(target, false));
    }
    EXPECT_TRUE(gReceived.empty());
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), &a);
    EXPECT_EQ(a.GetChildrenCount(), 1);

    Transform& prefab = MakeBare(nullptr, TransformTestPrefab::kClassID);
    // Created before the two calls so that it can count their messages, one for each refusal.
    LogRecorder log;
    EXPECT_FALSE(other.SetParent(&prefab, true));
    EXPECT_FALSE(prefab.SetParent(&other, false));
    EXPECT_EQ(log.Count("Setting the parent of a transform which resides in a prefab is disabled to prevent data corruption."), 2);
    EXPECT_EQ(other.GetParent(), nullptr);
    EXPECT_EQ(prefab.GetParent(), nullptr);
    EXPECT_EQ(prefab.GetChildrenCount(), 0);
}

// Keeping the world pose means recomputing the local values against the new parent, which is
// announced in steps; keeping the local values needs a single announcement.
TEST_F(TransformTest, ReparentingKeepsTheWorldPoseWhenAsked)
{
    Transform& oldParent = Make("old");
    Transform& first = Make("first", &oldParent);
    Transform& moved = Make("moved", &oldParent);
    Transform& last = Make("last", &oldParent);
    Transform& newParent = Make("new");
    oldParent.SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.2f, 0.4f, 0)), Vector3f(2, 2, 2));
    newParent.SetLocalTRS(Vector3f(-4, 1, 0), EulerToQuaternion(Vector3f(0, 0.7f, 0.3f)), Vector3f(1, 3, 0.5f));
    moved.SetLocalTRS(Vector3f(0.5f, -1, 2), EulerToQuaternion(Vector3f(0.1f, 0, 0.9f)), Vector3f(1, 1, 1));
    Vector3f position = moved.GetPosition();
    Quaternionf rotation = moved.GetRotation();
    // The setters above have already notified the receivers, so their entries must go before the
    // masks of the move are collected.
    gReceived.clear();

    ASSERT_TRUE(moved.SetParent(&newParent, true));
    std::vector<int> masks;
    for (const Received& r : gReceived)
        if (r.object == "moved")
            masks.push_back(r.mask);
    // The order is part of the expectation: rotation, position and scale are restored one by one,
    // and the parent change with mask 32 is announced last.
    EXPECT_EQ(masks, (std::vector<int>{2, 1, 11, 32}));
    ExpectNear(moved.GetPosition(), position, 1e-4f);
    ExpectSameRotation(moved.GetRotation(), rotation);
    // Under a rotated non-uniform parent only the diagonal of the required scale is kept.
    EXPECT_EQ(moved.GetScaleMode(), Transform::kNonUniformScaleTransform);

    // The old parent keeps the order of the others; the new one has it at the end.
    ASSERT_EQ(oldParent.GetChildrenCount(), 2);
    EXPECT_EQ(oldParent.GetChild(0), &first);
    EXPECT_EQ(oldParent.GetChild(1), &last);
    ASSERT_EQ(newParent.GetChildrenCount(), 1);
    EXPECT_EQ(newParent.GetChild(0), &moved);
    EXPECT_EQ(moved.GetParent(), &newParent);

    // Without keeping the pose: one notification, the local values unchanged.
    Vector3f local = moved.GetLocalPosition();
    gReceived.clear();
    ASSERT_TRUE(moved.SetParent(nullptr, false));
    // The single mask is 32 | 11 = 43: the parent change together with the bits of a full local
    // change, since the world pose may differ in every part.
    EXPECT_EQ(gReceived, (std::vector<Received>{{"moved", 43}}));
    EXPECT_EQ(moved.GetLocalPosition(), local);
    EXPECT_EQ(newParent.GetChildrenCount(), 0);
    EXPECT_EQ(moved.GetParent(), nullptr);
}

// With a uniform parent scale the rotation between the two does not skew the axes, so the world
// scale can be reproduced in full. The components divide as 2 / 4 = 0.5, 3 / 4 = 0.75 and 4 / 4 =
// 1.
TEST_F(TransformTest, ReparentingDividesOutAUniformParentScale)
{
    // Under a uniformly scaled parent the world scale is reproduced through the local scale.
    Transform& parent = Make("parent");
    parent.SetLocalTRS(Vector3f(3, 0, 0), EulerToQuaternion(Vector3f(0, 1.0f, 0)), Vector3f(4, 4, 4));
    Transform& child = Make("child");
    child.SetLocalScale(Vector3f(2, 3, 4));
    ASSERT_TRUE(child.SetParent(&parent, true));
    ExpectNear(child.GetLocalScale(), Vector3f(0.5f, 0.75f, 1.0f), 1e-4f);
    ExpectNear(child.GetLossyScale(), Vector3f(2, 3, 4), 1e-4f);
}

// Three levels with different rotations and scales make the order of operations matter, so a step
// applied in the wrong order would show up in the round trips.
TEST_F(TransformTest, WorldQueriesInvertEachOther)
{
    Transform& root = MakeBare();
    Transform& middle = MakeBare(&root);
    Transform& leaf = MakeBare(&middle);
    root.SetLocalTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), Vector3f(2, 1, 0.5f));
    middle.SetLocalTRS(Vector3f(-1, 0, 4), EulerToQuaternion(Vector3f(0, 1.1f, 0)), Vector3f(1, 1, 1));
    leaf.SetLocalTRS(Vector3f(0, 3, 0), EulerToQuaternion(Vector3f(0.5f, 0, 0.5f)), Vector3f(3, 3, 3));

    const Vector3f point(0.25f, -2, 1.5f);
    Vector3f world = leaf.TransformPoint(point);
    ExpectNear(leaf.GetLocalToWorldMatrix().MultiplyPoint3(point), world, 1e-4f);
    ExpectNear(leaf.InverseTransformPoint(world), point, 1e-4f);
    ExpectNear(leaf.GetWorldToLocalMatrix().MultiplyPoint3(world), point, 1e-4f);
    ExpectNear(leaf.InverseTransformDirection(leaf.TransformDirection(point)), point, 1e-4f);
    ExpectNear(leaf.GetLocalToWorldMatrixNoScale().GetPosition(), leaf.GetPosition(), 1e-4f);

    // A non-uniform scale somewhere: the uncached matrix drops the scale.
    Matrix4x4f m;
    // Starts at 0 so that the 1 expected below proves the call wrote to it.
    float uniformScale = 0;
    EXPECT_EQ(leaf.CalculateTransformMatrix(m, uniformScale), Transform::kNonUniformScaleTransform | Transform::kNoScaleTransform);
    EXPECT_EQ(uniformScale, 1.0f);
    EXPECT_TRUE(CompareMatrices(m, leaf.GetLocalToWorldMatrixNoScale(), 1e-5f));
    Matrix4x4f scaleMatrix;
    leaf.GetWorldNonUniformScaleMatrix(scaleMatrix);
    Matrix4x4f rebuilt;
    // The scale matrix stands on the right, so a point is scaled first and then rotated and moved.
    MultiplyMatrices4x4(leaf.GetLocalToWorldMatrixNoScale(), scaleMatrix, rebuilt);
    EXPECT_TRUE(CompareMatrices(rebuilt, leaf.GetLocalToWorldMatrix(), 1e-4f));

    // Uniform scales only: the full matrix with the product of the scales.
    root.SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(leaf.CalculateTransformMatrix(m, uniformScale), Transform::kUniformScaleTransform | Transform::kNoScaleTransform);
    EXPECT_EQ(uniformScale, 6.0f);
    EXPECT_TRUE(CompareMatrices(m, leaf.GetLocalToWorldMatrix(), 1e-4f));
    // The non-uniform matrix is identity here even though the world scale is 6; a caller who needs
    // the full scale has to use GetWorldScaleMatrix, as below.
    EXPECT_EQ(leaf.GetWorldNonUniformScaleMatrix(scaleMatrix), 3);
    EXPECT_TRUE(scaleMatrix.IsIdentity());
    leaf.GetWorldScaleMatrix(scaleMatrix);
    EXPECT_NEAR(scaleMatrix[0], 6.0f, 1e-4f);

    // A zero scale component inverts to 0, never to infinity.
    leaf.SetLocalScale(Vector3f(0, 1, 2));
    // The point was computed under the earlier scales and serves only as some finite input. Its x
    // has to come back as exactly 0 because the inverse of the zero component is taken as 0.
    Vector3f back = leaf.InverseTransformPoint(world);
    EXPECT_EQ(back.x, 0.0f);
    EXPECT_TRUE(std::isfinite(back.y) && std::isfinite(back.z));
    Matrix4x4f inverse = leaf.GetWorldToLocalMatrix();
    for (float e : inverse.m_Data)
        EXPECT_TRUE(std::isfinite(e));
}

// Compares the cached float result with an independent double-precision product over a chain of
// 40, which covers a query that has to fill many levels at once.
TEST_F(TransformTest, DeepChainMatrixIsTheProductOfLocalMatrices)
{
    const int kDepth = 40;
    std::vector<Transform*> chain;
    for (int i = 0; i < kDepth; i++)
    {
        Transform& t = MakeBare(i > 0 ? chain.back() : nullptr);
        float f = float(i);
        // The first condition wins: at i = 10 both hold, as 10 % 7 is 3 and 10 % 5 is 0, and the
        // non-uniform scale is used. The factors stay near 1 so that 40 levels neither blow up nor
        // vanish.
        Vector3f scale = i % 7 == 3 ? Vector3f(1.02f, 0.98f, 1.0f) : i % 5 == 0 ? Vector3f(1.01f, 1.01f, 1.01f) : Vector3f(1, 1, 1);
        t.SetLocalTRS(Vector3f(0.1f * std::sin(f), 0.3f, 0.05f * f), EulerToQuaternion(Vector3f(0.05f, 0.1f * std::cos(f), 0.02f)), scale);
        chain.push_back(&t);
    }

    auto expectProduct = [&]() {
        // The product of the local matrices in double precision.
        double product[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (Transform* t : chain)
        {
            Matrix4x4f local;
            local.SetTRS(t->GetLocalPosition(), t->GetLocalRotation(), t->GetLocalScale());
            // A separate buffer is needed because the sums still read the old product while the
            // new one is being written.
            double result[16];
            for (int c = 0; c < 4; c++)
                for (int r = 0; r < 4; r++)
                {
                    double sum = 0;
                    for (int k = 0; k < 4; k++)
                        sum += product[k * 4 + r] * double(local[c * 4 + k]);
                    result[c * 4 + r] = sum;
                }
            std::copy(result, result + 16, product);
        }
        Matrix4x4f world = chain.back()->GetLocalToWorldMatrix();
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(world[i], product[i], 1e-3) << "element " << i;
        // Only the last transform was queried, yet the whole chain must be valid: computing a leaf
        // fills the caches of its ancestors on the way.
        for (Transform* t : chain)
            EXPECT_TRUE(t->IsTransformCacheValid());
    };
    expectProduct();

    // Moving the root invalidates every cache below it; the next query sees the new pose.
    chain.front()->SetLocalPosition(Vector3f(10, 0, -5));
    for (Transform* t : chain)
        EXPECT_FALSE(t->IsTransformCacheValid());
    expectProduct();
}

// The search does not backtrack. At each step the first child with a matching name is taken, and
// the rest of the path must succeed below it. So "a/" ends in an empty name that "c", the sole
// child of the first "a", does not match.
TEST_F(TransformTest, FindFollowsPathsOfNames)
{
    Transform& root = Make("root");
    Transform& a1 = Make("a", &root);
    Transform& a2 = Make("a", &root);
    Transform& b = Make("b", &a2);
    Transform& empty = Make("", &root);
    Transform& dots = Make("..x", &root);
    Transform& deep = Make("deep", &empty);
    Transform& aChild = Make("c", &a1);

    struct Case
    {
        Transform* from;
        const char* path;
        Transform* expected;
    } cases[] = {
        {&root, "a", &a1},
        {&root, "a/b", nullptr},   // the first "a" decides, though only the second has a "b"
        {&root, "a/c", &aChild},
        {&a2, "b", &b},
        {&b, "..", &a2},
        {&b, "../..", &root},
        {&b, "../../a/c", &aChild},
        {&root, "..", nullptr},
        {&root, "../a", nullptr},
        {&root, "", &empty},       // the empty path matches the first child with an empty name
        {&root, "/deep", nullptr}, // from the roots: every "deep" has a parent
        {&empty, "deep", &deep},
        {&root, "..x", &dots},     // two dots followed by more are a name
        {&root, "missing", nullptr},
        {&root, "a/", nullptr},
        {&root, "/root/a", &a1},   // a leading "/" searches from the roots
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->Find(c.path), c.expected) << c.path;
}

// The limit is tested from both sides. A path of n repeats and a final "x" takes 2n + 1 calls, so
// 999 gives 1999 and still succeeds, while 1000 gives 2001 and returns null.
TEST_F(TransformTest, FindGivesUpBeyondTheNestingCap)
{
    Transform& root = Make("root");
    Transform& x = Make("x", &root);
    // Each "x/../" nests two calls below the first one.
    auto path = [](int repeats) {
        std::string p;
        for (int i = 0; i < repeats; i++)
            p += "x/../";
        return p + "x";
    };
    EXPECT_EQ(root.Find(path(999).c_str()), &x);    // 1999 nested calls
    EXPECT_EQ(root.Find(path(1000).c_str()), nullptr); // 2001 nested calls
    // If giving up left the nesting counter raised, this one-step path would fail as well.
    EXPECT_EQ(root.Find("x"), &x);                  // the counter is back at 0
}

// Creation order matters in this setup: the nested "Cube" is made before the root one, so the
// cases can tell a search over any object from one limited to roots.
TEST_F(TransformTest, FindFromRootSearchesActiveObjects)
{
    Transform& holder = Make("Holder");
    Transform& nestedCube = Make("Cube", &holder);
    Transform& cube = Make("Cube");
    Transform& two = Make("2", &cube);
    Make("Same");
    Transform& taggedSame = Make("Same");
    taggedSame.GetGameObject().SetTag(5);
    Make("Hidden", nullptr, true, /*active*/ false);
    Make("off", &cube, true, /*active*/ false);

    // Unlike Find on a transform, the first match does not decide. For "Cube/2" the nested cube
    // comes first but has no child "2", and the search goes on to the root cube, which has one.
    struct Case
    {
        const char* path;
        Transform* expected;
    } cases[] = {
        {"/Cube", &cube},         // the Cube with a parent is skipped
        {"Cube", &nestedCube},    // without "/" any Cube, in list order
        {"Cube2", &two},          // "Cube" as a prefix, then a child named "2"
        {"Cube/2", &two},
        {"/Holder/Cube", &nestedCube},
        {"/Same", &taggedSame},   // the tagged list comes first
        {"Hidden", nullptr},
        {"Cube/off", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Transform::FindFromRoot(c.path), c.expected) << c.path;
}

// A transform counts as a child of itself, and null is accepted as an argument and answers false.
// CountAncestors leaves the transform itself out, so leaf has 2.
TEST_F(TransformTest, HierarchyQueries)
{
    Transform& root = Make("root");
    Transform& child = Make("child", &root);
    Transform& leaf = Make("leaf", &child);
    Transform& other = Make("other");
    EXPECT_EQ(leaf.GetRoot(), &root);
    EXPECT_EQ(root.GetRoot(), &root);
    EXPECT_EQ(leaf.CountAncestors(), 2);
    EXPECT_TRUE(leaf.IsChildOf(&leaf));
    EXPECT_TRUE(leaf.IsChildOf(&root));
    EXPECT_FALSE(root.IsChildOf(&leaf));
    EXPECT_FALSE(leaf.IsChildOf(&other));
    EXPECT_FALSE(leaf.IsChildOf(nullptr));

    // Depth first, in child order.
    gReceived.clear();
    root.SendMessageToHierarchy(kOnTransformChanged, MessagePayload::FromInt(7));
    // The payload is passed on as given: the descendants get the same 7 as the root, with no bits
    // added.
    EXPECT_EQ(gReceived, (std::vector<Received>{{"root", 7}, {"child", 7}, {"leaf", 7}}));

    // Removal from the parent leaves the father link as it is.
    child.RemoveFromParent();
    EXPECT_EQ(root.GetChildrenCount(), 0);
    EXPECT_EQ(child.GetParent(), &root);
}

// Repairs work on values first and links second: non-finite components are replaced, and then the
// child list and the father's list are made to agree.
TEST_F(TransformTest, CheckConsistencyRepairsWhatWasRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Transform& parent = MakeBare();
    Transform& t = MakeBare(&parent);
    Transform& stranger = MakeBare();
    Transform& child = MakeBare(&t);

    t.SetLocalTRS(Vector3f(nan, 1, -inf), Quaternionf(nan, 0, 0, 1), Vector3f(2, inf, 2));
    // Lists as a file may hold them: this transform missing from its parent's children, an
    // unloadable child, a child of another transform, a child listed twice.
    parent.GetChildrenInternal().resize_uninitialized(0);
    LazyObjectRef<Transform> ref;
    ref.SetInstanceID(123456);
    // The list already holds child from MakeBare, so the pushes leave it as child, an unknown ID,
    // stranger, child. The first entry survives and the other three are dropped, each with its own
    // message.
    t.GetChildrenInternal().push_back(ref);
    ref.SetObject(&stranger);
    t.GetChildrenInternal().push_back(ref);
    ref.SetObject(&child);
    t.GetChildrenInternal().push_back(ref);

    LogRecorder log;
    t.CheckConsistency();
    // Position and scale are repaired per component, which keeps the 1 and the 2s, whereas one bad
    // component resets the whole rotation to identity.
    EXPECT_EQ(t.GetLocalPosition(), Vector3f(0, 1, 0));
    EXPECT_EQ(t.GetLocalRotation(), Quaternionf::identity);
    EXPECT_EQ(t.GetLocalScale(), Vector3f(2, 0, 2));
    // The scale mode has to be recomputed after the repair: (2, 0, 2) is non-uniform with a zero
    // component, hence 4 + 8 = 12.
    EXPECT_EQ(t.GetScaleMode(), 12);
    ASSERT_EQ(parent.GetChildrenCount(), 1);
    EXPECT_EQ(parent.GetChild(0), &t);
    ASSERT_EQ(t.GetChildrenCount(), 1);
    EXPECT_EQ(t.GetChild(0), &child);
    EXPECT_EQ(log.Count("CheckConsistency: Transform child can't be loaded"), 1);
    EXPECT_EQ(log.Count("CheckConsistency: Transform child has another parent"), 1);
    EXPECT_EQ(log.Count("CheckConsistency: Transform child is listed twice"), 1);
}

// Replaces the father reference of a transform through the reference-remap transfer, the way a
// file's references arrive; the father is recognised by its meta flags.
class FatherRemap : public ReferenceRemapFunctor
{
public:
    explicit FatherRemap(InstanceID father) : m_Father(father) {}
    // Records the flags in the order in which references are visited and passes other IDs through
    // unchanged, so only the father is altered.
    InstanceID Remap(InstanceID id, int32_t metaFlags) override
    {
        flags.push_back(metaFlags);
        // This works because the father's flags differ from those of the children, which are also
        // references to transforms.
        return metaFlags == kTransformFatherFlags ? m_Father : id;
    }
    std::vector<int32_t> flags;

private:
    InstanceID m_Father;
};

// The loop cannot be built with SetParent, which refuses descendants, so the father is replaced
// behind its back. The chain then runs from a to c to b and back to a.
TEST_F(TransformTest, CheckConsistencyCutsACyclicFatherChain)
{
    Transform& a = MakeBare();
    Transform& b = MakeBare(&a);
    Transform& c = MakeBare(&b);
    FatherRemap remap(c.GetInstanceID());
    ReferenceRemapTransfer transfer(remap, 0, true);
    a.VirtualTransfer(transfer);
    // The game object, the children and the father, each with its own flags.
    EXPECT_EQ(remap.flags, (std::vector<int32_t>{kGameObjectComponentLinkFlags, kTransformChildrenFlags, kTransformFatherFlags}));
    // Confirms that the loop exists; without it the checks below would prove nothing.
    ASSERT_EQ(a.GetParent(), &c);

    LogRecorder log;
    a.CheckConsistency();
    EXPECT_EQ(log.Count("CheckConsistency: Transform is its own ancestor"), 1);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(c.GetChildrenCount(), 0);
    // Following fathers ends again, at a. GetRoot is called only after the repair, since a walk up
    // a closed chain has no end.
    EXPECT_EQ(c.GetRoot(), &a);
}

// Pins the field order, type names and byte size, because data already written depends on them. A
// change that breaks this test also changes how stored transforms are read.
TEST_F(TransformTest, SerializedLayout)
{
    Transform& parent = MakeBare();
    Transform& t = MakeBare(&parent);
    Transform& child = MakeBare(&t);
    t.SetLocalTRS(Vector3f(1, 2, 3), QuaternionNormalize(Quaternionf(1, 2, 3, 4)), Vector3f(5, 5, 5));

    TypeTree tree;
    TypeTreeGenerator generator(tree, 0, &t, sizeof(Transform));
    t.VirtualTransfer(generator);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    } fields[] = {
        {"m_GameObject", "PPtr<GameObject>", 0x10061},
        {"m_LocalRotation", "Quaternionf", 0x800},
        {"m_LocalPosition", "Vector3f", 0x800},
        {"m_LocalScale", "Vector3f", 0x800},
        {"m_Children", "vector", 0x10061},
        {"m_Father", "PPtr<Transform>", 0x10081},
    };
    EXPECT_EQ(tree.m_Type, "Transform");
    // An ASSERT, so that the loop below cannot step past the end of the node list when a field is
    // missing.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    auto node = tree.m_Children.begin();
    for (const Field& field : fields)
    {
        EXPECT_EQ(node->m_Name, field.name);
        EXPECT_EQ(node->m_Type, field.type);
        // Checks that the listed bits are present; a node may carry further bits without failing.
        EXPECT_EQ(node->m_MetaFlag & field.flags, field.flags) << field.name;
        ++node;
    }
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "m_Children.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "PPtr<Transform>");

    // Written and read back: the values, the references left unresolved, the scale mode redone.
    std::vector<uint8_t> bytes = WriteFixtureBytes(t);
    // References as (instance ID, 0): m_GameObject 8, rotation 16, position 12, scale 12,
    // children 4 + 8, father 8.
    EXPECT_EQ(bytes.size(), 68u);
    Transform& read = MakeBare();
    ReadFixtureBytes(read, bytes);
    EXPECT_EQ(read.GetLocalPosition(), t.GetLocalPosition());
    EXPECT_EQ(read.GetLocalRotation(), t.GetLocalRotation());
    EXPECT_EQ(read.GetLocalScale(), t.GetLocalScale());
    // The mode is not among the serialized fields, so it has to be derived from the scale (5, 5,
    // 5) that was read.
    EXPECT_EQ(read.GetScaleMode(), Transform::kUniformScaleTransform);
    ASSERT_EQ(read.GetChildrenCount(), 1);
    // Must come before GetChild, which follows the reference to the object.
    EXPECT_FALSE(read.GetChildrenInternal()[0].IsResolved());
    EXPECT_EQ(read.GetChild(0), &child);
    EXPECT_EQ(read.GetParent(), &parent);
}

TEST_F(TransformTest, AfterLoadNotifiesUnlessReadFromDisk)
{
    Transform& t = Make("t");
    Transform& child = Make("child", &t);
    // Fills the cache first, so that the later check can see it being invalidated.
    child.GetLocalToWorldMatrix();
    ASSERT_TRUE(child.IsTransformCacheValid());

    // Loading from disk drops the cached matrices of the subtree but stays silent, whereas
    // instantiating notifies with the full local mask of 11.
    t.AfterLoad(kAfterLoadFromDisk);
    EXPECT_TRUE(gReceived.empty());
    EXPECT_FALSE(child.IsTransformCacheValid());

    t.AfterLoad(kAfterLoadInstantiate);
    EXPECT_EQ(gReceived, (std::vector<Received>{{"t", 11}, {"child", 11}}));
}

// The transform's Euler accessors work in degrees while EulerToQuaternion takes radians, hence the
// factor of pi / 180. The other tests pass radians to EulerToQuaternion directly.
TEST_F(TransformTest, EulerAnglesRoundTripInDegrees)
{
    Transform& t = MakeBare();
    t.SetLocalEulerAngles(Vector3f(30, 45, 60));
    ExpectNear(t.GetLocalEulerAngles(), Vector3f(30, 45, 60), 1e-3f);
    ExpectSameRotation(t.GetLocalRotation(), EulerToQuaternion(Vector3f(30, 45, 60) * 0.017453292f));
}
} // namespace
