/*
 * Maps instance IDs to objects stored in files, opens those files on demand and reads the objects.
 * InsertPathName gives each path a lasting index, which selects the file slot and both reference
 * tables and is what the remapper stores; closing a file therefore empties its slot but keeps it.
 * LoadFromDisk turns an ID into a file index and path ID, and ReadObjectOfFile pushes that file on
 * the active stack, against which local references are resolved. This work runs under
 * m_FileTableLock; where m_StreamListLock is needed as well, it is taken second.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include <algorithm>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Set by the constructor and cleared by the destructor of the same manager; not owned.
PersistentManager* gPersistentManager = nullptr;

constexpr int kFileBlockSize = 16384;
// The engine's own resources may lack type trees whatever their version; their objects get all
// hide flags.
const char* const kDefaultResourcesPath = "library/korvu default resources";

// The order of m_PathRemap. Insertion and lookup must both use it, or the binary searches miss
// entries.
bool LessNoCase(const std::string& a, const std::string& b)
{
    return CompareStringsNoCase(a, b) < 0;
}

// Holds the file-table lock for a scope.
typedef Mutex::AutoLock FileTableLock;
}

// Needs a living manager, since the pointer is dereferenced unchecked. Where there may be none, as
// during shutdown, use GetPersistentManagerPtr.
PersistentManager& GetPersistentManager()
{
    return *gPersistentManager;
}

PersistentManager* GetPersistentManagerPtr()
{
    return gPersistentManager;
}

PersistentManager::PersistentManager(int cacheBlockCount) : m_CacheBlockCount(cacheBlockCount)
{
    SetIntegrationClock(nullptr);
    RegisterTypeConverters();
    gPersistentManager = this;
    SetObjectPersistence(this);
}

PersistentManager::~PersistentManager()
{
    {
        // The scope ends before the integration lock is taken, so the destructor does not hold
        // both locks at once.
        FileTableLock lock(m_FileTableLock);
        m_Files.clear();
        // A manager created later has replaced this one as the global. It must stay registered
        // when the older one goes.
        if (gPersistentManager == this)
        {
            gPersistentManager = nullptr;
            SetObjectPersistence(nullptr);
        }
    }
    // Objects still waiting for integration were never entered: free them with their entries.
    Mutex::AutoLock integration(m_IntegrationLock);
    for (IntegrationEntry& entry : m_IntegrationList)
        DiscardUnregisteredObject(entry.object);
    m_IntegrationIndex.clear();
    m_IntegrationList.clear();
    m_IDsBeingLoaded.clear();
}

// The three tables grow together because one file index addresses them all. InsertPathName calls
// this once for each new name, which keeps the path table in step as well.
void PersistentManager::AddFileSlot()
{
    m_Files.emplace_back();
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

// --- Path remapping ---------------------------------------------------------------------------

void PersistentManager::SetPathRemap(const std::string& pathName, const std::string& realPath)
{
    FileTableLock lock(m_FileTableLock);
    // Finds the entry of that name or, when there is none, the place where inserting keeps the
    // list sorted.
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), pathName,
                               [](const auto& entry, const std::string& name) { return LessNoCase(entry.first, name); });
    bool present = it != m_PathRemap.end() && CompareStringsNoCase(it->first, pathName) == 0;
    // An empty real path removes the mapping, after which RemapPath falls back to the absolute
    // form of the name.
    if (realPath.empty())
    {
        if (present)
            m_PathRemap.erase(it);
    }
    else if (!present)
        m_PathRemap.insert(it, {pathName, realPath});
}

// Takes no lock of its own; the callers here hold the file-table lock, under which SetPathRemap
// changes the list.
std::string PersistentManager::RemapPath(const std::string& pathName) const
{
    auto it = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), pathName,
                               [](const auto& entry, const std::string& name) { return LessNoCase(entry.first, name); });
    if (it != m_PathRemap.end() && CompareStringsNoCase(it->first, pathName) == 0)
        return it->second;
    return MakeAbsolutePath(pathName);
}

// --- Files ------------------------------------------------------------------------------------

SerializedFile* PersistentManager::GetSerializedFile(int fileIndex)
{
    // Callers such as LoadFromDisk already hold this lock, so it has to be one that the same
    // thread can take again.
    FileTableLock lock(m_FileTableLock);
    if (fileIndex < 0 || fileIndex >= int(m_Files.size()))
        return nullptr;
    FileSlot& slot = m_Files[fileIndex];
    if (slot.file)
        return slot.file.get();

    std::string pathName = GetPathName(fileIndex);
    if (pathName.empty())
        return nullptr;
    std::string realPath = RemapPath(pathName);
    // The slot stays empty, so a file that appears later is opened by the next call.
    if (!FileExists(realPath))
        return nullptr;

    // Compared by the name the file was registered under, not by the remapped path, so a remap
    // does not change the flags.
    uint32_t readFlags = CompareStringsNoCase(pathName, kDefaultResourcesPath) == 0 ? uint32_t(kSkipEngineVersionAndHide) : 0u;
    // Companion images by name; a missing one is no error. The streaming image is kept as a path.
    const char* const kSuffixes[3] = {"resourceImage", "gpuResourceImage", "streamingResourceImage"};
    for (int i = 0; i < 3; i++)
    {
        std::string imagePath = realPath + "." + kSuffixes[i];
        // An image kept from an earlier opening is taken back first, so that the reopened file and
        // the objects still borrowing from the image share one copy.
        slot.images[i] = TakeKeptImage(imagePath);
        if (slot.images[i] == nullptr && FileExists(imagePath))
            slot.images[i] = std::make_unique<ResourceImage>(imagePath, i == 2);
    }

    slot.file = std::make_unique<SerializedFile>();
    // The file gets plain pointers while the slot keeps ownership of the images, so the images
    // have to outlive the file.
    if (!slot.file->InitializeRead(realPath, slot.images[0].get(), slot.images[1].get(), slot.images[2].get(),
                                   kFileBlockSize, m_CacheBlockCount, readFlags))
    {
        // Puts the slot back to its unopened state, so that a later call tries again from the
        // start.
        ClearFileSlot(fileIndex);
        return nullptr;
    }
    // Mapping may add file slots (and move them): index again afterwards.
    MapExternalReferences(fileIndex);
    return m_Files[fileIndex].file.get();
}

// Registers the path even when no file is there; the index remains and the result is null.
SerializedFile* PersistentManager::GetSerializedFileOfPath(const std::string& pathName)
{
    FileTableLock lock(m_FileTableLock);
    return GetSerializedFile(InsertPathName(pathName, true));
}

bool PersistentManager::HasOpenFile(const std::string& pathName)
{
    FileTableLock lock(m_FileTableLock);
    // Asks without creating, so a query for an unknown path does not add a slot.
    int index = InsertPathName(pathName, false);
    return index != -1 && m_Files[index].file != nullptr;
}

// Fills the two tables that translate between the file's own numbering and the global file
// indices. Local numbers start at 1 in the order of the reference list, and 0 means the file
// itself. If file 4 refers to files 7 and 2, its local-to-global table becomes 1 to 7, 2 to 2 and
// 0 to 4.
void PersistentManager::MapExternalReferences(int fileIndex)
{
    SerializedFile& file = *m_Files[fileIndex].file;
    m_Files[fileIndex].highestPathID = std::max(m_Files[fileIndex].highestPathID, file.GetHighestID());
    // Copied: inserting a reference may add file slots, but never changes this file's list.
    std::vector<ExternalReference> references = file.GetExternalReferences();
    for (size_t k = 1; k <= references.size(); k++)
    {
        // Registers the path only. The referenced file is not opened until something asks for it,
        // so files that refer to each other cause no endless recursion.
        int global = InsertExternalReference(references[k - 1], true);
        m_GlobalToLocal[fileIndex][global] = int(k);
        m_LocalToGlobal[fileIndex][int(k)] = global;
    }
    // Written after the loop so that a file listing itself among its references still maps to
    // local number 0.
    m_GlobalToLocal[fileIndex][fileIndex] = 0;
    m_LocalToGlobal[fileIndex][0] = fileIndex;
}

void PersistentManager::ClearFileSlot(int fileIndex)
{
    FileSlot& slot = m_Files[fileIndex];
    // The file goes before its images because it was given plain pointers to them.
    slot.file.reset();
    for (auto& image : slot.images)
    {
        // Objects may outlive the file they were read from and still use this image's data.
        // Ownership moves to m_KeptImages until ReleaseUnborrowedImages finds no borrower left
        // alive.
        if (image != nullptr && image->HasBorrowers())
            m_KeptImages.push_back(std::move(image));
        image.reset();
    }
    slot.isStream = false;
    m_GlobalToLocal[fileIndex].clear();
    m_LocalToGlobal[fileIndex].clear();
}

// Frees the kept images whose borrowers are all gone. An object counts as alive when it is
// registered or still waiting on the loading thread's list; without the second test, an image
// could be freed under an object not yet integrated.
void PersistentManager::ReleaseUnborrowedImages()
{
    // The file-table lock is held: no object is being read, and objects read but not yet
    // integrated are still in the integration list.
    auto isAlive = [this](InstanceID id) { return Object::FindByInstanceIDLocked(id) != nullptr || IsBeingThreadLoaded(id); };
    m_KeptImages.erase(std::remove_if(m_KeptImages.begin(), m_KeptImages.end(),
                                      [&](const std::unique_ptr<ResourceImage>& image) { return !image->KeepLiveBorrowers(isAlive); }),
                       m_KeptImages.end());
}

// Hands ownership to the caller and removes the image from the kept list, or returns null. Paths
// are compared exactly, including case.
std::unique_ptr<ResourceImage> PersistentManager::TakeKeptImage(const std::string& path)
{
    for (auto it = m_KeptImages.begin(); it != m_KeptImages.end(); ++it)
    {
        if ((*it)->GetPath() == path)
        {
            std::unique_ptr<ResourceImage> image = std::move(*it);
            m_KeptImages.erase(it);
            return image;
        }
    }
    return nullptr;
}

size_t PersistentManager::GetKeptResourceImageCount()
{
    FileTableLock lock(m_FileTableLock);
    return m_KeptImages.size();
}

bool PersistentManager::LoadStream(const std::string& pathName, const std::string& filePath)
{
    FileTableLock lock(m_FileTableLock);
    int index = InsertPathName(pathName, true);
    if (m_Files[index].file)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        // The file open in the slot is replaced: close it rather than leak it.
        ClearFileSlot(index);
    }
    if (!FileExists(filePath))
        return false;
    // Taken only after InsertPathName, which can add a slot and so move the others.
    FileSlot& slot = m_Files[index];
    slot.file = std::make_unique<SerializedFile>();
    // A stream is opened without companion images, hence the three null pointers.
    if (!slot.file->InitializeRead(filePath, nullptr, nullptr, nullptr, kFileBlockSize, m_CacheBlockCount,
                                   kSerializedFileOption))
    {
        ClearFileSlot(index);
        return false;
    }
    // Set before the mapping, which may add slots and leave this reference dangling. The flag is
    // what makes CloseFilesExceptStreams spare the file.
    slot.isStream = true;
    MapExternalReferences(index);
    Mutex::AutoLock streams(m_StreamListLock);
    m_LoadedStreams.insert({pathName, true});
    return true;
}

bool PersistentManager::LoadStreamFromMemory(const std::string& pathName, const std::vector<uint8_t*>& blocks,
                                             int64_t endOffset, int64_t startOffset)
{
    FileTableLock lock(m_FileTableLock);
    int index = InsertPathName(pathName, true);
    if (m_Files[index].file)
        ClearFileSlot(index); // replaced, not leaked
    FileSlot& slot = m_Files[index];
    slot.file = std::make_unique<SerializedFile>();
    // The data comes from the blocks, so no file has to exist at the path. isStream stays false
    // here; CloseFilesExceptStreams recognises such a file through IsMemoryFile.
    if (!slot.file->InitializeMemoryRead(RemapPath(pathName), blocks, endOffset, startOffset, kSerializedFileOption))
    {
        ClearFileSlot(index);
        return false;
    }
    MapExternalReferences(index);
    Mutex::AutoLock streams(m_StreamListLock);
    m_LoadedStreams.insert({pathName, true});
    return true;
}

bool PersistentManager::IsStreamLoaded(const std::string& pathName)
{
    // Only the stream list's lock is taken, so the question does not wait for a read that holds
    // the file-table lock.
    Mutex::AutoLock streams(m_StreamListLock);
    return m_LoadedStreams.count(pathName) == 1;
}

void PersistentManager::CloseFile(const std::string& pathName)
{
    FileTableLock lock(m_FileTableLock);
    // Runs even when the file turns out not to be open, so images kept from earlier closings are
    // freed as their borrowers die.
    ReleaseUnborrowedImages();
    int index = InsertPathName(pathName, false);
    if (index == -1 || !m_Files[index].file)
        return;
    ClearFileSlot(index);
    // The slot may just have handed over images whose borrowers are already dead; this second pass
    // frees them at once.
    ReleaseUnborrowedImages();
    Mutex::AutoLock streams(m_StreamListLock);
    m_LoadedStreams.erase(pathName);
}

void PersistentManager::CloseFilesExceptStreams()
{
    FileTableLock lock(m_FileTableLock);
    int unloaded = 0, kept = 0;
    for (int i = 0; i < int(m_Files.size()); i++)
    {
        FileSlot& slot = m_Files[i];
        if (!slot.file)
            continue;
        // These cannot be reopened on demand: GetSerializedFile would look for a file on disk
        // under the registered name, not at the stream's own path or in its memory blocks.
        if (slot.isStream || slot.file->IsMemoryFile())
        {
            kept++;
            continue;
        }
        ClearFileSlot(i);
        unloaded++;
    }
    ReleaseUnborrowedImages();
    // Empty slots count in neither number. With two disk files, one stream, one memory file and
    // one empty slot, it logs 2 unloaded and 2 loaded.
    PrintLog("Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n",
             unloaded, kept, 0);
}

// --- Identities -------------------------------------------------------------------------------

InstanceID PersistentManager::GetInstanceIDFromPath(const std::string& pathName, LocalIdentifierInFile pathID)
{
    FileTableLock lock(m_FileTableLock);
    // Neither the file nor the object has to exist: this only ties an ID to a path and a number. A
    // later load finds out whether anything is stored there.
    return m_Remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(InsertPathName(pathName, true), pathID));
}

std::string PersistentManager::InstanceIDToPathName(InstanceID id)
{
    FileTableLock lock(m_FileTableLock);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
        return std::string();
    return GetPathName(identifier.serializedFileIndex);
}

// Opens the file if necessary but creates no object. The result is -1 when the file cannot be
// opened or holds no such object.
int PersistentManager::GetStoredClassID(const std::string& pathName, LocalIdentifierInFile pathID)
{
    FileTableLock lock(m_FileTableLock);
    SerializedFile* file = GetSerializedFile(InsertPathName(pathName, true));
    if (file == nullptr || !file->IsAvailable(pathID))
        return -1;
    return file->GetClassID(pathID);
}

void PersistentManager::GetLoadedInstanceIDsAtPath(const std::string& pathName, std::set<InstanceID>& loaded)
{
    FileTableLock lock(m_FileTableLock);
    int index = InsertPathName(pathName, false);
    if (index != -1)
        m_Remapper.GetLoadedInstanceIDsOfFile(index, loaded);
}

// Drops only the ties between IDs and this file. The file stays open, its index stays valid, and
// the objects in memory are not deleted. True means that the path was known, even if nothing was
// tied to it.
bool PersistentManager::ForgetObjectsOfFile(const std::string& pathName)
{
    FileTableLock lock(m_FileTableLock);
    int index = InsertPathName(pathName, false);
    if (index == -1)
        return false;
    std::vector<InstanceID> removed;
    m_Remapper.RemoveFile(index, removed);
    return true;
}

// Opens the file if it is closed, since the mark is kept by the open file. ForgetObject calls this
// with the file-table lock held.
void PersistentManager::MarkDestroyedInFile(InstanceID id)
{
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
        return;
    if (SerializedFile* file = GetSerializedFile(identifier.serializedFileIndex))
        file->MarkDestroyed(identifier.localIdentifierInFile);
}

void PersistentManager::ForgetObject(InstanceID id, int mode)
{
    Object* object = Object::FindByInstanceID(id);
    // An object in memory that is not persistent has nothing to forget. One that is not in memory
    // still goes on, so its stored identity is removed.
    if (object != nullptr && !object->IsPersistent())
        return;
    FileTableLock lock(m_FileTableLock);
    // Has to come before RemoveInstanceID, because finding the file and path ID needs the mapping
    // removed there.
    if (mode == 1 || mode == 2)
        MarkDestroyedInFile(id);
    m_Remapper.RemoveInstanceID(id);
    if (object != nullptr)
        object->SetIsPersistent(false);
}

bool PersistentManager::IsObjectAvailable(InstanceID id)
{
    FileTableLock lock(m_FileTableLock);
    // An object already read on the loading thread counts as available, without a look at its
    // file.
    if (IsBeingThreadLoaded(id))
        return true;
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
        return false;
    SerializedFile* file = GetSerializedFile(identifier.serializedFileIndex);
    if (file == nullptr || !file->IsAvailable(identifier.localIdentifierInFile))
        return false;
    // An abstract class cannot be instantiated, so a stored object of such a class, or of one with
    // no record, could not be loaded.
    const ClassRecord* record = Object::GetClassRecord(file->GetClassID(identifier.localIdentifierInFile));
    return record != nullptr && !record->isAbstract;
}

// Resolves a reference as written inside the file being read: fileID is that file's local number,
// 0 for itself. It gives 0, the null reference, when pathID is 0, no file is active or the local
// number is unknown. The target is not loaded, it only gets an ID.
InstanceID PersistentManager::LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID)
{
    if (pathID == 0 || m_ActiveFileStack.empty())
        return 0;
    int active = m_ActiveFileStack.back();
    int global = active;
    if (fileID != 0)
    {
        const std::map<int, int>& table = m_LocalToGlobal[active];
        auto it = table.find(fileID);
        if (it == table.end())
            return 0;
        global = it->second;
    }
    return m_Remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(global, pathID));
}

// The reverse of LocalIdentifierToInstanceID, relative to the file on top of the active stack.
// Both outputs stay 0 when the ID is 0, has no stored identity or no file is active.
void PersistentManager::InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID)
{
    fileID = 0;
    pathID = 0;
    SerializedObjectIdentifier identifier;
    if (id == 0 || m_ActiveFileStack.empty() || !m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
        return;
    int active = m_ActiveFileStack.back();
    int global = identifier.serializedFileIndex;
    auto it = m_GlobalToLocal[active].find(global);
    if (it != m_GlobalToLocal[active].end())
    {
        fileID = it->second;
        pathID = identifier.localIdentifierInFile;
        return;
    }
    // A file the active file does not refer to yet becomes its next external reference.
    SerializedFile* file = m_Files[active].file.get();
    if (file == nullptr)
        return;
    file->AddExternalReference(GetExternalReference(global));
    // Local numbers count from 1, so the new size is the new reference's number: with two
    // references present, the added one becomes 3. Both tables are updated at once, so the next
    // use of the same file finds 3 instead of adding it again.
    int local = int(file->GetExternalReferences().size());
    m_GlobalToLocal[active][global] = local;
    m_LocalToGlobal[active][local] = global;
    fileID = local;
    pathID = identifier.localIdentifierInFile;
}

void PersistentManager::RaiseInstanceIDFloor()
{
    {
        FileTableLock lock(m_FileTableLock);
        m_Remapper.RaiseInstanceIDFloor(10000);
    }
    ResetRunTimeInstanceIDCounter();
}

// --- Loading ----------------------------------------------------------------------------------

ReadObjectResult PersistentManager::ReadObjectOfFile(int fileIndex, LocalIdentifierInFile pathID, InstanceID id,
                                                     Object*& object)
{
    SerializedFile* file = GetSerializedFile(fileIndex);
    if (file == nullptr)
        return kReadObjectNotAvailable;
    // A stack, since resolving a reference during a read can load an object from another file.
    // Popping makes the outer file active again, so its remaining references use its own table.
    m_ActiveFileStack.push_back(fileIndex);
    ReadObjectResult result = file->ReadObject(pathID, id, kCreateObjectDefault, true, nullptr, nullptr, object);
    m_ActiveFileStack.pop_back();
    return result;
}

Object* PersistentManager::LoadFromDisk(InstanceID id)
{
    FileTableLock lock(m_FileTableLock);
    // An object read on the loading thread is integrated now. When its entry is there but not
    // completed, reading the object again would make a second object with the same ID: refuse.
    bool inList = false;
    // Sets inList when there is an entry for the ID, even if no object can be returned yet.
    Object* threaded = TakeThreadedObject(id, &inList);
    if (inList)
        return threaded;

    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
        return nullptr;
    // A reference resolved during another read may have loaded the object already.
    if (Object* loaded = Object::FindByInstanceID(id))
        return loaded;
    Object* object = nullptr;
    ReadObjectResult result = ReadObjectOfFile(identifier.serializedFileIndex, identifier.localIdentifierInFile, id, object);
    if (object == nullptr)
        return nullptr;
    // Only these two results throw the object away; an object returned with another result goes on
    // to the calls below.
    if (result == kReadObjectOutOfRange || result == kReadObjectMissingTypeTree)
    {
        // Its fields hold zeros in place of data: refuse the object rather than hand it out.
        Object::DeleteObject(object);
        return nullptr;
    }
    // The repair runs first, so that AfterLoad works on consistent fields.
    object->CheckConsistency();
    object->AfterLoad(kAfterLoadFromDisk);
    return object;
}

// Reads the stored data into the existing object, which keeps its address and ID. Unlike
// LoadFromDisk, it does not delete the object after a failed read; the failure shows only in the
// return value. The object must not be null.
bool PersistentManager::ReloadFromDisk(Object* object)
{
    FileTableLock lock(m_FileTableLock);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(object->GetInstanceID(), identifier))
    {
        ErrorString("Trying to reload asset from disk that is not stored on disk");
        return false;
    }
    // Checked ahead of the read, so that a missing file is logged and leaves the object untouched.
    if (GetSerializedFile(identifier.serializedFileIndex) == nullptr)
    {
        ErrorString("Trying to reload asset but can't find object on disk");
        return false;
    }
    ReadObjectResult result =
        ReadObjectOfFile(identifier.serializedFileIndex, identifier.localIdentifierInFile, object->GetInstanceID(), object);
    object->CheckConsistency();
    object->AfterLoad(kAfterLoadFromDisk);
    return result == kReadObjectSuccess;
}

// --- The player's path table ------------------------------------------------------------------

int StandalonePersistentManager::InsertPathName(const std::string& pathName, bool create)
{
    // The lower-case key makes "Data/Level1" and "data/level1" one file with one slot. m_PathNames
    // keeps the spelling first used.
    std::string key = ToLower(pathName);
    auto it = m_PathToIndex.find(key);
    if (it != m_PathToIndex.end())
        return it->second;
    if (!create)
        return -1;
    // The next index is the number of names so far: with three known paths, the new one gets 3.
    // AddFileSlot below must append exactly one slot for the two to match.
    int index = int(m_PathNames.size());
    m_PathToIndex.emplace(std::move(key), index);
    m_PathNames.push_back(pathName);
    AddFileSlot();
    return index;
}

int StandalonePersistentManager::InsertExternalReference(const ExternalReference& reference, bool create)
{
    // Only the path name identifies the target here; other fields of the reference play no part.
    return InsertPathName(reference.pathName, create);
}

std::string StandalonePersistentManager::GetPathName(int fileIndex) const
{
    // An index out of range gives an empty name, which GetSerializedFile treats as no file.
    if (fileIndex < 0 || fileIndex >= int(m_PathNames.size()))
        return std::string();
    return m_PathNames[fileIndex];
}

// Builds the reference that InstanceIDToLocalIdentifier adds to the active file. Only the path
// name is filled in, which is all InsertExternalReference needs to find the same index again.
ExternalReference StandalonePersistentManager::GetExternalReference(int fileIndex) const
{
    ExternalReference reference;
    reference.pathName = GetPathName(fileIndex);
    return reference;
}
