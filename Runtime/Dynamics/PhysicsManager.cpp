/*
 * Owns the physics SDK with its main and inactive scenes and applies the engine's physics settings
 * to them. InitializePhysics has to succeed first; without a main scene the queries find nothing.
 * During a step the SDK's callbacks append trigger, contact and broken-joint records to the
 * manager's lists; FixedUpdate then writes the simulated poses to the transforms and turns the
 * records into messages. BeforeFixedSteps and AfterFixedSteps switch interpolated bodies between
 * simulated and displayed poses. ReleaseWorld replaces an empty main scene with a fresh one and
 * carries the materials over.
 */
#include "Runtime/Dynamics/PhysicsManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Platform/PhysicsSDK/NxCooking.h"
#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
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
        // Continuing lets the simulation go on after a failed SDK assertion, which then shows up
        // in the log alone.
        return NX_AR_CONTINUE;
    }
    void print(const char* message) override
    {
        DebugStringToFile(message != nullptr ? message : "", 0, "", 0, kLogModeLog);
    }
};

PhysicsAllocator gAllocator;
PhysicsOutputStream gOutputStream;

InstanceID IDOf(const Object* object)
{
    // ID 0 stands for no object, and FindLive answers null for it.
    return object != nullptr ? object->GetInstanceID() : InstanceID(0);
}

// The reports of the main scene append to the records of the manager that installed them.
class TriggerReport : public NxUserTriggerReport
{
public:
    // Instance IDs are recorded instead of pointers because the messages go out after the step,
    // when an earlier handler may already have destroyed one of the colliders.
    void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) override
    {
        if (records != nullptr)
            records->push_back({uint32_t(status), IDOf(ColliderOfShape(&triggerShape)), IDOf(ColliderOfShape(&otherShape))});
    }
    std::vector<TriggerRecord>* records = nullptr;
};

class ContactReport : public NxUserContactReport
{
public:
    void onContactNotify(NxContactPair& pair, NxU32 events) override
    {
        if (records == nullptr)
            return;
        ContactRecord record;
        record.events = events;
        record.side = 0;
        InstanceID bodies[2], colliders[2];
        Vector3f velocities[2];
        for (int i = 0; i < 2; ++i)
        {
            NxActor* actor = pair.actors[i];
            bodies[i] = actor != nullptr ? IDOf(static_cast<Rigidbody*>(actor->userData)) : 0;
            // An actor with several shapes is represented by its first one; the colliders that
            // touched are found in the points below.
            colliders[i] = actor != nullptr && actor->getNbShapes() > 0 ? IDOf(ColliderOfShape(actor->getShapes()[0])) : 0;
            // A missing or non-dynamic actor counts as standing still. A body moving at (3, 0, 0)
            // against a wall therefore gives a relative velocity of (3, 0, 0) when it is actor 0
            // and (-3, 0, 0) when it is actor 1.
            velocities[i] = actor != nullptr && actor->isDynamic() ? ToVector3f(actor->getLinearVelocity())
                                                                  : Vector3f(0.0f, 0.0f, 0.0f);
        }
        record.body0 = bodies[0];
        record.body1 = bodies[1];
        record.collider0 = colliders[0];
        record.collider1 = colliders[1];
        record.sumNormalForce = ToVector3f(pair.sumNormalForce);
        record.sumFrictionForce = ToVector3f(pair.sumFrictionForce);
        record.relativeVelocity = velocities[0] - velocities[1];
        for (NxU32 i = 0; i < pair.numPoints; ++i)
        {
            const NxContactPoint& point = pair.points[i];
            record.points.push_back({IDOf(ColliderOfShape(point.shapes[0])), IDOf(ColliderOfShape(point.shapes[1])),
                                     ToVector3f(point.point), ToVector3f(point.normal)});
        }
        records->push_back(std::move(record));
    }
    std::vector<ContactRecord>* records = nullptr;
};

// Broken joints: the record names the component, which forgets its joint because the answer
// true lets the SDK release it.
class PhysicsNotify : public NxUserNotify
{
public:
    bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) override
    {
        if (Joint* joint = static_cast<Joint*>(brokenJoint.userData))
        {
            if (records != nullptr)
                records->push_back({breakingImpulse, joint->GetInstanceID()});
            // Runs even when no manager is recording, since the SDK releases the joint after the
            // answer true and the component would be left with a dangling pointer.
            joint->ForgetBrokenJoint();
        }
        return true;
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}
    std::vector<JointBreakRecord>* records = nullptr;
};

TriggerReport gTriggerReport;
ContactReport gContactReport;
PhysicsNotify gPhysicsNotify;

// Turns a recorded ID back into an object, or into null when the ID is 0, the object is gone or it
// is not a T. The class check is what makes the static cast valid.
template<class T>
T* FindLive(InstanceID id)
{
    if (id == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(id);
    return object != nullptr && object->IsDerivedFrom(T::kClassID) ? static_cast<T*>(object) : nullptr;
}
// A null SDK pointer is the sign that physics is not available; there is no separate flag, so the
// pointer must be cleared whenever the SDK is released.
NxPhysicsSDK* gPhysicsSDK = nullptr;
NxScene* gPhysicsScene = nullptr;
NxScene* gInactivePhysicsScene = nullptr;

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
    // A layer is used both as an index into the matrix and as a shift count, so a value outside
    // the range must not get past this test.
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
        // The description has to be saved before the release ends the SDK material's life. An
        // object without an SDK material is described from its fields, so a rebuild can still try
        // to create one for it.
        if (NxMaterial* sdkMaterial = material->GetNxMaterial())
        {
            sdkMaterial->saveToDesc(desc);
            if (gPhysicsScene != nullptr)
                gPhysicsScene->releaseMaterial(*sdkMaterial);
        }
        else
            material->BuildDescription(desc);
        // With the reference cleared, the destructor of the PhysicMaterial has nothing left to
        // release once the scene is gone.
        material->SetNxMaterial(nullptr, -1);
        saved.emplace_back(material, desc);
    }
    return saved;
}
}

NxSceneDesc MakePhysicsSceneDescription()
{
    NxSceneDesc desc;
    // simulate runs on the calling thread: no separate simulation thread.
    desc.flags = NX_SF_DISABLE_SCENE_MUTEX;
    return desc;
}

Collider* ColliderOfShape(const NxShape* shape)
{
    // The cast is unchecked: a shape's userData must hold a Collider pointer or null.
    return shape != nullptr ? static_cast<Collider*>(shape->userData) : nullptr;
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
    // Dereferences without a test, so the manager must exist; code that can run without one uses
    // GetPhysicsManagerPtr.
    return *GetPhysicsManagerPtr();
}

// --- SDK and scenes ------------------------------------------------------------------------------

void PhysicsManager::InitializePhysics()
{
    // Registered before the SDK is created, so data with the old spelling is understood even when
    // physics fails to start.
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
        // Failing to start cooking counts as having no physics at all: the SDK is given back and
        // its pointer cleared, which leaves the null tests elsewhere a single failure state to
        // handle.
        gPhysicsSDK->release();
        gPhysicsSDK = nullptr;
        return;
    }
    gPhysicsSDK->setParameter(NX_IMPROVED_SPRING_SOLVER, 0.0f);
    CreateScene();
    CharacterController::CreateControllerManager();
}

void PhysicsManager::CleanupPhysics()
{
    // The teardown runs from the inside out: what lives in the scenes goes first, then the scenes,
    // then cooking, and the SDK last. A second call stops here because the pointer is already
    // null.
    if (gPhysicsSDK == nullptr)
        return;
    CharacterController::ReleaseControllerManager();
    // Cloth components must not keep cloths of the scenes released here.
    ReleaseAllClothObjects();
    ReleaseClothScenes(false);
    // Materials lose their SDK material with the scene.
    DetachPhysicMaterials();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->m_CachedDefaultMaterial = nullptr;
    if (gPhysicsScene != nullptr)
        gPhysicsSDK->releaseScene(*gPhysicsScene);
    if (gInactivePhysicsScene != nullptr)
        gPhysicsSDK->releaseScene(*gInactivePhysicsScene);
    // Clearing the pointers tells code that runs later, such as the destructor of a
    // PhysicMaterial, that there is no scene to call into.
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
    const NxSceneDesc desc = MakePhysicsSceneDescription();
    // The inactive scene is made once and survives ReleaseWorld, which replaces only the main
    // scene.
    if (gInactivePhysicsScene == nullptr)
        gInactivePhysicsScene = gPhysicsSDK->createScene(desc);

    gPhysicsScene = gPhysicsSDK->createScene(desc);
    if (gPhysicsScene == nullptr)
        return;
    gPhysicsScene->setGravity(ToNxVec3(kDefaultGravity));
    // Variable timing makes a simulate call one step of the length passed in, instead of cutting
    // it into fixed substeps.
    gPhysicsScene->setTiming(1.0f, 8, NX_TIMESTEP_VARIABLE);
    ResizeClothSceneSlots();

    // Actor group 0 asks for no contact report, 1 for start and end of touch, 2 also for every
    // touching step.
    const NxU32 groupFlags[3] = {0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH,
                                 NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH};
    // The flags of both groups are joined, so the more demanding one wins: groups 0 and 1 report
    // start and end, groups 1 and 2 report touching steps as well, and two actors of group 0
    // report nothing.
    for (NxActorGroup i = 0; i < 3; i++)
        for (NxActorGroup j = 0; j < 3; j++)
            gPhysicsScene->setActorGroupPairFlags(i, j, groupFlags[i] | groupFlags[j]);

    // Overwritten by the layer matrix at the next after-load step.
    gPhysicsScene->setGroupCollisionFlag(3, 3, false);

    // These two are created right after the scene, before a PhysicMaterial can add its own, so
    // their indices do not depend on the content.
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
        // Done once before any data is loaded, so material 0 is set up even for a manager that is
        // never loaded; AfterLoad repeats it with the loaded reference.
        ApplyDefaultMaterial();
        InstallReports();
    }
}

PhysicsManager::~PhysicsManager()
{
    ReleaseReports();
}

void PhysicsManager::InstallReports()
{
    // The report objects are shared by the whole program, so the newest manager takes them over.
    // They point at the member vectors themselves, which is why the senders swap the contents out
    // and leave the vectors in place.
    gTriggerReport.records = &m_TriggerRecords;
    gContactReport.records = &m_ContactRecords;
    gPhysicsNotify.records = &m_JointBreakRecords;
    if (gPhysicsScene != nullptr)
    {
        gPhysicsScene->setUserTriggerReport(&gTriggerReport);
        gPhysicsScene->setUserContactReport(&gContactReport);
        gPhysicsScene->setUserNotify(&gPhysicsNotify);
    }
}

void PhysicsManager::ReleaseReports()
{
    // Only the reports of this manager: another one may have installed its own since.
    if (gTriggerReport.records == &m_TriggerRecords)
        gTriggerReport.records = nullptr;
    if (gContactReport.records == &m_ContactRecords)
        gContactReport.records = nullptr;
    if (gPhysicsNotify.records == &m_JointBreakRecords)
        gPhysicsNotify.records = nullptr;
}

void PhysicsManager::ResizeLayerCollisionMatrix()
{
    // Words already present are kept and longer data is cut. Added words have all bits set, so a
    // layer without stored data collides with everything.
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
    // CreateScene starts each main scene with the default gravity, so the manager's own value has
    // to be pushed here, both after loading and after ReleaseWorld has built a new scene.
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
    // Only pairs with j >= i are read: for layers 3 and 5, bit 5 of word 3 decides and bit 3 of
    // word 5 is not looked at. Code that edits the matrix should change both bits, as
    // IgnoreLayerCollision does.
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
        // Does nothing while the material has no SDK material. Its UpdateSDKMaterial makes the
        // copy later, because the material recognizes itself as the default by its instance ID.
        material->CopyToDefaultMaterial();
        return;
    }
    // Without a default material, material 0 gets friction 0.6, not the 0.4 that a new
    // PhysicMaterial starts with.
    if (NxMaterial* defaultMaterial = gPhysicsScene->getMaterialFromIndex(0))
        defaultMaterial->loadFromDesc(MakeBuiltinMaterialDescription(0.6f, 0));
}

void PhysicsManager::ReleaseWorld()
{
    if (gPhysicsSDK == nullptr || gPhysicsScene == nullptr)
        return;
    // A scene that still holds an actor, static shape, joint or cloth is kept, because releasing
    // it would destroy SDK objects that components may still point to.
    if (gPhysicsScene->getNbActors() != 0 || gPhysicsScene->getNbStaticShapes() != 0 ||
        gPhysicsScene->getNbJoints() != 0 || gPhysicsScene->getNbCloths() != 0)
        return;

    // Must run while the old scene exists, since the descriptions are read from its materials. The
    // list is later used to recreate them in the new scene.
    std::vector<std::pair<PhysicMaterial*, NxMaterialDesc>> materials = DetachPhysicMaterials();
    gPhysicsScene->setUserTriggerReport(nullptr);
    gPhysicsScene->setUserContactReport(nullptr);
    gPhysicsScene->setUserNotify(nullptr);
    // A cloth scene still in use belongs to a cloth that outlived the level; it keeps its scene.
    ReleaseClothScenes(true);
    gPhysicsSDK->releaseScene(*gPhysicsScene);
    gPhysicsScene = nullptr;
    CreateScene();
    if (gPhysicsScene == nullptr)
        return;
    // A new scene has no report objects, so they are installed again before it can take a step.
    InstallReports();

    // The old indices belonged to the released scene, so each material gets a new one. When
    // creation fails the index is -1 and AfterLoad tries again from the fields; otherwise
    // AfterLoad reloads the fields into the new SDK material.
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
        // Both parameters are held by the SDK and not by the scene, so once set they also apply to
        // later scenes. Older content leaves them as they are.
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
    // The matrix below is updated even when there is no scene, so the choice is not lost and takes
    // effect when the matrix is next applied.
    if (gPhysicsScene != nullptr)
        gPhysicsScene->setGroupCollisionFlag(NxCollisionGroup(layerA), NxCollisionGroup(layerB), !ignore);
    ResizeLayerCollisionMatrix();
    // Both words are changed to keep the matrix symmetric: ignoring layers 3 and 5 clears bit 5 of
    // word 3 and bit 3 of word 5. With equal layers both lines touch the same bit.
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
    // The scene is asked, not the stored matrix, so without a scene no pair counts as ignored,
    // whatever the matrix says.
    if (gPhysicsScene == nullptr)
        return false;
    return !gPhysicsScene->getGroupCollisionFlag(NxCollisionGroup(layerA), NxCollisionGroup(layerB));
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    NxShape* shapeA = a.GetShape();
    NxShape* shapeB = b.GetShape();
    // The SDK keeps this flag for a pair of shapes, not of colliders, so both shapes must exist. A
    // collider that later gets a new shape needs the call again.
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
    // Stored even without a scene; AfterLoad pushes the value once there is one.
    m_Gravity = gravity;
    if (gPhysicsScene != nullptr)
        gPhysicsScene->setGravity(ToNxVec3(gravity));
}

float PhysicsManager::GetBounceThreshold() const
{
    // The SDK holds the threshold as a negative number: 2 is stored as -2 and read back as 2. The
    // fallback is -0.0 so that the negation gives plain 0.
    return -GetSDKParameter(NX_BOUNCE_THRESHOLD, -0.0f);
}

void PhysicsManager::SetBounceThreshold(float value)
{
    SetSDKParameter(NX_BOUNCE_THRESHOLD, -value);
}

float PhysicsManager::GetSleepVelocity() const
{
    // The SDK holds the square of the speed: 0.15 is stored as 0.0225, and the root gives 0.15
    // back. A negative value passed to the setter therefore reads back positive.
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
    // A count of 0 becomes 1 and 250 becomes 100. Loading goes through this setter too, so stored
    // values are held to the same range.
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

    // The local starts with the SDK's present value, which is what gets written. Only when reading
    // does it go back through the setter, which restores the sign or the square that the SDK
    // expects; the settings below follow the same pattern.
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
    // Pads the stream after the bool, so that the array that follows starts on an aligned
    // position.
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kHiddenFieldFlag);
}

// --- The fixed step ------------------------------------------------------------------------------

void PhysicsManager::AddBodyByDepth(int depth, ListNode& node)
{
    // Depth -1 goes to list 0 and depth 70 to list 63. Bodies at depth 63 and beyond share the
    // last list, where insertion order decides instead of nesting, so a child there can be written
    // before its parent.
    int index = std::min(std::max(depth, 0), 63);
    if (index == 63)
    {
        ErrorString("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        index = 63;
    }
    m_DepthLists[index].PushBack(node);
}

void PhysicsManager::FixedUpdate()
{
    if (gPhysicsSDK == nullptr || gPhysicsScene == nullptr)
        return;
    TimeManager& time = GetTimeManager();

    // The pose before the step is the starting point for InterpolateBodies, so it must be taken
    // before simulate. When several fixed steps run in a row, the pose before the last one
    // remains. Clearing skip lets the body be interpolated again.
    for (RigidbodyInterpolation* record : m_InterpolatedBodies)
    {
        record->skip = 0;
        NxActor* actor = record->body->GetActor();
        if (record->body->GetInterpolation() == kRigidbodyInterpolate && actor != nullptr)
        {
            record->previousPosition = ToVector3f(actor->getGlobalPosition());
            NxQuat q = actor->getGlobalOrientationQuat();
            record->previousRotation = Quaternionf(q.x, q.y, q.z, q.w);
        }
    }

    // simulate only starts the step; fetchResults with true waits until it is finished, and the
    // new poses and reports may be used only after that.
    gPhysicsScene->simulate(time.GetFixedDeltaTime());
    gPhysicsScene->flushStream();
    gPhysicsScene->fetchResults(NX_RIGID_BODY_FINISHED, true);

    // Parents first, so that a child body written later keeps its own pose.
    SetColliderTransformMessagesEnabled(false);
    for (IntrusiveList<Rigidbody>& list : m_DepthLists)
    {
        for (Rigidbody* body : list)
        {
            NxActor* actor = body->GetActor();
            // A sleeping body has not moved and needs no write. A body with the kinematic move
            // mark also keeps its transform as it is.
            if (actor == nullptr || actor->isSleeping() || body->GetKinematicMoveMark())
                continue;
            GameObject* gameObject = body->GetGameObjectPtr();
            Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
            if (transform == nullptr)
                continue;
            const NxQuat q = actor->getGlobalOrientationQuat();
            transform->SetPositionAndRotation(ToVector3f(actor->getGlobalPosition()), Quaternionf(q.x, q.y, q.z, q.w));
        }
    }
    // Pairs with the switch-off before the loops; a return added in between would leave the
    // messages disabled.
    SetColliderTransformMessagesEnabled(true);

    // Until the end of the step nothing may be destroyed at once, so records stay meaningful.
    SetImmediateDestructionForbidden(true);
    // Sent after the transforms are written, so handlers see the poses of this step and not those
    // of the one before.
    SendTriggerMessages();
    SendContactMessages();
    SendJointBreakMessages();
    SetImmediateDestructionForbidden(false);
}

void PhysicsManager::SendJointBreakMessages()
{
    std::vector<JointBreakRecord> records;
    records.swap(m_JointBreakRecords);
    for (const JointBreakRecord& record : records)
    {
        Joint* joint = FindLive<Joint>(record.joint);
        if (joint == nullptr)
            continue;
        // An inactive joint gets no message but is still removed below, since its SDK joint no
        // longer exists.
        if (joint->IsActive())
            joint->GetGameObject().SendMessageToComponents(kOnJointBreak, MessagePayload::FromFloat(record.impulse));
        // The handler may have destroyed the joint or its game object.
        joint = FindLive<Joint>(record.joint);
        if (joint == nullptr || joint->GetGameObjectPtr() == nullptr)
            continue;
        // FixedUpdate forbids immediate destruction while messages are sent, so the ban is lifted
        // for this one call and put back for the handlers that follow.
        SetImmediateDestructionForbidden(false);
        DestroyObjectImmediately(joint);
        SetImmediateDestructionForbidden(true);
    }
    records.clear();
    // Hands the emptied vector back so that its capacity serves the next step. If a handler caused
    // new records, the member list is left alone, because those still have to be sent; the other
    // two senders do the same.
    if (m_JointBreakRecords.empty())
        m_JointBreakRecords.swap(records);
}

void PhysicsManager::SendTriggerMessages()
{
    // A handler may run a query or a zero-time step; the records being sent are set aside.
    std::vector<TriggerRecord> records;
    records.swap(m_TriggerRecords);
    for (const TriggerRecord& record : records)
    {
        // A kind that is neither enter nor leave is sent as stay.
        const MessageIdentifier& message = record.kind == NX_TRIGGER_ON_ENTER   ? kOnTriggerEnter
                                           : record.kind == NX_TRIGGER_ON_LEAVE ? kOnTriggerExit
                                                                                : kOnTriggerStay;
        // Colliders are looked up again for each send: a handler may have destroyed one since.
        Collider* trigger = FindLive<Collider>(record.triggerCollider);
        Collider* other = FindLive<Collider>(record.otherCollider);
        if (trigger == nullptr || other == nullptr)
            continue;
        trigger->SendMessageToGameObject(message, MessagePayload::FromObject(ClassID::Collider, other));
        trigger = FindLive<Collider>(record.triggerCollider);
        other = FindLive<Collider>(record.otherCollider);
        if (trigger == nullptr || other == nullptr)
            continue;
        // The other side is told through its rigidbody when it has one, so the message reaches the
        // body's game object even if the collider sits on a different one.
        Component* receiver = other->GetAttachedRigidbody();
        if (receiver == nullptr)
            receiver = other;
        receiver->SendMessageToGameObject(message, MessagePayload::FromObject(ClassID::Collider, trigger));
    }
    records.clear();
    if (m_TriggerRecords.empty())
        m_TriggerRecords.swap(records);
}

void PhysicsManager::SendContactMessages()
{
    std::vector<ContactRecord> records;
    records.swap(m_ContactRecords);
    // The order of this table is the order of sending: a record with both the start and the touch
    // bit gives enter to both sides first, then stay to both sides.
    const struct
    {
        uint32_t bit;
        const MessageIdentifier* message;
    } kinds[3] = {{NX_NOTIFY_ON_START_TOUCH, &kOnCollisionEnter},
                  {NX_NOTIFY_ON_END_TOUCH, &kOnCollisionExit},
                  {NX_NOTIFY_ON_TOUCH, &kOnCollisionStay}};
    for (ContactRecord& record : records)
    {
        for (const auto& kind : kinds)
        {
            if ((record.events & kind.bit) == 0)
                continue;
            for (uint8_t side = 0; side < 2; ++side)
            {
                // The rigidbody is preferred, and the collider stands in when there is no live
                // body. The lookup is repeated for each send because the previous handler may have
                // destroyed the receiver.
                Component* receiver = FindLive<Rigidbody>(side == 0 ? record.body0 : record.body1);
                if (receiver == nullptr)
                    receiver = FindLive<Collider>(side == 0 ? record.collider0 : record.collider1);
                if (receiver == nullptr)
                    continue;
                // One record serves both receivers and the payload points straight at it, so side
                // has to be set before each send. The record dies with this function's list, so a
                // handler must not keep the pointer.
                record.side = side;
                receiver->SendMessageToGameObject(*kind.message,
                                                  MessagePayload::FromRecord(MessageIdentifier::kCollisionParameter, &record));
            }
        }
    }
    records.clear();
    if (m_ContactRecords.empty())
        m_ContactRecords.swap(records);
}

void PhysicsManager::BeforeFixedSteps()
{
    // Replaces the interpolated or extrapolated pose with the simulated one, so that the fixed
    // steps start from where the actor really is.
    for (RigidbodyInterpolation* record : m_InterpolatedBodies)
    {
        NxActor* actor = record->body->GetActor();
        GameObject* gameObject = record->body->GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
        if (actor == nullptr || actor->isSleeping() || transform == nullptr)
            continue;
        const NxQuat q = actor->getGlobalOrientationQuat();
        transform->SetPositionAndRotationSilently(ToVector3f(actor->getGlobalPosition()), Quaternionf(q.x, q.y, q.z, q.w));
        transform->InvalidateTransformCache();
    }
}

void PhysicsManager::AfterFixedSteps()
{
    if (m_InterpolatedBodies.IsEmpty())
        return;
    TimeManager& time = GetTimeManager();
    // With a current time of 0.05, a fixed time of 0.04 and a fixed step of 0.02, dt is 0.01 and
    // bodies are blended at t = 0.5.
    InterpolateBodies(float(time.GetCurTime() - time.GetFixedTime()), time.GetFixedDeltaTime());
}

void PhysicsManager::InterpolateBodies(float dt, float fixedDelta)
{
    SetColliderTransformMessagesEnabled(false);
    // The limit keeps interpolation from running past the simulated pose, and a step length of 0
    // gives 1, which is that pose itself. Extrapolation further down uses dt without this limit.
    const float t = fixedDelta > 0 ? std::clamp(dt / fixedDelta, 0.0f, 1.0f) : 1.0f;
    for (RigidbodyInterpolation* record : m_InterpolatedBodies)
    {
        Rigidbody& body = *record->body;
        NxActor* actor = body.GetActor();
        GameObject* gameObject = body.GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
        if (record->skip != 0 || actor == nullptr || actor->isSleeping() || transform == nullptr)
            continue;
        const Vector3f position = ToVector3f(actor->getGlobalPosition());
        const NxQuat q = actor->getGlobalOrientationQuat();
        const Quaternionf rotation(q.x, q.y, q.z, q.w);
        if (body.GetInterpolation() == kRigidbodyInterpolate)
        {
            // Blends from the pose before the last step to its result, so the body is shown up to
            // one fixed step late but never at a place the simulation did not lead to.
            transform->SetPositionAndRotation(Lerp(record->previousPosition, position, t),
                                              Slerp(record->previousRotation, rotation, t));
        }
        else if (body.GetInterpolation() == kRigidbodyExtrapolate)
        {
            const Vector3f omega = ToVector3f(actor->getAngularVelocity());
            const float length = Magnitude(omega);
            Quaternionf turn(0.0f, 0.0f, 0.0f, 1.0f);
            // Near zero speed the turn stays the identity, because the axis cannot be found by
            // dividing by the length.
            if (length > 0.00001f)
            {
                // Builds a quaternion from the half angle; dividing by length here also normalizes
                // omega. For omega (0, 2, 0) and dt 0.01 the half angle is 0.01 and s about 0.005,
                // so the turn is about (0, 0.01, 0, 0.99995).
                const float s = std::sin(length * dt * 0.5f) / length;
                turn = QuaternionNormalizeSafe(Quaternionf(omega.x * s, omega.y * s, omega.z * s, std::cos(length * dt * 0.5f)));
            }
            // The turn stands on the left because the angular velocity is in world space: the
            // simulated rotation applies first, then the extra turn about the world axis.
            transform->SetPositionAndRotation(position + ToVector3f(actor->getLinearVelocity()) * dt,
                                              QuaternionMultiply(turn, rotation));
        }
    }
    SetColliderTransformMessagesEnabled(true);
}

void PhysicsManager::ZeroTimeStep()
{
    // The records wait for the next fixed step.
    if (gPhysicsScene == nullptr)
        return;
    gPhysicsScene->simulate(0.0f);
    gPhysicsScene->flushStream();
    gPhysicsScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
}

// --- Queries -------------------------------------------------------------------------------------

namespace
{
constexpr float kInfiniteRay = 3.4028235e38f;
constexpr float kManagerInfiniteSweep = 1000000.0f;

float RayLength(float distance)
{
    // Infinity is replaced by the largest finite float; other distances pass unchanged.
    return distance == std::numeric_limits<float>::infinity() ? kInfiniteRay : distance;
}

float SweepLength(float distance)
{
    // A sweep multiplies its direction by this length, and infinity times a zero component would
    // be NaN, so an endless sweep is cut to 1000000 units.
    return distance == std::numeric_limits<float>::infinity() ? kManagerInfiniteSweep : distance;
}

NxRay ToNxRay(const Ray& ray)
{
    return NxRay(ToNxVec3(ray.GetOrigin()), ToNxVec3(ray.GetDirection()));
}

RaycastHit FromRayHit(const NxRaycastHit& sdkHit)
{
    RaycastHit hit;
    hit.point = ToVector3f(sdkHit.worldImpact);
    hit.normal = ToVector3f(sdkHit.worldNormal);
    hit.faceID = sdkHit.faceID;
    hit.distance = sdkHit.distance;
    hit.u = sdkHit.u;
    hit.v = sdkHit.v;
    hit.collider = ColliderOfShape(sdkHit.shape);
    return hit;
}

class RaycastAllReport : public NxUserRaycastReport
{
public:
    explicit RaycastAllReport(std::vector<RaycastHit>& hits) : m_Hits(hits) {}
    bool onHit(const NxRaycastHit& hit) override
    {
        m_Hits.push_back(FromRayHit(hit));
        // True asks the SDK for the next hit; false would end the query after this one.
        return true;
    }

private:
    std::vector<RaycastHit>& m_Hits;
};

// Each list is reused by its method, so a reference returned by RaycastAll or CapsuleCastAll holds
// its hits only until the same method is called again. A caller that needs them longer must copy
// them.
std::vector<RaycastHit> gRaycastAllHits;
std::vector<RaycastHit> gCapsuleCastAllHits;
}

RaycastHit RaycastHitFromSweep(const NxSweepQueryHit& sweep, float distance)
{
    RaycastHit hit;
    hit.point = ToVector3f(sweep.point);
    hit.normal = ToVector3f(sweep.normal);
    hit.faceID = sweep.faceID;
    // t is the covered fraction of the sweep: 0.25 of a length of 8 gives 2. The length must be
    // the one the sweep was made with, and the result is a world distance only when the direction
    // had length 1.
    hit.distance = sweep.t * distance;
    hit.u = hit.v = 0.0f;
    hit.collider = ColliderOfShape(sweep.hitShape);
    return hit;
}

bool PhysicsManager::Raycast(const Ray& ray, float distance, RaycastHit& hit, int layerMask)
{
    if (gPhysicsScene == nullptr)
        return false;
    NxRaycastHit sdkHit;
    if (gPhysicsScene->raycastClosestShape(ToNxRay(ray), NX_ALL_SHAPES, sdkHit, NxU32(layerMask), RayLength(distance)) ==
        nullptr)
        return false;
    // Written on success only, so a miss leaves the caller's hit as it was.
    hit = FromRayHit(sdkHit);
    return true;
}

bool PhysicsManager::RaycastTest(const Ray& ray, float distance, int layerMask)
{
    // Any hit is enough here, so the SDK can stop at the first one it finds instead of searching
    // for the closest.
    return gPhysicsScene != nullptr &&
           gPhysicsScene->raycastAnyShape(ToNxRay(ray), NX_ALL_SHAPES, NxU32(layerMask), RayLength(distance));
}

const std::vector<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float distance, int layerMask)
{
    gRaycastAllHits.clear();
    if (gPhysicsScene != nullptr)
    {
        RaycastAllReport report(gRaycastAllHits);
        gPhysicsScene->raycastAllShapes(ToNxRay(ray), report, NX_ALL_SHAPES, NxU32(layerMask), RayLength(distance));
    }
    return gRaycastAllHits;
}

bool PhysicsManager::CapsuleCast(const Vector3f& point1, const Vector3f& point2, float radius, const Vector3f& direction,
                                 RaycastHit& hit, float distance, int layerMask)
{
    if (gPhysicsScene == nullptr)
        return false;
    const float length = SweepLength(distance);
    NxSweepQueryHit sweep;
    // Without the all-hits flag the SDK reports the closest hit, so room for a single result is
    // enough.
    if (gPhysicsScene->linearCapsuleSweep(NxCapsule(ToNxVec3(point1), ToNxVec3(point2), radius),
                                          ToNxVec3(direction * length), NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1,
                                          &sweep, nullptr, NxU32(layerMask)) == 0)
        return false;
    hit = RaycastHitFromSweep(sweep, length);
    return true;
}

const std::vector<RaycastHit>& PhysicsManager::CapsuleCastAll(const Vector3f& point1, const Vector3f& point2,
                                                              float radius, const Vector3f& direction, float distance,
                                                              int layerMask)
{
    gCapsuleCastAllHits.clear();
    if (gPhysicsScene == nullptr)
        return gCapsuleCastAllHits;
    const float length = SweepLength(distance);
    // The buffer limits the result to 128 hits. They are passed on in the SDK's order, without
    // sorting by distance.
    NxSweepQueryHit sweeps[128];
    const NxU32 count = gPhysicsScene->linearCapsuleSweep(
        NxCapsule(ToNxVec3(point1), ToNxVec3(point2), radius), ToNxVec3(direction * length),
        NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr, 128, sweeps, nullptr, NxU32(layerMask));
    for (NxU32 i = 0; i < count; ++i)
        gCapsuleCastAllHits.push_back(RaycastHitFromSweep(sweeps[i], length));
    return gCapsuleCastAllHits;
}

const std::vector<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& centre, float radius, int layerMask)
{
    // The list belongs to the manager and is cleared by each call, so a second query, for example
    // from a handler run while the first result is being walked, changes that result.
    m_OverlapResults.clear();
    if (gPhysicsScene == nullptr)
        return m_OverlapResults;
    // Candidates come by their bounds; each shape's own test decides.
    class Report : public NxUserEntityReport<NxShape*>
    {
    public:
        Report(const NxSphere& sphere, std::vector<Collider*>& results) : m_Sphere(sphere), m_Results(results) {}
        bool onEvent(NxU32 count, NxShape** shapes) override
        {
            for (NxU32 i = 0; i < count; ++i)
                if (shapes[i]->checkOverlapSphere(m_Sphere))
                    m_Results.push_back(ColliderOfShape(shapes[i]));
            return true;
        }

    private:
        NxSphere m_Sphere;
        std::vector<Collider*>& m_Results;
    };
    const NxSphere sphere(ToNxVec3(centre), radius);
    Report report(sphere, m_OverlapResults);
    // With no buffer of its own to fill, the SDK hands the candidates to the report, possibly in
    // several batches, and onEvent answers true to receive the next one. The sphere is passed
    // twice: here for the bounds and in the report for the exact test.
    gPhysicsScene->overlapSphereShapes(sphere, NX_ALL_SHAPES, 0, nullptr, &report, NxU32(layerMask));
    return m_OverlapResults;
}

bool PhysicsManager::CheckSphere(const Vector3f& centre, float radius, int layerMask)
{
    return gPhysicsScene != nullptr &&
           gPhysicsScene->checkOverlapSphere(NxSphere(ToNxVec3(centre), radius), NX_ALL_SHAPES, NxU32(layerMask));
}

bool PhysicsManager::CheckCapsule(const Vector3f& point1, const Vector3f& point2, float radius, int layerMask)
{
    return gPhysicsScene != nullptr &&
           gPhysicsScene->checkOverlapCapsule(NxCapsule(ToNxVec3(point1), ToNxVec3(point2), radius), NX_ALL_SHAPES,
                                              NxU32(layerMask));
}

void PhysicsManager::AfterBehaviourUpdate()
{
    CharacterController::SyncAllTransforms();
}
