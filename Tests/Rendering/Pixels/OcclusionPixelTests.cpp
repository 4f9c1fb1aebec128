// Occlusion data on the OpenGL device: a renderer that the level's data hides from the camera's cell
// is not drawn, one it shows is, and outside the data's box both are.
#include "Runtime/Camera/OcclusionData.h"
#include "Tests/Fixtures/PVSStreamWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

TEST_F(CameraPixelTest, ARendererHiddenByTheOcclusionDataIsNotDrawn)
{
    // In cell 0 of the sample data (x below 5), looking along +z at two quads 3 units ahead.
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(2, 5, 5));
    TestRenderer& shown = NewQuad("Shown", Vector3f(1, 5, 8), 0.5f, FlatMaterial("1, 0, 0, 1"));
    TestRenderer& hidden = NewQuad("Hidden", Vector3f(3, 5, 8), 0.5f, FlatMaterial("0, 1, 0, 1"));
    RenderFrame();
    // One unit at depth 3 under a 60-degree view of 48 rows is about 13.9 columns.
    ASSERT_EQ(At(18, 24), kRed);
    ASSERT_EQ(At(46, 24), kGreen);

    // The data's object entries 7 and 9 (objects 0 and 2): object 2 is not visible from cell 0.
    dynamic_array<PPtr<Renderer>> objects;
    for (int i = 0; i < 10; i++)
        objects.push_back(PPtr<Renderer>());
    objects[7] = PPtr<Renderer>(&shown);
    objects[9] = PPtr<Renderer>(&hidden);
    const std::vector<uint8_t> stream = SamplePVSStream();
    dynamic_array<uint8_t> bytes;
    for (uint8_t byte : stream)
        bytes.push_back(byte);
    m_Scene->SetOcclusionData(bytes, objects);
    ASSERT_NE(m_Scene->GetDecodedOcclusionData(), nullptr);
    RenderFrame();
    EXPECT_EQ(At(18, 24), kRed);
    EXPECT_EQ(At(46, 24), kBlack);

    // From outside the data's box nothing is culled by it.
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(2, 5, -5));
    RenderFrame();
    int box[4];
    EXPECT_GT(Coverage(kRed, box), 0);
    EXPECT_GT(Coverage(kGreen, box), 0);
}
