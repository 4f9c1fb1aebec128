#pragma once
// The hidden shaders the terrain renderers find by name, as the built-in resource file holds them:
//   "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"  four layers weighted by "_Control"
//                                                       (r, g, b, a for "_Splat0" to "_Splat3"),
//                                                       each tiled by its "_SplatN_ST"
//   "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"    the same, added over the first pass
//   "Hidden/TerrainEngine/BillboardTree"                camera-facing tree quads from the imposter
//                                                       atlas
//   "Hidden/TerrainEngine/Details/Vertexlit"            detail meshes lit by their own normals
//   "Hidden/TerrainEngine/Details/WavingDoublePass"     detail meshes lit by the ground's normal,
//                                                       waving
//   "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"  camera-facing grass quads, waving
// The splat passes light the blended layers by the ambient (spherical harmonics) and the main
// directional light of the forward base pass. Layer slots without a texture add nothing, except
// "_Splat0" of the first pass, which is white: a terrain without layers is white.
//
// A billboard quad's four vertices all sit at the tree's position; the second texture coordinates
// hold the corner's offset along the capture camera's right and up axes, the first ones the atlas
// column and the half size whose sign marks the top or bottom edge. Quads beyond the billboard
// distance collapse; texels of alpha below one half are cut away.
//
// Details draw the detail atlas ("_MainTex") times their vertex colour, under the forward base
// pass's light, and fade out towards the detail distance: texels whose alpha times the fade falls
// below "_Cutoff" are cut in the opaque pass; the waving shaders blend those in a second pass over
// it. Waving bends a vertex by its colour's alpha (0 at a grass quad's roots, 1 at its top) along
// a wave set by "_WaveAndDistance" and tints it towards "_WavingTint" as it swings.

#include <vector>

#include "Tests/Fixtures/BuiltinRenderingShaders.h"

const std::vector<BuiltinShaderText>& GetBuiltinTerrainShaders();
