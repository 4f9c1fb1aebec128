// Projectors on the OpenGL device: the projector's material drawn again on the receivers in its
// frustum that the camera sees, except layers it ignores and materials whose shader refuses
// projections; the device's view matrix is as it was afterwards.
#include "Runtime/Camera/Projector.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

TEST_F(CameraPixelTest, AProjectorDrawsOnReceiversExceptIgnoredLayersAndShaders)
{
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    camera.SetFieldOfView(90.0f);
    Material& red = FlatMaterial("1, 0, 0, 1");
    TestRenderer& left = NewQuad("Left", Vector3f(-2.5f, 0, 5), 1.0f, red);
    TestRenderer& right = NewQuad("Right", Vector3f(2.5f, 0, 5), 1.0f, red);
    right.GetGameObject().SetLayer(8);
    right.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(2.5f, 0, 5));
    Material& refusing = NewMaterial("Tags { \"IgnoreProjector\"=\"true\" } Pass { Color (1, 0, 0, 1) Cull Off }");
    TestRenderer& middle = NewQuad("Middle", Vector3f(0, 2.5f, 5), 1.0f, refusing);

    GameObject& holder = NewGameObject({"Projector"});
    Projector& projector = *holder.GetComponent<Projector>();
    projector.SetFieldOfView(120.0f);
    projector.SetIgnoreLayers(1u << 8);
    RenderFrame();
    EXPECT_EQ(At(20, 24), kRed) << "no material: nothing projected";

    projector.SetMaterial(&FlatMaterial("0, 1, 0, 1", 2000, "ZTest LEqual"));
    RenderFrame();
    // Left is 2.5 units aside at depth 5 under a 90-degree view: its centre at column 20.
    EXPECT_EQ(At(20, 24), kGreen);
    EXPECT_EQ(At(44, 24), kRed) << "layer 8 is ignored";
    EXPECT_EQ(At(32, 36), kRed) << "its shader refuses projections";
    (void)left;
    (void)middle;

    // A receiver outside the projector's frustum keeps its colour.
    projector.SetFieldOfView(10.0f);
    RenderFrame();
    EXPECT_EQ(At(20, 24), kRed);
    const Matrix4x4f view = m_Device->GetViewMatrix();
    projector.Render(2501);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m_Device->GetViewMatrix().m_Data[i], view.m_Data[i]);
}
