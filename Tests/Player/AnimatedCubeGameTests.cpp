/*
 * Builds a small game folder with a camera and an animated cube, starts the player on it, and
 * compares the cube's local position with an independently computed clip curve after each frame.
 * The first pass measures clip time on the normal clock; the second switches the same animation to
 * the fixed step and measures on the fixed clock. Both subtract one start time, taken before the
 * first frame.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/Player/PlayerTestGame.h"

// The cube's clip: (0, 0, 0) at 0 s, (4, 2, 0) at 1 s, (4, 2, -6) at 2 s, looping.
TEST_F(PlayerGameTest, AnimatedCubeOfAGameFolderFollowsItsClipFrameByFrame)
{
    EnsurePlayerTestClasses();
    const std::string inputs = MakeGameFolderInputs("korvu_animated_cube");
    ASSERT_FALSE(inputs.empty());

    GameFolderOptions options;
    // The cube starts at (9, 9, 9), a point off the clip's path, so a pose the animation never
    // wrote cannot pass the position checks.
    GameFolderObject cube("Cube", -1, Vector3f(9, 9, 9));
    cube.cubeColour = ColorRGBA(1, 0, 0, 1);
    cube.animation = GameFolderAnimation{"Move", {{0.0f, Vector3f(0, 0, 0)}, {1.0f, Vector3f(4, 2, 0)},
                                                  {2.0f, Vector3f(4, 2, -6)}}, 2};
    options.levels = {{{"Camera", -1, Vector3f(0, 0, -10)}, cube}};
    // Index 0 is the camera object because it comes first in the level list above; the cube is
    // index 1.
    options.levels[0][0].camera = GameFolderCamera();
    const std::string data = m_Folder + "/Game/Game_Data";
    ASSERT_TRUE(WriteGameFolder(data, options, inputs, inputs + "/libshim.so"));

    m_Services.Install();
    ASSERT_TRUE(StartTestPlayer(data));
    m_Services.Install();
    InstallAnimationService();

    GameObject* cubeObject = FindGameObject("Cube");
    ASSERT_NE(cubeObject, nullptr);
    Animation* animation = cubeObject->GetComponent<Animation>();
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->IsPlaying()) << "the default clip plays automatically";
    EXPECT_TRUE(animation->IsLinkedToManager());
    Transform* transform = cubeObject->GetComponent<Transform>();
    const double start = GetTimeManager().GetCurTime();

    // Recomputes the pose by linear interpolation, wrapping every 2 s: t = 2.5 gives w = 0.5 and
    // (2, 1, 0), while t = 1.5 gives (4, 2, -3).
    auto expected = [](double t) {
        const float w = float(std::fmod(t, 2.0));
        return w <= 1.0f ? Vector3f(4 * w, 2 * w, 0) : Vector3f(4, 2, -6 * (w - 1));
    };
    bool moved = false;
    for (int frame = 1; frame <= 150; frame++)
    {
        Frame();
        const double t = GetTimeManager().GetCurTime() - start;
        const Vector3f position = transform->GetLocalPosition();
        const Vector3f want = expected(t);
        ASSERT_NEAR(position.x, want.x, 1e-3f) << "frame " << frame << " at " << t;
        ASSERT_NEAR(position.y, want.y, 1e-3f) << "frame " << frame << " at " << t;
        ASSERT_NEAR(position.z, want.z, 1e-3f) << "frame " << frame << " at " << t;
        // z drops below -1 only once w exceeds about 1.17, so this proves the run reached the
        // second segment.
        moved = moved || position.z < -1.0f;
    }
    EXPECT_TRUE(moved);

    // Animated in the fixed step instead: the pose follows the fixed-step clock.
    animation->SetAnimatePhysics(true);
    ASSERT_NE(GetAnimationManagerPtr(), nullptr);
    // The scene's one animation must change lists, not be counted in both.
    EXPECT_EQ(GetAnimationManagerPtr()->GetFixedAnimationCount(), 1u);
    EXPECT_EQ(GetAnimationManagerPtr()->GetAnimationCount(), 0u);
    for (int frame = 1; frame <= 20; frame++)
    {
        Frame();
        const Vector3f want = expected(GetTimeManager().GetFixedTime() - start);
        ASSERT_NEAR(transform->GetLocalPosition().x, want.x, 1e-3f) << "fixed frame " << frame;
        ASSERT_NEAR(transform->GetLocalPosition().z, want.z, 1e-3f) << "fixed frame " << frame;
    }
    // The world matrix follows the animated pose.
    EXPECT_NEAR(transform->GetPosition().x, transform->GetLocalPosition().x, 1e-5f);
    RemoveAnimationService();
}
