/*
 * Interns property names: a mutex-guarded map holds every text seen so far with its index, and a
 * counter numbers those that are not built in. Init fills the map, GetName searches it backwards
 * for ordinary indices, and cleanup empties it and restarts the counter.
 */
#include "Runtime/Shaders/FastPropertyName.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
// Byte-wise, unsigned comparison of the name texts.
struct NameLess
{
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};

// Keys are heap copies owned by the table.
typedef std::map<const char*, int, NameLess> NameTable;

NameTable* gNameTable = nullptr;
int gNameCounter = 0;

Mutex& GetNameTableMutex()
{
    static Mutex mutex;
    return mutex;
}

const char kNotInitialisedName[] = "<noninit>";
}

void FastPropertyName::Init(const char* name)
{
    if (name == nullptr)
        name = "";
    // Held from the search to the insert, so two threads cannot give one text two numbers.
    Mutex::AutoLock lock(GetNameTableMutex());
    if (gNameTable == nullptr)
        gNameTable = new NameTable();

    NameTable::const_iterator found = gNameTable->find(name);
    if (found != gNameTable->end())
    {
        index = found->second;
        return;
    }

    // "_CameraToWorld" is matrix slot 1 and becomes 0x80000001. Built-in names do not advance the
    // counter.
    int slot = 0;
    if (FindBuiltinVectorParam(name, &slot))
        index = int(kBuiltinVectorTag | uint32_t(slot));
    else if (FindBuiltinMatrixParam(name, &slot))
        index = int(kBuiltinMatrixTag | uint32_t(slot));
    else if (FindBuiltinTextureParam(name, &slot))
        index = int(kBuiltinTexEnvTag | uint32_t(slot));
    else
        index = gNameCounter++;

    // The key must outlive the caller's text, which may be a temporary string as in Transfer.
    size_t length = strlen(name) + 1;
    char* copy = static_cast<char*>(malloc(length));
    memcpy(copy, name, length);
    gNameTable->insert(NameTable::value_type(copy, index));
}

const char* FastPropertyName::GetName() const
{
    if (index == -1)
        return kNotInitialisedName;
    const int slot = BuiltinIndex();
    if (IsBuiltinVector())
        return slot < kShaderVecNameCount ? GetBuiltinVectorParamName(slot) : kNotInitialisedName;
    if (IsBuiltinMatrix())
        return slot < kShaderMatNameCount ? GetBuiltinShaderMatrixParamName(slot) : kNotInitialisedName;
    if (IsBuiltinTexEnv())
        return slot < kShaderTexEnvNameCount ? GetBuiltinTexEnvParamName(slot) : kNotInitialisedName;

    Mutex::AutoLock lock(GetNameTableMutex());
    if (gNameTable != nullptr)
    {
        // The map is sorted by text, so finding an index means walking it.
        for (const NameTable::value_type& entry : *gNameTable)
        {
            if (entry.second == index)
                return entry.first;
        }
    }
    return kNotInitialisedName;
}

int GetFastPropertyNameCount()
{
    Mutex::AutoLock lock(GetNameTableMutex());
    return gNameCounter;
}

// Ordinary indices and GetName texts obtained earlier must not be used afterwards: the texts are
// freed and the numbers are handed out again from 0.
void CleanupFastPropertyNames()
{
    Mutex::AutoLock lock(GetNameTableMutex());
    if (gNameTable == nullptr)
        return;
    for (const NameTable::value_type& entry : *gNameTable)
        free(const_cast<char*>(entry.first));
    delete gNameTable;
    gNameTable = nullptr;
    gNameCounter = 0;
}
