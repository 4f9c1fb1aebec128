#pragma once
// Writes the engine's built-in resource file ("korvu default resources") with the objects that
// ready-made primitives use: the meshes "New-Sphere.fbx", "New-Capsule.fbx", "New-Cylinder.fbx",
// "Cube.fbx" and "New-Plane.fbx", the shader "Normal-Diffuse.shader" and the material
// "Default-Diffuse.mat", the GUI shaders, the hidden shaders of the rendering paths
// (BuiltinRenderingShaders.h) and of the terrain (BuiltinTerrainShaders.h), the game skin "GameSkin/GameSkin.guiskin" with its script "GUISkin"
// and its textures ("GameSkin/...") and the font "Arial.ttf" (dynamic, found among the installed
// fonts) with its material and texture, each at the path ID the built-in resource table gives it.
//
// Geometry (all centred on the origin, normals and one UV set):
//   sphere    radius 0.5
//   capsule   radius 0.5, height 2 along y (hemispherical ends)
//   cylinder  radius 0.5, height 2 along y, with caps
//   cube      side 1
//   plane     10 x 10 in the xz plane facing +y, 10 x 10 quads

#include <string>

#include "Runtime/BaseClasses/InstanceID.h"

class Mesh;

// The file's name as serialized files refer to it, and the path ID of its "Diffuse" shader.
inline constexpr const char* kBuiltinResourcesFileName = "Library/korvu default resources";
inline constexpr LocalIdentifierInFile kBuiltinDiffuseShaderPathID = 7;

// Fills the mesh with the primitive's geometry (type 0 sphere, 1 capsule, 2 cylinder, 3 cube,
// 4 plane) and names it after its built-in resource; false for another type.
bool BuildPrimitiveMesh(Mesh& mesh, int type);

// Writes the file at path (creating its folder); false, logged, when it cannot be written.
bool WriteBuiltinResources(const std::string& path);
