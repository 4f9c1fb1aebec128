// Physics throughput: a fixed step of 1,000 boxes falling onto a plane (simulation, write-back and
// reports), 10,000 ray casts against 1,000 shapes, a character controller's move in a room of
// 1,000 triangles, a step of a chain of 1,000 hinge joints and of chains of 50 links, a step of a 32 x 32 cloth, a terrain
// collider's height field built from its heightmap, and 10,000 ray casts against a terrain.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Platform/PhysicsSDK/NxController.h"
#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// The managers in their slots and game objects destroyed again at the end.
class PhysicsWorld
{
public:
    // The physics manager is created here rather than loaded from a file, so Reset and AfterLoad
    // are called by hand, once it is in its slot. Objects added later by Box or TerrainWorld need
    // this constructor to have run.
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
    // Game objects go first, while the physics manager their colliders and bodies depend on still
    // exists. Each slot is cleared after its manager is deleted, so no dangling pointer stays
    // behind for the next benchmark's world.
    ~PhysicsWorld()
    {
        for (GameObject* gameObject : m_GameObjects)
            DestroyObjectImmediately(gameObject);
        Object::DeleteObject(m_Manager);
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
        SetManagerSlot(kTimeManagerSlot, nullptr);
    }

    // Places the transform before adding components, and the body before the collider, so the
    // collider is added with its final pose and with its body already present. With body false the
    // box is static. The destructor destroys the object, so callers must not.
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

// A linear congruential generator: the state wraps at 32 bits and its upper 24 bits are divided by
// 2^24, which a float holds exactly, so the result is at least 0 and below 1. From state 12345 the
// next state is 87628868, shifted to 342300, giving about 0.0204. A fixed seed repeats the same
// sequence in each run.
float Random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / 16777216.0f;
}

void BM_FallingBoxesStep(benchmark::State& state)
{
    PhysicsWorld world;
    // One unit high and centred at -0.5, so its top lies at y = 0.
    world.Box(Vector3f(0, -0.5f, 0), Vector3f(200, 1, 200), false);
    // Ten layers of 10 x 10 boxes, using integer division to split the index. Box 357 is column 7,
    // row 5, layer 3, so it starts at (5.5, 5.5, 0.5). The spacing leaves gaps, so no boxes touch
    // at the start.
    for (int i = 0; i < 1000; ++i)
        world.Box(Vector3f(float(i % 10) * 2.5f - 12, 1 + float(i / 100) * 1.5f, float((i / 10) % 10) * 2.5f - 12),
                  Vector3f(1, 1, 1), true);
    int steps = 0;
    // The scene is not reset between iterations: each step goes on from the last, so the mean time
    // depends on how much of the fall and landing the run covers. The steps counter shows that.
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
        // Components run from -0.5 to just under 0.5, so rays point in all directions;
        // NormalizeSafe covers a vector too short to normalize.
        const Vector3f direction = NormalizeSafe(Vector3f(Random(seed) - 0.5f, Random(seed) - 0.5f, Random(seed) - 0.5f));
        rays.push_back(Ray(origin, direction));
    }
    int hits = 0;
    for (auto _ : state)
    {
        // Reset for every pass, so the reported counter is the hits of one pass of 10,000 rays and
        // not a sum that grows with the iterations.
        hits = 0;
        RaycastHit hit;
        for (const Ray& ray : rays)
            hits += world.Manager().Raycast(ray, 100, hit, -1) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_TenThousandRaysAgainstAThousandShapes)->Unit(benchmark::kMillisecond);

void BM_ControllerMoveInARoomOfAThousandTriangles(benchmark::State& state)
{
    PhysicsWorld world;
    // A bumpy floor of 22 x 22 quads (968 triangles) and four walls of two triangles each.
    const int n = 22;
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles;
    // 23 x 23 points for 22 x 22 quads, centred on the origin from -11 to 11. The remainder gives
    // heights from 0 to 0.2: x = 1, z = 0 gives 7 % 5 = 2, so 0.1.
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            points.push_back(NxVec3(float(x) - n / 2.0f, 0.05f * float((x * 7 + z * 3) % 5), float(z) - n / 2.0f));
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
        {
            // a and b are neighbours along x, c and d the same two one row further along z. For x
            // = 0, z = 1 they are 23, 24, 46 and 47. The order a, c, b makes the floor's normals
            // point up.
            const NxU32 a = NxU32(z * (n + 1) + x), b = a + 1, c = a + NxU32(n + 1), d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    const float h = n / 2.0f;
    const NxVec3 corners[4] = {NxVec3(-h, 0, -h), NxVec3(h, 0, -h), NxVec3(h, 0, h), NxVec3(-h, 0, h)};
    for (int i = 0; i < 4; ++i)
    {
        // Taken before the wall's own four points are appended, so the indices below refer to
        // them.
        const NxU32 base = NxU32(points.size());
        const NxVec3 p = corners[i], q = corners[(i + 1) % 4];
        points.insert(points.end(), {p, q, q + NxVec3(0, 5, 0), p + NxVec3(0, 5, 0)});
        triangles.insert(triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    NxTriangleMeshDesc desc;
    desc.numVertices = NxU32(points.size());
    desc.numTriangles = NxU32(triangles.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = 3 * sizeof(NxU32);
    desc.points = points.data();
    desc.triangles = triangles.data();
    // The cooked mesh goes into memory and createTriangleMesh reads it back from the same stream.
    // The description only points into the two vectors, so they must stay alive and unchanged
    // until cooking is done.
    CookingMemoryStream stream;
    NxCookTriangleMesh(desc, stream);
    NxTriangleMesh* mesh = GetPhysicsSDK()->createTriangleMesh(stream);
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    // By the right-hand rule the walls' triangles face out of the room, so they have to count from
    // their back side to stop a controller inside it.
    shape.meshFlags = NX_MESH_DOUBLE_SIDED;
    NxActorDesc room;
    room.shapes.pushBack(&shape);
    NxActor* roomActor = GetPhysicsScene()->createActor(room);

    NxControllerManager* manager = NxCreateControllerManager(nullptr);
    NxCapsuleControllerDesc controllerDesc;
    // The capsule's height lies between the centres of its end caps, so it is 1.4 + 2 * 0.3 = 2
    // tall and starts with its bottom at 0.5, clear of the highest bump at 0.2. The step offset of
    // 0.3 is also above the bumps.
    controllerDesc.position = NxExtendedVec3(0, 1.5, 0);
    controllerDesc.radius = 0.3f;
    controllerDesc.height = 1.4f;
    controllerDesc.skinWidth = 0.08f;
    controllerDesc.stepOffset = 0.3f;
    NxController* controller = manager->createController(GetPhysicsScene(), controllerDesc);
    // Moves of 0.3 that turn by 0.05 radians trace a circle of radius 6. Starting from the middle
    // it would reach z = 12, past the wall at 11, so the walls are really hit. The downward 0.2
    // keeps the controller on the floor.
    int step = 0;
    for (auto _ : state)
    {
        // Walks in circles across the bumps and into the walls.
        const float angle = float(step++) * 0.05f;
        NxU32 flags = 0;
        controller->move(NxVec3(0.3f * std::cos(angle), -0.2f, 0.3f * std::sin(angle)), 0xffffffff, 0, flags);
        benchmark::DoNotOptimize(flags);
    }
    // Released from user to used: the controllers, then the actor, then the mesh its shape refers
    // to. The actor was made directly in the scene, so PhysicsWorld's list of game objects does
    // not include it.
    NxReleaseControllerManager(manager);
    GetPhysicsScene()->releaseActor(*roomActor);
    GetPhysicsSDK()->releaseTriangleMesh(*mesh);
}
BENCHMARK(BM_ControllerMoveInARoomOfAThousandTriangles)->Unit(benchmark::kMicrosecond);

// A chain of links along +x, each jointed to the one before (the first to the world at the
// chain's start), swinging down from level: one step of 0.02 s as the engine's main scene takes
// it.
struct ChainSetup
{
    NxJointType joint;
    int links;
    // The length includes both end caps, so it must be more than twice the radius.
    NxReal length, radius;
    NxReal mass;               // of each link; 0: a density of 100
    NxReal maxAngularVelocity; // negative: the SDK's
    NxU32 solverIterations;
};

// Uses an SDK and scene of its own instead of PhysicsWorld, so no engine components take part in
// the time. The chain is not reset between iterations and keeps swinging from where the last step
// left it.
void StepChain(benchmark::State& state, const ChainSetup& setup)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity.set(0, -9.81f, 0);
    NxScene* scene = sdk->createScene(sceneDesc);
    // The variable time step makes each simulate call one step of the full 0.02 s instead of a
    // number of fixed substeps.
    scene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);
    NxActor* previous = nullptr;
    for (int i = 0; i < setup.links; ++i)
    {
        NxCapsuleShapeDesc capsule;
        capsule.radius = setup.radius;
        // The SDK's height leaves out the caps: a link of 0.5 with radius 0.05 gets 0.4.
        capsule.height = setup.length - 2 * setup.radius;
        // A capsule stands along its local y axis; these columns turn y to +x. The first column
        // becomes -y so that the matrix, with z unchanged, stays a pure rotation.
        capsule.localPose.M.setColumn(0, NxVec3(0, -1, 0));
        capsule.localPose.M.setColumn(1, NxVec3(1, 0, 0));
        NxBodyDesc body;
        body.solverIterationCount = setup.solverIterations;
        body.mass = setup.mass;
        body.maxAngularVelocity = setup.maxAngularVelocity;
        NxActorDesc desc;
        // The centre lies half a link past the anchor. With links of 0.5, link 3 is centred at
        // 1.75 and anchored at 1.5, where link 2 ends.
        desc.globalPose.t.set(setup.length * (float(i) + 0.5f), 100, 0);
        desc.shapes.pushBack(&capsule);
        desc.body = &body;
        // Mass comes either from the body or from the density, so one of the two is zero.
        desc.density = setup.mass > 0 ? 0 : 100;
        NxActor* link = scene->createActor(desc);
        const NxVec3 anchor(setup.length * float(i), 100, 0);
        if (setup.joint == NX_JOINT_REVOLUTE)
        {
            NxRevoluteJointDesc hinge;
            hinge.actor[0] = link;
            hinge.actor[1] = previous;
            hinge.setGlobalAnchor(anchor);
            // Hinging about z lets the links swing in the x-y plane, the one gravity pulls them
            // through.
            hinge.setGlobalAxis(NxVec3(0, 0, 1));
            scene->createJoint(hinge);
        }
        else
        {
            NxSphericalJointDesc ball;
            ball.actor[0] = link;
            ball.actor[1] = previous;
            ball.setGlobalAnchor(anchor);
            ball.setGlobalAxis(NxVec3(1, 0, 0));
            scene->createJoint(ball);
        }
        previous = link;
    }
    for (auto _ : state)
    {
        scene->simulate(0.02f);
        scene->flushStream();
        // Blocks until the step is finished, so the time covers the whole simulation and the next
        // simulate call can follow.
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    benchmark::DoNotOptimize(previous->getGlobalPosition());
    state.counters["joints"] = scene->getNbJoints();
    sdk->release();
}

// 1,000 links of 0.5 m with 6 solver iterations (goal: at most 5 ms a step).
void BM_HingeChainOfAThousandLinksStep(benchmark::State& state)
{
    StepChain(state, {NX_JOINT_REVOLUTE, 1000, 0.5f, 0.05f, 0, -1, 6});
}
BENCHMARK(BM_HingeChainOfAThousandLinksStep)->Unit(benchmark::kMillisecond);

// A rope's 50 links of 0.2 m and 1 kg, free to spin fast: their tip whips as they swing through.
void BM_HingeChainOfFiftyLinksStep(benchmark::State& state)
{
    StepChain(state, {NX_JOINT_REVOLUTE, 50, 0.2f, 0.03f, 1, 1000, 4});
}
BENCHMARK(BM_HingeChainOfFiftyLinksStep)->Unit(benchmark::kMicrosecond);

void BM_BallChainOfFiftyLinksStep(benchmark::State& state)
{
    // The same numbers as the hinge chain of 50 links, so the two results differ by the joint type
    // alone.
    StepChain(state, {NX_JOINT_SPHERICAL, 50, 0.2f, 0.03f, 1, 1000, 4});
}
BENCHMARK(BM_BallChainOfFiftyLinksStep)->Unit(benchmark::kMicrosecond);

// One 0.02 s step of a cloth of 32 x 32 particles with 10 solver iterations (stretching, bending,
// damping), hung by two corners over a box it drapes on, with its receive buffers written.
void BM_ClothStep32x32(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity = NxVec3(0, -9.81f, 0);
    sceneDesc.timeStepMethod = NX_TIMESTEP_VARIABLE;
    NxScene* scene = sdk->createScene(sceneDesc);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.3f, 0.3f, 0.3f);
    NxActorDesc boxActor;
    // Dimensions are half extents, so the box's top is at y = -0.3 and it spans 0.2 to 0.8 in x
    // and z, under the middle of the 1 x 1 cloth that starts at y = 0.
    boxActor.globalPose.t = NxVec3(0.5f, -0.6f, 0.5f);
    boxActor.shapes.pushBack(&box);
    scene->createActor(boxActor);

    const int side = 32;
    std::vector<NxVec3> points;
    std::vector<NxU32> triangles;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x)
            points.push_back(NxVec3(float(x) / (side - 1), 0, float(z) / (side - 1)));
    for (int z = 0; z + 1 < side; ++z)
        for (int x = 0; x + 1 < side; ++x)
        {
            const NxU32 a = NxU32(z * side + x), b = a + 1, c = a + side, d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    NxClothMeshDesc meshDesc;
    meshDesc.numVertices = NxU32(points.size());
    meshDesc.numTriangles = NxU32(triangles.size() / 3);
    meshDesc.pointStrideBytes = sizeof(NxVec3);
    meshDesc.triangleStrideBytes = sizeof(NxU32) * 3;
    meshDesc.points = points.data();
    meshDesc.triangles = triangles.data();
    CookingMemoryStream stream;
    NxCookClothMesh(meshDesc, stream);

    // The SDK writes into these buffers and the two counts through the pointers set below, so they
    // must not be resized or moved while the cloth is simulated.
    std::vector<NxVec3> positions(points.size()), normals(points.size());
    std::vector<NxU16> indices(triangles.size());
    NxU32 vertexCount = 0, indexCount = 0;
    NxClothDesc desc;
    desc.clothMesh = sdk->createClothMesh(stream);
    desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_DAMPING;
    desc.solverIterations = 10;
    desc.thickness = 0.02f;
    desc.dampingCoefficient = 0.2f;
    desc.bendingStiffness = 0.5f;
    desc.meshData.verticesPosBegin = positions.data();
    desc.meshData.verticesNormalBegin = normals.data();
    desc.meshData.verticesPosByteStride = desc.meshData.verticesNormalByteStride = sizeof(NxVec3);
    desc.meshData.maxVertices = NxU32(positions.size());
    desc.meshData.numVerticesPtr = &vertexCount;
    desc.meshData.indicesBegin = indices.data();
    // The element type, this stride and the 16-bit flag must agree; 32 * 32 = 1024 vertices fit in
    // 16 bits.
    desc.meshData.indicesByteStride = sizeof(NxU16);
    desc.meshData.maxIndices = NxU32(indices.size());
    desc.meshData.numIndicesPtr = &indexCount;
    desc.meshData.flags = NX_MDF_16_BIT_INDICES;
    NxCloth* cloth = scene->createCloth(desc);
    // Vertices 0 and 31 are the two ends of the z = 0 edge, pinned where they start.
    cloth->attachVertexToGlobalPosition(0, points[0]);
    cloth->attachVertexToGlobalPosition(side - 1, points[side - 1]);
    // Never asleep, so every step does the work.
    cloth->setSleepLinearVelocity(0);
    for (auto _ : state)
    {
        scene->simulate(0.02f);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["particles"] = double(vertexCount);
    sdk->release();
}
BENCHMARK(BM_ClothStep32x32)->Unit(benchmark::kMicrosecond);

// A terrain of the given resolution with rolling hills, 1 world unit per sample and 100 high, and
// a collider on it.
class TerrainWorld
{
public:
    // Needs a living PhysicsWorld. The heights are filled and sized before the collider gets the
    // terrain data. The side is read back from the heightmap, so the buffer matches its actual
    // width.
    explicit TerrainWorld(int resolution)
    {
        m_Terrain = TerrainData::CreateForScript();
        m_Terrain->AfterLoad(kAfterLoadInstantiate);
        Heightmap& heightmap = m_Terrain->GetHeightmap();
        heightmap.SetResolution(resolution);
        const int side = heightmap.GetWidth();
        heightmap.SetSize(Vector3f(float(side - 1), 100, float(side - 1)));
        std::vector<float> heights(size_t(side) * size_t(side));
        // Row by row along x, as fractions of the full height: 0.25 to 0.75, so the hills lie
        // between 25 and 75 units.
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                heights[size_t(z) * size_t(side) + size_t(x)] =
                    0.5f + 0.25f * std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.03f);
        heightmap.SetHeights(0, 0, side, side, heights.data(), heights.size(), false);
        m_GameObject = &CreateGameObject("Terrain", "Transform", nullptr);
        m_Collider = static_cast<TerrainCollider*>(AddComponent(*m_GameObject, ClassID::TerrainCollider));
        m_Collider->SetTerrainData(m_Terrain);
    }
    // The collider refers to the terrain data, so its game object is destroyed first.
    ~TerrainWorld()
    {
        DestroyObjectImmediately(m_GameObject);
        Object::DeleteObject(m_Terrain);
    }
    Heightmap& GetHeightmap() { return m_Terrain->GetHeightmap(); }
    TerrainCollider& Collider() { return *m_Collider; }

private:
    TerrainData* m_Terrain;
    GameObject* m_GameObject;
    TerrainCollider* m_Collider;
};

// The height field described from the whole heightmap and handed to the SDK, then the collider's
// shape built on it again: what every load and resize of a terrain costs.
void BM_TerrainColliderHeightFieldCreation(benchmark::State& state)
{
    PhysicsWorld world;
    // Declared after the world, so it is destroyed before it, while the physics manager still
    // exists.
    TerrainWorld terrain(int(state.range(0)));
    for (auto _ : state)
    {
        terrain.GetHeightmap().CreateOrUpdateHeightField();
        terrain.Collider().Create(nullptr);
        benchmark::DoNotOptimize(terrain.Collider().GetShape());
    }
    state.counters["samples"] = double(terrain.GetHeightmap().GetWidth()) * terrain.GetHeightmap().GetHeight();
}
// 513 x 513 is 263,169 samples and 2049 x 2049 is 4,198,401, about 16 times as many.
BENCHMARK(BM_TerrainColliderHeightFieldCreation)->Arg(513)->Arg(2049)->Unit(benchmark::kMillisecond);

// 10,000 rays from above a 2049 x 2049 terrain, half straight down, half slanted across it.
void BM_TenThousandRaysAgainstATerrain(benchmark::State& state)
{
    PhysicsWorld world;
    TerrainWorld terrain(2049);
    uint32_t seed = 12345;
    std::vector<Ray> rays;
    for (int i = 0; i < 10000; ++i)
    {
        const Vector3f origin(Random(seed) * 2048, 150, Random(seed) * 2048);
        // Slanted rays always point down. At the flattest, (0.5, -0.3, 0.5), a ray drops from 150
        // to the lowest ground at 25 within about 320 units, far below the limit of 5000, so
        // misses come from rays that leave over the terrain's edge.
        const Vector3f direction = i % 2 == 0 ? Vector3f(0, -1, 0)
                                              : NormalizeSafe(Vector3f(Random(seed) - 0.5f, -0.3f, Random(seed) - 0.5f));
        rays.push_back(Ray(origin, direction));
    }
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        RaycastHit hit;
        for (const Ray& ray : rays)
            hits += world.Manager().Raycast(ray, 5000, hit, -1) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_TenThousandRaysAgainstATerrain)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
