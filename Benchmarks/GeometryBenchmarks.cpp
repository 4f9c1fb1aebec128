// Culling and clipping throughput: box-frustum and ray-box tests over many boxes, box
// transforms, and the shadow code's frustum-to-box clip.

#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/PolygonClipping.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Times four geometry routines on fixed inputs, so that runs can be compared. Three of them work
// through the same 4096 boxes, which come from a generator with a constant seed; the fourth clips
// one frustum slice against one box. Inputs are built before the timed loop, and each loop passes
// its result to DoNotOptimize or ClobberMemory, without which the compiler could drop the work.
std::vector<AABB> MakeBoxes(size_t count)
{
    std::vector<AABB> boxes;
    boxes.reserve(count);
    uint32_t state = 12345;
    auto next = [&state]() {
        // Unsigned overflow wraps the state modulo 2^32, and its top 24 bits fit a float exactly,
        // so results lie in [0, 1). The first state is 87628868, which gives 342300 / 16777216,
        // about 0.0204, or about -95.9 as a position.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (size_t i = 0; i < count; ++i)
        boxes.push_back(AABB(Vector3f(next() * 200 - 100, next() * 200 - 100, next() * 200 - 100),
                             Vector3f(next() * 3, next() * 3, next() * 3)));
    return boxes;
}

// Planes of a camera at the origin looking down -z, 60 degrees, aspect 16:9, near 0.3, far 100.
void CameraPlanes(Plane planes[6])
{
    Matrix4x4f m;
    m.SetPerspective(60, 16.0f / 9.0f, 0.3f, 100);
    auto row = [&](int r) { return Vector3f(m.Get(r, 0), m.Get(r, 1), m.Get(r, 2)); };
    auto w = [&](int r) { return m.Get(r, 3); };
    for (int i = 0; i < 3; ++i)
    {
        // A point is inside when -w <= x <= w in clip space, and likewise for y and z. For i = 0,
        // row 3 plus row 0 is the plane for x >= -w, and row 3 minus row 0 the one for x <= w.
        planes[2 * i] = Plane(row(3) + row(i), w(3) + w(i));
        planes[2 * i + 1] = Plane(row(3) - row(i), w(3) - w(i));
        planes[2 * i].Normalize();
        planes[2 * i + 1].Normalize();
    }
}
} // namespace

static void BM_IntersectAABBFrustum(benchmark::State& state)
{
    const std::vector<AABB> boxes = MakeBoxes(4096);
    Plane planes[6];
    CameraPlanes(planes);
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : boxes)
            visible += IntersectAABBFrustum(box, planes);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * boxes.size());
}
BENCHMARK(BM_IntersectAABBFrustum);

static void BM_IntersectRayAABB(benchmark::State& state)
{
    const std::vector<AABB> boxes = MakeBoxes(4096);
    // Starts left of the box positions, which begin at x = -100, and crosses their middle: at t =
    // 220 it is at (100, 8, -2.4).
    const Ray ray(Vector3f(-120, -3, 2), Vector3f(1, 0.05f, -0.02f));
    for (auto _ : state)
    {
        int hits = 0;
        for (const AABB& box : boxes)
        {
            float tNear, tFar;
            hits += IntersectRayAABB(ray, box, tNear, tFar);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * boxes.size());
}
BENCHMARK(BM_IntersectRayAABB);

static void BM_TransformAABB(benchmark::State& state)
{
    const std::vector<AABB> boxes = MakeBoxes(4096);
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.3f, 0.7f, -1.1f)), Vector3f(2, 0.5f, 1));
    // Sized up front so that the timed loop only overwrites elements and never allocates.
    std::vector<AABB> out(boxes.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < boxes.size(); ++i)
            TransformAABB(boxes[i], m, out[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * boxes.size());
}
BENCHMARK(BM_TransformAABB);

static void BM_ClipFrustumToBoxPoints(benchmark::State& state)
{
    Matrix4x4f projection, clipToView;
    projection.SetPerspective(60, 16.0f / 9.0f, 0.3f, 100);
    Matrix4x4f::Invert(projection, clipToView);
    Vector3f corners[8];
    GetFrustumCorners(clipToView, corners);
    Vector3f slice[8];
    GetFrustumSlice(corners, 0, 0.25f, slice);
    const MinMaxAABB receivers(Vector3f(-10, -4, -20), Vector3f(10, 1, -2));
    const Vector3f lightDirection = Normalize(Vector3f(0.3f, -1, 0.2f));
    dynamic_array<Vector3f> points;
    for (auto _ : state)
    {
        points.clear();
        ClipFrustumToBoxPoints(slice, lightDirection, receivers, points);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_ClipFrustumToBoxPoints);
