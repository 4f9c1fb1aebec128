#pragma once
// A short list of property values that one renderer writes over its material's sheet right before
// it draws with that material, so that objects sharing a material can differ in a few values
// without a material copy each. Records sit back to back in a fixed buffer: the block never
// allocates after it is made.
//
// The values go into the material's own sheet and stay there: a later draw with the same material
// by a renderer without a block sees them until they are overwritten or the sheet is rebuilt.

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Threads/Mutex.h"

class Material;

// The records of a block, back to back in a fixed buffer: copyable, so that a one-frame renderer
// keeps its own copy of the block it was queued with.
class MaterialPropertyRecords
{
public:
    enum RecordType : int32_t
    {
        kFloatRecord = 0,
        kVectorRecord = 1,
        kMatrixRecord = 2,
    };
    enum : size_t
    {
        kBufferSize = 192,
        // Every record: the property name's index, the record type, then the values (32-bit words).
        kFloatRecordSize = 12,
        kVectorRecordSize = 24,
        kMatrixRecordSize = 72,
    };

    // Copies a whole record to the end; false, writing nothing, when it does not fit.
    bool AppendRaw(const void* record, size_t size);
    // Records that do not fit are dropped without a word.
    void AddFloat(FastPropertyName name, float value);
    // Colours are added as vectors (r, g, b, a).
    void AddVector(FastPropertyName name, const Vector4f& value);
    void AddMatrix(FastPropertyName name, const Matrix4x4f& value);
    void Clear() { m_Used = 0; }

    // Builds the material's sheet when it has none and writes every record into it, in order. A
    // record of an unknown type, or one that runs past the used bytes, ends the walk.
    void ApplyToSheet(Material& material) const;

    size_t GetUsedBytes() const { return m_Used; }

private:
    alignas(4) uint8_t m_Data[kBufferSize];
    size_t m_Used = 0;
};

class MaterialPropertyBlock : public MaterialPropertyRecords
{
public:
    // A new empty block owned once (the managed wrapper's reference).
    static MaterialPropertyBlock* Create();
    // One more owner.
    void AddRef();
    // One owner less; the last one frees the block. Any thread (managed finalizers release blocks).
    void Release();

    int GetRefCount() const { return m_RefCount; }

private:
    MaterialPropertyBlock() = default;
    ~MaterialPropertyBlock() = default;
    MaterialPropertyBlock(const MaterialPropertyBlock&) = delete;
    MaterialPropertyBlock& operator=(const MaterialPropertyBlock&) = delete;

    Mutex m_Lock; // guards m_RefCount only
    int m_RefCount = 0;
};
