// The class registry: class IDs to class records, names back to IDs, the class callbacks and
// the is-derived-from bit matrix that answers a derivation test with one bit test.

#include <cstring>
#include <map>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EngineClassTable.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Orders keys by their characters rather than by address, so a lookup succeeds from any buffer
// that holds the same text.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};

// Records and maps live for the whole run; the name keys point into the records' own strings.
std::map<int, ClassRecord>& RTTI()
{
    static auto* records = new std::map<int, ClassRecord>();
    return *records;
}

std::map<const char*, int, CStringLess>& NameToClassID()
{
    static auto* names = new std::map<const char*, int, CStringLess>();
    return *names;
}

// Square bit matrix with ms_MaxClassID rows and columns: the row is the derived class, the column
// the base, and the bit index is row * width + column.
std::vector<uint32_t> gIsDerivedFromMatrix;
std::vector<uint32_t> gRegisteredClasses;
std::vector<ClassCallbacks>* gClassCallbacks = nullptr;
const uint32_t kEmptyBitMap[1] = {0};

// The upper bits of the index pick the word and the low five the bit: index 37 is bit 5 of word 1.
// The vector must already be large enough, as nothing here grows it.
inline void SetBit(std::vector<uint32_t>& bits, uint32_t index, bool value)
{
    uint32_t mask = 1u << (index & 31);
    if (value)
        bits[index >> 5] |= mask;
    else
        bits[index >> 5] &= ~mask;
}

// A class that registers with other constants than the engine's class table has is a programming
// error that would make serialized files resolve to the wrong class.
void CheckAgainstEngineClassTable(int classID, int baseClassID, const char* className, bool isAbstract)
{
    const EngineClassInfo* info = FindEngineClassInfo(classID);
    if (info == nullptr)
        return;
    if (strcmp(info->name, className) != 0 || info->baseClassID != baseClassID || info->isAbstract != isAbstract)
        AssertMsg("Class %d '%s' registered as '%s' with base %d%s; the class table has '%s' with base %d%s",
                  classID, className, className, baseClassID, isAbstract ? " (abstract)" : "", info->name,
                  info->baseClassID, info->isAbstract ? " (abstract)" : "");
}
}

int Object::ms_MaxClassID = 0;
const uint32_t* Object::ms_IsDerivedFromBitMap = kEmptyBitMap;

void Object::RegisterClass()
{
    // No class is registered as -1, so the base link stays null and a walk up the bases stops at
    // this record.
    RegisterClass(ClassID::Object, -1, "Object", int(sizeof(Object)), nullptr, true);
}

void Object::RegisterClass(int classID, int baseClassID, const char* className, int size, ObjectFactory factory,
                           bool isAbstract)
{
    auto& records = RTTI();
    if (records.count(classID) != 0)
        return; // repeated registration is harmless and keeps the first record

    CheckAgainstEngineClassTable(classID, baseClassID, className, isAbstract);

    // The base has to be registered before its derived classes: a base that is not found leaves
    // the link null, and nothing fills it in later. The pointer kept below stays valid because
    // inserting into a std::map does not move its elements.
    auto base = records.find(baseClassID);
    ClassRecord& record = records[classID];
    record.base = base != records.end() ? &base->second : nullptr;
    record.factory = factory;
    record.classID = classID;
    record.className = className;
    record.size = size;
    record.isAbstract = isAbstract;
    NameToClassID()[record.className.c_str()] = classID;
}

void RegisterClassCallbacks(int classID, ClassCallback registerClass, ClassCallback initialize, ClassCallback cleanup)
{
    if (classID < 0)
        return;
    if (gClassCallbacks == nullptr)
        gClassCallbacks = new std::vector<ClassCallbacks>();
    // The table grows to reach the ID, so registering ID 10 first gives 11 entries. Growing can
    // move the entries, which is why the reference below is taken afterwards.
    if (size_t(classID) >= gClassCallbacks->size())
        gClassCallbacks->resize(classID + 1);

    ClassCallbacks& entry = (*gClassCallbacks)[classID];
    if (entry.registerClass != nullptr || entry.initialize != nullptr || entry.cleanup != nullptr)
        DebugStringToFile(Format("ClassID: %d is already registered. ClassID's have to be unique", classID), 0,
                          __FILE__, __LINE__, kLogModeError | kLogModeFatal);
    entry.registerClass = registerClass;
    entry.initialize = initialize;
    entry.cleanup = cleanup;
}

// The value is an exclusive upper bound and must be set before InitializeClassRegistry: a largest
// ID of 319 needs at least 320. Left at 0, it is derived from the records there.
void Object::SetMaxClassID(int maxClassID)
{
    ms_MaxClassID = maxClassID;
}

void Object::InitializeClassRegistry()
{
    // A register function may register further callbacks, so the table is re-read after each call.
    for (size_t i = 0; gClassCallbacks != nullptr && i < gClassCallbacks->size(); i++)
    {
        ClassCallback registerClass = (*gClassCallbacks)[i].registerClass;
        if (registerClass != nullptr)
            registerClass();
    }

    auto& records = RTTI();
    int largest = records.empty() ? -1 : records.rbegin()->first;
    if (ms_MaxClassID == 0)
        ms_MaxClassID = largest + 1;
    else if (ms_MaxClassID < largest + 1)
        AssertString("ms_MaxClassID < (--gRTTI.end ())->first + 1");

    const uint32_t width = uint32_t(ms_MaxClassID);
    // One bit per pair of IDs, rounded up to whole words plus a spare one: a width of 100 needs
    // 10000 bits and gets 314 words. The spare word keeps the storage non-empty even at width 0.
    gIsDerivedFromMatrix.assign((width * width + 31) / 32 + 1, 0);
    gRegisteredClasses.assign(width / 32 + 1, 0);

    for (uint32_t i = 0; i < width; i++)
    {
        auto derived = records.find(int(i));
        if (derived == records.end())
            continue;
        SetBit(gRegisteredClasses, i, true);
        // Ascending ID order lets the walk stop at the first base outside the matrix.
        for (auto base = records.begin(); base != records.end() && uint32_t(base->first) < width; ++base)
        {
            bool derives = false;
            // The walk starts at the class itself, so a registered class counts as derived from
            // itself.
            for (const ClassRecord* r = &derived->second; r != nullptr; r = r->base)
            {
                if (r == &base->second)
                {
                    derives = true;
                    break;
                }
            }
            // With a width of 100, class 4 deriving from class 2 sets bit 402, which is bit 18 of
            // word 12.
            SetBit(gIsDerivedFromMatrix, i * width + uint32_t(base->first), derives);
        }
    }
    ms_IsDerivedFromBitMap = gIsDerivedFromMatrix.data();
}

void CallClassInitializeFunctions()
{
    for (size_t i = 0; gClassCallbacks != nullptr && i < gClassCallbacks->size(); i++)
    {
        ClassCallback initialize = (*gClassCallbacks)[i].initialize;
        if (initialize != nullptr)
            initialize();
    }
}

void CallClassCleanupFunctions()
{
    for (size_t i = 0; gClassCallbacks != nullptr && i < gClassCallbacks->size(); i++)
    {
        ClassCallback cleanup = (*gClassCallbacks)[i].cleanup;
        if (cleanup != nullptr)
            cleanup();
    }
    // Freed only after the last callback; a later RegisterClassCallbacks starts a new table.
    delete gClassCallbacks;
    gClassCallbacks = nullptr;
}

const ClassRecord* Object::GetClassRecord(int classID)
{
    auto& records = RTTI();
    auto it = records.find(classID);
    return it != records.end() ? &it->second : nullptr;
}

int Object::ClassIDFromName(const char* name)
{
    if (name == nullptr)
        return -1;
    auto& names = NameToClassID();
    auto it = names.find(name);
    return it != names.end() ? it->second : -1;
}

const std::string& Object::ClassNameFromID(int classID)
{
    static const std::string empty;
    const ClassRecord* record = GetClassRecord(classID);
    return record != nullptr ? record->className : empty;
}

// Gives 0 both for an unregistered class and for one without a base link, so the result alone does
// not tell them apart.
int Object::GetBaseClassID(int classID)
{
    const ClassRecord* record = GetClassRecord(classID);
    return record != nullptr && record->base != nullptr ? record->base->classID : 0;
}

bool Object::IsClassRegistered(int classID)
{
    // The unsigned comparison also rejects negative IDs: -1 becomes 4294967295. The bits are
    // filled by InitializeClassRegistry, so a class registered later still reads as unregistered;
    // the empty test covers a limit set before that.
    if (uint32_t(classID) >= uint32_t(ms_MaxClassID) || gRegisteredClasses.empty())
        return false;
    return (gRegisteredClasses[uint32_t(classID) >> 5] >> (classID & 31)) & 1;
}

void Object::FindAllDerivedClasses(int baseClassID, std::vector<int>& out, bool onlyNonAbstract)
{
    // IDs are appended in ascending order to whatever out already holds.
    for (const auto& [classID, record] : RTTI())
    {
        if (IsClassDerivedFrom(classID, baseClassID) && !(onlyNonAbstract && record.isAbstract))
            out.push_back(classID);
    }
}
