#pragma once
// Test-only writer of procedural packages (the format of Platform/Substance/SubstancePackage.h).

#include <cstdint>
#include <string>
#include <vector>

struct ProceduralPackageInput
{
    std::string name;
    uint8_t kind = 3;
    float defaultValue[4] = {0, 0, 0, 0};
};

struct ProceduralPackageOutput
{
    uint32_t uid = 0;
    uint8_t generator = 0; // 0 colour, 1 gradient, 2 checker, 3 noise, 4 image
    uint8_t widthLog2 = 4;
    uint8_t heightLog2 = 4;
    uint8_t parameters[3] = {0xFF, 0xFF, 0xFF};
};

struct ProceduralPackageDescription
{
    std::vector<ProceduralPackageInput> inputs;
    std::vector<ProceduralPackageOutput> outputs;
};

std::vector<uint8_t> WriteProceduralPackage(const ProceduralPackageDescription& package);

// A package of one colour output (UID 1) driven by the float4 input "colour" (defaults given), with
// sides 2^sizeLog2.
std::vector<uint8_t> WriteColourProceduralPackage(float r, float g, float b, float a, uint8_t sizeLog2 = 4);
// One output of every generator: UIDs 1 colour, 2 gradient, 3 checker, 4 noise, 5 image, with the
// inputs "colour" (float4), "bottom" (float4), "cells" (int), "scale" (float), "image" (image) and
// "$outputsize" (int2).
ProceduralPackageDescription AllGeneratorsProceduralPackage(uint8_t sizeLog2 = 4);
