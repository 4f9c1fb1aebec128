#pragma once
// The shaders the terrain draws with, found by name in the game's shader list. A shader that is
// missing, or that cannot run on the graphics device, leaves its draws in the error colour: the
// lookups say so once, naming the shader and what asked for it.

#include <string>

#include "Runtime/BaseClasses/PPtr.h"

class Shader;
class TerrainData;

// The shader of that name in the game's shader list, or null.
Shader* FindTerrainShader(const char* name);

// Logs one error when the shader (found by the name) is missing or cannot run on the graphics
// device; requester says what asked for it, context is the object the error goes with. Nothing is
// reported without a drawing device. Returns whether an error was logged.
bool ReportTerrainShaderProblem(Shader* shader, const char* name, const std::string& requester, InstanceID context);

// "terrain data 'name' (instance ID id)": how the requesters name their terrain data.
std::string DescribeTerrainData(PPtr<TerrainData> data);
