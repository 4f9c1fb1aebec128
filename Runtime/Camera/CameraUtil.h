#pragma once
// Device-matrix and viewport helpers shared by the cameras, effects, GUI and blits, and the
// projection of points between world and screen space.

#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;

// An integer rectangle: corner (x, y) and size.
struct RectInt
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const RectInt& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
};

// x and y round to the nearest integer (floor(v + 0.5), also for negative values); width and height
// truncate v + 0.5.
RectInt RectfToRectInt(const Rectf& rect);

// Window coordinates of devices that count rows from the top: the rect is mirrored vertically unless
// the device keeps bottom-up coordinates without a projection flip or a render texture is active.
RectInt FlipRectForDevice(GfxDevice& device, const RectInt& rect);
// RectfToRectInt, FlipRectForDevice, then the device viewport.
void SetDeviceViewport(const Rectf& rect);

// The world, view and projection matrices of the device.
struct DeviceMatrices
{
    Matrix4x4f world;
    Matrix4x4f view;
    Matrix4x4f projection;
};
void SaveDeviceMatrices(DeviceMatrices& saved);
// View, then world (setting the view resets the world), then projection.
void RestoreDeviceMatrices(const DeviceMatrices& saved);

// Orthographic projection over the rect in pixels, near -1, far 100.
void SetPixelOrthoMatrix(const Rectf& rect, Matrix4x4f& out);
// On half-texel devices the projection moves by half a pixel.
void ApplyHalfPixelOffset(bool flip, Matrix4x4f& matrix);
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewToIdentity, bool flip);
// A unit orthographic projection (0..1 on both axes) and the identity view.
void LoadFullScreenOrthoMatrix(float nearPlane = -1.0f, float farPlane = 100.0f, bool noHalfTexelOffset = false);

// Point in world space to screen pixels (z: distance in front of the camera). False (and a zero
// result) when the point projects to w = 0.
bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const RectInt& viewport, Vector3f& out);
// Screen pixels and a distance in front of the camera to world space. False (and a zero result)
// for a degenerate projection.
bool CameraUnProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const RectInt& viewport, Vector3f& out);

// The six frustum planes of a clip matrix: left, right, bottom, top, near, far; each normalized.
enum
{
    kPlaneFrustumLeft,
    kPlaneFrustumRight,
    kPlaneFrustumBottom,
    kPlaneFrustumTop,
    kPlaneFrustumNear,
    kPlaneFrustumFar,
    kPlaneFrustumCount
};
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[kPlaneFrustumCount]);
void ExtractNearPlane(const Matrix4x4f& matrix, Plane& plane);
