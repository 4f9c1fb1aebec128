#pragma once
// The scene's per-frame work that the player loop asks of the rendering pipeline: the end of the
// previous frame's visibility, the renderers queued since the last frame, and the release of the
// visible records. The window rectangle keeps the default service's handling.

// Installs the service (once; later calls do nothing); RemoveRenderingService puts the previous
// one back.
void InstallRenderingService();
void RemoveRenderingService();
