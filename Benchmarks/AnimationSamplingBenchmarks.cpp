// One frame of an Animation component that drives 1,000 transforms (children of its game object)
// with three clips blended in one layer: every clip animates each transform's rotation and
// position with 30 keys over 2 seconds. Reports the time per frame (advance, blend and write,
// transform notifications).

#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
constexpr int kTransforms = 1000;
constexpr int kClips = 3;
constexpr int kKeys = 30;

// Each key time is shared by a rotation and a position key. The index shifts the phase of both
// curves, so the clips hold different poses at the same time and blending them has real work to
// do. The caller deletes the returned clip.
AnimationClip* MakeClip(int index)
{
    AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
    clip->SetName(("clip" + std::to_string(index)).c_str());
    clip->SetWrapMode(2);
    for (int t = 0; t < kTransforms; t++)
    {
        QuaternionCurve rotation;
        // Must equal the name given to the child transform in the benchmark below, "t0" to "t999".
        rotation.path = "t" + std::to_string(t);
        Vector3Curve position;
        position.path = rotation.path;
        for (int k = 0; k < kKeys; k++)
        {
            // Dividing by kKeys - 1 puts the last key exactly at the end: k = 0 gives 0 s, k = 29
            // gives 2 s.
            const float time = 2.0f * float(k) / float(kKeys - 1);
            // The angle stays within 0.5 radians either way, and (0, sin, 0, cos) has unit length
            // for every angle, so no key needs normalizing.
            const float angle = 0.5f * std::sin(time * 3.0f + float(t + index));
            rotation.curve.AddKey(Keyframe<Quaternionf>(time, Quaternionf(0, std::sin(angle), 0, std::cos(angle))));
            position.curve.AddKey(Keyframe<Vector3f>(time, Vector3f(float(t), std::cos(time + float(index)), 0)));
        }
        clip->GetRotationCurves().push_back(rotation);
        clip->GetPositionCurves().push_back(position);
    }
    clip->AfterLoad(kAfterLoadDefault);
    return clip;
}

void BM_Sample1000TransformsThreeClipsBlended(benchmark::State& bench)
{
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    GetMessageHandler().BuildTables();
    Animation::InitializeClass();
    // As in the player: destroyed targets are reported through the notification manager.
    NotificationManager* notifications = static_cast<NotificationManager*>(Object::CreateByClassID(ClassID::NotificationManager));
    SetManagerSlot(kNotificationManagerSlot, notifications);

    GameObject& root = CreateGameObject("Root", "Transform", "Animation", nullptr);
    Transform* rootTransform = root.GetComponent<Transform>();
    for (int t = 0; t < kTransforms; t++)
        CreateGameObject("t" + std::to_string(t), "Transform", nullptr).GetComponent<Transform>()->SetParent(rootTransform);
    Animation& animation = *root.GetComponent<Animation>();
    std::vector<AnimationClip*> clips;
    for (int c = 0; c < kClips; c++)
    {
        clips.push_back(MakeClip(c));
        animation.AddClip(*clips.back(), clips.back()->GetName(), INT_MIN, INT_MAX, false);
    }
    // Clips 0, 1 and 2 get 1, 1/2 and 1/3, so their shares in the blend differ.
    for (int c = 0; c < kClips; c++)
        animation.Blend(clips[size_t(c)]->GetName(), 1.0f / float(c + 1), 0.0f);

    // The first update runs before the timed loop, which keeps its one-time work out of the
    // result. Each iteration then moves on by 1/60 s, passing the 2 s of keys after 120 frames.
    double time = 0.0;
    animation.UpdateAnimation(time);
    for (auto _ : bench)
    {
        time += 1.0 / 60.0;
        animation.UpdateAnimation(time);
    }
    benchmark::DoNotOptimize(rootTransform->GetChild(0)->GetLocalRotation());
    bench.counters["bindings"] = double(animation.GetCurveBindings().size());

    // The root goes first, while the clips its animation uses and the notification manager still
    // exist. The slot is cleared before the manager is deleted, so it never holds a dangling
    // pointer.
    DestroyObjectImmediately(&root);
    for (AnimationClip* clip : clips)
        Object::DeleteObject(clip);
    SetManagerSlot(kNotificationManagerSlot, nullptr);
    Object::DeleteObject(notifications);
}
BENCHMARK(BM_Sample1000TransformsThreeClipsBlended)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
