#pragma once
// The shader system as the engine's start-up, shutdown and device-reset code reach it (the
// ShaderService of the engine services): start and stop of the shader system with its error
// shader, the default shader, the current-shader state that the scene clean-up clears (grabbed
// textures, material sheets), and reloading every shader.

// Installs the shader library's engine service; RemoveShaderService puts the previous one back.
void InstallShaderService();
void RemoveShaderService();
