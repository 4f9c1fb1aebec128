// The forward and vertex-lit paths on the recording device: which passes each object gets with
// their keys, the vertex-lit fallback of the forward path, the draw orders, one additive draw per
// pixel light, the vertex-lit path's reuse of an unchanged set-up, and dynamic batching of
// consecutive mesh renderers of one pass.
#include <algorithm>

#include "Runtime/Camera/ForwardRenderPath.h"
#include "Runtime/Camera/VertexLitRenderPath.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/LightTestSupport.h"

namespace
{
// Checks which passes the forward and vertex-lit paths choose for an object and in what order they
// draw. Materials are put together from light-mode tags, and each test renderer writes its own
// name into the device log when drawn, so draws and device calls share one sequence. RunPath
// culls, lets the camera's context build its lists and then runs one path again over one list with
// a clean log. Items decodes the pass list the forward path leaves behind, and Draws filters the
// log. Selection rules and distance tests that are plain functions are called directly.
class RenderPathTest : public LightTestBase
{
protected:
    void TearDown() override
    {
        LightTestBase::TearDown();
        // The tests change limits such as texture units and lights in the global capabilities, so
        // these go back to their defaults.
        gGraphicsCaps = GraphicsCapabilities();
    }
    // A material whose passes carry the light modes given ("" for none).
    Material& TaggedMaterial(const std::vector<const char*>& lightModes, int queue = -1)
    {
        // Builds the shader text pass by pass, so a pass's index is the position of its mode in
        // the list. {"Vertex", ""} gives pass 0 with a tag and pass 1 without one.
        std::string passes;
        for (const char* mode : lightModes)
        {
            passes += "Pass { ";
            if (*mode != '\0')
                passes += std::string("Tags { \"LightMode\" = \"") + mode + "\" } ";
            passes += "Color (1, 0, 0, 1) } ";
        }
        Material* material = Material::CreateWithString("Shader \"Test/Tagged\" { SubShader { " + passes + "} }", 0);
        // A negative queue leaves the material with the queue of its shader.
        if (queue >= 0)
            material->SetCustomRenderQueue(queue);
        return *material;
    }
    TestRenderer& NewDrawingRenderer(const char* name, const Vector3f& position, Material& material, int layer = 0)
    {
        TestRenderer& renderer = NewRendererAt(name, position, layer);
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&material, 0);
        // The renderer draws nothing itself. Logging through the device places its name among the
        // state calls made around it.
        renderer.onRender = [this](TestRenderer& self) { m_Device->Record(std::string("Draw ") + self.GetName()); };
        return renderer;
    }
    // Culls and builds the camera's lists, then runs one path over the opaque or transparent list.
    template<class Path>
    Path& RunPath(Camera& camera, int renderingPath, bool opaque)
    {
        // Queued renderers are updated first, because culling works on what they have registered.
        Renderer::UpdateQueuedRenderers();
        camera.Cull();
        RenderPathContext& context = camera.GetRenderPathContext();
        // Builds the entry lists and also creates and runs the path. The log is cleared after it,
        // so the calls seen by a test come from the single run below.
        RunRenderPath(camera, context, renderingPath, camera.GetVisibleNodes());
        // The cast is unchecked, so the template argument and renderingPath have to name the same
        // path.
        Path& path = static_cast<Path&>(renderingPath == kRenderPathVertexLit ? *context.vertexLitPath : *context.forwardPath);
        m_Device->ClearCalls();
        // The two ranges meet at the first transparent queue, so each run covers the queues that
        // belong to the list it is given.
        context.queueRangeStart = opaque ? 0 : kTransparentQueueIndexMin;
        context.queueRangeEnd = opaque ? kTransparentQueueIndexMin : kQueueIndexMax;
        path.Run(context, opaque ? context.opaqueEntries : context.transparentEntries, opaque);
        return path;
    }
    // The items as "name pass key-bits" in draw order.
    std::vector<std::string> Items(Camera& camera, const dynamic_array<RenderPassItem>& items, bool opaque = true)
    {
        // The item's index refers to the list the path ran over, so the opaque flag here must
        // match the one given to RunPath.
        RenderPathContext& context = camera.GetRenderPathContext();
        const RenderQueueEntries& entries = opaque ? context.opaqueEntries : context.transparentEntries;
        std::vector<std::string> out;
        for (const RenderPassItem& item : items)
        {
            const RenderQueueEntry& entry = entries[size_t(item.entryIndex)];
            TestRenderer& renderer = *static_cast<TestRenderer*>(entry.visibleRecord->node->renderer);
            // The low byte of the key is the pass index and the next byte its light mode, followed
            // by the two flags. "Lit 1 5 multi" is therefore pass 1 with mode 5, not a first pass,
            // on an object drawn with several passes.
            out.push_back(std::string(renderer.GetName()) + " " + std::to_string(item.key & 0xFF) + " " +
                          std::to_string((item.key >> 8) & 0xFF) + ((item.key & kForwardKeyFirstPass) ? " first" : "") +
                          ((item.key & kForwardKeyMultiPass) ? " multi" : ""));
        }
        return out;
    }
    const ForwardLightSet& LightSetOf(Camera& camera, const ForwardRenderPath& path, const std::string& name)
    {
        // Light sets are looked up by the entry's index in the opaque list, so this works after an
        // opaque run only.
        const RenderQueueEntries& entries = camera.GetRenderPathContext().opaqueEntries;
        for (size_t i = 0; i < entries.size(); i++)
            if (static_cast<TestRenderer*>(entries[i].visibleRecord->node->renderer)->GetName() == name)
                return *path.GetLightSet(int(i));
        // An unknown name fails the test but does not stop it, so a set is still returned; the
        // list must then hold at least one entry.
        ADD_FAILURE() << name;
        return *path.GetLightSet(0);
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        // Keeps the order of the log, so the result is the real draw order, with other device
        // calls left out.
        for (const std::string& call : m_Device->GetCalls())
            if (call.rfind("Draw ", 0) == 0)
                draws.push_back(call);
        return draws;
    }
};
}

TEST_F(RenderPathTest, ForwardPassesByLightModeWithTheirKeysInDrawOrder)
{
    Camera& camera = NewCamera();
    Material& material = TaggedMaterial({"ForwardBase", "ForwardAdd", ""});
    TestRenderer& lit = NewDrawingRenderer("Lit", Vector3f(0, 0, 10), material);
    // Layer 1 is outside the lights' culling mask of 1, which covers layer 0 alone, so no light
    // reaches this object.
    TestRenderer& unlit = NewDrawingRenderer("Unlit", Vector3f(0, 0, 5), material, 1);
    // Two pixel lights on layer 0 only.
    Light& a = NewLight(kLightPoint, Vector3f(0, 0, 9));
    Light& b = NewLight(kLightPoint, Vector3f(1, 0, 9));
    for (Light* light : {&a, &b})
    {
        // Important lights are treated as pixel lights, so both take part in the additive pass.
        light->SetRenderMode(kLightRenderModeImportant);
        light->SetCullingMask(1u);
    }

    ForwardRenderPath& path = RunPath<ForwardRenderPath>(camera, kRenderPathForward, true);
    // First passes first (nearer first between them), then by pass index; no additive pass for the
    // object no pixel light reaches.
    EXPECT_EQ(Items(camera, path.GetPassItems()),
              (std::vector<std::string>{"Unlit 0 4 first multi", "Lit 0 4 first multi", "Lit 1 5 multi",
                                        "Unlit 2 0 multi", "Lit 2 0 multi"}));
    // The additive pass draws once per pixel light.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw Unlit", "Draw Lit", "Draw Lit", "Draw Lit", "Draw Unlit", "Draw Lit"}));
    // Lit has three passes but four draws, as its additive pass runs once for each of these two
    // lights. Unlit skips that pass and draws twice, which makes six draws in all.
    EXPECT_EQ(LightSetOf(camera, path, "Lit").pixelLightCount, 2);
    EXPECT_EQ(LightSetOf(camera, path, "Unlit").pixelLightCount, 0);

    // A shader without additive passes gets no pixel lights at all.
    Material& baseOnly = TaggedMaterial({"ForwardBase"});
    // Without an additive pass a pixel light could not be drawn, so the two lights are counted as
    // vertex lights instead. With a single pass left, the items lose their "multi" flag.
    lit.SetMaterialAt(&baseOnly, 0);
    unlit.SetMaterialAt(&baseOnly, 0);
    ForwardRenderPath& single = RunPath<ForwardRenderPath>(camera, kRenderPathForward, true);
    EXPECT_EQ(Items(camera, single.GetPassItems()), (std::vector<std::string>{"Unlit 0 4 first", "Lit 0 4 first"}));
    EXPECT_EQ(LightSetOf(camera, single, "Lit").pixelLightCount, 0);
    EXPECT_EQ(LightSetOf(camera, single, "Lit").vertexLightCount, 2);
}

TEST_F(RenderPathTest, ShadersWithoutForwardPassesFallBackToTheirVertexLitPasses)
{
    Camera& camera = NewCamera();
    Material& material = TaggedMaterial({"Vertex", "VertexLM", "VertexLMRGBM"});
    TestRenderer& renderer = NewDrawingRenderer("R", Vector3f(0, 0, 10), material);
    NewLight(kLightDirectional);
    struct Case
    {
        int lightmapIndex;
        int texUnits;
        const char* pass; // null: none
    };
    // Index -1 means no lightmap, and 254 is handled the same way: both take "Vertex". With index
    // 0 the texture units decide, so one unit gives "VertexLM" and four give "VertexLMRGBM".
    const Case cases[] = {{-1, 4, "R 0 1 first"}, {0, 1, "R 1 2 first"}, {0, 4, "R 2 3 first"}, {254, 4, "R 0 1 first"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lightmapIndex);
        // Read when the path picks its passes, so it has to be set before each run.
        gGraphicsCaps.maxTexUnits = c.texUnits;
        renderer.SetLightmapIndex(c.lightmapIndex);
        ForwardRenderPath& path = RunPath<ForwardRenderPath>(camera, kRenderPathForward, true);
        EXPECT_EQ(Items(camera, path.GetPassItems()), (std::vector<std::string>{c.pass}));
        // In fallback mode the lights are device lights.
        EXPECT_EQ(path.GetLightSet(0)->vertexLightCount, 1);
    }

    // Only "Vertex" and "VertexLM": a lightmapped object with RGBM lightmaps has no pass.
    Material& twoPasses = TaggedMaterial({"Vertex", "VertexLM"});
    renderer.SetMaterialAt(&twoPasses, 0);
    renderer.SetLightmapIndex(0);
    gGraphicsCaps.maxTexUnits = 4;
    // Four units ask for the RGBM pass, and the shader has none. The object is then left out, not
    // drawn with "VertexLM". Two units ask for "VertexLM" and it is back.
    EXPECT_TRUE(RunPath<ForwardRenderPath>(camera, kRenderPathForward, true).GetPassItems().empty());
    gGraphicsCaps.maxTexUnits = 2;
    EXPECT_EQ(Items(camera, RunPath<ForwardRenderPath>(camera, kRenderPathForward, true).GetPassItems()),
              (std::vector<std::string>{"R 1 2 first"}));
}

TEST_F(RenderPathTest, PassSelectionByModeOptionsAndLightmaps)
{
    struct Case
    {
        int mode, required, current;
        bool lightmapped, rgbm, fallback, pixelLights;
        bool forward;
    };
    using namespace Tintwork;
    // Without fallback the forward modes and "always" are accepted; "ForwardAdd" also needs pixel
    // lights, and a required option has to be among the current ones. With fallback the vertex
    // modes take over: lightmapped and rgbm choose between the three, and "ForwardBase" is
    // refused. Pre-pass and shadow-caster passes are refused even when there are pixel lights.
    const Case cases[] = {
        {kLightModeAlways, 0, 0, false, false, false, false, true},
        {kLightModeForwardBase, 0, 0, true, false, false, false, true},
        {kLightModeForwardAdd, 0, 0, false, false, false, false, false},
        {kLightModeForwardAdd, 0, 0, false, false, false, true, true},
        {kLightModeVertex, 0, 0, false, false, false, false, false},
        {kLightModePrePassBase, 0, 0, false, false, false, true, false},
        {kLightModeShadowCaster, 0, 0, false, false, false, true, false},
        {kLightModeForwardBase, kPassOptionSoftVegetation, 0, false, false, false, false, false},
        {kLightModeForwardBase, kPassOptionSoftVegetation, kPassOptionSoftVegetation, false, false, false, false, true},
        {kLightModeVertex, 0, 0, false, false, true, false, true},
        {kLightModeVertex, 0, 0, true, false, true, false, false},
        {kLightModeVertexLM, 0, 0, true, false, true, false, true},
        {kLightModeVertexLMRGBM, 0, 0, true, true, true, false, true},
        {kLightModeForwardBase, 0, 0, false, false, true, true, false},
    };
    for (const Case& c : cases)
    {
        // The mode and flags are printed with a failure, since the line number is the same for
        // each row.
        EXPECT_EQ(IsForwardPassUsed(c.mode, c.required, c.current, c.lightmapped, c.rgbm, c.fallback, c.pixelLights), c.forward)
            << GetLightModeName(c.mode) << " fallback " << c.fallback << " lightmapped " << c.lightmapped;
    }
}

TEST_F(RenderPathTest, TransparentItemsOfOneQueueDrawFarToNearWhateverTheirMaterial)
{
    Camera& camera = NewCamera();
    // Two materials share queue 3000, so a sort that put material before distance could split the
    // order. Blending needs far to near: 20, 10, 5.
    Material& first = TaggedMaterial({""}, 3000);
    Material& second = TaggedMaterial({""}, 3000);
    NewDrawingRenderer("Near", Vector3f(0, 0, 5), first);
    NewDrawingRenderer("Far", Vector3f(0, 0, 20), second);
    NewDrawingRenderer("Middle", Vector3f(0, 0, 10), first);
    RunPath<ForwardRenderPath>(camera, kRenderPathForward, false);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw Far", "Draw Middle", "Draw Near"}));
    // The same scene goes through the other path, which must agree on the order.
    RunPath<VertexLitRenderPath>(camera, kRenderPathVertexLit, false);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw Far", "Draw Middle", "Draw Near"}));
}

TEST_F(RenderPathTest, VertexLitSetsUpOncePerRunOfEqualStates)
{
    Camera& camera = NewCamera();
    Material& material = TaggedMaterial({"Vertex"});
    NewDrawingRenderer("A", Vector3f(0, 0, 5), material);
    NewDrawingRenderer("B", Vector3f(0, 0, 6), material);
    TestRenderer& c = NewDrawingRenderer("C", Vector3f(0, 0, 7), material);
    // Differs from A and B in the lightmap index alone, which is enough to end their shared
    // set-up.
    c.SetLightmapIndex(254);
    NewLight(kLightDirectional);
    // With two device lights and one in use, slot 0 is set and the slots from 1 on are switched
    // off. That happens once per set-up, so "DisableLights 1" appears twice.
    gGraphicsCaps.maxLights = 2;

    RunPath<VertexLitRenderPath>(camera, kRenderPathVertexLit, true);
    std::vector<std::string> calls;
    // Long light calls are cut at the first space from position 9 on, so "SetLight 0 ..." becomes
    // "SetLight 0". The other calls have no space there and stay whole.
    for (const std::string& call : m_Device->GetCalls())
        if (call.rfind("Draw ", 0) == 0 || call.rfind("SetLight ", 0) == 0 || call == "InvalidateMaterialState")
            calls.push_back(call.substr(0, call.find(' ', 9)));
    EXPECT_EQ(calls, (std::vector<std::string>{"InvalidateMaterialState", "SetLight 0", "Draw A", "Draw B",
                                               "InvalidateMaterialState", "SetLight 0", "Draw C"}));
    EXPECT_EQ(m_Device->CountCalls("DisableLights 1"), 2);
}

TEST_F(RenderPathTest, ConsecutiveSinglePassMeshRenderersBatchAndMultiPassOnesDoNot)
{
    Camera& camera = NewCamera();
    Mesh* cube = Track(NewUnitCubeMesh());
    Material& single = TaggedMaterial({"Vertex"});
    Material& twoPasses = TaggedMaterial({"Vertex", ""});
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 10; i++)
    {
        // Real mesh renderers are needed for batching. Items casts to TestRenderer, so it must not
        // be used on this scene.
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        // Two rows of five, from (-4, 0, 10) to (4, 2, 10), so no two cubes of width 1 overlap and
        // all lie at the same z.
        gameObject.GetComponent<Transform>()->SetPosition(Vector3f(float(i % 5) * 2 - 4, float(i / 5) * 2, 10));
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(cube);
        MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(&single, 0);
        renderers.push_back(&renderer);
    }
    NewLight(kLightDirectional);
    const auto draws = [&](const char* prefix) { return m_Device->CountCalls(prefix); };
    for (int path : {kRenderPathVertexLit, kRenderPathForward})
    {
        SCOPED_TRACE(path);
        if (path == kRenderPathVertexLit)
            RunPath<VertexLitRenderPath>(camera, path, true);
        else
            RunPath<ForwardRenderPath>(camera, path, true);
        // All ten cubes share mesh, material and pass, so they are merged into one transient draw
        // and none uses its own vertex buffer.
        EXPECT_EQ(draws("TransientVertexBuffer::Draw"), 1);
        EXPECT_EQ(draws("VBO::Draw"), 0);
    }

    for (MeshRenderer* renderer : renderers)
        renderer->SetMaterialAt(&twoPasses, 0);
    for (int path : {kRenderPathVertexLit, kRenderPathForward})
    {
        SCOPED_TRACE(path);
        if (path == kRenderPathVertexLit)
            RunPath<VertexLitRenderPath>(camera, path, true);
        else
            RunPath<ForwardRenderPath>(camera, path, true);
        EXPECT_EQ(draws("TransientVertexBuffer::Draw"), 0);
        // Ten cubes with two passes each make 20 separate draws. Both passes of an object have to
        // be drawn from the same geometry, and here that is its own buffer.
        EXPECT_EQ(draws("VBO::Draw"), 20);
    }
}

TEST_F(RenderPathTest, ShadowDistanceTestsOfLightsAndReceivers)
{
    // A camera at the origin looking down +z: camera-space z is minus the world z.
    Matrix4x4f worldToCamera;
    // The z flip makes points in front of the camera negative in camera space, which is the
    // convention the distance test expects.
    worldToCamera.SetScale(Vector3f(1, 1, -1));
    Light& point = NewLight(kLightPoint, Vector3f(0, 0, 30));
    point.SetRange(5);
    // Called by hand once position and range are set, so the light's derived data is current
    // before the test reads it.
    point.OnTransformChanged();
    // The nearest point of the sphere lies at 30 - 5 = 25. That is beyond 24 but not beyond 25, so
    // a light that just touches the limit still counts as inside.
    EXPECT_TRUE(IsLightBeyondShadowDistance(worldToCamera, 24.0f, point));
    EXPECT_FALSE(IsLightBeyondShadowDistance(worldToCamera, 25.0f, point));
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 0, 1000));
    // A directional light has no position that matters, so even 1000 units away with a distance of
    // 1 it is not beyond.
    EXPECT_FALSE(IsLightBeyondShadowDistance(worldToCamera, 1.0f, sun));

    // Half the depth a box covers as the camera sees it, turned 90 degrees about y: x becomes depth.
    EXPECT_FLOAT_EQ(ProjectedDepthExtent(worldToCamera, Vector3f(1, 2, 3)), 3.0f);
    Matrix4x4f turned;
    turned.SetTR(Vector3f(0, 0, 0), Quaternionf(0, 0.70710678f, 0, 0.70710678f));
    // After the turn the z row is (-1, 0, 0), so the x extent of 1 becomes the depth. The rounded
    // quaternion makes a small tolerance necessary.
    EXPECT_NEAR(ProjectedDepthExtent(turned, Vector3f(1, 2, 3)), 1.0f, 1e-5f);
}

namespace
{
// Records its draws among the renderers' draws.
struct QueueProbe : CustomRenderable
{
    explicit QueueProbe(RecordingGfxDevice& device) : device(device) {}
    // The text starts with "Draw ", so Draws picks the callback up in sequence with the renderers'
    // own entries.
    void Render(int queue) override { device.Record("Draw probe " + std::to_string(queue)); }
    // Held by reference, so the device has to outlive the probe.
    RecordingGfxDevice& device;
};
}

TEST_F(RenderPathTest, QueueCallbacksRunOncePerRenderBetweenTheQueuesOfTheirList)
{
    Camera& camera = NewCamera();
    camera.SetClearFlags(kCameraClearSolidColor);
    NewDrawingRenderer("Opaque", Vector3f(0, 0, 10), TaggedMaterial({""}, 2000));
    // Same position as the first object, so the queue alone decides which of the two comes first.
    NewDrawingRenderer("Late", Vector3f(0, 0, 10), TaggedMaterial({""}, 2450));
    NewDrawingRenderer("Glass", Vector3f(0, 0, 5), TaggedMaterial({""}, 3000));
    QueueProbe early(*m_Device), transparent(*m_Device), overlay(*m_Device);
    m_RenderManager->AddCustomRenderable(&early, 2001);
    m_RenderManager->AddCustomRenderable(&transparent, 2600);
    // 2600 falls between the objects at 2450 and 3000, while 4500 lies after the last object and
    // so checks that callbacks left at the end of a list still run.
    m_RenderManager->AddCustomRenderable(&overlay, 4500);
    for (int path : {kRenderPathForward, kRenderPathVertexLit})
    {
        SCOPED_TRACE(path);
        camera.SetRenderingPath(path);
        Renderer::UpdateQueuedRenderers();
        camera.Cull();
        m_Device->ClearCalls();
        // The camera renders both its lists here, unlike RunPath, so a callback run for the wrong
        // list or for both would show up as an extra or misplaced draw.
        camera.Render(kRenderFlagSetRenderTarget, nullptr, std::string());
        // Each callback comes before the first object of a later queue, once, in its own list.
        EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw Opaque", "Draw probe 2001", "Draw Late", "Draw probe 2600",
                                                     "Draw Glass", "Draw probe 4500"}));
    }
    // The manager holds plain pointers to these locals, so they are taken out before they go out
    // of scope.
    for (QueueProbe* probe : {&early, &transparent, &overlay})
        m_RenderManager->RemoveCustomRenderable(probe);
}
