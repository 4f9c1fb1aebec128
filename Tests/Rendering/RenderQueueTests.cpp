// Render queues and the path dispatch on the recording device: the opaque/transparent split, entries
// per material, the draw order of both lists with the skybox between them, the rendering path a
// camera really uses, and the skybox drawing itself.
#include <algorithm>

#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
// Fixture that runs cameras against a device that logs its calls as strings, so a test can check
// what was drawn and in which order by reading text. SetUp installs the device and puts a fresh
// settings object in the manager slot. The helpers then build materials and renderers whose draws
// land in the same log as the device's own calls. Draws and IndexOf search that log by prefix, and
// tests call ClearCalls first so that only the step under test is in it. The queue tests set up
// renderers, call UpdateQueuedRenderers, cull, and only then render.
class RenderQueueTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Device = &InstallSharedRecordingDevice();
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
    }
    void TearDown() override
    {
        // The base goes down first, while the settings and the device are still installed. The
        // slot is emptied before the delete so that it never points to a dead object, and the
        // capabilities are reset because the last test may have changed this global.
        CameraTestBase::TearDown();
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        SetGfxDevice(nullptr);
        gGraphicsCaps = GraphicsCapabilities();
    }
    // A flat-colour material with passCount passes at the queue.
    Material& NewMaterial(int queue, int passCount = 1)
    {
        std::string passes;
        // The text grows by one pass per round: a count of 2 gives two Pass blocks in the one
        // SubShader. The skybox tests use the count to choose how the sky is drawn.
        for (int i = 0; i < passCount; i++)
            passes += "Pass { Color (1, 0, 0, 1) } ";
        Material* material = Material::CreateWithString("Shader \"Test/Q\" { SubShader { " + passes + "} }", 0);
        // The shader text names no queue, so the queue of a test material comes from this call
        // alone.
        material->SetCustomRenderQueue(queue);
        return *material;
    }
    // A renderer whose draws the device records as "Draw <name> <subset>".
    TestRenderer& NewDrawingRenderer(const char* name, const Vector3f& position, std::vector<Material*> materials)
    {
        TestRenderer& renderer = NewRendererAt(name, position);
        renderer.SetMaterialCount(int(materials.size()));
        // The position in the list becomes the material index, so the same material may appear
        // twice and still take two slots.
        for (size_t i = 0; i < materials.size(); i++)
            renderer.SetMaterialAt(materials[i], int(i));
        // The callback writes into the device's log, which puts renderer draws in one sequence
        // with clears and skybox calls. It reads the last element of draws, so that list must
        // already hold the current subset when the callback runs. It captures the fixture, which
        // must outlive the renderer's last draw.
        renderer.onRender = [this](TestRenderer& self) {
            m_Device->Record(std::string("Draw ") + self.GetName() + " " + std::to_string(self.draws.back()));
        };
        return renderer;
    }
    // Keeps the calls that start with the prefix, in recorded order. The default ends in a space
    // and must match at position 0, so "TransientVertexBuffer::Draw" is left out.
    std::vector<std::string> Draws(const std::string& prefix = "Draw ")
    {
        std::vector<std::string> draws;
        for (const std::string& call : m_Device->GetCalls())
            if (call.rfind(prefix, 0) == 0)
                draws.push_back(call);
        return draws;
    }
    // Gives the position of the first call with the prefix, or -1 when there is none. Two results
    // can be compared to prove an order, but -1 is lower than any real position.
    int IndexOf(const std::string& prefix)
    {
        const std::vector<std::string>& calls = m_Device->GetCalls();
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    }

    // Set by SetUp and not deleted by this fixture; TearDown only takes the device out of use.
    RecordingGfxDevice* m_Device = nullptr;
    // Created anew for each test and owned by the fixture, which deletes it in TearDown.
    RenderSettings* m_Settings = nullptr;
};
}

TEST_F(RenderQueueTest, Queue2500IsOpaqueAnd2501TransparentWithOneEntryPerMaterial)
{
    Camera& camera = NewCamera();
    Material& opaque = NewMaterial(2500);
    Material& transparent = NewMaterial(2501);
    // The opaque material fills slots 0 and 2, so it must give two entries and not be merged into
    // one.
    TestRenderer& renderer = NewDrawingRenderer("R", Vector3f(0, 0, 10), {&opaque, &transparent, &opaque});
    // A statically batched renderer draws the sub-sets of its list (its bounds are the batch's).
    TestRenderer& batched = NewDrawingRenderer("Batched", Vector3f(0, 0, 0), {&transparent, &transparent});
    // Material slot 1 now draws subset 7 while slot 0 keeps subset 0, which shows that an entry's
    // subset can differ from its material index.
    batched.SetSubsetIndex(1, 7);
    // The object stands at the origin, but these bounds put its centre at z 10, level with the
    // other renderer.
    batched.localBounds = AABB(Vector3f(0, 0, 10), Vector3f(1, 1, 1));
    Renderer::UpdateQueuedRenderers();
    camera.Cull();
    RenderPathContext& context = camera.GetRenderPathContext();
    RunRenderPath(camera, context, kRenderPathForward, camera.GetVisibleNodes());
    ASSERT_EQ(context.opaqueEntries.size(), 2u);
    // One entry comes from the middle slot of the first renderer and two from the batched one: 1 +
    // 2 = 3.
    ASSERT_EQ(context.transparentEntries.size(), 3u);
    EXPECT_EQ(context.opaqueEntries[0].materialIndex, 0);
    EXPECT_EQ(context.opaqueEntries[1].materialIndex, 2);
    EXPECT_EQ(context.opaqueEntries[1].subset, 2);
    EXPECT_EQ(context.transparentEntries[0].materialIndex, 1);
    EXPECT_EQ(context.transparentEntries[0].queue, 2501);
    EXPECT_EQ(context.transparentEntries[1].subset, 0);
    EXPECT_EQ(context.transparentEntries[2].subset, 7);
    EXPECT_FLOAT_EQ(context.opaqueEntries[0].depth, 10.0f);
    // The sort distance is minus the squared distance: at z 10 it is -(10 * 10) = -100, while the
    // depth above stays a plain 10.
    EXPECT_FLOAT_EQ(context.opaqueEntries[0].sortDistance, -100.0f);
    // Missing materials draw with the default material.
    renderer.SetMaterialAt(PPtr<Material>(), 1);
    // Runs again on the same visible nodes without a new cull. The lists are rebuilt, not
    // extended: slot 1 moves from the transparent list to the opaque one, so 2 and 3 entries
    // become 3 and 2.
    RunRenderPath(camera, context, kRenderPathForward, camera.GetVisibleNodes());
    EXPECT_EQ(context.opaqueEntries.size(), 3u);
    EXPECT_EQ(context.opaqueEntries[1].material, GetDefaultMaterial());
    EXPECT_EQ(context.transparentEntries.size(), 2u);
}

TEST_F(RenderQueueTest, OpaqueDrawsNearToFarTransparentFarToNearAndTheSkyboxBetween)
{
    Camera& camera = NewCamera();
    Material& opaque = NewMaterial(2000);
    Material& transparent = NewMaterial(3000);
    // The overlay is the farthest object at z 50 but has the highest queue. It must still draw
    // last, because the queue counts before the distance.
    Material& overlay = NewMaterial(4000);
    NewDrawingRenderer("OpaqueFar", Vector3f(0, 0, 30), {&opaque});
    NewDrawingRenderer("OpaqueNear", Vector3f(0, 0, 10), {&opaque});
    NewDrawingRenderer("GlassNear", Vector3f(0, 0, 5), {&transparent});
    NewDrawingRenderer("GlassFar", Vector3f(0, 0, 40), {&transparent});
    NewDrawingRenderer("Overlay", Vector3f(0, 0, 50), {&overlay});
    // Queue 1000 is below that of every renderer here, yet the sky draws after the opaque list:
    // its place does not come from its queue. Six passes select the path through the transient
    // vertex buffer.
    m_Settings->SetSkyboxMaterial(&NewMaterial(1000, 6));
    Renderer::UpdateQueuedRenderers();
    camera.Cull();
    // Cleared after culling, so the log holds only what Render does.
    m_Device->ClearCalls();
    camera.Render(kRenderFlagSetRenderTarget, nullptr, std::string());
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw OpaqueNear 0", "Draw OpaqueFar 0", "Draw GlassFar 0",
                                                 "Draw GlassNear 0", "Draw Overlay 0"}));
    const int skybox = IndexOf("TransientVertexBuffer::Lock 9 4 0 2");
    // Stops when the sky was not drawn, since -1 would pass the "before GlassFar" check below.
    ASSERT_GE(skybox, 0);
    EXPECT_GT(skybox, IndexOf("Draw OpaqueFar"));
    EXPECT_LT(skybox, IndexOf("Draw GlassFar"));
    // One draw for each of the six passes.
    EXPECT_EQ(m_Device->CountCalls("TransientVertexBuffer::Draw 2 4 0 2"), 6);
    // The clear before it all: depth and stencil only, since the skybox fills the colour.
    EXPECT_LT(IndexOf("Clear 6 "), IndexOf("Draw OpaqueNear"));

    // Without skybox clear flags there is no skybox, and a solid colour clear clears everything.
    camera.SetClearFlags(kCameraClearSolidColor);
    m_Device->ClearCalls();
    camera.Cull();
    camera.Render(kRenderFlagSetRenderTarget, nullptr, std::string());
    EXPECT_EQ(IndexOf("TransientVertexBuffer::Lock"), -1);
    EXPECT_GE(IndexOf("Clear 7 "), 0);
}

TEST_F(RenderQueueTest, ClearFlagsMapToDeviceClearsInTheViewportScissor)
{
    struct Case
    {
        uint32_t flags;
        bool hasSkybox;
        const char* clear; // null: no clear
    };
    // Flag 1 depends on the sky: with one, the colour is left out (6), without one everything is
    // cleared (7). Flag 4 clears nothing, and 9, outside the range of the other rows, ends in a
    // full clear.
    const Case cases[] = {
        {1, true, "Clear 6 "}, {1, false, "Clear 7 "}, {2, false, "Clear 7 "},
        {3, false, "Clear 6 "}, {4, false, nullptr},   {9, false, "Clear 7 "},
    };
    for (const Case& c : cases)
    {
        m_Device->ClearCalls();
        Camera::Clear(c.flags, Rectf(320, 0, 320, 480), ColorRGBA(1, 0, 0, 1), c.hasSkybox, 1.0f, 0);
        if (c.clear == nullptr)
        {
            // Not even the scissor may be touched when there is nothing to clear.
            EXPECT_TRUE(m_Device->GetCalls().empty()) << c.flags;
            continue;
        }
        // The scissor takes the numbers of the viewport rectangle and is switched off again
        // afterwards. The colour, depth 1 and stencil 0 are passed even when the mask is 6.
        EXPECT_EQ(m_Device->GetCalls(), (std::vector<std::string>{"SetScissorRect 320 0 320 480",
                                                                  std::string(c.clear) + "1 0 0 1 1 0", "DisableScissor"}))
            << c.flags;
    }
}

TEST_F(RenderQueueTest, ActualRenderingPathFollowsTheDevice)
{
    Camera& camera = NewCamera();
    struct Case
    {
        int requested;
        bool orthographic;
        int shaderCaps;
        bool fragmentPrograms, twoSidedStencil;
        int expected;
    };
    // Path 2 needs level 30, fragment programs, two-sided stencil and a perspective camera;
    // otherwise it drops to 1. Path 1 needs level 20 and fragment programs; otherwise it drops to
    // 0. The row with path 2 at level 10 falls through both steps.
    const Case cases[] = {
        {2, false, 30, true, true, 2}, {2, false, 30, true, false, 1}, {2, true, 30, true, true, 1},
        {2, false, 20, true, true, 1}, {1, false, 20, true, true, 1},  {1, false, 10, true, true, 0},
        {1, false, 20, false, true, 0}, {0, false, 30, true, true, 0}, {2, false, 10, false, false, 0},
        // Values no path knows (scripts can set any) take the player settings' path, forward here.
        {7, false, 30, true, true, 1},  {-5, false, 30, true, true, 1}, {7, false, 10, true, true, 0},
    };
    for (const Case& c : cases)
    {
        // Starts each row from default capabilities, so nothing is carried over from the row
        // before.
        gGraphicsCaps = GraphicsCapabilities();
        gGraphicsCaps.shaderCaps = c.shaderCaps;
        gGraphicsCaps.hasFragmentPrograms = c.fragmentPrograms;
        gGraphicsCaps.hasTwoSidedStencil = c.twoSidedStencil;
        // These three stay on in every row, so only the columns of the table decide the result.
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasPackedDepthStencil = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        camera.SetRenderingPath(c.requested);
        camera.SetOrthographic(c.orthographic);
        EXPECT_EQ(camera.GetActualRenderingPath(), c.expected)
            << c.requested << " level " << c.shaderCaps << " ortho " << c.orthographic;
    }
}

TEST_F(RenderQueueTest, SkyboxUsesAFarPlaneAtInfinityAroundTheCameraAndRestoresTheMatrices)
{
    Camera& camera = NewCamera("Cam", Vector3f(1, 2, 3));
    camera.SetNear(0.5f);
    camera.SetFar(200.0f);
    // Loads the camera's matrices into the device. They are read back below as the state
    // DrawSkybox has to restore.
    camera.PrepareForRender(kRenderFlagSetRenderTarget);
    const Matrix4x4f world = m_Device->GetWorldMatrix();
    const Matrix4x4f view = m_Device->GetViewMatrix();
    const Matrix4x4f projection = m_Device->GetProjectionMatrix();

    // No material: nothing at all.
    m_Device->ClearCalls();
    DrawSkybox(nullptr, camera);
    EXPECT_TRUE(m_Device->GetCalls().empty());

    // Two passes: the cube with direction coordinates, once per pass.
    m_Device->ClearCalls();
    DrawSkybox(&NewMaterial(1000, 2), camera);
    // A cube has 6 faces with 4 corners, so two passes give 2 * 24 = 48 vertices.
    EXPECT_EQ(m_Device->CountCalls("ImmediateVertex "), 48);
    EXPECT_EQ(m_Device->CountCalls("ImmediateTexCoordAllUnits "), 48);
    EXPECT_EQ(m_Device->CountCalls("ImmediateBegin "), 2);
    // Each corner belongs to three faces, so two passes send it 3 * 2 = 6 times.
    EXPECT_EQ(m_Device->CountCalls("ImmediateTexCoordAllUnits 1 -1 -1"), 6);
    std::string worldCall, projectionCall;
    for (const std::string& call : m_Device->GetCalls())
    {
        // Only the first call of each kind is kept, because later ones put the old matrices back.
        if (worldCall.empty() && call.rfind("SetWorldMatrix ", 0) == 0)
            worldCall = call;
        if (projectionCall.empty() && call.rfind("SetProjectionMatrix ", 0) == 0)
            projectionCall = call;
    }
    // Scale 10 x far, centred on the camera.
    EXPECT_EQ(worldCall, "SetWorldMatrix 2000 0 0 0 0 2000 0 0 0 0 2000 0 1 2 3 1");
    Matrix4x4f expected;
    // The near plane is a hundredth of the camera's: 0.5 / 100 = 0.005.
    camera.CalculateProjectionMatrix(0.005f, expected);
    // With the far plane at infinity these elements tend to -1 and, for element 14, to -2 * near.
    // Both are held a millionth short of that limit.
    expected[10] = -0.999999f;
    expected[11] = -1.0f;
    expected[14] = 0.005f * -1.999999f;
    std::string elements;
    for (int i = 0; i < 16; i++)
        elements += Format(i == 0 ? "%g" : " %g", expected[i]);
    EXPECT_EQ(projectionCall, "SetProjectionMatrix " + elements + " 0");
    EXPECT_TRUE(CompareMatrices(m_Device->GetWorldMatrix(), world, 1e-6f));
    EXPECT_TRUE(CompareMatrices(m_Device->GetViewMatrix(), view, 1e-6f));
    EXPECT_TRUE(CompareMatrices(m_Device->GetProjectionMatrix(), projection, 1e-6f));

    // The camera's own enabled skybox wins over the render settings'; disabled it falls back.
    Material& settingsSky = NewMaterial(1000);
    Material& ownSky = NewMaterial(1000);
    m_Settings->SetSkyboxMaterial(&settingsSky);
    Skybox& skybox = *static_cast<Skybox*>(CreateAndAttachComponent(camera.GetGameObject(), ClassID::Skybox));
    // The component is there but has no material yet, so the settings' sky is still used.
    EXPECT_EQ(camera.GetSkyboxMaterial(), &settingsSky);
    skybox.SetMaterial(&ownSky);
    EXPECT_EQ(camera.GetSkyboxMaterial(), &ownSky);
    skybox.SetEnabled(false);
    EXPECT_EQ(camera.GetSkyboxMaterial(), &settingsSky);
}
