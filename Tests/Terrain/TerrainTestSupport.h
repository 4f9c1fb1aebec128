#pragma once
// Shared set-up of the terrain tests: the physics world of the physics tests (terrain data refers
// to physic materials and feeds colliders), terrain data made as a script makes it, and a recorder
// of the "OnTerrainChanged" messages that user game objects receive (through their Transform).

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Physics/PhysicsTestSupport.h"

struct HeardTerrainChange
{
    InstanceID receiver = 0;
    int flags = 0;
};

inline std::vector<HeardTerrainChange>& HeardTerrainChanges()
{
    static std::vector<HeardTerrainChange> heard;
    return heard;
}

inline void HearTerrainChange(Object* receiver, int, const MessagePayload& payload)
{
    HeardTerrainChanges().push_back(
        {static_cast<Component*>(receiver)->GetGameObjectPtr()->GetInstanceID(), payload.GetInt()});
}

inline void RegisterTerrainChangeRecorder()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::Transform, kOnTerrainChanged, &HearTerrainChange,
                                                kOnTerrainChanged.parameterClassID);
}

class TerrainTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        EnsureRendererMessageHandlers(&RegisterTerrainChangeRecorder);
        HeardTerrainChanges().clear();
    }

    // A terrain data as a script constructs it (33 x 33 samples), deleted after the test.
    TerrainData& MakeTerrain(int resolution = 33)
    {
        TerrainData* data = TerrainData::CreateForScript();
        EXPECT_NE(data, nullptr);
        m_Objects.push_back(data->GetInstanceID());
        data->AfterLoad(kAfterLoadInstantiate);
        if (resolution != 33)
            data->GetHeightmap().SetResolution(resolution);
        return *data;
    }

    // The flags heard so far, in order, and forgets them.
    std::vector<int> TakeHeardFlags()
    {
        std::vector<int> flags;
        for (const HeardTerrainChange& heard : HeardTerrainChanges())
            flags.push_back(heard.flags);
        HeardTerrainChanges().clear();
        return flags;
    }
};
