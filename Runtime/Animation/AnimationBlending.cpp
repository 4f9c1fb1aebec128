/*
 * Turns a sorted list of animation states into one share per state for a single curve binding. The
 * two entry points differ only in how they decide that a state contributes, by inspecting it or by
 * a bit mask, and hand that test to ComputeShares. The grouping there needs the states of one
 * layer to be adjacent, which the order of AnimationStateLess ensures.
 */
#include "Runtime/Animation/AnimationBlending.h"

#include <algorithm>

#include "Runtime/Animation/AnimationState.h"

namespace
{
const float kWeightThreshold = 0.0001f;

// Groups consecutive contributing states of one layer; each group takes what the groups before
// it left, and the shares are normalised to sum to 1.
template<class Contributes>
void ComputeShares(AnimationState* const* states, int count, Contributes contributes, float* shares)
{
    float remaining = 1.0f;
    int i = 0;
    float total = 0.0f;
    while (i < count)
    {
        if (!contributes(i))
        {
            shares[i++] = 0.0f;
            continue;
        }
        const int layer = states[i]->GetLayer();
        float sum = 0.0f;
        int end = i;
        // A state that does not contribute never ends a group, whatever its layer.
        for (; end < count && (!contributes(end) || states[end]->GetLayer() == layer); end++)
            if (contributes(end))
                sum += states[end]->GetWeight();
        // With weight 0.25 on the higher layer and two states of weight 1 below, the shares are
        // 0.25 and then 0.75 / 2 = 0.375 each.
        const float scale = remaining / std::max(sum, 1.0f);
        remaining = std::max(remaining - remaining * sum, 0.0f);
        for (; i < end; i++)
        {
            shares[i] = contributes(i) ? states[i]->GetWeight() * scale : 0.0f;
            total += shares[i];
        }
    }
    // Without contributors the total is 0, and the threshold keeps it from being a divisor.
    for (int k = 0; k < count; k++)
        shares[k] = total > kWeightThreshold ? shares[k] / total : 0.0f;
}
} // namespace

bool IsBlendedState(const AnimationState& state)
{
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kWeightThreshold &&
           state.GetBlendMode() == AnimationState::kBlend;
}

bool AnimationStateLess(const AnimationState* a, const AnimationState* b)
{
    if (a->GetLayer() != b->GetLayer())
        return a->GetLayer() > b->GetLayer();
    return b->GetName() < a->GetName();
}

void ComputeLayerWeights(AnimationState* const* states, int count, int binding, float* shares)
{
    ComputeShares(
        states, count,
        [&](int i) {
            AnimationState& state = *states[i];
            return IsBlendedState(state) && state.GetCurveTable() != nullptr && state.GetCurveTable()[binding] != nullptr;
        },
        shares);
}

void ComputeLayerWeightsCached(AnimationState* const* cache, int cachedCount, uint32_t mask, float* shares)
{
    // The shift is defined only for i below 32, so cachedCount must not exceed 32.
    ComputeShares(cache, cachedCount, [&](int i) { return (mask & (1u << i)) != 0; }, shares);
}
