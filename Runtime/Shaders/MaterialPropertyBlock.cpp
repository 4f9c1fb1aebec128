/*
 * Packs named float, vector and matrix values into a fixed byte buffer and later replays them onto
 * a material's property sheet. Each Add method builds a typed record, whose layout the asserts pin
 * to the declared sizes, and AppendRaw copies it behind the last one. ApplyToSheet walks the same
 * bytes from the start and takes each record's length from the type in its header. The
 * reference-counted block puts shared ownership on top; its lock covers the count, not the
 * records.
 */
#include "Runtime/Shaders/MaterialPropertyBlock.h"

#include <cstring>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Shaders/Material.h"

namespace
{
struct RecordHeader
{
    int32_t name;
    int32_t type;
};
static_assert(sizeof(RecordHeader) == 8);

template<size_t ValueCount>
struct Record
{
    RecordHeader header;
    float values[ValueCount];
};
static_assert(sizeof(Record<1>) == MaterialPropertyBlock::kFloatRecordSize);
static_assert(sizeof(Record<4>) == MaterialPropertyBlock::kVectorRecordSize);
static_assert(sizeof(Record<16>) == MaterialPropertyBlock::kMatrixRecordSize);

size_t RecordSize(int32_t type)
{
    switch (type)
    {
    case MaterialPropertyBlock::kFloatRecord:
        return MaterialPropertyBlock::kFloatRecordSize;
    case MaterialPropertyBlock::kVectorRecord:
        return MaterialPropertyBlock::kVectorRecordSize;
    case MaterialPropertyBlock::kMatrixRecord:
        return MaterialPropertyBlock::kMatrixRecordSize;
    default:
        return 0;
    }
}
}

MaterialPropertyBlock* MaterialPropertyBlock::Create()
{
    MaterialPropertyBlock* block = new MaterialPropertyBlock();
    Mutex::AutoLock lock(block->m_Lock);
    block->m_RefCount = 1;
    return block;
}

void MaterialPropertyBlock::AddRef()
{
    Mutex::AutoLock lock(m_Lock);
    ++m_RefCount;
}

void MaterialPropertyBlock::Release()
{
    bool last;
    {
        Mutex::AutoLock lock(m_Lock);
        last = --m_RefCount == 0;
    }
    // The lock is a member of this object, so the result is kept in a local and the delete waits
    // until the inner scope has released the lock. Deleting inside that scope would make the
    // AutoLock unlock a destroyed mutex.
    if (last)
        delete this;
}

bool MaterialPropertyRecords::AppendRaw(const void* record, size_t size)
{
    // Comparing with the space left cannot wrap, because m_Used never passes kBufferSize. Two
    // matrices take 144 bytes and leave 48, so a third (72) is refused while two vectors (24 each)
    // still fit.
    if (size > kBufferSize - m_Used)
        return false;
    std::memcpy(m_Data + m_Used, record, size);
    m_Used += size;
    return true;
}

void MaterialPropertyRecords::AddFloat(FastPropertyName name, float value)
{
    Record<1> record{{name.index, kFloatRecord}, {value}};
    AppendRaw(&record, sizeof(record));
}

void MaterialPropertyRecords::AddVector(FastPropertyName name, const Vector4f& value)
{
    Record<4> record{{name.index, kVectorRecord}, {value.x, value.y, value.z, value.w}};
    AppendRaw(&record, sizeof(record));
}

void MaterialPropertyRecords::AddMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    Record<16> record{{name.index, kMatrixRecord}, {}};
    std::memcpy(record.values, value.GetPtr(), sizeof(record.values));
    AppendRaw(&record, sizeof(record));
}

void MaterialPropertyRecords::ApplyToSheet(Material& material) const
{
    Tintwork::PropertySheet& sheet = material.GetProperties();
    size_t offset = 0;
    while (offset + sizeof(RecordHeader) <= m_Used)
    {
        RecordHeader header;
        std::memcpy(&header, m_Data + offset, sizeof(header));
        const size_t size = RecordSize(header.type);
        // Without a known length the next record cannot be found. Values already written to the
        // sheet stay there.
        if (size == 0 || size > m_Used - offset)
            return;
        FastPropertyName name;
        name.index = header.name;
        const uint8_t* values = m_Data + offset + sizeof(RecordHeader);
        switch (header.type)
        {
        case kFloatRecord:
        {
            float value;
            std::memcpy(&value, values, sizeof(value));
            sheet.SetFloat(name, value);
            break;
        }
        case kVectorRecord:
        {
            float v[4];
            std::memcpy(v, values, sizeof(v));
            sheet.SetVector(name, Vector4f(v[0], v[1], v[2], v[3]));
            break;
        }
        // Only kMatrixRecord gets here, since RecordSize gave 0 for unknown types.
        default:
        {
            Matrix4x4f matrix;
            std::memcpy(matrix.GetPtr(), values, sizeof(float) * 16);
            sheet.SetMatrix(name, matrix);
            break;
        }
        }
        offset += size;
    }
}
