/*
 * Turns a 64-bit key describing fixed-function vertex state into a vs_2_0 shader pasted together
 * from text fragments. BuildFixedFunctionFragmentList decodes the key into an ordered list, with
 * Add pulling in whatever a fragment depends on. GenerateFixedFunctionVertexShader then assigns
 * input and temporary registers and replaces the placeholders in the text.
 * GetFixedFunctionVertexShader runs both, assembles the result and keeps it in a cache by key, so
 * a state is built once until ReleaseFixedFunctionVertexShaders empties the cache.
 */
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"

#include <cstring>
#include <map>
#include <vector>

#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"

namespace
{
// One piece of shader text with what the generator must know about it. Values pass between
// fragments by name: a value listed in writes appears in the code as $O_ plus its name, and a
// later fragment that lists it in reads gets the same register. A name missing from these lists is
// not given a proper lifetime.
struct VertexShaderFragment
{
    // Bit i stands for entry i of the input name and declaration arrays below, from position to
    // color.
    uint32_t inputs;
    // The bits follow the constants the code reads: 0x1 for c0-c3, 0x2 for c4-c7, 0x4 for c8-c10,
    // 0x8 for the texture matrices, 0x10 for c44, 0x20 for c57, 0x40 for c45, 0x80 for c46, 0x100
    // for c47 and 0x200 for the light registers. New code that reads one of these needs its bit.
    uint32_t flags;
    uint32_t dependencies; // CPOS, CNOR, VIEW, REFL, NORM
    bool textureMatrix;
    // Number of $TMP registers, needed only within this fragment.
    int scratch;
    // A word such as $0 is not a value name but the index of a word in the list entry's text,
    // which lets one fragment serve different sources.
    const char* reads;
    const char* writes;
    const char* code;
};

// Opens a loop over one kind of light. The w component of the camera-space normal serves as the
// light index, so it must not be read as part of the normal. The fragment has to advance it by
// c45.y and close the loop with endrep itself.
#define FF_LIGHT_START(reg, loop) "mov $O_CNOR.w, c48." reg "\nrep i" loop "\n  mova a0.x, $O_CNOR.w\n"
// Leaves the squared distance to the light in $TMP0.w and the unit vector towards it in $TMP1.xyz.
#define FF_LIGHT_VECTOR "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n  dp3 $TMP0.w, $TMP1, $TMP1\n  rsq $TMP1.w, $TMP0.w\n  mul $TMP1.xyz, $TMP1, $TMP1.w\n"

// Fragments are addressed by index throughout, so entries must not be reordered. 0 to 10 produce
// the position and the shared values, 11 to 13 write texture coordinates, 14 to 27 handle color.
// Point and spot lights zero their attenuation where the squared distance exceeds c63.z. The light
// loops add to DIFF and SPEC, so 15 or 19 has to set the starting values first. The specular loops
// repeat the diffuse work and add a half-vector term raised to c47.w.
const VertexShaderFragment kVertexShaderFragments[28] = {
    {1, 0x1, 0, false, 0, "", "", "dp4 oPos.x, $IPOS, c0\ndp4 oPos.y, $IPOS, c1\ndp4 oPos.z, $IPOS, c2\ndp4 oPos.w, $IPOS, c3\n"},
    {2, 0, 0, false, 0, "", "NORM", "mov $O_NORM, $INOR\n"},
    {0, 0, 16, false, 1, "NORM", "NORM", "nrm $TMP0.xyz, $O_NORM\nmov $O_NORM.xyz, $TMP0\n"},
    {1, 0, 0, false, 0, "", "OPOS", "mov $O_OPOS, $IPOS\n"},
    {1, 0x2, 0, false, 0, "", "CPOS",
     "mul $O_CPOS, $IPOS.y, c5\nmad $O_CPOS, c4, $IPOS.x, $O_CPOS\nmad $O_CPOS, c6, $IPOS.z, $O_CPOS\nmad $O_CPOS, c7, $IPOS.w, $O_CPOS\n"},
    {0, 0x4, 16, false, 0, "NORM", "CNOR",
     "mul $O_CNOR, $O_NORM.y, c9\nmad $O_CNOR, c8, $O_NORM.x, $O_CNOR\nmad $O_CNOR, c10, $O_NORM.z, $O_CNOR\n"},
    {0, 0, 1, false, 0, "CPOS", "VIEW", "dp3 $O_VIEW.w, $O_CPOS, $O_CPOS\nrsq $O_VIEW.w, $O_VIEW.w\nmul $O_VIEW, -$O_CPOS, $O_VIEW.w\n"},
    {0, 0, 2 | 4, false, 0, "CNOR VIEW", "REFL",
     "mov $O_REFL.xyz, $O_VIEW\ndp3 $O_REFL.w, $O_REFL, $O_CNOR\nadd $O_REFL.w, $O_REFL.w, $O_REFL.w\nmad $O_REFL.xyz, $O_REFL.w, $O_CNOR, "
     "-$O_REFL\n"},
    {0, 0x40, 8, false, 1, "REFL", "SPHR",
     "mul $TMP0.xy, $O_REFL, $O_REFL\nadd $O_SPHR.w, $TMP0.y, $TMP0.x\nadd $O_SPHR.z, $O_REFL.z, c45.z\nmad $O_SPHR.z, $O_SPHR.z, $O_SPHR.z, "
     "$O_SPHR.w\nmul $O_SPHR.z, $O_SPHR.z, c45.y\nrsq $O_SPHR.z, $O_SPHR.z\nmad $O_SPHR.xy, $O_REFL, $O_SPHR.z, c45.w\n"},
    {4, 0, 0, false, 0, "", "UV0", "mov $O_UV0, $IUV0\n"},
    {8, 0, 0, false, 0, "", "UV1", "mov $O_UV1, $IUV1\n"},
    {0, 0, 0, false, 0, "$0", "", "mov oT$PARAM, $I_0\n"},
    {0, 0x8, 0, true, 1, "$0", "", "mul $TMP0, $I_0.y, $TMPARAM1\nmad $TMP0, $TMPARAM0, $I_0.x, $TMP0\nadd oT$PARAM, $TMPARAM3, $TMP0\n"},
    {0, 0x8, 0, true, 1, "$0", "",
     "mul $TMP0, $I_0.y, $TMPARAM1\nmad $TMP0, $TMPARAM0, $I_0.x, $TMP0\nmad $TMP0, $TMPARAM2, $I_0.z, $TMP0\nadd oT$PARAM, $TMPARAM3, "
     "$TMP0\n"},
    {16, 0, 0, false, 0, "", "", "mov oD0, $ICOL\n"},
    {0, 0x40, 0, false, 0, "", "DIFF", "mov $O_DIFF, c45.xxxz\n"},
    {0, 0x240, 2, false, 1, "CNOR", "DIFF",
     FF_LIGHT_START("y", "1") "  dp3 $TMP0.x, $O_CNOR, c61[a0.x]\n  slt $TMP0.w, c45.x, $TMP0.x\n  mul $TMP0.xyz, $TMP0.x, c62[a0.x]\n  mad "
                              "$O_DIFF.xyz, $TMP0.w, $TMP0, $O_DIFF\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {0, 0x240, 2 | 1, false, 3, "CNOR CPOS", "DIFF",
     FF_LIGHT_START("z", "2") FF_LIGHT_VECTOR
     "  dp3 $TMP1.x, $O_CNOR, $TMP1\n  slt $TMP1.y, c63[a0.x].z, $TMP0.w\n  mov $TMP1.z, c45.z\n  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP1.z\n  "
     "rcp $TMP0.w, $TMP0.w\n  mad $TMP0.w, $TMP1.y, -$TMP0.w, $TMP0.w\n  sge $TMP1.y, $TMP1.x, c45.x\n  mul $TMP2, $TMP1.x, c62[a0.x]\n  mul "
     "$TMP2, $TMP0.w, $TMP2\n  mad $O_DIFF.xyz, $TMP1.y, $TMP2, $O_DIFF\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {0, 0x240, 2 | 1, false, 3, "CNOR CPOS", "DIFF",
     FF_LIGHT_START("x", "0") FF_LIGHT_VECTOR
     "  dp3 $TMP1.w, $O_CNOR, $TMP1\n  dp3 $TMP1.x, $TMP1, c61[a0.x]\n  add $TMP1.x, $TMP1.x, -c63[a0.x].y\n  mul $TMP1.x, $TMP1.x, c63[a0.x].x\n "
     " mov $TMP1.z, c45.z\n  mad $TMP1.y, c63[a0.x].w, $TMP0.w, $TMP1.z\n  rcp $TMP1.y, $TMP1.y\n  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n  mad "
     "$TMP0.w, $TMP0.w, -$TMP1.y, $TMP1.y\n  max $TMP1.x, $TMP1.x, c45.x\n  min $TMP1.x, $TMP1.x, c45.z\n  mul $TMP0.w, $TMP0.w, $TMP1.x\n  sge "
     "$TMP1.x, $TMP1.w, c45.x\n  mul $TMP2, $TMP1.w, c62[a0.x]\n  mul $TMP2, $TMP0.w, $TMP2\n  mad $O_DIFF.xyz, $TMP1.x, $TMP2, $O_DIFF\n  add "
     "$O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {0, 0x40, 0, false, 0, "", "DIFF SPEC", "mov $O_DIFF, c45.xxxz\nmov $O_SPEC, c45.x\n"},
    {0, 0x340, 2 | 4, false, 2, "CNOR VIEW", "DIFF SPEC",
     FF_LIGHT_START("y", "1") "  mov $TMP0.xyz, c61[a0.x]\n  dp3 $TMP1.x, $O_CNOR, $TMP0\n  slt $TMP0.w, c45.x, $TMP1.x\n  mul $TMP1, $TMP1.x, "
                              "c62[a0.x]\n  mad $O_DIFF.xyz, $TMP0.w, $TMP1, $O_DIFF\n  add $TMP0.xyz, $TMP0, $O_VIEW\n  nrm $TMP1.xyz, $TMP0\n  "
                              "dp3 $TMP1.w, $TMP1, $O_CNOR\n  max $TMP1.w, $TMP1.w, c45.x\n  pow $TMP1.w, $TMP1.w, c47.w\n  mul $TMP1.w, "
                              "$TMP1.w, $TMP0.w\n  mad $O_SPEC.xyz, $TMP1.w, c62[a0.x], $O_SPEC\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {0, 0x340, 2 | 1 | 4, false, 3, "CNOR CPOS VIEW", "DIFF SPEC",
     FF_LIGHT_START("z", "2") FF_LIGHT_VECTOR
     "  dp3 $TMP0.x, $O_CNOR, $TMP1\n  slt $TMP0.y, c63[a0.x].z, $TMP0.w\n  mov $TMP0.z, c45.z\n  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP0.z\n  "
     "rcp $TMP0.w, $TMP0.w\n  mad $TMP0.w, $TMP0.y, -$TMP0.w, $TMP0.w\n  sge $TMP0.y, $TMP0.x, c45.x\n  mul $TMP2, $TMP0.x, c62[a0.x]\n  mul "
     "$TMP2, $TMP0.w, $TMP2\n  mad $O_DIFF.xyz, $TMP0.y, $TMP2, $O_DIFF\n  add $TMP2.xyz, $TMP1, $O_VIEW\n  nrm $TMP1.xyz, $TMP2\n  dp3 "
     "$TMP1.w, $TMP1, $O_CNOR\n  max $TMP1.w, $TMP1.w, c45.x\n  pow $TMP1.w, $TMP1.w, c47.w\n  mul $TMP1.w, $TMP1.w, $TMP0.w\n  mul $TMP1.w, "
     "$TMP1.w, $TMP0.y\n  mad $O_SPEC.xyz, $TMP1.w, c62[a0.x], $O_SPEC\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {0, 0x340, 2 | 1 | 4, false, 3, "CNOR CPOS VIEW", "DIFF SPEC",
     FF_LIGHT_START("x", "0") FF_LIGHT_VECTOR
     "  dp3 $TMP1.w, $O_CNOR, $TMP1\n  dp3 $TMP0.x, $TMP1, c61[a0.x]\n  add $TMP0.x, $TMP0.x, -c63[a0.x].y\n  mul $TMP0.x, $TMP0.x, c63[a0.x].x\n "
     " mov $TMP0.z, c45.z\n  mad $TMP0.y, c63[a0.x].w, $TMP0.w, $TMP0.z\n  rcp $TMP0.y, $TMP0.y\n  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n  mad "
     "$TMP0.w, $TMP0.w, -$TMP0.y, $TMP0.y\n  max $TMP0.x, $TMP0.x, c45.x\n  min $TMP0.x, $TMP0.x, c45.z\n  mul $TMP0.w, $TMP0.w, $TMP0.x\n  sge "
     "$TMP0.x, $TMP1.w, c45.x\n  mul $TMP2, $TMP1.w, c62[a0.x]\n  mul $TMP2, $TMP0.w, $TMP2\n  mad $O_DIFF.xyz, $TMP0.x, $TMP2, $O_DIFF\n  add "
     "$TMP2.xyz, $TMP1, $O_VIEW\n  nrm $TMP1.xyz, $TMP2\n  dp3 $TMP1.w, $TMP1, $O_CNOR\n  max $TMP1.w, $TMP1.w, c45.x\n  pow $TMP2.x, $TMP1.w, "
     "c47.w\n  mul $TMP2.x, $TMP2.x, $TMP0.w\n  mul $TMP2.x, $TMP2.x, $TMP0.x\n  mad $O_SPEC.xyz, $TMP2.x, c62[a0.x], $O_SPEC\n  add $O_CNOR.w, "
     "$O_CNOR.w, c45.y\nendrep\n"},
    {0, 0xd0, 0, false, 0, "DIFF", "", "mul $O_DIFF, $O_DIFF, c46\nadd $O_DIFF.xyz, $O_DIFF, c44\nmin oD0, $O_DIFF, c45.z\n"},
    {0, 0x140, 0, false, 0, "SPEC", "", "mul $O_SPEC, $O_SPEC, c47\nmin oD1, $O_SPEC, c45.z\n"},
    {16, 0x70, 0, false, 0, "DIFF", "",
     "mul $O_DIFF, $O_DIFF, $ICOL\nmad $O_DIFF.xyz, $ICOL, c57, $O_DIFF\nadd $O_DIFF.xyz, $O_DIFF, c44\nmin oD0, $O_DIFF, c45.z\n"},
    {16, 0xd0, 0, false, 0, "DIFF", "",
     "mul $O_DIFF, $O_DIFF, c46\nadd $O_DIFF.xyz, c44, $O_DIFF\nadd $O_DIFF, $O_DIFF, $ICOL\nmin oD0, $O_DIFF, c45.z\n"},
    {0, 0x40, 0, false, 0, "", "", "mov oD0, c45.z\n"},
};
#undef FF_LIGHT_START
#undef FF_LIGHT_VECTOR

const int kFixedFunctionDependencyFragments[5] = {4, 5, 6, 7, 1}; // CPOS, CNOR, VIEW, REFL, NORM
// Order matches the bits of the inputs field; the declarations below follow the same order.
const char* const kFixedFunctionInputNames[5] = {"$IPOS", "$INOR", "$IUV0", "$IUV1", "$ICOL"};
const char* const kFixedFunctionInputDeclarations[5] = {"dcl_position", "dcl_normal", "dcl_texcoord0", "dcl_texcoord1", "dcl_color"};
// Texture-coordinate source → producing fragment and value name.
const int kFixedFunctionSourceFragments[7] = {9, 10, 8, 3, 4, 7, 5};
// Indexed by the source number in the key. The name must be one the fragment at the same index
// above writes, or the coordinate output finds no register.
const char* const kFixedFunctionSourceNames[7] = {"UV0", "UV1", "SPHR", "OPOS", "CPOS", "REFL", "CNOR"};
// By the unit's mode: 0 copies the coordinate, 1 transforms two components, 2 and 3 both transform
// three.
const int kFixedFunctionMatrixFragments[4] = {11, 12, 13, 13};

// Has no destructor that releases the shader; the reference is dropped by hand when the cache is
// emptied.
struct FixedFunctionCacheEntry
{
    IDirect3DVertexShader9* shader = nullptr;
    uint32_t flags = 0;
    std::string text;
};
std::map<uint64_t, FixedFunctionCacheEntry> gFixedFunctionCache;
int gFixedFunctionBuildCount = 0;

// Splits at spaces, with null read as empty text and repeated spaces giving no empty words. The
// terminating zero is handled like a space so that the last word is stored too.
std::vector<std::string> FixedFunctionWords(const char* text)
{
    std::vector<std::string> words;
    std::string current;
    for (const char* p = text != nullptr ? text : ""; ; ++p)
    {
        if (*p == ' ' || *p == 0)
        {
            if (!current.empty())
                words.push_back(current);
            current.clear();
            if (*p == 0)
                break;
        }
        else
            current += *p;
    }
    return words;
}

// Continues behind the inserted text, so a replacement is never scanned again.
void FixedFunctionReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

bool FixedFunctionSameText(const char* a, const char* b)
{
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}
} // namespace

// Adds dependencies first, by recursion, so a producer stands before its readers. On an empty list
// Add(8) gives the order 1, 5, 4, 6, 7, 8. An entry equal in fragment, key and text is added once,
// which lets several units share a source. Only the text pointer is stored, so the string must
// outlive the list.
void FixedFunctionFragmentList::Add(int fragment, const char* text, int key)
{
    for (int i = 0; i < count; ++i)
        if (entries[i].fragment == fragment && entries[i].key == key && FixedFunctionSameText(entries[i].text, text))
            return;
    const uint32_t deps = kVertexShaderFragments[fragment].dependencies;
    for (int bit = 0; bit < 5; ++bit)
        if (deps & (1u << bit))
            Add(kFixedFunctionDependencyFragments[bit]);
    if (count >= kFixedFunctionMaxFragments)
        return;
    entries[count].fragment = fragment;
    entries[count].text = text;
    entries[count].key = key;
    ++count;
}

// The low 16 bits of the key hold 2 bits of mode for each of 8 units, bits 16 to 39 hold 3 bits of
// source each, and the rest starts at bit 40. For unit 1 that means mode in bits 2-3 and source in
// bits 19-21. The key 0x80000000000 has one unit and nothing else set, and yields fragments 0, 27,
// 9 and 11.
void BuildFixedFunctionFragmentList(uint64_t key, FixedFunctionFragmentList& list)
{
    const uint32_t high = uint32_t(key >> 32);
    const int colorMaterial = int((high >> 8) & 7);
    const int units = int((high >> 11) & 15);
    const bool colors = (high >> 15) & 1, lighting = (high >> 16) & 1, specular = (high >> 17) & 1;
    const bool spot = (high >> 18) & 1, directional = (high >> 19) & 1, point = (high >> 20) & 1, normalize = (high >> 21) & 1;
    list.Add(0);
    if (lighting)
    {
        // Must come before anything that uses the camera-space normal. That fragment is added once
        // and would otherwise be computed from the normal before it was rescaled.
        if (normalize)
            list.Add(2);
        list.Add(specular ? 19 : 15);
        if (directional)
            list.Add(specular ? 20 : 16);
        if (point)
            list.Add(specular ? 21 : 17);
        if (spot)
            list.Add(specular ? 22 : 18);
        // Vertex color takes part in lighting only if the mesh supplies it: mode 1 adds it to the
        // lit result, mode 2 multiplies the light by it. Without vertex colors both fall back to
        // the plain material.
        if (colors && colorMaterial == 1)
            list.Add(26);
        else if (colors && colorMaterial == 2)
            list.Add(25);
        else
            list.Add(23);
        if (specular)
            list.Add(24);
    }
    else
        list.Add(colors ? 14 : 27);
    // The count field can hold up to 15, but the key has room for 8 units, hence the second limit.
    for (int u = 0; u < units && u < 8; ++u)
    {
        // Three bits allow a value of 7, which the tables do not have; it is treated as 6.
        const int source = std::min(int((key >> (16 + 3 * u)) & 7), 6);
        // Sources 2, 5 and 6 are the ones derived from the normal, so they need it normalized
        // first even without lighting.
        if (normalize && (source == 2 || source == 5 || source == 6))
            list.Add(2);
        list.Add(kFixedFunctionSourceFragments[source]);
    }
    for (int u = 0; u < units && u < 8; ++u)
    {
        const int source = std::min(int((key >> (16 + 3 * u)) & 7), 6);
        const int mode = int((key >> (2 * u)) & 3);
        // The unit number is stored as the key, so two units with the same source still get an
        // output each.
        list.Add(kFixedFunctionMatrixFragments[mode], kFixedFunctionSourceNames[source], u);
    }
}

// Appends to text, which should be empty on entry because the version line must come first. For
// fragments 0, 27, 9 and 11, position becomes v0 and the first texture coordinate v1. UV0 lives
// from entry 2 to 3 in r0, and the last two fragments turn into "mov r0, v1" and "mov oT0, r0".
uint32_t GenerateFixedFunctionVertexShader(const FixedFunctionFragmentList& list, std::string& text)
{
    text.reserve(std::max<size_t>(text.capacity(), 1024));
    // Inputs in order of first use.
    int inputRegisters[5] = {-1, -1, -1, -1, -1};
    int inputCount = 0;
    for (int i = 0; i < list.count; ++i)
        for (int bit = 0; bit < 5; ++bit)
            if ((kVertexShaderFragments[list.entries[i].fragment].inputs & (1u << bit)) && inputRegisters[bit] < 0)
                inputRegisters[bit] = inputCount++;

    // The range of list entries during which a named value must keep its register, both ends
    // included.
    struct Lifetime
    {
        std::string name;
        int first, last, reg;
    };
    std::vector<Lifetime> values;
    auto findValue = [&values](const std::string& name) -> Lifetime* {
        for (Lifetime& v : values)
            if (v.name == name)
                return &v;
        return nullptr;
    };
    uint32_t flags = 0;
    std::vector<std::vector<std::string>> readNames(size_t(list.count));
    for (int i = 0; i < list.count; ++i)
    {
        const VertexShaderFragment& f = kVertexShaderFragments[list.entries[i].fragment];
        flags |= f.flags;
        for (const std::string& w : FixedFunctionWords(f.writes))
        {
            // A second writer, such as a light loop adding to DIFF, extends the existing value
            // instead of making a new one, so the sum stays in the same register.
            if (Lifetime* v = findValue("$O_" + w))
                v->last = i;
            else
                values.push_back({"$O_" + w, i, i, -1});
        }
        const std::vector<std::string> params = FixedFunctionWords(list.entries[i].text);
        for (const std::string& r : FixedFunctionWords(f.reads))
        {
            std::string name = r;
            if (r[0] == '$')
            {
                const size_t n = size_t(r[1] - '0');
                name = n < params.size() ? params[n] : std::string();
            }
            readNames[size_t(i)].push_back(name);
            if (Lifetime* v = findValue("$O_" + name))
                v->last = i;
        }
    }
    // Temporaries r0-r11 by lifetime.
    std::vector<uint32_t> busy(size_t(list.count), 0);
    // First fit: a value takes the lowest register that is free over its whole range. The last
    // reader counts as occupied, because a fragment may write its output before it has finished
    // reading its inputs. REFL does so with CNOR.
    for (Lifetime& v : values)
    {
        for (int reg = 0; reg < 12; ++reg)
        {
            bool free = true;
            for (int i = v.first; i <= v.last && free; ++i)
                free = (busy[size_t(i)] & (1u << reg)) == 0;
            if (!free)
                continue;
            v.reg = reg;
            for (int i = v.first; i <= v.last; ++i)
                busy[size_t(i)] |= 1u << reg;
            break;
        }
    }
    auto regName = [](int reg) { return "r" + std::to_string(reg < 0 ? 0 : reg); };

    text += "vs_2_0\n";
    // Declares registers in ascending order, although numbers were given out by first use rather
    // than by input bit.
    for (int reg = 0; reg < inputCount; ++reg)
        for (int bit = 0; bit < 5; ++bit)
            if (inputRegisters[bit] == reg)
                text += std::string(kFixedFunctionInputDeclarations[bit]) + " v" + std::to_string(reg) + "\n";

    for (int i = 0; i < list.count; ++i)
    {
        const FixedFunctionFragmentList::Entry& entry = list.entries[i];
        const VertexShaderFragment& f = kVertexShaderFragments[entry.fragment];
        std::string code = f.code;
        for (int bit = 0; bit < 5; ++bit)
            if (inputRegisters[bit] >= 0)
                FixedFunctionReplaceAll(code, kFixedFunctionInputNames[bit], "v" + std::to_string(inputRegisters[bit]));
        const std::vector<std::string> reads = FixedFunctionWords(f.reads);
        for (size_t r = 0; r < reads.size(); ++r)
        {
            const Lifetime* v = findValue("$O_" + readNames[size_t(i)][r]);
            const std::string placeholder = reads[r][0] == '$' ? "$I_" + reads[r].substr(1) : "$O_" + reads[r];
            FixedFunctionReplaceAll(code, placeholder, regName(v != nullptr ? v->reg : -1));
        }
        // The reads were replaced above. This pass covers the names a fragment only writes, and
        // any value already handled simply no longer occurs in the text.
        if (f.writes[0] != 0)
            for (const Lifetime& v : values)
                FixedFunctionReplaceAll(code, v.name, regName(v.reg));
        // Scratch registers are those no live value occupies at this entry. They are not marked
        // busy, since their contents need not survive the fragment.
        int next = 0;
        for (int s = 0; s < f.scratch; ++s)
        {
            while (next < 12 && (busy[size_t(i)] & (1u << next)))
                ++next;
            FixedFunctionReplaceAll(code, "$TMP" + std::to_string(s), regName(next));
            ++next;
        }
        // A negative key marks a fragment that belongs to no texture unit. For unit 2, oT$PARAM
        // becomes oT2.
        if (entry.key >= 0)
            FixedFunctionReplaceAll(code, "$PARAM", std::to_string(entry.key));
        // Four registers for each unit from c12 on: unit 1 uses c16 to c19, and unit 7 ends at
        // c43, just below the c44 used by the lighting fragments.
        if (f.textureMatrix)
            for (int m = 0; m < 4; ++m)
                FixedFunctionReplaceAll(code, "$TMPARAM" + std::to_string(m), "c" + std::to_string(12 + 4 * entry.key + m));
        text += "\n" + code;
    }
    return flags;
}

// The cache keeps the reference to the returned shader, so callers must not release it, and it is
// valid only until the cache is emptied. The flags are set on both paths, even when the shader is
// null.
IDirect3DVertexShader9* GetFixedFunctionVertexShader(uint64_t key, uint32_t& flags)
{
    auto found = gFixedFunctionCache.find(key);
    if (found != gFixedFunctionCache.end())
    {
        flags = found->second.flags;
        return found->second.shader;
    }
    FixedFunctionFragmentList list;
    BuildFixedFunctionFragmentList(key, list);
    FixedFunctionCacheEntry entry;
    entry.flags = GenerateFixedFunctionVertexShader(list, entry.text);
    ++gFixedFunctionBuildCount;
    if (ID3DXBuffer* code = AssembleD3DShader(entry.text))
    {
        IDirect3DDevice9* device = GetD3DDevice();
        // Without a device, or when creation fails, null is stored like any other result. The same
        // key then returns null without another attempt until the cache is cleared.
        if (device == nullptr || FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &entry.shader)))
            entry.shader = nullptr;
        code->Release();
    }
    flags = entry.flags;
    // Copied out first because the entry is moved into the cache on the next line.
    IDirect3DVertexShader9* shader = entry.shader;
    gFixedFunctionCache.emplace(key, std::move(entry));
    return shader;
}

// Must run while the shaders' device can still take them back. Afterwards the next request for a
// key builds it again.
void ReleaseFixedFunctionVertexShaders()
{
    for (auto& entry : gFixedFunctionCache)
        if (entry.second.shader != nullptr)
            entry.second.shader->Release();
    gFixedFunctionCache.clear();
}

// Counts builds, including those that gave no shader, and is not reset when the cache is emptied.
// Cache hits leave it unchanged.
int GetFixedFunctionVertexShaderBuildCount()
{
    return gFixedFunctionBuildCount;
}
