#pragma once
// The stored form of a rotation curve in a compressed clip: key times as hundredths of a second,
// delta-coded; one 32-bit rotation per key; slopes as 6-bit quantised floats. Clips decode
// these into plain rotation curves when read and encode them again when written.

#include <cstdint>
#include <string>

#include "Runtime/Animation/AnimationClipCurves.h"
#include "Runtime/Filters/Mesh/PackedBitVector.h"

struct CompressedAnimationCurve
{
    PackedBitVectorInt m_Times;
    PackedBitVectorQuat m_Values;
    PackedBitVectorFloat m_Slopes;
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;
    std::string m_Path;

    static const char* GetTypeString() { return "CompressedAnimationCurve"; }

    // Quantises the record's keys, wrap codes and path into this record.
    void CompressQuatCurve(QuaternionCurve& record);
    // Rebuilds record (keys, wrap codes, path) from this record. A record whose counts disagree
    // (not one rotation per time, fewer than four slope floats per key) or whose data is shorter
    // than its counts is logged and refused: false, record unchanged.
    bool DecompressQuatCurve(QuaternionCurve& record) const;
    // Key times as hundredths of a second after the earlier of 0 and the first key, truncated in
    // single precision and stored as differences; times past the 32-bit grid saturate.
    void CompressTimes(const AnimationCurveQuat::Keyframes& keys);
    // One key per stored time, at the running sum of the differences times 0.01; false when the
    // stored times are malformed (keys unchanged). The item count is taken as it is stored:
    // DecompressQuatCurve checks it against the rotations, which take 32 bits each, first.
    bool DecompressTimes(AnimationCurveQuat::Keyframes& keys) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Path, "m_Path");
        transfer.Transfer(m_Times, "m_Times");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_Slopes, "m_Slopes");
        transfer.TransferWithTypeString(m_PreInfinity, "m_PreInfinity", "int");
        transfer.TransferWithTypeString(m_PostInfinity, "m_PostInfinity", "int");
    }
};
