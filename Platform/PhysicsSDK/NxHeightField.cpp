/*
 * Stores a grid of packed height samples and lets any number of shapes place it in the world with
 * their own scales. Rows run along x, heights along y and columns along z; each cell has two
 * triangles, numbered (row * columns + column) * 2 + k, and that number links collision callbacks,
 * ray hits, material and hole queries. Bullet sees a shape through an adapter that builds
 * triangles from the current samples on demand. The field lists its shapes and, after a change,
 * updates its height range before telling them. Shapes use the field through a plain pointer, so
 * it must outlive them.
 */
#include "Platform/PhysicsSDK/NxHeightField.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btAabbUtil2.h>

#include "Platform/PhysicsSDK/NxInternal.h"

namespace
{
// The low 16 bits are a signed height: 0xFFFF reads as -1.
NxI16 SampleHeight(NxU32 sample)
{
    return static_cast<NxI16>(static_cast<NxU16>(sample & 0xFFFFu));
}

// Triangle 0 has bits 16 to 22, triangle 1 bits 24 to 30. In 0x05830010 the materials are 3 and 5,
// bit 23 is set and the height is 16.
NxU32 SampleMaterial(NxU32 sample, int triangle)
{
    return (sample >> (triangle == 0 ? 16 : 24)) & 0x7Fu;
}

// Bit 23 picks the diagonal that splits the cell: set, it runs from (row, column) to (row + 1,
// column + 1); clear, from (row + 1, column) to (row, column + 1).
bool SampleTessellated(NxU32 sample)
{
    return (sample >> 23) & 1u;
}

bool FiniteNonZero(NxReal v)
{
    return std::isfinite(v) && v != 0;
}

// The cells [first, last] of one axis that a shape-space interval [low, high] touches, for an axis
// of the given sample count and scale; false when none.
bool CellRange(double low, double high, NxReal scale, NxU32 samples, NxU32& first, NxU32& last)
{
    // Grid units, one cell per unit. A negative scale reverses the interval: [-5, -1] at scale -2
    // becomes 2.5 and 0.5, is swapped, and touches cells 0 to 2.
    double a = low / scale, b = high / scale;
    if (a > b)
        std::swap(a, b);
    // There is one cell fewer than samples, so the last starts at samples - 2. At least 2 samples
    // are needed, or the clamps below would get a reversed range.
    const double lastCell = double(samples) - 2;
    // Written as negations so that NaN also ends here.
    if (!(b >= 0) || !(a <= lastCell + 1))
        return false;
    // The far border belongs to the last cell: with 5 samples, [1.2, 4] gives cells 1 to 3, not 4.
    first = NxU32(std::clamp(std::floor(a), 0.0, lastCell));
    last = NxU32(std::clamp(std::floor(b), 0.0, lastCell));
    return true;
}
}

// ---------------------------------------------------------------------------------------------
// The world's view of a height-field shape: its triangles in the shape's frame, over the field's
// samples as they are now.

class NxHeightFieldCollisionShape : public btConcaveShape
{
public:
    // Keeps a reference, not a copy, so the height-field shape must outlive this object.
    explicit NxHeightFieldCollisionShape(const NxHeightFieldShape& shape) : m_Shape(shape)
    {
        // A concave type that the world treats through processAllTriangles alone: the custom
        // concave type stands for distance fields there, and the terrain type is taken for the
        // world's own height field.
        m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
    }

    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override
    {
        // Taken from the shape on each call, so new samples or scales show without rebuilding this
        // object. The identity pose gives local bounds, which Bullet then transforms and widens by
        // the margin.
        NxBounds3 local;
        m_Shape.getLocalBounds(NxMat34(), local);
        btTransformAabb(btVector3(local.min.x, local.min.y, local.min.z), btVector3(local.max.x, local.max.y, local.max.z),
                        getMargin(), t, aabbMin, aabbMax);
    }

    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin, const btVector3& aabbMax) const override
    {
        // The box is in the shape's own frame. Only its x and z extents select cells; its height
        // is not tested, so the callback can receive triangles well above or below it.
        const NxHeightField& field = *m_Shape.m_Field;
        NxU32 r0, r1, c0, c1;
        if (!CellRange(aabbMin.x(), aabbMax.x(), m_Shape.m_RowScale, field.m_NbRows, r0, r1) ||
            !CellRange(aabbMin.z(), aabbMax.z(), m_Shape.m_ColumnScale, field.m_NbColumns, c0, c1))
            return;
        for (NxU32 r = r0; r <= r1; ++r)
            for (NxU32 c = c0; c <= c1; ++c)
            {
                const NxU32 sample = field.m_Samples[size_t(r) * field.m_NbColumns + c];
                for (int k = 0; k < 2; ++k)
                {
                    if (m_Shape.isHoleSample(sample, k))
                        continue;
                    NxVec3 corners[3];
                    m_Shape.cellTriangle(r, c, k, corners);
                    btVector3 triangle[3];
                    for (int i = 0; i < 3; ++i)
                        triangle[i].setValue(corners[i].x, corners[i].y, corners[i].z);
                    // The index is the triangle number that triangleCell takes apart again. With 5
                    // columns, row 1, column 2, k = 1 gives (5 + 2) * 2 + 1 = 15.
                    callback->processTriangle(triangle, 0, int((size_t(r) * field.m_NbColumns + c) * 2 + size_t(k)));
                }
            }
    }

    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    // Stored only for getLocalScaling; the triangles take their scales from the height-field
    // shape.
    void setLocalScaling(const btVector3& scaling) override { m_Scaling = scaling; }
    const btVector3& getLocalScaling() const override { return m_Scaling; }
    const char* getName() const override { return "HEIGHTFIELD"; }

private:
    const NxHeightFieldShape& m_Shape;
    btVector3 m_Scaling{1, 1, 1};
};

// ---------------------------------------------------------------------------------------------
// Descriptions

void NxHeightFieldDesc::setToDefault()
{
    // These defaults do not pass isValid: rows, columns and samples must still be filled in.
    nbRows = 0;
    nbColumns = 0;
    format = NX_HF_S16_TM;
    sampleStride = sizeof(NxU32);
    samples = nullptr;
    verticalExtent = 0;
    thickness = 0;
    convexEdgeThreshold = 0;
    flags = 0;
}

bool NxHeightFieldDesc::isValid() const
{
    // Two samples per axis make the smallest cell. The product is taken in 64 bits, since 65536 *
    // 65536 would wrap to 0 in 32.
    if (nbRows < 2 || nbColumns < 2 || uint64_t(nbRows) * nbColumns > kMaxSamples)
        return false;
    if (format != NX_HF_S16_TM || sampleStride < sizeof(NxU32) || samples == nullptr)
        return false;
    return std::isfinite(verticalExtent) && std::isfinite(thickness) && std::isfinite(convexEdgeThreshold);
}

void NxHeightFieldShapeDesc::setToDefault()
{
    NxShapeDesc::setToDefault();
    heightField = nullptr;
    heightScale = 1;
    rowScale = 1;
    columnScale = 1;
    materialIndexHighBits = 0;
    holeMaterial = 0;
    meshFlags = 0;
}

bool NxHeightFieldShapeDesc::isValid() const
{
    // Row and column scales may be negative, which mirrors the field, but the height scale may
    // not. A material index is 9 high bits above the sample's 7, so the largest is 511 * 128 + 127
    // = 65535; a hole material is compared with the 7 bits alone, hence below 128.
    return heightField != nullptr && std::isfinite(heightScale) && heightScale > 0 && FiniteNonZero(rowScale) &&
           FiniteNonZero(columnScale) && materialIndexHighBits < 512 && holeMaterial < 128 && NxShapeDesc::isValid();
}

// ---------------------------------------------------------------------------------------------
// Height field

bool NxHeightField::loadFromDesc(const NxHeightFieldDesc& desc)
{
    // A refused description leaves the field as it was.
    if (!desc.isValid())
    {
        m_SDK->report(NXE_INVALID_PARAMETER, "NxHeightField::loadFromDesc: invalid height-field description", __FILE__,
                      __LINE__);
        return false;
    }
    const size_t count = size_t(desc.nbRows) * desc.nbColumns;
    // Filled completely before the swap, so the source may be this field's own samples, as
    // saveToDesc hands them out.
    std::vector<NxU32> samples(count);
    const NxU8* source = static_cast<const NxU8*>(desc.samples);
    // Tightly packed samples go in one copy; a larger stride skips whatever lies between samples.
    // memcpy also serves a source that is not aligned for 32-bit reads.
    if (desc.sampleStride == sizeof(NxU32))
        std::memcpy(samples.data(), source, count * sizeof(NxU32));
    else
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&samples[i], source + i * desc.sampleStride, sizeof(NxU32));
    m_Samples.swap(samples);
    m_NbRows = desc.nbRows;
    m_NbColumns = desc.nbColumns;
    m_VerticalExtent = desc.verticalExtent;
    m_Thickness = desc.thickness;
    m_ConvexEdgeThreshold = desc.convexEdgeThreshold;
    m_Flags = desc.flags;
    // The range must be current before the shapes are told, because their bounds are computed from
    // it.
    updateHeightRange();
    shapesChanged();
    return true;
}

bool NxHeightField::saveToDesc(NxHeightFieldDesc& desc) const
{
    desc.setToDefault();
    desc.nbRows = m_NbRows;
    desc.nbColumns = m_NbColumns;
    // Points into the field's own storage rather than a copy, so it is valid only until the
    // samples are reloaded or the field is destroyed. Format and stride keep their defaults, which
    // match that storage.
    desc.samples = m_Samples.data();
    desc.verticalExtent = m_VerticalExtent;
    desc.thickness = m_Thickness;
    desc.convexEdgeThreshold = m_ConvexEdgeThreshold;
    desc.flags = m_Flags;
    return true;
}

bool NxHeightField::modifySamples(NxU32 startRow, NxU32 startColumn, NxU32 nbRows, NxU32 nbColumns,
                                  NxU32 rowStrideBytes, const void* samples)
{
    // The sums are 64-bit so that a huge start cannot wrap round and pass: 0xFFFFFFFF + 2 would be
    // 1 in 32 bits. The stride counts bytes between source rows and must cover at least one row of
    // the block.
    if (uint64_t(startRow) + nbRows > m_NbRows || uint64_t(startColumn) + nbColumns > m_NbColumns ||
        uint64_t(rowStrideBytes) < uint64_t(nbColumns) * sizeof(NxU32) || (samples == nullptr && nbRows * nbColumns != 0))
    {
        m_SDK->report(NXE_INVALID_PARAMETER,
                      "NxHeightField::modifySamples: the block reaches outside the field or its rows overlap", __FILE__,
                      __LINE__);
        return false;
    }
    // An empty block within the field succeeds without notifying the shapes.
    if (nbRows == 0 || nbColumns == 0)
        return true;
    // The range is scanned again only when the block held one of its ends.
    bool rescan = false;
    // Starting from the present range, these can only widen. With a range of -5 to 40, replacing
    // 10 by 60 just raises the top to 60, but replacing 40 by 20 may lower it, and only a full
    // scan can tell.
    NxI16 low = m_MinHeight, high = m_MaxHeight;
    for (NxU32 r = 0; r < nbRows; ++r)
    {
        NxU32* row = &m_Samples[size_t(startRow + r) * m_NbColumns + startColumn];
        const NxU8* source = static_cast<const NxU8*>(samples) + size_t(r) * rowStrideBytes;
        for (NxU32 c = 0; c < nbColumns; ++c)
        {
            const NxI16 old = SampleHeight(row[c]);
            // Compared with the members, which keep the old range until the loops are done.
            rescan = rescan || old == m_MinHeight || old == m_MaxHeight;
            std::memcpy(&row[c], source + size_t(c) * sizeof(NxU32), sizeof(NxU32));
            low = std::min(low, SampleHeight(row[c]));
            high = std::max(high, SampleHeight(row[c]));
        }
    }
    if (rescan)
        updateHeightRange();
    else
    {
        m_MinHeight = low;
        m_MaxHeight = high;
    }
    shapesChanged();
    return true;
}

NxU32 NxHeightField::saveCells(void* destBuffer, NxU32 destBufferSize) const
{
    if (destBuffer == nullptr)
        return 0;
    // Rounded down to whole samples: a 10-byte buffer receives 8 bytes. A buffer smaller than the
    // field gets the leading samples in row order, and the return value is the number of bytes
    // written.
    const size_t bytes = std::min(size_t(destBufferSize) / sizeof(NxU32) * sizeof(NxU32), m_Samples.size() * sizeof(NxU32));
    std::memcpy(destBuffer, m_Samples.data(), bytes);
    return NxU32(bytes);
}

NxU32 NxHeightField::getSample(NxU32 row, NxU32 column) const
{
    // Outside the grid the answer is 0, which reads as height 0, material 0 and an unset diagonal
    // bit.
    if (row >= m_NbRows || column >= m_NbColumns)
        return 0;
    return m_Samples[size_t(row) * m_NbColumns + column];
}

NxReal NxHeightField::getHeight(NxReal x, NxReal z) const
{
    // Takes x in rows and z in columns and returns unscaled height units. Holes are not
    // considered, so a point over one still gets a height.
    if (m_Samples.empty())
        return 0;
    const NxReal maxX = NxReal(m_NbRows - 1), maxZ = NxReal(m_NbColumns - 1);
    // Points beyond the border take the height at the border; NaN is treated as 0, since
    // converting it to an integer is undefined.
    x = std::isnan(x) ? 0 : std::clamp(x, NxReal(0), maxX);
    z = std::isnan(z) ? 0 : std::clamp(z, NxReal(0), maxZ);
    // Limited to the last cell so that its far corner samples exist. With 5 rows, x = 4 uses row 3
    // with fx = 1.
    const NxU32 r = std::min(NxU32(x), m_NbRows - 2), c = std::min(NxU32(z), m_NbColumns - 2);
    const NxReal fx = x - NxReal(r), fz = z - NxReal(c);
    const NxU32 sample = getSample(r, c);
    const NxReal h00 = SampleHeight(sample), h10 = SampleHeight(getSample(r + 1, c));
    const NxReal h01 = SampleHeight(getSample(r, c + 1)), h11 = SampleHeight(getSample(r + 1, c + 1));
    // Each formula is the plane of one triangle, and the condition tells on which side of the
    // diagonal the point lies. With h00 = 0, h10 = 10, h01 = 20, h11 = 40, fx = 0.75 and fz = 0.5,
    // fz < fx gives 0 + 7.5 + 15 = 22.5.
    if (SampleTessellated(sample))
        return fz >= fx ? h00 + fx * (h11 - h01) + fz * (h01 - h00) : h00 + fx * (h10 - h00) + fz * (h11 - h10);
    // The second triangle is measured back from h11. The same numbers here have fx + fz = 1.25,
    // giving 40 - 0.25 * 20 - 0.5 * 30 = 20.
    return fx + fz <= 1 ? h00 + fx * (h10 - h00) + fz * (h01 - h00)
                        : h11 + (1 - fx) * (h01 - h11) + (1 - fz) * (h10 - h11);
}

void NxHeightField::updateHeightRange()
{
    // Starts inverted so that the first sample sets both ends; a field without samples gets 0 to 0
    // instead.
    NxI16 low = std::numeric_limits<NxI16>::max(), high = std::numeric_limits<NxI16>::min();
    for (NxU32 sample : m_Samples)
    {
        low = std::min(low, SampleHeight(sample));
        high = std::max(high, SampleHeight(sample));
    }
    m_MinHeight = m_Samples.empty() ? 0 : low;
    m_MaxHeight = m_Samples.empty() ? 0 : high;
}

void NxHeightField::shapesChanged()
{
    for (NxHeightFieldShape* shape : m_Shapes)
        shape->fieldChanged();
}

// ---------------------------------------------------------------------------------------------
// Height-field shape

NxHeightFieldShape::NxHeightFieldShape(NxActor& actor, const NxHeightFieldShapeDesc& desc)
    : NxShape(actor, desc),
      m_Field(desc.heightField),
      m_HeightScale(desc.heightScale),
      m_RowScale(desc.rowScale),
      m_ColumnScale(desc.columnScale),
      m_MaterialHighBits(desc.materialIndexHighBits),
      m_HoleMaterial(desc.holeMaterial),
      m_MeshFlags(desc.meshFlags)
{
    // Registers for change notices. The field is used unchecked, so the description must have
    // passed isValid.
    m_Field->m_Shapes.push_back(this);
}

NxHeightFieldShape::~NxHeightFieldShape()
{
    // Leaves the field's list so that shapesChanged cannot reach a destroyed shape. The field must
    // still exist here, and the constructor's entry ensures that find succeeds.
    std::vector<NxHeightFieldShape*>& shapes = m_Field->m_Shapes;
    shapes.erase(std::find(shapes.begin(), shapes.end(), this));
}

void NxHeightFieldShape::setHeightScale(NxReal scale)
{
    // A refused scale leaves the old one in place. It must stay positive because getLocalBounds
    // takes the scaled minimum height as the lower end.
    if (!std::isfinite(scale) || !(scale > 0))
    {
        report(NXE_INVALID_PARAMETER, "NxHeightFieldShape::setHeightScale: the scale must be finite and above 0");
        return;
    }
    m_HeightScale = scale;
    geometryChanged();
}

void NxHeightFieldShape::setRowScale(NxReal scale)
{
    // Zero is refused because points are divided by this scale to reach grid units; a negative
    // value mirrors the rows.
    if (!FiniteNonZero(scale))
    {
        report(NXE_INVALID_PARAMETER, "NxHeightFieldShape::setRowScale: the scale must be finite and not 0");
        return;
    }
    m_RowScale = scale;
    geometryChanged();
}

void NxHeightFieldShape::setColumnScale(NxReal scale)
{
    if (!FiniteNonZero(scale))
    {
        report(NXE_INVALID_PARAMETER, "NxHeightFieldShape::setColumnScale: the scale must be finite and not 0");
        return;
    }
    m_ColumnScale = scale;
    geometryChanged();
}

void NxHeightFieldShape::saveToDesc(NxHeightFieldShapeDesc& desc) const
{
    saveCommonToDesc(desc);
    desc.heightField = m_Field;
    desc.heightScale = m_HeightScale;
    desc.rowScale = m_RowScale;
    desc.columnScale = m_ColumnScale;
    desc.materialIndexHighBits = m_MaterialHighBits;
    desc.holeMaterial = m_HoleMaterial;
    desc.meshFlags = m_MeshFlags;
}

NxReal NxHeightFieldShape::getHeightAtShapePoint(NxReal x, NxReal z) const
{
    // Dividing by a signed scale also handles mirrored fields: x = -3 at row scale -2 is row 1.5.
    // Outside the field the border height is returned, so use isShapePointOnHeightField to tell
    // the two apart.
    return m_Field->getHeight(x / m_RowScale, z / m_ColumnScale) * m_HeightScale;
}

bool NxHeightFieldShape::isShapePointOnHeightField(NxReal x, NxReal z) const
{
    // The border lines count as on the field, and so do points over holes.
    const NxReal row = x / m_RowScale, column = z / m_ColumnScale;
    return row >= 0 && row <= NxReal(m_Field->m_NbRows - 1) && column >= 0 && column <= NxReal(m_Field->m_NbColumns - 1);
}

bool NxHeightFieldShape::isHoleSample(NxU32 sample, int k) const
{
    // Only the sample's 7 bits are compared; the shape's material high bits play no part.
    return SampleMaterial(sample, k) == m_HoleMaterial;
}

void NxHeightFieldShape::cellCorners(NxU32 row, NxU32 column, int k, NxU32 corners[3][2]) const
{
    const auto set = [&](int i, NxU32 r, NxU32 c) {
        corners[i][0] = r;
        corners[i][1] = c;
    };
    // Both diagonals list corners in the same turning sense, so (p1 - p0) x (p2 - p0) points up
    // when the row and column scales have the same sign. The normals in smoothContactNormal and
    // raycastLocal depend on this order.
    if (SampleTessellated(m_Field->getSample(row, column)))
    {
        set(0, row, column);
        set(1, k == 0 ? row : row + 1, column + 1);
        set(2, row + 1, k == 0 ? column + 1 : column);
    }
    else
    {
        set(0, k == 0 ? row : row + 1, column);
        set(1, row, column + 1);
        set(2, row + 1, k == 0 ? column : column + 1);
    }
}

NxVec3 NxHeightFieldShape::samplePosition(NxU32 row, NxU32 column) const
{
    return NxVec3(NxReal(row) * m_RowScale, NxReal(SampleHeight(m_Field->getSample(row, column))) * m_HeightScale,
                  NxReal(column) * m_ColumnScale);
}

void NxHeightFieldShape::cellTriangle(NxU32 row, NxU32 column, int k, NxVec3 corners[3]) const
{
    NxU32 grid[3][2];
    cellCorners(row, column, k, grid);
    for (int i = 0; i < 3; ++i)
        corners[i] = samplePosition(grid[i][0], grid[i][1]);
}

bool NxHeightFieldShape::triangleCell(NxU32 triangleIndex, NxU32& row, NxU32& column) const
{
    // Undoes the numbering: with 5 columns, triangle 15 is cell 7, hence row 1, column 2. Numbers
    // are also spent on the last row and column, where no cell starts: triangle 9 is cell 4,
    // column 4, and gives false. row and column may be written even then.
    const NxU32 cell = triangleIndex / 2;
    if (m_Field->m_NbColumns == 0)
        return false;
    row = cell / m_Field->m_NbColumns;
    column = cell % m_Field->m_NbColumns;
    return row + 1 < m_Field->m_NbRows && column + 1 < m_Field->m_NbColumns;
}

bool NxHeightFieldShape::getTriangle(NxU32 triangleIndex, bool worldSpace, NxVec3 corners[3]) const
{
    NxU32 row, column;
    if (!triangleCell(triangleIndex, row, column))
        return false;
    cellTriangle(row, column, int(triangleIndex & 1), corners);
    if (worldSpace)
    {
        const NxMat34 pose = getGlobalPose();
        for (int i = 0; i < 3; ++i)
            corners[i] = pose * corners[i];
    }
    return true;
}

NxMaterialIndex NxHeightFieldShape::getTriangleMaterial(NxU32 triangleIndex) const
{
    NxU32 row, column;
    // An index that names no triangle falls back to the shape's own material.
    if (!triangleCell(triangleIndex, row, column))
        return getMaterial();
    // High bits 3 and sample material 5 give 3 * 128 + 5 = 389.
    return NxMaterialIndex((NxU32(m_MaterialHighBits) << 7) |
                           SampleMaterial(m_Field->getSample(row, column), int(triangleIndex & 1)));
}

bool NxHeightFieldShape::isHole(NxU32 triangleIndex) const
{
    NxU32 row, column;
    return triangleCell(triangleIndex, row, column) &&
           isHoleSample(m_Field->getSample(row, column), int(triangleIndex & 1));
}

long NxHeightFieldShape::triangleAcross(NxU32 triangleIndex, const NxU32 a[2], const NxU32 b[2]) const
{
    // Finds the triangle on the other side of the edge between grid corners a and b, or -1 where
    // the field ends. The limits count cells, not samples.
    const long rows = long(m_Field->m_NbRows) - 1, columns = long(m_Field->m_NbColumns) - 1;
    const auto triangle = [&](long row, long column, bool secondIfTessellated, bool secondOtherwise) -> long {
        if (row < 0 || row >= rows || column < 0 || column >= columns)
            return -1;
        // Which of a cell's two triangles holds a given side depends on its own diagonal, so the
        // neighbour's sample is read.
        const bool second = SampleTessellated(m_Field->getSample(NxU32(row), NxU32(column))) ? secondIfTessellated
                                                                                           : secondOtherwise;
        return (row * long(m_Field->m_NbColumns) + column) * 2 + (second ? 1 : 0);
    };
    long candidates[2];
    // Only a diagonal changes both row and column, and it is shared by the two triangles of one
    // cell, whose numbers differ in the lowest bit.
    if (a[0] != b[0] && a[1] != b[1])
        return long(triangleIndex ^ 1u);
    if (a[0] == b[0])
    {
        // A row line: the cell that starts at it holds it in its triangle 0, the one that ends
        // at it in triangle 1.
        const long row = long(a[0]), column = long(std::min(a[1], b[1]));
        candidates[0] = triangle(row, column, false, false);
        candidates[1] = triangle(row - 1, column, true, true);
    }
    else
    {
        // A column line: its first column in the cell's triangle 1 (0 untessellated), its last
        // column in triangle 0 (1 untessellated).
        const long row = long(std::min(a[0], b[0])), column = long(a[1]);
        candidates[0] = triangle(row, column, true, false);
        candidates[1] = triangle(row, column - 1, false, true);
    }
    // One candidate is the triangle itself, so the other is its neighbour. With 5 columns,
    // triangle 14 and the edge (1, 2)-(1, 3) give candidates 14 and 5, and 5 is returned.
    return candidates[0] == long(triangleIndex) ? candidates[1] : candidates[0];
}

bool NxHeightFieldShape::smoothContactNormal(NxU32 triangleIndex, const NxVec3& point, const NxVec3& normal,
                                             NxVec3& smoothed) const
{
    // Returns true with the face normal in smoothed when the contact lies inside the triangle or
    // on edges where the surface goes on flat or rises. False means that the caller's normal
    // should stand, and smoothed is then untouched.
    NxU32 row, column;
    if (!triangleCell(triangleIndex, row, column))
        return false;
    NxU32 grid[3][2];
    cellCorners(row, column, int(triangleIndex & 1), grid);
    NxVec3 p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = samplePosition(grid[i][0], grid[i][1]);
    NxVec3 face = (p[1] - p[0]).cross(p[2] - p[0]);
    // Mirroring one axis but not the other reverses the turning sense, so the normal is flipped to
    // stay on the upper side.
    if ((m_RowScale > 0) != (m_ColumnScale > 0))
        face = -face;
    // Nothing to do for a triangle without area or a normal that already matches the face.
    // normalize has to run first, since the dot product needs a unit face.
    if (face.normalize() == 0 || normal.dot(face) > 1 - 1e-6f)
        return false;

    // Where on the triangle the contact lies: the weights of its corners.
    const NxVec3 v0 = p[1] - p[0], v1 = p[2] - p[0], v2 = point - p[0];
    const double d00 = v0.dot(v0), d01 = v0.dot(v1), d11 = v1.dot(v1), d20 = v2.dot(v0), d21 = v2.dot(v1);
    const double denominator = d00 * d11 - d01 * d01;
    if (denominator == 0)
        return false;
    // For corners (0, 0, 0), (0, 0, 1), (1, 0, 0) and the point (0.25, 0, 0.5), w1 = 0.5 and w2 =
    // 0.25, which leaves 0.25 for corner 0.
    const double w1 = (d11 * d20 - d01 * d21) / denominator, w2 = (d00 * d21 - d01 * d20) / denominator;
    const double weights[3] = {1 - w1 - w2, w1, w2};
    const double onEdge = 1e-3;
    const NxReal tolerance = 1e-4f * std::max(std::fabs(m_RowScale), std::fabs(m_ColumnScale));
    for (int i = 0; i < 3; ++i)
    {
        // A small or negative weight puts the point on or beyond the edge opposite that corner.
        // Near a corner of the triangle two weights are small, so both edges meeting there must
        // pass.
        if (weights[i] > onEdge)
            continue;
        // The contact lies on the edge opposite corner i: a true edge of the surface (the field's
        // border, a hole, or a fold downwards) keeps the contact's own normal.
        const NxU32* a = grid[(i + 1) % 3];
        const NxU32* b = grid[(i + 2) % 3];
        const long across = triangleAcross(triangleIndex, a, b);
        if (across < 0 || isHole(NxU32(across)))
            return false;
        NxU32 acrossRow = 0, acrossColumn = 0;
        triangleCell(NxU32(across), acrossRow, acrossColumn);
        NxU32 other[3][2];
        cellCorners(acrossRow, acrossColumn, int(across & 1), other);
        for (const NxU32* corner : other)
        {
            // Only the neighbour's corner off the shared edge tells how the surface folds. face
            // has unit length, so the dot product is that corner's height over this triangle's
            // plane; below -tolerance the surface bends down.
            const bool shared = (corner[0] == a[0] && corner[1] == a[1]) || (corner[0] == b[0] && corner[1] == b[1]);
            if (!shared && (samplePosition(corner[0], corner[1]) - samplePosition(a[0], a[1])).dot(face) < -tolerance)
                return false;
        }
    }
    smoothed = face;
    return true;
}

void NxHeightFieldShape::getLocalBounds(const NxMat34& pose, NxBounds3& dest) const
{
    // Negative with a mirrored axis, which is why both ends are sorted against 0 below.
    const NxReal rows = NxReal(m_Field->m_NbRows - 1) * m_RowScale;
    const NxReal columns = NxReal(m_Field->m_NbColumns - 1) * m_ColumnScale;
    const NxVec3 low(std::min(rows, 0.0f), NxReal(m_Field->m_MinHeight) * m_HeightScale, std::min(columns, 0.0f));
    const NxVec3 high(std::max(rows, 0.0f), NxReal(m_Field->m_MaxHeight) * m_HeightScale, std::max(columns, 0.0f));
    const NxVec3 centre = (low + high) * 0.5f, half = (high - low) * 0.5f;
    NxVec3 extents;
    // Absolute matrix entries give the tightest axis-aligned box around the turned one: a quarter
    // turn about y swaps the x and z half sizes.
    for (int r = 0; r < 3; ++r)
        extents[r] = std::fabs(pose.M(r, 0)) * half.x + std::fabs(pose.M(r, 1)) * half.y + std::fabs(pose.M(r, 2)) * half.z;
    dest.setCenterExtents(pose * centre, extents);
}

btCollisionShape* NxHeightFieldShape::createBulletShape()
{
    // The new object refers back to this shape, and no pointer to it is kept here.
    return new NxHeightFieldCollisionShape(*this);
}

bool NxHeightFieldShape::raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool, NxLocalRayHit& hit) const
{
    const NxHeightField& field = *m_Field;
    NxBounds3 bounds;
    getLocalBounds(NxMat34(), bounds);
    const NxVec3 size = bounds.max - bounds.min;
    // A level field has a box of no height; the margin gives it some and absorbs rounding at the
    // borders. A largest side of 10 grows the box by 0.0011 on each side.
    const NxVec3 grow(1e-4f * (1 + std::max({size.x, size.y, size.z})));
    bounds.min -= grow;
    bounds.max += grow;
    double t0, t1;
    if (!NxClipRayToBounds(orig, dir, maxT, bounds, t0, t1))
        return false;

    // The cells under the ray in the order it crosses them (grid units: one cell per unit). The
    // first cell with a hit holds the nearest one.
    const double ox = double(orig.x) / m_RowScale, oz = double(orig.z) / m_ColumnScale;
    // Scaling the direction leaves the ray parameter unchanged, so t means the same in grid units
    // as in the shape's frame.
    const double dx = double(dir.x) / m_RowScale, dz = double(dir.z) / m_ColumnScale;
    const double lastRow = double(field.m_NbRows) - 2, lastColumn = double(field.m_NbColumns) - 2;
    // The walk starts where the ray enters the box. As the box was grown, that point can lie just
    // outside the grid, hence the clamp.
    long row = long(std::clamp(std::floor(ox + dx * t0), 0.0, lastRow));
    long column = long(std::clamp(std::floor(oz + dz * t0), 0.0, lastColumn));
    const int stepRow = dx > 0 ? 1 : (dx < 0 ? -1 : 0), stepColumn = dz > 0 ? 1 : (dz < 0 ? -1 : 0);
    const double up = (m_RowScale > 0) == (m_ColumnScale > 0) ? 1.0 : -1.0;
    const bool doubleSided = (m_MeshFlags & NX_MESH_DOUBLE_SIDED) != 0;
    for (;;)
    {
        const NxU32 sample = field.m_Samples[size_t(row) * field.m_NbColumns + size_t(column)];
        bool found = false;
        double bestT = 0;
        for (int k = 0; k < 2; ++k)
        {
            if (isHoleSample(sample, k))
                continue;
            NxVec3 corners[3];
            cellTriangle(NxU32(row), NxU32(column), k, corners);
            const double p0[3] = {corners[0].x, corners[0].y, corners[0].z};
            const double e1[3] = {corners[1].x - p0[0], corners[1].y - p0[1], corners[1].z - p0[2]};
            const double e2[3] = {corners[2].x - p0[0], corners[2].y - p0[1], corners[2].z - p0[2]};
            const double d[3] = {dir.x, dir.y, dir.z};
            // The normal on the upper side, whatever the signs of the scales.
            const double n[3] = {up * (e1[1] * e2[2] - e1[2] * e2[1]), up * (e1[2] * e2[0] - e1[0] * e2[2]),
                                 up * (e1[0] * e2[1] - e1[1] * e2[0])};
            // Negative when the ray meets the upper side. A parallel ray never hits, and the under
            // side counts only for double-sided shapes.
            const double facing = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
            if (facing == 0 || (facing > 0 && !doubleSided))
                continue;
            // The Möller-Trumbore test: u and v are the weights of corners 1 and 2, and t is the
            // distance in lengths of dir. The sign of det is not used to cull, since facing has
            // already decided that.
            const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
            const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            if (det == 0)
                continue;
            const double s[3] = {orig.x - p0[0], orig.y - p0[1], orig.z - p0[2]};
            const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
            if (u < 0 || u > 1)
                continue;
            const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
            const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
            if (v < 0 || u + v > 1)
                continue;
            const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
            // Both triangles of the cell are tried and the nearer hit wins. A ray through their
            // common diagonal can hit both; at equal t the first is kept.
            if (t < 0 || t > maxT || (found && t >= bestT))
                continue;
            found = true;
            bestT = t;
            // Turns the normal against the ray, so a hit from below reports a downward one.
            const double sign = facing < 0 ? 1.0 : -1.0;
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            hit.t = NxReal(t);
            hit.normal.set(NxReal(sign * n[0] / length), NxReal(sign * n[1] / length), NxReal(sign * n[2] / length));
            hit.faceID = NxU32((size_t(row) * field.m_NbColumns + size_t(column)) * 2 + size_t(k));
            hit.u = NxReal(u);
            hit.v = NxReal(v);
        }
        if (found)
            return true;
        // The ray parameter at which it leaves the cell across a row or a column line.
        const double nextRow = stepRow > 0 ? (double(row + 1) - ox) / dx
                               : stepRow < 0 ? (double(row) - ox) / dx
                                             : INFINITY;
        const double nextColumn = stepColumn > 0 ? (double(column + 1) - oz) / dz
                                  : stepColumn < 0 ? (double(column) - oz) / dz
                                                   : INFINITY;
        if (std::min(nextRow, nextColumn) > t1)
            return false;
        // Through a grid corner both parameters are equal; the column steps first and the row
        // follows on a later pass.
        if (nextRow < nextColumn)
            row += stepRow;
        else
            column += stepColumn;
        // The box is slightly larger than the grid, so the walk can step off the cells before it
        // reaches t1.
        if (row < 0 || row > long(lastRow) || column < 0 || column > long(lastColumn))
            return false;
    }
}
