#pragma once
// The package format of the procedural generator, and the linked assembly the linker makes from it.
// All numbers little-endian, no padding.
//
// Package:
//   "KVSP", u32 version (1), u32 input count (at most kSubMaxInputs), u32 output count (1 to
//   kSubMaxOutputs)
//   per input:  u8 name length (1 to 63), the name's bytes (UTF-8), u8 kind (0-3 one to four floats,
//               4 one int, 8-10 two to four ints, 5 image), f32 default[4]
//   per output: u32 package UID (unique), u8 generator (SubGenerator), u8 width log2, u8 height
//               log2 (each 0 to kSubMaxSizeLog2), u8 parameter[3] (an input index or 0xFF for none)
//   nothing after the last output.
// Generator parameters, and the input kinds they accept:
//   colour:   colour (float kinds)                          -> every pixel that colour
//   gradient: top colour, bottom colour (float kinds)       -> vertical blend, top row first
//   checker:  colour A, colour B (float kinds), cells (kind 0 or 4; default 8)
//   noise:    colour A, colour B (float kinds), scale (kind 0; default 4): the noise function
//             blends the two colours
//   image:    the image input (kind 5): the image as given, scaled by nearest sampling
// A missing colour is white (A) or black (B). An int2 input named "$outputsize" sets the size of
// every output as log2 width and height, clamped to 0 to kSubMaxSizeLog2.
//
// Linked assembly (4-byte aligned throughout):
//   "KVSA", u32 package size, the package padded to 4 bytes, u32 linked output count, per linked
//   output: u32 linked UID, u32 pixel format, u32 level mapping, then four slots of (u32 source
//   package UID, u32 source channel, f32 level from, f32 level to).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvu_substance
{
constexpr uint32_t kSubPackageVersion = 1;
constexpr uint32_t kSubMaxInputs = 64;
constexpr uint32_t kSubMaxOutputs = 64;
constexpr uint32_t kSubMaxSizeLog2 = 12;
constexpr uint8_t kSubNoParameter = 0xFF;

enum SubGenerator : uint8_t
{
    kSubGeneratorColour = 0,
    kSubGeneratorGradient = 1,
    kSubGeneratorChecker = 2,
    kSubGeneratorNoise = 3,
    kSubGeneratorImage = 4,
    kSubGeneratorCount
};

struct PackageInput
{
    std::string name;
    uint32_t kind = 0;
    float defaultValue[4] = {0, 0, 0, 0};
};

struct PackageOutput
{
    uint32_t uid = 0;
    uint8_t generator = 0;
    uint8_t widthLog2 = 0;
    uint8_t heightLog2 = 0;
    uint8_t parameters[3] = {kSubNoParameter, kSubNoParameter, kSubNoParameter};
};

struct Package
{
    std::vector<PackageInput> inputs;
    std::vector<PackageOutput> outputs;
    int outputSizeInput = -1; // index of "$outputsize", or -1
};

struct LinkedOutput
{
    uint32_t linkedUID = 0;
    uint32_t pixelFormat = 0;
    uint32_t levelMapping = 0;
    uint32_t sourceUID[4] = {};
    uint32_t sourceChannel[4] = {};
    float levelFrom[4] = {};
    float levelTo[4] = {};
};

// Number of value components of an input kind; 0 for image and unknown kinds.
int PackageKindComponents(uint32_t kind);
bool PackageKindIsInteger(uint32_t kind);
bool PackageKindIsFloat(uint32_t kind);

// Reads and checks a package: every count, length, kind, generator, size and parameter is checked
// against the bounds above and the bytes. False with a reason in `error` when anything is wrong.
bool ParsePackage(const uint8_t* data, size_t size, Package& package, std::string& error);

// Writes and reads the linked assembly.
std::vector<uint8_t> WriteAssembly(const uint8_t* package, size_t packageSize, const std::vector<LinkedOutput>& outputs);
bool ParseAssembly(const uint8_t* data, size_t size, Package& package, std::vector<LinkedOutput>& outputs,
                   std::string& error);
}
