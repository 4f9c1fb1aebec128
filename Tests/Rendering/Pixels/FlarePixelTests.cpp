// Lens flares on the OpenGL device with the built-in flare shader: elements placed on the line
// through the screen centre, drawn only by cameras with a FlareLayer, and gone once off screen.
#include <memory>
#include <string>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

class FlarePixelTest : public CameraPixelTest
{
protected:
    void SetUp() override
    {
        CameraPixelTest::SetUp();
        EnsureRendererMessageHandlers(&LensFlare::InitializeClass);
        m_Folder = MakeTemporaryFolder("korvu_flare");
        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        const std::string path = m_Folder + "/korvu default resources";
        ASSERT_TRUE(WriteBuiltinResources(path));
        GetPersistentManager().SetPathRemap("library/korvu default resources", path);
        GetBuiltinResourceManager().InitializeResources();
        CreateBuiltinTextures();
        // Whole seconds per frame: visibility jumps straight to its target.
        m_Time->SetCaptureFramerate(1);
    }
    void TearDown() override
    {
        CameraPixelTest::TearDown();
        CleanupBuiltinTextures();
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                Object::DeleteObject(object);
        m_Persistent.reset();
        DeletePath(m_Folder);
    }
    // One cell over the whole white texture, neither zoomed nor faded by the light colour.
    Flare& NewFlare()
    {
        Flare& flare = *Track(static_cast<Flare*>(Object::CreateByClassID(ClassID::Flare)));
        flare.Reset();
        flare.SetTexture(GetWhiteTexture());
        flare.SetTextureLayout(2);
        flare.SetUseFog(false);
        flare.GetElements().clear();
        return flare;
    }
    // A one-second frame.
    void RenderSecond()
    {
        m_Time->Update();
        RenderFrame();
    }
    void AddElement(Flare& flare, float position, const ColorRGBA& colour)
    {
        FlareElement element;
        element.m_Position = position;
        element.m_Size = 10.0f;
        element.m_Color = colour;
        element.m_UseLightColor = false;
        element.m_Zoom = false;
        flare.GetElements().push_back(element);
    }

    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
};

TEST_F(FlarePixelTest, ElementsLieOnTheLineThroughTheCentreAndNeedAFlareLayer)
{
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    Flare& flare = NewFlare();
    AddElement(flare, 0.0f, ColorRGBA(1, 0, 0, 1));
    AddElement(flare, 1.0f, ColorRGBA(0, 0, 1, 1));
    AddElement(flare, 2.0f, ColorRGBA(0, 1, 0, 1));
    GameObject& owner = NewGameObject({"LensFlare"});
    // Right of the centre at ten units: about eight pixels right of the middle of the 64 x 48 image.
    owner.GetComponent<Transform>()->SetPosition(Vector3f(2, 0, 10));
    owner.GetComponent<LensFlare>()->SetFlare(&flare);

    RenderSecond();
    EXPECT_EQ(At(40, 24), (Pixel{0, 0, 0})) << "no FlareLayer, no flares";

    CreateAndAttachComponent(camera.GetGameObject(), ClassID::FlareLayer);
    RenderSecond();
    // Each element is a square of half side 0.01 x size x depth = 1 unit, about four pixels.
    EXPECT_EQ(At(40, 24), (Pixel{255, 0, 0})) << "at the flare";
    EXPECT_EQ(At(32, 24), (Pixel{0, 0, 255})) << "at the centre";
    EXPECT_EQ(At(24, 24), (Pixel{0, 255, 0})) << "mirrored through the centre";
    EXPECT_EQ(At(32, 40), (Pixel{0, 0, 0}));

    // Off screen: the flare is hidden and nothing is drawn.
    owner.GetComponent<Transform>()->SetPosition(Vector3f(0, 100, 10));
    RenderSecond();
    EXPECT_EQ(At(32, 24), (Pixel{0, 0, 0}));
    GetFlareManager().RemoveCamera(camera);
}
