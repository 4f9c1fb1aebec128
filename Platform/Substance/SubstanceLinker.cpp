// The package linker: checks a package and records the outputs the caller declares, then writes
// the linked assembly (SubstancePackage.h).

#include <new>
#include <string>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Platform/Substance/SubstancePackage.h"

using korvu_substance::LinkedOutput;
using korvu_substance::Package;

struct SubLinkerContext
{
    // Live handles; the context cannot be released until this is back to zero.
    int handles = 0;
};

// Works in a fixed order: one SubLinkerPush, then any number of SubLinkerAddOutput calls, then
// SubLinkerLink.
struct SubLinkerHandle
{
    SubLinkerContext* context = nullptr;
    // The package exactly as pushed, since the assembly embeds these bytes; the parsed form serves
    // only for checking.
    std::vector<uint8_t> packageBytes;
    Package package;
    bool hasPackage = false;
    std::vector<LinkedOutput> outputs;
    // Owns the memory that SubLinkerLink returns.
    std::vector<uint8_t> assembly;
};

namespace
{
bool LinkerPackageHasOutput(const Package& package, uint32_t uid)
{
    for (const korvu_substance::PackageOutput& output : package.outputs)
    {
        if (output.uid == uid)
            return true;
    }
    return false;
}
}

extern "C" {

int SubLinkerCreateContext(SubLinkerContext** context, uint32_t version, uint32_t target)
{
    if (context == nullptr)
        return kSubInvalidArgument;
    *context = nullptr;
    // Both must match exactly; *context has already been set to null for this case.
    if (version != kSubLinkerVersion || target != kSubLinkerTarget)
        return kSubInvalidArgument;
    *context = new (std::nothrow) SubLinkerContext();
    return *context != nullptr ? kSubOk : kSubOutOfMemory;
}

int SubLinkerCreateHandle(SubLinkerHandle** handle, SubLinkerContext* context)
{
    if (handle == nullptr || context == nullptr)
        return kSubInvalidArgument;
    *handle = new (std::nothrow) SubLinkerHandle();
    if (*handle == nullptr)
        return kSubOutOfMemory;
    (*handle)->context = context;
    ++context->handles;
    return kSubOk;
}

// Accepts one package per handle. hasPackage is set only after a successful parse, so a rejected
// package can be followed by another attempt.
int SubLinkerPush(SubLinkerHandle* handle, const void* data, size_t size)
{
    if (handle == nullptr || data == nullptr || handle->hasPackage)
        return kSubInvalidArgument;
    std::string error;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!korvu_substance::ParsePackage(bytes, size, handle->package, error))
        return kSubInvalidPackage;
    handle->packageBytes.assign(bytes, bytes + size);
    handle->hasPackage = true;
    return kSubOk;
}

// Declares one output, with slots[0] to slots[3] feeding red, green, blue and alpha. Declaring the
// same slots twice gives two outputs with different UIDs.
int SubLinkerAddOutput(SubLinkerHandle* handle, uint32_t pixelFormat, uint32_t, uint32_t, const SubOutputSlot slots[4],
                       int levelMapping, uint32_t* linkedUID)
{
    // The limit is the same as the one ParseAssembly applies when the result is loaded.
    if (handle == nullptr || !handle->hasPackage || slots == nullptr || linkedUID == nullptr ||
        (pixelFormat != kSubPixelRGBA8 && pixelFormat != kSubPixelDXT5) ||
        handle->outputs.size() >= korvu_substance::kSubMaxOutputs * 4)
        return kSubInvalidArgument;
    LinkedOutput output;
    // Linked UIDs count from 1 so that 0 never names an output.
    output.linkedUID = uint32_t(handle->outputs.size()) + 1;
    output.pixelFormat = pixelFormat;
    output.levelMapping = levelMapping != 0 ? 1 : 0;
    for (int slot = 0; slot < 4; ++slot)
    {
        // The output is still a local here, so a bad slot leaves the list and the next UID
        // unchanged.
        if (!LinkerPackageHasOutput(handle->package, slots[slot].sourceOutputUID) || slots[slot].sourceChannel > 3)
            return kSubUnknownOutput;
        output.sourceUID[slot] = slots[slot].sourceOutputUID;
        output.sourceChannel[slot] = slots[slot].sourceChannel;
        output.levelFrom[slot] = slots[slot].levelFrom;
        output.levelTo[slot] = slots[slot].levelTo;
    }
    handle->outputs.push_back(output);
    *linkedUID = output.linkedUID;
    return kSubOk;
}

int SubLinkerLink(SubLinkerHandle* handle, const void** assembly, size_t* size)
{
    if (handle == nullptr || assembly == nullptr || size == nullptr || !handle->hasPackage || handle->outputs.empty())
        return kSubInvalidArgument;
    // Rebuilt on every call, so more outputs can be added and linked again. That replaces the
    // buffer: a pointer from an earlier call must not be used afterwards.
    handle->assembly =
        korvu_substance::WriteAssembly(handle->packageBytes.data(), handle->packageBytes.size(), handle->outputs);
    *assembly = handle->assembly.data();
    *size = handle->assembly.size();
    return kSubOk;
}

int SubLinkerReleaseHandle(SubLinkerHandle* handle)
{
    if (handle == nullptr)
        return kSubInvalidArgument;
    --handle->context->handles;
    // Also frees the linked assembly, so the caller has to be done with it or have copied it.
    delete handle;
    return kSubOk;
}

int SubLinkerReleaseContext(SubLinkerContext* context)
{
    if (context == nullptr || context->handles != 0)
        return kSubInvalidArgument;
    delete context;
    return kSubOk;
}
}
