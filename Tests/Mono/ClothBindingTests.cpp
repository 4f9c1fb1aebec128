// The cloth script API called from C#: every accessor of KorvuTests.ClothBindingProbes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/PhysicsScriptTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
class ClothBindingTest : public PhysicsScriptTest
{
protected:
    // The mesh is deleted only once the game objects are gone, because the cloth on them may still
    // refer to it. It stays null in tests that never make one.
    void AfterGameObjectsGone() override
    {
        if (m_Mesh != nullptr)
            Object::DeleteObject(m_Mesh);
    }

    // Runs a probe of KorvuTests.ClothBindingProbes.
    static std::string Probe(const char* name, const std::vector<void*>& arguments)
    {
        // The base class name is required: this overload hides the inherited one, so a plain Probe
        // with three arguments would not compile.
        return PhysicsScriptTest::Probe("ClothBindingProbes", name, arguments);
    }

    Mesh* m_Mesh = nullptr;
};
} // namespace

TEST_F(ClothBindingTest, InteractiveClothAccessorsRoundTrip)
{
    GameObject& post = Make("Post");
    BoxCollider& collider = Add<BoxCollider>(post);
    GameObject& flag = Make("Flag");
    InteractiveCloth& cloth = Add<InteractiveCloth>(flag);
    m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    FillUnitCubeMesh(*m_Mesh);
    EXPECT_EQ(Probe("Interactive", {GetOrCreateManagedPeer(&cloth), GetOrCreateManagedPeer(m_Mesh),
                                    GetOrCreateManagedPeer(&collider)}),
              "");
}

TEST_F(ClothBindingTest, SkinnedClothCoefficientsCrossAsRecords)
{
    GameObject& character = Make("Character");
    SkinnedCloth& cloth = Add<SkinnedCloth>(character);
    // The character has no mesh here, so the size of this array sets the number of coefficients
    // the script has to match.
    cloth.GetCoefficients().resize(3);
    SourcedLogCapture capture;
    EXPECT_EQ(Probe("Skinned", {GetOrCreateManagedPeer(&cloth)}), "");
    // The single message comes from an array of the wrong length, which is refused; the size
    // checked below is still 3 afterwards.
    EXPECT_EQ(capture.Count("Number of coefficients must match number of vertices!"), 1);
    ASSERT_EQ(cloth.GetCoefficients().size(), 3u);
    // 0.5 and 0.125 are exact in binary floating point, so they can be compared without a
    // tolerance after crossing from C#.
    EXPECT_EQ(cloth.GetCoefficients()[1].maxDistance, 0.5f);
    EXPECT_EQ(cloth.GetCoefficients()[2].collisionSphereDistance, 0.125f);
}

TEST_F(ClothBindingTest, ClothRendererFlagRoundTrips)
{
    GameObject& flag = Make("Flag");
    ClothRenderer& renderer = Add<ClothRenderer>(flag);
    EXPECT_NE(flag.GetComponent<InteractiveCloth>(), nullptr) << "a cloth renderer brings its cloth";
    EXPECT_EQ(Probe("Renderer", {GetOrCreateManagedPeer(&renderer)}), "");
    // False is the value the probe leaves behind, read here from the native component.
    EXPECT_FALSE(renderer.GetPauseWhenNotVisible());
}

TEST_F(ClothBindingTest, ADestroyedClothRaisesNullReference)
{
    GameObject& flag = Make("Flag");
    InteractiveCloth& cloth = Add<InteractiveCloth>(flag);
    // The wrapper must be fetched before the cloth is destroyed. Only the component goes; its game
    // object stays.
    MonoObject* wrapper = GetOrCreateManagedPeer(&cloth);
    DestroyObjectImmediately(&cloth);
    // The probe catches the exception itself and returns an empty string when it was the expected
    // one.
    EXPECT_EQ(Probe("Dead", {wrapper}), "");
}
