#pragma once
// The particle record shared by the emitters, the animator, the world collider and the particle
// renderer, and the per-emitter record they exchange each step.

#include <cstddef>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

// An emitter never holds more particles than this (the renderer writes four vertices each).
constexpr int kMaxParticleCount = 16250;

struct Particle
{
    Vector3f position;    // world space, or the emitter's space for local-space systems
    Vector3f velocity;    // units per second, same space
    float size;           // quad edge length
    float rotation;       // radians
    float angularVelocity; // radians per second
    float energy;         // seconds of life left; dead once not above 0
    float startEnergy;    // life given at birth
    Color32 color;
};
static_assert(sizeof(Particle) == 48, "particles are 48-byte records");

typedef dynamic_array<Particle> ParticleArray;

struct PrivateParticleInfo
{
    MinMaxAABB aabb;                    // bounds of the positions, in the particles' space
    float maxEmitterParticleSize = 0.0f; // the emitter's maxSize
    float maxParticleSize = 0.0f;       // largest size a particle can grow to
    float maxEnergy = 0.0f;
    bool useWorldSpace = false;
    bool hadEverEmitted = false;
    bool isEmitting = false;
};

// The last particle replaces the one at index; callers walking the array keep their index.
inline void KillParticle(ParticleArray& particles, size_t index)
{
    particles[index] = particles.back();
    particles.resize_uninitialized(particles.size() - 1);
}
