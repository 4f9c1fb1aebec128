/*
 * Runs the normal passes of all loaded shaders once per keyword variant, each time with the same
 * tiny triangle. WarmupAllShaders fills a transient vertex buffer with zeroes, sets the matrices
 * and hands each pass to one Warmup object, which applies it and draws. That object remembers
 * passes and program sets across shaders, so shared ones are not drawn again. The global keyword
 * set is overwritten along the way and put back after each shader.
 */
#include "Runtime/Camera/ShaderWarmup.h"

#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr uint32_t kAllChannels = 63;

struct Warmup
{
    explicit Warmup(TransientVertexBuffer& drawBuffer) : buffer(drawBuffer) {}

    TransientVertexBuffer& buffer;
    const Tintwork::PropertySheet* properties = nullptr;
    std::set<const Tintwork::Pass*> passesDone;
    std::set<const Tintwork::ProgramVariants*> setsDone;
    int combinations = 0;

    void Draw(const ChannelAssigns* channels)
    {
        // Counted even when the pass gives no channels and nothing is drawn, so the logged figure
        // is the number of passes applied, not of triangles.
        ++combinations;
        if (channels != nullptr)
            buffer.Draw(*channels, 1);
    }

    void WarmupPass(Tintwork::Pass& pass)
    {
        // The insert fails for a pass met before, so it doubles as the "already done" test.
        if (pass.kind != Tintwork::Pass::kNormalPass || !passesDone.insert(&pass).second)
            return;
        Tintwork::ProgramVariants* first = pass.GetProgramSet(Tintwork::kVertexProgramSlot);
        Tintwork::ProgramVariants* second = pass.GetProgramSet(Tintwork::kFragmentProgramSlot);
        // Takes the set with more variants, the second on a tie: counts of 4 and 2 choose the
        // first, 4 and 4 the second. The result is null only when the pass has neither set.
        Tintwork::ProgramVariants* chosen =
            second == nullptr || (first != nullptr && second->GetCount() < first->GetCount()) ? first : second;
        if (chosen == nullptr)
        {
            Draw(pass.ApplyPass(properties));
            return;
        }
        if (!setsDone.insert(chosen).second)
            return;
        for (int i = 0; i < chosen->GetCount(); ++i)
        {
            // The mask must be in place before ApplyPass, so that the pass is applied under this
            // variant's keywords. WarmupAllShaders restores the set afterwards.
            GetGlobalShaderKeywordSet() = chosen->GetKeywordMask(i);
            Draw(pass.ApplyPass(properties));
        }
    }
};
}

void WarmupAllShaders()
{
    const auto start = std::chrono::steady_clock::now();
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    TransientVertexBuffer* buffer = device.GetTransientVertexBuffer();
    void* vertices = nullptr;
    if (buffer == nullptr || !buffer->Lock(kAllChannels, 3, 0, kTransientTriangleStrip, &vertices, nullptr))
        return;
    // Zeroes put all three vertices at one point, so the triangle has no area and covers no
    // pixels.
    std::memset(vertices, 0, size_t(buffer->GetStride()) * 3);
    buffer->Unlock(3, 0);

    // Saved only after the last early return, so every path that changes the matrices also reaches
    // the restore.
    DeviceMatrices saved;
    SaveDeviceMatrices(saved);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);

    Warmup warmup(*buffer);
    int shaderCount = 0;
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(ClassID::Shader, &shaders);
    for (Object* object : shaders)
    {
        Shader& shader = static_cast<Shader&>(*object);
        Tintwork::IntShader* parsed = shader.GetParsedForm();
        if (parsed == nullptr)
            continue;
        ++shaderCount;
        const ShaderKeywordSet savedKeywords = GetGlobalShaderKeywordSet();
        warmup.properties = &shader.GetDefaultProperties();
        for (int s = 0; s < parsed->GetSubShaderCount(); ++s)
        {
            Tintwork::SubShader& subShader = parsed->GetSubShader(s);
            for (int p = 0; p < subShader.GetPassCount(); ++p)
                warmup.WarmupPass(*subShader.GetPass(p));
        }
        GetGlobalShaderKeywordSet() = savedKeywords;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintLog("Shader warmup: %i shaders %i combinations %.3fs\n", shaderCount, warmup.combinations, seconds);
    RestoreDeviceMatrices(saved);
}
