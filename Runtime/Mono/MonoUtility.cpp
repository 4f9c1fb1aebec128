// Managed wrappers of engine objects, string and array conversion, exceptions raised from native
// code, and the logging of managed exceptions and of the managed stack behind log messages.

#include "Runtime/Mono/MonoUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <climits>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The one table of field offsets that the string, array, type and wrapper functions read through.
// It has two halves: the runtime part, filled once by ReadRuntimeLayout, and the wrapper part
// (instance ID and cached pointer), filled by InitializeManagedLayout and cleared by
// ForgetWrapperLayout. An offset of 0 means unknown, which cannot clash with a real field because
// the object header comes first. Readers must test for it before they touch memory.
ManagedLayout gLayout;
// Serialises the first read of the runtime part; once that is done, readers no longer take it.
Mutex gRuntimeLayoutMutex;
// Set after the runtime offsets are written. The release store pairs with the acquire load in
// RuntimeLayout, so a thread that sees true also sees the finished offsets. It is set after a
// refusal too.
std::atomic<bool> gRuntimeLayoutRead{false};

// Exception messages are formatted into a buffer of this size.
constexpr size_t kExceptionMessageSize = 5120;
// Longer strings, or strings with a unit above 127, are converted by the runtime.
constexpr int32_t kFastStringMaxLength = 256;

// Raw access to managed memory with no checks: the caller has already ruled out a null object and
// a 0 offset. A write through the reference bypasses the collector's write barrier, so it suits
// integers and native addresses but not managed references.
template<class T>
T& FieldAt(void* object, uint32_t offset)
{
    return *reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}

// Tries the names in list order and returns the first field found, so one call covers class
// libraries that name the same field differently. The list must end with a null pointer, which is
// what stops the loop.
MonoClassField* FindField(MonoClass* klass, const char* const* names)
{
    if (klass == nullptr)
        return nullptr;
    for (; *names != nullptr; names++)
        if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, *names))
            return field;
    return nullptr;
}

// Folds "no class", "no such field" and "no offset" into 0. Runtime offsets count the object
// header, so a real instance field does not give 0.
uint32_t FieldOffset(MonoClass* klass, const char* const* names)
{
    MonoClassField* field = FindField(klass, names);
    return field != nullptr ? MonoEntryPoints.mono_field_get_offset(field) : 0;
}

// The offsets that depend on the runtime alone: strings, arrays and type objects. Each is checked
// against an object the runtime made, so that a runtime with another layout is refused instead of
// read wrongly. Returns what failed, or null.
const char* ReadRuntimeLayout(ManagedLayout& layout)
{
    static const char* const kLengthNames[] = {"_stringLength", "m_stringLength", nullptr};
    static const char* const kCharsNames[] = {"_firstChar", "m_firstChar", nullptr};
    static const char* const kTypeHandleNames[] = {"_impl", nullptr};
    static const char* const kHandleValueNames[] = {"value", "m_value", nullptr};

    MonoClass* stringClass = MonoEntryPoints.mono_get_string_class();
    uint32_t lengthOffset = FieldOffset(stringClass, kLengthNames);
    uint32_t charsOffset = FieldOffset(stringClass, kCharsNames);
    MonoString* probe = MonoEntryPoints.mono_string_new_wrapper("abc");
    // The probe "abc" has length 3 and two-byte units, so 'a' must lie at the first character and
    // 'c' two units, or 4 bytes, later. The tests for 0 come first, so the probe is not read
    // through an unknown offset.
    if (lengthOffset == 0 || charsOffset == 0 || probe == nullptr || FieldAt<int32_t>(probe, lengthOffset) != 3 ||
        FieldAt<uint16_t>(probe, charsOffset) != 'a' || FieldAt<uint16_t>(probe, charsOffset + 4) != 'c')
    {
        return "The managed runtime's string layout is not the expected one";
    }

    // An array is the object header, the bounds pointer (null for vectors), the pointer-sized
    // element count, then the elements.
    uint32_t header = uint32_t(MonoEntryPoints.mono_class_instance_size(MonoEntryPoints.mono_get_object_class()));
    // With 8-byte pointers and a 16-byte header, for example, the bounds pointer is at 16, the
    // count at 24 and the elements at 32.
    uint32_t arrayLengthOffset = header + uint32_t(sizeof(void*));
    uint32_t arrayDataOffset = header + 2 * uint32_t(sizeof(void*));
    MonoClass* intClass = MonoEntryPoints.mono_get_int32_class();
    MonoArray* array = MonoEntryPoints.mono_array_new(MonoEntryPoints.mono_domain_get(), intClass, 3);
    int32_t elementSize = MonoEntryPoints.mono_class_array_element_size(intClass);
    // Two independent checks: the count read at the computed offset must be 3, and the size the
    // runtime reports must equal the data offset plus three elements, for example 32 + 3 * 4 = 44
    // bytes.
    if (array == nullptr || FieldAt<uintptr_t>(array, arrayLengthOffset) != 3 ||
        MonoEntryPoints.mono_object_get_size(reinterpret_cast<MonoObject*>(array)) !=
            arrayDataOffset + 3 * uint32_t(elementSize))
    {
        return "The managed runtime's array layout is not the expected one";
    }

    // System.Type holds a RuntimeTypeHandle whose only field is the runtime's type pointer. Field
    // offsets of a value type count the object header of its boxed form.
    MonoImage* corlib = MonoEntryPoints.mono_get_corlib();
    uint32_t implOffset = FieldOffset(MonoEntryPoints.mono_class_from_name(corlib, "System", "Type"), kTypeHandleNames);
    uint32_t valueOffset =
        FieldOffset(MonoEntryPoints.mono_class_from_name(corlib, "System", "RuntimeTypeHandle"), kHandleValueNames);
    // The handle struct lies inline in the type object, without a header of its own, so the header
    // is taken off the value offset before the two are added. With a 16-byte header, _impl at 24
    // and value at 16 give 24 + (16 - 16) = 24. A value offset below the header would wrap around
    // and gives 0 instead.
    uint32_t typeHandleOffset = implOffset != 0 && valueOffset >= header ? implOffset + (valueOffset - header) : 0;
    MonoReflectionType* typeObject = MonoEntryPoints.mono_type_get_object(
        MonoEntryPoints.mono_domain_get(), MonoEntryPoints.mono_class_get_type(stringClass));
    // A round trip proves the offset: the pointer read from the type object of the string class
    // must lead back to that same class.
    if (typeHandleOffset == 0 || typeObject == nullptr ||
        MonoEntryPoints.mono_class_from_mono_type(FieldAt<MonoType*>(typeObject, typeHandleOffset)) != stringClass)
    {
        return "The managed runtime's type object layout is not the expected one";
    }

    // Stored only after all three checks have passed, so a refusal leaves every runtime offset at
    // 0 and the functions that depend on them return their empty results.
    layout.stringLengthOffset = lengthOffset;
    layout.stringCharsOffset = charsOffset;
    layout.arrayLengthOffset = arrayLengthOffset;
    layout.arrayDataOffset = arrayDataOffset;
    layout.typeHandleOffset = typeHandleOffset;
    return nullptr;
}

// The runtime part of the layout, read once the runtime is loaded.
const ManagedLayout& RuntimeLayout()
{
    // The usual path once the layout has been read: no lock, just the acquire load.
    if (gRuntimeLayoutRead.load(std::memory_order_acquire))
        return gLayout;
    const char* failure = nullptr;
    {
        Mutex::AutoLock lock(gRuntimeLayoutMutex);
        // The flag is tested again under the lock because another thread may have finished the
        // read while this one waited. When the runtime is not loaded yet the flag stays false, so
        // a later call tries again.
        if (!gRuntimeLayoutRead.load(std::memory_order_relaxed) && IsMonoLoaded())
        {
            // A refused layout leaves its offsets 0 and is not read again.
            failure = ReadRuntimeLayout(gLayout);
            gRuntimeLayoutRead.store(true, std::memory_order_release);
        }
    }
    // Logged outside the lock: the log hook converts strings itself.
    if (failure != nullptr)
        ErrorString(failure);
    return gLayout;
}

// Tells class-level fields from those stored in each object; only the latter have an offset that
// can be applied to an object.
bool IsStaticField(MonoClassField* field)
{
    return (MonoEntryPoints.mono_field_get_flags(field) & kMonoFieldAttributeStatic) != 0;
}

// The offset of the first instance field of a handle-owned wrapper class; it must be pointer-sized
// and hold no reference, since it receives a native address. 0 when the class has no such field.
uint32_t NativePointerFieldOffset(MonoClass* klass)
{
    // A null iterator starts the enumeration; the runtime keeps its position in it between calls.
    void* iterator = nullptr;
    while (MonoClassField* field = MonoEntryPoints.mono_class_get_fields(klass, &iterator))
    {
        if (IsStaticField(field))
            continue;
        int type = MonoEntryPoints.mono_type_get_type(MonoEntryPoints.mono_field_get_type(field));
        uint32_t offset = MonoEntryPoints.mono_field_get_offset(field);
        bool pointerSized = type == kMonoTypeI || type == kMonoTypeU || type == kMonoTypePtr;
        bool fits = offset + sizeof(void*) <= uint32_t(MonoEntryPoints.mono_class_instance_size(klass));
        // The first instance field decides the result. If it has the wrong type or would reach
        // past the end of the object the answer is 0, and later fields are not tried.
        return pointerSized && fits ? offset : 0;
    }
    return 0;
}

// The runtime-generated element setter of an array class: a managed store, so the collector's
// write barrier runs.
MonoMethod* ArraySetter(MonoArray* array)
{
    // The array must not be null. The lookup asks for the overload with two parameters, the index
    // and the value, and null is passed on for StoreArrayElement to report.
    MonoClass* arrayClass = MonoEntryPoints.mono_object_get_class(reinterpret_cast<MonoObject*>(array));
    return MonoEntryPoints.mono_class_get_method_from_name(arrayClass, "Set", 2);
}

// The common path of all element stores in these functions. Each failure is logged and returned as
// false, leaving the caller free to go on with the next element.
bool StoreArrayElement(MonoMethod* setter, MonoArray* array, uintptr_t index, MonoObject* value)
{
    // The index is unsigned, so a negative number converted by a caller becomes huge and is
    // refused here. MonoArrayLength gives 0 for a null array or an unknown layout, which refuses
    // every index.
    if (index >= MonoArrayLength(array) || index > uintptr_t(INT_MAX))
    {
        ErrorString(Format("Array index %llu is out of range", (unsigned long long)index).c_str());
        return false;
    }
    if (setter == nullptr)
    {
        ErrorString("The managed array has no element setter");
        return false;
    }
    // The setter takes an int index: arrays this long cannot be made.
    int32_t position = int32_t(index);
    // An invoke takes value-type arguments by address and references as they are, hence the
    // address of the position but the plain value pointer.
    void* arguments[2] = {&position, value};
    MonoObject* exception = nullptr;
    // Passing a place for the exception makes the runtime hand a managed failure back, such as an
    // element of the wrong type, instead of letting it propagate through native frames.
    MonoEntryPoints.mono_runtime_invoke(setter, array, arguments, &exception);
    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception));
        return false;
    }
    return true;
}

// Selects the image in which ManagedExceptionRequest::Create looks up the exception class: the
// core library or the engine's own assembly.
enum ExceptionImage
{
    kCorlibException,
    kEngineException,
};

// Throws a C++ object rather than a managed exception, so the native frames in between unwind
// normally and their destructors run. The managed exception comes into being only when Create is
// called on the request.
[[noreturn]] void RaiseWithMessage(ExceptionImage where, const char* nameSpace, const char* className,
                                   const char* message)
{
    ManagedExceptionRequest request;
    request.engineImage = where == kEngineException;
    request.nameSpace = nameSpace;
    request.className = className;
    // The request takes its own copy of the text, which it needs because the buffer lives on the
    // stack of the raising function and is gone once the throw leaves it.
    request.message = message;
    throw request;
}

// Formats the message of a raising function's arguments into a buffer on its stack.
#define FORMAT_EXCEPTION_MESSAGE(buffer, format)             \
    char buffer[kExceptionMessageSize];                      \
    do                                                       \
    {                                                        \
        va_list args;                                        \
        va_start(args, format);                              \
        vsnprintf(buffer, sizeof(buffer), format, args);     \
        va_end(args);                                        \
    } while (0)

std::string ClassNameOfObject(MonoObject* object)
{
    return ManagedClassName(MonoEntryPoints.mono_object_get_class(object));
}

// Without the managed StackTraceUtility an exception is still reported: its class name and message.
std::string DescribeExceptionNatively(MonoObject* exception)
{
    // Gives, for example, "InvalidOperationException: text", or the bare class name when the
    // message field is missing or empty. The namespace is not included.
    std::string text = ClassNameOfObject(exception);
    static const char* const kMessageNames[] = {"_message", "message", nullptr};
    MonoClassField* field = FindField(MonoEntryPoints.mono_object_get_class(exception), kMessageNames);
    if (field != nullptr && !IsStaticField(field))
    {
        MonoString* message = nullptr;
        MonoEntryPoints.mono_field_get_value(exception, field, &message);
        std::string messageText = ManagedStringToUtf8(message);
        if (!messageText.empty())
            text += ": " + messageText;
    }
    return text;
}

// Brings file names to forward slashes so that they compare with the base folder and the path
// tests in one form.
void ConvertBackslashes(std::string& text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
}

// One "(at file:line)" location from the position on; false when there is none left.
bool NextStackLocation(const std::string& text, size_t& position, std::string& file, int& line)
{
    size_t at = text.find("(at ", position);
    if (at == std::string::npos)
        return false;
    size_t start = at + 4;
    // A drive letter ("C:\..." or "C:/...") is part of the file, not the separator before the line.
    bool driveLetter =
        start + 2 < text.size() && text[start + 1] == ':' && (text[start + 2] == '\\' || text[start + 2] == '/');
    // For "(at C:\x\y.cs:7)" the search starts behind the drive's colon, so the colon before 7 is
    // found and the file becomes "C:/x/y.cs". Without this step the file would be just "C".
    size_t searchFrom = driveLetter ? start + 2 : start;
    size_t colon = text.find(':', searchFrom);
    if (colon == std::string::npos)
        return false;
    file = text.substr(start, colon - start);
    ConvertBackslashes(file);
    long value = 0;
    for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; i++)
        value = value * 10 + (text[i] - '0');
    line = int(value);
    // The next search resumes at this colon, past the "(at " just used, so repeated calls move
    // forward through the trace and come to an end.
    position = colon;
    return true;
}

// The handle service that engine objects use to hold their managed peers without calling the
// runtime themselves. Handle 0 stands for "no handle", and the handle methods do nothing or return
// an empty result while the runtime is not loaded.
class MonoManagedPeerRuntime : public ManagedPeerRuntime
{
public:
    uint32_t NewHandle(void* peer, bool pinned) override
    {
        if (!IsMonoLoaded())
            return 0;
        return MonoEntryPoints.mono_gchandle_new(static_cast<MonoObject*>(peer), pinned);
    }
    // A weak handle does not keep the peer alive. With trackResurrection the target stays
    // reachable through the handle after finalization, if the object is still there.
    uint32_t NewWeakHandle(void* peer, bool trackResurrection) override
    {
        if (!IsMonoLoaded() || peer == nullptr)
            return 0;
        return MonoEntryPoints.mono_gchandle_new_weakref(static_cast<MonoObject*>(peer), trackResurrection);
    }
    void FreeHandle(uint32_t handle) override
    {
        if (IsMonoLoaded() && handle != 0)
            MonoEntryPoints.mono_gchandle_free(handle);
    }
    void* GetHandleTarget(uint32_t handle) override
    {
        if (!IsMonoLoaded() || handle == 0)
            return nullptr;
        return MonoEntryPoints.mono_gchandle_get_target(handle);
    }
    // Breaks the link from a wrapper to its native object. From then on ResolveWrapper falls back
    // to the instance ID, so a wrapper that outlives its object resolves to null instead of a
    // dangling pointer. It is a plain memory write and needs no call into the runtime.
    void ClearCachedNativePointer(void* peer) override
    {
        if (peer != nullptr && gLayout.cachedPtrOffset != 0)
            FieldAt<Object*>(peer, gLayout.cachedPtrOffset) = nullptr;
    }
};

// SetManagedPeerRuntime receives the address of this object, so it has static lifetime instead of
// being created on installation.
MonoManagedPeerRuntime gManagedPeerRuntime;
} // namespace

// --- Layout --------------------------------------------------------------------------------------

const ManagedLayout& GetManagedLayout()
{
    return RuntimeLayout();
}

// Fills the wrapper half of the layout from the managed base class and decides whether the whole
// layout is usable. The runtime must already be loaded; a null class ends in the same error as a
// class without the fields.
bool InitializeManagedLayout(MonoClass* objectClass)
{
    if (!IsMonoLoaded())
        return false;
    // Runs the runtime half first if nobody has yet. The reference is to gLayout itself, so it
    // also shows the assignments made below.
    const ManagedLayout& layout = RuntimeLayout();
    static const char* const kInstanceIDNames[] = {"m_InstanceID", nullptr};
    static const char* const kCachedPtrNames[] = {"m_CachedPtr", nullptr};
    uint32_t instanceIDOffset = FieldOffset(objectClass, kInstanceIDNames);
    uint32_t cachedPtrOffset = FieldOffset(objectClass, kCachedPtrNames);
    if (instanceIDOffset == 0 || cachedPtrOffset == 0)
    {
        ErrorString("The managed Object class lacks its fields m_InstanceID and m_CachedPtr");
        gLayout.valid = false;
        return false;
    }
    gLayout.instanceIDOffset = instanceIDOffset;
    gLayout.cachedPtrOffset = cachedPtrOffset;
    // Both halves are needed: a refused runtime layout left these offsets at 0, and then the
    // layout stays invalid even though the wrapper fields were found.
    gLayout.valid = layout.stringCharsOffset != 0 && layout.arrayDataOffset != 0 && layout.typeHandleOffset != 0;
    return gLayout.valid;
}

void InstallManagedPeerRuntime()
{
    SetManagedPeerRuntime(&gManagedPeerRuntime);
}

// After this the objects have no handle service, the case in which AttachManagedPeer leaves a
// wrapper without a cached pointer.
void RemoveManagedPeerRuntime()
{
    SetManagedPeerRuntime(nullptr);
}

// Drops only the offsets that belong to the loaded Object class; those of strings, arrays and type
// objects depend on the runtime alone and remain. Until InitializeManagedLayout succeeds again,
// wrapper reads give 0 or null and wrapper writes do nothing.
void ForgetWrapperLayout()
{
    gLayout.instanceIDOffset = 0;
    gLayout.cachedPtrOffset = 0;
    gLayout.valid = false;
}

// --- Wrappers ------------------------------------------------------------------------------------

InstanceID GetWrapperInstanceID(MonoObject* wrapper)
{
    if (wrapper == nullptr || gLayout.instanceIDOffset == 0)
        return 0;
    return FieldAt<int32_t>(wrapper, gLayout.instanceIDOffset);
}

Object* GetWrapperCachedPtr(MonoObject* wrapper)
{
    if (wrapper == nullptr || gLayout.cachedPtrOffset == 0)
        return nullptr;
    return FieldAt<Object*>(wrapper, gLayout.cachedPtrOffset);
}

// Writes both fields or neither, so a wrapper does not end up with a pointer that lacks its ID.
// Neither value is a managed reference, so no write barrier is needed.
void SetWrapperFields(MonoObject* wrapper, InstanceID id, Object* cachedPtr)
{
    if (wrapper == nullptr || gLayout.instanceIDOffset == 0 || gLayout.cachedPtrOffset == 0)
        return;
    FieldAt<int32_t>(wrapper, gLayout.instanceIDOffset) = id;
    FieldAt<Object*>(wrapper, gLayout.cachedPtrOffset) = cachedPtr;
}

// Returns the peer the caller must go on with, which need not be the object passed in: if another
// thread attached a wrapper first, that one wins and the new one is left, unfilled, to the
// collector.
MonoObject* AttachManagedPeer(MonoObject* managed, Object& object)
{
    if (managed == nullptr)
        return nullptr;
    // The test for a peer and the attachment must be one step, or two threads could each give the
    // object a wrapper. ScriptingObjectFromInstanceID gets here with the map already locked, so
    // the lock has to nest on one thread.
    LockInstanceIDMap();
    MonoObject* peer = static_cast<MonoObject*>(object.GetManagedPeer());
    if (peer == nullptr)
    {
        // The fields are filled before the wrapper becomes the object's peer, so whoever obtains
        // it from the object finds it ready.
        SetWrapperFields(managed, object.GetInstanceID(), &object);
        object.SetManagedPeer(managed);
        peer = managed;
        // Not held by the object (no handle service): the wrapper must not keep a pointer that
        // nobody clears; it finds the object by instance ID instead.
        if (object.GetManagedPeer() != managed)
            SetWrapperFields(managed, object.GetInstanceID(), nullptr);
    }
    UnlockInstanceIDMap();
    return peer;
}

// The new object is allocated only: no constructor has run and it is not attached to a native
// object. Null for an unregistered class ID or one without a managed class.
MonoObject* NewManagedObjectOfClassID(int classID)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr || !IsMonoLoaded() || !Object::IsClassRegistered(classID))
        return nullptr;
    MonoVTable* vtable = manager->GetManagedVTableOfClassID(classID);
    return vtable != nullptr ? MonoEntryPoints.mono_object_new_alloc_specific(vtable) : nullptr;
}

// Allocates in the calling thread's current domain without running a constructor;
// RunDefaultConstructor is the separate step for that.
MonoObject* NewManagedObject(MonoClass* klass)
{
    if (klass == nullptr || !IsMonoLoaded())
        return nullptr;
    return MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), klass);
}

MonoObject* GetOrCreateManagedPeer(Object* object)
{
    if (object == nullptr)
        return nullptr;
    // The common case, answered without the map lock. Two threads that both find no peer here may
    // both allocate, and AttachManagedPeer then settles which wrapper counts.
    if (void* peer = object->GetManagedPeer())
        return static_cast<MonoObject*>(peer);
    // A script component's instance is made by its script.
    if (object->GetClassID() == ClassID::MonoBehaviour)
        return nullptr;
    MonoObject* managed = NewManagedObjectOfClassID(object->GetClassID());
    return managed != nullptr ? AttachManagedPeer(managed, *object) : nullptr;
}

MonoObject* GetOrCreateManagedPeerFromInstanceID(InstanceID id)
{
    if (id == 0)
        return nullptr;
    return GetOrCreateManagedPeer(Object::FindByInstanceIDThreadSafe(id));
}

// Off the main thread, with threaded set, an object that is not in memory is loaded from disk.
// Otherwise only objects already in memory are found.
MonoObject* ScriptingObjectFromInstanceID(InstanceID id, bool threaded)
{
    if (!threaded || Thread::IsMainThread())
        return GetOrCreateManagedPeerFromInstanceID(id);
    if (id == 0)
        return nullptr;
    // The loading thread: the wrapper of an object in memory is made while the map is locked, so
    // that the main thread cannot destroy the object in between.
    LockInstanceIDMap();
    Object* object = Object::FindByInstanceID(id);
    MonoObject* wrapper = object != nullptr ? GetOrCreateManagedPeer(object) : nullptr;
    UnlockInstanceIDMap();
    // An object in memory ends the search even when its wrapper is null, as for a script component
    // without an instance; it must not be loaded a second time.
    if (object != nullptr)
        return wrapper;
    // The load happens after the map is unlocked, so other threads are not held up by disk access.
    // Without a persistence service the result is null.
    ObjectPersistence* persistence = GetObjectPersistence();
    return GetOrCreateManagedPeer(persistence != nullptr ? persistence->LoadFromDiskThreaded(id) : nullptr);
}

// Tries the cached pointer first and the instance ID second. Null covers a null wrapper, an ID of
// 0, an object not in memory and an object of another class. A classID of 0 or less skips the
// class check.
Object* ResolveWrapper(MonoObject* wrapper, int classID)
{
    if (wrapper == nullptr)
        return nullptr;
    Object* object = GetWrapperCachedPtr(wrapper);
    if (object == nullptr)
    {
        InstanceID id = GetWrapperInstanceID(wrapper);
        if (id == 0)
            return nullptr;
        object = Object::FindByInstanceIDThreadSafe(id);
    }
    if (object == nullptr || (classID > 0 && !object->IsDerivedFrom(classID)))
        return nullptr;
    return object;
}

// The result is not null: on failure the C++ exception request leaves this function, so the return
// is reached only with an object.
Object* ResolveWrapperOrThrow(MonoObject* wrapper, int classID)
{
    Object* object = ResolveWrapper(wrapper, classID);
    if (object == nullptr)
        ThrowNullReferenceEmpty();
    return object;
}

// Serves native data that has no instance ID. The owner keeps a handle slot, and the wrapper
// stores the address of that slot, so the owner must stay at the same address until
// ReleaseHandleWrapper has been called.
MonoObject* GetOrCreateMonoWrapperFromHandle(uint32_t& handleSlot, MonoClass* klass)
{
    if (!IsMonoLoaded())
        return nullptr;
    if (handleSlot != 0)
    {
        if (MonoObject* target = MonoEntryPoints.mono_gchandle_get_target(handleSlot))
            return target;
        // A handle whose target is gone still occupies an entry in the runtime's table. It is
        // freed and the slot zeroed before anything below can fail, so the old number is not used
        // again.
        MonoEntryPoints.mono_gchandle_free(handleSlot);
        handleSlot = 0;
    }
    if (klass == nullptr)
        return nullptr;
    uint32_t offset = NativePointerFieldOffset(klass);
    if (offset == 0)
    {
        ErrorString(Format("The managed class %s has no native pointer field first", ManagedClassName(klass).c_str()));
        return nullptr;
    }
    MonoObject* wrapper = NewManagedObject(klass);
    if (wrapper == nullptr)
        return nullptr;
    FieldAt<void*>(wrapper, offset) = &handleSlot;
    // The pinned handle keeps the wrapper alive and at a fixed address even when no script refers
    // to it. It lasts until ReleaseHandleWrapper frees it.
    handleSlot = MonoEntryPoints.mono_gchandle_new(wrapper, true);
    return wrapper;
}

// Must run before the memory that holds the slot goes away. A slot of 0 is ignored, and since the
// slot is zeroed at the end, a second call does nothing.
void ReleaseHandleWrapper(uint32_t& handleSlot)
{
    if (handleSlot == 0 || !IsMonoLoaded())
        return;
    // The target has to be fetched while the handle still exists. Scripts may hold the wrapper
    // longer than the native data lives, so its native pointer is cleared before the handle is
    // freed.
    if (MonoObject* target = MonoEntryPoints.mono_gchandle_get_target(handleSlot))
    {
        uint32_t offset = NativePointerFieldOffset(MonoEntryPoints.mono_object_get_class(target));
        if (offset != 0)
            FieldAt<void*>(target, offset) = nullptr;
    }
    MonoEntryPoints.mono_gchandle_free(handleSlot);
    handleSlot = 0;
}

// The ID is looked up among objects in memory; one that is absent or not derived from Behaviour
// gives null. The class test makes a plain ID from script code usable as a typed object.
Object* CastToBehaviour(InstanceID id)
{
    Object* object = id != 0 ? Object::FindByInstanceIDThreadSafe(id) : nullptr;
    return object != nullptr && object->IsDerivedFrom(ClassID::Behaviour) ? object : nullptr;
}

Object* CastToGameObject(InstanceID id)
{
    Object* object = id != 0 ? Object::FindByInstanceIDThreadSafe(id) : nullptr;
    return object != nullptr && object->IsDerivedFrom(ClassID::GameObject) ? object : nullptr;
}

// --- Strings -------------------------------------------------------------------------------------

const uint16_t* ManagedStringUtf16(MonoString* text, int& length)
{
    length = 0;
    const ManagedLayout& layout = RuntimeLayout();
    if (text == nullptr || layout.stringCharsOffset == 0)
        return nullptr;
    const int32_t count = FieldAt<int32_t>(text, layout.stringLengthOffset);
    if (count <= 0)
        return nullptr;
    length = count;
    return &FieldAt<uint16_t>(text, layout.stringCharsOffset);
}

std::string ManagedStringToUtf8(MonoString* text)
{
    if (text == nullptr)
        return std::string();
    const ManagedLayout& layout = RuntimeLayout();
    if (layout.stringCharsOffset != 0)
    {
        // The shortcut for short ASCII text, which is read straight from the string and saves the
        // runtime's allocation and the matching free.
        int32_t length = FieldAt<int32_t>(text, layout.stringLengthOffset);
        if (length >= 0 && length <= kFastStringMaxLength)
        {
            const uint16_t* units = &FieldAt<uint16_t>(text, layout.stringCharsOffset);
            char buffer[kFastStringMaxLength];
            int32_t i = 0;
            // Stops at the first unit that needs more than one UTF-8 byte. For "café" it stops at
            // i = 3 with a length of 4, so the partial copy is dropped and the runtime converts
            // the whole string.
            for (; i < length && units[i] <= 127; i++)
                buffer[i] = char(units[i]);
            if (i == length)
                return std::string(buffer, size_t(length));
        }
    }
    char* utf8 = MonoEntryPoints.mono_string_to_utf8(text);
    if (utf8 == nullptr)
    {
        ErrorString("A managed string with an unpaired surrogate cannot be converted to UTF-8");
        return std::string();
    }
    std::string result(utf8);
    // The runtime allocated the buffer, so its own g_free must release it, and only after the text
    // has been copied.
    MonoEntryPoints.g_free(utf8);
    return result;
}

// Null text quietly becomes an empty managed string, while text the runtime rejects becomes one
// with an error in the log. Callers thus get a string object in both cases instead of a null
// reference.
MonoString* NewManagedString(const char* text)
{
    MonoString* result = text != nullptr ? MonoEntryPoints.mono_string_new_wrapper(text) : nullptr;
    if (result == nullptr)
    {
        if (text != nullptr)
            ErrorString("Text that is not valid UTF-8 cannot become a managed string; an empty string is used");
        result = MonoEntryPoints.mono_string_new_wrapper("");
    }
    return result;
}

MonoString* NewManagedStringFromStd(const std::string& text)
{
    return NewManagedString(text.c_str());
}

// The bytes need not end in a zero: the temporary std::string supplies the terminator that the
// runtime's function looks for. Null bytes give an empty string, whatever the length.
MonoString* NewManagedStringN(const char* bytes, size_t length)
{
    std::string text = bytes != nullptr ? std::string(bytes, length) : std::string();
    return NewManagedString(text.c_str());
}

MonoArray* CreateManagedStringArray(const std::vector<std::string>& texts)
{
    MonoArray* array = NewManagedArray(MonoEntryPoints.mono_get_string_class(), texts.size());
    if (array == nullptr)
        return nullptr;
    // The setter belongs to the array's class, so one lookup serves all elements.
    MonoMethod* setter = ArraySetter(array);
    for (size_t i = 0; i < texts.size(); i++)
    {
        MonoString* text = NewManagedStringFromStd(texts[i]);
        // A failed store is logged and leaves that element null; the remaining texts are still
        // stored.
        StoreArrayElement(setter, array, i, reinterpret_cast<MonoObject*>(text));
    }
    return array;
}

std::string ManagedClassName(MonoClass* klass)
{
    if (klass == nullptr)
        return std::string();
    const char* name = MonoEntryPoints.mono_class_get_name(klass);
    return name != nullptr ? std::string(name) : std::string();
}

// --- Arrays --------------------------------------------------------------------------------------

uintptr_t MonoArrayLength(MonoArray* array)
{
    if (array == nullptr)
        return 0;
    const ManagedLayout& layout = RuntimeLayout();
    return layout.arrayLengthOffset != 0 ? FieldAt<uintptr_t>(array, layout.arrayLengthOffset) : 0;
}

// Points to the first element inside the managed object. It carries no element type or length; the
// caller must know the type and stay within MonoArrayLength.
void* MonoArrayData(MonoArray* array)
{
    if (array == nullptr)
        return nullptr;
    const ManagedLayout& layout = RuntimeLayout();
    return layout.arrayDataOffset != 0 ? &FieldAt<char>(array, layout.arrayDataOffset) : nullptr;
}

MonoArray* NewManagedArray(MonoClass* elementClass, uintptr_t count)
{
    if (elementClass == nullptr || !IsMonoLoaded())
        return nullptr;
    return MonoEntryPoints.mono_array_new(MonoEntryPoints.mono_domain_get(), elementClass, count);
}

bool SetManagedArrayElement(MonoArray* array, uintptr_t index, MonoObject* value)
{
    if (array == nullptr)
        return false;
    return StoreArrayElement(ArraySetter(array), array, index, value);
}

// The value is the address of an unboxed struct, not a managed object; the cast only gives it the
// type of the shared store function.
bool SetManagedArrayStructElement(MonoArray* array, uintptr_t index, void* value)
{
    if (array == nullptr)
        return false;
    // The runtime takes a value-type argument as the address of its value.
    return StoreArrayElement(ArraySetter(array), array, index, static_cast<MonoObject*>(value));
}

// Copies count elements bit for bit, so the native and managed element layouts must match.
MonoArray* CreateMonoArrayFromBuffer(const void* buffer, uintptr_t count, MonoClass* elementClass)
{
    if (elementClass == nullptr || !IsMonoLoaded())
        return nullptr;
    // For a reference type the native bytes would be taken for object references and the collector
    // would follow them, so such element classes are refused.
    if (!MonoEntryPoints.mono_class_is_valuetype(elementClass))
    {
        ErrorString(Format("A managed array of %s cannot be filled from native bytes",
                           ManagedClassName(elementClass).c_str()));
        return nullptr;
    }
    // A null buffer yields an empty array, not null, so managed code can still take its length.
    if (buffer == nullptr)
        count = 0;
    MonoArray* array = NewManagedArray(elementClass, count);
    if (array == nullptr || count == 0)
        return array;
    // The array exists, so count elements of this size fit in memory.
    size_t elementSize = size_t(MonoEntryPoints.mono_class_array_element_size(elementClass));
    // The managed element size sets the amount: three 4-byte elements copy 12 bytes, so the buffer
    // must hold at least that much.
    std::memcpy(MonoArrayData(array), buffer, size_t(count) * elementSize);
    return array;
}

MonoArray* CreateMono2DArray(uintptr_t length1, uintptr_t length2, MonoClass* elementClass)
{
    if (elementClass == nullptr || !IsMonoLoaded())
        return nullptr;
    MonoClass* arrayClass = MonoEntryPoints.mono_array_class_get(elementClass, 2);
    uintptr_t lengths[2] = {length1, length2};
    // The null argument stands for the lower bounds, so each dimension starts at index 0. The
    // lengths go from the first index to the last.
    return MonoEntryPoints.mono_array_new_full(MonoEntryPoints.mono_domain_get(), arrayClass, lengths, nullptr);
}

MonoArray* CreateMono3DArray(uintptr_t length1, uintptr_t length2, uintptr_t length3, MonoClass* elementClass)
{
    if (elementClass == nullptr || !IsMonoLoaded())
        return nullptr;
    MonoClass* arrayClass = MonoEntryPoints.mono_array_class_get(elementClass, 3);
    uintptr_t lengths[3] = {length1, length2, length3};
    return MonoEntryPoints.mono_array_new_full(MonoEntryPoints.mono_domain_get(), arrayClass, lengths, nullptr);
}

// Gives the field that holds the elements of a generic list, for code that reads the list's
// storage directly. Null for other types.
MonoClassField* GetGenericListItemsField(MonoType* type)
{
    if (type == nullptr || !IsMonoLoaded() || MonoEntryPoints.mono_type_get_type(type) != kMonoTypeGenericInst)
        return nullptr;
    MonoClass* klass = MonoEntryPoints.mono_class_from_mono_type(type);
    // The name alone is not enough, since a script may define its own List`1; the class must also
    // come from the core library.
    if (klass == nullptr || ManagedClassName(klass) != "List`1" ||
        MonoEntryPoints.mono_class_get_image(klass) != MonoEntryPoints.mono_get_corlib())
        return nullptr;
    void* iterator = nullptr;
    // This call only moves the iterator past the first field; the second one is returned. The
    // result thus depends on the order in which the core library declares the fields of the list.
    MonoEntryPoints.mono_class_get_fields(klass, &iterator);
    return MonoEntryPoints.mono_class_get_fields(klass, &iterator);
}

// --- Types and values ----------------------------------------------------------------------------

MonoClass* MonoTypeObjectToClass(MonoReflectionType* type)
{
    if (type == nullptr)
        return nullptr;
    const ManagedLayout& layout = RuntimeLayout();
    if (layout.typeHandleOffset == 0)
        return nullptr;
    // Reads the runtime's type pointer out of the System.Type object at the offset that
    // ReadRuntimeLayout proved with the string class.
    MonoType* handle = FieldAt<MonoType*>(type, layout.typeHandleOffset);
    return handle != nullptr ? MonoEntryPoints.mono_class_from_mono_type(handle) : nullptr;
}

// Climbs from the class to its bases until one has a native counterpart. A script class Player
// derived from MonoBehaviour, outside the engine's namespace, is passed over, and its base gives
// the class ID of MonoBehaviour. The result is -1 when the chain ends without a match.
int GetEngineClassIDOfManagedClass(MonoClass* klass)
{
    for (; klass != nullptr; klass = MonoEntryPoints.mono_class_get_parent(klass))
    {
        const char* nameSpace = MonoEntryPoints.mono_class_get_namespace(klass);
        if (nameSpace == nullptr || std::strcmp(nameSpace, "KorvuEngine") != 0)
            continue;
        const char* name = MonoEntryPoints.mono_class_get_name(klass);
        // Both kinds of script object are represented by the same native class, so this managed
        // name is looked up under that one.
        if (std::strcmp(name, "ScriptableObject") == 0)
            name = "MonoBehaviour";
        int classID = Object::ClassIDFromName(name);
        // An engine class unknown to the native registry does not end the search; its base is
        // tried next.
        if (classID != -1)
            return classID;
    }
    return -1;
}

bool IsEngineNonBehaviourClass(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (klass == nullptr || manager == nullptr || manager->GetEngineImage() == nullptr)
        return false;
    if (MonoEntryPoints.mono_class_get_image(klass) != manager->GetEngineImage())
        return false;
    MonoClass* behaviour = manager->GetCommonClass(kCommonClass_MonoBehaviour);
    // Without a known MonoBehaviour class nothing can be excluded, so every class of the engine
    // image then counts as a non-behaviour.
    return behaviour == nullptr || !MonoEntryPoints.mono_class_is_subclass_of(klass, behaviour, false);
}

// Only an exact boxed boolean is unboxed; null or a box of another type reads as false, so the
// byte of a number is not taken for a truth value.
bool MonoBoolValue(MonoObject* boxed)
{
    if (boxed == nullptr || MonoEntryPoints.mono_object_get_class(boxed) != MonoEntryPoints.mono_get_boolean_class())
        return false;
    return *static_cast<const uint8_t*>(MonoEntryPoints.mono_object_unbox(boxed)) != 0;
}

// Completes an object made by NewManagedObject. A managed exception is not logged but returned
// through the optional parameter, which is reset first so that it holds null on every path without
// one.
void RunDefaultConstructor(MonoObject* object, MonoException** exception)
{
    MonoObject* thrown = nullptr;
    if (exception != nullptr)
        *exception = nullptr;
    if (object == nullptr)
        return;
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(object);
    void* iterator = nullptr;
    while (MonoMethod* method = MonoEntryPoints.mono_class_get_methods(klass, &iterator))
    {
        // The instance constructor with no parameters is wanted; a static constructor is named
        // ".cctor" and does not match. If the class declares none, nothing runs and no exception
        // is reported.
        if (std::strcmp(MonoEntryPoints.mono_method_get_name(method), ".ctor") != 0 ||
            MonoEntryPoints.mono_signature_get_param_count(MonoEntryPoints.mono_method_signature(method)) != 0)
            continue;
        MonoEntryPoints.mono_runtime_invoke(method, object, nullptr, &thrown);
        break;
    }
    if (exception != nullptr)
        *exception = reinterpret_cast<MonoException*>(thrown);
}

void RunDefaultConstructorLogged(MonoObject* object)
{
    MonoException* exception = nullptr;
    RunDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogMonoException(exception);
}

// --- Exceptions ----------------------------------------------------------------------------------

MonoException* ManagedExceptionRequest::Create() const
{
    // Without the runtime there is no way to make or deliver the exception, so the details go to
    // stderr and the process stops.
    if (!IsMonoLoaded())
    {
        fprintf(stderr, "A managed exception %s.%s was raised without the managed runtime: %s\n", nameSpace.c_str(),
                className.c_str(), message.c_str());
        std::abort();
    }
    MonoImage* image = MonoEntryPoints.mono_get_corlib();
    if (engineImage)
    {
        MonoManager* manager = GetMonoManagerPtr();
        // A missing manager leaves the image null, which the check below turns into
        // System.Exception with the same message.
        image = manager != nullptr ? manager->GetEngineImage() : nullptr;
    }
    const char* space = nameSpace.c_str();
    const char* name = className.c_str();
    // Making an exception of a class the image lacks would stop the runtime: use the base class.
    if (image == nullptr || MonoEntryPoints.mono_class_from_name(image, space, name) == nullptr)
    {
        image = MonoEntryPoints.mono_get_corlib();
        space = "System";
        name = "Exception";
    }
    return MonoEntryPoints.mono_exception_from_name_msg(image, space, name, message.c_str());
}

// Covers native failures that name no managed class of their own. A null description gives
// "Internal error in native code: unknown".
MonoException* CreateExceptionForNativeFailure(const char* what)
{
    ManagedExceptionRequest request;
    request.nameSpace = "System";
    request.className = "Exception";
    request.message = std::string("Internal error in native code: ") + (what != nullptr ? what : "unknown");
    return request.Create();
}

// Does not return. The runtime unwinds to the managed handler without running C++ destructors, so
// the caller must have no locals left that own memory or locks.
void RaiseMonoException(MonoException* exception)
{
    typedef void (*RaiseFunction)(MonoException*) __attribute__((noreturn));
    // The cast adds the noreturn attribute to the function pointer, so the compiler knows that
    // nothing follows the call.
    reinterpret_cast<RaiseFunction>(MonoEntryPoints.mono_raise_exception)(exception);
}

void RaiseCorlibException(const char* nameSpace, const char* className, const char* format, ...)
{
    // Text beyond 5119 bytes is cut off, because the last byte of the buffer is kept for the
    // terminator. The same holds for the other raising functions that take a format.
    FORMAT_EXCEPTION_MESSAGE(message, format);
    RaiseWithMessage(kCorlibException, nameSpace, className, message);
}

void RaiseSystemException(const char* className, const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    RaiseWithMessage(kCorlibException, "System", className, message);
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    RaiseWithMessage(kCorlibException, "System", "IndexOutOfRangeException", message);
}

void ThrowNullReference(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    RaiseWithMessage(kCorlibException, "System", "NullReferenceException", message);
}

void RaiseSecurityException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    RaiseWithMessage(kCorlibException, "System.Security", "SecurityException", message);
}

void ThrowNullReferenceEmpty()
{
    RaiseWithMessage(kCorlibException, "System", "NullReferenceException", "");
}

// The class is looked up in the engine's assembly; if that is not loaded, Create falls back to
// System.Exception and scripts that catch KorvuException will not catch it.
void RaiseKorvuException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    RaiseWithMessage(kEngineException, "KorvuEngine", "KorvuException", message);
}

// --- Exception logging ---------------------------------------------------------------------------

void LogMonoException(MonoException* exception, InstanceID object, const char* prefix)
{
    if (exception == nullptr || !IsMonoLoaded())
        return;
    MonoObject* thrown = reinterpret_cast<MonoObject*>(exception);
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* extract =
        manager != nullptr ? manager->GetCommonMethod(kCommonMethod_ExtractStringFromExceptionInternal) : nullptr;

    std::string message;
    std::string stack;
    if (extract != nullptr)
    {
        MonoString* managedMessage = nullptr;
        MonoString* managedStack = nullptr;
        // The two strings are results of the managed method, so the addresses of the local
        // pointers are passed for it to fill.
        void* arguments[3] = {thrown, &managedMessage, &managedStack};
        MonoObject* second = nullptr;
        MonoEntryPoints.mono_runtime_invoke(extract, nullptr, arguments, &second);
        // If the helper itself throws, only the class of the second exception is logged and the
        // first is given up; describing the second in the same way could fail again without end.
        if (second != nullptr)
        {
            ErrorString(Format("Couldn't extract exception string from exception (another exception of class '%s' "
                               "was thrown while processing the stack trace)",
                               ClassNameOfObject(second).c_str()));
            return;
        }
        message = ManagedStringToUtf8(managedMessage);
        stack = ManagedStringToUtf8(managedStack);
    }
    else
        message = DescribeExceptionNatively(thrown);

    if (prefix != nullptr && prefix[0] != '\0')
        message = prefix + message;

    std::string stripped;
    std::string file;
    // Line -1 and an empty file are what the log entry gets when the trace holds no location, as
    // in the branch without the managed helper.
    int line = -1;
    if (!stack.empty())
    {
        stripped = PostprocessStacktrace(stack);
        // The location comes from the stripped trace, so frames that postprocessing removed cannot
        // be chosen as the source of the error. The entry still receives the full trace beside it.
        ParseStackTraceLocation(stripped, line, file);
    }
    PrintLogEntry(message.c_str(), stripped.c_str(), stack.c_str(), 0, file.c_str(), line,
                  kLogModeLog | kLogModeScriptingError | kLogModeScriptException, object, 0);
}

// Passes the trace through the managed postprocessor. Without a manager, a runtime or the method,
// or when the method throws, the text comes back unchanged, so a trace is not lost for want of
// cleaning.
std::string PostprocessStacktrace(const std::string& text)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr || !IsMonoLoaded())
        return text;
    MonoMethod* method = manager->GetCommonMethod(kCommonMethod_PostprocessStacktrace);
    if (method == nullptr)
        return text;
    mono_bool strip = 1;
    void* arguments[2] = {NewManagedStringFromStd(text), &strip};
    MonoObject* exception = nullptr;
    MonoObject* result = MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception != nullptr)
    {
        PrintLog("Failed to postprocess stacktrace\n");
        return text;
    }
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
}

// Returns true if the trace holds at least one location. Otherwise file and line stay as they
// were, so callers set their defaults beforehand.
bool ParseStackTraceLocation(const std::string& text, int& line, std::string& file)
{
    size_t position = 0;
    std::string frameFile;
    int frameLine = 0;
    if (!NextStackLocation(text, position, frameFile, frameLine))
        return false;
    file = frameFile;
    line = frameLine;
    // A frame outside the game's folder given with its full path is library code: the first
    // frame with a relative path (the game's own script) is a better location.
    const std::string& baseFolder = GetBaseFolder();
    // A first frame inside the base folder, or one with a relative path, is accepted at once.
    if (frameFile.compare(0, baseFolder.size(), baseFolder) == 0 || !IsAbsolutePath(frameFile))
        return true;
    while (NextStackLocation(text, position, frameFile, frameLine))
    {
        if (!IsAbsolutePath(frameFile))
        {
            file = frameFile;
            line = frameLine;
            return true;
        }
    }
    // No frame had a relative path, so the first location, already stored above, stands.
    return true;
}

// Adds the managed stack to a log message and moves its location to the script line that led to
// it. The reference parameters arrive with the native values and keep them on each early return.
void MonoLogHook(const char* message, std::string& strippedStack, std::string& stack, int errorNum, std::string& file,
                 int& line, uint32_t mode, int instanceID)
{
    // Managed code the hook runs may log in turn; those entries keep their own location.
    static bool s_Inside = false;
    if (s_Inside || (mode & kLogModeNoStackTrace) != 0 || !IsMonoLoaded() || !Thread::IsMainThread())
        return;
    // A thread the runtime does not know has no domain; asking it for its managed thread would stop
    // the runtime.
    if (MonoEntryPoints.mono_domain_get() == nullptr || MonoEntryPoints.mono_thread_current() == nullptr ||
        MonoEntryPoints.mono_method_get_last_managed() == nullptr)
        return;
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* utility =
        manager != nullptr ? manager->FindClassInAssemblies("StackTraceUtility", "KorvuEngine") : nullptr;
    if (utility == nullptr)
        return;
    MonoMethod* extract = nullptr;
    void* iterator = nullptr;
    while (MonoMethod* method = MonoEntryPoints.mono_class_get_methods(utility, &iterator))
    {
        // The first method of this name is taken and later invoked without arguments or an
        // instance, so it has to be static and without parameters.
        if (std::strcmp(MonoEntryPoints.mono_method_get_name(method), "ExtractStackTrace") == 0)
        {
            extract = method;
            break;
        }
    }
    if (extract == nullptr)
        return;

    // From here on each way out must reset the flag; one that does not would switch off managed
    // stacks for all later messages.
    s_Inside = true;
    MonoObject* exception = nullptr;
    MonoObject* result = MonoEntryPoints.mono_runtime_invoke(extract, nullptr, nullptr, &exception);
    if (exception != nullptr)
    {
        PrintLog("Failed to extract mono stacktrace from Log message\n");
        s_Inside = false;
        return;
    }
    std::string managedStack = ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
    if (managedStack.empty())
    {
        s_Inside = false;
        return;
    }

    // Saved first, because ParseStackTraceLocation overwrites file and line with the script's
    // location and the native one is still needed below.
    std::string nativeFile = file;
    int nativeLine = line;
    ParseStackTraceLocation(managedStack, line, file);
    if ((mode & kLogModeRaisedFromScript) == 0)
        managedStack = Format("%s\n[%s line %d]", managedStack.c_str(), nativeFile.c_str(), nativeLine);
    // Still under the flag, since postprocessing runs managed code that may log. The caller
    // receives the shortened trace and, in stack, the full one.
    strippedStack = PostprocessStacktrace(managedStack);
    stack = managedStack;
    s_Inside = false;
}
