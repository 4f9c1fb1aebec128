// Halos on the OpenGL device with the built-in halo shader: colour by distance, the disc's reach by
// size, not drawn inside the halo or on a layer the camera skips, handles reused, and at most 3120
// drawn per frame.
#include <memory>
#include "External/tintwork/Library/PropertySheet.h"
#include <string>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

class HaloPixelTest : public CameraPixelTest
{
protected:
    void SetUp() override
    {
        CameraPixelTest::SetUp();
        m_Folder = MakeTemporaryFolder("korvu_halo");
        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        const std::string path = m_Folder + "/korvu default resources";
        ASSERT_TRUE(WriteBuiltinResources(path));
        GetPersistentManager().SetPathRemap("library/korvu default resources", path);
        GetBuiltinResourceManager().InitializeResources();
        CreateBuiltinTextures();
        // The render settings publish the built-in Alpha8 radial falloff as "_HaloFalloff".
        m_Settings->AfterLoad(0);
        m_Halos = static_cast<HaloManager*>(Object::CreateByClassID(ClassID::HaloManager));
        SetManagerSlot(kHaloManagerSlot, m_Halos);
        m_Halos->AfterLoad(0);
    }
    void TearDown() override
    {
        CameraPixelTest::TearDown();
        SetManagerSlot(kHaloManagerSlot, nullptr);
        Object::DeleteObject(m_Halos);
        CleanupBuiltinTextures();
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (Object* object = Object::FindByInstanceID(entry.instanceID))
                Object::DeleteObject(object);
        m_Persistent.reset();
        DeletePath(m_Folder);
    }
    Halo& NewHalo(const Vector3f& position, float size, const Color32& color)
    {
        GameObject& gameObject = NewGameObject({"Halo"});
        gameObject.GetComponent<Transform>()->SetPosition(position);
        Halo& halo = *gameObject.GetComponent<Halo>();
        halo.SetSize(size);
        halo.SetColor(color);
        return halo;
    }
    void MoveTo(Halo& halo, const Vector3f& position)
    {
        halo.GetGameObject().GetComponent<Transform>()->SetPosition(position);
        halo.UpdateHalo();
    }

    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
    HaloManager* m_Halos = nullptr;
};

TEST_F(HaloPixelTest, ColourFadesInBetweenOneAndTwoRadiiAndVanishesCloser)
{
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    Halo& halo = NewHalo(Vector3f(0, 0, 10), 2.0f, Color32(255, 0, 0, 255));
    ASSERT_NE(halo.GetHandle(), 0);
    RenderFrame();
    const int full = At(32, 24).r;
    EXPECT_GT(full, 200);
    EXPECT_EQ(At(1, 1), (Pixel{0, 0, 0})) << "outside the disc";
    // The falloff's alpha thins the disc towards its rim.
    const int partway = At(38, 24).r;
    EXPECT_GT(partway, 20);
    EXPECT_LT(partway, full - 20);

    // Three units away: every byte times 128 / 256, and the alpha that blends it as well.
    MoveTo(halo, Vector3f(0, 0, 3));
    RenderFrame();
    EXPECT_NEAR(At(32, 24).r, full * 127 * 127 / (255 * 255), 3);
    // Closer than its radius allows: not drawn.
    MoveTo(halo, Vector3f(0, 0, 1.5f));
    RenderFrame();
    EXPECT_EQ(At(32, 24), (Pixel{0, 0, 0}));

    // A layer the camera does not render.
    MoveTo(halo, Vector3f(0, 0, 10));
    halo.GetGameObject().SetLayer(5);
    halo.UpdateHalo();
    camera.SetCullingMask(~(1u << 5));
    RenderFrame();
    EXPECT_EQ(At(32, 24), (Pixel{0, 0, 0}));
    camera.SetCullingMask(~0u);
    const Matrix4x4f view = m_Device->GetViewMatrix();
    ASSERT_TRUE(m_Halos->RenderHalos(camera));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m_Device->GetViewMatrix().m_Data[i], view.m_Data[i]) << "the view matrix is restored";
}

TEST_F(HaloPixelTest, TheDiscReachesItsSizeFromTheCentre)
{
    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    Halo& halo = NewHalo(Vector3f(0, 0, 10), 2.0f, Color32(255, 0, 0, 255));
    RenderFrame();
    // Ten units ahead one unit is about 4.16 pixels: a size of 2 reaches 8.3 pixels from the centre.
    EXPECT_GT(At(32, 24).r, 200);
    EXPECT_EQ(At(41, 24), kBlack);
    EXPECT_EQ(At(22, 24), kBlack);
    EXPECT_EQ(At(32, 33), kBlack);
    halo.SetSize(4.0f);
    halo.UpdateHalo();
    RenderFrame();
    EXPECT_GT(At(41, 24).r, 0);
    EXPECT_GT(At(22, 24).r, 0);
    EXPECT_GT(At(32, 33).r, 0);
    EXPECT_EQ(At(50, 24), kBlack) << "beyond 16.6 pixels";
}

TEST_F(HaloPixelTest, HandlesAreReusedAndOnlyTheFirst3120Draw)
{
    EXPECT_EQ(m_Halos->AddHalo(), 1);
    EXPECT_EQ(m_Halos->AddHalo(), 2);
    EXPECT_EQ(m_Halos->AddHalo(), 3);
    m_Halos->DeleteHalo(3);
    EXPECT_EQ(m_Halos->AddHalo(), 3);
    m_Halos->DeleteHalo(1);
    EXPECT_EQ(m_Halos->AddHalo(), 4);
    m_Halos->UpdateHalo(99, Vector3f(1, 1, 1), Color32(1, 1, 1, 1), 1, 1);
    m_Halos->DeleteHalo(99);
    EXPECT_EQ(m_Halos->GetHalos().size(), 3u);
    while (m_Halos->GetHalos().size() < 5000)
        m_Halos->AddHalo();

    SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    // Every halo behind the camera but one: entry 4000 is past the limit and stays undrawn.
    for (const HaloEntry& entry : m_Halos->GetHalos())
        m_Halos->UpdateHalo(entry.handle, Vector3f(0, 0, -10), Color32(0, 255, 0, 255), 2, 1);
    const int late = m_Halos->GetHalos()[4000].handle;
    m_Halos->UpdateHalo(late, Vector3f(0, 0, 10), Color32(0, 255, 0, 255), 2, 1);
    RenderFrame();
    EXPECT_EQ(At(32, 24), (Pixel{0, 0, 0}));
    const int early = m_Halos->GetHalos()[3000].handle;
    m_Halos->UpdateHalo(early, Vector3f(0, 0, 10), Color32(0, 255, 0, 255), 2, 1);
    RenderFrame();
    EXPECT_GT(At(32, 24).g, 200);
}
