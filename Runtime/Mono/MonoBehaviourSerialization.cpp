/*
 * Moves the fields of script objects between managed memory and the engine's transfer functions;
 * reading, writing, type trees and reference remapping share one walk. TransferScriptFields sets
 * up a context and starts TransferScriptClass, which handles base classes first and then the
 * class's own fields. Each selected field is classified into a form, and the form picks the helper
 * that copies it. Nested classes get a context of their own, one level deeper. The choice and
 * order of fields define the stored layout, so all transfers have to reach the same decisions for
 * the same class.
 */
#include "Runtime/Mono/MonoBehaviourSerialization.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/MonoBehaviourSerialization_Array.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Field attribute bits that keep a field out of serialization.
enum
{
    kFieldStatic = 0x10,
    kFieldInitOnly = 0x20,
    kFieldNotSerialized = 0x80,
    // A value of the access bits, not a flag of its own: public is 6, which contains bit 4 as
    // well, so the access has to be compared as a whole.
    kFieldAccessProtected = 4,
    kClassSerializable = 0x2000,
};

// The deepest nesting level whose class fields are still walked.
constexpr int kMaxNestingDepth = 8;

MonoClass* Common(const ScriptTransferContext& context, CommonClass slot)
{
    return context.commonClasses != nullptr ? context.commonClasses->GetCommonClass(slot) : nullptr;
}

// Takes over the attribute info and frees it, so callers must not use it again. Null info, which
// the runtime gives for no attributes, and an attribute class that wasn't found both mean no.
bool HasCustomAttribute(MonoCustomAttrInfo* attributes, MonoClass* attributeClass)
{
    if (attributes == nullptr)
        return false;
    bool has = attributeClass != nullptr && MonoEntryPoints.mono_custom_attrs_has_attr(attributes, attributeClass);
    MonoEntryPoints.mono_custom_attrs_free(attributes);
    return has;
}

// Steps 3 and 4 of the field selection: static, init-only and non-serialized fields never take
// part; restricted access needs SerializeField unless the class serializes private variables.
bool IsFieldSelected(const ScriptTransferContext& context, MonoClassField* field)
{
    uint32_t flags = MonoEntryPoints.mono_field_get_flags(field);
    if (flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized))
        return false;
    // Private is 1 and caught by the first test; protected is 4 and needs the second; public is 6,
    // passes neither and is taken without a look at its attributes.
    bool restricted = (flags & 1) != 0 || (flags & 0xF) == kFieldAccessProtected;
    if (!restricted || context.allowPrivate)
        return true;
    return HasCustomAttribute(MonoEntryPoints.mono_custom_attrs_from_field(context.klass, field),
                              Common(context, kCommonClass_SerializeField));
}

// The managed math structs the walker copies as native records, with the field names and byte
// offsets they must have.
struct ValueLayout
{
    ScriptFieldForm form;
    CommonClass slot;
    int valueSize;
    // In memory order, since a field's index times the field size is its expected offset. Unused
    // entries are null and end the loops; the matrix fills all 16, so the loops check the bound
    // too.
    const char* fields[16];
    // The serialized child names of the same floats, in the same order (none for the forms whose
    // children are not floats).
    const char* children[16];
};

const ValueLayout kValueLayouts[] = {
    {ScriptFieldForm::kVector3, kCommonClass_Vector3, 12, {"x", "y", "z"}, {"x", "y", "z"}},
    {ScriptFieldForm::kVector2, kCommonClass_Vector2, 8, {"x", "y"}, {"x", "y"}},
    {ScriptFieldForm::kVector4, kCommonClass_Vector4, 16, {"x", "y", "z", "w"}, {"x", "y", "z", "w"}},
    {ScriptFieldForm::kRect, kCommonClass_Rect, 16, {"m_XMin", "m_YMin", "m_Width", "m_Height"},
     {"x", "y", "width", "height"}},
    {ScriptFieldForm::kQuaternion, kCommonClass_Quaternion, 16, {"x", "y", "z", "w"}, {"x", "y", "z", "w"}},
    // Column-major, as the native matrix keeps it; the children are named by row and column.
    {ScriptFieldForm::kMatrix4x4, kCommonClass_Matrix4x4, 64,
     {"m00", "m10", "m20", "m30", "m01", "m11", "m21", "m31", "m02", "m12", "m22", "m32", "m03", "m13", "m23", "m33"},
     {"e00", "e10", "e20", "e30", "e01", "e11", "e21", "e31", "e02", "e12", "e22", "e32", "e03", "e13", "e23", "e33"}},
    {ScriptFieldForm::kColor, kCommonClass_Color, 16, {"r", "g", "b", "a"}, {"r", "g", "b", "a"}},
    {ScriptFieldForm::kColor32, kCommonClass_Color32, 4, {"r", "g", "b", "a"}, {}},
    {ScriptFieldForm::kLayerMask, kCommonClass_LayerMask, 4, {"m_Mask"}, {}},
};

// Compares the runtime's real layout with the table, because such values are copied as raw bytes.
// A Vector3 has a field size of 12 / 3 = 4. With a header of 16 bytes, z must report offset 24, as
// 24 - 16 = 2 * 4.
bool CheckValueLayout(const ValueLayout& layout, MonoClass* klass)
{
    int32_t valueSize = MonoEntryPoints.mono_class_array_element_size(klass);
    if (valueSize != layout.valueSize)
        return false;
    // A boxed value starts after the object header: the instance size less the value size.
    int32_t header = MonoEntryPoints.mono_class_instance_size(klass) - valueSize;
    int fieldCount = 0;
    while (fieldCount < 16 && layout.fields[fieldCount] != nullptr)
        fieldCount++;
    int fieldSize = layout.valueSize / fieldCount;
    for (int i = 0; i < fieldCount; i++)
    {
        MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, layout.fields[i]);
        if (field == nullptr || int32_t(MonoEntryPoints.mono_field_get_offset(field)) - header != i * fieldSize)
            return false;
    }
    return true;
}
} // namespace

// --- Shared helpers ------------------------------------------------------------------------------

bool ManagedValueLayoutMatches(ScriptFieldForm form, MonoClass* klass)
{
    // The answer is kept per class, failures included, so a mismatch is logged once and not for
    // each object. The key leaves out the form, so a class must be asked about with the form of
    // its own table row. The lock lets several threads share the table.
    static std::mutex mutex;
    static std::unordered_map<MonoClass*, bool> checked;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = checked.find(klass);
    if (found != checked.end())
        return found->second;
    bool matches = false;
    for (const ValueLayout& layout : kValueLayouts)
    {
        if (layout.form == form)
            matches = CheckValueLayout(layout, klass);
    }
    if (!matches)
        ErrorStringMsg("The managed %s has another layout than the engine expects; its fields are not serialized",
                       ManagedClassName(klass).c_str());
    checked.emplace(klass, matches);
    return matches;
}

MonoObject* GetManagedReferenceField(MonoObject* object, MonoClassField* field)
{
    MonoObject* value = nullptr;
    if (object != nullptr)
        MonoEntryPoints.mono_field_get_value(object, field, &value);
    return value;
}

// References go to the runtime as the object itself, not as the address of a variable the way
// value fields do.
void SetManagedReferenceField(MonoObject* object, MonoClassField* field, MonoObject* value)
{
    if (object != nullptr)
        MonoEntryPoints.mono_field_set_value(object, field, value);
}

// A stored ID whose object has the wrong class gives null, because managed code relies on the
// declared type of a field. A null declared class turns the check off.
MonoObject* ScriptReferenceWrapper(InstanceID id, MonoClass* declaredClass, bool threaded)
{
    MonoObject* wrapper = ScriptingObjectFromInstanceID(id, threaded);
    if (wrapper == nullptr || declaredClass == nullptr)
        return wrapper;
    // A field never holds an object of another class than it declares (the stored reference may
    // name an object of any class).
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(wrapper);
    if (klass == declaredClass || MonoEntryPoints.mono_class_is_subclass_of(klass, declaredClass, false))
        return wrapper;
    return nullptr;
}

InstanceID ScriptReferenceInstanceID(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

MonoObject* NewConstructedInstance(MonoClass* klass)
{
    MonoObject* instance = NewManagedObject(klass);
    RunDefaultConstructorLogged(instance);
    return instance;
}

// Decides how a value is stored, for single fields and, with element set, for the elements of an
// array. The rules for elements are narrower; an array of arrays, for instance, is left out. Type
// codes that aren't listed, such as 16-bit and 64-bit integers, aren't serialized.
ScriptFieldForm ClassifyScriptValue(const ScriptTransferContext& context, MonoClass* klass, int typeCode,
                                    const char* fieldName, bool element)
{
    switch (typeCode)
    {
    case kMonoTypeBoolean:
        return ScriptFieldForm::kBool;
    case kMonoTypeU1:
        return ScriptFieldForm::kByte;
    case kMonoTypeI4:
        return ScriptFieldForm::kInt;
    case kMonoTypeR4:
        return ScriptFieldForm::kFloat;
    case kMonoTypeR8:
        // Arrays of doubles are not serialized.
        return element ? ScriptFieldForm::kNotSerialized : ScriptFieldForm::kDouble;
    case kMonoTypeString:
        return ScriptFieldForm::kString;
    case kMonoTypeValueType:
    {
        // Known structs are tried before enums, and other structs end up as not serialized. A
        // known struct with a mismatched layout is skipped as well, since a raw copy would mix up
        // its fields.
        for (const ValueLayout& layout : kValueLayouts)
        {
            if (klass == Common(context, layout.slot))
                return ManagedValueLayoutMatches(layout.form, klass) ? layout.form : ScriptFieldForm::kNotSerialized;
        }
        if (!MonoEntryPoints.mono_class_is_enum(klass))
            return ScriptFieldForm::kNotSerialized;
        MonoType* underlying = MonoEntryPoints.mono_class_enum_basetype(klass);
        // Zero matches neither code below, so an enum without a base type ends in the error, like
        // one over short or long.
        int underlyingCode = underlying != nullptr ? MonoEntryPoints.mono_type_get_type(underlying) : 0;
        if (underlyingCode == kMonoTypeU1)
            return ScriptFieldForm::kByte;
        if (underlyingCode == kMonoTypeI4)
            return ScriptFieldForm::kInt;
        ErrorStringMsg("Unsupported enum type: %s", fieldName);
        return ScriptFieldForm::kNotSerialized;
    }
    case kMonoTypeClass:
        // Comes before the other class checks so that engine objects are stored as references and
        // not by their contents.
        if (GetEngineClassIDOfManagedClass(klass) != -1)
            return ScriptFieldForm::kReference;
        // Curves are single fields only; arrays of them are not serialized.
        if (klass == Common(context, kCommonClass_AnimationCurve))
            return element ? ScriptFieldForm::kNotSerialized : ScriptFieldForm::kAnimationCurve;
        if (element)
            return context.depth < kMaxNestingDepth ? ScriptFieldForm::kNested : ScriptFieldForm::kNotSerialized;
        // Null nested fields get a new instance, so a class with a field of its own type would be
        // built inside itself over and over. Longer cycles, such as A holding B and B holding A,
        // are stopped by the depth limit.
        if (klass == context.klass)
            return ScriptFieldForm::kNotSerialized;
        // The script itself has depth 0. A nested class field at depth 7 is still walked, with its
        // contents at depth 8. One found there ends the walk of its class, so the fields after it
        // are dropped too, while array elements at that depth are merely left out.
        return context.depth < kMaxNestingDepth ? ScriptFieldForm::kNested : ScriptFieldForm::kEndOfClass;
    case kMonoTypeGenericInst:
    case kMonoTypeSzArray:
        return element ? ScriptFieldForm::kNotSerialized : ScriptFieldForm::kArray;
    default:
        return ScriptFieldForm::kNotSerialized;
    }
}

bool ClassHasSerializePrivateVariables(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (klass == nullptr || manager == nullptr)
        return false;
    return HasCustomAttribute(MonoEntryPoints.mono_custom_attrs_from_class(klass),
                              manager->GetCommonClass(kCommonClass_SerializePrivateVariables));
}

// Decides whether a class is stored by its contents and prepares the context for walking it. The
// class must be marked serializable and come from an assembly the manager knows, other than the
// core library. A class refused by these tests leaves nested untouched.
bool IsSerializableNestedClass(MonoClass* klass, MonoClassField* field, MonoObject* object, int depth,
                               const ScriptTransferContext& outer, ScriptTransferContext& nested)
{
    if (klass == nullptr || outer.commonClasses == nullptr)
        return false;
    if ((MonoEntryPoints.mono_class_get_flags(klass) & kClassSerializable) == 0)
        return false;
    MonoImage* image = MonoEntryPoints.mono_class_get_image(klass);
    if (image == MonoEntryPoints.mono_get_corlib() || outer.commonClasses->GetAssemblyIndex(image) == -1)
        return false;

    MonoObject* instance = nullptr;
    if (object != nullptr && field != nullptr)
    {
        // A null field is filled with a constructed object that stays in the script, even when the
        // transfer only writes, so that there's an instance to walk.
        instance = GetManagedReferenceField(object, field);
        if (instance == nullptr)
        {
            instance = NewConstructedInstance(klass);
            SetManagedReferenceField(object, field, instance);
        }
    }
    else
        // Element layouts: an instance only to walk, its constructor not run.
        instance = NewManagedObject(klass);

    nested.object = instance;
    nested.klass = klass;
    nested.allowPrivate = ClassHasSerializePrivateVariables(klass);
    nested.commonClasses = outer.commonClasses;
    nested.depth = depth + 1;
    return instance != nullptr;
}

// Turns a serialized child name into its byte offset in the managed struct. For a Rect, "width"
// has index 2 and gives 8; for a matrix, "e01" has index 4 and gives 16. Forms without float
// children, unknown names and mismatched layouts give -1.
int ScriptValueMemberOffset(MonoClass* valueClass, const char* childName)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr || valueClass == nullptr || childName == nullptr)
        return -1;
    for (const ValueLayout& layout : kValueLayouts)
    {
        if (valueClass != manager->GetCommonClass(layout.slot) || !ManagedValueLayoutMatches(layout.form, valueClass))
            continue;
        for (int i = 0; i < 16 && layout.children[i] != nullptr; i++)
        {
            if (strcmp(layout.children[i], childName) == 0)
                return i * int(sizeof(float));
        }
    }
    return -1;
}

void GetScriptReferenceTypeName(char* buffer, size_t bufferSize, MonoClass* klass)
{
    if (buffer == nullptr || bufferSize == 0)
        return;
    const char* name = klass != nullptr ? MonoEntryPoints.mono_class_get_name(klass) : "";
    snprintf(buffer, bufferSize, "PPtr<$%s>", name);
}

// --- Single fields -------------------------------------------------------------------------------

namespace
{
// A value copied between the managed field and a native record of the same layout.
template<class Value, class TransferFunction>
void TransferValueField(MonoObject* object, MonoClassField* field, const char* name, const char* typeName,
                        int32_t metaFlags, bool align, TransferFunction& transfer)
{
    // Remapping only changes references, and plain values hold none.
    if constexpr (kIsRemap<TransferFunction>)
        return;
    else
    {
        char* address = ManagedFieldAddress(object, field);
        // Loaded with the current value even for a read, so a reader that doesn't find the field
        // leaves it as it was. Without an address the value stays zero, yet the transfer still
        // sees the name and type, which is enough for a layout.
        Value value{};
        if (address != nullptr)
            memcpy(&value, address, sizeof(Value));
        transfer.TransferWithTypeString(value, name, typeName, metaFlags);
        // One-byte values are padded so that the next field starts at an aligned position in the
        // stream.
        if (align)
            transfer.Align();
        if (transfer.IsReading() && address != nullptr)
            memcpy(address, &value, sizeof(Value));
    }
}

template<class TransferFunction>
void TransferStringField(MonoObject* object, MonoClassField* field, const char* name, TransferFunction& transfer)
{
    if constexpr (kIsRemap<TransferFunction>)
        return;
    else
    {
        ScriptString value;
        // The checked reader keeps the current text when the field is not stored.
        if (!transfer.IsReading() || kIsCheckedRead<TransferFunction>)
            value.text = ManagedStringToUtf8(reinterpret_cast<MonoString*>(GetManagedReferenceField(object, field)));
        transfer.TransferWithTypeString(value, name, "string", kScriptFieldFlags);
        if (transfer.IsReading() && object != nullptr)
        {
            // Managed strings can't be changed in place, so each read stores a new one, built from
            // the length and not up to a terminator.
            MonoString* text = NewManagedStringN(value.text.data(), value.text.size());
            SetManagedReferenceField(object, field, reinterpret_cast<MonoObject*>(text));
        }
    }
}

template<class TransferFunction>
void TransferReferenceField(MonoObject* object, MonoClassField* field, MonoClass* declaredClass, const char* name,
                            TransferFunction& transfer)
{
    // The reference below points into this buffer, so the transfer must be finished with the name
    // before the function returns.
    char typeName[256];
    GetScriptReferenceTypeName(typeName, sizeof(typeName), declaredClass);
    ScriptPPtr reference;
    reference.typeName = typeName;
    reference.id = ScriptReferenceInstanceID(GetManagedReferenceField(object, field));
    transfer.TransferWithTypeString(reference, name, typeName, kScriptFieldFlags);
    // Only transfers that put a new ID into the reference store a wrapper; others leave the
    // managed field alone. Remapping needs this path as well, which is why the function has no
    // early return for it.
    if (transfer.IsWritingPPtr() && object != nullptr)
        SetManagedReferenceField(object, field,
                                 ScriptReferenceWrapper(reference.id, declaredClass, IsThreadedTransfer(transfer)));
}

// The native curve that a managed AnimationCurve keeps in its first field (a native pointer);
// null when the field is not one or the curve was already freed.
AnimationCurveFloat* NativeCurveOf(MonoObject* curve)
{
    if (curve == nullptr)
        return nullptr;
    void* iterator = nullptr;
    MonoClassField* first = MonoEntryPoints.mono_class_get_fields(MonoEntryPoints.mono_object_get_class(curve), &iterator);
    if (first == nullptr)
        return nullptr;
    // Checked because the read below fills a pointer-sized local; a first field of another type
    // could be larger or hold no address at all.
    int typeCode = MonoEntryPoints.mono_type_get_type(MonoEntryPoints.mono_field_get_type(first));
    if (typeCode != kMonoTypeI && typeCode != kMonoTypePtr)
        return nullptr;
    void* native = nullptr;
    MonoEntryPoints.mono_field_get_value(curve, first, &native);
    return static_cast<AnimationCurveFloat*>(native);
}

// A curve field moves the keys and wrap codes of the native curve its managed object holds; a null
// field first gets a new constructed curve, in every transfer that has an object.
template<class TransferFunction>
void TransferCurveField(MonoObject* object, MonoClassField* field, MonoClass* curveClass, const char* name,
                        TransferFunction& transfer)
{
    MonoObject* curve = GetManagedReferenceField(object, field);
    if (curve == nullptr && object != nullptr)
    {
        curve = NewConstructedInstance(curveClass);
        SetManagedReferenceField(object, field, curve);
    }
    if constexpr (!kIsRemap<TransferFunction>)
    {
        // Without a native curve (element layouts, a freed curve) the stream still gets the layout.
        AnimationCurveFloat scratch;
        AnimationCurveFloat* native = NativeCurveOf(curve);
        transfer.TransferWithTypeString(native != nullptr ? *native : scratch, name, "AnimationCurve",
                                        kScriptFieldFlags);
    }
}

template<class TransferFunction>
void TransferNestedField(const ScriptTransferContext& nested, const char* name, TransferFunction& transfer)
{
    ScriptNestedObject node{nested};
    transfer.TransferWithTypeString(node, name, MonoEntryPoints.mono_class_get_name(nested.klass), kScriptFieldFlags);
}

// Returns false when the walk of the class ends at this field.
template<class TransferFunction>
bool TransferField(const ScriptTransferContext& context, MonoClassField* field, TransferFunction& transfer)
{
    MonoType* type = MonoEntryPoints.mono_field_get_type(field);
    int typeCode = MonoEntryPoints.mono_type_get_type(type);
    MonoClass* fieldClass = MonoEntryPoints.mono_class_from_mono_type(type);
    const char* name = MonoEntryPoints.mono_field_get_name(field);
    MonoObject* object = context.object;

    switch (ClassifyScriptValue(context, fieldClass, typeCode, name, false))
    {
    case ScriptFieldForm::kNotSerialized:
        break;
    case ScriptFieldForm::kEndOfClass:
        // Ends only the class being walked: its derived classes and the object that contains it go
        // on with their own fields.
        return false;
    case ScriptFieldForm::kInt:
        TransferValueField<ScriptInt>(object, field, name, "int", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kFloat:
        TransferValueField<float>(object, field, name, "float", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kDouble:
        TransferValueField<double>(object, field, name, "double", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kBool:
        TransferValueField<uint8_t>(object, field, name, "UInt8", kScriptBoolFieldFlags, true, transfer);
        break;
    case ScriptFieldForm::kByte:
        // Plain bytes carry the flags of bools; enums over byte do not.
        TransferValueField<uint8_t>(object, field, name, "UInt8",
                                    typeCode == kMonoTypeU1 ? kScriptBoolFieldFlags : kScriptFieldFlags, true, transfer);
        break;
    case ScriptFieldForm::kString:
        TransferStringField(object, field, name, transfer);
        break;
    case ScriptFieldForm::kVector2:
        TransferValueField<Vector2f>(object, field, name, "Vector2f", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kVector3:
        TransferValueField<Vector3f>(object, field, name, "Vector3f", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kVector4:
        TransferValueField<Vector4f>(object, field, name, "Vector4f", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kRect:
        TransferValueField<ScriptRect>(object, field, name, "Rectf", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kQuaternion:
        TransferValueField<Quaternionf>(object, field, name, "Quaternionf", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kMatrix4x4:
        TransferValueField<Matrix4x4f>(object, field, name, "Matrix4x4f", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kColor:
        TransferValueField<ColorRGBA>(object, field, name, "ColorRGBA", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kColor32:
        TransferValueField<ScriptColor32>(object, field, name, "ColorRGBA", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kLayerMask:
        TransferValueField<BitField>(object, field, name, "BitField", kScriptFieldFlags, false, transfer);
        break;
    case ScriptFieldForm::kReference:
        TransferReferenceField(object, field, fieldClass, name, transfer);
        break;
    case ScriptFieldForm::kAnimationCurve:
        TransferCurveField(object, field, fieldClass, name, transfer);
        break;
    case ScriptFieldForm::kNested:
    {
        ScriptTransferContext nested;
        if (IsSerializableNestedClass(fieldClass, field, object, context.depth, context, nested))
            TransferNestedField(nested, name, transfer);
        break;
    }
    case ScriptFieldForm::kArray:
        // Arrays and generic instances arrive under the same form, so the type and its code go
        // along to tell them apart.
        TransferScriptArray(object, context.klass, field, name, context, transfer, type, typeCode, kScriptFieldFlags);
        break;
    }
    return true;
}
} // namespace

// --- Walkers -------------------------------------------------------------------------------------

template<class TransferFunction>
void TransferScriptClass(const ScriptTransferContext& context, TransferFunction& transfer)
{
    if (context.klass == nullptr)
        return;
    MonoClass* parent = MonoEntryPoints.mono_class_get_parent(context.klass);
    // For a class C derived from B, itself derived from A, the stream holds the fields of A, then
    // B, then C. Stopping at the engine's two script base classes keeps their own fields out.
    if (parent != nullptr && parent != Common(context, kCommonClass_MonoBehaviour) &&
        parent != Common(context, kCommonClass_ScriptableObject))
    {
        ScriptTransferContext base = context;
        base.klass = parent;
        // Each class decides for itself about private fields, so the flag isn't taken over from
        // the derived class. Object and depth stay, as it's still the same instance.
        base.allowPrivate = ClassHasSerializePrivateVariables(parent);
        TransferScriptClass(base, transfer);
    }

    void* iterator = nullptr;
    // The runtime lists only the fields declared by this class, which is why base classes need the
    // separate call above.
    while (MonoClassField* field = MonoEntryPoints.mono_class_get_fields(context.klass, &iterator))
    {
        if (!IsFieldSelected(context, field))
            continue;
        if (!TransferField(context, field, transfer))
            break;
    }

    if constexpr (!kIsTypeTree<TransferFunction> && !std::is_same_v<TransferFunction, DirectBinaryWrite>)
    {
        // A GUI style applies its read settings to its native style.
        bool readBack = transfer.IsReading() || (kIsRemap<TransferFunction> && transfer.IsWritingPPtr());
        // Comes after the field loop, so the style's settings are in place when Apply runs.
        // Remapping counts too when it writes references back. For a class derived from the style,
        // the test succeeds during the walk of its base part.
        if (readBack && context.object != nullptr && context.klass == Common(context, kCommonClass_GUIStyle))
            CallMonoMethodOnInstance(context.object, "Apply", nullptr, 0);
    }
}

template<class TransferFunction>
void TransferScriptFields(MonoObject* instance, MonoClass* scriptClass, TransferFunction& transfer)
{
    MonoManager* manager = GetMonoManagerPtr();
    // Without an instance, a script class or a loaded runtime, nothing is transferred at all, not
    // even an empty layout.
    if (instance == nullptr || scriptClass == nullptr || manager == nullptr || !IsMonoLoaded())
        return;
    ScriptTransferContext context;
    context.object = instance;
    context.klass = scriptClass;
    context.allowPrivate = ClassHasSerializePrivateVariables(scriptClass);
    context.commonClasses = manager;
    context.depth = 0;
    if constexpr (kIsCheckedRead<TransferFunction>)
        // Former field names are registered under the script class's name.
        transfer.OverrideOwnerTypeName(MonoEntryPoints.mono_class_get_name(scriptClass));
    TransferScriptClass(context, transfer);
}

// The templates are defined here and not in a header, so each transfer type used elsewhere must be
// listed below; one left out shows up as a link error.
#define INSTANTIATE_SCRIPT_TRANSFER(TransferFunction)                                                 \
    template void TransferScriptFields(MonoObject*, MonoClass*, TransferFunction&);                \
    template void TransferScriptClass(const ScriptTransferContext&, TransferFunction&);

INSTANTIATE_SCRIPT_TRANSFER(TypeTreeGenerator)
INSTANTIATE_SCRIPT_TRANSFER(DirectBinaryWrite)
INSTANTIATE_SCRIPT_TRANSFER(StreamedBinaryRead<false>)
INSTANTIATE_SCRIPT_TRANSFER(StreamedBinaryRead<true>)
INSTANTIATE_SCRIPT_TRANSFER(SafeBinaryRead)
INSTANTIATE_SCRIPT_TRANSFER(ReferenceRemapTransfer)
#undef INSTANTIATE_SCRIPT_TRANSFER
