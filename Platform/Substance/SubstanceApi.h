#pragma once
// The procedural texture generator and its package linker, as the engine calls them: a small C
// interface over the package format of SubstancePackage.h. Every call returns 0 on success and a
// non-zero SubResult on failure. Depends on nothing of the engine: the engine hands in its noise
// function (SubEngineSetNoiseFunction).
//
// Flow: a linker context and handle take one package (SubLinkerPush), one output per texture is
// declared with its channel arrangement and pixel format (SubLinkerAddOutput), and SubLinkerLink
// returns a linked assembly. An engine handle is made from the assembly; inputs are set by index,
// the outputs to render are pushed by their linked UID, and SubEngineStart renders them
// synchronously on the calling thread, calling back for every finished output and for every image
// input it needs.

#include <cstddef>
#include <cstdint>

extern "C" {

enum SubResult : int
{
    kSubOk = 0,
    kSubInvalidArgument = 1,
    kSubInvalidPackage = 2,
    kSubUnknownOutput = 3,
    kSubNoResult = 4,
    kSubImageInputMissing = 5,
    kSubNoNoiseFunction = 6,
    kSubOutOfMemory = 7,
};

// The values SubLinkerCreateContext accepts.
enum : uint32_t
{
    kSubLinkerVersion = 65537,
    kSubLinkerTarget = 19,
};

// Output pixel formats.
enum : uint32_t
{
    kSubPixelRGBA8 = 0,
    kSubPixelDXT5 = 17,
};

// SubEngineSetInput flags: 0x800 marks a hint (no value; the generator may prepare for a change).
// SubEnginePushOutputs flags: 2 selects outputs by linked UID; 0x800 marks a hint.
enum : uint32_t
{
    kSubFlagByUID = 2,
    kSubFlagHint = 0x800,
};

// Callback slots of SubEngineSetCallback.
enum : uint32_t
{
    kSubCallbackOutputCompleted = 2,
    kSubCallbackCacheRequest = 3,
    kSubCallbackInputImage = 9,
    kSubCallbackProgress = 10,
};

typedef struct SubLinkerContext SubLinkerContext;
typedef struct SubLinkerHandle SubLinkerHandle;
typedef struct SubEngineContext SubEngineContext;
typedef struct SubEngineHandle SubEngineHandle;

// One destination channel of a linked output: which package output and channel it comes from,
// and, with level mapping, the range [levelFrom, levelTo] the source's 0..1 is mapped to.
struct SubOutputSlot
{
    uint32_t sourceOutputUID;
    uint32_t sourceChannel;
    float levelFrom;
    float levelTo;
};

// A finished output handed to the caller (owned by it until SubEngineReleaseOutput).
struct SubOutputRecord
{
    void* pixels;
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat; // kSubPixelRGBA8 or kSubPixelDXT5
    uint8_t reserved0;
    uint8_t mipCount; // 0 would mean the full chain; this generator renders the top level only
    uint8_t reserved1;
};

struct SubOutputDescription
{
    uint32_t linkedUID;
    uint32_t index;
};

// An image input: the texture part is filled by the caller in the image-input callback; the
// requested part says what the generator asks for (format 0, RGBA8, at the output's size).
struct SubImageRecord
{
    void* pixels;
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat;
    uint8_t channelOrder;
    uint8_t mipCount;
    uint8_t reserved;
    int32_t requestedWidth;
    int32_t requestedHeight;
    uint8_t requestedPixelFormat;
    uint8_t requestedMipCount;
};

// The hardware record of SubEngineSetMemoryBudget: one byte per processor (9 use, 1 do not use),
// and the memory budget in bytes at byte 64 (0: no limit).
struct SubHardwareRecord
{
    uint8_t processors[32];
    uint8_t reserved0[32];
    uint32_t memoryBudget;
    uint8_t reserved1[20];
};
static_assert(sizeof(SubHardwareRecord) == 88, "the hardware record is 88 bytes");

typedef void (*SubOutputCompletedFn)(SubEngineHandle* handle, uint32_t outputIndex, void* userData);
typedef void (*SubInputImageFn)(SubEngineHandle* handle, uint32_t inputIndex, SubImageRecord* image, void* userData);
typedef void (*SubCacheRequestFn)(SubEngineHandle* handle, void* userData);
typedef void (*SubProgressFn)(SubEngineHandle* handle, uint32_t done, uint32_t total, void* userData);
// 2D gradient noise, roughly -0.7 to 0.8.
typedef float (*SubNoiseFn)(float x, float y);

// --- Linker ----------------------------------------------------------------------------------
int SubLinkerCreateContext(SubLinkerContext** context, uint32_t version, uint32_t target);
int SubLinkerCreateHandle(SubLinkerHandle** handle, SubLinkerContext* context);
// Checks and keeps a copy of the package.
int SubLinkerPush(SubLinkerHandle* handle, const void* data, size_t size);
// Declares one linked output; its linked UID (unique in the handle) comes back in linkedUID.
int SubLinkerAddOutput(SubLinkerHandle* handle, uint32_t pixelFormat, uint32_t reserved0, uint32_t reserved2,
                       const SubOutputSlot slots[4], int levelMapping, uint32_t* linkedUID);
// The linked assembly stays valid until the handle is released.
int SubLinkerLink(SubLinkerHandle* handle, const void** assembly, size_t* size);
int SubLinkerReleaseHandle(SubLinkerHandle* handle);
int SubLinkerReleaseContext(SubLinkerContext* context);

// --- Engine ----------------------------------------------------------------------------------
int SubEngineCreateContext(SubEngineContext** context);
int SubEngineSetCallback(SubEngineContext* context, uint32_t slot, void* function);
int SubEngineSetNoiseFunction(SubEngineContext* context, SubNoiseFn noise);
// Passed to every callback.
int SubEngineSetUserData(SubEngineContext* context, void* userData);
// The assembly must be 4-byte aligned; the handle keeps its own copy.
int SubEngineCreateHandle(SubEngineHandle** handle, SubEngineContext* context, const void* assembly, size_t size,
                          uint32_t reserved);
int SubEngineReleaseHandle(SubEngineHandle* handle);
// Sets input `index` of kind `kind` (0-3 one to four floats, 4 one int, 8-10 two to four ints, 5 an
// image record pointer). With kSubFlagHint no value is read.
int SubEngineSetInput(SubEngineHandle* handle, uint32_t flags, uint32_t index, uint32_t kind, const void* value);
// The outputs the next start renders (by linked UID).
int SubEnginePushOutputs(SubEngineHandle* handle, uint32_t flags, const uint32_t* uids, uint32_t count, uint32_t reserved);
int SubEngineSetMemoryBudget(SubEngineHandle* handle, uint32_t reserved0, const SubHardwareRecord* record,
                             uint32_t reserved1, uint32_t reserved2);
// Flags 0: renders the pushed outputs on the calling thread.
int SubEngineStart(SubEngineHandle* handle, uint32_t flags);
int SubEngineDescribeOutput(SubEngineHandle* handle, uint32_t outputIndex, SubOutputDescription* description);
// Takes the last render of one output (flags kSubFlagByUID, count 1); the pixels then belong to the
// caller until SubEngineReleaseOutput.
int SubEngineGetResults(SubEngineHandle* handle, uint32_t flags, uint32_t uid, uint32_t count, SubOutputRecord* record);
int SubEngineReleaseOutput(SubEngineContext* context, void* pixels);
int SubEngineReleaseContext(SubEngineContext* context);

// What the handle last received from SubEngineSetMemoryBudget (for tests and diagnostics).
int SubEngineGetMemoryBudget(SubEngineHandle* handle, SubHardwareRecord* record);
}
