/*
 * Exercises the line and trail renderers as components on game objects: a line gets its points
 * from setters, a trail records them from its object's movement as time advances. The tests then
 * look at the point lists, visibility, bounds and the vertices written into a caller's buffer, and
 * finally at reading both components from stored bytes. The trail test installs a global time
 * source and a delayed call manager, which it must remove before it ends.
 */
#include <vector>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
class LineTrailRendererTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        // SetUp runs for each test, but class initialization is wanted once per process, hence the
        // static flag. The message tables are built after both classes have been initialized.
        static bool handlers = false;
        if (!handlers)
        {
            TrailRenderer::InitializeClass();
            LineRenderer::InitializeClass();
            GetMessageHandler().BuildTables();
            handlers = true;
        }
        // With an identity camera, camera space equals world space, so the expected vertices can
        // be written as world positions.
        m_Camera.SetIdentity();
    }
    LineRenderer& NewLine()
    {
        GameObject& gameObject = NewGameObject({"LineRenderer"});
        LineRenderer& line = *gameObject.GetComponent<LineRenderer>();
        line.Reset();
        return line;
    }
    Matrix4x4f m_Camera;
};
} // namespace

TEST_F(LineTrailRendererTest, LinePointsCountAndVisibility)
{
    LineRenderer& line = NewLine();
    ASSERT_EQ(line.GetPositions().size(), 2u);
    EXPECT_EQ(line.GetPositions()[1], Vector3f(0, 0, 1));
    EXPECT_TRUE(line.GetVisible());
    // A line needs two points to be visible: one hides it, three show it again.
    line.SetVertexCount(1);
    EXPECT_FALSE(line.GetVisible());
    line.SetVertexCount(3);
    EXPECT_TRUE(line.GetVisible());
    // Points added by growing the line start at zero.
    EXPECT_EQ(line.GetPositions()[2], Vector3f(0, 0, 0));
    EXPECT_TRUE(line.IsInUpdateList());
    // Negative counts empty the line.
    line.SetVertexCount(-4);
    EXPECT_TRUE(line.GetPositions().empty());
    EXPECT_FALSE(line.GetVisible());
    line.SetVertexCount(2);
    line.SetPosition(1, Vector3f(0, 0, 1));
    // With two points the valid indices are 0 and 1, so these are the nearest wrong ones on either
    // side. Each logs one message and leaves the points as they were.
    for (int index : {-1, 2})
    {
        LogRecorder log;
        line.SetPosition(index, Vector3f(9, 9, 9));
        EXPECT_EQ(log.Count("LineRenderer.SetPosition index out of bounds!"), 1) << index;
    }
    EXPECT_EQ(line.GetPositions()[0], Vector3f(0, 0, 0));
    EXPECT_EQ(line.GetPositions()[1], Vector3f(0, 0, 1));
}

TEST_F(LineTrailRendererTest, LineStripWidthsColoursAndLocalSpace)
{
    LineRenderer& line = NewLine();
    line.SetVertexCount(3);
    for (int i = 0; i < 3; i++)
        line.SetPosition(i, Vector3f(float(i), 0, -5));
    line.SetWidth(1, 3);
    line.SetColors(ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 0, 1, 1));
    // The caller supplies the buffer, two vertices for each point.
    std::vector<LineVertex> v(6);
    ASSERT_TRUE(line.BuildStrip(m_Camera, v.data()));
    ExpectVectorNear(v[0].position, Vector3f(0, -0.5f, -5));
    ExpectVectorNear(v[1].position, Vector3f(0, 0.5f, -5));
    // The width runs from 1 to 3 along the line, so the middle point has width 2 and its vertices
    // lie 1 to either side. The line runs along x, which makes the sides point along y.
    ExpectVectorNear(v[2].position, Vector3f(1, -1, -5));
    ExpectVectorNear(v[3].position, Vector3f(1, 1, -5));
    ExpectVectorNear(v[5].position, Vector3f(2, 1.5f, -5));
    EXPECT_EQ(v[0].color, Color32(255, 0, 0, 255));
    // Halfway between 255 and 0 is 127.5, which comes out as 128 in both channels.
    EXPECT_EQ(v[2].color, Color32(128, 0, 128, 255));
    EXPECT_EQ(v[5].color, Color32(0, 0, 255, 255));
    EXPECT_EQ(v[2].uv, Vector2f(0.5f, 1));
    EXPECT_EQ(v[3].uv, Vector2f(0.5f, 0));

    // Local points follow the game object; the local bounds are those of the stored points.
    line.SetUseWorldSpace(false);
    line.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 10, 0));
    ASSERT_TRUE(line.BuildStrip(m_Camera, v.data()));
    // The object's height of 10 less half the start width of 1.
    ExpectVectorNear(v[0].position, Vector3f(0, 9.5f, -5));
    AABB local, world;
    line.GetLocalAABB(local);
    line.GetWorldAABB(world);
    ExpectVectorNear(local.m_Center, Vector3f(1, 0, -5));
    ExpectVectorNear(world.m_Center, Vector3f(1, 10, -5));

    // Long lines take the heap buffer.
    line.SetVertexCount(400);
    std::vector<LineVertex> many(800);
    EXPECT_TRUE(line.BuildStrip(m_Camera, many.data()));
}

TEST_F(LineTrailRendererTest, TrailRecordsExpiresShowsAndDestroysItself)
{
    ManualGameTime time;
    SetGameTimeSource(&time);
    auto* delayed = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
    // Self-destruction is queued in this manager, so it has to be in its slot before the trail
    // expires.
    SetManagerSlot(kDelayedCallManagerSlot, delayed);
    GameObject& gameObject = NewGameObject({"TrailRenderer"});
    TrailRenderer& trail = *gameObject.GetComponent<TrailRenderer>();
    trail.Reset();
    trail.SetAutodestruct(true);
    Transform& transform = *gameObject.GetComponent<Transform>();

    time.SetTime(1.0);
    trail.UpdateSceneRegistration();
    ASSERT_EQ(trail.GetPoints().size(), 1u);
    EXPECT_TRUE(trail.IsInUpdateList());
    // Exactly the minimum distance adds nothing; farther adds a point.
    transform.SetPosition(Vector3f(0.1f, 0, 0));
    trail.UpdateSceneRegistration();
    EXPECT_EQ(trail.GetPoints().size(), 1u);
    transform.SetPosition(Vector3f(0.3f, 0, 0));
    trail.UpdateSceneRegistration();
    EXPECT_EQ(trail.GetPoints().size(), 2u);
    // Unlike a line, a trail of two points is still hidden; it takes three.
    EXPECT_FALSE(trail.GetVisible());
    time.SetTime(2.0);
    transform.SetPosition(Vector3f(1, 0, 0));
    trail.UpdateSceneRegistration();
    ASSERT_EQ(trail.GetPoints().size(), 3u);
    EXPECT_TRUE(trail.GetVisible());
    // SetAutodestruct leaves state 1; by the time the trail has three points the state is 2. The
    // trail began with a single point, so being short alone must not destroy it.
    EXPECT_EQ(trail.GetAutodestructState(), 2);

    // The ribbon: newest first, colour keys along the index, widths from start to end.
    trail.SetStartWidth(2);
    trail.SetEndWidth(0);
    trail.m_Colors[0] = Color32(255, 0, 0, 255);
    trail.m_Colors[1] = Color32(0, 255, 0, 255);
    // Only the object moves here. No update follows, so no point is recorded, and the strip still
    // has three points and fits six vertices: the object's current position takes the place of the
    // newest one.
    transform.SetPosition(Vector3f(1, 0, -5));
    std::vector<LineVertex> v(6);
    ASSERT_TRUE(trail.BuildStrip(m_Camera, v.data()));
    ExpectVectorNear(v[0].position, Vector3f(1, -1, -5)); // starts at the object
    EXPECT_EQ(v[0].color, Color32(255, 0, 0, 255));
    // The tail ends at the fifth colour key, whose default alpha is 0.
    EXPECT_EQ(v[5].color.a, 0);
    AABB bounds;
    trail.GetWorldAABB(bounds);
    // All points have y = 0, so the extent is padding alone: the full width of 2, not half of it.
    EXPECT_NEAR(bounds.m_Extent.y, 2.0f, 1e-5f); // the larger width pads every axis
    // Back at the newest recorded point, so that the updates below only expire points and add
    // none.
    transform.SetPosition(Vector3f(1, 0, 0));

    // Points recorded at 1.0 leave after 6.0, not at it; below three points the object goes.
    time.SetTime(6.0);
    trail.UpdateSceneRegistration();
    EXPECT_EQ(trail.GetPoints().size(), 3u);
    time.SetTime(6.01);
    trail.UpdateSceneRegistration();
    // The two points recorded at 1.0 are gone; the one recorded at 2.0 remains.
    EXPECT_EQ(trail.GetPoints().size(), 1u);
    EXPECT_FALSE(trail.GetVisible());
    // The destruction is only queued, which is why the trail could still be read above.
    EXPECT_EQ(delayed->GetCallCount(), 1u);

    // The slot is emptied before its manager is deleted, and the time source is reset before the
    // local clock it points to goes out of scope.
    SetManagerSlot(kDelayedCallManagerSlot, nullptr);
    Object::DeleteObject(delayed);
    SetGameTimeSource(nullptr);
}

namespace
{
// A line renderer's layout as older data stored it, with the former name of the space flag.
struct OldLineLayout
{
    std::vector<Vector3f> positions = {Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    LineParameters parameters;
    // The opposite of the renderer's default, so the check after reading shows that the value
    // arrived under its former name.
    bool worldSpace = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these calls sets the order of the fields in both the type tree and the
        // bytes.
        transfer.Transfer(positions, "m_Positions");
        transfer.Transfer(parameters, "m_Parameters");
        transfer.Transfer(worldSpace, "m_WorldSpace");
    }
};
} // namespace

TEST_F(LineTrailRendererTest, StoredLayoutsOfLinesAndTrails)
{
    OldLineLayout old;
    old.parameters.startWidth = 0.25f;
    old.parameters.endColor = Color32(1, 2, 3, 4);
    // The tree describes the old layout under the renderer's own type name; the reader uses it to
    // match the stored fields to the current ones.
    TypeTree tree = GenerateFixtureTypeTree(old, "LineRenderer");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    LineRenderer& line = NewLine();
    ASSERT_TRUE(line.GetUseWorldSpace());
    ReadFixtureBytesChecked(line, "LineRenderer", tree, bytes);
    EXPECT_FALSE(line.GetUseWorldSpace());
    ASSERT_EQ(line.GetPositions().size(), 2u);
    EXPECT_EQ(line.GetPositions()[1], Vector3f(4, 5, 6));
    EXPECT_EQ(line.GetParameters().startWidth, 0.25f);
    EXPECT_EQ(line.GetParameters().endColor, Color32(1, 2, 3, 4));

    GameObject& gameObject = NewGameObject({"TrailRenderer"});
    TrailRenderer& trail = *gameObject.GetComponent<TrailRenderer>();
    trail.Reset();
    trail.SetAutodestruct(true);
    trail.SetTime(7);
    TypeTree trailTree = GenerateFixtureTypeTree(trail, "TrailRenderer");
    std::vector<std::string> names;
    for (const TypeTree& child : trailTree.m_Children)
        names.push_back(child.m_Name);
    // Only the last six names are compared: the trail's own fields, in stored order, after
    // whatever comes before them.
    EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
              (std::vector<std::string>{"m_Time", "m_StartWidth", "m_EndWidth", "m_Colors", "m_MinVertexDistance",
                                        "m_Autodestruct"}));
    std::vector<uint8_t> trailBytes = WriteFixtureBytes(trail);
    TrailRenderer& read = *NewGameObject({"TrailRenderer"}).GetComponent<TrailRenderer>();
    ReadFixtureBytesChecked(read, "TrailRenderer", trailTree, trailBytes);
    // Reading restores the flag as state 1, as SetAutodestruct left it, since this trail has
    // recorded no points.
    EXPECT_EQ(read.GetAutodestructState(), 1);
    EXPECT_EQ(read.GetTime(), 7.0f);
    EXPECT_EQ(read.m_Colors[4], Color32(255, 255, 255, 0));
}
