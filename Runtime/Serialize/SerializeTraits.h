/*
 * Tells a transfer visitor at compile time how to walk each supported type. The visitor looks up
 * the traits of a value's type, and the static Transfer there either hands the value back as a
 * basic value or an array, or calls the visitor again for the members, so nested types unfold by
 * recursion. The constants let a visitor choose a shortcut, such as a block copy, before touching
 * any data. Member order, names and versions written here form the stored layout, so changing them
 * changes what existing data is matched against.
 */
#pragma once
// How each type is transferred. Every visitor's Transfer(data, name, flags) asks
// SerializeTraits<T> for the type name and runs SerializeTraits<T>::Transfer(data, visitor), so a
// type's layout is written once for all visitors:
// - basic values call visitor.TransferBasicData(value);
// - containers call visitor.TransferSTLStyleArray / TransferSTLStyleMap;
// - records and classes list their members with visitor.Transfer(member, "name").
// A class makes itself transferable with a member `template<class T> void Transfer(T&)` and a static
// `GetTypeString()`.

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Utilities/dynamic_array.h"

// Classes and records with their own Transfer member.
template<class T>
struct SerializeTraits
{
    // The pointer only selects the type; no version in these traits reads through it. A class
    // without a static name of its own fails to compile when it is used here.
    static const char* GetTypeString(const T*) { return T::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    // Arrays of this type may be read and written as one block of bytes.
    static constexpr bool kIsBulkCopyable = false;
    // Assumed true because a class's members are not known here. Containers and pairs derive their
    // value from this, so one class element is enough to make the whole container count as
    // possibly holding a PPtr.
    static constexpr bool kMightContainPPtr = true;
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

template<class T>
struct SerializeTraitsBasic
{
    static constexpr bool kIsBasicType = true;
    static constexpr bool kIsBulkCopyable = true;
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer) { transfer.TransferBasicData(data); }
};

#define KORVU_BASIC_SERIALIZE_TRAITS(Type, Name)                        \
    template<>                                                          \
    struct SerializeTraits<Type> : SerializeTraitsBasic<Type>           \
    {                                                                   \
        static const char* GetTypeString(const Type*) { return Name; } \
    };

// char, int8_t and uint8_t are three distinct types in C++, so each needs its own line. A
// fundamental type without a line falls to the general template and does not compile, as it has no
// Transfer or GetTypeString member.
KORVU_BASIC_SERIALIZE_TRAITS(bool, "bool")
KORVU_BASIC_SERIALIZE_TRAITS(char, "char")
KORVU_BASIC_SERIALIZE_TRAITS(int8_t, "SInt8")
KORVU_BASIC_SERIALIZE_TRAITS(uint8_t, "UInt8")
KORVU_BASIC_SERIALIZE_TRAITS(int16_t, "SInt16")
KORVU_BASIC_SERIALIZE_TRAITS(uint16_t, "UInt16")
KORVU_BASIC_SERIALIZE_TRAITS(int32_t, "SInt32")
KORVU_BASIC_SERIALIZE_TRAITS(uint32_t, "UInt32")
KORVU_BASIC_SERIALIZE_TRAITS(uint64_t, "UInt64")
KORVU_BASIC_SERIALIZE_TRAITS(float, "float")
KORVU_BASIC_SERIALIZE_TRAITS(double, "double")
#undef KORVU_BASIC_SERIALIZE_TRAITS

// Records of plain floats: listed member by member; arrays of them are copied as blocks.
template<class T>
struct SerializeTraitsFloatRecord
{
    static constexpr bool kIsBasicType = false;
    // Holds only while a record's memory is exactly its floats in the order Transfer lists them,
    // with no padding. A record for which that is untrue must hide this constant with its own, as
    // Matrix4x4f does.
    static constexpr bool kIsBulkCopyable = true;
    static constexpr bool kMightContainPPtr = false;
    // Byte-swapped data swaps each float of the record.
    static constexpr bool kSwapsAsFloats = true;
};

template<>
struct SerializeTraits<Vector2f> : SerializeTraitsFloatRecord<Vector2f>
{
    static const char* GetTypeString(const Vector2f*) { return "Vector2f"; }
    template<class TransferFunction>
    static void Transfer(Vector2f& v, TransferFunction& transfer)
    {
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
    }
};

template<>
struct SerializeTraits<Vector3f> : SerializeTraitsFloatRecord<Vector3f>
{
    static const char* GetTypeString(const Vector3f*) { return "Vector3f"; }
    template<class TransferFunction>
    static void Transfer(Vector3f& v, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferUsingFlowMappingStyle);
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
    }
};

template<>
struct SerializeTraits<Vector4f> : SerializeTraitsFloatRecord<Vector4f>
{
    static const char* GetTypeString(const Vector4f*) { return "Vector4f"; }
    template<class TransferFunction>
    static void Transfer(Vector4f& v, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferUsingFlowMappingStyle);
        transfer.Transfer(v.x, "x");
        transfer.Transfer(v.y, "y");
        transfer.Transfer(v.z, "z");
        transfer.Transfer(v.w, "w");
    }
};

template<>
struct SerializeTraits<Quaternionf> : SerializeTraitsFloatRecord<Quaternionf>
{
    static const char* GetTypeString(const Quaternionf*) { return "Quaternionf"; }
    template<class TransferFunction>
    static void Transfer(Quaternionf& q, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferUsingFlowMappingStyle);
        transfer.Transfer(q.x, "x");
        transfer.Transfer(q.y, "y");
        transfer.Transfer(q.z, "z");
        transfer.Transfer(q.w, "w");
    }
};

template<>
struct SerializeTraits<ColorRGBA> : SerializeTraitsFloatRecord<ColorRGBA>
{
    static const char* GetTypeString(const ColorRGBA*) { return "ColorRGBA"; }
    template<class TransferFunction>
    static void Transfer(ColorRGBA& c, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferUsingFlowMappingStyle);
        transfer.Transfer(c.r, "r", kHiddenFieldFlag);
        transfer.Transfer(c.g, "g", kHiddenFieldFlag);
        transfer.Transfer(c.b, "b", kHiddenFieldFlag);
        transfer.Transfer(c.a, "a", kHiddenFieldFlag);
    }
};

// The 4-byte colour is stored as one "rgba" word (layout version 2); the visitors keep its
// bytes in the stored order (TransferColor32).
template<>
struct SerializeTraits<Color32>
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = true;
    static constexpr bool kMightContainPPtr = false;
    // Its four bytes keep the order the stream stores them in, also in byte-swapped data.
    static constexpr bool kSwapsAsFloats = false;
    // The same type name as the four-float ColorRGBA, so the name cannot tell the two stored forms
    // apart; the version and the single word do.
    static const char* GetTypeString(const Color32*) { return "ColorRGBA"; }
    template<class TransferFunction>
    static void Transfer(Color32& c, TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferUsingFlowMappingStyle);
        transfer.SetVersion(2);
        transfer.TransferColor32(c);
    }
};

template<>
struct SerializeTraits<Rectf> : SerializeTraitsFloatRecord<Rectf>
{
    static const char* GetTypeString(const Rectf*) { return "Rectf"; }
    template<class TransferFunction>
    static void Transfer(Rectf& r, TransferFunction& transfer)
    {
        transfer.Transfer(r.x, "x");
        transfer.Transfer(r.y, "y");
        transfer.Transfer(r.width, "width");
        transfer.Transfer(r.height, "height");
    }
};

// Stored row by row ("e00", "e01" ... "e33") although the matrix is column-major in memory.
template<>
struct SerializeTraits<Matrix4x4f> : SerializeTraitsFloatRecord<Matrix4x4f>
{
    // Hides the true inherited from the float-record base; code that asks the Matrix4x4f traits
    // finds this value first.
    static constexpr bool kIsBulkCopyable = false; // the stream order differs from memory
    static const char* GetTypeString(const Matrix4x4f*) { return "Matrix4x4f"; }
    template<class TransferFunction>
    static void Transfer(Matrix4x4f& m, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        // The name index runs by row and the data index by column. For row 1, column 2 the name is
        // kNames[6], "e12", and the value is m_Data[9]. Swapping the two loops would keep each
        // pair right but change the order in the stream.
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                transfer.Transfer(m.m_Data[column * 4 + row], kNames[row * 4 + column]);
    }
};

// A 32-bit mask stored as "m_Bits" (layout version 2); see TransferBitField of the visitors.
struct BitField
{
    uint32_t m_Bits = 0;
    // The name and Transfer members make BitField use the general traits, so despite being one
    // 32-bit word it is neither basic nor bulk copyable.
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.TransferBitField(*this);
    }
};

// --- Containers ---------------------------------------------------------------------------------

template<class Element>
struct SerializeTraitsContainer
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    // Follows the element through any nesting: a vector of vectors of float gives false, and a
    // vector of pairs with one class member gives true.
    static constexpr bool kMightContainPPtr = SerializeTraits<Element>::kMightContainPPtr;
};

template<>
struct SerializeTraits<std::string> : SerializeTraitsContainer<char>
{
    static const char* GetTypeString(const std::string*) { return "string"; }
    template<class TransferFunction>
    static void Transfer(std::string& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data);
        // Characters are one byte each, so a string can end at any offset; aligning after it puts
        // the next field back on the visitor's boundary. The vector traits below make no such
        // call.
        transfer.Align();
    }
};

template<class T>
struct SerializeTraits<std::vector<T>> : SerializeTraitsContainer<T>
{
    static const char* GetTypeString(const std::vector<T>*) { return "vector"; }
    template<class TransferFunction>
    static void Transfer(std::vector<T>& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
};

template<class T>
struct SerializeTraits<dynamic_array<T>> : SerializeTraitsContainer<T>
{
    // The same name as std::vector, and both go through TransferSTLStyleArray, so a field can
    // change between the two containers without its type name changing in the stored layout.
    static const char* GetTypeString(const dynamic_array<T>*) { return "vector"; }
    template<class TransferFunction>
    static void Transfer(dynamic_array<T>& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
};

template<class First, class Second>
struct SerializeTraits<std::pair<First, Second>>
{
    static const char* GetTypeString(const std::pair<First, Second>*) { return "pair"; }
    static constexpr bool kIsBasicType = false;
    // The members are transferred one by one, so padding between them stays out of the stream,
    // such as the 3 bytes after first in a pair of uint8_t and int32_t.
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr =
        SerializeTraits<First>::kMightContainPPtr || SerializeTraits<Second>::kMightContainPPtr;
    template<class TransferFunction>
    static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

// Stored as an array of its elements in order; read back into the set.
template<class T, class Compare>
struct SerializeTraits<std::set<T, Compare>> : SerializeTraitsContainer<T>
{
    static const char* GetTypeString(const std::set<T, Compare>*) { return "set"; }
    template<class TransferFunction>
    static void Transfer(std::set<T, Compare>& data, TransferFunction& transfer)
    {
        // Set elements are const in place, so a visitor cannot fill or change them there. They go
        // through a temporary vector instead, which costs a copy of the elements also when
        // writing.
        std::vector<T> elements(data.begin(), data.end());
        transfer.TransferSTLStyleArray(elements);
        // The set is rebuilt when the visitor may have changed the elements. Changed values can
        // sort differently and equal ones collapse, so 3, 1, 3 becomes 1, 3. The new set uses a
        // default-constructed Compare. For other visitors the set is left alone.
        if (transfer.IsReading() || transfer.IsWritingPPtr())
            data = std::set<T, Compare>(elements.begin(), elements.end());
    }
};

template<class Key, class Value, class Compare>
struct SerializeTraits<std::map<Key, Value, Compare>>
{
    static const char* GetTypeString(const std::map<Key, Value, Compare>*) { return "map"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr =
        SerializeTraits<Key>::kMightContainPPtr || SerializeTraits<Value>::kMightContainPPtr;
    template<class TransferFunction>
    static void Transfer(std::map<Key, Value, Compare>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data);
    }
};

template<class Key, class Value, class Compare>
struct SerializeTraits<std::multimap<Key, Value, Compare>>
{
    // Shares the name "map" with std::map, so the stored type name does not tell whether keys may
    // repeat; a std::map that such data is read into can keep only one entry per key.
    static const char* GetTypeString(const std::multimap<Key, Value, Compare>*) { return "map"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr =
        SerializeTraits<Key>::kMightContainPPtr || SerializeTraits<Value>::kMightContainPPtr;
    template<class TransferFunction>
    static void Transfer(std::multimap<Key, Value, Compare>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data);
    }
};

// The element type of a container as it is transferred (maps hold pairs with a mutable key).
template<class Container>
struct ContainerElement
{
    typedef typename Container::value_type type;
};
template<class Key, class Value, class Compare>
struct ContainerElement<std::map<Key, Value, Compare>>
{
    // The value_type of a map is a pair with a const key, which a visitor could not read into.
    // This pair can be filled first and then inserted.
    typedef std::pair<Key, Value> type;
};
template<class Key, class Value, class Compare>
struct ContainerElement<std::multimap<Key, Value, Compare>>
{
    typedef std::pair<Key, Value> type;
};

// Byte-swapping of basic values.
template<class T>
inline void SwapEndianBytes(T& value)
{
    // The size picks the branch at compile time, and a type of another size, such as a one-byte
    // char, is left unchanged. For example the 4-byte value 0x00000014 becomes 0x14000000.
    if constexpr (sizeof(T) == 2)
    {
        // The bits go through an integer by memcpy, which is valid for floats as well, so a
        // swapped pattern is not handled as a float value in between.
        uint16_t v;
        memcpy(&v, &value, 2);
        v = __builtin_bswap16(v);
        memcpy(&value, &v, 2);
    }
    else if constexpr (sizeof(T) == 4)
    {
        uint32_t v;
        memcpy(&v, &value, 4);
        v = __builtin_bswap32(v);
        memcpy(&value, &v, 4);
    }
    else if constexpr (sizeof(T) == 8)
    {
        uint64_t v;
        memcpy(&v, &value, 8);
        v = __builtin_bswap64(v);
        memcpy(&value, &v, 8);
    }
}
