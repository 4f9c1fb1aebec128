#pragma once
// Arrays and lists of script fields, and the value forms that single fields and array elements
// share. Internal to the script field walkers (MonoBehaviourSerialization.cpp and
// MonoBehaviourSerialization_Array.cpp).

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// Meta flags of script fields.
enum
{
    kScriptFieldFlags = 0x800,
    kScriptBoolFieldFlags = 0x900,
};

// How a field or an array element is serialized.
enum class ScriptFieldForm
{
    kNotSerialized,
    kEndOfClass, // a class field at the deepest nesting level: the class walk ends here
    kInt,
    kFloat,
    kDouble,
    kBool,
    kByte,       // byte and enums over byte
    kString,
    kVector2,
    kVector3,
    kVector4,
    kRect,
    kQuaternion,
    kMatrix4x4,
    kColor,
    kColor32,
    kLayerMask,
    kReference,  // an engine object
    kAnimationCurve,
    kNested,     // a candidate nested class (IsSerializableNestedClass decides)
    kArray,      // an array or list
};

// The form of a value of klass with runtime type code typeCode (an array element when element is
// true, which follows the element rules). Enums over other types than byte and int log
// "Unsupported enum type: %s" with fieldName.
ScriptFieldForm ClassifyScriptValue(const ScriptTransferContext& context, MonoClass* klass, int typeCode,
                                    const char* fieldName, bool element);

// The managed value struct of a math form has the native record's layout (checked once against
// the runtime); false, logged once, when it does not.
bool ManagedValueLayoutMatches(ScriptFieldForm form, MonoClass* klass);

// A managed object's field at the offset the runtime gives; null without an object.
inline char* ManagedFieldAddress(MonoObject* object, MonoClassField* field)
{
    return object != nullptr ? reinterpret_cast<char*>(object) + MonoEntryPoints.mono_field_get_offset(field) : nullptr;
}
// A reference field, read and written through the runtime (the collector sees the stores).
MonoObject* GetManagedReferenceField(MonoObject* object, MonoClassField* field);
void SetManagedReferenceField(MonoObject* object, MonoClassField* field, MonoObject* value);

// The wrapper of a read or remapped instance ID; null for 0, for a missing object and for an
// object whose wrapper is not of the declared class.
MonoObject* ScriptReferenceWrapper(InstanceID id, MonoClass* declaredClass, bool threaded);
InstanceID ScriptReferenceInstanceID(MonoObject* wrapper);
// A new instance of klass with its default constructor run (exceptions logged).
MonoObject* NewConstructedInstance(MonoClass* klass);

// The option that marks a read on the loading thread.
template<class TransferFunction>
bool IsThreadedTransfer(const TransferFunction& transfer)
{
    return (transfer.GetFlags() & kProducedForIntegration) != 0;
}

template<class TransferFunction>
constexpr bool kIsRemap = std::is_same_v<TransferFunction, ReferenceRemapTransfer>;
template<class TransferFunction>
constexpr bool kIsTypeTree = std::is_same_v<TransferFunction, TypeTreeGenerator>;
template<class TransferFunction>
constexpr bool kIsCheckedRead = std::is_same_v<TransferFunction, SafeBinaryRead>;

// --- Serialized value types of script fields --------------------------------------------------

// A 32-bit integer named "int" (script ints and enums over int).
struct ScriptInt
{
    int32_t value; // trivial, so that it moves as raw bytes
};
// A string whose "Array" carries meta flag 1; aligned after its characters.
struct ScriptString
{
    std::string text;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(text, kHiddenFieldFlag);
        transfer.Align();
    }
};
// Layout version 2 of the rectangle.
struct ScriptRect
{
    Rectf rect;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        SerializeTraits<Rectf>::Transfer(rect, transfer);
    }
};
// The four colour bytes as one word, byte-swapped as a word.
struct ScriptColor32
{
    uint32_t rgba = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kTransferUsingFlowMappingStyle);
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba", kHiddenFieldFlag);
    }
};
// A reference typed "PPtr<$Class>"; the type name is kept by the caller.
struct ScriptPPtr
{
    InstanceID id = 0;
    const char* typeName = nullptr;
};
// A nested object walked inline.
struct ScriptNestedObject
{
    ScriptTransferContext context;
    static const char* GetTypeString() { return "Generic Mono"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferScriptClass(context, transfer);
    }
};

template<>
struct SerializeTraits<ScriptInt> : SerializeTraitsBasic<ScriptInt>
{
    static const char* GetTypeString(const ScriptInt*) { return "int"; }
};
template<>
struct SerializeTraits<ScriptString> : SerializeTraitsContainer<char>
{
    static const char* GetTypeString(const ScriptString*) { return "string"; }
    template<class TransferFunction>
    static void Transfer(ScriptString& data, TransferFunction& transfer) { data.Transfer(transfer); }
};
template<>
struct SerializeTraits<ScriptRect> : SerializeTraitsFloatRecord<ScriptRect>
{
    static const char* GetTypeString(const ScriptRect*) { return "Rectf"; }
    template<class TransferFunction>
    static void Transfer(ScriptRect& data, TransferFunction& transfer) { data.Transfer(transfer); }
};
template<>
struct SerializeTraits<ScriptColor32>
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = true;
    static constexpr bool kMightContainPPtr = false;
    // Byte-swapped arrays swap each 4-byte unit: the one word.
    static constexpr bool kSwapsAsFloats = true;
    static const char* GetTypeString(const ScriptColor32*) { return "ColorRGBA"; }
    template<class TransferFunction>
    static void Transfer(ScriptColor32& data, TransferFunction& transfer) { data.Transfer(transfer); }
};
template<>
struct SerializeTraits<ScriptPPtr>
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr = true;
    static const char* GetTypeString(const ScriptPPtr* data) { return data->typeName; }
    template<class TransferFunction>
    static void Transfer(ScriptPPtr& data, TransferFunction& transfer) { transfer.TransferPPtr(data.id); }
};

// A container node of the given type name around an array transfer (the "vector" node).
template<class Container>
struct ScriptVectorNode
{
    Container& elements;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(elements);
    }
};

// Walks the array or list field (type code 0x15 or 0x1D) of object.
template<class TransferFunction>
void TransferScriptArray(MonoObject* object, MonoClass* klass, MonoClassField* field, const char* fieldName,
                         const ScriptTransferContext& context, TransferFunction& transfer, MonoType* fieldType,
                         int typeCode, int32_t metaFlags);
