/*
 * Exercises animation clips from editing to storage: setting and removing curves, the time range
 * and events, serialization with and without rotation compression, cropping to frames and closing
 * loops. The fixture creates clips through NewClip, deletes them after the test and installs a
 * hook that logs clip changes in gHookCalls. Most tests build float curves from key lists, hand
 * them to SetCurve and then look at the merged curves the clip holds. The expected log messages
 * are compared word for word, so a change of wording breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationCurveCropping.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Holds the user list by address only, so a call can still be compared after the clip that owned
// the list is gone.
struct HookCall
{
    AnimationClip* clip;
    AnimationClip::UserList* users;
};
// Global because the hook is a plain function pointer and has no fixture to write to; SetUp
// empties it for each test.
std::vector<HookCall> gHookCalls;
void RecordHook(AnimationClip* clip, AnimationClip::UserList& users)
{
    gHookCalls.push_back({clip, &users});
}

class AnimationClipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        // Static, so the class is initialized once per process and not again for each test.
        static bool initialized = false;
        if (!initialized)
            AnimationClip::InitializeClass();
        initialized = true;
        gHookCalls.clear();
        AnimationClip::SetClipChangedHook(&RecordHook);
    }
    void TearDown() override
    {
        // The hook is still installed while the clips are deleted, so their calls are logged too;
        // the next SetUp discards them.
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        AnimationClip::SetClipChangedHook(nullptr);
    }

    AnimationClip* NewClip()
    {
        AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
        m_Objects.push_back(clip);
        return clip;
    }

    // The clips TearDown deletes. A test that deletes a clip itself has to take it out of this
    // list first.
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(AnimationClipTest, TransformCurvesMergeByPathAndComponent)
{
    AnimationClip* clip = NewClip();
    AnimationCurveFloat y = FloatKeys({{0.0f, 1.0f}, {2.0f, 3.0f}});
    // A single component creates the whole vector curve, with 0 in the components that were not
    // given: the second key is (0, 3, 0).
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.y", &y);
    ASSERT_EQ(clip->GetPositionCurves().size(), 1u);
    EXPECT_EQ(clip->GetPositionCurves()[0].curve.GetKey(1).value, Vector3f(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(gHookCalls.size(), 1u);

    AnimationCurveFloat x = FloatKeys({{0.0f, 5.0f}, {2.0f, 6.0f}});
    // The name without "m_" reaches the same record. Only x is overwritten, so the second key
    // keeps its y of 3 and becomes (6, 3, 0).
    clip->SetCurve("", ClassID::Transform, 0, "localPosition.x", &x);
    ASSERT_EQ(clip->GetPositionCurves().size(), 1u);
    EXPECT_EQ(clip->GetPositionCurves()[0].curve.GetKey(1).value, Vector3f(6.0f, 3.0f, 0.0f));

    // A component cannot be removed alone; the base name removes the record.
    LogRecorder log;
    // A null curve asks for removal.
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.x", nullptr);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].type, LogType_Error);
    EXPECT_EQ(log.Count("Can't remove individual position animation curve m_LocalPosition.x you must remove "
                        "the entire animation curve with m_LocalPosition."),
              1);
    EXPECT_EQ(clip->GetPositionCurves().size(), 1u);
    // Taken after the refused removal, so the checks below count only the calls made by removing
    // the whole curve.
    const size_t callsBefore = gHookCalls.size();
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition", nullptr);
    EXPECT_TRUE(clip->GetPositionCurves().empty());
    EXPECT_EQ(gHookCalls.size(), callsBefore + 1);
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition", nullptr);
    EXPECT_EQ(gHookCalls.size(), callsBefore + 1) << "nothing to remove, no change";

    // No component letter: an error, and the record appended for it stays empty.
    clip->SetCurve("Arm", ClassID::Transform, 0, "m_LocalRotation", &x);
    EXPECT_EQ(log.Count("Can't assign curve because m_LocalRotation is not a valid Transform property."), 1);
    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    EXPECT_EQ(clip->GetRotationCurves()[0].path, "Arm");
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKeyCount(), 0);
    // Finds the empty "Arm" record left by the failed call and fills it. The key holds only w, so
    // the rotation reads (0, 0, 0, 5) and is not normalized.
    clip->SetCurve("Arm", ClassID::Transform, 0, "m_LocalRotation.w", &x);
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKey(0).value, Quaternionf(0, 0, 0, 5.0f));
    clip->SetCurve("Arm", ClassID::Transform, 0, "m_LocalScale.w", &x);
    EXPECT_EQ(log.Count("m_LocalScale.w is not a valid Transform property"), 1) << "scales have no w";

    clip->SetCurve("", -1, 0, "m_Enabled", &x);
    EXPECT_EQ(log.Count("Can't assign curve because the type does not inherit from Component."), 1);
}

TEST_F(AnimationClipTest, FloatCurvesByClassPathPropertyAndScript)
{
    AnimationClip* clip = NewClip();
    AnimationCurveFloat a = FloatKeys({{0.0f, 1.0f}, {1.0f, 2.0f}});
    AnimationCurveFloat b = FloatKeys({{0.0f, 7.0f}});
    // A Transform property other than position, rotation or scale is stored with the float curves.
    clip->SetCurve("Body", ClassID::Transform, 0, "m_Weight", &a); // another Transform property
    clip->SetCurve("Body", ClassID::MonoBehaviour, 11, "speed", &a);
    clip->SetCurve("Body", ClassID::MonoBehaviour, 12, "speed", &a);
    // Class, path, property and script together identify a curve, so this call replaces the one of
    // script 11 in place: the list stays at three entries and index 1 drops from two keys to one.
    clip->SetCurve("Body", ClassID::MonoBehaviour, 11, "speed", &b);
    // A reference to the clip's own list, so the later size checks see removals without fetching
    // it again.
    AnimationClip::FloatCurves& curves = clip->GetFloatCurves();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].classID, ClassID::Transform);
    EXPECT_EQ(curves[1].script.GetInstanceID(), 11);
    EXPECT_EQ(curves[1].curve.GetKeyCount(), 1) << "replaced by the second curve of script 11";
    EXPECT_EQ(curves[2].curve.GetKeyCount(), 2);
    clip->SetCurve("Body", ClassID::MonoBehaviour, 12, "speed", nullptr);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[1].script.GetInstanceID(), 11);

    clip->ClearCurves();
    EXPECT_TRUE(curves.empty());
}

TEST_F(AnimationClipTest, RangeAndEvents)
{
    AnimationClip* clip = NewClip();
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 0.0f)) << "a constructed clip keeps (0, 0) until it changes";
    // Recomputes the range. With neither curves nor events it becomes (0, 1).
    clip->AfterLoad(kAfterLoadDefault);
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 1.0f));

    AnimationCurveFloat curve = FloatKeys({{0.5f, 0.0f}, {2.0f, 1.0f}});
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalScale.z", &curve);
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.5f, 2.0f));
    AnimationEvent late;
    late.time = 3.0f;
    late.functionName = "first";
    clip->AddEvent(late);
    // Has the same time as the event before it. The checks below expect the later addition in
    // front, so "second" precedes "first".
    late.functionName = "second";
    clip->AddEvent(late);
    AnimationEvent early;
    early.time = 1.0f;
    clip->AddEvent(early);
    // Events count towards the range as well: the one at 3.0 moves the end from 2.0, while the one
    // at 1.0 lies inside and changes nothing.
    EXPECT_EQ(clip->GetRange(), std::make_pair(0.5f, 3.0f));
    ASSERT_EQ(clip->GetEvents().size(), 3u);
    EXPECT_EQ(clip->GetEvents()[0].time, 1.0f);
    EXPECT_EQ(clip->GetEvents()[1].functionName, "second");
    EXPECT_EQ(clip->GetEvents()[2].functionName, "first");

    // The hook learns of the clip's destruction with a null clip.
    AnimationClip::UserList* users = &clip->GetUsers();
    // The clip is deleted by hand below, so TearDown must not find it in the list and delete it
    // again.
    m_Objects.clear();
    gHookCalls.clear();
    Object::DeleteObject(clip);
    ASSERT_EQ(gHookCalls.size(), 1u);
    EXPECT_EQ(gHookCalls[0].clip, nullptr);
    EXPECT_EQ(gHookCalls[0].users, users);
}

TEST_F(AnimationClipTest, SerializedLayoutAndRotationCompression)
{
    AnimationClip* clip = NewClip();
    TypeTree tree = GenerateFixtureTypeTree(*clip, "AnimationClip");
    EXPECT_EQ(tree.m_Version, 3);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type);
    // Both names and order matter, because the fields are laid out in the stream in this sequence.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Name:string", "m_Compressed:bool", "m_RotationCurves:vector",
                                                "m_CompressedRotationCurves:vector", "m_PositionCurves:vector",
                                                "m_ScaleCurves:vector", "m_FloatCurves:vector", "m_SampleRate:float",
                                                "m_WrapMode:int", "m_Bounds:AABB", "m_Events:vector"}));
    const TypeTree* event = FindTypeTreeNodeByPath(tree, "m_Events.Array.data");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->m_Type, "AnimationEvent");

    clip->SetName("Walk");
    // The negative first key makes the two modes differ: uncompressed data keeps −0.5 s,
    // compressed data does not.
    AnimationCurveFloat w = FloatKeys({{-0.5f, 1.0f}, {1.0f, 1.0f}});
    clip->SetCurve("Hips", ClassID::Transform, 0, "m_LocalRotation.w", &w);
    clip->SetCurve("Knee", ClassID::Transform, 0, "m_LocalRotation.w", &w);
    AnimationCurveFloat p = FloatKeys({{0.0f, 2.0f}, {1.0f, 4.0f}});
    clip->SetCurve("Hips", ClassID::Transform, 0, "m_LocalPosition.x", &p);
    AnimationEvent step;
    step.time = 0.25f;
    step.functionName = "Step";
    step.intParameter = 3;
    clip->AddEvent(step);
    clip->SetWrapMode(2);

    // Each mode is written once and read back in two ways, directly and against the type tree. The
    // direct read has to use up exactly the number of bytes written.
    for (bool compressed : {false, true})
    {
        clip->SetCompressed(compressed);
        LogRecorder log;
        std::vector<uint8_t> bytes = WriteFixtureBytes(*clip);
        // Both rotation curves start at a negative time, yet the message is expected once per
        // write, and only with compression.
        EXPECT_EQ(log.Count("Animation Clip Walk contains negative time keys."), compressed ? 1 : 0);

        AnimationClip* read = NewClip();
        ASSERT_EQ(ReadFixtureBytes(*read, bytes), int64_t(bytes.size()));
        AnimationClip* checked = NewClip();
        ReadFixtureBytesChecked(*checked, "AnimationClip", tree, bytes);
        for (AnimationClip* copy : {read, checked})
        {
            EXPECT_EQ(copy->GetCompressed(), compressed);
            ASSERT_EQ(copy->GetRotationCurves().size(), 2u);
            EXPECT_EQ(copy->GetRotationCurves()[1].path, "Knee");
            // Compression moves the first key from −0.5 s to 0.
            EXPECT_NEAR(copy->GetRotationCurves()[0].curve.GetKey(0).time, compressed ? 0.0f : -0.5f, 1e-6f);
            // A tolerance is used because compressed rotations are rounded; the position curve
            // below has to come back exactly in both modes.
            EXPECT_NEAR(copy->GetRotationCurves()[0].curve.GetKey(1).value.w, 1.0f, 1e-5f);
            EXPECT_EQ(copy->GetPositionCurves()[0].curve.GetKey(1).value.x, 4.0f);
            ASSERT_EQ(copy->GetEvents().size(), 1u);
            EXPECT_EQ(copy->GetEvents()[0].functionName, "Step");
            EXPECT_EQ(copy->GetEvents()[0].intParameter, 3);
            EXPECT_EQ(copy->GetWrapMode(), 2);
        }
    }

    // Older data named the flag m_UseCompression.
    TypeTree older = tree;
    // Only the name in the tree changes, not the bytes. The clip still has compression on from the
    // last pass, so the old name must lead to a true flag and both rotation curves must be read.
    for (TypeTree& child : older.m_Children)
        if (child.m_Name == "m_Compressed")
            child.m_Name = "m_UseCompression";
    std::vector<uint8_t> bytes = WriteFixtureBytes(*clip);
    AnimationClip* old = NewClip();
    ReadFixtureBytesChecked(*old, "AnimationClip", older, bytes);
    EXPECT_TRUE(old->GetCompressed());
    EXPECT_EQ(old->GetRotationCurves().size(), 2u);
}

TEST_F(AnimationClipTest, CroppingToFrames)
{
    AnimationClip* clip = NewClip();
    // Keys at frames 0, 5 and 10 at 60 frames per second.
    AnimationCurveFloat curve = FloatKeys({{0.0f, 0.0f}, {5.0f / 60.0f, 5.0f}, {10.0f / 60.0f, 0.0f}});
    clip->SetCurve("", ClassID::MeshRenderer, 0, "material._Glow", &curve);
    // Ten units in 10/60 s is a slope of 60 per second, so the curve is a straight line whose
    // value equals the frame number. That makes the values after cropping easy to predict.
    AnimationCurveFloat line = FloatKeys({{0.0f, 0.0f, 60.0f, 60.0f}, {10.0f / 60.0f, 10.0f, 60.0f, 60.0f}});
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.x", &line);
    AnimationEvent event;
    event.time = 0.5f;
    clip->AddEvent(event);

    // The bounds are given in reverse and still select frames 5 to 10. Times are then shifted to
    // start at 0, so the keys at frames 5 and 10 land at 0 and 5/60 s with the values 5 and 0.
    clip->CropToFrames(10, 5, false);
    ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
    const AnimationCurveFloat& cropped = clip->GetFloatCurves()[0].curve;
    ASSERT_EQ(cropped.GetKeyCount(), 2);
    EXPECT_EQ(cropped.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(cropped.GetKey(1).time, 5.0f / 60.0f);
    EXPECT_EQ(cropped.GetKey(0).value, 5.0f);
    EXPECT_EQ(cropped.m_PreInfinity, kCurveWrapClamp);
    EXPECT_EQ(cropped.m_PostInfinity, kCurveWrapClamp);
    // The event at 0.5 s is frame 30, far outside the cropped range, and is kept all the same.
    EXPECT_EQ(clip->GetEvents().size(), 1u);

    // Keys at frames 0 and 10 cropped to 3 .. 7: keys on the line at 0 and 4 frames' time.
    AnimationClip* other = NewClip();
    other->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.x", &line);
    other->CropToFrames(3, 7, false);
    const AnimationCurveVec3& moved = other->GetPositionCurves()[0].curve;
    ASSERT_EQ(moved.GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(moved.GetKey(0).value.x, 3.0f);
    EXPECT_FLOAT_EQ(moved.GetKey(1).time, 4.0f / 60.0f);
    EXPECT_FLOAT_EQ(moved.GetKey(1).value.x, 7.0f);

    // Keys between two cuts made on the curve stay.
    AnimationCurveFloat wave = FloatKeys({{0.0f, 0.0f}, {10.0f / 60.0f, 1.0f}, {20.0f / 60.0f, -1.0f}, {0.5f, 0.0f}});
    // The keys lie at frames 0, 10, 20 and 30. Cutting at 5 and 25 adds a key at each end and
    // drops the outer two; the inner keys move to frames 5 and 15 and the end to frame 20.
    ASSERT_TRUE(CropCurve(wave, 5, 25, 60.0f));
    ASSERT_EQ(wave.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(wave.GetKey(1).time, 5.0f / 60.0f);
    EXPECT_EQ(wave.GetKey(1).value, 1.0f);
    EXPECT_EQ(wave.GetKey(2).value, -1.0f);
    EXPECT_FLOAT_EQ(wave.GetKey(3).time, 20.0f / 60.0f);

    // A range beyond the last key empties the curve and removes its record.
    other->CropToFrames(20, 30, false);
    EXPECT_TRUE(other->GetPositionCurves().empty());
}

TEST_F(AnimationClipTest, LoopFrames)
{
    AnimationClip* clip = NewClip();
    clip->SetSampleRate(30.0f);
    // With y and w both at √½ the middle key is a unit quaternion, a quarter turn about y. The
    // last key, w = −1, is the same orientation as the first with the opposite sign.
    const float s = std::sqrt(0.5f);
    AnimationCurveFloat y = FloatKeys({{0.0f, 0.0f}, {0.5f, s}, {1.0f, 0.0f}});
    AnimationCurveFloat w = FloatKeys({{0.0f, 1.0f}, {0.5f, s}, {1.0f, -1.0f}});
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalRotation.y", &y);
    clip->SetCurve("", ClassID::Transform, 0, "m_LocalRotation.w", &w);
    // At 30 frames per second the original last key is frame 30 and falls outside the crop. Four
    // keys result: 0 s, 0.5 s, the cut at frame 29 and the added loop key at 1 s.
    clip->CropToFrames(0, 29, true);
    const AnimationCurveQuat& rotation = clip->GetRotationCurves()[0].curve;
    ASSERT_EQ(rotation.GetKeyCount(), 4);
    // Frame 29 is a key on the curve; the loop key at frame 30 repeats the first rotation, put on
    // the hemisphere of frame 29 (w near −1 there).
    EXPECT_FLOAT_EQ(rotation.GetKey(3).time, 1.0f);
    EXPECT_LT(rotation.GetKey(2).value.w, 0.0f);
    EXPECT_EQ(rotation.GetKey(3).value, Quaternionf(0, 0, 0, -1));

    // Loop slopes: the first key's previous key is the one before the last.
    AnimationCurveFloat loop = FloatKeys({{0.0f, 0.0f}, {1.0f, 2.0f}, {2.0f, 1.0f}});
    // At one frame per second, frame 3 is 3 s, and the new key repeats the first value, 0. Each
    // end slope is the mean of its two sides, taken across the seam: (2 + 0.5) / 2 = 1.25 at the
    // first key and (−1 − 1) / 2 = −1 at the last.
    AddLoopFrame(loop, 3, 1.0f);
    ASSERT_EQ(loop.GetKeyCount(), 4);
    EXPECT_EQ(loop.GetKey(3).value, 0.0f);
    // right = (2 − 0) / 1, left = (0 − 1) / (0 − 2) = 0.5
    EXPECT_FLOAT_EQ(loop.GetKey(0).outSlope, 1.25f);
    // right = (2 − 0) / (1 − 3) = −1, left = (0 − 1) / 1 = −1
    EXPECT_FLOAT_EQ(loop.GetKey(3).inSlope, -1.0f);
    // A loop key that exists already is not added again; the slopes are still recomputed.
    AddLoopFrame(loop, 3, 1.0f);
    EXPECT_EQ(loop.GetKeyCount(), 4);
}
