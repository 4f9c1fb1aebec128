#pragma once
// The conversions and exception paths every internal call and every call into scripts relies on:
// the managed wrapper of an engine object, strings, arrays, type objects, exceptions raised from
// native code, the logging of managed exceptions with their stack traces, and the log hook that
// adds the managed stack trace to messages written while script code runs.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoEntryPoints.h"

// --- Layout of managed objects -----------------------------------------------------------------
// Offsets read from the runtime once the engine assembly is loaded (InitializeManagedLayout):
// the wrapper's instance ID and cached pointer fields of "KorvuEngine.Object", and the string's
// length and first character. Arrays keep their elements right after their header.
struct ManagedLayout
{
    uint32_t instanceIDOffset = 0;
    uint32_t cachedPtrOffset = 0;
    uint32_t stringLengthOffset = 0;
    uint32_t stringCharsOffset = 0;
    uint32_t arrayLengthOffset = 0;
    uint32_t arrayDataOffset = 0;
    // Where a type object (System.Type) keeps the runtime's type handle.
    uint32_t typeHandleOffset = 0;
    bool valid = false;
};
const ManagedLayout& GetManagedLayout();
// Reads the offsets from the given managed Object class and the runtime's string and array
// classes; false when a field is missing. The string, array and type offsets depend on the runtime
// alone and are also read on first use when this was never called.
bool InitializeManagedLayout(MonoClass* objectClass);

// The GC-handle and cached-pointer services objects use for their managed peers (BaseObject.h),
// over the runtime's GC handles; installed once the runtime is up, removed before it goes away.
void InstallManagedPeerRuntime();
void RemoveManagedPeerRuntime();
// Once the runtime shuts down, wrappers are no longer written (their memory goes with it).
void ForgetWrapperLayout();

// --- Wrappers ----------------------------------------------------------------------------------
InstanceID GetWrapperInstanceID(MonoObject* wrapper);
Object* GetWrapperCachedPtr(MonoObject* wrapper);
void SetWrapperFields(MonoObject* wrapper, InstanceID id, Object* cachedPtr);

MonoObject* AttachManagedPeer(MonoObject* managed, Object& object);
MonoObject* GetOrCreateManagedPeer(Object* object);
MonoObject* GetOrCreateManagedPeerFromInstanceID(InstanceID id);
MonoObject* ScriptingObjectFromInstanceID(InstanceID id, bool threaded);
MonoObject* NewManagedObjectOfClassID(int classID);
MonoObject* NewManagedObject(MonoClass* klass);
// The engine object behind a wrapper for an internal call: the cached pointer, else the object by
// instance ID (loaded when needed) when it derives from classID; null when dead or of another
// class. ResolveWrapperOrThrow raises System.NullReferenceException instead of returning null.
Object* ResolveWrapper(MonoObject* wrapper, int classID);
Object* ResolveWrapperOrThrow(MonoObject* wrapper, int classID);
template<class T>
T* ResolveWrapperOrThrow(MonoObject* wrapper)
{
    return static_cast<T*>(ResolveWrapperOrThrow(wrapper, T::kClassID));
}
// Native records that are not engine objects own a GC-handle slot for their wrapper.
MonoObject* GetOrCreateMonoWrapperFromHandle(uint32_t& handleSlot, MonoClass* klass);
void ReleaseHandleWrapper(uint32_t& handleSlot);
Object* CastToBehaviour(InstanceID id);
Object* CastToGameObject(InstanceID id);

// --- Strings -----------------------------------------------------------------------------------
std::string ManagedStringToUtf8(MonoString* text);
// The UTF-16 units of a managed string, in place (valid while the string lives); null gives none.
const uint16_t* ManagedStringUtf16(MonoString* text, int& length);
MonoString* NewManagedString(const char* text);
MonoString* NewManagedStringFromStd(const std::string& text);
MonoString* NewManagedStringN(const char* bytes, size_t length);
MonoArray* CreateManagedStringArray(const std::vector<std::string>& texts);
std::string ManagedClassName(MonoClass* klass);
// The same conversions under the names the bindings use.
inline std::string BindingStringToUtf8(MonoString* text) { return ManagedStringToUtf8(text); }
inline MonoString* BindingNewManagedString(const char* text) { return NewManagedString(text); }
inline MonoString* BindingNewManagedStringFromStd(const std::string& text) { return NewManagedStringFromStd(text); }

// --- Arrays ------------------------------------------------------------------------------------
uintptr_t MonoArrayLength(MonoArray* array);
void* MonoArrayData(MonoArray* array);
MonoArray* NewManagedArray(MonoClass* elementClass, uintptr_t count);
// Stores a reference (object, string, array) into an element of a reference-type array. The
// collector is generational: references must be stored through the runtime so that it sees them,
// never written into the element data directly. False (logged) when the index is out of range.
bool SetManagedArrayElement(MonoArray* array, uintptr_t index, MonoObject* value);
// Stores a value-type element given in its managed layout (references included) the same way, so
// that the references inside it are seen too.
bool SetManagedArrayStructElement(MonoArray* array, uintptr_t index, void* value);
// The element class must be a value type without references (the bytes are copied as they are).
MonoArray* CreateMonoArrayFromBuffer(const void* buffer, uintptr_t count, MonoClass* elementClass);
MonoArray* CreateMono2DArray(uintptr_t length1, uintptr_t length2, MonoClass* elementClass);
MonoArray* CreateMono3DArray(uintptr_t length1, uintptr_t length2, uintptr_t length3, MonoClass* elementClass);
MonoClassField* GetGenericListItemsField(MonoType* type);

// --- Types and values --------------------------------------------------------------------------
MonoClass* MonoTypeObjectToClass(MonoReflectionType* type);
int GetEngineClassIDOfManagedClass(MonoClass* klass);
bool IsEngineNonBehaviourClass(MonoClass* klass);
bool MonoBoolValue(MonoObject* boxed);
void RunDefaultConstructor(MonoObject* object, MonoException** exception);
void RunDefaultConstructorLogged(MonoObject* object);

// --- Exceptions raised from native code (none returns) -----------------------------------------
// A raising function never unwinds native frames with the runtime's own unwinder (that would skip
// destructors and leave locks held): it throws this C++ exception, which unwinds the internal
// call's frames normally, and the internal call boundary (InternalCallRegistration.h) raises the
// managed exception from the outermost native frame. So they may only be used inside internal
// call bodies.
struct ManagedExceptionRequest
{
    bool engineImage = false; // else the core library
    std::string nameSpace;
    std::string className;
    std::string message;
    // The managed exception; a class the image lacks becomes System.Exception.
    MonoException* Create() const;
};
// Raises a managed exception made by the boundary; does not return.
[[noreturn]] void RaiseMonoException(MonoException* exception);
// The request for a C++ exception that reached an internal call boundary.
MonoException* CreateExceptionForNativeFailure(const char* what);

[[noreturn]] void RaiseCorlibException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseSystemException(const char* className, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowNullReference(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowNullReferenceEmpty();
[[noreturn]] void RaiseKorvuException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Exception logging -------------------------------------------------------------------------
void LogMonoException(MonoException* exception, InstanceID object = 0, const char* prefix = "");
// The managed StackTraceUtility's reshaping of a stack trace; unchanged when it cannot run.
std::string PostprocessStacktrace(const std::string& text);
// The file and line of the first script frame "(at file:line)" of a stack trace.
bool ParseStackTraceLocation(const std::string& text, int& line, std::string& file);
// The log hook installed once the script assemblies are loaded.
void MonoLogHook(const char* message, std::string& strippedStack, std::string& stack, int errorNum, std::string& file,
                 int& line, uint32_t mode, int instanceID);
