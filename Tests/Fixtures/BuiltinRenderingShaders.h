#pragma once
// The hidden shaders of the rendering paths, as the built-in resource file holds them: the
// screen-space shadow blur, the camera depth and depth-normals textures, the deferred path's
// lighting, shadow collection and depth-normals combine shaders (OpenGL programs), the halo shader
// and the copy of blits.
//
// Buffers the deferred shaders read and write:
//   normals buffer  rgb = world-space normal * 0.5 + 0.5, a = shininess (specular exponent a * 128,
//                   0 for none); written by the objects' pre-pass base passes.
//   light buffer    exp2(-light): rgb = diffuse light, a = specular term; lights blend
//                   multiplicatively into it, so its clear value (1, 1, 1, 1) means no light, and
//                   the final passes read light = -log2(buffer).
//   depth-normals   xy = camera-space normal (z towards the viewer), stereographically projected
//                   and scaled by 1 / 1.7777 into [0, 1]; zw = linear depth (0 at the camera, 1 at
//                   the far plane) as two 8-bit parts, decoded as z + w / 255.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"

struct BuiltinShaderText
{
    std::string name; // without ".shader"
    LocalIdentifierInFile pathID;
    std::string text;
};

const std::vector<BuiltinShaderText>& GetBuiltinRenderingShaders();
