// A full particle system of 16,250 particles: one animator step, and one build of the renderer's
// quads in the sorted-billboard mode with the particles nearly sorted (the order of the last frame
// with a little motion) and in reversed depth order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"

namespace
{
// Times a particle animator step and the renderer's quad building on a full emitter. Each
// benchmark makes its own scene, whose constructor fills the emitter once. After that the
// emitter's particle array is the shared state: the animator moves the particles in place, and the
// renderer reads them and writes quads into the scene's vertex buffer. Work that only prepares the
// array's order is kept out of the measured time.
struct ParticleScene
{
    ParticleScene()
    {
        // Class registration is process-wide while every benchmark builds a new scene, so the
        // static flag lets only the first scene do it.
        static bool registered = false;
        if (!registered)
        {
            RegisterAllClasses();
            Object::InitializeClassRegistry();
            GetMessageHandler().InitializeMessageIDs();
            GetMessageHandler().BuildTables();
            registered = true;
        }
        gameObject = &CreateGameObject("Particles", "Transform", "EllipsoidParticleEmitter", "ParticleAnimator",
                                       "ParticleRenderer", nullptr);
        emitter = gameObject->GetComponent<EllipsoidParticleEmitter>();
        animator = gameObject->GetComponent<ParticleAnimator>();
        renderer = gameObject->GetComponent<ParticleRenderer>();
        emitter->SetEmit(false);
        // So large an energy keeps particles from running out during the run, so each iteration
        // handles the same number of them.
        emitter->minEnergy = emitter->maxEnergy = 1e6f;
        emitter->m_Ellipsoid = Vector3f(10, 10, 10);
        emitter->rndVelocity = Vector3f(1, 1, 1);
        emitter->EmitFromScript(kMaxParticleCount);
        animator->force = Vector3f(0, -1, 0);
        animator->rndForce = Vector3f(0.5f, 0.5f, 0.5f);
        animator->damping = 0.9f;
        // Four corners for each particle's quad: 16,250 * 4 = 65,000 vertices.
        vertices.resize(size_t(kMaxParticleCount) * 4);
        // With an identity view, depth depends on position.z alone; the reversed benchmark's sort
        // by z relies on this.
        view.SetIdentity();
    }
    ~ParticleScene() { DestroyObjectImmediately(gameObject); }

    GameObject* gameObject;
    EllipsoidParticleEmitter* emitter;
    ParticleAnimator* animator;
    ParticleRenderer* renderer;
    std::vector<ParticleVertex> vertices;
    Matrix4x4f view;
};

void BM_AnimatorStep16250(benchmark::State& bench)
{
    ParticleScene scene;
    for (auto _ : bench)
        scene.animator->Update(scene.emitter->GetParticles(), scene.emitter->GetPrivateInfo(), 1.0f / 60.0f);
    bench.counters["particles"] = double(scene.emitter->GetParticleCount());
}
BENCHMARK(BM_AnimatorStep16250)->Unit(benchmark::kMicrosecond);

// The sort runs on the emitter's array: after the first build it is sorted, and each frame's
// motion leaves it nearly sorted.
void BM_SortedRendererNearlySorted16250(benchmark::State& bench)
{
    ParticleScene scene;
    scene.renderer->SetRenderMode(kParticleSortedBillboard);
    // An untimed build first, so the full sort of the freshly emitted particles does not fall into
    // the first measured iteration.
    scene.renderer->BuildVertices(*scene.emitter, scene.view, scene.vertices.data());
    for (auto _ : bench)
    {
        bench.PauseTiming();
        scene.animator->Update(scene.emitter->GetParticles(), scene.emitter->GetPrivateInfo(), 1.0f / 60.0f);
        bench.ResumeTiming();
        scene.renderer->BuildVertices(*scene.emitter, scene.view, scene.vertices.data());
    }
}
BENCHMARK(BM_SortedRendererNearlySorted16250)->Unit(benchmark::kMicrosecond);

void BM_SortedRendererReversed16250(benchmark::State& bench)
{
    ParticleScene scene;
    scene.renderer->SetRenderMode(kParticleSortedBillboard);
    ParticleArray& particles = scene.emitter->GetParticles();
    for (auto _ : bench)
    {
        bench.PauseTiming();
        // Repeated before every build because the build itself sorts this same array; without it,
        // the second iteration would start from sorted particles.
        std::sort(particles.begin(), particles.end(),
                  [](const Particle& a, const Particle& b) { return a.position.z > b.position.z; });
        bench.ResumeTiming();
        scene.renderer->BuildVertices(*scene.emitter, scene.view, scene.vertices.data());
    }
}
BENCHMARK(BM_SortedRendererReversed16250)->Unit(benchmark::kMicrosecond);

void BM_BillboardRenderer16250(benchmark::State& bench)
{
    // The render mode stays at the component's initial one and nothing moves the particles, so
    // each iteration builds from the same input.
    ParticleScene scene;
    for (auto _ : bench)
        scene.renderer->BuildVertices(*scene.emitter, scene.view, scene.vertices.data());
}
BENCHMARK(BM_BillboardRenderer16250)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
