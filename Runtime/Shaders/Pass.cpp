#include "Runtime/Shaders/Pass.h"

#include <strings.h>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Tintwork
{
namespace
{
const char* const kLightModeNames[kLightModeCount] = {"ALWAYS",      "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
                                                      "FORWARDADD",  "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR"};
int gGlobalFogMode = kFogDisabled;

bool UsesBlendSquare(const BlendStateDesc& desc)
{
    return desc.srcBlend == kBlendSrcColor || desc.srcBlend == kBlendOneMinusSrcColor || desc.dstBlend == kBlendDstColor ||
           desc.dstBlend == kBlendOneMinusDstColor;
}
}

float FloatVal::Evaluate(const PropertySheet* props) const
{
    return name.index == -1 ? val : GetFloatProperty(props, name);
}

Vector4f VectorVal::Evaluate(const PropertySheet* props) const
{
    if (name.index != -1)
        return GetVectorProperty(props, name);
    return Vector4f(val[0].Evaluate(props), val[1].Evaluate(props), val[2].Evaluate(props), val[3].Evaluate(props));
}

void VectorVal::Evaluate(const PropertySheet* props, float out[4]) const
{
    Vector4f v = Evaluate(props);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}

const char* GetLightModeName(int mode)
{
    return mode >= 0 && mode < kLightModeCount ? kLightModeNames[mode] : "";
}

int FindLightMode(const std::string& text)
{
    for (int mode = 0; mode < kLightModeCount; ++mode)
    {
        if (strcasecmp(text.c_str(), kLightModeNames[mode]) == 0)
            return mode;
    }
    return -1;
}

int GetGlobalFogMode()
{
    return gGlobalFogMode;
}

void SetGlobalFogMode(int mode)
{
    gGlobalFogMode = mode;
}

Pass::Pass(int passKind) : kind(passKind)
{
    for (VectorVal* v : {&color, &diffuse, &ambient, &specular, &emission})
        v->val[3].val = 1.0f;
    fogEnd.val = 1.0f;
    fogDensity.val = 1.0f;
}

Pass::~Pass()
{
    if (fixedFunctionStages.IsValid())
        GetGfxDevice().DeleteFixedFunctionStages(fixedFunctionStages);
    for (ProgramVariants*& set : programs)
    {
        if (set != nullptr)
            set->Release();
        set = nullptr;
    }
}

void Pass::Release()
{
    if (--refCount == 0)
        delete this;
}

int Pass::ComputeLightMode()
{
    int mode = lighting ? kLightModeVertex : kLightModeAlways;
    int value = FindTag(tags, RegisterShaderTag("LIGHTMODE"));
    if (value != -1)
    {
        const std::string& text = GetShaderTagName(value);
        mode = FindLightMode(text);
        if (mode < 0)
        {
            ErrorString("Invalid lightMode: " + text);
            mode = kLightModeAlways;
        }
    }
    int options = 0;
    int required = FindTag(tags, RegisterShaderTag("REQUIREOPTIONS"));
    if (required != -1)
    {
        std::string text = GetShaderTagName(required);
        for (char& c : text)
        {
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        }
        if (text.find("SOFTVEGETATION") != std::string::npos)
            options |= kPassOptionSoftVegetation;
    }
    lightModeAndOptions = (mode << 16) | options;
    return mode;
}

void Pass::SetProgramSet(int slot, ProgramVariants* set, ChannelBindings& bindings)
{
    if (set == nullptr || slot < 0 || slot >= kProgramSlotCount)
        return;
    if (!set->IsSupported())
    {
        programFailed = true;
        return;
    }
    if (programs[slot] != nullptr)
        programs[slot]->Release();
    programs[slot] = set;
    set->AddRef();
    set->MergeChannelBindings(bindings);
}

bool Pass::UsesShadowKeywords() const
{
    for (ProgramVariants* set : programs)
    {
        if (set != nullptr && set->UsesShadowKeywords())
            return true;
    }
    return false;
}

bool Pass::IsSupported(const PropertySheet* props)
{
    if (kind == kGrabPass)
        return RenderTexture::IsEnabled() && (gGraphicsCaps.npotRT == 1 || gGraphicsCaps.npotRT == 2);

    if (!gGraphicsCaps.hasFixedFunction && (programs[kVertexProgramSlot] == nullptr || programs[kFragmentProgramSlot] == nullptr))
        return false;
    if (programFailed)
        return false;
    if (blendState != nullptr)
    {
        const BlendStateDesc& desc = blendState->sourceState;
        if (UsesBlendSquare(desc) && !gGraphicsCaps.hasBlendSquare)
            return false;
        if ((desc.srcBlendAlpha != desc.srcBlend || desc.dstBlendAlpha != desc.dstBlend) && !gGraphicsCaps.hasSeparateAlphaBlend)
            return false;
    }
    if (fixedFunctionStages.IsValid())
        return true;
    bool vertexColorOrLighting = lighting || programs[kVertexProgramSlot] != nullptr ||
                                 channelBindings.GetSourceForTarget(kVertexCompColor) != -1 || colorMaterial != 0;
    fixedFunctionStages = GetGfxDevice().CreateFixedFunctionStages(stageCount, stages, props, vertexColorOrLighting, separateSpecular);
    return fixedFunctionStages.IsValid();
}

void Pass::ComputeChannels(const PropertySheet* props, ChannelBindings& target)
{
    (void)props;
    if (channelBindings.GetTargetMask() == 0)
    {
        channelBindings.Bind(kShaderChannelVertex, kVertexCompVertex);
        if (lighting)
            channelBindings.Bind(kShaderChannelNormal, kVertexCompNormal);
        if (colorMaterial != 0)
            channelBindings.Bind(kShaderChannelColor, kVertexCompColor);
        // Texture-stage texgen bindings come with the parsed texture stage records.
    }
    else if (programs[kVertexProgramSlot] != nullptr)
        channelBindings.Unbind(kVertexCompTexCoord);
    target.Merge(channelBindings);
}

void Pass::ApplyState(const PropertySheet* props)
{
    GfxDevice& device = GetGfxDevice();
    int mode = fogMode == -1 ? GetGlobalFogMode() : fogMode;
    if (mode != kFogDisabled)
    {
        GfxFogParams fog;
        fog.mode = mode;
        fogColor.Evaluate(props, fog.color);
        fog.start = fogStart.Evaluate(props);
        fog.end = fogEnd.Evaluate(props);
        fog.density = fogDensity.Evaluate(props);
        device.EnableFog(fog);
    }
    else
        device.DisableFog();

    const SubProgram* vertex = programs[kVertexProgramSlot] != nullptr ? programs[kVertexProgramSlot]->SelectVariant() : nullptr;
    const SubProgram* fragment = programs[kFragmentProgramSlot] != nullptr ? programs[kFragmentProgramSlot]->SelectVariant() : nullptr;
    device.SetShaders(vertex, fragment, props);

    device.SetFixedFunctionLighting(lighting, separateSpecular, colorMaterial);
    if (lighting || programs[kVertexProgramSlot] != nullptr)
    {
        float amb[4], dif[4], spe[4], emi[4];
        ambient.Evaluate(props, amb);
        diffuse.Evaluate(props, dif);
        specular.Evaluate(props, spe);
        emission.Evaluate(props, emi);
        device.SetMaterial(amb, dif, spe, emi, shininess.Evaluate(props));
    }
    float col[4];
    color.Evaluate(props, col);
    device.SetColor(col);
    device.SetBlendState(blendState, alphaTestRef.Evaluate(props));
    device.SetDepthState(depthState);
    device.SetRasterState(rasterState);
}

const ChannelAssigns* Pass::ApplyPass(const PropertySheet* props)
{
    if (kind == kGrabPass)
    {
        // Grabbing the screen belongs to the grab pass support, which is not built yet.
        return nullptr;
    }
    ApplyState(props);
    if (!GetGfxDevice().IsProgramBound(kShaderFragment))
        GetGfxDevice().ApplyFixedFunctionStages(fixedFunctionStages, props);
    return &channelBindings;
}
}
