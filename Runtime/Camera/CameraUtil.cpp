/*
 * Turns pixel rectangles into device viewports and projections, maps points between world and
 * screen, and derives frustum planes from clip matrices. The viewport and offset helpers read the
 * device and the active render texture at the time of the call, so the target must be selected
 * before they run. The point and plane functions work on their arguments alone.
 */
#include "Runtime/Camera/CameraUtil.h"

#include <cmath>
#include <cstdlib>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"

// The floor matters for negative corners: -1.7 becomes -2, where truncating -1.2 would give -1.
// Position and size round separately, so the far edge can shift: x 0.5 with width 10.5 gives 1 and
// 11, ending at 12 rather than 11.
RectInt RectfToRectInt(const Rectf& rect)
{
    RectInt result;
    result.x = int(std::floor(rect.x + 0.5f));
    result.y = int(std::floor(rect.y + 0.5f));
    result.width = int(rect.width + 0.5f);
    result.height = int(rect.height + 0.5f);
    return result;
}

RectInt FlipRectForDevice(GfxDevice& device, const RectInt& rect)
{
    if ((device.UsesOpenGLTextureCoords() && !device.GetProjectionFlip()) || RenderTexture::GetActive() != nullptr)
        return rect;
    // Direct3D 9 measures against its back buffer, which is the screen's size on this host.
    int screenHeight = GetScreenManagerPtr() != nullptr ? GetScreenManager().GetHeight() : 0;
    RectInt flipped = rect;
    // The smaller of the two mirrored edges is the top, which also handles negative heights. On a
    // screen 600 high, y 100 with height 200 gives edges 300 and 500, so y becomes 300; y 300 with
    // height -200 gives 500 and 300, and the same result.
    int a = screenHeight - rect.y - rect.height;
    int b = screenHeight - rect.y;
    flipped.y = a < b ? a : b;
    flipped.height = std::abs(rect.height);
    return flipped;
}

void SetDeviceViewport(const Rectf& rect)
{
    GfxDevice& device = GetGfxDevice();
    RectInt r = FlipRectForDevice(device, RectfToRectInt(rect));
    device.SetViewport(r.x, r.y, r.width, r.height);
}

void SaveDeviceMatrices(DeviceMatrices& saved)
{
    GfxDevice& device = GetGfxDevice();
    saved.world = device.GetWorldMatrix();
    saved.view = device.GetViewMatrix();
    saved.projection = device.GetProjectionMatrix();
}

void RestoreDeviceMatrices(const DeviceMatrices& saved)
{
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(saved.view);
    device.SetWorldMatrix(saved.world);
    device.SetProjectionMatrix(saved.projection, false);
}

void SetPixelOrthoMatrix(const Rectf& rect, Matrix4x4f& out)
{
    out.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
}

// Entries (0, 0) and (1, 1) are the clip-space size of one unit, so half of them is half a pixel
// only when the matrix is in pixel units: 800 pixels across give 0.0025 and a shift of 0.00125.
// The vertical direction reverses between screen and render texture, and again with flip.
void ApplyHalfPixelOffset(bool flip, Matrix4x4f& matrix)
{
    if (!GetGfxDevice().UsesHalfTexelOffset())
        return;
    float b = RenderTexture::GetActive() != nullptr ? 0.5f : -0.5f;
    matrix.Get(0, 3) -= matrix.Get(0, 0) * 0.5f;
    matrix.Get(1, 3) -= matrix.Get(1, 1) * (flip ? -b : b);
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewToIdentity, bool flip)
{
    Matrix4x4f matrix;
    SetPixelOrthoMatrix(rect, matrix);
    ApplyHalfPixelOffset(flip, matrix);
    device.SetProjectionMatrix(matrix, true);
    if (setViewToIdentity)
        device.SetViewMatrix(Matrix4x4f::identity);
}

void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, bool noHalfTexelOffset)
{
    GfxDevice& device = GetGfxDevice();
    float dx = 0.0f, dy = 0.0f;
    if (device.UsesHalfTexelOffset() && !noHalfTexelOffset)
    {
        int viewport[4];
        device.GetViewport(viewport);
        // The projection is one unit wide, so half a pixel is 0.5 divided by the viewport size:
        // 0.000625 for 800 pixels. The viewport must therefore be set beforehand; an empty one
        // gets no offset.
        dx = viewport[2] != 0 ? 0.5f / float(viewport[2]) : 0.0f;
        dy = viewport[3] != 0 ? 0.5f / float(viewport[3]) : 0.0f;
        if (RenderTexture::GetActive() == nullptr)
            dy = -dy;
    }
    Matrix4x4f matrix;
    matrix.SetOrtho(dx, dx + 1.0f, dy, dy + 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(matrix, true);
    device.SetViewMatrix(Matrix4x4f::identity);
}

bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const RectInt& viewport, Vector3f& out)
{
    Vector3f clip;
    if (!worldToClip.PerspectiveMultiplyPoint3(p, clip))
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    // Maps clip -1..1 onto the viewport: clip x 0.5 in a viewport 800 wide at x 0 gives 600.
    out.x = (clip.x + 1.0f) * float(viewport.width) * 0.5f + float(viewport.x);
    out.y = (clip.y + 1.0f) * float(viewport.height) * 0.5f + float(viewport.y);
    Vector3f forward = -cameraToWorld.GetAxisZ();
    // Measured along the view direction, not taken from clip depth, so it is negative for points
    // behind the camera, which still return true.
    out.z = Dot(forward, p - cameraToWorld.GetPosition());
    return true;
}

bool CameraUnProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const RectInt& viewport, Vector3f& out)
{
    // Inverts the mapping of CameraProject. The depth 0.95 merely picks a point on the pixel's
    // ray; the requested distance is applied below.
    Vector3f normalized((p.x - float(viewport.x)) * 2.0f / float(viewport.width) - 1.0f,
                        (p.y - float(viewport.y)) * 2.0f / float(viewport.height) - 1.0f, 0.95f);
    Vector3f world;
    if (!clipToWorld.PerspectiveMultiplyPoint3(normalized, world))
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    Vector3f cameraPosition = cameraToWorld.GetPosition();
    Vector3f toPoint = world - cameraPosition;
    Vector3f forward = -cameraToWorld.GetAxisZ();
    float along = Dot(forward, toPoint);
    if (std::fabs(along) < 0.000001f)
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    // A bottom row of (0, 0, 0, 1) leaves w at 1, which marks an orthographic projection.
    bool perspective = clipToWorld.Get(3, 0) != 0.0f || clipToWorld.Get(3, 1) != 0.0f ||
                       clipToWorld.Get(3, 2) != 0.0f || clipToWorld.Get(3, 3) != 1.0f;
    // Perspective rays start at the camera, so the offset is scaled: with along 50 and p.z 10 it
    // shrinks to a fifth. Orthographic rays are parallel, so the point slides back 40 units along
    // the view direction instead.
    if (perspective)
        out = cameraPosition + toPoint * (p.z / along);
    else
        out = world - forward * (along - p.z);
    return true;
}

namespace
{
// A point is inside when each clip coordinate lies between -w and w. Adding a row to the w row
// expresses coordinate + w >= 0, and subtracting it w - coordinate >= 0, so the positive side
// faces into the frustum.
Plane PlaneFromRows(const Matrix4x4f& m, int row, float sign)
{
    Plane plane(m.Get(3, 0) + sign * m.Get(row, 0), m.Get(3, 1) + sign * m.Get(row, 1),
                m.Get(3, 2) + sign * m.Get(row, 2), m.Get(3, 3) + sign * m.Get(row, 3));
    plane.Normalize();
    return plane;
}
}

void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[kPlaneFrustumCount])
{
    planes[kPlaneFrustumLeft] = PlaneFromRows(matrix, 0, 1.0f);
    planes[kPlaneFrustumRight] = PlaneFromRows(matrix, 0, -1.0f);
    planes[kPlaneFrustumBottom] = PlaneFromRows(matrix, 1, 1.0f);
    planes[kPlaneFrustumTop] = PlaneFromRows(matrix, 1, -1.0f);
    // Tests z against -w, so the matrix must use the -w..w depth range, not 0..w.
    planes[kPlaneFrustumNear] = PlaneFromRows(matrix, 2, 1.0f);
    planes[kPlaneFrustumFar] = PlaneFromRows(matrix, 2, -1.0f);
}

void ExtractNearPlane(const Matrix4x4f& matrix, Plane& plane)
{
    plane = PlaneFromRows(matrix, 2, 1.0f);
}
