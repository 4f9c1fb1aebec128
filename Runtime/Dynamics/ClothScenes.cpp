/*
 * Spreads the skinned cloths over several SDK scenes and steps these in parallel once per frame.
 * The slots in gClothScenes are the shared state: a null slot is free, PickClothScene fills it on
 * demand, and ScheduleClothScenes empties it again when its scene has no cloth left.
 * BeforeRendering drives the frame: it schedules a job per scene, waits for the group, and only
 * then finishes the driving meshes. Scenes must not be changed from outside between the scheduling
 * and the end of that wait.
 */
#include "Runtime/Dynamics/ClothScenes.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "PlatformDependent/Linux/SystemInfo.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
std::vector<NxScene*> gClothScenes;

constexpr int kMaxClothScenes = 32;

// The skinned cloth that owns an SDK cloth (its user data); null for any other cloth.
SkinnedCloth* OwnerOf(NxCloth* cloth)
{
    Cloth* owner = cloth != nullptr ? static_cast<Cloth*>(cloth->userData) : nullptr;
    return owner != nullptr && owner->IsDerivedFrom(ClassID::SkinnedCloth) ? static_cast<SkinnedCloth*>(owner) : nullptr;
}

// The result is a copy, so callers can go on using it when the scene's own cloth array changes.
std::vector<SkinnedCloth*> OwnersIn(NxScene& scene)
{
    std::vector<SkinnedCloth*> owners;
    NxCloth** cloths = scene.getCloths();
    for (NxU32 i = 0; i < scene.getNbCloths(); i++)
        if (SkinnedCloth* owner = OwnerOf(cloths[i]))
            owners.push_back(owner);
    return owners;
}
}

int ClothSceneSlotCount(int processorCount)
{
    // Three processors give 12 slots, while 16 would give 64 and are held at 32. A count of 0 or
    // less also gives 1.
    return processorCount <= 1 ? 1 : std::min(4 * processorCount, kMaxClothScenes);
}

void ResizeClothSceneSlots()
{
    const size_t count = size_t(ClothSceneSlotCount(GetProcessorCount()));
    // Slots are dropped from the end only, up to the first one in use. With 12 slots, a target of
    // 8 and a scene at index 9, two are removed and 10 remain.
    while (gClothScenes.size() > count && gClothScenes.back() == nullptr)
        gClothScenes.pop_back();
    if (gClothScenes.size() < count)
        gClothScenes.resize(count, nullptr);
}

void ReleaseClothScenes(bool keepUsed)
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    for (NxScene*& scene : gClothScenes)
    {
        if (scene == nullptr || (keepUsed && scene->getNbCloths() != 0))
            continue;
        if (sdk != nullptr)
            sdk->releaseScene(*scene);
        // The slot itself stays, so PickClothScene can create a scene in it later.
        scene = nullptr;
    }
}

void ReleaseAllClothObjects()
{
    std::vector<Object*> cloths;
    Object::FindAllDerivedObjectPointers(ClassID::Cloth, &cloths);
    for (Object* cloth : cloths)
        static_cast<Cloth*>(cloth)->Cleanup();
}

const std::vector<NxScene*>& PhysicsManager::GetClothScenes()
{
    return gClothScenes;
}

// Returns the scene with the fewest particles, or null without an SDK or a usable scene. With
// slots holding 300 particles, 120 particles and nothing, a scene is created in the third slot and
// chosen, so free slots are used before scenes are shared. On a tie the earlier slot wins.
NxScene* PhysicsManager::PickClothScene()
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return nullptr;
    NxScene* best = nullptr;
    uint64_t bestParticles = std::numeric_limits<uint64_t>::max();
    for (NxScene*& scene : gClothScenes)
    {
        if (scene == nullptr)
        {
            scene = sdk->createScene(MakePhysicsSceneDescription());
            // The slot stays null after a failed creation, and the next pick tries it again.
            if (scene == nullptr)
                continue;
            scene->setGravity(NxVec3(0.0f, -9.81f, 0.0f));
            // With variable timing, simulate takes one step of exactly the length it is given,
            // which the acceleration scaling in StepClothScene relies on.
            scene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);
        }
        uint64_t particles = 0;
        NxCloth** cloths = scene->getCloths();
        for (NxU32 i = 0; i < scene->getNbCloths(); i++)
            particles += cloths[i]->getNumberOfParticles();
        if (particles < bestParticles)
        {
            best = scene;
            bestParticles = particles;
        }
        // No other scene can have fewer particles, and stopping here avoids creating scenes for
        // the remaining free slots.
        if (particles == 0)
            break;
    }
    return best;
}

int PhysicsManager::StepClothScene(void* data)
{
    const ClothSceneJob& job = *static_cast<const ClothSceneJob*>(data);
    NxScene& scene = *job.scene;
    // The scene runs one step of the frame's length with the fixed step's accelerations.
    scene.setGravity(ToNxVec3(job.gravity * job.scale));
    // Accelerations go in before the step and results come out after it, for the same list of
    // owners.
    const std::vector<SkinnedCloth*> owners = OwnersIn(scene);
    for (SkinnedCloth* owner : owners)
        owner->ApplyFrameAcceleration(job.scale);
    scene.simulate(job.stepTime);
    scene.flushStream();
    // The second argument makes the call block until the step is done, so WriteBack reads finished
    // positions.
    scene.fetchResults(NX_RIGID_BODY_FINISHED, true);
    for (SkinnedCloth* owner : owners)
        owner->WriteBack();
    return 0;
}

void PhysicsManager::ScheduleClothScenes()
{
    TimeManager& time = GetTimeManager();
    const float delta = time.GetDeltaTime();
    // The first frame is taken as it is; later ones count for one percent. A 0.12 s hitch on a
    // smoothed 0.02 s gives 0.0012 + 0.0198 = 0.021 s, so a single slow frame hardly changes the
    // cloth's step.
    m_SmoothedFrameTime = m_SmoothedFrameTime == 0.0f ? delta : 0.01f * delta + 0.99f * m_SmoothedFrameTime;
    if (std::none_of(gClothScenes.begin(), gClothScenes.end(), [](NxScene* scene) { return scene != nullptr; }))
        return;

    GetEngineServices().meshes->SkinClothDrivingMeshes();

    // Jobs read their records while they run: the vector never grows after the first submit.
    m_ClothJobs.clear();
    m_ClothJobs.reserve(gClothScenes.size());
    // Keeps the division below away from zero. Unused scenes are still released when no step is
    // taken.
    const bool step = m_SmoothedFrameTime > 0.0f && time.GetFixedDeltaTime() > 0.0f;
    JobScheduler* scheduler = GetJobScheduler();
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    for (NxScene*& scene : gClothScenes)
    {
        if (scene == nullptr)
            continue;
        if (scene->getNbCloths() == 0)
        {
            if (sdk != nullptr)
                sdk->releaseScene(*scene);
            scene = nullptr;
            continue;
        }
        if (!step)
            continue;
        // The scale keeps the velocity gained per step equal to that of a fixed step. With a fixed
        // step of 0.02 s and a frame of 0.01 s it is 2, so gravity of -9.81 becomes -19.62, and
        // both -19.62 * 0.01 and -9.81 * 0.02 give -0.1962.
        m_ClothJobs.push_back({scene, m_SmoothedFrameTime, time.GetFixedDeltaTime() / m_SmoothedFrameTime, m_Gravity});
        ClothSceneJob* job = &m_ClothJobs.back();
        // The group is opened with the first job, so a frame without work leaves nothing to wait
        // for.
        if (scheduler != nullptr && m_ClothJobGroup == kInvalidJobGroupID)
            m_ClothJobGroup = scheduler->BeginGroup();
        // A job that cannot be handed over runs on this thread, so its scene does not miss the
        // frame.
        if (scheduler == nullptr || m_ClothJobGroup == kInvalidJobGroupID ||
            !scheduler->SubmitJobOrRunInline(m_ClothJobGroup, &StepClothScene, job))
            StepClothScene(job);
    }
}

void PhysicsManager::BeforeRendering()
{
    ScheduleClothScenes();
    if (m_ClothJobGroup != kInvalidJobGroupID)
    {
        if (JobScheduler* scheduler = GetJobScheduler())
            scheduler->WaitForGroup(m_ClothJobGroup);
        // Resetting the id makes the next frame open a group of its own.
        m_ClothJobGroup = kInvalidJobGroupID;
    }
    GetEngineServices().meshes->FinishClothDrivingMeshes();
}

void PhysicsManager::RefreshSkinnedClothBuffers()
{
    std::vector<SkinnedCloth*> owners;
    for (NxScene* scene : gClothScenes)
    {
        if (scene == nullptr)
            continue;
        const std::vector<SkinnedCloth*> inScene = OwnersIn(*scene);
        owners.insert(owners.end(), inScene.begin(), inScene.end());
    }
    // Collected first: a cloth may rebuild itself (and move between scenes) on the way.
    for (SkinnedCloth* owner : owners)
        owner->SetSkinnedData(nullptr, nullptr, nullptr, 0, 0);
}
