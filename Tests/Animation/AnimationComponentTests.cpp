/*
 * Drives the Animation component through live engine objects: clips are built in code, added to a
 * component, turned into states, then sampled or updated, and the outcome is read back from
 * transforms, component fields, materials and the manager's lists. The fixture puts a new
 * animation manager and notification manager into their slots for each test and routes animation
 * events into two globals, where a test can count them or react to them. Sample() poses the object
 * at the times the states already hold, while UpdateAnimation(t) takes a running clock value and
 * also moves time on, fires events and starts queued states. Root objects and clips made through
 * the fixture's helpers are destroyed in teardown; a test that creates a scene, materials or a
 * loose component has to release them itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Class 31: a component whose record claims a size that cuts its float field in half, as a
// component whose stored layout does not match its memory would.
class CutFieldProbe : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 31;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "CutFieldProbe"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<CutFieldProbe>(label, mode); }
    CutFieldProbe(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    // One template describes the fields for whichever transfer is passed in, so the names given
    // here are the ones curve attributes must use: "inside" and "cut".
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The base class part goes first, so the described layout starts with the inherited
        // fields, as the object in memory does.
        Super::Transfer(transfer);
        transfer.Transfer(inside, "inside");
        transfer.Transfer(cut, "cut");
    }
    // This is the overload that lets code holding a plain Object or Component obtain the probe's
    // field layout, which is how a curve attribute can be matched to a member.
    void VirtualTransfer(TypeTreeGenerator& transfer) override { Transfer(transfer); }

    // Must stay declared before cut: the registered size is measured from cut's offset, and this
    // field has to lie wholly within it.
    float inside = 0.0f;
    // Starts inside the registered size and ends past it, so a binding check that looked at the
    // start offset alone would accept it.
    float cut = 0.0f;
};

// Optional extra reaction of the running test to an event. It may destroy the component it is
// handed, so nothing should use the component after the call.
std::function<void(AnimationEvent&, AnimationState&, Animation*)> gEventHandler;
// Names of the fired events in firing order, across all components of a test.
std::vector<std::string> gFired;

// Installed as the global event dispatcher by SetUp. It logs the event and then hands over to the
// test's handler, if one is set.
bool TestEventDispatcher(AnimationEvent& event, AnimationState& state, Animation* component)
{
    // The name is stored before the handler runs, because the handler may remove the clip or
    // destroy the component and the event could go with it.
    gFired.push_back(event.functionName);
    if (gEventHandler)
        gEventHandler(event, state, component);
    return true;
}

// Builds a key with the same slope on both sides. The slope isn't checked against the neighbouring
// key, so the caller has to pass the true rise over time: keys (0, 2) and (1, 4) need slope 2 to
// give a straight line, and constant curves pass 0.
Keyframe<float> Linear(float time, float value, float slope)
{
    Keyframe<float> key(time, value);
    key.inSlope = key.outSlope = slope;
    return key;
}

// Shared environment for the tests: it installs the managers and the event dispatcher, builds
// objects and clips, and remembers what has to be destroyed afterwards.
class AnimationComponentTest : public testing::Test
{
protected:
    // The order matters: message tables and class registration come before any object is created
    // by class ID, and both managers sit in their slots before a test body can add a component.
    void SetUp() override
    {
        EnsureMessageTables();
        // Class registration lasts for the whole process while SetUp runs once per test, so the
        // probe is registered a single time.
        static bool registered = false;
        if (!registered)
        {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
            // Two bytes past the start of a four-byte float. With cut at offset n the size is n +
            // 2: inside ends at or before n and fits, whereas cut would need n + 4.
            const int cutSize = int(offsetof(CutFieldProbe, cut)) + 2;
#pragma GCC diagnostic pop
            // Registered as a child of Component under the invented size, in place of sizeof, so
            // range checks against the class record see the shortened object.
            Object::RegisterClass(CutFieldProbe::kClassID, ClassID::Component, "CutFieldProbe", cutSize,
                                  &CutFieldProbe::Produce, false);
            // The registry and the message tables are built after the registration, so that they
            // take the probe class into account.
            Object::InitializeClassRegistry();
            GetMessageHandler().BuildTables();
            registered = true;
        }
        Animation::InitializeClass();
        SetAnimationEventDispatcher(&TestEventDispatcher);
        // Both globals outlive a test, so leftovers of an earlier one are dropped here.
        gFired.clear();
        gEventHandler = nullptr;
        m_Manager = static_cast<AnimationManager*>(Object::CreateByClassID(ClassID::AnimationManager));
        SetManagerSlot(kAnimationManagerSlot, m_Manager);
        m_Notifications = static_cast<NotificationManager*>(Object::CreateByClassID(ClassID::NotificationManager));
        SetManagerSlot(kNotificationManagerSlot, m_Notifications);
    }
    // Destroys users before what they use: game objects with their components, then clips, then
    // the managers.
    void TearDown() override
    {
        // A handler may hold references to locals of the finished test body, so it must not be
        // called by anything the teardown triggers.
        gEventHandler = nullptr;
        // Objects are looked up by ID because a test may have destroyed them already; an ID that
        // no longer resolves is skipped.
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        // Clips follow the game objects, so the Animation components that refer to them are gone
        // by then.
        for (InstanceID id : m_Clips)
            if (Object* clip = Object::FindByInstanceID(id))
                Object::DeleteObject(clip);
        // The slots are emptied before the managers are deleted, so no lookup through a slot can
        // return a freed manager.
        SetManagerSlot(kAnimationManagerSlot, nullptr);
        SetManagerSlot(kNotificationManagerSlot, nullptr);
        Object::DeleteObject(m_Manager);
        Object::DeleteObject(m_Notifications);
        Animation::CleanupClass();
    }

    // Creates an object with a Transform. With a parent it becomes that transform's child and
    // isn't recorded, since teardown relies on the root's destruction to take the hierarchy along.
    GameObject& NewObject(const std::string& name, Transform* parent = nullptr)
    {
        GameObject& gameObject = CreateGameObject(name, "Transform", nullptr);
        if (parent == nullptr)
            m_GameObjects.push_back(gameObject.GetInstanceID());
        else
            gameObject.GetComponent<Transform>()->SetParent(parent);
        return gameObject;
    }

    // Adds the component by class ID, so it goes through the same creation path as in a running
    // scene. The reference becomes invalid once the game object is destroyed.
    Animation& AddAnimation(GameObject& gameObject)
    {
        return *static_cast<Animation*>(AddComponent(gameObject, ClassID::Animation));
    }

    // A clip of length `length` whose x position (of the object at path) goes linearly from `from`
    // to `to`; more float curves can be added by the caller.
    AnimationClip& NewClip(const std::string& name, float from = 0.0f, float to = 1.0f, const std::string& path = "",
                           float length = 1.0f)
    {
        // Created by class ID like the other engine objects, and recorded at once so that teardown
        // finds it whatever the test does later.
        AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
        m_Clips.push_back(clip->GetInstanceID());
        clip->SetName(name.c_str());
        // The clip isn't read from storage, so the step that normally follows loading is called by
        // hand before curves are set.
        clip->AfterLoad(kAfterLoadDefault);
        // Both keys carry the slope (to - from) / length, which makes the curve straight: 0 to 1
        // over 2 seconds gives 0.5, and x is 0.25 at half a second. The length must not be zero.
        // Tests that want no position curve call ClearCurves afterwards.
        SetFloatCurve(*clip, path, ClassID::Transform, "m_LocalPosition.x", {Linear(0, from, (to - from) / length),
                                                                              Linear(length, to, (to - from) / length)});
        return *clip;
    }

    // Collects the keys into a curve that lives just for this call and hands it to the clip under
    // path, class and attribute. Transform attributes set this way end up as position, rotation or
    // scale bindings, not as plain float bindings.
    static void SetFloatCurve(AnimationClip& clip, const std::string& path, int classID, const std::string& attribute,
                              std::initializer_list<Keyframe<float>> keys)
    {
        AnimationCurveFloat curve;
        for (const Keyframe<float>& key : keys)
            curve.AddKey(key);
        clip.SetCurve(path, classID, 0, attribute, &curve);
    }

    // Reads the local x position, the value that clips from NewClip drive.
    static float X(GameObject& gameObject) { return gameObject.GetComponent<Transform>()->GetLocalPosition().x; }

    AnimationManager* m_Manager = nullptr;
    NotificationManager* m_Notifications = nullptr;
    // IDs are kept in place of pointers because tests destroy some of these objects themselves.
    std::vector<InstanceID> m_GameObjects;
    std::vector<InstanceID> m_Clips;
};
} // namespace

// Checks how the curves of several clips are merged into one binding list: equal targets share an
// entry, unresolvable paths vanish, and each state's curve table is indexed by that same list.
TEST_F(AnimationComponentTest, BindingKeysAreSharedDroppedAndCompacted)
{
    GameObject& root = NewObject("Root");
    GameObject& arm = NewObject("Arm", root.GetComponent<Transform>());
    Animation& animation = AddAnimation(root);

    AnimationClip& walk = NewClip("walk");
    // A path that does not exist, a single-key curve and a curve of the arm.
    SetFloatCurve(walk, "Missing", ClassID::Transform, "m_LocalPosition.y", {Linear(0, 0, 0), Linear(1, 1, 0)});
    // The value 5 differs from the default scale of 1, so the last check of the test would notice
    // if this lone key were written.
    SetFloatCurve(walk, "Arm", ClassID::Transform, "m_LocalScale.z", {Linear(0, 5, 0)});
    SetFloatCurve(walk, "Arm", ClassID::Transform, "m_LocalRotation.x", {Linear(0, 0, 0), Linear(1, 0, 0)});
    // The same root position, so both clips share its binding.
    AnimationClip& run = NewClip("run", 2.0f, 4.0f);
    // INT_MIN and INT_MAX stand for no frame range, so the clip is added as it is and not cut to a
    // part of itself.
    animation.AddClip(walk, "walk", INT_MIN, INT_MAX, false);
    animation.AddClip(run, "run", INT_MIN, INT_MAX, false);
    ASSERT_EQ(animation.GetStateCount(), 0) << "states are built lazily";

    // Asking for playback builds the states, and the sample that follows builds the bindings
    // checked below.
    animation.Play("walk", Animation::kStopSameLayer);
    animation.Sample();

    const std::vector<CurveBinding>& bindings = animation.GetCurveBindings();
    // walk: arm rotation, root position, arm scale; run: root position (shared). Missing is dropped.
    ASSERT_EQ(bindings.size(), 3u);
    // The list is ordered by kind here, not by the order in which the curves were set: rotation
    // comes before position although its curve was added later.
    EXPECT_EQ(GetBindingKind(bindings[0].kind), kBindTransformRotation);
    EXPECT_EQ(bindings[0].owner, arm.GetComponent<Transform>());
    EXPECT_EQ(GetBindingKind(bindings[1].kind), kBindTransformPosition);
    EXPECT_EQ(bindings[1].owner, root.GetComponent<Transform>());
    EXPECT_EQ(GetBindingKind(bindings[2].kind), kBindTransformScale);
    // The mask combines the kinds of change over the whole binding list. Scale counts too,
    // although its curve is never assigned.
    EXPECT_EQ(animation.GetNotifyMask(), Transform::kPositionChanged | Transform::kRotationChanged | Transform::kScaleChanged);
    // The root is marked, so the arm below it is not listed separately.
    ASSERT_EQ(animation.GetBoundTransforms().size(), 1u);
    EXPECT_EQ(animation.GetBoundTransforms()[0], root.GetComponent<Transform>());

    AnimationState* walkState = animation.GetState("walk");
    AnimationState* runState = animation.GetState("run");
    ASSERT_NE(walkState, nullptr);
    // Index 1 is the root position in the shared list, so both states have a curve there, while
    // slots 0 and 2 belong to walk's arm curves.
    EXPECT_NE(walkState->GetCurveTable()[1], nullptr);
    EXPECT_EQ(walkState->GetCurveTable()[2], nullptr) << "a single-key curve is bound but never assigned";
    EXPECT_NE(runState->GetCurveTable()[1], nullptr);
    EXPECT_EQ(runState->GetCurveTable()[0], nullptr);
    EXPECT_EQ(arm.GetComponent<Transform>()->GetLocalScale().z, 1.0f);
}

// Checks which attributes resolve to a writable field, first by calling the binder directly and
// then through a sampled clip.
TEST_F(AnimationComponentTest, FieldBindingsFollowTheStoredLayoutAndCheckTheWrittenRange)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    CutFieldProbe* probe = static_cast<CutFieldProbe*>(AddComponent(root, CutFieldProbe::kClassID));
    ASSERT_NE(probe, nullptr);

    struct Case
    {
        int classID;
        const char* attribute;
        bool binds;
        uint32_t kind;
    };
    // The table covers direct and nested fields, a type that can't be animated, a name that
    // doesn't exist, and both sides of the registered size limit.
    const Case cases[] = {
        {ClassID::Transform, "m_LocalPosition.x", true, kBindFloat}, // generic rule, not a Transform binding
        {ClassID::Animation, "m_Enabled", true, kBindBool},            // UInt8 with flag 0x100
        {ClassID::Animation, "m_WrapMode", false, 0},                  // an int is not animatable
        {ClassID::Animation, "m_UserAABB.m_Center.y", true, kBindFloat},
        {ClassID::Animation, "m_UserAABB.m_Nothing", false, 0},
        {CutFieldProbe::kClassID, "inside", true, kBindFloat},
        {CutFieldProbe::kClassID, "cut", false, 0}, // starts inside the object but ends outside
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        Object* component = root.GetComponentOfClass(c.classID);
        ASSERT_NE(component, nullptr);
        void* target = nullptr;
        uint32_t kind = 0;
        // The returned kind is compared only when a binding is expected, so nothing is assumed
        // about the outputs of a refused attribute.
        EXPECT_EQ(BindCurveTarget(c.classID, *component, c.attribute, target, kind), c.binds);
        if (c.binds)
        {
            EXPECT_EQ(GetBindingKind(kind), c.kind);
        }
    }

    // Sampled through the component: the floats are written, the cut field is not.
    AnimationClip& clip = NewClip("fields");
    // Removes the position curve NewClip adds, which would otherwise drive the same x through a
    // Transform position binding.
    clip.ClearCurves();
    // A float record of the Transform itself binds by the generic rule.
    FloatCurve generic;
    // The record is put straight into the clip's float curves. Going through SetFloatCurve would
    // turn this attribute into a position curve and miss the generic path.
    generic.attribute = "m_LocalPosition.x";
    generic.classID = ClassID::Transform;
    generic.curve.AddKey(Linear(0, 3, 0));
    generic.curve.AddKey(Linear(1, 3, 0));
    clip.GetFloatCurves().push_back(generic);
    SetFloatCurve(clip, "", CutFieldProbe::kClassID, "inside", {Linear(0, 7, 0), Linear(1, 7, 0)});
    SetFloatCurve(clip, "", CutFieldProbe::kClassID, "cut", {Linear(0, 9, 0), Linear(1, 9, 0)});
    animation.AddClip(clip, "fields", INT_MIN, INT_MAX, false);
    animation.Play("fields", Animation::kStopSameLayer);
    animation.Sample();
    EXPECT_EQ(X(root), 3.0f);
    EXPECT_EQ(probe->inside, 7.0f);
    EXPECT_EQ(probe->cut, 0.0f);
    // The transform is still told (with an empty mask), so its cached matrices follow the write.
    EXPECT_EQ(animation.GetNotifyMask(), 0);
    EXPECT_EQ(animation.GetBoundTransforms().size(), 1u);
}

// Checks that bindings held as raw targets don't outlive the target, even in a component that sits
// on another object.
TEST_F(AnimationComponentTest, DestroyedTargetClearsTheBindingsOfEveryAnimationThatBoundIt)
{
    GameObject& root = NewObject("Root");
    GameObject& arm = NewObject("Arm", root.GetComponent<Transform>());
    Animation& outer = AddAnimation(root);
    Animation& inner = AddAnimation(arm);
    // The two clips reach the same transform from different roots: "Arm" seen from the root
    // object, and the empty path seen from the arm itself.
    AnimationClip& outerClip = NewClip("outer", 0, 1, "Arm");
    AnimationClip& innerClip = NewClip("inner", 0, 1, "");
    outer.AddClip(outerClip, "outer", INT_MIN, INT_MAX, false);
    inner.AddClip(innerClip, "inner", INT_MIN, INT_MAX, false);
    outer.Play("outer", 0);
    inner.Play("inner", 0);
    outer.Sample();
    inner.Sample();
    ASSERT_EQ(outer.GetCurveBindings().size(), 1u);
    ASSERT_EQ(inner.GetCurveBindings().size(), 1u);

    // Both animations bound the arm's transform; destroying the arm clears both.
    DestroyObjectImmediately(&arm);
    EXPECT_TRUE(outer.GetCurveBindings().empty());
    // The rebuild flag matters as much as the empty list: it makes the next sample resolve the
    // paths again.
    EXPECT_NE(outer.GetDirtyFlags() & Animation::kRebuildBindings, 0);
    // The rebuild finds no child named Arm any more, so the list stays empty and no stale pointer
    // comes back.
    outer.Sample();
    EXPECT_TRUE(outer.GetCurveBindings().empty());
}

// Checks how weights are shared between states of one layer, between layers, and with additive
// states on top.
TEST_F(AnimationComponentTest, BlendingSharesLayersAndAdditiveStates)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    // The start and end values are equal, so these clips give 10 and 20 at any time and the result
    // depends on weights and layers alone.
    animation.AddClip(NewClip("a", 10, 10), "a", INT_MIN, INT_MAX, false);
    animation.AddClip(NewClip("b", 20, 20), "b", INT_MIN, INT_MAX, false);
    AnimationClip& add = NewClip("add", 0, 4);
    animation.AddClip(add, "add", INT_MIN, INT_MAX, false);
    AnimationState& a = *animation.GetState("a");
    AnimationState& b = *animation.GetState("b");
    AnimationState& additive = *animation.GetState("add");

    struct Case
    {
        float weightA;
        int layerA;
        float weightB;
        int layerB;
        float expected;
    };
    // Higher layers take their weight first and lower ones share what is left, then the sum is
    // normalised. In the fourth row a takes 0.5 and b gets 0.2 of the remaining 0.5, which is 0.1:
    // (5 + 2) / 0.6 is about 11.67. In the first row 0.3 is the whole sum, so a drives fully.
    const Case cases[] = {
        {0.3f, 0, 0.0f, 0, 10.0f},         // a lone state drives fully
        {0.00005f, 0, 0.5f, 0, 20.0f},     // a weight at the threshold takes no part
        {1.0f, 1, 1.0f, 0, 10.0f},         // the higher layer takes everything
        {0.5f, 1, 0.2f, 0, (0.5f * 10 + 0.1f * 20) / 0.6f},
        {0.5f, 0, 0.5f, 0, 15.0f},
    };
    // Each round sets enabled state, weight and layer of both states again, so no case depends on
    // the one before it.
    for (const Case& c : cases)
    {
        a.SetEnabled(true);
        b.SetEnabled(true);
        a.SetWeight(c.weightA);
        b.SetWeight(c.weightB);
        a.SetLayer(c.layerA);
        b.SetLayer(c.layerB);
        animation.Sample();
        EXPECT_NEAR(X(root), c.expected, 1e-4f) << c.weightA << " " << c.weightB;
    }

    // An additive state adds its pose minus its first frame, weighted up to 1.
    a.SetLayer(0);
    // With b off, a alone gives a base pose of x = 10 for the additive checks.
    b.SetEnabled(false);
    a.SetWeight(1.0f);
    additive.SetEnabled(true);
    additive.SetBlendMode(AnimationState::kAdditive);
    // At 0.5 s the clip is at 2 and its first frame is 0, so the difference is 2. Weight 2 is
    // limited to 1 and gives 10 + 2 = 12; weight 0.25 gives 10 + 0.5 = 10.5.
    additive.SetTime(0.5f);
    additive.SetWeight(2.0f);
    animation.Sample();
    EXPECT_NEAR(X(root), 12.0f, 1e-5f);
    additive.SetWeight(0.25f);
    animation.Sample();
    EXPECT_NEAR(X(root), 10.5f, 1e-5f);
}

// Checks that two quaternions of opposite sign which mean the same rotation reinforce each other
// when blended.
TEST_F(AnimationComponentTest, RotationsBlendTheShortWayAndCancelToIdentity)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    // Makes a clip that holds one constant rotation. The position curve from NewClip is removed,
    // and each of the four components gets its own two-key curve.
    auto rotationClip = [&](const char* name, Quaternionf q) -> AnimationClip& {
        AnimationClip& clip = NewClip(name);
        clip.ClearCurves();
        const float components[] = {q.x, q.y, q.z, q.w};
        const char* names[] = {"m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z", "m_LocalRotation.w"};
        for (int i = 0; i < 4; i++)
            SetFloatCurve(clip, "", ClassID::Transform, names[i], {Linear(0, components[i], 0), Linear(1, components[i], 0)});
        return clip;
    };
    // About 0.7071, the sine and cosine of 45 degrees, which makes the quaternion a rotation of 90
    // degrees about z.
    const float s = std::sqrt(0.5f);
    // The same rotation about z as (0, 0, s, s) and its negation: blending must not cancel.
    animation.AddClip(rotationClip("p", Quaternionf(0, 0, s, s)), "p", INT_MIN, INT_MAX, false);
    animation.AddClip(rotationClip("n", Quaternionf(0, 0, -s, -s)), "n", INT_MIN, INT_MAX, false);
    // Equal weights are the worst case: a plain weighted sum would be 0.5 * s - 0.5 * s = 0 in
    // both components and leave no rotation.
    for (const char* name : {"p", "n"})
    {
        animation.GetState(name)->SetEnabled(true);
        animation.GetState(name)->SetWeight(0.5f);
    }
    animation.Sample();
    const Quaternionf q = root.GetComponent<Transform>()->GetLocalRotation();
    // Absolute values are compared because q and -q are the same rotation and either sign is a
    // correct result.
    EXPECT_NEAR(std::fabs(q.z), s, 1e-5f);
    EXPECT_NEAR(std::fabs(q.w), s, 1e-5f);
}

// Follows one component through the playback calls; the steps build on each other, so their order
// and the clock values passed to UpdateAnimation matter.
TEST_F(AnimationComponentTest, PlayCrossFadeQueueAndStopRules)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    animation.AddClip(NewClip("idle"), "idle", INT_MIN, INT_MAX, false);
    animation.AddClip(NewClip("jump"), "jump", INT_MIN, INT_MAX, false);
    AnimationState& idle = *animation.GetState("idle");
    AnimationState& jump = *animation.GetState("jump");

    {
        LogRecorder log;
        EXPECT_FALSE(animation.Play("nothing", 0)) << "nothing plays";
        EXPECT_EQ(log.Count("The animation state nothing could not be played because it couldn't be found!"), 1);
    }
    EXPECT_TRUE(animation.Play("idle", 0));
    EXPECT_TRUE(idle.GetEnabled());
    EXPECT_EQ(idle.GetWeight(), 1.0f);
    EXPECT_TRUE(animation.IsLinkedToManager());

    // A fade of 0.001 or less is immediate.
    animation.CrossFade("jump", 0.001f, 0);
    EXPECT_FALSE(idle.GetEnabled());
    EXPECT_EQ(idle.GetWeight(), 0.0f);
    EXPECT_EQ(jump.GetWeight(), 1.0f);

    // A queued play waits for the next update even when nothing else plays in the layer.
    animation.Stop();
    // Queuing works on a copy of the state, so the original keeps its own time and weight, and
    // looking up "idle" still returns the original.
    AnimationState* clone = animation.PlayQueuedByName("idle", 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "idle - Queued Clone");
    EXPECT_FALSE(clone->GetEnabled());
    EXPECT_EQ(animation.GetState("idle"), &idle);
    animation.UpdateAnimation(0.0);
    EXPECT_TRUE(clone->GetEnabled());
    // The clone counts as "idle" here although the original state is disabled, so playback is
    // matched by more than the original state object.
    EXPECT_TRUE(animation.IsPlayingState("idle"));
    EXPECT_FALSE(idle.GetEnabled());

    // Stop while a clone waits: the queue empties, the waiting clone stays in the list, disabled.
    AnimationState* waiting = animation.PlayQueuedByName("jump", 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(waiting, nullptr);
    // Two original states, the playing idle clone and the waiting jump clone. The later checks
    // compare against this count to see which clones have gone.
    const int count = animation.GetStateCount();
    animation.Stop();
    EXPECT_EQ(animation.GetStateCount(), count);
    EXPECT_FALSE(waiting->GetEnabled());
    // The playing clone was flagged and goes at the next update.
    animation.UpdateAnimation(0.1);
    EXPECT_EQ(animation.GetStateCount(), count - 1);
    EXPECT_FALSE(animation.IsPlaying());
}

// Checks that the clip list and the state list stay in step when entries are replaced or removed.
TEST_F(AnimationComponentTest, ClipListReplacesAndRemovesStates)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    AnimationClip& walk = NewClip("walk");
    animation.AddClip(walk, "walk", INT_MIN, INT_MAX, false);
    EXPECT_EQ(animation.GetClips()[0].Resolve(), &walk) << "the clip's own name and no frames adds the clip itself";
    AnimationState* first = animation.GetState("walk");
    ASSERT_NE(first, nullptr);

    // A clip added under a name already in the list replaces that entry and its state.
    AnimationClip& other = NewClip("walk", 5, 6);
    // The second clip has the same name but is a different object, so the count stays at 1 and the
    // old state gives way to one built on the new clip.
    animation.AddClip(other, "walk", INT_MIN, INT_MAX, false);
    ASSERT_EQ(animation.GetClipCount(), 1);
    EXPECT_EQ(animation.GetClips()[0].Resolve(), &other);
    ASSERT_EQ(animation.GetStateCount(), 1);
    EXPECT_EQ(animation.GetState("walk")->GetClip(), &other);

    // Removing a clip that is not in the list changes nothing.
    animation.Play("walk", 0);
    // The sample builds the bindings and settles the rebuild flag. If the flag is set afterwards,
    // RemoveClip must have caused it.
    animation.Sample();
    // Removal goes by clip object, not by name: this clip is also called "walk", but the entry now
    // refers to the other one.
    animation.RemoveClip(walk);
    EXPECT_EQ(animation.GetStateCount(), 1);
    EXPECT_EQ(animation.GetDirtyFlags() & Animation::kRebuildBindings, 0);
    animation.RemoveClipByName("walk");
    EXPECT_EQ(animation.GetStateCount(), 0);
    EXPECT_EQ(animation.GetClipCount(), 0);
}

// Checks that firing events survives handlers that change or destroy the very objects the loop is
// walking over.
TEST_F(AnimationComponentTest, EventHandlersMayRemoveClipsOrDestroyTheComponent)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    AnimationClip& clip = NewClip("events");
    // Two events are needed to show that the walk ends: the update to 0.5 s passes both times, yet
    // the second one must not fire.
    for (float time : {0.2f, 0.4f})
    {
        AnimationEvent event;
        event.time = time;
        event.functionName = time < 0.3f ? "first" : "second";
        clip.AddEvent(event);
    }
    animation.AddClip(clip, "events", INT_MIN, INT_MAX, false);
    animation.AddClip(NewClip("other"), "other", INT_MIN, INT_MAX, false);
    animation.Play("events", 0);

    // The handler removes the clip whose state fires it: the walk ends, the state is gone after it.
    gEventHandler = [&](AnimationEvent&, AnimationState&, Animation* component) { component->RemoveClip(clip); };
    animation.UpdateAnimation(0.5);
    EXPECT_EQ(gFired, std::vector<std::string>{"first"});
    // The remaining state is "other". The clip object itself still exists, since the fixture owns
    // it, and can be added again below.
    EXPECT_EQ(animation.GetStateCount(), 1);
    EXPECT_EQ(animation.GetState("events"), nullptr);

    // The handler destroys the component (and its game object) while its events fire: the walk
    // ends after that call and nothing of the component is touched again.
    animation.AddClip(clip, "events", INT_MIN, INT_MAX, false);
    animation.Play("events", 0);
    // The log still holds "first" from the previous part and would hide a missing or doubled
    // event.
    gFired.clear();
    // The ID is taken now because the animation reference dangles after the update; from then on
    // the component can be asked for only by ID.
    const InstanceID id = animation.GetInstanceID();
    gEventHandler = [&](AnimationEvent&, AnimationState&, Animation* component) {
        DestroyObjectImmediately(&component->GetGameObject());
    };
    animation.UpdateAnimation(1.5);
    EXPECT_EQ(gFired, std::vector<std::string>{"first"});
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    // The destroyed component must have left the manager's lists too, or the manager would go on
    // calling into freed memory.
    EXPECT_TRUE(m_Manager->IsEmpty());
}

// Checks which of the manager's two lists a component is in as it starts playing, changes its time
// step or is disabled.
TEST_F(AnimationComponentTest, ManagerWalksItsListsAndSeesAnimatePhysicsChanges)
{
    GameObject& first = NewObject("First");
    GameObject& second = NewObject("Second");
    Animation& a = AddAnimation(first);
    Animation& b = AddAnimation(second);
    a.AddClip(NewClip("move", 0, 1), "move", INT_MIN, INT_MAX, false);
    b.AddClip(NewClip("move", 0, 1), "move", INT_MIN, INT_MAX, false);
    EXPECT_TRUE(m_Manager->IsEmpty()) << "no states yet: nothing is linked";
    a.Play("move", 0);
    b.Play("move", 0);
    EXPECT_EQ(m_Manager->GetAnimationCount(), 2u);

    // a's update switches it to the fixed step: it leaves the per-frame list at once.
    a.SetAnimatePhysics(true);
    EXPECT_EQ(m_Manager->GetAnimationCount(), 1u);
    EXPECT_EQ(m_Manager->GetFixedAnimationCount(), 1u);
    // The per-frame walk has to pass over a, now in the fixed list, so its state time remains
    // exactly 0.
    m_Manager->Update();
    EXPECT_TRUE(a.GetStates()[0]->GetTime() == 0.0);

    // Disabling unlinks; enabling links again.
    b.SetEnabled(false);
    // b was the last entry of the per-frame list, and a is counted among the fixed ones, so the
    // count drops to zero.
    EXPECT_EQ(m_Manager->GetAnimationCount(), 0u);
    b.SetEnabled(true);
    EXPECT_EQ(m_Manager->GetAnimationCount(), 1u);
}

// Checks culling by renderer visibility: which renderers are watched, when the component is
// linked, and what happens when two components in one hierarchy want it.
TEST_F(AnimationComponentTest, RendererCullingLinksOnlyVisibleAnimationsAndOneAnimationPerHierarchy)
{
    GameObject& root = NewObject("Root");
    GameObject& child = NewObject("Child", root.GetComponent<Transform>());
    Renderer* rootRenderer = static_cast<Renderer*>(AddComponent(root, ClassID::MeshRenderer));
    Renderer* childRenderer = static_cast<Renderer*>(AddComponent(child, ClassID::MeshRenderer));
    ASSERT_TRUE(rootRenderer != nullptr && childRenderer != nullptr);
    Animation& animation = AddAnimation(root);
    animation.AddClip(NewClip("move", 0, 1), "move", INT_MIN, INT_MAX, false);
    animation.SetCullingType(Animation::kCullingBasedOnRenderers);
    animation.Play("move", 0);
    // The component watches the renderers of its whole hierarchy, here its own and the child's,
    // and each renderer points back to it.
    EXPECT_EQ(animation.GetCullingRenderers().size(), 2u);
    EXPECT_EQ(childRenderer->GetListeningAnimation(), &animation);
    EXPECT_FALSE(animation.IsLinkedToManager()) << "no renderer is visible";

    // Becoming visible links the component and brings its pose up to date at once.
    animation.GetStates()[0]->SetTime(0.5f);
    // Visibility is forced by hand. The state was set to 0.5 s, so x must read 0.5 straight after
    // this call, with no update in between.
    animation.SetVisible(true);
    EXPECT_TRUE(animation.IsLinkedToManager());
    EXPECT_NEAR(X(root), 0.5f, 1e-6f);
    // Asks the renderers themselves. Neither is visible in this test, so the forced visibility is
    // undone and the link goes.
    animation.CheckRenderersVisible();
    EXPECT_FALSE(animation.IsLinkedToManager());

    // A second culling animation in the same hierarchy gives its culling up.
    Animation& inner = AddAnimation(child);
    inner.AddClip(NewClip("inner", 0, 1), "inner", INT_MIN, INT_MAX, false);
    {
        LogRecorder log;
        // The culling type is set before Play, so the conflict over the child's renderer, already
        // listening to the outer animation, comes up inside the recorded block.
        inner.SetCullingType(Animation::kCullingBasedOnRenderers);
        inner.Play("inner", 0);
        EXPECT_EQ(log.Count("Multiple visibility culling animations in the same hierarchy, animation culling for "
                            "animation component in Child will be turned off."),
                  1);
    }
    EXPECT_EQ(inner.GetCullingType(), Animation::kCullingAlwaysAnimate);
    EXPECT_TRUE(inner.IsLinkedToManager());

    // A destroyed renderer leaves the list; leaving the culling type drops the back-references.
    DestroyObjectImmediately(childRenderer);
    EXPECT_EQ(animation.GetCullingRenderers().size(), 1u);
    animation.SetCullingType(Animation::kCullingAlwaysAnimate);
    EXPECT_EQ(rootRenderer->GetListeningAnimation(), nullptr);
    EXPECT_TRUE(animation.IsLinkedToManager());
}

// Checks that deactivating keeps what is needed to play again but drops the bindings, which hold
// pointers into the hierarchy.
TEST_F(AnimationComponentTest, DeactivationStopsAndDropsTheBindings)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    animation.AddClip(NewClip("move", 0, 1), "move", INT_MIN, INT_MAX, false);
    animation.Play("move", 0);
    animation.Sample();
    ASSERT_FALSE(animation.GetCurveBindings().empty());
    animation.Deactivate(0);
    EXPECT_FALSE(animation.IsPlaying());
    EXPECT_TRUE(animation.GetCurveBindings().empty());
    EXPECT_EQ(animation.GetStateCount(), 1) << "the states survive, stopped";
}

namespace
{
// The stored layout of version 2: a bool in place of the culling type, under its current or its
// former name, and the former name of m_AnimatePhysics.
struct StoredAnimationVersion2
{
    bool playAutomatically = false;
    bool animatePhysics = true;
    bool animateOnlyIfVisible = true;
    int32_t wrapMode = 2;
    // A field name chosen per test case. The pointer isn't owned, so the string has to outlive the
    // object; the test passes literals.
    const char* visibleName = "m_AnimateOnlyIfVisible";

    // The same function produces both the type tree and the bytes, so the two can't disagree about
    // order, names or types.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version comes before the fields, so the reader can tell that it is handling the
        // older layout.
        transfer.SetVersion(2);
        transfer.TransferWithTypeString(wrapMode, "m_WrapMode", "int");
        transfer.Transfer(playAutomatically, "m_PlayAutomatically");
        transfer.Transfer(animatePhysics, "m_PlayFixedFrameRate");
        transfer.Transfer(animateOnlyIfVisible, visibleName);
        // Pads the stream after the three bools, whose size alone would not end on an aligned
        // position.
        transfer.Align();
    }
};
} // namespace

// Reads four stored variants, two field names with both flag values, and checks how each is
// converted into the current fields.
TEST_F(AnimationComponentTest, StoredVersion2TurnsTheVisibilityFlagIntoACullingType)
{
    for (const char* visibleName : {"m_AnimateOnlyIfVisible", "m_AnimateIfVisible"})
    {
        for (bool visible : {true, false})
        {
            SCOPED_TRACE(std::string(visibleName) + (visible ? " true" : " false"));
            StoredAnimationVersion2 stored;
            stored.visibleName = visibleName;
            stored.animateOnlyIfVisible = visible;
            TypeTree tree = GenerateFixtureTypeTree(stored, "Animation");
            std::vector<uint8_t> bytes = WriteFixtureBytes(stored);
            Animation* animation = static_cast<Animation*>(Object::CreateByClassID(ClassID::Animation));
            // Starts from a culling type that neither case expects, so a read that left the field
            // alone would fail the check.
            animation->SetCullingType(Animation::kCullingBasedOnUserBounds);
            ReadFixtureBytesChecked(*animation, "Animation", tree, bytes);
            EXPECT_EQ(animation->GetCullingType(), visible ? Animation::kCullingBasedOnRenderers : Animation::kCullingAlwaysAnimate);
            EXPECT_EQ(animation->GetWrapMode(), 2);
            EXPECT_FALSE(animation->GetPlayAutomatically());
            EXPECT_TRUE(animation->GetAnimatePhysics()) << "m_PlayFixedFrameRate is the former m_AnimatePhysics";
            // This component has no game object and isn't in the fixture's lists, so each round
            // deletes its own.
            Object::DeleteObject(animation);
        }
    }
}

// Checks when a queued state may start: once the time left in the longest state of its layer is no
// more than the fade length.
TEST_F(AnimationComponentTest, QueuedCrossFadeStartsWhenTheLongestStateHasTheFadeLeft)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    animation.AddClip(NewClip("first"), "first", INT_MIN, INT_MAX, false);
    animation.AddClip(NewClip("second"), "second", INT_MIN, INT_MAX, false);
    animation.AddClip(NewClip("loop"), "loop", INT_MIN, INT_MAX, false);
    animation.GetState("loop")->SetWrapMode(kWrapLoop);
    animation.GetState("loop")->SetLayer(1);
    animation.Play("first", 0);
    // The clips are 1 s long. At 0.5 s there is 0.5 left, more than the 0.3 fade, so the clone
    // waits; at 0.75 s there is 0.25 left and it starts, fading in.
    AnimationState* clone = animation.PlayQueuedByName("second", 0.3f, Animation::kCompleteOthers, 0);
    ASSERT_NE(clone, nullptr);

    animation.UpdateAnimation(0.5);
    EXPECT_FALSE(clone->GetEnabled()) << "0.5 s of first are left";
    animation.UpdateAnimation(0.75);
    EXPECT_TRUE(clone->GetEnabled()) << "0.25 s left is within the fade";
    EXPECT_TRUE(clone->IsFading());

    // A looping state of the same layer keeps a queued state waiting; one of another layer does not.
    animation.Stop();
    animation.Play("loop", 0);
    AnimationState* waiting = animation.PlayQueuedByName("first", 0.3f, Animation::kCompleteOthers, 0);
    // "loop" plays in layer 1 and the queued state belongs to layer 0, where nothing is playing
    // after Stop, so it can start at this update.
    animation.UpdateAnimation(1.0);
    EXPECT_TRUE(waiting->GetEnabled());
    AnimationState* inLoopLayer = animation.PlayQueuedByName("loop", 0.3f, Animation::kCompleteOthers, 0);
    // A looping state never gets near an end, so a state queued behind it in layer 1 goes on
    // waiting however far the clock moves.
    animation.UpdateAnimation(1.5);
    EXPECT_FALSE(inLoopLayer->GetEnabled());
}

// Checks that a synced layer keeps clips of 1 s and 2 s at the same fraction of their length.
TEST_F(AnimationComponentTest, SyncedLayerRunsClipsOfDifferentLengthsAtOneNormalizedSpeed)
{
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    animation.AddClip(NewClip("walk", 0, 1, "", 1.0f), "walk", INT_MIN, INT_MAX, false);
    animation.AddClip(NewClip("run", 0, 1, "", 2.0f), "run", INT_MIN, INT_MAX, false);
    AnimationState& walk = *animation.GetState("walk");
    AnimationState& run = *animation.GetState("run");
    for (AnimationState* state : {&walk, &run})
    {
        state->SetWrapMode(kWrapLoop);
        state->SetEnabled(true);
    }
    // Without weight the layer is left alone.
    animation.SyncLayer(0);
    animation.UpdateAnimation(0.5);
    EXPECT_FLOAT_EQ(float(walk.GetTime()), 0.5f);
    EXPECT_FLOAT_EQ(float(run.GetTime()), 0.5f);

    walk.SetWeight(0.5f);
    run.SetWeight(0.5f);
    // Both restart at zero, so they begin at the same fraction; syncing adjusts speeds, and the
    // last check compares positions.
    walk.SetTime(0.0f);
    run.SetTime(0.0f);
    animation.UpdateAnimation(0.5);
    // The clock was already at 0.5, so this step covers 0.2 s. At the speeds below walk moves 0.15
    // s and run 0.3 s, both 0.15 of their clip.
    animation.UpdateAnimation(0.7);
    // Mean normalised speed (1/1 + 1/2) / 2 = 0.75: walk 0.75 s/s, run 1.5 s/s.
    EXPECT_FLOAT_EQ(walk.GetSyncedSpeed(), 0.75f);
    EXPECT_FLOAT_EQ(run.GetSyncedSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(walk.GetSpeed(), 1.0f) << "the script speed is kept";
    EXPECT_NEAR(float(walk.GetTime()) / 1.0f, float(run.GetTime()) / 2.0f, 1e-5f);
}

// Checks culling by a user-given box, which needs a scene and a camera cull in place of renderers.
TEST_F(AnimationComponentTest, BoundsCullingAnimatesOnlyWhileACameraSeesTheBox)
{
    Scene* scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
    // The fixture provides no scene, so the test installs one before the component asks for bounds
    // culling, and takes it out again at the end.
    SetManagerSlot(kSceneSlot, scene);
    GameObject& root = NewObject("Root");
    Animation& animation = AddAnimation(root);
    animation.AddClip(NewClip("move", 0, 1), "move", INT_MIN, INT_MAX, false);
    animation.Play("move", 0);
    ASSERT_TRUE(animation.IsLinkedToManager());

    animation.SetUserAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    animation.SetCullingType(Animation::kCullingBasedOnUserBounds);
    EXPECT_TRUE(animation.IsInSceneCulling());
    EXPECT_FALSE(animation.IsLinkedToManager()) << "unseen until a camera's culling finds the box";

    // A view from the origin down -z: the box 10 units ahead is inside, 20 units to the side outside.
    root.GetComponent<Transform>()->SetLocalPosition(Vector3f(0, 0, -10));
    Matrix4x4f view;
    view.SetPerspective(60.0f, 1.0f, 0.1f, 100.0f);
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(view, planes);
    // The cull takes one far distance per layer. All of them get the distance of the far plane, so
    // layers don't differ here.
    float far[kLayerCount];
    for (float& distance : far)
        distance = planes[kPlaneFrustumFar].d;
    // Runs one cull as a camera would. The draw callback is empty because only the effect on
    // visibility matters, and the last argument matches the 1 given to EndFrameVisibility below.
    auto cull = [&](uint32_t mask) {
        scene->CullRendererNodes(CullingParameters(), [](void*, SceneNode&, const Plane*, int, bool) {}, nullptr, planes,
                                 mask, far, nullptr, false, 1);
    };
    // A time that no update has sampled yet, so x can become 0.25 only through the sample made
    // when the box is seen.
    animation.GetStates()[0]->SetTime(0.25f);
    cull(0u);
    EXPECT_FALSE(animation.IsLinkedToManager()) << "its layer is not in the mask";
    cull(~0u);
    EXPECT_TRUE(animation.IsLinkedToManager());
    EXPECT_NEAR(X(root), 0.25f, 1e-6f) << "updated at once when it became visible";
    scene->EndFrameVisibility(1);
    EXPECT_TRUE(animation.IsLinkedToManager()) << "seen in this frame";
    scene->EndFrameVisibility(2);
    EXPECT_FALSE(animation.IsLinkedToManager()) << "no camera saw it in the next frame";

    // At depth 10 a 60 degree view reaches about 5.8 units to each side, 10 * tan(30). The box
    // covers x from 19 to 21 and lies well outside.
    root.GetComponent<Transform>()->SetLocalPosition(Vector3f(20, 0, -10));
    cull(~0u);
    EXPECT_FALSE(animation.IsLinkedToManager());

    // Back to always animating: out of the scene's list and linked again.
    animation.SetCullingType(Animation::kCullingAlwaysAnimate);
    EXPECT_FALSE(animation.IsInSceneCulling());
    EXPECT_TRUE(animation.IsLinkedToManager());
    // The component has left the scene's list by now. That has to happen first, because the
    // fixture destroys it after the scene is gone.
    SetManagerSlot(kSceneSlot, nullptr);
    Object::DeleteObject(scene);
}

// Checks that material curves find their material by index and property name, and write to copies
// owned by the renderer.
TEST_F(AnimationComponentTest, MaterialCurvesWriteTheRenderersOwnMaterialInstances)
{
    GameObject& root = NewObject("Root");
    Renderer* renderer = static_cast<Renderer*>(AddComponent(root, ClassID::MeshRenderer));
    ASSERT_NE(renderer, nullptr);
    Material* shared[2];
    for (Material*& material : shared)
        material = static_cast<Material*>(Object::CreateByClassID(ClassID::Material));
    renderer->SetMaterialCount(2);
    renderer->SetMaterialAt(PPtr<Material>(shared[0]), 0);
    renderer->SetMaterialAt(PPtr<Material>(shared[1]), 1);
    Animation& animation = AddAnimation(root);
    AnimationClip& clip = NewClip("tint");
    clip.ClearCurves();
    // An index in brackets picks the material. Without one the first material is written, as the
    // checks on _Shininess and _MainTex show.
    SetFloatCurve(clip, "", ClassID::Material, "[1]._Color.a", {Linear(0, 0.25f, 0), Linear(1, 0.25f, 0)});
    SetFloatCurve(clip, "", ClassID::Material, "_Shininess", {Linear(0, 3, 0), Linear(1, 3, 0)});
    SetFloatCurve(clip, "", ClassID::Material, "_MainTex.offset.y", {Linear(0, 0.5f, 0), Linear(1, 0.5f, 0)});
    SetFloatCurve(clip, "", ClassID::Material, "[7]._Color.r", {Linear(0, 1, 0), Linear(1, 1, 0)});
    SetFloatCurve(clip, "", ClassID::Material, "_Color.q", {Linear(0, 1, 0), Linear(1, 1, 0)});
    animation.AddClip(clip, "tint", INT_MIN, INT_MAX, false);
    animation.Play("tint", 0);
    animation.Sample();

    // The unknown channel letter binds nothing; the material index beyond the count binds but
    // writes nothing.
    EXPECT_EQ(animation.GetCurveBindings().size(), 4u);
    EXPECT_EQ(animation.GetMaterialBindings().size(), 3u);
    ASSERT_EQ(renderer->GetMaterialArray().size(), 2u);
    // The array is read after the sample, since that is when the renderer swaps its shared
    // materials for its own instances.
    Material* first = renderer->GetMaterialArray()[0].Resolve();
    Material* second = renderer->GetMaterialArray()[1].Resolve();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_NE(first, shared[0]) << "the renderer writes its own instance";
    EXPECT_FLOAT_EQ(second->GetColor(FastPropertyName("_Color")).a, 0.25f);
    EXPECT_FLOAT_EQ(first->GetFloat(FastPropertyName("_Shininess")), 3.0f);
    EXPECT_FLOAT_EQ(first->GetTextureOffset(FastPropertyName("_MainTex")).y, 0.5f);
    EXPECT_NE(shared[1]->GetColor(FastPropertyName("_Color")).a, 0.25f) << "the shared material is untouched";

    // The instances are in none of the fixture's lists, so they are deleted here. The shared ones
    // are skipped, as the next loop deletes them and they must not be freed twice.
    for (const PPtr<Material>& material : renderer->GetMaterialArray())
        if (Material* instance = material.Resolve(); instance != shared[0] && instance != shared[1])
            Object::DeleteObject(instance);
    for (Material* material : shared)
        Object::DeleteObject(material);
    // The instances made the default shader on first use.
    Object::DeleteObject(GetDefaultShader());
}
