/*
 * Gives each test a temporary data folder and, on request, a mainData file with the given managers
 * in it. WriteMainData needs the folder that SetUp makes, and it leaves a new persistent manager
 * ready to read the file. TearDown clears the whole process's objects, not just those of the test.
 */
#include "Tests/Player/MainDataFileTest.h"

#include <stdlib.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

void MainDataFileTest::SetUp()
{
    // The player's test classes too, so that a player test later in the same process finds them.
    EnsurePlayerTestClasses();
    // Message IDs outlast a single test, so they are set up only when none exist yet.
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    InitManagerSlotClassIDs(GetManagerSlotTable());
    m_Folder = MakeTemporaryFolder("korvu_main");
    ASSERT_FALSE(m_Folder.empty());
    SetBaseFolder(m_Folder);
}

void MainDataFileTest::TearDown()
{
    // The persistent manager goes first, before the sweep deletes the objects that remain.
    m_Manager.reset();
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::Object, &objects);
    for (Object* object : objects)
        Object::DeleteObjectWithoutLock(object);
    DeletePath(m_Folder);
    ResetEngineServices();
}

void MainDataFileTest::WriteMainData(const std::vector<std::pair<int, Object*>>& managers)
{
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        // Slot 0 gets path ID 1, so no manager is written with path ID 0.
        for (auto [slot, manager] : managers)
            writer.AddObject(*manager, slot + 1);
        ASSERT_TRUE(writer.WriteFiles(m_Folder + "/mainData"));
    }
    for (auto [slot, manager] : managers)
        Object::DeleteObject(manager);
    m_Manager = std::make_unique<StandalonePersistentManager>(2);
}
