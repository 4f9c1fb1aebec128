/*
 * Packs a rotation curve into three bit vectors (times, rotations, slopes) and rebuilds it.
 * Packing starts in CompressQuatCurve, which hands the keys to CompressTimes first; unpacking
 * starts in DecompressQuatCurve, which checks the stored counts against each other before it
 * allocates, decodes everything into locals and writes the record last. Both directions must agree
 * on the slope layout and on the unsigned wraparound of the time differences.
 */
#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

void CompressedAnimationCurve::CompressTimes(const AnimationCurveQuat::Keyframes& keys)
{
    const size_t count = keys.size();
    // Decoding starts at time 0: a curve with negative times is shifted so its earliest key is 0.
    float minTime = 0.0f;
    for (const AnimationCurveQuat::Key& key : keys)
        minTime = std::min(minTime, key.time);
    std::vector<uint32_t> deltas(count);
    uint32_t previous = 0;
    for (size_t i = 0; i < count; i++)
    {
        const float hundredths = std::trunc((keys[i].time - minTime) * 100.0f);
        // Times too large for the 32-bit grid (or not numbers) saturate.
        uint32_t step = UINT32_MAX;
        // NaN fails the comparison inside the negation and so becomes step 0, not the largest
        // step.
        if (!(hundredths >= 0.0f))
            step = 0;
        else if (hundredths < 4294967296.0f)
            step = uint32_t(hundredths);
        // Unsigned subtraction wraps when a key is earlier than the one before it; the equally
        // wrapping sum in DecompressTimes undoes that. Times -0.5, 0 and 0.25 give steps 0, 50, 75
        // and differences 0, 50, 25.
        deltas[i] = step - previous;
        previous = step;
    }
    m_Times = PackedBitVectorInt();
    m_Times.PackInts(deltas.data(), count);
}

bool CompressedAnimationCurve::DecompressTimes(AnimationCurveQuat::Keyframes& keys) const
{
    std::vector<uint32_t> deltas(m_Times.m_NumItems);
    if (!m_Times.UnpackInts(deltas.data()))
        return false;
    keys.clear();
    // Only the times are filled in below; DecompressQuatCurve must set the value and both slopes
    // of each key.
    keys.resize_uninitialized(deltas.size());
    uint32_t hundredths = 0;
    for (size_t i = 0; i < deltas.size(); i++)
    {
        hundredths += deltas[i];
        keys[i].time = 0.01f * float(hundredths);
    }
    return true;
}

void CompressedAnimationCurve::CompressQuatCurve(QuaternionCurve& record)
{
    const AnimationCurveQuat::Keyframes& keys = record.curve.GetKeys();
    const size_t count = keys.size();
    CompressTimes(keys);

    std::vector<Quaternionf> values(count);
    for (size_t i = 0; i < count; i++)
        values[i] = keys[i].value;
    m_Values = PackedBitVectorQuat();
    m_Values.PackQuats(values.data(), count);

    // The in slopes of all keys come first and the out slopes after them, so when the two sets are
    // equal the second half can simply be left out of the packing.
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
    m_Slopes = PackedBitVectorFloat();
    m_Slopes.PackFloats(slopes.data(), sameSlopes ? count * 4 : count * 8, 6, false);

    m_PreInfinity = record.curve.m_PreInfinity;
    m_PostInfinity = record.curve.m_PostInfinity;
    m_Path = record.path;
}

bool CompressedAnimationCurve::DecompressQuatCurve(QuaternionCurve& record) const
{
    // Counts first, so that nothing is allocated for items the data cannot hold: the rotations
    // take 32 bits each and must match the times one to one.
    const uint64_t count = m_Times.m_NumItems;
    const uint64_t slopeCount = m_Slopes.m_NumItems;
    if (m_Values.m_NumItems != count || !m_Values.IsValid() || !m_Times.IsValid() ||
        slopeCount < count * 4 || !m_Slopes.IsValid())
    {
        ErrorStringMsg("Compressed rotation curve '%s' is damaged: %u times, %u rotations, %u slopes",
                       m_Path.c_str(), m_Times.m_NumItems, m_Values.m_NumItems,
                       m_Slopes.m_NumItems);
        return false;
    }

    std::vector<Quaternionf> values(count);
    // Exactly eight floats per key means separate out slopes; with any other accepted count the
    // first four per key serve as both. With 3 keys, key 1 finds its out slope at 12 + 4 = 16, or
    // at 4 when shared.
    const bool bothSlopes = slopeCount == count * 8;
    std::vector<float> slopes(size_t(bothSlopes ? count * 8 : count * 4));
    AnimationCurveQuat::Keyframes decoded;
    if (!m_Values.UnpackQuats(values.data()) || !m_Slopes.UnpackFloats(slopes.data(), 0, int64_t(slopes.size())) ||
        !DecompressTimes(decoded))
        return false;
    for (size_t i = 0; i < count; i++)
    {
        AnimationCurveQuat::Key& key = decoded[i];
        key.value = values[i];
        const size_t out = bothSlopes ? size_t(count) * 4 + i * 4 : i * 4;
        key.inSlope = Quaternionf(slopes[i * 4], slopes[i * 4 + 1], slopes[i * 4 + 2], slopes[i * 4 + 3]);
        key.outSlope = Quaternionf(slopes[out], slopes[out + 1], slopes[out + 2], slopes[out + 3]);
    }
    record.curve.GetKeys().assign(decoded.begin(), decoded.end());
    record.curve.m_PreInfinity = m_PreInfinity;
    record.curve.m_PostInfinity = m_PostInfinity;
    // The keys were replaced directly through GetKeys, so anything cached from the old ones must
    // be dropped.
    record.curve.InvalidateCache();
    record.path = m_Path;
    return true;
}
