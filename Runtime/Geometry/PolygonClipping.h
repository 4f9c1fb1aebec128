#pragma once
// Convex polygon clipping for the shadow code: one polygon against a plane, lists of polygons
// against a plane with their projected bounds, and a frustum slice clipped to a box.
//
// Polygon lists are a flat array of vertices and a parallel array of 8-bit vertex counts, one
// per polygon, so a polygon has at most 255 vertices. All working storage is in fixed local
// buffers; input that would not fit them (or a clipped polygon of more than 255 vertices) is
// refused with a logged error and an empty result, never written past a buffer.

#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

enum
{
    kMaxPolygonVertices = 255,         // an 8-bit vertex count
    kClipVertexCapacity = 256,         // vertices of each working polygon list
    kClipPolygonCapacity = 128,        // polygons of each working polygon list
    kClipCapPointCapacity = 256,       // cap points per clipping plane
};

// Sutherland-Hodgman clip of one polygon against a plane, keeping the inside
// (dot(normal, v) + d >= 0). For each edge i -> i + 1 (wrapping): inside to inside emits the
// second vertex; inside to outside emits the crossing; outside to inside emits the crossing and
// then the second vertex; outside to outside emits nothing. Each crossing is also appended to
// capPoints at capCount (capCount grows; the caller resets it), giving the outline of the cut.
//
// capPoints may be null when the caller has no use for the cap points.
//
// Returns true when at least one vertex was emitted. Fewer than 3 input vertices give 0 and
// false. Refused with a logged error, giving 0, false and capCount as on entry: more than 255
// input vertices, more output vertices than min(outCapacity, 255), more cap points than
// capCapacity.
bool ClipPolygonAgainstPlane(int vertexCount, const Vector3f* vertices, const Plane& plane,
                             uint8_t& outVertexCount, Vector3f* outVertices, int outCapacity,
                             int& capCount, Vector3f* capPoints, int capCapacity);

// Clips each polygon against the plane, takes every remaining vertex through
// PerspectiveMultiplyPoint3(m) and grows bounds to contain it (bounds is not reset first).
// Finally min.x and min.y are raised to -1 and max.x and max.y lowered to 1 where they pass
// those limits; z is not clamped. A polygon whose clipped form would exceed 255 vertices
// refuses the whole call: logged, bounds unchanged.
void ClipPolygonsProjectedBounds(const Vector3f* vertices, const uint8_t* vertexCounts, int polygonCount,
                                 const Plane& plane, const Matrix4x4f& m, MinMaxAABB& bounds);

// Clips the hull of eight frustum corners (order of GetFrustumCorners) to the box, closing each
// cut with a cap polygon, and appends to points every remaining vertex followed, when the ray
// from it along -direction leaves the box, by that exit point. Nothing is appended when the
// hull lies outside the box, or (logged) when the clipped hull would not fit the working
// buffers.
void ClipFrustumToBoxPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& box,
                            dynamic_array<Vector3f>& points);
