// The per-draw set-up of the Direct3D 9 fixed-function vertex pipeline: through the generated
// vertex shader of the key, or through the device's own transform and lighting. Each path sends
// the matrices every draw and everything else only when it differs from what the previous draw
// of the same path sent.
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Math/FloatConversion.h"

namespace
{
// The cache mirrors the device's vertex constant registers, so every write must go through it or
// mark its entry unknown. The compare is bytewise: 0.0 and -0.0 count as different, which costs
// one extra upload and nothing else.
void FFSetupUploadIfChanged(IDirect3DDevice9* device, float (*cache)[4], int reg, const float value[4])
{
    if (std::memcmp(cache[reg], value, sizeof(float) * 4) == 0)
        return;
    std::memcpy(cache[reg], value, sizeof(float) * 4);
    device->SetVertexShaderConstantF(UINT(reg), value, 1);
}

// Constant registers hold rows: the column-major matrix goes up transposed; the four cache
// entries become unknown.
void FFSetupUploadRows(IDirect3DDevice9* device, float (*cache)[4], int reg, const Matrix4x4f& m)
{
    float rows[16];
    const float* e = m.GetPtr();
    // Element (r, c) of a column-major matrix lies at e[c * 4 + r]. The x translation, e[12],
    // therefore lands in rows[3], the fourth component of the first register.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r * 4 + c] = e[c * 4 + r];
    device->SetVertexShaderConstantF(UINT(reg), rows, 4);
    // One component is enough to mark an entry unknown: FFSetupUploadIfChanged compares all four
    // floats, so a finite value can never match an entry that starts with minus infinity.
    for (int i = reg; i < reg + 4 && i < 256; ++i)
        cache[i][0] = -INFINITY;
}

void FFSetupTransform(IDirect3DDevice9* device, D3DTRANSFORMSTATETYPE which, const Matrix4x4f& m)
{
    // Engine matrices are column major; Direct3D's are row-vector matrices: the same sixteen
    // floats in the same order.
    D3DMATRIX d3d;
    std::memcpy(d3d.m, m.GetPtr(), sizeof(d3d.m));
    device->SetTransform(which, &d3d);
}

// With force set, before means nothing and the state is written whatever it says.
void FFSetupRenderStateIfChanged(IDirect3DDevice9* device, bool force, bool before, bool now, D3DRENDERSTATETYPE renderState)
{
    if (force || before != now)
        device->SetRenderState(renderState, now ? 1 : 0);
}

// The field is 4 bits wide and can hold up to 15, while there are eight texture matrices and eight
// stages. A stored 12 gives 8.
int FFSetupUnitCount(uint64_t key)
{
    return std::min(int((key >> kFFKeyUnitCountShift) & 15), 8);
}

// Stages from the key's unit count up read their own coordinate set untransformed; written when
// the count changed since the previous draw (or that is unknown).
void FFSetupResetUnusedStages(IDirect3DDevice9* device, const D3D9FixedFunctionState& state, const D3D9FixedFunctionPrevious& previous)
{
    // Reads the previous key, so both set-up paths must call this before they overwrite
    // previous.key. Going from three units to one rewrites stages 1 to 7; stage 0 is written by
    // the caller's own loop.
    const int units = FFSetupUnitCount(state.key);
    if (previous.valid && units == FFSetupUnitCount(previous.key))
        return;
    for (int stage = units; stage < 8; ++stage)
    {
        device->SetTextureStageState(DWORD(stage), D3DTSS_TEXCOORDINDEX, DWORD(stage));
        device->SetTextureStageState(DWORD(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}
} // namespace

// The remaining members have initialisers in the class. Invalidation assigns a freshly constructed
// state, so these identities are also what the device is reset to.
D3D9FixedFunctionState::D3D9FixedFunctionState()
{
    world.SetIdentity();
    view.SetIdentity();
    deviceProjection.SetIdentity();
    worldView.SetIdentity();
    for (Matrix4x4f& m : textureMatrices)
        m.SetIdentity();
}

// The order matters: the light kinds go into the key first, the key picks the shader, and the
// shader's flags decide which constants are sent. The device must not be null, and vertexConstants
// must be the mirror of its registers, with room for at least 92 entries (the light block ends at
// register 91).
void SetupD3D9FixedFunctionVertex(IDirect3DDevice9* device, D3D9FixedFunctionState& state, D3D9FixedFunctionPrevious& previous,
                                  float (*vertexConstants)[4], IDirect3DVertexShader9*& currentVertexShader, bool programBound)
{
    if (programBound)
        return;
    FFSetupTransform(device, D3DTS_WORLD, state.worldView);
    const bool lighting = (state.key >> kFFKeyLightingBit) & 1;
    uint64_t kinds = 0;
    int lightsOfKind[3][8], countOfKind[3] = {};
    // With lighting off the loop does not run and the kinds stay empty, so unlit draws share a key
    // whatever lights are set. Within a kind the lights keep their order; lightCount must not
    // exceed 8.
    for (int i = 0; i < state.lightCount && lighting; ++i)
    {
        const int kind = std::clamp(state.lights[i].kind, 0, 2);
        lightsOfKind[kind][countOfKind[kind]++] = i;
        kinds |= uint64_t(1) << (kFFKeyLightKindShift + kind);
    }
    // The kind bits left by an earlier draw are cleared before the new ones go in. One spot and
    // two point lights give counts 1, 0, 2 and the field value 1 + 4 = 5.
    state.key = (state.key & ~(uint64_t(7) << kFFKeyLightKindShift)) | kinds;
    uint32_t flags = 0;
    IDirect3DVertexShader9* shader = GetFixedFunctionVertexShader(state.key, flags);
    // The shader can be null when it could not be made; setting null hands vertex processing back
    // to the device's own pipeline.
    if (shader != currentVertexShader)
    {
        device->SetVertexShader(shader);
        currentVertexShader = shader;
    }
    Matrix4x4f clip;
    MultiplyMatrices4x4(state.deviceProjection, state.worldView, clip);
    FFSetupUploadRows(device, vertexConstants, 0, clip);
    Matrix4x4f worldViewColumns;
    // FFSetupUploadRows transposes once more, so registers 4 to 7 end up holding the columns of
    // the world-view matrix, unlike the clip matrix above, which goes up as rows. Register 7 holds
    // the translation.
    TransposeMatrix4x4(state.worldView, worldViewColumns);
    FFSetupUploadRows(device, vertexConstants, 4, worldViewColumns);
    if (flags & 0x4)
    {
        // Normals need the inverse transpose, which keeps them perpendicular to surfaces under
        // non-uniform scale.
        Matrix4x4f inverse, normal;
        Matrix4x4f::Invert(state.worldView, inverse);
        TransposeMatrix4x4(inverse, normal);
        if (state.normalization == 2)
        {
            // The inverse transpose shrinks normals by the object's scale, and this multiplies it
            // back. A world matrix scaled by 2 shortens normals to 0.5, and the length of its
            // first column, 2, restores 1. Only that one axis is measured, so this mode relies on
            // a uniform scale.
            const float* w = state.world.GetPtr();
            const float scale = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    normal.GetPtr()[c * 4 + r] *= scale;
        }
        // Transposed so that each row is four consecutive floats and can be compared and sent by
        // itself.
        Matrix4x4f normalRows;
        TransposeMatrix4x4(normal, normalRows);
        for (int r = 0; r < 4; ++r)
            FFSetupUploadIfChanged(device, vertexConstants, 8 + r, normalRows.GetPtr() + 4 * r);
    }
    // The values are fixed, so after the first upload the compare drops the call until the cache
    // entry is changed or marked unknown.
    const float c45[4] = {0.0f, 4.0f, 1.0f, 0.5f};
    FFSetupUploadIfChanged(device, vertexConstants, 45, c45);
    if (lighting)
    {
        const int colorMaterial = int((state.key >> kFFKeyColorMaterialShift) & 7);
        const float* ambient = state.ambientClamped;
        const float (*material)[4] = state.material;
        float c44[4];
        // The part of the lit colour that is the same for all vertices. In mode 2 the vertex color
        // stands in for the ambient material, so only emission can be folded in and the ambient
        // goes separately to register 57. In mode 1 the vertex color is the emission, so only the
        // ambient product remains. Otherwise ambient 0.2, material ambient 0.5 and emission 0.1
        // give 0.2.
        for (int i = 0; i < 4; ++i)
            c44[i] = colorMaterial == 2   ? material[3][i]
                     : colorMaterial == 1 ? ambient[i] * material[1][i]
                                          : ambient[i] * material[1][i] + material[3][i];
        if (colorMaterial == 2)
            FFSetupUploadIfChanged(device, vertexConstants, 57, ambient);
        FFSetupUploadIfChanged(device, vertexConstants, 44, c44);
        std::memcpy(previous.ambient, state.ambient, sizeof(previous.ambient));
        FFSetupUploadIfChanged(device, vertexConstants, 46, material[0]);
        if (flags & 0x100)
        {
            // The specular power takes the place of the specular alpha, which is not sent.
            const float c47[4] = {material[2][0], material[2][1], material[2][2], state.specularPower};
            FFSetupUploadIfChanged(device, vertexConstants, 47, c47);
        }
        // The light block: spot lights, then directional, then point, four registers each.
        float block[8 * 16] = {};
        // packed runs on across the kinds, and first holds each kind's start as a register offset
        // from 60. One spot and two point lights give offsets 0, 4, 4: the empty directional group
        // starts where the point lights do.
        int packed = 0, first[3] = {};
        for (int kind = 0; kind < 3; ++kind)
        {
            first[kind] = packed * 4;
            for (int n = 0; n < countOfKind[kind]; ++n, ++packed)
            {
                const D3D9FixedFunctionLight& light = state.lights[lightsOfKind[kind][n]];
                float* r = block + packed * 16;
                r[0] = light.position[0], r[1] = light.position[1], r[2] = light.position[2], r[3] = 1.0f;
                // Negated to point from the surface towards the light; the device path passes the
                // same direction unnegated.
                r[4] = -light.direction[0], r[5] = -light.direction[1], r[6] = -light.direction[2], r[7] = 0.0f;
                r[8] = light.color[0], r[9] = light.color[1], r[10] = light.color[2], r[11] = 1.0f;
                if (kind == D3D9FixedFunctionLight::kSpot)
                {
                    // spotAngle is the full cone. At 60 degrees the outer cosine is cos 30 = 0.866
                    // and the inner is cos 15 = 0.966, so the factor is about 10, which stretches
                    // the falloff between them to 0..1. At angle 0 the cosines are equal and the
                    // test avoids a division by zero. Other kinds keep the zeros of the cleared
                    // block.
                    const float a = light.spotAngle / 360.0f * 2.0f * 3.1415927f;
                    const float outer = std::cos(a / 2.0f), inner = std::cos(a / 4.0f);
                    r[12] = inner - outer != 0.0f ? 1.0f / (inner - outer) : 0.0f;
                    r[13] = outer;
                }
                r[14] = light.range * light.range;
                r[15] = light.quadAtten;
            }
        }
        // An integer register is four ints, and vs_2_0 loops take their iteration count from the
        // first, so the three counts sit at the start of i0, i1 and i2.
        const int counts[12] = {countOfKind[0], 0, 0, 0, countOfKind[1], 0, 0, 0, countOfKind[2], 0, 0, 0};
        device->SetVertexShaderConstantI(0, counts, 3);
        if (packed > 0)
        {
            // Sent whole without a compare, bypassing the cache, so the covered entries must be
            // marked unknown. Three lights fill registers 60 to 71.
            device->SetVertexShaderConstantF(60, block, UINT(packed * 4));
            for (int i = 60; i < 60 + packed * 4 && i < 256; ++i)
                vertexConstants[i][0] = -INFINITY;
        }
        const float c48[4] = {float(first[0]), float(first[1]), float(first[2]), 0.0f};
        FFSetupUploadIfChanged(device, vertexConstants, 48, c48);
    }
    const int units = FFSetupUnitCount(state.key);
    for (int u = 0; u < units; ++u)
    {
        // A unit whose 2-bit mode is 0 has no matrix to send. Unit 7 uses registers 40 to 43, just
        // below the lighting constants at 44.
        if ((state.key >> (2 * u)) & 3)
            FFSetupUploadRows(device, vertexConstants, 12 + 4 * u, state.textureMatrices[u]);
        // The shader has already generated and transformed the coordinates, so the stage reads its
        // own set and at most divides by the last component.
        device->SetTextureStageState(DWORD(u), D3DTSS_TEXCOORDINDEX, DWORD(u));
        device->SetTextureStageState(DWORD(u), D3DTSS_TEXTURETRANSFORMFLAGS, (state.projectedBits >> u) & 1 ? D3DTTFF_PROJECTED : D3DTTFF_DISABLE);
    }
    FFSetupResetUnusedStages(device, state, previous);
    previous.key = state.key;
    previous.valid = true;
}

// With a vertex program bound the world transform, material and coordinate generation are skipped,
// but lights and render states are still kept up to date, so that previous stays a true record of
// the device.
void SetupD3D9DeviceFixedFunction(IDirect3DDevice9* device, D3D9FixedFunctionState& state, D3D9FixedFunctionPrevious& previous,
                                  bool programBound, bool immediate)
{
    if (device == nullptr)
        return;
    // Must come before the steps below, since it overwrites states they write.
    if (state.resetNeeded)
        ResetD3D9FixedFunctionDevice(device, state);
    if (!programBound)
        FFSetupTransform(device, D3DTS_WORLD, state.worldView);
    const uint64_t key = state.key, before = previous.key;
    const bool all = !previous.valid;

    const int colorMaterial = int((key >> kFFKeyColorMaterialShift) & 7);
    if (all || colorMaterial != int((before >> kFFKeyColorMaterialShift) & 7))
    {
        // With COLORVERTEX off the device takes all colours from the material, so the four sources
        // can stay stale; they are written again when the mode changes to a non-zero one.
        if (colorMaterial == 0)
            device->SetRenderState(D3DRS_COLORVERTEX, 0);
        else
        {
            const DWORD ambientAndDiffuse = colorMaterial == 2 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL;
            device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, ambientAndDiffuse);
            device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, ambientAndDiffuse);
            device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
            device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, colorMaterial == 1 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
            device->SetRenderState(D3DRS_COLORVERTEX, 1);
        }
    }

    const bool lighting = (key >> kFFKeyLightingBit) & 1;
    // When this is skipped, previous.material is left alone, so a change made meanwhile is still
    // noticed at the next lit draw.
    if (!programBound && lighting)
    {
        const float (*m)[4] = state.material;
        const D3DMATERIAL9 material = {{m[0][0], m[0][1], m[0][2], m[0][3]},
                                       {m[1][0], m[1][1], m[1][2], m[1][3]},
                                       {m[2][0], m[2][1], m[2][2], m[2][3]},
                                       {m[3][0], m[3][1], m[3][2], m[3][3]},
                                       state.specularPower};
        if (all || !previous.materialKnown || std::memcmp(&material, &previous.material, sizeof(material)) != 0)
        {
            device->SetMaterial(&material);
            previous.material = material;
            previous.materialKnown = true;
        }
    }

    // All eight slots are visited, so lights beyond the count get switched off: going from three
    // lights to one disables slots 1 and 2.
    for (int i = 0; i < 8; ++i)
    {
        const bool on = i < state.lightCount;
        const bool wasOn = (previous.lightsOn >> i) & 1;
        if (on)
        {
            static const D3DLIGHTTYPE kTypes[3] = {D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT};
            const D3D9FixedFunctionLight& l = state.lights[i];
            // Direct3D wants full cone angles in radians. 60 degrees gives Theta 30 and Phi 60,
            // the same half angles of 15 and 30 as in the generated path.
            const float angle = l.spotAngle / 360.0f * 2.0f * 3.1415927f;
            D3DLIGHT9 light = {};
            light.Type = kTypes[std::clamp(l.kind, 0, 2)];
            light.Diffuse = light.Specular = {l.color[0], l.color[1], l.color[2], l.color[3]};
            light.Position = {l.position[0], l.position[1], l.position[2]};
            light.Direction = {l.direction[0], l.direction[1], l.direction[2]};
            light.Range = l.range;
            light.Falloff = 1.0f;
            light.Attenuation0 = 1.0f;
            // With Attenuation0 at 1 and Attenuation1 left at 0, the device computes 1 / (1 +
            // quadAtten * d * d): 0.25 at distance 2 gives 0.5.
            light.Attenuation2 = l.quadAtten;
            light.Theta = angle / 2.0f;
            light.Phi = angle;
            // A slot that was switched off keeps its recorded light, so turning the same light on
            // again needs only LightEnable.
            if (all || !previous.lightKnown[i] || std::memcmp(&light, &previous.lights[i], sizeof(light)) != 0)
            {
                device->SetLight(DWORD(i), &light);
                previous.lights[i] = light;
                previous.lightKnown[i] = true;
            }
        }
        if (all || on != wasOn)
            device->LightEnable(DWORD(i), on);
        previous.lightsOn = (previous.lightsOn & ~(1u << i)) | (uint32_t(on) << i);
    }

    if (all || std::memcmp(state.ambient, previous.ambient, sizeof(previous.ambient)) != 0)
    {
        const float* a = state.ambient;
        // D3DCOLOR order: alpha in the top byte, then red, green and blue.
        const DWORD packed = (DWORD(NormalizedFloatToByte(a[3])) << 24) | (DWORD(NormalizedFloatToByte(a[0])) << 16) |
                             (DWORD(NormalizedFloatToByte(a[1])) << 8) | DWORD(NormalizedFloatToByte(a[2]));
        device->SetRenderState(D3DRS_AMBIENT, packed);
        std::memcpy(previous.ambient, state.ambient, sizeof(previous.ambient));
    }

    auto bit = [](uint64_t k, int b) { return ((k >> b) & 1) != 0; };
    FFSetupRenderStateIfChanged(device, all, bit(before, kFFKeyLightingBit), lighting, D3DRS_LIGHTING);
    FFSetupRenderStateIfChanged(device, all, bit(before, kFFKeySpecularBit), bit(key, kFFKeySpecularBit), D3DRS_SPECULARENABLE);
    FFSetupRenderStateIfChanged(device, all, bit(before, kFFKeyNormalizeBit), bit(key, kFFKeyNormalizeBit), D3DRS_NORMALIZENORMALS);

    // Texture coordinates: generated by the device, or a vertex's set, through the unit's matrix.
    static const DWORD kSourceIndex[7] = {0, 1, D3DTSS_TCI_SPHEREMAP, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACEPOSITION,
                                          D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTSS_TCI_CAMERASPACENORMAL};
    // Indexed by the unit's 2-bit mode: the number of coordinates that the texture matrix passes
    // on, or no transform for 0.
    static const DWORD kModeFlags[4] = {D3DTTFF_DISABLE, D3DTTFF_COUNT2, D3DTTFF_COUNT3, D3DTTFF_COUNT4};
    const int units = FFSetupUnitCount(key);
    for (int u = 0; u < units; ++u)
    {
        // Three bits can hold 7, but the source table ends at 6.
        const int source = std::min(int((key >> (kFFKeyTexCoordSourceShift + 3 * u)) & 7), 6);
        DWORD index = DWORD(u);
        // An immediate draw keeps index u for vertex-supplied coordinates: unit 3 with source 0
        // reads set 3 there, and set 0 otherwise.
        if (!programBound && !(immediate && source <= 1))
            index = kSourceIndex[source];
        DWORD flags = D3DTTFF_DISABLE;
        if (!programBound)
            flags = kModeFlags[(key >> (2 * u)) & 3] | ((state.projectedBits >> u) & 1 ? DWORD(D3DTTFF_PROJECTED) : DWORD(0));
        device->SetTextureStageState(DWORD(u), D3DTSS_TEXCOORDINDEX, index);
        device->SetTextureStageState(DWORD(u), D3DTSS_TEXTURETRANSFORMFLAGS, flags);
        if (programBound)
            continue;
        const D3DTRANSFORMSTATETYPE transform = D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + u);
        if (source == 3)
        {
            // Object-space coordinates from the camera-space position: back through the inverse
            // world-view matrix, after undoing the device's flipped camera z.
            Matrix4x4f toObject, objectMatrix;
            Matrix4x4f::Invert(state.worldView, toObject);
            // Negating the third column has the same effect as negating the incoming z first: a
            // point at view z -5 reaches the texture matrix as +5 and is turned back to -5 before
            // the inverse applies.
            for (int r = 0; r < 4; ++r)
                toObject.GetPtr()[8 + r] = -toObject.GetPtr()[8 + r];
            MultiplyMatrices4x4(state.textureMatrices[u], toObject, objectMatrix);
            FFSetupTransform(device, transform, objectMatrix);
        }
        else
            FFSetupTransform(device, transform, state.textureMatrices[u]);
    }
    FFSetupResetUnusedStages(device, state, previous);
    previous.key = key;
    previous.valid = true;
}

void SetD3D9FixedFunctionProjection(IDirect3DDevice9* device, const Matrix4x4f& deviceProjection)
{
    Matrix4x4f fixedFunction = deviceProjection;
    float* m = fixedFunction.GetPtr();
    // Negates the third column, which cancels the z flip in the view transform written by
    // ResetD3D9FixedFunctionDevice. A point at z -5 becomes +5 in the view, and the negated column
    // gives the same clip position as -5 through the original matrix. The two must change
    // together.
    for (int i = 8; i < 12; ++i)
        m[i] = -m[i];
    FFSetupTransform(device, D3DTS_PROJECTION, fixedFunction);
}

// Does not touch the record of the previous draw, so whoever sets resetNeeded must also clear that
// record, as InvalidateD3D9FixedFunctionState does; otherwise the next set-up would skip states it
// believes are still on the device.
void ResetD3D9FixedFunctionDevice(IDirect3DDevice9* device, D3D9FixedFunctionState& state)
{
    state.resetNeeded = false;
    if (device == nullptr)
        return;
    FFSetupTransform(device, D3DTS_WORLD, state.worldView);
    // With the world transform holding world-view, the view only turns the depth axis.
    Matrix4x4f view;
    view.SetIdentity();
    view.GetPtr()[10] = -1.0f;
    FFSetupTransform(device, D3DTS_VIEW, view);
    SetD3D9FixedFunctionProjection(device, state.deviceProjection);
    device->SetRenderState(D3DRS_COLORVERTEX, 0);
    for (DWORD i = 0; i < 8; ++i)
        device->LightEnable(i, false);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_SPECULARENABLE, 0);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}

void InvalidateD3D9FixedFunctionState(IDirect3DDevice9* device, D3D9FixedFunctionState& state, D3D9FixedFunctionPrevious& previous)
{
    state = D3D9FixedFunctionState();
    state.normalization = -1;
    previous = D3D9FixedFunctionPrevious();
    // Set after the assignment above, which would clear it. With a device the reset below clears
    // it at once; without one it stays until SetupD3D9DeviceFixedFunction runs.
    state.resetNeeded = true;
    if (device != nullptr)
        ResetD3D9FixedFunctionDevice(device, state);
}
