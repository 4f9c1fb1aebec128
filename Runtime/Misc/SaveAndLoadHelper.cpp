/*
 * Starts the engine in two halves, keeps the manager slot table filled and destroys the objects at
 * shutdown. PlayerInitEngineNoGraphics has to succeed before PlayerInitEngineGraphics, which uses
 * the persistent manager, the class registry and the slot classes set up by the first half. Both
 * halves read managers from "mainData", and an error text from a loader is logged and turned into
 * false. CheckGlobalManagers and FillManagerSlotTable rebuild the slots from the managers in
 * memory instead of the file. ShutdownEngine runs CleanupAllObjects while the services still exist
 * and only then takes those down.
 */
#include "Runtime/Misc/SaveAndLoadHelper.h"

#include <functional>
#include <map>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// This flag and the next are set as the last step of their initialise functions, so a repeated
// call returns true without registering or creating anything twice.
bool gEngineInitialized = false;
bool gEngineGraphicsInitialized = false;
// Made by PlayerInitEngineGraphics, and deleted and set back to null together by
// CleanupAllObjects, even when marked objects are kept.
Transform* gRendererSharedTransform = nullptr;

// Hide flags of the renderers' shared transform: hidden, not saved, not editable.
constexpr int kSharedTransformHideFlags = 13;

std::vector<GameManager*> ManagersInMemory()
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::GameManager, &objects);
    std::vector<GameManager*> managers;
    managers.reserve(objects.size());
    for (Object* object : objects)
        managers.push_back(static_cast<GameManager*>(object));
    return managers;
}
}

// Does not touch the slot table: the caller stores the result, and a null result leaves that slot
// empty.
GameManager* ProduceDefaultManager(int classID)
{
    Object* object = Object::CreateByClassID(classID);
    if (object == nullptr)
        return nullptr;
    object->Reset();
    object->AfterLoad(kAfterLoadDefault);
    object->SetName(Object::ClassNameFromID(classID).c_str());
    return static_cast<GameManager*>(object);
}

std::string CheckGlobalManagers()
{
    std::vector<GameManager*> managers = ManagersInMemory();
    ManagerSlotTable& table = GetManagerSlotTable();
    std::string error;
    for (int slot = 0; slot < kManagerSlotCount; slot++)
    {
        // Emptied first, so a slot with no match or with several ends up null instead of keeping
        // an old pointer.
        SetManagerSlot(slot, nullptr);
        int classID = table.classIDs[slot];
        if (classID == -1)
            continue;
        GameManager* match = nullptr;
        int matches = 0;
        for (GameManager* manager : managers)
        {
            if (manager->IsDerivedFrom(classID))
            {
                match = manager;
                matches++;
            }
        }
        // Errors are collected, not returned at the first one: no manager for class A and two for
        // class B give " Missing A Too many instances of B". The leading space separates the
        // parts.
        if (matches == 1)
            SetManagerSlot(slot, match);
        else if (slot < kFirstLevelManagerSlot)
            error += (matches > 1 ? " Too many instances of " : " Missing ") + Object::ClassNameFromID(classID);
    }
    return error;
}

void FillManagerSlotTable(const std::vector<InstanceID>& managerIDs)
{
    for (InstanceID id : managerIDs)
    {
        // A bad ID is reported but does not stop the refill, which works from the managers in
        // memory.
        Object* object = ResolveInstanceID(id);
        if (object == nullptr || !object->IsDerivedFrom(ClassID::GameManager))
            ErrorString("manager == NULL");
    }

    // Managers by their exact class.
    std::map<int, std::vector<GameManager*>> byClass;
    // Grouped once before the loop, so defaults made for one slot are not counted for a later one.
    // The exact class is the key: unlike in CheckGlobalManagers, a manager of a derived class does
    // not fill the slot of its base class, and that slot gets a default manager.
    for (GameManager* manager : ManagersInMemory())
        byClass[manager->GetClassID()].push_back(manager);

    ManagerSlotTable& table = GetManagerSlotTable();
    for (int slot = 0; slot < kManagerSlotCount; slot++)
    {
        SetManagerSlot(slot, nullptr);
        int classID = table.classIDs[slot];
        if (classID == -1)
            continue;
        auto group = byClass.find(classID);
        if (group == byClass.end() || group->second.empty())
        {
            SetManagerSlot(slot, ProduceDefaultManager(classID));
            continue;
        }
        GameManager* chosen = group->second.front();
        if (group->second.size() > 1)
        {
            ErrorString("Multiple managers are loaded of type: " + Object::ClassNameFromID(classID));
            // std::less gives a total order for pointers to separate objects, which plain < does
            // not promise. With managers at 0x2000, 0x1000 and 0x3000, the one at 0x1000 is
            // chosen; the others stay in memory outside the table.
            for (GameManager* manager : group->second)
                if (std::less<GameManager*>()(manager, chosen))
                    chosen = manager;
        }
        SetManagerSlot(slot, chosen);
    }
}

std::string PreloadGlobalManagers(const std::string& path)
{
    const int kPreloadedSlots[] = {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot, kRenderManagerSlot,
                                   kQualitySettingsSlot};
    // The slot classes are filled in by InitializeEngine, so that has to run before this.
    ManagerSlotTable& table = GetManagerSlotTable();
    for (int slot : kPreloadedSlots)
    {
        // A manager class this build cannot create is not preloaded.
        if (table.classIDs[slot] == -1)
            continue;
        InstanceID id = GetPersistentManager().GetInstanceIDFromPath(path, slot + 1);
        Object* object = ResolveInstanceID(id);
        // The test here is only what the cast needs, that the object is some GameManager. The next
        // check is stricter and asks for the slot's own class.
        SetManagerSlot(slot, object != nullptr && object->IsDerivedFrom(ClassID::GameManager)
                                 ? static_cast<GameManager*>(object)
                                 : nullptr);
        if (object == nullptr || !object->IsDerivedFrom(table.classIDs[slot]))
            return Format("Could not preload global game manager #%i", slot);
    }
    return std::string();
}

std::string PlayerLoadGlobalManagers(const std::string& path)
{
    PersistentManager& persistent = GetPersistentManager();
    ManagerSlotTable& table = GetManagerSlotTable();
    for (int slot = 0; slot < kFirstLevelManagerSlot; slot++)
    {
        int classID = table.classIDs[slot];
        if (classID == -1)
        {
            SetManagerSlot(slot, nullptr);
            continue;
        }
        int stored = persistent.GetStoredClassID(path, slot + 1);
        // An object stored under this path ID counts only if its class is a global manager;
        // otherwise the slot gets a default one. Once it counts, failing to load it is an error
        // and is not papered over with defaults. Slot 3, for example, looks at path ID 4.
        if (stored != -1 && Object::IsClassDerivedFrom(stored, ClassID::GlobalGameManager))
        {
            Object* object = ResolveInstanceID(persistent.GetInstanceIDFromPath(path, slot + 1));
            if (object == nullptr || !object->IsDerivedFrom(classID))
                return Format("Could not load global game manager #%i\n", slot);
            SetManagerSlot(slot, static_cast<GameManager*>(object));
        }
        else
            SetManagerSlot(slot, ProduceDefaultManager(classID));
    }
    // Looks at every manager in memory, so it also finds a second instance that the loop, going
    // slot by slot, cannot notice. It refills the level slots as well.
    std::string error = CheckGlobalManagers();
    if (!error.empty())
        return Format("PlayerLoadGlobalManagers: %s\n", error.c_str());
    // Reached only when the check has passed; a failed load leaves the floor as it was.
    persistent.RaiseInstanceIDFloor();
    return std::string();
}

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& resourceFolder)
{
    // Tested before anything is created, so this failure leaves no persistent manager and no
    // changed base folder behind.
    if (!FileExists(JoinPath(dataFolder, "mainData")))
    {
        PrintLog("No mainData file was found, quitting player!\n");
        return false;
    }
    // Installs itself as the global persistent manager; two cache blocks per file.
    new StandalonePersistentManager(2);
    // Has to be set before the managers are preloaded, because "mainData" is passed on as a
    // relative path.
    SetBaseFolder(dataFolder);
    // Code can go on naming the fixed library path, whichever folder the resources are in.
    GetPersistentManager().SetPathRemap("library/korvu default resources",
                                        JoinPath(resourceFolder, "Resources/korvu default resources"));
    if (!InitializeEngine())
    {
        PrintLog("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    std::string error = PreloadGlobalManagers("mainData");
    if (!error.empty())
    {
        LogStartupMessage("%s", error.c_str());
        PrintLog("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool InitializeEngine()
{
    // Done before the early return, so the thread of the latest call counts as the main thread
    // even when the rest has already run.
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    if (gEngineInitialized)
        return true;
    // A process that registered its classes already (tools and tests that build data before
    // starting the engine) keeps its registry and message IDs.
    if (!Object::IsClassRegistered(ClassID::GameObject))
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
    }
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    InitManagerSlotClassIDs(GetManagerSlotTable());
    RegisterDefaultTagsAndLayers();
    const EngineServices& services = GetEngineServices();
    services.textures->CreateTemporaryRenderTexturePool();
    services.screen->CreateScreenManager();
    services.gui->CreateGUIEventDispatcher();
    InstallLevelLoadHandlers();
    InstallPlayerAssetBundleHost();
    gEngineInitialized = true;
    return true;
}

bool PlayerInitEngineGraphics(int unused)
{
    if (!InitializeEngineGraphics(unused))
    {
        LogStartupMessage("InitializeEngineGraphics failed");
        PrintLog("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    std::string error = PlayerLoadGlobalManagers("mainData");
    if (!error.empty())
    {
        PrintLog("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    // A repeated start keeps the existing transform, since renderers may already share it.
    if (gRendererSharedTransform == nullptr)
    {
        Object* transform = Object::CreateByClassID(ClassID::Transform);
        transform->SetHideFlags(kSharedTransformHideFlags);
        transform->Reset();
        gRendererSharedTransform = static_cast<Transform*>(transform);
    }
    return true;
}

bool InitializeEngineGraphics(int)
{
    if (gEngineGraphicsInitialized)
        return true;
    // The job scheduler is created before the shader system and destroyed after it in
    // ShutdownEngine, so it exists for as long as that system does.
    CreateJobScheduler();
    const EngineServices& services = GetEngineServices();
    services.shaders->StartShaderSystem();
    CallClassInitializeFunctions();
    GetMessageHandler().BuildTables();
    GetBuiltinResourceManager().InitializeResources();
    services.shaders->CreateDefaultShader();
    gEngineGraphicsInitialized = true;
    return true;
}

Transform* GetRendererSharedTransform()
{
    return gRendererSharedTransform;
}

namespace
{
// The objects in memory now, looked up again at use: destroying one object may take others.
std::vector<InstanceID> AllObjectIDs()
{
    std::vector<InstanceID> ids;
    Object::FindAllDerivedObjects(ClassID::Object, &ids);
    return ids;
}

// The don't-save bit serves as the keep mark; the other hide flags make no difference.
bool HasKeepMark(const Object& object)
{
    return (object.GetHideFlags() & Object::kDontSaveHideFlag) != 0;
}

void DestroyGameObjects(bool spareMarked)
{
    for (InstanceID id : AllObjectIDs())
    {
        Object* object = Object::FindByInstanceID(id);
        // Persistent game objects are passed over here and left to DeleteObjectsExceptManagers,
        // which does not ask about persistence.
        if (object == nullptr || object->GetClassID() != ClassID::GameObject || object->IsPersistent())
            continue;
        if (spareMarked && HasKeepMark(*object))
            continue;
        DestroyObjectImmediately(object);
    }
}

// The caller must hold the instance-ID map lock, which is why the deletion without lock is used.
// Managers are skipped whether marked or not.
void DeleteObjectsExceptManagers(bool spareMarked)
{
    for (InstanceID id : AllObjectIDs())
    {
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr || object->IsDerivedFrom(ClassID::GameManager))
            continue;
        if (spareMarked && HasKeepMark(*object))
            continue;
        Object::DeleteObjectWithoutLock(object);
    }
}
}

void CleanupAllObjects(bool keepMarked)
{
    // Scene game objects first, the ones marked to be kept in a second pass, so that every
    // hierarchy goes with its callbacks before anything it uses is deleted.
    DestroyGameObjects(true);
    if (!keepMarked)
        DestroyGameObjects(false);

    const EngineServices& services = GetEngineServices();
    // Deleted on its own before the sweeps, so the pointer is cleared along with the object. The
    // map is not locked yet, hence DeleteObject and not the variant without lock.
    if (gRendererSharedTransform != nullptr)
    {
        Object::DeleteObject(gRendererSharedTransform);
        gRendererSharedTransform = nullptr;
    }
    // The file-table lock before the object-creation lock, the order the loading thread takes them.
    PersistentManager* persistent = GetPersistentManagerPtr();
    // Without a persistent manager only the instance-ID map is locked. The unlocking at the end
    // goes in the opposite order.
    if (persistent != nullptr)
        persistent->Lock();
    LockInstanceIDMap();
    services.gui->FlushTextMeshes();
    services.textures->ReleaseAllTemporaryRenderTextures();
    services.shaders->ClearCurrentShaderState();

    // Unmarked objects go before marked ones. With keepMarked set, this is the last deletion: the
    // marked objects and all managers stay.
    DeleteObjectsExceptManagers(true);
    if (!keepMarked)
    {
        DeleteObjectsExceptManagers(false);
        // Managers go after the objects that could use them, and from the highest slot down, so
        // the level managers go before the global ones.
        for (int slot = kManagerSlotCount - 1; slot >= 1; slot--)
        {
            GameManager* manager = GetManagerBySlot(slot);
            if (manager == nullptr)
                continue;
            // Done while the manager still exists, because its instance ID is read from the object
            // itself.
            if (persistent != nullptr)
                persistent->ForgetObject(manager->GetInstanceID(), 0);
            Object::DeleteObjectWithoutLock(manager);
            SetManagerSlot(slot, nullptr);
        }
        // Takes the objects that the slot loop did not reach, such as a second manager of one
        // class that FillManagerSlotTable did not choose.
        for (InstanceID id : AllObjectIDs())
        {
            if (Object* object = Object::FindByInstanceID(id))
                Object::DeleteObjectWithoutLock(object);
        }
    }
    UnlockInstanceIDMap();
    if (persistent != nullptr)
        persistent->Unlock();
}

void ShutdownEngine()
{
    const EngineServices& services = GetEngineServices();
    services.gui->FlushTextMeshes();
    // Has to come before the services are taken down: the cleanup still flushes text meshes,
    // releases temporary render textures and clears the shader state.
    CleanupAllObjects(false);
    MessageIdentifier::FreeRegisteredMessageIdentifiers();
    CallClassCleanupFunctions();
    services.shaders->CleanupShaderSystem();
    services.textures->DestroyTemporaryRenderTexturePool();
    services.gui->DestroyGUIEventDispatcher();
    DestroyJobScheduler();
    services.screen->ReleaseScreenManager();
    ClearLogListeners();
}
