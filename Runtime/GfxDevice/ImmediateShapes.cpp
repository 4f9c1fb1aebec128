#include "Runtime/GfxDevice/ImmediateShapes.h"

#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Ratio of a dodecahedron's corner radius to the radius of its inscribed sphere.
const float kDodecahedronCornerScale = 1.258408f;

// The dodecahedron's twenty unit corners, in four rings of five (index ring * 5 + i): z 0.795 and
// 0.188 at angles 72i degrees, z -0.188 and -0.795 at 36 + 72i degrees, measured in the x-y
// plane from +x towards +y.
struct DodecahedronCorners
{
    float v[20][3];

    DodecahedronCorners()
    {
        const float ringZ[4] = {0.795f, 0.188f, -0.188f, -0.795f};
        const float ringRadius[4] = {0.607f, 0.982f, 0.982f, 0.607f};
        const double ringAngle[4] = {0.0, 0.0, 36.0, 36.0};
        for (int ring = 0; ring < 4; ring++)
        {
            for (int i = 0; i < 5; i++)
            {
                const double radians = (ringAngle[ring] + 72.0 * i) * 3.14159265358979323846 / 180.0;
                float* corner = v[ring * 5 + i];
                corner[0] = ringRadius[ring] * float(std::cos(radians));
                corner[1] = ringRadius[ring] * float(std::sin(radians));
                corner[2] = ringZ[ring];
            }
        }
    }
};

// The twelve pentagons as corner indices, each ordered so that the cross product of its first
// two edges points outward.
const unsigned char kDodecahedronFaces[12][5] = {
    {0, 1, 2, 3, 4},      {19, 18, 17, 16, 15}, // top and bottom
    {5, 10, 6, 1, 0},     {6, 11, 7, 2, 1},     {7, 12, 8, 3, 2},     {8, 13, 9, 4, 3},     {9, 14, 5, 0, 4},
    {15, 16, 11, 6, 10},  {16, 17, 12, 7, 11},  {17, 18, 13, 8, 12},  {18, 19, 14, 9, 13},  {19, 15, 10, 5, 14},
};

void DrawCube(GfxDevice& device, float cx, float cy, float cz, float s)
{
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateNormal(0.0f, 0.0f, 0.0f);
    const float center[3] = {cx, cy, cz};
    for (int axis = 0; axis < 3; axis++)
    {
        // u and v follow the axis cyclically, so u x v is the +axis direction.
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        for (int side = -1; side <= 1; side += 2)
        {
            // Corners (-u,-v), (+u,-v), (+u,+v), (-u,+v) wind outward on the + side; the - side
            // takes them in reverse.
            static const float kU[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
            static const float kV[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
            for (int k = 0; k < 4; k++)
            {
                const int corner = side > 0 ? k : 3 - k;
                float p[3];
                p[axis] = center[axis] + float(side) * s;
                p[u] = center[u] + kU[corner] * s;
                p[v] = center[v] + kV[corner] * s;
                device.ImmediateVertex(p[0], p[1], p[2]);
            }
        }
    }
    device.ImmediateEnd();
}

void DrawSphere(GfxDevice& device, float cx, float cy, float cz, float s)
{
    static const DodecahedronCorners corners;
    const float r = s * kDodecahedronCornerScale;
    device.ImmediateBegin(kPrimitiveTriangles);
    device.ImmediateNormal(0.0f, 0.0f, 0.0f);
    for (const unsigned char* face : kDodecahedronFaces)
    {
        // Each pentagon as a fan of three triangles from its first corner.
        for (int t = 1; t <= 3; t++)
        {
            const int fan[3] = {face[0], face[t], face[t + 1]};
            for (int corner : fan)
            {
                const float* unit = corners.v[corner];
                device.ImmediateVertex(cx + r * unit[0], cy + r * unit[1], cz + r * unit[2]);
            }
        }
    }
    device.ImmediateEnd();
}
}

void DrawImmediateShape(float x, float y, float z, float size, int shape)
{
    if (shape != kImmediateShapeCube && shape != kImmediateShapeSphere)
    {
        ErrorString("Unknown ImmediateShape");
        return;
    }
    if (!IsGfxDevicePresent())
    {
        ErrorString("DrawImmediateShape: no graphics device");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    if (shape == kImmediateShapeCube)
        DrawCube(device, x, y, z, size);
    else
        DrawSphere(device, x, y, z, size);
}
