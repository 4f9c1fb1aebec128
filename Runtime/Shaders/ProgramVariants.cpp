#include "Runtime/Shaders/ProgramVariants.h"

#include <bit>
#include <climits>

namespace Tintwork
{
int ScoreProgramVariant(ShaderKeywordSet mask, ShaderKeywordSet active)
{
    return std::popcount(mask & active) - 16 * std::popcount(mask & ~active);
}

ProgramVariants::ProgramVariants(int capacity)
{
    if (capacity > 0)
    {
        m_SubPrograms.reserve(size_t(capacity));
        m_KeywordMasks.reserve(size_t(capacity));
    }
}

void ProgramVariants::Add(SubProgram* program, ShaderKeywordSet mask)
{
    if (program == nullptr)
        return;
    m_AnyAdded = true;
    std::unique_ptr<SubProgram> owned(program);
    if (!owned->IsUsable())
    {
        m_AnyFailed = true;
        return;
    }
    m_SubPrograms.push_back(std::move(owned));
    m_KeywordMasks.push_back(mask);
}

const SubProgram* ProgramVariants::SelectVariant()
{
    const ShaderKeywordSet active = GetGlobalShaderKeywordSet();
    if (m_CachedIndex >= 0 && m_CachedKeywords == active)
        return m_SubPrograms[size_t(m_CachedIndex)].get();

    int best = -1;
    int bestScore = INT_MIN;
    for (size_t i = 0; i < m_KeywordMasks.size(); ++i)
    {
        int score = ScoreProgramVariant(m_KeywordMasks[i], active);
        if (score > bestScore)
        {
            bestScore = score;
            best = int(i);
        }
    }
    m_CachedKeywords = active;
    m_CachedIndex = best;
    return best >= 0 ? m_SubPrograms[size_t(best)].get() : nullptr;
}

void ProgramVariants::MergeChannelBindings(ChannelBindings& target)
{
    static const ShaderKeywordSet shadowKeywords = (1u << ShaderKeyword::Create("SHADOWS_DEPTH")) |
                                                   (1u << ShaderKeyword::Create("SHADOWS_CUBE")) |
                                                   (1u << ShaderKeyword::Create("SHADOWS_SCREEN"));
    m_UsesShadowKeywords = false;
    for (ShaderKeywordSet mask : m_KeywordMasks)
    {
        if (mask & shadowKeywords)
            m_UsesShadowKeywords = true;
    }
    // Device programs that supply their own input bindings come with the device program objects.
    for (const std::unique_ptr<SubProgram>& program : m_SubPrograms)
        target.Merge(program->channelBindings);
}

void ProgramVariants::Release()
{
    if (--m_RefCount == 0)
        delete this;
}
}
