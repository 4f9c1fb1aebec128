#include "Runtime/Mono/MonoBehaviourSerialization_Array.h"

#include <algorithm>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
// The managed storage of an array or list field: the array in the containing object's field, or
// the backing array and count of a list object.
class ManagedArrayBinding
{
public:
    MonoObject* owner = nullptr;
    MonoClassField* field = nullptr;
    MonoObject* list = nullptr;
    MonoClassField* itemsField = nullptr;
    MonoClassField* countField = nullptr;
    MonoClass* elementClass = nullptr;

    MonoArray* GetArray() const
    {
        if (list != nullptr)
            return reinterpret_cast<MonoArray*>(GetManagedReferenceField(list, itemsField));
        return reinterpret_cast<MonoArray*>(GetManagedReferenceField(owner, field));
    }

    // The list's count word (never more than its backing array holds), else the array's length.
    uintptr_t GetCount() const
    {
        MonoArray* array = GetArray();
        uintptr_t length = MonoArrayLength(array);
        if (list == nullptr)
            return length;
        int32_t count = 0;
        memcpy(&count, ManagedFieldAddress(list, countField), sizeof(count));
        return count < 0 ? 0 : std::min<uintptr_t>(uintptr_t(count), length);
    }

    // The array made to hold exactly count elements: kept when it does, else a new one stored
    // (for a list with its count word set). Null without an object to store into.
    MonoArray* MakeLength(uintptr_t count)
    {
        if ((list == nullptr && owner == nullptr) || elementClass == nullptr)
            return nullptr;
        MonoArray* array = GetArray();
        if (array == nullptr || MonoArrayLength(array) != count)
        {
            array = NewManagedArray(elementClass, count);
            if (array == nullptr)
                return nullptr;
            if (list != nullptr)
                SetManagedReferenceField(list, itemsField, reinterpret_cast<MonoObject*>(array));
            else
                SetManagedReferenceField(owner, field, reinterpret_cast<MonoObject*>(array));
        }
        if (list != nullptr)
        {
            int32_t count32 = int32_t(count);
            memcpy(ManagedFieldAddress(list, countField), &count32, sizeof(count32));
        }
        return array;
    }

    // A list found or created is stored back into the containing object's field.
    void StoreList() const
    {
        if (list != nullptr)
            SetManagedReferenceField(owner, field, list);
    }
};

// Resolves the element class and, for a list field, the list object (created when the field is
// null). False when the field is not a serializable array or list.
bool BindArrayField(MonoObject* object, MonoClassField* field, MonoType* fieldType, int typeCode,
                    ManagedArrayBinding& binding)
{
    binding.owner = object;
    binding.field = field;
    if (typeCode == kMonoTypeSzArray)
    {
        // The type of a one-dimensional array names its element class.
        binding.elementClass = MonoEntryPoints.mono_type_get_class(fieldType);
        return binding.elementClass != nullptr;
    }

    MonoClassField* items = GetGenericListItemsField(fieldType);
    if (items == nullptr)
        return false;
    MonoClass* listClass = MonoEntryPoints.mono_class_from_mono_type(fieldType);
    // The count is the field the runtime lists after the backing array; its offset comes from the
    // runtime too.
    void* iterator = nullptr;
    MonoClassField* count = nullptr;
    while (MonoClassField* candidate = MonoEntryPoints.mono_class_get_fields(listClass, &iterator))
    {
        if (candidate == items)
        {
            count = MonoEntryPoints.mono_class_get_fields(listClass, &iterator);
            break;
        }
    }
    MonoType* itemsType = MonoEntryPoints.mono_field_get_type(items);
    if (count == nullptr || MonoEntryPoints.mono_type_get_type(MonoEntryPoints.mono_field_get_type(count)) != kMonoTypeI4 ||
        MonoEntryPoints.mono_type_get_type(itemsType) != kMonoTypeSzArray)
        return false;
    binding.itemsField = items;
    binding.countField = count;
    binding.elementClass = MonoEntryPoints.mono_type_get_class(itemsType);
    if (binding.elementClass == nullptr)
        return false;

    if (object != nullptr)
    {
        binding.list = GetManagedReferenceField(object, field);
        if (binding.list == nullptr)
            binding.list = NewConstructedInstance(listClass);
    }
    else
        binding.list = NewManagedObject(listClass);
    return binding.list != nullptr || object == nullptr;
}

// The type tree of an array field: the named node, "Array" with "size", and one "data" element.
template<class Element>
void GenerateArrayTree(TypeTreeGenerator& transfer, const char* name, const char* nodeType, int32_t metaFlags,
                       Element& element, const char* elementType)
{
    transfer.BeginTransfer(name, nodeType, nullptr, metaFlags);
    int32_t size = 0;
    transfer.BeginArrayTransfer("Array", "Array", size, kNoTransferFlags);
    transfer.TransferWithTypeString(element, "data", elementType, kNoTransferFlags);
    transfer.EndArrayTransfer();
    transfer.EndVariableSizeTransfer();
}

// A vector whose new elements are copies of a prototype (so they carry its type name).
template<class T>
class PrototypeVector : public std::vector<T>
{
public:
    explicit PrototypeVector(const T& prototype) : m_Prototype(prototype) {}
    void resize(size_t count) { std::vector<T>::resize(count, m_Prototype); }

private:
    T m_Prototype;
};

// --- Values --------------------------------------------------------------------------------------

// Elements that are values: copied in bulk between the managed array and a native vector (the
// stride is the runtime's element size, checked against the native record's).
template<class Element, class TransferFunction>
void TransferValueArray(ManagedArrayBinding& binding, const char* name, int32_t metaFlags, bool align,
                        TransferFunction& transfer)
{
    if constexpr (kIsRemap<TransferFunction>)
        return;
    else if constexpr (kIsTypeTree<TransferFunction>)
    {
        Element element{};
        GenerateArrayTree(transfer, name, "vector", metaFlags, element, SerializeTraits<Element>::GetTypeString(&element));
        if (align)
            transfer.Align();
    }
    else
    {
        if (MonoEntryPoints.mono_class_array_element_size(binding.elementClass) != int32_t(sizeof(Element)))
        {
            ErrorStringMsg("The elements of the script field %s have another size than the engine expects", name);
            return;
        }
        dynamic_array<Element> values;
        // The checked reader keeps the current elements when the field is not stored.
        if (!transfer.IsReading() || kIsCheckedRead<TransferFunction>)
        {
            uintptr_t count = binding.GetCount();
            values.resize_uninitialized(count);
            if (count != 0)
                memcpy(values.data(), MonoArrayData(binding.GetArray()), count * sizeof(Element));
        }
        ScriptVectorNode<dynamic_array<Element>> node{values};
        transfer.TransferWithTypeString(node, name, "vector", metaFlags);
        if (align)
            transfer.Align();
        if (transfer.IsReading())
        {
            MonoArray* array = binding.MakeLength(values.size());
            if (array != nullptr && !values.empty())
                memcpy(MonoArrayData(array), values.data(), values.size() * sizeof(Element));
        }
    }
}

template<class TransferFunction>
void TransferStringArray(ManagedArrayBinding& binding, const char* name, TransferFunction& transfer)
{
    if constexpr (kIsRemap<TransferFunction>)
        return;
    else if constexpr (kIsTypeTree<TransferFunction>)
    {
        ScriptString element;
        GenerateArrayTree(transfer, name, "vector", kScriptFieldFlags, element, "string");
    }
    else
    {
        std::vector<ScriptString> texts;
        if (!transfer.IsReading() || kIsCheckedRead<TransferFunction>)
        {
            MonoArray* array = binding.GetArray();
            uintptr_t count = binding.GetCount();
            texts.resize(count);
            for (uintptr_t i = 0; i < count; i++)
                texts[i].text = ManagedStringToUtf8(static_cast<MonoString**>(MonoArrayData(array))[i]);
        }
        ScriptVectorNode<std::vector<ScriptString>> node{texts};
        transfer.TransferWithTypeString(node, name, "vector", kScriptFieldFlags);
        if (transfer.IsReading())
        {
            MonoArray* array = binding.MakeLength(texts.size());
            for (size_t i = 0; array != nullptr && i < texts.size(); i++)
            {
                MonoString* text = NewManagedStringN(texts[i].text.data(), texts[i].text.size());
                SetManagedArrayElement(array, i, reinterpret_cast<MonoObject*>(text));
            }
        }
    }
}

template<class TransferFunction>
void TransferReferenceArray(ManagedArrayBinding& binding, const char* name, TransferFunction& transfer)
{
    char typeName[256];
    GetScriptReferenceTypeName(typeName, sizeof(typeName), binding.elementClass);
    ScriptPPtr prototype;
    prototype.typeName = typeName;
    if constexpr (kIsTypeTree<TransferFunction>)
    {
        GenerateArrayTree(transfer, name, "vector", kScriptFieldFlags, prototype, typeName);
        return;
    }
    else
    {
        PrototypeVector<ScriptPPtr> references(prototype);
        if (!transfer.IsReading() || kIsCheckedRead<TransferFunction>)
        {
            MonoArray* array = binding.GetArray();
            uintptr_t count = binding.GetCount();
            references.resize(count);
            for (uintptr_t i = 0; i < count; i++)
                references[i].id = ScriptReferenceInstanceID(static_cast<MonoObject**>(MonoArrayData(array))[i]);
        }
        ScriptVectorNode<PrototypeVector<ScriptPPtr>> node{references};
        transfer.TransferWithTypeString(node, name, "vector", kScriptFieldFlags);
        if (transfer.IsWritingPPtr())
        {
            MonoArray* array = binding.MakeLength(references.size());
            bool threaded = IsThreadedTransfer(transfer);
            for (size_t i = 0; array != nullptr && i < references.size(); i++)
                SetManagedArrayElement(array, i, ScriptReferenceWrapper(references[i].id, binding.elementClass, threaded));
        }
    }
}

// --- Nested classes ------------------------------------------------------------------------------

class NestedElementArray;

// One element of a nested-class array, walked through its array. It names the element by index:
// element objects are only ever held on the stack, where the collector sees (and pins) them.
struct NestedElementRef
{
    NestedElementArray* owner;
    uintptr_t index;
    static const char* GetTypeString() { return "Generic Mono"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The elements of a nested-class array as a container: resizing makes the managed array hold
// exactly that many elements and fills null elements with new instances.
class NestedElementArray
{
public:
    typedef NestedElementRef value_type;
    typedef std::vector<NestedElementRef>::iterator iterator;

    NestedElementArray(ManagedArrayBinding& binding, const ScriptTransferContext& elementContext)
        : m_Binding(binding), m_ElementContext(elementContext)
    {
    }
    NestedElementArray(const NestedElementArray&) = delete;
    NestedElementArray& operator=(const NestedElementArray&) = delete;

    size_t size() const { return m_Elements.size(); }
    bool empty() const { return m_Elements.empty(); }
    iterator begin() { return m_Elements.begin(); }
    iterator end() { return m_Elements.end(); }
    void clear() { m_Elements.clear(); }

    // The current elements (for writing and remapping).
    void BindCurrent() { Bind(m_Binding.GetArray(), m_Binding.GetCount()); }

    // Without a managed array (nothing to store into) the elements are walked without objects,
    // so that the stored ones are still consumed.
    void resize(size_t count) { Bind(m_Binding.MakeLength(count), count); }

    // The fewest bytes one stored element takes, from the element class's layout: the streamed
    // reader refuses a count the bytes left cannot hold before resizing makes the instances.
    size_t GetMinimumStoredElementSize() const
    {
        TypeTree tree;
        TypeTreeGenerator generator(tree, kReadWriteFromSerializedFile);
        ScriptNestedObject element{m_ElementContext};
        element.context.object = nullptr;
        generator.Transfer(element, "data");
        return size_t(MinimumStoredSize(tree));
    }

    template<class TransferFunction>
    void TransferElement(uintptr_t index, TransferFunction& transfer)
    {
        ScriptTransferContext context = m_ElementContext;
        context.object = m_Array != nullptr ? static_cast<MonoObject**>(MonoArrayData(m_Array))[index] : nullptr;
        TransferScriptClass(context, transfer);
    }

private:
    void Bind(MonoArray* array, uintptr_t count)
    {
        m_Array = array;
        m_Elements.clear();
        m_Elements.reserve(count);
        for (uintptr_t i = 0; i < count; i++)
        {
            if (array != nullptr && static_cast<MonoObject**>(MonoArrayData(array))[i] == nullptr)
                SetManagedArrayElement(array, i, NewConstructedInstance(m_ElementContext.klass));
            m_Elements.push_back(NestedElementRef{this, i});
        }
    }

    ManagedArrayBinding& m_Binding;
    ScriptTransferContext m_ElementContext;
    MonoArray* m_Array = nullptr;
    std::vector<NestedElementRef> m_Elements;
};

template<class TransferFunction>
void NestedElementRef::Transfer(TransferFunction& transfer)
{
    owner->TransferElement(index, transfer);
}

template<class TransferFunction>
void TransferNestedArray(ManagedArrayBinding& binding, const char* name, const ScriptTransferContext& elementContext,
                         TransferFunction& transfer)
{
    const char* className = MonoEntryPoints.mono_class_get_name(elementContext.klass);
    if constexpr (kIsTypeTree<TransferFunction>)
    {
        ScriptNestedObject element{elementContext};
        GenerateArrayTree(transfer, name, className, kScriptFieldFlags, element, "Generic Mono");
    }
    else
    {
        NestedElementArray elements(binding, elementContext);
        if (!transfer.IsReading())
            elements.BindCurrent();
        else if constexpr (kIsCheckedRead<TransferFunction>)
            // Not stored: the elements stay as they are.
            elements.BindCurrent();
        ScriptVectorNode<NestedElementArray> node{elements};
        transfer.TransferWithTypeString(node, name, className, kScriptFieldFlags);
    }
}
} // namespace

template<class TransferFunction>
void TransferScriptArray(MonoObject* object, MonoClass*, MonoClassField* field, const char* fieldName,
                         const ScriptTransferContext& context, TransferFunction& transfer, MonoType* fieldType,
                         int typeCode, int32_t metaFlags)
{
    ManagedArrayBinding binding;
    if (!BindArrayField(object, field, fieldType, typeCode, binding))
        return;

    MonoClass* elementClass = binding.elementClass;
    int elementCode = MonoEntryPoints.mono_type_get_type(MonoEntryPoints.mono_class_get_type(elementClass));
    switch (ClassifyScriptValue(context, elementClass, elementCode, fieldName, true))
    {
    case ScriptFieldForm::kInt:
        TransferValueArray<ScriptInt>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kFloat:
        TransferValueArray<float>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kByte:
        TransferValueArray<uint8_t>(binding, fieldName, metaFlags, true, transfer);
        break;
    case ScriptFieldForm::kBool:
        TransferValueArray<uint8_t>(binding, fieldName, metaFlags | 0x100, true, transfer);
        break;
    case ScriptFieldForm::kString:
        TransferStringArray(binding, fieldName, transfer);
        break;
    case ScriptFieldForm::kVector2:
        TransferValueArray<Vector2f>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kVector3:
        TransferValueArray<Vector3f>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kVector4:
        TransferValueArray<Vector4f>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kRect:
        TransferValueArray<ScriptRect>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kQuaternion:
        TransferValueArray<Quaternionf>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kMatrix4x4:
        TransferValueArray<Matrix4x4f>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kColor:
        TransferValueArray<ColorRGBA>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kColor32:
        TransferValueArray<ScriptColor32>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kLayerMask:
        TransferValueArray<BitField>(binding, fieldName, metaFlags, false, transfer);
        break;
    case ScriptFieldForm::kReference:
        TransferReferenceArray(binding, fieldName, transfer);
        break;
    case ScriptFieldForm::kNested:
    {
        ScriptTransferContext elementContext;
        if (!IsSerializableNestedClass(elementClass, nullptr, nullptr, context.depth, context, elementContext))
            break;
        TransferNestedArray(binding, fieldName, elementContext, transfer);
        break;
    }
    default:
        break;
    }
    binding.StoreList();
}

#define INSTANTIATE_SCRIPT_ARRAY(TransferFunction)                                                                  \
    template void TransferScriptArray(MonoObject*, MonoClass*, MonoClassField*, const char*,                      \
                                      const ScriptTransferContext&, TransferFunction&, MonoType*, int, int32_t);

INSTANTIATE_SCRIPT_ARRAY(TypeTreeGenerator)
INSTANTIATE_SCRIPT_ARRAY(DirectBinaryWrite)
INSTANTIATE_SCRIPT_ARRAY(StreamedBinaryRead<false>)
INSTANTIATE_SCRIPT_ARRAY(StreamedBinaryRead<true>)
INSTANTIATE_SCRIPT_ARRAY(SafeBinaryRead)
INSTANTIATE_SCRIPT_ARRAY(ReferenceRemapTransfer)
#undef INSTANTIATE_SCRIPT_ARRAY
