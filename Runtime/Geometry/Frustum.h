#pragma once
// Frustums as eight corner points: index 0 (-1,-1,-1), 1 (1,-1,-1), 2 (1,1,-1), 3 (-1,1,-1),
// 4 (-1,-1,1), 5 (1,-1,1), 6 (1,1,1), 7 (-1,1,1) in clip coordinates. Corners 0-3 are the near
// face, 4-7 the far face, corner i + 4 behind corner i.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

// The clip-space corners taken through m (normally an inverse view-projection matrix) with
// PerspectiveMultiplyPoint3. Returns that function's result for the last corner.
bool GetFrustumCorners(const Matrix4x4f& m, Vector3f outCorners[8]);

// The slice between fractions a and b of the depth: out[i] = Lerp(corners[i], corners[i + 4], a)
// and out[i + 4] = Lerp(corners[i], corners[i + 4], b) for i = 0..3. out may be corners.
void GetFrustumSlice(const Vector3f corners[8], float a, float b, Vector3f outCorners[8]);

// A sphere around a slice: the sphere over the far diagonal (corners 5 and 7) or the near one
// (corners 0 and 3) when it holds the other two of corners 0, 3, 5, 7; else their circumsphere.
void FrustumSliceBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);

// The sphere through four points, computed in double precision by determinants. Coplanar points
// give non-finite values.
void CircumsphereOfPoints(const Vector3f points[4], Vector3f& outCenter, float& outRadius);
