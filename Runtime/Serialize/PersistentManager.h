#pragma once
// The one place through which the player reaches its serialized files. Every path name gets an
// integer file index; the file of an index is opened on demand with its companion resource
// images; the file IDs stored inside each file are mapped to file indices; (file index, path ID)
// pairs become instance IDs through the Remapper; and single objects are loaded by instance ID.
//
// Locks, always taken in this order: the file-table lock (recursive: a reference resolved during
// a read loads again on the same thread), then ObjectCreationLock; the stream-list lock is always
// taken last.

#include <map>
#include <memory>
#include <set>
#include <string>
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
    void CloseFile(const std::string& pathName);
    // Closes every file read from disk; files read from memory or loaded as streams stay open.
    void CloseFilesExceptStreams();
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

    // --- Loading -----------------------------------------------------------------------------
    Object* LoadFromDisk(InstanceID id) override;
    // Objects read on the loading thread and integrated by the main thread arrive with
    // background loading; until then other threads find only objects in memory.
    Object* LoadFromDiskThreaded(InstanceID id) override { return nullptr; }
    bool ReloadFromDisk(Object* object);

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
    void MarkDestroyedInFile(InstanceID id);
    // Reads one object of a file with that file on the active-file stack.
    ReadObjectResult ReadObjectOfFile(int fileIndex, LocalIdentifierInFile pathID, InstanceID id, Object*& object);

    std::vector<FileSlot> m_Files;
    std::vector<std::map<int, int>> m_GlobalToLocal;
    std::vector<std::map<int, int>> m_LocalToGlobal;
    Remapper m_Remapper;
    std::vector<std::pair<std::string, std::string>> m_PathRemap; // sorted without case
    int m_CacheBlockCount;
    std::vector<int> m_ActiveFileStack;
    std::multimap<std::string, bool> m_LoadedStreams;
    Mutex m_FileTableLock;
    Mutex m_StreamListLock;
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
