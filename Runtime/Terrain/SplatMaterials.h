#pragma once
// The materials that draw a terrain's texture layers: one per group of four layers (the first pass,
// then additive passes, each reading one alpha texture as "_Control" and its layers as "_Splat0" to
// "_Splat3"), and the material of the base map that distant patches use. Each terrain renderer owns
// one set; the materials are made on demand and live until Cleanup.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Terrain/SplatDatabase.h"

class Material;
class Shader;
class TerrainData;

class SplatMaterials
{
public:
    // Four layers a pass, so at most 128 layers are drawn; later layers are left out.
    static constexpr int kMaxPasses = 32;

    explicit SplatMaterials(PPtr<TerrainData> terrainData);
    ~SplatMaterials();
    SplatMaterials(const SplatMaterials&) = delete;
    SplatMaterials& operator=(const SplatMaterials&) = delete;

    // The pass materials set up for the current layers (at least one pass, also without layers);
    // passCount of them are in use. No passes when the terrain data is gone.
    Material* const* GetSplatMaterials(int& passCount);
    // The base-map material, re-created when its base-map texture was lost.
    Material* GetBasemapMaterial();
    // Deletes every material made here.
    void Cleanup();

private:
    enum ShaderRole
    {
        kBasemapShader,
        kFirstPassShader,
        kAddPassShader,
        kShaderRoleCount
    };
    void LoadShaders();
    // A material of the shader in that role; a missing shader, or one that cannot run here, is
    // logged the first time.
    Material* CreateMaterial(ShaderRole role);
    // Layer texture, scale and offset of one "_SplatN" property; null beyond the layers.
    static void SetupSplat(Material& material, FastPropertyName property, int layer, const SplatDatabase& splats,
                           const Vector3f& terrainSize);

    PPtr<TerrainData> m_TerrainData;
    bool m_ShadersLoaded = false;
    PPtr<Shader> m_Shaders[kShaderRoleCount];
    bool m_ShaderChecked[kShaderRoleCount] = {};
    PPtr<Material> m_PassMaterials[kMaxPasses];
    // What GetSplatMaterials hands out: the pass materials as they were resolved by the last call.
    Material* m_ResolvedPassMaterials[kMaxPasses] = {};
    PPtr<Material> m_BasemapMaterial;
};
