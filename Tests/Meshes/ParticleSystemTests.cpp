/*
 * Steps particle emitters, the animator and the world collider by hand and compares counts,
 * positions, energies, colours and stored bytes with values worked out in advance. Particles come
 * either from an emitter's own emission or from SetParticles, which gives exact starting values.
 * They are then advanced through UpdateParticleSystem, or handed straight to the collider's Update
 * to look at that stage alone. Random generators, the raycast function, a manager slot and the
 * collision log are shared beyond one test, so they are reset around use. A fake floor stands in
 * for physics, and storage is checked by writing an emitter to bytes and reading it back.
 */
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
class ParticleSystemTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        // Emission draws from shared generators, so restarting them here keeps a test's random
        // values independent of the tests that ran before it.
        ReseedEngineRandoms();
    }
    void TearDown() override
    {
        // The raycast function is global and the fake one hands out a pointer to a test's game
        // object, so it is removed before the base class tears the test down.
        SetParticleRaycastFunction(nullptr);
        CameraTestBase::TearDown();
    }
    EllipsoidParticleEmitter& NewEmitter(std::vector<const char*> extra = {})
    {
        // The list is taken by value so the emitter can be put in front, ahead of the animator or
        // collider that works on its particles.
        extra.insert(extra.begin(), "EllipsoidParticleEmitter");
        GameObject& gameObject = NewGameObject(extra);
        return *gameObject.GetComponent<EllipsoidParticleEmitter>();
    }
    static ManagedParticle MakeParticle(const Vector3f& position, float energy)
    {
        // Zeroing the whole struct leaves velocity and rotation at zero, so a test sets only the
        // fields it cares about. Passing an energy of 0 makes a particle that SetParticles will
        // drop.
        ManagedParticle p = {};
        p.position = position;
        p.size = 1.0f;
        p.energy = energy;
        p.startEnergy = energy;
        p.color[0] = p.color[1] = p.color[2] = p.color[3] = 1.0f;
        return p;
    }
};

// Builds a unit square in the z = 0 plane with corners numbered around its edge from the origin.
// The indices and the strip flag together decide which triangles exist, and without normals the
// mesh has none to offer an emitter. The mesh is created outside the fixture, so callers pass it
// to Track.
Mesh* NewQuadMesh(const std::vector<uint16_t>& indices, bool strip, bool normals = true)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3f up[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh->SetVertices(positions, 4);
    if (normals)
        mesh->SetNormals(up, 4);
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0,
                     Mesh::k16BitIndices | (strip ? Mesh::kTriangleStrip : 0));
    return mesh;
}
} // namespace

TEST(ParticleRandom, GeneratorsStartFromTheirSeedsAndStepExactly)
{
    struct Case
    {
        uint32_t seed;
        uint32_t state[4];
        uint32_t steps[3];
    };
    const Case cases[] = {
        {3, {0x3, 0x44169c30, 0x7bd14ef1, 0xb16a1e16}, {0xb16a1020, 0x416ded21, 0xb03a853b}},
        {4, {0x4, 0xb01e2595, 0x811490ca, 0x1c1f39b3}, {0x1c1f1a14, 0x5d6ca68f, 0x78dbff28}},
        {5, {0x5, 0x1c25aefa, 0x8657d2a3, 0x86d45550}, {0x86d46da7, 0xb7b751f9, 0x8f4d4f66}},
    };
    ReseedEngineRandoms();
    for (const Case& c : cases)
    {
        // Generators are found by index while the table lists seeds, and the two differ by one:
        // seed 3 belongs to index 2.
        XorshiftRandom& rand = GetEngineRandom(int(c.seed) - 1);
        EXPECT_EQ(rand.x, c.state[0]);
        EXPECT_EQ(rand.y, c.state[1]);
        EXPECT_EQ(rand.z, c.state[2]);
        EXPECT_EQ(rand.w, c.state[3]);
        // The first step of seed 3, traced: t = 3 ^ (3 << 11) = 0x1803, and the new w is w ^ (w >>
        // 19) ^ t ^ (t >> 8), which turns 0xb16a1e16 into 0xb16a1020. An exact match matters
        // because one changed bit alters every later draw.
        for (uint32_t expected : c.steps)
            EXPECT_EQ(rand.Next(), expected) << c.seed;
    }
    // Random01 is the low 23 bits over 2^23 - 1.
    XorshiftRandom r(3);
    // The low 23 bits of 0xb16a1020 are 0x6a1020, or 6950944, giving about 0.8286. Dividing by
    // 2^23 - 1 rather than 2^23 makes 1.0 itself a possible result.
    EXPECT_EQ(Random01(r), float(0xb16a1020u & 0x7FFFFFu) / 8388607.0f);
    // Ranges of any span: a + w mod span, computed without overflow.
    XorshiftRandom big(3);
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // The span here is 0xffffffff, too large for a signed int, and the draw 0xb16a1020 is below
    // it, so the modulo leaves it as it is. Adding it to 0x80000000 wraps to 0x316a1020.
    EXPECT_EQ(RandomRangeInt(big, lo, hi), int32_t(0x316a1020));
    // With the bounds swapped the draw is subtracted from the first argument instead of added. The
    // same generator goes on, so this uses seed 3's second step.
    EXPECT_EQ(RandomRangeInt(big, hi, lo), int32_t(0x7fffffffu - 0x416ded21u));
    XorshiftRandom same(3);
    EXPECT_EQ(RandomRangeInt(same, 3, 3), 3);
    // Equal bounds have a span of zero, which cannot be used as a modulus. The bound comes back
    // without a draw, so w still holds the fourth word of the starting state.
    EXPECT_EQ(same.w, 0xb16a1e16u);
    // Barycentric weights fold back into the triangle and sum to 1; ellipsoid points with a
    // minimum range of 1 lie on the surface.
    XorshiftRandom b(4);
    for (int i = 0; i < 200; i++)
    {
        const Vector3f w = RandomBarycentricCoord(b);
        // The third weight may come out a hair below zero through float rounding, hence the small
        // tolerance.
        EXPECT_GE(w.z, -1e-6f);
        EXPECT_NEAR(w.x + w.y + w.z, 1.0f, 1e-6f);
        const Vector3f e = RandomPointBetweenEllipsoid(b, Vector3f(2, 1, 3), 1.0f);
        // This is the ellipsoid equation for radii 2, 1 and 3: each coordinate is squared and
        // divided by its squared radius, and the sum is 1 exactly on the surface.
        EXPECT_NEAR(e.x * e.x / 4 + e.y * e.y + e.z * e.z / 9, 1.0f, 1e-4f);
    }
}

TEST_F(ParticleSystemTest, SteadyEmissionCarriesTheFractionAndOneShotWaitsForAnEmptySystem)
{
    EllipsoidParticleEmitter& emitter = NewEmitter();
    emitter.minEmission = emitter.maxEmission = 10;
    float leftover = 0;
    size_t expected = 0;
    for (int step = 0; step < 100; step++)
    {
        emitter.UpdateParticleSystem(0.016f);
        // Repeats the emitter's sum in float and in the same order, so both round alike. Each step
        // adds 0.16: after seven steps the sum is about 1.12, one particle appears and about 0.12
        // is carried on.
        const float value = 10.0f * 0.016f + leftover;
        expected += size_t(value);
        leftover = value - float(int(value));
        ASSERT_EQ(size_t(emitter.GetParticleCount()), expected) << step;
    }
    // In exact arithmetic 100 steps of 0.16 make 16 particles. Rounding may leave the last one
    // just short of whole, so 15 is accepted as the lower limit.
    EXPECT_GE(expected, 15u);
    // Energy: drawn in [minEnergy, maxEnergy], plus the frame's delta time and 0.001.
    for (const Particle& p : emitter.GetParticles())
    {
        EXPECT_FLOAT_EQ(p.startEnergy, 3.0f);
        // The added delta time is the time manager's, not the 0.016 passed to the step. No
        // animator is attached, so particles born in the first steps have not aged and still show
        // their birth energy.
        EXPECT_FLOAT_EQ(p.energy, p.startEnergy + m_Time->GetDeltaTime() + 0.001f);
    }

    EllipsoidParticleEmitter& burst = NewEmitter();
    burst.m_OneShot = true;
    burst.minEmission = 20;
    burst.maxEmission = 30;
    burst.UpdateParticleSystem(0.02f);
    const int first = burst.GetParticleCount();
    EXPECT_GE(first, 20);
    EXPECT_LE(first, 30);
    // Particles from the burst are still alive, so this step must add none. Only after
    // ClearParticles does the next step burst again.
    burst.UpdateParticleSystem(0.02f);
    EXPECT_EQ(burst.GetParticleCount(), first);
    burst.ClearParticles();
    burst.UpdateParticleSystem(0.02f);
    EXPECT_GE(burst.GetParticleCount(), 20);

    // A disabled emitter does nothing at all.
    burst.SetEnabled(false);
    // The system is emptied first because a one-shot emitter with live particles would emit
    // nothing even while enabled, and the check would prove nothing.
    burst.ClearParticles();
    burst.UpdateParticleSystem(0.02f);
    EXPECT_EQ(burst.GetParticleCount(), 0);
}

TEST_F(ParticleSystemTest, StepsWithoutAFiniteCountLeaveEmissionWorking)
{
    // Values that reach the step unchecked: settings written by native code, a script's delta time.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float ParticleEmitter::*setting; // holds value for the one spoiled step; null for none
        float value;
        float deltaTime;
        int emitted; // by the spoiled step
    };
    const Case cases[] = {
        {"not-a-number max emission", &ParticleEmitter::maxEmission, nan, 0.1f, 0},
        {"not-a-number min emission", &ParticleEmitter::minEmission, nan, 0.1f, 0},
        {"not-a-number max energy", &ParticleEmitter::maxEnergy, nan, 0.1f, 0},
        {"not-a-number delta time", nullptr, 0.0f, nan, 0},
        // Beyond any count: the step fills the room reserved for 10 per second living 3 seconds
        // (30 + 0.99999994 rounds up to 31 in float).
        {"infinite delta time", nullptr, 0.0f, inf, 31},
        {"huge delta time", nullptr, 0.0f, 1e30f, 31},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EllipsoidParticleEmitter& emitter = NewEmitter();
        emitter.minEmission = emitter.maxEmission = 10;
        // The good value is kept so that it can be put back after the spoiled step. The next step
        // then runs on valid settings, and only what the emitter itself carried over could still
        // upset it.
        const float valid = c.setting != nullptr ? emitter.*c.setting : 0.0f;
        if (c.setting != nullptr)
            emitter.*c.setting = c.value;
        emitter.UpdateParticleSystem(c.deltaTime);
        EXPECT_EQ(emitter.GetParticleCount(), c.emitted);
        if (c.setting != nullptr)
            emitter.*c.setting = valid;
        emitter.ClearParticles();
        // 10 per second for 0.55 seconds is 5.5, so five particles appear. A not-a-number or
        // infinite fraction left by the spoiled step would ruin this count, and a leftover of 0.5
        // or more would make it six.
        emitter.UpdateParticleSystem(0.55f);
        EXPECT_EQ(emitter.GetParticleCount(), 5);
    }
}

TEST_F(ParticleSystemTest, ScriptEmissionAndAssignmentKeepTheCapAndRefuseNegativeCounts)
{
    EllipsoidParticleEmitter& emitter = NewEmitter();
    emitter.EmitFromScript(-5);
    EXPECT_EQ(emitter.GetParticleCount(), 0);
    emitter.EmitFromScript(20000);
    EXPECT_EQ(emitter.GetParticleCount(), kMaxParticleCount);
    // A single particle added to a full system is dropped without disturbing the count.
    emitter.EmitParticle(Vector3f(1, 2, 3), Vector3f(), 1, 1, Color32(), 0, 0);
    EXPECT_EQ(emitter.GetParticleCount(), kMaxParticleCount);

    // Assignment: degrees to radians, energy-less particles dropped but still in the bounds,
    // start energy raised to the energy, colours rounded to bytes.
    std::vector<ManagedParticle> in = {MakeParticle(Vector3f(1, 0, 0), 2), MakeParticle(Vector3f(-7, 0, 0), 0),
                                       MakeParticle(Vector3f(0, 3, 0), 1)};
    in[0].rotation = 90;
    in[0].startEnergy = 1;
    in[2].color[0] = 0.5f;
    emitter.SetParticles(in.data(), int(in.size()));
    // Of the three particles assigned, the middle one has no energy and is dropped, so the third
    // moves up to index 1.
    ASSERT_EQ(emitter.GetParticleCount(), 2);
    const Particle& p = emitter.GetParticles()[0];
    EXPECT_FLOAT_EQ(p.rotation, 3.1415927f / 2);
    // The start energy was given as 1 with an energy of 2. Raising it to 2 keeps the ratio of
    // energy to start energy from exceeding 1.
    EXPECT_EQ(p.startEnergy, 2.0f);
    // 0.5 * 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(emitter.GetParticles()[1].color.r, 128);
    // The dropped particle stood at x = -7, and the box still reaches out to it.
    EXPECT_EQ(emitter.GetPrivateInfo().aabb.GetMin().x, -7.0f);

    std::vector<ManagedParticle> out(2);
    emitter.GetParticles(out.data(), 0, 2);
    EXPECT_FLOAT_EQ(out[0].rotation, 90.0f);
    EXPECT_EQ(out[1].position, Vector3f(0, 3, 0));
    // The colour went through a byte, so it reads back as 128 / 255, about 0.502, rather than the
    // 0.5 that was assigned.
    EXPECT_FLOAT_EQ(out[1].color[0], 128 / 255.0f);
    {
        LogRecorder log;
        out[0].size = 42;
        // Starting at 1 and asking for 2 would need three particles where there are two. The whole
        // read is refused, not shortened, so the marker value 42 survives.
        emitter.GetParticles(out.data(), 1, 2);
        EXPECT_EQ(out[0].size, 42.0f);
        EXPECT_EQ(log.Count("Reading out of bounds particles"), 1);
    }
    std::vector<ManagedParticle> many(20000, MakeParticle(Vector3f(), 1));
    {
        LogRecorder log;
        emitter.SetParticles(many.data(), int(many.size()));
        // Assigning too many logs one message and keeps as many as the cap allows, instead of
        // refusing the lot.
        EXPECT_EQ(log.Count("You are assigning more than 16250 particles"), 1);
    }
    EXPECT_EQ(emitter.GetParticleCount(), kMaxParticleCount);
}

TEST_F(ParticleSystemTest, EllipsoidSpawnsOnTheShellAndTheEmitterPointForAZeroEllipsoid)
{
    EllipsoidParticleEmitter& emitter = NewEmitter();
    emitter.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(5, 0, 0));
    emitter.m_Ellipsoid = Vector3f(2, 1, 1);
    // A minimum range of 1 leaves no room inside the ellipsoid, so spawn points fall on its
    // surface.
    emitter.m_MinEmitterRange = 1;
    emitter.EmitFromScript(50);
    for (const Particle& p : emitter.GetParticles())
    {
        const Vector3f o = p.position - Vector3f(5, 0, 0);
        EXPECT_NEAR(o.x * o.x / 4 + o.y * o.y + o.z * o.z, 1.0f, 1e-4f);
        EXPECT_EQ(p.color, Color32(255, 255, 255, 255));
        EXPECT_EQ(p.velocity, Vector3f(0, 0, 0));
    }
    // A zero ellipsoid spawns at the emitter; the radial tangent velocity then adds nothing while
    // the local velocity is inherited.
    emitter.ClearParticles();
    emitter.m_Ellipsoid = Vector3f(0, 0, 0);
    emitter.tangentVelocity = Vector3f(0, 0, 4);
    emitter.localVelocity = Vector3f(0, 1, 0);
    emitter.EmitFromScript(5);
    // Born at a random moment of the last frame: up to one frame's travel along the velocity.
    for (const Particle& p : emitter.GetParticles())
    {
        EXPECT_EQ(p.position.x, 5.0f);
        EXPECT_EQ(p.position.z, 0.0f);
        EXPECT_GE(p.position.y, 0.0f);
        // The local velocity is 1 along y, so travel during at most one frame equals at most the
        // frame's delta time.
        EXPECT_LE(p.position.y, m_Time->GetDeltaTime());
        EXPECT_EQ(p.velocity, Vector3f(0, 1, 0));
    }
}

TEST_F(ParticleSystemTest, MeshEmitterWalksVerticesAndStopsOnUnusableMeshes)
{
    GameObject& gameObject = NewGameObject({"MeshParticleEmitter"});
    MeshParticleEmitter& emitter = *gameObject.GetComponent<MeshParticleEmitter>();
    Mesh* quad = Track(NewQuadMesh({0, 1, 2, 0, 2, 3}, false));
    emitter.SetMesh(PPtr<Mesh>(quad));
    emitter.m_Systematic = true;
    emitter.m_InterpolateTriangles = true; // the systematic walk wins
    emitter.EmitFromScript(6);
    const Vector3f expected[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    ASSERT_EQ(emitter.GetParticleCount(), 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(emitter.GetParticles()[size_t(i)].position, expected[i]) << i;
    // Six particles over four vertices wrap around once, so the walk stands at 6 - 4 = 2, ready
    // for the next emission.
    EXPECT_EQ(emitter.GetSystematicVertexIndex(), 2);

    // Normal velocity along the vertex normals; none without normals.
    emitter.ClearParticles();
    emitter.m_MinNormalVelocity = emitter.m_MaxNormalVelocity = 2;
    // ClearParticles does not matter to the expected velocity whichever vertex the walk has
    // reached, as all four normals point along +z: 2 * (0, 0, 1).
    emitter.EmitFromScript(2);
    EXPECT_EQ(emitter.GetParticles()[0].velocity, Vector3f(0, 0, 2));
    Mesh* bare = Track(NewQuadMesh({0, 1, 2}, false, false));
    emitter.SetMesh(PPtr<Mesh>(bare));
    emitter.ClearParticles();
    emitter.EmitFromScript(2);
    // The normal velocity setting is still 2, so zero here comes from the mesh having no normals.
    EXPECT_EQ(emitter.GetParticles()[0].velocity, Vector3f(0, 0, 0));

    // Triangles of a strip: the degenerate ones are skipped; points lie inside the quad.
    emitter.m_Systematic = false;
    // The seven indices form five triangles: (0,0,1), (0,1,2), (1,2,2), (2,2,3) and (2,3,0). Only
    // the second and the last have three different corners, and together they cover the quad.
    Mesh* strip = Track(NewQuadMesh({0, 0, 1, 2, 2, 3, 0}, true));
    emitter.SetMesh(PPtr<Mesh>(strip));
    emitter.ClearParticles();
    emitter.EmitFromScript(100);
    // The full 100 are expected, so landing on a degenerate triangle must lead to another pick and
    // not to a lost particle.
    ASSERT_EQ(emitter.GetParticleCount(), 100);
    for (const Particle& p : emitter.GetParticles())
    {
        EXPECT_TRUE(p.position.x >= -1e-6f && p.position.x <= 1 + 1e-6f && p.position.y >= -1e-6f &&
                    p.position.y <= 1 + 1e-6f && p.position.z == 0);
    }
    // A strip of degenerate triangles only, too few list indices, 32-bit indices: no particle
    // (and none left holding undefined values), and the search ends.
    Mesh* flat = Track(NewQuadMesh({0, 0, 1, 1, 2, 2}, true));
    emitter.SetMesh(PPtr<Mesh>(flat));
    emitter.ClearParticles();
    emitter.EmitFromScript(10);
    EXPECT_EQ(emitter.GetParticleCount(), 0);
    Mesh* wide = Track(NewQuadMesh({0, 1, 2}, false));
    // The triangle itself is valid and the flag is switched only after the indices were set, so
    // the index width is the sole reason for refusal.
    wide->SetUse16BitIndices(false);
    emitter.SetMesh(PPtr<Mesh>(wide));
    {
        LogRecorder log;
        emitter.EmitFromScript(10);
        EXPECT_EQ(log.Count("Mesh particle emitter requires 16 bit index buffers"), 1);
    }
    EXPECT_EQ(emitter.GetParticleCount(), 0);

    // The mesh filter hands its mesh over.
    MeshFilter& filter = *static_cast<MeshFilter*>(CreateAndAttachComponent(gameObject, ClassID::MeshFilter));
    // The emitter still refers to the wide mesh at this point, so finding the quad afterwards
    // shows that the filter passed it on.
    filter.SetSharedMesh(quad);
    EXPECT_EQ(emitter.GetMesh().GetInstanceID(), quad->GetInstanceID());
}

TEST_F(ParticleSystemTest, AnimatorAgesColoursMovesAndKills)
{
    EllipsoidParticleEmitter& emitter = NewEmitter({"ParticleAnimator"});
    ParticleAnimator& animator = *emitter.GetGameObject().GetComponent<ParticleAnimator>();
    // Emission is off so that the counts below concern only the particles assigned by hand.
    emitter.SetEmit(false);
    const Color32 keys[5] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}, {10, 20, 30, 40}};
    std::copy(keys, keys + 5, animator.colorAnimation);
    animator.force = Vector3f(0, -10, 0);
    animator.damping = 0.5f;
    animator.sizeGrow = 1;
    std::vector<ManagedParticle> in = {MakeParticle(Vector3f(), 1.0f), MakeParticle(Vector3f(), 0.5f),
                                       MakeParticle(Vector3f(), 0.0001f + 0.5f)};
    in[0].velocity = Vector3f(4, 0, 0);
    emitter.SetParticles(in.data(), 3);
    // The energy is written directly because SetParticles would raise the start energy along with
    // it. Start energy 1 plus the step's 0.5 plus 0.001 is how the emitter marks a newborn, and
    // the animator picks its first-frame colour from that.
    emitter.GetParticles()[0].energy = 1.0f + 0.5f + 0.001f; // born this step
    emitter.UpdateParticleSystem(0.5f);
    // The second particle's energy reached exactly 0; the third keeps 0.0001.
    ASSERT_EQ(emitter.GetParticleCount(), 2);
    const Particle& born = emitter.GetParticles()[0];
    // First frame: 255/256 of the way from key 1 to key 0 in each lane.
    EXPECT_EQ(born.color, Color32(254, 0, 0, 255));
    const float damp = std::pow(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(born.velocity.x, 4 * damp);
    // The force adds -10 * 0.5 = -5 undamped, so damping is applied before it. In the other order
    // the result would be about -3.54.
    EXPECT_FLOAT_EQ(born.velocity.y, -5);
    // The particle moves with its new velocity, not the one it started with: about 2.83 * 0.5 =
    // 1.41.
    EXPECT_FLOAT_EQ(born.position.x, 4 * damp * 0.5f);
    EXPECT_FLOAT_EQ(born.size, std::pow(2.0f, 0.5f));
    // With 0.0001 of energy left the particle is at the very end of its life and shows the last
    // key.
    EXPECT_EQ(emitter.GetParticles()[1].color, keys[4]);
    // The size pad: (1 + sizeGrow) ^ maxEnergy + maxSize.
    EXPECT_FLOAT_EQ(emitter.GetPrivateInfo().maxParticleSize, std::pow(2.0f, 3.0f) + 0.1f);

    // A particle without a usable energy ratio stays within the five keys.
    in = {MakeParticle(Vector3f(), 1)};
    emitter.SetParticles(in.data(), 1);
    // This ratio is not a number, and the zero start energy below makes it a division by zero.
    // Either must still select one of the five keys, and the expected red of 254 is the newborn
    // colour.
    emitter.GetParticles()[0].startEnergy = std::numeric_limits<float>::quiet_NaN();
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter.GetParticles()[0].color.r, 254);
    emitter.GetParticles()[0].startEnergy = 0;
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter.GetParticles()[0].color.r, 254);

    // Frozen: nothing changes.
    animator.stopSimulation = true;
    // The force of the two earlier steps has given the particle a downward velocity, so a step
    // that was not frozen would move it.
    const Vector3f before = emitter.GetParticles()[0].position;
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter.GetParticles()[0].position, before);
}

TEST_F(ParticleSystemTest, AutodestructOneShotIsDestroyedAfterItsLastParticleWithoutANewBurst)
{
    auto* delayed = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
    // The manager has to be in its slot before the steps run, because the delayed destruction is
    // counted through it.
    SetManagerSlot(kDelayedCallManagerSlot, delayed);
    EllipsoidParticleEmitter& emitter = NewEmitter({"ParticleAnimator"});
    ParticleAnimator& animator = *emitter.GetGameObject().GetComponent<ParticleAnimator>();
    animator.SetAutodestruct(true);
    emitter.m_OneShot = true;
    emitter.minEnergy = emitter.maxEnergy = 0.25f;
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_GT(emitter.GetParticleCount(), 0);
    // State 2 follows once particles have been emitted. An animator that is only armed stands at
    // 1, as the stored data test shows.
    EXPECT_EQ(animator.GetAutodestructState(), 2);
    emitter.UpdateParticleSystem(0.1f);
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter.GetParticleCount(), 0);
    // An ordinary one-shot emitter would burst again now that its system is empty. This one must
    // stay empty and must not queue a second destruction.
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter.GetParticleCount(), 0);
    EXPECT_EQ(delayed->GetCallCount(), 1u);

    // An animator whose emitter never emitted leaves its game object alone.
    EllipsoidParticleEmitter& idle = NewEmitter({"ParticleAnimator"});
    idle.SetEmit(false);
    idle.GetGameObject().GetComponent<ParticleAnimator>()->SetAutodestruct(true);
    idle.UpdateParticleSystem(0.1f);
    EXPECT_EQ(delayed->GetCallCount(), 1u);
    // The slot is cleared before the manager is deleted, so nothing can reach a freed object
    // through it.
    SetManagerSlot(kDelayedCallManagerSlot, nullptr);
    Object::DeleteObject(delayed);
}

namespace
{
// A floor at y = 0 on layer 0 for every ray that crosses it.
struct FakeFloor
{
    static inline GameObject* floor = nullptr;
    static inline int casts = 0;
    static bool Cast(const Ray& ray, float distance, uint32_t layerMask, ParticleRaycastHit& hit)
    {
        // Counted before any rejection, so rays that miss count too and a test can tell when no
        // ray was cast.
        casts++;
        // Level and rising rays are refused, which also keeps the division below away from a zero
        // y.
        if ((layerMask & 1) == 0 || ray.m_Direction.y >= 0 || ray.m_Origin.y < 0)
            return false;
        // From a height of 0.5 with direction (0, -1, 0) this gives t = 0.5, and the hit point has
        // y = 0.
        const float t = ray.m_Origin.y / -ray.m_Direction.y;
        if (t > distance)
            return false;
        hit.point = ray.m_Origin + ray.m_Direction * t;
        hit.normal = Vector3f(0, 1, 0);
        hit.gameObject = floor;
        return true;
    }
};
std::vector<std::string> gCollisions;
Object* gDestroyOnCollision = nullptr;
void RecordCollision(Object* receiver, int, const MessagePayload& payload)
{
    // The exchange clears the pointer before destroying, so the request works once and later
    // collision messages find null. The receiver is a different component from the emitter being
    // destroyed, so its name can still be read afterwards.
    if (Object* doomed = std::exchange(gDestroyOnCollision, nullptr))
        DestroyObjectImmediately(doomed);
    gCollisions.push_back(std::string(static_cast<Component*>(receiver)->GetName()) + "<-" +
                          static_cast<GameObject*>(payload.GetObject())->GetName());
}
} // namespace

TEST_F(ParticleSystemTest, WorldColliderBouncesLosesEnergyKillsAndTellsBothSides)
{
    EllipsoidParticleEmitter& emitter = NewEmitter({"WorldParticleCollider", "VisibilityProbe"});
    emitter.GetGameObject().SetName("Sparks");
    emitter.SetEmit(false);
    GameObject& floor = NewGameObject({"VisibilityProbe"});
    floor.SetName("Floor");
    FakeFloor::floor = &floor;
    FakeFloor::casts = 0;
    SetParticleRaycastFunction(&FakeFloor::Cast);
    VisibilityProbe::onMessage = nullptr;
    WorldParticleCollider& collider = *emitter.GetGameObject().GetComponent<WorldParticleCollider>();
    collider.m_BounceFactor = 0.5f;
    collider.m_CollisionEnergyLoss = 1;
    collider.m_SendCollisionMessage = true;
    // Callbacks are registered with a shared message handler, so the flag stops a repeated run of
    // this test in the same process from registering a second time.
    static bool registered = false;
    if (!registered)
    {
        GetMessageHandler().RegisterMessageCallback(VisibilityProbe::kClassID, kOnParticleCollision, &RecordCollision,
                                                    ClassID::GameObject);
        GetMessageHandler().BuildTables();
        registered = true;
    }
    gCollisions.clear();

    // Moved from y = 0.5 to y = -0.5 in this step (the collider sees the moved position).
    std::vector<ManagedParticle> in = {MakeParticle(Vector3f(0, -0.5f, 0), 3), MakeParticle(Vector3f(2, 5, 0), 3),
                                       MakeParticle(Vector3f(0, -0.5f, 0), 0.5f)};
    in[0].velocity = Vector3f(0, -10, 0);
    in[2].velocity = Vector3f(0, -10, 0);
    emitter.SetParticles(in.data(), 3);
    // The collider is called directly, so the particles stay where they were put. A velocity of
    // -10 over 0.1 seconds is one unit, which places the start of the move at y = 0.5.
    collider.Update(emitter.GetParticles(), emitter.GetPrivateInfo(), 0.1f);
    // The resting particle casts no ray; the one without enough energy dies.
    EXPECT_EQ(FakeFloor::casts, 2);
    ASSERT_EQ(emitter.GetParticleCount(), 2);
    const Particle& bounced = emitter.GetParticles()[0];
    // The velocity into the floor is reversed and scaled: -10 * -0.5 = 5.
    EXPECT_EQ(bounced.velocity, Vector3f(0, 5, 0));
    // The local space test expects the same 0.51 above the floor with a full bounce, so this
    // offset does not depend on the bounce speed.
    EXPECT_FLOAT_EQ(bounced.position.y, 0.51f);
    EXPECT_FLOAT_EQ(bounced.energy, 2.0f);
    // Both sides, for each collision (the dying particle collided too).
    const std::vector<std::string> heard = {"Sparks<-Floor", "Floor<-Sparks", "Sparks<-Floor", "Floor<-Sparks"};
    EXPECT_EQ(gCollisions, heard);

    // Layers outside the mask pass through; a minimum speed kills slow bounces.
    collider.m_CollidesWith.m_Bits = 2;
    emitter.SetParticles(in.data(), 1);
    collider.Update(emitter.GetParticles(), emitter.GetPrivateInfo(), 0.1f);
    EXPECT_EQ(emitter.GetParticles()[0].position.y, -0.5f);
    collider.m_CollidesWith.m_Bits = 1;
    // The missed particle still has its position and velocity, so the next update repeats the
    // collision. The speed compared is the one after the bounce: 5 is under 6, while the incoming
    // 10 would have passed.
    collider.m_MinKillVelocity = 6;
    collider.Update(emitter.GetParticles(), emitter.GetPrivateInfo(), 0.1f);
    EXPECT_EQ(emitter.GetParticleCount(), 0);

    // A handler that destroys the emitter (and its particles) ends the step safely.
    collider.m_MinKillVelocity = 0;
    emitter.SetParticles(in.data(), 3);
    gDestroyOnCollision = &emitter;
    // Taken before the step because the emitter reference is no longer usable after it; the check
    // then asks the game object instead.
    GameObject& sparks = emitter.GetGameObject();
    // The full step is used here rather than the collider's Update, because the emitter's own code
    // must also cope with being destroyed while it runs.
    emitter.UpdateParticleSystem(0.1f);
    EXPECT_EQ(sparks.GetComponent<EllipsoidParticleEmitter>(), nullptr);
}

TEST_F(ParticleSystemTest, StoredLayoutsRoundTripAndConvertOldData)
{
    EllipsoidParticleEmitter& emitter = NewEmitter();
    emitter.minSize = 0.25f;
    emitter.emitterVelocityScale = 2;
    emitter.m_OneShot = true;
    emitter.m_Ellipsoid = Vector3f(1, 2, 3);
    TypeTree tree = GenerateFixtureTypeTree(emitter, "EllipsoidParticleEmitter");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // Pins both the names and the order of the stored fields, so renaming or moving one shows up
    // here as a change of format.
    const std::vector<std::string> expected = {
        "m_GameObject", "m_Enabled", "m_Emit", "minSize", "maxSize", "minEnergy", "maxEnergy", "minEmission",
        "maxEmission", "worldVelocity", "localVelocity", "rndVelocity", "emitterVelocityScale", "tangentVelocity",
        "angularVelocity", "rndAngularVelocity", "rndRotation", "Simulate in Worldspace?", "m_OneShot", "m_Ellipsoid",
        "m_MinEmitterRange"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(tree.m_Version, 2);

    std::vector<uint8_t> bytes = WriteFixtureBytes(emitter);
    // A separate object starts from its own defaults, so matching values can only have come from
    // the bytes.
    EllipsoidParticleEmitter& read = *Track(static_cast<EllipsoidParticleEmitter*>(
        Object::CreateByClassID(ClassID::EllipsoidParticleEmitter)));
    ReadFixtureBytesChecked(read, "EllipsoidParticleEmitter", tree, bytes);
    EXPECT_EQ(read.minSize, 0.25f);
    EXPECT_EQ(read.emitterVelocityScale, 2.0f);
    EXPECT_TRUE(read.m_OneShot);
    EXPECT_EQ(read.m_Ellipsoid, Vector3f(1, 2, 3));
    // Data of the first version stored the velocity scale 40 times larger.
    tree.m_Version = 1;
    ReadFixtureBytesChecked(read, "EllipsoidParticleEmitter", tree, bytes);
    EXPECT_EQ(read.emitterVelocityScale, 2.0f / 40.0f);

    // The animator's stored autodestruct flag arms the state.
    GameObject& gameObject = NewGameObject({"ParticleAnimator"});
    ParticleAnimator& animator = *gameObject.GetComponent<ParticleAnimator>();
    animator.SetAutodestruct(true);
    TypeTree animatorTree = GenerateFixtureTypeTree(animator, "ParticleAnimator");
    std::vector<uint8_t> animatorBytes = WriteFixtureBytes(animator);
    ParticleAnimator& readAnimator = *Track(static_cast<ParticleAnimator*>(Object::CreateByClassID(ClassID::ParticleAnimator)));
    ReadFixtureBytesChecked(readAnimator, "ParticleAnimator", animatorTree, animatorBytes);
    EXPECT_EQ(readAnimator.GetAutodestructState(), 1);
    EXPECT_EQ(readAnimator.colorAnimation[2], Color32(255, 255, 255, 255));
}

TEST_F(ParticleSystemTest, StoredNotANumberRatesAndEnergiesReadAsZero)
{
    struct Setting
    {
        const char* name;
        float ParticleEmitter::*field;
    };
    const Setting settings[] = {{"minEnergy", &ParticleEmitter::minEnergy},
                                {"maxEnergy", &ParticleEmitter::maxEnergy},
                                {"minEmission", &ParticleEmitter::minEmission},
                                {"maxEmission", &ParticleEmitter::maxEmission}};
    // Both ways of reading must clean the value, since data can arrive through either one.
    for (bool checkedReader : {true, false})
    {
        for (const Setting& setting : settings)
        {
            SCOPED_TRACE(std::string(setting.name) + (checkedReader ? ", checked reader" : ", streamed reader"));
            EllipsoidParticleEmitter& emitter = NewEmitter();
            // The bad value is set directly on the emitter so that it is written into the bytes.
            // It is then read back into the same object, where it must be replaced by 0.
            emitter.*setting.field = std::numeric_limits<float>::quiet_NaN();
            TypeTree tree = GenerateFixtureTypeTree(emitter, "EllipsoidParticleEmitter");
            std::vector<uint8_t> bytes = WriteFixtureBytes(emitter);
            if (checkedReader)
                ReadFixtureBytesChecked(emitter, "EllipsoidParticleEmitter", tree, bytes);
            else
                ReadFixtureBytes(emitter, bytes);
            EXPECT_EQ(emitter.*setting.field, 0.0f);

            // A step without time leaves nothing over when the rate is a number; valid settings
            // then emit as usual.
            emitter.UpdateParticleSystem(0.0f);
            emitter.minEnergy = emitter.maxEnergy = 3;
            emitter.minEmission = emitter.maxEmission = 10;
            emitter.UpdateParticleSystem(0.55f);
            EXPECT_EQ(emitter.GetParticleCount(), 5);
        }
    }
}

TEST_F(ParticleSystemTest, ActiveEmittersJoinTheFrameListAndLeaveItWhenDeactivated)
{
    EllipsoidParticleEmitter& emitter = NewEmitter();
    EXPECT_TRUE(emitter.IsInEmitterList());
    m_Time->Update();
    ParticleEmitter::UpdateAllParticleSystems();
    emitter.GetGameObject().Deactivate(0);
    EXPECT_FALSE(emitter.IsInEmitterList());
    // The count is read after deactivation, so only the second pass over the list could change it.
    const int before = emitter.GetParticleCount();
    ParticleEmitter::UpdateAllParticleSystems();
    EXPECT_EQ(emitter.GetParticleCount(), before);
}

TEST_F(ParticleSystemTest, LocalSpaceParticlesCollideInWorldSpaceAndComeBackLocal)
{
    EllipsoidParticleEmitter& emitter = NewEmitter({"WorldParticleCollider"});
    emitter.SetEmit(false);
    emitter.useWorldSpace = false;
    emitter.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 10, 0));
    // The hit names no game object; the bounce needs only the point and the normal.
    FakeFloor::floor = nullptr;
    SetParticleRaycastFunction(&FakeFloor::Cast);
    WorldParticleCollider& collider = *emitter.GetGameObject().GetComponent<WorldParticleCollider>();
    collider.m_BounceFactor = 1;
    // With the emitter at y = 10, local -10.5 is -0.5 in the world, so the particle has just
    // crossed the floor as in the world space test.
    std::vector<ManagedParticle> in = {MakeParticle(Vector3f(0, -10.5f, 0), 3)};
    in[0].velocity = Vector3f(0, -10, 0);
    emitter.SetParticles(in.data(), 1);
    // No emitter step runs here to bring the setting across, so the private info given to the
    // collider is switched to local space by hand.
    emitter.GetPrivateInfo().useWorldSpace = false;
    collider.Update(emitter.GetParticles(), emitter.GetPrivateInfo(), 0.1f);
    const Particle& p = emitter.GetParticles()[0];
    // The bounce ends at 0.51 in the world, and taking off the emitter's height of 10 gives -9.49
    // locally.
    EXPECT_FLOAT_EQ(p.position.y, -10 + 0.51f);
    EXPECT_EQ(p.velocity, Vector3f(0, 10, 0));
}
