#pragma once
// The run-time form of one shader: its sub-shaders (best first, the fallback's copies after its
// own), the render queue, which sub-shader serves each pass type, tags, default property values,
// the fallback and the shaders it depends on.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Shaders/ShaderTags.h"

namespace Tintwork
{
class Pass;
class PropertySheet;

// Pass types: indices of IntShader::passTypeSubShader and bits of SubShader::passTypes.
enum PassType
{
    kPassTypeVertexLit = 0,
    kPassTypeVertexLitLightmapped = 1,
    kPassTypeForward = 2,
    kPassTypePrePass = 3,
    kPassTypeCount = 4
};

class SubShader
{
public:
    SubShader() = default;
    // Shares the other's passes; copies tags, channel union and LOD; every pass counts as usable.
    SubShader(const SubShader& other);
    SubShader& operator=(const SubShader&) = delete;
    ~SubShader();

    // Takes one reference to the pass; it counts as usable.
    void AddPass(Pass* pass);
    // Drops the passes that cannot run (keeping unsupported shadow passes, which only lose their
    // usable count); false when the sub-shader cannot run.
    bool IsSupported(const PropertySheet* props);
    // The union of the passes' channel bindings.
    void ComputeChannels(const PropertySheet* props);

    int GetPassCount() const { return int(passes.size()); }
    Pass* GetPass(int index) const { return passes[size_t(index)]; }

    std::vector<Pass*> passes;
    int usablePassCount = 0;
    TagMap tags;
    int lod = 0;
    int passTypes = 0;
    bool hasForwardAddPass = false;
    bool forwardAddUsesShadows = false;
    bool onlyShadowPassesLeft = false;
    ChannelBindings channelBindings;
};

// A render queue from its text ("Geometry", "Transparent-1", "Overlay+100"); false when undefined.
bool ParseRenderQueue(const std::string& text, int& outQueue);

class IntShader
{
public:
    IntShader();
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;
    // Takes over another's contents (the error shader is rebuilt in place this way).
    IntShader& operator=(IntShader&&) = default;
    ~IntShader();

    // Fallbacks and dependencies are found through the ScriptMapper (FindAndParseShader).
    // Appends copies of the fallback's sub-shaders; shaderName names the shader being built in
    // the message when the fallback is missing.
    void ResolveFallback(const std::string& shaderName);
    // Keeps the dependencies loaded, removes sub-shaders that cannot run and computes the channel
    // unions of the rest.
    void ResolveDependencies(const std::string& shaderName);
    // Pass types, passTypeSubShader, renderQueue and ignoreProjector from the sub-shaders.
    void UpdateCachedState();
    void SetMaxLOD(int lod);
    int GetMaxLOD() const { return maxLOD; }

    // The tag's value number in the first sub-shader only, or in the first sub-shader that has it.
    int GetTag(int tag, bool firstSubShaderOnly) const;
    // The first pass, over the sub-shaders and their passes in order, of that light mode.
    Pass* FindPassByLightMode(int lightMode) const;
    // The shader name of the first dependency of that name, or null.
    const std::string* GetDependencyShaderName(const std::string& dependency) const;
    // Usable passes of the first sub-shader.
    int GetPassCount() const { return subShaders.empty() ? 0 : subShaders[0]->usablePassCount; }
    int GetSubShaderCount() const { return int(subShaders.size()); }
    SubShader& GetSubShader(int index) const { return *subShaders[size_t(index)]; }
    int GetRenderQueue() const { return renderQueue; }
    bool GetIgnoreProjector() const { return ignoreProjector; }
    int GetSubShaderForPassType(int passType) const { return passTypeSubShader[passType]; }

    std::vector<std::unique_ptr<SubShader>> subShaders;
    int passTypeSubShader[kPassTypeCount];
    int renderQueue = 2000;
    int maxLOD = -1;
    bool ignoreProjector = false;
    std::unique_ptr<PropertySheet> defaultProperties;
    std::string fallbackName;
    std::vector<std::pair<std::string, std::string>> dependencies; // (dependency name, shader name)
    std::vector<InstanceID> dependentShaders;
};
}
