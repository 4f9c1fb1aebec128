/*
 * Builds sets of GPU program variants, picks one by the active shader keywords and feeds a program
 * its parameter values. Add fills two parallel arrays, the usable programs and their keyword
 * masks; SelectVariant scores the masks and returns the program at the best index.
 * MergeChannelBindings belongs after the set is filled, since it collects the vertex inputs and
 * the shadow-keyword flag from the variants present at that moment.
 */
#include "Runtime/Shaders/ProgramVariants.h"

#include <bit>
#include <climits>
#include <memory>

namespace Tintwork
{
namespace
{
// Parameter values up to this size are gathered on the stack: the common case allocates nothing.
constexpr int kStackValuesBytes = 2000;
}

SubProgram::SubProgram(const std::string& text, ShaderErrors& errors) : SubProgram(CreateGpuProgram(text, errors))
{
}

SubProgram::SubProgram(GpuProgram* program) : m_GpuProgram(program)
{
}

SubProgram::~SubProgram()
{
    if (m_GpuProgram != nullptr)
        m_GpuProgram->Release();
}

bool SubProgram::IsUsable() const
{
    return m_GpuProgram != nullptr && m_GpuProgram->IsSupported();
}

void SubProgram::ApplyParameters(const PropertySheet* props) const
{
    if (m_GpuProgram == nullptr)
        return;
    const int size = m_Params.GetValuesSize();
    if (size < kStackValuesBytes)
    {
        alignas(16) uint8_t values[kStackValuesBytes];
        m_Params.PrepareValues(props, values);
        m_GpuProgram->ApplyGpuProgram(m_Params, values, props);
        return;
    }
    std::unique_ptr<uint8_t[]> values(new uint8_t[size_t(size)]);
    m_Params.PrepareValues(props, values.get());
    m_GpuProgram->ApplyGpuProgram(m_Params, values.get(), props);
}

// One keyword that is off outweighs up to fifteen that are on. With only bit 0 active, mask 0b01
// scores 1, mask 0 scores 0 and mask 0b11 scores 1 - 16 = -15, so a variant without keywords beats
// one that needs a missing keyword.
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
    // Owned before the check, so an unusable program is destroyed on the early return.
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
    // An empty set leaves the index at -1 and so never hits the cache.
    if (m_CachedIndex >= 0 && m_CachedKeywords == active)
        return m_SubPrograms[size_t(m_CachedIndex)].get();

    int best = -1;
    int bestScore = INT_MIN;
    for (size_t i = 0; i < m_KeywordMasks.size(); ++i)
    {
        int score = ScoreProgramVariant(m_KeywordMasks[i], active);
        // Strictly greater, so on a tie the variant added first wins.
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
    // Keyword numbers are looked up once, on the first call, and turned into bits of a mask.
    static const ShaderKeywordSet shadowKeywords = (1u << ShaderKeyword::Create("SHADOWS_DEPTH")) |
                                                   (1u << ShaderKeyword::Create("SHADOWS_CUBE")) |
                                                   (1u << ShaderKeyword::Create("SHADOWS_SCREEN"));
    m_UsesShadowKeywords = false;
    for (ShaderKeywordSet mask : m_KeywordMasks)
    {
        if (mask & shadowKeywords)
            m_UsesShadowKeywords = true;
    }
    for (const std::unique_ptr<SubProgram>& program : m_SubPrograms)
    {
        // OpenGL programs bind their inputs from their attribute names.
        if (const GpuProgram* gpu = program->GetGpuProgram(); gpu != nullptr && gpu->GetChannelBindings() != nullptr)
        {
            program->channelBindings.Merge(*gpu->GetChannelBindings());
            target.Merge(*gpu->GetChannelBindings());
        }
        target.Merge(program->channelBindings);
    }
}

void ProgramVariants::Release()
{
    if (--m_RefCount == 0)
        delete this;
}
}
