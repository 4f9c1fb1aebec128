// Occlusion data: the bit stream decoded into cells, objects and their visibility matrix, the
// queries on it, refusal of corrupt streams, and the scene culling with it.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/OcclusionData.h"
#include "Tests/Fixtures/PVSStreamWriter.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
struct Decoded
{
    std::unique_ptr<uint8_t[]> block;
    const PVSData* data = nullptr;
};

Decoded Decode(const std::vector<uint8_t>& bytes)
{
    Decoded result;
    const uint64_t size = GetPVSDecodedSize(bytes.data(), bytes.size());
    if (size > kMaxPVSDecodedSize)
        return result;
    result.block.reset(new uint8_t[size_t(size)]);
    if (DecodePVSData(bytes.data(), bytes.size(), result.block.get(), size))
        result.data = reinterpret_cast<const PVSData*>(result.block.get());
    return result;
}
} // namespace

TEST(OcclusionDataTest, TheStreamDecodesIntoCellsObjectsAndTheMatrix)
{
    const std::vector<uint8_t> bytes = SamplePVSStream();
    const uint64_t size = GetPVSDecodedSize(bytes.data(), bytes.size());
    EXPECT_EQ(size, sizeof(PVSData) + 4 * 2 + 4 * 3 + 12 * 3 + 12 * 3 + 4 * 3 + 1);
    Decoded decoded = Decode(bytes);
    ASSERT_NE(decoded.data, nullptr);
    const PVSData& data = *decoded.data;
    EXPECT_EQ(data.columns, 3);
    EXPECT_EQ(data.rows, 1);
    EXPECT_EQ(data.matrix[0], 0x03);
    EXPECT_EQ(data.cellGroups[1], -1);
    EXPECT_EQ(data.objectTable[2], 9);

    // Cells: the split plane through the point goes to the first child; the bounds are inclusive.
    EXPECT_EQ(PVSGetCell(data, Vector3f(5, 1, 1)), 0);
    EXPECT_EQ(PVSGetCell(data, Vector3f(10, 10, 10)), 1);
    EXPECT_EQ(PVSGetCell(data, Vector3f(10.001f, 10, 10)), -1);

    EXPECT_TRUE(PVSIsObjectVisible(data, 0, 0));
    EXPECT_TRUE(PVSIsObjectVisible(data, 1, 0));
    EXPECT_FALSE(PVSIsObjectVisible(data, 2, 0));
    EXPECT_FALSE(PVSIsObjectVisible(data, 0, 1)) << "a cell without a group sees nothing";
    EXPECT_FALSE(PVSIsObjectVisible(data, 3, 0));
    EXPECT_EQ(PVSCountVisibleObjects(data, -1), 3);
    EXPECT_EQ(PVSCountVisibleObjects(data, 0), 2);
    int32_t visible[3] = {};
    PVSGetVisibleObjects(data, 0, visible);
    EXPECT_EQ(visible[0], 7);
    EXPECT_EQ(visible[1], 8);
    PVSGetVisibleObjects(data, -1, visible);
    EXPECT_EQ(visible[2], 9);

    // Boxes: near object 0 visible, near object 2 hidden, outside the bounds always visible.
    EXPECT_TRUE(PVSIsBoundsVisible(data, 0, Vector3f(1, 1, 1), Vector3f(2, 2, 2)));
    EXPECT_FALSE(PVSIsBoundsVisible(data, 0, Vector3f(7, 1, 1), Vector3f(8, 2, 2)));
    EXPECT_TRUE(PVSIsBoundsVisible(data, 0, Vector3f(7, 1, 1), Vector3f(11, 2, 2)));
    EXPECT_FALSE(PVSIsBoundsVisible(data, 1, Vector3f(1, 1, 1), Vector3f(2, 2, 2)));
    EXPECT_TRUE(PVSIsBoundsVisible(data, -1, Vector3f(7, 1, 1), Vector3f(8, 2, 2)));
}

TEST(OcclusionDataTest, FullBlocksSetExactlyTheirCellsInsideTheMatrix)
{
    // Blocks given by one or two symbols of the tree of large blocks; rows of the matrix start
    // anywhere within a byte, and a filled block may reach past the matrix's columns and rows.
    struct Case
    {
        const char* what;
        uint32_t columns, rows;
        std::vector<uint8_t> symbols; // one: a one-leaf tree; two: the top block, then its split quadrant
        bool (*expected)(uint32_t column, uint32_t row);
    };
    const Case cases[] = {
        {"every quadrant full", 20, 3, {1 + 3 + 9 + 27}, [](uint32_t, uint32_t) { return true; }},
        {"far quadrant of a split corner", 20, 12, {2 * 27, 1},
         [](uint32_t c, uint32_t r) { return c >= 8 && c < 16 && r >= 8 && r < 16; }},
        {"far corner clipped", 5, 5, {1}, [](uint32_t c, uint32_t r) { return c == 4 && r == 4; }},
        {"near corner of a wide matrix", 37, 9, {2 * 27, 27},
         [](uint32_t c, uint32_t r) { return c < 16 && r < 16; }},
    };
    for (const Case& c : cases)
    {
        PVSStreamWriter w;
        w.Header(8, c.columns, c.rows, 1, 1, 1, 1, 0);
        w.OptionalValues(1, {0});
        w.OptionalValues(1, {0});
        w.Values(1, {0});
        w.AbsentTree();
        w.AbsentTree();
        if (c.symbols.size() == 1)
            w.LeafTree(c.symbols[0]);
        else
        {
            w.PairTree(c.symbols[0], c.symbols[1]);
            w.Bits(1, 1);
            w.Bits(0, 1);
        }
        w.Bounds(0, 0, 0, 1, 1, 1);
        w.Leaf(0);
        Decoded decoded = Decode(w.Bytes());
        ASSERT_NE(decoded.data, nullptr) << c.what;
        const PVSData& data = *decoded.data;
        const uint32_t bits = c.columns * c.rows;
        for (uint32_t bit = 0; bit < (bits + 7) / 8 * 8; bit++)
        {
            const bool set = (data.matrix[bit / 8] >> (bit % 8)) & 1;
            const bool wanted = bit < bits && c.expected(bit % c.columns, bit / c.columns);
            ASSERT_EQ(set, wanted) << c.what << ": bit " << bit;
        }
    }
}

TEST(OcclusionDataTest, OtherVersionsAndCorruptStreamsGiveNoData)
{
    // Version 4 in the 16-bit field.
    std::vector<uint8_t> version4 = {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(GetPVSDecodedSize(version4.data(), version4.size()), sizeof(PVSData));
    EXPECT_EQ(Decode(version4).data, nullptr);

    // Every truncation of a valid stream is refused without reading past its end.
    const std::vector<uint8_t> valid = SamplePVSStream();
    for (size_t length = 0; length < valid.size(); length++)
    {
        std::vector<uint8_t> cut(valid.begin(), valid.begin() + long(length));
        EXPECT_EQ(Decode(cut).data, nullptr) << length;
    }

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // A matrix of 2^30 x 2^30 bits: its size would not even fit 32 bits.
        PVSStreamWriter w;
        w.Header(31, 1u << 30, 1u << 30, 1, 1, 1, 1, 0);
        cases.push_back({"huge matrix", w.Bytes()});
    }
    {
        // A code tree of 512 nodes: 255 inner nodes down the first branch, then 257 leaves.
        PVSStreamWriter w;
        w.Header(4, 3, 1, 3, 1, 3, 1, 0);
        w.OptionalValues(1, {0});
        w.OptionalValues(2, {0, 1, 2});
        w.Values(4, {0, 1, 2});
        w.Bits(1, 1);
        for (int i = 0; i < 255; i++)
            w.Bits(1, 1);
        for (int i = 0; i < 257; i++)
        {
            w.Bits(0, 1);
            w.Bits(0, 8);
        }
        cases.push_back({"tree of 512 nodes", w.Bytes()});
    }
    {
        // The cell tree's root names a child beyond the tree.
        PVSStreamWriter w;
        w.Header(4, 1, 1, 1, 1, 1, 1, 0);
        w.OptionalValues(1, {0});
        w.OptionalValues(1, {0});
        w.Values(1, {0});
        w.LeafTree(1);
        w.AbsentTree();
        w.AbsentTree();
        w.Bounds(0, 0, 0, 1, 1, 1);
        w.Inner(5, 0, 0, 0.0f);
        cases.push_back({"child outside the tree", w.Bytes()});
    }
    {
        // A leaf naming a cell that does not exist.
        PVSStreamWriter w;
        w.Header(4, 1, 1, 1, 1, 1, 1, 0);
        w.OptionalValues(1, {0});
        w.OptionalValues(1, {0});
        w.Values(1, {0});
        w.LeafTree(1);
        w.AbsentTree();
        w.AbsentTree();
        w.Bounds(0, 0, 0, 1, 1, 1);
        w.Leaf(4);
        cases.push_back({"leaf outside the cells", w.Bytes()});
    }
    {
        // A cell group beyond the matrix's rows.
        PVSStreamWriter w;
        w.Header(4, 1, 1, 1, 1, 1, 1, 0);
        w.OptionalValues(3, {5});
        w.OptionalValues(1, {0});
        w.Values(1, {0});
        w.LeafTree(1);
        w.AbsentTree();
        w.AbsentTree();
        w.Bounds(0, 0, 0, 1, 1, 1);
        w.Leaf(0);
        cases.push_back({"group outside the matrix", w.Bytes()});
    }
    {
        // The block needs a code tree that the stream left out.
        PVSStreamWriter w;
        w.Header(4, 1, 1, 1, 1, 1, 1, 0);
        w.OptionalValues(1, {0});
        w.OptionalValues(1, {0});
        w.Values(1, {0});
        w.AbsentTree();
        w.AbsentTree();
        w.AbsentTree();
        w.Bounds(0, 0, 0, 1, 1, 1);
        w.Leaf(0);
        cases.push_back({"missing code tree", w.Bytes()});
    }
    for (Case& c : cases)
        EXPECT_EQ(Decode(c.bytes).data, nullptr) << c.what;
}

TEST(OcclusionDataTest, CyclicObjectTreesAnswerWithoutLooping)
{
    // Hand-made data whose object tree points back at its root.
    std::vector<uint8_t> block(sizeof(PVSData) + 64, 0);
    PVSData& data = *reinterpret_cast<PVSData*>(block.data());
    PVSNode nodes[2] = {{1u, 1, 0.0f}, {0u, 1, 0.0f}};
    PVSNode cell = {0xC0000000u, 0, 0.0f};
    int32_t groups[1] = {0};
    uint8_t matrix[1] = {0};
    data.cellGroups = groups;
    data.objectGroups = groups;
    data.cellTree = &cell;
    data.objectTree = nodes;
    data.matrix = matrix;
    data.boundsMax = Vector3f(1, 1, 1);
    data.objectCount = data.cellCount = data.columns = data.rows = 1;
    data.cellNodeCount = 1;
    data.objectNodeCount = 2;
    EXPECT_TRUE(PVSIsBoundsVisible(data, 0, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(0.4f, 0.4f, 0.4f)));
}

class OcclusionCullingTest : public CameraTestBase
{
};

TEST_F(OcclusionCullingTest, RenderersMapToTheirEntriesAndHiddenOnesAreNotDrawn)
{
    Camera& camera = NewCamera("Cam", Vector3f(2, 5, 5));
    TestRenderer& a = NewRendererAt("A", Vector3f(2, 5, 8));
    TestRenderer& b = NewRendererAt("B", Vector3f(3, 5, 8));
    TestRenderer& c = NewRendererAt("C", Vector3f(8, 5, 8));
    TestRenderer& dynamicNear = NewRendererAt("NearC", Vector3f(8, 5, 9));
    Renderer::UpdateQueuedRenderers();
    dynamic_array<PPtr<Renderer>> objects;
    // The object table names entries 7, 8 and 9 of this array.
    for (int i = 0; i < 7; i++)
        objects.push_back(PPtr<Renderer>());
    objects.push_back(PPtr<Renderer>(&a));
    objects.push_back(PPtr<Renderer>(&b));
    objects.push_back(PPtr<Renderer>(&c));
    const std::vector<uint8_t> stream = SamplePVSStream();
    dynamic_array<uint8_t> bytes;
    for (uint8_t byte : stream)
        bytes.push_back(byte);
    m_Scene->SetOcclusionData(bytes, objects);
    ASSERT_NE(m_Scene->GetDecodedOcclusionData(), nullptr);

    camera.Cull();
    EXPECT_EQ(a.GetSceneNode().pvsIndex, 7);
    EXPECT_EQ(c.GetSceneNode().pvsIndex, 9);
    EXPECT_EQ(dynamicNear.GetSceneNode().pvsIndex, -1);
    std::vector<std::string> names;
    for (VisibleRecord* record : camera.GetVisibleNodes())
        names.push_back(Scene::GetRendererComponent(*record->node)->GetName());
    // C is hidden by the data; the dynamic renderer beside it is tested against the objects near it.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));

    // Outside the data's bounds nothing is culled by it.
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(2, 5, -5));
    camera.Cull();
    EXPECT_EQ(camera.GetVisibleNodes().size(), 4u);

    // Cleared data hands the renderers back to the dynamic nodes.
    m_Scene->ClearOcclusionData();
    EXPECT_EQ(a.GetSceneNode().pvsIndex, -1);
    EXPECT_TRUE(m_Scene->GetPVSNodes().IsEmpty());
}
