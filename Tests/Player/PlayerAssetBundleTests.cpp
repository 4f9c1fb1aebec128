// The started player's own wiring of asset bundles: script classes are looked up through the
// installed scripting service, and bundles are kept across level loads.

#include <gtest/gtest.h>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
// The scripting bridge as far as bundles ask it: one loaded script class, "Game.Mover", hash 7.
struct OneScriptClass : RecordingScripting
{
    bool FindScriptClass(const std::string& className, const std::string& nameSpace, const std::string& assemblyName,
                         uint32_t& propertiesHash, std::string& fullName) override
    {
        // All three parts must match; on a miss the output arguments are left as they were.
        if (className != "Mover" || nameSpace != "Game" || assemblyName != "Assembly-CSharp.dll")
            return false;
        propertiesHash = 7;
        fullName = "Game.Mover";
        return true;
    }
};

class PlayerAssetBundleTest : public PlayerGameTest
{
protected:
    void TearDown() override
    {
        // Drops the references taken in BundleStream, before the base class takes the game down.
        for (WebStream* stream : m_Streams)
            stream->Release();
        PlayerGameTest::TearDown();
    }

    // A bundle stream whose one file holds a bundle built with "Game.Mover" at that hash.
    WebStream* BundleStream(uint32_t moverHash)
    {
        // This bundle exists only to be written out; it is deleted once the writer has been given
        // it, and the test loads its own copy from the stream.
        AssetBundle* bundle = static_cast<AssetBundle*>(Object::CreateByClassID(ClassID::AssetBundle));
        bundle->Reset();
        bundle->SetName("bundle");
        bundle->m_ScriptCompatibility = {{"Mover", "Game", "Assembly-CSharp.dll", moverHash}};
        SerializedFileWriter writer;
        writer.AddObject(*bundle, 1);
        Object::DeleteObject(bundle);
        WebStreamFixture fixture;
        fixture.files = {{"CustomAssetBundle", writer.Build()}};
        const std::vector<uint8_t> bytes = BuildWebStream(fixture);
        WebStream* stream = new WebStream(nullptr, 0);
        // The fixture's own reference, held through m_Streams until TearDown, so a stream outlives
        // the load that reads it.
        stream->Retain();
        stream->AddData(bytes.data(), bytes.size(), true);
        // Waits for the data to be unpacked, so that callers can hand the stream straight to
        // LoadAssetBundle.
        stream->WaitForDecompressionAndUpdate();
        m_Streams.push_back(stream);
        return stream;
    }

    std::vector<WebStream*> m_Streams;
};
}

TEST_F(PlayerAssetBundleTest, BundlesAreCheckedAgainstTheLoadedScriptsAndKeptAcrossLevelLoads)
{
    StartGame();
    OneScriptClass scripting;
    EngineServices services{};
    services.scripting = &scripting;
    // Installed after StartGame so that class lookups reach this one-class bridge. The bridge is a
    // local object, so the services are removed again at the end of the test.
    SetEngineServices(services);

    {
        LogRecorder log;
        // The bundle was built with hash 8 but the loaded class has 7: the load returns null and
        // logs the mismatch first by script, then for the bundle as a whole.
        EXPECT_EQ(LoadAssetBundle(BundleStream(8), "old"), nullptr);
        EXPECT_EQ(log.Count("Properties hash for script Game.Mover does not match. Supported: 00000007, loading: 00000008"),
                  1);
        EXPECT_EQ(log.Count("The asset bundle 'old' couldn't be loaded because it references scripts that are not "
                            "compatible"),
                  1);
    }
    AssetBundle* bundle = LoadAssetBundle(BundleStream(7), "current");
    ASSERT_NE(bundle, nullptr);

    // What the host keeps survives a level switch, as the bundle does.
    GameObject& kept = CreateGameObject("Kept", "Transform", nullptr);
    GetAssetBundleHost().KeepAcrossLevelLoads(kept);
    // The last argument demands that the load complete, so a single frame is enough here, without
    // polling the operation over many frames.
    AsyncOperation* load = LoadLevelAsyncByNameOrIndex("", 1, false, true);
    ASSERT_NE(load, nullptr);
    Frame();
    EXPECT_TRUE(load->IsDone());
    load->Release();
    // "B" comes from level 1; the first level's "A" is gone, which shows that the scene really was
    // replaced around "Kept".
    EXPECT_EQ(GameObjectNames(), (std::vector<std::string>{"B", "Kept"}));
    // The instance ID still leads to the same object, so the switch neither destroyed nor reloaded
    // the bundle.
    EXPECT_EQ(PPtrToAssetBundle(bundle->GetInstanceID()), bundle);
    UnloadAssetBundle(*bundle, true);
    RemoveEngineServices(services);
}
