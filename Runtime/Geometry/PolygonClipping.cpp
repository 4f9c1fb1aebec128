/*
 * Clips convex polygons against planes through one shared routine, which hands back a reason for a
 * refusal and leaves the logging to its callers. One caller clips a single polygon, one folds the
 * projected remains of a polygon list into bounds, and one cuts a six-faced hull by the planes of
 * a box in turn. That last one moves the hull between two working lists, and the crossings made by
 * one plane become a polygon for the next plane to clip. Both list callers commit their results at
 * the end, so a refusal leaves their outputs unchanged.
 */
#include "Runtime/Geometry/PolygonClipping.h"

#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Empty and refused both yield no vertices, but only a refusal makes callers log and abandon the
// whole operation.
enum ClipResult
{
    kClipEmpty,
    kClipKept,
    kClipRefused,
};

// The clip itself, without logging; capPoints may be null to drop the cap points. Nothing is
// written past outCapacity or capCapacity; a refusal leaves outVertexCount 0 and capCount as
// it was.
ClipResult ClipPolygon(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outVertexCount,
                       Vector3f* outVertices, int outCapacity, int& capCount, Vector3f* capPoints,
                       int capCapacity, std::string* reason)
{
    outVertexCount = 0;
    if (vertexCount < 3)
        return kClipEmpty;
    if (vertexCount > kMaxPolygonVertices)
    {
        if (reason)
            *reason = Format("a polygon has %d vertices, more than %d", vertexCount, kMaxPolygonVertices);
        return kClipRefused;
    }
    // Capping at 255 even for a larger buffer keeps the later cast to an 8-bit count lossless. A
    // 255-vertex polygon with one vertex outside emits 253 + 1 + 2 = 256 vertices and is refused.
    const int outLimit = outCapacity < kMaxPolygonVertices ? outCapacity : kMaxPolygonVertices;
    int caps = capCount;
    if (capPoints != nullptr && (caps < 0 || caps > capCapacity))
    {
        if (reason)
            *reason = Format("cap count %d outside the cap list of %d points", caps, capCapacity);
        return kClipRefused;
    }

    int emitted = 0;
    bool outputFull = false;
    bool capsFull = false;
    // An exactly full output is still accepted; the flag is raised only by a vertex that finds no
    // room.
    auto emit = [&](const Vector3f& v) {
        if (emitted >= outLimit)
        {
            outputFull = true;
            return;
        }
        outVertices[emitted++] = v;
    };
    // A crossing belongs to both the clipped polygon and the cut, so the vertex count includes it
    // whether or not cap points are collected.
    auto emitCrossing = [&](const Vector3f& v) {
        emit(v);
        if (capPoints == nullptr)
            return;
        if (caps >= capCapacity)
        {
            capsFull = true;
            return;
        }
        capPoints[caps++] = v;
    };

    // Written as a negated comparison, so a vertex on the plane is inside, and so is one whose
    // distance is not-a-number.
    bool inside0 = !(plane.GetDistanceToPoint(vertices[0]) < 0.0f);
    for (int i = 0; i < vertexCount && !outputFull && !capsFull; ++i)
    {
        const Vector3f& v0 = vertices[i];
        const Vector3f& v1 = vertices[i + 1 == vertexCount ? 0 : i + 1];
        bool inside1 = !(plane.GetDistanceToPoint(v1) < 0.0f);
        Vector3f crossing;
        if (inside0 && inside1)
        {
            emit(v1);
        }
        else if (inside0)
        {
            if (IntersectSegmentPlane(v0, v1, plane, crossing))
                emitCrossing(crossing);
        }
        else if (inside1)
        {
            if (IntersectSegmentPlane(v0, v1, plane, crossing))
                emitCrossing(crossing);
            // The crossing has to come first to keep the winding. A triangle with one vertex
            // outside emits 1 + 1 + 2 = 4 vertices and two crossings.
            emit(v1);
        }
        inside0 = inside1;
    }

    if (outputFull)
    {
        if (reason)
            *reason = Format("the clipped polygon does not fit %d vertices", outLimit);
        return kClipRefused;
    }
    if (capsFull)
    {
        if (reason)
            *reason = Format("the cap points do not fit %d points", capCapacity);
        return kClipRefused;
    }
    outVertexCount = static_cast<uint8_t>(emitted);
    // Cap points may already have been written when a clip is refused, but they stay uncounted
    // because the caller's count advances only here.
    if (capPoints != nullptr)
        capCount = caps;
    return emitted != 0 ? kClipKept : kClipEmpty;
}

// A polygon list in fixed storage.
struct PolygonList
{
    // Polygons are packed back to back, so one starts at the sum of the counts before it, and
    // vertexCount must equal the sum of all the counts.
    Vector3f vertices[kClipVertexCapacity];
    uint8_t counts[kClipPolygonCapacity];
    int polygonCount = 0;
    int vertexCount = 0;

    void Clear()
    {
        polygonCount = 0;
        vertexCount = 0;
    }
    // Appends a polygon of n vertices; false when it does not fit.
    bool Append(const Vector3f* v, int n)
    {
        // Everything is checked before the first write, so a failed append leaves the list as it
        // was.
        if (n > kMaxPolygonVertices || polygonCount >= kClipPolygonCapacity || n > kClipVertexCapacity - vertexCount)
            return false;
        for (int i = 0; i < n; ++i)
            vertices[vertexCount + i] = v[i];
        counts[polygonCount++] = static_cast<uint8_t>(n);
        vertexCount += n;
        return true;
    }
};
} // namespace

bool ClipPolygonAgainstPlane(int vertexCount, const Vector3f* vertices, const Plane& plane,
                             uint8_t& outVertexCount, Vector3f* outVertices, int outCapacity,
                             int& capCount, Vector3f* capPoints, int capCapacity)
{
    std::string reason;
    ClipResult result = ClipPolygon(vertexCount, vertices, plane, outVertexCount, outVertices, outCapacity,
                                    capCount, capPoints, capCapacity, &reason);
    if (result == kClipRefused)
        ErrorStringMsg("Polygon clipping refused: %s", reason.c_str());
    return result == kClipKept;
}

void ClipPolygonsProjectedBounds(const Vector3f* vertices, const uint8_t* vertexCounts, int polygonCount,
                                 const Plane& plane, const Matrix4x4f& m, MinMaxAABB& bounds)
{
    // Each polygon is clipped and projected on its own, so the number of polygons is not bound
    // by the working buffer; the bounds are committed only when every polygon was accepted.
    MinMaxAABB grown = bounds;
    Vector3f clipped[kClipVertexCapacity];
    const Vector3f* polygon = vertices;
    for (int p = 0; p < polygonCount; ++p)
    {
        const int count = vertexCounts[p];
        uint8_t clippedCount = 0;
        int capCount = 0;
        std::string reason;
        if (ClipPolygon(count, polygon, plane, clippedCount, clipped, kClipVertexCapacity, capCount, nullptr, 0,
                        &reason) == kClipRefused)
        {
            ErrorStringMsg("Polygon clipping refused: %s", reason.c_str());
            return;
        }
        for (int i = 0; i < clippedCount; ++i)
        {
            Vector3f projected;
            m.PerspectiveMultiplyPoint3(clipped[i], projected);
            grown.Encapsulate(projected);
        }
        // The step is the source count, not the clipped one, and is taken even when nothing of the
        // polygon remains.
        polygon += count;
    }

    // This also runs when no polygon contributed, so the incoming bounds are clamped too: a min.x
    // of -1.7 becomes -1, while 0.2 stays.
    if (grown.m_Min.x < -1.0f)
        grown.m_Min.x = -1.0f;
    if (grown.m_Min.y < -1.0f)
        grown.m_Min.y = -1.0f;
    if (grown.m_Max.x > 1.0f)
        grown.m_Max.x = 1.0f;
    if (grown.m_Max.y > 1.0f)
        grown.m_Max.y = 1.0f;
    bounds = grown;
}

void ClipFrustumToBoxPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& box,
                            dynamic_array<Vector3f>& points)
{
    // The normals point into the box. With y from 2 to 5, a point at y = 3 has distances 3 - 2 = 1
    // and -3 + 5 = 2, inside both planes.
    const Plane boxPlanes[6] = {
        Plane(0.0f, 1.0f, 0.0f, -box.m_Min.y),  Plane(0.0f, -1.0f, 0.0f, box.m_Max.y),
        Plane(1.0f, 0.0f, 0.0f, -box.m_Min.x),  Plane(-1.0f, 0.0f, 0.0f, box.m_Max.x),
        Plane(0.0f, 0.0f, 1.0f, -box.m_Min.z),  Plane(0.0f, 0.0f, -1.0f, box.m_Max.z),
    };
    // The winding is consistent: two faces sharing an edge run along it in opposite directions, as
    // 0 to 1 in the first quad and 1 to 0 in the fifth.
    static const int kHullQuads[6][4] = {
        {0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2},
    };

    PolygonList buffers[2];
    Vector3f capPoints[kClipCapPointCapacity];
    PolygonList* current = &buffers[0];
    PolygonList* next = &buffers[1];
    for (const int(&quad)[4] : kHullQuads)
    {
        const Vector3f face[4] = {corners[quad[0]], corners[quad[1]], corners[quad[2]], corners[quad[3]]};
        // The six quads take 24 vertices, well within an empty list, so the result needs no check.
        current->Append(face, 4);
    }

    for (int planeIndex = 0; planeIndex < 6; ++planeIndex)
    {
        next->Clear();
        // The count restarts for each plane but runs on across the polygons, gathering the whole
        // cut. A plane through the four side faces collects 8 points, since neighbouring faces
        // both report the crossing on their shared edge.
        int capCount = 0;
        const Vector3f* polygon = current->vertices;
        for (int p = 0; p < current->polygonCount; ++p)
        {
            const int count = current->counts[p];
            // Clipped polygons are written straight into the next list without Append, so its
            // polygon limit has to be checked here.
            if (next->polygonCount >= kClipPolygonCapacity)
            {
                ErrorString("Frustum clipping refused: the clipped hull has too many polygons");
                return;
            }
            uint8_t clippedCount = 0;
            std::string reason;
            ClipResult result = ClipPolygon(count, polygon, boxPlanes[planeIndex], clippedCount,
                                            next->vertices + next->vertexCount,
                                            kClipVertexCapacity - next->vertexCount, capCount, capPoints,
                                            kClipCapPointCapacity, &reason);
            if (result == kClipRefused)
            {
                ErrorStringMsg("Frustum clipping refused: %s", reason.c_str());
                return;
            }
            if (result == kClipKept)
            {
                next->counts[next->polygonCount++] = clippedCount;
                next->vertexCount += clippedCount;
            }
            polygon += count;
        }
        if (next->polygonCount == 0)
            return;
        // The cut through the hull closes it as one more polygon, except after the last plane.
        if (planeIndex < 5 && capCount > 0 && !next->Append(capPoints, capCount))
        {
            ErrorString("Frustum clipping refused: the cap polygon does not fit the working buffers");
            return;
        }
        // Swapping pointers avoids copying the lists, and after the last plane current holds the
        // finished hull.
        PolygonList* swap = current;
        current = next;
        next = swap;
    }

    const Vector3f backward = -direction;
    // Each vertex adds at most two points, itself and its exit, so 24 vertices need room for up to
    // 48.
    points.reserve(points.size() + 2 * static_cast<size_t>(current->vertexCount));
    for (int i = 0; i < current->vertexCount; ++i)
    {
        const Vector3f& v = current->vertices[i];
        points.push_back(v);
        Vector3f exit;
        // Rounding can leave a vertex slightly outside the box, where the ray may miss; the vertex
        // is then kept without an exit point.
        if (IntersectRayMinMaxAABBFar(v, backward, box, exit))
            points.push_back(exit);
    }
}
