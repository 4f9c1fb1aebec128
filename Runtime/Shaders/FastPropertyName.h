#pragma once
// Interned shader property names. Every property value (material, global, built-in device
// parameter, program parameter) is keyed by one of these so that lookups compare integers.
//
// The two top bits of the index tell the kind of name:
//   00  ordinary name, numbered from 0 in the order names are first interned
//   01  built-in vector parameter  (0x40000000 | slot)
//   10  built-in matrix parameter  (0x80000000 | slot)
//   11  built-in texture           (0xC0000000 | slot)
//   -1  not initialised
// Indices of ordinary names depend on the interning order, so files always carry the text.

#include <cstdint>
#include <string>

struct FastPropertyName
{
    enum : uint32_t
    {
        kBuiltinTagMask = 0xC0000000u,
        kBuiltinVectorTag = 0x40000000u,
        kBuiltinMatrixTag = 0x80000000u,
        kBuiltinTexEnvTag = 0xC0000000u,
        kBuiltinIndexMask = 0x3FFFFFFFu,
    };

    int index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    // Sets the index for the text: the known index, the tagged built-in slot, or the next counter
    // value. Thread-safe (the loading thread interns names while reading materials).
    void Init(const char* name);
    // "<noninit>" for -1 and for indices never handed out; a built-in index reports the canonical
    // name of its slot (an alias reports the entry it resolves to). The text is owned by the table.
    const char* GetName() const;

    bool IsValid() const { return index != -1; }
    // Includes -1: callers test IsValid first.
    bool IsBuiltin() const { return uint32_t(index) >= kBuiltinVectorTag; }
    bool IsBuiltinVector() const { return index != -1 && (uint32_t(index) & kBuiltinTagMask) == kBuiltinVectorTag; }
    bool IsBuiltinMatrix() const { return index != -1 && (uint32_t(index) & kBuiltinTagMask) == kBuiltinMatrixTag; }
    bool IsBuiltinTexEnv() const { return index != -1 && (uint32_t(index) & kBuiltinTagMask) == kBuiltinTexEnvTag; }
    int BuiltinIndex() const { return int(uint32_t(index) & kBuiltinIndexMask); }

    friend bool operator==(FastPropertyName a, FastPropertyName b) { return a.index == b.index; }
    friend bool operator!=(FastPropertyName a, FastPropertyName b) { return a.index != b.index; }
    // Ordered containers order by the signed index.
    friend bool operator<(FastPropertyName a, FastPropertyName b) { return a.index < b.index; }

    // Stored as a structure "FastPropertyName" with one string field "name": the text, never the
    // index. Reading interns the text read.
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Number of ordinary names handed out so far.
int GetFastPropertyNameCount();
// Frees the table and every name copy; the next Init starts a fresh table and counter.
void CleanupFastPropertyNames();

template<class TransferFunction>
void FastPropertyName::Transfer(TransferFunction& transfer)
{
    // Only the writer needs the text (finding it walks the table).
    std::string name;
    if (transfer.IsWriting())
        name = GetName();
    transfer.Transfer(name, "name");
    if (transfer.IsReading())
        Init(name.c_str());
}
