/*
 * Lets a reader match stored fields to fields whose name or type has changed, and supplies the
 * built-in numeric conversions. Registration fills three function-local maps, and the lookups at
 * the end search them by exact match in one step. A converter is a plain function pointer: it
 * reads one value of the stored type through the reader, converts it and copies the bytes to the
 * destination. The integer converters are template instances picked at run time by two nested
 * switches, first on the stored type and then on the wanted one. The built-in pairs can be found
 * only after RegisterTypeConverters has run.
 */
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>

#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

namespace
{
// A pair of names, ordered by the first name and then the second, byte by byte.
typedef std::pair<std::string, std::string> NamePair;
typedef std::pair<std::string_view, std::string_view> NamePairView;

// Comparing the two names separately keeps ("ab", "c") and ("a", "bc") distinct. is_transparent
// lets find take a NamePairView, so a lookup builds no temporary strings.
struct NamePairLess
{
    using is_transparent = void;
    template<class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        int first = std::string_view(a.first).compare(std::string_view(b.first));
        if (first != 0)
            return first < 0;
        return std::string_view(a.second).compare(std::string_view(b.second)) < 0;
    }
};

typedef std::map<NamePair, std::set<std::string, std::less<>>, NamePairLess> OldFieldNameMap;
// A multimap, because one stored name can serve several wanted names: "Vector3f" is accepted for
// both "Vector2f" and "Vector4f".
typedef std::multimap<std::string, std::string, std::less<>> TypeNameAliasMap;
typedef std::map<NamePair, ConversionFunction, NamePairLess> ConverterMap;

// Built on first use, so classes may register from their static registration code.
OldFieldNameMap& OldFieldNames()
{
    static OldFieldNameMap map;
    return map;
}
TypeNameAliasMap& TypeNameAliases()
{
    static TypeNameAliasMap map;
    return map;
}
ConverterMap& Converters()
{
    static ConverterMap map;
    return map;
}

// --- Conversions ---------------------------------------------------------------------------
// The stored value is read at the position of the reader's active entry (the stored field) with
// the basic read of its stored type, byte-swapped like every value of the reader.

template<class Stored>
int64_t ReadStoredInteger(SafeBinaryRead& transfer)
{
    // int64_t is the common middle form. A UInt64 above the signed range turns negative here, but
    // ConvertInteger casts back to uint64_t, so all 64 bits survive.
    Stored value{};
    transfer.TransferBasicData(value);
    // Signed types sign-extend, unsigned ones and bool zero-extend.
    return int64_t(value);
}

// Widens to 64 bits, then narrows without clamping. A stored SInt8 of -1 becomes 65535 as UInt16,
// and a stored UInt32 of 300 becomes 44 as UInt8 (300 - 256).
template<class Stored, class Wanted>
bool ConvertInteger(void* data, SafeBinaryRead& transfer)
{
    int64_t value = ReadStoredInteger<Stored>(transfer);
    Wanted result;
    // bool tests the whole value: 256 becomes true, although its low 8 bits alone are 0.
    if constexpr (std::is_same_v<Wanted, bool>)
        result = value != 0;
    else
        result = Wanted(uint64_t(value)); // keeps the low bits of the wanted width
    // Copied as bytes: a "char" field is written through its 8-bit twin.
    memcpy(data, &result, sizeof(result));
    return true;
}

// A direct cast, so double to float rounds to float precision. The destination must have room for
// sizeof(Wanted) bytes.
template<class Stored, class Wanted>
bool ConvertFloat(void* data, SafeBinaryRead& transfer)
{
    Stored value{};
    transfer.TransferBasicData(value);
    Wanted result = Wanted(value);
    memcpy(data, &result, sizeof(result));
    return true;
}

struct IntegerType
{
    const char* name;
    int id;
};

// The integer names and the C++ type each one is read as.
enum
{
    kUInt64,
    kSInt32,
    kUInt32,
    kUInt16,
    kSInt16,
    kUInt8,
    kSInt8,
    kBool
};
// Several names share an id: "int" and "SInt32" are both read as int32_t. Such a pair still needs
// its converter, because the lookup compares names and not ids.
const IntegerType kIntegerTypes[] = {
    {"UInt64", kUInt64}, {"SInt32", kSInt32}, {"UInt32", kUInt32}, {"int", kSInt32},  {"unsigned int", kUInt32}, {"UInt16", kUInt16},
    {"SInt16", kSInt16}, {"UInt8", kUInt8},   {"SInt8", kSInt8},   {"char", kSInt8}, {"bool", kBool},
};

// Stored is already fixed here, and the run-time id picks Wanted. The default branch stands for
// kBool, so a new id without its own case would be converted as bool; the same holds for the
// switch in IntegerConverter.
template<class Stored>
ConversionFunction IntegerConverterTo(int wanted)
{
    switch (wanted)
    {
    case kUInt64: return &ConvertInteger<Stored, uint64_t>;
    case kSInt32: return &ConvertInteger<Stored, int32_t>;
    case kUInt32: return &ConvertInteger<Stored, uint32_t>;
    case kUInt16: return &ConvertInteger<Stored, uint16_t>;
    case kSInt16: return &ConvertInteger<Stored, int16_t>;
    case kUInt8: return &ConvertInteger<Stored, uint8_t>;
    case kSInt8: return &ConvertInteger<Stored, int8_t>;
    default: return &ConvertInteger<Stored, bool>;
    }
}

ConversionFunction IntegerConverter(int stored, int wanted)
{
    switch (stored)
    {
    case kUInt64: return IntegerConverterTo<uint64_t>(wanted);
    case kSInt32: return IntegerConverterTo<int32_t>(wanted);
    case kUInt32: return IntegerConverterTo<uint32_t>(wanted);
    case kUInt16: return IntegerConverterTo<uint16_t>(wanted);
    case kSInt16: return IntegerConverterTo<int16_t>(wanted);
    case kUInt8: return IntegerConverterTo<uint8_t>(wanted);
    case kSInt8: return IntegerConverterTo<int8_t>(wanted);
    default: return IntegerConverterTo<bool>(wanted);
    }
}

// Each row is {stored, wanted} and holds in that direction only: the Vector3f row lets a Vector2f
// field accept a stored Vector3f, not the reverse. Rows do not combine: vector_map to map and map
// to vector are both listed, yet vector_map is not accepted for vector.
const char* const kTypeNameAliases[][2] = {
    {"PPtr<TransformComponent>", "PPtr<Transform>"},
    {"PPtr<FileTexture>", "PPtr<Texture2D>"},
    {"PPtr<FileTexture>", "PPtr<Texture>"},
    {"PPtr<Animation>", "PPtr<AnimationClip>"},
    {"PPtr<GOComponent>", "PPtr<Component>"},
    {"PPtr<Script>", "PPtr<TextAsset>"},
    {"UniqueIdentifier", "GUID"},
    {"Vector3f", "Vector2f"},
    {"Vector3f", "Vector4f"},
    {"vector_set", "set"},
    {"vector_map", "map"},
    {"map", "vector"},
    {"set", "vector"},
    {"list", "vector"},
    {"deque", "vector"},
    {"dynamic_array", "vector"},
    {"TypelessData", "dynamic_array"},
    {"tricky_vector", "vector"},
};
} // namespace

void RegisterOldFieldName(const char* ownerTypeName, const char* formerName, const char* currentName)
{
    // The key uses the current name, because a reader starts from the current field and asks what
    // it was called before. Repeated calls for one field collect several former names, and the set
    // drops duplicates.
    OldFieldNames()[NamePair(ownerTypeName, currentName)].insert(formerName);
}

void RegisterTypeNameAlias(const char* storedTypeName, const char* wantedTypeName)
{
    // The multimap would keep equal pairs, so this test is what makes a repeated registration
    // harmless.
    if (!IsTypeNameAlias(storedTypeName, wantedTypeName))
        TypeNameAliases().emplace(storedTypeName, wantedTypeName);
}

void RegisterTypeConverter(const char* storedTypeName, const char* wantedTypeName, ConversionFunction converter)
{
    Converters()[NamePair(storedTypeName, wantedTypeName)] = converter;
}

// Assigns the built-in pairs unconditionally, so a custom converter for one of them must be
// registered after this call or it is replaced.
void RegisterTypeConverters()
{
    for (const auto& alias : kTypeNameAliases)
        RegisterTypeNameAlias(alias[0], alias[1]);

    // No pair added here joins a floating-point type with an integer type; such a lookup gives
    // null unless another caller registers one.
    RegisterTypeConverter("float", "double", &ConvertFloat<float, double>);
    RegisterTypeConverter("double", "float", &ConvertFloat<double, float>);
    // Every pair of the integer names, equal names included (those match directly and are never
    // looked up).
    for (const IntegerType& stored : kIntegerTypes)
        for (const IntegerType& wanted : kIntegerTypes)
            RegisterTypeConverter(stored.name, wanted.name, IntegerConverter(stored.id, wanted.id));
}

// The result points into the registry itself, so the caller does not own it.
const std::set<std::string, std::less<>>* GetOldFieldNames(std::string_view ownerTypeName, std::string_view currentName)
{
    const OldFieldNameMap& map = OldFieldNames();
    if (map.empty())
        return nullptr;
    auto it = map.find(NamePairView(ownerTypeName, currentName));
    return it != map.end() ? &it->second : nullptr;
}

bool IsTypeNameAlias(std::string_view storedTypeName, std::string_view wantedTypeName)
{
    auto range = TypeNameAliases().equal_range(storedTypeName);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == wantedTypeName)
            return true;
    return false;
}

ConversionFunction FindTypeConverter(std::string_view storedTypeName, std::string_view wantedTypeName)
{
    const ConverterMap& map = Converters();
    auto it = map.find(NamePairView(storedTypeName, wantedTypeName));
    return it != map.end() ? it->second : nullptr;
}
