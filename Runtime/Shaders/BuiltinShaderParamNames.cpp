/*
 * Fixed name tables for the built-in shader parameters and the searches that turn a text into a
 * slot. A name's position in its table is its slot, except in the alias ranges at the end of the
 * vector and matrix tables, which kAliasSlots maps back to earlier positions.
 * FastPropertyName::Init runs the vector, matrix and texture searches when it meets a new text,
 * and its GetName goes back from slot to text through the getters. The tables are constant, so no
 * lock is needed here.
 */
#include "Runtime/Shaders/BuiltinShaderParamNames.h"

#include <cstring>

namespace
{
// Fifteen names for the sixteen binding-table entries: the last entry has no name and is never found.
const char* const kGLStateMatrixNames[] = {
    "glstate_matrix_mvp", "glstate_matrix_modelview0", "_Object2World", "glstate_matrix_projection",
    "_World2Object", "glstate_matrix_transpose_modelview0", "glstate_matrix_invtrans_modelview0",
    "glstate_matrix_texture0", "glstate_matrix_texture1", "glstate_matrix_texture2", "glstate_matrix_texture3",
    "glstate_matrix_texture4", "glstate_matrix_texture5", "glstate_matrix_texture6", "glstate_matrix_texture7",
};

// Positions 0 to 90 double as value slots, so inserting or reordering a name moves the slots
// behind it. The array size is declared, not counted: a name too few would leave a null pointer at
// the end, which strcmp in FindName must not get.
const char* const kVectorNames[kShaderVecNameCount] = {
    "korvu_LightColor0", "korvu_LightColor1", "korvu_LightColor2", "korvu_LightColor3",
    "korvu_LightPosition0", "korvu_LightPosition1", "korvu_LightPosition2", "korvu_LightPosition3",
    "glstate_light0_spotDirection", "glstate_light1_spotDirection", "glstate_light2_spotDirection",
    "glstate_light3_spotDirection",
    "korvu_LightAtten0", "korvu_LightAtten1", "korvu_LightAtten2", "korvu_LightAtten3",
    "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0", "_WorldSpaceCameraPos",
    "_ProjectionParams", "_ScreenParams", "_ZBufferParams", "_LightPositionRange", "korvu_Ambient",
    "korvu_LightmapFade", "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3",
    "_LightShadowData", "korvu_LightShadowBias", "_LightSplitsNear", "_LightSplitsFar",
    "korvu_ShadowSplitSpheres0", "korvu_ShadowSplitSpheres1", "korvu_ShadowSplitSpheres2",
    "korvu_ShadowSplitSpheres3", "korvu_ShadowSplitSqRadii", "korvu_ShadowFadeCenterAndType", "korvu_Scale",
    "korvu_SHAr", "korvu_SHAg", "korvu_SHAb", "korvu_SHBr", "korvu_SHBg", "korvu_SHBb", "korvu_SHC",
    "_Time", "_SinTime", "_CosTime", "_PiTime", "korvu_4LightPosX0", "korvu_4LightPosY0", "korvu_4LightPosZ0",
    "korvu_4LightAtten0", "korvu_LightmapST", "korvu_FogStart", "korvu_FogEnd", "korvu_FogDensity",
    "korvu_FogColor", "white_TexelSize", "black_TexelSize", "red_TexelSize", "gray_TexelSize", "grey_TexelSize",
    "grayscaleRamp_TexelSize", "greyscaleRamp_TexelSize", "bump_TexelSize", "lightmap_TexelSize",
    "korvu_Lightmap_TexelSize", "korvu_LightmapInd_TexelSize", "_LightTextureB0_TexelSize",
    "_GUIClipTexture_TexelSize", "_glesFFColor", "_glesTextureEnvColor0", "_glesTextureEnvColor1",
    "_glesTextureEnvColor2", "_glesTextureEnvColor3", "_glesTextureEnvColor4", "_glesTextureEnvColor5",
    "_glesTextureEnvColor6", "_glesTextureEnvColor7", "_glesFrontMaterial.emission",
    "_glesFrontMaterial.ambient", "_glesFrontMaterial.diffuse", "_glesFrontMaterial.specular",
    "_glesFrontMaterial.shininess", "_glesAlphaTestReference", "_glesFogColor", "_glesFogParams",
    // Aliases from position 91 on.
    "glstate_light0_diffuse", "glstate_light1_diffuse", "glstate_light2_diffuse", "glstate_light3_diffuse",
    "glstate_light0_position", "glstate_light1_position", "glstate_light2_position", "glstate_light3_position",
    "glstate_light0_attenuation", "glstate_light1_attenuation", "glstate_light2_attenuation",
    "glstate_light3_attenuation",
};

// Same layout as the vector table: 12 value slots, then aliases. "korvu_World2Shadow" and
// "korvu_World2Shadow0" both stand for slot 2, "_World2Shadow".
const char* const kMatrixNames[kShaderMatNameCount] = {
    "_WorldToCamera", "_CameraToWorld", "_World2Shadow", "_World2Shadow1", "_World2Shadow2", "_World2Shadow3",
    "korvu_LightmapMatrix", "_Projector", "_ProjectorDistance", "_ProjectorClip", "_GUIClipTextureMatrix",
    "_LightMatrix0",
    // Aliases from position 12 on.
    "korvu_World2Shadow", "korvu_World2Shadow0", "korvu_World2Shadow1", "korvu_World2Shadow2",
    "korvu_World2Shadow3",
};

// No aliases here: "gray" and "grey" have separate slots. The matching "_TexelSize" vectors sit in
// the same order at positions 61 to 71 of kVectorNames.
const char* const kTexEnvNames[kShaderTexEnvNameCount] = {
    "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump", "lightmap",
    "korvu_Lightmap", "korvu_LightmapInd",
};

// One table for both alias ranges: the vector lookup reads it at (position - 91), the matrix
// lookup at the position itself.
const int kAliasSlots[17] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 2, 2, 3, 4, 5};

// The lookups take every position from the first alias on as an alias, so a new value slot must
// move the alias start with it; otherwise the build stops here.
static_assert(int(kShaderVecFirstAlias) == int(kShaderVecCount), "vector aliases follow the value slots");
static_assert(int(kShaderMatFirstAlias) == int(kShaderMatCount), "matrix aliases follow the value slots");

// Linear search that returns the first match. A null name counts as not found.
int FindName(const char* const* names, int count, const char* name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < count; ++i)
    {
        if (strcmp(names[i], name) == 0)
            return i;
    }
    return -1;
}
}

// Counted from the initialiser, giving 15, so that a search stops before the binding entry without
// a name.
const int kGLStateMatrixNameCount = int(sizeof(kGLStateMatrixNames) / sizeof(kGLStateMatrixNames[0]));
static_assert(kGLStateMatrixNameCount <= kBuiltinGLStateMatrixCount, "every named matrix has a binding entry");

// Index 15 gives an empty text instead of reading past the table. A negative index is not checked
// for.
const char* GetBuiltinMatrixParamName(int index)
{
    return index < kGLStateMatrixNameCount ? kGLStateMatrixNames[index] : "";
}

// Reads the table without a range check, as the next two getters do. An alias position returns the
// alias text itself, not the name of the slot it stands for.
const char* GetBuiltinVectorParamName(int index)
{
    return kVectorNames[index];
}

const char* GetBuiltinShaderMatrixParamName(int index)
{
    return kMatrixNames[index];
}

const char* GetBuiltinTexEnvParamName(int index)
{
    return kTexEnvNames[index];
}

// Position 99, "glstate_light0_attenuation", reads kAliasSlots[8] and gives slot 12,
// "korvu_LightAtten0". On a miss outSlot is left untouched, and it may be null when only the
// existence of the name matters.
bool FindBuiltinVectorParam(const char* name, int* outSlot)
{
    int position = FindName(kVectorNames, kShaderVecNameCount, name);
    if (position < 0)
        return false;
    if (outSlot != nullptr)
        *outSlot = position >= kShaderVecFirstAlias ? kAliasSlots[position - kShaderVecFirstAlias] : position;
    return true;
}

// Matrix aliases start at 12, just behind the 12 vector entries of kAliasSlots, so the position
// needs no subtraction: "korvu_World2Shadow1" at 14 gives slot 3.
bool FindBuiltinMatrixParam(const char* name, int* outSlot)
{
    int position = FindName(kMatrixNames, kShaderMatNameCount, name);
    if (position < 0)
        return false;
    if (outSlot != nullptr)
        *outSlot = position >= kShaderMatFirstAlias ? kAliasSlots[position] : position;
    return true;
}

bool FindBuiltinTextureParam(const char* name, int* outSlot)
{
    int position = FindName(kTexEnvNames, kShaderTexEnvNameCount, name);
    if (position < 0)
        return false;
    if (outSlot != nullptr)
        *outSlot = position;
    return true;
}

// FastPropertyName::Init does not consult this table, so these names are interned as ordinary
// ones.
int FindBuiltinGLStateMatrixIndex(const char* name)
{
    return FindName(kGLStateMatrixNames, kGLStateMatrixNameCount, name);
}
