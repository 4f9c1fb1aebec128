// Lens flares without drawing: the texture layout cells, the stored layouts of Flare and LensFlare,
// the flare manager's entries as components come and go, and how visibility fades per camera
// (on screen, inside the far plane, not behind a collider).
#include <cmath>
#include <iterator>

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Physics/PhysicsTestSupport.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
class FlareTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        EnsureRendererMessageHandlers(&LensFlare::InitializeClass);
    }
    void TearDown() override
    {
        // The flare manager lives for the whole process: leave no camera of this test in it.
        for (Camera* camera : m_FlareCameras)
            GetFlareManager().RemoveCamera(*camera);
        CameraTestBase::TearDown();
    }
    // A camera at the origin looking along +z that draws flares.
    Camera& NewFlareCamera()
    {
        Camera& camera = NewCamera();
        CreateAndAttachComponent(camera.GetGameObject(), ClassID::FlareLayer);
        m_FlareCameras.push_back(&camera);
        return camera;
    }
    LensFlare& NewLensFlare(const Vector3f& position, int layer = 0)
    {
        GameObject& gameObject = NewGameObject({"LensFlare"});
        gameObject.SetLayer(uint32_t(layer));
        gameObject.GetComponent<Transform>()->SetPosition(position);
        return *gameObject.GetComponent<LensFlare>();
    }
    // Game time moves on by 1 / rate seconds, so the flare manager fades by 3 / rate in and 1.5 / rate out.
    void Advance(int rate)
    {
        m_Time->SetCaptureFramerate(rate);
        m_Time->Update();
    }
    float Visibility(Camera& camera, const LensFlare& flare)
    {
        const std::vector<float>* visibility = GetFlareManager().GetVisibility(camera);
        return visibility != nullptr ? (*visibility)[size_t(flare.GetHandle())] : -1.0f;
    }

    std::vector<Camera*> m_FlareCameras;
};
} // namespace

TEST(FlareLayoutTest, CellsOfEveryLayoutAreInsetByHalfATexel)
{
    const float h = 1.0f / 512.0f;
    struct Case
    {
        int layout;
        uint32_t index;
        float minU, minV, maxU, maxV;
    };
    const Case cases[] = {
        {0, 0, h, h, 1 - h, 0.5f - h},
        {0, 2, 0.5f + h, 0.5f + h, 1 - h, 0.75f - h},
        {0, 4, 0.5f + h, 0.75f + h, 1 - h, 1 - h},
        // The large cells of layout 1 keep their min corner on the edge.
        {1, 0, 0, 0, 1 - h, 0.5f - h},
        {1, 1, 0, 0.5f, 0.5f - h, 0.75f - h},
        {1, 2, 0, 0.75f, 0.5f - h, 1 - h},
        {1, 3, 0.5f + h, 0.5f + h, 0.75f - h, 0.625f - h},
        {1, 10, 0.75f + h, 0.875f + h, 1 - h, 1 - h},
        {2, 0, h, h, 1 - h, 1 - h},
        {3, 3, 0.5f + h, 0.5f + h, 1 - h, 1 - h},
        // Past the listed cells: below the texture.
        {3, 4, h, 1 + h, 0.5f - h, 1.5f - h},
        {5, 5, 0.25f + h, 0.25f + h, 0.5f - h, 0.5f - h},
        // A value no asset uses still gives a cell rather than dividing by zero.
        {-3, 1, h, 1 + h, 1 - h, 2 - h},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " index " << c.index);
        Vector2f cellMin, cellMax;
        GetFlareLayoutCell(c.index, Vector2f(h, h), c.layout, cellMin, cellMax);
        EXPECT_FLOAT_EQ(cellMin.x, c.minU);
        EXPECT_FLOAT_EQ(cellMin.y, c.minV);
        EXPECT_FLOAT_EQ(cellMax.x, c.maxU);
        EXPECT_FLOAT_EQ(cellMax.y, c.maxV);
    }
}

TEST_F(FlareTest, FlareAndLensFlareDefaultsAndStoredLayouts)
{
    Flare& flare = *Track(static_cast<Flare*>(Object::CreateByClassID(ClassID::Flare)));
    flare.GetElements().clear();
    flare.SetTextureLayout(4);
    flare.Reset();
    ASSERT_EQ(flare.GetElements().size(), 1u);
    const FlareElement& element = flare.GetElements()[0];
    EXPECT_EQ(element.m_ImageIndex, 0u);
    EXPECT_EQ(element.m_Size, 0.5f);
    EXPECT_EQ(element.m_Color, ColorRGBA(1, 1, 1, 0));
    EXPECT_TRUE(element.m_UseLightColor && !element.m_Rotate && element.m_Zoom && element.m_Fade);
    EXPECT_EQ(flare.GetTextureLayout(), 0);
    EXPECT_TRUE(flare.GetUseFog());
    // Without a texture the cells are not inset.
    EXPECT_EQ(flare.GetHalfTexel().x, 0.0f);
    EXPECT_EQ(flare.GetHalfTexel().y, 0.0f);

    TypeTree flareTree = GenerateFixtureTypeTree(flare, "Flare");
    std::vector<std::string> names;
    for (const TypeTree& child : flareTree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type + ((child.m_MetaFlag & 0x800) != 0 ? "*" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name:string", "m_FlareTexture:PPtr<Texture>*",
                                               "m_TextureLayout:int*", "m_Elements:vector*", "m_UseFog:bool"}));
    const TypeTree& elementTree = std::next(flareTree.m_Children.begin(), 3)->m_Children.front().m_Children.back();
    EXPECT_EQ(elementTree.m_Type, "FlareElement");
    ASSERT_EQ(elementTree.m_Children.size(), 8u);
    EXPECT_EQ(elementTree.m_Children.front().m_Type, "unsigned int");
    EXPECT_EQ(std::next(elementTree.m_Children.begin(), 3)->m_Type, "ColorRGBA");
    EXPECT_EQ(elementTree.m_Children.back().m_Name, "m_Fade");

    LensFlare& lensFlare = *Track(static_cast<LensFlare*>(Object::CreateByClassID(ClassID::LensFlare)));
    lensFlare.Reset();
    EXPECT_EQ(lensFlare.GetHandle(), -1);
    EXPECT_EQ(lensFlare.GetIgnoreLayers(), 6u);
    EXPECT_EQ(lensFlare.GetBrightness(), 1.0f);
    EXPECT_EQ(lensFlare.GetColor(), ColorRGBA(1, 1, 1, 0));
    TypeTree lensTree = GenerateFixtureTypeTree(lensFlare, "LensFlare");
    names.clear();
    for (const TypeTree& child : lensTree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type + ((child.m_MetaFlag & 0x800) != 0 ? "*" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Enabled:UInt8",
                                               "m_Flare:PPtr<Flare>*", "m_Color:ColorRGBA*", "m_Brightness:float",
                                               "m_IgnoreLayers:BitField", "m_Directional:bool"}));
}

TEST_F(FlareTest, EntriesFollowTheComponentAndAreReused)
{
    Flare& asset = *Track(static_cast<Flare*>(Object::CreateByClassID(ClassID::Flare)));
    LensFlare& lensFlare = NewLensFlare(Vector3f(1, 2, 3), 4);
    const int handle = lensFlare.GetHandle();
    ASSERT_GE(handle, 0);
    lensFlare.SetFlare(&asset);
    lensFlare.SetBrightness(0.25f);
    lensFlare.SetColor(ColorRGBA(1, 0, 0, 1));
    lensFlare.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(4, 5, 6));
    const FlareEntry& entry = GetFlareManager().GetEntries()[size_t(handle)];
    EXPECT_TRUE(entry.used);
    EXPECT_EQ(entry.flare, asset.GetInstanceID());
    EXPECT_EQ(entry.brightness, 0.25f);
    EXPECT_EQ(entry.color, ColorRGBA(1, 0, 0, 1));
    EXPECT_EQ(entry.layerMask, 1 << 4);
    EXPECT_EQ(entry.ignoreLayers, 6);
    ExpectVectorNear(entry.position, Vector3f(4, 5, 6));

    // Disabling frees the entry; the next flare takes it over.
    lensFlare.SetEnabled(false);
    EXPECT_EQ(lensFlare.GetHandle(), -1);
    EXPECT_FALSE(GetFlareManager().GetEntries()[size_t(handle)].used);
    LensFlare& other = NewLensFlare(Vector3f(0, 0, 0));
    EXPECT_LE(other.GetHandle(), handle);
    lensFlare.SetEnabled(true);
    EXPECT_GE(lensFlare.GetHandle(), 0);
    EXPECT_NE(lensFlare.GetHandle(), other.GetHandle());
}

TEST_F(FlareTest, VisibilityFadesInAndOutOverTime)
{
    Camera& camera = NewFlareCamera();
    LensFlare& lensFlare = NewLensFlare(Vector3f(0, 0, 10));
    ASSERT_EQ(Visibility(camera, lensFlare), 0.0f);
    // 1/16 s frames: in by 0.1875 (six frames), out by 0.09375 (eleven frames).
    int frames = 0;
    while (Visibility(camera, lensFlare) < 1.0f && frames < 100)
    {
        Advance(16);
        GetFlareManager().UpdateVisibility(camera);
        frames++;
    }
    EXPECT_EQ(frames, 6);
    lensFlare.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 100, 10));
    frames = 0;
    while (Visibility(camera, lensFlare) > 0.0f && frames < 100)
    {
        Advance(16);
        GetFlareManager().UpdateVisibility(camera);
        frames++;
    }
    EXPECT_EQ(frames, 11);

    // A whole second jumps straight to the target.
    lensFlare.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 10));
    Advance(1);
    GetFlareManager().UpdateVisibility(camera);
    EXPECT_EQ(Visibility(camera, lensFlare), 1.0f);
}

TEST_F(FlareTest, FlaresOffScreenBeyondTheFarPlaneOrOnIgnoredLayersStayHidden)
{
    Camera& camera = NewFlareCamera();
    const float far = camera.GetFar();
    struct Case
    {
        const char* what;
        Vector3f position;
        int layer;
        float expected;
    };
    const Case cases[] = {
        {"in front", Vector3f(0, 0, 10), 0, 1.0f},
        {"just inside the far plane", Vector3f(0, 0, far - 0.5f), 0, 1.0f},
        {"on the far plane", Vector3f(0, 0, far), 0, 0.0f},
        {"just inside the left edge", Vector3f(-7.5f, 0, 10), 0, 1.0f},
        {"off to the side", Vector3f(100, 0, 10), 0, 0.0f},
        {"on a layer it ignores", Vector3f(0, 0, 10), 1, 0.0f},
    };
    std::vector<LensFlare*> flares;
    for (const Case& c : cases)
        flares.push_back(&NewLensFlare(c.position, c.layer));
    Advance(1);
    GetFlareManager().UpdateVisibility(camera);
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(Visibility(camera, *flares[i]), cases[i].expected);
    }
    // Exactly on an edge of the view is off screen: an orthographic view 8 units wide and high.
    Camera& square = NewFlareCamera();
    square.SetOrthographic(true);
    square.SetOrthographicSize(4.0f);
    square.SetAspect(1.0f);
    const struct
    {
        Vector3f position;
        float expected;
    } edges[] = {{Vector3f(-4, 0, 10), 0.0f}, {Vector3f(4, 0, 10), 0.0f},     {Vector3f(0, -4, 10), 0.0f},
                 {Vector3f(0, 4, 10), 0.0f},  {Vector3f(3.99f, 0, 10), 1.0f}, {Vector3f(0, -3.99f, 10), 1.0f}};
    std::vector<LensFlare*> edgeFlares;
    for (const auto& edge : edges)
        edgeFlares.push_back(&NewLensFlare(edge.position));
    GetFlareManager().UpdateVisibility(square);
    for (size_t i = 0; i < std::size(edges); i++)
    {
        SCOPED_TRACE(testing::Message() << "at x " << edges[i].position.x << ", y " << edges[i].position.y);
        // The hidden ones lie exactly on an edge, the visible ones just inside.
        const Vector3f viewport = square.WorldToViewportPoint(edges[i].position);
        EXPECT_EQ(viewport.x == 0.0f || viewport.x == 1.0f || viewport.y == 0.0f || viewport.y == 1.0f,
                  edges[i].expected == 0.0f);
        EXPECT_EQ(Visibility(square, *edgeFlares[i]), edges[i].expected);
    }

    // A camera added later starts with every flare hidden; one without a FlareLayer has no values.
    Camera& second = NewFlareCamera();
    EXPECT_EQ(Visibility(second, *flares[0]), 0.0f);
    Camera& plain = NewCamera("Plain");
    EXPECT_EQ(GetFlareManager().GetVisibility(plain), nullptr);
}

TEST_F(FlareTest, AColliderBetweenTheCameraAndTheFlareHidesItUnlessItsLayerIsIgnored)
{
    EnsurePhysicsWorld();
    PhysicsManager* physics = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
    SetManagerSlot(kPhysicsManagerSlot, physics);
    physics->Reset();
    physics->AfterLoad(kAfterLoadDefault);

    Camera& camera = NewFlareCamera();
    LensFlare& lensFlare = NewLensFlare(Vector3f(0, 0, 10));
    LensFlare& beside = NewLensFlare(Vector3f(3, 0, 10));
    GameObject& wall = NewGameObject({"BoxCollider"});
    wall.GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
    Advance(1);
    GetFlareManager().UpdateVisibility(camera);
    EXPECT_EQ(Visibility(camera, lensFlare), 0.0f);
    EXPECT_EQ(Visibility(camera, beside), 1.0f); // its ray passes the box

    // The flare ignores layers 1 and 2: a box there no longer hides it.
    wall.SetLayer(2);
    GetFlareManager().UpdateVisibility(camera);
    EXPECT_EQ(Visibility(camera, lensFlare), 1.0f);
    // A box behind the flare does not hide it.
    wall.SetLayer(0);
    wall.GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 12));
    GetFlareManager().UpdateVisibility(camera);
    EXPECT_EQ(Visibility(camera, lensFlare), 1.0f);
    // Back in between, the flare fades out at game speed: 1.5 x 1/16 per frame.
    wall.GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
    Advance(16);
    GetFlareManager().UpdateVisibility(camera);
    EXPECT_FLOAT_EQ(Visibility(camera, lensFlare), 1.0f - 1.5f / 16.0f);

    DestroyObjectImmediately(&wall);
    m_GameObjects.erase(std::find(m_GameObjects.begin(), m_GameObjects.end(), &wall));
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
    Object::DeleteObject(physics);
}
