/*
 * Collects live objects under path IDs and serializes them in one pass. Add and AddExternal fill
 * maps from instance ID to path ID; Write then makes this writer the current object persistence,
 * so that a reference met while an object is turned into bytes comes back to
 * InstanceIDToLocalIdentifier and is answered from those maps. Because that lookup waits until
 * Write, objects may be added in any order, but they must still be alive then.
 */
#include "Tests/Fixtures/GameFileWriter.h"

#include <algorithm>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Fixtures/SerializedFileWriter.h"

void GameFileWriter::Add(Object& object, LocalIdentifierInFile pathID)
{
    // The map is sorted, so its last key is the highest: after 1 and 12 comes 13, and the gap
    // stays open.
    if (pathID == 0)
        pathID = m_Objects.empty() ? 1 : m_Objects.rbegin()->first + 1;
    // A second object at a path ID would replace the first in the file while references to the
    // first still name that path ID: the file is refused instead.
    if (auto taken = m_Objects.find(pathID); taken != m_Objects.end() && taken->second != &object)
    {
        ErrorString(Format("Path ID %lld of the file is taken by another object", static_cast<long long>(pathID)));
        m_PathIDTaken = true;
        return;
    }
    m_Objects[pathID] = &object;
    m_PathIDs[object.GetInstanceID()] = pathID;
}

void GameFileWriter::AddExternal(Object& object, const std::string& fileName, LocalIdentifierInFile pathID)
{
    auto file = std::find(m_ExternalFiles.begin(), m_ExternalFiles.end(), fileName);
    if (file == m_ExternalFiles.end())
        file = m_ExternalFiles.insert(m_ExternalFiles.end(), fileName);
    // File IDs count from 1 because 0 is this file: the first name added gets 1, the second 2.
    m_Externals[object.GetInstanceID()] = {int(file - m_ExternalFiles.begin()) + 1, pathID};
}

LocalIdentifierInFile GameFileWriter::GetPathID(const Object& object) const
{
    auto found = m_PathIDs.find(object.GetInstanceID());
    return found != m_PathIDs.end() ? found->second : 0;
}

void GameFileWriter::InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID)
{
    if (auto external = m_Externals.find(id); external != m_Externals.end())
    {
        fileID = external->second.first;
        pathID = external->second.second;
        return;
    }
    auto found = m_PathIDs.find(id);
    fileID = 0;
    pathID = found != m_PathIDs.end() ? found->second : 0;
}

bool GameFileWriter::Write(const std::string& path)
{
    if (m_PathIDTaken)
        return false;
    ObjectPersistence* previous = GetObjectPersistence();
    SetObjectPersistence(this);
    SerializedFileWriter writer;
    for (const std::string& fileName : m_ExternalFiles)
    {
        ExternalReference reference;
        reference.pathName = fileName;
        writer.externalReferences.push_back(reference);
    }
    for (auto& [pathID, object] : m_Objects)
    {
        std::vector<uint8_t>& bytes = writer.AddObject(*object, pathID).bytes;
        auto appended = m_Appended.find(pathID);
        if (appended != m_Appended.end())
            bytes.insert(bytes.end(), appended->second.begin(), appended->second.end());
    }
    // AddObject has resolved the references by now, so the old persistence returns before the file
    // is written.
    SetObjectPersistence(previous);
    return writer.WriteFiles(path);
}
