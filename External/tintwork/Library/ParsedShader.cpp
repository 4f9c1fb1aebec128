/*
 * Builds the in-memory form of a shader as it is parsed: messages, tag numbers, channel bindings,
 * render state, program parameters and properties. Bindings are gathered in ParsedChannelBindings,
 * can be merged, and are finally copied into the ChannelBindings used for drawing. Parameters
 * depend on call order, because an opened constant buffer takes the vectors and matrices added
 * after it. Two things are shared by the whole process: the tag registry, guarded by its mutex,
 * and the name of the current shader.
 */
#include "External/tintwork/Library/ParsedShader.h"

#include <deque>
#include <mutex>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/Word.h"

// The platform decides how long the message lasts: Clear removes those with platform 0 and keeps
// the others.
void ShaderErrors::AddShaderError(const std::string& message, int line, bool warning, uint8_t platform)
{
    ShaderError error;
    error.message = message;
    error.line = line;
    error.warning = warning;
    error.platform = platform;
    m_Errors.insert(std::move(error));
}

void ShaderErrors::Clear()
{
    for (auto it = m_Errors.begin(); it != m_Errors.end();)
    {
        // erase returns the iterator after the removed element, so only the other branch steps
        // forward.
        if (it->platform == 0)
            it = m_Errors.erase(it);
        else
            ++it;
    }
}

// Warnings do not count, so a set holding nothing but warnings gives false, as an empty one does.
bool ShaderErrors::HasErrors() const
{
    for (const ShaderError& error : m_Errors)
    {
        if (!error.warning)
            return true;
    }
    return false;
}

namespace Tintwork
{
namespace
{
// Orders the registry's map without regard to case, so spellings that differ only in case are one
// key.
struct NoCaseLess
{
    bool operator()(const std::string& a, const std::string& b) const { return CompareStringsNoCase(a, b) < 0; }
};

// The two containers are inverses: numbers maps a text to its index in names. They are only
// changed together, under the mutex.
struct TagRegistry
{
    std::mutex mutex;
    std::map<std::string, int, NoCaseLess> numbers;
    // A deque: appending never moves the names already handed out by reference.
    std::deque<std::string> names;
};

TagRegistry& GetTagRegistry()
{
    static TagRegistry registry;
    return registry;
}

std::string gCurrentShaderName;
}

// Numbers are handed out from 0 in order of first use. Registering "Queue", "RenderType" and
// "queue" on an empty registry gives 0, 1 and 0, and the name kept for 0 is "Queue", the first
// spelling seen.
int RegisterShaderTag(const std::string& text)
{
    TagRegistry& registry = GetTagRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.numbers.find(text);
    if (found != registry.numbers.end())
        return found->second;
    int number = int(registry.names.size());
    registry.numbers.emplace(text, number);
    registry.names.push_back(text);
    return number;
}

const std::string& GetShaderTagName(int number)
{
    // Static because the function returns a reference, which must outlive the call for unknown
    // numbers too.
    static const std::string kUnknown = "<unknown tag>";
    TagRegistry& registry = GetTagRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Names are only appended and never move, so a reference stays valid until ClearShaderTags.
    if (number < 0 || size_t(number) >= registry.names.size())
        return kUnknown;
    return registry.names[size_t(number)];
}

// Numbering starts again at 0 afterwards, so a number obtained earlier may be unknown or stand for
// a different tag. Drop stored numbers and name references along with the registry.
void ClearShaderTags()
{
    TagRegistry& registry = GetTagRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.numbers.clear();
    registry.names.clear();
}

void ParsedChannelBindings::Clear()
{
    for (int& source : sourceForTarget)
        source = -1;
    targetMask = 0;
    sourceMask = 0;
}

namespace
{
// Generic attributes accept any source. Position, normal and colour otherwise go only to their own
// input, while both texture coordinate channels and the tangent may go to any texture coordinate
// target, 4 to 12. Normal to 14 is valid, for example, and normal to 5 is not.
bool IsValidChannelPair(int source, int target)
{
    if (target >= kVertexCompAttrib0 && target <= kVertexCompAttrib15)
        return true;
    switch (source)
    {
        case kShaderChannelVertex: return target == kVertexCompVertex;
        case kShaderChannelNormal: return target == kVertexCompNormal;
        case kShaderChannelColor: return target == kVertexCompColor;
        case kShaderChannelTexCoord0:
        case kShaderChannelTexCoord1:
        case kShaderChannelTangent: return target >= kVertexCompTexCoord && target <= kVertexCompTexCoord7;
        default: return false;
    }
}
}

// A pair that fails validation is reported as an error at the given line; a target without a slot
// is refused with no message. Both return false and leave the table untouched. Binding a target a
// second time replaces its source.
bool ParsedChannelBindings::Bind(int source, int target, bool validate, ShaderErrors& errors, int line)
{
    if (validate && !IsValidChannelPair(source, target))
    {
        errors.AddShaderError(Format("Invalid channel binding (%d to %d)", source, target), line, false);
        return false;
    }
    // Targets come from the channel words (1..28); anything else has no slot.
    if (target < 0 || target >= kVertexCompCount)
        return false;
    sourceForTarget[target] = source;
    targetMask |= 1u << target;
    // Without validation the source can be any number, and shifting by 32 or more, or by a
    // negative count, is undefined in C++. The mask keeps the count in 0 to 31, so source -1 sets
    // bit 31.
    sourceMask |= 1u << (uint32_t(source) & 31u);
    return true;
}

void ParsedChannelBindings::Merge(const ParsedChannelBindings& other)
{
    for (int target = 0; target < kVertexCompCount; ++target)
    {
        // Tests the mask and not the source, so a target that was bound to source -1 is carried
        // over too. Targets the other table leaves unbound keep their binding here.
        if ((other.targetMask & (1u << target)) == 0)
            continue;
        int source = other.sourceForTarget[target];
        sourceForTarget[target] = source;
        targetMask |= 1u << target;
        sourceMask |= 1u << (uint32_t(source) & 31u);
    }
}

// Overwrites every slot, so nothing the destination held before survives. The parsed form has no
// default flag, so it is worked out last, from the table just copied.
void ParsedChannelBindings::CopyTo(ChannelBindings& bindings) const
{
    for (int target = 0; target < kVertexCompCount; ++target)
        bindings.sourceForTarget[target] = sourceForTarget[target];
    bindings.targetMask = targetMask;
    bindings.sourceMask = sourceMask;
    bindings.UpdateIsDefault();
}

void ShaderState::ResetToDefaults()
{
    *this = ShaderState();
    // These replace what the assignment above put there: the colours become black with a fourth
    // component of 1.
    constantColor = VectorVal(0, 0, 0, 1);
    materialDiffuse = VectorVal(0, 0, 0, 1);
    materialAmbient = VectorVal(0, 0, 0, 1);
    materialSpecular = VectorVal(0, 0, 0, 1);
    materialEmission = VectorVal(0, 0, 0, 1);
    // Fog is tied to named properties and not to constants, so its values come from whatever those
    // properties hold.
    fogStart = FloatVal::FromProperty(FastPropertyName("korvu_FogStart").index);
    fogEnd = FloatVal::FromProperty(FastPropertyName("korvu_FogEnd").index);
    fogDensity = FloatVal::FromProperty(FastPropertyName("korvu_FogDensity").index);
    fogColor = VectorVal::FromProperty(FastPropertyName("korvu_FogColor").index);
}

// Room for the usual small counts up front, to save regrowing; the lists can still grow past it.
ParsedSubProgram::ParsedSubProgram()
{
    vectorParams.reserve(8);
    matrixParams.reserve(4);
    textureParams.reserve(4);
}

// Goes to the constant buffer opened last, or to the program's own list if none is open. Nothing
// closes a buffer: after BeginConstantBuffer("B", 64), every vector and matrix belongs to B until
// another buffer begins. Parameters outside any buffer therefore have to be added first.
void ParsedSubProgram::AddVectorParam(const std::string& name, int index, int componentCount)
{
    ParsedVectorParam param{name, index, componentCount};
    if (constantBuffers.empty())
        vectorParams.push_back(std::move(param));
    else
        constantBuffers.back().vectorParams.push_back(std::move(param));
}

void ParsedSubProgram::AddMatrixParam(const std::string& name, int index, int rowCount)
{
    ParsedMatrixParam param{name, index, rowCount};
    if (constantBuffers.empty())
        matrixParams.push_back(std::move(param));
    else
        constantBuffers.back().matrixParams.push_back(std::move(param));
}

// Textures always go to the program's own list, even after a constant buffer has begun.
void ParsedSubProgram::AddTextureParam(const std::string& name, int unit, int dimension)
{
    textureParams.push_back(ParsedTextureParam{name, unit, dimension});
}

void ParsedSubProgram::BeginConstantBuffer(const std::string& name, int size)
{
    ParsedConstantBuffer buffer;
    buffer.name = name;
    buffer.size = size;
    constantBuffers.push_back(std::move(buffer));
}

// Kept apart from the buffers themselves and linked to them by name only; this does not open a
// buffer.
void ParsedSubProgram::AddConstantBufferBinding(const std::string& name, int slot)
{
    constantBufferBindings.push_back(ParsedConstantBufferBinding{name, slot});
}

// Replaces the mask instead of adding to it, so an empty list clears it. Keywords numbered 3 and 5
// give 0x28.
void ParsedSubProgram::SetKeywords(const std::vector<std::string>& names)
{
    keywordMask = 0;
    for (const std::string& name : names)
        keywordMask |= 1u << (uint32_t(ShaderKeyword::Create(name)) & 31u);
}

namespace
{
// Fills in only what all property types share; each caller then sets the fields its own type uses.
ParsedProperty MakeProperty(const std::string& name, const std::string& description, int type)
{
    ParsedProperty property;
    property.name = name;
    property.description = description;
    property.type = type;
    return property;
}
}

ParsedProperty& ParsedShader::AddColorProperty(const std::string& name, const std::string& description, const float value[4])
{
    ParsedProperty property = MakeProperty(name, description, ParsedProperty::kColor);
    for (int i = 0; i < 4; ++i)
        property.values[i] = value[i];
    properties.push_back(std::move(property));
    // The local has been moved from, so the reference returned is to the stored element, which the
    // caller can go on changing.
    return properties.back();
}

ParsedProperty& ParsedShader::AddVectorProperty(const std::string& name, const std::string& description, const float value[4])
{
    ParsedProperty property = MakeProperty(name, description, ParsedProperty::kVector);
    for (int i = 0; i < 4; ++i)
        property.values[i] = value[i];
    properties.push_back(std::move(property));
    return properties.back();
}

ParsedProperty& ParsedShader::AddFloatProperty(const std::string& name, const std::string& description, float value)
{
    ParsedProperty property = MakeProperty(name, description, ParsedProperty::kFloat);
    property.values[0] = value;
    properties.push_back(std::move(property));
    return properties.back();
}

// The three numbers share the values array: default 0.5 in a range of 0 to 1 is stored as 0.5, 0,
// 1. The default is not clamped to the range.
ParsedProperty& ParsedShader::AddRangeProperty(const std::string& name, const std::string& description, float defaultValue,
                                               float minimum, float maximum)
{
    ParsedProperty property = MakeProperty(name, description, ParsedProperty::kRange);
    property.values[0] = defaultValue;
    property.values[1] = minimum;
    property.values[2] = maximum;
    properties.push_back(std::move(property));
    return properties.back();
}

// Uses the dimension and default texture name in place of the values array, which is left as
// constructed.
ParsedProperty& ParsedShader::AddTextureProperty(const std::string& name, const std::string& description, int dimension,
                                                 const std::string& defaultTextureName)
{
    ParsedProperty property = MakeProperty(name, description, ParsedProperty::kTexture);
    property.dimension = dimension;
    property.defaultTextureName = defaultTextureName;
    properties.push_back(std::move(property));
    return properties.back();
}

// Returns the global itself, so a reference kept by the caller shows the new name after
// SetCurrentShaderName. Copy it to hold on to the old one.
const std::string& GetCurrentShaderName()
{
    return gCurrentShaderName;
}

void SetCurrentShaderName(const std::string& name)
{
    gCurrentShaderName = name;
}
}
