#include "Tests/Fixtures/GameFileWriter.h"

#include "Tests/Fixtures/SerializedFileWriter.h"

void GameFileWriter::Add(Object& object, LocalIdentifierInFile pathID)
{
    if (pathID == 0)
        pathID = m_Objects.empty() ? 1 : m_Objects.rbegin()->first + 1;
    m_Objects[pathID] = &object;
    m_PathIDs[object.GetInstanceID()] = pathID;
}

void GameFileWriter::InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID)
{
    auto found = m_PathIDs.find(id);
    fileID = 0;
    pathID = found != m_PathIDs.end() ? found->second : 0;
}

bool GameFileWriter::Write(const std::string& path)
{
    ObjectPersistence* previous = GetObjectPersistence();
    SetObjectPersistence(this);
    SerializedFileWriter writer;
    for (auto& [pathID, object] : m_Objects)
    {
        std::vector<uint8_t>& bytes = writer.AddObject(*object, pathID).bytes;
        auto appended = m_Appended.find(pathID);
        if (appended != m_Appended.end())
            bytes.insert(bytes.end(), appended->second.begin(), appended->second.end());
    }
    SetObjectPersistence(previous);
    return writer.WriteFiles(path);
}
