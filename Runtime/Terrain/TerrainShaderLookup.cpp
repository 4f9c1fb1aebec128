/*
 * Looks up terrain shaders by name and logs an error for those that are missing or unsupported,
 * with a text that identifies the terrain data concerned.
 */
#include "Runtime/Terrain/TerrainShaderLookup.h"

#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

Shader* FindTerrainShader(const char* name)
{
    // Without a script mapper the result is the same as for an unknown name: null.
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(name) : nullptr;
}

// Keeps no record of earlier reports, so a caller that asks again about the same shader logs
// again.
bool ReportTerrainShaderProblem(Shader* shader, const char* name, const std::string& requester, InstanceID context)
{
    // The null device of batch mode draws nothing, so no draw would show the error colour.
    if (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() == kGfxDeviceNull)
        return false;
    const char* problem = "was not found in the game's shaders";
    if (shader != nullptr)
    {
        // Parsing comes first, because support is judged on the parsed shader.
        shader->EnsureParsed();
        if (shader->IsSupported())
            return false;
        problem = "cannot run on this graphics device";
    }
    ErrorStringObject(Format("Shader '%s' asked for by %s %s; it draws in the error colour", name, requester.c_str(), problem),
                      context);
    return true;
}

std::string DescribeTerrainData(PPtr<TerrainData> data)
{
    const TerrainData* resolved = data.Resolve();
    // Data that does not resolve gets an empty name, and the instance ID still identifies it.
    return Format("terrain data '%s' (instance ID %d)", resolved != nullptr ? resolved->GetName() : "", int(data.GetInstanceID()));
}
