/*
 * Declares records whose Transfer templates pass their fields to whatever transfer object they are
 * given, so one list of calls serves for writing, reading and generating a type tree. StoredRecord
 * is the root and reaches Inner and Reference through its own fields. The order of the calls is
 * the order of the stored bytes, so moving, adding or removing one changes the layout, and inputs
 * saved earlier no longer fit it.
 */
#pragma once
// The stored layout of the checked reader's fuzz target: the record its inputs hold (written by
// the seed writer, read by the target with this layout and with a changed one).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace SafeBinaryReadFuzz
{
struct Reference
{
    InstanceID id = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template<class T>
    void Transfer(T& transfer) { transfer.TransferPPtr(id); }
};

struct Inner
{
    std::string name;
    std::vector<Vector3f> points;
    uint8_t flag = 0;
    static const char* GetTypeString() { return "Inner"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(points, "m_Points");
        transfer.Transfer(flag, "m_Flag");
        // The one-byte flag would otherwise leave the next element of the array unaligned.
        transfer.Align();
    }
};

// The stored layout.
struct StoredRecord
{
    int32_t a = 0;
    uint16_t small = 0;
    uint64_t big = 0;
    float f = 0;
    std::string text;
    std::vector<std::string> strings;
    std::map<int32_t, std::string> map;
    std::vector<std::vector<int32_t>> nested;
    std::vector<Inner> inners;
    Vector3f position;
    Color32 color;
    BitField bits;
    Reference reference;
    std::vector<uint8_t> blob;
    int32_t tail = 0;

    // The root name "FuzzRecord" is also what the fuzz target's changed record returns, so both
    // describe the same stored type.
    static const char* GetTypeString() { return "FuzzRecord"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(a, "m_A");
        transfer.Transfer(small, "m_Small");
        // The first two fields take 4 + 2 = 6 bytes, so padding is needed before the 64-bit field.
        transfer.Align();
        transfer.Transfer(big, "m_Big");
        transfer.Transfer(f, "m_F");
        transfer.Transfer(text, "m_Text");
        transfer.Transfer(strings, "m_Strings");
        transfer.Transfer(map, "m_Map");
        transfer.Transfer(nested, "m_Nested");
        transfer.Transfer(inners, "m_Inners");
        transfer.Transfer(position, "m_Position");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(bits, "m_Bits");
        transfer.Transfer(reference, "m_Reference");
        transfer.TransferTypelessData(blob, "m_Blob");
        transfer.Transfer(tail, "m_Tail");
    }
};
} // namespace SafeBinaryReadFuzz
