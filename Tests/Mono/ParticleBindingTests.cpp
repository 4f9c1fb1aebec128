// The particle, line, trail and text mesh bindings called from C# scripts in the embedded runtime:
// each probe of KorvuTests.ParticleBindingProbes answers the checks that failed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Probes run against a recording device and a scene that are installed globally for the length of
// a test, so both have to be taken out again before the fixture's members are destroyed.
class ParticleBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        m_Scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
        SetManagerSlot(kSceneSlot, m_Scene);
    }
    // Game objects go first, while the scene and the device are still in place. The scene's slot
    // is cleared before the scene is deleted, so the slot does not hold a deleted object.
    void TearDown() override
    {
        std::vector<InstanceID> gameObjects;
        Object::FindAllDerivedObjects(ClassID::GameObject, &gameObjects);
        // Destroying one object can take others with it, such as children, so each ID is looked up
        // again and those already gone are skipped.
        for (InstanceID id : gameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        SetManagerSlot(kSceneSlot, nullptr);
        Object::DeleteObject(m_Scene);
        SetGfxDevice(nullptr);
    }

    static std::string Probe(const char* method) { return ProbeString("ParticleBindingProbes", method); }

    ScriptTestWorld m_World;
    RecordingGfxDevice m_Device;
    Scene* m_Scene = nullptr;
};
} // namespace

TEST_F(ParticleBindingTest, EmitterArraysConversionsClampsAndTheCap)
{
    EXPECT_EQ(Probe("EmitterArraysAndClamps"), "");
}

TEST_F(ParticleBindingTest, NotANumberRatesAndEnergiesAreStoredAsZero)
{
    EXPECT_EQ(Probe("NotANumberRatesAndEnergies"), "");
}

TEST_F(ParticleBindingTest, AnimatorKeysAndRendererTiles)
{
    EXPECT_EQ(Probe("AnimatorAndRenderer"), "");
}

TEST_F(ParticleBindingTest, LinePointsTrailSettingsAndTextMeshProperties)
{
    // The recorder must exist before the probe runs. It catches out of bounds messages that the
    // probe's own answer would not show.
    LogRecorder log;
    EXPECT_EQ(Probe("LinesTrailsAndText"), "");
    EXPECT_EQ(log.Count("index out of bounds"), 0);
}
