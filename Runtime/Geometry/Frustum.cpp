#include "Runtime/Geometry/Frustum.h"

#include <cmath>

bool GetFrustumCorners(const Matrix4x4f& m, Vector3f outCorners[8])
{
    static const Vector3f kClipCorners[8] = {
        Vector3f(-1.0f, -1.0f, -1.0f), Vector3f(1.0f, -1.0f, -1.0f), Vector3f(1.0f, 1.0f, -1.0f),
        Vector3f(-1.0f, 1.0f, -1.0f),  Vector3f(-1.0f, -1.0f, 1.0f), Vector3f(1.0f, -1.0f, 1.0f),
        Vector3f(1.0f, 1.0f, 1.0f),    Vector3f(-1.0f, 1.0f, 1.0f),
    };
    bool ok = false;
    for (int i = 0; i < 8; ++i)
        ok = m.PerspectiveMultiplyPoint3(kClipCorners[i], outCorners[i]);
    return ok;
}

void GetFrustumSlice(const Vector3f corners[8], float a, float b, Vector3f outCorners[8])
{
    for (int i = 0; i < 4; ++i)
    {
        // Both results are formed before either is stored, so out may be corners.
        Vector3f nearPoint = Lerp(corners[i], corners[i + 4], a);
        Vector3f farPoint = Lerp(corners[i], corners[i + 4], b);
        outCorners[i] = nearPoint;
        outCorners[i + 4] = farPoint;
    }
}

void FrustumSliceBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f a = corners[0];
    const Vector3f b = corners[3];
    const Vector3f c = corners[5];
    const Vector3f d = corners[7];

    // The sphere over the far diagonal, when it also holds the near two corners.
    Vector3f center = (c + d) / 2.0f;
    float sqrRadius = SqrMagnitude(c - center);
    if (sqrRadius >= SqrMagnitude(a - center) && sqrRadius >= SqrMagnitude(b - center))
    {
        outCenter = center;
        outRadius = std::sqrt(sqrRadius);
        return;
    }

    // The sphere over the near diagonal, when it also holds the far two corners.
    center = (a + b) / 2.0f;
    sqrRadius = SqrMagnitude(a - center);
    if (sqrRadius >= SqrMagnitude(c - center) && sqrRadius >= SqrMagnitude(d - center))
    {
        outCenter = center;
        outRadius = std::sqrt(sqrRadius);
        return;
    }

    const Vector3f points[4] = {a, b, c, d};
    CircumsphereOfPoints(points, outCenter, outRadius);
}

void CircumsphereOfPoints(const Vector3f points[4], Vector3f& outCenter, float& outRadius)
{
    // The centre solves |x - p_i|² = r² for all four points; by Cramer's rule its coordinates
    // are ratios of 4x4 determinants over the rows of the points.
    double px[4], py[4], pz[4], sqr[4];
    for (int i = 0; i < 4; ++i)
    {
        px[i] = points[i].x;
        py[i] = points[i].y;
        pz[i] = points[i].z;
        sqr[i] = px[i] * px[i] + py[i] * py[i] + pz[i] * pz[i];
    }
    auto determinant = [](const double* c0, const double* c1, const double* c2, const double* c3) {
        Matrix4x4f m;
        for (int row = 0; row < 4; ++row)
        {
            m.Get(row, 0) = static_cast<float>(c0[row]);
            m.Get(row, 1) = static_cast<float>(c1[row]);
            m.Get(row, 2) = static_cast<float>(c2[row]);
            m.Get(row, 3) = static_cast<float>(c3[row]);
        }
        return m.GetDeterminant();
    };
    static const double kOnes[4] = {1.0, 1.0, 1.0, 1.0};
    const double a = determinant(px, py, pz, kOnes);
    const double dx = determinant(sqr, py, pz, kOnes);
    const double dy = determinant(px, sqr, pz, kOnes);
    const double dz = determinant(px, py, sqr, kOnes);
    const double c = determinant(sqr, px, py, pz);

    const Vector3f center(static_cast<float>(dx / (2.0 * a)), static_cast<float>(dy / (2.0 * a)),
                          static_cast<float>(dz / (2.0 * a)));
    const double cx = center.x, cy = center.y, cz = center.z;
    outCenter = center;
    outRadius = static_cast<float>(std::sqrt(cx * cx + cy * cy + cz * cz - c / a));
}
