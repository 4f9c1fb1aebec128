#pragma once
// The parsed form of a Tintwork shader text: what the parser builds and the shader builder turns
// into run-time objects. Plain owned data; a ParsedShader owns everything below it.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"

// A float that is a constant or comes from a material property.
struct FloatVal
{
    float value = 0.0f;
    int property = -1; // FastPropertyName index; -1 for a constant

    FloatVal() = default;
    explicit FloatVal(float v) : value(v) {}
    static FloatVal FromProperty(int propertyIndex)
    {
        FloatVal v;
        v.property = propertyIndex;
        return v;
    }
    bool IsProperty() const { return property != -1; }
};

// Four components that are constants or properties, or a whole vector from one property.
struct VectorVal
{
    enum { kX = 0, kY = 1, kZ = 2, kW = 3 };
    FloatVal components[4];
    int vectorProperty = -1; // FastPropertyName index; when set the whole vector comes from it

    VectorVal() = default;
    VectorVal(float x, float y, float z, float w)
    {
        components[0].value = x;
        components[1].value = y;
        components[2].value = z;
        components[3].value = w;
    }
    static VectorVal FromProperty(int propertyIndex)
    {
        VectorVal v;
        v.vectorProperty = propertyIndex;
        return v;
    }
};

// The ordered, duplicate-free messages of one shader parse and build.
class ShaderErrors
{
public:
    struct ShaderError
    {
        std::string message;
        int line = -1; // -1 when not tied to a line
        bool warning = false;
        uint8_t platform = 0;
    };
    // By line, then message bytes; an entry with the same line and message is one entry.
    struct Order
    {
        bool operator()(const ShaderError& a, const ShaderError& b) const
        {
            if (a.line != b.line)
                return a.line < b.line;
            return a.message < b.message;
        }
    };
    typedef std::set<ShaderError, Order> ErrorSet;

    void AddShaderError(const std::string& message, int line, bool warning, uint8_t platform = 0);
    // Removes every entry of platform 0.
    void Clear();
    bool HasErrors() const;
    bool IsEmpty() const { return m_Errors.empty(); }
    const ErrorSet& GetErrors() const { return m_Errors; }

private:
    ErrorSet m_Errors;
};

namespace Tintwork
{
// Tag key and value texts are kept as numbers from the tag registry.
typedef std::map<int, int> TagMap;

// Registry of tag texts (case-insensitive ASCII): a new text gets the count of texts before it.
int RegisterShaderTag(const std::string& text);
// The text as first registered, or "<unknown tag>".
const std::string& GetShaderTagName(int number);
// Forgets every tag (at shutdown).
void ClearShaderTags();

// Channel bindings as written in the text; isDefault is computed once they reach a run-time pass.
struct ParsedChannelBindings
{
    int sourceForTarget[kVertexCompCount];
    uint32_t targetMask = 0;
    uint32_t sourceMask = 0;

    ParsedChannelBindings() { Clear(); }
    // Every target -1, both masks 0.
    void Clear();
    // Binds source to target. With validate, a pair that vertex processing cannot take records
    // "Invalid channel binding (%d to %d)" at the line and changes nothing. Returns whether bound.
    bool Bind(int source, int target, bool validate, ShaderErrors& errors, int line);
    // Every target bound in other replaces this one's source and sets both mask bits.
    void Merge(const ParsedChannelBindings& other);
    // Copies targets and masks into a run-time table and recomputes its isDefault.
    void CopyTo(ChannelBindings& bindings) const;
    bool BindsNothing() const { return targetMask == 0; }
};

// Compare function numbers (as the device's CompareFunction).
enum
{
    kTintworkCompareOff = 0,
    kTintworkCompareLEqual = 4,
};

// Render state of one scope (category, sub-shader, pass).
struct ShaderState
{
    std::string name; // pass name, upper case
    int depthFunction = 4; // 0 depth testing off
    int alphaFunction = 0; // 0 alpha testing off
    FloatVal alphaReference;
    FloatVal shininess;
    int cullMode = 2; // 0 off, 1 front, 2 back
    bool depthWrite = true;
    bool lighting = false;
    bool alphaToCoverage = false;
    int srcBlend = 1; // blend mode numbers: 0 Zero, 1 One ...
    int dstBlend = 0;
    int srcBlendAlpha = 1;
    int dstBlendAlpha = 0;
    int colorWriteMask = 15; // R 8, G 4, B 2, A 1
    VectorVal constantColor;
    VectorVal materialDiffuse;
    VectorVal materialAmbient;
    VectorVal materialSpecular;
    VectorVal materialEmission;
    bool separateSpecular = false;
    FloatVal fogStart;
    FloatVal fogEnd;
    FloatVal fogDensity;
    VectorVal fogColor;
    int fogMode = -1; // -1 the scene's fog, 0 off, 1 linear, 2 exp, 3 exp2
    float offsetFactor = 0.0f;
    float offsetUnits = 0.0f;
    int colorMaterial = 0; // 0 none, 1 emission, 2 ambient and diffuse
    ParsedChannelBindings channels;
    TagMap tags;
    int lod = 0;

    // The scalar defaults above; every FloatVal and VectorVal is 0 with no property.
    ShaderState() = default;
    // The defaults of the root state: also the (0,0,0,1) colors and the fog properties
    // "korvu_FogStart", "korvu_FogEnd", "korvu_FogDensity", "korvu_FogColor".
    void ResetToDefaults();
};

// Combiner word layout of a fixed-function texture stage.
enum
{
    kCombinerScaleShift = 24,
    kCombinerSource1Shift = 16,
    kCombinerOperationShift = 8,

    // Sources: bits 0-1 which, bit 2 its alpha, bit 3 one minus it.
    kCombinerSourcePrevious = 0,
    kCombinerSourceTexture = 1,
    kCombinerSourceConstant = 2,
    kCombinerSourcePrimary = 3,
    kCombinerSourceAlpha = 4,
    kCombinerSourceOneMinus = 8,

    // Operations (bits 8-15).
    kCombinerOpNone = 0,
    kCombinerOpMultiply = 1,
    kCombinerOpAdd = 2,
    kCombinerOpAddSigned = 3,
    kCombinerOpSubtract = 4,
    kCombinerOpDot3 = 6,
    kCombinerOpDot3rgba = 7,
    kCombinerOpLerp = 0x80, // + the blend-factor source
    kCombinerOpMultiplyAdd = 0xA0, // + the second source; the third is in bits 0-7
    kCombinerOpMultiplyAddSigned = 0xC0,
    kCombinerOpMultiplySubtract = 0xE0,

    // ORed into the second word of "combine a, b" so that b reads alpha.
    kCombinerForceAlpha = 0x40004,
};

inline uint32_t MakeCombinerWord(uint32_t scale, uint32_t source1, uint32_t operation, uint32_t source2)
{
    return (scale << kCombinerScaleShift) | ((source1 & 0xFF) << kCombinerSource1Shift) |
           ((operation & 0xFF) << kCombinerOperationShift) | (source2 & 0xFF);
}

// One "SetTexture" of a fixed-function pass (the run-time pass keeps the same record).
struct TextureStage
{
    int textureProperty = -1; // FastPropertyName index
    int matrixProperty = -1; // FastPropertyName index
    uint32_t colorCombiner = 0x01010000u; // the texture, unscaled
    uint32_t alphaCombiner = 0x01050004u;
    VectorVal constantColor;
    bool constantColorGiven = false;
};

struct ParsedVectorParam
{
    std::string name;
    int index = 0;
    int componentCount = 4; // 1 or 4
};
struct ParsedMatrixParam
{
    std::string name;
    int index = 0;
    int rowCount = 4;
};
struct ParsedTextureParam
{
    std::string name;
    int unit = 0;
    int dimension = 0;
};
struct ParsedConstantBuffer
{
    std::string name;
    int size = 0; // bytes
    std::vector<ParsedMatrixParam> matrixParams;
    std::vector<ParsedVectorParam> vectorParams;
};
struct ParsedConstantBufferBinding
{
    std::string name;
    int slot = 0;
};

// One kept sub-program of a "Program" block.
struct ParsedSubProgram
{
    std::string text;
    ParsedChannelBindings channels;
    uint32_t keywordMask = 0; // bit i for ShaderKeyword index i
    std::vector<ParsedVectorParam> vectorParams;
    std::vector<ParsedMatrixParam> matrixParams;
    std::vector<ParsedTextureParam> textureParams;
    std::vector<ParsedConstantBuffer> constantBuffers;
    std::vector<ParsedConstantBufferBinding> constantBufferBindings;

    ParsedSubProgram();
    // Float, Vector and Matrix lines go to the most recent constant buffer once there is one.
    void AddVectorParam(const std::string& name, int index, int componentCount);
    void AddMatrixParam(const std::string& name, int index, int rowCount);
    void AddTextureParam(const std::string& name, int unit, int dimension);
    void BeginConstantBuffer(const std::string& name, int size);
    void AddConstantBufferBinding(const std::string& name, int slot);
    // The mask becomes the OR of 1 << (ShaderKeyword index & 31) of each name.
    void SetKeywords(const std::vector<std::string>& names);
};

typedef std::vector<std::unique_ptr<ParsedSubProgram>> ParsedSubProgramList;

struct ParsedPass
{
    enum Kind
    {
        kNormalPass = 0,
        kUsePass = 1,
        kGrabPass = 2,
    };
    explicit ParsedPass(int passKind) : kind(passKind) {}
    virtual ~ParsedPass() = default;
    int kind;
};

struct ParsedNormalPass : ParsedPass
{
    ParsedNormalPass() : ParsedPass(kNormalPass) {}
    ShaderState state; // as in force when the pass ended
    std::vector<TextureStage> stages;
    // Null when the pass had no "Program" block of that type.
    std::unique_ptr<ParsedSubProgramList> vertexPrograms;
    std::unique_ptr<ParsedSubProgramList> fragmentPrograms;
};

struct ParsedUsePass : ParsedPass
{
    ParsedUsePass() : ParsedPass(kUsePass) {}
    std::string name; // shader name, "/", pass name
};

struct ParsedGrabPass : ParsedPass
{
    ParsedGrabPass() : ParsedPass(kGrabPass) {}
    std::string name; // upper case
    std::string textureName;
    TagMap tags;
};

struct ParsedSubShader
{
    std::vector<std::unique_ptr<ParsedPass>> passes; // text order
    TagMap tags;
    int lod = 0;
};

struct ParsedProperty
{
    enum Type
    {
        kColor = 0,
        kVector = 1,
        kFloat = 2,
        kRange = 3,
        kTexture = 4,
    };
    std::string name;
    std::string description;
    int type = kColor;
    // Color or vector x, y, z, w; Float in [0]; Range default, minimum, maximum in [0], [1], [2].
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Texture properties only.
    std::string matrixName;
    std::string defaultTextureName;
    int dimension = 5; // 2 2D, 3 3D, 4 cube, 5 any
    int texGenMode = 0; // 0 none, 1-5 SphereMap ... CubeNormal
};

struct ParsedShader
{
    struct Dependency
    {
        std::string name;
        std::string shaderName;
    };

    std::vector<ParsedProperty> properties;
    std::vector<std::unique_ptr<ParsedSubShader>> subShaders;
    std::string name;
    std::string fallbackName;
    std::vector<Dependency> dependencies;
    bool fallbackOff = false;

    ParsedProperty& AddColorProperty(const std::string& name, const std::string& description, const float value[4]);
    ParsedProperty& AddVectorProperty(const std::string& name, const std::string& description, const float value[4]);
    ParsedProperty& AddFloatProperty(const std::string& name, const std::string& description, float value);
    ParsedProperty& AddRangeProperty(const std::string& name, const std::string& description, float defaultValue,
                                     float minimum, float maximum);
    ParsedProperty& AddTextureProperty(const std::string& name, const std::string& description, int dimension,
                                       const std::string& defaultTextureName);
};

// Parses one shader text; rendererKind (GfxDeviceRenderer) selects sub-programs by platform
// text. Messages go to errors; returns null after a syntax error, a lexical error that ends the
// text, or an exhausted parser stack. Each call has its own scanner and parser state, so parses
// may nest (the current shader name below is the one shared value).
std::unique_ptr<ParsedShader> ParseShaderText(const char* text, size_t length, int rendererKind, ShaderErrors& errors);

// The name of the shader being parsed (set when the parser reads it), for messages elsewhere.
const std::string& GetCurrentShaderName();
void SetCurrentShaderName(const std::string& name);
}
