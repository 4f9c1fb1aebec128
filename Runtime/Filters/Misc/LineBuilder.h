#pragma once
// A polyline turned into a camera-facing ribbon: a triangle strip of two vertices per point whose
// width and colour change along the line. The line and trail renderers build their geometry with it;
// the particle renderer uses the side-vector step.

#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

struct LineVertex
{
    Vector3f position; // camera space
    Color32 color;
    Vector2f uv;
};
static_assert(sizeof(LineVertex) == 24, "line vertices are 24 bytes");

struct LineParameters
{
    LineVertex* outVertices = nullptr; // room for 2 vertices per point
    MinMaxAABB bounds;                 // grown to contain the world-space points
    const Color32* gradient = nullptr; // 5 colours at t = 0, 0.25, 0.5, 0.75, 1, or null
    Color32 startColor;
    Color32 endColor;
    Matrix4x4f cameraTransform;        // world to camera space
    float startWidth = 1.0f;
    float endWidth = 1.0f;

    // The line's style as stored: the widths, then the two colours.
    static const char* GetTypeString() { return "LineParameters"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(startWidth, "startWidth", 0x800);
        transfer.Transfer(endWidth, "endWidth", 0x800);
        transfer.Transfer(startColor, "m_StartColor", 0x800);
        transfer.Transfer(endColor, "m_EndColor", 0x800);
    }
};

// Writes 2 * count vertices; a line of fewer than two points writes nothing.
void BuildLineStrip(LineParameters& parameters, const Vector3f* points, int count);
// The 2D side vector of a camera-space segment direction at a camera-space position, halfWidth long.
Vector2f CalcLineSideVector(const Vector3f& direction, const Vector3f& position, float halfWidth);
