#pragma once
// The serialized fields of a script component's managed instance. The engine does not know them in
// advance: at every transfer the script class is walked through the runtime's reflection and each
// eligible field is transferred by its managed type, after the component's own fields. One walker
// per transfer visitor; field offsets and value sizes always come from the runtime.

#include <cstddef>

#include "Runtime/Mono/MonoTypes.h"

class MonoManager;
class TypeTreeGenerator;
class DirectBinaryWrite;
class SafeBinaryRead;
class ReferenceRemapTransfer;
template<bool kSwap>
class StreamedBinaryRead;

// The state of one class walk; nested walks get their own copy.
struct ScriptTransferContext
{
    // The instance whose fields are transferred; null only while the layout of array elements
    // is generated.
    MonoObject* object = nullptr;
    // The class whose fields are walked: the object's class or one of its bases.
    MonoClass* klass = nullptr;
    // The class carries SerializePrivateVariables.
    bool allowPrivate = false;
    const MonoManager* commonClasses = nullptr;
    // 0 for the script object itself.
    int depth = 0;
};

// Transfers the fields of a script component's managed instance (the last step of the
// component's transfer; only when it has an instance). scriptClass is the instance's script class.
// For the checked reader the script class's name becomes the owner name of the former field names.
// Defined for the six transfer visitors.
template<class TransferFunction>
void TransferScriptFields(MonoObject* instance, MonoClass* scriptClass, TransferFunction& transfer);

extern template void TransferScriptFields(MonoObject*, MonoClass*, TypeTreeGenerator&);
extern template void TransferScriptFields(MonoObject*, MonoClass*, DirectBinaryWrite&);
extern template void TransferScriptFields(MonoObject*, MonoClass*, StreamedBinaryRead<false>&);
extern template void TransferScriptFields(MonoObject*, MonoClass*, StreamedBinaryRead<true>&);
extern template void TransferScriptFields(MonoObject*, MonoClass*, SafeBinaryRead&);
extern template void TransferScriptFields(MonoObject*, MonoClass*, ReferenceRemapTransfer&);

// The walker of one class: its bases first (up to the managed MonoBehaviour or ScriptableObject),
// then its own fields in the runtime's order.
template<class TransferFunction>
void TransferScriptClass(const ScriptTransferContext& context, TransferFunction& transfer);

// The class's custom attributes contain SerializePrivateVariables.
bool ClassHasSerializePrivateVariables(MonoClass* klass);

// Accepts a field's class as a serializable nested class: marked serializable, not in the core
// library, from one of the manager's script assemblies. On success fills the nested context; with
// an object, the field's value is taken (a null field gets a new constructed instance stored
// into it), without one (element layouts) an unconstructed instance is made.
bool IsSerializableNestedClass(MonoClass* klass, MonoClassField* field, MonoObject* object, int depth,
                               const ScriptTransferContext& outer, ScriptTransferContext& nested);

// The byte offset, inside a managed math value (Vector2 ... Color), of the float that a serialized
// child name names ("y", "width", "e03", "a"); -1 for any other class or name.
int ScriptValueMemberOffset(MonoClass* valueClass, const char* childName);

// "PPtr<$" + the class name + ">" into buffer (cut to bufferSize, always terminated).
void GetScriptReferenceTypeName(char* buffer, size_t bufferSize, MonoClass* klass);
