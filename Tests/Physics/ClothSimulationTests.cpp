// Interactive cloths in the main scene, run through the behaviour lists and the physics manager's
// fixed step: creation from the mesh's collision data, hanging, tearing, pausing, and the live
// cloth following its settings.

#include <algorithm>
#include <cmath>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Physics/ClothTestSupport.h"

namespace
{
class ClothSimulationTest : public ClothTest
{
protected:
    // The meshes and renderers of a test that draws keep their buffers on this device until the
    // objects are gone.
    void UseRecordingDevice() { SetGfxDevice(&m_Device); }
    void TearDown() override
    {
        ClothTest::TearDown();
        SetGfxDevice(nullptr);
    }
    RecordingGfxDevice m_Device;

    // A small static box centred on the point.
    BoxCollider& MakePeg(const Vector3f& point, const Vector3f& size = Vector3f(0.06f, 0.06f, 0.06f))
    {
        return Add<BoxCollider>(MakeGameObject(point, size));
    }

    // A cloth of the grid at the position hung on pegs at the two corners of its row 0.
    InteractiveCloth& MakeHungCloth(Mesh& mesh, const Vector3f& position, float size)
    {
        GameObject& gameObject = MakeGameObject(position);
        InteractiveCloth& cloth = Add<InteractiveCloth>(gameObject);
        cloth.SetThickness(0.02f);
        cloth.SetDamping(0.5f);
        for (float x : {-0.5f * size, 0.5f * size})
        {
            ClothAttachment attachment;
            attachment.m_Collider = PPtr<Collider>(&MakePeg(position + Vector3f(x, 0, -0.5f * size)));
            cloth.GetAttachedColliders().push_back(attachment);
        }
        cloth.SetMesh(PPtr<Mesh>(&mesh));
        return cloth;
    }

    static float Lowest(const Cloth& cloth)
    {
        float lowest = INFINITY;
        for (int i = 0; i < cloth.GetParticleCount(); i++)
            lowest = std::min(lowest, cloth.GetSimulatedPositions()[size_t(i)].y);
        return lowest;
    }
};
}

TEST_F(ClothSimulationTest, AClothHungAtTwoCornersHangsAndSettles)
{
    const int cells = 10;
    const Vector3f position(0, 2, 0);
    Mesh& mesh = MakeGrid(cells, 1);
    InteractiveCloth& cloth = MakeHungCloth(mesh, position, 1);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    EXPECT_EQ(&cloth.GetClothObject()->getScene(), GetPhysicsScene());
    EXPECT_EQ(cloth.GetParticleCount(), (cells + 1) * (cells + 1));
    // The particles start where the Transform puts the mesh.
    EXPECT_VECTOR_NEAR(cloth.GetSimulatedPositions()[0], position + Vector3f(-0.5f, 0, -0.5f), 1e-6f);

    std::vector<Vector3f> before;
    for (int step = 0; step < 1500; step++)
    {
        before = cloth.GetSimulatedPositions();
        FixedStep();
    }
    const std::vector<Vector3f>& after = cloth.GetSimulatedPositions();
    EXPECT_EQ(cloth.GetSimulatedVertexCounter(), uint32_t(cloth.GetParticleCount()));
    // Held at the pegs, the far edge hanging below them, and at rest.
    EXPECT_VECTOR_NEAR(after[0], position + Vector3f(-0.5f, 0, -0.5f), 0.05f);
    EXPECT_VECTOR_NEAR(after[size_t(cells)], position + Vector3f(0.5f, 0, -0.5f), 0.05f);
    EXPECT_LT(after[size_t(cells * (cells + 1) + cells / 2)].y, position.y - 0.7f);
    float largestMove = 0;
    for (size_t i = 0; i < after.size(); i++)
        largestMove = std::max(largestMove, Magnitude(after[i] - before[i]));
    EXPECT_LT(largestMove, 1e-4f);
    // It came to rest by itself: the SDK put it to sleep, no pause did.
    EXPECT_TRUE(cloth.GetClothObject()->isSleeping());
    EXPECT_FALSE(cloth.IsSleptByPause());
}

TEST_F(ClothSimulationTest, TearingSplitsTheClothWithinItsBuffers)
{
    UseRecordingDevice();
    for (bool seam : {false, true})
    {
        SCOPED_TRACE(seam ? "mapped" : "unmapped");
        const int cells = 8;
        Mesh& mesh = MakeGrid(cells, 1);
        if (seam)
            AddClothSeam(mesh, cells, false);
        // Held along its whole first row and pulled down hard.
        GameObject& gameObject = MakeGameObject(Vector3f(0, 3, 0));
        InteractiveCloth& cloth = Add<InteractiveCloth>(gameObject);
        ClothRenderer& renderer = Add<ClothRenderer>(gameObject);
        cloth.SetThickness(0.02f);
        cloth.SetTearFactor(0.2f);
        cloth.SetPressure(1);
        ClothAttachment attachment;
        attachment.m_Collider = PPtr<Collider>(&MakePeg(Vector3f(0, 3, -0.5f), Vector3f(1.2f, 0.06f, 0.06f)));
        cloth.GetAttachedColliders().push_back(attachment);
        cloth.SetMesh(PPtr<Mesh>(&mesh));
        ASSERT_NE(cloth.GetClothObject(), nullptr);
        EXPECT_EQ(cloth.IsMapped(), seam);
        EXPECT_NE(cloth.GetClothObject()->getFlags() & Cloth::kFlagTearable, 0u);
        EXPECT_EQ(cloth.GetClothObject()->getTearFactor(), 1.2f);
        const int particles = cloth.GetParticleCount();
        const int renderVertices = cloth.GetRenderVertexCount();
        cloth.SetExternalAcceleration(Vector3f(0, -400, 0));
        for (int step = 0; step < 40; step++)
        {
            FixedStep();
            renderer.Refresh();
            renderer.Upload(kVertexChannelMaskPosition | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0 |
                            kVertexChannelMaskColor);
        }
        EXPECT_TRUE(cloth.IsTorn());
        EXPECT_EQ(cloth.GetClothObject()->getFlags() & Cloth::kFlagPressure, 0u) << "a torn cloth loses its pressure";
        cloth.SetPressure(2);
        EXPECT_EQ(cloth.GetClothObject()->getFlags() & Cloth::kFlagPressure, 0u);
        // Each new particle got a render vertex of its own, inside the buffers' room.
        const int added = cloth.GetParticleCount() - particles;
        EXPECT_GT(added, 0);
        EXPECT_LE(cloth.GetParticleCount(), 2 * particles);
        // A torn particle on the seam gets one for each side of the seam.
        if (seam)
            EXPECT_GE(cloth.GetRenderVertexCount(), renderVertices + added);
        else
            EXPECT_EQ(cloth.GetRenderVertexCount(), renderVertices + added);
        EXPECT_LT(Lowest(cloth), 3 - 2.0f) << "a torn piece fell away";
        // What reaches the device addresses only the render vertices.
        const RecordingVBO& vbo = *static_cast<RecordingVBO*>(renderer.GetVertexBuffer());
        ASSERT_FALSE(vbo.GetIndices().empty());
        for (uint16_t index : vbo.GetIndices())
            ASSERT_LT(int(index), cloth.GetRenderVertexCount());
        EXPECT_EQ(vbo.GetVertexBytes().size(), size_t(cloth.GetRenderVertexCount() * vbo.GetStride()));
        // The drawn mesh splits where the simulated one did: triangles use the torn vertices, and
        // none stretches across the tear back to the vertex it was split from.
        const auto& drawn = vbo.GetIndices();
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](uint16_t index) { return index >= renderVertices; }))
            << "no drawn triangle uses a torn vertex";
        auto longestEdge = [](const auto& indices, size_t count, const std::vector<Vector3f>& positions) {
            float longest = 0;
            for (size_t t = 0; t + 2 < count; t += 3)
                for (size_t k = 0; k < 3; k++)
                    longest = std::max(longest, Magnitude(positions[size_t(indices[t + k])] -
                                                          positions[size_t(indices[t + (k + 1) % 3])]));
            return longest;
        };
        const float simulated = longestEdge(cloth.GetSimulatedIndices(), size_t(cloth.GetSimulatedIndexCounter()),
                                            cloth.GetSimulatedPositions());
        EXPECT_LE(longestEdge(drawn, drawn.size(), cloth.GetRenderPositions()), simulated * 1.01f + 1e-4f);
        // A torn particle's vertices carry texture coordinates of the vertices of the particle it
        // was split from (both sides of the seam where it lay on the seam).
        if (seam)
            for (int vertex = renderVertices; vertex < cloth.GetRenderVertexCount(); vertex++)
            {
                uint32_t particle = cloth.GetVertexMap()[size_t(vertex)];
                while (particle >= uint32_t(particles))
                {
                    const uint32_t parent = cloth.GetParentIndices()[particle];
                    ASSERT_LT(parent, particle);
                    particle = parent;
                }
                bool found = false;
                for (int original = 0; original < renderVertices; original++)
                    found |= cloth.GetVertexMap()[size_t(original)] == particle &&
                             cloth.GetRenderUV()[size_t(vertex)] == mesh.GetUV()[size_t(original)];
                EXPECT_TRUE(found) << vertex;
            }
        DestroyObjectImmediately(&gameObject);
    }
}

TEST_F(ClothSimulationTest, SettingsReachTheLiveCloth)
{
    Mesh& mesh = MakeGrid();
    InteractiveCloth& cloth = MakeInteractiveCloth(mesh);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    NxCloth& sdk = *cloth.GetClothObject();
    const uint32_t initial = sdk.getFlags();
    EXPECT_NE(initial & Cloth::kFlagGravity, 0u);
    EXPECT_EQ(initial & (Cloth::kFlagBending | Cloth::kFlagDamping | Cloth::kFlagPressure | Cloth::kFlagTearable), 0u);
    EXPECT_EQ(sdk.getThickness(), 0.2f);
    EXPECT_EQ(sdk.getAttachmentTearFactor(), 1.5f);

    cloth.SetBendingStiffness(0.3f);
    EXPECT_NE(sdk.getFlags() & Cloth::kFlagBending, 0u);
    EXPECT_EQ(sdk.getBendingStiffness(), 0.3f);
    cloth.SetBendingStiffness(0);
    EXPECT_EQ(sdk.getFlags() & Cloth::kFlagBending, 0u);
    cloth.SetDamping(0.25f);
    EXPECT_NE(sdk.getFlags() & Cloth::kFlagDamping, 0u);
    EXPECT_EQ(sdk.getDampingCoefficient(), 0.25f);
    cloth.SetThickness(0.05f);
    EXPECT_EQ(sdk.getThickness(), 0.05f);
    EXPECT_EQ(sdk.getSelfCollisionThickness(), 0.05f);
    cloth.SetUseGravity(false);
    EXPECT_EQ(sdk.getFlags() & Cloth::kFlagGravity, 0u);
    cloth.SetSelfCollision(true);
    EXPECT_NE(sdk.getFlags() & Cloth::kFlagSelfCollision, 0u);
    cloth.SetFriction(0.75f);
    EXPECT_EQ(sdk.getFriction(), 0.75f);
    cloth.SetPressure(2);
    EXPECT_NE(sdk.getFlags() & Cloth::kFlagPressure, 0u);
    EXPECT_EQ(sdk.getPressure(), 2.0f);
    cloth.SetCollisionResponse(0.5f);
    EXPECT_NE(sdk.getFlags() & Cloth::kFlagCollisionTwoWay, 0u);
    EXPECT_EQ(sdk.getCollisionResponseCoefficient(), 0.5f);
    cloth.SetAttachmentTearFactor(2);
    EXPECT_EQ(sdk.getAttachmentTearFactor(), 3.0f);
    cloth.SetAttachmentResponse(0.5f);
    EXPECT_EQ(sdk.getAttachmentResponseCoefficient(), 0.5f);
    // A refused value leaves the live cloth as it was.
    {
        PhysicsLogCapture capture;
        cloth.SetThickness(0);
    }
    EXPECT_EQ(sdk.getThickness(), 0.05f);

    // Switching tearing on, and changing the density, build a new cloth; a new tear factor on a
    // tearable cloth does not.
    cloth.SetTearFactor(1);
    NxCloth* tearable = cloth.GetClothObject();
    ASSERT_NE(tearable, nullptr);
    EXPECT_NE(tearable->getFlags() & Cloth::kFlagTearable, 0u);
    EXPECT_EQ(tearable->getTearFactor(), 2.0f);
    EXPECT_EQ(int(cloth.GetSimulatedPositions().size()), 2 * cloth.GetParticleCount()) << "room to tear";
    cloth.SetTearFactor(2);
    EXPECT_EQ(cloth.GetClothObject(), tearable);
    EXPECT_EQ(tearable->getTearFactor(), 3.0f);
    cloth.SetDensity(4);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    EXPECT_EQ(cloth.GetClothObject()->getDensity(), 4.0f);
    EXPECT_EQ(GetPhysicsScene()->getNbCloths(), 1u);
    // Everything the new cloth was built from came from the fields.
    EXPECT_EQ(cloth.GetClothObject()->getFriction(), 0.75f);
    EXPECT_EQ(cloth.GetClothObject()->getThickness(), 0.05f);
}

TEST_F(ClothSimulationTest, PausedClothsSleepStandStillAndStopColliding)
{
    Mesh& mesh = MakeGrid();
    InteractiveCloth& cloth = MakeInteractiveCloth(mesh, Vector3f(0, 2, 0));
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    NxCloth& sdk = *cloth.GetClothObject();
    const uint32_t paused = Cloth::kFlagStatic | Cloth::kFlagDisableCollision;
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool asleep;
    };
    const Case cases[] = {
        {"disabled", [&] { cloth.SetEnabled(false); }, true},
        {"loaded again while disabled", [&] { cloth.AfterLoad(kAfterLoadDefault); }, true},
        {"also hidden", [&] { cloth.SetPausedByRenderer(true); }, true},
        {"enabled while hidden", [&] { cloth.SetEnabled(true); }, true},
        {"shown", [&] { cloth.SetPausedByRenderer(false); }, false},
        {"a second show does not count", [&] { cloth.SetPausedByRenderer(false); }, false},
        {"hidden", [&] { cloth.SetPausedByRenderer(true); }, true},
        {"shown again", [&] { cloth.SetPausedByRenderer(false); }, false},
    };
    for (const Case& c : cases)
    {
        c.change();
        FixedStep();
        EXPECT_EQ(sdk.isSleeping(), c.asleep) << c.name;
        EXPECT_EQ(cloth.IsSleptByPause(), c.asleep) << c.name;
        EXPECT_EQ(sdk.getFlags() & paused, c.asleep ? paused : 0u) << c.name;
    }
    // A paused cloth does not fall.
    cloth.SetEnabled(false);
    const float y = cloth.GetSimulatedPositions()[0].y;
    FixedStep(10);
    EXPECT_EQ(cloth.GetSimulatedPositions()[0].y, y);
    cloth.SetEnabled(true);
    FixedStep(10);
    EXPECT_LT(cloth.GetSimulatedPositions()[0].y, y);
}

TEST_F(ClothSimulationTest, RenderVerticesOfASeamMapToTheirNearestParticle)
{
    const int cells = 4;
    struct Case
    {
        bool seam;
        bool sameChannels;
        bool mapped;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}})
    {
        Mesh& mesh = MakeGrid(cells, 2);
        if (c.seam)
            AddClothSeam(mesh, cells, c.sameChannels);
        InteractiveCloth& cloth = MakeInteractiveCloth(mesh);
        ASSERT_NE(cloth.GetClothObject(), nullptr);
        const int particles = (cells + 1) * (cells + 1);
        EXPECT_EQ(cloth.GetParticleCount(), particles);
        EXPECT_EQ(cloth.IsMapped(), c.mapped);
        EXPECT_EQ(cloth.GetRenderVertexCount(), c.mapped ? int(mesh.GetVertexCount()) : particles);
        if (!c.mapped)
            continue;
        for (int r = 0; r <= cells; r++)
            EXPECT_EQ(cloth.GetVertexMap()[size_t(particles + r)], uint32_t(r * (cells + 1)));
        // After a step the seam's render vertices sit on their particles.
        FixedStep(5);
        cloth.UpdateRenderData();
        for (int r = 0; r <= cells; r++)
            EXPECT_VECTOR_NEAR(cloth.GetRenderPositions()[size_t(particles + r)],
                               cloth.GetSimulatedPositions()[size_t(r * (cells + 1))], 0);
        EXPECT_EQ(cloth.GetRenderUV()[size_t(particles)].x, 1.0f);
    }

    // A render vertex as far from two particles maps to the lower-numbered one.
    Mesh& tie = MakeObject<Mesh>();
    const Vector3f points[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0.5f, 0, 0)};
    const Vector3f up[4] = {Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
    const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(0.5f, 0.5f)};
    const uint32_t render[6] = {0, 2, 3, 3, 2, 1};
    tie.SetVertices(points, 4);
    tie.SetNormals(up, 4);
    tie.SetUV(uvs, 4);
    tie.SetIndices(render, 6, 0, 0);
    const uint32_t collision[3] = {0, 2, 1};
    tie.GetCollisionTriangles().assign(collision, collision + 3);
    tie.SetCollisionVertexCount(3);
    InteractiveCloth& cloth = MakeInteractiveCloth(tie);
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    ASSERT_TRUE(cloth.IsMapped());
    EXPECT_EQ(cloth.GetVertexMap()[3], 0u);
}

TEST_F(ClothSimulationTest, CollisionDataIsCheckedAndIndicesKeepTheirThirtyTwoBits)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> triangles;
        int32_t collisionVertices;
        const char* message; // null: the cloth is built
    };
    const Case cases[] = {
        {"an index past the collision vertices", {0, 1, 9}, 9, "uses vertex 9 of 9 collision vertices"},
        {"more collision vertices than vertices", {0, 1, 2}, 70002, "has 70002 collision vertices but only 70001"},
        {"a partial triangle", {0, 1, 2, 3}, 9, "hold 4 indices, not whole triangles"},
        {"an index above 16 bits", {0, 70000, 1}, 70001, nullptr},
    };
    UseRecordingDevice();
    for (const Case& c : cases)
    {
        // Stored data can hold more vertices than a script may give a mesh.
        Mesh& mesh = MakeObject<Mesh>();
        mesh.GetVertices().resize_initialized(70001);
        mesh.GetNormals().resize_initialized(70001);
        for (uint32_t i = 0; i < 70001; i++)
        {
            mesh.GetVertices()[i] = Vector3f(float(i % 300) * 0.01f, 0, float(i / 300) * 0.01f);
            mesh.GetNormals()[i] = Vector3f(0, 1, 0);
        }
        mesh.GetCollisionTriangles().assign(c.triangles.data(), c.triangles.data() + c.triangles.size());
        mesh.SetCollisionVertexCount(c.collisionVertices);
        GameObject& gameObject = MakeGameObject();
        InteractiveCloth& cloth = Add<InteractiveCloth>(gameObject);
        ClothRenderer& renderer = Add<ClothRenderer>(gameObject);
        PhysicsLogCapture capture;
        cloth.SetMesh(PPtr<Mesh>(&mesh));
        if (c.message != nullptr)
        {
            EXPECT_EQ(cloth.GetClothObject(), nullptr) << c.name;
            EXPECT_EQ(cloth.GetParticleCount(), 0) << c.name;
            ASSERT_EQ(capture.entries().size(), 1u) << c.name;
            EXPECT_NE(capture.entries()[0].message.find(c.message), std::string::npos) << capture.entries()[0].message;
            continue;
        }
        ASSERT_NE(cloth.GetClothObject(), nullptr) << c.name;
        EXPECT_EQ(cloth.GetSimulatedIndices()[1], 70000u);
        NxClothMeshDesc cooked;
        ASSERT_TRUE(cloth.GetClothObject()->getClothMesh()->saveToDesc(cooked));
        EXPECT_EQ(static_cast<const uint32_t*>(cooked.triangles)[1], 70000u);
        FixedStep();
        EXPECT_EQ(cloth.GetSimulatedIndices()[1], 70000u);
        // The device's 16-bit indices cannot address the cloth: it is refused, not cut.
        renderer.Refresh();
        EXPECT_EQ(renderer.Upload(kVertexChannelMaskPosition), kVertexChannelMaskPosition);
        EXPECT_EQ(capture.Count("The cloth has 70001 vertices; the cloth renderer draws at most 65536."), 1);
        EXPECT_TRUE(static_cast<RecordingVBO*>(renderer.GetVertexBuffer())->GetIndices().empty());
    }
}

TEST_F(ClothSimulationTest, TheRendererKeepsWorldBoundsAndGivesThemUnscaledInLocalSpace)
{
    // A grid of side 1 scaled by (2, 1, 4) spans 2 along its x and 4 along its z; turned a quarter
    // about Y it spans 4 along the world's x and 2 along its z.
    Mesh& mesh = MakeGrid(4, 1);
    GameObject& gameObject = MakeGameObject(Vector3f(1, 2, 3), Vector3f(2, 1, 4),
                                            EulerToQuaternion(Vector3f(0, float(M_PI) / 2, 0)));
    InteractiveCloth& cloth = Add<InteractiveCloth>(gameObject);
    ClothRenderer& renderer = Add<ClothRenderer>(gameObject);
    cloth.SetMesh(PPtr<Mesh>(&mesh));
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    AABB world, local;
    renderer.GetWorldAABB(world);
    EXPECT_VECTOR_NEAR(world.m_Center, Vector3f(1, 2, 3), 1e-5f);
    EXPECT_VECTOR_NEAR(world.m_Extent, Vector3f(2, 0, 1), 1e-5f);
    // In the Transform's frame without its scale the box turns back: 1 along x, 2 along z.
    renderer.GetLocalAABB(local);
    EXPECT_VECTOR_NEAR(local.m_Center, Vector3f(0, 0, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(local.m_Extent, Vector3f(1, 0, 2), 1e-5f);
    // The draw matrix is the identity: the particles are world positions.
    VisibleRecord record;
    renderer.UpdateTransformInfo(record, VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(record.worldMatrix.m_Data[i], Matrix4x4f::identity.m_Data[i]) << i;
    EXPECT_EQ(record.transformType, uint16_t(Transform::kNoScaleTransform));
    EXPECT_VECTOR_NEAR(record.bounds.m_Extent, world.m_Extent, 0);
}

TEST_F(ClothSimulationTest, ScriptsAttachAndDetachTheLiveClothAtRunTime)
{
    Mesh& mesh = MakeGrid(4, 1);
    InteractiveCloth& cloth = MakeInteractiveCloth(mesh, Vector3f(0, 2, 0));
    ASSERT_NE(cloth.GetClothObject(), nullptr);
    BoxCollider& peg = MakePeg(Vector3f(-0.5f, 2, -0.5f));
    // Attaching needs the collider's shape; nothing is stored for the next build.
    cloth.AttachToCollider(&peg, false, false);
    EXPECT_TRUE(cloth.GetClothObject()->isVertexAttached(0));
    EXPECT_TRUE(cloth.GetAttachedColliders().empty());
    EXPECT_TRUE(cloth.IsChanged());
    FixedStep(20);
    EXPECT_VECTOR_NEAR(cloth.GetSimulatedPositions()[0], Vector3f(-0.5f, 2, -0.5f), 0.05f);
    cloth.DetachFromCollider(&peg);
    EXPECT_FALSE(cloth.GetClothObject()->isVertexAttached(0));
    cloth.AttachToCollider(nullptr, true, true);
    cloth.DetachFromCollider(nullptr);
    FixedStep(20);
    EXPECT_LT(cloth.GetSimulatedPositions()[0].y, 1.9f);
}
