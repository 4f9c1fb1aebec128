#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/CPUInfo.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Meshes/MeshChannelTestSupport.h"

namespace
{
// Offsets of an interleaved vertex with the given channels, and the copy block between normal and
// tangent, as the skinned mesh renderer lays them out.
struct Layout
{
    int stride = 0, normalOffset = 0, tangentOffset = 0, copyOffset = 0, copyBytes = 0;
    bool normals = false, tangents = false;
    explicit Layout(int channels)
    {
        const int sizes[6] = {12, 12, 4, 8, 8, 16};
        for (int c = 0; c < 6; c++)
        {
            if (c == 1)
                normalOffset = stride;
            if (c == 5)
                tangentOffset = stride;
            if (channels & (1 << c))
                stride += sizes[c];
        }
        normals = (channels & kNormal) != 0;
        tangents = (channels & kTangent) != 0;
        copyOffset = normalOffset + (normals ? 12 : 0);
        copyBytes = stride - normalOffset - (normals ? 12 : 0) - (tangents ? 16 : 0);
    }
};

struct AlignedMatrices
{
    explicit AlignedMatrices(size_t count) : storage(count + 1) {}
    Matrix4x4f* data()
    {
        return reinterpret_cast<Matrix4x4f*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    }
    std::vector<Matrix4x4f> storage;
};

Matrix4x4f TRS(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
{
    Matrix4x4f m;
    m.SetTRS(t, q, s);
    return m;
}

enum class SkinPath
{
    Generic,
    SSE2,
    AVX2,
};

// The kernel sets this processor can run.
std::vector<SkinPath> KernelPaths()
{
    if (HasSkinAVX2Support())
        return {SkinPath::SSE2, SkinPath::AVX2};
    return {SkinPath::SSE2};
}

// Every path this processor can run, the generic loops first.
std::vector<SkinPath> AllPaths()
{
    std::vector<SkinPath> paths = KernelPaths();
    paths.insert(paths.begin(), SkinPath::Generic);
    return paths;
}

const char* PathName(SkinPath path)
{
    return path == SkinPath::Generic ? "generic" : path == SkinPath::SSE2 ? "SSE2" : "AVX2";
}

// A deformation set up from random data: bones, influences of the given count per vertex and an
// interleaved source in the layout, with a double-precision reference of the result.
struct SkinCase
{
    SkinCase(int bones, int channels, int vertexCount, int boneCount, uint32_t seed)
        : layout(channels), matrices(size_t(boneCount)), bonesPerVertex(bones), count(vertexCount)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int b = 0; b < boneCount; b++)
        {
            const Quaternionf q = QuaternionNormalizeSafe(Quaternionf(unit(random), unit(random), unit(random), unit(random) + 1.5f));
            matrices.data()[b] = TRS(Vector3f(unit(random) * 5, unit(random) * 5, unit(random) * 5), q,
                                     Vector3f(1.0f + 0.5f * unit(random), 1.0f + 0.5f * unit(random), 1.0f + 0.5f * unit(random)));
        }
        source.resize(size_t(layout.stride) * size_t(vertexCount));
        for (size_t i = 0; i < source.size() / 4; i++)
        {
            const float f = unit(random) * 3.0f;
            memcpy(source.data() + i * 4, &f, 4);
        }
        for (int v = 0; v < vertexCount; v++)
        {
            if (bones == 1)
                indices1.push_back(int32_t(random() % uint32_t(boneCount)));
            else if (bones == 2)
            {
                BoneInfluence2 in;
                const float w = (unit(random) + 1.0f) * 0.5f;
                in.weight[0] = w;
                in.weight[1] = 1.0f - w;
                in.boneIndex[0] = int32_t(random() % uint32_t(boneCount));
                in.boneIndex[1] = int32_t(random() % uint32_t(boneCount));
                influences2.push_back(in);
            }
            else
            {
                BoneInfluence in;
                float sum = 0;
                for (int k = 0; k < 4; k++)
                {
                    in.weight[k] = (unit(random) + 1.0f) * 0.5f;
                    sum += in.weight[k];
                    in.boneIndex[k] = int32_t(random() % uint32_t(boneCount));
                }
                for (int k = 0; k < 4; k++)
                    in.weight[k] /= sum;
                influences4.push_back(in);
            }
        }
        info.bonesPerVertex = bones;
        info.boneCount = boneCount;
        info.influences = bones == 1 ? static_cast<const void*>(indices1.data())
                          : bones == 2 ? static_cast<const void*>(influences2.data())
                                       : static_cast<const void*>(influences4.data());
        info.sourceVertices = source.data();
        info.sourceStride = info.destStride = layout.stride;
        info.normalOffset = layout.normalOffset;
        info.tangentOffset = layout.tangentOffset;
        info.copyOffset = layout.copyOffset;
        info.copyBytes = layout.copyBytes;
        info.hasNormals = layout.normals;
        info.hasTangents = layout.tangents;
        info.vertexCount = vertexCount;
        info.skinMatrices = matrices.data();
    }

    // Runs the deformation into a fresh destination filled with a marker byte.
    std::vector<uint8_t> Run(SkinPath path, AABB* bounds)
    {
        std::vector<uint8_t> dest(source.size(), 0xCD);
        info.destVertices = dest.data();
        info.outBounds = bounds;
        if (path == SkinPath::SSE2)
        {
            EXPECT_TRUE(SkinSSEKernels(info));
        }
        else if (path == SkinPath::AVX2)
        {
            EXPECT_TRUE(SkinAVX2Kernels(info));
        }
        else
            SkinGeneric(info);
        return dest;
    }

    // The blended 3x4 matrix of a vertex, in double precision.
    void Blend(int v, double m[12]) const
    {
        for (int i = 0; i < 12; i++)
            m[i] = 0;
        auto add = [&](int bone, double w) {
            const Matrix4x4f& s = const_cast<AlignedMatrices&>(matrices).data()[bone];
            for (int c = 0; c < 4; c++)
                for (int r = 0; r < 3; r++)
                    m[c * 3 + r] += w * double(s.Get(r, c));
        };
        if (bonesPerVertex == 1)
            add(indices1[size_t(v)], 1.0);
        else if (bonesPerVertex == 2)
            for (int k = 0; k < 2; k++)
                add(influences2[size_t(v)].boneIndex[k], influences2[size_t(v)].weight[k]);
        else
            for (int k = 0; k < 4; k++)
                add(influences4[size_t(v)].boneIndex[k], influences4[size_t(v)].weight[k]);
    }
    Vector3f Read(const std::vector<uint8_t>& bytes, int v, int offset) const
    {
        Vector3f r;
        memcpy(&r, bytes.data() + size_t(v) * size_t(layout.stride) + size_t(offset), 12);
        return r;
    }
    Vector3f ReferencePosition(int v) const
    {
        double m[12];
        Blend(v, m);
        const Vector3f p = Read(source, v, 0);
        return Vector3f(float(m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9]), float(m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10]),
                        float(m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]));
    }
    Vector3f ReferenceDirection(int v, int offset) const
    {
        double m[12];
        Blend(v, m);
        const Vector3f d = Read(source, v, offset);
        const double x = m[0] * d.x + m[3] * d.y + m[6] * d.z, y = m[1] * d.x + m[4] * d.y + m[7] * d.z,
                     z = m[2] * d.x + m[5] * d.y + m[8] * d.z;
        const double length = std::sqrt(x * x + y * y + z * z);
        return Vector3f(float(x / length), float(y / length), float(z / length));
    }

    Layout layout;
    AlignedMatrices matrices;
    int bonesPerVertex;
    int count;
    std::vector<uint8_t> source;
    std::vector<int32_t> indices1;
    std::vector<BoneInfluence2> influences2;
    std::vector<BoneInfluence> influences4;
    SkinMeshInfo info;
};

float MaxDifference(const Vector3f& a, const Vector3f& b)
{
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}
} // namespace

// Every path against a double-precision reference, for every bone count, output set and layout,
// with and without bounds: positions to float rounding; normals and tangents within the error of
// each path's normalisation (the refined integer-bit estimate of the generic loops, the refined
// reciprocal square root of each kernel set); the block between normal and tangent and the tangent's
// w copied exactly.
TEST(MeshSkinning, GenericLoopsAndKernelsMatchADoublePrecisionReference)
{
    const int layouts[] = {kPosition,
                           kPosition | kNormal,
                           kPosition | kNormal | kUV0,
                           kPosition | kNormal | kUV0 | kTangent,
                           kPosition | kNormal | kColor | kUV0 | kUV1 | kTangent,
                           kPosition | kColor | kUV0};
    uint32_t seed = 1;
    for (int bones : {1, 2, 4})
        for (int channels : layouts)
            for (bool withBounds : {false, true})
            {
                SkinCase c(bones, channels, 37, 7, seed++);
                const std::string what = "bones " + std::to_string(bones) + " channels " + std::to_string(channels) +
                                         (withBounds ? " bounds" : "");
                AABB genericBounds;
                const std::vector<uint8_t> generic = c.Run(SkinPath::Generic, withBounds ? &genericBounds : nullptr);
                std::vector<int> directions;
                if (c.layout.normals)
                    directions.push_back(c.layout.normalOffset);
                if (c.layout.tangents)
                    directions.push_back(c.layout.tangentOffset);
                MinMaxAABB reference;
                float positionError = 0, genericDirectionError = 0;
                for (int v = 0; v < c.count; v++)
                {
                    reference.Encapsulate(c.Read(generic, v, 0));
                    positionError = std::max(positionError, MaxDifference(c.Read(generic, v, 0), c.ReferencePosition(v)));
                    for (int offset : directions)
                        genericDirectionError =
                            std::max(genericDirectionError, MaxDifference(c.Read(generic, v, offset), c.ReferenceDirection(v, offset)));
                }
                EXPECT_LT(positionError, 1e-4f) << what;
                EXPECT_LT(genericDirectionError, 2e-3f) << what;
                if (withBounds)
                {
                    EXPECT_LT(MaxDifference(genericBounds.GetCenter(), reference.GetCenter()), 1e-6f) << what;
                    EXPECT_LT(MaxDifference(genericBounds.GetExtent(), reference.GetExtent()), 1e-6f) << what;
                }
                for (SkinPath path : KernelPaths())
                {
                    const std::string pathWhat = what + " " + PathName(path);
                    AABB kernelBounds;
                    const std::vector<uint8_t> kernel = c.Run(path, withBounds ? &kernelBounds : nullptr);
                    float kernelPositionError = 0, kernelDirectionError = 0, pathDifference = 0;
                    for (int v = 0; v < c.count; v++)
                    {
                        kernelPositionError = std::max(kernelPositionError, MaxDifference(c.Read(kernel, v, 0), c.ReferencePosition(v)));
                        for (int offset : directions)
                        {
                            kernelDirectionError =
                                std::max(kernelDirectionError, MaxDifference(c.Read(kernel, v, offset), c.ReferenceDirection(v, offset)));
                            pathDifference = std::max(pathDifference, MaxDifference(c.Read(generic, v, offset), c.Read(kernel, v, offset)));
                        }
                    }
                    EXPECT_LT(kernelPositionError, 1e-4f) << pathWhat;
                    EXPECT_LT(kernelDirectionError, 1e-5f) << pathWhat;
                    EXPECT_LT(pathDifference, 2.5e-3f) << pathWhat;
                    if (withBounds)
                    {
                        EXPECT_LT(MaxDifference(kernelBounds.GetCenter(), genericBounds.GetCenter()), 1e-4f) << pathWhat;
                        EXPECT_LT(MaxDifference(kernelBounds.GetExtent(), genericBounds.GetExtent()), 1e-4f) << pathWhat;
                    }
                    // Bytes the kernels copy: the block between normal and tangent and the
                    // tangent's w, for every vertex, on both paths.
                    for (int v = 0; v < c.count; v++)
                    {
                        const size_t vertex = size_t(v) * size_t(c.layout.stride);
                        for (const std::vector<uint8_t>* out : {&generic, &kernel})
                        {
                            ASSERT_EQ(memcmp(out->data() + vertex + size_t(c.layout.copyOffset),
                                             c.source.data() + vertex + size_t(c.layout.copyOffset), size_t(c.layout.copyBytes)),
                                      0)
                                << pathWhat;
                            if (c.layout.tangents)
                            {
                                ASSERT_EQ(memcmp(out->data() + vertex + size_t(c.layout.tangentOffset) + 12,
                                                 c.source.data() + vertex + size_t(c.layout.tangentOffset) + 12, 4),
                                          0)
                                    << pathWhat;
                            }
                        }
                    }
                }
            }
}

TEST(MeshSkinning, TwoBoneWeightsBlendTheBoneTransforms)
{
    SkinCase c(2, kPosition, 1, 2, 5);
    c.matrices.data()[0] = TRS(Vector3f(4, 0, 0), Quaternionf::identity, Vector3f(1, 1, 1));
    c.matrices.data()[1] = TRS(Vector3f(0, 8, 0), Quaternionf::identity, Vector3f(1, 1, 1));
    c.influences2[0] = BoneInfluence2{{0.75f, 0.25f}, {0, 1}};
    const Vector3f p(1, 1, 1);
    memcpy(c.source.data(), &p, 12);
    for (SkinPath path : AllPaths())
    {
        const std::vector<uint8_t> out = c.Run(path, nullptr);
        EXPECT_EQ(c.Read(out, 0, 0), Vector3f(4, 3, 1)) << PathName(path);
    }
}

// One bone scaling by 2: positions double, normals and tangents come out of unit length with the
// tangent's w kept; a zero normal stays zero on both paths.
TEST(MeshSkinning, ScaleIsRemovedFromDirectionsAndZeroNormalsStayZero)
{
    SkinCase c(1, kPosition | kNormal | kUV0 | kTangent, 2, 1, 9);
    c.matrices.data()[0] = TRS(Vector3f::zero, Quaternionf::identity, Vector3f(2, 2, 2));
    const float vertices[2][12] = {{1, 2, 3, 0, 0, 5, 0.25f, 0.5f, 3, 0, 0, -1}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 4, 0, 1}};
    memcpy(c.source.data(), vertices, sizeof(vertices));
    for (SkinPath path : AllPaths())
    {
        const std::vector<uint8_t> out = c.Run(path, nullptr);
        float v[2][12];
        memcpy(v, out.data(), sizeof(v));
        EXPECT_EQ(Vector3f(v[0][0], v[0][1], v[0][2]), Vector3f(2, 4, 6)) << PathName(path);
        EXPECT_NEAR(v[0][5], 1.0f, 2e-3f) << PathName(path);
        EXPECT_NEAR(v[0][8], 1.0f, 2e-3f) << PathName(path);
        EXPECT_EQ(v[0][11], -1.0f) << PathName(path);
        EXPECT_EQ(Vector3f(v[1][3], v[1][4], v[1][5]), Vector3f(0, 0, 0)) << PathName(path);
        EXPECT_EQ(v[1][11], 1.0f) << PathName(path);
    }
}

// The kernels refuse what they have no kernel for; the generic loops still write the tangents of
// a vertex without normals, and write nothing for an unknown bone count.
TEST(MeshSkinning, RecordsWithoutAKernel)
{
    SkinCase tangentsOnly(1, kPosition | kUV0 | kTangent, 3, 2, 11);
    for (SkinPath path : KernelPaths())
        EXPECT_FALSE(path == SkinPath::SSE2 ? SkinSSEKernels(tangentsOnly.info) : SkinAVX2Kernels(tangentsOnly.info))
            << PathName(path);
    const std::vector<uint8_t> out = tangentsOnly.Run(SkinPath::Generic, nullptr);
    for (int v = 0; v < 3; v++)
        EXPECT_LT(MaxDifference(tangentsOnly.Read(out, v, tangentsOnly.layout.tangentOffset),
                                tangentsOnly.ReferenceDirection(v, tangentsOnly.layout.tangentOffset)),
                  2e-3f);

    SkinCase three(4, kPosition, 3, 2, 12);
    three.info.bonesPerVertex = 3;
    for (SkinPath path : KernelPaths())
        EXPECT_FALSE(path == SkinPath::SSE2 ? SkinSSEKernels(three.info) : SkinAVX2Kernels(three.info)) << PathName(path);
    AABB bounds;
    three.info.outBounds = &bounds;
    std::vector<uint8_t> untouched(three.source.size(), 0xCD);
    three.info.destVertices = untouched.data();
    SkinGeneric(three.info);
    EXPECT_EQ(untouched, std::vector<uint8_t>(three.source.size(), 0xCD));
}

// Sources of positions only, or of positions and normals, end with a 12-byte field: the kernels
// must not read past it (the sanitizer build checks the exact-size buffer).
TEST(MeshSkinning, KernelsReadNothingPastTheLastVertex)
{
    for (SkinPath path : KernelPaths())
        for (int channels : {kPosition, kPosition | kNormal})
            for (int bones : {1, 2, 4})
                for (int count : {1, 2, 5})
                {
                    SkinCase c(bones, channels, count, 3, uint32_t(20 + bones + count));
                    c.source.shrink_to_fit();
                    AABB bounds;
                    const std::vector<uint8_t> out = c.Run(path, &bounds);
                    EXPECT_LT(MaxDifference(c.Read(out, count - 1, 0), c.ReferencePosition(count - 1)), 1e-4f) << PathName(path);
                }
}

// SkinMesh builds root x bone x bind pose; 30 bones keep their matrices on the stack, 31 go to the
// heap, with the same result.
TEST(MeshSkinning, SkinMeshBuildsSkinMatricesOnTheStackOrTheHeap)
{
    EXPECT_TRUE(SkinMatricesFitOnStack(30));
    EXPECT_FALSE(SkinMatricesFitOnStack(31));
    for (int boneCount : {30, 31})
    {
        const size_t n = static_cast<size_t>(boneCount);
        std::vector<Matrix4x4f> world(n), bind(n);
        for (int b = 0; b < boneCount; b++)
        {
            world[size_t(b)] = TRS(Vector3f(float(b), 0, 0), Quaternionf::identity, Vector3f(1, 1, 1));
            bind[size_t(b)] = TRS(Vector3f(0, float(-b), 0), Quaternionf::identity, Vector3f(1, 1, 1));
        }
        std::vector<int32_t> influences(n);
        std::vector<Vector3f> source(n, Vector3f(1, 1, 1)), dest(n);
        for (int b = 0; b < boneCount; b++)
            influences[size_t(b)] = b;
        SkinMeshInfo info;
        info.rootMatrix = TRS(Vector3f(0, 0, 10), Quaternionf::identity, Vector3f(1, 1, 1));
        info.boneWorldMatrices = world.data();
        info.bindPoses = bind.data();
        info.bonesPerVertex = 1;
        info.influences = influences.data();
        info.boneCount = boneCount;
        info.sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
        info.destVertices = reinterpret_cast<uint8_t*>(dest.data());
        info.sourceStride = info.destStride = 12;
        info.vertexCount = boneCount;
        SkinMesh(info);
        for (int b = 0; b < boneCount; b++)
            EXPECT_EQ(dest[size_t(b)], Vector3f(1.0f + float(b), 1.0f - float(b), 11)) << boneCount << " " << b;
        EXPECT_EQ(info.skinMatrices, nullptr);
    }
}

TEST(MeshSkinning, VertexRoutines)
{
    EXPECT_EQ(InverseSqrtSafe(0.0f), 0.0f);
    EXPECT_EQ(InverseSqrtSafe(4.0f), 0.5f);

    // Positions, colours and first texture coordinates: 24 bytes per vertex, red and blue swapped.
    struct Source
    {
        Vector3f position;
        uint8_t color[4];
        Vector2f uv;
    };
    const Source source[2] = {{Vector3f(1, 2, 3), {1, 2, 3, 4}, Vector2f(0.5f, 0.25f)}, {Vector3f(0, 0, 0), {5, 6, 7, 8}, Vector2f(1, 1)}};
    uint8_t out[48];
    const Matrix4x4f move = TRS(Vector3f(10, 0, 0), Quaternionf::identity, Vector3f(1, 1, 1));
    EXPECT_EQ(TransformVertexChannelsStrided(&source[0].position, nullptr, source[0].color, &source[0].uv, nullptr,
                                             nullptr, out, move, 2, sizeof(Source), true),
              24);
    Vector3f position;
    memcpy(&position, out + 24, 12);
    EXPECT_EQ(position, Vector3f(10, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(out + 12, out + 16), (std::vector<uint8_t>{3, 2, 1, 4}));
    Vector2f uv;
    memcpy(&uv, out + 16, 8);
    EXPECT_EQ(uv, Vector2f(0.5f, 0.25f));
}

// Skin read from a file is checked before it is used: bone indices against the bone count, and
// first weights that sum to zero give a vertex that follows its first bone instead of NaN.
TEST(MeshSkinning, MeshInfluencesAreCheckedAndNeverNaN)
{
    std::vector<BoneInfluence> skin(2);
    skin[0].weight[0] = 1;
    skin[0].boneIndex[0] = 2;
    skin[1].boneIndex[0] = 0;
    skin[1].boneIndex[1] = 1;
    skin[1].boneIndex[3] = 5;
    EnsureSerializedFileTestClasses();
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    ASSERT_NE(mesh, nullptr);
    const Vector3f positions[2] = {};
    mesh->SetVertices(positions, 2);
    mesh->SetBoneWeights(skin.data(), 2);
    EXPECT_TRUE(mesh->BoneIndicesBelow(1, 3));
    EXPECT_FALSE(mesh->BoneIndicesBelow(1, 2));
    EXPECT_TRUE(mesh->BoneIndicesBelow(2, 3));
    EXPECT_FALSE(mesh->BoneIndicesBelow(4, 5));
    EXPECT_TRUE(mesh->BoneIndicesBelow(4, 6));
    skin[1].boneIndex[1] = -1;
    mesh->SetBoneWeights(skin.data(), 2);
    EXPECT_FALSE(mesh->BoneIndicesBelow(2, 100)) << "a negative index is out of range";

    const BoneInfluence2* two = static_cast<const BoneInfluence2*>(mesh->GetSkinInfluences(2));
    EXPECT_EQ(two[1].weight[0], 1.0f);
    EXPECT_EQ(two[1].weight[1], 0.0f);
    Object::DeleteObject(mesh);
}

// Four weights of zero collapse the vertex to the origin on both paths, its normal and tangent to
// zero, never to NaN.
TEST(MeshSkinning, ZeroWeightsGiveNoNaN)
{
    SkinCase c(4, kPosition | kNormal | kUV0 | kTangent, 2, 2, 31);
    c.influences4[1] = BoneInfluence();
    for (SkinPath path : AllPaths())
    {
        AABB bounds;
        const std::vector<uint8_t> out = c.Run(path, &bounds);
        EXPECT_EQ(c.Read(out, 1, 0), Vector3f(0, 0, 0)) << PathName(path);
        EXPECT_EQ(c.Read(out, 1, c.layout.normalOffset), Vector3f(0, 0, 0)) << PathName(path);
        EXPECT_EQ(c.Read(out, 1, c.layout.tangentOffset), Vector3f(0, 0, 0)) << PathName(path);
        EXPECT_FALSE(std::isnan(bounds.GetExtent().x)) << PathName(path);
    }
}

// Directions whose squared length leaves the normal floats (overflows, or vanishes below the
// smallest normal float) come out of the kernels as zero, never NaN or infinite.
TEST(MeshSkinning, KernelsZeroDirectionsWhoseSquaredLengthLeavesTheFloatRange)
{
    SkinCase c(1, kPosition | kNormal, 2, 1, 41);
    c.matrices.data()[0] = TRS(Vector3f::zero, Quaternionf::identity, Vector3f(1, 1, 1));
    const float vertices[2][6] = {{0, 0, 0, 1e20f, 0, 0}, {0, 0, 0, 0, 1e-20f, 0}};
    memcpy(c.source.data(), vertices, sizeof(vertices));
    for (SkinPath path : KernelPaths())
    {
        const std::vector<uint8_t> out = c.Run(path, nullptr);
        for (int v = 0; v < 2; v++)
            EXPECT_EQ(c.Read(out, v, c.layout.normalOffset), Vector3f(0, 0, 0)) << PathName(path) << " " << v;
    }
}
