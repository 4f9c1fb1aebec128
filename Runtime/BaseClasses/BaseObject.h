#pragma once
// Object: the base of every engine object. It gives each object its class ID (through the
// class registry), its instance ID, the memory label that allocated it, a flag word and the
// link to its managed peer. This header also holds the class registry and the instance-ID map.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Utilities/MemoryLabel.h"

class Object;
class TypeTreeGenerator;
class DirectBinaryWrite;
class SafeBinaryRead;
class ReferenceRemapTransfer;
template<bool kSwap>
class StreamedBinaryRead;
typedef StreamedBinaryRead<false> DirectBinaryRead;
typedef StreamedBinaryRead<true> DirectBinaryReadSwapped;

// How Object::CreateByClassID enters a new object into the instance-ID map.
enum CreationMode
{
    kCreateObjectDefault = 0,           // under ObjectCreationLock
    kCreateObjectFromLoadingThread = 1, // left out; the loader enters it at integration
    kCreateObjectDefaultNoLock = 2,     // without the lock: the caller holds it
};

// The load mode passed to Object::AfterLoad, read as a bit set.
enum AfterLoadMode
{
    kAfterLoadDefault = 0,        // made and set up by the engine itself
    kAfterLoadFromDisk = 1,       // read from its file on the main thread
    kAfterLoadEngineFinished = 2, // finished by the engine after a special load
    kAfterLoadThreaded = 3,       // read on the loading thread, integrated on the main thread
    kAfterLoadInstantiate = 4,    // made at run time, cloned or copied
    kAfterLoadActivate = 8,       // a component whose game object is being activated
};

typedef Object* (*ObjectFactory)(MemoryLabel& label, CreationMode mode);
typedef void (*ClassCallback)();

struct ClassRecord
{
    ClassRecord* base;
    ObjectFactory factory;
    int classID;
    std::string className;
    int size;
    bool isAbstract;
};

struct ClassCallbacks
{
    ClassCallback registerClass = nullptr;
    ClassCallback initialize = nullptr;
    ClassCallback cleanup = nullptr;
};

// What objects need of the persistent manager; it installs itself when it is created.
class ObjectPersistence
{
public:
    virtual ~ObjectPersistence() = default;
    virtual Object* LoadFromDisk(InstanceID id) = 0;
    // Reads the object on the calling (non-main) thread and records it for integration.
    virtual Object* LoadFromDiskThreaded(InstanceID id) = 0;
    virtual void ForgetObject(InstanceID id, int mode) = 0;
    virtual bool IsObjectAvailable(InstanceID id) = 0;
    virtual InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) = 0;
    virtual void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) = 0;
    // The path name of the file that stores the object; empty when it is stored in no file (an
    // object made at run time). The default knows no files.
    virtual std::string InstanceIDToPathName(InstanceID id) { return std::string(); }
};
void SetObjectPersistence(ObjectPersistence* persistence);
ObjectPersistence* GetObjectPersistence();

// What objects need of the managed runtime's GC handles; the scripting bridge installs it.
// A managed peer is the managed wrapper of an engine object; it caches a native pointer back.
class ManagedPeerRuntime
{
public:
    virtual ~ManagedPeerRuntime() = default;
    virtual uint32_t NewHandle(void* peer, bool pinned) = 0;
    virtual uint32_t NewWeakHandle(void* peer, bool trackResurrection) = 0;
    virtual void FreeHandle(uint32_t handle) = 0;
    // Null once the target of a weak handle was collected.
    virtual void* GetHandleTarget(uint32_t handle) = 0;
    virtual void ClearCachedNativePointer(void* peer) = 0;
};
void SetManagedPeerRuntime(ManagedPeerRuntime* runtime);

class Object
{
public:
    static constexpr int kClassID = ClassID::Object;
    static constexpr bool kIsAbstract = true;
    static const char* GetClassStringStatic() { return "Object"; }

    // Flag word layout.
    enum
    {
        kIsPersistentFlag = 1 << 0,
        kHideFlagsShift = 1,
        kHideFlagsMask = 0xF << kHideFlagsShift,
        kTemporaryMarksShift = 5,
        kTemporaryMarksMask = 0xFF << kTemporaryMarksShift,
        kConstructorClearedMask = 0x1FFF,
    };
    // Hide flag 4 (bit 3 of the flag word): kept alive by the unused-asset collection, spared by
    // the first destruction passes at shutdown, and set on objects kept across a level switch.
    static constexpr int kDontSaveHideFlag = 4;

    Object(MemoryLabel& label, CreationMode mode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual operations that loading, saving, resetting and the scripting bridge call.
    virtual ~Object();
    virtual void AfterLoad(int loadMode) {}
    virtual void AfterReadOnLoadingThread() {}
    virtual void CheckConsistency() {}
    virtual void Reset() {}
    virtual void ResetFromContext() {}
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* name) {}
    virtual void ClearFlagsAndReferences() { SetHideFlags(0); }
    virtual bool SkipReferencesInAssetGC() const { return false; }
    virtual int GetClassID() const { return kClassID; }
    virtual void SetHideFlags(int flags);
    virtual int GetMemorySize() const { return 0; }
    virtual bool IsScriptInstance() const { return false; }

    // One transfer per visitor kind; every serializable class overrides all six with its one
    // transfer function (DECLARE_OBJECT_SERIALIZE / IMPLEMENT_OBJECT_SERIALIZE).
    virtual void VirtualTransfer(ReferenceRemapTransfer&) {}
    virtual void VirtualTransfer(DirectBinaryRead&) {}
    virtual void VirtualTransfer(DirectBinaryReadSwapped&) {}
    virtual void VirtualTransfer(DirectBinaryWrite&) {}
    virtual void VirtualTransfer(SafeBinaryRead&) {}
    virtual void VirtualTransfer(TypeTreeGenerator&) {}
    // Object itself transfers nothing; a class's transfer function begins with Super::Transfer.
    template<class TransferFunction>
    void Transfer(TransferFunction&) {}

    InstanceID GetInstanceID() const { return m_InstanceID; }
    MemoryLabel& GetMemoryLabel() const { return *m_MemoryLabel; }
    int GetHideFlags() const { return int((m_Flags & kHideFlagsMask) >> kHideFlagsShift); }
    bool IsPersistent() const { return (m_Flags & kIsPersistentFlag) != 0; }
    void SetIsPersistent(bool persistent);
    uint32_t GetTemporaryMarks() const { return (m_Flags & kTemporaryMarksMask) >> kTemporaryMarksShift; }
    void SetTemporaryMarks(uint32_t marks);

    bool IsDerivedFrom(int baseClassID) const { return IsClassDerivedFrom(GetClassID(), baseClassID); }
    const std::string& GetClassName() const { return ClassNameFromID(GetClassID()); }

    // --- Class registry -------------------------------------------------------------------
    static void RegisterClass(); // registers Object itself
    static void RegisterClass(int classID, int baseClassID, const char* className, int size,
                              ObjectFactory factory, bool isAbstract);
    static void InitializeClassRegistry();
    // The width of the derivation matrix; engine start-up sets it before classes register.
    static void SetMaxClassID(int maxClassID);
    static int GetMaxClassID() { return ms_MaxClassID; }

    static const ClassRecord* GetClassRecord(int classID);
    static int ClassIDFromName(const char* name);
    static int ClassIDFromNameString(const std::string& name) { return ClassIDFromName(name.c_str()); }
    static const std::string& ClassNameFromID(int classID);
    static int GetBaseClassID(int classID);
    static bool IsClassDerivedFrom(int derivedClassID, int baseClassID)
    {
        if (uint32_t(derivedClassID) >= uint32_t(ms_MaxClassID) || uint32_t(baseClassID) >= uint32_t(ms_MaxClassID))
            return false;
        uint32_t bit = uint32_t(derivedClassID) * uint32_t(ms_MaxClassID) + uint32_t(baseClassID);
        return (ms_IsDerivedFromBitMap[bit >> 5] >> (bit & 31)) & 1;
    }
    static bool IsClassRegistered(int classID);
    static void FindAllDerivedClasses(int baseClassID, std::vector<int>& out, bool onlyNonAbstract);
    static int FindAllDerivedObjects(int baseClassID, std::vector<InstanceID>* out);
    static int FindAllDerivedObjectPointers(int baseClassID, std::vector<Object*>* out);

    // --- Creation, lookup and deletion ------------------------------------------------------
    static Object* CreateByClassID(int classID, InstanceID instanceID = 0, MemoryLabel* label = nullptr,
                                   CreationMode mode = kCreateObjectDefault);
    static void AssignNewInstanceID(Object* object);
    static void AssignNewInstanceIDUnlocked(Object* object);
    static void InsertInstanceIDLocked(Object* object);
    static void InsertInstanceIDUnlocked(Object* object);

    static Object* FindByInstanceID(InstanceID id);
    static Object* FindByInstanceIDLocked(InstanceID id);
    static Object* FindByInstanceIDThreadSafe(InstanceID id);
    static Object* LoadByInstanceID(InstanceID id);

    static void DeleteObject(Object* object);
    static void DeleteObjectWithoutLock(Object* object);
    static void UnloadObject(InstanceID id);

    // Only for callers that hand out file instance IDs themselves.
    void SetInstanceID(InstanceID id) { m_InstanceID = id; }

    // --- Managed peer ------------------------------------------------------------------------
    void SetManagedPeer(void* peer);
    void MakeManagedPeerWeak();
    bool MakeManagedPeerStrong();
    void* GetManagedPeer() const { return m_ManagedPeer; }
    uint32_t GetGCHandle() const { return m_GCHandle; }

private:
    friend void ResetRunTimeInstanceIDCounter();
    static void DestroyAndFree(Object* object);
    void ReleaseManagedPeer();

    static int ms_MaxClassID;
    static const uint32_t* ms_IsDerivedFromBitMap;

    MemoryLabel* m_MemoryLabel;
    InstanceID m_InstanceID;
    uint32_t m_Flags;
    uint32_t m_GCHandle;
    void* m_ManagedPeer;
};

// Class callbacks: one triple per class ID, run for all classes in class-ID order.
void RegisterClassCallbacks(int classID, ClassCallback registerClass, ClassCallback initialize, ClassCallback cleanup);
void CallClassInitializeFunctions();
void CallClassCleanupFunctions();

void ResetRunTimeInstanceIDCounter();
InstanceID InstanceIDFromFileAndPathID(int fileID, LocalIdentifierInFile pathID);
void InstanceIDToFileAndPathID(InstanceID id, int& fileID, LocalIdentifierInFile& pathID);
bool IsInstanceIDAvailable(InstanceID id);
// Sets to 0 every entry whose object is in memory; the caller holds the instance-ID map's lock.
void RemoveLoadedInstanceIDs(InstanceID* ids, int count);
// Enter and leave ObjectCreationLock for work that creates, clones, destroys or integrates
// several objects as one step.
void LockInstanceIDMap();
void UnlockInstanceIDMap();

// Set around the physics step's trigger and contact callbacks: immediate destruction refuses then.
void SetImmediateDestructionForbidden(bool forbidden);
bool IsImmediateDestructionForbidden();
