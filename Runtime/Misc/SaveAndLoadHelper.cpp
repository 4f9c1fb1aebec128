#include "Runtime/Misc/SaveAndLoadHelper.h"

#include <functional>
#include <map>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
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
        Object* object = ResolveInstanceID(id);
        if (object == nullptr || !object->IsDerivedFrom(ClassID::GameManager))
            ErrorString("manager == NULL");
    }

    // Managers by their exact class.
    std::map<int, std::vector<GameManager*>> byClass;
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
    ManagerSlotTable& table = GetManagerSlotTable();
    for (int slot : kPreloadedSlots)
    {
        InstanceID id = GetPersistentManager().GetInstanceIDFromPath(path, slot + 1);
        Object* object = ResolveInstanceID(id);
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
    std::string error = CheckGlobalManagers();
    if (!error.empty())
        return Format("PlayerLoadGlobalManagers: %s\n", error.c_str());
    persistent.RaiseInstanceIDFloor();
    return std::string();
}
