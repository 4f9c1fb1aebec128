#pragma once
// The fixed-function vertex pipeline of the Direct3D 9 device, in two forms chosen per draw:
// - generated vs_2_0 shaders: a fixed library of text fragments is chosen by the device's 64-bit
//   fixed-function key (transform, lighting, vertex colors, texture-coordinate generation and
//   texture matrices), named values get temporaries by their lifetimes, and the text is
//   assembled once per key and kept for the device's life (FixedFunctionD3D9.cpp);
// - the Direct3D device's own transform and lighting: material, lights, colour material and the
//   texture stages' coordinate indices and transforms (FixedFunctionSetupD3D9.cpp).
// Both send only what changed since the previous draw, kept in D3D9FixedFunctionPrevious.

#include <cstdint>
#include <string>

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Runtime/Math/Matrix4x4.h"

// Bits of the fixed-function key (see the device's setters for who writes them).
enum : int
{
    kFFKeyTexCoordSourceShift = 16, // 3 bits a unit
    kFFKeyColorMaterialShift = 40,  // 3 bits: 0 none, 1 emission, 2 ambient and diffuse
    kFFKeyUnitCountShift = 43,      // 4 bits
    kFFKeyVertexColorBit = 47,
    kFFKeyLightingBit = 48,
    kFFKeySpecularBit = 49,
    kFFKeyLightKindShift = 50, // 3 bits: spot, directional, point lights present
    kFFKeyNormalizeBit = 53,
};

// A light as the fixed-function paths read it: position and direction in view space.
struct D3D9FixedFunctionLight
{
    enum Kind
    {
        kSpot = 0,
        kDirectional = 1,
        kPoint = 2
    };
    float position[4] = {};
    float direction[4] = {};
    float color[4] = {};
    float range = 0.0f;
    float quadAtten = 0.0f;
    float spotAngle = 0.0f; // degrees
    int kind = kPoint;
};

// The device's fixed-function inputs: written by its setters, read by both paths.
struct D3D9FixedFunctionState
{
    D3D9FixedFunctionState();

    Matrix4x4f world, view, deviceProjection, worldView;
    Matrix4x4f textureMatrices[8];
    uint64_t key = 0;
    uint32_t projectedBits = 0; // a bit a unit
    D3D9FixedFunctionLight lights[8];
    int lightCount = 0;
    float material[4][4] = {}; // diffuse, ambient, specular, emission
    float specularPower = 0.0f;
    float ambient[4] = {};        // the scene ambient as set
    float ambientClamped[4] = {}; // each component clamped to 0..1
    int normalization = 0;        // the scale kind; 2 rescales normals
    bool resetNeeded = false;     // the device's own pipeline state must be written anew
};

// What the last draw's set-up sent, so that the next one sends only what changed. Reset when the
// path changes or the state is invalidated: everything is sent again.
struct D3D9FixedFunctionPrevious
{
    bool valid = false; // false: nothing is known to be on the device, everything is sent
    uint64_t key = 0;
    float ambient[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // The device's own pipeline: lights as last set and which were on, the material.
    uint32_t lightsOn = 0;
    D3DLIGHT9 lights[8] = {};
    bool lightKnown[8] = {};
    D3DMATERIAL9 material = {};
    bool materialKnown = false;
};

enum
{
    kFixedFunctionMaxFragments = 32
};

struct FixedFunctionFragmentList
{
    struct Entry
    {
        int fragment = 0;
        const char* text = nullptr; // parameter text (names of values read as $0 ...)
        int key = -1;
    };
    Entry entries[kFixedFunctionMaxFragments];
    int count = 0;

    // Adds the fragment after its dependencies unless an equal entry exists.
    void Add(int fragment, const char* text = nullptr, int key = -1);
};

// The fragments of a key, in the order the shader runs them.
void BuildFixedFunctionFragmentList(uint64_t key, FixedFunctionFragmentList& list);
// Writes the shader text; returns the OR of the fragments' constant-group flags.
uint32_t GenerateFixedFunctionVertexShader(const FixedFunctionFragmentList& list, std::string& text);
// The shader of a key (null when it could not be made) and its constant-group flags; made on
// first request, then answered from the cache.
IDirect3DVertexShader9* GetFixedFunctionVertexShader(uint64_t key, uint32_t& flags);
void ReleaseFixedFunctionVertexShaders();
// Shaders generated so far (for checks that a key is made once).
int GetFixedFunctionVertexShaderBuildCount();

// The generated path: the key's shader (current vertex shader updated), the matrices, the
// material and the light block as vertex constants through the constant cache, and the stages'
// texture-coordinate indices. Nothing when a vertex program is bound.
void SetupD3D9FixedFunctionVertex(IDirect3DDevice9* device, D3D9FixedFunctionState& state, D3D9FixedFunctionPrevious& previous,
                                  float (*vertexConstants)[4], IDirect3DVertexShader9*& currentVertexShader, bool programBound);
// The device's own pipeline: transforms, colour material, material, lights, lighting states and
// the stages' coordinate generation and texture transforms (immediate-mode draws read texture
// coordinates per unit).
void SetupD3D9DeviceFixedFunction(IDirect3DDevice9* device, D3D9FixedFunctionState& state, D3D9FixedFunctionPrevious& previous,
                                  bool programBound, bool immediate);
// The fixed-function projection transform: the device projection with its depth axis turned,
// since the engine's view space looks down -z and the device's fixed function down +z.
void SetD3D9FixedFunctionProjection(IDirect3DDevice9* device, const Matrix4x4f& deviceProjection);
// Writes the device's own pipeline state to its defaults.
void ResetD3D9FixedFunctionDevice(IDirect3DDevice9* device, D3D9FixedFunctionState& state);
// Forgets every input and what was sent; resets the device's pipeline when there is a device
// (else on the next set-up).
void InvalidateD3D9FixedFunctionState(IDirect3DDevice9* device, D3D9FixedFunctionState& state, D3D9FixedFunctionPrevious& previous);
