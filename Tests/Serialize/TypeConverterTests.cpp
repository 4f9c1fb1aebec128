// Basic values stored with another type than the running code's, read through the registered
// converters; and the registries themselves.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Serialize/SafeBinaryReadTestSupport.h"

namespace
{
template<class Wanted>
struct Holder
{
    Wanted value;
    const char* wantedType;
    int32_t after = -1;
    static const char* GetTypeString() { return "Holder"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.TransferWithTypeString(value, "m_Value", wantedType);
        transfer.Transfer(after, "m_After");
    }
};

template<class T>
uint64_t Bits(T value)
{
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof(T));
    return bits;
}

// The value a field holds before the read.
template<class T>
T Untouched()
{
    if constexpr (std::is_floating_point_v<T>)
        return T(0.25);
    else if constexpr (std::is_same_v<T, bool>)
        return false;
    else
        return T(0x5A);
}

struct Case
{
    const char* storedType;
    int32_t storedSize;
    const char* storedHex;
    uint32_t options;
    const char* wantedType;
    uint64_t (*read)(const Case&);
    uint64_t expected;
};

// Reads the case's stored value, followed by an SInt32 3, into a field of type Wanted; gives the
// field's bytes.
template<class Wanted>
uint64_t ReadAs(const Case& c)
{
    TypeTree tree = StoredNode("Holder", "Base", -1, {StoredNode(c.storedType, "m_Value", c.storedSize), StoredNode("SInt32", "m_After", 4)});
    NumberStoredNodes(tree);
    std::vector<uint8_t> bytes = HexBytes(c.storedHex);
    std::vector<uint8_t> after = HexBytes(c.options & kSwapEndianess ? "00000003" : "03000000");
    bytes.insert(bytes.end(), after.begin(), after.end());
    Holder<Wanted> holder{Untouched<Wanted>(), c.wantedType};
    CheckedRead(holder, "Holder", tree, bytes, c.options);
    EXPECT_EQ(holder.after, 3);
    return Bits(holder.value);
}
} // namespace

TEST(TypeConverters, ConvertStoredValuesToTheWantedType)
{
    RegisterTypeConverters();
    const Case cases[] = {
        {"SInt32", 4, "FFFFFFFF", 0, "UInt64", &ReadAs<uint64_t>, ~0ull},              // sign-extended
        {"UInt32", 4, "FFFFFFFF", 0, "UInt64", &ReadAs<uint64_t>, 0xFFFFFFFFull},      // zero-extended
        {"UInt64", 8, "0000000000010000", 0, "bool", &ReadAs<bool>, 1},               // only bit 40: non-zero
        {"UInt64", 8, "0000000000010000", 0, "SInt32", &ReadAs<int32_t>, 0},          // low bits
        {"UInt64", 8, "0100000001000000", 0, "unsigned int", &ReadAs<uint32_t>, 1},
        {"SInt8", 1, "FE", 0, "UInt16", &ReadAs<uint16_t>, 0xFFFE},
        {"UInt8", 1, "FE", 0, "SInt16", &ReadAs<int16_t>, 254},
        {"SInt16", 2, "FEFF", 0, "UInt64", &ReadAs<uint64_t>, ~1ull},
        {"char", 1, "FF", 0, "int", &ReadAs<int32_t>, 0xFFFFFFFFull},
        {"int", 4, "FDFFFFFF", 0, "UInt8", &ReadAs<uint8_t>, 0xFD},
        {"unsigned int", 4, "00000080", 0, "SInt32", &ReadAs<int32_t>, 0x80000000ull},
        {"bool", 1, "01", 0, "UInt32", &ReadAs<uint32_t>, 1},
        {"SInt32", 4, "00010000", 0, "char", &ReadAs<char>, 0},
        {"float", 4, "0000003F", 0, "double", &ReadAs<double>, Bits(0.5)},
        {"double", 8, "000000000000D03F", 0, "float", &ReadAs<float>, Bits(0.25f)},
        // The converter reads the stored value byte-swapped like any other.
        {"UInt16", 2, "0102", kSwapEndianess, "SInt32", &ReadAs<int32_t>, 0x0102},
        {"float", 4, "3F000000", kSwapEndianess, "double", &ReadAs<double>, Bits(0.5)},
        // No converter between integers and floats: the field keeps its value.
        {"int", 4, "07000000", 0, "float", &ReadAs<float>, Bits(0.25f)},
        {"float", 4, "0000803F", 0, "SInt32", &ReadAs<int32_t>, 0x5A},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.storedType) + " as " + c.wantedType);
        EXPECT_EQ(c.read(c), c.expected);
    }
}

TEST(TypeConverters, ConvertEveryElementOfAStoredArray)
{
    RegisterTypeConverters();
    // Five UInt8 elements take five bytes, fewer than five SInt32 in memory: the count is tested
    // against the stored element size.
    TypeTree tree = StoredNode("Holder", "Base", -1,
                               {StoredArray("vector", "m_Value", StoredNode("UInt8", "data", 1), kAlignBytesFlag), StoredNode("SInt32", "m_After", 4)});
    NumberStoredNodes(tree);
    Holder<std::vector<int32_t>> read{{}, "vector"};
    CheckedReadResult result = CheckedRead(read, "Holder", tree, HexBytes("05000000 01 02 FF 80 00 000000 03000000"));
    EXPECT_FALSE(result.outOfBounds);
    EXPECT_EQ(read.value, (std::vector<int32_t>{1, 2, 255, 128, 0}));
    EXPECT_EQ(read.after, 3);
}

namespace
{
bool ReadFixedPoint(void* data, SafeBinaryRead& transfer)
{
    int32_t value = 0;
    transfer.TransferBasicData(value);
    *static_cast<float*>(data) = float(value) / 256.0f;
    return true;
}

bool ReadFixedPointTimesTwo(void* data, SafeBinaryRead& transfer)
{
    ReadFixedPoint(data, transfer);
    *static_cast<float*>(data) *= 2;
    return true;
}
} // namespace

TEST(TypeConverters, ALaterRegistrationReplacesTheConverter)
{
    Case c = {"Fixed24_8", 4, "80010000", 0, "float", &ReadAs<float>, 0};
    RegisterTypeConverter("Fixed24_8", "float", &ReadFixedPoint);
    EXPECT_EQ(c.read(c), Bits(1.5f));
    RegisterTypeConverter("Fixed24_8", "float", &ReadFixedPointTimesTwo);
    EXPECT_EQ(c.read(c), Bits(3.0f));
}

TEST(TypeConverters, AliasesAreNotChained)
{
    RegisterTypeConverters();
    EXPECT_TRUE(IsTypeNameAlias("vector_map", "map"));
    EXPECT_TRUE(IsTypeNameAlias("map", "vector"));
    EXPECT_FALSE(IsTypeNameAlias("vector_map", "vector"));
    EXPECT_FALSE(IsTypeNameAlias("Vector2f", "Vector3f")); // one direction only
}
