#pragma once
// The managed runtime's handle types as the engine sees them: opaque, only ever passed back to the
// runtime's own functions. Object, string and array headers are read at offsets the runtime
// reports (MonoUtility.h), never at fixed ones.

#include <cstdint>

struct MonoDomain;
struct MonoAssembly;
struct MonoImage;
struct MonoClass;
struct MonoObject;
struct MonoString;
struct MonoArray;
struct MonoException;
struct MonoMethod;
struct MonoMethodSignature;
struct MonoClassField;
struct MonoType;
struct MonoVTable;
struct MonoThread;
struct MonoProperty;
struct MonoCustomAttrInfo;
struct MonoReflectionType;
struct MonoReflectionMethod;
struct MonoReflectionAssembly;
// A parsed assembly name; the caller provides kMonoAssemblyNameBufferSize bytes for one.
struct MonoAssemblyName;
constexpr int kMonoAssemblyNameBufferSize = 256;

typedef int32_t mono_bool;
typedef uint8_t mono_byte;
typedef uint16_t mono_unichar2;
typedef int MonoImageOpenStatus; // 0 is success
typedef int MonoDebugFormat;
typedef void (*MonoFunc)(void* data, void* userData);
typedef mono_bool (*MonoStackWalk)(MonoMethod* method, int32_t nativeOffset, int32_t ilOffset, mono_bool managed,
                                   void* data);
typedef mono_bool (*MonoCoreClrPlatformCB)(const char* imageName);
// The runtime asks where a native plug-in library lies; the answer must stay valid.
typedef const char* (*MonoFindPluginCallback)(const char* libraryName);

// Runtime type codes (mono_type_get_type).
enum MonoTypeCode
{
    kMonoTypeEnd = 0x00,
    kMonoTypeVoid = 0x01,
    kMonoTypeBoolean = 0x02,
    kMonoTypeChar = 0x03,
    kMonoTypeI1 = 0x04,
    kMonoTypeU1 = 0x05,
    kMonoTypeI2 = 0x06,
    kMonoTypeU2 = 0x07,
    kMonoTypeI4 = 0x08,
    kMonoTypeU4 = 0x09,
    kMonoTypeI8 = 0x0a,
    kMonoTypeU8 = 0x0b,
    kMonoTypeR4 = 0x0c,
    kMonoTypeR8 = 0x0d,
    kMonoTypeString = 0x0e,
    kMonoTypePtr = 0x0f,
    kMonoTypeValueType = 0x11,
    kMonoTypeClass = 0x12,
    kMonoTypeArray = 0x14,
    kMonoTypeGenericInst = 0x15,
    kMonoTypeI = 0x18,
    kMonoTypeU = 0x19,
    kMonoTypeObject = 0x1c,
    kMonoTypeSzArray = 0x1d,
    kMonoTypeEnum = 0x55,
};

// Field and method attribute bits (mono_field_get_flags, mono_class_get_flags).
enum
{
    kMonoFieldAttributeStatic = 0x0010,
    kMonoFieldAttributePublic = 0x0006,
    kMonoFieldAccessMask = 0x0007,
};
