// A level read from a game folder with occlusion data: its renderers take their entries in the
// data at the first culling, and one the data hides from the camera's cell is culled.
#include <gtest/gtest.h>

#include <algorithm>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/Fixtures/PVSStreamWriter.h"
#include "Tests/Player/PlayerTestGame.h"

TEST_F(PlayerGameTest, ALevelsOcclusionDataMapsItsRenderersAndHidesOnesNotSeenFromTheCell)
{
    EnsurePlayerTestClasses();
    const std::string inputs = MakeGameFolderInputs("korvu_occlusion_game");
    ASSERT_FALSE(inputs.empty());

    // The sample data's box is (0,0,0)-(10,10,10); from cell 0 (x below 5) its objects 0 and 1
    // (entries 7 and 8) are visible, object 2 (entry 9) is not.
    GameFolderOptions options;
    GameFolderObject camera("Camera", -1, Vector3f(2, 5, 5));
    camera.camera = GameFolderCamera();
    GameFolderObject shown("Shown", -1, Vector3f(1, 5, 8));
    shown.cubeColour = ColorRGBA(1, 0, 0, 1);
    shown.occlusionEntry = 7;
    GameFolderObject hidden("Hidden", -1, Vector3f(3, 5, 8));
    hidden.cubeColour = ColorRGBA(0, 1, 0, 1);
    hidden.occlusionEntry = 9;
    GameFolderObject loose("Loose", -1, Vector3f(2, 4, 8));
    loose.cubeColour = ColorRGBA(0, 0, 1, 1);
    options.levels = {{camera, shown, hidden, loose}};
    options.occlusionData = {SamplePVSStream()};
    const std::string data = m_Folder + "/Game/Game_Data";
    ASSERT_TRUE(WriteGameFolder(data, options, inputs, inputs + "/libshim.so"));

    m_Services.Install();
    ASSERT_TRUE(StartTestPlayer(data));
    m_Services.Install();
    Frame();

    // The test player's rendering service records rather than draws: cull as a frame's render would.
    Renderer::UpdateQueuedRenderers();
    Camera& view = *FindGameObject("Camera")->GetComponent<Camera>();
    view.Cull();
    ASSERT_NE(GetScene(), nullptr);
    ASSERT_NE(GetScene()->GetDecodedOcclusionData(), nullptr);
    auto rendererOf = [](const char* name) {
        GameObject* gameObject = FindGameObject(name);
        return gameObject != nullptr ? gameObject->GetComponent<Renderer>() : nullptr;
    };
    Renderer* shownRenderer = rendererOf("Shown");
    Renderer* hiddenRenderer = rendererOf("Hidden");
    Renderer* looseRenderer = rendererOf("Loose");
    ASSERT_TRUE(shownRenderer != nullptr && hiddenRenderer != nullptr && looseRenderer != nullptr);
    EXPECT_EQ(shownRenderer->GetSceneNode().pvsIndex, 7);
    EXPECT_EQ(hiddenRenderer->GetSceneNode().pvsIndex, 9);
    EXPECT_EQ(looseRenderer->GetSceneNode().pvsIndex, -1); // not in the data: stays dynamic

    std::vector<std::string> visible;
    for (VisibleRecord* record : view.GetVisibleNodes())
        visible.push_back(Scene::GetRendererComponent(*record->node)->GetName());
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, (std::vector<std::string>{"Loose", "Shown"}));
}
