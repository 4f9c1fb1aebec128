#pragma once
// The run-time pass: one draw of an object with a fixed set of device states (blend, depth,
// raster, fixed-function lighting and material, fog), optional vertex and fragment program
// variant sets, fixed-function texture stages, tags and the vertex channels the mesh must supply.
// Passes are shared between sub-shaders (fallback copies, UsePass) by reference count.

#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderTags.h"

namespace Tintwork
{
class PropertySheet;
class ProgramVariants;

// A constant or a property, evaluated against a property sheet.
float EvaluateFloatVal(const FloatVal& value, const PropertySheet* props);
// The whole vector property when one is named, else each component.
Vector4f EvaluateVectorVal(const VectorVal& value, const PropertySheet* props);
void EvaluateVectorVal(const VectorVal& value, const PropertySheet* props, float out[4]);

enum LightMode
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
    kLightModePrePassBase = 6,
    kLightModePrePassFinal = 7,
    kLightModeShadowCaster = 8,
    kLightModeShadowCollector = 9,
    kLightModeCount = 10
};
// "ALWAYS" ... "SHADOWCOLLECTOR".
const char* GetLightModeName(int mode);
// The mode whose name equals the text without regard to case, or -1.
int FindLightMode(const std::string& text);

enum
{
    kPassOptionSoftVegetation = 1
};

// The fog mode that passes with fog mode -1 use (the render settings' mode).
int GetGlobalFogMode();
void SetGlobalFogMode(int mode);

enum
{
    kProgramSlotCount = 3,
    kVertexProgramSlot = 1,
    kFragmentProgramSlot = 2,
};

class Pass
{
public:
    enum Kind
    {
        kNormalPass = 0,
        kGrabPass = 2
    };

    explicit Pass(int kind);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void AddRef() { ++refCount; }
    // Destroys the pass when the last reference goes.
    void Release();

    // Sets lightModeAndOptions from the LIGHTMODE and REQUIREOPTIONS tags; returns the light mode.
    int ComputeLightMode();
    int GetLightMode() const { return lightModeAndOptions >> 16; }
    int GetRequiredOptions() const { return lightModeAndOptions & 0xFFFF; }

    // A null set does nothing; a set that can run is kept (one more reference) and its programs'
    // bindings merged into bindings; one that cannot marks the pass failed.
    void SetProgramSet(int slot, ProgramVariants* set, ChannelBindings& bindings);
    ProgramVariants* GetProgramSet(int slot) const { return programs[slot]; }
    bool UsesShadowKeywords() const;

    bool IsSupported(const PropertySheet* props);
    // Fills the pass's own bindings with the fixed-function defaults when nothing is bound yet,
    // then merges them into target.
    void ComputeChannels(const PropertySheet* props, ChannelBindings& target);
    // Sets the pass up on the device; the channels to draw with, or null when nothing is to be
    // drawn (grab passes).
    const ChannelAssigns* ApplyPass(const PropertySheet* props);

    DeviceBlendState* blendState = nullptr;
    DeviceDepthState* depthState = nullptr;
    DeviceRasterState* rasterState = nullptr;
    FloatVal alphaTestRef;
    FloatVal shininess;
    bool lighting = false;
    bool alphaToCoverage = false;
    VectorVal color;
    VectorVal diffuse;
    VectorVal ambient;
    VectorVal specular;
    VectorVal emission;
    bool separateSpecular = false;
    FloatVal fogStart;
    FloatVal fogEnd;
    FloatVal fogDensity;
    VectorVal fogColor;
    int fogMode = 0; // -1: the global fog mode
    int colorMaterial = 0;
    ProgramVariants* programs[kProgramSlotCount] = {};
    bool programFailed = false;
    ChannelAssigns channelBindings;
    std::string name;
    int kind;
    std::vector<TextureStage> stages; // the fixed-function texture stages
    FixedFunctionStagesHandle fixedFunctionStages;
    int refCount = 1;
    int lightModeAndOptions = 0;
    TagMap tags;
    FastPropertyName grabTextureName;

private:
    ~Pass();
    void ApplyState(const PropertySheet* props);
    // The fixed-function coordinate binding for a texture read on a unit: none for object-linear
    // texgen, the normal for the reflection and sphere kinds, else texture coordinates.
    void BindTexCoordsForTexGen(const PropertySheet* props, int textureProperty, int unit);
};
}
