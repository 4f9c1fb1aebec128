#pragma once
// The one place through which the player reaches its serialized files. Every path name gets an
// integer file index; the file of an index is opened on demand with its companion resource
// images; the file IDs stored inside each file are mapped to file indices; (file index, path ID)
// pairs become instance IDs through the Remapper; and single objects are loaded by instance ID.
//
// Objects can also be read on the background loading thread. Such an object is made without
// entering the instance-ID map and waits in the integration list until the main thread integrates
// it (enters it and calls its after-load step): a little every frame within a time budget, all at
// once in class order, or early when the main thread asks for it by ID.
//
// Locks, always taken in this order: the file-table lock (recursive: a reference resolved during
// a read loads again on the same thread), then the integration lock, then ObjectCreationLock; the
// stream-list lock is always taken last. The loading thread holds the file-table lock for a whole
// loading operation; the main thread never needs it to integrate.

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"

class ResourceImage;

class PersistentManager : public ObjectPersistence
{
public:
    // cacheBlockCount: the block cache size of every file opened from disk. Installs itself as
    // the global instance and registers the type converters.
    explicit PersistentManager(int cacheBlockCount);
    ~PersistentManager() override;
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // --- The path table ----------------------------------------------------------------------
    virtual int InsertExternalReference(const ExternalReference& reference, bool create) = 0;
    // The file index of a path name (compared without ASCII case), or -1 when it is new and
    // create is false.
    virtual int InsertPathName(const std::string& pathName, bool create) = 0;
    virtual std::string GetPathName(int fileIndex) const = 0;
    // The reference by which other files name the file: its path name only.
    virtual ExternalReference GetExternalReference(int fileIndex) const = 0;

    // An empty real path removes the entry; an existing entry is kept.
    void SetPathRemap(const std::string& pathName, const std::string& realPath);
    // The real path of a remapped name, else the absolute path of the name.
    std::string RemapPath(const std::string& pathName) const;

    // --- Files -------------------------------------------------------------------------------
    // The file of an index, opened when needed; null when it cannot be opened.
    SerializedFile* GetSerializedFile(int fileIndex);
    SerializedFile* GetSerializedFileOfPath(const std::string& pathName);
    bool HasOpenFile(const std::string& pathName);
    bool LoadStream(const std::string& pathName, const std::string& filePath);
    bool LoadStreamFromMemory(const std::string& pathName, const std::vector<uint8_t*>& blocks, int64_t endOffset,
                              int64_t startOffset);
    bool IsStreamLoaded(const std::string& pathName);
    // Closing a file keeps those of its companion images that loaded objects still point into
    // until the last such object is gone (looked at on each close); reopening the file takes them
    // back.
    void CloseFile(const std::string& pathName);
    // Closes every file read from disk; files read from memory or loaded as streams stay open.
    void CloseFilesExceptStreams();
    // The images of closed files kept for the objects that point into them.
    size_t GetKeptResourceImageCount();
    // For callers that use a file over several steps.
    void Lock() { m_FileTableLock.Lock(); }
    void Unlock() { m_FileTableLock.Unlock(); }
    bool TryLock() { return m_FileTableLock.TryLock(); }

    // --- Identities --------------------------------------------------------------------------
    InstanceID GetInstanceIDFromPath(const std::string& pathName, LocalIdentifierInFile pathID);
    std::string InstanceIDToPathName(InstanceID id) override;
    // The stored class ID, -1 when the object is not stored or destroyed.
    int GetStoredClassID(const std::string& pathName, LocalIdentifierInFile pathID);
    void GetLoadedInstanceIDsAtPath(const std::string& pathName, std::set<InstanceID>& loaded);
    bool ForgetObjectsOfFile(const std::string& pathName);
    // Mode 1 (deleted) and 2 also mark the object destroyed in its file; mode 0 only forgets it.
    void ForgetObject(InstanceID id, int mode) override;
    bool IsObjectAvailable(InstanceID id) override;
    // The reference hooks used while an object of the top file of the active-file stack is read
    // or written.
    InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) override;
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override;
    // After the global managers are loaded: file IDs continue from at least 10002 and run-time
    // IDs from -10002.
    void RaiseInstanceIDFloor();

    // --- Loading on the calling thread --------------------------------------------------------
    // An object that waits in the integration list is integrated now instead of being read again.
    Object* LoadFromDisk(InstanceID id) override;
    bool ReloadFromDisk(Object* object);

    // --- Loading on the loading thread (each holds the file-table lock throughout) ------------
    // Reads the object into the integration list; the object of its entry when it has one, the
    // object itself when it is in memory already, null when it is stored nowhere.
    Object* LoadFromDiskThreaded(InstanceID id) override;
    // Reads every listed ID that is neither in memory nor in the integration list.
    void LoadObjectsThreaded(const InstanceID* ids, int count);
    // Reads the listed path IDs of a file (count -1: every object of the file) and writes their
    // instance IDs to instanceIDs (may be null with count -1). With reserve the IDs come from a block
    // reserved for the call: the objects are not persistent and the Remapper keeps none of them.
    // 1 when the file cannot be opened, else 0.
    int LoadAllObjectsOfFile(const std::string& pathName, const LocalIdentifierInFile* pathIDs, InstanceID* instanceIDs,
                             int count, bool reserve);
    // Lets the main thread integrate the list a share per frame and waits (without any lock) until
    // it is empty.
    void AllowIntegrationAndWait();

    // --- Integration on the main thread -------------------------------------------------------
    // Integrates completed entries from the head of the list until it is empty or more than the
    // budget has elapsed (checked after each object). Does nothing while integration is not
    // allowed or the integration lock is held elsewhere.
    void IntegrateLoadedObjectsForTime(double seconds);
    // Integrates every completed entry at once; the after-load calls run in class order.
    void IntegrateLoadedObjects();
    // Takes the object of the ID's entry out of the list and integrates it. inList tells whether the
    // list had an entry: an entry that is not completed is reported and stays, and the result is
    // then null.
    Object* TakeThreadedObject(InstanceID id, bool* inList = nullptr);

    // --- Integration state (any thread) ------------------------------------------------------
    bool HasObjectsToIntegrate();
    bool IsBeingThreadLoaded(InstanceID id);
    // The object of the ID's entry, null when there is none or its read is not completed.
    Object* FindObjectInIntegrationList(InstanceID id);
    bool IsIntegrationAllowed() const { return m_AllowIntegration.load(); }
    // The clock of the integration budget, in seconds (null restores the default monotonic clock).
    void SetIntegrationClock(double (*clock)());

    Remapper& GetRemapper() { return m_Remapper; }
    int GetFileCount() const { return int(m_Files.size()); }

protected:
    // Adds the slot and namespace tables of a new file index.
    void AddFileSlot();

private:
    struct FileSlot
    {
        std::unique_ptr<SerializedFile> file;
        // Companion images, in the file's order: main, GPU, streaming.
        std::unique_ptr<ResourceImage> images[3];
        LocalIdentifierInFile highestPathID = 0;
        bool isStream = false;
    };

    void MapExternalReferences(int fileIndex);
    void ClearFileSlot(int fileIndex);
    // Frees the kept images that no object in memory or waiting for integration points into.
    void ReleaseUnborrowedImages();
    // The kept image of that path, taken out of the kept list; null when none is kept.
    std::unique_ptr<ResourceImage> TakeKeptImage(const std::string& path);
    void MarkDestroyedInFile(InstanceID id);
    // Reads one object of a file with that file on the active-file stack.
    ReadObjectResult ReadObjectOfFile(int fileIndex, LocalIdentifierInFile pathID, InstanceID id, Object*& object);

    // One object read on the loading thread. Its fields other than the ID are written once, under
    // the integration lock, when the read is completed.
    struct IntegrationEntry
    {
        InstanceID instanceID = 0;
        const TypeTree* storedTree = nullptr;
        Object* object = nullptr;
        bool layoutDiffered = false;
        bool completed = false;
    };
    typedef std::list<IntegrationEntry, NodePoolAllocator<IntegrationEntry>> IntegrationList;

    // Appends an entry for the ID; false when the list has one already.
    bool AddIntegrationEntry(InstanceID id);
    void ZeroLoadedOrPendingIDs(InstanceID* ids, int count);
    // The common core of the loading-thread reads: reads the object into its entry, with the file
    // pushed on the active-file stack when pushFile is set.
    Object* ReadObjectThreaded(int fileIndex, LocalIdentifierInFile pathID, InstanceID id, bool pushFile);
    bool IsInReservedBlock(InstanceID id) const;
    // Removes an entry (integration lock held).
    void RemoveIntegrationEntry(IntegrationList::iterator entry);
    // Enters the object of an entry taken out of the list, leaves the integration lock and calls its
    // after-load step.
    void IntegrateTakenObjectAndUnlock(Object* object);
    // Frees an object that was never entered into the instance-ID map.
    static void DiscardUnregisteredObject(Object* object);

    std::vector<FileSlot> m_Files;
    std::vector<std::map<int, int>> m_GlobalToLocal;
    std::vector<std::map<int, int>> m_LocalToGlobal;
    Remapper m_Remapper;
    std::vector<std::pair<std::string, std::string>> m_PathRemap; // sorted without case
    int m_CacheBlockCount;
    std::vector<int> m_ActiveFileStack;
    std::multimap<std::string, bool> m_LoadedStreams;
    std::vector<std::unique_ptr<ResourceImage>> m_KeptImages; // file-table lock
    Mutex m_FileTableLock;
    Mutex m_StreamListLock;

    // Guarded by the integration lock; the flag is also read without it as a quick exit.
    Mutex m_IntegrationLock;
    std::atomic<bool> m_AllowIntegration{false};
    NodePoolSet m_IntegrationPool{"Remapper pool", 16384}; // declared before the list it serves
    IntegrationList m_IntegrationList{IntegrationList::allocator_type(m_IntegrationPool)};
    std::unordered_map<InstanceID, IntegrationList::iterator> m_IntegrationIndex;
    std::set<InstanceID> m_IDsBeingLoaded;
    std::atomic<double (*)()> m_IntegrationClock;
};

// The player's persistent manager: path names compare without ASCII case and keep the spelling
// of their first use.
class StandalonePersistentManager : public PersistentManager
{
public:
    explicit StandalonePersistentManager(int cacheBlockCount) : PersistentManager(cacheBlockCount) {}

    int InsertExternalReference(const ExternalReference& reference, bool create) override;
    int InsertPathName(const std::string& pathName, bool create) override;
    std::string GetPathName(int fileIndex) const override;
    ExternalReference GetExternalReference(int fileIndex) const override;

private:
    std::map<std::string, int> m_PathToIndex; // lower-case name to index
    std::vector<std::string> m_PathNames;
};

PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();
