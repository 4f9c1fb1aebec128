// The unused-asset collection: what counts as reached (scene game objects with their components,
// objects flagged to stay, manager slots, persistent game objects only when reached, live managed
// wrappers), what is deleted, and the log line that counts it.

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
#define GC_TEST_CLASS(Name, BaseClass, ID)                                                              \
public:                                                                                                 \
    typedef BaseClass Super;                                                                            \
    static constexpr int kClassID = ID;                                                                 \
    static constexpr bool kIsAbstract = false;                                                          \
    static const char* GetClassStringStatic() { return #Name; }                                         \
    int GetClassID() const override { return kClassID; }                                                \
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<Name>(label, mode); } \
    Name(MemoryLabel& label, CreationMode mode) : BaseClass(label, mode) {}                             \
    DECLARE_OBJECT_SERIALIZE()                                                                          \
public:                                                                                                 \
    PPtr<Object> first;                                                                                 \
    PPtr<Object> second;

// Class 35: an asset with two references.
class GCTestAsset : public NamedObject
{
    GC_TEST_CLASS(GCTestAsset, NamedObject, 35)
};

// Class 36: a large data asset (like a texture): kept when reached, its references never followed.
class GCTestTexture : public NamedObject
{
    GC_TEST_CLASS(GCTestTexture, NamedObject, 36)
    bool SkipReferencesInAssetGC() const override { return true; }
};

// Class 37: a component with two references (like a renderer and its materials).
class GCTestRenderer : public Component
{
    GC_TEST_CLASS(GCTestRenderer, Component, 37)
};

// Class 38: a global manager with two references.
class GCTestManager : public GlobalGameManager
{
    GC_TEST_CLASS(GCTestManager, GlobalGameManager, 38)
};
#undef GC_TEST_CLASS

template<class TransferFunction>
void TransferReferences(TransferFunction& transfer, PPtr<Object>& first, PPtr<Object>& second)
{
    transfer.Transfer(first, "m_First");
    transfer.Transfer(second, "m_Second");
}

#define GC_TEST_TRANSFER(Name)                                   \
    template<class TransferFunction>                             \
    void Name::Transfer(TransferFunction& transfer)              \
    {                                                            \
        Super::Transfer(transfer);                               \
        TransferReferences(transfer, first, second);             \
    }                                                            \
    IMPLEMENT_OBJECT_SERIALIZE(Name)

GC_TEST_TRANSFER(GCTestAsset)
GC_TEST_TRANSFER(GCTestTexture)
GC_TEST_TRANSFER(GCTestRenderer)
GC_TEST_TRANSFER(GCTestManager)
#undef GC_TEST_TRANSFER

void EnsureGCTestClasses()
{
    static bool done = false;
    if (done)
        return;
    EnsureMessageTables();
    RegisterClassOfType<GCTestAsset>();
    RegisterClassOfType<GCTestTexture>();
    RegisterClassOfType<GCTestRenderer>();
    RegisterClassOfType<GCTestManager>();
    Object::InitializeClassRegistry();
    GetMessageHandler().BuildTables();
    done = true;
}

// Objects that live in files: every positive ID is available, and each load is recorded (and
// yields nothing).
class RecordingPersistence : public ObjectPersistence
{
public:
    RecordingPersistence() { SetObjectPersistence(this); }
    ~RecordingPersistence() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID id) override
    {
        loads.push_back(id);
        return nullptr;
    }
    Object* LoadFromDiskThreaded(InstanceID id) override { return LoadFromDisk(id); }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID id) override { return id > 0; }
    InstanceID LocalIdentifierToInstanceID(int, LocalIdentifierInFile) override { return 0; }
    void InstanceIDToLocalIdentifier(InstanceID, int& fileID, LocalIdentifierInFile& pathID) override
    {
        fileID = 0;
        pathID = 0;
    }

    std::vector<InstanceID> loads;
};

// A managed runtime in miniature. Handles are table entries; a wrapper is reachable from managed
// code while it is in `held`. A collection clears the weak handles of wrappers nobody holds, so a
// wrapper that was not made weak is never collected.
class FakeManagedWorld : public ManagedPeerRuntime, public ScriptingService
{
public:
    FakeManagedWorld()
    {
        SetManagedPeerRuntime(this);
        EngineServices services{};
        services.scripting = this;
        SetEngineServices(services);
    }
    ~FakeManagedWorld() override
    {
        ResetEngineServices();
        SetManagedPeerRuntime(nullptr);
    }

    uint32_t NewHandle(void* peer, bool) override { return Add(peer, false); }
    uint32_t NewWeakHandle(void* peer, bool) override { return Add(peer, true); }
    void FreeHandle(uint32_t handle) override { handles.erase(handle); }
    void* GetHandleTarget(uint32_t handle) override
    {
        auto it = handles.find(handle);
        return it != handles.end() ? it->second.target : nullptr;
    }
    void ClearCachedNativePointer(void*) override {}

    void CollectGarbage() override
    {
        collections++;
        for (auto& [handle, entry] : handles)
        {
            if (entry.weak && held.count(entry.target) == 0)
                entry.target = nullptr;
        }
        if (duringCollection)
            duringCollection();
    }

    struct Entry
    {
        void* target;
        bool weak;
    };
    std::map<uint32_t, Entry> handles;
    std::set<void*> held;
    int collections = 0;
    std::function<void()> duringCollection;

private:
    uint32_t Add(void* peer, bool weak)
    {
        handles[++m_Next] = {peer, weak};
        return m_Next;
    }
    uint32_t m_Next = 0;
};

class UnloadUnusedAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGCTestClasses();
        // Objects other tests of this process left behind are kept out of the collection.
        std::vector<Object*> existing;
        Object::FindAllDerivedObjectPointers(ClassID::Object, &existing);
        for (Object* object : existing)
        {
            const int hideFlags = object->GetHideFlags();
            if (hideFlags & 4)
                continue;
            m_Protected.push_back({object->GetInstanceID(), hideFlags});
            object->Object::SetHideFlags(hideFlags | 4);
        }
    }

    void TearDown() override
    {
        for (InstanceID id : m_Created)
        {
            Object* object = Object::FindByInstanceID(id);
            if (object != nullptr && object->IsDerivedFrom(ClassID::GameObject))
                DestroyObjectImmediately(object);
        }
        for (InstanceID id : m_Created)
            Object::DeleteObject(Object::FindByInstanceID(id));
        for (const auto& [id, hideFlags] : m_Protected)
        {
            if (Object* object = Object::FindByInstanceID(id))
                object->Object::SetHideFlags(hideFlags);
        }
    }

    template<class T>
    T* New(const char* name = "")
    {
        T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
        object->Reset();
        object->SetName(name);
        m_Created.push_back(object->GetInstanceID());
        return object;
    }
    template<class T>
    T* Add(GameObject& gameObject)
    {
        T* component = New<T>();
        gameObject.AddComponentInternal(component);
        return component;
    }
    // A game object with a transform and a renderer whose references are a and b.
    GameObject& MakeRendererObject(const char* name, Object* a, Object* b = nullptr)
    {
        GameObject& gameObject = *New<GameObject>(name);
        Add<Transform>(gameObject);
        GCTestRenderer* renderer = Add<GCTestRenderer>(gameObject);
        renderer->first = PPtr<Object>(a != nullptr ? a->GetInstanceID() : 0);
        renderer->second = PPtr<Object>(b != nullptr ? b->GetInstanceID() : 0);
        gameObject.Activate();
        return gameObject;
    }
    // A game object and all its components marked persistent, as loaded from a file.
    static void MakePersistent(GameObject& gameObject)
    {
        gameObject.SetIsPersistent(true);
        for (int i = 0; i < gameObject.GetComponentCount(); i++)
            gameObject.GetComponentAtIndex(i)->SetIsPersistent(true);
    }

    // Runs a collection and returns its log line's counts, checked against the objects now loaded.
    int Collect(bool managedReferencesAreRoots = true)
    {
        testing::internal::CaptureStdout();
        SetPlayerLogSettingQuery([] { return kPlayerLogOff; }); // plain log lines reach stdout
        UnloadUnusedAssets(managedReferencesAreRoots);
        SetPlayerLogSettingQuery(nullptr);
        const std::string output = testing::internal::GetCapturedStdout();
        int unloaded = 0, now = 0;
        const size_t at = output.find("\nUnloading ");
        EXPECT_NE(at, std::string::npos) << output;
        if (at == std::string::npos ||
            std::sscanf(output.c_str() + at, "\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
                        &unloaded, &now) != 2)
            return -1;
        char expected[160];
        std::snprintf(expected, sizeof(expected),
                      "\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded, now);
        EXPECT_EQ(output.substr(at, std::string(expected).size()), expected);
        EXPECT_EQ(now, Object::FindAllDerivedObjects(ClassID::Object, nullptr));
        return unloaded;
    }

    static bool Alive(InstanceID id) { return Object::FindByInstanceID(id) != nullptr; }

    std::vector<InstanceID> m_Created;
    std::vector<std::pair<InstanceID, int>> m_Protected;
};

InstanceID IDOf(const Object* object)
{
    return object->GetInstanceID();
}
}

TEST_F(UnloadUnusedAssetsTest, AssetsReachedFromTheSceneLiveUntilTheSceneObjectGoes)
{
    GCTestAsset* behindTexture = New<GCTestAsset>("BehindTexture");
    GCTestTexture* texture = New<GCTestTexture>("Texture");
    texture->first = PPtr<Object>(IDOf(behindTexture)); // never followed
    GCTestAsset* material = New<GCTestAsset>("Material");
    material->first = PPtr<Object>(IDOf(texture));
    material->second = PPtr<Object>(-777776); // names nothing loaded
    GCTestAsset* unused = New<GCTestAsset>("Unused");
    unused->first = PPtr<Object>(IDOf(material));
    GameObject& scene = MakeRendererObject("Renderer", material);
    const InstanceID ids[] = {IDOf(behindTexture), IDOf(texture), IDOf(material), IDOf(unused), IDOf(&scene)};

    EXPECT_EQ(Collect(), 2);
    EXPECT_FALSE(Alive(ids[0]));
    EXPECT_TRUE(Alive(ids[1]));
    EXPECT_TRUE(Alive(ids[2]));
    EXPECT_FALSE(Alive(ids[3]));
    EXPECT_TRUE(Alive(ids[4]));
    EXPECT_EQ(scene.GetComponentCount(), 2);

    // A second collection finds nothing new: the marks of the first one are cleared.
    EXPECT_EQ(Collect(), 0);

    DestroyObjectImmediately(&scene);
    ASSERT_FALSE(Alive(ids[4]));
    EXPECT_EQ(Collect(), 2);
    EXPECT_FALSE(Alive(ids[1]));
    EXPECT_FALSE(Alive(ids[2]));
}

TEST_F(UnloadUnusedAssetsTest, FlaggedObjectsAndManagerSlotsAreRoots)
{
    // Hide flag 4 keeps an asset and what it reaches.
    GCTestAsset* reachedFromKept = New<GCTestAsset>();
    GCTestAsset* kept = New<GCTestAsset>();
    kept->SetHideFlags(4);
    kept->first = PPtr<Object>(IDOf(reachedFromKept));

    // A manager in a slot keeps what it references.
    GCTestAsset* reachedFromManager = New<GCTestAsset>();
    GCTestManager* manager = New<GCTestManager>();
    manager->first = PPtr<Object>(IDOf(reachedFromManager));
    GameManager* previous = GetManagerBySlot(kMasterServerInterfaceSlot);
    SetManagerSlot(kMasterServerInterfaceSlot, manager);

    // A persistent game object flagged on its own (not its components) is followed like any
    // reached persistent object: its components and their references stay.
    GCTestAsset* reachedFromPrefab = New<GCTestAsset>();
    GameObject& prefab = MakeRendererObject("Prefab", reachedFromPrefab);
    MakePersistent(prefab);
    prefab.Object::SetHideFlags(4);

    const int unloaded = Collect();
    SetManagerSlot(kMasterServerInterfaceSlot, previous);

    EXPECT_EQ(unloaded, 0);
    for (InstanceID id : m_Created)
        EXPECT_TRUE(Alive(id)) << id;
}

TEST_F(UnloadUnusedAssetsTest, UnreachedPersistentGameObjectGoesWithItsComponents)
{
    RecordingPersistence persistence;

    // Reached from the scene through a reference: kept with its components and their references.
    GCTestAsset* reachedFromKeptPrefab = New<GCTestAsset>();
    GameObject& keptPrefab = MakeRendererObject("KeptPrefab", reachedFromKeptPrefab);
    MakePersistent(keptPrefab);
    // The scene renderer also names an object that is in a file but not loaded: marking never loads.
    GameObject& scene = MakeRendererObject("Spawner", &keptPrefab);
    scene.GetComponent<GCTestRenderer>()->second = PPtr<Object>(4000);

    // Reached by nothing. Its component list also names a component that is not loaded, and
    // (damaged data) its renderer twice.
    GCTestAsset* onlyFromPrefab = New<GCTestAsset>();
    GameObject& prefab = MakeRendererObject("Prefab", onlyFromPrefab);
    MakePersistent(prefab);
    GameObject::ComponentPair unloadedEntry;
    unloadedEntry.first = GCTestRenderer::kClassID;
    unloadedEntry.second.SetInstanceID(4002);
    prefab.GetComponentContainer().push_back(unloadedEntry);
    GameObject::ComponentPair rendererAgain = prefab.GetComponentContainer()[1];
    prefab.GetComponentContainer().push_back(rendererAgain);
    const InstanceID prefabIDs[] = {IDOf(&prefab), IDOf(prefab.GetComponentAtIndex(0)),
                                    IDOf(prefab.GetComponentAtIndex(1)), IDOf(onlyFromPrefab)};

    EXPECT_EQ(Collect(), 4);
    for (InstanceID id : prefabIDs)
        EXPECT_FALSE(Alive(id));
    EXPECT_TRUE(Alive(IDOf(&keptPrefab)));
    EXPECT_EQ(keptPrefab.GetComponentCount(), 2);
    EXPECT_TRUE(Alive(IDOf(keptPrefab.GetComponentAtIndex(0))));
    EXPECT_TRUE(Alive(IDOf(keptPrefab.GetComponentAtIndex(1))));
    EXPECT_TRUE(Alive(IDOf(reachedFromKeptPrefab)));
    EXPECT_TRUE(persistence.loads.empty());
}

TEST_F(UnloadUnusedAssetsTest, LiveManagedWrappersKeepTheirObjects)
{
    FakeManagedWorld world;
    int wrappers[4];
    GCTestAsset* reachedFromHeld = New<GCTestAsset>("ReachedFromHeld");
    GCTestAsset* held = New<GCTestAsset>("Held");
    held->first = PPtr<Object>(IDOf(reachedFromHeld));
    held->SetManagedPeer(&wrappers[0]);
    world.held.insert(&wrappers[0]);
    GCTestAsset* dropped = New<GCTestAsset>("Dropped");
    dropped->SetManagedPeer(&wrappers[1]);
    // Reached from the scene while scripts dropped its wrapper: kept, its wrapper is gone.
    GCTestAsset* sceneAsset = New<GCTestAsset>("SceneAsset");
    sceneAsset->SetManagedPeer(&wrappers[2]);
    MakeRendererObject("Scene", sceneAsset);
    const InstanceID heldID = IDOf(held), reachedID = IDOf(reachedFromHeld), droppedID = IDOf(dropped);

    EXPECT_EQ(Collect(), 1);
    EXPECT_EQ(world.collections, 1);
    EXPECT_FALSE(Alive(droppedID));
    ASSERT_TRUE(Alive(heldID));
    EXPECT_TRUE(Alive(reachedID));
    ASSERT_TRUE(Alive(IDOf(sceneAsset)));
    // The survivor is bound by a strong handle again; the rest have no handle left.
    EXPECT_EQ(held->GetManagedPeer(), &wrappers[0]);
    ASSERT_EQ(world.handles.size(), 1u);
    EXPECT_EQ(world.handles.begin()->first, held->GetGCHandle());
    EXPECT_FALSE(world.handles.begin()->second.weak);
    EXPECT_EQ(sceneAsset->GetManagedPeer(), nullptr);

    // Once the script lets go, the next collection takes the asset and what only it reached.
    world.held.clear();
    EXPECT_EQ(Collect(), 2);
    EXPECT_FALSE(Alive(heldID));
    EXPECT_FALSE(Alive(reachedID));

    // When managed references are no roots, a live wrapper keeps nothing; its handle goes with
    // its object.
    GCTestAsset* heldButNoRoot = New<GCTestAsset>();
    heldButNoRoot->SetManagedPeer(&wrappers[3]);
    world.held.insert(&wrappers[3]);
    const InstanceID id = IDOf(heldButNoRoot);
    EXPECT_EQ(Collect(false), 1);
    EXPECT_FALSE(Alive(id));
    EXPECT_TRUE(world.handles.empty());
}

TEST_F(UnloadUnusedAssetsTest, GameObjectThatAppearsDuringTheCollectionIsReportedAndLeftAlive)
{
    FakeManagedWorld world;
    InstanceID stray = 0;
    world.duringCollection = [&] {
        GameObject* gameObject = New<GameObject>("Stray");
        gameObject->SetIsPersistent(true);
        stray = IDOf(gameObject);
    };
    LogRecorder log;
    Collect();
    ASSERT_NE(stray, 0);
    EXPECT_TRUE(Alive(stray));
    EXPECT_EQ(log.Count("Marking game object for unloading BUG"), 1);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].type, LogType_Error);
}
