// The detail database: its patch grid, reading and writing layer counts (also for rectangles that
// reach past the grid), the prototypes' caches and atlas, and the patch meshes: the dither of the
// density, the vertex budget, the billboard bounds and the same mesh on every rebuild.

#include <cstring>
#include <set>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/StoredTerrainData.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Terrain/DetailTestSupport.h"

namespace
{
// The order of the dither: 1 to 64 at [x mod 8][z mod 8].
const int kDitherOrder[8][8] = {
    {1, 49, 13, 61, 4, 52, 16, 64}, {33, 17, 45, 29, 36, 20, 48, 32}, {9, 57, 5, 53, 12, 60, 8, 56},
    {41, 25, 37, 21, 44, 28, 40, 24}, {3, 51, 15, 63, 2, 50, 14, 62}, {35, 19, 47, 31, 34, 18, 46, 30},
    {11, 59, 7, 55, 10, 58, 6, 54}, {43, 27, 39, 23, 42, 26, 38, 22}};

// CreatePatchMesh hands out a raw Mesh pointer that the caller owns, and it is released through
// Object::DeleteObject instead of delete. unique_ptr skips the deleter for a null pointer, so a
// patch without a mesh fits into a MeshRef as well.
struct MeshDeleter
{
    void operator()(Mesh* mesh) const { Object::DeleteObject(mesh); }
};
typedef std::unique_ptr<Mesh, MeshDeleter> MeshRef;

// Every channel and index of two meshes, bit for bit.
bool SameMesh(Mesh& a, Mesh& b)
{
    // An empty channel returns before memcmp, because data() of an empty container may be null and
    // memcmp must not be given a null pointer, even for a length of zero. Comparing bits also
    // means that 0.0 and -0.0 count as different.
    auto same = [](const auto& x, const auto& y) {
        return x.size() == y.size() && (x.size() == 0 || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    return same(a.GetVertices(), b.GetVertices()) && same(a.GetNormals(), b.GetNormals()) &&
           same(a.GetColors(), b.GetColors()) && same(a.GetUV(), b.GetUV()) && same(a.GetUV1(), b.GetUV1()) &&
           same(a.GetTangents(), b.GetTangents()) && same(a.GetIndexBuffer(), b.GetIndexBuffer()) &&
           std::memcmp(&a.GetBounds(), &b.GetBounds(), sizeof(AABB)) == 0;
}
}

TEST_F(DetailTest, TheResolutionGivesAGridOfEmptyPatches)
{
    struct Case
    {
        int resolution, perPatch, patches, samples;
    };
    // The patches per side are resolution / perPatch in whole numbers: 100 / 8 gives 12, 7 / 8
    // gives 0, and a negative resolution gives 0. The samples are held between 8 and 1000, but the
    // division uses the value as passed: 1024 / 4 gives 256 patches although each of them then has
    // 8 samples.
    const Case cases[] = {{1024, 16, 64, 16}, {1024, 4, 256, 8}, {512, 8, 64, 8},   {100, 8, 12, 8},
                          {0, 8, 0, 8},       {-64, 8, 0, 8},    {2048, 2048, 1, 1000}, {7, 8, 0, 8}};
    TerrainData& terrain = MakeDetailTerrain(64, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.resolution << " / " << c.perPatch);
        Texture2D& texture = MakeTexture();
        details.SetDetailPrototypes({GrassPrototype(texture)});
        // A count is stored beforehand so that the emptiness checks below prove that a new grid
        // drops the old details. The guard is needed because the rows for 0 and -64 leave no patch
        // to fill for the row after them.
        if (details.GetPatchCount() > 0)
            FillPatch(details, 0, 0, 0, 3);
        details.SetDetailResolution(c.resolution, c.perPatch);
        EXPECT_EQ(details.GetPatchCount(), c.patches);
        EXPECT_EQ(details.GetPatchSamples(), c.samples);
        ASSERT_EQ(details.GetPatches().size(), size_t(c.patches) * size_t(c.patches));
        for (const DetailPatch& patch : details.GetPatches())
        {
            ASSERT_TRUE(patch.layerIndices.bytes.empty());
            ASSERT_TRUE(patch.numberOfObjects.bytes.empty());
        }
    }

    // A resolution per patch of 0 divides by nothing: refused, the grid stays.
    PhysicsLogCapture logs;
    details.SetDetailResolution(64, 0);
    EXPECT_EQ(logs.entries().size(), 1u);
    // The last row, 7 / 8, left no patches and 8 samples, and these are the values that must
    // survive the refused call.
    EXPECT_EQ(details.GetPatchCount(), 0);
    EXPECT_EQ(details.GetPatchSamples(), 8);
}

TEST_F(DetailTest, AGridTooLargeToHoldIsRefusedAndTheGridStays)
{
    TerrainData& terrain = MakeDetailTerrain(64, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture)});
    FillPatch(details, 0, 0, 0, 3);
    const int most = DetailDatabase::kMaxNewPatchCount;
    struct Case
    {
        int resolution, perPatch;
    };
    // Just past the limit, the 10000 patches a stored grid may have, and patches beyond that.
    for (const Case& c : {Case{(most + 1) * 8, 8}, Case{80000, 8}, Case{2000000000, 8}, Case{(most + 1) * 4, 4}})
    {
        SCOPED_TRACE(testing::Message() << c.resolution << " / " << c.perPatch);
        // The check is static and needs no terrain, so a caller can ask before changing anything.
        // It has to refuse the same values as the setter below.
        EXPECT_NE(DetailDatabase::CheckDetailResolution(c.resolution, c.perPatch), "");
        PhysicsLogCapture logs;
        details.SetDetailResolution(c.resolution, c.perPatch);
        ASSERT_EQ(logs.entries().size(), 1u);
        EXPECT_NE(logs.entries()[0].message.find("a terrain holds at most"), std::string::npos) << logs.entries()[0].message;
        // Still the 64 / 8 patches from the start: the refusal comes before the old grid is given
        // up, otherwise one bad number would cost the terrain its details.
        EXPECT_EQ(details.GetPatchCount(), 8);
        EXPECT_EQ(details.GetPatchSamples(), 8);
        EXPECT_FALSE(details.GetPatch(0, 0).layerIndices.bytes.empty()) << "the details stay";
    }

    // The division drops the 7, so this is the largest resolution accepted at 8 samples per patch.
    // One more is (most + 1) * 8, the first refused case above.
    EXPECT_EQ(DetailDatabase::CheckDetailResolution(most * 8 + 7, 8), "");
    details.SetDetailResolution(most * 8 + 7, 8);
    EXPECT_EQ(details.GetPatchCount(), most);
    ASSERT_EQ(details.GetPatches().size(), size_t(most) * size_t(most));
}

TEST_F(DetailTest, LayerOperationsRefuseWithoutPatchesOrForAMissingPrototype)
{
    TerrainData& terrain = MakeDetailTerrain(0, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture)});
    int values[4] = {1, 2, 3, 4};
    int out[4] = {7, 7, 7, 7};

    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // The expected messages also fix the order of the checks in SetLayer. This terrain has no
    // patches, yet layers 1 and -1 report the index, so the layer is compared with the single
    // prototype before the grid is looked at. Layer 0 passes that check and then meets the empty
    // grid.
    const Case cases[] = {
        {"listing without patches", [&] { EXPECT_EQ(details.GetSupportedLayers(0, 0, 2, 2, out), 0); },
         "Terrain has zero detail resolution"},
        {"reading without patches", [&] { details.GetLayer(0, 0, 2, 2, 0, out); }, "Terrain has zero detail resolution"},
        {"writing without patches", [&] { details.SetLayer(0, 0, 2, 2, 0, values, 4); },
         "Terrain has zero detail resolution"},
        {"a layer past the prototypes", [&] { details.SetLayer(0, 0, 2, 2, 1, values, 4); },
         "Detail index out of bounds in DetailDatabase.SetLayers"},
        {"a negative layer", [&] { details.SetLayer(0, 0, 2, 2, -1, values, 4); },
         "Detail index out of bounds in DetailDatabase.SetLayers"},
        {"removing a prototype", [&] { details.RemoveDetailPrototype(0); }, "only implemented in editor"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhysicsLogCapture logs;
        TakeHeardFlags();
        c.call();
        ASSERT_EQ(logs.entries().size(), 1u);
        EXPECT_EQ(logs.entries()[0].message, c.message);
        EXPECT_EQ(logs.entries()[0].mode & kLogModeError, kLogModeError);
        EXPECT_NE(logs.entries()[0].file.find("Runtime/Terrain/DetailDatabase"), std::string::npos);
        EXPECT_TRUE(TakeHeardFlags().empty());
    }
    // The listing and the reading call were both given this buffer, so the sevens show that a
    // refused call returns before it writes.
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(details.GetDetailPrototypes().size(), 1u);
}

TEST_F(DetailTest, CountsAreWrittenClampedReadBackAcrossPatchesAndTheUsersHearOfIt)
{
    TerrainData& terrain = MakeDetailTerrain(32, 8);
    terrain.AddUser(&MakeGameObject());
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture), GrassPrototype(texture), GrassPrototype(texture)});
    // Forgets what the user heard during the setup, so that the comparison after SetLayer sees the
    // notice of that call alone.
    TakeHeardFlags();

    // A 6 x 5 block across the corner of four patches, with values to clamp.
    const int x = 5, y = 6, w = 6, h = 5;
    // The block covers x 5 to 10 and y 6 to 10 and so splits at 8 both ways. Its values rise from
    // -40 in steps of 13: the first four (-40 to -1) must be stored as 0 and the last seven (259
    // to 337) as 255.
    std::vector<int> values(size_t(w * h));
    for (int i = 0; i < w * h; i++)
        values[size_t(i)] = i * 13 - 40;
    details.SetLayer(x, y, w, h, 2, values.data(), values.size());
    // One call sends one notice however many patches it touches; here the block lies on four.
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainDetailLayersChanged});
    for (const DetailPatch& patch : details.GetPatches())
        EXPECT_FALSE(patch.dirty);

    // Counts are stored as bytes, so a -1 left in the buffer marks a sample that GetLayer did not
    // write.
    std::vector<int> read(size_t(w * h), -1);
    details.GetLayer(x, y, w, h, 2, read.data());
    for (int i = 0; i < w * h; i++)
        EXPECT_EQ(read[size_t(i)], std::clamp(values[size_t(i)], 0, 255)) << i;

    // Another layer in one of the patches, then the layers listed per area.
    std::vector<int> ones(4, 1);
    details.SetLayer(9, 9, 2, 2, 0, ones.data(), ones.size());
    struct Case
    {
        int x, y, w, h;
        std::vector<int> layers;
    };
    // Layers are listed by patch, not by sample: the area 0 to 3 has no count of layer 2, whose
    // block starts at x 5, but it lies in the same patch (0, 0). The last row is cut to the grid:
    // -100 + 106 = 6 and -100 + 107 = 7 leave a corner of that patch.
    const Case cases[] = {{0, 0, 32, 32, {0, 2}}, {0, 0, 4, 4, {2}},   {8, 8, 8, 8, {0, 2}},
                          {16, 0, 8, 8, {}},      {24, 24, 8, 8, {}}, {-100, -100, 106, 107, {2}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << ", " << c.h);
        ASSERT_EQ(details.GetSupportedLayers(c.x, c.y, c.w, c.h, nullptr), int(c.layers.size()));
        // The spare element keeps data() from being null when no layer is expected, since a null
        // output asks for the count alone.
        std::vector<int> listed(c.layers.size() + 1, -1);
        details.GetSupportedLayers(c.x, c.y, c.w, c.h, listed.data());
        listed.pop_back();
        EXPECT_EQ(listed, c.layers);
    }

    // A layer the area lacks leaves the output as it was.
    std::vector<int> untouched(4, 77);
    // A caller that wants zeros for a missing layer has to put them into the output before the
    // call.
    details.GetLayer(20, 20, 2, 2, 1, untouched.data());
    EXPECT_EQ(untouched, std::vector<int>(4, 77));
}

TEST_F(DetailTest, AllZerosRemoveTheLayerFromThePatchAndOnlyChangedPatchesAreFlagged)
{
    TerrainData& terrain = MakeDetailTerrain(16, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture), GrassPrototype(texture)});
    FillPatch(details, 0, 0, 0, 2);
    FillPatch(details, 0, 0, 1, 3);
    FillPatch(details, 1, 1, 1, 4);

    // The changed flags are readable while the users hear the change, and cleared afterwards.
    std::vector<bool> dirtyWhileHeard;
    MakeListeningUser(terrain);
    // The listener slot outlives this test body, while the lambda refers to its locals, so it is
    // emptied again further down. It is set after the three fills, whose notices would otherwise
    // be recorded too.
    DetailTerrainListener() = [&](int flags) {
        EXPECT_EQ(flags, kTerrainDetailLayersChanged);
        for (const DetailPatch& patch : details.GetPatches())
            dirtyWhileHeard.push_back(patch.dirty);
    };
    std::vector<int> zeros(64, 0);
    details.SetLayer(0, 0, 8, 8, 0, zeros.data(), zeros.size());
    EXPECT_EQ(dirtyWhileHeard, (std::vector<bool>{true, false, false, false}));
    for (const DetailPatch& patch : details.GetPatches())
        EXPECT_FALSE(patch.dirty);

    // Writing the counts a patch already holds changes nothing there.
    dirtyWhileHeard.clear();
    std::vector<int> same(64, 4);
    details.SetLayer(8, 8, 8, 8, 1, same.data(), same.size());
    // Four entries mean that the listener did run: users are told of a write even when no patch
    // changed, and have to look at the dirty flags to learn that there is nothing to rebuild.
    EXPECT_EQ(dirtyWhileHeard, (std::vector<bool>{false, false, false, false}));
    DetailTerrainListener() = nullptr;

    const DetailPatch& patch = details.GetPatch(0, 0);
    // A stored layer is one index byte plus a block of 8 x 8 = 64 counts. Removing layer 0 has to
    // take out both, or the counts of layer 1 would be looked up in the wrong block.
    EXPECT_EQ(patch.layerIndices.bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(patch.numberOfObjects.bytes, std::vector<uint8_t>(64, 3));
    EXPECT_EQ(details.GetSupportedLayers(0, 0, 8, 8, nullptr), 1);

    // Zeros written where the layer never was add nothing.
    details.SetLayer(8, 0, 8, 8, 0, zeros.data(), zeros.size());
    EXPECT_TRUE(details.GetPatch(1, 0).layerIndices.bytes.empty());
    EXPECT_TRUE(details.GetPatch(1, 0).numberOfObjects.bytes.empty());
}

TEST_F(DetailTest, RectanglesReachingPastTheGridTouchOnlyTheirOwnSamples)
{
    TerrainData& terrain = MakeDetailTerrain(16, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture)});
    std::vector<int> all(256, 9);
    details.SetLayer(0, 0, 16, 16, 0, all.data(), all.size());

    struct Case
    {
        int x, y, w, h;
        int inside; // samples of the rectangle that lie on the grid
    };
    // The last number is the overlap with the 16 x 16 grid. For {15, -20, 30, 40} it is one
    // column, x 15, times rows 0 to 15, so 16. For {-3, -3, 5, 5} samples 0 and 1 remain each way,
    // so 4. In the last row x + w is 2147483640, just 7 below the largest int.
    const Case cases[] = {{100, 0, 10, 4, 0},  {0, 100, 4, 10, 0},    {14, 14, 6, 6, 4},   {-3, -3, 5, 5, 4},
                          {-50, 2, 20, 2, 0},  {15, -20, 30, 40, 16}, {20, 20, 0, 0, 0},   {16, 16, 3, 3, 0},
                          {-8, 0, 8, 16, 0},   {2147483600, 0, 40, 4, 0}};
    // This many elements before and after the output stay at -1, so a write that misses the
    // rectangle by up to 64 values shows up in the loop below instead of damaging other memory.
    const int kGuard = 64;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << ", " << c.h);
        // Reading writes only inside the output, and only where the rectangle meets the grid.
        std::vector<int> out(size_t(c.w * c.h) + 2 * kGuard, -1);
        details.GetLayer(c.x, c.y, c.w, c.h, 0, out.data() + kGuard);
        int written = 0;
        for (size_t i = 0; i < out.size(); i++)
        {
            bool guard = i < size_t(kGuard) || i >= out.size() - size_t(kGuard);
            if (guard)
                ASSERT_EQ(out[i], -1) << i;
            else
                written += out[i] == 9;
        }
        EXPECT_EQ(written, c.inside);

        // Writing takes only the values whose samples lie on the grid.
        std::vector<int> values(size_t(c.w * c.h), 200);
        details.SetLayer(c.x, c.y, c.w, c.h, 0, values.data(), values.size());
        // The whole grid is read back rather than the rectangle, so that a value that landed on a
        // sample outside the rectangle is counted as well.
        std::vector<int> grid(256, -1);
        details.GetLayer(0, 0, 16, 16, 0, grid.data());
        EXPECT_EQ(int(std::count(grid.begin(), grid.end(), 200)), c.inside);
        // Puts the nines back, because the next case counts nines when it reads.
        details.SetLayer(0, 0, 16, 16, 0, all.data(), all.size());
    }

    // Fewer values than the rectangle holds: refused before anything is read.
    PhysicsLogCapture logs;
    // A 2 x 2 rectangle needs four values. The size passed along with the pointer is what lets
    // SetLayer notice that one is missing.
    std::vector<int> few(3, 1);
    details.SetLayer(0, 0, 2, 2, 0, few.data(), few.size());
    EXPECT_EQ(logs.entries().size(), 1u);
    std::vector<int> grid(4, -1);
    details.GetLayer(0, 0, 2, 2, 0, grid.data());
    EXPECT_EQ(grid, std::vector<int>(4, 9));
}

TEST_F(DetailTest, LayersOfRemovedPrototypesStayStoredButAreNeitherListedNorBuilt)
{
    TerrainData& terrain = MakeDetailTerrain(16, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture), GrassPrototype(texture)});
    FillPatch(details, 0, 0, 1, 2);
    details.SetDetailPrototypes({GrassPrototype(texture)});

    // Patch (0, 0) still stores layer 1, but with a single prototype left there is nothing that
    // index could refer to, so listing and mesh building pass over it.
    EXPECT_EQ(details.GetSupportedLayers(0, 0, 16, 16, nullptr), 0);
    MeshRef mesh(details.CreatePatchMesh(0, 0, Vector3f(64, 10, 64), kDetailBillboard, 1.0f));
    EXPECT_EQ(mesh, nullptr);
    // GetLayer works on the stored bytes without asking for a prototype, which is why the counts
    // are still readable here.
    std::vector<int> read(64, -1);
    details.GetLayer(0, 0, 8, 8, 1, read.data());
    EXPECT_EQ(read, std::vector<int>(64, 2));

    // Layer indices are bytes: a prototype past 255 cannot be written.
    std::vector<DetailPrototype> many(300, GrassPrototype(texture));
    details.SetDetailPrototypes(many);
    PhysicsLogCapture logs;
    std::vector<int> ones(64, 1);
    // 256 is below the 300 prototypes, so a check against their number alone would let it through.
    // Cut to a byte it would become 0, and the ones would land in layer 0.
    details.SetLayer(0, 0, 8, 8, 256, ones.data(), ones.size());
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.entries()[0].message, "Detail index out of bounds in DetailDatabase.SetLayers");
    // The one listed layer is 1: its counts were kept while its prototype was gone, and they count
    // again now that there is a prototype at that index.
    EXPECT_EQ(details.GetSupportedLayers(0, 0, 8, 8, nullptr), 1);
}

TEST_F(DetailTest, PrototypesCacheTheGrassQuadOrTheirPrefabsMeshAndPlaceNothingWhenBroken)
{
    TerrainData& terrain = MakeDetailTerrain(16, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    Mesh* mesh = nullptr;
    GameObject& prefab = MakeMeshPrefab(texture, mesh);

    DetailPrototype grass = GrassPrototype(texture);
    DetailPrototype meshDetail = GrassPrototype(texture, kDetailMeshLit);
    meshDetail.usePrototypeMesh = 1;
    meshDetail.prototype = &prefab;
    DetailPrototype noTexture = grass;
    noTexture.prototypeTexture = PPtr<Texture2D>();
    DetailPrototype noPrefab = meshDetail;
    noPrefab.prototype = PPtr<GameObject>();
    GameObject& bare = MakeGameObject();
    DetailPrototype noRenderer = meshDetail;
    noRenderer.prototype = &bare;

    details.SetDetailPrototypes({grass, meshDetail, noTexture, noPrefab, noRenderer});
    // These are the database's own copies. The caches are filled in them, not in the prototypes
    // passed in, and SetDetailPrototypes does so at once, so nothing is left dirty.
    const std::vector<DetailPrototype>& cached = details.GetDetailPrototypes();
    EXPECT_FALSE(details.IsPrototypesDirty());

    // A quad of width 1 centred on x 0 and standing on the ground, in the order bottom left, top
    // left, top right, bottom right. The colours, the texture coordinates and the triangles follow
    // this order.
    EXPECT_EQ(cached[0].vertices, (std::vector<Vector3f>{Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0),
                                                        Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)}));
    EXPECT_TRUE(cached[0].normals.empty());
    EXPECT_EQ(cached[0].colors, (std::vector<Color32>{Color32(160, 160, 160, 0), Color32(255, 255, 255, 255),
                                                     Color32(255, 255, 255, 255), Color32(160, 160, 160, 0)}));
    EXPECT_EQ(cached[0].triangles, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));

    // The prefab's mesh, facing up and white where it has no normals and colours.
    EXPECT_EQ(cached[1].vertices, (std::vector<Vector3f>{Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}));
    EXPECT_EQ(cached[1].normals, std::vector<Vector3f>(3, Vector3f(0, 1, 0)));
    EXPECT_EQ(cached[1].colors, std::vector<Color32>(3, Color32(255, 255, 255, 255)));
    EXPECT_EQ(cached[1].triangles, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(cached[1].uvs.size(), 3u);

    // Three ways to be broken: no texture, no prefab, and a prefab that is a bare game object.
    // Each leaves all the cached lists empty, so such a prototype adds no vertices to a patch.
    for (size_t i = 2; i < cached.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(cached[i].vertices.empty());
        EXPECT_TRUE(cached[i].uvs.empty());
        EXPECT_TRUE(cached[i].colors.empty());
        EXPECT_TRUE(cached[i].triangles.empty());
    }

    // Both working prototypes share the one texture: the same atlas rectangle, inside 0..1.
    ASSERT_NE(details.GetAtlasTexture(), nullptr);
    EXPECT_NE(details.GetAtlasTexture()->GetInstanceID(), 0);
    EXPECT_EQ(details.GetAtlasTexture()->GetHideFlags(), 13);
    EXPECT_EQ(details.GetAtlasTexture()->GetWrapMode(), int(kTexWrapClamp));
    for (const Vector2f& uv : cached[0].uvs)
    {
        EXPECT_GE(uv.x, 0.0f);
        EXPECT_LE(uv.x, 1.0f);
        EXPECT_GE(uv.y, 0.0f);
        EXPECT_LE(uv.y, 1.0f);
    }
    EXPECT_EQ(cached[0].uvs[0], cached[1].uvs[0]);
}

TEST_F(DetailTest, HalfTheDensityDrawsOneObjectOnHalfTheSamplesInTheDitherPattern)
{
    TerrainData& terrain = MakeDetailTerrain(32, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture)});
    const int px = 2, py = 1, N = 4, S = 8;
    FillPatch(details, px, py, 0, 1);

    MeshRef mesh(details.CreatePatchMesh(px, py, Vector3f(64, 10, 64), kDetailBillboard, 0.5f));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 32u * 4u);
    EXPECT_EQ(mesh->GetTotalIndexCount(), 32u * 6u);
    EXPECT_EQ(mesh->GetHideFlags(), 13);

    // Each object's second texture coordinates are its place on the terrain: inside its sample.
    std::set<std::pair<int, int>> placed;
    for (size_t i = 0; i < mesh->GetVertexCount(); i += 4)
    {
        Vector2f uv = mesh->GetUV1()[i];
        // The second coordinates run from 0 to 1 across the whole terrain of 8 * 4 = 32 samples. A
        // value of 0.58 gives 18.56, so sample 18, and less the 2 * 8 samples before this patch
        // that is sample 2 of the patch.
        int x = int(uv.x * float(S * N)) - px * S;
        int z = int(uv.y * float(S * N)) - py * S;
        ASSERT_TRUE(x >= 0 && x < S && z >= 0 && z < S) << uv.x << ", " << uv.y;
        placed.insert({x, z});
        for (size_t corner = 1; corner < 4; corner++)
            EXPECT_EQ(mesh->GetUV1()[i + corner], uv);
    }
    // With one object per sample and half the density, the samples of order 33 to 64 draw, which
    // is 32 of the 64. At x 0, z 0 the order is 1 and nothing stands there; at z 1 it is 49 and an
    // object does.
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x < S; x++)
        for (int z = 0; z < S; z++)
            if (kDitherOrder[x][z] > 32)
                expected.insert({x, z});
    // The set would hide two objects on one sample, but the mesh has exactly 32 quads, so 32
    // different places mean one object on each.
    EXPECT_EQ(placed, expected);

    // Full density places every object, none none.
    MeshRef full(details.CreatePatchMesh(px, py, Vector3f(64, 10, 64), kDetailBillboard, 1.0f));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetVertexCount(), 64u * 4u);
    EXPECT_EQ(MeshRef(details.CreatePatchMesh(px, py, Vector3f(64, 10, 64), kDetailBillboard, 0.0f)), nullptr);
}

TEST_F(DetailTest, ARebuiltPatchIsTheSameMeshWhateverWasBuiltInBetween)
{
    TerrainData& terrain = MakeDetailTerrain(32, 8);
    // Uneven ground, so that the height of an object depends on where it was placed and a shifted
    // position shows in the vertices too.
    std::vector<float> heights(33 * 33);
    for (size_t i = 0; i < heights.size(); i++)
        heights[i] = float(i % 7) * 0.1f;
    terrain.GetHeightmap().SetHeights(0, 0, 33, 33, heights.data(), heights.size(), false);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    Mesh* prefabMesh = nullptr;
    GameObject& prefab = MakeMeshPrefab(texture, prefabMesh);
    DetailPrototype grass = GrassPrototype(texture);
    grass.dryColor = ColorRGBA(0.5f, 0.4f, 0.1f, 1);
    grass.maxWidth = 3;
    grass.maxHeight = 2;
    DetailPrototype meshes = grass;
    meshes.renderMode = kDetailMeshGrass;
    meshes.usePrototypeMesh = 1;
    meshes.prototype = &prefab;
    details.SetDetailPrototypes({grass, meshes});
    for (int layer = 0; layer < 2; layer++)
    {
        FillPatch(details, 1, 1, layer, 3);
        FillPatch(details, 2, 3, layer, 5);
    }

    for (int mode : {int(kDetailBillboard), int(kDetailMeshGrass)})
    {
        SCOPED_TRACE(mode);
        MeshRef first(details.CreatePatchMesh(1, 1, Vector3f(64, 10, 64), mode, 0.7f));
        // A different patch at another density is built in between. If the random placement
        // carried over from one build to the next, the third mesh would differ from the first.
        MeshRef other(details.CreatePatchMesh(2, 3, Vector3f(64, 10, 64), mode, 0.3f));
        MeshRef again(details.CreatePatchMesh(1, 1, Vector3f(64, 10, 64), mode, 0.7f));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(SameMesh(*first, *again));
        EXPECT_FALSE(SameMesh(*first, *other));
        // Only the objects of the mode: quads of four or triangles of three vertices.
        EXPECT_EQ(first->GetVertexCount() % (mode == kDetailBillboard ? 4u : 3u), 0u);
        EXPECT_EQ(first->GetTangents().empty(), mode != kDetailBillboard);
    }
    // Both prototypes use other modes, so the lit mode finds no object in the patch and returns no
    // mesh rather than an empty one.
    EXPECT_EQ(MeshRef(details.CreatePatchMesh(1, 1, Vector3f(64, 10, 64), kDetailMeshLit, 1.0f)), nullptr);
}

TEST_F(DetailTest, APatchMeshNeverExceedsTheVertexBudget)
{
    TerrainData& terrain = MakeDetailTerrain(32, 16);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture), GrassPrototype(texture)});
    // Two layers of 256 samples of 255 quads each: far more than fits.
    FillPatch(details, 0, 0, 0, 255);
    FillPatch(details, 0, 0, 1, 255);

    MeshRef mesh(details.CreatePatchMesh(0, 0, Vector3f(64, 10, 64), kDetailBillboard, 1.0f));
    ASSERT_NE(mesh, nullptr);
    // Asked for are 2 * 256 * 255 = 130560 quads, or 522240 vertices. The budget of 50000 holds
    // 12500 whole quads, and at six indices each that makes 75000.
    EXPECT_EQ(mesh->GetVertexCount(), 50000u);
    EXPECT_EQ(mesh->GetTotalIndexCount(), 50000u / 4u * 6u);
    EXPECT_TRUE(mesh->GetUse16BitIndices());
    uint32_t lowest = 0, highest = 0;
    // Reading the buffer as 16-bit values relies on the check above. The range must run from the
    // first vertex to the last, 49999, which still fits below the 65535 that such an index can
    // hold.
    GetIndexRange16(reinterpret_cast<const uint16_t*>(mesh->GetIndexBuffer().data()), mesh->GetTotalIndexCount(), lowest,
                    highest);
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, 49999u);
}

TEST_F(DetailTest, BillboardsStandAtTheirFootWithTheirCornersInTheTangentsAndRoomyBounds)
{
    TerrainData& terrain = MakeDetailTerrain(16, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    DetailPrototype grass = GrassPrototype(texture);
    // Equal limits leave no room for a random size, and equal colours none for a random tint, so
    // everything except the place inside the sample can be compared exactly.
    grass.minWidth = grass.maxWidth = 3.0f;
    grass.minHeight = grass.maxHeight = 2.0f;
    grass.healthyColor = grass.dryColor = ColorRGBA(0.5f, 1.0f, 0.0f, 1.0f);
    details.SetDetailPrototypes({grass});
    std::vector<int> one(1, 1);
    details.SetLayer(3, 4, 1, 1, 0, one.data(), one.size());

    MeshRef mesh(details.CreatePatchMesh(0, 0, Vector3f(64, 10, 64), kDetailBillboard, 1.0f));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 4u);
    const Vector3f foot = mesh->GetVertices()[0];
    // The four vertices share one point, the foot, and the tangents hold the offset of each corner
    // from it: half the width of 3 to either side, and the height of 2 for the upper two.
    const Vector4f corners[4] = {Vector4f(-1.5f, 0, 0, 0), Vector4f(-1.5f, 2, 0, 0), Vector4f(1.5f, 2, 0, 0),
                                 Vector4f(1.5f, 0, 0, 0)};
    // The tint (128, 255, 0, 255) times the quad's colours, rounded down.
    const Color32 colors[4] = {Color32(80, 160, 0, 0), Color32(128, 255, 0, 255), Color32(128, 255, 0, 255),
                               Color32(80, 160, 0, 0)};
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(mesh->GetVertices()[i], foot);
        EXPECT_EQ(mesh->GetTangents()[i], corners[i]);
        // For the red of a lower corner, 160 * 128 / 255 = 80.3 is stored as 80.
        EXPECT_EQ(mesh->GetColors()[i], colors[i]);
        EXPECT_EQ(mesh->GetNormals()[i], Vector3f(0, 1, 0));
    }
    // Sample (3, 4) of 16 across 64 units, on flat ground.
    EXPECT_GE(foot.x, 12.0f);
    EXPECT_LT(foot.x, 16.0f);
    EXPECT_GE(foot.z, 16.0f);
    EXPECT_LT(foot.z, 20.0f);
    EXPECT_EQ(foot.y, 0.0f);
    // From the foot, room for the largest of the half width and the height around it and for the
    // height above it.
    EXPECT_EQ(mesh->GetBounds().GetCenter(), foot + Vector3f(0, 1, 0));
    // The larger of the half width 1.5 and the height 2 gives 2 to every side, and half the height
    // gives 1 up and down from the centre. Bounds taken from the vertices alone would be a single
    // point.
    EXPECT_EQ(mesh->GetBounds().GetExtent(), Vector3f(2, 1, 2));
}

TEST_F(DetailTest, ALoadedTerrainPacksItsStoredAtlasAndAdoptsItWhenItsPrototypesAreRefreshed)
{
    const std::string folder = MakeTemporaryFolder("korvu_details");
    SetBaseFolder(folder);
    Texture2D& wide = MakeTexture(8);
    Texture2D& narrow = MakeTexture(4);
    // Grass over the file's two textures (path IDs 2 and 3), both listed for the atlas; the second
    // file lists a texture that is missing, so its atlas is packed when the prototypes refresh.
    struct Case
    {
        const char* file;
        bool complete;
    };
    const Case cases[] = {{"preloaded.assets", true}, {"incomplete.assets", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        StoredTerrainData stored = StoredTerrainData::Flat(1);
        stored.name = "Meadow";
        DetailPrototype first = GrassPrototype(wide), second = GrassPrototype(narrow);
        // While the file is written, instance IDs 4 and 6 stand for path IDs 2 and 3. The 8 added
        // for the incomplete file refers to an object that is not written to it.
        first.prototypeTexture = PPtr<Texture2D>(InstanceID(4));
        second.prototypeTexture = PPtr<Texture2D>(InstanceID(6));
        stored.detail.prototypes = {first, second};
        stored.detail.preloadTextureAtlasData = {PPtr<Texture2D>(InstanceID(4)), PPtr<Texture2D>(InstanceID(6))};
        if (!c.complete)
            stored.detail.preloadTextureAtlasData.push_back(PPtr<Texture2D>(InstanceID(8)));
        {
            FixtureReferenceMapping mapping;
            SerializedFileWriter writer;
            TypeTree tree = GenerateFixtureTypeTree(stored, "TerrainData", kReadWriteFromSerializedFile);
            writer.AddObjectBytes(1, ClassID::TerrainData, ClassID::TerrainData,
                                  WriteFixtureBytes(stored, kReadWriteFromSerializedFile), &tree);
            writer.AddObject(wide, 2);
            writer.AddObject(narrow, 3);
            ASSERT_TRUE(writer.WriteFiles(folder + "/" + c.file));
        }

        StandalonePersistentManager manager(2);
        TerrainData* terrain = static_cast<TerrainData*>(LoadTracked(manager, c.file, 1));
        ASSERT_NE(terrain, nullptr);
        // The textures have to be loaded before AfterReadOnLoadingThread runs, because the atlas
        // is packed there from the textures that the terrain lists.
        for (LocalIdentifierInFile pathID : {2, 3})
            LoadTracked(manager, c.file, pathID);
        // What the loading thread does right after reading the object.
        terrain->AfterReadOnLoadingThread();
        DetailDatabase& details = terrain->GetDetailDatabase();
        EXPECT_TRUE(details.IsPrototypesDirty());
        if (c.complete)
        {
            ASSERT_NE(details.GetAtlasTexture(), nullptr);
            // An instance ID of 0 means that the atlas packed so far is not yet a registered
            // object. The refresh below gives it an ID, after which FindByInstanceID finds it.
            EXPECT_EQ(details.GetAtlasTexture()->GetInstanceID(), 0);
        }
        else
            EXPECT_EQ(details.GetAtlasTexture(), nullptr);

        details.RefreshIfDirty();
        EXPECT_FALSE(details.IsPrototypesDirty());
        Texture2D* atlas = details.GetAtlasTexture();
        ASSERT_NE(atlas, nullptr);
        EXPECT_NE(atlas->GetInstanceID(), 0);
        EXPECT_EQ(Object::FindByInstanceID(atlas->GetInstanceID()), atlas);
        EXPECT_EQ(atlas->GetHideFlags(), 13);
        EXPECT_EQ(atlas->GetWrapMode(), int(kTexWrapClamp));
        // Each grass quad's corners span its own part of the atlas: the wider texture a larger one.
        const std::vector<DetailPrototype>& prototypes = details.GetDetailPrototypes();
        Vector2f spans[2];
        for (size_t i = 0; i < 2; i++)
        {
            const std::vector<Vector2f>& uvs = prototypes[i].uvs;
            ASSERT_EQ(uvs.size(), 4u);
            // Corners 0 and 2 of the quad lie opposite each other, so their difference is the full
            // width and height of the texture's rectangle in the atlas.
            spans[i] = Vector2f(uvs[2].x - uvs[0].x, uvs[2].y - uvs[0].y);
            EXPECT_GT(spans[i].x, 0.0f);
            EXPECT_LE(uvs[2].x, 1.0f);
            EXPECT_LE(uvs[2].y, 1.0f);
        }
        // The textures were made with sizes 8 and 4, and both spans are fractions of the same
        // atlas, so the first is twice the second.
        EXPECT_FLOAT_EQ(spans[0].x, 2 * spans[1].x);
        // A refresh later packs into the same atlas.
        details.RefreshPrototypes();
        EXPECT_EQ(details.GetAtlasTexture(), atlas);
        for (LocalIdentifierInFile pathID = 1; pathID <= 3; pathID++)
        {
            InstanceID id = manager.GetInstanceIDFromPath(c.file, pathID);
            // The ID leaves the fixture's list before the object is deleted, so that the list does
            // not go on naming an object that is gone. This happens in each pass, as the manager
            // that knows the IDs lives for one pass.
            std::erase(m_Objects, id);
            Object::DeleteObject(Object::FindByInstanceID(id));
        }
    }
    DeletePath(folder);
}
