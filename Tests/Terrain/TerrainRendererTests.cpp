// The terrain's patch quad-tree: selection by projected error and level limit, levelling of
// neighbours (also across linked terrains, stepped or not), the patch meshes that follow the
// states, and the draws queued on the camera.

#include <functional>
#include <limits>
#include <memory>

#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Terrain/PatchIndexStrips.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Tests/Terrain/TerrainRenderingTestSupport.h"

namespace
{
typedef TerrainRenderer::QuadTreeNode Node;

class TerrainRendererTest : public TerrainRenderingTest
{
protected:
    void SetUp() override
    {
        TerrainRenderingTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
    }
    void TearDown() override
    {
        m_Renderers.clear();
        TerrainRenderingTest::TearDown();
        gGraphicsCaps = m_SavedCaps;
        SetGfxDevice(nullptr);
    }
    // Stand-ins of the splat shaders with their layer properties and tag, which the recording
    // device takes (the built-in ones run GLSL).
    void UseTerrainShaders()
    {
        InstallSharedRecordingDevice();
        const std::string properties = "Properties { _Control (\"\", 2D) = \"red\" {} _Splat0 (\"\", 2D) = \"white\" {} "
                                       "_Splat1 (\"\", 2D) = \"black\" {} _Splat2 (\"\", 2D) = \"black\" {} "
                                       "_Splat3 (\"\", 2D) = \"black\" {} _MainTex (\"\", 2D) = \"white\" {} } ";
        for (const char* name : {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"})
            RegisterShader(name, std::string("Shader \"") + name + "\" { " + properties +
                                     "SubShader { Tags { \"SplatCount\" = \"4\" } Pass { } } }");
        RegisterShader("Diffuse", "Shader \"Diffuse\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } SubShader { Pass { } } }");
    }

    TerrainRenderer& NewRenderer(TerrainData& data, const Vector3f& position = Vector3f(0, 0, 0))
    {
        m_Renderers.push_back(std::make_unique<TerrainRenderer>(data.GetInstanceID(), position, -1));
        return *m_Renderers.back();
    }
    Camera& CameraAt(const Vector3f& position)
    {
        if (m_Camera == nullptr)
            m_Camera = &NewCamera("Terrain camera");
        m_Camera->GetGameObject().GetComponent<Transform>()->SetPosition(position);
        return *m_Camera;
    }
    // The three steps for every renderer, each step on all of them before the next.
    void Step(const std::vector<TerrainRenderer*>& renderers, int levelLimit, float pixelError, float splatDistance = 0)
    {
        for (TerrainRenderer* r : renderers)
            r->RenderStep1(m_Camera, levelLimit, pixelError, splatDistance);
        for (TerrainRenderer* r : renderers)
            ExpectSelectionInvariants(*r);
        for (TerrainRenderer* r : renderers)
            r->RenderStep2();
        for (TerrainRenderer* r : renderers)
            ExpectSelectionInvariants(*r);
        for (TerrainRenderer* r : renderers)
            r->RenderStep3(m_Camera, 0, false);
        for (TerrainRenderer* r : renderers)
            ExpectMeshInvariants(*r);
    }

    static const Node* ChildOf(const TerrainRenderer& r, const Node& node, int c)
    {
        return r.FindNode(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1);
    }
    // Unselected nodes have unselected children, split ones selected children, rendered ones
    // unselected children: the rendered nodes tile the terrain once.
    static void ExpectSelectionInvariants(const TerrainRenderer& r)
    {
        for (const Node& node : r.GetNodes())
        {
            if (node.level == 0)
            {
                EXPECT_NE(node.state, int(TerrainRenderer::kSplit));
                continue;
            }
            for (int c = 0; c < 4; c++)
            {
                const Node& child = *ChildOf(r, node, c);
                if (node.state == TerrainRenderer::kSplit)
                    EXPECT_NE(child.state, int(TerrainRenderer::kNotSelected)) << node.x << "," << node.y << "," << node.level;
                else
                    EXPECT_EQ(child.state, int(TerrainRenderer::kNotSelected)) << node.x << "," << node.y << "," << node.level;
            }
        }
    }
    // Meshes exactly on the rendered nodes, each state remembered.
    static void ExpectMeshInvariants(const TerrainRenderer& r)
    {
        for (const Node& node : r.GetNodes())
        {
            EXPECT_EQ(node.previousState, node.state);
            EXPECT_EQ(node.mesh != nullptr, node.previousState == TerrainRenderer::kRendered)
                << node.x << "," << node.y << "," << node.level;
        }
    }
    static int CountState(const TerrainRenderer& r, int state)
    {
        int n = 0;
        for (const Node& node : r.GetNodes())
            n += node.state == state;
        return n;
    }
    static const Node* RenderedAt(const TerrainRenderer& r, int level)
    {
        for (const Node& node : r.GetNodes())
            if (node.level == level && node.state == TerrainRenderer::kRendered)
                return &node;
        return nullptr;
    }

    std::vector<std::unique_ptr<TerrainRenderer>> m_Renderers;
    Camera* m_Camera = nullptr;
    GraphicsCapabilities m_SavedCaps;
};

// Terrains laid out in a grid, linked to their neighbours, with one level count: for each rendered
// patch, the patch that draws the area beside it is at most one level coarser.
struct TerrainGrid
{
    int columns = 0, rows = 0;
    std::vector<TerrainRenderer*> renderers; // row by row

    TerrainRenderer* At(int column, int row) const
    {
        if (column < 0 || row < 0 || column >= columns || row >= rows)
            return nullptr;
        return renderers[size_t(row * columns + column)];
    }
    void Link() const
    {
        for (int row = 0; row < rows; row++)
            for (int column = 0; column < columns; column++)
                At(column, row)->SetNeighbors(At(column - 1, row), At(column, row + 1), At(column + 1, row),
                                              At(column, row - 1));
    }
    // The rendered node covering global sample-patch (x, y) of level d, climbing to coarser levels.
    const Node* CoveringRendered(int x, int y, int level) const
    {
        const int levels = renderers[0]->GetLevelCount();
        for (int d = level; d <= levels; d++)
        {
            const int side = 1 << (levels - d);
            const int gx = x >> (d - level), gy = y >> (d - level);
            const TerrainRenderer* r = At(gx >= 0 ? gx / side : -1, gy >= 0 ? gy / side : -1);
            if (r == nullptr)
                return nullptr;
            const Node* node = r->FindNode(gx % side, gy % side, d);
            if (node->state == TerrainRenderer::kRendered)
                return node;
            if (node->state == TerrainRenderer::kSplit)
                return nullptr; // finer there: that side checks itself
        }
        return nullptr;
    }
    void ExpectNeighboursWithinOneLevel() const
    {
        const int levels = renderers[0]->GetLevelCount();
        for (int row = 0; row < rows; row++)
            for (int column = 0; column < columns; column++)
                for (const Node& node : At(column, row)->GetNodes())
                {
                    if (node.state != TerrainRenderer::kRendered)
                        continue;
                    const int side = 1 << (levels - node.level);
                    const int gx = column * side + node.x, gy = row * side + node.y;
                    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
                    for (const auto& offset : offsets)
                    {
                        const int nx = gx + offset[0], ny = gy + offset[1];
                        if (nx < 0 || ny < 0)
                            continue;
                        const Node* beside = CoveringRendered(nx, ny, node.level);
                        if (beside == nullptr)
                            continue;
                        EXPECT_LE(beside->level - node.level, 1)
                            << "terrain " << column << "," << row << " patch " << node.x << "," << node.y << ","
                            << node.level;
                    }
                }
    }
};
} // namespace

TEST_F(TerrainRendererTest, TheLevelLimitAtTheTopDrawsOnlyTheRootUnstitched)
{
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeHills(data);
    TerrainRenderer& r = NewRenderer(data);
    ASSERT_EQ(r.GetLevelCount(), 3);
    ASSERT_EQ(r.GetNodes().size(), size_t(64 + 16 + 4 + 1));
    // A camera inside the terrain and a tiny pixel error would split everything else.
    CameraAt(Vector3f(64, 20, 64));
    Step({&r}, 3, 0.001f);
    const Node& root = r.GetNodes().back();
    EXPECT_EQ(root.level, 3);
    EXPECT_EQ(root.state, int(TerrainRenderer::kRendered));
    EXPECT_EQ(CountState(r, TerrainRenderer::kRendered), 1);
    ASSERT_NE(root.mesh, nullptr);
    EXPECT_EQ(root.meshMask, 15);
    EXPECT_EQ(root.mesh->GetVertexCount(), 289u);
    EXPECT_EQ(m_Camera->GetIntermediateRenderers().size(), 1u);
}

TEST_F(TerrainRendererTest, ACameraInsideAPatchSplitsItDownToTheLimit)
{
    // Flat: every error is 0, so only the patches that hold the camera are split.
    TerrainData& data = MakeTerrain(129, Vector3f(256, 40, 256));
    MakeFlat(data);
    TerrainRenderer& r = NewRenderer(data, Vector3f(10, 0, -5));
    // In the middle of level-0 patch (5, 2), at the surface.
    CameraAt(Vector3f(10 + 5.5f * 32, 20, -5 + 2.5f * 32));
    for (int limit = 0; limit <= 3; limit++)
    {
        r.RenderStep1(m_Camera, limit, 5.0f, 0);
        ExpectSelectionInvariants(r);
        for (int d = 3; d >= 0; d--)
        {
            const Node& holder = *r.FindNode(5 >> d, 2 >> d, d);
            const int expected = d > limit ? TerrainRenderer::kSplit
                                 : d == limit ? TerrainRenderer::kRendered
                                              : TerrainRenderer::kNotSelected;
            EXPECT_EQ(holder.state, expected) << "limit " << limit << " level " << d;
        }
        EXPECT_EQ(CountState(r, TerrainRenderer::kRendered), 1 + 3 * (3 - limit)) << limit;
    }
}

TEST_F(TerrainRendererTest, LevelLimitsOutsideTheTreeNeverDescendBelowTheFinestLevel)
{
    TerrainData& data = MakeTerrain(65, Vector3f(64, 10, 64));
    MakeHills(data);
    TerrainRenderer& r = NewRenderer(data);
    CameraAt(Vector3f(32, 5, 32));
    // Below 0 and above L the descent stops at level 0 at the latest.
    for (int limit : {-1, -100, 3, 100})
    {
        Step({&r}, limit, 0.0001f);
        for (const Node& node : r.GetNodes())
            EXPECT_EQ(node.state, node.level == 0 ? int(TerrainRenderer::kRendered) : int(TerrainRenderer::kSplit)) << limit;
    }
}

TEST_F(TerrainRendererTest, LinkedTerrainsDifferByAtMostOneLevelAlongSharedEdgesAsTheCameraMoves)
{
    struct Case
    {
        int columns, rows;
        float pixelError;
    };
    const Case cases[] = {{2, 1, 1.0f}, {2, 2, 0.5f}, {3, 2, 4.0f}};
    for (const Case& c : cases)
    {
        TerrainGrid grid;
        grid.columns = c.columns;
        grid.rows = c.rows;
        for (int row = 0; row < c.rows; row++)
            for (int column = 0; column < c.columns; column++)
            {
                TerrainData& data = MakeTerrain(257, Vector3f(256, 60, 256));
                MakeHills(data, float(column * 256));
                grid.renderers.push_back(&NewRenderer(data, Vector3f(float(column) * 256, 0, float(row) * 256)));
            }
        grid.Link();
        for (int frame = 0; frame < 24; frame++)
        {
            // Low over the ground, across the grid and out beyond its corner.
            CameraAt(Vector3f(-40.0f + 30.0f * float(frame), 35.0f, 20.0f + 21.0f * float(frame)));
            Step(grid.renderers, 0, c.pixelError);
            grid.ExpectNeighboursWithinOneLevel();
        }
        m_Renderers.clear();
    }
}

TEST_F(TerrainRendererTest, LevellingReachesIntoALinkedTerrainThatWasNotSteppedThisFrame)
{
    TerrainData& near = MakeTerrain(129, Vector3f(128, 40, 128));
    TerrainData& far = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeHills(near);
    MakeHills(far, 128);
    TerrainRenderer& a = NewRenderer(near);
    TerrainRenderer& b = NewRenderer(far, Vector3f(128, 0, 0));
    TerrainGrid grid{2, 1, {&a, &b}};
    grid.Link();

    // B has never been stepped: every one of its nodes, the root too, is unselected. A's levelling
    // climbs B's tree to the root and stops there.
    CameraAt(Vector3f(120, 20, 64));
    Step({&a}, 0, 0.01f);
    EXPECT_EQ(CountState(b, TerrainRenderer::kNotSelected), int(b.GetNodes().size()));

    // B stepped once from far away (its root only), then A alone with the camera at the border:
    // A's finest patches split B's root down to within one level.
    CameraAt(Vector3f(5000, 20, 64));
    Step({&a, &b}, 0, 1.0f);
    ASSERT_EQ(b.GetNodes().back().state, int(TerrainRenderer::kRendered));
    CameraAt(Vector3f(127, 20, 64));
    a.RenderStep1(m_Camera, 0, 0.01f, 0);
    a.RenderStep2();
    ExpectSelectionInvariants(b);
    grid.ExpectNeighboursWithinOneLevel();
    EXPECT_EQ(b.GetNodes().back().state, int(TerrainRenderer::kSplit));
    // B's meshes follow at its next step 3.
    b.RenderStep3(m_Camera, 0, false);
    ExpectMeshInvariants(b);

    // After B released everything (its states all unselected again) the climb stops at its root.
    b.ReleaseAllMeshes();
    Step({&a}, 0, 0.01f);
    EXPECT_EQ(CountState(b, TerrainRenderer::kNotSelected), int(b.GetNodes().size()));
}

TEST_F(TerrainRendererTest, LinksBetweenTerrainsOfOtherLevelCountsFindNoNeighbourOutsideEither)
{
    TerrainData& big = MakeTerrain(257, Vector3f(128, 40, 128));
    TerrainData& small = MakeTerrain(65, Vector3f(128, 40, 128));
    MakeHills(big);
    MakeHills(small);
    TerrainRenderer& a = NewRenderer(big);
    TerrainRenderer& b = NewRenderer(small, Vector3f(128, 0, 0));
    a.SetNeighbors(nullptr, &b, &b, &b);
    b.SetNeighbors(&a, &a, &a, &a);
    for (float x : {120.0f, 130.0f, 250.0f})
    {
        CameraAt(Vector3f(x, 20, 100));
        Step({&a, &b}, 0, 0.01f);
    }
}

TEST_F(TerrainRendererTest, ALinkedRendererThatIsDestroyedIsUnlinked)
{
    TerrainData& left = MakeTerrain(65, Vector3f(64, 20, 64));
    TerrainData& right = MakeTerrain(65, Vector3f(64, 20, 64));
    MakeHills(left);
    MakeHills(right);
    TerrainRenderer& a = NewRenderer(left);
    auto b = std::make_unique<TerrainRenderer>(right.GetInstanceID(), Vector3f(64, 0, 0), -1);
    a.SetNeighbors(nullptr, nullptr, b.get(), nullptr);
    b->SetNeighbors(&a, nullptr, nullptr, nullptr);
    CameraAt(Vector3f(63, 10, 32));
    Step({&a, b.get()}, 0, 0.1f);
    b.reset();
    EXPECT_EQ(a.GetNeighbor(HeightmapNeighbour::kRight), nullptr);
    Step({&a}, 0, 0.1f);
}

TEST_F(TerrainRendererTest, MeshesFollowTheStatesFromFrameToFrame)
{
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeHills(data);
    TerrainRenderer& r = NewRenderer(data);

    // Far away: the root alone.
    CameraAt(Vector3f(64, 20, 100000));
    Step({&r}, 0, 1.0f);
    ASSERT_EQ(CountState(r, TerrainRenderer::kRendered), 1);
    Mesh* rootMesh = r.GetNodes().back().mesh;
    ASSERT_NE(rootMesh, nullptr);
    const InstanceID rootMeshID = rootMesh->GetInstanceID();

    // Staying rendered keeps the same mesh.
    Step({&r}, 0, 1.0f);
    EXPECT_EQ(r.GetNodes().back().mesh, rootMesh);

    // Close by: the root splits and its mesh goes; finer patches get meshes of their own.
    CameraAt(Vector3f(30, 20, 30));
    Step({&r}, 0, 0.01f);
    EXPECT_EQ(Object::FindByInstanceID(rootMeshID), nullptr);
    const Node* fine = RenderedAt(r, 0);
    ASSERT_NE(fine, nullptr);
    std::vector<InstanceID> fineMeshes;
    for (const Node& node : r.GetNodes())
        if (node.mesh != nullptr)
            fineMeshes.push_back(node.mesh->GetInstanceID());

    // Far again: a rendered root whose previous state was split releases every former descendant.
    CameraAt(Vector3f(64, 20, 100000));
    Step({&r}, 0, 1.0f);
    for (InstanceID id : fineMeshes)
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(CountState(r, TerrainRenderer::kRendered), 1);
}

TEST_F(TerrainRendererTest, APatchWhoseNeighbourChangesLevelGetsNewIndicesWithoutNewVertices)
{
    // Flat at 20: errors are 0, so exactly the patches holding the camera split.
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeFlat(data);
    TerrainRenderer& r = NewRenderer(data);
    // In level-0 patch (0, 0) with limit 1: (1, 1, 1) is rendered beside the whole level-2 patches
    // (1, 0, 2) on its right and (0, 1, 2) above it.
    CameraAt(Vector3f(8, 20, 8));
    Step({&r}, 1, 1.0f);
    const Node& patch = *r.FindNode(1, 1, 1);
    ASSERT_EQ(patch.state, int(TerrainRenderer::kRendered));
    EXPECT_EQ(patch.meshMask, TerrainPatch::kLeftEdge | TerrainPatch::kBottomEdge);
    Mesh* mesh = patch.mesh;
    // A mark that a refill of the vertices would overwrite.
    const Vector3f mark(-1, -2, -3);
    mesh->GetVertices()[0] = mark;

    // In level-0 patch (0, 4) with limit 0: (0, 1, 2) splits down the camera's chain, and levelling
    // splits (0, 0, 2) as well, so (1, 1, 1) stays rendered with a finer patch above it.
    CameraAt(Vector3f(8, 20, 72));
    Step({&r}, 0, 1.0f);
    ASSERT_EQ(patch.state, int(TerrainRenderer::kRendered));
    EXPECT_EQ(r.FindNode(1, 2, 1)->state, int(TerrainRenderer::kRendered));
    EXPECT_EQ(patch.mesh, mesh);
    EXPECT_EQ(patch.meshMask, TerrainPatch::kLeftEdge | TerrainPatch::kTopEdge | TerrainPatch::kBottomEdge);
    std::vector<int32_t> strip;
    mesh->GetTriangleStrip(strip, 0);
    const PatchIndexStrip expected = GetPatchIndexStrip(patch.meshMask);
    EXPECT_EQ(strip, std::vector<int32_t>(expected.indices, expected.indices + expected.count));
    EXPECT_EQ(mesh->GetVertices()[0], mark);
}

TEST_F(TerrainRendererTest, APatchNextToACoarserOneIsStitchedOnThatSide)
{
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeFlat(data);
    TerrainRenderer& r = NewRenderer(data);
    // Camera in the middle of level-0 patch (3, 3): limit 1 makes the four level-1 patches around
    // the middle rendered; the other level-2 patches stay coarser.
    CameraAt(Vector3f(60, 20, 60));
    Step({&r}, 1, 0.0001f);
    const Node& inner = *r.FindNode(1, 1, 1);
    ASSERT_EQ(inner.state, int(TerrainRenderer::kRendered));
    // Left and bottom of (1, 1, 1) lie in its own level-2 parent: not coarser. Right and top lie in
    // level-2 patches that are rendered whole: stitched.
    const struct
    {
        int x, y, mask;
    } cases[] = {{1, 1, TerrainPatch::kLeftEdge | TerrainPatch::kBottomEdge},
                 {0, 0, TerrainPatch::kLeftEdge | TerrainPatch::kRightEdge | TerrainPatch::kTopEdge | TerrainPatch::kBottomEdge},
                 {0, 1, TerrainPatch::kLeftEdge | TerrainPatch::kRightEdge | TerrainPatch::kBottomEdge},
                 {1, 0, TerrainPatch::kLeftEdge | TerrainPatch::kTopEdge | TerrainPatch::kBottomEdge}};
    for (const auto& c : cases)
    {
        const Node& node = *r.FindNode(c.x, c.y, 1);
        ASSERT_EQ(node.state, int(TerrainRenderer::kRendered)) << c.x << "," << c.y;
        EXPECT_EQ(r.GetNeighbourMask(node), c.mask) << c.x << "," << c.y;
        EXPECT_EQ(node.meshMask, c.mask) << c.x << "," << c.y;
    }
}

TEST_F(TerrainRendererTest, APatchAwaitingItsErrorIsSplitToTheLimitAndRefilledEveryFrame)
{
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeHills(data);
    TerrainRenderer& r = NewRenderer(data);
    CameraAt(Vector3f(64, 20, 100000));
    Step({&r}, 1, 1.0f);
    ASSERT_EQ(CountState(r, TerrainRenderer::kRendered), 1);

    // A delayed edit in the corner marks the patches there +infinity: the selection splits them down
    // to the limit whatever the distance.
    Heightmap& heightmap = data.GetHeightmap();
    const float raised = 0.9f;
    ASSERT_TRUE(heightmap.SetHeights(0, 0, 1, 1, &raised, 1, true));
    r.ReloadPrecomputedError();
    Step({&r}, 1, 1.0f);
    const Node& corner = *r.FindNode(0, 0, 1);
    ASSERT_EQ(corner.state, int(TerrainRenderer::kRendered));
    EXPECT_EQ(corner.error, std::numeric_limits<float>::infinity());
    EXPECT_NEAR(corner.mesh->GetVertices()[0].y, 0.9f * 40, 0.01f);

    // Another delayed edit: the rendered patch takes the new heights at the next step 3.
    const float lowered = 0.1f;
    ASSERT_TRUE(heightmap.SetHeights(0, 0, 1, 1, &lowered, 1, true));
    Step({&r}, 1, 1.0f);
    EXPECT_NEAR(corner.mesh->GetVertices()[0].y, 0.1f * 40, 0.01f);
}

TEST_F(TerrainRendererTest, ReloadingAfterAResolutionChangeRebuildsTheTree)
{
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    MakeHills(data);
    TerrainRenderer& r = NewRenderer(data);
    CameraAt(Vector3f(64, 20, 64));
    Step({&r}, 0, 0.01f);
    std::vector<InstanceID> meshes;
    for (const Node& node : r.GetNodes())
        if (node.mesh != nullptr)
            meshes.push_back(node.mesh->GetInstanceID());
    ASSERT_FALSE(meshes.empty());

    data.GetHeightmap().SetResolution(33);
    r.ReloadAll();
    for (InstanceID id : meshes)
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(r.GetLevelCount(), 1);
    EXPECT_EQ(r.GetNodes().size(), 5u);
    Step({&r}, 0, 0.01f);
}

TEST_F(TerrainRendererTest, WithoutCameraOrDataTheStepsTouchNothing)
{
    TerrainData& data = MakeTerrain(65, Vector3f(64, 20, 64));
    TerrainRenderer& r = NewRenderer(data);
    r.RenderStep1(nullptr, 0, 1.0f, 0);
    r.RenderStep2();
    r.RenderStep3(nullptr, 0, false);
    EXPECT_EQ(CountState(r, TerrainRenderer::kNotSelected), int(r.GetNodes().size()));

    CameraAt(Vector3f(32, 10, 32));
    Step({&r}, 0, 0.5f);
    const InstanceID dataID = data.GetInstanceID();
    Object::DeleteObject(&data);
    ASSERT_EQ(Object::FindByInstanceID(dataID), nullptr);
    r.RenderStep1(m_Camera, 0, 1.0f, 0);
    r.RenderStep2();
    r.RenderStep3(m_Camera, 0, false);
    r.ReloadAll();
    r.ReloadBounds();
    r.ReloadPrecomputedError();
}

TEST_F(TerrainRendererTest, NearPatchesDrawEachSplatPassAndFarOnesTheBaseMap)
{
    UseTerrainShaders();
    TerrainData& data = MakeTerrain(65, Vector3f(64, 20, 64));
    std::vector<SplatPrototype> layers(5);
    for (SplatPrototype& layer : layers)
        layer.texture = &SolidTexture(ColorRGBA(1, 0, 0, 1));
    data.GetSplatDatabase().SetSplatPrototypes(layers);
    TerrainRenderer& r = NewRenderer(data);
    CameraAt(Vector3f(32, 10, 32));
    struct Case
    {
        float splatDistance;
        size_t drawsPerPatch;
    };
    for (const Case& c : {Case{1000, 2}, Case{0, 1}})
    {
        m_Camera->GetIntermediateRenderers().Release(0);
        Step({&r}, 1, 1.0f, c.splatDistance);
        const size_t patches = size_t(CountState(r, TerrainRenderer::kRendered));
        EXPECT_EQ(m_Camera->GetIntermediateRenderers().size(), patches * c.drawsPerPatch) << c.splatDistance;
    }
}

TEST_F(TerrainRendererTest, AfterLayersAreRemovedNoPassKeepsTheTexturesOfTheRemovedLayers)
{
    UseTerrainShaders();
    TerrainData& data = MakeTerrain(65, Vector3f(64, 20, 64));
    std::vector<Texture2D*> textures;
    std::vector<SplatPrototype> layers(8);
    for (size_t i = 0; i < layers.size(); i++)
    {
        textures.push_back(&SolidTexture(ColorRGBA(float(i) / 8, 0, 0, 1)));
        layers[i].texture = textures.back();
    }
    data.GetSplatDatabase().SetSplatPrototypes(layers);
    TerrainRenderer& r = NewRenderer(data);
    CameraAt(Vector3f(32, 10, 32));
    const FastPropertyName slots[4] = {FastPropertyName("_Splat0"), FastPropertyName("_Splat1"), FastPropertyName("_Splat2"),
                                       FastPropertyName("_Splat3")};
    // The passes' materials as the draws of a near patch name them, in pass order.
    auto passMaterials = [&]() {
        std::vector<Material*> materials;
        const IntermediateRenderers& draws = m_Camera->GetIntermediateRenderers();
        for (size_t i = 0; i < draws.size(); i++)
        {
            Material* material = ResolveInstanceIDAs<Material>(draws[i]->GetMaterialInstanceID());
            if (std::find(materials.begin(), materials.end(), material) == materials.end())
                materials.push_back(material);
        }
        return materials;
    };
    m_Camera->GetIntermediateRenderers().Release(0);
    Step({&r}, 1, 1.0f, 1000);
    std::vector<Material*> passes = passMaterials();
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[1]->GetTexture(slots[3]), textures[7]);

    struct Case
    {
        int layers, passes;
    };
    for (const Case& c : {Case{5, 2}, Case{3, 1}, Case{1, 1}})
    {
        data.GetSplatDatabase().SetSplatPrototypes(std::vector<SplatPrototype>(layers.begin(), layers.begin() + c.layers));
        m_Camera->GetIntermediateRenderers().Release(0);
        Step({&r}, 1, 1.0f, 1000);
        passes = passMaterials();
        ASSERT_EQ(int(passes.size()), c.passes) << c.layers;
        for (int pass = 0; pass < c.passes; pass++)
            for (int slot = 0; slot < 4; slot++)
            {
                const int layer = pass * 4 + slot;
                Texture* expected = layer < c.layers ? textures[size_t(layer)] : nullptr;
                EXPECT_EQ(passes[size_t(pass)]->GetTexture(slots[slot]), expected) << c.layers << " layers, layer " << layer;
            }
    }
}
