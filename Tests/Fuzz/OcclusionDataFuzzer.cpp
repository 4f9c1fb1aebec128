// Fuzz target of the occlusion-data decoder and its queries. The input is the bit stream, in a
// heap buffer of exactly its size; a decoded block is also exactly the size the decoder asked for,
// so any access outside either shows up. Decoded data is then queried at points and boxes spread
// over its bounds: every query must stay inside the block and terminate.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Runtime/Camera/OcclusionData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> stream(bytes, bytes + size);
    const uint64_t decodedSize = GetPVSDecodedSize(stream.data(), stream.size());
    if (decodedSize > kMaxPVSDecodedSize)
        return 0;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(decodedSize)]);
    if (!DecodePVSData(stream.data(), stream.size(), block.get(), decodedSize))
        return 0;
    const PVSData& data = *reinterpret_cast<const PVSData*>(block.get());
    const int tableCount = data.tableCount;
    std::vector<int32_t> visible(size_t(tableCount > 0 ? tableCount : 0) + 1);
    for (int step = 0; step <= 4; step++)
    {
        const float t = float(step) / 4.0f;
        const Vector3f p = data.boundsMin + (data.boundsMax - data.boundsMin) * t;
        const int cell = PVSGetCell(data, p);
        if (cell < -1 || cell >= data.cellCount)
            std::abort();
        const int count = PVSCountVisibleObjects(data, cell);
        if (count < 0 || count > tableCount)
            std::abort();
        PVSGetVisibleObjects(data, cell, visible.data());
        PVSIsBoundsVisible(data, cell, data.boundsMin, p);
        PVSIsBoundsVisible(data, cell, p, p);
        for (int object = -1; object <= data.objectCount && object < 64; object++)
            PVSIsObjectVisible(data, object, cell);
    }
    return 0;
}
