#pragma once
// A data folder with a "mainData" holding given managers at path ID slot + 1, and a persistent
// manager to read it; everything made is deleted at the end of the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/PersistentManager.h"

class MainDataFileTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the managers (then deletes them) and creates the persistent manager.
    void WriteMainData(const std::vector<std::pair<int, Object*>>& managers);
    template<class T>
    Object* Make()
    {
        return Object::CreateByClassID(T::kClassID);
    }

    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Manager;
};
