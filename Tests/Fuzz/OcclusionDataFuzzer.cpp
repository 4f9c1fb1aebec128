// Fuzz target of the occlusion-data decoder and its queries. The input is the bit stream, in
// libFuzzer's heap copy of exactly its size; the decoded block and the query's output are exactly
// the sizes the decoder asked for, so any access outside them shows up. Decoded data is then queried
// at points and boxes spread over its bounds: every query must stay inside the block and terminate.
//
// A few bytes of stream can ask for a block of 32 MB: the block and the output are kept between
// inputs, and what lies past the size an input asked for is poisoned, so that a fresh allocation
// (and its page faults) per input does not dominate the run.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Runtime/Camera/OcclusionData.h"

namespace
{
// A reusable buffer that, like an allocation of exactly `size` bytes, is addressable up to size only.
class ExactBuffer
{
public:
    uint8_t* Take(size_t size)
    {
        const size_t rounded = (size + 7) & ~size_t(7);
        if (rounded > m_Bytes.size())
        {
            ASAN_UNPOISON_MEMORY_REGION(m_Bytes.data(), m_Bytes.size());
            m_Bytes = std::vector<uint8_t>();
            m_Bytes.resize(rounded);
        }
        ASAN_UNPOISON_MEMORY_REGION(m_Bytes.data(), size);
        ASAN_POISON_MEMORY_REGION(m_Bytes.data() + size, m_Bytes.size() - size);
        return m_Bytes.data();
    }

private:
    std::vector<uint8_t> m_Bytes;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static ExactBuffer blockBuffer, visibleBuffer;
    const uint64_t decodedSize = GetPVSDecodedSize(bytes, size);
    if (decodedSize > kMaxPVSDecodedSize)
        return 0;
    uint8_t* block = blockBuffer.Take(size_t(decodedSize));
    if (!DecodePVSData(bytes, size, block, decodedSize))
        return 0;
    const PVSData& data = *reinterpret_cast<const PVSData*>(block);
    const int tableCount = data.tableCount;
    // Counting and listing walk the whole table: done once per distinct cell.
    int listedCells[5];
    int listed = 0;
    for (int step = 0; step <= 4; step++)
    {
        const float t = float(step) / 4.0f;
        const Vector3f p = data.boundsMin + (data.boundsMax - data.boundsMin) * t;
        const int cell = PVSGetCell(data, p);
        Check(cell >= -1 && cell < data.cellCount);
        bool seen = false;
        for (int i = 0; i < listed; i++)
            seen = seen || listedCells[i] == cell;
        if (!seen)
        {
            listedCells[listed++] = cell;
            const int count = PVSCountVisibleObjects(data, cell);
            Check(count >= 0 && count <= tableCount);
            // The output is exactly as long as the count says.
            PVSGetVisibleObjects(data, cell, reinterpret_cast<int32_t*>(visibleBuffer.Take(size_t(count) * 4)));
        }
        PVSIsBoundsVisible(data, cell, data.boundsMin, p);
        PVSIsBoundsVisible(data, cell, p, p);
        for (int object = -1; object <= data.objectCount && object < 64; object++)
            PVSIsObjectVisible(data, object, cell);
    }
    return 0;
}
