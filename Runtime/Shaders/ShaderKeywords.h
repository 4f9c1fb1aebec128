#pragma once
// Shader keywords: names of program variants ("SHADOWS_SCREEN", "LIGHTMAP_ON" ...) numbered 0..31.
// The keywords switched on form a 32-bit set; program variants are chosen against the global one.

#include <cstdint>
#include <string>

typedef uint32_t ShaderKeywordSet; // bit k set when keyword k is on

enum
{
    kMaxShaderKeywords = 32,
    // Every keyword past the 31st stored one shares this index and is never stored.
    kShaderKeywordOverflowIndex = 31,
    kBuiltinShaderKeywordCount = 16,
};

// A keyword is an int in 0..31; the registry maps keyword text (exact, byte-wise) to it.
namespace ShaderKeyword
{
// The keyword's index: known names keep theirs; a new name gets the current count while fewer
// than 31 are stored; otherwise 31, and nothing is stored. Builds the table on first use.
int Create(const std::string& name);
// The index of a stored keyword, or -1.
int Find(const std::string& name);
// Number of stored keywords (16 once the table exists, 0 before).
int Count();
}

// Creates the table with the 16 built-in keywords when it does not exist yet.
void InitShaderKeywords();
void CleanupShaderKeywords();

// The process-wide set of active keywords (initially empty).
ShaderKeywordSet& GetGlobalShaderKeywordSet();
// Set or clear one keyword's bit; the bit number is taken modulo 32.
void EnableGlobalShaderKeyword(int keyword);
void DisableGlobalShaderKeyword(int keyword);
inline bool IsShaderKeywordEnabled(ShaderKeywordSet set, int keyword)
{
    return (set & (1u << (uint32_t(keyword) & 31u))) != 0;
}
