#pragma once
// Helpers for tests that fill run-time shader records by hand: tags, passes and sub-shaders.

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Tests/Shaders/ShaderTestSupport.h"

struct PassReleaser
{
    void operator()(Tintwork::Pass* pass) const { pass->Release(); }
};
// A test's own reference to a pass.
typedef std::unique_ptr<Tintwork::Pass, PassReleaser> PassRef;

inline void SetTag(Tintwork::TagMap& tags, const char* name, const char* value)
{
    tags[Tintwork::RegisterShaderTag(name)] = Tintwork::RegisterShaderTag(value);
}

// A pass tagged with the light mode (none when null).
inline Tintwork::Pass* NewPass(const char* lightMode)
{
    Tintwork::Pass* pass = new Tintwork::Pass(Tintwork::Pass::kNormalPass);
    if (lightMode != nullptr)
        SetTag(pass->tags, "LightMode", lightMode);
    return pass;
}

// Appends a sub-shader with one pass per light mode.
inline Tintwork::SubShader& AddSubShader(Tintwork::IntShader& shader, const std::vector<const char*>& lightModes)
{
    shader.subShaders.push_back(std::make_unique<Tintwork::SubShader>());
    Tintwork::SubShader& subShader = *shader.subShaders.back();
    for (const char* lightMode : lightModes)
    {
        PassRef pass(NewPass(lightMode));
        subShader.AddPass(pass.get());
    }
    return subShader;
}

// A device program of no back-end, usable or not as the test says, that keeps the values it was
// last applied with.
class TestGpuProgram : public GpuProgram
{
public:
    explicit TestGpuProgram(bool supported, GpuProgramType type = kGpuProgramVertex)
    {
        m_Type = type;
        m_NotSupported = !supported;
    }
    void ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet*) override
    {
        appliedValues.assign(values, values + params.GetValuesSize());
        ++applyCount;
    }

    std::vector<uint8_t> appliedValues;
    int applyCount = 0;
};

inline Tintwork::SubProgram* NewTestSubProgram(bool usable)
{
    return new Tintwork::SubProgram(new TestGpuProgram(usable));
}
