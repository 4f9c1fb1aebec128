// Physics throughput: a fixed step of 1,000 boxes falling onto a plane (simulation, write-back and
// reports), and 10,000 ray casts against 1,000 shapes.

#include <benchmark/benchmark.h>

#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
// The managers in their slots and game objects destroyed again at the end.
class PhysicsWorld
{
public:
    PhysicsWorld()
    {
        StartEngine();
        m_Manager = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
        SetManagerSlot(kPhysicsManagerSlot, m_Manager);
        m_Manager->Reset();
        m_Manager->AfterLoad(kAfterLoadDefault);
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, m_Time);
    }
    ~PhysicsWorld()
    {
        for (GameObject* gameObject : m_GameObjects)
            DestroyObjectImmediately(gameObject);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
        SetManagerSlot(kTimeManagerSlot, nullptr);
    }

    GameObject& Box(const Vector3f& position, const Vector3f& scale, bool body)
    {
        GameObject& gameObject = CreateGameObject("Box", "Transform", nullptr);
        gameObject.GetComponent<Transform>()->SetLocalTRS(position, Quaternionf(0, 0, 0, 1), scale);
        if (body)
            AddComponent(gameObject, ClassID::Rigidbody);
        AddComponent(gameObject, ClassID::BoxCollider);
        m_GameObjects.push_back(&gameObject);
        return gameObject;
    }

    PhysicsManager& Manager() { return *m_Manager; }

private:
    PhysicsManager* m_Manager;
    TimeManager* m_Time;
    std::vector<GameObject*> m_GameObjects;
};

float Random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / 16777216.0f;
}

void BM_FallingBoxesStep(benchmark::State& state)
{
    PhysicsWorld world;
    world.Box(Vector3f(0, -0.5f, 0), Vector3f(200, 1, 200), false);
    for (int i = 0; i < 1000; ++i)
        world.Box(Vector3f(float(i % 10) * 2.5f - 12, 1 + float(i / 100) * 1.5f, float((i / 10) % 10) * 2.5f - 12),
                  Vector3f(1, 1, 1), true);
    int steps = 0;
    for (auto _ : state)
    {
        world.Manager().FixedUpdate();
        ++steps;
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_FallingBoxesStep)->Unit(benchmark::kMillisecond);

void BM_TenThousandRaysAgainstAThousandShapes(benchmark::State& state)
{
    PhysicsWorld world;
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i)
        world.Box(Vector3f(Random(seed) * 200 - 100, Random(seed) * 200 - 100, Random(seed) * 200 - 100),
                  Vector3f(1 + Random(seed) * 3, 1 + Random(seed) * 3, 1 + Random(seed) * 3), false);
    std::vector<Ray> rays;
    for (int i = 0; i < 10000; ++i)
    {
        const Vector3f origin(Random(seed) * 200 - 100, Random(seed) * 200 - 100, Random(seed) * 200 - 100);
        const Vector3f direction = NormalizeSafe(Vector3f(Random(seed) - 0.5f, Random(seed) - 0.5f, Random(seed) - 0.5f));
        rays.push_back(Ray(origin, direction));
    }
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        RaycastHit hit;
        for (const Ray& ray : rays)
            hits += world.Manager().Raycast(ray, 100, hit, -1) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_TenThousandRaysAgainstAThousandShapes)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
