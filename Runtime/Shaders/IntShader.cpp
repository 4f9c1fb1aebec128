/*
 * Reduces a shader's sub-shaders to those the device can draw and caches which one serves each
 * pass type. ResolveFallback appends copies of the fallback's sub-shaders, ResolveDependencies
 * drops the unsupported ones and computes channel bindings, and UpdateCachedState derives pass
 * types, render queue and projector flag from what remains. They build on each other in that
 * order, since each works on the list the previous one left. Sub-shader copies share their Pass
 * objects by reference count. SetMaxLOD repeats only the last step.
 */
#include "Runtime/Shaders/IntShader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Tintwork
{
namespace
{
// Names are upper case because ParseRenderQueue raises the text before comparing. None is the
// beginning of another, so at most one entry can match a text.
struct NamedQueue
{
    const char* name;
    int queue;
};
const NamedQueue kRenderQueues[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};

bool IsShadowLightMode(int lightMode)
{
    return lightMode == kLightModeShadowCaster || lightMode == kLightModeShadowCollector;
}

// The light mode named by the pass's LIGHTMODE tag, or -1 when it has none or an unknown one.
int TaggedLightMode(const Pass& pass)
{
    int value = FindTag(pass.tags, RegisterShaderTag("LIGHTMODE"));
    return value == -1 ? -1 : FindLightMode(GetShaderTagName(value));
}
}

// Accepts a queue name in any case, alone or followed by a signed offset: "Geometry+10" gives 2010
// and "Transparent-1" gives 2999. A bare number is refused. On failure outQueue keeps its value.
bool ParseRenderQueue(const std::string& text, int& outQueue)
{
    std::string upper = text;
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    for (const NamedQueue& named : kRenderQueues)
    {
        size_t length = strlen(named.name);
        if (upper.compare(0, length, named.name) != 0)
            continue;
        if (upper.size() == length)
        {
            outQueue = named.queue;
            return true;
        }
        const char* rest = upper.c_str() + length;
        char* end = nullptr;
        errno = 0;
        long offset = strtol(rest, &end, 10);
        // Text behind the name that does not start with a number, as in "Geometryx", is no match.
        if (end == rest)
            continue;
        // Offsets far outside the int range would overflow the queue: clamp them.
        if (offset > 1000000000L)
            offset = 1000000000L;
        if (offset < -1000000000L)
            offset = -1000000000L;
        outQueue = named.queue + int(offset);
        return true;
    }
    return false;
}

// --- SubShader -----------------------------------------------------------------------------------------

SubShader::SubShader(const SubShader& other)
    : passes(other.passes), usablePassCount(int(other.passes.size())), tags(other.tags), lod(other.lod), channelBindings(other.channelBindings)
{
    // The copy shares the passes, so it needs its own reference to each; the destructor gives it
    // back. usablePassCount starts again from the full list because IsSupported will subtract from
    // it for the copy too.
    for (Pass* pass : passes)
        pass->AddRef();
}

SubShader::~SubShader()
{
    for (Pass* pass : passes)
        pass->Release();
}

void SubShader::AddPass(Pass* pass)
{
    pass->AddRef();
    passes.push_back(pass);
    ++usablePassCount;
}

// Tests each pass and also edits the list, so run it once per sub-shader: a second run would
// subtract the unsupported shadow passes from usablePassCount again. False tells
// ResolveDependencies to remove the whole sub-shader.
bool SubShader::IsSupported(const PropertySheet* props)
{
    bool lostPass = false;
    for (size_t i = 0; i < passes.size();)
    {
        Pass* pass = passes[i];
        if (pass->IsSupported(props))
        {
            ++i;
            continue;
        }
        int lightMode = TaggedLightMode(*pass);
        // An unsupported shadow pass stays in the list and is only left out of the count.
        if (IsShadowLightMode(lightMode))
        {
            --usablePassCount;
            ++i;
            continue;
        }
        // With fixed function, one unsupported pass rejects the sub-shader, except a
        // kLightModeVertexLMRGBM pass, which is merely dropped.
        if (gGraphicsCaps.hasFixedFunction && lightMode != kLightModeVertexLMRGBM)
            return false;
        // The next pass moves into position i, so i is not advanced. The reference goes last, as
        // releasing it may destroy the pass.
        passes.erase(passes.begin() + std::ptrdiff_t(i));
        pass->Release();
        --usablePassCount;
        if (!gGraphicsCaps.hasFixedFunction)
            lostPass = true;
    }
    if (!lostPass)
        return true;
    if (passes.empty())
        return false;
    // After losing a pass on a device without fixed function, the sub-shader is kept only if
    // nothing but shadow passes remains.
    for (Pass* pass : passes)
    {
        if (!IsShadowLightMode(TaggedLightMode(*pass)))
            return false;
    }
    onlyShadowPassesLeft = true;
    return true;
}

// Starts from fresh bindings and hands the same set to every pass, so it must run after
// IsSupported has removed passes.
void SubShader::ComputeChannels(const PropertySheet* props)
{
    channelBindings.Init();
    for (Pass* pass : passes)
        pass->ComputeChannels(props, channelBindings);
}

// --- IntShader ----------------------------------------------------------------------------------------

IntShader::IntShader()
{
    // -1 means that no sub-shader serves the pass type.
    for (int& entry : passTypeSubShader)
        entry = -1;
}

IntShader::~IntShader()
{
    defaultProperties.reset();
    subShaders.clear();
    dependentShaders.clear();
}

void IntShader::ResolveFallback(const std::string& shaderName)
{
    if (fallbackName.empty())
        return;
    InstanceID fallbackID = 0;
    IntShader* fallback = FindAndParseShader(fallbackName, fallbackID);
    if (fallbackID == 0)
    {
        PrintLog("Shader '%s': fallback shader '%s' not found\n", shaderName.c_str(), fallbackName.c_str());
        return;
    }
    // A fallback that is being built (a fallback loop) or that failed to build adds no sub-shader.
    if (fallback != nullptr && fallback != this)
    {
        // Copies go behind the shader's own sub-shaders, and UpdateCachedState takes the first
        // match, so the fallback serves only what the own ones do not.
        for (const std::unique_ptr<SubShader>& subShader : fallback->subShaders)
            subShaders.push_back(std::make_unique<SubShader>(*subShader));
    }
    // Recorded even when the fallback contributed no sub-shader.
    dependentShaders.push_back(fallbackID);
}

void IntShader::ResolveDependencies(const std::string& shaderName)
{
    for (const std::pair<std::string, std::string>& dependency : dependencies)
    {
        InstanceID id = 0;
        FindAndParseShader(dependency.second, id);
        if (id != 0)
            dependentShaders.push_back(id);
        else
            PrintLog("Shader '%s': dependency '%s' shader '%s' not found\n", shaderName.c_str(), dependency.first.c_str(),
                     dependency.second.c_str());
    }
    // Runs backwards so that erasing an entry does not shift those still to be tested.
    for (size_t i = subShaders.size(); i-- > 0;)
    {
        if (!subShaders[i]->IsSupported(defaultProperties.get()))
            subShaders.erase(subShaders.begin() + std::ptrdiff_t(i));
    }
    for (const std::unique_ptr<SubShader>& subShader : subShaders)
        subShader->ComputeChannels(defaultProperties.get());
}

// Needs the final sub-shader list. The global LOD limit is read only during this call, so a later
// change to it has no effect until the next run.
void IntShader::UpdateCachedState()
{
    for (const std::unique_ptr<SubShader>& subShader : subShaders)
    {
        int types = 0;
        bool anyAlways = false;
        subShader->hasForwardAddPass = false;
        subShader->forwardAddUsesShadows = false;
        for (Pass* pass : subShader->passes)
        {
            switch (pass->ComputeLightMode())
            {
            case kLightModeVertex: types |= 1; break;
            case kLightModeVertexLM:
            case kLightModeVertexLMRGBM: types |= 2; break;
            case kLightModeForwardBase: types |= 4; break;
            case kLightModePrePassBase:
            case kLightModePrePassFinal: types |= 8; break;
            case kLightModeForwardAdd:
                subShader->hasForwardAddPass = true;
                subShader->forwardAddUsesShadows |= pass->UsesShadowKeywords();
                break;
            case kLightModeAlways: anyAlways = true; break;
            default: break;
            }
        }
        // Passes marked "always" count only when no other pass set a type bit; the sub-shader then
        // serves both vertex-lit and forward rendering.
        if (types == 0 && anyAlways)
            types = (1 << kPassTypeVertexLit) | (1 << kPassTypeForward);
        subShader->passTypes = types;
    }

    const int effectiveLOD = maxLOD == -1 ? GetGlobalMaximumShaderLOD() : maxLOD;
    for (int t = 0; t < kPassTypeCount; ++t)
    {
        int found = -1;
        for (size_t i = 0; i < subShaders.size(); ++i)
        {
            // Bit t of passTypes stands for pass type t. The first sub-shader within the LOD limit
            // wins, so list order is priority.
            if (subShaders[i]->lod <= effectiveLOD && (subShaders[i]->passTypes & (1 << t)) != 0)
            {
                found = int(i);
                break;
            }
        }
        if (t != kPassTypeVertexLitLightmapped)
        {
            // A type is given up when an earlier type already uses a sub-shader of higher
            // priority: with an earlier type at 0, a match at 1 becomes -1, while a match at 0
            // stays. The lightmapped vertex-lit type is exempt.
            for (int earlier = 0; earlier < t; ++earlier)
            {
                if (passTypeSubShader[earlier] != -1 && passTypeSubShader[earlier] < found)
                    found = -1;
            }
        }
        passTypeSubShader[t] = found;
    }

    renderQueue = 2000;
    ignoreProjector = false;
    if (subShaders.empty())
        return;
    // Queue and projector flag come from the first sub-shader alone, even if the LOD limit
    // excludes it. A missing or unreadable queue leaves 2000.
    const TagMap& tags = subShaders[0]->tags;
    int queueValue = FindTag(tags, RegisterShaderTag("QUEUE"));
    if (queueValue != -1)
    {
        const std::string& text = GetShaderTagName(queueValue);
        int queue = 2000;
        if (ParseRenderQueue(text, queue))
            renderQueue = queue;
        else
            ErrorString("Undefined Queue: '" + text + "'");
    }
    int projectorValue = FindTag(tags, RegisterShaderTag("IGNOREPROJECTOR"));
    ignoreProjector = projectorValue != -1 && projectorValue == RegisterShaderTag("true");
}

// -1 returns to the global limit.
void IntShader::SetMaxLOD(int lod)
{
    if (lod == maxLOD)
        return;
    maxLOD = lod;
    UpdateCachedState();
}

// Returns the first value found in list order, or -1. With firstSubShaderOnly the search ends at
// the first sub-shader, even if it lacks the tag.
int IntShader::GetTag(int tag, bool firstSubShaderOnly) const
{
    for (const std::unique_ptr<SubShader>& subShader : subShaders)
    {
        int value = FindTag(subShader->tags, tag);
        if (value != -1 || firstSubShaderOnly)
            return value;
    }
    return -1;
}

// Compares the LIGHTMODE tag text without regard to case, so a pass without the tag is never
// found. No reference is added for the caller.
Pass* IntShader::FindPassByLightMode(int lightMode) const
{
    const char* name = GetLightModeName(lightMode);
    const int lightModeTag = RegisterShaderTag("LIGHTMODE");
    for (const std::unique_ptr<SubShader>& subShader : subShaders)
    {
        for (Pass* pass : subShader->passes)
        {
            int value = FindTag(pass->tags, lightModeTag);
            if (value != -1 && strcasecmp(GetShaderTagName(value).c_str(), name) == 0)
                return pass;
        }
    }
    return nullptr;
}

// The name must match exactly, and the first of several equal entries wins. The result points into
// the dependency list, so it must not outlive that entry.
const std::string* IntShader::GetDependencyShaderName(const std::string& dependency) const
{
    for (const std::pair<std::string, std::string>& entry : dependencies)
    {
        if (entry.first == dependency)
            return &entry.second;
    }
    return nullptr;
}
}
