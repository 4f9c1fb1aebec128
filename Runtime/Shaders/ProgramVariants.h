#pragma once
// GPU program variants: a pass's vertex or fragment program is a set of variants compiled for
// different shader keyword combinations; each time the pass is applied the variant that best
// fits the global active keywords is chosen, and the choice is cached per set.

#include <memory>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderKeywords.h"

class ShaderErrors;

namespace Tintwork
{
class PropertySheet;

// One compiled variant: the device program made from its text, the parameter table that feeds it
// and the vertex inputs it reads.
class SubProgram
{
public:
    // The device program comes from the program factory, which reports into errors; it may be null
    // (a text that makes nothing on this device).
    SubProgram(const std::string& text, ShaderErrors& errors);
    // Takes over one use of a program made elsewhere (null allowed).
    explicit SubProgram(GpuProgram* program);
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;
    ~SubProgram();

    // The device program exists and can run.
    bool IsUsable() const;
    GpuProgram* GetGpuProgram() const { return m_GpuProgram; }
    ProgramParameterTable& GetParams() { return m_Params; }
    const ProgramParameterTable& GetParams() const { return m_Params; }
    // Gathers the table's values from the properties and hands them to the device program.
    void ApplyParameters(const PropertySheet* props) const;

    ChannelBindings channelBindings; // the vertex inputs this program reads

private:
    GpuProgram* m_GpuProgram;
    ProgramParameterTable m_Params;
};

class ProgramVariants
{
public:
    explicit ProgramVariants(int capacity);
    ProgramVariants(const ProgramVariants&) = delete;
    ProgramVariants& operator=(const ProgramVariants&) = delete;

    // Takes ownership; null does nothing. A variant that cannot run is destroyed and marks the
    // set failed.
    void Add(SubProgram* program, ShaderKeywordSet mask);
    // Some variant was offered and none failed.
    bool IsSupported() const { return m_AnyAdded && !m_AnyFailed; }
    // The best variant for the global active keywords; null when the set is empty.
    const SubProgram* SelectVariant();
    // Computes the shadow-keyword flag, then merges every variant's bindings into the target.
    void MergeChannelBindings(ChannelBindings& target);
    bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }

    int GetCount() const { return int(m_SubPrograms.size()); }
    const SubProgram& GetSubProgram(int index) const { return *m_SubPrograms[index]; }
    ShaderKeywordSet GetKeywordMask(int index) const { return m_KeywordMasks[index]; }
    int GetCachedIndex() const { return m_CachedIndex; }

    void AddRef() { ++m_RefCount; }
    // Deletes the set when the last reference goes.
    void Release();
    int GetRefCount() const { return m_RefCount; }

private:
    ~ProgramVariants() = default;

    std::vector<std::unique_ptr<SubProgram>> m_SubPrograms;
    std::vector<ShaderKeywordSet> m_KeywordMasks;
    ShaderKeywordSet m_CachedKeywords = 0;
    int m_CachedIndex = -1;
    int m_RefCount = 1;
    bool m_AnyAdded = false;
    bool m_AnyFailed = false;
    bool m_UsesShadowKeywords = false;
};

// The score of a variant compiled for mask under the active set: one point for each of its
// keywords that is on, minus sixteen for each that is off.
int ScoreProgramVariant(ShaderKeywordSet mask, ShaderKeywordSet active);
}
