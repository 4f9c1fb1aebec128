/*
 * Turns program text into a program object for the current renderer and packs shader parameters
 * into value buffers. CreateGpuProgram looks the exact text up in a shared cache and, on a miss,
 * has MakeProgram choose a back-end by the text's prefix. Programs are use-counted, and the last
 * Release takes the cache entry away before deleting the object. Separately, a
 * ProgramParameterTable is filled through its Add methods, and PrepareValues then writes the
 * property values in a fixed order that must agree with the size those methods added up.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include <cstring>
#include <map>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// These are compared with the number GetGfxDevice().GetRenderer() gives, so they must stay equal
// to the device's own renderer values.
enum
{
    kRendererOpenGL = 0,
    kRendererD3D9 = 1,
    kRendererD3D11 = 2,
    kRendererGLES20 = 8,
    kRendererGLES20Desktop = 10
};

// Texts that make nothing on this player but are known program kinds of other platforms.
const char* const kForeignPrefixes[] = {"vs_360", "ps_360", "sce_vp_rsx", "sce_fp_rsx", "agal_vs", "agal_ps"};
// The whole entry has to match, version digits included: "vs_2_0" at the start of a text is
// accepted, while "vs_2_x" matches no list and ends up reported as unrecognized.
const char* const kD3D9VertexPrefixes[] = {"vs_1_1", "vs_2_0", "vs_3_0"};
const char* const kD3D9PixelPrefixes[] = {"ps_2_0", "ps_3_0"};

// N is deduced from the array, so a prefix can be added to a list without updating a count.
template <size_t N>
bool StartsWithAny(const std::string& text, const char* const (&prefixes)[N])
{
    for (const char* p : prefixes)
        if (BeginsWith(text, p))
            return true;
    return false;
}

int CurrentRenderer()
{
    // Without a device the answer is -1, which equals none of the renderer values: MakeProgram
    // then yields no program for any text.
    return IsGfxDevicePresent() ? GetGfxDevice().GetRenderer() : -1;
}

bool IsARBVertexText(const std::string& text)
{
    return BeginsWith(text, "!!ARBvp1.0") || BeginsWith(text, "3.0-!!ARBvp1.0");
}

bool IsARBFragmentText(const std::string& text)
{
    return BeginsWith(text, "!!ARBfp1.0") || BeginsWith(text, "3.0-!!ARBfp1.0");
}

std::map<std::string, GpuProgram*>& ProgramCache()
{
    // Built on the first call, so it is ready even for use during static initialisation. Map nodes
    // do not move when other entries come or go, which is what lets a program keep the address of
    // its key in m_CacheKey.
    static std::map<std::string, GpuProgram*> cache;
    return cache;
}

// The program of a recognised text for the current renderer; null when the text is for another
// back-end, unknown (reported to the error sink) or no longer supported.
GpuProgram* MakeProgram(const std::string& text, ShaderErrors& errors)
{
    const int renderer = CurrentRenderer();
    // ARB texts are passed on whole, with a leading "3.0-" if there is one. The GLSL and GLES
    // branches below cut off their six-character mark first, so "!!GLSLabc" reaches its
    // constructor as "abc".
    if (IsARBVertexText(text))
        return renderer == kRendererOpenGL ? CreateGpuProgramARB(text, kShaderVertex) : nullptr;
    if (IsARBFragmentText(text))
        return renderer == kRendererOpenGL ? CreateGpuProgramARB(text, kShaderFragment) : nullptr;
    if (BeginsWith(text, "!!GLSL"))
        return renderer == kRendererOpenGL ? CreateGpuProgramGLSL(text.substr(6), errors) : nullptr;
    if (BeginsWith(text, "!!GLES"))
        return renderer == kRendererGLES20 || renderer == kRendererGLES20Desktop ? CreateGpuProgramGLES20(text.substr(6)) : nullptr;
    if (BeginsWith(text, "!!ATIfs1.0"))
    {
        PrintLog("@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
        return nullptr;
    }
    if (StartsWithAny(text, kD3D9VertexPrefixes))
        return renderer == kRendererD3D9 ? CreateGpuProgramD3D9(text, kShaderVertex) : nullptr;
    if (StartsWithAny(text, kD3D9PixelPrefixes))
        return renderer == kRendererD3D9 ? CreateGpuProgramD3D9(text, kShaderFragment) : nullptr;
    if (BeginsWith(text, "vs_dx11"))
        return renderer == kRendererD3D11 ? new D3D11VertexProgram(text) : nullptr;
    if (BeginsWith(text, "ps_dx11"))
        return renderer == kRendererD3D11 ? new D3D11PixelProgram(text) : nullptr;
    // Tested before the final reporting step, so these texts give null without an error entry.
    if (StartsWithAny(text, kForeignPrefixes))
        return nullptr; // programs of other platforms
    // A text of "!!error" is logged but not added to the error sink. An unknown text is quoted by
    // its first 10 characters: "hello world" is reported as "hello worl ...".
    if (text == "!!error")
        PrintLog("Shader had programs with errors, disabling subshader\n");
    else if (text.empty())
        errors.AddShaderError("Empty program string", -1, false);
    else
        errors.AddShaderError("Unrecognized program string: " + text.substr(0, 10) + " ...", -1, false);
    return nullptr;
}
} // namespace

bool BuiltinMatrixBindingTable::FindBuiltinGLStateMatrix(const char* name, int gpuIndex, int rows, int cols)
{
    // Despite its name this also records the binding. An unknown name leaves the table as it was
    // and answers false, which AddMatrixParam takes as the sign to treat the matrix as an ordinary
    // property. A repeated name overwrites the earlier binding.
    const int index = FindBuiltinGLStateMatrixIndex(name);
    if (index < 0)
        return false;
    // The fields are narrow: the index must fit 16 signed bits, and rows and cols must lie in 0 to
    // 255, or the casts change them.
    entries[index].gpuIndex = int16_t(gpuIndex);
    entries[index].rows = uint8_t(rows);
    entries[index].cols = uint8_t(cols);
    return true;
}

GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors)
{
    // One call does both lookup and insertion: second is false when the text was already there.
    // The new entry starts as null and is filled in below if a program can be made.
    auto inserted = ProgramCache().emplace(text, nullptr);
    if (!inserted.second)
    {
        // A cache hit adds a use, which the caller gives back with Release. A text that failed
        // earlier is cached as null, so asking again returns null at once, without a new attempt
        // or a second error report.
        GpuProgram* cached = inserted.first->second;
        if (cached != nullptr)
            cached->Retain();
        return cached;
    }
    GpuProgram* program = MakeProgram(text, errors);
    if (program != nullptr)
    {
        inserted.first->second = program;
        // Points at the key inside the map node, not at the caller's string, which may be gone by
        // the time Release needs it.
        program->m_CacheKey = &inserted.first->first;
    }
    return program;
}

bool IsGpuProgramTextSupported(const std::string& text)
{
    // The tests follow the prefixes of MakeProgram, so a prefix added there has to be added here
    // too. Nothing is created or cached.
    const int renderer = CurrentRenderer();
    if (IsARBVertexText(text) || IsARBFragmentText(text) || BeginsWith(text, "!!GLSL"))
        return renderer == kRendererOpenGL;
    if (BeginsWith(text, "!!GLES"))
        return renderer == kRendererGLES20 || renderer == kRendererGLES20Desktop;
    if (BeginsWith(text, "!!ATIfs1.0"))
    {
        PrintLog("@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
        return false;
    }
    if (StartsWithAny(text, kD3D9VertexPrefixes) || StartsWithAny(text, kD3D9PixelPrefixes))
        return renderer == kRendererD3D9;
    if (BeginsWith(text, "vs_dx11") || BeginsWith(text, "ps_dx11"))
        return renderer == kRendererD3D11;
    if (StartsWithAny(text, kForeignPrefixes))
        return false;
    // Unknown and empty texts, and "!!error", count as supported here; it is CreateGpuProgram that
    // logs or reports them.
    return true;
}

int GetGpuProgramCacheSize()
{
    // Entries for texts that gave no program are counted as well, since Release removes entries
    // only for programs that exist.
    return int(ProgramCache().size());
}

void GpuProgram::Release()
{
    // With two uses the first call lowers the count to 1 and returns; the second reaches 0 and
    // goes on. The entry is erased before the deletion so that the cache does not keep a pointer
    // to a dead program. Callers must not touch the program after their own Release.
    if (--m_UseCount > 0)
        return;
    if (m_CacheKey != nullptr)
    {
        // The key lives in the node being erased: find the node first.
        auto it = ProgramCache().find(*m_CacheKey);
        if (it != ProgramCache().end())
            ProgramCache().erase(it);
    }
    delete this;
}

bool GpuProgram::IsSupported() const
{
    if (m_NotSupported)
        return false;
    // The capability flags are consulted for OpenGL alone. On another renderer, or with no device,
    // a program not marked as unsupported counts as supported.
    if (CurrentRenderer() != kRendererOpenGL)
        return true;
    switch (m_Type)
    {
    case kGpuProgramVertex: return gGraphicsCaps.hasVertexPrograms;
    case kGpuProgramFragment: return gGraphicsCaps.hasFragmentPrograms;
    case kGpuProgramGLSL: return gGraphicsCaps.hasGLSL;
    default: return true;
    }
}

GpuProgramGL::~GpuProgramGL()
{
    // The device is told to drop its references before the address can be reused. Programs may
    // outlive the device, hence the test. Parts of derived classes are already destroyed at this
    // point, so ForgetProgram must not rely on them.
    if (IsGfxDevicePresent())
        GetGfxDevice().ForgetProgram(this);
}

void ProgramParameterTable::AddVectorParam(int index, int dimension, const char* name)
{
    m_Vectors.push_back({index, FastPropertyName(name), dimension});
    // Grows by a full vector even when dimension is 1, because PrepareValues writes four
    // components either way.
    m_ValuesSize += kVectorBytes;
}

void ProgramParameterTable::AddMatrixParam(int index, const char* name, int rows, int cols)
{
    // Built-in matrices go to their own table and take no room in the value buffer; the size grows
    // just for matrices read from properties.
    if (m_BuiltinMatrices.FindBuiltinGLStateMatrix(name, index, rows, cols))
        return;
    m_Matrices.push_back({index, FastPropertyName(name), rows, cols});
    m_ValuesSize += kMatrixBytes;
}

void ProgramParameterTable::SetBuiltinMatrixBinding(int entry, int index, int rows, int cols)
{
    // Valid entries run from 0 to kBuiltinGLStateMatrixCount - 1; others are ignored without a
    // message.
    if (entry < 0 || entry >= kBuiltinGLStateMatrixCount)
        return;
    m_BuiltinMatrices.entries[entry].gpuIndex = int16_t(index);
    m_BuiltinMatrices.entries[entry].rows = uint8_t(rows);
    m_BuiltinMatrices.entries[entry].cols = uint8_t(cols);
}

void ProgramParameterTable::AddTextureParam(int index, const char* name, TextureDimension dimension)
{
    m_Textures.push_back({index, FastPropertyName(name), dimension});
    m_ValuesSize += kTextureBytes;
}

// PrepareValues copies kTextureBytes out of a TexEnvData, so a differing size would read past the
// object or cut it short.
static_assert(sizeof(TexEnvData) == ProgramParameterTable::kTextureBytes);

// Writes vectors, then matrices, then textures, each group in the order it was added, so a reader
// has to walk the same order. The buffer must have room for the sizes summed in m_ValuesSize;
// nothing is checked here. The returned pointer is just past the last value, ready for another
// block to follow.
uint8_t* ProgramParameterTable::PrepareValues(const Tintwork::PropertySheet* props, uint8_t* buffer) const
{
    for (const VectorParam& p : m_Vectors)
    {
        Vector4f value;
        // A scalar is looked up as a float property and widened: 0.5 is stored as (0.5, 0, 0, 0).
        if (p.dimension == 1)
            value.Set(Tintwork::GetFloatProperty(props, p.name), 0.0f, 0.0f, 0.0f);
        else
            value = Tintwork::GetVectorProperty(props, p.name);
        std::memcpy(buffer, &value, kVectorBytes);
        buffer += kVectorBytes;
    }
    for (const MatrixParam& p : m_Matrices)
    {
        const Matrix4x4f value = Tintwork::GetMatrixProperty(props, p.name);
        std::memcpy(buffer, value.GetPtr(), kMatrixBytes);
        buffer += kMatrixBytes;
    }
    for (const TextureParam& p : m_Textures)
    {
        TexEnvData data;
        // When the property has no texture environment, a record carrying just the unit number is
        // still written, so the values after it keep their positions.
        Tintwork::TexEnv* env = Tintwork::GetTexEnvForProperty(props, p.name, p.dimension);
        if (env != nullptr)
            env->PrepareData(p.index, props, data);
        else
            data.unit = p.index;
        std::memcpy(buffer, &data, kTextureBytes);
        buffer += kTextureBytes;
    }
    return buffer;
}
