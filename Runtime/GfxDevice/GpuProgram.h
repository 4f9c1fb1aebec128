#pragma once
// GPU programs: one compiled program text of one back-end, shared between the passes that carry
// the same text through a global cache with use counts, and the parameter table of each program
// stage of a pass, which gathers the values of the program's parameters from a property sheet
// into one buffer for the program's apply operation.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"

class ShaderErrors;
class ProgramParameterTable;
namespace Tintwork
{
class ChannelBindings;
}

enum GpuProgramType
{
    kGpuProgramNone = -1,
    kGpuProgramVertex = 0,
    kGpuProgramFragment = 1,
    kGpuProgramGLSL = 2 // both stages in one program object
};

class GpuProgram
{
public:
    GpuProgram() = default;
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;
    virtual ~GpuProgram() = default;

    // Binds constants and textures from the values buffer that params.PrepareValues filled.
    virtual void ApplyGpuProgram(const ProgramParameterTable& params, const uint8_t* values, const Tintwork::PropertySheet* props) = 0;
    // The GLSL kind answers its attribute bindings and its uniform table; null elsewhere.
    virtual const Tintwork::ChannelBindings* GetChannelBindings() const { return nullptr; }
    virtual const ProgramParameterTable* GetUniformTable() const { return nullptr; }

    GpuProgramType GetType() const { return m_Type; }
    int GetUseCount() const { return m_UseCount; }
    void Retain() { ++m_UseCount; }
    // Drops one use; at zero leaves the cache and deletes itself.
    void Release();
    // False when compiling failed or, on OpenGL, when the driver lacks the program kind.
    bool IsSupported() const;
    bool IsMarkedNotSupported() const { return m_NotSupported; }
    // A program the device cannot feed (more textures than it has units) is not supported either.
    void MarkNotSupported() { m_NotSupported = true; }

protected:
    GpuProgramType m_Type = kGpuProgramNone;
    bool m_NotSupported = false;

private:
    friend GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors);
    int m_UseCount = 1;
    const std::string* m_CacheKey = nullptr; // the cache's copy of the text; null outside the cache
};

// The program of the current back-end for the text, shared through the cache (one more use for a
// cached program); null for a text that made nothing here (also kept in the cache as such).
GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors);
// Whether the current renderer runs texts of this kind.
bool IsGpuProgramTextSupported(const std::string& text);
// Texts currently in the program cache (those that made nothing included).
int GetGpuProgramCacheSize();

// Base of the OpenGL family's programs: keeps the program text.
class GpuProgramGL : public GpuProgram
{
public:
    explicit GpuProgramGL(const std::string& source) : m_SourceText(source) {}
    // Asks the device to forget the program first, so that its binding records never point here.
    ~GpuProgramGL() override;
    const std::string& GetSourceText() const { return m_SourceText; }

protected:
    std::string m_SourceText;
    uint32_t m_Reserved[4] = {};
};

// One program stage's parameters, in the order the program declared them.
class ProgramParameterTable
{
public:
    struct VectorParam
    {
        int index;
        FastPropertyName name;
        int dimension; // 1 to 4
    };
    struct MatrixParam
    {
        int index;
        FastPropertyName name;
        int rows;
        int cols;
    };
    struct TextureParam
    {
        int index;
        FastPropertyName name;
        TextureDimension dimension;
    };

    enum
    {
        kVectorBytes = 16,
        kMatrixBytes = 64,
        kTextureBytes = 80 // one TexEnvData
    };

    ProgramParameterTable() { m_BuiltinMatrices.Reset(); }

    void AddVectorParam(int index, int dimension, const char* name);
    // A GL-state matrix name only fills the built-in binding table.
    void AddMatrixParam(int index, const char* name, int rows, int cols);
    void AddTextureParam(int index, const char* name, TextureDimension dimension);
    // Records a built-in binding-table entry directly (for entries without a GL-state name).
    void SetBuiltinMatrixBinding(int entry, int index, int rows, int cols);

    // Writes the vectors, then the matrices, then the texture bindings; returns the end.
    uint8_t* PrepareValues(const Tintwork::PropertySheet* props, uint8_t* buffer) const;

    const std::vector<VectorParam>& GetVectorParams() const { return m_Vectors; }
    const std::vector<MatrixParam>& GetMatrixParams() const { return m_Matrices; }
    const std::vector<TextureParam>& GetTextureParams() const { return m_Textures; }
    const BuiltinMatrixBindingTable& GetBuiltinMatrixBindings() const { return m_BuiltinMatrices; }
    int GetValuesSize() const { return m_ValuesSize; }

private:
    std::vector<VectorParam> m_Vectors;
    std::vector<MatrixParam> m_Matrices;
    std::vector<TextureParam> m_Textures;
    BuiltinMatrixBindingTable m_BuiltinMatrices;
    int m_ValuesSize = 0;
};
