#pragma once
// Writes one serialized file of a game folder ("mainData", "level0" ...) from objects built in
// memory: each object gets a path ID, references between objects of the file are written as
// references into the file itself and every other reference as null.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"

// A new object of the class with its reset values, for a fixture file.
template<class T>
T* MakeFixtureObject()
{
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    object->Reset();
    return object;
}

class GameFileWriter : public ObjectPersistence
{
public:
    // pathID 0 takes the next path ID after the highest one used so far.
    void Add(Object& object, LocalIdentifierInFile pathID = 0);
    // Bytes stored after the object's own fields (the fields of a script object made without the
    // managed runtime).
    void AppendBytes(LocalIdentifierInFile pathID, std::vector<uint8_t> bytes) { m_Appended[pathID] = std::move(bytes); }
    // Writes the objects in ascending path-ID order; the objects stay in memory.
    bool Write(const std::string& path);

    Object* LoadFromDisk(InstanceID) override { return nullptr; }
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int, LocalIdentifierInFile) override { return 0; }
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override;

private:
    std::map<LocalIdentifierInFile, Object*> m_Objects;
    std::map<InstanceID, LocalIdentifierInFile> m_PathIDs;
    std::map<LocalIdentifierInFile, std::vector<uint8_t>> m_Appended;
};
