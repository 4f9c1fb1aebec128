#pragma once
// The mesh channel bits under short names, for the vertex layouts that the mesh tests write out.

#include <cstdint>

#include "Runtime/Filters/Mesh/Mesh.h"

constexpr uint32_t kPosition = Mesh::kChannelPosition, kNormal = Mesh::kChannelNormal, kColor = Mesh::kChannelColor,
                   kUV0 = Mesh::kChannelTexCoord0, kUV1 = Mesh::kChannelTexCoord1, kTangent = Mesh::kChannelTangent;
