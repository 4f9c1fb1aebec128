/*
 * Checks how animation states are ordered and how they share the weight of a binding. The fixture
 * creates one clip per test, and Add builds enabled states on it whose curve tables say which
 * bindings they animate. Shares sorts the states with AnimationStateLess, runs ComputeLayerWeights
 * for one binding and maps the results back, so expectations can be written in the order in which
 * the states were added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationBlending.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
class AnimationBlendingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        m_Clip = static_cast<AnimationClip*>(Object::CreateByClassID(ClassID::AnimationClip));
    }
    void TearDown() override
    {
        // The states were initialized with m_Clip, so they go before the clip is deleted.
        m_States.clear();
        Object::DeleteObject(m_Clip);
    }

    // An enabled state animating the bindings whose flags are set.
    AnimationState* Add(const char* name, int layer, float weight, std::vector<bool> animates = {true, true})
    {
        m_States.push_back(std::make_unique<AnimationState>());
        AnimationState& state = *m_States.back();
        state.Init(name, m_Clip, 0.0, 2);
        state.SetLayer(layer);
        state.SetWeight(weight);
        state.SetEnabled(true);
        state.AllocateCurveTable(int(animates.size()));
        // A non-null entry marks the binding as animated; the states can share m_Dummy because
        // only the presence of a curve matters to these tests.
        for (size_t i = 0; i < animates.size(); i++)
            state.GetCurveTable()[i] = animates[i] ? &m_Dummy : nullptr;
        return &state;
    }

    std::vector<float> Shares(int binding)
    {
        std::vector<AnimationState*> sorted;
        for (auto& state : m_States)
            sorted.push_back(state.get());
        std::sort(sorted.begin(), sorted.end(), AnimationStateLess);
        std::vector<float> shares(sorted.size());
        ComputeLayerWeights(sorted.data(), int(sorted.size()), binding, shares.data());
        // Back in the order of addition.
        std::vector<float> byAddition(sorted.size());
        // Shares come out in sorted order, so each one is matched to its state by pointer.
        for (size_t i = 0; i < sorted.size(); i++)
            for (size_t j = 0; j < m_States.size(); j++)
                if (m_States[j].get() == sorted[i])
                    byAddition[j] = shares[i];
        return byAddition;
    }

    AnimationClip* m_Clip = nullptr;
    AnimationCurveFloat m_Dummy;
    std::vector<std::unique_ptr<AnimationState>> m_States;
};
} // namespace

TEST_F(AnimationBlendingTest, SortOrder)
{
    AnimationState* walk = Add("Walk", 0, 1.0f);
    AnimationState* run = Add("Run", 0, 1.0f);
    AnimationState* wave = Add("Wave", 1, 1.0f);
    AnimationState* runFast = Add("RunFast", 0, 1.0f);
    std::vector<AnimationState*> sorted = {walk, run, wave, runFast};
    std::sort(sorted.begin(), sorted.end(), AnimationStateLess);
    // Layer 1 comes before layer 0. Within layer 0 the names run in descending order, which
    // differs from the order of addition.
    EXPECT_EQ(sorted, (std::vector<AnimationState*>{wave, walk, runFast, run}));
}

TEST_F(AnimationBlendingTest, LayerShares)
{
    Add("Lone", 0, 0.3f);
    EXPECT_EQ(Shares(0), (std::vector<float>{1.0f})) << "a lone state drives its bindings fully";

    m_States.clear();
    Add("Top", 1, 1.0f, {true, false});
    Add("Base", 0, 1.0f, {true, true});
    EXPECT_EQ(Shares(0), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(Shares(1), (std::vector<float>{0.0f, 1.0f})) << "the base layer keeps what the top does not animate";

    m_States.clear();
    Add("Top", 1, 0.5f);
    Add("Base", 0, 0.2f);
    // The top layer takes 0.5 and leaves 0.5, of which the base takes 0.2, that is 0.1. Dividing
    // by the sum of 0.6 makes the shares add up to 1: about 0.833 and 0.167.
    std::vector<float> shares = Shares(0);
    EXPECT_FLOAT_EQ(shares[0], 0.5f / 0.6f);
    EXPECT_FLOAT_EQ(shares[1], 0.1f / 0.6f);

    // Two states of one layer share it by weight; a weight of 0.0001 takes no part.
    m_States.clear();
    Add("A", 0, 0.75f);
    Add("B", 0, 0.25f);
    Add("Faint", 0, 0.0001f);
    // Additive and disabled states carry full weight here, so counting either one would visibly
    // change the shares of A and B, whose weights already add up to 1.
    AnimationState* additive = Add("Additive", 0, 1.0f);
    additive->SetBlendMode(AnimationState::kAdditive);
    AnimationState* disabled = Add("Disabled", 0, 1.0f);
    disabled->SetEnabled(false);
    shares = Shares(0);
    EXPECT_FLOAT_EQ(shares[0], 0.75f);
    EXPECT_FLOAT_EQ(shares[1], 0.25f);
    EXPECT_EQ(shares[2], 0.0f);
    EXPECT_EQ(shares[3], 0.0f);
    EXPECT_EQ(shares[4], 0.0f);

    // The cached form reads contribution from the mask.
    AnimationState* cache[2] = {m_States[0].get(), m_States[1].get()};
    float cached[2];
    // Mask 0x2 sets only the bit of index 1, so B gets the whole share in spite of its weight of
    // 0.25, and A gets none.
    ComputeLayerWeightsCached(cache, 2, 0x2, cached);
    EXPECT_EQ(cached[0], 0.0f);
    EXPECT_EQ(cached[1], 1.0f);
}
