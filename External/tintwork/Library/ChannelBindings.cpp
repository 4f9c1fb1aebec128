/*
 * Turns channel names into source numbers and keeps the table of which mesh channel feeds each
 * vertex input. The table is indexed by target, so one source can feed several targets, while
 * binding a target again replaces its source. Bind and Unbind update the masks and the default
 * flag along with the table, and Merge goes through Bind to get the same checks.
 */
#include "External/tintwork/Library/ChannelBindings.h"

namespace
{
const char* const kChannelNames[kShaderChannelCount] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
// The default target of each source; TANGENT feeds texture coordinate set 2.
const int kDefaultTargets[kShaderChannelCount] = {kVertexCompVertex, kVertexCompNormal, kVertexCompColor,
                                                  kVertexCompTexCoord0, kVertexCompTexCoord0 + 1,
                                                  kVertexCompTexCoord0 + 2};
}

// The whole name has to match: "TexCoord1" becomes "TEXCOORD1" and gives 4, while "TEXCOORD2"
// gives -1.
int GetShaderChannelFromName(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    for (int i = 0; i < kShaderChannelCount; ++i)
    {
        if (upper == kChannelNames[i])
            return i;
    }
    return -1;
}

const char* GetShaderChannelName(int channel)
{
    return channel >= 0 && channel < kShaderChannelCount ? kChannelNames[channel] : "";
}

int GetDefaultVertexComponentForChannel(int channel)
{
    return channel >= 0 && channel < kShaderChannelCount ? kDefaultTargets[channel] : kVertexCompNone;
}

namespace Tintwork
{
void ChannelBindings::Init()
{
    for (int& source : sourceForTarget)
        source = -1;
    targetMask = 0;
    sourceMask = 0;
    isDefault = true;
}

void ChannelBindings::Bind(int source, int target)
{
    if (source < 0 || source >= kShaderChannelCount || target < 0 || target >= kVertexCompCount)
        return;
    sourceForTarget[target] = source;
    targetMask |= 1u << target;
    sourceMask |= 1u << source;
    // Normal to target 3 keeps the flag, normal to target 5 clears it. Once cleared, no later Bind
    // sets it again; that takes UpdateIsDefault or Init.
    if (isDefault)
        isDefault = target == kDefaultTargets[source];
}

void ChannelBindings::Unbind(int target)
{
    if (target < 0 || target >= kVertexCompCount)
        return;
    targetMask &= ~(1u << target);
    sourceForTarget[target] = -1;
    // The target removed may have been the only one off its default, so the flag can become true
    // again.
    UpdateIsDefault();
}

void ChannelBindings::Merge(const ChannelBindings& other)
{
    for (int target = 0; target < kVertexCompCount; ++target)
    {
        if (other.sourceForTarget[target] >= 0)
            Bind(other.sourceForTarget[target], target);
    }
}

void ChannelBindings::UpdateIsDefault()
{
    // An empty table counts as default, and the loop stops at the first target that is off its
    // default.
    isDefault = true;
    for (int target = 0; target < kVertexCompCount && isDefault; ++target)
    {
        int source = sourceForTarget[target];
        if (source >= 0)
            isDefault = target == kDefaultTargets[source];
    }
}
}
