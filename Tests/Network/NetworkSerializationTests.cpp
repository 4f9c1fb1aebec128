// The serialized forms of the network view and the network manager, and what their after-load
// steps make of what was read.

#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;

namespace
{
// "name:type" of the node's children, from the given one on.
std::vector<std::string> Fields(const TypeTree& node, size_t from = 0)
{
    std::vector<std::string> fields;
    size_t i = 0;
    for (const TypeTree& child : node.m_Children)
    {
        // The index advances for skipped children too, so "from" is a plain position: with from =
        // 1 the first child is left out and the rest keep their order. A value past the end gives
        // an empty list.
        if (i++ >= from)
            fields.push_back(child.m_Name + ":" + child.m_Type);
    }
    return fields;
}

// A missing name records a non-fatal failure and yields an empty node, so nested calls such as
// Child(Child(tree, "a"), "b") run on and report the next miss instead of crashing. The
// placeholder is static because a reference to it leaves the function.
const TypeTree& Child(const TypeTree& node, const std::string& name)
{
    for (const TypeTree& child : node.m_Children)
    {
        if (child.m_Name == name)
            return child;
    }
    static const TypeTree none;
    ADD_FAILURE() << "no field " << name;
    return none;
}

TEST_F(NetworkManagerTest, AViewSavesItsSynchronizationObservedAndIDWithoutThePrefix)
{
    TestPeer& peer = MakePeer();
    NetworkView& view = MakeView(peer, NetworkViewID::Scene(7, 3), kNetworkStateSyncUnreliable);
    const TypeTree tree = GenerateFixtureTypeTree(view, "NetworkView");
    const std::vector<std::string> fields = Fields(tree);
    ASSERT_GE(fields.size(), 3u);
    // Comparing from the end leaves room for whatever fields come before these three. The size
    // assertion above keeps end() - 3 inside the vector.
    EXPECT_EQ(std::vector<std::string>(fields.end() - 3, fields.end()),
              (std::vector<std::string>{"m_StateSynchronization:int", "m_Observed:PPtr<Component>",
                                        "m_ViewID:NetworkViewID"}));
    EXPECT_EQ(Fields(Child(tree, "m_ViewID")), (std::vector<std::string>{"m_ID:UInt32", "m_Type:UInt32"}));

    std::vector<uint8_t> bytes = WriteFixtureBytes(view);
    // The second view starts with a default ID, so the 7 checked below can come only from the
    // bytes.
    NetworkView& read = MakeView(peer, NetworkViewID());
    ReadFixtureBytes(read, bytes);
    EXPECT_EQ(read.GetStateSynchronization(), kNetworkStateSyncUnreliable);
    // The two saved fields have no place for the prefix: Scene(7, 3) goes in and Scene(7, 0) comes
    // out.
    EXPECT_EQ(read.GetViewID(), NetworkViewID::Scene(7, 0));
}

TEST_F(NetworkManagerTest, LoadedSceneViewsTakeTheCurrentLevelPrefix)
{
    struct Case
    {
        NetworkViewID id;
        int loadMode;
        NetworkViewID expected;
    };
    // With level prefix 5, a scene ID loaded from disk becomes Scene(4, 5). The same ID keeps
    // prefix 0 when it is instantiated, and an allocated ID stays as it was even when loaded from
    // disk.
    const Case cases[] = {
        {NetworkViewID::Scene(4), kAfterLoadFromDisk, NetworkViewID::Scene(4, 5)},
        {NetworkViewID::Scene(4), kAfterLoadInstantiate, NetworkViewID::Scene(4, 0)},
        {NetworkViewID::Allocated(4), kAfterLoadFromDisk, NetworkViewID::Allocated(4)},
    };
    TestPeer& peer = MakePeer();
    peer.manager->SetLevelPrefix(5);
    for (const Case& c : cases)
    {
        NetworkView& view = MakeView(peer, NetworkViewID());
        view.SetViewIDRaw(c.id);
        view.AfterLoad(c.loadMode);
        EXPECT_EQ(view.GetViewID(), c.expected) << c.id.ToString() << " mode " << c.loadMode;
    }
}

TEST_F(NetworkManagerTest, TheManagerSavesItsPrefabTableAndRebuildsItsReverseAfterLoad)
{
    TestPeer& server = MakeServer();
    const TypeTree tree = GenerateFixtureTypeTree(*server.manager, "NetworkManager");
    EXPECT_EQ(Fields(tree), (std::vector<std::string>{"m_DebugLevel:int", "m_Sendrate:float", "m_AssetToPrefab:map"}));
    // A map is saved as an array of pairs, so the pair's node lies three levels down: the map, its
    // "Array", then "data".
    const TypeTree& pair = Child(Child(Child(tree, "m_AssetToPrefab"), "Array"), "data");
    EXPECT_EQ(Fields(pair), (std::vector<std::string>{"first:GUID", "second:PPtr<GameObject>"}));
    EXPECT_EQ(Fields(Child(pair, "first")),
              (std::vector<std::string>{"data[0]:UInt32", "data[1]:UInt32", "data[2]:UInt32", "data[3]:UInt32"}));

    GameObject& prefab = CreateGameObject("Prefab", "Transform", nullptr);
    m_GameObjects.push_back(prefab.GetInstanceID());
    TestPeer& source = MakePeer();
    EngineGUID guid;
    guid.data[1] = 9;
    source.manager->GetAssetToPrefab()[guid] = PPtr<GameObject>(&prefab);
    source.manager->SetSendRate(30.0f);
    std::vector<uint8_t> bytes = WriteFixtureBytes(*source.manager);

    // Without the table the server cannot name the prefab; loaded, it can.
    EXPECT_EQ(server.manager->Instantiate(prefab, Vector3f(0, 0, 0), Quaternionf(), 0), nullptr);
    ReadFixtureBytes(*server.manager, bytes);
    // The saved table goes from GUID to prefab, while Instantiate starts from the prefab. The
    // after-load step has to run between the read and the call, since it builds the reverse table.
    server.manager->AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(server.manager->GetSendRate(), 30.0f);
    Object* clone = server.manager->Instantiate(prefab, Vector3f(0, 0, 0), Quaternionf(), 0);
    ASSERT_NE(clone, nullptr);
    m_GameObjects.push_back(clone->GetInstanceID());
}
} // namespace
