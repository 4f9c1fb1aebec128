// The procedural generator: renders the outputs of a linked assembly with the generators of
// SubstancePackage.h, arranges their channels as linked, and hands the results out as RGBA8 or
// DXT5 pixels.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Platform/Substance/SubstancePackage.h"

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

using korvu_substance::LinkedOutput;
using korvu_substance::Package;
using korvu_substance::PackageOutput;

// Callbacks and settings shared by the handles made from this context. A callback left null is
// skipped, except that a noise output fails with kSubNoNoiseFunction when noise is null.
struct SubEngineContext
{
    SubOutputCompletedFn outputCompleted = nullptr;
    SubInputImageFn inputImage = nullptr;
    SubCacheRequestFn cacheRequest = nullptr;
    SubProgressFn progress = nullptr;
    SubNoiseFn noise = nullptr;
    // Passed back unchanged to the four event callbacks; the noise function does not receive it.
    void* userData = nullptr;
    // Live handles. SubEngineReleaseContext refuses while this is not zero, because each handle
    // keeps a raw pointer to its context.
    int handles = 0;
};

// One loaded assembly with its input values, render queue and waiting pixels. outputs and results
// are parallel: linked UID n in the API calls means index n - 1 in both. values, imageRecords and
// ownImageRecords are indexed by package input.
struct SubEngineHandle
{
    // Borrowed, not owned; it has to outlive the handle.
    SubEngineContext* context = nullptr;
    Package package;
    std::vector<LinkedOutput> outputs;
    std::vector<float> values;                // four per input
    std::vector<SubImageRecord*> imageRecords; // per input; set for image inputs by SubEngineSetInput
    // Stand in for inputs whose imageRecords entry is null, so that the image callback still has a
    // record to fill.
    std::vector<SubImageRecord> ownImageRecords;
    // Holds no index twice, and its order is the order in which SubEngineStart renders.
    std::vector<uint32_t> pushed;             // linked output indices
    // Pixels here come from malloc and belong to the handle until SubEngineGetResults passes them
    // to the caller.
    std::vector<SubOutputRecord> results;     // per linked output; pixels null when none is waiting
    // A memoryBudget of 0 means that no cache request is made.
    SubHardwareRecord budget = {};
};

namespace
{
// A rendered package output before channel arrangement: tightly packed rows, width * height * 4
// bytes.
struct EngineImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

uint8_t EngineToByte(float value)
{
    // Written as a negated comparison so that NaN also gives 0; a plain value <= 0 test would let
    // it through to the cast.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    // Adding a half rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return uint8_t(value * 255.0f + 0.5f);
}

// A colour parameter: the input's components (one grey, two red-green, three with opaque alpha).
void EngineColour(const SubEngineHandle& handle, uint8_t parameter, const uint8_t fallback[4], uint8_t out[4])
{
    if (parameter == korvu_substance::kSubNoParameter)
    {
        std::memcpy(out, fallback, 4);
        return;
    }
    const float* v = &handle.values[parameter * 4u];
    int components = korvu_substance::PackageKindComponents(handle.package.inputs[parameter].kind);
    // Missing components are filled here: a two-component (0.5, 1) gives 128, 255, 0, 255, while a
    // single 0.5 gives 128, 128, 128, 255.
    float rgba[4] = {v[0], components >= 2 ? v[1] : v[0], components >= 3 ? v[2] : (components == 1 ? v[0] : 0.0f),
                     components >= 4 ? v[3] : 1.0f};
    for (int c = 0; c < 4; ++c)
        out[c] = EngineToByte(rgba[c]);
}

// Reads the first component only. Integer inputs work too, since SubEngineSetInput stores them as
// floats.
float EngineScalar(const SubEngineHandle& handle, uint8_t parameter, float fallback)
{
    return parameter == korvu_substance::kSubNoParameter ? fallback : handle.values[parameter * 4u];
}

void EngineOutputSize(const SubEngineHandle& handle, const PackageOutput& output, int& width, int& height)
{
    // Sizes are held as powers of two. When the package has an "$outputsize" input, its two values
    // replace the size of every output: (9, 8) gives 512 x 256, and a negative value is clamped to
    // 0, which is one pixel.
    int widthLog2 = output.widthLog2, heightLog2 = output.heightLog2;
    if (handle.package.outputSizeInput >= 0)
    {
        const float* v = &handle.values[handle.package.outputSizeInput * 4u];
        const float maxLog2 = float(korvu_substance::kSubMaxSizeLog2);
        widthLog2 = int(std::clamp(v[0], 0.0f, maxLog2));
        heightLog2 = int(std::clamp(v[1], 0.0f, maxLog2));
    }
    width = 1 << widthLog2;
    height = 1 << heightLog2;
}

// Asks the caller for pixels through the input image callback and resamples them into image, whose
// size and buffer EngineRenderPackageOutput has already set up.
int EngineRenderImageInput(SubEngineHandle& handle, uint32_t inputIndex, EngineImage& image)
{
    // A record given by the caller is preferred, and is written to here, so it must still be alive
    // whenever SubEngineStart runs.
    SubImageRecord* record = handle.imageRecords[inputIndex];
    if (record == nullptr)
        record = &handle.ownImageRecords[inputIndex];
    // The request only states the wanted size. The caller may answer with any non-zero size,
    // because the copy below scales it.
    record->requestedWidth = image.width;
    record->requestedHeight = image.height;
    record->requestedPixelFormat = kSubPixelRGBA8;
    record->requestedMipCount = 1;
    // The caller fills the texture part anew for every request: pixels left from an earlier one
    // may be gone.
    record->pixels = nullptr;
    record->width = 0;
    record->height = 0;
    if (handle.context->inputImage != nullptr)
        handle.context->inputImage(&handle, inputIndex, record, handle.context->userData);
    // With no callback set, pixels is still null from the reset above, so that case ends here as a
    // missing image as well.
    if (record->pixels == nullptr || record->pixelFormat != kSubPixelRGBA8 || record->width == 0 || record->height == 0)
        return kSubImageInputMissing;
    const uint8_t* source = static_cast<const uint8_t*>(record->pixels);
    for (int y = 0; y < image.height; ++y)
    {
        // Nearest-sample scaling that rounds down, with source rows taken as tightly packed. From
        // 4 source rows to 2, rows 0 and 2 are used; from 2 to 4, rows 0, 0, 1 and 1. The 64-bit
        // product cannot overflow before the division.
        int sy = int(int64_t(y) * record->height / image.height);
        for (int x = 0; x < image.width; ++x)
        {
            int sx = int(int64_t(x) * record->width / image.width);
            std::memcpy(&image.rgba[(size_t(y) * image.width + x) * 4], &source[(size_t(sy) * record->width + sx) * 4], 4);
        }
    }
    return kSubOk;
}

// Renders one package output at its final size. Parameters 0 and 1 are the colours a and b, and
// parameter 2 is the cell count or noise scale; an unset one takes the default given here.
int EngineRenderPackageOutput(SubEngineHandle& handle, const PackageOutput& output, EngineImage& image)
{
    EngineOutputSize(handle, output, image.width, image.height);
    image.rgba.assign(size_t(image.width) * image.height * 4, 0);
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    static const uint8_t kBlack[4] = {0, 0, 0, 255};
    uint8_t a[4], b[4];
    // Done before the switch for every generator. The image generator uses neither colour: its
    // parameter 0 is an input index, passed on as it stands.
    EngineColour(handle, output.parameters[0], kWhite, a);
    EngineColour(handle, output.parameters[1], kBlack, b);
    const int w = image.width, h = image.height;
    uint8_t* pixels = image.rgba.data();
    switch (output.generator)
    {
    case korvu_substance::kSubGeneratorColour:
        for (size_t i = 0; i < size_t(w) * h; ++i)
            std::memcpy(pixels + i * 4, a, 4);
        return kSubOk;
    case korvu_substance::kSubGeneratorGradient:
        for (int y = 0; y < h; ++y)
        {
            // The first row is exactly a and the last exactly b; a single row would divide by
            // zero, so it takes a. For h = 5, row 2 has t = 0.5, and a channel going from 255 to 0
            // gives 127.5, rounded to 128.
            float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
            uint8_t row[4];
            for (int c = 0; c < 4; ++c)
                row[c] = uint8_t(std::lround(a[c] + (b[c] - a[c]) * t));
            for (int x = 0; x < w; ++x)
                std::memcpy(pixels + (size_t(y) * w + x) * 4, row, 4);
        }
        return kSubOk;
    case korvu_substance::kSubGeneratorChecker:
    {
        // The count is truncated to a whole number, so 2.9 gives 2 cells. The lower bound of 1
        // keeps at least one cell per axis.
        int cells = int(std::clamp(EngineScalar(handle, output.parameters[2], 8.0f), 1.0f, 4096.0f));
        for (int y = 0; y < h; ++y)
        {
            int cy = int(int64_t(y) * cells / h);
            for (int x = 0; x < w; ++x)
            {
                // Column x falls in cell x * cells / w. With 8 cells over 256 pixels, x = 32 is
                // the first column of cell 1, and cells whose two indices add up to an odd number
                // take colour b.
                int cx = int(int64_t(x) * cells / w);
                std::memcpy(pixels + (size_t(y) * w + x) * 4, ((cx + cy) & 1) == 0 ? a : b, 4);
            }
        }
        return kSubOk;
    }
    case korvu_substance::kSubGeneratorNoise:
    {
        // Checked once before the loops, which call the function for every pixel.
        if (handle.context->noise == nullptr)
            return kSubNoNoiseFunction;
        float scale = EngineScalar(handle, output.parameters[2], 4.0f);
        if (!std::isfinite(scale))
            scale = 4.0f;
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Coordinates run from 0 up to just short of scale on both axes whatever the
                // output size, so a larger output shows the same pattern in more detail. At scale
                // 4 and w = 256, one pixel is a step of 1/64.
                float n = handle.context->noise(float(x) * scale / float(w), float(y) * scale / float(h));
                // Maps noise from -0.7 to 0.8 onto 0 to 1 and clamps the rest: 0.05 gives 0.5,
                // halfway between the colours.
                float t = std::clamp((n + 0.7f) / 1.5f, 0.0f, 1.0f);
                for (int c = 0; c < 4; ++c)
                    pixels[(size_t(y) * w + x) * 4 + c] = uint8_t(std::lround(a[c] + (b[c] - a[c]) * t));
            }
        }
        return kSubOk;
    }
    case korvu_substance::kSubGeneratorImage:
        return EngineRenderImageInput(handle, output.parameters[0], image);
    default:
        return kSubInvalidPackage;
    }
}

// Linear search; null when the UID is unknown. SubEngineCreateHandle checks every linked source
// with it, which is why the rendering code dereferences the result without a test.
const PackageOutput* EngineFindPackageOutput(const Package& package, uint32_t uid)
{
    for (const PackageOutput& output : package.outputs)
    {
        if (output.uid == uid)
            return &output;
    }
    return nullptr;
}

// Encodes RGBA8 into DXT5 blocks; edge blocks repeat their last row and column.
void EngineEncodeDXT5(const uint8_t* rgba, int width, int height, uint8_t* out)
{
    uint8_t block[64];
    for (int by = 0; by < height; by += 4)
    {
        for (int bx = 0; bx < width; bx += 4)
        {
            for (int y = 0; y < 4; ++y)
            {
                // Clamping matters for sides of 1 or 2 pixels: at width 2 the block reads columns
                // 0, 1, 1, 1 instead of running past the row.
                int sy = std::min(by + y, height - 1);
                for (int x = 0; x < 4; ++x)
                {
                    int sx = std::min(bx + x, width - 1);
                    std::memcpy(&block[(y * 4 + x) * 4], &rgba[(size_t(sy) * width + sx) * 4], 4);
                }
            }
            // The third argument asks for an alpha block, which makes the result 16 bytes rather
            // than 8.
            stb_compress_dxt_block(out, block, 1, STB_DXT_NORMAL);
            out += 16;
        }
    }
}

// Counts four bytes per pixel for each queued output, sized by its first slot's source as the
// renderer does. Compared with the budget in SubEngineStart.
size_t EngineWorkingBytes(const SubEngineHandle& handle)
{
    size_t bytes = 0;
    for (uint32_t index : handle.pushed)
    {
        const PackageOutput* source = EngineFindPackageOutput(handle.package, handle.outputs[index].sourceUID[0]);
        int w = 0, h = 0;
        EngineOutputSize(handle, *source, w, h);
        bytes += size_t(w) * h * 4;
    }
    return bytes;
}

// Builds one linked output and leaves it in handle.results[index]. Sources already in rendered are
// reused, so several linked outputs drawing on one package output render it once per
// SubEngineStart.
int EngineRenderLinkedOutput(SubEngineHandle& handle, uint32_t index, std::map<uint32_t, EngineImage>& rendered)
{
    const LinkedOutput& linked = handle.outputs[index];
    const EngineImage* sources[4];
    for (int slot = 0; slot < 4; ++slot)
    {
        uint32_t uid = linked.sourceUID[slot];
        auto found = rendered.find(uid);
        if (found == rendered.end())
        {
            EngineImage image;
            int result = EngineRenderPackageOutput(handle, *EngineFindPackageOutput(handle.package, uid), image);
            if (result != kSubOk)
                return result;
            found = rendered.emplace(uid, std::move(image)).first;
        }
        // The pointer stays valid while later slots add sources, because inserting into a std::map
        // does not move existing elements. A vector here would break it.
        sources[slot] = &found->second;
    }
    // The output takes the size of its first slot's source; other sources are sampled to it.
    const int w = sources[0]->width, h = sources[0]->height;
    uint8_t* rgba = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
    if (rgba == nullptr)
        return kSubOutOfMemory;
    std::vector<uint32_t> columns(static_cast<size_t>(w));
    // Slot n feeds output channel n (red, green, blue, alpha). With one shared source there is no
    // scaling either, so pixels match one to one.
    const bool oneSource = linked.levelMapping == 0 && sources[1] == sources[0] && sources[2] == sources[0] && sources[3] == sources[0];
    if (oneSource)
    {
        // Every slot from the one source without level mapping: a straight copy or a swizzle.
        const uint32_t* c = linked.sourceChannel;
        const uint8_t* from = sources[0]->rgba.data();
        if (c[0] == 0 && c[1] == 1 && c[2] == 2 && c[3] == 3)
            std::memcpy(rgba, from, size_t(w) * h * 4);
        else
        {
            for (size_t i = 0, count = size_t(w) * h; i < count; ++i)
            {
                const uint8_t* p = from + i * 4;
                uint8_t* q = rgba + i * 4;
                q[0] = p[c[0]];
                q[1] = p[c[1]];
                q[2] = p[c[2]];
                q[3] = p[c[3]];
            }
        }
    }
    for (int slot = 0; slot < 4 && !oneSource; ++slot)
    {
        const EngineImage& source = *sources[slot];
        const uint32_t channel = linked.sourceChannel[slot];
        // Byte-to-byte lookup, so the level arithmetic runs 256 times per slot instead of once per
        // pixel. Without level mapping it leaves values unchanged. With levels from 1 to 0 it
        // inverts: 64 becomes 191. Results outside 0 to 1 are clamped by EngineToByte.
        uint8_t table[256];
        for (int v = 0; v < 256; ++v)
        {
            float mapped = linked.levelMapping != 0
                               ? linked.levelFrom[slot] + (float(v) / 255.0f) * (linked.levelTo[slot] - linked.levelFrom[slot])
                               : float(v) / 255.0f;
            table[v] = EngineToByte(mapped);
        }
        // Source byte offsets of each column, computed once per slot rather than per pixel.
        for (int x = 0; x < w; ++x)
            columns[size_t(x)] = uint32_t(int64_t(x) * source.width / w) * 4 + channel;
        for (int y = 0; y < h; ++y)
        {
            const uint8_t* sourceRow = &source.rgba[size_t(int64_t(y) * source.height / h) * source.width * 4];
            // Starts at this slot's byte and steps by 4, so one pass writes one channel. The four
            // passes together fill the buffer, which malloc left uninitialised.
            uint8_t* row = rgba + size_t(y) * w * 4 + slot;
            for (int x = 0; x < w; ++x)
                row[size_t(x) * 4] = table[sourceRow[columns[size_t(x)]]];
        }
    }
    SubOutputRecord& result = handle.results[index];
    // Drops a result from an earlier start that was not collected. Failures above this point
    // return before it, leaving such a result in place.
    std::free(result.pixels);
    result = SubOutputRecord();
    if (linked.pixelFormat == kSubPixelDXT5)
    {
        // Sides are rounded up to whole blocks: 256 x 256 takes 64 * 64 * 16 = 65536 bytes,
        // against 262144 as RGBA8.
        size_t blocks = size_t((w + 3) / 4) * ((h + 3) / 4);
        uint8_t* pixels = static_cast<uint8_t*>(std::malloc(blocks * 16));
        if (pixels == nullptr)
        {
            std::free(rgba);
            return kSubOutOfMemory;
        }
        EngineEncodeDXT5(rgba, w, h, pixels);
        std::free(rgba);
        result.pixels = pixels;
    }
    else
        result.pixels = rgba;
    result.width = uint16_t(w);
    result.height = uint16_t(h);
    result.pixelFormat = uint8_t(linked.pixelFormat);
    result.mipCount = 1;
    return kSubOk;
}
}

extern "C" {

int SubEngineCreateContext(SubEngineContext** context)
{
    if (context == nullptr)
        return kSubInvalidArgument;
    *context = new (std::nothrow) SubEngineContext();
    return *context != nullptr ? kSubOk : kSubOutOfMemory;
}

// Takes the function as an untyped pointer and casts it by slot, so slot and signature must match.
// Passing null turns the callback off again.
int SubEngineSetCallback(SubEngineContext* context, uint32_t slot, void* function)
{
    if (context == nullptr)
        return kSubInvalidArgument;
    switch (slot)
    {
    case kSubCallbackOutputCompleted:
        context->outputCompleted = reinterpret_cast<SubOutputCompletedFn>(function);
        return kSubOk;
    case kSubCallbackCacheRequest:
        context->cacheRequest = reinterpret_cast<SubCacheRequestFn>(function);
        return kSubOk;
    case kSubCallbackInputImage:
        context->inputImage = reinterpret_cast<SubInputImageFn>(function);
        return kSubOk;
    case kSubCallbackProgress:
        context->progress = reinterpret_cast<SubProgressFn>(function);
        return kSubOk;
    default:
        return kSubInvalidArgument;
    }
}

int SubEngineSetNoiseFunction(SubEngineContext* context, SubNoiseFn noise)
{
    if (context == nullptr)
        return kSubInvalidArgument;
    context->noise = noise;
    return kSubOk;
}

int SubEngineSetUserData(SubEngineContext* context, void* userData)
{
    if (context == nullptr)
        return kSubInvalidArgument;
    context->userData = userData;
    return kSubOk;
}

// Loads a linked assembly. The data must be 4-byte aligned; parsing copies what it needs, so the
// buffer may go once this returns. On failure *handle is null.
int SubEngineCreateHandle(SubEngineHandle** handle, SubEngineContext* context, const void* assembly, size_t size, uint32_t)
{
    if (handle == nullptr)
        return kSubInvalidArgument;
    *handle = nullptr;
    if (context == nullptr || assembly == nullptr || reinterpret_cast<uintptr_t>(assembly) % 4 != 0)
        return kSubInvalidArgument;
    SubEngineHandle* made = new (std::nothrow) SubEngineHandle();
    if (made == nullptr)
        return kSubOutOfMemory;
    std::string error;
    if (!korvu_substance::ParseAssembly(static_cast<const uint8_t*>(assembly), size, made->package, made->outputs, error))
    {
        delete made;
        return kSubInvalidPackage;
    }
    // ParseAssembly checks only the table's size, so its contents are checked here. The renderer
    // relies on it: it dereferences each source lookup, uses channels as byte offsets up to 3, and
    // knows two pixel formats.
    for (const LinkedOutput& output : made->outputs)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            if (EngineFindPackageOutput(made->package, output.sourceUID[slot]) == nullptr || output.sourceChannel[slot] > 3 ||
                !std::isfinite(output.levelFrom[slot]) || !std::isfinite(output.levelTo[slot]))
            {
                delete made;
                return kSubInvalidPackage;
            }
        }
        if (output.pixelFormat != kSubPixelRGBA8 && output.pixelFormat != kSubPixelDXT5)
        {
            delete made;
            return kSubInvalidPackage;
        }
    }
    made->context = context;
    // Every input starts at its package default, so a handle can render before any
    // SubEngineSetInput call.
    made->values.resize(made->package.inputs.size() * 4);
    for (size_t i = 0; i < made->package.inputs.size(); ++i)
        std::memcpy(&made->values[i * 4], made->package.inputs[i].defaultValue, sizeof(float) * 4);
    made->imageRecords.assign(made->package.inputs.size(), nullptr);
    made->ownImageRecords.assign(made->package.inputs.size(), SubImageRecord());
    made->results.assign(made->outputs.size(), SubOutputRecord());
    // Counted only once nothing more can fail, so the error paths above have no count to undo.
    ++context->handles;
    *handle = made;
    return kSubOk;
}

int SubEngineReleaseHandle(SubEngineHandle* handle)
{
    if (handle == nullptr)
        return kSubInvalidArgument;
    // Frees results nobody collected. Collected ones were blanked by SubEngineGetResults, and free
    // accepts their null pointer. Image records set by the caller are left alone.
    for (SubOutputRecord& result : handle->results)
        std::free(result.pixels);
    --handle->context->handles;
    delete handle;
    return kSubOk;
}

// Stores a value for the next SubEngineStart. The kind must equal the package's own kind for this
// input; nothing is converted between kinds.
int SubEngineSetInput(SubEngineHandle* handle, uint32_t flags, uint32_t index, uint32_t kind, const void* value)
{
    if (handle == nullptr || index >= handle->package.inputs.size() || handle->package.inputs[index].kind != kind)
        return kSubInvalidArgument;
    // A hint is accepted without being stored, so it needs no value.
    if ((flags & kSubFlagHint) != 0)
        return kSubOk;
    if (value == nullptr)
        return kSubInvalidArgument;
    if (kind == 5)
    {
        // Keeps the caller's pointer rather than a copy, and drops const because rendering writes
        // the request into the record.
        handle->imageRecords[index] = static_cast<SubImageRecord*>(const_cast<void*>(value));
        return kSubOk;
    }
    const int components = korvu_substance::PackageKindComponents(kind);
    float* stored = &handle->values[index * 4u];
    for (int c = 0; c < components; ++c)
    {
        if (korvu_substance::PackageKindIsInteger(kind))
        {
            int32_t integer;
            std::memcpy(&integer, static_cast<const uint8_t*>(value) + c * 4, 4);
            // Integers share the float storage; whole numbers up to 2^24 are held exactly.
            stored[c] = float(integer);
        }
        else
        {
            float component;
            std::memcpy(&component, static_cast<const uint8_t*>(value) + c * 4, 4);
            if (!std::isfinite(component))
                return kSubInvalidArgument;
            stored[c] = component;
        }
    }
    return kSubOk;
}

// Queues linked outputs for the next SubEngineStart; UIDs count from 1, as the linker hands them
// out.
int SubEnginePushOutputs(SubEngineHandle* handle, uint32_t flags, const uint32_t* uids, uint32_t count, uint32_t)
{
    if (handle == nullptr || (flags & kSubFlagByUID) == 0 || (uids == nullptr && count != 0))
        return kSubInvalidArgument;
    if ((flags & kSubFlagHint) != 0)
        return kSubOk;
    // All UIDs are checked before the first is queued, so a call with one unknown UID leaves the
    // queue as it was.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (uids[i] == 0 || uids[i] > handle->outputs.size())
            return kSubUnknownOutput;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t index = uids[i] - 1;
        if (std::find(handle->pushed.begin(), handle->pushed.end(), index) == handle->pushed.end())
            handle->pushed.push_back(index);
    }
    return kSubOk;
}

int SubEngineSetMemoryBudget(SubEngineHandle* handle, uint32_t, const SubHardwareRecord* record, uint32_t, uint32_t)
{
    if (handle == nullptr || record == nullptr)
        return kSubInvalidArgument;
    // The record is copied. It does not limit rendering; SubEngineStart only uses it to decide
    // whether to call cacheRequest.
    handle->budget = *record;
    return kSubOk;
}

int SubEngineGetMemoryBudget(SubEngineHandle* handle, SubHardwareRecord* record)
{
    if (handle == nullptr || record == nullptr)
        return kSubInvalidArgument;
    *record = handle->budget;
    return kSubOk;
}

// Renders everything queued, in order, calling back on the same thread before it returns.
int SubEngineStart(SubEngineHandle* handle, uint32_t flags)
{
    if (handle == nullptr || flags != 0)
        return kSubInvalidArgument;
    SubEngineContext& context = *handle->context;
    // A budget smaller than the pixels about to be rendered asks the caller for a larger cache.
    if (handle->budget.memoryBudget != 0 && context.cacheRequest != nullptr &&
        EngineWorkingBytes(*handle) > handle->budget.memoryBudget)
        context.cacheRequest(handle, context.userData);
    std::vector<uint32_t> pushed;
    // Takes the queue away first. A callback that pushes outputs then fills the queue for the next
    // start instead of changing the list being walked, and failed outputs are not retried unless
    // pushed again.
    pushed.swap(handle->pushed);
    // Lives for this start only, since inputs may change before the next one.
    std::map<uint32_t, EngineImage> rendered;
    int firstError = kSubOk;
    for (size_t i = 0; i < pushed.size(); ++i)
    {
        int result = EngineRenderLinkedOutput(*handle, pushed[i], rendered);
        if (result != kSubOk)
        {
            // One failing output does not stop the others: the first error is kept for the return
            // value, and the failed output gets neither callback.
            if (firstError == kSubOk)
                firstError = result;
            continue;
        }
        // The callback gets the zero-based index. SubEngineDescribeOutput turns it into the linked
        // UID that SubEngineGetResults expects.
        if (context.outputCompleted != nullptr)
            context.outputCompleted(handle, pushed[i], context.userData);
        if (context.progress != nullptr)
            context.progress(handle, uint32_t(i + 1), uint32_t(pushed.size()), context.userData);
    }
    return firstError;
}

int SubEngineDescribeOutput(SubEngineHandle* handle, uint32_t outputIndex, SubOutputDescription* description)
{
    if (handle == nullptr || description == nullptr || outputIndex >= handle->outputs.size())
        return kSubInvalidArgument;
    description->linkedUID = handle->outputs[outputIndex].linkedUID;
    description->index = outputIndex;
    return kSubOk;
}

int SubEngineGetResults(SubEngineHandle* handle, uint32_t flags, uint32_t uid, uint32_t count, SubOutputRecord* record)
{
    if (handle == nullptr || record == nullptr || flags != kSubFlagByUID || count != 1)
        return kSubInvalidArgument;
    if (uid == 0 || uid > handle->outputs.size())
        return kSubUnknownOutput;
    SubOutputRecord& result = handle->results[uid - 1];
    // Covers an output not rendered yet, one that failed, and one already collected.
    if (result.pixels == nullptr)
        return kSubNoResult;
    *record = result;
    // Ownership of the pixels moves to the caller, who returns them through
    // SubEngineReleaseOutput. Blanking the record without freeing keeps the handle from freeing
    // them too.
    result = SubOutputRecord();
    return kSubOk;
}

// For pixels obtained from SubEngineGetResults; they may outlive their handle, as only the context
// is asked for.
int SubEngineReleaseOutput(SubEngineContext* context, void* pixels)
{
    if (context == nullptr || pixels == nullptr)
        return kSubInvalidArgument;
    std::free(pixels);
    return kSubOk;
}

int SubEngineReleaseContext(SubEngineContext* context)
{
    if (context == nullptr || context->handles != 0)
        return kSubInvalidArgument;
    delete context;
    return kSubOk;
}
}
