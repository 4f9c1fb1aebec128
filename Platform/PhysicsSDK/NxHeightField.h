#pragma once
// Height fields: a grid of 16-bit height samples with two triangle materials per cell, created by
// NxPhysicsSDK::createHeightField and shared by the height-field shapes that use it. A field cannot
// be released while a shape uses it; reloading or editing it updates those shapes.
//
// Shape space: sample (row, column) lies at (row * rowScale, height * heightScale,
// column * columnScale). Cell (r, c) spans samples r..r+1 and c..c+1 and holds triangles 2 k and
// 2 k + 1 with k = r * nbColumns + c. Its sample (r, c) chooses the diagonal and the materials:
//   tessellation flag set:   triangle 0 = (r,c) (r,c+1) (r+1,c+1), triangle 1 = (r,c) (r+1,c+1) (r+1,c)
//   tessellation flag clear: triangle 0 = (r,c) (r,c+1) (r+1,c),   triangle 1 = (r+1,c) (r,c+1) (r+1,c+1)
// Triangle 0 takes materialIndex0 and triangle 1 materialIndex1 of that sample. The surface faces
// +Y; ray casts hit it from above (from both sides on NX_MESH_DOUBLE_SIDED shapes).

#include <vector>

#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxShapes.h"

class NxPhysicsSDK;
class NxHeightFieldCollisionShape;

// A fixed underlying type: a description may carry any value, which isValid refuses.
enum NxHeightFieldFormat : NxU32
{
    NX_HF_S16_TM = 1 << 0, // signed 16-bit heights with two 7-bit triangle materials per sample
};

enum NxHeightFieldFlags
{
    NX_HF_NO_BOUNDARY_EDGES = 1 << 0,
};

// One sample as a 32-bit word: bits 0-15 the height, 16-22 materialIndex0, 23 the tessellation
// flag, 24-30 materialIndex1, 31 unused.
struct NxHeightFieldSample
{
    NxI16 height : 16;
    NxU8 materialIndex0 : 7;
    NxU8 tessFlag : 1;
    NxU8 materialIndex1 : 7;
    NxU8 unused : 1;
};
static_assert(sizeof(NxHeightFieldSample) == 4, "a height-field sample is one 32-bit word");

// nbRows x nbColumns samples, row by row: sample (r, c) at samples + (r * nbColumns + c) * sampleStride.
class NxHeightFieldDesc
{
public:
    NxU32 nbRows;
    NxU32 nbColumns;
    NxHeightFieldFormat format;
    NxU32 sampleStride;
    const void* samples;
    NxReal verticalExtent;
    NxReal thickness;
    NxReal convexEdgeThreshold;
    NxU32 flags; // NxHeightFieldFlags

    NxHeightFieldDesc() { setToDefault(); }
    // No samples, format NX_HF_S16_TM, stride 4, extent and thickness 0, edge threshold 0, no flags.
    void setToDefault();
    // At least 2 x 2 and at most kMaxSamples samples, the one format, a stride of at least 4 bytes,
    // samples present, finite extent, thickness and threshold.
    bool isValid() const;

    static const NxU32 kMaxSamples = 1u << 26;
};

class NxHeightField
{
public:
    // Stores a copy of the description's samples; false (reported, the field unchanged) for an
    // invalid description. Shapes that use the field follow the new samples and size.
    bool loadFromDesc(const NxHeightFieldDesc& desc);
    // The description of the field, its samples pointing at the field's own (stride 4), valid until
    // the field changes.
    bool saveToDesc(NxHeightFieldDesc& desc) const;
    // Replaces the samples of rows startRow .. startRow + nbRows - 1 and columns startColumn ..
    // startColumn + nbColumns - 1 with a block whose rows lie rowStrideBytes apart, each row
    // nbColumns 32-bit samples. A block reaching outside the field, or a row stride shorter than a
    // row, is reported and changes nothing.
    bool modifySamples(NxU32 startRow, NxU32 startColumn, NxU32 nbRows, NxU32 nbColumns, NxU32 rowStrideBytes,
                       const void* samples);
    // Copies up to destBufferSize bytes of the samples (row by row, 4 bytes each); the bytes written.
    NxU32 saveCells(void* destBuffer, NxU32 destBufferSize) const;

    NxU32 getNbRows() const { return m_NbRows; }
    NxU32 getNbColumns() const { return m_NbColumns; }
    NxHeightFieldFormat getFormat() const { return NX_HF_S16_TM; }
    NxU32 getSampleStride() const { return sizeof(NxU32); }
    NxReal getVerticalExtent() const { return m_VerticalExtent; }
    NxReal getThickness() const { return m_Thickness; }
    NxReal getConvexEdgeThreshold() const { return m_ConvexEdgeThreshold; }
    NxU32 getFlags() const { return m_Flags; }
    // The sample word at (row, column); 0 outside the field.
    NxU32 getSample(NxU32 row, NxU32 column) const;
    // The height of the surface at a position in sample units (row along x, column along z),
    // clamped to the field.
    NxReal getHeight(NxReal x, NxReal z) const;
    // The lowest and highest sample heights.
    NxI16 getMinHeight() const { return m_MinHeight; }
    NxI16 getMaxHeight() const { return m_MaxHeight; }
    NxU32 getReferenceCount() const { return static_cast<NxU32>(m_Shapes.size()); }

private:
    friend class NxPhysicsSDK;
    friend class NxHeightFieldShape;
    friend class NxHeightFieldCollisionShape;
    explicit NxHeightField(NxPhysicsSDK& sdk) : m_SDK(&sdk) {}
    ~NxHeightField() = default;
    NxHeightField(const NxHeightField&) = delete;
    NxHeightField& operator=(const NxHeightField&) = delete;

    void updateHeightRange();
    void shapesChanged();

    NxPhysicsSDK* m_SDK;
    NxU32 m_NbRows = 0;
    NxU32 m_NbColumns = 0;
    std::vector<NxU32> m_Samples;
    NxI16 m_MinHeight = 0;
    NxI16 m_MaxHeight = 0;
    NxReal m_VerticalExtent = 0;
    NxReal m_Thickness = 0;
    NxReal m_ConvexEdgeThreshold = 0;
    NxU32 m_Flags = 0;
    std::vector<NxHeightFieldShape*> m_Shapes;
};

class NxHeightFieldShapeDesc : public NxShapeDesc
{
public:
    NxHeightField* heightField; // required
    NxReal heightScale;         // finite and above 0
    NxReal rowScale;            // finite and not 0
    NxReal columnScale;         // finite and not 0
    // The high bits of the triangle materials: a triangle's material index is
    // materialIndexHighBits << 7 | the sample's 7-bit material.
    NxMaterialIndex materialIndexHighBits; // 0..511
    // A triangle whose 7-bit sample material equals this is a hole: it neither collides nor is hit.
    NxMaterialIndex holeMaterial; // 0..127
    NxU32 meshFlags;              // NxMeshShapeFlag

    NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) { setToDefault(); }
    // No field, all scales 1, high bits 0, hole material 0, no mesh flags.
    void setToDefault() override;
    bool isValid() const override;
};

class NxHeightFieldShape : public NxShape
{
public:
    NxHeightField& getHeightField() const { return *m_Field; }
    NxReal getHeightScale() const { return m_HeightScale; }
    NxReal getRowScale() const { return m_RowScale; }
    NxReal getColumnScale() const { return m_ColumnScale; }
    // The setters refuse (reported) the values the description refuses.
    void setHeightScale(NxReal scale);
    void setRowScale(NxReal scale);
    void setColumnScale(NxReal scale);
    NxMaterialIndex getMaterialIndexHighBits() const { return m_MaterialHighBits; }
    NxMaterialIndex getHoleMaterial() const { return m_HoleMaterial; }
    NxU32 getMeshFlags() const { return m_MeshFlags; }
    void saveToDesc(NxHeightFieldShapeDesc& desc) const;

    // Height of the surface at a point of the shape's x-z plane, in shape space (clamped to the
    // field).
    NxReal getHeightAtShapePoint(NxReal x, NxReal z) const;
    // Whether the point's x and z lie over the field.
    bool isShapePointOnHeightField(NxReal x, NxReal z) const;
    // The corners of a triangle (shape space, or world space), in the order of the header's
    // table; false for an index past the field's triangles.
    bool getTriangle(NxU32 triangleIndex, bool worldSpace, NxVec3 corners[3]) const;
    // The material index of a triangle; the shape's own for an index past the field's triangles.
    NxMaterialIndex getTriangleMaterial(NxU32 triangleIndex) const;
    bool isHole(NxU32 triangleIndex) const;

    NxMaterialIndex getMaterialOfFace(NxU32 faceID) const override { return getTriangleMaterial(faceID); }

    // For this layer's own use: the normal a contact on the triangle should have (shape space) when
    // the shape collides smoothly and the contact, with its own normal, lies on the inner part of
    // the surface or on an edge that is no edge of the surface (between triangles that lie flat or
    // fold upwards): the triangle's normal. False where the contact's normal stands.
    bool smoothContactNormal(NxU32 triangleIndex, const NxVec3& point, const NxVec3& normal, NxVec3& smoothed) const;
    // A surface has no volume.
    bool getMassProperties(NxReal&, NxVec3&, NxMat33&) const override { return false; }

private:
    friend class NxActor;
    friend class NxHeightField;
    friend class NxHeightFieldCollisionShape;
    NxHeightFieldShape(NxActor& actor, const NxHeightFieldShapeDesc& desc);
    ~NxHeightFieldShape() override;
    bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const override;
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    // The field's samples or size changed.
    void fieldChanged() { geometryChanged(); }
    // Whether the cell's triangle k (0 or 1) is a hole, from the cell's sample.
    bool isHoleSample(NxU32 sample, int k) const;
    // The cell of a triangle; false past the field's cells.
    bool triangleCell(NxU32 triangleIndex, NxU32& row, NxU32& column) const;
    // Corners of triangle k of cell (row, column) as samples (row, column), and in shape space.
    void cellCorners(NxU32 row, NxU32 column, int k, NxU32 corners[3][2]) const;
    void cellTriangle(NxU32 row, NxU32 column, int k, NxVec3 corners[3]) const;
    NxVec3 samplePosition(NxU32 row, NxU32 column) const;
    // The triangle on the other side of the triangle's edge between samples a and b; -1 at the
    // field's border.
    long triangleAcross(NxU32 triangleIndex, const NxU32 a[2], const NxU32 b[2]) const;

    NxHeightField* m_Field;
    NxReal m_HeightScale;
    NxReal m_RowScale;
    NxReal m_ColumnScale;
    NxMaterialIndex m_MaterialHighBits;
    NxMaterialIndex m_HoleMaterial;
    NxU32 m_MeshFlags;
};
