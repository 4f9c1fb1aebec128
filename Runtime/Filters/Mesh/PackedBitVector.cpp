/*
 * Packs floats, integers and quaternions into streams of fixed-width items and unpacks them again.
 * Items lie end to end, lowest bits first, so item i of width b starts at bit i * b. Packing sizes
 * the data and pushes each item through BitWriter; unpacking first has CheckPackedData compare the
 * byte count with the item count and width, because BitReader does no checking of its own. Floats
 * become fractions of their range above a start value, integers take the width of the largest one,
 * and quaternions take 32 bits with one component left out.
 */
#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{

// Writes items into zeroed bytes, ORing each item in from its low end; the byte index and bit
// position run on from item to item.
struct BitWriter
{
    uint8_t* data;
    size_t index = 0;
    int bitPosition = 0;

    // Ten bits starting at bit position 3 put their low five into the top of the current byte and
    // the other five into the bottom of the next. Bits of value above the given width are dropped.
    void Write(uint32_t value, int bits)
    {
        while (bits > 0)
        {
            int n = std::min(8 - bitPosition, bits);
            data[index] |= uint8_t((value & ((1u << n) - 1u)) << bitPosition);
            value >>= n;
            bits -= n;
            bitPosition += n;
            if (bitPosition == 8)
            {
                index++;
                bitPosition = 0;
            }
        }
    }
};

// Reads items back; the caller has checked that every item it asks for lies inside the data.
struct BitReader
{
    const uint8_t* data;
    size_t size;
    size_t index;
    int bitPosition;

    BitReader(const uint8_t* bytes, size_t byteCount, uint64_t startBit)
        : data(bytes), size(byteCount), index(size_t(startBit / 8)), bitPosition(int(startBit % 8))
    {
    }

    uint32_t Read(int bits)
    {
        // Width 0 returns before the data is touched, so all-zero integers unpack from an empty
        // array.
        if (bits == 0)
            return 0;
        const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1ull);
        // An item of up to 32 bits starting at bit position 0..7 lies within 8 bytes.
        if (index + 8 <= size)
        {
            uint64_t window;
            // On a little-endian processor the first byte lands lowest, which matches the writer's
            // order. The widest case, 32 bits from position 7, needs 39 of the 64.
            memcpy(&window, data + index, 8);
            uint32_t value = uint32_t((window >> bitPosition) & mask);
            Advance(bits);
            return value;
        }
        uint32_t value = 0;
        int shift = 0;
        // With fewer than 8 bytes left the item is gathered byte by byte, since the wide load
        // would run past the end.
        while (shift < bits)
        {
            int n = std::min(8 - bitPosition, bits - shift);
            value |= uint32_t((data[index] >> bitPosition) & ((1u << n) - 1u)) << shift;
            shift += n;
            bitPosition += n;
            if (bitPosition == 8)
            {
                index++;
                bitPosition = 0;
            }
        }
        return uint32_t(value & mask);
    }

    void Advance(int bits)
    {
        // From position 6, ten bits make 16: two bytes on, position 0.
        int total = bitPosition + bits;
        index += size_t(total / 8);
        bitPosition = total % 8;
    }
};

// 2^bits - 1 in single precision.
float MaxItemValue(int bits)
{
    // Above 24 bits the float rounds up: for 32 bits it is 4294967296, one more than the largest
    // item. QuantiseUnit guards against that.
    return float(double((uint64_t(1) << bits) - 1));
}

// floor(v * maxValue) for v in [0, 1] (NaN taken as 0), kept within the item's bits.
uint32_t QuantiseUnit(float v, float maxValue, int bits)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, lands here
    // with the negatives.
    if (!(v >= 0.0f))
        v = 0.0f;
    else if (v > 1.0f)
        v = 1.0f;
    const uint64_t limit = (uint64_t(1) << bits) - 1;
    float scaled = std::floor(v * maxValue);
    // At 32 bits v = 1 scales to 4294967296, which uint32_t cannot hold; converting it would be
    // undefined, so the limit is returned first.
    if (double(scaled) >= double(limit))
        return uint32_t(limit);
    return uint32_t(scaled);
}

// Each unpacking method calls this before it writes any output. Surplus bytes are accepted; too
// few, or a width above 32, are logged and refused.
bool CheckPackedData(uint32_t numItems, int bitSize, size_t byteCount)
{
    if (bitSize > 32)
    {
        ErrorStringMsg("PackedBitVector has a bit size of %d; at most 32 bits are allowed", bitSize);
        return false;
    }
    size_t needed = PackedBitVectorByteCount(numItems, uint64_t(bitSize));
    if (byteCount < needed)
    {
        ErrorStringMsg("PackedBitVector data holds %zu bytes but its %u items of %d bits need %zu",
                       byteCount, numItems, bitSize, needed);
        return false;
    }
    return true;
}

template<class Value>
void PackIntValues(PackedBitVectorInt& vector, const Value* data, size_t count)
{
    uint32_t largest = 0;
    for (size_t i = 0; i < count; i++)
        largest = std::max(largest, uint32_t(data[i]));
    // A largest value of 5 gives 3 bits and 256 gives 9. All zeros, or no values, give 0 bits.
    int bitSize = int(std::bit_width(largest));

    vector.m_NumItems = uint32_t(count);
    vector.m_BitSize = uint8_t(bitSize);
    vector.m_Data.resize_initialized(PackedBitVectorByteCount(count, uint64_t(bitSize)));
    if (bitSize == 0)
        return;
    BitWriter writer{vector.m_Data.data()};
    for (size_t i = 0; i < count; i++)
        writer.Write(uint32_t(data[i]), bitSize);
}

template<class Value>
void UnpackIntValues(const PackedBitVectorInt& vector, Value* output)
{
    BitReader reader(vector.m_Data.data(), vector.m_Data.size(), 0);
    const int bitSize = vector.m_BitSize;
    for (uint32_t i = 0; i < vector.m_NumItems; i++)
        output[i] = Value(reader.Read(bitSize));
}

} // namespace

// --- Floats ---------------------------------------------------------------------------------

void PackedBitVectorFloat::PackFloats(const float* data, size_t count, int bitSize, bool adjustToRange)
{
    // Starting from inverted infinities, the first item that is not NaN sets both ends.
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < count; i++)
    {
        // NaN takes part in neither comparison.
        if (data[i] < minimum)
            minimum = data[i];
        if (data[i] > maximum)
            maximum = data[i];
    }
    m_Range = maximum - minimum;

    if (adjustToRange)
    {
        // A zero (or empty) range gives 0 bits; an infinite one the limit.
        if (m_Range > 0.0f)
        {
            // Here the requested size means precision per unit of range: 8 bits over a range of 10
            // add ceil(3.32) = 4, giving 12 bits and steps of 10 / 4095, while a range of 0.25
            // takes 2 bits away.
            double extra = std::ceil(std::log2(double(m_Range)));
            bitSize = int(std::clamp(double(bitSize) + extra, 0.0, 32.0));
        }
        else
            bitSize = 0;
    }
    bitSize = std::clamp(bitSize, 0, 32);

    m_Start = minimum;
    m_NumItems = uint32_t(count);
    m_BitSize = uint8_t(bitSize);
    m_Data.resize_initialized(PackedBitVectorByteCount(count, uint64_t(bitSize)));
    if (bitSize == 0)
        return;

    // If all values are equal and the width was not adjusted, scale is infinite and 0 * infinity
    // is NaN, which QuantiseUnit stores as 0; unpacking then divides by infinity and returns
    // m_Start.
    const float scale = 1.0f / m_Range;
    const float maxValue = MaxItemValue(bitSize);
    BitWriter writer{m_Data.data()};
    for (size_t i = 0; i < count; i++)
    {
        uint32_t item = 0;
        // NaN is stored as item 0 and so comes back as m_Start.
        if (!std::isnan(data[i]))
        {
            float v = (data[i] - m_Start) * scale;
            item = QuantiseUnit(v, maxValue, bitSize);
        }
        writer.Write(item, bitSize);
    }
}

bool PackedBitVectorFloat::IsValid() const
{
    return m_BitSize <= 32 && m_Data.size() >= PackedBitVectorByteCount(m_NumItems, m_BitSize);
}

// A negative count means everything from start to the end. The output needs room for that many
// floats.
bool PackedBitVectorFloat::UnpackFloats(float* output, size_t start, int64_t count) const
{
    if (!CheckPackedData(m_NumItems, m_BitSize, m_Data.size()))
        return false;
    // start is tested first so that the unsigned subtraction cannot wrap.
    if (start > m_NumItems || (count >= 0 && size_t(count) > m_NumItems - start))
    {
        ErrorStringMsg("PackedBitVector holds %u items; items %zu to %zu were asked for", m_NumItems, start,
                       start + size_t(count > 0 ? count : 1) - 1);
        return false;
    }
    const size_t itemCount = count < 0 ? m_NumItems - start : size_t(count);

    const int bitSize = m_BitSize;
    if (bitSize == 0)
    {
        std::fill(output, output + itemCount, m_Start);
        return true;
    }
    // For 8 bits and a range of 10 this is 25.5, so item 255 gives m_Start + 10. A value 5 above
    // the start was floored to item 127 and returns as about 4.98.
    const float denominator = MaxItemValue(bitSize) * (1.0f / m_Range);
    BitReader reader(m_Data.data(), m_Data.size(), uint64_t(start) * uint64_t(bitSize));
    for (size_t i = 0; i < itemCount; i++)
        output[i] = m_Start + float(reader.Read(bitSize)) / denominator;
    return true;
}

// --- Integers -------------------------------------------------------------------------------

void PackedBitVectorInt::PackInts(const uint16_t* data, size_t count) { PackIntValues(*this, data, count); }
void PackedBitVectorInt::PackInts(const uint32_t* data, size_t count) { PackIntValues(*this, data, count); }

bool PackedBitVectorInt::IsValid() const
{
    return m_BitSize <= 32 && m_Data.size() >= PackedBitVectorByteCount(m_NumItems, m_BitSize);
}

bool PackedBitVectorInt::UnpackInts(uint16_t* output) const
{
    if (!CheckPackedData(m_NumItems, m_BitSize, m_Data.size()))
        return false;
    // The stored width decides, before anything is written, so no item is cut short by the
    // conversion to 16 bits.
    if (m_BitSize > 16)
    {
        ErrorStringMsg("PackedBitVector items of %d bits do not fit 16-bit values", int(m_BitSize));
        return false;
    }
    UnpackIntValues(*this, output);
    return true;
}

bool PackedBitVectorInt::UnpackInts(uint32_t* output) const
{
    if (!CheckPackedData(m_NumItems, m_BitSize, m_Data.size()))
        return false;
    UnpackIntValues(*this, output);
    return true;
}

// --- Quaternions ----------------------------------------------------------------------------

namespace
{
const int kQuatFlagBits = 3;
const int kQuatNegativeFlag = 4;

int QuatComponentBits(int component, int dropped)
{
    // The component after the dropped one, wrapping from 3 to 0, gets 9 bits, so that 3 + 9 + 10 +
    // 10 fill exactly 32.
    return component == ((dropped + 1) & 3) ? 9 : 10;
}
} // namespace

// The component of largest magnitude is left out and later rebuilt from the unit length, so the
// input must be normalised. In a unit quaternion it is at least 0.5 in magnitude, which keeps the
// square root away from zero, where rounding errors would grow.
void PackedBitVectorQuat::PackQuats(const Quaternionf* data, size_t count)
{
    m_NumItems = uint32_t(count);
    m_Data.resize_initialized(PackedBitVectorByteCount(count, 32));
    BitWriter writer{m_Data.data()};
    for (size_t i = 0; i < count; i++)
    {
        const Quaternionf& q = data[i];
        int dropped = 0;
        float largest = std::fabs(q[0]);
        for (int c = 1; c < 4; c++)
        {
            // On a tie the lowest index wins: four components of 0.5 drop component 0.
            if (std::fabs(q[c]) > largest)
            {
                dropped = c;
                largest = std::fabs(q[c]);
            }
        }
        // NaN counts as negative.
        uint32_t flags = uint32_t(dropped) | (q[dropped] >= 0.0f ? 0u : uint32_t(kQuatNegativeFlag));
        // The flags go first because the reader needs the dropped index to know the widths that
        // follow.
        writer.Write(flags, kQuatFlagBits);
        for (int c = 0; c < 4; c++)
        {
            if (c == dropped)
                continue;
            int bits = QuatComponentBits(c, dropped);
            float v = (q[c] + 1.0f) * 0.5f;
            writer.Write(QuantiseUnit(v, MaxItemValue(bits), bits), bits);
        }
    }
}

bool PackedBitVectorQuat::IsValid() const { return m_Data.size() >= PackedBitVectorByteCount(m_NumItems, 32); }

bool PackedBitVectorQuat::UnpackQuats(Quaternionf* output) const
{
    if (!CheckPackedData(m_NumItems, 32, m_Data.size()))
        return false;
    BitReader reader(m_Data.data(), m_Data.size(), 0);
    for (uint32_t i = 0; i < m_NumItems; i++)
    {
        uint32_t flags = reader.Read(kQuatFlagBits);
        int dropped = int(flags & 3);
        float sum = 0.0f;
        Quaternionf q;
        for (int c = 0; c < 4; c++)
        {
            if (c == dropped)
                continue;
            int bits = QuatComponentBits(c, dropped);
            // Undoes the mapping of -1..1 onto 0..1. Zero does not survive exactly: in 10 bits it
            // is stored as 511 and returns as 511 / 511.5 - 1, about -0.001.
            float value = float(reader.Read(bits)) / (MaxItemValue(bits) * 0.5f) - 1.0f;
            q[c] = value;
            sum += value * value;
        }
        // Components out of a damaged stream may sum past 1: the dropped one is then 0.
        float dropValue = std::sqrt(std::max(0.0f, 1.0f - sum));
        // The root has lost the sign, so the flag restores it.
        q[dropped] = (flags & kQuatNegativeFlag) != 0 ? -dropValue : dropValue;
        output[i] = q;
    }
    return true;
}
