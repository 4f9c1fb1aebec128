// The stored layouts of the scene effects' components: halos, projectors and occlusion areas,
// with their field names, types, settings flags and versions, and a projector read back.
#include <iterator>

#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
// Checks the serialized shape of three scene components and one write and read round trip. Each
// layout test builds a component, resets it, generates its type tree and hands that tree to a
// helper with a table of expected rows. The helper compares children with rows by position, so the
// tables must follow the stored order. The round trip writes one projector to bytes, reads them
// into a second one and compares the values through getters.
struct Field
{
    const char* name;
    const char* type;
    bool settings;
};

// N is deduced from the table, so adding or removing a row also changes the expected child count.
template<size_t N>
void ExpectFields(const TypeTree& tree, const Field (&expected)[N])
{
    // A count mismatch returns from this helper before expected[i] can run past the table. The
    // calling test still carries on with its next component.
    ASSERT_EQ(tree.m_Children.size(), N);
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(child.m_Name, expected[i].name);
        EXPECT_EQ(child.m_Type, expected[i].type);
        // Masking leaves either 0 or 0x800, so the comparison with 0 is needed to get a bool that
        // matches the row.
        EXPECT_EQ((child.m_MetaFlag & 0x800) != 0, expected[i].settings);
        i++;
    }
}

class EffectsLayoutTest : public CameraTestBase
{
};
} // namespace

TEST_F(EffectsLayoutTest, HaloProjectorAndOcclusionAreaLayouts)
{
    Halo& halo = *Track(static_cast<Halo*>(Object::CreateByClassID(ClassID::Halo)));
    halo.Reset();
    TypeTree haloTree = GenerateFixtureTypeTree(halo, "Halo");
    EXPECT_EQ(haloTree.m_Version, 1);
    const Field haloFields[] = {{"m_GameObject", "PPtr<GameObject>", false}, {"m_Enabled", "UInt8", false},
                                {"m_Color", "ColorRGBA", true}, {"m_Size", "float", true}};
    ExpectFields(haloTree, haloFields);

    Projector& projector = *Track(static_cast<Projector*>(Object::CreateByClassID(ClassID::Projector)));
    projector.Reset();
    TypeTree projectorTree = GenerateFixtureTypeTree(projector, "Projector");
    EXPECT_EQ(projectorTree.m_Version, 2);
    const Field projectorFields[] = {
        {"m_GameObject", "PPtr<GameObject>", false}, {"m_Enabled", "UInt8", false},
        {"m_NearClipPlane", "float", true},           {"m_FarClipPlane", "float", true},
        {"m_FieldOfView", "float", true},             {"m_AspectRatio", "float", false},
        {"m_Orthographic", "bool", false},            {"m_OrthographicSize", "float", false},
        {"m_Material", "PPtr<Material>", true},       {"m_IgnoreLayers", "BitField", false}};
    ExpectFields(projectorTree, projectorFields);

    OcclusionArea& area = *Track(static_cast<OcclusionArea*>(Object::CreateByClassID(ClassID::OcclusionArea)));
    area.Reset();
    TypeTree areaTree = GenerateFixtureTypeTree(area, "OcclusionArea");
    EXPECT_EQ(areaTree.m_Version, 2);
    // Unlike the other two tables, this one has no m_Enabled row, and no field is expected to
    // carry the 0x800 bit.
    const Field areaFields[] = {{"m_GameObject", "PPtr<GameObject>", false}, {"m_Size", "Vector3f", false},
                                {"m_Center", "Vector3f", false},           {"m_IsViewVolume", "bool", false},
                                {"m_IsTargetVolume", "bool", false},       {"m_TargetResolution", "int", false}};
    ExpectFields(areaTree, areaFields);
}

TEST_F(EffectsLayoutTest, AProjectorReadsBackWhatWasStored)
{
    Projector& source = *Track(static_cast<Projector*>(Object::CreateByClassID(ClassID::Projector)));
    source.Reset();
    source.SetNearClipPlane(0.5f);
    source.SetFarClipPlane(40.0f);
    source.SetOrthographic(true);
    source.SetOrthographicSize(3.0f);
    source.SetIgnoreLayers(1u << 8);
    std::vector<uint8_t> bytes = WriteFixtureBytes(source);
    Projector& copy = *Track(static_cast<Projector*>(Object::CreateByClassID(ClassID::Projector)));
    copy.Reset();
    // The returned count must equal the whole buffer, so a read that reports fewer bytes than were
    // written fails even if the values below match.
    EXPECT_EQ(ReadFixtureBytes(copy, bytes), int64_t(bytes.size()));
    EXPECT_FLOAT_EQ(copy.GetNearClipPlane(), 0.5f);
    EXPECT_FLOAT_EQ(copy.GetFarClipPlane(), 40.0f);
    EXPECT_TRUE(copy.GetOrthographic());
    EXPECT_FLOAT_EQ(copy.GetOrthographicSize(), 3.0f);
    // The mask is bit 8 alone, 256.
    EXPECT_EQ(copy.GetIgnoreLayers(), 1u << 8);
}
