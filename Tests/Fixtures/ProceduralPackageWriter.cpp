/*
 * Serializes procedural package descriptions into bytes: a signature, a version word and two
 * counts, then the input records and the output records back to back. Records carry no offsets or
 * padding, so a reader has to take the fields in exactly this order. One of the two ready-made
 * packages goes straight through the writer, while the other is returned as a description that the
 * caller can alter first.
 */
#include "Tests/Fixtures/ProceduralPackageWriter.h"

#include <cstring>

namespace
{
void PackageWriterU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
}

std::vector<uint8_t> WriteProceduralPackage(const ProceduralPackageDescription& package)
{
    std::vector<uint8_t> out = {'K', 'V', 'S', 'P'};
    PackageWriterU32(out, 1);
    PackageWriterU32(out, uint32_t(package.inputs.size()));
    PackageWriterU32(out, uint32_t(package.outputs.size()));
    for (const ProceduralPackageInput& input : package.inputs)
    {
        // The length is a single byte, so a name may hold at most 255 bytes.
        out.push_back(uint8_t(input.name.size()));
        out.insert(out.end(), input.name.begin(), input.name.end());
        out.push_back(input.kind);
        for (float component : input.defaultValue)
        {
            uint32_t bits;
            std::memcpy(&bits, &component, 4);
            PackageWriterU32(out, bits);
        }
    }
    for (const ProceduralPackageOutput& output : package.outputs)
    {
        PackageWriterU32(out, output.uid);
        out.push_back(output.generator);
        out.push_back(output.widthLog2);
        out.push_back(output.heightLog2);
        out.insert(out.end(), output.parameters, output.parameters + 3);
    }
    return out;
}

std::vector<uint8_t> WriteColourProceduralPackage(float r, float g, float b, float a, uint8_t sizeLog2)
{
    ProceduralPackageDescription package;
    package.inputs.push_back({"colour", 3, {r, g, b, a}});
    package.outputs.push_back({1, 0, sizeLog2, sizeLog2, {0, 0xFF, 0xFF}});
    return WriteProceduralPackage(package);
}

ProceduralPackageDescription AllGeneratorsProceduralPackage(uint8_t sizeLog2)
{
    // The outputs' parameters are positions in this input list, with 0xFF for an unused one: the
    // checker's {0, 1, 2} picks "colour", "bottom" and "cells". Reordering the inputs means
    // renumbering them.
    ProceduralPackageDescription package;
    package.inputs.push_back({"colour", 3, {1, 0, 0, 1}});
    package.inputs.push_back({"bottom", 3, {0, 0, 1, 1}});
    package.inputs.push_back({"cells", 4, {2, 0, 0, 0}});
    package.inputs.push_back({"scale", 0, {4, 0, 0, 0}});
    package.inputs.push_back({"image", 5, {0, 0, 0, 0}});
    package.inputs.push_back({"$outputsize", 8, {float(sizeLog2), float(sizeLog2), 0, 0}});
    package.outputs.push_back({1, 0, sizeLog2, sizeLog2, {0, 0xFF, 0xFF}});
    package.outputs.push_back({2, 1, sizeLog2, sizeLog2, {0, 1, 0xFF}});
    package.outputs.push_back({3, 2, sizeLog2, sizeLog2, {0, 1, 2}});
    package.outputs.push_back({4, 3, sizeLog2, sizeLog2, {0, 1, 3}});
    package.outputs.push_back({5, 4, sizeLog2, sizeLog2, {4, 0xFF, 0xFF}});
    return package;
}
