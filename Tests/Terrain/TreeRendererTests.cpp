// The tree renderer: the partition of the trees (also of many trees on one spot), insertion,
// collection into mesh trees, single billboards and whole billboard leaves, the cross-fade and
// squash of mesh trees, billboard meshes of any size, the billboard tilt and the imposter atlas
// width. Draws go to a recording device and are read from the camera's queue.

#include <cmath>
#include <functional>
#include <memory>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/Terrain/TerrainRenderingTestSupport.h"

namespace
{
// Drives the tree renderer over a terrain of 1000 by 1000 units with two tree prototypes, and
// checks what it decides to draw. A test plants trees, builds a renderer, whose partition is made
// from the database at that moment, places the camera and renders; it then reads the renderer's
// lists and the camera's queue. That order matters: the render helper uses the renderer and the
// camera without checking them, and placing the camera also empties the queue. The graphics
// capabilities are global, so they are saved at the start and restored at the end.
class TreeRendererTest : public TerrainRenderingTest
{
protected:
    void SetUp() override
    {
        TerrainRenderingTest::SetUp();
        InstallSharedRecordingDevice();
        // Saved after the device is installed and before the first change, so that tests may
        // switch render textures off and on freely.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        m_Terrain = &MakeTerrain(129, Vector3f(1000, 100, 1000));
        m_Material = Material::CreateWithString(
            "Shader \"Test/Tree\" { Properties { _Color (\"Colour\", Color) = (1,1,1,1) _Cutoff (\"Cutoff\", Float) = 0.5 } "
            "SubShader { Pass { } } }",
            0);
        // Prototype 0: 4 wide and 8 high; prototype 1: 2 wide and 2 high.
        m_Prefabs = {&MakeTreePrefab(4, 8, {m_Material}), &MakeTreePrefab(2, 2, {m_Material})};
        SetTreePrototypes(*m_Terrain, m_Prefabs);
    }
    void TearDown() override
    {
        // The renderer was built over the terrain data, which the base's tear-down deletes, so it
        // has to go first.
        m_Renderer.reset();
        TerrainRenderingTest::TearDown();
        gGraphicsCaps = m_SavedCaps;
        SetGfxDevice(nullptr);
    }

    TreeDatabase& Trees() { return m_Terrain->GetTreeDatabase(); }
    // Call this before NewTreeRenderer: later changes to the list do not by themselves enter a
    // partition that is already built.
    void SetTrees(const std::vector<TreeInstance>& trees)
    {
        Trees().GetInstances() = trees;
        Trees().SetTreeInstances();
    }
    // A tree on the ground at world (x, z).
    static TreeInstance At(float x, float z, int prototype = 0)
    {
        // Instances store fractions of the terrain's size, so world 500 becomes 0.5. Coordinates
        // outside 0 to 1000 would be clamped when the trees are set.
        return MakeTree(Vector3f(x / 1000.0f, 0, z / 1000.0f), prototype);
    }
    TreeRenderer& NewTreeRenderer()
    {
        // A second call destroys the renderer made before, and references to it or to its nodes
        // end there.
        m_Renderer = std::make_unique<TreeRenderer>(*m_Terrain, Vector3f(0, 0, 0), -1);
        return *m_Renderer;
    }
    // Looks along +z from the point, 10 above the ground.
    Camera& Looking(float x, float z)
    {
        // One camera serves the whole test, so a second call moves it instead of adding another.
        // The far plane of 5000 keeps the most distant set-up, 2700 units, within reach.
        if (m_Camera == nullptr)
        {
            m_Camera = &NewCamera("Tree camera");
            m_Camera->SetFar(5000.0f);
        }
        // Only the position is set; a rotation given by a test stays.
        m_Camera->GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(x, 10, z));
        // Empties the queue, so the draws read after the next render belong to that render alone.
        m_Camera->GetIntermediateRenderers().Release(0);
        return *m_Camera;
    }
    void Render(float mesh, float billboard, float fade, int maximumMeshTrees)
    {
        // Passes no lights; the light test calls the renderer itself.
        m_Renderer->Render(*m_Camera, nullptr, 0, mesh, billboard, fade, maximumMeshTrees, 0);
    }
    // The queued draws of prototype meshes (not billboards).
    std::vector<IntermediateRenderer*> MeshTreeDraws() const
    {
        std::vector<IntermediateRenderer*> draws;
        // Single billboards and whole leaves share the renderer's billboard material, so any other
        // material marks a mesh tree.
        for (IntermediateRenderer* draw : m_Camera->GetIntermediateRenderers())
            if (draw->GetMaterialInstanceID() != m_Renderer->GetBillboardMaterial()->GetInstanceID())
                draws.push_back(draw);
        return draws;
    }
    // The value a queued draw's properties give the name, read back through a probe material.
    Vector4f DrawnVector(const MaterialPropertyRecords& records, const char* name)
    {
        // The probe's shader declares no properties, so a value found under the name was put there
        // by applied records. A name that is not found gives -999.
        Material& probe = ProbeMaterial();
        records.ApplyToSheet(probe);
        const Vector4f* value = probe.GetProperties().FindVector(FastPropertyName(name));
        return value != nullptr ? *value : Vector4f(-999, -999, -999, -999);
    }
    float DrawnFloat(IntermediateRenderer& draw, const char* name)
    {
        Material* material = ResolveInstanceIDAs<Material>(draw.GetMaterialInstanceID());
        // The properties are written onto the draw's own material and read at once, because
        // another draw with the same material can overwrite them.
        EXPECT_TRUE(draw.ApplyCustomProperties(0));
        const float* value = material->GetProperties().FindFloat(FastPropertyName(name));
        return value != nullptr ? *value : -999.0f;
    }
    Material& ProbeMaterial()
    {
        if (m_Probe == nullptr)
            m_Probe = Material::CreateWithString("Shader \"Test/Probe\" { SubShader { Pass { } } }", 0);
        return *m_Probe;
    }
    // Adds up the trees below a node and raises deepest and largestLeaf on the way; the caller
    // starts both at 0. A missing child counts as no trees, and an inner node must hold none
    // itself.
    static size_t CountTrees(const TreeBSPNode* node, int depth, int& deepest, size_t& largestLeaf)
    {
        if (node == nullptr)
            return 0;
        deepest = std::max(deepest, depth);
        if (node->IsLeaf())
        {
            largestLeaf = std::max(largestLeaf, node->instances.size());
            return node->instances.size();
        }
        EXPECT_TRUE(node->instances.empty());
        return CountTrees(node->positive.get(), depth + 1, deepest, largestLeaf) +
               CountTrees(node->negative.get(), depth + 1, deepest, largestLeaf);
    }

    GraphicsCapabilities m_SavedCaps;
    TerrainData* m_Terrain = nullptr;
    Material* m_Material = nullptr;
    Material* m_Probe = nullptr;
    std::vector<GameObject*> m_Prefabs;
    std::unique_ptr<TreeRenderer> m_Renderer;
    Camera* m_Camera = nullptr;
};
} // namespace

// Each case has more trees than one leaf may take, at places where a dividing plane fails to
// separate them. With a leaf size of 500, as the injection test has it, 1200 trees on one spot
// must still end up in at least three leaves, with none lost.
TEST_F(TreeRendererTest, ThePartitionEndsAtTreesThatNoPlaneCanTellApart)
{
    struct Case
    {
        const char* name;
        std::function<TreeInstance(int)> tree;
        int count;
    };
    const Case cases[] = {
        {"all on one spot", [](int) { return At(500, 500); }, 1200},
        {"one spot, heights differ",
         [](int i) { return MakeTree(Vector3f(0.5f, float(i % 100) / 100.0f, 0.5f), 0); }, 1500},
        {"a spot beside a spread", [](int i) { return i < 2600 ? At(300, 300) : At(float(i % 997), float(i % 991)); }, 4000},
        {"x a float step apart", [](int i) { return MakeTree(Vector3f(i % 2 ? 0.5f : std::nextafter(0.5f, 1.0f), 0, 0.5f), 0); }, 1100},
    };
    for (const Case& c : cases)
    {
        std::vector<TreeInstance> trees;
        for (int i = 0; i < c.count; i++)
            trees.push_back(c.tree(i));
        SetTrees(trees);
        // The partition is built in the constructor, so each case needs a renderer of its own.
        TreeRenderer& renderer = NewTreeRenderer();
        int deepest = 0;
        size_t largestLeaf = 0;
        EXPECT_EQ(CountTrees(renderer.GetRoot(), 0, deepest, largestLeaf), size_t(c.count)) << c.name;
        EXPECT_LE(largestLeaf, kTreeBSPLeafSize) << c.name;
        // A division that splits off few or no trees at a time would show up here as a very deep
        // tree.
        EXPECT_LT(deepest, 40) << c.name;
    }
}

TEST_F(TreeRendererTest, InjectedTreesGoIntoTheirLeafUntilItIsFullThenThePartitionIsRebuilt)
{
    // A single tree leaves the root a leaf, so every injected tree below lands in the same place.
    SetTrees({At(500, 500)});
    TreeRenderer& renderer = NewTreeRenderer();
    ASSERT_TRUE(renderer.GetRoot()->IsLeaf());
    // The leaf's bounds grow with every tree; the database is not changed.
    renderer.InjectTree(At(900, 100));
    EXPECT_EQ(renderer.GetRoot()->instances.size(), 2u);
    // Prototype 0 is 4 wide, so a tree at 900 reaches 2 further, to 902; in the same way the one
    // at z = 100 begins at 98.
    EXPECT_NEAR(renderer.GetRoot()->bounds.CalculateMax().x, 902, 0.01f);
    EXPECT_NEAR(renderer.GetRoot()->bounds.CalculateMin().z, 98, 0.01f);
    EXPECT_EQ(Trees().GetInstances().size(), 1u);
    // Two trees are there already, and the 998 added here bring the leaf to 1000.
    for (int i = 2; i < 1000; i++)
        renderer.InjectTree(At(500, 500));
    EXPECT_EQ(renderer.GetRoot()->instances.size(), 1000u);
    // The leaf holds twice the leaf size: the next one rebuilds from the database's one tree.
    renderer.InjectTree(At(500, 500));
    // Injected trees live only in the partition. Rebuilding from the database therefore drops them
    // all, including the one that set it off.
    EXPECT_EQ(renderer.GetRoot()->instances.size(), 1u);

    // A tree of no prototype is refused.
    for (int index : {-1, 2, 1000000})
    {
        renderer.InjectTree(At(10, 10, index));
        EXPECT_EQ(renderer.GetRoot()->instances.size(), 1u) << index;
    }
}

// The fade is the share of the band still ahead, smoothed: t = (30 - distance) / 20, then s = 3t²
// - 2t³, and the squash is s + (1 - s) * 0.04. At 25, t is 0.25 and s is 0.15625, which gives
// 0.19; at 10 and nearer the result is 1. Only trees drawn whole cast and receive shadows.
TEST_F(TreeRendererTest, MeshTreesFadeAndSquashAcrossTheCrossFadeBand)
{
    // Mesh distance 10, cross-fade 20: trees are meshes up to 30, fading from 10 on.
    struct Case
    {
        float distance, squash;
        bool shadows;
    };
    const Case cases[] = {{5, 1, true}, {10, 1, true}, {20, 0.5f + 0.5f * 0.04f, false}, {25, 0.15625f + 0.84375f * 0.04f, false}};
    std::vector<TreeInstance> trees;
    for (const Case& c : cases)
        trees.push_back(At(500, 300 + c.distance));
    SetTrees(trees);
    NewTreeRenderer();
    Looking(500, 300);
    Render(10, 100, 20, 100);
    std::vector<IntermediateRenderer*> draws = MeshTreeDraws();
    ASSERT_EQ(draws.size(), 4u);
    // Farthest first.
    for (size_t i = 0; i < draws.size(); i++)
    {
        // The cases run from near to far and the queue from far to near, so they are matched from
        // opposite ends.
        const Case& c = cases[draws.size() - 1 - i];
        EXPECT_NEAR(DrawnFloat(*draws[i], "_SquashAmount"), c.squash, 1e-5f) << c.distance;
        EXPECT_EQ(draws[i]->GetCastShadows(), c.shadows) << c.distance;
        EXPECT_EQ(draws[i]->GetReceiveShadows(), c.shadows) << c.distance;
    }

    // Without a cross-fade every mesh tree is drawn whole.
    Looking(500, 300);
    // With no band the mesh distance alone decides, and 30 covers the farthest tree at 25.
    Render(30, 100, 0, 100);
    draws = MeshTreeDraws();
    ASSERT_EQ(draws.size(), 4u);
    for (IntermediateRenderer* draw : draws)
    {
        EXPECT_EQ(DrawnFloat(*draw, "_SquashAmount"), 1.0f);
        EXPECT_TRUE(draw->GetCastShadows());
    }
}

// All five trees are near enough for meshes, but only two are allowed, and the nearest two get the
// places. The others become billboards in spite of their distance.
TEST_F(TreeRendererTest, MeshTreesBeyondTheMaximumBecomeSingleBillboards)
{
    SetTrees({At(500, 305), At(500, 306), At(500, 307), At(500, 308), At(500, 309)});
    NewTreeRenderer();
    Looking(500, 300);
    Render(50, 100, 0, 2);
    ASSERT_EQ(m_Renderer->GetMeshTrees().size(), 2u);
    // Distances are kept squared and measured along the ground: the tree at 306 is 6 away and
    // gives 36, without the camera's height of 10. Both lists run from far to near.
    EXPECT_NEAR(m_Renderer->GetMeshTrees()[0].temporaryDistance, 36, 1e-3f);
    EXPECT_NEAR(m_Renderer->GetMeshTrees()[1].temporaryDistance, 25, 1e-3f);
    ASSERT_EQ(m_Renderer->GetSingleBillboards().size(), 3u);
    const float expected[3] = {81, 64, 49};
    for (size_t i = 0; i < 3; i++)
        EXPECT_NEAR(m_Renderer->GetSingleBillboards()[i].temporaryDistance, expected[i], 1e-3f);
    ASSERT_FALSE(m_Renderer->GetSingleBillboardMeshes().empty());
    // Three billboards of four vertices each.
    EXPECT_EQ(m_Renderer->GetSingleBillboardMeshes()[0]->GetVertexCount(), 12u);
}

// At four vertices each, 20000 billboards need 80000 vertices, more than the 65536 that 16-bit
// indices can address. An index that wrapped round would point into the quad of another tree.
TEST_F(TreeRendererTest, MoreThanSixteenThousandSingleBillboardsKeepTheirOwnVertices)
{
    std::vector<TreeInstance> trees;
    for (int i = 0; i < 20000; i++)
        trees.push_back(At(450 + float(i % 100), 200 + float(i / 100)));
    SetTrees(trees);
    NewTreeRenderer();
    Looking(500, -10);
    // Everything within the band, and no mesh tree allowed: every visible tree is a single billboard.
    Render(0, 2000, 1000, 0);
    ASSERT_EQ(m_Renderer->GetSingleBillboards().size(), trees.size());
    size_t quads = 0;
    for (Mesh* mesh : m_Renderer->GetSingleBillboardMeshes())
    {
        std::vector<int32_t> triangles;
        mesh->GetTriangles(triangles);
        ASSERT_EQ(triangles.size() % 6, 0u);
        const uint32_t vertexCount = mesh->GetVertexCount();
        // Four vertices to every six indices: no quad shares its corners with another.
        ASSERT_EQ(size_t(vertexCount), triangles.size() / 6 * 4);
        for (size_t t = 0; t < triangles.size(); t += 6)
            for (size_t k = 0; k < 6; k++)
                ASSERT_EQ(uint32_t(triangles[t + k]) / 4, uint32_t(t / 6)) << "quad " << quads + t / 6;
        quads += triangles.size() / 6;
    }
    EXPECT_EQ(quads, trees.size());
}

TEST_F(TreeRendererTest, FarLeavesAreDrawnWholeAndLoseTheirMeshTheFirstFrameTheyAreNot)
{
    std::vector<TreeInstance> trees;
    for (int i = 0; i < 40; i++)
        trees.push_back(At(490 + float(i % 8) * 2, 700 + float(i / 8) * 2));
    SetTrees(trees);
    NewTreeRenderer();
    Looking(500, 300);
    // The trees are about 400 away, well past the end of the band at 60, so the leaf is drawn as
    // one piece. Its 40 trees make 160 vertices.
    Render(50, 1000, 10, 10);
    ASSERT_EQ(m_Renderer->GetBillboardLeaves().size(), 1u);
    const TreeBSPNode& leaf = *m_Renderer->GetBillboardLeaves()[0];
    ASSERT_NE(leaf.billboardMesh, nullptr);
    const InstanceID mesh = leaf.billboardMesh->GetInstanceID();
    EXPECT_EQ(leaf.billboardMesh->GetVertexCount(), 160u);
    // The camera is before the leaf, over its columns: sector 7.
    EXPECT_EQ(leaf.lastSector, 7);
    EXPECT_TRUE(m_Renderer->GetMeshTrees().empty());

    // Still far: the same mesh.
    Looking(500, 310);
    Render(50, 1000, 10, 10);
    ASSERT_EQ(m_Renderer->GetBillboardLeaves().size(), 1u);
    // The camera moved 10 units nearer but stayed in the same sector, so nothing calls for a new
    // mesh.
    EXPECT_EQ(leaf.billboardMesh->GetInstanceID(), mesh);

    // Beyond the billboard distance: gone at the end of that frame.
    Looking(500, -2000);
    // From here the leaf is about 2700 away, past the limit of 1000. The partition is not rebuilt,
    // so the reference to the leaf stays good while its mesh goes.
    Render(50, 1000, 10, 10);
    EXPECT_TRUE(m_Renderer->GetBillboardLeaves().empty());
    EXPECT_EQ(Object::FindByInstanceID(mesh), nullptr);
    EXPECT_EQ(leaf.billboardMesh, nullptr);
}

// Quads are drawn in index order, so the farthest must come first. In sector 7 the camera is on
// the low z side, and the trees go by falling z: 120, 110, 105, 100, which is 1, 2, 3, 0. In
// sector 0 the key is x - z, where trees 0 and 3 tie at 0 and keep their stored order.
TEST_F(TreeRendererTest, LeafQuadsAreOrderedBackToFrontForTheCameraSector)
{
    SetTrees({At(100, 100), At(110, 120), At(120, 110), At(105, 105)});
    TreeRenderer& renderer = NewTreeRenderer();
    TreeBSPNode& leaf = const_cast<TreeBSPNode&>(*renderer.GetRoot());
    // No frame is rendered here, so the leaf is given a mesh by hand, with room for four vertices
    // per tree. The vertices carry no tree positions; the order has to come from the leaf's
    // instances.
    leaf.billboardMesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    leaf.billboardMesh->Reset();
    std::vector<Vector3f> vertices(16);
    leaf.billboardMesh->SetVertices(vertices.data(), vertices.size());
    struct Case
    {
        int sector;
        std::vector<int> order;
    };
    // Keys along the direction from the camera, ascending: sector 4 keeps the order.
    const Case cases[] = {{4, {0, 1, 2, 3}}, {1, {0, 3, 2, 1}}, {7, {1, 2, 3, 0}}, {3, {2, 1, 3, 0}}, {5, {0, 3, 1, 2}}, {0, {2, 0, 3, 1}}};
    for (const Case& c : cases)
    {
        SortBillboardIndices(leaf, c.sector);
        std::vector<int32_t> triangles;
        leaf.billboardMesh->GetTriangles(triangles);
        ASSERT_EQ(triangles.size(), 24u);
        for (size_t q = 0; q < 4; q++)
        {
            const int v = c.order[q] * 4;
            // Sorting rearranges only the indices. Each quad keeps its own four vertices, as two
            // triangles sharing the edge from v + 1 to v + 2.
            EXPECT_EQ(std::vector<int32_t>(triangles.begin() + std::ptrdiff_t(q * 6), triangles.begin() + std::ptrdiff_t(q * 6 + 6)),
                      (std::vector<int32_t>{v, v + 1, v + 2, v + 2, v + 1, v + 3}))
                << "sector " << c.sector << " quad " << q;
        }
    }
    // Sectors around a box.
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Sectors number a three by three grid around the box, seen from above: x picks the column
    // from low to high, z the row from high to low, and height is ignored. A camera exactly on the
    // low x or low z face counts as outside, as the entries for sectors 3 and 6 show.
    const struct
    {
        Vector3f camera;
        int sector;
    } sectors[] = {{{-2, 0, 2}, 0}, {{0, 0, 2}, 1}, {{2, 0, 2}, 2}, {{-1, 0, 0}, 3}, {{0, 5, 0}, 4},
                   {{1.5f, 0, 0}, 5}, {{-2, 0, -1}, 6}, {{0, 0, -2}, 7}, {{2, 0, -2}, 8}};
    for (const auto& s : sectors)
        EXPECT_EQ(GetCameraSector(box, s.camera), s.sector);
}

TEST_F(TreeRendererTest, TheBillboardTiltIsNeverUndefinedBeforeTheFirstCapture)
{
    SetTrees({At(500, 320), At(500, 700)});
    TreeRenderer& renderer = NewTreeRenderer();
    // Starting from -1, which neither result may be, shows that the call really writes both
    // values.
    float oneMinusCos = -1, squash = -1;
    renderer.GetImposter()->GetBillboardTilt(oneMinusCos, squash);
    EXPECT_EQ(oneMinusCos, 0.0f);
    EXPECT_EQ(squash, 0.1f);

    // Shadow casters before any frame write the billboard camera properties from the tilt.
    Looking(500, 300);
    GameObject& sun = NewGameObject({"Light"});
    sun.GetComponent<Light>()->SetType(kLightDirectional);
    // No frame has been rendered yet, so the imposter has no captured angle to work from.
    renderer.RenderShadowCasters(*sun.GetComponent<Light>(), *m_Camera, 100, 10, 0);
    for (const char* name : {"_TreeBillboardCameraUp", "_TreeBillboardCameraPos"})
    {
        const Vector4f value = DrawnVector(renderer.GetPropertyBlock(), name);
        EXPECT_TRUE(std::isfinite(value.w)) << name;
    }

    // After invalidation, until the next capture.
    Render(50, 1000, 10, 10);
    renderer.InvalidateImposters();
    renderer.GetImposter()->GetBillboardTilt(oneMinusCos, squash);
    EXPECT_TRUE(std::isfinite(oneMinusCos));
    EXPECT_TRUE(std::isfinite(squash));
}

TEST_F(TreeRendererTest, TheImposterIsCapturedAgainOnlyWhenTheViewingAngleMoves)
{
    SetTrees({At(500, 700)});
    TreeRenderer& renderer = NewTreeRenderer();
    Looking(500, 300);
    Transform& transform = *m_Camera->GetGameObject().GetComponent<Transform>();
    // Turned after Looking, which leaves the rotation alone; the later renders reuse the camera
    // where it stands.
    transform.SetLocalEulerAngles(Vector3f(30, 10, 0));
    Render(50, 1000, 10, 10);
    const float pitch = renderer.GetImposter()->GetLastPitch();
    // The angle is kept in radians: 30 degrees is about 0.5236, and one minus its cosine is about
    // 0.134.
    EXPECT_NEAR(pitch, 30 * 0.017453292f, 1e-4f);
    float oneMinusCos, squash;
    renderer.GetImposter()->GetBillboardTilt(oneMinusCos, squash);
    EXPECT_NEAR(oneMinusCos, 1 - std::cos(30 * 0.017453292f), 1e-5f);
    EXPECT_EQ(squash, 0.1f);

    // Less than a tenth of a degree: kept. More: captured again.
    transform.SetLocalEulerAngles(Vector3f(30.05f, 10, 0));
    Render(50, 1000, 10, 10);
    // Compared exactly, since a new capture at 30.05 degrees would store a slightly different
    // angle.
    EXPECT_EQ(renderer.GetImposter()->GetLastPitch(), pitch);
    transform.SetLocalEulerAngles(Vector3f(65, 10, 0));
    Render(50, 1000, 10, 10);
    EXPECT_NEAR(renderer.GetImposter()->GetLastPitch(), 65 * 0.017453292f, 1e-4f);
    renderer.GetImposter()->GetBillboardTilt(oneMinusCos, squash);
    // The squash depends on the captured angle too: still 0.1 at 30 degrees, it has grown to 0.5
    // at 65.
    EXPECT_NEAR(squash, 0.5f, 1e-5f);
}

// The trees stand 20, 40 and 400 away with a mesh distance of 30. Without billboards to fade into,
// the band of 10 adds nothing, and only the first tree is drawn.
TEST_F(TreeRendererTest, WithoutRenderTexturesTreesAreMeshesUpToTheMeshDistanceAndNothingBeyond)
{
    gGraphicsCaps.hasRenderToTexture = false;
    SetTrees({At(500, 320), At(500, 340), At(500, 700)});
    NewTreeRenderer();
    Looking(500, 300);
    Render(30, 1000, 10, 10);
    EXPECT_FALSE(m_Renderer->GetImposter()->IsSupported());
    ASSERT_EQ(m_Renderer->GetMeshTrees().size(), 1u);
    EXPECT_TRUE(m_Renderer->GetSingleBillboards().empty());
    EXPECT_TRUE(m_Renderer->GetBillboardLeaves().empty());
    // Equal counts mean that no draw in the queue uses the billboard material.
    EXPECT_EQ(MeshTreeDraws().size(), m_Camera->GetIntermediateRenderers().size());

    // Render textures come back: a new imposter with an atlas, and billboards again.
    gGraphicsCaps.hasRenderToTexture = true;
    Looking(500, 300);
    Render(30, 1000, 10, 10);
    EXPECT_TRUE(m_Renderer->GetImposter()->IsSupported());
    EXPECT_NE(m_Renderer->GetImposter()->GetAtlas(), nullptr);
    // The two trees beyond the mesh distance come back. They share a leaf with the near tree, so
    // they are drawn singly and not as a whole leaf.
    EXPECT_EQ(m_Renderer->GetSingleBillboards().size(), 2u);
}

TEST(TreeImposterAtlas, TheAtlasIsThePowerOfTwoNearestTheSummedCellWidths)
{
    struct Case
    {
        std::vector<float> aspects;
        int width;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {{{1, 0.5f, 2}, 512}, {{2}, 256}, {{0.25f}, 64}, {{1, 1, 1}, 1024}, {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 2048},
                          {std::vector<float>(40, 1), 2048}, {{}, 1}, {{nan, infinity, -1}, 256}};
    for (const Case& c : cases)
        EXPECT_EQ(TreeImposter::CalculateAtlasWidth(c.aspects), c.width) << c.aspects.size();
}

TEST_F(TreeRendererTest, UpToFourLightsReachTheTreeShadersAndTheRestAreDark)
{
    SetTrees({At(500, 320)});
    NewTreeRenderer();
    Looking(500, 300);
    std::vector<Light*> lights;
    for (int i = 0; i < 6; i++)
    {
        GameObject& gameObject = NewGameObject({"Light"});
        Light& light = *gameObject.GetComponent<Light>();
        // Colour and intensity are multiplied in all four components, so light 0 should arrive as
        // (0.2, 1, 2, 2).
        light.SetColor(ColorRGBA(0.1f * float(i + 1), 0.5f, 1.0f, 1.0f));
        light.SetIntensity(2.0f);
        // Turns the light's forward axis from +z to straight down, so the direction towards it is
        // +y.
        gameObject.GetComponent<Transform>()->SetRotation(FromToRotation(Vector3f(0, 0, 1), Vector3f(0, -1, 0)));
        lights.push_back(&light);
    }
    Tintwork::PropertySheet& globals = Tintwork::GetGlobalProperties();
    struct Case
    {
        int lights;
    };
    // Six lights come before two on purpose: the second pass must overwrite entries 2 and 3 with
    // zeros instead of leaving the colours of the first.
    for (const Case& c : {Case{6}, Case{2}})
    {
        m_Renderer->Render(*m_Camera, lights.data(), c.lights, 50, 100, 0, 10, 0);
        for (int i = 0; i < 4; i++)
        {
            const std::string index = std::to_string(i);
            const Vector4f colour = *globals.FindVector(FastPropertyName(("_TerrainTreeLightColors" + index).c_str()));
            const Vector4f expected = i < c.lights ? Vector4f(0.2f * float(i + 1), 1, 2, 2) : Vector4f(0, 0, 0, 0);
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(colour[k], expected[k], 1e-5f) << c.lights << " lights, light " << i;
        }
        // Towards the light: up, for lights shining down.
        const Vector4f direction = *globals.FindVector(FastPropertyName("_TerrainTreeLightDirections1"));
        EXPECT_NEAR(direction.y, 1, 1e-5f);
        EXPECT_EQ(direction.w, 0.0f);
    }
}
