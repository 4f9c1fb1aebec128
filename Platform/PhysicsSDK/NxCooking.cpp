/*
 * Turns triangle, convex and cloth mesh descriptions into binary streams. Each cook method first
 * checks the caller's strided arrays and copies them into packed ones, and writes only when
 * nothing more can be refused, so a rejected mesh leaves the stream untouched. Writing goes
 * through CookedWriter, which sums the bytes as they pass and closes with the checksum and an end
 * mark. Refusals return false and are reported to the output stream given to NxInitCooking, if
 * there is one.
 */
#include "Platform/PhysicsSDK/NxCooking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <LinearMath/btConvexHullComputer.h>

#include "Platform/PhysicsSDK/NxClothInternal.h"
#include "Platform/PhysicsSDK/NxInternal.h"

// The value carries over between calls, so adding 4 bytes and then 8 gives the same as adding the
// 12 at once. The order of the bytes counts.
void NxCookedFormat::Checksum::add(const void* data, size_t size)
{
    const NxU8* bytes = static_cast<const NxU8*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        m_Value ^= bytes[i];
        m_Value *= 16777619u;
    }
}

namespace
{
// Writes values into a stream and keeps the checksum of what it wrote.
class CookedWriter
{
public:
    explicit CookedWriter(NxStream& stream) : m_Stream(stream) {}

    void dword(NxU32 value) { buffer(&value, sizeof(value)); }
    void buffer(const void* data, size_t size)
    {
        m_Checksum.add(data, size);
        m_Stream.storeBuffer(data, static_cast<NxU32>(size));
    }
    // Call this once, after the last value. The checksum and the end mark go straight to the
    // stream, so a reader must sum everything before them and leave these two out.
    void finish()
    {
        const NxU32 checksum = m_Checksum.value();
        m_Stream.storeBuffer(&checksum, sizeof(checksum));
        const NxU32 end = NxCookedFormat::kEndMagic;
        m_Stream.storeBuffer(&end, sizeof(end));
    }

private:
    NxStream& m_Stream;
    NxCookedFormat::Checksum m_Checksum;
};

// Copies bytes instead of casting the pointer, since a caller's stride need not keep the elements
// aligned.
NxVec3 ReadPoint(const void* points, NxU32 stride, NxU32 i)
{
    NxReal v[3];
    std::memcpy(v, NxElementAt(points, stride, i), sizeof(v));
    return NxVec3(v[0], v[1], v[2]);
}

// Widens 16-bit indices, so that everything after this works with one index type.
void ReadTriangle(const void* triangles, NxU32 stride, bool sixteenBit, NxU32 i, NxU32 out[3])
{
    const NxU8* p = NxElementAt(triangles, stride, i);
    if (sixteenBit)
    {
        NxU16 v[3];
        std::memcpy(v, p, sizeof(v));
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
    }
    else
        std::memcpy(out, p, sizeof(NxU32) * 3);
}

class CookingLibrary : public NxCookingInterface
{
public:
    bool NxSetCookingParams(const NxCookingParams& params) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Params = params;
        return true;
    }
    const NxCookingParams& NxGetCookingParams() override { return m_Params; }
    bool NxPlatformMismatch() override { return false; }
    bool NxInitCooking(NxUserAllocator*, NxUserOutputStream* outputStream) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The pointer is borrowed, so the stream must live until NxCloseCooking clears it or
        // another call replaces it.
        m_Output = outputStream;
        return true;
    }
    void NxCloseCooking() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Output = nullptr;
    }
    bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) override;
    bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) override;
    bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream) override;

private:
    // Takes the mutex itself, so callers must not hold it. It is kept while reporting, so
    // reportError must not call back into a method that locks it.
    bool fail(const char* message, int line)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Output != nullptr)
            m_Output->reportError(NXE_INVALID_PARAMETER, message, __FILE__, line);
        return false;
    }

    std::mutex m_Mutex;
    NxCookingParams m_Params;
    NxUserOutputStream* m_Output = nullptr;
};

bool CookingLibrary::NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream)
{
    if (!desc.isValid())
        return fail("NxCookTriangleMesh: invalid triangle mesh description", __LINE__);
    if (desc.numTriangles == 0 || desc.numTriangles > NxCookedFormat::kMaxTriangles ||
        desc.numVertices > NxCookedFormat::kMaxTrianglePoints)
        return fail("NxCookTriangleMesh: the mesh has no triangles or is too large", __LINE__);

    std::vector<NxVec3> points(desc.numVertices);
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        points[i] = ReadPoint(desc.points, desc.pointStrideBytes, i);
        if (!points[i].isFinite())
            return fail("NxCookTriangleMesh: a point is not finite", __LINE__);
    }
    // Swapping two indices reverses the winding: (0, 1, 2) becomes (0, 2, 1), whose normal points
    // the other way.
    const bool flip = (desc.flags & NX_MF_FLIPNORMALS) != 0;
    std::vector<NxU32> triangles(size_t(desc.numTriangles) * 3);
    for (NxU32 i = 0; i < desc.numTriangles; ++i)
    {
        NxU32* t = &triangles[size_t(i) * 3];
        ReadTriangle(desc.triangles, desc.triangleStrideBytes, (desc.flags & NX_MF_16_BIT_INDICES) != 0, i, t);
        if (flip)
            std::swap(t[1], t[2]);
    }

    CookedWriter writer(stream);
    // The order of these writes is the format, and a reader must follow it. With 4-byte reals, 4
    // points and 4 triangles take 20 bytes of header, 48 of points, 48 of indices and 8 of
    // trailer, 124 in all.
    writer.dword(NxCookedFormat::kTriangleMeshMagic);
    writer.dword(NxCookedFormat::kVersion);
    writer.dword(0);
    writer.dword(desc.numVertices);
    writer.dword(desc.numTriangles);
    writer.buffer(points.data(), points.size() * sizeof(NxVec3));
    writer.buffer(triangles.data(), triangles.size() * sizeof(NxU32));
    writer.finish();
    return true;
}

// Bullet finds the hull; each face then gets an outward plane and a fan of triangles, whose summed
// volume exposes flat input. The stored points are the hull's own, so interior points are gone and
// the caller's numbering no longer applies.
bool CookingLibrary::NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream)
{
    if (!desc.isValid())
        return fail("NxCookConvexMesh: invalid convex mesh description", __LINE__);
    if (desc.numVertices < 4 || desc.numVertices > NxCookedFormat::kMaxTrianglePoints)
        return fail("NxCookConvexMesh: a convex hull needs 4 points or more", __LINE__);

    std::vector<NxReal> coordinates(size_t(desc.numVertices) * 3);
    NxBounds3 bounds;
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        const NxVec3 p = ReadPoint(desc.points, desc.pointStrideBytes, i);
        if (!p.isFinite())
            return fail("NxCookConvexMesh: a point is not finite", __LINE__);
        p.get(&coordinates[size_t(i) * 3]);
        bounds.include(p);
    }

    btConvexHullComputer hull;
    hull.compute(coordinates.data(), sizeof(NxReal) * 3, static_cast<int>(desc.numVertices), 0, 0);
    const int pointCount = hull.vertices.size();
    const int faceCount = hull.faces.size();
    // The simplest solid, a tetrahedron, has 4 points and 4 faces, so fewer of either encloses
    // nothing.
    if (pointCount < 4 || faceCount < 4 || NxU32(pointCount) > NxCookedFormat::kMaxConvexPoints ||
        NxU32(faceCount) > NxCookedFormat::kMaxConvexPolygons)
        return fail("NxCookConvexMesh: the points span no volume", __LINE__);

    std::vector<NxVec3> points(pointCount);
    NxVec3 centre;
    for (int i = 0; i < pointCount; ++i)
    {
        const btVector3& v = hull.vertices[i];
        points[i].set(v.x(), v.y(), v.z());
        centre += points[i];
    }
    // The mean of the corners of a convex solid lies inside it, which the facing test and the
    // volume sum below depend on.
    centre *= 1.0f / NxReal(pointCount);

    std::vector<NxReal> planes;
    std::vector<NxU32> triangles;
    planes.reserve(size_t(faceCount) * 4);
    double volume = 0;
    std::vector<NxU32> polygon;
    for (int f = 0; f < faceCount; ++f)
    {
        polygon.clear();
        // A face names one of its edges, and following the edges around gives its corners in
        // order. The size test ends a walk that fails to return to its start, as no face has more
        // corners than the hull.
        const btConvexHullComputer::Edge* start = &hull.edges[hull.faces[f]];
        const btConvexHullComputer::Edge* edge = start;
        do
        {
            polygon.push_back(static_cast<NxU32>(edge->getSourceVertex()));
            edge = edge->getNextEdgeOfFace();
        } while (edge != start && polygon.size() <= size_t(pointCount));
        if (polygon.size() < 3)
            return fail("NxCookConvexMesh: the points span no volume", __LINE__);

        // Newell's normal of the polygon, turned outwards.
        double n[3] = {0, 0, 0};
        double c[3] = {0, 0, 0};
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const NxVec3& a = points[polygon[i]];
            const NxVec3& b = points[polygon[(i + 1) % polygon.size()]];
            // Summing over the edges needs no choice of three corners, so corners in a line do no
            // harm. The length is twice the area: the square (0,0,0), (1,0,0), (1,1,0), (0,1,0)
            // gives (0, 0, 2).
            n[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
            n[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
            n[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
            c[0] += a.x;
            c[1] += a.y;
            c[2] += a.z;
        }
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Written as a negated test so that NaN is refused too.
        if (!(length > 0))
            return fail("NxCookConvexMesh: the points span no volume", __LINE__);
        for (double& x : n)
            x /= length;
        for (double& x : c)
            x /= double(polygon.size());
        double d = -(n[0] * c[0] + n[1] * c[1] + n[2] * c[2]);
        // The centre must lie on the negative side of each plane. For the top of a unit cube at z
        // = 1, the normal (0, 0, 1) with d = -1 gives 0.5 - 1 = -0.5 and stays; (0, 0, -1) with d
        // = 1 gives 0.5 and is turned.
        const bool inward = n[0] * centre.x + n[1] * centre.y + n[2] * centre.z + d > 0;
        if (inward)
        {
            for (double& x : n)
                x = -x;
            d = -d;
            // The corners turn with the normal, so the winding of the triangles agrees with the
            // plane.
            std::reverse(polygon.begin(), polygon.end());
        }
        planes.push_back(NxReal(n[0]));
        planes.push_back(NxReal(n[1]));
        planes.push_back(NxReal(n[2]));
        planes.push_back(NxReal(d));
        // A fan from the first corner works because the face is convex. A face of k corners gives
        // k - 2 triangles, so a square yields (0, 1, 2) and (0, 2, 3).
        for (size_t i = 1; i + 1 < polygon.size(); ++i)
        {
            triangles.push_back(polygon[0]);
            triangles.push_back(polygon[i]);
            triangles.push_back(polygon[i + 1]);
            // Volume of the tetrahedron of the triangle and the centre.
            const NxVec3 a = points[polygon[0]] - centre;
            const NxVec3 b = points[polygon[i]] - centre;
            const NxVec3 e = points[polygon[i + 1]] - centre;
            // Outward winding around an inner point makes the terms positive, so they add up
            // instead of cancelling. In a unit cube each of the 12 triangles adds 1/12, in total
            // 1.
            volume += (double(a.x) * (double(b.y) * e.z - double(b.z) * e.y) -
                       double(a.y) * (double(b.x) * e.z - double(b.z) * e.x) +
                       double(a.z) * (double(b.x) * e.y - double(b.y) * e.x)) / 6.0;
        }
    }
    NxVec3 size = bounds.max - bounds.min;
    const double scale = std::fmax(std::fmax(size.x, size.y), size.z);
    // The limit grows with the cube of the largest extent, so the unit of length does not matter:
    // at 10 units across, the volume must exceed 1e-6.
    if (!(volume > 1e-9 * scale * scale * scale))
        return fail("NxCookConvexMesh: the points span no volume", __LINE__);

    CookedWriter writer(stream);
    writer.dword(NxCookedFormat::kConvexMeshMagic);
    writer.dword(NxCookedFormat::kVersion);
    writer.dword(static_cast<NxU32>(points.size()));
    writer.dword(static_cast<NxU32>(faceCount));
    writer.dword(static_cast<NxU32>(triangles.size() / 3));
    writer.buffer(points.data(), points.size() * sizeof(NxVec3));
    writer.buffer(planes.data(), planes.size() * sizeof(NxReal));
    writer.buffer(triangles.data(), triangles.size() * sizeof(NxU32));
    writer.finish();
    return true;
}

bool CookingLibrary::NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream)
{
    if (!desc.isValid())
        return fail("NxCookClothMesh: invalid cloth mesh description", __LINE__);
    if (desc.numVertices > NxCookedCloth::kMaxPoints || desc.numTriangles > NxCookedCloth::kMaxTriangles)
        return fail("NxCookClothMesh: the mesh is too large", __LINE__);

    std::vector<NxVec3> points(desc.numVertices);
    NxBounds3 bounds;
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        points[i] = ReadPoint(desc.points, desc.pointStrideBytes, i);
        if (!points[i].isFinite())
            return fail("NxCookClothMesh: a point is not finite", __LINE__);
        bounds.include(points[i]);
    }
    // Stays empty when the caller gives no masses, which the header reports below. A mass of 0 is
    // accepted.
    std::vector<NxReal> masses;
    if (desc.vertexMasses != nullptr)
    {
        masses.resize(desc.numVertices);
        for (NxU32 i = 0; i < desc.numVertices; ++i)
        {
            std::memcpy(&masses[i], NxElementAt(desc.vertexMasses, desc.vertexMassStrideBytes, i), sizeof(NxReal));
            if (!std::isfinite(masses[i]) || masses[i] < 0)
                return fail("NxCookClothMesh: a vertex mass is not finite or negative", __LINE__);
        }
    }
    std::vector<NxU32> vertexFlags;
    if (desc.vertexFlags != nullptr)
    {
        vertexFlags.resize(desc.numVertices);
        for (NxU32 i = 0; i < desc.numVertices; ++i)
            std::memcpy(&vertexFlags[i], NxElementAt(desc.vertexFlags, desc.vertexFlagStrideBytes, i), sizeof(NxU32));
    }

    // Degenerate triangles are kept (the caller's index buffers stay as they are) but give the
    // cloth nothing; a mesh of nothing else is refused.
    const bool flip = (desc.flags & NX_MF_FLIPNORMALS) != 0;
    const NxVec3 size = bounds.max - bounds.min;
    const NxReal scale = std::max(std::max(size.x, size.y), size.z);
    // Relative to the size of the whole mesh, so a small cloth is not refused for its scale; at 10
    // units across it is 1e-10. It is compared with twice a triangle's area, the length of the
    // cross product.
    const NxReal minimumArea = 1e-12f * scale * scale;
    std::vector<NxU32> triangles(size_t(desc.numTriangles) * 3);
    bool anyProper = false;
    for (NxU32 i = 0; i < desc.numTriangles; ++i)
    {
        NxU32* t = &triangles[size_t(i) * 3];
        ReadTriangle(desc.triangles, desc.triangleStrideBytes, (desc.flags & NX_MF_16_BIT_INDICES) != 0, i, t);
        if (flip)
            std::swap(t[1], t[2]);
        const NxReal doubleArea = (points[t[1]] - points[t[0]]).cross(points[t[2]] - points[t[0]]).magnitude();
        anyProper = anyProper || (t[0] != t[1] && t[1] != t[2] && t[0] != t[2] && doubleArea > minimumArea);
    }
    if (!anyProper)
        return fail("NxCookClothMesh: every triangle is degenerate", __LINE__);

    CookedWriter writer(stream);
    writer.dword(NxCookedCloth::kMagic);
    writer.dword(NxCookedFormat::kVersion);
    // Index width and flipping are already worked into the triangles, so those flags are not
    // passed on.
    writer.dword(desc.flags & (NX_CLOTH_MESH_TEARABLE | NX_CLOTH_MESH_WELD_VERTICES));
    writer.dword(desc.numVertices);
    writer.dword(desc.numTriangles);
    // Tells a reader whether the array follows at all, since an absent one adds no bytes.
    writer.dword(masses.empty() ? 0 : 1);
    writer.dword(vertexFlags.empty() ? 0 : 1);
    writer.buffer(points.data(), points.size() * sizeof(NxVec3));
    writer.buffer(triangles.data(), triangles.size() * sizeof(NxU32));
    writer.buffer(masses.data(), masses.size() * sizeof(NxReal));
    writer.buffer(vertexFlags.data(), vertexFlags.size() * sizeof(NxU32));
    writer.finish();
    return true;
}
}

// Any version but the expected one gets null, so callers must check the result. Every other call
// returns the same object, so the parameters and output stream set by one caller apply to all.
NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion)
{
    static CookingLibrary library;
    return sdkVersion == NX_PHYSICS_SDK_VERSION ? &library : nullptr;
}
