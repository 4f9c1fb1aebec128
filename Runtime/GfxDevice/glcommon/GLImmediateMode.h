#pragma once
// Immediate mode of the OpenGL ES 1.1 and 2.0 devices, which have no begin/end: the vertices are
// collected in client memory and drawn as one list at the end (quads through an index list of
// kImmediateQuads quads). The devices differ in how they point GL at the list.
//
// Include the API's GL header (through its dispatch table) first.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GLState
{
// One collected vertex, as GL reads it from the list.
struct ImmediateVertex
{
    enum
    {
        kTexCoordPairs = 8
    };
    Vector3f position;
    Vector3f normal;
    uint8_t color[4];
    float texCoords[kTexCoordPairs][2];
};
static_assert(sizeof(ImmediateVertex) == 92);

// Whether the list must go out before the next vertex: past kImmediateSplitVertices, at a
// primitive boundary, so that quads stay within the index list.
inline bool ImmediateSplitDue(const std::vector<ImmediateVertex>& vertices, int primitive)
{
    const size_t count = vertices.size();
    const size_t primitiveSize = primitive == kPrimitiveTriangles ? 3 : 4;
    return count > size_t(kImmediateSplitVertices) && count % primitiveSize == 0;
}

// Adds the current vertex at the position; a long list goes out first.
inline void AddImmediateVertex(GfxDevice& device, std::vector<ImmediateVertex>& vertices, int primitive, ImmediateVertex& current, float x,
                               float y, float z)
{
    if (ImmediateSplitDue(vertices, primitive))
    {
        device.ImmediateEnd();
        device.ImmediateBegin(ImmediatePrimitive(primitive));
    }
    current.position = Vector3f(x, y, z);
    vertices.push_back(current);
}

inline void SetImmediateTexCoord(ImmediateVertex& vertex, int unit, float x, float y)
{
    if (unit < 0 || unit >= ImmediateVertex::kTexCoordPairs)
    {
        ErrorString("Invalid unit for texcoord");
        return;
    }
    vertex.texCoords[unit][0] = x;
    vertex.texCoords[unit][1] = y;
}

// Draws the n collected vertices, their arrays set up, and counts the draw; an unknown primitive
// draws nothing. Quads past the index list are left out.
template <class GL>
void DrawImmediateList(GL& gl, int primitive, int n, const std::vector<uint16_t>& quadIndices, GfxDevice& device)
{
    int primitives = 0;
    switch (primitive)
    {
    case kPrimitiveTriangles:
        gl.glDrawArrays(GL_TRIANGLES, 0, n);
        primitives = n / 3;
        break;
    case kPrimitiveTriangleStrip:
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, n);
        primitives = std::max(n - 2, 0);
        break;
    case kPrimitiveQuads:
    {
        const int quads = std::min(n / 4, kImmediateQuads);
        gl.glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, quadIndices.data());
        primitives = quads * 2;
        break;
    }
    case kPrimitiveLines:
        gl.glDrawArrays(GL_LINES, 0, n);
        primitives = n / 2;
        break;
    default: return;
    }
    if (device.IsFrameStatisticsEnabled())
        device.GetFrameStats().AddDrawCall(primitives, n);
}

// Reads the window's pixels (or the target's) as tightly packed RGBA bytes.
template <class GL>
bool ReadScreenRGBA(GL& gl, int left, int bottom, int width, int height, uint8_t* rgba32)
{
    if (rgba32 == nullptr || width <= 0 || height <= 0)
        return false;
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba32);
    return true;
}
}
