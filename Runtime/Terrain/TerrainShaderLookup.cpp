#include "Runtime/Terrain/TerrainShaderLookup.h"

#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

Shader* FindTerrainShader(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(name) : nullptr;
}

bool ReportTerrainShaderProblem(Shader* shader, const char* name, const std::string& requester, InstanceID context)
{
    // The null device of batch mode draws nothing, so no draw would show the error colour.
    if (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() == kGfxDeviceNull)
        return false;
    const char* problem = "was not found in the game's shaders";
    if (shader != nullptr)
    {
        shader->EnsureParsed();
        if (shader->IsSupported())
            return false;
        problem = "cannot run on this graphics device";
    }
    ErrorStringObject(Format("Shader '%s' asked for by %s %s; it draws in the error colour", name, requester.c_str(), problem),
                      context);
    return true;
}

bool TerrainShaderDrawsWithoutVertexProgram(Shader* shader)
{
    if (shader == nullptr)
        return false;
    shader->EnsureParsed();
    const Tintwork::IntShader* form = shader->GetParsedForm();
    if (form == nullptr || form->GetSubShaderCount() == 0)
        return false;
    // Sub-shaders that cannot run were dropped at parsing: the first one left is the one drawing.
    const Tintwork::SubShader& subShader = form->GetSubShader(0);
    for (int i = 0; i < subShader.GetPassCount(); i++)
        if (subShader.GetPass(i)->GetProgramSet(Tintwork::kVertexProgramSlot) == nullptr)
            return true;
    return false;
}

std::string DescribeTerrainData(PPtr<TerrainData> data)
{
    const TerrainData* resolved = data.Resolve();
    return Format("terrain data '%s' (instance ID %d)", resolved != nullptr ? resolved->GetName() : "", int(data.GetInstanceID()));
}
