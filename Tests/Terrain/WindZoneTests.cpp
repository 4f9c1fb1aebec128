// Wind zones: the pulse, directional and spherical zones (a zone of radius 0 included), the global
// list that registration keeps, and the Tree component handing the summed wind to its renderer.

#include <cmath>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Tests/Terrain/DetailTestSupport.h"

namespace
{
// Checks how much wind a box receives, from a single zone up to the value a renderer's property
// block ends up with. Zones are built through a shared helper that puts them on fresh game
// objects. ComputeWindForce is then tested on one zone at a chosen time, while SumWindForces is
// tested over the global list at the level's own time. The Tree tests send the will-render message
// and compare the block's wind with that same sum. Because the list is global, each test must
// start with it empty, or leftover zones would alter counts, orders and sums.
class WindZoneTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        EnsureRendererMessageHandlers(&Tree::InitializeClass);
        // A fatal failure here also skips the test body, so no test runs on top of zones left by
        // another one.
        ASSERT_TRUE(GetWindZoneList().IsEmpty());
    }
    void TearDown() override
    {
        TerrainTest::TearDown();
        DeleteLeftoverMaterialsAndShaders();
    }

    // The mode is set after the component has been added, and every other field keeps its default.
    // That includes a pulse magnitude of 0.5, so a test that wants a steady force has to set the
    // magnitude to 0 itself.
    WindZone& MakeZone(int mode, const Vector3f& position = Vector3f(0, 0, 0), const Quaternionf& rotation = Quaternionf())
    {
        WindZone& zone = Add<WindZone>(MakeGameObject(position, Vector3f(1, 1, 1), rotation));
        zone.SetMode(mode);
        return zone;
    }
};

bool IsFinite(const Vector4f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// The bound is inclusive, so a tolerance of 0 demands equal components. A NaN on either side makes
// its comparison false and therefore fails the check.
testing::AssertionResult Vector4Near(const Vector4f& a, const Vector4f& b, float tolerance)
{
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance &&
        std::fabs(a.w - b.w) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") is not within "
                                       << tolerance << " of (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so this value in one axis and
// in w turns by 90 degrees.
const float kHalfSqrt2 = 0.70710678f;
}

TEST_F(WindZoneTest, ANewZoneHasTheDefaultFieldsAndIsListedOnceEnabledOnAnActiveObject)
{
    WindZone& zone = MakeZone(WindZone::kDirectional);
    // MakeZone has already set kDirectional, so this fixes the stored value of that constant at 0.
    // The fields below are untouched defaults.
    EXPECT_EQ(zone.GetMode(), 0);
    EXPECT_EQ(zone.GetRadius(), 20.0f);
    EXPECT_EQ(zone.GetWindMain(), 1.0f);
    EXPECT_EQ(zone.GetWindTurbulence(), 1.0f);
    EXPECT_EQ(zone.GetWindPulseMagnitude(), 0.5f);
    EXPECT_EQ(zone.GetWindPulseFrequency(), 0.01f);
    EXPECT_TRUE(zone.GetEnabled());
    EXPECT_EQ(GetWindZoneList().Count(), 1u);
}

// A zone that leaves the list and returns goes to the end, while the zones that stayed keep their
// relative order.
TEST_F(WindZoneTest, TheListFollowsEnablingActivationAndDestructionInTheOrderZonesWereAdded)
{
    WindZone& a = MakeZone(WindZone::kDirectional);
    WindZone& b = MakeZone(WindZone::kDirectional);
    WindZone& c = MakeZone(WindZone::kDirectional);
    // Copies the list at each call, so its present state can be compared with a plain vector.
    auto listed = [] {
        std::vector<WindZone*> zones;
        for (WindZone* zone : GetWindZoneList())
            zones.push_back(zone);
        return zones;
    };
    EXPECT_EQ(listed(), (std::vector<WindZone*>{&a, &b, &c}));

    a.SetEnabled(false);
    EXPECT_EQ(listed(), (std::vector<WindZone*>{&b, &c}));
    a.SetEnabled(true);
    EXPECT_EQ(listed(), (std::vector<WindZone*>{&b, &c, &a}));

    b.GetGameObject().Deactivate(0);
    EXPECT_EQ(listed(), (std::vector<WindZone*>{&c, &a}));
    b.GetGameObject().Activate();
    EXPECT_EQ(listed(), (std::vector<WindZone*>{&c, &a, &b}));

    // The reference c dangles from here on, so only a and b may be used below.
    DestroyObjectImmediately(&c.GetGameObject());
    EXPECT_EQ(listed(), (std::vector<WindZone*>{&a, &b}));
}

TEST_F(WindZoneTest, DirectionalZonesBlowAlongTheirForwardDirectionWithTheirStrengths)
{
    struct Case
    {
        const char* what;
        Quaternionf rotation;
        Vector3f direction;
    };
    // Each direction is +z turned by the rotation: a quarter turn about y takes it to +x, and one
    // about x takes it to -y.
    const Case cases[] = {
        {"unrotated", Quaternionf(), Vector3f(0, 0, 1)},
        {"90 degrees about y", Quaternionf(0, kHalfSqrt2, 0, kHalfSqrt2), Vector3f(1, 0, 0)},
        {"90 degrees about x", Quaternionf(kHalfSqrt2, 0, 0, kHalfSqrt2), Vector3f(0, -1, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WindZone& zone = MakeZone(WindZone::kDirectional, Vector3f(100, 5, -40), c.rotation);
        zone.SetWindMain(2.0f);
        zone.SetWindTurbulence(3.0f);
        // With no magnitude the pulse is exactly 1, so the time of 12.5 passed below has no
        // effect.
        zone.SetWindPulseMagnitude(0.0f);
        // Anywhere, at any distance from the zone.
        AABB box(Vector3f(-500, 0, 800), Vector3f(1, 4, 1));
        // The main strength scales the direction and the turbulence goes into w alone: the turn
        // about y gives (2, 0, 0, 3).
        EXPECT_TRUE(Vector4Near(WindZone::ComputeWindForce(zone, box, 12.5f), Vector4f(c.direction * 2.0f, 3.0f), 1e-5f));
        DestroyObjectImmediately(&zone.GetGameObject());
    }
}

// With phase p = pi * frequency * time + 0.1 * (x + z), the expected pulse is 1 + (cos(0.375 p) +
// cos(p) + cos(0.05 p)) * 0.333 * magnitude. At phase 0 and magnitude 0.5 that is 1 + 3 * 0.333 *
// 0.5 = 1.4995. The sample's height has no part in it, as the case with y = 7 shows.
TEST_F(WindZoneTest, ThePulseFollowsThreeCosinesOfTheTimeAndTheSamplePosition)
{
    WindZone& zone = MakeZone(WindZone::kDirectional);
    struct Case
    {
        float magnitude, frequency, time;
        Vector3f boxCenter;
        float pulse;
    };
    const Case cases[] = {
        // Phase 0: three cosines of 1, times 0.333 (not a third) and the magnitude.
        {0.5f, 0.01f, 0.0f, Vector3f(0, 0, 0), 1.4995f},
        {1.0f, 0.01f, 0.0f, Vector3f(0, 7, 0), 1.999f},
        // Phase pi (one second at frequency 1): cos(0.375 pi) + cos(pi) + cos(0.05 pi).
        {0.5f, 1.0f, 1.0f, Vector3f(0, 0, 0), 1.0f + (0.38268343f - 1.0f + 0.98768834f) * 0.333f * 0.5f},
        // The sample's x and z add a tenth of themselves to the phase: pi again.
        {0.5f, 0.0f, 0.0f, Vector3f(15.707963f, 0, 15.707963f), 1.0f + (0.38268343f - 1.0f + 0.98768834f) * 0.333f * 0.5f},
        // Without magnitude the pulse is exactly 1 at every time.
        {0.0f, 0.01f, 0.0f, Vector3f(0, 0, 0), 1.0f},
        {0.0f, 0.37f, 1234.5f, Vector3f(3, 0, -8), 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.magnitude << " " << c.frequency << " " << c.time);
        zone.SetWindPulseMagnitude(c.magnitude);
        zone.SetWindPulseFrequency(c.frequency);
        Vector4f force = WindZone::ComputeWindForce(zone, AABB(c.boxCenter, Vector3f(1, 1, 1)), c.time);
        // The zone is unrotated with main strength and turbulence both 1, so z and w each equal
        // the bare pulse.
        EXPECT_NEAR(force.z, c.pulse, 2e-5f);
        EXPECT_NEAR(force.w, c.pulse, 2e-5f);
        if (c.magnitude == 0.0f)
        {
            EXPECT_EQ(force.z, 1.0f);
        }
    }
}

// The attenuation is 1 - d² / r², where d is the distance from the zone to the nearest point of
// the box, not to its centre. A box centred 5 away with half size 1 has d = 4, which gives 1 - 16
// / 400 = 0.96. It reaches 0 at the radius and stays there beyond it.
TEST_F(WindZoneTest, SphericalZonesFadeWithTheSquaredDistanceToTheBoxAndBlowAwayFromTheZone)
{
    struct Case
    {
        const char* what;
        float radius;
        AABB box;
        float attenuation;
        Vector3f direction; // towards the sample point: the centre raised by half the half height
    };
    const Case cases[] = {
        {"zone inside the box", 20, AABB(Vector3f(0, 1, 3), Vector3f(2, 2, 4)), 1.0f,
         Vector3f(0, 2, 3) * (1.0f / std::sqrt(13.0f))},
        {"box 4 away", 20, AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)), 1.0f - 16.0f / 400.0f,
         Vector3f(0, 0.5f, 5) * (1.0f / std::sqrt(25.25f))},
        {"box 10 away along x", 20, AABB(Vector3f(-12, 0, 0), Vector3f(2, 0, 2)), 0.75f, Vector3f(-1, 0, 0)},
        {"box just at the radius", 20, AABB(Vector3f(21, 0, 0), Vector3f(1, 1, 1)), 0.0f, Vector3f(0, 0, 0)},
        {"box beyond the radius", 20, AABB(Vector3f(0, 0, 50), Vector3f(1, 1, 1)), 0.0f, Vector3f(0, 0, 0)},
        {"radius 0, zone inside the box", 0, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 0.0f, Vector3f(0, 0, 0)},
        {"radius 0, box away", 0, AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)), 0.0f, Vector3f(0, 0, 0)},
        {"negative radius acts by its square", -20, AABB(Vector3f(-12, 0, 0), Vector3f(2, 0, 2)), 0.75f,
         Vector3f(-1, 0, 0)},
    };
    // One zone at the origin serves all cases, so a sample point's coordinates are also its offset
    // from the zone.
    WindZone& zone = MakeZone(WindZone::kSpherical);
    zone.SetWindMain(2.0f);
    zone.SetWindTurbulence(3.0f);
    zone.SetWindPulseMagnitude(0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zone.SetRadius(c.radius);
        Vector4f force = WindZone::ComputeWindForce(zone, c.box, 0.0f);
        // A radius of 0 would give NaN or infinity if the squared distance were simply divided by
        // the squared radius.
        EXPECT_TRUE(IsFinite(force));
        EXPECT_TRUE(Vector4Near(force, Vector4f(c.direction * (2.0f * c.attenuation), 3.0f * c.attenuation), 1e-5f));
        // Every other non-zero mode is spherical too.
        zone.SetMode(7);
        EXPECT_TRUE(Vector4Near(WindZone::ComputeWindForce(zone, c.box, 0.0f), force, 0.0f));
        // The zone is shared, so the mode is put back before the next case.
        zone.SetMode(WindZone::kSpherical);
    }
}

// The offset from zone to sample has zero length and so no direction; the result must be a zero
// vector, not NaN. The zone lies inside the box, so the attenuation is 1 and the default
// turbulence of 1 arrives whole in w.
TEST_F(WindZoneTest, ASampleOnTheZonesPositionKeepsOnlyTheTurbulence)
{
    WindZone& zone = MakeZone(WindZone::kSpherical, Vector3f(4, 2, 2));
    zone.SetWindPulseMagnitude(0.0f);
    // The sample point (4, 1 + 2 / 2, 2) is the zone's position.
    Vector4f force = WindZone::ComputeWindForce(zone, AABB(Vector3f(4, 1, 2), Vector3f(1, 2, 1)), 0.0f);
    EXPECT_TRUE(Vector4Near(force, Vector4f(0, 0, 0, 1), 0.0f));
}

TEST_F(WindZoneTest, TheSumAddsEveryListedZoneAtTheTimeSinceTheLevelLoaded)
{
    AABB box(Vector3f(3, 0, 0), Vector3f(1, 1, 1));
    // With no zones listed the sum is zero in all four components.
    EXPECT_TRUE(Vector4Near(WindZone::SumWindForces(box), Vector4f(0, 0, 0, 0), 0.0f));

    WindZone& east = MakeZone(WindZone::kDirectional, Vector3f(0, 0, 0), Quaternionf(0, kHalfSqrt2, 0, kHalfSqrt2));
    WindZone& sphere = MakeZone(WindZone::kSpherical, Vector3f(0, 0, 0));
    // Sits inside the box with radius 0, so it must add nothing; a NaN from it would spoil the
    // whole sum.
    WindZone& tiny = MakeZone(WindZone::kSpherical, Vector3f(3, 0, 0));
    tiny.SetRadius(0);
    // Would add to z and w if it were still listed.
    WindZone& disabled = MakeZone(WindZone::kDirectional);
    disabled.SetEnabled(false);

    float now = float(m_Time->GetTimeSinceLevelLoad());
    Vector4f expected = WindZone::ComputeWindForce(east, box, now);
    // The box's nearest face is 2 from this zone, so it blows at 1 - 4 / 400 = 0.99 of its
    // strength.
    Vector4f s = WindZone::ComputeWindForce(sphere, box, now);
    expected = Vector4f(expected.x + s.x, expected.y + s.y, expected.z + s.z, expected.w + s.w);
    Vector4f sum = WindZone::SumWindForces(box);
    EXPECT_TRUE(IsFinite(sum));
    EXPECT_TRUE(Vector4Near(sum, expected, 0.0f));
    // Rules out the two sides agreeing merely because both are zero.
    EXPECT_GT(sum.x, 1.0f);
}

TEST_F(WindZoneTest, ATreeGivesItsMeshRendererABlockHoldingOnlyTheWind)
{
    MakeZone(WindZone::kDirectional, Vector3f(0, 0, 0), Quaternionf(0, kHalfSqrt2, 0, kHalfSqrt2));
    GameObject& tree = MakeGameObject(Vector3f(2, 0, 5));
    Add<Tree>(tree);
    MeshRenderer& renderer = Add<MeshRenderer>(tree);
    // The object must announce support for the message once it carries a Tree.
    EXPECT_NE(tree.GetSupportedMessages() & kSupportsWillRenderObject, 0);

    static const FastPropertyName kWind("_Wind"), kOther("_Other");
    MaterialPropertyBlock& block = renderer.GetOrCreatePropertyBlock();
    // Both entries are stale on purpose: the Tree has to drop the unrelated float and replace the
    // old wind.
    block.AddFloat(kOther, 1.0f);
    block.AddVector(kWind, Vector4f(9, 9, 9, 9));

    // The second pass shows that the block is refilled rather than appended to: it still holds a
    // single vector record.
    for (int call = 0; call < 2; call++)
    {
        renderer.SendMessageToGameObject(kOnWillRenderObject, MessagePayload());
        ASSERT_EQ(renderer.GetPropertyBlock(), &block);
        EXPECT_EQ(block.GetUsedBytes(), size_t(MaterialPropertyRecords::kVectorRecordSize));
        // A new material each time, so the wind found in it can't be left from the previous pass.
        Material& material = MakeObject<Material>();
        block.ApplyToSheet(material);
        const Vector4f* wind = material.GetProperties().FindVector(kWind);
        ASSERT_NE(wind, nullptr);
        AABB bounds;
        renderer.GetWorldAABB(bounds);
        // Exact equality holds only if the Tree samples the wind with the renderer's world bounds
        // and at the same level time.
        EXPECT_TRUE(Vector4Near(*wind, WindZone::SumWindForces(bounds), 0.0f));
        EXPECT_GT(wind->x, 1.0f);
        EXPECT_EQ(material.GetProperties().FindFloat(kOther), nullptr);
    }
}

TEST_F(WindZoneTest, ATreeWithoutAMeshRendererIgnoresTheMessage)
{
    MakeZone(WindZone::kDirectional);
    GameObject& tree = MakeGameObject();
    Tree& component = Add<Tree>(tree);
    component.SendMessageToGameObject(kOnWillRenderObject, MessagePayload());
    // Calls the handler directly as well, so the case without a renderer is exercised whatever the
    // message dispatch does.
    component.OnWillRenderObject();
    EXPECT_EQ(tree.GetComponentOfClass(ClassID::MeshRenderer), nullptr);
}

// Names and types are compared as ordered lists, so an added, missing, renamed or reordered field
// fails. A Tree stores only its game object reference, without the m_Enabled that a WindZone has.
TEST_F(WindZoneTest, ZonesAndTreesAreStoredAsTheirBaseThenTheirOwnFields)
{
    struct Case
    {
        int classID;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {ClassID::WindZone,
         {{"m_GameObject", "PPtr<GameObject>"},
          {"m_Enabled", "UInt8"},
          {"m_Mode", "int"},
          {"m_Radius", "float"},
          {"m_WindMain", "float"},
          {"m_WindTurbulence", "float"},
          {"m_WindPulseMagnitude", "float"},
          {"m_WindPulseFrequency", "float"}}},
        {ClassID::Tree, {{"m_GameObject", "PPtr<GameObject>"}}},
    };
    for (const Case& c : cases)
    {
        Object& object = *Object::CreateByClassID(c.classID);
        m_Objects.push_back(object.GetInstanceID());
        const TypeTree tree = TypeTreeOf(object);
        EXPECT_EQ(tree.m_Name, "Base");
        std::vector<std::pair<std::string, std::string>> fields;
        // Only direct children are collected; the fields nested inside m_GameObject are not
        // compared.
        for (const TypeTree& child : tree.m_Children)
            fields.emplace_back(child.m_Name, child.m_Type);
        EXPECT_EQ(fields, c.fields) << c.classID;
    }
}
