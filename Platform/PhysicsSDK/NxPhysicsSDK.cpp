/*
 * Creates, owns and destroys what an SDK object hands out: scenes, meshes, height fields and CCD
 * skeletons. Cooked streams pass through CookedReader, which checks each element and the closing
 * checksum before a mesh is accepted; descriptions are checked with their own isValid. An object
 * enters its list only once it is complete, and that list is the proof of ownership the release
 * methods consult. Shared objects also carry a reference count, and release refuses while it is
 * not zero. Failures are sent to the user's output stream through report and answered with null or
 * false, or by leaving the object alone.
 */
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "Platform/PhysicsSDK/NxClothInternal.h"
#include "Platform/PhysicsSDK/NxInternal.h"

namespace
{
// Reads a cooked stream, keeping the checksum of what it read. The stream cannot tell how much it
// holds, and a refused read leaves its destination as it was: destinations are therefore filled
// with 0xFF bytes first, a value no valid field has (a NaN coordinate, an index or count above
// every limit), so a truncated stream fails the checks of the fields whatever its checksum says.
class CookedReader
{
public:
    // Keeps a reference, so the stream must outlive the reader.
    explicit CookedReader(const NxStream& stream) : m_Stream(stream) {}

    // The four bytes are taken in the machine's own order and enter the checksum like all other
    // data. Past the end of the stream the answer is 0xFFFFFFFF.
    NxU32 dword()
    {
        NxU32 value;
        buffer(&value, sizeof(value));
        return value;
    }
    // count elements, each passing valid, read in pieces of at most 1 MiB: the array grows only by
    // what the stream delivered, so a count the stream cannot hold allocates no more than a piece.
    template <class T, class Check>
    bool array(std::vector<T>& out, size_t count, Check valid)
    {
        // Whole elements only: for a 12-byte NxVec3 a piece is 1048576 / 12 = 87381 points.
        const size_t perPiece = (size_t(1) << 20) / sizeof(T);
        out.clear();
        // With a count of 200,000 points the pieces are 87381, 87381 and 25238. A count of 0 skips
        // the loop, reads nothing and succeeds, which createClothMesh relies on for absent arrays.
        while (out.size() < count)
        {
            const size_t start = out.size();
            out.resize(start + std::min(perPiece, count - start));
            buffer(&out[start], (out.size() - start) * sizeof(T));
            // Checking each piece before growing again is what stops a false count early: the
            // first piece past the stream's end still holds fill bytes and fails here, provided
            // the check refuses them.
            for (size_t i = start; i < out.size(); ++i)
                if (!valid(out[i]))
                    return false;
        }
        return true;
    }
    // The stored checksum and end marker match what was read.
    bool finish()
    {
        // Must be taken before the next read, because dword() adds the stored checksum itself to
        // the running one.
        const NxU32 expected = m_Checksum.value();
        const NxU32 stored = dword();
        const NxU32 end = dword();
        return stored == expected && end == NxCookedFormat::kEndMagic;
    }

private:
    void buffer(void* data, size_t size)
    {
        std::memset(data, 0xFF, size);
        // The narrowing cast loses nothing, as array() never asks for more than 1 MiB at once.
        m_Stream.readBuffer(data, static_cast<NxU32>(size));
        m_Checksum.add(data, size);
    }

    const NxStream& m_Stream;
    NxCookedFormat::Checksum m_Checksum;
};

bool IsFinitePoint(const NxVec3& p)
{
    return p.isFinite();
}

// Removes the first match and keeps the order of the rest. It only forgets the pointer; deleting
// the object is left to the caller.
template <class T>
bool EraseOne(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}
}

void NxPhysicsSDKDesc::setToDefault()
{
    hwPageSize = 65536;
    hwPageMaxCount = 256;
    hwConvexMax = 2048;
    cookerThreadMask = 0;
    flags = 0;
    gpuHeapSize = 32;
    meshCacheSize = 0xFFFFFFFF;
}

bool NxPhysicsSDKDesc::isValid() const
{
    // A power of two shares no bit with the number below it: 65536 & 65535 is 0, while 6 & 5 is 4
    // and is refused. Zero would pass that test, hence the separate check.
    return hwPageSize != 0 && (hwPageSize & (hwPageSize - 1)) == 0;
}

// The version is compared first, so a call wrong in both respects answers NXCE_WRONG_VERSION.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* errorCode)
{
    NxSDKCreateError error = NXCE_NO_ERROR;
    if (sdkVersion != NX_PHYSICS_SDK_VERSION)
        error = NXCE_WRONG_VERSION;
    else if (!desc.isValid())
        error = NXCE_DESCRIPTOR_INVALID;
    // Written on success too, so the caller can read it without setting it beforehand.
    if (errorCode != nullptr)
        *errorCode = error;
    if (error != NXCE_NO_ERROR)
    {
        // There is no SDK object yet to call report on, so the stream argument is used directly.
        if (outputStream != nullptr)
            outputStream->reportError(NXE_INVALID_PARAMETER,
                                      error == NXCE_WRONG_VERSION ? "NxCreatePhysicsSDK: wrong SDK version"
                                                                  : "NxCreatePhysicsSDK: invalid SDK description",
                                      __FILE__, __LINE__);
        return nullptr;
    }
    return new NxPhysicsSDK(allocator, outputStream, desc);
}

NxPhysicsSDK::NxPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* output, const NxPhysicsSDKDesc& desc)
    : m_Allocator(allocator), m_Output(output), m_Desc(desc)
{
    // Clears the whole table first, so indices without a named default read as 0 rather than as
    // garbage.
    std::fill(std::begin(m_Parameters), std::end(m_Parameters), 0.0f);
    m_Parameters[NX_SKIN_WIDTH] = 0.025f;
    m_Parameters[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    m_Parameters[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    m_Parameters[NX_BOUNCE_THRESHOLD] = -2.0f;
    m_Parameters[NX_DYN_FRICT_SCALING] = 1.0f;
    m_Parameters[NX_STA_FRICT_SCALING] = 1.0f;
    m_Parameters[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
    m_Parameters[NX_CCD_EPSILON] = 0.01f;
    m_Parameters[NX_IMPROVED_SPRING_SOLVER] = 1.0f;
}

NxPhysicsSDK::~NxPhysicsSDK()
{
    // Scenes go before the meshes because their shapes may still use them. releaseScene takes the
    // scene out of m_Scenes, which is what ends the loop. The deletes below do not consult
    // reference counts.
    while (!m_Scenes.empty())
        releaseScene(*m_Scenes.back());
    for (NxTriangleMesh* mesh : m_TriangleMeshes)
        delete mesh;
    for (NxConvexMesh* mesh : m_ConvexMeshes)
        delete mesh;
    for (NxClothMesh* mesh : m_ClothMeshes)
        delete mesh;
    for (NxHeightField* field : m_HeightFields)
        delete field;
    for (NxCCDSkeleton* skeleton : m_Skeletons)
        delete skeleton;
}

void NxPhysicsSDK::release()
{
    // The destructor is private, so this is how users end an SDK; the pointer and everything the
    // SDK still owned are dead afterwards.
    delete this;
}

void NxPhysicsSDK::report(NxErrorCode code, const char* message, const char* file, int line) const
{
    if (m_Output != nullptr)
        m_Output->reportError(code, message, file, line);
}

bool NxPhysicsSDK::setParameter(NxParameter parameter, NxReal value)
{
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and is refused
    // along with 99 and above.
    if (static_cast<NxU32>(parameter) >= NX_PARAMS_NUM_VALUES || !std::isfinite(value))
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::setParameter: unknown parameter or value not finite", __FILE__,
               __LINE__);
        return false;
    }
    m_Parameters[parameter] = value;
    return true;
}

NxReal NxPhysicsSDK::getParameter(NxParameter parameter) const
{
    // The 0 answered for an unknown index looks like a stored 0; only the report tells them apart.
    if (static_cast<NxU32>(parameter) >= NX_PARAMS_NUM_VALUES)
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::getParameter: unknown parameter", __FILE__, __LINE__);
        return 0;
    }
    return m_Parameters[parameter];
}

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc)
{
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: invalid scene description", __FILE__, __LINE__);
        return nullptr;
    }
    NxScene* scene = new NxScene(*this, desc);
    m_Scenes.push_back(scene);
    return scene;
}

void NxPhysicsSDK::releaseScene(NxScene& scene)
{
    // Only the address is compared, so a scene of another SDK is reported and left untouched. The
    // entry is gone before the delete, so getScene no longer offers the scene while its destructor
    // runs.
    if (!EraseOne(m_Scenes, &scene))
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseScene: not a scene of this SDK", __FILE__, __LINE__);
        return;
    }
    delete &scene;
}

// Reads in the order of the stream: five header words, points, triangles, checksum and end marker.
// Any change to this order has to match what cooking writes.
NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream)
{
    CookedReader reader(stream);
    const NxU32 magic = reader.dword();
    const NxU32 version = reader.dword();
    // The value is dropped, but the read is needed to reach the counts and to keep the checksum in
    // step.
    reader.dword(); // flags, none so far
    const NxU32 pointCount = reader.dword();
    const NxU32 triangleCount = reader.dword();
    // Refuses the header before anything is allocated. A stream that ends inside it yields counts
    // of 0xFFFFFFFF, which exceed the limits.
    if (magic != NxCookedFormat::kTriangleMeshMagic || version != NxCookedFormat::kVersion || pointCount == 0 ||
        triangleCount == 0 || pointCount > NxCookedFormat::kMaxTrianglePoints ||
        triangleCount > NxCookedFormat::kMaxTriangles)
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createTriangleMesh: the stream holds no cooked triangle mesh",
               __FILE__, __LINE__);
        return nullptr;
    }
    NxTriangleMesh* mesh = new NxTriangleMesh();
    // Bullet follows these indices into the point array when it builds its tree, so one at or
    // above pointCount would read outside it.
    const auto isIndex = [pointCount](NxU32 i) { return i < pointCount; };
    // The short circuit keeps the stream order and stops at the first failure; finish() makes
    // sense only after both arrays were read completely.
    if (!reader.array(mesh->m_Points, pointCount, IsFinitePoint) ||
        !reader.array(mesh->m_Triangles, size_t(triangleCount) * 3, isIndex) || !reader.finish())
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createTriangleMesh: the cooked stream is truncated or corrupt",
               __FILE__, __LINE__);
        // The mesh is not in m_TriangleMeshes yet, so a plain delete undoes everything.
        delete mesh;
        return nullptr;
    }
    for (const NxVec3& p : mesh->m_Points)
        mesh->m_Bounds.include(p);

    // Bullet keeps these pointers and does not copy the data. From here on m_Points and
    // m_Triangles must not be resized or reassigned while the shape exists.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(triangleCount);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->m_Triangles.data());
    part.m_triangleIndexStride = sizeof(NxU32) * 3;
    part.m_numVertices = static_cast<int>(pointCount);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->m_Points.data());
    part.m_vertexStride = sizeof(NxVec3);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    mesh->m_BulletArray = new btTriangleIndexVertexArray();
    mesh->m_BulletArray->addIndexedMesh(part, PHY_INTEGER);
    // Builds the bounding-volume tree at once, with quantized boxes, so the cost falls on
    // creation. It has to follow addIndexedMesh, since the constructor walks the triangles.
    mesh->m_BulletShape = new btBvhTriangleMeshShape(mesh->m_BulletArray, true, true);

    m_TriangleMeshes.push_back(mesh);
    return mesh;
}

void NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh)
{
    // Ownership is settled by address before any member is read, so a mesh this SDK does not list
    // is never dereferenced. The other mesh, field and skeleton releases keep the same order:
    // find, check the count, erase, delete.
    if (std::find(m_TriangleMeshes.begin(), m_TriangleMeshes.end(), &mesh) == m_TriangleMeshes.end())
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseTriangleMesh: not a mesh of this SDK", __FILE__, __LINE__);
        return;
    }
    if (mesh.m_ReferenceCount != 0)
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseTriangleMesh: the mesh is still used by shapes", __FILE__,
               __LINE__);
        return;
    }
    EraseOne(m_TriangleMeshes, &mesh);
    delete &mesh;
}

NxClothMesh* NxPhysicsSDK::createClothMesh(const NxStream& stream)
{
    CookedReader reader(stream);
    const NxU32 magic = reader.dword();
    const NxU32 version = reader.dword();
    const NxU32 flags = reader.dword();
    const NxU32 pointCount = reader.dword();
    const NxU32 triangleCount = reader.dword();
    const NxU32 hasMasses = reader.dword();
    const NxU32 hasFlags = reader.dword();
    // The two presence words must be exactly 0 or 1, which also turns away the 0xFFFFFFFF of a
    // stream that ended early.
    if (magic != NxCookedCloth::kMagic || version != NxCookedFormat::kVersion || pointCount == 0 ||
        triangleCount == 0 || pointCount > NxCookedCloth::kMaxPoints || triangleCount > NxCookedCloth::kMaxTriangles ||
        hasMasses > 1 || hasFlags > 1)
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createClothMesh: the stream holds no cooked cloth mesh", __FILE__,
               __LINE__);
        return nullptr;
    }
    NxClothMesh* mesh = new NxClothMesh();
    // Kept as read, with no check of the bits; only the checksum covers them.
    mesh->m_Flags = flags;
    const auto isIndex = [pointCount](NxU32 i) { return i < pointCount; };
    // A mass of 0 is accepted; negative, infinite and NaN values are not, so the 0xFF fill fails
    // here too.
    const auto isMass = [](NxReal m) { return std::isfinite(m) && m >= 0; };
    // Every bit pattern is a possible flag word, so damage in this array is noticed only by
    // finish().
    const auto any = [](NxU32) { return true; };
    // Masses and vertex flags come either one per point or not at all. An absent array takes
    // nothing from the stream and leaves its vector empty, so code using the mesh must test for
    // that before indexing by point.
    if (!reader.array(mesh->m_Points, pointCount, IsFinitePoint) ||
        !reader.array(mesh->m_Triangles, size_t(triangleCount) * 3, isIndex) ||
        !reader.array(mesh->m_Masses, hasMasses ? pointCount : 0, isMass) ||
        !reader.array(mesh->m_VertexFlags, hasFlags ? pointCount : 0, any) || !reader.finish())
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createClothMesh: the cooked stream is truncated or corrupt",
               __FILE__, __LINE__);
        delete mesh;
        return nullptr;
    }
    m_ClothMeshes.push_back(mesh);
    return mesh;
}

bool NxPhysicsSDK::hasClothMesh(const NxClothMesh* mesh) const
{
    // Compares pointers without following them, so null or a released mesh simply answers false.
    return std::find(m_ClothMeshes.begin(), m_ClothMeshes.end(), mesh) != m_ClothMeshes.end();
}

void NxPhysicsSDK::releaseClothMesh(NxClothMesh& mesh)
{
    if (std::find(m_ClothMeshes.begin(), m_ClothMeshes.end(), &mesh) == m_ClothMeshes.end())
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseClothMesh: not a mesh of this SDK", __FILE__, __LINE__);
        return;
    }
    if (mesh.m_ReferenceCount != 0)
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseClothMesh: the mesh is still used by cloths", __FILE__,
               __LINE__);
        return;
    }
    EraseOne(m_ClothMeshes, &mesh);
    delete &mesh;
}

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream)
{
    CookedReader reader(stream);
    const NxU32 magic = reader.dword();
    const NxU32 version = reader.dword();
    const NxU32 pointCount = reader.dword();
    const NxU32 polygonCount = reader.dword();
    const NxU32 triangleCount = reader.dword();
    // A tetrahedron is the smallest solid hull, with 4 points, 4 polygons and 4 triangles. The
    // upper bound on triangles follows from Euler's formula: a closed triangulated hull of V
    // points has 2V - 4 of them, so a cube's 8 points give 12.
    if (magic != NxCookedFormat::kConvexMeshMagic || version != NxCookedFormat::kVersion || pointCount < 4 ||
        polygonCount < 4 || triangleCount < 4 || pointCount > NxCookedFormat::kMaxConvexPoints ||
        polygonCount > NxCookedFormat::kMaxConvexPolygons || triangleCount > 2 * NxCookedFormat::kMaxConvexPoints)
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createConvexMesh: the stream holds no cooked convex mesh",
               __FILE__, __LINE__);
        return nullptr;
    }
    NxConvexMesh* mesh = new NxConvexMesh();
    // Each plane arrives as four floats, the normal and then d, and is split into the mesh's two
    // arrays only after the checksum has matched.
    std::vector<NxReal> planes;
    const auto isFinite = [](NxReal value) { return std::isfinite(value); };
    const auto isIndex = [pointCount](NxU32 i) { return i < pointCount; };
    bool valid = reader.array(mesh->m_Points, pointCount, IsFinitePoint) &&
                 reader.array(planes, size_t(polygonCount) * 4, isFinite) &&
                 reader.array(mesh->m_Triangles, size_t(triangleCount) * 3, isIndex) && reader.finish();
    // Starting from valid means a failed read never indexes into planes, which may then be shorter
    // than polygonCount * 4.
    for (NxU32 i = 0; valid && i < polygonCount; ++i)
    {
        const NxVec3 normal(&planes[size_t(i) * 4]);
        const NxReal d = planes[size_t(i) * 4 + 3];
        // The normal must have unit length within 0.001: 1.0005 passes and 1.01 does not. Finite
        // but huge components whose length overflows to infinity fail the same comparison.
        valid = normal.isFinite() && std::isfinite(d) && std::fabs(normal.magnitude() - 1.0f) < 1e-3f;
        // Both arrays grow together, so entry i of each belongs to polygon i. A bad plane is
        // pushed as well, but the mesh is then deleted below.
        mesh->m_PlaneNormals.push_back(normal);
        mesh->m_PlaneDistances.push_back(d);
    }
    if (!valid)
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createConvexMesh: the cooked stream is truncated or corrupt",
               __FILE__, __LINE__);
        delete mesh;
        return nullptr;
    }
    for (const NxVec3& p : mesh->m_Points)
        mesh->m_Bounds.include(p);
    m_ConvexMeshes.push_back(mesh);
    return mesh;
}

void NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh)
{
    if (std::find(m_ConvexMeshes.begin(), m_ConvexMeshes.end(), &mesh) == m_ConvexMeshes.end())
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseConvexMesh: not a mesh of this SDK", __FILE__, __LINE__);
        return;
    }
    if (mesh.m_ReferenceCount != 0)
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseConvexMesh: the mesh is still used by shapes", __FILE__,
               __LINE__);
        return;
    }
    EraseOne(m_ConvexMeshes, &mesh);
    delete &mesh;
}

NxHeightField* NxPhysicsSDK::createHeightField(const NxHeightFieldDesc& desc)
{
    // Checked before the allocation, so there is nothing to undo on failure.
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createHeightField: invalid height-field description", __FILE__,
               __LINE__);
        return nullptr;
    }
    NxHeightField* field = new NxHeightField(*this);
    field->loadFromDesc(desc);
    m_HeightFields.push_back(field);
    return field;
}

void NxPhysicsSDK::releaseHeightField(NxHeightField& field)
{
    if (std::find(m_HeightFields.begin(), m_HeightFields.end(), &field) == m_HeightFields.end())
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseHeightField: not a height field of this SDK", __FILE__,
               __LINE__);
        return;
    }
    if (field.getReferenceCount() != 0)
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseHeightField: the field is still used by shapes", __FILE__,
               __LINE__);
        return;
    }
    EraseOne(m_HeightFields, &field);
    delete &field;
}

NxCCDSkeleton* NxPhysicsSDK::createCCDSkeleton(const NxSimpleTriangleMesh& desc)
{
    // isValid is virtual: a caller passing an NxTriangleMeshDesc gets its stricter rule, which
    // also refuses material indices and height-field axes.
    if (!desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createCCDSkeleton: invalid triangle mesh", __FILE__, __LINE__);
        return nullptr;
    }
    NxCCDSkeleton* skeleton = new NxCCDSkeleton();
    // Points and triangles are copied, so the caller may free its arrays once this returns.
    skeleton->m_Points.resize(desc.numVertices);
    for (NxU32 i = 0; i < desc.numVertices; ++i)
    {
        NxReal v[3];
        // The stride may place points at any byte offset, so the floats are copied out rather than
        // read in place.
        std::memcpy(v, static_cast<const NxU8*>(desc.points) + size_t(desc.pointStrideBytes) * i, sizeof(v));
        skeleton->m_Points[i].set(v);
    }
    // isValid looks at strides and indices but not at coordinates, so NaN and infinity have to be
    // caught here.
    if (!std::all_of(skeleton->m_Points.begin(), skeleton->m_Points.end(), IsFinitePoint))
    {
        report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createCCDSkeleton: a point is not finite", __FILE__, __LINE__);
        delete skeleton;
        return nullptr;
    }
    const bool sixteenBit = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
    // The indices need no second range check, as isValid has compared each with numVertices.
    // 16-bit ones are widened, so getTriangles offers a single 32-bit format whatever the input
    // was.
    for (NxU32 i = 0; i < desc.numTriangles; ++i)
    {
        const NxU8* p = static_cast<const NxU8*>(desc.triangles) + size_t(desc.triangleStrideBytes) * i;
        for (int k = 0; k < 3; ++k)
        {
            NxU32 index;
            if (sixteenBit)
            {
                NxU16 v;
                std::memcpy(&v, p + k * 2, 2);
                index = v;
            }
            else
                std::memcpy(&index, p + k * 4, 4);
            skeleton->m_Triangles.push_back(index);
        }
    }
    // Listed only now that nothing can be refused any more, so getNbCCDSkeletons never counts a
    // rejected one.
    m_Skeletons.push_back(skeleton);
    return skeleton;
}

void NxPhysicsSDK::releaseCCDSkeleton(NxCCDSkeleton& skeleton)
{
    if (std::find(m_Skeletons.begin(), m_Skeletons.end(), &skeleton) == m_Skeletons.end())
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseCCDSkeleton: not a skeleton of this SDK", __FILE__, __LINE__);
        return;
    }
    // Shapes share the skeleton, so deleting it while the count is above 0 would leave them with a
    // dangling pointer.
    if (skeleton.m_ReferenceCount != 0)
    {
        report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseCCDSkeleton: the skeleton is still used by shapes", __FILE__,
               __LINE__);
        return;
    }
    EraseOne(m_Skeletons, &skeleton);
    delete &skeleton;
}
