#include "Runtime/Dynamics/PhysicsManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS_HAS_INIT(PhysicsManager)
IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)

namespace
{
// The SDK's error code for warnings, which are not logged.
constexpr int kSDKWarningCode = 206;
// "Couldn't load physics" is logged as an error of this mode.
constexpr uint32_t kCouldNotLoadPhysicsMode = 0x8011;

const Vector3f kDefaultGravity(0.0f, -9.81f, 0.0f);
constexpr int32_t kDefaultSolverIterationCount = 6;
constexpr float kDefaultSkinWidth = 0.01f;
// The penetration value reported while there is no SDK.
constexpr float kSkinWidthWithoutSDK = 1.0f;

// The SDK's allocations go to the C run-time heap.
class PhysicsAllocator : public NxUserAllocator
{
public:
    void* mallocDEBUG(size_t size, const char*, int) override { return std::malloc(size); }
    void* malloc(size_t size) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
    void check() override {}
};

// SDK reports reach the engine's log: errors (not warnings) as errors, assertions as asserts,
// prints as plain entries.
class PhysicsOutputStream : public NxUserOutputStream
{
public:
    void reportError(NxErrorCode code, const char* message, const char* file, int line) override
    {
        if (int(code) == kSDKWarningCode)
            return;
        DebugStringToFile(message != nullptr ? message : "", 0, file != nullptr ? file : "", line, kLogModeError);
    }
    NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override
    {
        DebugStringToFile(message != nullptr ? message : "", 0, file != nullptr ? file : "", line, kLogModeAssert);
        return NX_AR_CONTINUE;
    }
    void print(const char* message) override
    {
        DebugStringToFile(message != nullptr ? message : "", 0, "", 0, kLogModeLog);
    }
};

PhysicsAllocator gAllocator;
PhysicsOutputStream gOutputStream;
NxPhysicsSDK* gPhysicsSDK = nullptr;
NxScene* gPhysicsScene = nullptr;
NxScene* gInactivePhysicsScene = nullptr;

NxSceneDesc MakeSceneDescription()
{
    NxSceneDesc desc;
    // simulate runs on the calling thread: no separate simulation thread.
    desc.flags = NX_SF_DISABLE_SCENE_MUTEX;
    return desc;
}

// Both anisotropic frictions 0, direction (1, 0, 0), average combining, no spring.
NxMaterialDesc MakeBuiltinMaterialDescription(float friction, NxU32 flags)
{
    NxMaterialDesc desc;
    desc.setToDefault();
    desc.dynamicFriction = friction;
    desc.staticFriction = friction;
    desc.restitution = 0.0f;
    desc.dynamicFrictionV = 0.0f;
    desc.staticFrictionV = 0.0f;
    desc.dirOfAnisotropy = NxVec3(1.0f, 0.0f, 0.0f);
    desc.flags = flags;
    desc.frictionCombineMode = NX_CM_AVERAGE;
    desc.restitutionCombineMode = NX_CM_AVERAGE;
    desc.spring = nullptr;
    return desc;
}

bool IsValidLayer(int layer)
{
    return layer >= 0 && layer < PhysicsManager::kLayerCount;
}

float GetSDKParameter(NxParameter parameter, float fallback)
{
    return gPhysicsSDK != nullptr ? gPhysicsSDK->getParameter(parameter) : fallback;
}

void SetSDKParameter(NxParameter parameter, float value)
{
    if (gPhysicsSDK != nullptr)
        gPhysicsSDK->setParameter(parameter, value);
}

// Every PhysicMaterial's SDK material: its description is saved, the material released from the
// main scene and the reference cleared. The saved descriptions come back in object order.
std::vector<std::pair<PhysicMaterial*, NxMaterialDesc>> DetachPhysicMaterials()
{
    std::vector<std::pair<PhysicMaterial*, NxMaterialDesc>> saved;
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::PhysicMaterial, &objects);
    for (Object* object : objects)
    {
        PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
        NxMaterialDesc desc;
        if (NxMaterial* sdkMaterial = material->GetNxMaterial())
        {
            sdkMaterial->saveToDesc(desc);
            if (gPhysicsScene != nullptr)
                gPhysicsScene->releaseMaterial(*sdkMaterial);
        }
        else
            material->BuildDescription(desc);
        material->SetNxMaterial(nullptr, -1);
        saved.emplace_back(material, desc);
    }
    return saved;
}
}

NxPhysicsSDK* GetPhysicsSDK()
{
    return gPhysicsSDK;
}

NxScene* GetPhysicsScene()
{
    return gPhysicsScene;
}

NxScene* GetInactivePhysicsScene()
{
    return gInactivePhysicsScene;
}

PhysicsManager* GetPhysicsManagerPtr()
{
    return static_cast<PhysicsManager*>(GetManagerBySlot(kPhysicsManagerSlot));
}

PhysicsManager& GetPhysicsManager()
{
    return *GetPhysicsManagerPtr();
}

// --- SDK and scenes ------------------------------------------------------------------------------

void PhysicsManager::InitializePhysics()
{
    RegisterOldFieldName("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    if (gPhysicsSDK != nullptr)
        return;

    NxPhysicsSDKDesc sdkDesc;
    sdkDesc.hwPageSize = 65536;
    sdkDesc.hwPageMaxCount = 256;
    sdkDesc.hwConvexMax = 2048;
    sdkDesc.cookerThreadMask = 0;
    sdkDesc.flags = 0x80000000u;
    sdkDesc.gpuHeapSize = 128;
    sdkDesc.meshCacheSize = 0xFFFFFFFFu;
    gPhysicsSDK = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &gAllocator, &gOutputStream, sdkDesc);
    if (gPhysicsSDK == nullptr)
    {
        DebugStringToFile("Couldn't load physics", 0, __FILE__, __LINE__, kCouldNotLoadPhysicsMode);
        return;
    }
    if (!NxInitCooking(nullptr, &gOutputStream))
    {
        DebugStringToFile("Couldn't load physics ", 0, __FILE__, __LINE__, kCouldNotLoadPhysicsMode);
        gPhysicsSDK->release();
        gPhysicsSDK = nullptr;
        return;
    }
    gPhysicsSDK->setParameter(NX_IMPROVED_SPRING_SOLVER, 0.0f);
    CreateScene();
    // The character-controller manager is created here once controllers exist.
}

void PhysicsManager::CleanupPhysics()
{
    if (gPhysicsSDK == nullptr)
        return;
    // Materials lose their SDK material with the scene.
    DetachPhysicMaterials();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->m_CachedDefaultMaterial = nullptr;
    if (gPhysicsScene != nullptr)
        gPhysicsSDK->releaseScene(*gPhysicsScene);
    if (gInactivePhysicsScene != nullptr)
        gPhysicsSDK->releaseScene(*gInactivePhysicsScene);
    gPhysicsScene = nullptr;
    gInactivePhysicsScene = nullptr;
    NxCloseCooking();
    gPhysicsSDK->release();
    gPhysicsSDK = nullptr;
}

void PhysicsManager::CreateScene()
{
    if (gPhysicsSDK == nullptr)
        return;
    const NxSceneDesc desc = MakeSceneDescription();
    if (gInactivePhysicsScene == nullptr)
        gInactivePhysicsScene = gPhysicsSDK->createScene(desc);

    gPhysicsScene = gPhysicsSDK->createScene(desc);
    if (gPhysicsScene == nullptr)
        return;
    gPhysicsScene->setGravity(ToNxVec3(kDefaultGravity));
    gPhysicsScene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);

    // Actor group 0 asks for no contact report, 1 for start and end of touch, 2 also for every
    // touching step.
    const NxU32 groupFlags[3] = {0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH,
                                 NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH};
    for (NxActorGroup i = 0; i < 3; i++)
        for (NxActorGroup j = 0; j < 3; j++)
            gPhysicsScene->setActorGroupPairFlags(i, j, groupFlags[i] | groupFlags[j]);

    // Overwritten by the layer matrix at the next after-load step.
    gPhysicsScene->setGroupCollisionFlag(3, 3, false);

    gPhysicsScene->createMaterial(MakeBuiltinMaterialDescription(0.0f, 0));
    gPhysicsScene->createMaterial(MakeBuiltinMaterialDescription(0.0f, NX_MF_DISABLE_FRICTION));
}

// --- The manager ---------------------------------------------------------------------------------

PhysicsManager::PhysicsManager(MemoryLabel& label, CreationMode mode)
    : GlobalGameManager(label, mode),
      m_Gravity(kDefaultGravity),
      m_RaycastsHitTriggers(true),
      m_ColliderTransformMessagesEnabled(true),
      m_CachedDefaultMaterial(nullptr),
      m_SolverIterationCount(kDefaultSolverIterationCount)
{
    ResizeLayerCollisionMatrix();
    Object::FindAllDerivedClasses(ClassID::Collider, m_ColliderClasses, true);
    if (gPhysicsSDK != nullptr)
    {
        gPhysicsSDK->setParameter(NX_SKIN_WIDTH, kDefaultSkinWidth);
        ApplyDefaultMaterial();
        // The trigger, contact and joint-break report objects are installed here once the fixed
        // step exists.
    }
}

PhysicsManager::~PhysicsManager() = default;

void PhysicsManager::ResizeLayerCollisionMatrix()
{
    m_LayerCollisionMatrix.resize(kLayerCount, 0xFFFFFFFFu);
}

void PhysicsManager::Reset()
{
    Super::Reset();
    if (gPhysicsSDK == nullptr)
        return;
    m_Gravity = kDefaultGravity;
    ResizeLayerCollisionMatrix();
    m_SolverIterationCount = kDefaultSolverIterationCount;
    gPhysicsSDK->setParameter(NX_SKIN_WIDTH, kDefaultSkinWidth);
}

void PhysicsManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (gPhysicsSDK == nullptr || gPhysicsScene == nullptr)
        return;
    gPhysicsScene->setGravity(ToNxVec3(m_Gravity));
    ApplyLayerCollisionMatrix();
    ApplyDefaultMaterial();
}

void PhysicsManager::ApplyLayerCollisionMatrix()
{
    if (gPhysicsScene == nullptr)
        return;
    // Stored data may hold fewer words: missing words collide with everything.
    ResizeLayerCollisionMatrix();
    for (int i = 0; i < kLayerCount; i++)
        for (int j = i; j < kLayerCount; j++)
            gPhysicsScene->setGroupCollisionFlag(NxCollisionGroup(i), NxCollisionGroup(j),
                                                 ((m_LayerCollisionMatrix[i] >> j) & 1) != 0);
}

PhysicMaterial* PhysicsManager::GetDefaultMaterial()
{
    m_CachedDefaultMaterial = m_DefaultMaterial.Resolve();
    return m_CachedDefaultMaterial;
}

void PhysicsManager::SetDefaultMaterial(PhysicMaterial* material)
{
    m_DefaultMaterial = PPtr<PhysicMaterial>(material);
    ApplyDefaultMaterial();
}

void PhysicsManager::ApplyDefaultMaterial()
{
    if (gPhysicsScene == nullptr)
        return;
    if (PhysicMaterial* material = GetDefaultMaterial())
    {
        material->CopyToDefaultMaterial();
        return;
    }
    if (NxMaterial* defaultMaterial = gPhysicsScene->getMaterialFromIndex(0))
        defaultMaterial->loadFromDesc(MakeBuiltinMaterialDescription(0.6f, 0));
}

void PhysicsManager::ReleaseWorld()
{
    if (gPhysicsSDK == nullptr || gPhysicsScene == nullptr)
        return;
    if (gPhysicsScene->getNbActors() != 0 || gPhysicsScene->getNbStaticShapes() != 0 ||
        gPhysicsScene->getNbJoints() != 0)
        return;

    std::vector<std::pair<PhysicMaterial*, NxMaterialDesc>> materials = DetachPhysicMaterials();
    // The report objects are released here and installed again on the new scene once the fixed
    // step exists; the cloth scenes likewise.
    gPhysicsSDK->releaseScene(*gPhysicsScene);
    gPhysicsScene = nullptr;
    CreateScene();
    if (gPhysicsScene == nullptr)
        return;

    for (auto& [material, desc] : materials)
    {
        NxMaterial* sdkMaterial = gPhysicsScene->createMaterial(desc);
        material->SetNxMaterial(sdkMaterial, sdkMaterial != nullptr ? sdkMaterial->getMaterialIndex() : -1);
        material->AfterLoad(kAfterLoadDefault);
    }
    AfterLoad(kAfterLoadDefault);

    // Content built with 2.7a1 or later runs with continuous collision detection.
    if (BuildSettings* settings = static_cast<BuildSettings*>(GetManagerBySlot(kBuildSettingsSlot)))
    {
        if (GetNumericVersion(settings->GetVersion()) >= GetNumericVersion("2.7a1"))
        {
            gPhysicsSDK->setParameter(NX_CONTINUOUS_CD, 1.0f);
            gPhysicsSDK->setParameter(NX_CCD_EPSILON, 0.01f);
        }
    }
}

// --- Layers and pairs ----------------------------------------------------------------------------

void PhysicsManager::IgnoreLayerCollision(int layerA, int layerB, bool ignore)
{
    if (!IsValidLayer(layerA) || !IsValidLayer(layerB))
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", kLayerCount);
        return;
    }
    if (gPhysicsScene != nullptr)
        gPhysicsScene->setGroupCollisionFlag(NxCollisionGroup(layerA), NxCollisionGroup(layerB), !ignore);
    ResizeLayerCollisionMatrix();
    if (ignore)
    {
        m_LayerCollisionMatrix[layerA] &= ~(1u << layerB);
        m_LayerCollisionMatrix[layerB] &= ~(1u << layerA);
    }
    else
    {
        m_LayerCollisionMatrix[layerA] |= 1u << layerB;
        m_LayerCollisionMatrix[layerB] |= 1u << layerA;
    }
}

bool PhysicsManager::GetIgnoreLayerCollision(int layerA, int layerB)
{
    if (!IsValidLayer(layerA) || !IsValidLayer(layerB))
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", kLayerCount);
        return false;
    }
    if (gPhysicsScene == nullptr)
        return false;
    return !gPhysicsScene->getGroupCollisionFlag(NxCollisionGroup(layerA), NxCollisionGroup(layerB));
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    NxShape* shapeA = a.GetShape();
    NxShape* shapeB = b.GetShape();
    if (shapeA == nullptr || shapeB == nullptr || gPhysicsScene == nullptr)
    {
        ErrorString("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
        return;
    }
    gPhysicsScene->setShapePairFlags(*shapeA, *shapeB, ignore ? NX_IGNORE_PAIR : 0);
}

// --- Settings ------------------------------------------------------------------------------------
// Without an SDK the SDK-held settings read as 0 (the penetration value as 1) and setters do nothing.

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    m_Gravity = gravity;
    if (gPhysicsScene != nullptr)
        gPhysicsScene->setGravity(ToNxVec3(gravity));
}

float PhysicsManager::GetBounceThreshold() const
{
    return -GetSDKParameter(NX_BOUNCE_THRESHOLD, -0.0f);
}

void PhysicsManager::SetBounceThreshold(float value)
{
    SetSDKParameter(NX_BOUNCE_THRESHOLD, -value);
}

float PhysicsManager::GetSleepVelocity() const
{
    return std::sqrt(GetSDKParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.0f));
}

void PhysicsManager::SetSleepVelocity(float value)
{
    SetSDKParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, value * value);
}

float PhysicsManager::GetSleepAngularVelocity() const
{
    return std::sqrt(GetSDKParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.0f));
}

void PhysicsManager::SetSleepAngularVelocity(float value)
{
    SetSDKParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, value * value);
}

float PhysicsManager::GetMaxAngularVelocity() const
{
    return GetSDKParameter(NX_MAX_ANGULAR_VELOCITY, 0.0f);
}

void PhysicsManager::SetMaxAngularVelocity(float value)
{
    SetSDKParameter(NX_MAX_ANGULAR_VELOCITY, value);
}

float PhysicsManager::GetMinPenetrationForPenalty() const
{
    return GetSDKParameter(NX_SKIN_WIDTH, kSkinWidthWithoutSDK);
}

void PhysicsManager::SetMinPenetrationForPenalty(float value)
{
    SetSDKParameter(NX_SKIN_WIDTH, value);
}

void PhysicsManager::SetSolverIterationCount(int count)
{
    if (gPhysicsSDK == nullptr)
        return;
    m_SolverIterationCount = std::clamp(count, 1, 100);
}

// --- Serialization -------------------------------------------------------------------------------
// The five float settings live in the SDK: each is pushed as soon as it is read and read back
// from the SDK for writing.

template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Gravity, "m_Gravity", 0x800);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", 0x800);

    float bounceThreshold = GetBounceThreshold();
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    if (transfer.IsReading())
        SetBounceThreshold(bounceThreshold);

    float sleepVelocity = GetSleepVelocity();
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    if (transfer.IsReading())
        SetSleepVelocity(sleepVelocity);

    float sleepAngularVelocity = GetSleepAngularVelocity();
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    if (transfer.IsReading())
        SetSleepAngularVelocity(sleepAngularVelocity);

    float maxAngularVelocity = GetMaxAngularVelocity();
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    if (transfer.IsReading())
        SetMaxAngularVelocity(maxAngularVelocity);

    float minPenetration = GetMinPenetrationForPenalty();
    transfer.Transfer(minPenetration, "m_MinPenetrationForPenalty");
    if (transfer.IsReading())
        SetMinPenetrationForPenalty(minPenetration);

    int32_t solverIterationCount = m_SolverIterationCount;
    transfer.TransferWithTypeString(solverIterationCount, "m_SolverIterationCount", "int");
    if (transfer.IsReading())
        SetSolverIterationCount(solverIterationCount);

    transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kHiddenFieldFlag);
}
