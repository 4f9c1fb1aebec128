/*
 * Generates the built-in resources in code and writes them into one resource file. The shape
 * functions fill a Geometry with vertices and triangles, BuildPrimitiveMesh turns one into a Mesh,
 * and WriteBuiltinResources adds the meshes together with shaders, materials, the GUI skin and a
 * font to a GameFileWriter. Each object goes in under a fixed path ID from the tables and
 * constants here or from the shader lists of the other fixtures. Objects that others refer to are
 * made first: shaders before materials, the font's texture and material before the font. Nothing
 * reaches the disk until the single Write near the end.
 */
#include "Tests/Fixtures/BuiltinResourcesWriter.h"

#include <cmath>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Fixtures/BuiltinRenderingShaders.h"
#include "Tests/Fixtures/BuiltinTerrainShaders.h"
#include "Tests/Fixtures/BuiltinSkinFields.h"
#include "Tests/Fixtures/GameFileWriter.h"

namespace
{
const float kPi = 3.14159265f;

// Mesh data under construction. The three vertex arrays run in parallel, so entry i of each
// describes vertex i; growing them through Add alone keeps them equally long. Every three indices
// form one triangle.
struct Geometry
{
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<uint16_t> indices;

    // Returns the index of the new vertex, for use in the index list. Indices are 16 bits wide, so
    // a shape may hold at most 65536 vertices before the returned value wraps round to 0.
    uint16_t Add(const Vector3f& position, const Vector3f& normal, const Vector2f& uv)
    {
        vertices.push_back(position);
        normals.push_back(normal);
        uvs.push_back(uv);
        return uint16_t(vertices.size() - 1);
    }
    // Clockwise seen from the front (the engine's world space is left-handed), the winding the
    // engine draws as front faces.
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
    {
        // Splits the quad along its a-c diagonal. Both triangles keep the order of the corners, so
        // (b - a) x (c - a) points to the side from which the quad is visible; callers choose the
        // order of their corners by that.
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
};

// A grid of rings around the y axis: ring r lies at height heights[r] with radius radii[r];
// normals come from normalDirs (already unit length, one per ring, as (radial, y)).
void Lathe(Geometry& g, const std::vector<float>& heights, const std::vector<float>& radii,
           const std::vector<Vector2f>& normalDirs, int segments, float vStart, float vEnd)
{
    const uint16_t first = uint16_t(g.vertices.size());
    const int rings = int(heights.size());
    for (int r = 0; r < rings; r++)
    {
        // v advances evenly by ring number, not by height. In the capsule's 18 rings the straight
        // wall lies between rings 8 and 9, so it gets just 1/17 of the texture's height.
        const float v = vStart + (vEnd - vStart) * float(r) / float(rings - 1);
        // The <= makes segments + 1 vertices per ring: the last lies where the first does but has
        // u = 0 instead of 1. Sharing one vertex there would squeeze the whole texture backwards
        // into the last segment.
        for (int s = 0; s <= segments; s++)
        {
            const float angle = 2.0f * kPi * float(s) / float(segments);
            const float c = std::cos(angle), sn = std::sin(angle);
            g.Add(Vector3f(radii[r] * c, heights[r], radii[r] * sn),
                  Vector3f(normalDirs[r].x * c, normalDirs[r].y, normalDirs[r].x * sn),
                  Vector2f(1.0f - float(s) / float(segments), v));
        }
    }
    const int row = segments + 1;
    for (int r = 0; r + 1 < rings; r++)
        for (int s = 0; s < segments; s++)
        {
            // b is the next vertex around the ring, d and c lie above a and b on the next ring.
            // With first = 0 and 24 segments a row has 25 vertices, so the first quad has a = 0, b
            // = 1, c = 26, d = 25 and is passed as (0, 25, 26, 1), which faces away from the axis.
            const uint16_t a = uint16_t(first + r * row + s), b = uint16_t(a + 1);
            const uint16_t c = uint16_t(b + row), d = uint16_t(a + row);
            g.Quad(a, d, c, b);
        }
}

// A flat disc as a fan around a centre vertex. It adds its own rim vertices instead of reusing
// those of the wall, because their normals point along y; shared normals would shade the edge as
// if it were rounded.
void Cap(Geometry& g, float y, float radius, int segments, bool up)
{
    const Vector3f normal(0, up ? 1.0f : -1.0f, 0);
    const uint16_t centre = g.Add(Vector3f(0, y, 0), normal, Vector2f(0.5f, 0.5f));
    // The rim's first point is repeated at the end, so that the fan below can take a + 1 as the
    // next point without wrapping round. The texture coordinates cut the largest circle out of the
    // texture, centred at (0.5, 0.5).
    for (int s = 0; s <= segments; s++)
    {
        const float angle = 2.0f * kPi * float(s) / float(segments);
        const float c = std::cos(angle), sn = std::sin(angle);
        g.Add(Vector3f(radius * c, y, radius * sn), normal, Vector2f(0.5f + 0.5f * c, 0.5f + 0.5f * sn));
    }
    for (int s = 0; s < segments; s++)
    {
        const uint16_t a = uint16_t(centre + 1 + s), b = uint16_t(a + 1);
        // Going from a to b turns from +x towards +z. Seen from above in the left-handed space
        // that is anticlockwise, so the upper cap swaps the two rim points and the lower cap keeps
        // them.
        if (up)
            g.indices.insert(g.indices.end(), {centre, b, a});
        else
            g.indices.insert(g.indices.end(), {centre, a, b});
    }
}

// Hemisphere or sphere rings: latitudes from angle `from` to `to` (radians, -pi/2 at the bottom),
// centred at height centreY.
void SphereRings(float radius, float centreY, float from, float to, int steps, std::vector<float>& heights,
                 std::vector<float>& radii, std::vector<Vector2f>& normals)
{
    // Appends steps + 1 rings without clearing the arrays, so successive calls build up one
    // profile. Both end latitudes are included: -pi/2 to 0 in 8 steps gives 9 rings, 11.25 degrees
    // apart. The normal is the direction from the sphere's own centre, whatever centreY is. steps
    // must not be 0.
    for (int i = 0; i <= steps; i++)
    {
        const float latitude = from + (to - from) * float(i) / float(steps);
        heights.push_back(centreY + radius * std::sin(latitude));
        radii.push_back(radius * std::cos(latitude));
        normals.push_back(Vector2f(std::cos(latitude), std::sin(latitude)));
    }
}

Geometry Sphere()
{
    Geometry g;
    std::vector<float> heights, radii;
    std::vector<Vector2f> normals;
    // At the poles the ring's radius shrinks to practically 0, so 25 vertices meet in one point
    // and one triangle of each quad there has no area. They stay separate because each has its own
    // u.
    SphereRings(0.5f, 0, -kPi / 2, kPi / 2, 16, heights, radii, normals);
    Lathe(g, heights, radii, normals, 24, 0, 1);
    return g;
}

// Two hemispheres of radius 0.5 centred at y = -0.5 and 0.5, making a body from y = -1 to 1. Both
// calls produce an equator ring of full radius; the quads that Lathe puts between those two rings
// form the straight wall, so no separate cylinder is needed.
Geometry Capsule()
{
    Geometry g;
    std::vector<float> heights, radii;
    std::vector<Vector2f> normals;
    SphereRings(0.5f, -0.5f, -kPi / 2, 0, 8, heights, radii, normals);
    SphereRings(0.5f, 0.5f, 0, kPi / 2, 8, heights, radii, normals);
    Lathe(g, heights, radii, normals, 24, 0, 1);
    return g;
}

Geometry Cylinder()
{
    Geometry g;
    // Both rings have the horizontal normal (1, 0), which leaves the wall unsloped in its shading.
    // The caps below use the same radius and the same 24 segments, so that their rims meet the
    // wall without gaps.
    Lathe(g, {-1.0f, 1.0f}, {0.5f, 0.5f}, {Vector2f(1, 0), Vector2f(1, 0)}, 24, 0, 1);
    Cap(g, 1.0f, 0.5f, 24, true);
    Cap(g, -1.0f, 0.5f, 24, false);
    return g;
}

Geometry Cube()
{
    Geometry g;
    // Each face: its normal and two in-plane axes whose cross product is the normal.
    const Vector3f faces[6][3] = {
        {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
        {Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)},
        {Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1)},
        {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},
        {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0)},
        {Vector3f(0, 0, -1), Vector3f(-1, 0, 0), Vector3f(0, 1, 0)},
    };
    // Each face gets four vertices of its own, 24 in all, since a corner needs a different normal
    // on each of its three faces. For the +x face, a = (0.5, -0.5, 0.5), b = (0.5, -0.5, -0.5), c
    // = (0.5, 0.5, -0.5) and d = (0.5, 0.5, 0.5). Because u x v = n, the order a, b, c, d faces
    // outwards; a new axis pair must keep that.
    for (const auto& face : faces)
    {
        const Vector3f& n = face[0];
        const Vector3f& u = face[1];
        const Vector3f& v = face[2];
        const Vector3f centre = n * 0.5f;
        const uint16_t a = g.Add(centre - u * 0.5f - v * 0.5f, n, Vector2f(0, 0));
        const uint16_t b = g.Add(centre + u * 0.5f - v * 0.5f, n, Vector2f(1, 0));
        const uint16_t c = g.Add(centre + u * 0.5f + v * 0.5f, n, Vector2f(1, 1));
        const uint16_t d = g.Add(centre - u * 0.5f + v * 0.5f, n, Vector2f(0, 1));
        g.Quad(a, b, c, d);
    }
    return g;
}

// A 10 by 10 grid of unit cells in the y = 0 plane, visible from above. Positions run from +5 down
// to -5 while the texture coordinates rise, so uv (0, 0) lies at (5, 0, 5) and (1, 1) at (-5, 0,
// -5).
Geometry PlaneGeometry()
{
    Geometry g;
    const int cells = 10;
    for (int z = 0; z <= cells; z++)
        for (int x = 0; x <= cells; x++)
            g.Add(Vector3f(5.0f - float(x), 0, 5.0f - float(z)), Vector3f(0, 1, 0),
                  Vector2f(float(x) / float(cells), float(z) / float(cells)));
    for (int z = 0; z < cells; z++)
        for (int x = 0; x < cells; x++)
        {
            // A row holds cells + 1 = 11 vertices, so the first cell has a = 0, b = 1, d = 11 and
            // c = 12. As x and z fall with rising index, the order a, d, c, b turns the face
            // upwards.
            const uint16_t a = uint16_t(z * (cells + 1) + x), b = uint16_t(a + 1);
            const uint16_t d = uint16_t(a + cells + 1), c = uint16_t(d + 1);
            g.Quad(a, d, c, b);
        }
    return g;
}

struct PrimitiveResource
{
    const char* name;
    LocalIdentifierInFile pathID;
    Geometry (*build)();
};

// The position in this table is the type number that BuildPrimitiveMesh takes: 0 is the sphere, 4
// the plane. Reordering the rows changes what callers get for a number, even though the path IDs
// stay with their shapes.
const PrimitiveResource kPrimitiveResources[] = {
    {"New-Sphere.fbx", 10207, &Sphere},
    {"New-Capsule.fbx", 10208, &Capsule},
    {"New-Cylinder.fbx", 10206, &Cylinder},
    {"Cube.fbx", 10202, &Cube},
    {"New-Plane.fbx", 10209, &PlaneGeometry},
};

// Path IDs identify the objects within the written file, so a new resource needs a number that no
// other constant, table or shader list handed to the writer uses.
const LocalIdentifierInFile kDiffuseShaderPathID = 7;
const LocalIdentifierInFile kDefaultDiffuseMaterialPathID = 10302;
const LocalIdentifierInFile kFontMaterialPathID = 10100;
const LocalIdentifierInFile kFontPathID = 10102;
// Must equal the path ID of the "Font" row in kGUIShaders. WriteBuiltinResources finds the shader
// of both font materials by this comparison, and without a match they would be given a null
// shader.
const LocalIdentifierInFile kFontShaderPathID = 10101;
const LocalIdentifierInFile kFontTexturePathID = 10103;
const LocalIdentifierInFile kGUITextMaterialPathID = 10104;

// Fixed-function lighting per vertex, multiplied by the texture. DOUBLE applies to the colour but
// not to the alpha: lighting of 0.5 on a texture value of 0.8 gives 0.5 * 0.8 * 2 = 0.8, so
// half-bright light shows the texture unchanged.
const char kDiffuseShaderText[] =
    "Shader \"Diffuse\" {\n"
    "Properties {\n"
    "    _Color (\"Main Color\", Color) = (1,1,1,1)\n"
    "    _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "    Pass {\n"
    "        Material { Diffuse [_Color] Ambient [_Color] }\n"
    "        Lighting On\n"
    "        SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary }\n"
    "    }\n"
    "}\n"
    "}\n";

// The GUI's shaders: textures tinted by the vertex colour, text in a constant colour from the font
// texture's alpha; each faded outside the GUI clip rect by the global clip texture. GUI texture
// elements double their colour, so that their default grey (0.5, 0.5, 0.5, 0.5) shows the texture
// as it is.
struct GUIShaderResource
{
    const char* name;
    LocalIdentifierInFile pathID;
    const char* text;
};

// A macro rather than a constant, because the compiler joins only adjacent string literals; the
// text is pasted into the middle of each shader that names it.
#define KORVU_GUI_STATES                                                                                             \
    "    Tags { \"ForceSupported\" = \"True\" }\n"                                                                 \
    "    Lighting Off Cull Off ZWrite Off ZTest Always Fog { Mode Off }\n"                                           \
    "    Blend SrcAlpha OneMinusSrcAlpha\n"

// The rows that sample _GUIClipTexture keep their colour and multiply their alpha by the clip
// texture's, which makes them fade; Internal-GUITexture and Font do not sample it. Font also
// spells out its own states: without ZTest Always it is tested against the depth buffer, and it
// draws in the transparent queue.
const GUIShaderResource kGUIShaders[] = {
    {"Internal-GUITextureClip", 9000,
     "Shader \"Hidden/Internal-GUITextureClip\" {\n"
     "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
     "SubShader {\n" KORVU_GUI_STATES
     "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
     "    Pass {\n"
     "        SetTexture [_MainTex] { combine texture * primary }\n"
     "        SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }\n"
     "    }\n"
     "}\n"
     "}\n"},
    {"Internal-GUITextureClipText", 9001,
     "Shader \"Hidden/Internal-GUITextureClipText\" {\n"
     "Properties { _MainTex (\"Font Texture\", 2D) = \"white\" {} _Color (\"Text Color\", Color) = (1,1,1,1) }\n"
     "SubShader {\n" KORVU_GUI_STATES
     "    BindChannels { Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
     "    Pass {\n"
     "        SetTexture [_MainTex] { constantColor [_Color] combine constant, constant * texture alpha }\n"
     "        SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }\n"
     "    }\n"
     "}\n"
     "}\n"},
    {"Internal-GUITexture", 9002,
     "Shader \"Hidden/Internal-GUITexture\" {\n"
     "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
     "SubShader {\n" KORVU_GUI_STATES
     "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
     "    Pass { SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary DOUBLE } }\n"
     "}\n"
     "}\n"},
    {"Internal-GUITextureBlit", 9003,
     "Shader \"Hidden/Internal-GUITextureBlit\" {\n"
     "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
     "SubShader {\n" KORVU_GUI_STATES
     "    BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
     "    Pass {\n"
     "        SetTexture [_MainTex] { combine texture * primary }\n"
     "        SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }\n"
     "    }\n"
     "}\n"
     "}\n"},
    {"Font", 10101,
     "Shader \"GUI/Text Shader\" {\n"
     "Properties { _MainTex (\"Font Texture\", 2D) = \"white\" {} _Color (\"Text Color\", Color) = (1,1,1,1) }\n"
     "SubShader {\n"
     "    Tags { \"Queue\" = \"Transparent\" }\n"
     "    Lighting Off Cull Off ZWrite Off Fog { Mode Off }\n"
     "    Blend SrcAlpha OneMinusSrcAlpha\n"
     "    BindChannels { Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
     "    Pass { SetTexture [_MainTex] { constantColor [_Color] combine constant, constant * texture alpha } }\n"
     "}\n"
     "}\n"},
};
#undef KORVU_GUI_STATES

constexpr LocalIdentifierInFile kSkinPathID = 11000;
constexpr LocalIdentifierInFile kSkinScriptPathID = 12001;

// The default skin's textures: a flat fill inside a one-pixel frame, by kind.
struct SkinTextureResource
{
    const char* name;
    LocalIdentifierInFile pathID;
    uint8_t fill[4];
    uint8_t frame[4];
    int size;
};

const SkinTextureResource kSkinTextures[] = {
    {"GameSkin/box.png", 11001, {40, 40, 40, 160}, {90, 90, 90, 200}, 12},
    {"GameSkin/button active.png", 11002, {30, 30, 30, 240}, {140, 140, 140, 255}, 12},
    {"GameSkin/button hover.png", 11003, {90, 90, 90, 240}, {200, 200, 200, 255}, 12},
    {"GameSkin/button on hover.png", 11004, {110, 110, 110, 240}, {220, 220, 220, 255}, 12},
    {"GameSkin/button on.png", 11005, {100, 100, 100, 240}, {200, 200, 200, 255}, 12},
    {"GameSkin/button.png", 11006, {64, 64, 64, 240}, {160, 160, 160, 255}, 12},
    {"GameSkin/horizontal scrollbar thumb.png", 11007, {100, 100, 100, 220}, {160, 160, 160, 255}, 12},
    {"GameSkin/horizontal scrollbar.png", 11008, {30, 30, 30, 160}, {80, 80, 80, 200}, 12},
    {"GameSkin/horizontalslider.png", 11009, {30, 30, 30, 160}, {80, 80, 80, 200}, 8},
    {"GameSkin/slider thumb active.png", 11010, {160, 160, 160, 255}, {220, 220, 220, 255}, 12},
    {"GameSkin/slider thumb.png", 11011, {120, 120, 120, 255}, {200, 200, 200, 255}, 12},
    {"GameSkin/slidert humb hover.png", 11013, {140, 140, 140, 255}, {220, 220, 220, 255}, 12},
    {"GameSkin/toggle hover.png", 11014, {90, 90, 90, 240}, {200, 200, 200, 255}, 14},
    {"GameSkin/toggle on hover.png", 11015, {200, 200, 200, 255}, {220, 220, 220, 255}, 14},
    {"GameSkin/toggle on.png", 11016, {180, 180, 180, 255}, {200, 200, 200, 255}, 14},
    {"GameSkin/toggle on active.png", 11017, {150, 150, 150, 255}, {200, 200, 200, 255}, 14},
    {"GameSkin/toggle.png", 11018, {64, 64, 64, 240}, {160, 160, 160, 255}, 14},
    {"GameSkin/vertical scrollbar thumb.png", 11019, {100, 100, 100, 220}, {160, 160, 160, 255}, 12},
    {"GameSkin/vertical scrollbar.png", 11020, {30, 30, 30, 160}, {80, 80, 80, 200}, 12},
    {"GameSkin/verticalslider.png", 11021, {30, 30, 30, 160}, {80, 80, 80, 200}, 8},
    {"GameSkin/window on.png", 11022, {50, 50, 50, 240}, {140, 140, 140, 255}, 24},
    {"GameSkin/window.png", 11023, {40, 40, 40, 230}, {120, 120, 120, 255}, 24},
    {"GameSkin/textfield.png", 11024, {20, 20, 20, 230}, {110, 110, 110, 255}, 12},
    {"GameSkin/textfield on.png", 11025, {30, 30, 30, 240}, {180, 180, 180, 255}, 12},
    {"GameSkin/textfield hover.png", 11026, {25, 25, 25, 235}, {150, 150, 150, 255}, 12},
};

// The row being drawn. The fill callback has no parameter for it, so it is handed over here: it
// must be set before each FillTexture2D call with FillSkinTexel, which reads it without a null
// check, and two such fills must not run at once.
const SkinTextureResource* gFilling = nullptr;

// A texture wider than high (the toggles) holds a square box and clear columns to its right, which
// the toggle's zero right border stretches.
void FillSkinTexel(Texture2D&, uint8_t* pixel, int x, int y, int width, int height)
{
    // A toggle of 16 by 14 gets boxWidth 14: columns 0 to 13 hold the box, with its right frame
    // line at x = 13, and columns 14 and 15 are clear. For a square texture boxWidth is the full
    // width and no column is cleared.
    const int boxWidth = width > height ? height : width;
    if (x >= boxWidth)
    {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
        return;
    }
    const bool frame = x == 0 || y == 0 || x == boxWidth - 1 || y == height - 1;
    const uint8_t* colour = frame ? gFilling->frame : gFilling->fill;
    for (int i = 0; i < 4; i++)
        pixel[i] = colour[i];
}

// Writes a single byte per texel, which suits an alpha-only format such as the font texture's; in
// a wider format it would leave the other channels unset.
void FillTransparent(Texture2D&, uint8_t* pixel, int, int, int, int)
{
    *pixel = 0;
}
} // namespace

bool BuildPrimitiveMesh(Mesh& mesh, int type)
{
    // An unknown type returns false before the mesh is touched.
    if (type < 0 || type >= int(sizeof(kPrimitiveResources) / sizeof(kPrimitiveResources[0])))
        return false;
    const Geometry g = kPrimitiveResources[type].build();
    mesh.SetName(kPrimitiveResources[type].name);
    // The chain stops at the first setter that fails. The mesh then already has its name and
    // possibly some of its data, and gets neither bounds nor collision triangles, so the caller
    // must not use it after a false result.
    bool ok = mesh.SetVertices(g.vertices.data(), g.vertices.size()) &&
              mesh.SetNormals(g.normals.data(), g.normals.size()) && mesh.SetUV(g.uvs.data(), g.uvs.size()) &&
              mesh.SetIndices(g.indices.data(), uint32_t(g.indices.size()), 0, Mesh::k16BitIndices);
    if (ok)
    {
        mesh.RecalculateBounds();
        // Mesh colliders read the collision triangles that the importer stores with the mesh.
        mesh.RebuildCollisionTriangles();
    }
    return ok;
}

bool WriteBuiltinResources(const std::string& path)
{
    // Leaving here needs no cleanup, as no object has been made yet. Later failures are collected
    // in ok instead, so that they pass through the deletion at the end.
    if (!CreateDirectoryRecursive(RemoveLastPathPart(path)))
    {
        ErrorString("Could not create the folder of " + path);
        return false;
    }
    GameFileWriter writer;
    // Every object created below is also put in here, because the deletion at the end goes by this
    // list. An object left out of it would outlive the function.
    std::vector<Object*> made;
    bool ok = true;
    for (int type = 0; type < int(sizeof(kPrimitiveResources) / sizeof(kPrimitiveResources[0])); type++)
    {
        Mesh* mesh = MakeFixtureObject<Mesh>();
        made.push_back(mesh);
        // After one failure the remaining meshes are still created and added but no longer built;
        // ok then keeps the file from being written.
        ok = ok && BuildPrimitiveMesh(*mesh, type);
        writer.Add(*mesh, kPrimitiveResources[type].pathID);
    }

    Shader* shader = MakeFixtureObject<Shader>();
    made.push_back(shader);
    // The name of the object, which differs from the name \"Diffuse\" that the shader text
    // declares for itself. The same holds for the GUI shaders, such as \"Font\" with \"GUI/Text
    // Shader\".
    shader->SetName("Normal-Diffuse");
    shader->SetScript(kDiffuseShaderText);
    writer.Add(*shader, kDiffuseShaderPathID);

    // Not reset: a reset material without a shader would make the default shader, which this
    // writer has no business creating.
    Material* material = static_cast<Material*>(Object::CreateByClassID(ClassID::Material));
    made.push_back(material);
    material->SetName("Default-Diffuse");
    material->SetShader(shader);
    KorvuPropertySheet& saved = material->GetSavedProperties();
    // The two entries carry the names declared in the shader's Properties block. The texture entry
    // holds no texture, so the block's default, white, applies and the material shows its plain
    // colour.
    saved.m_Colors[FastPropertyName("_Color")] = ColorRGBA(1, 1, 1, 1);
    saved.m_TexEnvs[FastPropertyName("_MainTex")] = KorvuTexEnv();
    writer.Add(*material, kDefaultDiffuseMaterialPathID);

    Shader* fontShader = nullptr;
    for (const GUIShaderResource& resource : kGUIShaders)
    {
        Shader* guiShader = MakeFixtureObject<Shader>();
        if (resource.pathID == kFontShaderPathID)
            fontShader = guiShader;
        made.push_back(guiShader);
        guiShader->SetName(resource.name);
        guiShader->SetScript(resource.text);
        writer.Add(*guiShader, resource.pathID);
    }
    // Looping over pointers to the two lists avoids copying their shader texts. Each entry brings
    // its own path ID.
    for (const std::vector<BuiltinShaderText>* shaders : {&GetBuiltinRenderingShaders(), &GetBuiltinTerrainShaders()})
        for (const BuiltinShaderText& resource : *shaders)
        {
            Shader* hidden = MakeFixtureObject<Shader>();
            made.push_back(hidden);
            hidden->SetName(resource.name.c_str());
            hidden->SetScript(resource.text);
            writer.Add(*hidden, resource.pathID);
        }
    for (const SkinTextureResource& resource : kSkinTextures)
    {
        Texture2D* texture = MakeFixtureObject<Texture2D>();
        made.push_back(texture);
        texture->SetName(resource.name);
        // Decided by the name alone, so renaming a row of kSkinTextures can change its width.
        const bool toggle = std::string(resource.name).find("toggle") != std::string::npos;
        texture->InitTexture(resource.size + (toggle ? 2 : 0), resource.size, kTexFormatRGBA32, 0, 1);
        gFilling = &resource;
        FillTexture2D(*texture, &FillSkinTexel);
        texture->SetFilterMode(0);
        texture->SetWrapMode(1);
        writer.Add(*texture, resource.pathID);
    }

    // "GameSkin/GameSkin.guiskin": a GUISkin script object whose stored fields follow its engine
    // part; it reads back only where the managed runtime runs.
    MonoScript* skinScript = MakeFixtureObject<MonoScript>();
    made.push_back(skinScript);
    skinScript->SetName("GUISkin");
    skinScript->SetClassName("GUISkin");
    skinScript->SetNameSpace("KorvuEngine");
    skinScript->SetAssemblyName("KorvuEngine.dll");
    writer.Add(*skinScript, kSkinScriptPathID);
    MonoBehaviour* skin = MakeFixtureObject<MonoBehaviour>();
    made.push_back(skin);
    // The script is created and added before the behaviour, so the reference has an object with a
    // path ID of its own to point to.
    skin->SetScriptReferenceForWriting(PPtr<MonoScript>(skinScript));
    skin->SetName("GameSkin");
    writer.Add(*skin, kSkinPathID);
    // Follows the Add of the skin because it extends that entry, found by the same path ID.
    writer.AppendBytes(kSkinPathID, BuiltinSkinFieldBytes());

    // "Arial.ttf": a dynamic font found among the installed fonts by name, its glyph texture and
    // its material.
    Texture2D* fontTexture = MakeFixtureObject<Texture2D>();
    made.push_back(fontTexture);
    fontTexture->SetName("Font Texture");
    fontTexture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1);
    // The text shaders take their alpha from this texture, so until glyphs are drawn into it, text
    // made with it is invisible.
    FillTexture2D(*fontTexture, &FillTransparent);
    writer.Add(*fontTexture, kFontTexturePathID);
    Material* fontMaterial = static_cast<Material*>(Object::CreateByClassID(ClassID::Material));
    made.push_back(fontMaterial);
    fontMaterial->SetName("Font Material");
    fontMaterial->SetShader(fontShader);
    KorvuPropertySheet& fontSaved = fontMaterial->GetSavedProperties();
    fontSaved.m_Colors[FastPropertyName("_Color")] = ColorRGBA(1, 1, 1, 1);
    KorvuTexEnv fontEnv;
    fontEnv.m_Texture = PPtr<Texture>(fontTexture);
    fontSaved.m_TexEnvs[FastPropertyName("_MainTex")] = fontEnv;
    writer.Add(*fontMaterial, kFontMaterialPathID);
    // "Font.mat": the font shader in white without a texture, for GUI texts that have no material.
    Material* textMaterial = static_cast<Material*>(Object::CreateByClassID(ClassID::Material));
    made.push_back(textMaterial);
    textMaterial->SetName("Font");
    textMaterial->SetShader(fontShader);
    textMaterial->GetSavedProperties().m_Colors[FastPropertyName("_Color")] = ColorRGBA(1, 1, 1, 1);
    textMaterial->GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")] = KorvuTexEnv();
    writer.Add(*textMaterial, kGUITextMaterialPathID);
    Font* font = MakeFixtureObject<Font>();
    made.push_back(font);
    font->SetName("Arial");
    font->SetGridFont(false);
    font->SetConvertCase(Font::kDynamicFont);
    font->SetFontSize(16);
    // The ascent is 0.9 and the line spacing 1.15 of the font size: 14.4 and 18.4 at size 16. A
    // different size must be changed in all three calls.
    font->SetAscent(16.0f * 0.9f);
    font->SetLineSpacing(16.0f * 1.15f);
    font->SetFontNamesField({"Arial"});
    font->SetTexture(PPtr<Texture>(fontTexture));
    font->SetMaterial(PPtr<Material>(fontMaterial));
    writer.Add(*font, kFontPathID);

    ok = ok && writer.Write(path);
    // Runs after success and failure alike, and only after Write. Going backwards deletes users
    // before what they refer to: the font before its material and texture, the materials before
    // their shaders.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        Object::DeleteObject(*it);
    if (!ok)
        ErrorString("Could not write the built-in resources into " + path);
    return ok;
}
