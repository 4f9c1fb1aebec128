// Height fields: descriptions, samples and their edits, height-field shapes, ray casts, queries,
// and bodies resting on and bouncing off a field.

#include <algorithm>
#include <cmath>

#include "Tests/PhysicsSDK/PhysicsSDKTestSupport.h"

namespace
{
// Packs one sample word: the height in bits 0-15 as two's complement, material0 in bits 16-22, the
// tessellation flag in bit 23 and material1 in bits 24-30. Sample(-20) gives 0x0080FFEC.
NxU32 Sample(int height, NxU32 material0 = 0, NxU32 material1 = 0, bool tessellated = true)
{
    // The cast through the unsigned 16-bit type keeps a negative height's sign bits from spreading
    // into the material and flag bits. Materials are masked to 7 bits, so an index of 128 would
    // silently become 0.
    return NxU32(NxU16(NxI16(height))) | (material0 & 0x7F) << 16 | (tessellated ? 1u << 23 : 0u) |
           (material1 & 0x7F) << 24;
}

// Samples of a field, row by row, with its description.
struct FieldSamples
{
    NxU32 rows, columns;
    std::vector<NxU32> samples;

    FieldSamples(NxU32 r, NxU32 c, NxU32 fill = Sample(0)) : rows(r), columns(c), samples(size_t(r) * c, fill) {}
    // Row-major access without a range check: (2, 3) in a field of 4 columns is element 11.
    NxU32& at(NxU32 r, NxU32 c) { return samples[size_t(r) * columns + c]; }
    NxHeightFieldDesc Desc() const
    {
        // The description only points into the vector, so this object has to outlive each use of
        // the description. Fields not set here keep the defaults of the SDK's constructor.
        NxHeightFieldDesc desc;
        desc.nbRows = rows;
        desc.nbColumns = columns;
        desc.samples = samples.data();
        return desc;
    }
};

// Heights that differ from sample to sample, some negative; every fifth cell untessellated.
FieldSamples Bumpy(NxU32 rows, NxU32 columns)
{
    // Heights run from -100 to 299. For nine columns, sample (1, 2) gets 37 + 182 + 26 = 245, less
    // 100, so 145. Its index 11 is no multiple of five, so it is tessellated, while (1, 1) at
    // index 10 is not.
    FieldSamples field(rows, columns);
    for (NxU32 r = 0; r < rows; ++r)
        for (NxU32 c = 0; c < columns; ++c)
            field.at(r, c) = Sample(int((r * 37 + c * 91 + r * c * 13) % 400) - 100, 2, 3, (r * columns + c) % 5 != 0);
    return field;
}

// Ray against the upper side of a triangle of a field (distance along a unit direction), for the
// brute-force check.
bool RayTriangle(const NxVec3& o, const NxVec3& d, const NxVec3 corners[3], double& t)
{
    const NxVec3 e1 = corners[1] - corners[0], e2 = corners[2] - corners[0];
    const NxVec3 n = e1.cross(e2);
    // A negative row or column scale mirrors the triangle and turns its normal over. Multiplying
    // by the sign of n.y makes the test refer to the upper side whatever the winding, and rays
    // that rise through the triangle or run parallel to it are dropped.
    if (d.dot(n) * (n.y > 0 ? 1 : -1) >= 0)
        return false;
    const NxVec3 p = d.cross(e2);
    const double det = e1.dot(p);
    // Guards the divisions below against rays almost in the triangle's plane and against triangles
    // without area.
    if (std::fabs(det) < 1e-12)
        return false;
    const NxVec3 s = o - corners[0];
    const double u = s.dot(p) / det;
    const NxVec3 q = s.cross(e1);
    const double v = d.dot(q) / det;
    // The small tolerance lets a ray on an edge shared by two triangles count for both, rather
    // than slip between them through rounding.
    if (u < -1e-6 || v < -1e-6 || u + v > 1 + 1e-6)
        return false;
    t = e2.dot(q) / det;
    return t >= 0;
}
}

class PhysicsSDKHeightField : public PhysicsSDKWorldFixture
{
protected:
    // Makes a static, unrotated shape and returns null if the shape was not created. The tests
    // check that pointer before they use it.
    NxHeightFieldShape* CreateFieldShape(NxHeightField* field, const NxVec3& position, NxReal heightScale = 1,
                                         NxReal rowScale = 1, NxReal columnScale = 1)
    {
        NxHeightFieldShapeDesc desc;
        desc.heightField = field;
        desc.heightScale = heightScale;
        desc.rowScale = rowScale;
        desc.columnScale = columnScale;
        // Triangles whose sample carries material 127 are treated as holes, so ordinary materials
        // in these tests need another index.
        desc.holeMaterial = 127;
        desc.meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
        NxShape* shape = CreateStaticShape(desc, position);
        return shape != nullptr ? shape->isHeightField() : nullptr;
    }
};

// Refusals come first, while the SDK holds no field, so that the count of zero fields shows that
// nothing was left behind by a failed creation.
TEST_F(PhysicsSDKHeightField, DescriptionsAreCheckedAndSamplesCopied)
{
    FieldSamples samples(3, 4, Sample(7));
    struct Case
    {
        const char* name;
        void (*damage)(NxHeightFieldDesc&);
    };
    // Each entry breaks one property of a description that is otherwise valid, so a refusal can be
    // put down to that property. With 65536 rows and columns the sample count is 2^32, which would
    // wrap to 0 in 32 bits; a stride of 2 is shorter than the 4-byte sample.
    const Case refused[] = {
        {"one row", [](NxHeightFieldDesc& d) { d.nbRows = 1; }},
        {"no columns", [](NxHeightFieldDesc& d) { d.nbColumns = 0; }},
        {"too many samples", [](NxHeightFieldDesc& d) { d.nbRows = d.nbColumns = 65536; }},
        {"no samples", [](NxHeightFieldDesc& d) { d.samples = nullptr; }},
        {"short stride", [](NxHeightFieldDesc& d) { d.sampleStride = 2; }},
        {"other format", [](NxHeightFieldDesc& d) { d.format = NxHeightFieldFormat(2); }},
        {"thickness not finite", [](NxHeightFieldDesc& d) { d.thickness = NAN; }},
    };
    for (const Case& c : refused)
    {
        NxHeightFieldDesc desc = samples.Desc();
        c.damage(desc);
        EXPECT_FALSE(desc.isValid()) << c.name;
        EXPECT_EQ(sdk->createHeightField(desc), nullptr) << c.name;
    }
    // One error report is expected per refused creation; the isValid calls must add none.
    EXPECT_EQ(output.count(), std::size(refused));
    EXPECT_EQ(sdk->getNbHeightFields(), 0u);

    // A padded stride; the field keeps its own copy.
    std::vector<NxU32> padded(24);
    // Samples sit in every second word, matching the stride of 8 bytes below. Heights run from -20
    // for i = 0 to 90 for i = 11, which are the minimum and maximum expected later.
    for (size_t i = 0; i < 12; ++i)
        padded[i * 2] = Sample(int(i) * 10 - 20, NxU32(i), 5);
    NxHeightFieldDesc desc = samples.Desc();
    desc.samples = padded.data();
    desc.sampleStride = 8;
    desc.thickness = -2;
    desc.convexEdgeThreshold = 4;
    NxHeightField* field = sdk->createHeightField(desc);
    ASSERT_NE(field, nullptr);
    // Wiping the source before reading back would expose a field that still pointed at the
    // caller's memory.
    std::fill(padded.begin(), padded.end(), 0u);
    EXPECT_EQ(field->getNbRows(), 3u);
    EXPECT_EQ(field->getNbColumns(), 4u);
    // Row 2, column 3 is index 2 * 4 + 3 = 11, hence height 11 * 10 - 20 = 90 and material 11.
    EXPECT_EQ(field->getSample(2, 3), Sample(90, 11, 5));
    // Row 3 is past the end; the lookup is expected to give 0 instead of reading outside the
    // samples.
    EXPECT_EQ(field->getSample(3, 0), 0u);
    EXPECT_EQ(field->getMinHeight(), -20);
    EXPECT_EQ(field->getMaxHeight(), 90);
    EXPECT_EQ(field->getThickness(), -2);
    EXPECT_EQ(field->getConvexEdgeThreshold(), 4);

    NxHeightFieldDesc saved;
    ASSERT_TRUE(field->saveToDesc(saved));
    EXPECT_EQ(saved.nbRows, 3u);
    // The field stores its samples tightly packed, so the saved stride is 4 and not the 8 it was
    // created with.
    EXPECT_EQ(saved.sampleStride, 4u);
    EXPECT_EQ(static_cast<const NxU32*>(saved.samples)[5], Sample(30, 5, 5));
    NxU32 cells[16] = {};
    // The buffer size of 23 bytes holds five whole samples and three spare bytes. Only whole
    // samples are written, so 20 bytes are reported and cells[5] stays 0.
    EXPECT_EQ(field->saveCells(cells, 4 * 5 + 3), 20u);
    EXPECT_EQ(cells[4], Sample(20, 4, 5));
    EXPECT_EQ(cells[5], 0u);

    // The sample word's layout as a structure.
    NxHeightFieldSample sample;
    // Copying the bytes checks the structure's bit layout against the packed word without reading
    // it through a pointer of another type.
    std::memcpy(&sample, &cells[4], 4);
    EXPECT_EQ(sample.height, 20);
    EXPECT_EQ(sample.materialIndex0, 4);
    EXPECT_EQ(sample.tessFlag, 1);
    EXPECT_EQ(sample.materialIndex1, 5);

    // An invalid reload leaves the field as it was.
    NxHeightFieldDesc invalid = samples.Desc();
    invalid.nbRows = 1;
    EXPECT_FALSE(field->loadFromDesc(invalid));
    EXPECT_EQ(field->getNbRows(), 3u);
}

// In field coordinates x runs along the rows and z along the columns, with one unit per cell.
TEST_F(PhysicsSDKHeightField, HeightsFollowEachCellsDiagonal)
{
    // Heights 0 (0,0), 10 (1,0), 20 (0,1), 40 (1,1); the first cell split one way, then the other.
    for (bool tessellated : {true, false})
    {
        FieldSamples samples(2, 2);
        // Only the flag of the cell's own sample, the one at its lowest row and column, picks the
        // diagonal. The other three corners keep their flag set in both passes.
        samples.at(0, 0) = Sample(0, 0, 0, tessellated);
        samples.at(1, 0) = Sample(10);
        samples.at(0, 1) = Sample(20);
        samples.at(1, 1) = Sample(40);
        NxHeightField* field = sdk->createHeightField(samples.Desc());
        ASSERT_NE(field, nullptr);
        struct Case
        {
            NxReal x, z, diagonal, other;
        };
        // With the flag set the cell is split from (0,0) to (1,1), so its centre is (0 + 40) / 2 =
        // 20; otherwise the split joins (1,0) and (0,1) and gives (10 + 20) / 2 = 15. At (0.8,
        // 0.6) the first split gives 0.8 * 10 + 0.6 * 30 = 26. The last two cases lie outside the
        // field and are clamped to its border: (-3, 0.5) reads as (0, 0.5), halfway between 0 and
        // 20.
        const Case cases[] = {
            {0, 0, 0, 0},         {1, 0, 10, 10},      {0, 1, 20, 20},         {1, 1, 40, 40},
            {0.5f, 0.5f, 20, 15}, {0.75f, 0.25f, 15, 12.5f}, {0.25f, 0.75f, 20, 17.5f},
            {0.8f, 0.6f, 26, 24}, {-3, 0.5f, 10, 10},  {5, 9, 40, 40},
        };
        for (const Case& c : cases)
            EXPECT_NEAR(field->getHeight(c.x, c.z), tessellated ? c.diagonal : c.other, 1e-4f)
                << tessellated << " " << c.x << "," << c.z;
    }
}

TEST_F(PhysicsSDKHeightField, ShapesScaleTheFieldAndCarryTriangleMaterials)
{
    FieldSamples samples(3, 3, Sample(100, 4, 5));
    samples.at(1, 1) = Sample(300, 127, 6);
    NxHeightField* field = sdk->createHeightField(samples.Desc());
    NxHeightFieldShapeDesc desc;
    desc.heightField = field;
    desc.heightScale = 0.5f;
    desc.rowScale = 2;
    // A negative column scale is allowed and makes the columns run towards negative z, which
    // mirrors the field.
    desc.columnScale = -3;
    desc.materialIndexHighBits = 3;
    desc.holeMaterial = 127;
    desc.meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
    desc.materialIndex = 9;
    NxShape* shape = CreateStaticShape(desc, NxVec3(10, 20, 30));
    ASSERT_NE(shape, nullptr);
    NxHeightFieldShape* heightField = shape->isHeightField();
    ASSERT_NE(heightField, nullptr);
    EXPECT_EQ(field->getReferenceCount(), 1u);

    NxHeightFieldShapeDesc saved;
    heightField->saveToDesc(saved);
    EXPECT_EQ(saved.heightField, field);
    EXPECT_EQ(saved.columnScale, -3);
    EXPECT_EQ(saved.materialIndexHighBits, 3);
    EXPECT_EQ(saved.meshFlags, NxU32(NX_MESH_SMOOTH_SPHERE_COLLISIONS));

    // Sample (1, 1) at shape point (2, 150, -3).
    EXPECT_NEAR(heightField->getHeightAtShapePoint(2, -3), 150, 1e-4f);
    // This is row 0.5, column 0.5, the middle of cell (0, 0). Its diagonal joins heights 100 and
    // 300, so the mean of 200 times the scale of 0.5 gives 100.
    EXPECT_NEAR(heightField->getHeightAtShapePoint(1, -1.5f), 100, 1e-4f);
    // The far corner, sample (2, 2), still counts as on the field. The next point has z = 1, which
    // is column -1/3 and so outside.
    EXPECT_TRUE(heightField->isShapePointOnHeightField(4, -6));
    EXPECT_FALSE(heightField->isShapePointOnHeightField(4, 1));

    // World bounds: x 10..14, y 70..170, z 24..30.
    NxBounds3 bounds;
    shape->getWorldBounds(bounds);
    EXPECT_EQ(bounds.min, NxVec3(10, 70, 24));
    EXPECT_EQ(bounds.max, NxVec3(14, 170, 30));

    // Triangles of cell (1, 0): index 2 * (1 * 3 + 0) + k.
    NxVec3 corners[3];
    ASSERT_TRUE(heightField->getTriangle(6, false, corners));
    EXPECT_EQ(corners[0], NxVec3(2, 50, 0));
    EXPECT_EQ(corners[1], NxVec3(2, 150, -3));
    EXPECT_EQ(corners[2], NxVec3(4, 50, -3));
    // With the second argument true the corners come back in world space: sample (2, 0) at shape
    // point (4, 50, 0) moves by (10, 20, 30).
    ASSERT_TRUE(heightField->getTriangle(7, true, corners));
    EXPECT_EQ(corners[2], NxVec3(14, 70, 30));
    // The shape's high bits go above the sample's 7 bits: 3 * 128 + 4 = 388. The even triangle of
    // a cell takes material0, the odd one material1.
    EXPECT_EQ(heightField->getTriangleMaterial(6), NxMaterialIndex(3 << 7 | 4));
    EXPECT_EQ(heightField->getTriangleMaterial(7), NxMaterialIndex(3 << 7 | 5));
    // The last column and row hold no cells.
    EXPECT_FALSE(heightField->getTriangle(4, false, corners));
    EXPECT_FALSE(heightField->getTriangle(12, false, corners));
    // For an index without a triangle the material falls back to the shape's own materialIndex.
    EXPECT_EQ(heightField->getTriangleMaterial(12), 9);
    // Cell (1, 1): its first triangle is a hole.
    EXPECT_TRUE(heightField->isHole(8));
    EXPECT_FALSE(heightField->isHole(9));

    // A field in use is not released.
    sdk->releaseHeightField(*field);
    EXPECT_EQ(sdk->getNbHeightFields(), 1u);
    EXPECT_EQ(output.codes, std::vector<NxErrorCode>{NXE_INVALID_OPERATION});
    scene->releaseActor(shape->getActor());
    EXPECT_EQ(field->getReferenceCount(), 0u);
    sdk->releaseHeightField(*field);
    EXPECT_EQ(sdk->getNbHeightFields(), 0u);

    // Scales the description refuses.
    const NxReal badScales[][3] = {{0, 1, 1}, {-1, 1, 1}, {1, 0, 1}, {1, 1, INFINITY}, {NAN, 1, 1}};
    for (const auto& scale : badScales)
    {
        desc.heightScale = scale[0];
        desc.rowScale = scale[1];
        desc.columnScale = scale[2];
        EXPECT_FALSE(desc.isValid()) << scale[0] << " " << scale[1] << " " << scale[2];
    }
}

// For each ray, the shape's raycast is compared with a search over all triangles the shape itself
// hands out, so distance, face and hit-or-miss have an independent reference.
TEST_F(PhysicsSDKHeightField, RaysHitTheSurfaceWhereTheBruteForceDoes)
{
    const FieldSamples samples = Bumpy(13, 9);
    NxHeightField* field = sdk->createHeightField(samples.Desc());
    ASSERT_NE(field, nullptr);
    struct Layout
    {
        NxVec3 position;
        NxReal angle; // about Y, degrees
        NxReal heightScale, rowScale, columnScale;
    };
    // The layouts cover an unrotated field, a rotated one with uneven scales, and one mirrored by
    // a negative row scale.
    const Layout layouts[] = {
        {NxVec3(0, 0, 0), 0, 0.01f, 1, 1},
        {NxVec3(-5, 2, 3), 30, 0.02f, 1.5f, 0.75f},
        {NxVec3(4, -1, -2), -70, 0.005f, -1.25f, 2},
    };
    unsigned seed = 12345;
    // A small congruential generator with a fixed start value. The low bits of such a generator
    // repeat quickly, so the lowest eight are dropped and the next 16 are spread over low to high,
    // both ends included.
    const auto random = [&seed](NxReal low, NxReal high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * NxReal((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (const Layout& layout : layouts)
    {
        NxHeightFieldShapeDesc desc;
        desc.heightField = field;
        desc.heightScale = layout.heightScale;
        desc.rowScale = layout.rowScale;
        desc.columnScale = layout.columnScale;
        desc.holeMaterial = 127;
        // The actor is built by hand because CreateFieldShape takes a position but no rotation.
        NxActorDesc actorDesc;
        actorDesc.globalPose.t = layout.position;
        NxQuat rotation;
        rotation.fromAngleAxis(layout.angle, NxVec3(0, 1, 0));
        actorDesc.globalPose.M.fromQuat(rotation);
        actorDesc.shapes.pushBack(&desc);
        NxActor* actor = scene->createActor(actorDesc);
        ASSERT_NE(actor, nullptr);
        NxHeightFieldShape* shape = actor->getShapes()[0]->isHeightField();
        NxBounds3 bounds;
        shape->getWorldBounds(bounds);
        int hits = 0;
        for (int i = 0; i < 300; ++i)
        {
            // From above the field towards a point inside its bounds, at any slant; rays that enter
            // under the surface through the open side meet its upper side only.
            const NxVec3 target(random(bounds.min.x, bounds.max.x), random(bounds.min.y, bounds.max.y),
                                random(bounds.min.z, bounds.max.z));
            const NxVec3 origin = target + NxVec3(random(-20, 20), random(10, 20), random(-20, 20));
            NxVec3 dir = target - origin;
            dir.normalize();
            // Infinity stands for no hit, which is what the comparison with the raycast's result
            // relies on.
            double nearest = INFINITY;
            NxU32 nearestFace = 0;
            // The bound includes the two indices per row that belong to the last column;
            // getTriangle returns false for those and they are skipped.
            for (NxU32 t = 0; t < (samples.rows - 1) * samples.columns * 2; ++t)
            {
                NxVec3 corners[3];
                double distance;
                if (shape->getTriangle(t, true, corners) && RayTriangle(origin, dir, corners, distance) &&
                    distance < nearest)
                {
                    nearest = distance;
                    nearestFace = t;
                }
            }
            NxRaycastHit hit;
            // The search above has no distance limit, so 100 has to lie beyond the whole field. An
            // origin is at most about 35 from its target inside the bounds, which leaves room to
            // spare.
            const bool found = shape->raycast(NxRay(origin, dir), 100, 0, hit, false);
            ASSERT_EQ(found, std::isfinite(nearest)) << i;
            if (!found)
                continue;
            ++hits;
            EXPECT_NEAR(hit.distance, nearest, 1e-3) << i;
            NxVec3 corners[3];
            ASSERT_TRUE(shape->getTriangle(hit.faceID, true, corners));
            // Rebuilds the impact from the hit's barycentric coordinates: u weighs the second
            // corner and v the third. This ties faceID, u, v and worldImpact to one another.
            const NxVec3 impact = corners[0] * (1 - hit.u - hit.v) + corners[1] * hit.u + corners[2] * hit.v;
            EXPECT_NEAR(impact.distance(hit.worldImpact), 0, 1e-3f) << i;
            EXPECT_EQ(hit.faceID, nearestFace) << i;
            EXPECT_LT(hit.worldNormal.dot(dir), 0) << i;
            EXPECT_NEAR(hit.worldNormal.magnitude(), 1, 1e-5f);
            // Bumpy gives each sample materials 2 and 3, so the parity of the face index decides
            // which one is reported.
            EXPECT_EQ(hit.materialIndex, (hit.faceID & 1) ? 3 : 2);
        }
        // Without a minimum number of hits the loop could pass with rays that all missed.
        EXPECT_GT(hits, 120);
        scene->releaseActor(*actor);
    }
}

TEST_F(PhysicsSDKHeightField, RaysMissHolesAndTheUnderside)
{
    FieldSamples samples(4, 4, Sample(0));
    // Both triangles of cell (1, 1) become holes, opening the square from 1 to 2 in x and z.
    samples.at(1, 1) = Sample(0, 127, 127);
    NxHeightField* field = sdk->createHeightField(samples.Desc());
    NxHeightFieldShape* shape = CreateFieldShape(field, NxVec3(0, 1, 0));
    ASSERT_NE(shape, nullptr);
    struct Case
    {
        const char* name;
        NxVec3 origin, dir;
        bool hit;
    };
    // The surface is the plane y = 1 over 0 to 3 in x and z. The slanted ray starts above the hole
    // but drops one unit while moving one along x, so it lands at x = 2.5, past the opening.
    const Case cases[] = {
        {"down on the surface", NxVec3(0.5f, 5, 2.5f), NxVec3(0, -1, 0), true},
        {"down into the hole", NxVec3(1.5f, 5, 1.5f), NxVec3(0, -1, 0), false},
        {"up from below", NxVec3(0.5f, -5, 2.5f), NxVec3(0, 1, 0), false},
        {"beside the field", NxVec3(3.5f, 5, 0.5f), NxVec3(0, -1, 0), false},
        {"slanted over the hole onto the surface", NxVec3(1.5f, 2, 1.5f), NxVec3(1, -1, 0), true},
        {"along the surface above it", NxVec3(-1, 1.5f, 0.5f), NxVec3(1, 0, 0), false},
    };
    for (const Case& c : cases)
    {
        NxRaycastHit hit;
        NxVec3 dir = c.dir;
        dir.normalize();
        EXPECT_EQ(shape->raycast(NxRay(c.origin, dir), 50, 0, hit, false), c.hit) << c.name;
        // The scene query has to agree with the shape's own raycast in each case.
        EXPECT_EQ(scene->raycastAnyShape(NxRay(c.origin, dir), NX_ALL_SHAPES, 0xffffffff, 50), c.hit) << c.name;
    }
    NxRaycastHit hit;
    ASSERT_EQ(scene->raycastClosestShape(NxRay(NxVec3(2.5f, 4, 2.5f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit), shape);
    EXPECT_NEAR(hit.distance, 3, 1e-5f);
    EXPECT_EQ(hit.worldNormal, NxVec3(0, 1, 0));
}

TEST_F(PhysicsSDKHeightField, EditsAndReloadsReachTheShapes)
{
    FieldSamples samples(5, 5, Sample(10));
    NxHeightField* field = sdk->createHeightField(samples.Desc());
    NxHeightFieldShape* shape = CreateFieldShape(field, NxVec3(), 0.1f);
    ASSERT_NE(shape, nullptr);
    // Drops a ray from y = 100 and returns the world height it meets, or NaN if it meets nothing,
    // so a miss cannot pass for a height.
    const auto heightUnder = [&](NxReal x, NxReal z) {
        NxRaycastHit hit;
        return scene->raycastClosestShape(NxRay(NxVec3(x, 100, z), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit) != nullptr
                   ? hit.worldImpact.y
                   : NAN;
    };
    EXPECT_NEAR(heightUnder(2, 2), 1, 1e-5f);

    // A 2 x 3 block at rows 1-2, columns 2-4, its rows 5 samples apart.
    const NxU32 block[10] = {Sample(50), Sample(60), Sample(70), 0, 0, Sample(80), Sample(90), Sample(100), 0, 0};
    ASSERT_TRUE(field->modifySamples(1, 2, 2, 3, 20, block));
    EXPECT_EQ(field->getSample(2, 4), Sample(100));
    EXPECT_EQ(field->getSample(2, 1), Sample(10));
    EXPECT_EQ(field->getMaxHeight(), 100);
    // Row 1, column 3 now holds 60, which the height scale of 0.1 turns into 6. Row 2, column 4
    // lies on the field's edge and still has to be hit.
    EXPECT_NEAR(heightUnder(1, 3), 6, 1e-5f);
    EXPECT_NEAR(heightUnder(2, 4), 10, 1e-5f);
    NxBounds3 bounds;
    shape->getWorldBounds(bounds);
    EXPECT_NEAR(bounds.max.y, 10, 1e-5f);

    // Lowering the highest samples shrinks the range again.
    const NxU32 low[3] = {Sample(-20), Sample(10), Sample(10)};
    // This overwrites the 80, 90 and 100 of row 2. The highest sample left is the 70 at (1, 4),
    // which can be found only by looking at the samples again, not by comparing the new values
    // with the old maximum.
    ASSERT_TRUE(field->modifySamples(2, 2, 1, 3, 12, low));
    EXPECT_EQ(field->getMaxHeight(), 70);
    EXPECT_EQ(field->getMinHeight(), -20);
    shape->getWorldBounds(bounds);
    EXPECT_NEAR(bounds.max.y, 7, 1e-5f);
    EXPECT_NEAR(bounds.min.y, -2, 1e-5f);

    // Blocks that do not fit change nothing.
    const size_t reports = output.count();
    // In order: rows 4-5 of a field with 5 rows, columns 3-5 of one with 5 columns, a first row
    // whose sum with the count wraps round to 1 in 32 bits, a stride of 8 for rows of 12 bytes,
    // and no data. Each is expected to give one report.
    EXPECT_FALSE(field->modifySamples(4, 0, 2, 1, 4, block));
    EXPECT_FALSE(field->modifySamples(0, 3, 1, 3, 12, block));
    EXPECT_FALSE(field->modifySamples(0xFFFFFFFFu, 0, 2, 1, 4, block));
    EXPECT_FALSE(field->modifySamples(0, 0, 2, 3, 8, block));
    EXPECT_FALSE(field->modifySamples(0, 0, 1, 1, 4, nullptr));
    EXPECT_EQ(output.count(), reports + 5);
    EXPECT_EQ(field->getSample(4, 0), Sample(10));

    // A reload with another size: the shape covers the new field.
    FieldSamples larger(9, 3, Sample(-40));
    ASSERT_TRUE(field->loadFromDesc(larger.Desc()));
    shape->getWorldBounds(bounds);
    // Nine rows and three columns span 8 by 2 units, and -40 * 0.1 puts the flat surface at -4.
    EXPECT_EQ(bounds.max, NxVec3(8, -4, 2));
    EXPECT_NEAR(heightUnder(7.5f, 1), -4, 1e-5f);
    // The point z = 3 was on the old field but is beyond the new one's last column, so a shape
    // still using the old size would be hit here.
    EXPECT_TRUE(std::isnan(heightUnder(2, 3)));
}

TEST_F(PhysicsSDKHeightField, QueriesMeetTheSurface)
{
    FieldSamples samples(11, 11, Sample(100));
    NxHeightField* field = sdk->createHeightField(samples.Desc());
    NxHeightFieldShape* shape = CreateFieldShape(field, NxVec3(-5, 0, -5), 0.01f);
    ASSERT_NE(shape, nullptr);
    // The surface lies at y = 1, over -5 to 5 in x and z. The lowest points of the two spheres are
    // at 0.9 and 1.1, and those of the two capsules at 0.95 and 1.05, so each pair brackets the
    // surface.
    EXPECT_TRUE(scene->checkOverlapSphere(NxSphere(NxVec3(0, 1.4f, 0), 0.5f)));
    EXPECT_FALSE(scene->checkOverlapSphere(NxSphere(NxVec3(0, 1.6f, 0), 0.5f)));
    EXPECT_TRUE(scene->checkOverlapCapsule(NxCapsule(NxVec3(-2, 1.2f, 0), NxVec3(2, 1.2f, 0), 0.25f)));
    EXPECT_FALSE(scene->checkOverlapCapsule(NxCapsule(NxVec3(-2, 1.3f, 0), NxVec3(2, 1.3f, 0), 0.25f)));

    // A capsule whose lowest point is 4 units over the surface, swept down.
    NxSweepQueryHit hit;
    ASSERT_EQ(scene->linearCapsuleSweep(NxCapsule(NxVec3(1, 5.5f, 1), NxVec3(1, 6.5f, 1), 0.5f), NxVec3(0, -10, 0),
                                        NX_SF_STATICS, nullptr, 1, &hit, nullptr),
              1u);
    EXPECT_EQ(hit.hitShape, shape);
    // The sweep reports t as a fraction of the motion. From a lowest point of 5 down to 1 is 4 of
    // the 10 units, so t is 0.4.
    EXPECT_NEAR(hit.t * 10, 4, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
}

TEST_F(PhysicsSDKHeightField, BodiesRestOnTheSurfaceAndMeetItsMaterials)
{
    // A slope along x (height 0.2 per unit) with a flat plateau at 2 from row 10; the triangles of
    // the plateau's second half carry a bouncy material.
    NxMaterialDesc bouncyDesc;
    bouncyDesc.restitution = 1;
    // Taking the larger restitution makes the bounce independent of the ball's own material.
    bouncyDesc.restitutionCombineMode = NX_CM_MAX;
    const NxMaterialIndex bouncy = scene->createMaterial(bouncyDesc)->getMaterialIndex();
    // A sample has only 7 bits per material; a larger index would be cut down by Sample and name
    // another material.
    ASSERT_LT(bouncy, 128);
    FieldSamples samples(21, 21);
    // Row 10 and those after it hold 200, which the scale of 0.01 turns into 2. Columns from 10 on
    // are the bouncy ones, and column 10 is at world z = 0, so the balls at z = -4.6 and 4.6 land
    // well inside either half.
    for (NxU32 r = 0; r < 21; ++r)
        for (NxU32 c = 0; c < 21; ++c)
            samples.at(r, c) = c >= 10 ? Sample(int(std::min(r, 10u)) * 20, bouncy, bouncy) : Sample(int(std::min(r, 10u)) * 20);
    NxHeightField* field = sdk->createHeightField(samples.Desc());
    NxHeightFieldShape* ground = CreateFieldShape(field, NxVec3(-10, 0, -10), 0.01f);
    ASSERT_NE(ground, nullptr);
    ground->getActor().setGroup(1);

    struct Case
    {
        const char* name;
        NxVec3 start;
        bool bounces;
    };
    const Case cases[] = {
        {"on the plateau", NxVec3(3.3f, 4, -4.6f), false},
        {"on the bouncy half", NxVec3(3.3f, 4, 4.6f), true},
    };
    for (const Case& c : cases)
    {
        // The recorded contacts are cleared so that the first entry read below belongs to this
        // ball.
        reports.contacts.clear();
        NxSphereShapeDesc sphere;
        sphere.radius = 0.5f;
        NxActor* ball = CreateBody(sphere, c.start);
        ASSERT_NE(ball, nullptr);
        ball->setGroup(1);
        NxReal highest = 0;
        bool landed = false;
        for (int step = 0; step < 300; ++step)
        {
            Step();
            const NxReal y = ball->getGlobalPosition().y;
            // An upward speed above 0.5 marks the rebound. Heights count only from then on, since
            // the start at y = 4 would otherwise be the highest point. A ball that does not
            // rebound leaves highest at 0, which satisfies the check for the plain half.
            landed = landed || ball->getLinearVelocity().y > 0.5f;
            if (landed)
                highest = std::max(highest, y);
        }
        // The plateau's height plus the ball's radius.
        const NxReal rest = 2 + 0.5f;
        if (c.bounces)
            EXPECT_GT(highest, rest + 0.5f) << c.name;
        else
        {
            EXPECT_LT(highest, rest + 0.1f) << c.name;
            EXPECT_NEAR(ball->getGlobalPosition().y, rest, 0.02f) << c.name;
            EXPECT_LT(ball->getLinearVelocity().magnitude(), 0.05f) << c.name;
        }
        ASSERT_FALSE(reports.contacts.empty()) << c.name;
        const Contact& first = reports.contacts.front();
        // The pair may be reported in either order, so both are accepted.
        EXPECT_TRUE((first.actors[0] == ball && first.actors[1] == &ground->getActor()) ||
                    (first.actors[1] == ball && first.actors[0] == &ground->getActor()))
            << c.name;
        EXPECT_TRUE(first.events & NX_NOTIFY_ON_START_TOUCH) << c.name;
        scene->releaseActor(*ball);
    }

    // A box set down on the slope's lower part slides or rests, but never sinks into it.
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxActor* crate = CreateBody(box, NxVec3(-6, 3, -5));
    for (int step = 0; step < 200; ++step)
    {
        Step();
        const NxVec3 p = crate->getGlobalPosition();
        // Adding 10 to x and z undoes the ground's position and gives the shape point under the
        // crate's centre. The half size is 0.5, so the margin of 0.3 leaves about 0.2 for contact
        // overlap and tilting.
        EXPECT_GT(p.y, ground->getHeightAtShapePoint(p.x + 10, p.z + 10) + 0.3f) << step;
    }
}
