// The mesh's vertex buffer on the recording device: which channels are uploaded, in which layout,
// when the data goes up again, and which sub-mesh range a draw hands the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Meshes/MeshChannelTestSupport.h"
#include "Tests/Meshes/MeshTestSupport.h"

namespace
{
// Gives each test a recording device whose logged calls show what a mesh uploads and draws. Meshes
// made here are kept in m_Objects and deleted in TearDown.
class MeshDeviceDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureSerializedFileTestClasses();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // Deletion comes before the device is cleared, so the meshes' vertex buffers go while the
        // device that made them is still installed.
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
    // Three vertices (one triangle) with positions (i, 10 + i, 20 + i) and only the given channels.
    Mesh* NewTriangle(uint32_t channels, bool use16Bit = true)
    {
        Mesh* mesh = NewMesh();
        mesh->SetUse16BitIndices(use16Bit);
        Vector3f positions[3], normals[3];
        Vector2f uv[3], uv1[3];
        Color32 colors[3];
        Vector4f tangents[3];
        for (int i = 0; i < 3; i++)
        {
            const float f = float(i);
            // Each component has its own range of values, so bytes read from a wrong vertex or
            // offset do not match by accident.
            positions[i] = Vector3f(f, 10 + f, 20 + f);
            normals[i] = Vector3f(0, 0, 1);
            uv[i] = Vector2f(f, 0.5f);
            uv1[i] = Vector2f(5 + f, 6);
            colors[i] = Color32(uint8_t(i), 2, 3, 4);
            tangents[i] = Vector4f(1, 0, 0, -1);
        }
        // Positions are set before the optional channels, which then supply one element for each
        // of the three vertices.
        mesh->SetVertices(positions, 3);
        if (channels & kNormal)
            mesh->SetNormals(normals, 3);
        if (channels & kUV0)
            mesh->SetUV(uv, 3);
        if (channels & kUV1)
            mesh->SetUV1(uv1, 3);
        if (channels & kColor)
            mesh->SetColors32(colors, 3);
        if (channels & kTangent)
            mesh->SetTangents(tangents, 3);
        const uint16_t indices[3] = {0, 1, 2};
        mesh->SetIndices(indices, 3, 0, Mesh::k16BitIndices);
        return mesh;
    }
    // The cast holds only while the mesh's buffer came from the recording device, and the
    // dereference needs the buffer to exist already.
    RecordingVBO& VBOOf(Mesh& mesh) { return *static_cast<RecordingVBO*>(mesh.GetVBO()); }
    // Bit n of the mask stands for shader channel n. Each chosen channel is bound to its default
    // vertex component, so a draw asks the mesh for just those channels.
    static ChannelAssigns Reading(uint32_t sources)
    {
        ChannelAssigns channels;
        for (int channel = 0; channel < kShaderChannelCount; channel++)
            if (sources & (1u << channel))
                channels.Bind(channel, GetDefaultVertexComponentForChannel(channel));
        return channels;
    }
    // Matching by prefix lets "VBO::" count uploads and draws together, while "VBO::DrawVBO"
    // counts draws alone.
    int Count(const std::string& prefix) const { return m_Device.CountCalls(prefix); }

    RecordingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};

TEST_F(MeshDeviceDataTest, UploadedVerticesInterleaveTheWantedChannelsInChannelOrder)
{
    Mesh* mesh = NewTriangle(kNormal | kColor | kUV0 | kTangent);
    m_Device.ClearCalls();
    // A start value other than zero proves that the call itself writes the result.
    uint32_t missing = 99;
    ASSERT_EQ(mesh->GetVertexBuffer(kPosition | kColor | kUV0 | kTangent, missing), mesh->GetVBO());
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(mesh->GetUploadedChannels(), kPosition | kColor | kUV0 | kTangent);
    // The logged numbers are the vertex count with the mask of uploaded channels, then the index
    // count. The mesh also has normals, but they were not requested and stay out of the mask.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"VBO::UpdateVertexData 3 45", "VBO::UpdateIndexData 3"}));

    // Position 12, colour 4, uv 8, tangent 16 bytes: vertex 2 starts at 80.
    RecordingVBO& vbo = VBOOf(*mesh);
    ASSERT_EQ(vbo.GetStride(), 40);
    ASSERT_EQ(vbo.GetVertexBytes().size(), 120u);
    // The stride is 12 + 4 + 8 + 16 = 40 bytes, so vertex 2 starts at byte 80, with its colour at
    // offset 12, uv at 16 and tangent at 24.
    const uint8_t* v2 = vbo.GetVertexBytes().data() + 80;
    float position[3], uv[2], tangent[4];
    memcpy(position, v2, 12);
    memcpy(uv, v2 + 16, 8);
    memcpy(tangent, v2 + 24, 16);
    EXPECT_EQ(position[0], 2.0f);
    EXPECT_EQ(position[1], 12.0f);
    EXPECT_EQ(position[2], 22.0f);
    // The colour bytes of vertex 2 were set to 2, 2, 3, 4, so the first is 2 and the last 4.
    EXPECT_EQ(v2[12], 2);
    EXPECT_EQ(v2[15], 4);
    EXPECT_EQ(uv[0], 2.0f);
    EXPECT_EQ(tangent[3], -1.0f);
    EXPECT_EQ(vbo.GetIndices(), (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(MeshDeviceDataTest, MissingChannelsAreReportedOrStoodInFor)
{
    struct Case
    {
        const char* name;
        uint32_t has, requested, missing, uploaded;
    };
    const Case cases[] = {
        // Colours are made white, and kept, rather than reported missing.
        {"white colours", kPosition, kColor, 0, kPosition | kColor},
        // The second texture coordinates fall back on the first.
        {"second set from the first", kUV0, kUV1, 0, kPosition | kUV1},
        {"neither set", 0, kUV0 | kUV1 | kNormal, kUV0 | kUV1 | kNormal, kPosition | kUV0 | kUV1 | kNormal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a new mesh, because the wanted channels and white colours of an earlier
        // request would otherwise carry over.
        Mesh* mesh = NewTriangle(c.has);
        uint32_t missing = 0;
        ASSERT_NE(mesh->GetVertexBuffer(c.requested, missing), nullptr);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(mesh->GetMissingChannels(), c.missing);
        // Channels uploaded on construction come from the first request; the position is always wanted.
        EXPECT_EQ(mesh->GetUploadedChannels() | kPosition, c.uploaded | kPosition);
    }

    Mesh* mesh = NewTriangle(0);
    uint32_t missing = 0;
    mesh->GetVertexBuffer(kPosition | kColor, missing);
    // The white colours are stored in the mesh itself, one for each vertex, and not just written
    // to the buffer.
    ASSERT_EQ(mesh->GetColors().size(), 3u);
    EXPECT_EQ(mesh->GetColors()[1], Color32(255, 255, 255, 255));
    // Position and colour make a stride of 16, so the colour of vertex 1 begins 12 bytes into the
    // second vertex, at byte 28.
    EXPECT_EQ(VBOOf(*mesh).GetVertexBytes()[12 + 16], 255);
    // Later requests answer from the stored mask, limited to what they ask.
    mesh->GetVertexBuffer(kNormal, missing);
    EXPECT_EQ(missing, kNormal);
    // The normals are still missing from the mesh, but this request does not ask for them, so the
    // answer is zero.
    mesh->GetVertexBuffer(kPosition, missing);
    EXPECT_EQ(missing, 0u);
}

TEST_F(MeshDeviceDataTest, OnlyWhatChangedGoesUpAgain)
{
    Mesh* mesh = NewTriangle(kNormal | kUV0);
    uint32_t missing = 0;
    // The first request uploads everything that is dirty. Clearing the log afterwards leaves only
    // the calls caused by later changes.
    mesh->GetVertexBuffer(kPosition, missing);
    m_Device.ClearCalls();

    // The same request again: nothing.
    for (int i = 0; i < 3; i++)
        mesh->GetVertexBuffer(kPosition, missing);
    EXPECT_TRUE(m_Device.GetCalls().empty());

    // A wider request uploads the vertices once, and the earlier channels stay wanted.
    mesh->GetVertexBuffer(kNormal, missing);
    mesh->GetVertexBuffer(kNormal, missing);
    mesh->GetVertexBuffer(kPosition, missing);
    // Three requests give one upload: the second asks for nothing new, and the third, narrower one
    // does not shrink the layout back to positions.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"VBO::UpdateVertexData 3 3"}));
    m_Device.ClearCalls();

    // New triangles upload only the indices; new positions only the vertices.
    const uint16_t flipped[3] = {0, 2, 1};
    mesh->SetIndices(flipped, 3, 0, Mesh::k16BitIndices);
    mesh->GetVertexBuffer(kPosition, missing);
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"VBO::UpdateIndexData 3"}));
    EXPECT_EQ(VBOOf(*mesh).GetIndices(), (std::vector<uint16_t>{0, 2, 1}));
    m_Device.ClearCalls();
    Vector3f moved[3] = {Vector3f(1, 1, 1), Vector3f(2, 2, 2), Vector3f(3, 3, 3)};
    mesh->SetVertices(moved, 3);
    mesh->GetVertexBuffer(kPosition, missing);
    // Normals are uploaded along with the moved positions because they were requested earlier; the
    // interleaved buffer is rewritten as a whole.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"VBO::UpdateVertexData 3 3"}));
    EXPECT_FALSE(mesh->GetVerticesDirty());
    EXPECT_FALSE(mesh->GetIndicesDirty());
}

TEST_F(MeshDeviceDataTest, AMeshWithoutIndicesGivesNoBufferAndStaysDirty)
{
    Mesh* mesh = NewMesh();
    Vector3f positions[3];
    mesh->SetVertices(positions, 3);
    m_Device.ClearCalls();
    uint32_t missing = 77;
    EXPECT_EQ(mesh->GetVertexBuffer(kPosition | kNormal, missing), nullptr);
    // The result is left alone when no buffer is returned, so a caller must look at the pointer
    // before using the mask.
    EXPECT_EQ(missing, 77u);
    // The dirty flags stay set because nothing reached the device, leaving the data due for upload
    // once a request can succeed.
    EXPECT_TRUE(mesh->GetVerticesDirty());
    EXPECT_TRUE(mesh->GetIndicesDirty());
    EXPECT_TRUE(m_Device.GetCalls().empty());
    // Drawing takes the same path and must cope with the null buffer by issuing no call at all.
    DrawMeshRaw(Reading(kPosition), *mesh, 0);
    EXPECT_EQ(Count("VBO::"), 0);
}

TEST_F(MeshDeviceDataTest, ABufferWhoseDeviceStorageIsGoneIsFilledAgain)
{
    Mesh* mesh = NewTriangle(0);
    uint32_t missing = 0;
    mesh->GetVertexBuffer(kPosition, missing);
    // The recording buffer reports itself lost while it holds no vertex bytes.
    VertexBufferData empty;
    // Uploading the empty data directly to the buffer bypasses the mesh, whose dirty flags stay
    // clear. What follows therefore depends on the lost state alone.
    VBOOf(*mesh).UpdateVertexData(empty);
    ASSERT_TRUE(mesh->GetVBO()->IsVertexBufferLost());
    m_Device.ClearCalls();
    mesh->GetVertexBuffer(kPosition, missing);
    // Both vertices and indices go up again, although neither changed in the mesh.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"VBO::UpdateVertexData 3 1", "VBO::UpdateIndexData 3"}));
}

TEST_F(MeshDeviceDataTest, ThirtyTwoBitIndicesReachTheDeviceAsSixteenBitOnes)
{
    Mesh* mesh = NewMesh();
    // The index width is chosen before any indices are set, so both sub-meshes are stored with
    // four bytes per index.
    mesh->SetUse16BitIndices(false);
    std::vector<Vector3f> positions(6);
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetSubMeshCount(2);
    const uint32_t first[3] = {0, 1, 2}, second[3] = {5, 4, 3};
    mesh->SetIndices(first, 3, 0, 0);
    mesh->SetIndices(second, 3, 1, 0);
    // The offset is in the mesh's own storage: 3 indices of 4 bytes.
    ASSERT_EQ(mesh->GetSubMesh(1).firstByte, 12u);
    m_Device.ClearCalls();
    DrawMeshRaw(Reading(kPosition), *mesh, 1);
    EXPECT_EQ(VBOOf(*mesh).GetIndices(), (std::vector<uint16_t>{0, 1, 2, 5, 4, 3}));
    // The byte offset is halved from 12 to 6 to match the 16-bit device copy. Then come 3 indices,
    // no strip, 1 triangle, and the vertex range starting at 3 with 3 vertices.
    EXPECT_EQ(m_Device.LastCall(), "VBO::DrawVBO 6 3 0 1 3 3");

    // An index the device cannot hold refuses the draw with an error; nothing reads past the data.
    uint32_t big = 70000;
    // Byte 4 is the second index of sub-mesh 0. Writing into the storage skips the setter, so the
    // indices have to be marked dirty by hand before the next draw looks at them.
    memcpy(mesh->GetIndexBuffer().data() + 4, &big, 4);
    mesh->SetChannelsDirty(false, true);
    m_Device.ClearCalls();
    {
        SourcedLogCapture log;
        DrawMeshRaw(Reading(kPosition), *mesh, 0);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "The mesh '' cannot be drawn: its index 70000 does not fit the device's 16-bit indices.");
        // Said once, not at every draw.
        DrawMeshRaw(Reading(kPosition), *mesh, 0);
        EXPECT_EQ(log.entries().size(), 1u);
    }
    EXPECT_EQ(Count("VBO::"), 0);
}

TEST_F(MeshDeviceDataTest, TheDrawnSubMeshIsClampedToTheLastAndAMeshWithoutSubMeshesDrawsNothing)
{
    Mesh* mesh = NewTriangle(0);
    mesh->SetSubMeshCount(2);
    // The strip has two windows, 2 1 0 and 1 0 1. The second repeats an index, so just one
    // triangle is counted in the draws below.
    const uint16_t strip[4] = {2, 1, 0, 1};
    mesh->SetIndices(strip, 4, 1, Mesh::k16BitIndices | Mesh::kTriangleStrip);
    const ChannelAssigns channels = Reading(kPosition | kNormal);
    struct Case
    {
        int subMesh;
        const char* draw;
    };
    // Sub-mesh 1 starts at byte 6, after three 16-bit indices. Both 7 and -1 select it, so a
    // negative index goes to the last sub-mesh and not to the first.
    const Case cases[] = {{0, "VBO::DrawVBO 0 3 0 1 0 3"}, {1, "VBO::DrawVBO 6 4 1 1 0 3"}, {7, "VBO::DrawVBO 6 4 1 1 0 3"},
                          {-1, "VBO::DrawVBO 6 4 1 1 0 3"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subMesh);
        m_Device.ClearCalls();
        DrawMeshRaw(channels, *mesh, c.subMesh);
        EXPECT_EQ(m_Device.LastCall(), c.draw);
    }

    // Without sub-meshes there is no index data and no draw; a buffer handed in directly draws
    // nothing either.
    VBO* vbo = mesh->GetVBO();
    mesh->SetSubMeshCount(0);
    m_Device.ClearCalls();
    DrawMeshRaw(channels, *mesh, 0);
    DrawVBOSubMesh(*vbo, *mesh, channels, 0, 0, uint32_t(-1));
    EXPECT_EQ(Count("VBO::DrawVBO"), 0);
}
} // namespace
