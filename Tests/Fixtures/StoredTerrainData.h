/*
 * Models stored terrain data as plain structs whose Transfer templates name the fields in stored
 * order. The outer Transfer passes the name and the three databases, and each database's own
 * Transfer then walks its members, so one walk serves tree generation, writing and reading alike.
 * Two branches depend on the contents of the object, so a type tree fits only bytes made from an
 * object in the same state. Sizes and counts are passed as they stand, without a check against the
 * arrays, and Flat supplies a heightmap with matching tables to start from.
 */
#pragma once
// The stored form of a terrain data object, field by field as a file holds it, with every size
// free: tests and the fuzz corpus write damaged terrains with it (sizes that disagree with the data
// they describe, resolutions out of range) and older layouts (no base-map resolution). Its field
// walk is written out here independently of the engine's, so that the engine is read against the
// format and not only against itself.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/SplatDatabase.h"
#include "Runtime/Terrain/TreeDatabase.h"

// A detail prototype in its first layout, before usePrototypeMesh.
struct StoredDetailPrototypeVersion1
{
    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1, maxWidth = 2, minHeight = 1, maxHeight = 2, noiseSpread = 10, bendFactor = 1;
    ColorRGBA healthyColor, dryColor;
    float lightmapFactor = 1;
    int renderMode = 2;

    // Stored trees carry this name, which does not mention the version, and not the name of the
    // struct.
    static const char* GetTypeString() { return "DetailPrototype"; }
    // The calls follow the byte order of the old layout. A field that the current prototype gains
    // must not be added here, or this struct would stop producing the old form.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(prototype, "prototype");
        transfer.Transfer(prototypeTexture, "prototypeTexture");
        transfer.Transfer(minWidth, "minWidth");
        transfer.Transfer(maxWidth, "maxWidth");
        transfer.Transfer(minHeight, "minHeight");
        transfer.Transfer(maxHeight, "maxHeight");
        transfer.Transfer(noiseSpread, "noiseSpread");
        transfer.Transfer(bendFactor, "bendFactor");
        transfer.Transfer(healthyColor, "healthyColor");
        transfer.Transfer(dryColor, "dryColor");
        transfer.Transfer(lightmapFactor, "lightmapFactor");
        transfer.TransferWithTypeString(renderMode, "renderMode", "int");
    }
};

struct StoredTerrainData
{
    struct Splats
    {
        std::vector<SplatPrototype> splats;
        std::vector<PPtr<Texture2D>> alphaTextures;
        // Neither resolution is derived from alphaTextures, so a test can state 512 while storing
        // no texture at all.
        int alphamapResolution = 512;
        int baseMapResolution = 512;
        // Layouts before the base map was stored lack the field.
        bool storeBaseMapResolution = true;

        static const char* GetTypeString() { return "SplatDatabase"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(splats, "m_Splats");
            transfer.Transfer(alphaTextures, "m_AlphaTextures");
            transfer.TransferWithTypeString(alphamapResolution, "m_AlphamapResolution", "int");
            // The flag itself is not stored. Generate the tree and write the bytes with the same
            // setting, or the tree describes four bytes that are not there, or misses four that
            // are.
            if (storeBaseMapResolution)
                transfer.TransferWithTypeString(baseMapResolution, "m_BaseMapResolution", "int");
        }
    };

    struct Details
    {
        std::vector<DetailPatch> patches;
        std::vector<DetailPrototype> prototypes;
        // Stored instead of the prototypes when not empty.
        std::vector<StoredDetailPrototypeVersion1> prototypesVersion1;
        // Independent of patches.size(): a count of 4 beside an empty patch array is stored
        // exactly like that.
        int patchCount = 0;
        int patchSamples = 8;
        std::vector<Vector3f> randomRotations;
        ColorRGBA wavingGrassTint = ColorRGBA(0.7f, 0.6f, 0.5f, 0.0f);
        float wavingGrassStrength = 0.5f;
        float wavingGrassAmount = 0.5f;
        float wavingGrassSpeed = 0.5f;
        std::vector<TreeInstance> treeInstances;
        std::vector<TreePrototype> treePrototypes;
        std::vector<PPtr<Texture2D>> preloadTextureAtlasData;

        static const char* GetTypeString() { return "DetailDatabase"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(patches, "m_Patches");
            // Both arrays go out under the same field name, so exactly one of them reaches the
            // stream. With both empty, an empty array of the current type is stored. On reading,
            // the choice depends on what the target already holds: a fresh object reads the
            // current layout.
            if (prototypesVersion1.empty())
                transfer.Transfer(prototypes, "m_DetailPrototypes");
            else
                transfer.Transfer(prototypesVersion1, "m_DetailPrototypes");
            transfer.TransferWithTypeString(patchCount, "m_PatchCount", "int");
            transfer.TransferWithTypeString(patchSamples, "m_PatchSamples", "int");
            transfer.Transfer(randomRotations, "m_RandomRotations");
            // This name has no m_ prefix, unlike its neighbours. It becomes part of a generated
            // tree, so making it uniform would change the stored layout.
            transfer.Transfer(wavingGrassTint, "WavingGrassTint");
            transfer.Transfer(wavingGrassStrength, "m_WavingGrassStrength");
            transfer.Transfer(wavingGrassAmount, "m_WavingGrassAmount");
            transfer.Transfer(wavingGrassSpeed, "m_WavingGrassSpeed");
            transfer.Transfer(treeInstances, "m_TreeInstances");
            transfer.Transfer(treePrototypes, "m_TreePrototypes");
            transfer.Transfer(preloadTextureAtlasData, "m_PreloadTextureAtlasData");
        }
    };

    struct Heights
    {
        std::vector<int16_t> heights;
        std::vector<float> precomputedError;
        std::vector<float> minMaxPatchHeights;
        PPtr<PhysicMaterial> defaultPhysicMaterial;
        // Stored as given and not computed from heights: an object can claim 33 x 33 samples while
        // it holds 289.
        int width = 0;
        int height = 0;
        int levels = 0;
        Vector3f scale = Vector3f(1.0f, 1.0f, 1.0f);

        static const char* GetTypeString() { return "Heightmap"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(heights, "m_Heights");
            // Samples take two bytes, so an odd count ends off a four-byte boundary: 17 x 17 = 289
            // samples take 578 bytes. The padding belongs to the layout, and without it every
            // later field would shift.
            transfer.Align();
            transfer.Transfer(precomputedError, "m_PrecomputedError");
            transfer.Transfer(minMaxPatchHeights, "m_MinMaxPatchHeights");
            transfer.Transfer(defaultPhysicMaterial, "m_DefaultPhysicMaterial");
            transfer.TransferWithTypeString(width, "m_Width", "int");
            transfer.TransferWithTypeString(height, "m_Height", "int");
            transfer.TransferWithTypeString(levels, "m_Levels", "int");
            transfer.Transfer(scale, "m_Scale");
        }
    };

    std::string name;
    Splats splat;
    Details detail;
    Heights heightmap;

    // A flat grid of 16 x 2^levels + 1 samples a side with tables of the right sizes.
    static StoredTerrainData Flat(int levels)
    {
        StoredTerrainData data;
        // For levels = 2 the side is 16 * 4 + 1 = 65. The shifts here and in the loop below need
        // levels from 0 to 15, since 2 * 16 would shift an int by its full width.
        int side = 16 * (1 << levels) + 1;
        int patches = 0;
        // Adds up the patches of every level, from 4^levels at the finest (d = 0) down to one:
        // levels = 2 gives 16 + 4 + 1 = 21.
        for (int d = 0; d <= levels; d++)
            patches += 1 << (2 * (levels - d));
        data.heightmap.width = side;
        data.heightmap.height = side;
        data.heightmap.levels = levels;
        data.heightmap.heights.assign(size_t(side) * size_t(side), 0);
        data.heightmap.precomputedError.assign(size_t(patches), 0.0f);
        // Two values for each patch, a minimum and a maximum, so 21 patches need 42 entries.
        data.heightmap.minMaxPatchHeights.assign(2 * size_t(patches), 0.0f);
        return data;
    }

    static const char* GetTypeString() { return "TerrainData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // No base class is walked here, so the name has to be passed by hand, ahead of the
        // databases.
        transfer.Transfer(name, "m_Name", kHiddenFieldFlag);
        transfer.Transfer(splat, "m_SplatDatabase", kHiddenFieldFlag);
        transfer.Transfer(detail, "m_DetailDatabase", kHiddenFieldFlag);
        transfer.Transfer(heightmap, "m_Heightmap", kHiddenFieldFlag);
    }
};
