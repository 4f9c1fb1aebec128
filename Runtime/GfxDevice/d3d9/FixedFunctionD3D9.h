#pragma once
// The fixed-function vertex pipeline as generated vs_2_0 shaders: a fixed library of text
// fragments is chosen by the device's 64-bit fixed-function key (transform, lighting, vertex
// colors, texture-coordinate generation and texture matrices), named values get temporaries by
// their lifetimes, and the text is assembled once per key and kept for the device's life.

#include <cstdint>
#include <string>

#include "Platform/Direct3D9/D3D9Interfaces.h"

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
