/*
 * Turns a pass's description into device state: fog, programs, lighting, material, colour, blend,
 * depth and raster. Values that may be constants or properties are resolved against a property
 * sheet when they are used. IsSupported checks the pass against the device's abilities and creates
 * the fixed-function stages, which ApplyPass applies when no fragment program is bound, so it has
 * to succeed before such a pass is applied. ComputeChannels settles which mesh channels feed the
 * pass, and ApplyPass returns those bindings for the draw.
 */
#include "Runtime/Shaders/Pass.h"

#include <strings.h>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Tintwork
{
namespace
{
// Indexed by LightMode value, so the order must match the enum: FindLightMode returns the index as
// the mode, and "SHADOWCASTER" at index 8 is kLightModeShadowCaster.
const char* const kLightModeNames[kLightModeCount] = {"ALWAYS",      "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
                                                      "FORWARDADD",  "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR"};
int gGlobalFogMode = kFogDisabled;

FastPropertyName PropertyName(int index)
{
    FastPropertyName name;
    name.index = index;
    return name;
}

// These factors scale a colour by itself or by its complement: the source by source colour, or the
// destination by destination colour. IsSupported asks the device about that ability separately.
bool UsesBlendSquare(const BlendStateDesc& desc)
{
    return desc.srcBlend == kBlendSrcColor || desc.srcBlend == kBlendOneMinusSrcColor || desc.dstBlend == kBlendDstColor ||
           desc.dstBlend == kBlendOneMinusDstColor;
}
}

float EvaluateFloatVal(const FloatVal& value, const PropertySheet* props)
{
    return value.property == -1 ? value.value : GetFloatProperty(props, PropertyName(value.property));
}

Vector4f EvaluateVectorVal(const VectorVal& value, const PropertySheet* props)
{
    if (value.vectorProperty != -1)
        return GetVectorProperty(props, PropertyName(value.vectorProperty));
    return Vector4f(EvaluateFloatVal(value.components[0], props), EvaluateFloatVal(value.components[1], props),
                    EvaluateFloatVal(value.components[2], props), EvaluateFloatVal(value.components[3], props));
}

void EvaluateVectorVal(const VectorVal& value, const PropertySheet* props, float out[4])
{
    Vector4f v = EvaluateVectorVal(value, props);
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
    // Component 3 is alpha, so these five colours default to opaque; fogColor is not among them
    // and keeps its own defaults.
    for (VectorVal* v : {&color, &diffuse, &ambient, &specular, &emission})
        v->components[3].value = 1.0f;
    fogEnd.value = 1.0f;
    fogDensity.value = 1.0f;
}

Pass::~Pass()
{
    // The handle belongs to the device, so it can be given back only while one exists.
    if (fixedFunctionStages.IsValid() && IsGfxDevicePresent())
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
    // The default when there is no LIGHTMODE tag. A tag replaces it, and a tag with an unknown
    // name logs an error and falls back to ALWAYS even for a lit pass.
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
        // A copy, because the text is upper-cased in place for the case-sensitive find below. The
        // option name may stand anywhere in the tag's text.
        std::string text = GetShaderTagName(required);
        for (char& c : text)
        {
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        }
        if (text.find("SOFTVEGETATION") != std::string::npos)
            options |= kPassOptionSoftVegetation;
    }
    // Mode in the high half, options in the low 16 bits: SHADOWCASTER (8) with soft vegetation (1)
    // packs to 0x80001, which GetLightMode shifts back to 8. An option of 0x10000 or more would
    // spill into the mode.
    lightModeAndOptions = (mode << 16) | options;
    return mode;
}

void Pass::SetProgramSet(int slot, ProgramVariants* set, ChannelBindings& bindings)
{
    if (set == nullptr || slot < 0 || slot >= kProgramSlotCount)
        return;
    if (!set->IsSupported())
    {
        // The slot keeps whatever it held, but IsSupported refuses a normal pass once this flag is
        // set, and a later good set does not clear it.
        programFailed = true;
        return;
    }
    if (programs[slot] != nullptr)
        programs[slot]->Release();
    programs[slot] = set;
    set->AddRef();
    // This also computes the set's shadow-keyword flag, which UsesShadowKeywords reads; until then
    // the flag is false.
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

    // Without a fixed-function pipeline nothing can stand in for a missing program, so both are
    // required.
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
    // Stages are created once and reused by later calls, while the checks above run each time.
    if (fixedFunctionStages.IsValid())
        return true;
    // Nothing can run before a device exists.
    if (!IsGfxDevicePresent())
        return false;
    bool vertexColorOrLighting = lighting || programs[kVertexProgramSlot] != nullptr ||
                                 channelBindings.GetSourceForTarget(kVertexCompColor) != -1 || colorMaterial != 0;
    fixedFunctionStages = GetGfxDevice().CreateFixedFunctionStages(int(stages.size()), stages.empty() ? nullptr : stages.data(), props, vertexColorOrLighting, separateSpecular);
    return fixedFunctionStages.IsValid();
}

void Pass::ComputeChannels(const PropertySheet* props, ChannelBindings& target)
{
    // Defaults are added only while nothing is bound. Binding the vertex position makes the mask
    // non-zero, so a later call takes one of the other branches.
    if (channelBindings.GetTargetMask() == 0)
    {
        channelBindings.Bind(kShaderChannelVertex, kVertexCompVertex);
        if (lighting)
            channelBindings.Bind(kShaderChannelNormal, kVertexCompNormal);
        if (colorMaterial != 0)
            channelBindings.Bind(kShaderChannelColor, kVertexCompColor);
        for (size_t i = 0; i < stages.size(); ++i)
            BindTexCoordsForTexGen(props, stages[i].textureProperty, int(i));
        // Fragment programs without a vertex program read texture coordinates per texture parameter.
        if (const ProgramVariants* fragment = programs[kFragmentProgramSlot]; fragment != nullptr && programs[kVertexProgramSlot] == nullptr)
        {
            for (int p = 0; p < fragment->GetCount(); ++p)
            {
                const std::vector<ProgramParameterTable::TextureParam>& textures = fragment->GetSubProgram(p).GetParams().GetTextureParams();
                for (size_t j = 0; j < textures.size(); ++j)
                    BindTexCoordsForTexGen(props, textures[j].name.index, int(j));
            }
        }
    }
    else if (programs[kVertexProgramSlot] != nullptr)
        channelBindings.Unbind(kVertexCompTexCoord);
    else if (int source = channelBindings.GetSourceForTarget(kVertexCompTexCoord); source != -1)
    {
        // Spreads the generic texture-coordinate source over the numbered units, one per stage.
        // Only stages whose texture has texgen disabled take it: with three stages and a
        // reflective second one, units 0 and 2 are bound. A stage whose property has no TexEnv is
        // skipped, and stages past unit 7 are not reached.
        for (size_t i = 0; i < stages.size() && kVertexCompTexCoord0 + int(i) <= kVertexCompTexCoord7; ++i)
        {
            const TexEnv* texEnv = props != nullptr ? props->FindTexEnv(PropertyName(stages[i].textureProperty)) : nullptr;
            if (texEnv != nullptr && texEnv->texGen == kTexGenDisabled)
                channelBindings.Bind(source, kVertexCompTexCoord0 + int(i));
        }
        channelBindings.Unbind(kVertexCompTexCoord);
    }
    target.Merge(channelBindings);
}

void Pass::BindTexCoordsForTexGen(const PropertySheet* props, int textureProperty, int unit)
{
    int dimension = 0;
    // If the query leaves this at -1, the plain texture-coordinate binding below is used.
    int texGen = -1;
    QueryTexEnvDimension(props, PropertyName(textureProperty), dimension, texGen);
    if (texGen == kTexGenObject)
        return;
    if (texGen == kTexGenSphereMap || texGen == kTexGenCubeReflect || texGen == kTexGenCubeNormal)
        channelBindings.Bind(kShaderChannelNormal, kVertexCompNormal);
    else if (kVertexCompTexCoord0 + unit <= kVertexCompTexCoord7)
        channelBindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0 + unit);
}

void Pass::ApplyState(const PropertySheet* props)
{
    GfxDevice& device = GetGfxDevice();
    int mode = fogMode == -1 ? GetGlobalFogMode() : fogMode;
    if (mode != kFogDisabled)
    {
        GfxFogParams fog;
        fog.mode = mode;
        EvaluateVectorVal(fogColor, props, fog.color);
        fog.start = EvaluateFloatVal(fogStart, props);
        fog.end = EvaluateFloatVal(fogEnd, props);
        fog.density = EvaluateFloatVal(fogDensity, props);
        device.EnableFog(fog);
    }
    else
        device.DisableFog();

    // The variant is chosen anew on each apply from the global keywords; an empty slot or an empty
    // set yields null.
    const SubProgram* vertex = programs[kVertexProgramSlot] != nullptr ? programs[kVertexProgramSlot]->SelectVariant() : nullptr;
    const SubProgram* fragment = programs[kFragmentProgramSlot] != nullptr ? programs[kFragmentProgramSlot]->SelectVariant() : nullptr;
    device.SetShaders(vertex, fragment, props);

    device.SetFixedFunctionLighting(lighting, separateSpecular, colorMaterial);
    if (lighting || programs[kVertexProgramSlot] != nullptr)
    {
        float amb[4], dif[4], spe[4], emi[4];
        EvaluateVectorVal(ambient, props, amb);
        EvaluateVectorVal(diffuse, props, dif);
        EvaluateVectorVal(specular, props, spe);
        EvaluateVectorVal(emission, props, emi);
        device.SetMaterial(amb, dif, spe, emi, EvaluateFloatVal(shininess, props));
    }
    float col[4];
    EvaluateVectorVal(color, props, col);
    device.SetColor(col);
    device.SetBlendState(blendState, EvaluateFloatVal(alphaTestRef, props));
    device.SetDepthState(depthState);
    device.SetRasterState(rasterState);
}

const ChannelAssigns* Pass::ApplyPass(const PropertySheet* props)
{
    if (kind == kGrabPass)
    {
        // Not cached: property names are numbered anew after a shader-system restart.
        RenderTexture* texture = GrabPass::GetGrabTexture(grabTextureName);
        // A grab without a name of its own is published as _GrabTexture.
        GrabPass::SetupGrabTexture(texture, grabTextureName.IsValid() ? grabTextureName : FastPropertyName("_GrabTexture"));
        return nullptr;
    }
    ApplyState(props);
    // Has to follow ApplyState, whose SetShaders call decides what is bound. With no fragment
    // program the texture stages take over, through the handle that IsSupported created.
    if (!GetGfxDevice().IsProgramBound(kShaderFragment))
        GetGfxDevice().ApplyFixedFunctionStages(fixedFunctionStages, props);
    return &channelBindings;
}
}
