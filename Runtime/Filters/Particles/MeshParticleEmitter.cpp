/*
 * Starts particles on the surface of a mesh, using its first submesh. InitParticles checks the
 * mesh, prepares a SpawnContext once per call, then picks points in one of three ways: at
 * vertices, on triangles of a strip, or on triangles of a list. Each way draws the particle's
 * energy, hands a mesh-space point and normal to InitParticleAt, and grows the emitter's box.
 * Particles that could not be started are cut from the array on return.
 */
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"

#include <cmath>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(MeshParticleEmitter)
IMPLEMENT_OBJECT_SERIALIZE(MeshParticleEmitter)

struct MeshParticleEmitter::SpawnContext
{
    // Values that are the same for every particle of one InitParticles call, worked out once
    // before the loops.
    Vector3f baseVelocity;
    Matrix4x4f scale;   // the world scale matrix, applied to the point with its translation
    Matrix3x3f rotation;
    Matrix3x3f normalMatrix;
    float deltaTime;
    bool hasNormals;
};

namespace
{
bool IsDegenerate(const uint16_t* tri)
{
    return tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2];
}

Vector3f Interpolate(const Vector3f* values, const uint16_t* tri, const Vector3f& weights)
{
    // The blend of three unit normals is generally shorter than one, which is why InitParticleAt
    // normalizes it.
    return values[tri[0]] * weights.x + values[tri[1]] * weights.y + values[tri[2]] * weights.z;
}

bool IndicesInRange(const uint16_t* indices, uint32_t count, uint32_t vertexCount)
{
    // The triangle modes read positions and normals through these indices, so a single bad index
    // would read outside the arrays.
    for (uint32_t i = 0; i < count; i++)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

// The first strip triangle at or after k that repeats no index; indexCount when there is none.
uint32_t NextValidStripTriangle(const uint16_t* indices, uint32_t k, uint32_t indexCount)
{
    // A strip triangle is named by its last index, so k must be at least 2. In the strip 0 1 1 2
    // 3, a search from 2 skips (0, 1, 1) and (1, 1, 2) and returns 4 for (1, 2, 3).
    while (k < indexCount && IsDegenerate(indices + k - 2))
        k++;
    return k;
}
}

void MeshParticleEmitter::Reset()
{
    Super::Reset();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

void MeshParticleEmitter::InitParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                                        const Matrix3x3f& rotation, size_t first)
{
    // The index of the next particle to start. The guard below holds a reference to it, so every
    // return cuts the array to the particles finished by then.
    size_t next = first;
    // Whatever could not be started is dropped, so no particle holds undefined values.
    struct DropUnstarted
    {
        ParticleArray& particles;
        size_t& next;
        ~DropUnstarted() { particles.resize_uninitialized(next); }
    } dropUnstarted{particles, next};

    Mesh* mesh = m_Mesh.Resolve();
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0 || mesh->GetSubMesh(0).indexCount == 0)
        return;
    if (!mesh->GetUse16BitIndices())
    {
        ErrorString("Mesh particle emitter requires 16 bit index buffers. Please use a mesh with fewer vertices.");
        return;
    }
    const uint32_t vertexCount = mesh->GetVertexCount();
    const Vector3f* positions = mesh->GetVertices().data();
    // Normals are used only when there is one per vertex, because they are read with the same
    // indices as the positions.
    const bool hasNormals = mesh->GetNormals().size() == vertexCount && vertexCount != 0;
    const Vector3f* normals = hasNormals ? mesh->GetNormals().data() : nullptr;
    const SubMesh& subMesh = mesh->GetSubMesh(0);
    // Summed in 64 bits so that large values cannot wrap around and pass the size check; each
    // index takes two bytes.
    const uint64_t indexBytes = uint64_t(subMesh.firstByte) + uint64_t(subMesh.indexCount) * 2u;
    if (indexBytes > mesh->GetIndexBuffer().size())
        return;
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(mesh->GetSubMeshIndexPointer(0));
    const uint32_t indexCount = subMesh.indexCount;

    SpawnContext context;
    context.baseVelocity = baseVelocity;
    // The identity stays in place when there is no game object or transform, leaving the mesh
    // unscaled.
    context.scale.SetIdentity();
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetComponent<Transform>())
            transform->GetWorldScaleMatrix(context.scale);
    context.rotation = rotation;
    Matrix3x3f m = rotation;
    m.MultiplyInPlace(Matrix3x3f::FromMatrix4x4(context.scale));
    context.normalMatrix = m;
    // The inverse transpose keeps normals perpendicular under uneven scale. With x doubled, the
    // surface direction (1, -1, 0) becomes (2, -1, 0), and the normal (1, 1, 0) becomes (0.5, 1,
    // 0), still at right angles to it.
    context.normalMatrix.InvertTranspose();
    context.deltaTime = GetFrameDeltaTime();
    context.hasNormals = hasNormals;
    XorshiftRandom& rand = GetParticleRandom(kMeshEmitterRandom);
    const Vector3f noNormal = Vector3f::zero;

    // Systematic mode takes precedence: when it is on, the interpolation setting has no effect.
    if (m_Systematic || !m_InterpolateTriangles)
    {
        if (vertexCount == 0)
            return;
        for (; next < particles.size(); next++)
        {
            int32_t vertex;
            if (m_Systematic)
            {
                // The index lives on between calls, and the mesh may have fewer vertices by now,
                // so it is checked before each use.
                if (m_SystematicVertexIndex < 0 || uint32_t(m_SystematicVertexIndex) >= vertexCount)
                    m_SystematicVertexIndex = 0;
                vertex = m_SystematicVertexIndex;
                // With three vertices the order is 0, 1, 2, 0, and the next call carries on where
                // this one stopped.
                m_SystematicVertexIndex = uint32_t(vertex + 1) == vertexCount ? 0 : vertex + 1;
            }
            else
                vertex = RandomRangeInt(rand, 0, int32_t(vertexCount));
            InitParticleEnergy(rand, particles[next], context.deltaTime);
            InitParticleAt(particles[next], context, positions[vertex], hasNormals ? normals[vertex] : noNormal);
            m_PrivateInfo.aabb.Encapsulate(particles[next].position);
        }
        return;
    }

    // Checked once here for both triangle modes; the vertex modes above do not read the index
    // buffer.
    if (!IndicesInRange(indices, indexCount, vertexCount))
        return;
    if (subMesh.isTriStrip != 0)
    {
        // Without a single whole triangle the search below could not end.
        if (indexCount < 3 || NextValidStripTriangle(indices, 2, indexCount) == indexCount)
            return;
        for (; next < particles.size(); next++)
        {
            InitParticleEnergy(rand, particles[next], context.deltaTime);
            // Drawn from 2 upwards because k is the last corner of its triangle, and the two
            // indices before it must exist.
            uint32_t k = uint32_t(RandomRangeInt(rand, 2, int32_t(indexCount)));
            if (IsDegenerate(indices + k - 2))
            {
                // Walking forward favours the triangle that follows a run of degenerate ones, so
                // the walk is used only after a first draw has failed, and it starts from a new
                // draw.
                k = uint32_t(RandomRangeInt(rand, 2, int32_t(indexCount)));
                int redraws = 0;
                while (IsDegenerate(indices + k - 2))
                {
                    k = NextValidStripTriangle(indices, k, indexCount);
                    if (k < indexCount)
                        break;
                    // A strip whose whole triangles all lie before most draws: after a few
                    // redraws the walk starts at the beginning, where one is known to exist.
                    k = ++redraws < 16 ? uint32_t(RandomRangeInt(rand, 2, int32_t(indexCount))) : 2u;
                }
            }
            const uint16_t* tri = indices + k - 2;
            const Vector3f weights = RandomBarycentricCoord(rand);
            InitParticleAt(particles[next], context, Interpolate(positions, tri, weights),
                           hasNormals ? Interpolate(normals, tri, weights) : noNormal);
            m_PrivateInfo.aabb.Encapsulate(particles[next].position);
        }
        return;
    }

    // Leftover indices that do not make a whole triangle are ignored: 8 indices give 2 triangles.
    const uint32_t triangleCount = indexCount / 3;
    if (triangleCount == 0)
        return;
    for (; next < particles.size(); next++)
    {
        InitParticleEnergy(rand, particles[next], context.deltaTime);
        // The draw picks a triangle, and the factor of 3 leads to its first index.
        const uint16_t* tri = indices + 3 * RandomRangeInt(rand, 0, int32_t(triangleCount));
        const Vector3f weights = RandomBarycentricCoord(rand);
        InitParticleAt(particles[next], context, Interpolate(positions, tri, weights),
                       hasNormals ? Interpolate(normals, tri, weights) : noNormal);
        m_PrivateInfo.aabb.Encapsulate(particles[next].position);
    }
}

// Fills in everything but the energy. The point and normal arrive in mesh space and leave it here:
// the point is scaled and then rotated, while the normal goes through the normal matrix.
void MeshParticleEmitter::InitParticleAt(Particle& p, const SpawnContext& c, const Vector3f& point,
                                         const Vector3f& normal)
{
    // The energy is drawn by the caller, before the spawn point's own draws.
    XorshiftRandom& rand = GetParticleRandom(kMeshEmitterRandom);
    const Vector3f scaledPoint = c.scale.MultiplyPoint3(point);
    // Unit length makes the normal velocity range independent of scale and interpolation. Without
    // normals the vector is zero, so the normal velocity adds nothing.
    const Vector3f n = c.hasNormals ? NormalizeSafe(c.normalMatrix.MultiplyVector3(normal)) : Vector3f::zero;
    // Spreads the births over the frame: one draw sets how far the particle has already travelled,
    // and a separate one sets where on the emitter's path it began. Otherwise a fast emitter would
    // leave one clump per frame.
    p.position = m_PrevEmitterPosition + c.baseVelocity * RandomRangeFloat(rand, 0.0f, c.deltaTime);
    p.position += (m_EmitterPosition - m_PrevEmitterPosition) * Random01(rand);
    p.position += c.rotation.MultiplyVector3(scaledPoint);
    p.velocity = c.baseVelocity + n * RandomRangeFloat(rand, m_MinNormalVelocity, m_MaxNormalVelocity);
    // The cube root makes the random velocity uniform within a ball before rndVelocity stretches
    // it along each axis; without it, slow values near the centre would be too common.
    const Vector3f s = RandomUnitVector(rand) * std::pow(Random01(rand), 0.33333334f);
    p.velocity += c.rotation.MultiplyVector3(Scale(s, rndVelocity));
    p.rotation = rndRotation ? RandomRangeFloat(rand, 0.0f, 6.2831855f) : 0.0f;
    // The angular settings are in degrees and the particle stores radians, so 180 becomes about
    // 3.1416.
    p.angularVelocity =
        (angularVelocity + RandomRangeFloat(rand, -rndAngularVelocity, rndAngularVelocity)) / 360.0f * 2.0f * 3.1415927f;
    p.color = Color32(255, 255, 255, 255);
    p.size = RandomRangeFloat(rand, minSize, maxSize);
}
