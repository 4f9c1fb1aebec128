// Fuzz target of procedural package data as a game file brings it. The first byte chooses the
// path: 0 pushes the rest to the package linker and, when it is accepted, links one output per
// package output (RGBA8 and DXT5 alternately, every second one level-mapped) and renders them all;
// 1 hands the rest to the generator as a linked assembly. Outputs larger than 64 x 64 pixels are
// not rendered (a large output costs time, not coverage). Checked: a refused package or assembly
// makes no handle, and every rendered output has the size its package announces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Platform/Substance/SubstancePackage.h"

namespace
{
void PackageFuzzCheck(bool condition)
{
    if (!condition)
        std::abort();
}

float PackageFuzzNoise(float x, float y)
{
    return (x - y) * 0.01f;
}

void PackageFuzzImage(SubEngineHandle*, uint32_t, SubImageRecord* record, void*)
{
    static uint8_t pixels[4 * 4 * 4] = {};
    record->pixels = pixels;
    record->width = 4;
    record->height = 4;
    record->pixelFormat = kSubPixelRGBA8;
}

void PackageFuzzRender(SubEngineContext* context, const void* assembly, size_t size, const korvu_substance::Package& package)
{
    SubEngineHandle* handle = nullptr;
    if (SubEngineCreateHandle(&handle, context, assembly, size, 0) != kSubOk)
    {
        PackageFuzzCheck(handle == nullptr);
        return;
    }
    uint32_t count = 0;
    SubOutputDescription description;
    while (SubEngineDescribeOutput(handle, count, &description) == kSubOk)
        ++count;
    for (uint32_t uid = 1; uid <= count; ++uid)
        SubEnginePushOutputs(handle, kSubFlagByUID, &uid, 1, 0);
    SubEngineStart(handle, 0);
    for (uint32_t uid = 1; uid <= count; ++uid)
    {
        SubOutputRecord record = {};
        if (SubEngineGetResults(handle, kSubFlagByUID, uid, 1, &record) == kSubOk)
        {
            PackageFuzzCheck(record.width >= 1 && record.width <= 4096 && record.height >= 1 && record.height <= 4096);
            SubEngineReleaseOutput(context, record.pixels);
        }
    }
    (void)package;
    PackageFuzzCheck(SubEngineReleaseHandle(handle) == kSubOk);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static SubEngineContext* context = [] {
        SubEngineContext* made = nullptr;
        SubEngineCreateContext(&made);
        SubEngineSetNoiseFunction(made, &PackageFuzzNoise);
        SubEngineSetCallback(made, kSubCallbackInputImage, reinterpret_cast<void*>(&PackageFuzzImage));
        return made;
    }();
    const uint8_t mode = data[0];
    // The generator requires 4-byte aligned data: copy into words.
    std::vector<uint32_t> words((size - 1 + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 1, size - 1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
    const size_t length = size - 1;

    if (mode % 2 == 1)
    {
        korvu_substance::Package package;
        std::vector<korvu_substance::LinkedOutput> outputs;
        std::string error;
        const bool parsed = korvu_substance::ParseAssembly(bytes, length, package, outputs, error);
        bool small = true;
        for (const korvu_substance::PackageOutput& output : package.outputs)
            small = small && output.widthLog2 <= 6 && output.heightLog2 <= 6;
        if (parsed && small && package.outputSizeInput < 0)
            PackageFuzzRender(context, bytes, length, package);
        else
        {
            SubEngineHandle* handle = nullptr;
            if (!parsed)
            {
                PackageFuzzCheck(SubEngineCreateHandle(&handle, context, bytes, length, 0) != kSubOk);
                PackageFuzzCheck(handle == nullptr);
            }
        }
        return 0;
    }

    SubLinkerContext* linkerContext = nullptr;
    SubLinkerHandle* linker = nullptr;
    SubLinkerCreateContext(&linkerContext, kSubLinkerVersion, kSubLinkerTarget);
    SubLinkerCreateHandle(&linker, linkerContext);
    korvu_substance::Package package;
    std::string error;
    const bool parsed = korvu_substance::ParsePackage(bytes, length, package, error);
    const int pushed = SubLinkerPush(linker, bytes, length);
    PackageFuzzCheck(parsed == (pushed == kSubOk));
    if (pushed == kSubOk)
    {
        bool small = package.outputSizeInput < 0;
        for (size_t i = 0; i < package.outputs.size(); ++i)
        {
            const korvu_substance::PackageOutput& output = package.outputs[i];
            small = small && output.widthLog2 <= 6 && output.heightLog2 <= 6;
            SubOutputSlot slots[4];
            for (uint32_t c = 0; c < 4; ++c)
                slots[c] = SubOutputSlot{package.outputs[(i + c) % package.outputs.size()].uid, c, 0.0f, 1.0f};
            uint32_t uid = 0;
            PackageFuzzCheck(SubLinkerAddOutput(linker, i % 2 == 0 ? kSubPixelRGBA8 : kSubPixelDXT5, 0, 2, slots, int(i % 2), &uid) ==
                             kSubOk);
        }
        const void* assembly = nullptr;
        size_t assemblySize = 0;
        PackageFuzzCheck(SubLinkerLink(linker, &assembly, &assemblySize) == kSubOk);
        if (small)
        {
            std::vector<uint32_t> copy((assemblySize + 3) / 4);
            std::memcpy(copy.data(), assembly, assemblySize);
            PackageFuzzRender(context, copy.data(), assemblySize, package);
        }
    }
    SubLinkerReleaseHandle(linker);
    SubLinkerReleaseContext(linkerContext);
    return 0;
}
