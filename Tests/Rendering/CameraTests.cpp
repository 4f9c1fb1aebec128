// Camera settings and matrices: projections, the view matrix and its caching, viewports in pixels,
// conversions between world, screen and viewport space, validity, and the stored forms.
#include <cmath>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
// Drives a Camera through its setters and its transform, then compares the matrices, rects, points
// and stored fields it returns with values worked out independently in the tests. The fixture
// supplies the camera and a render manager with a 640 x 480 window, so expected pixel values are
// fractions of that size. Table-driven tests run their rows through one camera, so a row sets what
// its result depends on, and a value left over from the row before would show as a mismatch. The
// last tests go beyond the camera itself, to the render manager's lists, the serialized layout and
// temporary render textures.
typedef CameraTestBase CameraTest;

// Compares by flat index, which runs column by column: 12 to 14 hold the translation and 11 is the
// factor that takes z into w. The default epsilon suits values near 1; callers with larger
// elements pass a wider one.
void ExpectMatrixNear(const Matrix4x4f& actual, const float expected[16], float epsilon = 1e-5f)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(actual[i], expected[i], epsilon) << "element " << i;
}

// Takes width and height, not the right and bottom edges, so a rect clipped on its left side must
// have both its x and its width corrected to pass.
void ExpectRect(const Rectf& actual, float x, float y, float width, float height)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.width, width);
    EXPECT_FLOAT_EQ(actual.height, height);
}
}

TEST_F(CameraTest, NewCameraHasTheDefaultsAndRegistersWithTheRenderManager)
{
    Camera& camera = NewCamera();
    EXPECT_EQ(camera.GetClearFlags(), 1u);
    EXPECT_FLOAT_EQ(camera.GetBackgroundColor().g, 77.0f / 255.0f);
    EXPECT_EQ(camera.GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(camera.GetNear(), 0.3f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 1000.0f);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 60.0f);
    EXPECT_FLOAT_EQ(camera.GetOrthographicSize(), 100.0f);
    EXPECT_EQ(camera.GetRenderingPath(), -1);
    // The aspect follows the 640 x 480 window.
    EXPECT_FLOAT_EQ(camera.GetAspect(), 640.0f / 480.0f);
    // Stops the test when the list is empty, because front() on an empty list is undefined. The
    // list holds instance IDs, not pointers.
    ASSERT_EQ(m_RenderManager->GetScreenCameras().size(), 1u);
    EXPECT_EQ(m_RenderManager->GetScreenCameras().front(), camera.GetInstanceID());
}

// Rebuilds each projection from the textbook formulas and compares it with both the camera's own
// matrix and the one calculated for explicitly passed planes.
TEST_F(CameraTest, ProjectionMatricesFollowTheSettingsTable)
{
    struct Case
    {
        bool orthographic;
        float fov, size, aspect, nearPlane, farPlane;
    };
    // The unused one of fov and size is 0 in each row. Row one has a half angle of 45 degrees, so
    // e[0] and e[5] are 1, e[10] is 102 / -100 = -1.02 and e[14] is 202 / -100 = -2.02. Row three
    // gives 0.1, 0.2, -0.2 and -1.1. The last row puts the near plane behind the camera, which an
    // orthographic view allows.
    const Case cases[] = {
        {false, 90.0f, 0.0f, 1.0f, 1.0f, 101.0f},
        {false, 60.0f, 0.0f, 2.0f, 0.3f, 1000.0f},
        {true, 0.0f, 5.0f, 2.0f, 0.5f, 10.5f},
        {true, 0.0f, 1.0f, 0.5f, -1.0f, 1.0f},
    };
    Camera& camera = NewCamera();
    for (const Case& c : cases)
    {
        camera.SetOrthographic(c.orthographic);
        camera.SetFieldOfView(c.fov);
        camera.SetOrthographicSize(c.size);
        // An explicit aspect replaces the one that would follow the window, so the expected values
        // don't depend on 640 x 480.
        camera.SetAspect(c.aspect);
        camera.SetNear(c.nearPlane);
        camera.SetFar(c.farPlane);
        float e[16] = {};
        const float n = c.nearPlane, f = c.farPlane;
        if (c.orthographic)
        {
            // The orthographic size is half the view's height; half the width is that times the
            // aspect, so size 5 at aspect 2 reaches 10 units to each side.
            const float r = c.size * c.aspect, t = c.size;
            e[0] = 1.0f / r;
            e[5] = 1.0f / t;
            e[10] = -2.0f / (f - n);
            e[14] = -(f + n) / (f - n);
            e[15] = 1.0f;
        }
        else
        {
            // The field of view is the full vertical angle in degrees, hence 360 and not 180 in
            // the divisor: 60 degrees gives a half angle of 30, a cotangent of 1.732 and, at
            // aspect 2, e[0] = 0.866.
            const double half = c.fov * 3.14159265358979323846 / 360.0;
            const float cot = float(std::cos(half) / std::sin(half));
            e[0] = cot / c.aspect;
            e[5] = cot;
            e[10] = (n + f) / (n - f);
            // Makes clip w equal to -z, the distance in front of the camera, since the camera
            // looks down its own -z axis.
            e[11] = -1.0f;
            e[14] = 2.0f * n * f / (n - f);
        }
        SCOPED_TRACE(c.orthographic ? "orthographic" : "perspective");
        ExpectMatrixNear(camera.GetProjectionMatrix(), e, 1e-4f);
        Matrix4x4f other;
        // Passing the camera's own planes must reproduce its projection, which ties the two ways
        // of getting the matrix together.
        camera.CalculateProjectionMatrix(c.nearPlane, c.farPlane, other);
        ExpectMatrixNear(other, e, 1e-4f);
    }
}

TEST_F(CameraTest, ViewMatrixLooksDownMinusZIgnoresScaleAndFollowsTheTransform)
{
    Camera& camera = NewCamera("Cam", Vector3f(1, 2, 3));
    Transform& transform = *camera.GetGameObject().GetComponent<Transform>();
    // The camera looks along its transform's forward (world +z); a point 5 in front of it lies at
    // camera z = -5, and camera x is world x.
    Vector3f inCamera = camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(2, 2, 8));
    ExpectVectorNear(inCamera, Vector3f(1, 0, -5));

    // If scale leaked into the view, the same point would come out at a third of its distance,
    // (1/3, 0, -5/3).
    transform.SetLocalScale(Vector3f(3, 3, 3));
    inCamera = camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(2, 2, 8));
    ExpectVectorNear(inCamera, Vector3f(1, 0, -5));

    // A half turn about y: the camera now looks down world -z; the cached world-to-clip follows.
    Matrix4x4f before = camera.GetWorldToClipMatrix();
    // With w = 0 and y = 1 this quaternion turns by 180 degrees. The point tested next, (1, 2,
    // -2), lies 5 units along world -z from the camera at (1, 2, 3), so it must again land at z =
    // -5.
    transform.SetRotation(Quaternionf(0, 1, 0, 0));
    inCamera = camera.GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(1, 2, -2));
    ExpectVectorNear(inCamera, Vector3f(0, 0, -5), 1e-4f);
    // The clip matrix was already read before the turn, so a cache that missed the transform
    // change would return the same matrix here.
    EXPECT_FALSE(CompareMatrices(before, camera.GetWorldToClipMatrix(), 1e-3f));
    Matrix4x4f product;
    // The projection stands on the left: points are column vectors, and the view applies to them
    // first.
    MultiplyMatrices4x4(camera.GetProjectionMatrix(), camera.GetWorldToCameraMatrix(), product);
    EXPECT_TRUE(CompareMatrices(product, camera.GetWorldToClipMatrix(), 1e-6f));

    // The camera-to-world matrix inverts the view.
    Matrix4x4f roundTrip;
    MultiplyMatrices4x4(camera.GetCameraToWorldMatrix(), camera.GetWorldToCameraMatrix(), roundTrip);
    EXPECT_TRUE(roundTrip.IsIdentity(1e-5f));
}

TEST_F(CameraTest, ExplicitMatricesStayUntilReset)
{
    Camera& camera = NewCamera();
    Matrix4x4f custom;
    custom.SetScale(Vector3f(2, 3, 4));
    camera.SetProjectionMatrix(custom);
    // The new angle is stored but must not disturb the explicit matrix; it shows once the
    // projection is reset below.
    camera.SetFieldOfView(10.0f);
    EXPECT_TRUE(CompareMatrices(camera.GetProjectionMatrix(), custom, 1e-6f));
    // The view of a camera at the origin flips z only.
    Matrix4x4f flipped = custom;
    // The view negates z and the custom projection scales it by 4, which gives -4; x and y keep
    // their factors 2 and 3.
    flipped[10] = -4;
    EXPECT_TRUE(CompareMatrices(camera.GetWorldToClipMatrix(), flipped, 1e-6f));
    camera.ResetProjectionMatrix();
    // The angle of 10 degrees set while the custom matrix was in force now counts: 1 / tan(5
    // degrees) is about 11.43.
    EXPECT_NEAR(camera.GetProjectionMatrix().Get(1, 1), 1.0f / std::tan(5.0f * 3.14159265f / 180.0f), 1e-3f);

    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -10));
    camera.SetWorldToCameraMatrix(view);
    // Moving the transform would normally rebuild the view, so this checks that the explicit one
    // survives. After the reset the move takes effect: the translation is the negated position
    // with z flipped, (-5, -5, 5).
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(5, 5, 5));
    EXPECT_TRUE(CompareMatrices(camera.GetWorldToCameraMatrix(), view, 1e-6f));
    camera.ResetWorldToCameraMatrix();
    ExpectVectorNear(camera.GetWorldToCameraMatrix().GetPosition(), Vector3f(-5, -5, 5));
}

TEST_F(CameraTest, PixelRectsAreClippedToTheWindowAndSetBackToNormalized)
{
    Camera& camera = NewCamera();
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    ExpectRect(camera.GetPixelRect(), 320, 0, 320, 480);
    // With no explicit aspect set, the aspect follows the viewport's pixels, not the whole window.
    EXPECT_FLOAT_EQ(camera.GetAspect(), 320.0f / 480.0f);
    // The rect runs past the window, from 320 to 960 across and 240 to 720 up; cutting it at 640
    // and 480 leaves 320 x 240.
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0.5f, 1, 1));
    ExpectRect(camera.GetPixelRect(), 320, 240, 320, 240);
    // Spans -160 to 160 pixels across. Clipping moves x to 0 and also takes 160 off the width, so
    // the right edge stays where it was.
    camera.SetNormalizedViewportRect(Rectf(-0.25f, 0, 0.5f, 0.5f));
    ExpectRect(camera.GetPixelRect(), 0, 0, 160, 240);

    camera.SetPixelRect(Rectf(64, 48, 320, 240));
    ExpectRect(camera.GetNormalizedViewportRect(), 0.1f, 0.1f, 0.5f, 0.5f);

    // On-screen viewports are placed within the placement rect.
    Rectf placement(10, 20, 320, 240);
    // The window stays 640 x 480 while the placement is 320 x 240 at (10, 20). The right half then
    // starts at 10 + 0.5 * 320 = 170 and is 160 wide.
    m_RenderManager->SetWindowRect(Rectf(0, 0, 640, 480), &placement);
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    ExpectRect(camera.GetScreenViewportRect(), 170, 20, 160, 240);
    ExpectRect(camera.GetRenderRectangle(), 170, 20, 160, 240);
}

TEST_F(CameraTest, RectsRoundToIntegersAsTheDeviceNeedsThem)
{
    struct Case
    {
        Rectf in;
        RectInt out;
    };
    // Halves round towards positive infinity: 0.5 becomes 1, -0.5 becomes 0 and -2.5 becomes -2.
    // Each field is rounded by itself: x 0.4 with width 10.4 gives width 10, although the right
    // edge at 10.8 would round to 11.
    const Case cases[] = {
        {{0.4f, 0.5f, 10.4f, 10.5f}, {0, 1, 10, 11}},
        {{-0.5f, -1.6f, 0.49f, 2.7f}, {0, -2, 0, 3}},
        {{-2.5f, 3.49f, 1.0f, 0.0f}, {-2, 3, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectfToRectInt(c.in), c.out) << c.in.x << " " << c.in.y;
}

TEST_F(CameraTest, WorldAndScreenConversionsForBothProjections)
{
    // Looking along world +z at the origin, 10 away.
    Camera& camera = NewCamera("Cam", Vector3f(0, 0, -10));
    for (bool orthographic : {false, true})
    {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        camera.SetOrthographic(orthographic);
        camera.SetOrthographicSize(5.0f);
        // A point on the axis lands in the window's centre at its distance.
        Vector3f screen = camera.WorldToScreenPoint(Vector3f(0, 0, 0));
        // The z of a screen point is the distance along the view direction in world units, not a
        // depth between 0 and 1. The conversions back rely on it to place the point.
        ExpectVectorNear(screen, Vector3f(320, 240, 10), 1e-3f);
        ExpectVectorNear(camera.WorldToViewportPoint(Vector3f(0, 0, 0)), Vector3f(0.5f, 0.5f, 10), 1e-5f);
        // Behind the camera: a negative distance.
        EXPECT_LT(camera.WorldToScreenPoint(Vector3f(0, 1, -20)).z, 0.0f);

        // Round trips through screen space.
        const Vector3f points[] = {Vector3f(1, 2, 3), Vector3f(-2, 0.5f, -4), Vector3f(0.25f, -1, 8)};
        for (const Vector3f& p : points)
        {
            // The points lie 13, 6 and 18 units in front of the camera, off the axis, so an error
            // in either the distance or the aspect would move them.
            Vector3f back = camera.ScreenToWorldPoint(camera.WorldToScreenPoint(p));
            ExpectVectorNear(back, p, 2e-3f);
            back = camera.ViewportToWorldPoint(camera.WorldToViewportPoint(p));
            ExpectVectorNear(back, p, 2e-3f);
        }

        // The ray through the centre starts on the near plane and runs forward.
        Ray ray = camera.ScreenPointToRay(320, 240);
        ExpectVectorNear(ray.GetOrigin(), Vector3f(0, 0, -10 + camera.GetNear()), 1e-3f);
        ExpectVectorNear(ray.GetDirection(), Vector3f(0, 0, 1), 1e-4f);
        Ray corner = camera.ViewportPointToRay(1, 1);
        // Perspective rays fan out, so the top right one leans clearly to the right. Orthographic
        // rays are parallel and x is about 0, so the bound merely allows for rounding.
        EXPECT_GT(corner.GetDirection().x, orthographic ? -1e-4f : 0.1f);
        if (orthographic)
            ExpectVectorNear(corner.GetOrigin(), Vector3f(5 * 640.0f / 480.0f, 5, -10 + camera.GetNear()), 1e-3f);
    }
    // Screen and viewport points convert across the pixel rect.
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    // The viewport now covers x from 320 to 640: (480 - 320) / 320 = 0.5 and 120 / 480 = 0.25. The
    // distance 7 passes through unchanged.
    ExpectVectorNear(camera.ScreenToViewportPoint(Vector3f(480, 120, 7)), Vector3f(0.5f, 0.25f, 7));
    ExpectVectorNear(camera.ViewportToScreenPoint(Vector3f(1, 1, 7)), Vector3f(640, 480, 7));
}

TEST_F(CameraTest, DegenerateProjectionsGiveZeroAndTheFallbackRay)
{
    Camera& camera = NewCamera("Cam", Vector3f(1, 2, 3));
    // A zero matrix has no inverse and gives w = 0, so neither projecting a point nor unprojecting
    // one can work.
    Matrix4x4f zero;
    zero.SetZero();
    camera.SetProjectionMatrix(zero);
    // Starts true so that the false checked below must have come from the call.
    bool ok = true;
    ExpectVectorNear(camera.WorldToScreenPoint(Vector3f(0, 0, 0), &ok), Vector3f(0, 0, 0));
    EXPECT_FALSE(ok);
    // With nothing to unproject, the ray falls back to the camera's position and its forward
    // direction, whichever pixel was asked for.
    Ray ray = camera.ScreenPointToRay(10, 10);
    ExpectVectorNear(ray.GetOrigin(), Vector3f(1, 2, 3));
    ExpectVectorNear(ray.GetDirection(), Vector3f(0, 0, 1));
}

TEST_F(CameraTest, ValidityFollowsViewportPlanesAndProjection)
{
    Camera& camera = NewCamera();
    struct Case
    {
        Rectf rect;
        float nearPlane, farPlane, fov, size;
        bool orthographic, valid;
    };
    // Apart from the valid rows, each row breaks one condition. The widths 0.00001 and 0.0000101
    // bracket the smallest accepted one. The rects at 1.01 and -1.5 lie wholly outside the window.
    // A near plane of 0 or below fails in perspective, yet -1 passes when orthographic, where a
    // size of 0 fails instead.
    const Case cases[] = {
        {{0, 0, 1, 1}, 0.3f, 1000, 60, 100, false, true},
        {{0, 0, 0.00001f, 1}, 0.3f, 1000, 60, 100, false, false},
        {{0, 0, 0.0000101f, 1}, 0.3f, 1000, 60, 100, false, true},
        {{0, 0, 1, 0}, 0.3f, 1000, 60, 100, false, false},
        {{1.01f, 0, 1, 1}, 0.3f, 1000, 60, 100, false, false},
        {{-1.5f, 0, 1, 1}, 0.3f, 1000, 60, 100, false, false},
        {{0, 0, 1, 1}, 5, 5, 60, 100, false, false},
        {{0, 0, 1, 1}, 0, 10, 60, 100, false, false},
        {{0, 0, 1, 1}, 0.3f, 10, 0, 100, false, false},
        {{0, 0, 1, 1}, -1, 10, 60, 100, true, true},
        {{0, 0, 1, 1}, 0.3f, 10, 60, 0, true, false},
    };
    for (const Case& c : cases)
    {
        camera.SetNormalizedViewportRect(c.rect);
        camera.SetNear(c.nearPlane);
        camera.SetFar(c.farPlane);
        camera.SetFieldOfView(c.fov);
        camera.SetOrthographicSize(c.size);
        camera.SetOrthographic(c.orthographic);
        // Asked straight after the setters, with no CheckConsistency between, because a repair
        // would change the very planes under test.
        EXPECT_EQ(camera.IsValidForRendering(), c.valid)
            << c.rect.x << " " << c.rect.width << " near " << c.nearPlane << " far " << c.farPlane;
    }
}

TEST_F(CameraTest, RepairClampsPlanesAndPathAndLegacyClearFlagsConvert)
{
    Camera& camera = NewCamera();
    struct Repair
    {
        bool orthographic;
        float nearIn, farIn, nearOut, farOut;
    };
    // The near plane is raised to 0.01 in perspective only, and the far plane is kept at least
    // 0.01 beyond the repaired near one. In row two near becomes 0.01 first, so far becomes 0.02;
    // in row three near stays -5 and far moves to -4.99.
    const Repair repairs[] = {
        {false, 0.001f, 1000, 0.01f, 1000},
        {false, 0.001f, 0.005f, 0.01f, 0.02f},
        {true, -5, -4.999f, -5, -4.99f},
    };
    for (const Repair& r : repairs)
    {
        camera.SetOrthographic(r.orthographic);
        camera.SetNear(r.nearIn);
        camera.SetFar(r.farIn);
        camera.CheckConsistency();
        EXPECT_FLOAT_EQ(camera.GetNear(), r.nearOut);
        EXPECT_NEAR(camera.GetFar(), r.farOut, 1e-6f);
    }
    camera.SetRenderingPath(7);
    camera.CheckConsistency();
    // A path above the range is clamped to its upper end, 2, rather than set back to the default
    // -1.
    EXPECT_EQ(camera.GetRenderingPath(), 2);

    camera.SetOrthographic(false);
    // Each pair is the stored value and the one expected after loading. A current value such as 3
    // stays as it is, while 7 falls back to 1, the value a new camera has.
    const uint32_t legacy[][2] = {{0x4100, 2}, {0x4000, 2}, {0x100, 3}, {0, 4}, {7, 1}, {3, 3}};
    for (const auto& pair : legacy)
    {
        camera.SetClearFlags(pair[0]);
        camera.AfterLoad(kAfterLoadFromDisk);
        EXPECT_EQ(camera.GetClearFlags(), pair[1]) << std::hex << pair[0];
    }
}

TEST_F(CameraTest, DepthAndTargetChangesKeepTheRenderManagerOrder)
{
    Camera& a = NewCamera("A");
    Camera& b = NewCamera("B");
    a.SetDepth(5);
    // A reference to the manager's own list, so the later comparisons see each reordering without
    // fetching it again.
    const RenderManager::CameraList& screen = m_RenderManager->GetScreenCameras();
    // Lower depths come first: B still has its default depth, below A's 5, although it was created
    // later.
    EXPECT_EQ(screen, (RenderManager::CameraList{b.GetInstanceID(), a.GetInstanceID()}));
    b.SetDepth(6);
    EXPECT_EQ(screen, (RenderManager::CameraList{a.GetInstanceID(), b.GetInstanceID()}));
    // Disabled cameras leave the lists; enabled again they go back by depth.
    a.SetEnabled(false);
    EXPECT_EQ(screen, (RenderManager::CameraList{b.GetInstanceID()}));
    a.SetEnabled(true);
    EXPECT_EQ(screen, (RenderManager::CameraList{a.GetInstanceID(), b.GetInstanceID()}));
}

namespace
{
// A camera stored by the first layout version: the projection settings in "m_Viewport".
struct FirstLayoutCamera
{
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    uint32_t clearFlags = 2;
    Rectf rect{0.25f, 0, 0.5f, 1};
    ColorRGBA background{1, 0, 0, 1};
    CameraViewport viewport;
    float depth = 3;
    BitField mask;

    // The type tree and the bytes are both made through this one function, so they describe the
    // same layout. The rect comes before the background here but after it in the current layout,
    // so reading can't rely on position.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Marks the data as version 1, where the current layout is 2; this tells the reader that
        // the projection settings are nested in one field.
        transfer.SetVersion(1);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        // Pads after the single byte of m_Enabled so that the next field starts aligned; the
        // reader must skip the same padding.
        transfer.Align();
        transfer.TransferWithTypeString(clearFlags, "m_ClearFlags", "unsigned int");
        transfer.Transfer(rect, "m_NormalizedViewPortRect");
        transfer.Transfer(background, "m_BackGroundColor");
        transfer.Transfer(viewport, "m_Viewport");
        transfer.Transfer(depth, "m_Depth");
        transfer.Transfer(mask, "m_CullingMask");
    }
};
}

TEST_F(CameraTest, StoredLayoutHasTheFieldsInOrderAndTheFirstVersionReads)
{
    Camera& camera = NewCamera();
    TypeTree tree = GenerateFixtureTypeTree(camera, "Camera");
    EXPECT_EQ(tree.m_Version, 2);
    // Name, type and a mark: "x" means that the field carries the meta flag 0x800, and an empty
    // string means that it must not.
    const char* const expected[][3] = {
        {"m_GameObject", "PPtr<GameObject>", ""}, {"m_Enabled", "UInt8", ""},
        {"m_ClearFlags", "unsigned int", "x"},    {"m_BackGroundColor", "ColorRGBA", "x"},
        {"m_NormalizedViewPortRect", "Rectf", ""}, {"near clip plane", "float", ""},
        {"far clip plane", "float", ""},          {"field of view", "float", "x"},
        {"orthographic", "bool", ""},             {"orthographic size", "float", ""},
        {"m_Depth", "float", ""},                 {"m_CullingMask", "BitField", ""},
        {"m_RenderingPath", "int", ""},           {"m_TargetTexture", "PPtr<RenderTexture>", ""},
    };
    // Has to stop the test on a mismatch, since the loop below indexes the expected table once per
    // child.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        SCOPED_TRACE(expected[i][0]);
        EXPECT_EQ(child.m_Name, expected[i][0]);
        EXPECT_EQ(child.m_Type, expected[i][1]);
        EXPECT_EQ((child.m_MetaFlag & 0x800) != 0, expected[i][2][0] == 'x');
        i++;
    }

    FirstLayoutCamera old;
    // The stored numbers differ from a new camera's, such as 0.5 against 0.3 for the near plane,
    // so a field that was skipped while reading would be noticed.
    old.viewport.nearClip = 0.5f;
    old.viewport.farClip = 200.0f;
    old.viewport.fieldOfView = 30.0f;
    old.viewport.orthographic = true;
    old.viewport.orthographicSize = 7.0f;
    old.mask.m_Bits = 5;
    TypeTree oldTree = GenerateFixtureTypeTree(old, "Camera");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    Camera& read = *Track(static_cast<Camera*>(Object::CreateByClassID(ClassID::Camera)));
    read.Reset();
    // Set to something other than the default -1, so that a value kept through the read can be
    // told from one reset by it.
    read.SetRenderingPath(1);
    ReadFixtureBytesChecked(read, "Camera", oldTree, bytes);
    EXPECT_EQ(read.GetClearFlags(), 2u);
    EXPECT_FLOAT_EQ(read.GetNormalizedViewportRect().x, 0.25f);
    EXPECT_FLOAT_EQ(read.GetBackgroundColor().r, 1.0f);
    EXPECT_FLOAT_EQ(read.GetNear(), 0.5f);
    EXPECT_FLOAT_EQ(read.GetFar(), 200.0f);
    EXPECT_FLOAT_EQ(read.GetFieldOfView(), 30.0f);
    EXPECT_TRUE(read.GetOrthographic());
    EXPECT_FLOAT_EQ(read.GetOrthographicSize(), 7.0f);
    EXPECT_FLOAT_EQ(read.GetDepth(), 3.0f);
    EXPECT_EQ(read.GetCullingMask(), 5u);
    EXPECT_EQ(read.GetRenderingPath(), 1); // not in the first layout: kept
}

TEST_F(CameraTest, TemporaryTexturesOfSizeMinusOneTakeTheCurrentCamerasPixelSize)
{
    InstallSharedRecordingDevice();
    Camera& camera = NewCamera();
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 0.25f));
    // Makes this the current camera, from which a size of -1 is resolved, so it must come before
    // the request: 0.5 * 640 = 320 and 0.25 * 480 = 120.
    camera.SetupCurrent();
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(-1, -1, kDepthFormatNone, kRTFormatARGB32, false, false);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 320);
    EXPECT_EQ(texture->GetHeight(), 120);
    // The texture goes back before the manager is cleaned up, and the device is removed last, so
    // that both steps still run with a device installed.
    GetRenderBufferManager().ReleaseTempBuffer(texture);
    GetRenderBufferManager().Cleanup();
    SetGfxDevice(nullptr);
}
