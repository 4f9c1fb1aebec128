// Fuzz target of animation clip data: the input (after its first byte) is an AnimationClip's
// serialized data, read with the streamed reader, the byte-swapped streamed reader or the checked
// reader (first byte modulo 3). The clip read is loaded (compressed rotations decompressed), its
// range taken, every curve evaluated wrapped and clamped inside and around its range, rotation
// continuity ensured, the clip cropped and written back. Bad data must be refused with a message,
// never read or written outside a buffer, nor hang.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
AnimationClip* NewClip()
{
    AnimationClip* clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
    clip->Reset();
    return clip;
}

struct Setup
{
    TypeTree tree;
    Setup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        AnimationClip* clip = NewClip();
        tree = GenerateFixtureTypeTree(*clip, "AnimationClip");
        Object::DeleteObject(clip);
    }
};

template<class Curve>
void EvaluateAround(Curve& curve, float start, float end)
{
    const float span = end - start;
    for (float t : {start - 1.0f, start, start + span * 0.3f, start + span * 0.5f, end, end + span * 1.7f, 1e30f})
    {
        curve.Evaluate(t);
        curve.EvaluateClamp(t);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    const int kind = data[0] % 3;
    std::vector<uint8_t> bytes(data + 1, data + size);

    AnimationClip* clip = NewClip();
    if (kind == 2)
        ReadFixtureBytesChecked(*clip, "AnimationClip", setup.tree, bytes);
    else
        ReadFixtureBytes(*clip, bytes, kind == 1 ? uint32_t(kSwapEndianess) : 0u);
    clip->AfterLoad(1);

    const std::pair<float, float> range = clip->GetRange();
    for (QuaternionCurve& curve : clip->GetRotationCurves())
        EvaluateAround(curve.curve, range.first, range.second);
    for (Vector3Curve& curve : clip->GetPositionCurves())
        EvaluateAround(curve.curve, range.first, range.second);
    for (Vector3Curve& curve : clip->GetScaleCurves())
        EvaluateAround(curve.curve, range.first, range.second);
    for (FloatCurve& curve : clip->GetFloatCurves())
        EvaluateAround(curve.curve, range.first, range.second);
    clip->EnsureQuaternionContinuity();

    std::vector<uint8_t> written = WriteFixtureBytes(*clip);
    AnimationClip* copy = NewClip();
    ReadFixtureBytes(*copy, written);
    copy->AfterLoad(1);
    copy->CropToFrames(1, 3, true);
    copy->GetRange();
    Object::DeleteObject(copy);
    Object::DeleteObject(clip);
    return 0;
}
