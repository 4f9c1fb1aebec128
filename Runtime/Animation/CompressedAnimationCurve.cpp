#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

void CompressCurve(QuaternionCurve& record, CompressedAnimationCurve& compressed)
{
    const AnimationCurveQuat::Keyframes& keys = record.curve.GetKeys();
    const size_t count = keys.size();

    // Decoding starts at time 0: a curve with negative times is shifted so its earliest key is 0.
    float minTime = 0.0f;
    for (const AnimationCurveQuat::Key& key : keys)
        minTime = std::min(minTime, key.time);
    std::vector<uint32_t> deltas(count);
    uint32_t previous = 0;
    for (size_t i = 0; i < count; i++)
    {
        const long double hundredths = std::floor((static_cast<long double>(keys[i].time) - minTime) * 100.0L);
        // Times too large for the 32-bit grid (or not numbers) saturate.
        uint32_t step = UINT32_MAX;
        if (!(hundredths >= 0.0L))
            step = 0;
        else if (hundredths < static_cast<long double>(UINT32_MAX))
            step = uint32_t(hundredths);
        deltas[i] = step - previous;
        previous = step;
    }
    compressed.m_Times = PackedBitVectorInt();
    compressed.m_Times.PackInts(deltas.data(), count);

    std::vector<Quaternionf> values(count);
    for (size_t i = 0; i < count; i++)
        values[i] = keys[i].value;
    compressed.m_Values = PackedBitVectorQuat();
    compressed.m_Values.PackQuats(values.data(), count);

    std::vector<float> slopes(count * 8);
    bool sameSlopes = true;
    for (size_t i = 0; i < count; i++)
    {
        for (int c = 0; c < 4; c++)
        {
            slopes[i * 4 + size_t(c)] = keys[i].inSlope[c];
            slopes[count * 4 + i * 4 + size_t(c)] = keys[i].outSlope[c];
        }
        sameSlopes = sameSlopes && keys[i].inSlope == keys[i].outSlope;
    }
    compressed.m_Slopes = PackedBitVectorFloat();
    compressed.m_Slopes.PackFloats(slopes.data(), sameSlopes ? count * 4 : count * 8, 6, false);

    compressed.m_PreInfinity = record.curve.m_PreInfinity;
    compressed.m_PostInfinity = record.curve.m_PostInfinity;
    compressed.m_Path = record.path;
}

bool DecompressCurve(const CompressedAnimationCurve& compressed, QuaternionCurve& record)
{
    // Counts first, so that nothing is allocated for items the data cannot hold: the rotations
    // take 32 bits each and must match the times one to one.
    const uint64_t count = compressed.m_Times.m_NumItems;
    const uint64_t slopeCount = compressed.m_Slopes.m_NumItems;
    if (compressed.m_Values.m_NumItems != count || !compressed.m_Values.IsValid() || !compressed.m_Times.IsValid() ||
        slopeCount < count * 4 || !compressed.m_Slopes.IsValid())
    {
        ErrorStringMsg("Compressed rotation curve '%s' is damaged: %u times, %u rotations, %u slopes",
                       compressed.m_Path.c_str(), compressed.m_Times.m_NumItems, compressed.m_Values.m_NumItems,
                       compressed.m_Slopes.m_NumItems);
        return false;
    }

    std::vector<uint32_t> deltas(count);
    std::vector<Quaternionf> values(count);
    const bool bothSlopes = slopeCount == count * 8;
    std::vector<float> slopes(size_t(bothSlopes ? count * 8 : count * 4));
    if (!compressed.m_Times.UnpackInts(deltas.data()) || !compressed.m_Values.UnpackQuats(values.data()) ||
        !compressed.m_Slopes.UnpackFloats(slopes.data(), 0, int64_t(slopes.size())))
        return false;

    AnimationCurveQuat::Keyframes& keys = record.curve.GetKeys();
    keys.clear();
    keys.resize_uninitialized(size_t(count));
    uint32_t hundredths = 0;
    for (size_t i = 0; i < count; i++)
    {
        AnimationCurveQuat::Key& key = keys[i];
        hundredths += deltas[i];
        key.time = 0.01f * float(hundredths);
        key.value = values[i];
        const size_t out = bothSlopes ? size_t(count) * 4 + i * 4 : i * 4;
        key.inSlope = Quaternionf(slopes[i * 4], slopes[i * 4 + 1], slopes[i * 4 + 2], slopes[i * 4 + 3]);
        key.outSlope = Quaternionf(slopes[out], slopes[out + 1], slopes[out + 2], slopes[out + 3]);
    }
    record.curve.m_PreInfinity = compressed.m_PreInfinity;
    record.curve.m_PostInfinity = compressed.m_PostInfinity;
    record.curve.InvalidateCache();
    record.path = compressed.m_Path;
    return true;
}
