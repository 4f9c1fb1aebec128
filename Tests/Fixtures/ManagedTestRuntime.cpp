/*
 * Copies the managed assemblies and the runtime library into a data folder, then starts the
 * runtime from that folder. The layout step must come first, because LoadMono is given only paths
 * inside it.
 */
#include "Tests/Fixtures/ManagedTestRuntime.h"

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
bool CopyManagedFile(const std::string& from, const std::string& to)
{
    // The whole file passes through memory, and a failed read skips the write.
    std::string data;
    return ReadStringFromFile(data, from) && WriteBytesToFile(data.data(), int64_t(data.size()), to);
}
}

void LayOutManagedTestDataFolder(const std::string& folder, const std::string& managedFolder,
                                 const std::string& shimPath)
{
    CreateDirectoryIfMissing(folder + "/Managed");
    CreateDirectoryIfMissing(folder + "/Mono");
    for (const char* name : {"KorvuEngine.dll", "KorvuTests.dll", "KorvuTests.dll.mdb", "Invalid.dll"})
        CopyManagedFile(managedFolder + "/" + name, folder + "/Managed/" + name);
    CopyManagedFile(shimPath, folder + "/Mono/mono.dll");
}

MonoManager* StartManagedTestRuntime(const std::string& folder)
{
    InitManagerSlotClassIDs(GetManagerSlotTable());
    SetBaseFolder(folder);
    if (!LoadMono({folder + "/Managed", folder + "/Mono"}, folder + "/Mono/etc", folder + "/Mono/mono.dll"))
        return nullptr;
    MonoManager* manager = static_cast<MonoManager*>(Object::CreateByClassID(ClassID::MonoManager));
    if (manager == nullptr)
        return nullptr;
    // The list is filled before AfterLoad runs; the empty entry puts KorvuTests.dll at index 2.
    manager->GetAssemblyNames() = {"KorvuEngine.dll", "", "KorvuTests.dll"};
    manager->AfterLoad(0);
    return manager;
}
