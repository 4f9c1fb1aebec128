#pragma once
// How the states of an Animation component share each curve binding: the states' sort order
// (higher layers first) and the per-layer weight shares, which a higher layer takes first and
// which always sum to 1.

#include <cstdint>

class AnimationState;

// A state blended into the bindings: it has a clip, is enabled, weighs more than 0.0001 and
// blends (not additive).
bool IsBlendedState(const AnimationState& state);
// a before b: higher layer first; within a layer, names in descending byte order.
bool AnimationStateLess(const AnimationState* a, const AnimationState* b);

// Shares of the sorted states for binding `binding`: the blended states with a curve for it
// contribute; the others get 0.
void ComputeLayerWeights(AnimationState* const* states, int count, int binding, float* shares);
// The same over the blend cache: slot l contributes when bit l of mask is set.
void ComputeLayerWeightsCached(AnimationState* const* cache, int cachedCount, uint32_t mask, float* shares);
