// Writes the fuzz targets' seed corpora (Tests/Fuzz/corpus/<Target>/) with the test-only writers,
// so that fuzzing starts from valid inputs that reach deep instead of from nothing. Each seed is
// laid out as its target reads its input (selector bytes first, where the target has them).
// Regenerate with: scripts/fuzz --seeds   (or FuzzCorpusWriter <corpus folder>)
// Seeds named "finding-*" are regression inputs of mended findings; this program leaves them.
// The mesh and font targets write their own seeds (scripts/fuzz --seeds runs them for it).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/Graphics/ImageCodingFixtures.h"

namespace
{
std::string gRoot;
int gWritten = 0;

// Replaces the target's generated seeds (the findings stay).
void ClearSeeds(const std::string& target)
{
    const std::filesystem::path folder = std::filesystem::path(gRoot) / target;
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().filename().string().rfind("finding-", 0) != 0)
            std::filesystem::remove(entry.path());
    }
}

void WriteSeed(const std::string& target, const std::string& name, const std::vector<uint8_t>& prefix,
               const std::vector<uint8_t>& bytes)
{
    std::ofstream out(std::filesystem::path(gRoot) / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    gWritten++;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The classes whose default objects are written: every concrete class but the managers, which
// exist once per game and are set up by the player.
std::vector<int> WrittenClasses()
{
    std::vector<int> classes;
    Object::FindAllDerivedClasses(ClassID::Object, classes, true);
    std::vector<int> written;
    for (int classID : classes)
    {
        if (!Object::IsClassDerivedFrom(classID, ClassID::GameManager))
            written.push_back(classID);
    }
    return written;
}

// Serialized files: per class, one file holding a default object of it beside a filled test
// object, the format version, byte order and type trees rotating over the classes.
void WriteSerializedFiles()
{
    ClearSeeds("SerializedFile");
    const int formats[] = {5, 6, 7, 8, 9};
    int variant = 0;
    for (int classID : WrittenClasses())
    {
        Object* object = Object::CreateByClassID(classID);
        if (object == nullptr)
            continue;
        object->Reset();
        SerializedFileTestObject* filled =
            static_cast<SerializedFileTestObject*>(Object::CreateByClassID(SerializedFileTestObject::kClassID));
        filled->Fill();

        SerializedFileWriter writer;
        writer.formatVersion = formats[variant % 5];
        writer.bigEndian = (variant / 5) % 2 == 1;
        writer.storeTypeTrees = writer.bigEndian || (variant / 10) % 2 == 0;
        writer.longPathIDs = writer.formatVersion >= 7 && variant % 3 == 0;
        ExternalReference reference;
        reference.pathName = "library/other.assets";
        writer.externalReferences.push_back(reference);
        writer.AddObject(*object, 1);
        writer.AddObject(*filled, 2);
        std::vector<uint8_t> file = writer.Build();
        if (file.empty())
        {
            // The class's layout does not describe its bytes value by value, so it cannot be
            // swapped: written little-endian instead.
            writer.bigEndian = false;
            file = writer.Build();
        }
        Object::DeleteObject(object);
        Object::DeleteObject(filled);
        variant++;
        if (file.empty())
            continue;
        // Files without trees are opened without the engine version test (option bit 0).
        const uint8_t options = writer.storeTypeTrees ? 0 : 1;
        WriteSeed("SerializedFile",
                  "class" + std::to_string(classID) + "-v" + std::to_string(writer.formatVersion) +
                      (writer.bigEndian ? "-big" : "-little") + (writer.storeTypeTrees ? "-trees" : ""),
                  {options}, file);
    }
}

template<class T>
T* Make()
{
    return MakeFixtureObject<T>();
}

TextAsset* MakeText(const char* name)
{
    TextAsset* text = Make<TextAsset>();
    text->SetName(name);
    text->SetScript(name);
    return text;
}

AssetInfo Info(int32_t preloadIndex, int32_t preloadSize, Object* asset)
{
    AssetInfo info;
    info.preloadIndex = preloadIndex;
    info.preloadSize = preloadSize;
    info.asset = PPtr<Object>(asset);
    return info;
}

std::vector<uint8_t> WriteGameFile(GameFileWriter& writer)
{
    const std::string path = gRoot + "/.scratch";
    if (!writer.Write(path))
        return {};
    std::string data;
    ReadStringFromFile(data, path);
    DeletePath(path);
    return std::vector<uint8_t>(data.begin(), data.end());
}

// A bundle's main file: the bundle object, a game object with a transform (the main asset), two
// texts and the preload table naming one of them; the objects are destroyed afterwards.
std::vector<uint8_t> BundleFile(const char* textName)
{
    AssetBundle* bundle = Make<AssetBundle>();
    bundle->SetName("bundle");
    GameObject* hero = Make<GameObject>();
    hero->SetName("Hero");
    Transform* transform = Make<Transform>();
    hero->AddComponentInternal(transform);
    TextAsset* notes = MakeText(textName);
    TextAsset* dependency = MakeText("dependency");
    bundle->m_PreloadTable = {PPtr<Object>(dependency)};
    bundle->m_Container.emplace("hero", Info(0, 1, hero));
    bundle->m_Container.emplace(textName, Info(0, 1, notes));
    bundle->m_MainAsset = Info(0, 1, hero);

    GameFileWriter writer;
    writer.Add(*bundle, 1);
    writer.Add(*hero, 2);
    writer.Add(*transform, 3);
    writer.Add(*notes, 4);
    writer.Add(*dependency, 5);
    const std::vector<uint8_t> file = WriteGameFile(writer);
    DeleteGameObjectAndComponents(*hero);
    Object::DeleteObject(bundle);
    Object::DeleteObject(notes);
    Object::DeleteObject(dependency);
    return file;
}

std::vector<uint8_t> TextFile(const char* name, const std::vector<std::string>& references)
{
    SerializedFileWriter writer;
    for (const std::string& path : references)
    {
        ExternalReference reference;
        reference.pathName = path;
        writer.externalReferences.push_back(reference);
    }
    TextAsset* text = MakeText(name);
    writer.AddObject(*text, 1);
    Object::DeleteObject(text);
    return writer.Build();
}

// Asset bundles: the decompressed data of a stream (directory and files).
void WriteAssetBundles()
{
    ClearSeeds("AssetBundle");
    const std::vector<uint8_t> main = BundleFile("notes");
    WriteSeed("AssetBundle", "one-file", {}, BuildWebStreamData({{"CustomAssetBundle", main}}));
    WriteSeed("AssetBundle", "build-player-prefix", {},
              BuildWebStreamData({{"BuildPlayer-level", main}}));
    WriteSeed("AssetBundle", "three-files", {},
              BuildWebStreamData({{"CustomAssetBundle", main},
                                  {"extra.assets", TextFile("extra", {"CustomAssetBundle"})},
                                  {"more.assets", TextFile("more", {"extra.assets", "mainData"})}}));
    WriteSeed("AssetBundle", "foreign-reference", {},
              BuildWebStreamData({{"CustomAssetBundle", main}, {"extra.assets", TextFile("extra", {"elsewhere"})}}));
    WriteSeed("AssetBundle", "game-file-name", {},
              BuildWebStreamData({{"CustomAssetBundle", main}, {"mainData", TextFile("game", {})}}));
}

// Web streams: the first byte picks the part (0 header, 1 decompressed data, 2 compressed body).
void WriteWebStreams()
{
    ClearSeeds("WebStream");
    const std::vector<uint8_t> data = BuildWebStreamData(
        {{"mainData", MakeWebStreamPayload(3000, 1)}, {"level0", MakeWebStreamPayload(500, 2)}, {"empty", {}}});
    for (uint32_t version : {1u, 2u, 3u})
    {
        WebStreamFixture fixture;
        fixture.files = {{"mainData", MakeWebStreamPayload(200, 3)}, {"level0", MakeWebStreamPayload(100, 4)}};
        fixture.filesPerLevel = {1, 1};
        fixture.header.streamVersion = version;
        fixture.body.preset = 0;
        const std::vector<uint8_t> stream = BuildWebStream(fixture);
        WriteSeed("WebStream", "header-v" + std::to_string(version), {0}, stream);
    }
    WriteSeed("WebStream", "data", {1}, data);
    WriteSeed("WebStream", "data-one-file", {1}, BuildWebStreamData({{"a", Bytes("hello")}}));
    WebStreamBodyOptions options;
    options.preset = 0;
    WriteSeed("WebStream", "body", {2, 255}, CompressWebStreamBody(data, options));
    options.endMarker = true;
    WriteSeed("WebStream", "body-end-marker-small-pieces", {2, 3}, CompressWebStreamBody(data, options));
}
// Animation clips: the first byte picks the reader (0 streamed, 1 byte-swapped, 2 checked).
void WriteAnimationClips()
{
    ClearSeeds("AnimationClip");
    const float stepped = std::numeric_limits<float>::infinity();
    for (int variant = 0; variant < 3; variant++)
    {
        AnimationClip* clip = MakeFixtureObject<AnimationClip>();
        clip->SetName("walk");
        clip->SetCompressed(variant == 1);
        clip->SetWrapMode(variant == 2 ? 2 : 0);
        QuaternionCurve rotation;
        rotation.path = "Hips/Spine";
        rotation.curve.AddKey(Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
        rotation.curve.AddKey(Keyframe<Quaternionf>(0.5f, Quaternionf(0, 0.7071f, 0, 0.7071f)));
        rotation.curve.AddKey(Keyframe<Quaternionf>(1.0f, Quaternionf(0, -1, 0, 0)));
        clip->GetRotationCurves().push_back(rotation);
        Vector3Curve position;
        position.path = "Hips";
        position.curve.AddKey(Keyframe<Vector3f>(0.0f, Vector3f(0, 1, 0)));
        position.curve.AddKey(Keyframe<Vector3f>(1.0f, Vector3f(2, 1, 0), Vector3f(1, 0, 0),
                                                 variant == 2 ? Vector3f(stepped, 0, 0) : Vector3f(1, 0, 0)));
        clip->GetPositionCurves().push_back(position);
        Vector3Curve scale;
        scale.curve.AddKey(Keyframe<Vector3f>(0.25f, Vector3f(1, 1, 1)));
        clip->GetScaleCurves().push_back(scale);
        FloatCurve value;
        value.path = "Light";
        value.attribute = "m_Intensity";
        value.classID = 108;
        value.curve.AddKey(Keyframe<float>(0.0f, 0.5f));
        value.curve.AddKey(Keyframe<float>(0.75f, 1.0f, 0.0f, variant == 2 ? stepped : 0.0f));
        clip->GetFloatCurves().push_back(value);
        AnimationEvent event;
        event.time = 0.5f;
        event.functionName = "Step";
        event.data = "left";
        event.intParameter = 3;
        clip->AddEvent(event);

        const std::string name = variant == 0 ? "plain" : variant == 1 ? "compressed" : "stepped-clamped";
        const std::vector<uint8_t> bytes = WriteFixtureBytes(*clip);
        WriteSeed("AnimationClip", name, {0}, bytes);
        WriteSeed("AnimationClip", name + "-checked", {2}, bytes);
        WriteSeed("AnimationClip", name + "-swapped", {1}, WriteFixtureBytes(*clip, kSwapEndianess));
        Object::DeleteObject(clip);
    }
}
// Shader texts: the first byte picks the renderer whose sub-programs are kept.
const char kFixedFunctionShaderText[] = R"TEXT(// Every state a pass can set.
Shader "Seeds/Fixed Function" {
Properties {
    _Color ("Main Color", Color) = (1, .5, 0.5)
    _Tint ("Tint", Vector) = (1, 2, 3, 4)
    _Shininess ("Shininess", Range (0.01, 1)) = 0.7
    _MainTex ("Base (RGB)", 2D) = "white" { TexGen SphereMap Matrix [_Rot] LightmapMode }
    _Cube ("Reflection", Cube) = "" { }
    _Vol ("Volume", 3D) = "gray" {}
}
SubShader {
    Tags { "Queue"="Transparent" RenderType=Opaque }
    LOD 200
    Pass {
        Name "base"
        Material { Diffuse [_Color] Ambient (1, 1, 1, 1) Specular (0.5, [_Shininess], 0.25) Shininess [_Shininess] }
        Lighting On SeparateSpecular True
        Fog { Mode Linear Color (0.1, 0.2, 0.3, 1) Density 0.5 Range 10, [_FogEnd] }
        Blend SrcAlpha OneMinusSrcAlpha, One Zero
        ZWrite Off ZTest GEqual Cull Front Offset -1, -2.5
        AlphaTest Greater [_Cutoff] ColorMask RGB AlphaToMask on
        ColorMaterial AmbientAndDiffuse
        BindChannels { Bind "Vertex", vertex Bind "texcoord1", texcoord3 Bind "normal", texcoord }
        SetTexture [_MainTex] { ConstantColor [_Color] combine texture * primary double, texture }
        SetTexture [_Cube] { combine one - previous lerp(previous alpha) texture quad Matrix [_Rot] }
        SetTexture [_Vol] { combine texture +- previous, texture dot3 primary }
        SetTexture [_Vol]
    }
    Pass { cull off blend off ztest off alphatest off }
}
Fallback "Diffuse", 1
}
)TEXT";

const char kProgramShaderText[] = R"TEXT(Shader "Seeds/Programs" {
Category {
    Tags { Queue=Transparent }
    Blend One One
    SubShader {
        Tags { Queue=Geometry "LightMode"="Always" }
        UsePass "Other/Shader/BASE"
        GrabPass { "_GrabTex" Name "grab" Tags { "LightMode"="Always" } }
        Pass {
            Program "vp" {
                SubProgram "opengl d3d9 " {
                    Keywords { "KW_ONE" "KW_TWO" }
                    Bind "vertex" Vertex
                    Vector 0 [_Color]
                    Float 1 [_Cutoff]
                    Matrix 4 [_Object2World]
                    Matrix 8 [_Rows] 3
                    ConstBuffer "$Globals" 128
                    Vector 16 [_InBuffer]
                    BindCB "$Globals" 0
                    SetTexture 3 [_MainTex] 2D
                    "!!ARBvp1.0
# 5 instructions
END
"
                }
                SubProgram "gles " { "gles text" }
                SubProgram { "any renderer" }
            }
            Program "fp" { SubProgram "opengl " { "!!ARBfp1.0 END" } }
        }
    }
}
Fallback Off
}
)TEXT";

void WriteShaderTexts()
{
    ClearSeeds("TintworkParse");
    WriteSeed("TintworkParse", "fixed-function", {0}, Bytes(kFixedFunctionShaderText));
    WriteSeed("TintworkParse", "programs-opengl", {0}, Bytes(kProgramShaderText));
    WriteSeed("TintworkParse", "programs-other-renderer", {2}, Bytes(kProgramShaderText));
    WriteSeed("TintworkParse", "directive-error", {0}, Bytes("Shader \"x\" {\n#error not ready\n}"));
}
// Images for Texture2D::LoadImage: the first byte picks the texture's starting format, size, mip
// flag and compression.
void WriteImages()
{
    ClearSeeds("LoadImage");
    auto rows = [](int width, int height, int bytesPerPixel) {
        std::vector<std::vector<uint8_t>> result(size_t(height), std::vector<uint8_t>(size_t(width * bytesPerPixel)));
        for (int y = 0; y < height; y++)
        {
            for (int x = 0; x < width * bytesPerPixel; x++)
                result[size_t(y)][size_t(x)] = uint8_t(x * 37 + y * 11);
        }
        return result;
    };
    auto png = [&rows](int width, int height, int colorType, int bitDepth, int bytesPerRowPixel) {
        PNGFixture fixture;
        fixture.width = width;
        fixture.height = height;
        fixture.colorType = colorType;
        fixture.bitDepth = bitDepth;
        fixture.rows = rows(bytesPerRowPixel == 0 ? 1 : width, height, bytesPerRowPixel == 0 ? 3 : bytesPerRowPixel);
        return fixture;
    };
    PNGFixture rgb = png(7, 5, 2, 8, 3);
    WriteSeed("LoadImage", "png-rgb", {0x00}, WritePNGFixture(rgb));
    PNGFixture rgba = png(9, 6, 6, 8, 4);
    rgba.interlaced = true;
    WriteSeed("LoadImage", "png-rgba-interlaced", {0x35}, WritePNGFixture(rgba));
    PNGFixture palette = png(6, 4, 3, 4, 0); // 4-bit indices: 3 bytes a row
    palette.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    palette.transparency = {0, 128};
    for (auto& row : palette.rows)
    {
        for (uint8_t& value : row)
            value &= 0x33;
    }
    WriteSeed("LoadImage", "png-palette-transparency", {0x12}, WritePNGFixture(palette));
    PNGFixture grey = png(5, 5, 4, 16, 4);
    grey.gamma = 0.45;
    WriteSeed("LoadImage", "png-grey-alpha-16bit", {0x41}, WritePNGFixture(grey));
    std::vector<uint8_t> pixels(size_t(17 * 9 * 3));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint8_t(i * 7);
    WriteSeed("LoadImage", "jpeg-baseline", {0x02}, WriteJPEGFixture(17, 9, 3, pixels, false, 90));
    WriteSeed("LoadImage", "jpeg-progressive", {0x27}, WriteJPEGFixture(17, 9, 3, pixels, true, 75));
    WriteSeed("LoadImage", "jpeg-grey", {0x53}, WriteJPEGFixture(17, 9, 1, pixels, false, 50));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: FuzzCorpusWriter <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];
    EnsureSerializedFileTestClasses();
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    // Materials take the process-wide default shader, made once on first use and kept.
    static Shader* defaultShader = GetDefaultShader();
    (void)defaultShader;

    WriteSerializedFiles();
    WriteAssetBundles();
    WriteWebStreams();
    WriteAnimationClips();
    WriteShaderTexts();
    WriteImages();
    std::printf("FuzzCorpusWriter: %d seeds written under %s\n", gWritten, gRoot.c_str());
    return 0;
}
