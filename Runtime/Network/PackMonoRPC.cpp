/*
 * Carries calls and state between managed scripts and bit streams. PackRPC finds the method in the
 * scripts of a game object, checks the managed arguments against its declaration and packs them
 * once. InvokeRPC decodes the values by the declared parameter types and runs the method in each
 * script that has it; CheckRPC takes the same path without invoking anything. Parameter types are
 * not written to the stream, so both peers need matching declarations, and PackMonoRPCArguments
 * and ReadArgument must change together. Scripts also run from here to serialize state and to
 * learn of network instantiation.
 */
#include "Runtime/Network/PackMonoRPC.h"

#include <array>
#include <cstring>
#include <vector>

#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

using NetKit::BitStream;

namespace
{
// Passed to both EncodeString and DecodeString, so the two ends work with the same limit.
// PackRPCString compares it with UTF-8 bytes, not characters: an accented letter such as é takes
// two.
constexpr unsigned kStringLimit = 4096;

MonoEntryPointTable& Mono()
{
    return MonoEntryPoints;
}

// Null while there is no manager. ValueKindOf, LookUpRPCMethod and SerializeState each have to
// cope with a null class.
MonoClass* GetCommonClass(CommonClass slot)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetCommonClass(slot) : nullptr;
}

MonoClass* EngineValueClass(const char* name)
{
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr ? manager->GetEngineClass(name, true) : nullptr;
}

const char* MethodName(MonoMethod* method)
{
    return Mono().mono_method_get_name(method);
}

std::string TypeName(MonoType* type)
{
    return ManagedClassName(Mono().mono_class_from_mono_type(type));
}

// Mono walks the signature through an opaque iterator that must start as null, and it answers null
// after the last parameter. The instance a method is called on is not among the types, so the
// indices match those of the argument arrays.
std::vector<MonoType*> ParameterTypes(MonoMethod* method)
{
    std::vector<MonoType*> types;
    MonoMethodSignature* signature = Mono().mono_method_signature(method);
    void* iterator = nullptr;
    while (MonoType* type = Mono().mono_signature_get_params(signature, &iterator))
        types.push_back(type);
    return types;
}

// The value types the calls carry.
enum ValueKind
{
    kUnsupported,
    kNetworkPlayer,
    kNetworkViewID,
    kVector3,
    kQuaternion,
    kMessageInfo,
};

// Compares class pointers, so a script's own struct with the same name or the same fields as one
// of these is still unsupported.
ValueKind ValueKindOf(MonoClass* klass)
{
    // The lookups below return null without a manager, so a null class would otherwise match the
    // first of them and pass for a network player.
    if (klass == nullptr)
        return kUnsupported;
    if (klass == GetCommonClass(kCommonClass_NetworkPlayer))
        return kNetworkPlayer;
    if (klass == GetCommonClass(kCommonClass_NetworkViewID))
        return kNetworkViewID;
    if (klass == GetCommonClass(kCommonClass_NetworkMessageInfo))
        return kMessageInfo;
    if (klass == EngineValueClass("Vector3"))
        return kVector3;
    if (klass == EngineValueClass("Quaternion"))
        return kQuaternion;
    return kUnsupported;
}

// Declared ahead because ForEachRPCMethod uses it; the definition stands in the reopened namespace
// at the end.
int LookUpRPCMethod(Component& component, const char* name, MonoMethod*& method, bool log);

// Matches the managed struct's memory, because it is copied to and from unboxed values with
// memcpy. The order and size of the fields must therefore stay as they are in the managed type.
struct ManagedViewID
{
    uint32_t levelPrefix, id, type;
};

void PackRPCString(BitStream& stream, MonoString* text)
{
    const std::string utf8 = ManagedStringToUtf8(text);
    // The message does not end the call: the text still goes to the encoder, together with the
    // limit.
    if (utf8.size() >= kStringLimit)
        ErrorString("Strings sent via RPC calls may not be larger than 4096 UTF8 characters");
    NetKit::StringCompressor::Instance().EncodeString(utf8, kStringLimit, &stream);
}

// Checks the arguments against the method's declaration and, with write, packs them.
bool PackMonoRPCArguments(MonoMethod* method, BitStream& stream, MonoArray* arguments, bool write)
{
    // Values are written while later ones are still unchecked, so when this returns false with
    // write set, the stream may already hold the first arguments.
    const std::vector<MonoType*> parameters = ParameterTypes(method);
    const int declared = int(parameters.size());
    const int supplied = int(MonoArrayLength(arguments));
    // One argument may be missing, because a method can declare a trailing NetworkMessageInfo that
    // the receiver fills in. Declared 3 and supplied 2 passes here and is decided in the loop;
    // supplied 1 or 4 fails at once.
    if (supplied != declared && supplied + 1 != declared)
    {
        ErrorString(Format("Sending RPC '%s' failed because the number of supplied parameters doesn't match the rpc "
                           "declaration. Expected %d but got %d parameters.",
                           MethodName(method), declared, supplied));
        return false;
    }
    MonoObject** values = static_cast<MonoObject**>(MonoArrayData(arguments));
    for (int i = 0; i < declared; ++i)
    {
        MonoType* parameter = parameters[i];
        const int code = Mono().mono_type_get_type(parameter);
        // Reached only when one argument is missing, and then at the last declared parameter. It
        // has to be tested before values[i] is read, as that index lies past the end of the array.
        if (i == supplied)
        {
            if (code == kMonoTypeValueType && ValueKindOf(Mono().mono_type_get_class(parameter)) == kMessageInfo)
                return true;
            ErrorString(Format("Sending RPC '%s' failed because the number of supplied parameters doesn't match the RPC "
                               "declaration. Expected %d but got %d parameters.",
                               MethodName(method), declared, supplied));
            return false;
        }
        MonoObject* value = values[i];
        if (value == nullptr)
        {
            ErrorString(Format("Sending RPC failed because '%s' parameter %d was null", MethodName(method), i));
            return false;
        }
        MonoClass* valueClass = Mono().mono_object_get_class(value);
        MonoType* valueType = Mono().mono_class_get_type(valueClass);
        // The type code is enough for primitives and strings. All structs share one code, so for
        // them the classes must be identical too, or a Vector3 would pass for a Quaternion.
        // Nothing is converted: an int given for a float parameter is refused.
        if (Mono().mono_type_get_type(valueType) != code ||
            (code == kMonoTypeValueType && valueClass != Mono().mono_type_get_class(parameter)))
        {
            ErrorString(Format("Sending RPC failed because '%s' parameter %d didn't match the RPC declaration. Expected "
                               "'%s' but got '%s'",
                               MethodName(method), i, TypeName(parameter).c_str(), TypeName(valueType).c_str()));
            return false;
        }
        bool supported = true;
        switch (code)
        {
        case kMonoTypeBoolean:
            // The comparison makes the value a C++ bool, the type ReadArgument reads back; writing
            // the raw byte would pick another overload.
            if (write)
                stream.Write(*static_cast<const uint8_t*>(Mono().mono_object_unbox(value)) != 0);
            break;
        case kMonoTypeI4:
            if (write)
                stream.Write(*static_cast<int32_t*>(Mono().mono_object_unbox(value)));
            break;
        case kMonoTypeR4:
            if (write)
                stream.Write(*static_cast<float*>(Mono().mono_object_unbox(value)));
            break;
        case kMonoTypeString:
            if (write)
                PackRPCString(stream, reinterpret_cast<MonoString*>(value));
            break;
        case kMonoTypeValueType:
        {
            const void* data = Mono().mono_object_unbox(value);
            switch (ValueKindOf(valueClass))
            {
            case kNetworkPlayer:
                if (write)
                    stream.Write(*static_cast<const int32_t*>(data));
                break;
            case kNetworkViewID:
                if (write)
                {
                    // Copied out whole, then written by WriteViewID, the counterpart of the
                    // ReadViewID call in ReadArgument.
                    ManagedViewID id;
                    memcpy(&id, data, sizeof(id));
                    WriteViewID(stream, NetworkViewID(id.levelPrefix, id.id, id.type));
                }
                break;
            case kVector3:
            case kQuaternion:
                if (write)
                {
                    float components[4];
                    // A Vector3 has three floats and a Quaternion four, so the copy takes 12 or 16
                    // bytes. Copying four for a Vector3 would read past the boxed value.
                    const int count = ValueKindOf(valueClass) == kVector3 ? 3 : 4;
                    memcpy(components, data, sizeof(float) * count);
                    for (int c = 0; c < count; ++c)
                        stream.Write(components[c]);
                }
                break;
            // An info the caller did supply is accepted but not written, because ReadArgument
            // takes nothing from the stream for this kind and uses the receiver's own info.
            case kMessageInfo:
                break;
            default:
                supported = false;
            }
            break;
        }
        case kMonoTypeSzArray:
        {
            // Arrays of references would put addresses on the wire.
            MonoClass* element = Mono().mono_type_get_class(valueType);
            if (element == nullptr || !Mono().mono_class_is_valuetype(element))
            {
                supported = false;
                break;
            }
            // The length on the wire counts bytes, not elements: an array of three 4-byte integers
            // gives 12. The product is formed in 64 bits so that the limit test below sees the
            // true size.
            const uint64_t bytes = uint64_t(MonoArrayLength(reinterpret_cast<MonoArray*>(value))) *
                                   uint64_t(Mono().mono_class_array_element_size(element));
            // The length is sent as an int32_t, and a larger one would turn negative, which
            // ReadArgument rejects.
            if (bytes > uint64_t(INT32_MAX))
            {
                supported = false;
                break;
            }
            if (write)
            {
                stream.Write(int32_t(bytes));
                if (bytes > 0)
                    stream.Write(static_cast<const unsigned char*>(MonoArrayData(reinterpret_cast<MonoArray*>(value))),
                                 unsigned(bytes));
            }
            break;
        }
        default:
            supported = false;
        }
        if (!supported)
        {
            ErrorString(Format("Sending RPC failed because '%s' parameter %d (%s) is not supported.", MethodName(method), i,
                               TypeName(parameter).c_str()));
            return false;
        }
    }
    return true;
}

// One value of the call, read into its scratch block; false when it is not in the stream. Without
// create, strings and arrays are only read past, no managed object is made.
bool ReadArgument(BitStream& stream, MonoType* parameter, const NetworkMessageInfo& info,
                  std::array<uint8_t, 32>& scratch, void*& argument, bool& mismatch, bool create = true)
{
    // For value types Mono expects the address of the raw data, so the scratch block is the
    // default argument. Strings and arrays replace it below with the object pointer itself.
    argument = scratch.data();
    switch (Mono().mono_type_get_type(parameter))
    {
    case kMonoTypeBoolean:
    {
        bool value = false;
        if (!stream.Read(value))
            return false;
        // Stores one byte of 0 or 1, the form of a managed bool.
        scratch[0] = value ? 1 : 0;
        return true;
    }
    case kMonoTypeI4:
        return stream.Read(*reinterpret_cast<int32_t*>(scratch.data()));
    case kMonoTypeR4:
        return stream.Read(*reinterpret_cast<float*>(scratch.data()));
    case kMonoTypeString:
    {
        std::string text;
        const bool decoded = NetKit::StringCompressor::Instance().DecodeString(&text, kStringLimit, &stream);
        argument = decoded && create ? static_cast<void*>(NewManagedStringFromStd(text)) : nullptr;
        return true;
    }
    case kMonoTypeValueType:
        switch (ValueKindOf(Mono().mono_type_get_class(parameter)))
        {
        case kNetworkPlayer:
            return stream.Read(*reinterpret_cast<int32_t*>(scratch.data()));
        case kNetworkViewID:
        {
            NetworkViewID id;
            if (!ReadViewID(stream, id))
                return false;
            // The reverse of the copy made when packing: the 12 bytes are laid out as the managed
            // struct expects them.
            const ManagedViewID managed = {id.GetLevelPrefix(), id.GetID(), id.GetType()};
            memcpy(scratch.data(), &managed, sizeof(managed));
            return true;
        }
        case kVector3:
        case kQuaternion:
        {
            const int count = ValueKindOf(Mono().mono_type_get_class(parameter)) == kVector3 ? 3 : 4;
            float components[4] = {0, 0, 0, 0};
            for (int c = 0; c < count; ++c)
            {
                if (!stream.Read(components[c]))
                    return false;
            }
            memcpy(scratch.data(), components, sizeof(float) * count);
            return true;
        }
        case kMessageInfo:
            // Should the info outgrow 32 bytes, the copy would overrun the block, so the size of
            // every scratch array in this code has to grow with it.
            static_assert(sizeof(NetworkMessageInfo) <= 32, "the scratch block holds the message info");
            memcpy(scratch.data(), &info, sizeof(info));
            return true;
        default:
            // A type that cannot be carried is told through mismatch while the return value stays
            // true, so callers must test both.
            mismatch = true;
            return true;
        }
    case kMonoTypeSzArray:
    {
        // Arrays arrive as bytes: only a byte array parameter can take them.
        if (Mono().mono_type_get_class(parameter) != Mono().mono_get_byte_class())
        {
            mismatch = true;
            return true;
        }
        int32_t count = 0;
        // The length is checked against what is left in the stream before anything is allocated,
        // so a corrupt length cannot cause a huge allocation. With 40 unread bits a count of 5
        // passes and 6 fails.
        if (!stream.Read(count) || count < 0 || uint64_t(count) > stream.GetNumberOfUnreadBits() / 8)
            return false;
        // The bytes still have to be skipped, or the next parameter would be read from the middle
        // of the array.
        if (!create)
            return stream.IgnoreBytes(unsigned(count));
        MonoArray* bytes = NewManagedArray(Mono().mono_get_byte_class(), uintptr_t(count));
        if (bytes == nullptr)
            return false;
        // An empty array has no data to read and is passed on as a valid array of length 0, not as
        // null.
        if (count > 0 && !stream.Read(static_cast<unsigned char*>(MonoArrayData(bytes)), unsigned(count)))
            return false;
        argument = bytes;
        return true;
    }
    default:
        mismatch = true;
        return true;
    }
}

// Whether the arguments of the method read from the stream as a call would read them.
bool MonoRPCArgumentsRead(MonoMethod* method, BitStream& stream)
{
    const NetworkMessageInfo info;
    // One block serves all parameters in turn, since the values are thrown away.
    // UnpackAndInvokeMonoRPC needs one for each, because its values must last until the call.
    std::array<uint8_t, 32> scratch;
    bool mismatch = false;
    for (MonoType* parameter : ParameterTypes(method))
    {
        void* argument = nullptr;
        // The final false is create: this pass makes no managed strings or arrays.
        if (!ReadArgument(stream, parameter, info, scratch, argument, mismatch, false) || mismatch)
            return false;
    }
    return true;
}

bool UnpackAndInvokeMonoRPC(MonoBehaviour& behaviour, MonoMethod* method, BitStream& stream,
                            const NetworkMessageInfo& info)
{
    const std::vector<MonoType*> parameters = ParameterTypes(method);
    // Sized once and not resized afterwards, because the entries of arguments point into these
    // blocks until the method has been invoked.
    std::vector<std::array<uint8_t, 32>> scratch(parameters.size());
    std::vector<void*> arguments(parameters.size(), nullptr);
    bool readOK = true, mismatch = false;
    // Stops at the first failure, since the position of every later value depends on the ones
    // before it.
    for (size_t i = 0; i < parameters.size() && readOK && !mismatch; ++i)
        readOK = ReadArgument(stream, parameters[i], info, scratch[i], arguments[i], mismatch);
    MonoObject* instance = behaviour.GetInstance();
    if (!readOK || mismatch || instance == nullptr)
    {
        ErrorString(Format("Failed to invoke arriving RPC method because the parameters didn't match the function "
                           "declaration. '%s' of '%s'.",
                           MethodName(method), behaviour.GetScriptClassName().c_str()));
        return false;
    }
    MonoObject* exception = nullptr;
    // Mono hands back an exception thrown by the script through the last parameter instead of
    // letting it unwind through this code.
    MonoObject* result = Mono().mono_runtime_invoke(method, instance, arguments.empty() ? nullptr : arguments.data(),
                                                    &exception);
    // An exception is logged, yet the function still returns true: the result says that the call
    // was delivered, not that the script succeeded.
    if (exception != nullptr)
        LogMonoException(reinterpret_cast<MonoException*>(exception), behaviour.GetInstanceID());
    else if (result != nullptr)
        behaviour.StartCoroutineFromResult(method, result);
    return true;
}

// The script components of the game object, by instance ID (scripts may change the list).
std::vector<InstanceID> ScriptsOf(GameObject& gameObject)
{
    std::vector<InstanceID> scripts;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->IsDerivedFrom(ClassID::MonoBehaviour))
            scripts.push_back(component->GetInstanceID());
    }
    return scripts;
}

// Holds no data of its own, so the single global instance below serves all callers. The calls that
// would reach Mono first test IsMonoLoaded and do nothing without it.
class MonoNetworkScripts final : public NetworkScripts
{
public:
    bool PackRPC(GameObject& gameObject, const char* name, BitStream& stream, const void* arguments,
                 NetworkView& view) override
    {
        if (!IsMonoLoaded())
            return false;
        MonoArray* array = static_cast<MonoArray*>(const_cast<void*>(arguments));
        bool found = false;
        for (InstanceID id : ScriptsOf(gameObject))
        {
            // Null when the script has gone since the list was taken; it is then skipped like one
            // that lacks the function.
            Component* script = static_cast<Component*>(Object::FindByInstanceID(id));
            MonoMethod* method = nullptr;
            const int result = script != nullptr ? FindRPCMethod(*script, name, method) : 0;
            if (result < 0)
                return false;
            if (result == 0)
                continue;
            // The first script that has the method writes the arguments, and further ones only
            // check them. With two matching scripts the stream holds one set, which the receiver
            // rereads for each script. A mismatch in any of them fails the whole call.
            if (!PackMonoRPCArguments(method, stream, array, !found))
                return false;
            found = true;
        }
        if (!found)
            ErrorString(Format("RPC call failed because the function '%s' does not exist in the any script attached to'%s'",
                               name, gameObject.GetName()));
        return found;
    }

    bool InvokeRPC(GameObject& gameObject, const char* name, BitStream& stream, const NetworkMessageInfo& info,
                   NetworkView& view) override
    {
        if (!IsMonoLoaded())
            return false;
        // Copied before scripts run, because a script may destroy the game object and the message
        // below still needs its name.
        const std::string objectName = gameObject.GetName();
        const int found = ForEachRPCMethod(gameObject, name, stream, true, [&](MonoBehaviour& behaviour, MonoMethod* method) {
            return UnpackAndInvokeMonoRPC(behaviour, method, stream, info);
        });
        // Covers only the case that no script has the function. A count of -1 was already reported
        // by the lookup or by the failed call.
        if (found == 0)
            ErrorString(Format("RPC call failed because the function '%s' does not exist in any script attached to'%s'",
                               name, objectName.c_str()));
        // False does not mean that nothing ran: scripts visited before the failing one have
        // already been called.
        return found > 0;
    }

    RPCCheck CheckRPC(GameObject& gameObject, const char* name, BitStream& stream) override
    {
        if (!IsMonoLoaded())
            return kRPCMissing;
        const int found = ForEachRPCMethod(gameObject, name, stream, false, [&](MonoBehaviour& behaviour, MonoMethod* method) {
            // A script without an instance counts as unreadable, just as UnpackAndInvokeMonoRPC
            // would refuse to call it.
            return behaviour.GetInstance() != nullptr && MonoRPCArgumentsRead(method, stream);
        });
        // The negative count has to be told apart first: a script with the function but no RPC
        // attribute gives kRPCUnreadable, while kRPCMissing means that no script has it.
        return found < 0 ? kRPCUnreadable : found > 0 ? kRPCReadable : kRPCMissing;
    }

private:
    // Calls visit(behaviour, method) for each script of the game object that declares the RPC,
    // each from the stream's position at the start. -1 when a lookup fails (logged when log is
    // set) or a visit answers false, else how many scripts declare it.
    template<class Visit>
    static int ForEachRPCMethod(GameObject& gameObject, const char* name, BitStream& stream, bool log, Visit visit)
    {
        const NetKit::BitSize start = stream.GetReadOffset();
        int found = 0;
        for (InstanceID id : ScriptsOf(gameObject))
        {
            // Looked up anew for each script, since an earlier visit may have run code that
            // destroyed this one.
            Object* object = Object::FindByInstanceID(id);
            if (object == nullptr)
                continue;
            MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*object);
            MonoMethod* method = nullptr;
            const int result = LookUpRPCMethod(behaviour, name, method, log);
            if (result < 0)
                return -1;
            if (result == 0)
                continue;
            ++found;
            // Each script reads the same arguments, so the stream goes back before every visit.
            // After the last one the offset stays where that visit left it.
            stream.SetReadOffset(start);
            if (!visit(behaviour, method))
                return -1;
        }
        return found;
    }

public:
    // Lends the packer to the script through a managed BitStream object whose m_Ptr field holds
    // its address. Scripts that are inactive, have no instance or do not implement the callback
    // are skipped silently.
    void SerializeState(Component& script, BitstreamPacker& packer, const NetworkMessageInfo& info) override
    {
        if (!IsMonoLoaded() || !script.IsDerivedFrom(ClassID::MonoBehaviour) || !script.IsActive())
            return;
        MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(script);
        MonoMethod* method = behaviour.GetMethod(kSlotOnSerializeNetworkView);
        MonoObject* instance = behaviour.GetInstance();
        MonoClass* bitStreamClass = GetCommonClass(kCommonClass_BitStream);
        MonoClassField* record =
            bitStreamClass != nullptr ? Mono().mono_class_get_field_from_name(bitStreamClass, "m_Ptr") : nullptr;
        if (method == nullptr || instance == nullptr || record == nullptr)
            return;
        MonoObject* stream = NewManagedObject(bitStreamClass);
        if (stream == nullptr)
            return;
        void* packerAddress = &packer;
        // Mono copies a value field from the address it is given, so this passes the address of
        // the pointer, not the pointer itself.
        Mono().mono_field_set_value(stream, record, &packerAddress);
        // A local copy, because Mono takes arguments through non-const pointers and info is const.
        NetworkMessageInfo managedInfo = info;
        void* arguments[2] = {stream, &managedInfo};
        MonoObject* exception = nullptr;
        Mono().mono_runtime_invoke(method, instance, arguments, &exception);
        // The stream outlives the call in scripts that keep it: it no longer reaches the packer.
        void* none = nullptr;
        // Runs even when the script threw, as the exception is only returned by the invoke; it is
        // logged afterwards.
        Mono().mono_field_set_value(stream, record, &none);
        if (exception != nullptr)
            LogMonoException(reinterpret_cast<MonoException*>(exception), behaviour.GetInstanceID());
    }

    // Runs the script's instantiate callback, if it has one, through the same code as an arriving
    // RPC.
    void NetworkInstantiated(Component& script, const NetworkMessageInfo& info) override
    {
        if (!IsMonoLoaded() || !script.IsDerivedFrom(ClassID::MonoBehaviour))
            return;
        MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(script);
        // Tested before GetMethod so that a missing script is reported by the object's name
        // instead of passing for one without the callback.
        if (behaviour.GetScript() == nullptr)
        {
            ErrorString(Format("Network instantiated object, %s, has a missing script component attached",
                               script.GetName()));
            return;
        }
        MonoMethod* method = behaviour.GetMethod(kSlotOnNetworkInstantiate);
        if (method == nullptr)
            return;
        // There are no arguments to read, so a callback that takes just a NetworkMessageInfo, or
        // nothing, works. One that declares an int finds no data and ends in the mismatch error.
        BitStream empty;
        UnpackAndInvokeMonoRPC(behaviour, method, empty, info);
    }
};

MonoNetworkScripts gMonoNetworkScripts;
} // namespace

NetworkScripts& GetMonoNetworkScripts()
{
    return gMonoNetworkScripts;
}

// The form for callers outside this namespace, with failures always logged.
int FindRPCMethod(Component& component, const char* name, MonoMethod*& method)
{
    return LookUpRPCMethod(component, name, method, true);
}

namespace
{
// Answers 1 with method set, 0 when the script simply has no such function, and -1 when the call
// must not go on. The difference matters to the loops over scripts: 0 moves on to the next script,
// -1 ends the whole call.
int LookUpRPCMethod(Component& component, const char* name, MonoMethod*& method, bool log)
{
    method = nullptr;
    if (!component.IsDerivedFrom(ClassID::MonoBehaviour))
    {
        if (log)
            ErrorString("RPC call failed because the observed object is not a script.");
        return -1;
    }
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(component);
    MonoMethod* found = behaviour.FindMethod(name);
    if (found == nullptr)
    {
        // Without an instance, a function that is not found says nothing about the script, so this
        // is a failure and not a plain absence.
        if (behaviour.GetInstance() == nullptr)
        {
            if (log)
                ErrorString(Format("RPC call failed because the script couldn't be loaded. The function was '%s'.", name));
            return -1;
        }
        return 0;
    }
    MonoClass* attribute = GetCommonClass(kCommonClass_RPC);
    // Mono gives the attribute list to the caller, who must free it, so the answer is kept in
    // marked and the list released before any return. It is null for a method without attributes.
    MonoCustomAttrInfo* attributes = Mono().mono_custom_attrs_from_method(found);
    const bool marked = attributes != nullptr && attribute != nullptr && Mono().mono_custom_attrs_has_attr(attributes, attribute);
    if (attributes != nullptr)
        Mono().mono_custom_attrs_free(attributes);
    if (!marked)
    {
        if (log)
            ErrorString(Format("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. You "
                               "need to add the RPC attribute in front of the function declaration",
                               name, behaviour.GetScriptClassName().c_str()));
        return -1;
    }
    // Set only on success, so for the other two answers the caller's pointer stays null.
    method = found;
    return 1;
}
} // namespace
