/*
 * Reads and writes the two binary formats that the linker and the engine share. A package, marked
 * KVSP, lists inputs and the outputs generated from them; an assembly, marked KVSA, wraps a whole
 * package and adds a table of linked outputs. ParseAssembly hands the embedded bytes to
 * ParsePackage, so the same checks run at link time and at load time. Parsing goes through a
 * bounds-checked reader and stops at the first problem with a message in error; the output
 * structures are then incomplete and not for use. WriteAssembly and ParseAssembly must change
 * together, since both spell out the same layout.
 */
#include "Platform/Substance/SubstancePackage.h"

#include <cmath>
#include <cstring>

namespace korvu_substance
{
namespace
{
// Bounds-checked little-endian reads over a byte range.
class PackageReader
{
public:
    PackageReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    bool Read(void* out, size_t count)
    {
        // Compares with what is left instead of adding count to the offset, which could wrap. A
        // failed read consumes nothing.
        if (count > m_Size - m_Offset)
            return false;
        std::memcpy(out, m_Data + m_Offset, count);
        m_Offset += count;
        return true;
    }
    bool ReadU8(uint8_t& value) { return Read(&value, 1); }
    bool ReadU32(uint32_t& value)
    {
        uint8_t bytes[4];
        if (!Read(bytes, 4))
            return false;
        // Assembled by shifts, so the host's byte order does not matter: bytes 01 02 00 00 give
        // 513.
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        return true;
    }
    bool ReadF32(float& value)
    {
        uint32_t bits;
        if (!ReadU32(bits))
            return false;
        // Copies the bit pattern; a cast would convert the number instead.
        std::memcpy(&value, &bits, 4);
        return true;
    }
    bool Skip(size_t count)
    {
        if (count > m_Size - m_Offset)
            return false;
        m_Offset += count;
        return true;
    }
    size_t Offset() const { return m_Offset; }
    size_t Remaining() const { return m_Size - m_Offset; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    // Never exceeds m_Size, which keeps the subtractions above from wrapping.
    size_t m_Offset = 0;
};

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void AppendF32(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    AppendU32(out, bits);
}

bool IsKnownKind(uint32_t kind)
{
    // Kinds 0 to 3 are one to four floats, 4 is one integer, 5 an image, and 8 to 10 two to four
    // integers. 6 and 7 are refused.
    return kind <= 5 || (kind >= 8 && kind <= 10);
}

// What kind a generator parameter accepts.
bool ParameterKindFits(uint8_t generator, int parameter, uint32_t kind)
{
    // A position the generator does not use accepts no kind at all, so a package must leave it at
    // kSubNoParameter. The checker's cell count may be a float or an integer.
    switch (generator)
    {
    case kSubGeneratorColour:
        return parameter == 0 && PackageKindIsFloat(kind);
    case kSubGeneratorGradient:
        return parameter < 2 && PackageKindIsFloat(kind);
    case kSubGeneratorChecker:
        return parameter < 2 ? PackageKindIsFloat(kind) : (kind == 0 || kind == 4);
    case kSubGeneratorNoise:
        return parameter < 2 ? PackageKindIsFloat(kind) : kind == 0;
    case kSubGeneratorImage:
        return parameter == 0 && kind == 5;
    default:
        return false;
    }
}
}

// Returns 0 for images and unknown kinds, which have no numeric components.
int PackageKindComponents(uint32_t kind)
{
    switch (kind)
    {
    case 0:
    case 4:
        return 1;
    case 1:
    case 8:
        return 2;
    case 2:
    case 9:
        return 3;
    case 3:
    case 10:
        return 4;
    default:
        return 0;
    }
}

bool PackageKindIsInteger(uint32_t kind)
{
    return kind == 4 || (kind >= 8 && kind <= 10);
}

bool PackageKindIsFloat(uint32_t kind)
{
    return kind <= 3;
}

// Rejects anything the renderer could not index or size later, so code using a parsed package does
// not repeat these checks.
bool ParsePackage(const uint8_t* data, size_t size, Package& package, std::string& error)
{
    package = Package();
    if (data == nullptr || size == 0)
    {
        error = "empty package";
        return false;
    }
    PackageReader reader(data, size);
    char magic[4];
    uint32_t version = 0, inputCount = 0, outputCount = 0;
    if (!reader.Read(magic, 4) || std::memcmp(magic, "KVSP", 4) != 0)
    {
        error = "not a procedural package";
        return false;
    }
    if (!reader.ReadU32(version) || !reader.ReadU32(inputCount) || !reader.ReadU32(outputCount))
    {
        error = "truncated package header";
        return false;
    }
    if (version != kSubPackageVersion)
    {
        error = "unsupported package version " + std::to_string(version);
        return false;
    }
    // No inputs is fine, but no outputs is not. The limits come before the resizes, so a damaged
    // count cannot cause a huge allocation.
    if (inputCount > kSubMaxInputs || outputCount == 0 || outputCount > kSubMaxOutputs)
    {
        error = "package input or output count out of range";
        return false;
    }
    package.inputs.resize(inputCount);
    for (uint32_t i = 0; i < inputCount; ++i)
    {
        PackageInput& input = package.inputs[i];
        uint8_t nameLength = 0, kind = 0;
        // Names are stored with a length byte in front and no terminator, 1 to 63 bytes long.
        if (!reader.ReadU8(nameLength) || nameLength == 0 || nameLength > 63)
        {
            error = "bad input name length";
            return false;
        }
        input.name.resize(nameLength);
        if (!reader.Read(input.name.data(), nameLength) || !reader.ReadU8(kind))
        {
            error = "truncated input";
            return false;
        }
        if (!IsKnownKind(kind))
        {
            error = "input '" + input.name + "' has unknown kind " + std::to_string(kind);
            return false;
        }
        input.kind = kind;
        // Four floats are stored whatever the kind, so a one-component input still takes 16 bytes
        // of defaults.
        for (float& component : input.defaultValue)
        {
            if (!reader.ReadF32(component))
            {
                error = "truncated input";
                return false;
            }
            if (!std::isfinite(component))
            {
                error = "input '" + input.name + "' has a non-finite default";
                return false;
            }
        }
        // Names must be unique. Comparing with all earlier inputs is quadratic, but kSubMaxInputs
        // bounds it.
        for (uint32_t j = 0; j < i; ++j)
        {
            if (package.inputs[j].name == input.name)
            {
                error = "input '" + input.name + "' appears twice";
                return false;
            }
        }
        // This reserved name sets the size of all outputs, read as two base-2 logarithms by
        // EngineOutputSize.
        if (input.name == "$outputsize")
        {
            if (kind != 8)
            {
                error = "'$outputsize' must be two integers";
                return false;
            }
            package.outputSizeInput = int(i);
        }
    }
    package.outputs.resize(outputCount);
    for (uint32_t i = 0; i < outputCount; ++i)
    {
        PackageOutput& output = package.outputs[i];
        if (!reader.ReadU32(output.uid) || !reader.ReadU8(output.generator) || !reader.ReadU8(output.widthLog2) ||
            !reader.ReadU8(output.heightLog2) || !reader.Read(output.parameters, 3))
        {
            error = "truncated output";
            return false;
        }
        if (output.generator >= kSubGeneratorCount)
        {
            error = "output " + std::to_string(output.uid) + " has unknown generator";
            return false;
        }
        if (output.widthLog2 > kSubMaxSizeLog2 || output.heightLog2 > kSubMaxSizeLog2)
        {
            error = "output " + std::to_string(output.uid) + " is larger than 4096 pixels";
            return false;
        }
        for (int p = 0; p < 3; ++p)
        {
            uint8_t parameter = output.parameters[p];
            if (parameter == kSubNoParameter)
                continue;
            // The range test has to come first, because the kind test indexes inputs with the
            // parameter.
            if (parameter >= inputCount || !ParameterKindFits(output.generator, p, package.inputs[parameter].kind))
            {
                error = "output " + std::to_string(output.uid) + " has a bad parameter " + std::to_string(p);
                return false;
            }
        }
        // Other generators fall back to default colours or numbers, but an image has no default,
        // and the engine uses this parameter as an index directly.
        if (output.generator == kSubGeneratorImage && output.parameters[0] == kSubNoParameter)
        {
            error = "image output " + std::to_string(output.uid) + " names no image input";
            return false;
        }
        // Sources are looked up by UID and the first match wins, so a duplicate would never be
        // reached.
        for (uint32_t j = 0; j < i; ++j)
        {
            if (package.outputs[j].uid == output.uid)
            {
                error = "output UID " + std::to_string(output.uid) + " appears twice";
                return false;
            }
        }
    }
    // The size must match exactly. This is why an assembly records the package size without its
    // padding.
    if (reader.Remaining() != 0)
    {
        error = "bytes after the last output";
        return false;
    }
    return true;
}

// Layout: magic, package size, package, zero padding to a multiple of 4, output count, then 76
// bytes per output.
std::vector<uint8_t> WriteAssembly(const uint8_t* package, size_t packageSize, const std::vector<LinkedOutput>& outputs)
{
    std::vector<uint8_t> out;
    out.insert(out.end(), {'K', 'V', 'S', 'A'});
    AppendU32(out, uint32_t(packageSize));
    out.insert(out.end(), package, package + packageSize);
    // The 8-byte header is already aligned, so this equals rounding up the package size: 10 bytes
    // end at 18 and are padded to 20, where the count begins.
    while (out.size() % 4 != 0)
        out.push_back(0);
    AppendU32(out, uint32_t(outputs.size()));
    for (const LinkedOutput& output : outputs)
    {
        // Three words plus four slots of four words make 19 words, the 76 bytes that ParseAssembly
        // multiplies by.
        AppendU32(out, output.linkedUID);
        AppendU32(out, output.pixelFormat);
        AppendU32(out, output.levelMapping);
        for (int slot = 0; slot < 4; ++slot)
        {
            AppendU32(out, output.sourceUID[slot]);
            AppendU32(out, output.sourceChannel[slot]);
            AppendF32(out, output.levelFrom[slot]);
            AppendF32(out, output.levelTo[slot]);
        }
    }
    return out;
}

bool ParseAssembly(const uint8_t* data, size_t size, Package& package, std::vector<LinkedOutput>& outputs,
                   std::string& error)
{
    // Cleared before any check, so a failed parse leaves no linked outputs behind.
    outputs.clear();
    PackageReader reader(data, size);
    char magic[4];
    uint32_t packageSize = 0;
    if (data == nullptr || !reader.Read(magic, 4) || std::memcmp(magic, "KVSA", 4) != 0 || !reader.ReadU32(packageSize) ||
        packageSize > reader.Remaining())
    {
        error = "not a linked assembly";
        return false;
    }
    if (!ParsePackage(data + reader.Offset(), packageSize, package, error))
        return false;
    uint32_t count = 0;
    // The reader still stands at the package start, since ParsePackage used its own. A 10-byte
    // package is skipped as 12. The 64-bit constants keep the rounding and the product from
    // wrapping, and the table must fill the rest exactly.
    if (!reader.Skip((packageSize + 3ull) & ~3ull) || !reader.ReadU32(count) || count > kSubMaxOutputs * 4 || count * 76ull != reader.Remaining())
    {
        error = "bad linked output table";
        return false;
    }
    outputs.resize(count);
    for (LinkedOutput& output : outputs)
    {
        // Results of these reads are ignored because the size check above guarantees that every
        // entry is present.
        reader.ReadU32(output.linkedUID);
        reader.ReadU32(output.pixelFormat);
        reader.ReadU32(output.levelMapping);
        for (int slot = 0; slot < 4; ++slot)
        {
            reader.ReadU32(output.sourceUID[slot]);
            reader.ReadU32(output.sourceChannel[slot]);
            reader.ReadF32(output.levelFrom[slot]);
            reader.ReadF32(output.levelTo[slot]);
        }
    }
    return true;
}
}
