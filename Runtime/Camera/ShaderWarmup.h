#pragma once
// Shader.WarmupAllShaders: every loaded shader's passes are set up once for each of their keyword
// variants and a small triangle drawn with them, so that the driver compiles its programs before
// the first real frame needs them.

// Logs "Shader warmup: <shaders> shaders <combinations> combinations <seconds>s"; the device
// matrices and the global keyword set are as before. Nothing without a device or buffer space.
void WarmupAllShaders();
