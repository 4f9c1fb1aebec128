/*
 * Turns a web stream held in memory into an AssetBundle, finds and loads assets in it, and takes
 * it apart again. LoadAssetBundle opens the stream's files in the persistent manager, then
 * resolves or creates the bundle object and ties the two together: the bundle holds a stream
 * reference, the stream holds the bundle's instance ID. Asset loads go from a container entry to
 * an instance ID, to the object and to its slice of the preload table. UnloadAssetBundle takes the
 * file names back from that stream, or from the cached paths, deals with the objects first and
 * closes the files last. AssetBundleCreateRequest feeds bytes into a stream and ends in the same
 * LoadAssetBundle, as do downloads not served by the cache.
 */
#include "Runtime/Misc/AssetBundleUtility.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "PlatformDependent/CommonWebPlugin/WebStreamCacheWriter.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
AssetBundleHost gDefaultHost;
// Not null at any time: it starts at the default host and SetAssetBundleHost swaps null for it, so
// GetAssetBundleHost can dereference it unchecked.
AssetBundleHost* gHost = &gDefaultHost;

const char kBuiltinResourcesPathName[] = "library/korvu default resources";
// A stream counts as an asset bundle when its first file starts with this prefix or is named
// exactly kCustomAssetBundleName.
const char kBuildPlayerPrefix[] = "BuildPlayer-";
const char kCustomAssetBundleName[] = "CustomAssetBundle";
// The loading thread looks this often whether a stream has finished decompressing.
constexpr double kStreamPollSeconds = 0.002;

// "<prefix><digits><suffix>" without case.
bool IsNumberedName(const std::string& name, const char* prefix, const char* suffix)
{
    const size_t prefixLength = strlen(prefix), suffixLength = strlen(suffix);
    // At least one digit must remain between prefix and suffix: "level" (5 characters, prefix 5,
    // suffix 0) fails here, "level0" goes on. The test also keeps the substr calls and the
    // subtraction below within the name.
    if (name.size() <= prefixLength + suffixLength)
        return false;
    if (CompareStringsNoCase(std::string_view(name).substr(0, prefixLength), prefix) != 0 ||
        CompareStringsNoCase(std::string_view(name).substr(name.size() - suffixLength), suffix) != 0)
        return false;
    // For "sharedassets3.assets" the prefix takes 12 characters and the suffix 7 of 20, so only
    // index 12, the '3', is tested.
    for (size_t i = prefixLength; i < name.size() - suffixLength; i++)
    {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

// The directory must not be empty, because front() is read unchecked; LoadAssetBundle tests for
// that first.
bool IsValidBundleFileName(const std::vector<WebStreamDirectoryEntry>& directory)
{
    const std::string& first = directory.front().name;
    return BeginsWith(first, kBuildPlayerPrefix) || first == kCustomAssetBundleName;
}

bool ContainsNoCase(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& entry : names)
    {
        if (CompareStringsNoCase(entry, name) == 0)
            return true;
    }
    return false;
}

// The reason the bundle's files cannot be opened as they are named; empty when they can.
std::string CheckBundleFileNames(const std::vector<WebStreamDirectoryEntry>& directory)
{
    std::set<std::string> seen;
    for (const WebStreamDirectoryEntry& entry : directory)
    {
        if (entry.name.empty() || IsGameFilePathName(entry.name))
            return Format("it contains the file '%s', whose name belongs to the game", entry.name.c_str());
        // Names are compared in lower case, so "Data" and "data" count as the same file.
        if (!seen.insert(ToLower(entry.name)).second)
            return Format("it contains the file '%s' twice", entry.name.c_str());
        // Equal offsets pass, as an empty file. The null test matters because LoadAssetBundle
        // dereferences blocks when it opens the file.
        if (entry.blocks == nullptr || entry.startOffset > entry.endOffset)
            return Format("the data of its file '%s' is not in memory", entry.name.c_str());
    }
    return std::string();
}

// Hands the directory's names to FindForeignAssetBundleReference. The files must be open by then,
// since the references are read from the opened serialized files.
std::string FindForeignReference(PersistentManager& manager, const std::vector<WebStreamDirectoryEntry>& directory)
{
    std::vector<std::string> names;
    names.reserve(directory.size());
    for (const WebStreamDirectoryEntry& entry : directory)
        names.push_back(entry.name);
    return FindForeignAssetBundleReference(manager, names);
}

void CloseFiles(PersistentManager& manager, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        manager.CloseFile(name);
}

// Records the bundle with its stream: the bundle takes a reference to the stream, the stream
// names the bundle.
void AttachStream(AssetBundle& bundle, WebStream& stream)
{
    // SetWebStream takes over a reference that already exists, so it is taken here; the bundle's
    // destructor gives it back.
    stream.Retain();
    bundle.SetWebStream(&stream);
    stream.SetAssetBundleInstanceID(bundle.GetInstanceID());
}

// Destroys every loaded object of the file, game objects with their components first, then lets the
// file forget its objects.
void UnloadObjectsOfPath(PersistentManager& manager, const std::string& pathName)
{
    // Instance IDs are collected instead of pointers: deleting a game object also destroys
    // components whose IDs are in this set, and a pointer kept to one of them would dangle.
    std::set<InstanceID> loaded;
    manager.GetLoadedInstanceIDsAtPath(pathName, loaded);
    {
        // The file-table lock before the object-creation lock, the order loading takes them in.
        manager.Lock();
        LockInstanceIDMap();
        for (InstanceID id : loaded)
        {
            Object* object = Object::FindByInstanceID(id);
            if (object != nullptr && object->IsDerivedFrom(ClassID::GameObject))
                DeleteGameObjectAndComponents(static_cast<GameObject&>(*object));
        }
        // Each ID is looked up afresh, because the pass above has already destroyed some of these
        // objects.
        for (InstanceID id : loaded)
            Object::DeleteObjectWithoutLock(Object::FindByInstanceID(id));
        UnlockInstanceIDMap();
        manager.Unlock();
    }
    loaded.clear();
    // Asks again after the deletion. Anything still loaded is only reported; the file forgets its
    // objects either way.
    manager.GetLoadedInstanceIDsAtPath(pathName, loaded);
    if (!loaded.empty())
        ErrorString("UnloadAssetBundle failed");
    manager.ForgetObjectsOfFile(pathName);
}

// The file forgets its objects; those loaded stay in memory as objects that belong to no file.
void KeepObjectsOfPathAsCopies(PersistentManager& manager, const std::string& pathName)
{
    // The IDs are read before ForgetObjectsOfFile, while the file still knows its objects; the
    // loop afterwards relies on this saved set.
    std::set<InstanceID> loaded;
    manager.GetLoadedInstanceIDsAtPath(pathName, loaded);
    manager.ForgetObjectsOfFile(pathName);
    for (InstanceID id : loaded)
    {
        if (Object* object = Object::FindByInstanceID(id))
            object->SetIsPersistent(false);
    }
}

// Loads the objects of the asset's slice of the preload table; a slice outside the table is cut
// to it.
void LoadPreloadObjects(const AssetBundle& bundle, const AssetInfo& info)
{
    const int64_t tableSize = int64_t(bundle.m_PreloadTable.size());
    const int64_t begin = std::max<int64_t>(0, info.preloadIndex);
    // The sum is made in 64 bits, so a large index plus a large size cannot overflow. With 10
    // table entries, index 8 and size 5 give begin 8 and end min(10, 13) = 10, so entries 8 and 9
    // load; index -2 and size 5 give 0 to 3.
    const int64_t end = std::min<int64_t>(tableSize, int64_t(info.preloadIndex) + int64_t(info.preloadSize));
    for (int64_t i = begin; i < end; i++)
        PPtrToObject(bundle.m_PreloadTable[size_t(i)].GetInstanceID());
}

// The asset itself when it is of the type, else the component of the type of a game object.
Object* SelectOfType(Object* asset, const AssetTypeTest& type)
{
    if (asset == nullptr)
        return nullptr;
    // The asset is tested before its components, so a test that accepts game objects gets the game
    // object itself. Otherwise the matching component with the lowest index wins.
    if (type(*asset))
        return asset;
    if (!asset->IsDerivedFrom(ClassID::GameObject))
        return nullptr;
    GameObject& gameObject = static_cast<GameObject&>(*asset);
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && type(*component))
            return component;
    }
    return nullptr;
}
}

bool AssetBundleHost::FindScriptClass(const AssetBundleScriptInfo& info, uint32_t& propertiesHash, std::string& fullName)
{
    return GetEngineServices().scripting->FindScriptClass(info.className, info.nameSpace, info.assemblyName,
                                                          propertiesHash, fullName);
}

void SetAssetBundleHost(AssetBundleHost* host)
{
    // Only the pointer is stored; the host is not deleted here when another one replaces it.
    gHost = host != nullptr ? host : &gDefaultHost;
}

AssetBundleHost& GetAssetBundleHost()
{
    return *gHost;
}

// Walks the files in the given order and stops at the first reference that is not allowed. With
// files A and B, A may name B, "level3" or a stream that another bundle has open; a reference to
// an unopened "C" gives "its file 'A' references 'C'". Names without an open serialized file are
// skipped.
std::string FindForeignAssetBundleReference(PersistentManager& manager, const std::vector<std::string>& fileNames)
{
    for (const std::string& name : fileNames)
    {
        SerializedFile* file = manager.GetSerializedFileOfPath(name);
        if (file == nullptr)
            continue;
        for (const ExternalReference& reference : file->GetExternalReferences())
        {
            const std::string& target = reference.pathName;
            if (IsGameFilePathName(target) || ContainsNoCase(fileNames, target) || manager.IsStreamLoaded(target))
                continue;
            return Format("its file '%s' references '%s'", name.c_str(), target.c_str());
        }
    }
    return std::string();
}

// Used in two opposite ways: CheckBundleFileNames refuses a bundle file with such a name, while
// FindForeignAssetBundleReference accepts such a name as a reference's target. "Level12" matches;
// "level" and "level1a" do not.
bool IsGameFilePathName(const std::string& pathName)
{
    return CompareStringsNoCase(pathName, "mainData") == 0 || CompareStringsNoCase(pathName, kBuiltinResourcesPathName) == 0 ||
           IsNumberedName(pathName, "level", "") || IsNumberedName(pathName, "sharedassets", ".assets");
}

AssetBundle* PPtrToAssetBundle(InstanceID id)
{
    Object* object = PPtrToObject(id);
    // The class test guards the static_cast: an ID that resolves to an object of another class
    // gives null.
    return object != nullptr && object->IsDerivedFrom(ClassID::AssetBundle) ? static_cast<AssetBundle*>(object) : nullptr;
}

Object* PPtrToObject(InstanceID id)
{
    return ResolveInstanceID(id);
}

// There is no early return, so one call warns about each class that differs. A count of zero is
// compatible and infos is not read.
bool CheckAssetBundleScriptCompatibility(const AssetBundleScriptInfo* infos, size_t count)
{
    bool compatible = true;
    for (size_t i = 0; i < count; i++)
    {
        uint32_t currentHash = 0;
        std::string fullName;
        if (!GetAssetBundleHost().FindScriptClass(infos[i], currentHash, fullName))
            continue;
        if (currentHash != infos[i].hash)
        {
            WarningString(Format("Properties hash for script %s does not match. Supported: %08x, loading: %08x\n",
                                 fullName.c_str(), currentHash, infos[i].hash));
            compatible = false;
        }
    }
    return compatible;
}

AssetBundle* LoadAssetBundle(WebStream* stream, const std::string& name)
{
    // A stream whose decompressor writes into the cache is refused, because the files are opened
    // below from the stream's memory blocks.
    if (stream == nullptr || stream->GetDecompressor() == nullptr || stream->GetDecompressor()->WritesIntoCache())
    {
        ErrorString("Failed to load asset bundle");
        return nullptr;
    }
    const std::string logName = GetURLForLog(name);
    // The directory lists the files of the levels ready so far.
    stream->Update();
    // Held by value for the whole call, so the names used below, firstFile among them, do not
    // depend on the stream's own list.
    const std::vector<WebStreamDirectoryEntry> directory = stream->GetDirectory();

    // A stream remembers its bundle by instance ID. When that ID no longer resolves to a bundle,
    // loading carries on and makes a new one.
    if (!directory.empty() && stream->GetAssetBundleInstanceID() != 0)
    {
        if (AssetBundle* loaded = PPtrToAssetBundle(stream->GetAssetBundleInstanceID()))
            return loaded;
    }
    // The empty test has to come first, as IsValidBundleFileName reads the first entry.
    if (directory.empty() || !IsValidBundleFileName(directory))
    {
        ErrorString("The korvu3d file is not a valid asset bundle.");
        return nullptr;
    }
    const std::string badNames = CheckBundleFileNames(directory);
    if (!badNames.empty())
    {
        ErrorString(Format("The asset bundle '%s' can't be loaded because %s.", logName.c_str(), badNames.c_str()));
        return nullptr;
    }

    PersistentManager& manager = GetPersistentManager();
    // The lock is held from the check for open names until the reference check is done, so the
    // names found free cannot be taken by another thread before they are opened here. Each return
    // in between has to unlock.
    manager.Lock();
    // The names are all checked before the first file is opened, so a clash leaves nothing to
    // close.
    for (const WebStreamDirectoryEntry& entry : directory)
    {
        if (manager.HasOpenFile(entry.name))
        {
            manager.Unlock();
            ErrorString(Format("The asset bundle '%s' can't be loaded because another asset bundle with the same files "
                               "are already loaded",
                               logName.c_str()));
            return nullptr;
        }
    }
    // Gains a name only once its file is open. If the third file fails, the list holds the first
    // two and just those are closed, not the failed one.
    std::vector<std::string> opened;
    for (const WebStreamDirectoryEntry& entry : directory)
    {
        // The end offset is passed before the start offset.
        if (!manager.LoadStreamFromMemory(entry.name, *entry.blocks, entry.endOffset, entry.startOffset))
        {
            // Closed again, so that a corrected bundle with these files can be loaded later.
            CloseFiles(manager, opened);
            manager.Unlock();
            ErrorString(Format("The asset bundle '%s' can't be loaded because it was not built with the right version "
                               "or build target.",
                               logName.c_str()));
            return nullptr;
        }
        opened.push_back(entry.name);
    }
    // Runs once the files are all open, because an earlier file may refer to a later one and its
    // references can be read only after opening.
    const std::string foreignReference = FindForeignReference(manager, directory);
    if (!foreignReference.empty())
    {
        CloseFiles(manager, opened);
        manager.Unlock();
        ErrorString(Format("The asset bundle '%s' can't be loaded because %s, which is neither a file of the game nor "
                           "of a loaded asset bundle.",
                           logName.c_str(), foreignReference.c_str()));
        return nullptr;
    }
    manager.Unlock();

    const std::string& firstFile = directory.front().name;
    LocalIdentifierInFile bundlePathID = 0;
    // Looks for the bundle object under path ID 1, then 2, by stored class ID, without loading
    // anything. If ID 1 holds another class and ID 2 an AssetBundle, bundlePathID becomes 2; if
    // neither does, it stays 0 and an empty bundle is made below.
    for (LocalIdentifierInFile pathID : {1, 2})
    {
        if (manager.GetStoredClassID(firstFile, pathID) == ClassID::AssetBundle)
        {
            bundlePathID = pathID;
            break;
        }
    }

    AssetBundle* bundle = bundlePathID != 0 ? PPtrToAssetBundle(manager.GetInstanceIDFromPath(firstFile, bundlePathID)) : nullptr;
    if (bundle != nullptr)
    {
        const bool compatible = CheckAssetBundleScriptCompatibility(bundle->m_ScriptCompatibility.data(),
                                                                    bundle->m_ScriptCompatibility.size());
        // Attached even when the scripts do not match, because UnloadAssetBundle below finds the
        // files through the bundle's stream. Without it the files would stay open.
        AttachStream(*bundle, *stream);
        if (compatible)
        {
            GetAssetBundleHost().KeepAcrossLevelLoads(*bundle);
            return bundle;
        }
        ErrorString(Format("The asset bundle '%s' couldn't be loaded because it references scripts that are not "
                           "compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error.",
                           logName.c_str()));
        // Unloading with true destroys the objects of the bundle's files, this bundle included, so
        // the pointer must not be used afterwards.
        UnloadAssetBundle(*bundle, true);
        stream->SetAssetBundleInstanceID(0);
        return nullptr;
    }

    // No bundle object in the first file: an empty bundle still owns the files.
    bundle = static_cast<AssetBundle*>(Object::CreateByClassID(ClassID::AssetBundle));
    // No stream is attached yet, so UnloadAssetBundle could not find the files; they are closed
    // from the opened list.
    if (bundle == nullptr)
    {
        CloseFiles(manager, opened);
        ErrorString("Failed to load asset bundle");
        return nullptr;
    }
    // This bundle is created, not read from a file, so Reset and AfterLoad are called here
    // directly. Attaching the stream lets UnloadAssetBundle close the opened files later.
    bundle->Reset();
    AttachStream(*bundle, *stream);
    bundle->AfterLoad(kAfterLoadInstantiate);
    GetAssetBundleHost().KeepAcrossLevelLoads(*bundle);
    return bundle;
}

// --- Loading assets ----------------------------------------------------------------------------

AssetTypeTest AssetTypeOfClass(int classID)
{
    // classID is captured by value, so the test stays usable after this function has returned.
    // Objects of derived classes pass too.
    return [classID](Object& object) { return object.IsDerivedFrom(classID); };
}

// Several assets can share a name, and the type decides between them. If "door" lists a texture
// and then a game object, a test for a component class passes over the texture, fails on the game
// object itself and returns its first matching component.
Object* LoadAssetFromAssetBundle(AssetBundle& bundle, const std::string& name, const AssetTypeTest& type)
{
    AssetBundle::AssetRange range = bundle.GetAssetsNamed(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        const AssetInfo& info = it->second;
        // Instance ID 0 is an empty reference with nothing to load.
        if (info.asset.GetInstanceID() == 0)
            continue;
        if (Object* selected = SelectOfType(PPtrToObject(info.asset.GetInstanceID()), type))
        {
            // Only the entry that qualified has its preload slice loaded; entries of other types
            // cost just the load of the asset itself.
            LoadPreloadObjects(bundle, info);
            return selected;
        }
    }
    return nullptr;
}

// An entry adds at most one object: a game object with three matching components adds the first.
// An asset listed under two names is returned twice.
std::vector<Object*> LoadAllAssetsFromAssetBundle(AssetBundle& bundle, const AssetTypeTest& type)
{
    std::vector<Object*> result;
    // Copied: loading may run code that changes the container.
    const std::vector<AssetInfo> infos = [&bundle] {
        std::vector<AssetInfo> copy;
        for (const auto& entry : bundle.m_Container)
            copy.push_back(entry.second);
        return copy;
    }();
    for (const AssetInfo& info : infos)
    {
        if (info.asset.GetInstanceID() == 0)
            continue;
        if (Object* selected = SelectOfType(PPtrToObject(info.asset.GetInstanceID()), type))
        {
            LoadPreloadObjects(bundle, info);
            result.push_back(selected);
        }
    }
    return result;
}

Object* GetAssetBundleMainAsset(AssetBundle& bundle)
{
    // Resolves the reference alone; the main asset's preload slice is not walked here.
    return PPtrToObject(bundle.m_MainAsset.asset.GetInstanceID());
}

LevelLoadOperation* LoadAssetAsyncFromAssetBundle(AssetBundle& bundle, const std::string& name)
{
    const AssetInfo* info = nullptr;
    if (name.empty())
        info = &bundle.m_MainAsset;
    else
    {
        AssetBundle::AssetRange range = bundle.GetAssetsNamed(name);
        // There is no type to choose by, so the first entry of the name is taken.
        if (range.first != range.second)
            info = &range.first->second;
    }

    // Work is queued only for an asset that is listed, has preload entries and is not in memory.
    // FindByInstanceID only looks the object up and does not load it.
    if (info != nullptr && info->preloadSize > 0 && Object::FindByInstanceID(info->asset.GetInstanceID()) == nullptr)
    {
        std::vector<InstanceID> ids;
        const int64_t tableSize = int64_t(bundle.m_PreloadTable.size());
        const int64_t begin = std::max<int64_t>(0, info->preloadIndex);
        // Cut to the table as in LoadPreloadObjects. With 4 entries, index 6 and size 2 give begin
        // 6 and end 4, so the operation is queued with no IDs.
        const int64_t end = std::min<int64_t>(tableSize, int64_t(info->preloadIndex) + int64_t(info->preloadSize));
        for (int64_t i = begin; i < end; i++)
            ids.push_back(bundle.m_PreloadTable[size_t(i)].GetInstanceID());
        LevelLoadOperation* operation =
            new LevelLoadOperation(std::string(), std::string(), 0, LevelLoadOperation::kLoadAssetBundleAsset, false);
        // The operation is given instance IDs, so it does not need the bundle's preload table
        // while it runs.
        operation->SetPreloadInstanceIDs(ids);
        GetPreloadManager().AddOperation(operation);
        return operation;
    }
    // Built like the queued operation, so callers can treat both results alike, but it is done
    // before it is returned.
    LevelLoadOperation* done =
        new LevelLoadOperation(std::string(), std::string(), 0, LevelLoadOperation::kLoadAssetBundleAsset, false);
    done->SetDone();
    return done;
}

// --- Unloading ---------------------------------------------------------------------------------

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllObjects)
{
    PreloadManager& preload = GetPreloadManager();
    // Preloading stays locked until the last line. A return added in between would leave it
    // locked.
    preload.LockPreloading();

    // Everything needed is taken from the bundle first: unloading all objects destroys the bundle
    // too when it is stored in its first file. The stream is held until the files are closed, so
    // their memory outlives them.
    const InstanceID bundleID = bundle.GetInstanceID();
    WebStream* stream = bundle.GetWebStream();
    std::vector<std::string> fileNames;
    bool haveFiles = false;
    // File names come from the directory of a stream kept in memory. For a stream that writes into
    // the cache, or no stream at all, the cached paths are used instead.
    if (stream != nullptr && stream->GetDecompressor() != nullptr && !stream->GetDecompressor()->WritesIntoCache())
    {
        for (const WebStreamDirectoryEntry& entry : stream->GetDirectory())
            fileNames.push_back(entry.name);
        haveFiles = true;
    }
    else if (!bundle.GetCachedFilePaths().empty())
    {
        fileNames = bundle.GetCachedFilePaths();
        haveFiles = true;
    }

    if (!haveFiles)
        ErrorString("Resource file has already been unloaded.");
    else
    {
        // The bundle gives up its own reference when it is destroyed. If that is the only one, the
        // count goes from 1 to 2 here, back to 1 with the bundle, and to 0 at the Release below,
        // after the files are closed.
        if (stream != nullptr)
            stream->Retain();
        PersistentManager& manager = GetPersistentManager();
        // After this loop the bundle reference may point to a destroyed object, so the code below
        // uses only the values saved above. The objects of all files are dealt with before the
        // first file is closed.
        for (const std::string& name : fileNames)
        {
            if (unloadAllObjects)
                UnloadObjectsOfPath(manager, name);
            else
                KeepObjectsOfPathAsCopies(manager, name);
        }
        // Goes by the saved ID: the bundle may already be gone when unloadAllObjects is true,
        // while otherwise it is still in memory as an object without a file.
        Object::UnloadObject(bundleID);
        for (const std::string& name : fileNames)
            manager.CloseFile(name);
        if (stream != nullptr)
        {
            // Cleared only while the stream still names this bundle, so the ID of another bundle
            // is left alone.
            if (stream->GetAssetBundleInstanceID() == bundleID)
                stream->SetAssetBundleInstanceID(0);
            stream->Release();
        }
    }

    preload.UnlockPreloading();
}

// --- Creation from memory ----------------------------------------------------------------------

AssetBundleCreateRequest::AssetBundleCreateRequest(const void* bytes, size_t length)
{
    WebStreamHeader header;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    // Null bytes count as an incomplete header and are not parsed.
    const int result = begin != nullptr ? ParseWebStreamHeader(header, begin, begin + length) : kWebStreamHeaderIncomplete;
    if (result != kWebStreamHeaderComplete)
    {
        ErrorString(result == kWebStreamHeaderIncomplete ? "Asset bundle is incomplete" : "Error parsing asset bundle");
        // m_Stream stays null for a refused request; GetProgress then reports 1, and the
        // destructor has nothing to release.
        MarkDone();
        return;
    }
    PreloadManager& preload = GetPreloadManager();
    m_Stream = new WebStream(nullptr, 0);
    m_Stream->GetThread().SetPriority(preload.GetThreadPriority());
    // Paired with the Release in the destructor, so the stream lives at least as long as the
    // request.
    m_Stream->Retain();
    m_Stream->AddData(bytes, length, true);
    // Queued last, because from then on the loading thread may call Perform, which reads m_Stream.
    preload.AddOperation(this);
}

AssetBundleCreateRequest::~AssetBundleCreateRequest()
{
    if (m_Stream != nullptr)
        m_Stream->Release();
}

float AssetBundleCreateRequest::GetProgress()
{
    if (m_Stream == nullptr)
        return 1.0f;
    // The stream is updated only on the main thread; other threads read the progress as it last
    // stood.
    if (Thread::IsMainThread())
        m_Stream->Update();
    return m_Stream->GetProgress();
}

// Sleeps 2 ms between looks, so 30 ms of decompression takes about 15 rounds. Returns at once when
// there is no stream or its thread has already stopped.
void AssetBundleCreateRequest::Perform()
{
    // The main thread joins the decompression thread later; here it is only watched.
    while (m_Stream != nullptr && m_Stream->GetThread().IsRunning())
        Thread::Sleep(kStreamPollSeconds);
}

void AssetBundleCreateRequest::IntegrateMainThread()
{
    if (m_Stream != nullptr)
    {
        // Must come before LoadAssetBundle, which sees only the files that are ready in the
        // directory at that moment.
        m_Stream->WaitForDecompressionAndUpdate();
        AssetBundle* bundle = LoadAssetBundle(m_Stream, "<unknown>");
        // Kept as an instance ID and resolved again on each GetAssetBundle call, so no pointer is
        // left dangling when the bundle is unloaded. A failed load stores 0, and the request is
        // still marked done.
        m_AssetBundle = bundle != nullptr ? bundle->GetInstanceID() : 0;
    }
    MarkDone();
}

AssetBundle* AssetBundleCreateRequest::GetAssetBundle()
{
    return PPtrToAssetBundle(m_AssetBundle);
}

// --- Downloads ---------------------------------------------------------------------------------

AssetBundle* GetAssetBundleFromDownload(AssetBundleDownload& download)
{
    // Asked before WaitForCompletion, so a failed or unfinished download returns null without
    // waiting.
    if (!download.IsReadyForUse())
        return nullptr;
    download.WaitForCompletion();
    if (download.GetKind() == AssetBundleDownload::kCachedDownload)
        return download.GetCachedAssetBundle();
    // Asking again for the same download does not load twice: LoadAssetBundle returns the bundle
    // its stream already names while that is loaded.
    return LoadAssetBundle(download.GetWebStream(), download.GetURL());
}
