#pragma once
// Writes one serialized file of a game folder ("mainData", "level0" ...) from objects built in
// memory: each object gets a path ID, references between objects of the file are written as
// references into the file itself, references to objects named as external as references into
// their file, and every other reference as null.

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
    // pathID 0 takes the next path ID after the highest one used so far. A path ID that another
    // object has is refused (logged), and so is the file at Write.
    void Add(Object& object, LocalIdentifierInFile pathID = 0);
    // Bytes stored after the object's own fields (the fields of a script object made without the
    // managed runtime).
    // References to the object are written as references to the path ID in the other file of the
    // game folder (its name as the player opens it, such as "sharedassets0.assets").
    void AddExternal(Object& object, const std::string& fileName, LocalIdentifierInFile pathID);
    // The object's path ID in this file; 0 when it was not added.
    LocalIdentifierInFile GetPathID(const Object& object) const;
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
    std::vector<std::string> m_ExternalFiles;
    // Instance ID: file ID (1 + index into m_ExternalFiles), path ID.
    std::map<InstanceID, std::pair<int, LocalIdentifierInFile>> m_Externals;
    bool m_PathIDTaken = false;
};
