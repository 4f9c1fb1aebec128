/*
 * Combines small meshes through CombineMeshes and compares the output's indices, sub-mesh records
 * and vertex channels with values worked out by hand. Source meshes are rows of points on the x
 * axis, so an index equals its point's x position and a shifted index shows which input it came
 * from. The fixture makes the meshes, wraps them as combine inputs and keeps them until tear-down.
 * One output mesh is often combined into several times, so a later expectation also shows that the
 * earlier contents were replaced. Refused combinations are checked through the captured log and
 * the unchanged output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshTestSupport.h"

namespace
{
// Owns the meshes a test makes: NewMesh records each one in m_Objects and TearDown deletes them,
// so tests must not delete them themselves.
class MeshCombinerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureSerializedFileTestClasses();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // The meshes are deleted while the recording device is still installed; the global pointer
        // is cleared only afterwards, before m_Device itself is destroyed.
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        SetGfxDevice(nullptr);
    }
    Mesh* NewMesh()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Objects.push_back(mesh);
        return mesh;
    }
    // count vertices at (i, 0, 0) with one sub-mesh of the given indices (a strip when asked).
    Mesh* NewRowMesh(int count, const std::vector<uint16_t>& indices, bool strip)
    {
        Mesh* mesh = NewMesh();
        std::vector<Vector3f> positions;
        // Neighbouring points are one unit apart, so the bounds of a row of n points run from x =
        // 0 to n - 1.
        for (int i = 0; i < count; i++)
            positions.push_back(Vector3f(float(i), 0, 0));
        mesh->SetVertices(positions.data(), positions.size());
        mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0,
                         Mesh::k16BitIndices | Mesh::kRebuildCollisionTriangles | (strip ? Mesh::kTriangleStrip : 0));
        return mesh;
    }
    static std::vector<uint16_t> Indices(const Mesh& mesh)
    {
        // The index buffer is counted in bytes and two bytes make one index, so this helper suits
        // only meshes that store 16-bit indices.
        std::vector<uint16_t> out(mesh.GetIndexBuffer().size() / 2);
        // With no indices there is nothing to copy, and memcpy must not be given the null pointers
        // that empty buffers may return.
        if (!out.empty())
            memcpy(out.data(), mesh.GetIndexBuffer().data(), out.size() * 2);
        return out;
    }
    // A null mesh is a valid argument here; tests use it to stand for an input that the combiner
    // skips.
    static MeshCombineInput Input(Mesh* mesh, int subMesh = 0, const Matrix4x4f& transform = Matrix4x4f::identity)
    {
        MeshCombineInput input;
        input.mesh = mesh;
        input.subMeshIndex = subMesh;
        input.transform = transform;
        return input;
    }

    RecordingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(MeshCombinerTest, MergedStripsAreJoinedKeepingEachStripsWinding)
{
    Mesh* four = NewRowMesh(4, {0, 1, 2, 3}, true);
    Mesh* five = NewRowMesh(5, {0, 1, 2, 3, 4}, true);
    Mesh* output = NewMesh();

    ASSERT_TRUE(CombineMeshes({Input(four), Input(nullptr), Input(five)}, *output, true, false));
    // The null input adds neither vertices nor indices. The second strip is shifted by the 4
    // vertices before it, giving 4 to 8, and is joined by repeating the last index 3 and the first
    // index 4: 4 + 2 + 5 = 11 indices.
    EXPECT_EQ(Indices(*output), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8}));
    ASSERT_EQ(output->GetSubMeshCount(), 1u);
    EXPECT_EQ(output->GetSubMesh(0).indexCount, 11u);
    EXPECT_EQ(output->GetSubMesh(0).isTriStrip, 1u);
    // Eleven strip indices make nine windows, but the four around the join (2 3 3, 3 3 4, 3 4 4
    // and 4 4 5) repeat an index and are not counted.
    EXPECT_EQ(output->GetSubMesh(0).triangleCount, 5u);
    EXPECT_EQ(output->GetSubMesh(0).vertexCount, 9u);
    EXPECT_EQ(output->GetVertexCount(), 9u);

    // An odd first strip needs a third joining index so the second keeps its winding.
    ASSERT_TRUE(CombineMeshes({Input(five), Input(four)}, *output, true, false));
    // The winding of a strip triangle depends on whether it starts at an even or odd position.
    // After five indices, two joining ones would start the second strip at position 7 and flip it;
    // the third moves the start to position 8.
    EXPECT_EQ(Indices(*output), (std::vector<uint16_t>{0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 7, 8}));
    std::vector<int32_t> triangles;
    output->GetTriangles(triangles);
    // Expanding the strip swaps the first two indices of triangles at odd positions, so 1 2 3
    // becomes 2 1 3, and drops the windows of the join. The second strip begins with 5 6 7
    // unswapped, which shows its winding survived.
    EXPECT_EQ(triangles, (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 5, 6, 7, 7, 6, 8}));

    // Separate strips are packed, each with its own record.
    ASSERT_TRUE(CombineMeshes({Input(five), Input(four)}, *output, false, false));
    EXPECT_EQ(Indices(*output), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(output->GetSubMeshCount(), 2u);
    const SubMesh& second = output->GetSubMesh(1);
    // The first strip takes 5 indices of 2 bytes, and without merging no joining indices follow
    // it.
    EXPECT_EQ(second.firstByte, 10u);
    EXPECT_EQ(second.indexCount, 4u);
    EXPECT_EQ(second.isTriStrip, 1u);
    EXPECT_EQ(second.triangleCount, 2u);
    EXPECT_EQ(second.firstVertex, 5u);
    EXPECT_EQ(second.vertexCount, 4u);
    // Four points at x = 0 to 3 are centred on 1.5. A box over the whole output would be centred
    // elsewhere.
    EXPECT_EQ(second.localAABB.GetCenter(), Vector3f(1.5f, 0, 0)) << "the second input's own positions";
}

// A strip and a list cannot share one form here, so the strip is expanded even when the two stay
// in separate sub-meshes.
TEST_F(MeshCombinerTest, OneTriangleListMakesEverythingAList)
{
    Mesh* strip = NewRowMesh(4, {0, 1, 2, 3}, true);
    Mesh* list = NewRowMesh(3, {2, 1, 0}, false);
    Mesh* output = NewMesh();
    ASSERT_TRUE(CombineMeshes({Input(strip), Input(list)}, *output, false, false));
    // The strip 0 1 2 3 becomes 0 1 2 and 2 1 3, the second triangle swapped to keep its winding.
    // The list 2 1 0 moves past the strip's 4 vertices to 6 5 4.
    EXPECT_EQ(Indices(*output), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 6, 5, 4}));
    ASSERT_EQ(output->GetSubMeshCount(), 2u);
    EXPECT_EQ(output->GetSubMesh(0).isTriStrip, 0u);
    EXPECT_EQ(output->GetSubMesh(0).triangleCount, 2u);
    // The offset counts the expanded indices: 6 of 2 bytes each, not the strip's original 4.
    EXPECT_EQ(output->GetSubMesh(1).firstByte, 12u);
    EXPECT_EQ(output->GetSubMesh(1).firstVertex, 4u);
    // The collision triangles are offset like the indices.
    EXPECT_EQ(std::vector<uint32_t>(output->GetCollisionTriangles().begin(), output->GetCollisionTriangles().end()),
              (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 6, 5, 4}));
    EXPECT_EQ(output->GetCollisionVertexCount(), 7);

    ASSERT_TRUE(CombineMeshes({Input(strip), Input(list)}, *output, true, false));
    ASSERT_EQ(output->GetSubMeshCount(), 1u);
    // Lists need no joining indices when merged, so the count is simply 6 + 3.
    EXPECT_EQ(output->GetSubMesh(0).indexCount, 9u);
    EXPECT_EQ(output->GetSubMesh(0).triangleCount, 3u);
    EXPECT_EQ(output->GetSubMesh(0).vertexCount, 7u);
}

TEST_F(MeshCombinerTest, ChannelsAreFilledForInputsThatLackThemAndTransformedWithoutScale)
{
    Mesh* a = NewRowMesh(3, {0, 1, 2}, false);
    // Two vertices cannot form a proper triangle, so the last index is repeated to keep the list a
    // multiple of three.
    Mesh* b = NewRowMesh(2, {0, 1, 1}, false);
    Mesh* c = NewRowMesh(3, {0, 1, 2}, false);
    const Vector3f normals[] = {Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0)};
    a->SetNormals(normals, 3);
    c->SetNormals(normals, 3);
    const Vector4f tangents[] = {Vector4f(0, 0, 1, -1), Vector4f(0, 0, 1, -1), Vector4f(0, 0, 1, -1)};
    c->SetTangents(tangents, 3);
    const Color32 red[] = {Color32(255, 0, 0, 255), Color32(255, 0, 0, 255)};
    b->SetColors32(red, 2);

    // The matrix doubles x and z and moves x by 10, so positions change visibly while a unit
    // normal along x or a tangent along z would show any leftover scale.
    Matrix4x4f scale = Matrix4x4f::identity;
    scale.Get(0, 0) = 2;
    scale.Get(2, 2) = 2;
    scale.Get(0, 3) = 10;
    Mesh* output = NewMesh();
    ASSERT_TRUE(CombineMeshes({Input(a, 0, scale), Input(b, 0, scale), Input(c, 0, scale)}, *output, true, true));
    ASSERT_EQ(output->GetVertexCount(), 8u);
    // Vertex 1 of the first input is at x = 1, and 1 * 2 + 10 = 12. Vertex 7 is the last of the
    // third input, at x = 2, giving 14.
    EXPECT_EQ(output->GetVertices()[1], Vector3f(12, 0, 0));
    EXPECT_EQ(output->GetVertices()[7], Vector3f(14, 0, 0));
    // Outputs 3 and 4 belong to the input without normals and get (0, 1, 0). The others keep unit
    // length although x was doubled.
    const std::vector<Vector3f> expectedNormals = {Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0),
                                                   Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0),
                                                   Vector3f(1, 0, 0), Vector3f(1, 0, 0)};
    EXPECT_EQ(std::vector<Vector3f>(output->GetNormals().begin(), output->GetNormals().end()), expectedNormals);
    EXPECT_EQ(output->GetTangents()[0], Vector4f(1, 0, 0, 1));
    // Vertex 5 is the first of the third input (3 + 2 before it). Its tangent keeps length 1 under
    // the z scale, and its w of -1 is carried over.
    EXPECT_EQ(output->GetTangents()[5], Vector4f(0, 0, 1, -1));
    EXPECT_EQ(output->GetColors()[0], Color32(255, 255, 255, 255));
    EXPECT_EQ(output->GetColors()[3], Color32(255, 0, 0, 255));
    // Channels that none of the inputs has stay empty instead of being filled with defaults.
    EXPECT_TRUE(output->GetUV().empty());
    EXPECT_TRUE(output->GetSkin().empty());
    EXPECT_EQ(Indices(*output), (std::vector<uint16_t>{0, 1, 2, 3, 4, 4, 5, 6, 7}));
}

TEST_F(MeshCombinerTest, SkinnedInputsGetTheirBoneIndicesMovedPastTheEarlierBindPoses)
{
    Mesh* a = NewRowMesh(3, {0, 1, 2}, false);
    Mesh* b = NewRowMesh(3, {0, 1, 2}, false);
    Mesh* posesOnly = NewRowMesh(3, {0, 1, 2}, false);
    Mesh* plain = NewRowMesh(3, {0, 1, 2}, false);
    std::vector<BoneInfluence> skin(3);
    for (BoneInfluence& influence : skin)
    {
        influence.weight[0] = 0.5f;
        influence.weight[1] = 0.5f;
        influence.boneIndex[0] = 0;
        influence.boneIndex[1] = 1;
    }
    a->SetBoneWeights(skin.data(), 3);
    b->SetBoneWeights(skin.data(), 3);
    std::vector<Matrix4x4f> poses(3, Matrix4x4f::identity);
    // A marked matrix element makes the third pose recognisable in the output, so the order of the
    // poses can be checked as well as their number.
    poses[2].Get(1, 3) = 7;
    a->SetBindposes(poses.data(), 3);
    b->SetBindposes(poses.data(), 2);
    // Bind poses without weights bring nothing: the output holds exactly the counted ones.
    posesOnly->SetBindposes(poses.data(), 3);

    Mesh* output = NewMesh();
    ASSERT_TRUE(CombineMeshes({Input(a), Input(posesOnly), Input(b), Input(plain)}, *output, true, false));
    // Three poses come from the first input and two from the third. The input with poses but no
    // weights adds none, so it must not shift later bone indices either.
    ASSERT_EQ(output->GetBindposes().size(), 5u);
    EXPECT_EQ(output->GetBindposes()[2].Get(1, 3), 7.0f);
    ASSERT_EQ(output->GetSkin().size(), 12u);
    EXPECT_EQ(output->GetSkin()[0].boneIndex[1], 1);
    EXPECT_EQ(output->GetSkin()[4].weight[0], 0.0f) << "an input without weights gets zero weights";
    // Vertex 6 is the first of the third input; bones 0 and 1 move past the first input's 3 poses
    // to 3 and 4.
    EXPECT_EQ(output->GetSkin()[6].boneIndex[0], 3);
    EXPECT_EQ(output->GetSkin()[6].boneIndex[1], 4);
    EXPECT_EQ(output->GetSkin()[6].boneIndex[2], 3) << "zero-weight slots move too";
    // An input without weights keeps bone index 0 instead of receiving the offset.
    EXPECT_EQ(output->GetSkin()[9].boneIndex[0], 0);
}

TEST_F(MeshCombinerTest, RefusedCombinationsLeaveTheOutputUntouched)
{
    Mesh* strip = NewRowMesh(4, {0, 1, 2, 3}, true);
    Mesh* list = NewRowMesh(3, {0, 1, 2}, false);
    Mesh* output = NewRowMesh(3, {0, 1, 2}, false);
    struct Case
    {
        std::vector<MeshCombineInput> inputs;
        std::string error;
    };
    // Each mesh here has only sub-mesh 0, so 1 and -1 are both out of range. With the list as
    // first input, the message carries no index.
    const Case cases[] = {
        {{Input(list), Input(output)}, "Output mesh can't be the same as one of the input meshes!"},
        {{Input(strip), Input(strip, 1)}, "Submesh index out of range: 1!"},
        {{Input(strip), Input(strip, -1)}, "Submesh index out of range: -1!"},
        {{Input(list), Input(strip, 1)}, "Submesh index out of range!"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case keeps the expected count at one message.
        SourcedLogCapture log;
        EXPECT_FALSE(CombineMeshes(c.inputs, *output, true, true));
        ASSERT_EQ(log.entries().size(), 1u) << c.error;
        EXPECT_EQ(log.entries()[0].message, c.error);
        EXPECT_EQ(log.entries()[0].file, "Runtime/Filters/Mesh/MeshCombiner");
        EXPECT_EQ(output->GetVertexCount(), 3u);
        EXPECT_EQ(Indices(*output), (std::vector<uint16_t>{0, 1, 2}));
    }

    // More vertices than 16-bit indices reach are refused, not wrapped.
    Mesh* big = NewRowMesh(40000, {0, 1, 39999}, false);
    SourcedLogCapture log;
    EXPECT_FALSE(CombineMeshes({Input(big), Input(big)}, *output, true, false));
    EXPECT_EQ(log.Count("80000 vertices"), 1);
    EXPECT_EQ(output->GetVertexCount(), 3u);
    // The two inputs together have exactly 65536 vertices. The last index of the second, 25535,
    // moves by 40000 to 65535, the largest 16-bit value, so the limit itself is still accepted.
    Mesh* rest = NewRowMesh(65536 - 40000, {0, 1, 65535 - 40000}, false);
    EXPECT_TRUE(CombineMeshes({Input(big), Input(rest)}, *output, true, false));
    EXPECT_EQ(Indices(*output).back(), 65535);
}

TEST_F(MeshCombinerTest, NoInputsGiveAnEmptyMesh)
{
    Mesh* output = NewRowMesh(3, {0, 1, 2}, false);
    // Merging yields one sub-mesh even with nothing to put in it, and it stays marked as a strip
    // because no list input turned it into a list. Without merging there is one record per input,
    // hence none for an empty input list.
    ASSERT_TRUE(CombineMeshes({Input(nullptr)}, *output, true, true));
    EXPECT_EQ(output->GetVertexCount(), 0u);
    ASSERT_EQ(output->GetSubMeshCount(), 1u);
    EXPECT_EQ(output->GetSubMesh(0).isTriStrip, 1u);
    EXPECT_EQ(output->GetSubMesh(0).indexCount, 0u);
    ASSERT_TRUE(CombineMeshes({}, *output, false, true));
    EXPECT_EQ(output->GetSubMeshCount(), 0u);
}
