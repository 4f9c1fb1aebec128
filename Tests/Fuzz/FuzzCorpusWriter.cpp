// Writes the fuzz targets' seed corpora (Tests/Fuzz/corpus/<Target>/) with the test-only writers,
// so that fuzzing starts from valid inputs that reach deep instead of from nothing. Each seed is
// laid out as its target reads its input (selector bytes first, where the target has them).
// Regenerate with: scripts/fuzz --seeds   (or FuzzCorpusWriter <corpus folder>)
// Seeds named "finding-*" are regression inputs of mended findings; this program leaves them.
// The mesh and font targets write their own seeds (scripts/fuzz --seeds runs them for it).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sndfile.h>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/DataTable.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/PhysicsSDK/NxCooking.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/CookingMemoryStream.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Runtime/GfxDevice/d3d9/CombinerD3D9.h"
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"
#include "Runtime/GfxDevice/d3d9/FogPatchD3D9.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/OggMovieWriter.h"
#include "Tests/Fixtures/OggVorbisWriter.h"
#include "Tests/Fixtures/PVSStreamWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/StoredTerrainData.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Fixtures/WebStreamWriter.h"
#include "Tests/Fixtures/ProceduralPackageWriter.h"
#include "Platform/Substance/SubstancePackage.h"
#include "Tests/Fuzz/NetworkMessagesRecord.h"
#include "Tests/Fuzz/SafeBinaryReadRecord.h"
#include "Tests/Graphics/ImageCodingFixtures.h"

namespace
{
// Builds fuzzing inputs in memory with the engine's own writers and the test fixtures, and stores
// each one as a file in the folder of the target that reads it. main sets gRoot from the command
// line, registers the classes and messages the writers rely on, then runs the Write functions one
// after another. Most of them empty their folder with ClearSeeds, build bytes from short-lived
// objects and pass selector bytes and data to WriteSeed. gRoot and gWritten are the state they
// share, so gRoot has to be set before the first of them runs.
std::string gRoot;
// Goes up by one per WriteSeed call, whatever the target; main prints the sum at the end.
int gWritten = 0;

// Replaces the target's generated seeds (the findings stay).
void ClearSeeds(const std::string& target)
{
    // Creating the folder first matters twice over: directory_iterator throws on a missing path,
    // and WriteSeed later opens files here without creating directories.
    const std::filesystem::path folder = std::filesystem::path(gRoot) / target;
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        // rfind with start position 0 can match at the very beginning and nowhere else, so this is
        // a "starts with" test. "finding-12" gives 0 and stays; "my-finding-12" gives npos and is
        // removed like a generated seed.
        if (entry.path().filename().string().rfind("finding-", 0) != 0)
            std::filesystem::remove(entry.path());
    }
}

// Joins the two parts into one file: the selector bytes the target consumes first, then the data.
// Targets without selectors get an empty prefix. A seed of the same name is overwritten, so names
// must be unique within a target, and the target's folder must exist already because opening the
// stream creates no directories.
void WriteSeed(const std::string& target, const std::string& name, const std::vector<uint8_t>& prefix,
               const std::vector<uint8_t>& bytes)
{
    std::ofstream out(std::filesystem::path(gRoot) / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    gWritten++;
}

// Takes the characters without a terminating zero, so a text target sees exactly the length of the
// text.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The object's streamed bytes in the big-endian order, each value swapped as its layout describes
// (the streamed writer only writes the machine's order); empty when the layout cannot swap them.
template<class T>
std::vector<uint8_t> WriteSwappedBytes(T& object, const char* typeName)
{
    // The object is first written in the machine's order and the buffer is then swapped in place,
    // guided by a type tree generated from the same object. Both must come from the object in the
    // same state, since the lengths of arrays and strings in the bytes decide where the next value
    // starts.
    std::vector<uint8_t> bytes = WriteFixtureBytes(object);
    if (!SwapObjectBytesByTypeTree(GenerateFixtureTypeTree(object, typeName), bytes))
    {
        std::fprintf(stderr, "FuzzCorpusWriter: the %s cannot be written byte-swapped\n", typeName);
        return {};
    }
    return bytes;
}

// The classes whose default objects are written: every concrete class but the managers, which
// exist once per game and are set up by the player.
std::vector<int> WrittenClasses()
{
    std::vector<int> classes;
    // Starts from the root class, so a newly registered class gets a seed without this program
    // being edited.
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
    // Format, byte order, trees and ID width all derive from the one counter variant, which gives
    // a pattern over 20 classes: 0 to 4 little-endian with trees, 5 to 9 big-endian with trees, 10
    // to 14 little-endian without trees, 15 to 19 big-endian with trees. Within each group of five
    // the format runs from 5 to 9.
    const int formats[] = {5, 6, 7, 8, 9};
    int variant = 0;
    for (int classID : WrittenClasses())
    {
        Object* object = Object::CreateByClassID(classID);
        // A class that cannot be created is passed over before variant is raised, so it uses up no
        // step of the rotation.
        if (object == nullptr)
            continue;
        object->Reset();
        SerializedFileTestObject* filled =
            static_cast<SerializedFileTestObject*>(Object::CreateByClassID(SerializedFileTestObject::kClassID));
        filled->Fill();

        SerializedFileWriter writer;
        writer.formatVersion = formats[variant % 5];
        // Worked example: variant 7 takes formats[2] = 7, and 7 / 5 = 1 is odd, so the file is
        // big-endian. Variant 12 also has format 7, but 12 / 5 = 2 is even, so it is
        // little-endian.
        writer.bigEndian = (variant / 5) % 2 == 1;
        // Big-endian files get trees in any case; little-endian ones lose them in the second ten
        // of each twenty. Variant 12 has 12 / 10 = 1 and is written without trees, variant 2 has 2
        // / 10 = 0 and keeps them.
        writer.storeTypeTrees = writer.bigEndian || (variant / 10) % 2 == 0;
        // Long path IDs are asked for from format 7 on, and there for every third variant: 12
        // (format 7, divisible by 3) gets them, 13 (format 8) does not, and 10 (format 5) could
        // not in any case.
        writer.longPathIDs = writer.formatVersion >= 7 && variant % 3 == 0;
        // One entry in the table of external files, so that the reader has a reference list to
        // parse in each of these seeds.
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
        // Raised before the check for an empty file, so a class whose file cannot be built still
        // takes its step in the rotation.
        variant++;
        if (file.empty())
            continue;
        // Files without trees are opened without the engine version test (option bit 0).
        const uint8_t options = writer.storeTypeTrees ? 0 : 1;
        // The name is put together from the writer's settings as they are now. After the
        // little-endian retry above it therefore says "-little", and "-trees" stays because the
        // retry leaves storeTypeTrees as it was.
        WriteSeed("SerializedFile",
                  "class" + std::to_string(classID) + "-v" + std::to_string(writer.formatVersion) +
                      (writer.bigEndian ? "-big" : "-little") + (writer.storeTypeTrees ? "-trees" : ""),
                  {options}, file);
    }
}

// Renames the first node of that name, depth first; false when there is none.
bool RenameField(TypeTree& node, const std::string& from, const std::string& to)
{
    // The node itself is tested before its children, so an outer field wins over a nested one of
    // the same name, and the search stops at the first match. Further fields of that name keep
    // theirs.
    if (node.m_Name == from)
    {
        node.m_Name = to;
        return true;
    }
    for (TypeTree& child : node.m_Children)
    {
        if (RenameField(child, from, to))
            return true;
    }
    return false;
}

// Counts the node itself plus everything below it, so a leaf gives 1. WriteOlderLayoutFiles
// derives the index of an appended node from it.
int CountNodes(const TypeTree& node)
{
    int count = 1;
    for (const TypeTree& child : node.m_Children)
        count += CountNodes(child);
    return count;
}

// Serialized files whose stored layouts are older than the running code's, so that objects are
// read through the checked reader: a field under its old name and, at the end, a field the
// running code no longer has; both byte orders.
void WriteOlderLayoutFiles()
{
    // One field whose name is turned back. The current name has to match a node in the layout
    // generated from the running class; when it does not, because the field was renamed again, for
    // example, the class is reported on stderr and gets no seed.
    struct Renamed
    {
        int classID;
        const char* current;
        const char* old;
    };
    const Renamed renamed[] = {
        {ClassID::Camera, "orthographic", "is ortho graphic"},
        {ClassID::Projector, "m_Orthographic", "m_IsOrthoGraphic"},
        {ClassID::PhysicMaterial, "bounciness", "bouncyness"},
        {ClassID::LineRenderer, "m_UseWorldSpace", "m_WorldSpace"},
        {ClassID::MeshFilter, "m_Mesh", "m_LodMesh"},
        {ClassID::SkinnedMeshRenderer, "m_Mesh", "m_LodMesh"},
        {ClassID::Animation, "m_AnimatePhysics", "m_PlayFixedFrameRate"},
        {ClassID::AnimationClip, "m_Compressed", "m_UseCompression"},
        {ClassID::OcclusionArea, "m_TargetResolution", "m_Resolution"},
    };
    // No ClearSeeds here: these seeds share the SerializedFile folder with those of
    // WriteSerializedFiles, which empties it. This function has to run after that one, or its
    // seeds would be deleted again.
    int variant = 0;
    for (const Renamed& field : renamed)
    {
        Object* object = Object::CreateByClassID(field.classID);
        if (object == nullptr)
            continue;
        object->Reset();
        SerializedFileWriter writer;
        writer.storeTypeTrees = true;
        // The order alternates from class to class, so each class is written in one order: the
        // first created object little-endian, the second big-endian, and so on. Classes that
        // cannot be created do not advance the counter.
        writer.bigEndian = variant++ % 2 == 1;
        SerializedFileWriter::ObjectRecord& record = writer.AddObject(*object, 1);
        // The record holds the bytes and the layout by now, and the rest of the loop works on
        // those alone.
        Object::DeleteObject(object);
        // Edited as a copy and handed back further down, so a failed rename leaves the record as
        // it was.
        TypeTree tree = *record.layout;
        if (!RenameField(tree, field.current, field.old))
        {
            std::fprintf(stderr, "FuzzCorpusWriter: class %d has no field %s\n", field.classID, field.current);
            continue;
        }
        // The new node becomes the root's last child, which fits its value being appended at the
        // very end of the object's bytes. Placed anywhere else, the layout would no longer match
        // the order of the data.
        TypeTree& added = tree.AddChild();
        added.m_Type = "int";
        added.m_Name = "m_RemovedLater";
        added.m_ByteSize = 4;
        // The count already includes the added node, and the last child of the root comes last in
        // depth-first order, so its zero-based index is the count less one. A tree of 10 nodes
        // grows to 11 and the new node gets index 10.
        added.m_Index = CountNodes(tree) - 1;
        // The value 7, written little-endian like the rest of the record. Build does the swapping
        // for big-endian files, so the value must not be turned round here. Its four bytes match
        // m_ByteSize above.
        const uint8_t value[4] = {7, 0, 0, 0};
        record.bytes.insert(record.bytes.end(), value, value + 4);
        // The changed tree has to go to both places: to the record, whose bytes it describes, and
        // to the writer as the tree stored for the class. With one of them left at the old layout,
        // the file's metadata and its data would disagree.
        record.layout = tree;
        writer.SetTypeTree(field.classID, tree);
        const std::vector<uint8_t> file = writer.Build();
        if (file.empty())
            continue;
        WriteSeed("SerializedFile",
                  "older-layout-class" + std::to_string(field.classID) + (writer.bigEndian ? "-big" : "-little"), {0},
                  file);
    }
}

template<class T>
T* Make()
{
    return MakeFixtureObject<T>();
}

// Uses one string as both the object's name and its content, so a text can be told from the others
// by either. The caller owns the object and has to destroy it, as BundleFile and TextFile do.
TextAsset* MakeText(const char* name)
{
    TextAsset* text = Make<TextAsset>();
    text->SetName(name);
    text->SetScript(name);
    return text;
}

// Describes one asset of a bundle: the asset itself and the stretch of the bundle's preload table
// that belongs to it, given as first index and length. Info(0, 1, hero) covers just the table's
// first entry.
AssetInfo Info(int32_t preloadIndex, int32_t preloadSize, Object* asset)
{
    AssetInfo info;
    info.preloadIndex = preloadIndex;
    info.preloadSize = preloadSize;
    info.asset = PPtr<Object>(asset);
    return info;
}

// The writer's output goes to a path, so the bytes take a detour through a scratch file that is
// read back and deleted. The scratch file lies directly under gRoot and not in a target's folder,
// so it cannot end up as a seed. A failed write gives an empty result.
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
    // Attaching the transform also settles how it is destroyed: it goes with the game object at
    // the end of this function and has no delete of its own.
    hero->AddComponentInternal(transform);
    TextAsset* notes = MakeText(textName);
    TextAsset* dependency = MakeText("dependency");
    // The table has a single entry, index 0, and the two container entries and the main asset
    // below all point to it with the range (0, 1). A longer range in those calls would need more
    // entries here.
    bundle->m_PreloadTable = {PPtr<Object>(dependency)};
    bundle->m_Container.emplace("hero", Info(0, 1, hero));
    bundle->m_Container.emplace(textName, Info(0, 1, notes));
    bundle->m_MainAsset = Info(0, 1, hero);

    GameFileWriter writer;
    // The second argument is the object's ID in the file. The IDs 1 to 5 are distinct, and the
    // objects refer to one another, which is why they must all be added to the same writer and
    // still be alive when the file is written.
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

// Builds a file with a single text object, whose table of external files lists the given paths in
// their order. WriteAssetBundles uses it to make the files of one bundle refer to each other or to
// something outside.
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
    // The same main file goes into each of the five seeds; what differs is the name it is stored
    // under and the files that lie beside it.
    const std::vector<uint8_t> main = BundleFile("notes");
    WriteSeed("AssetBundle", "one-file", {}, BuildWebStreamData({{"CustomAssetBundle", main}}));
    WriteSeed("AssetBundle", "build-player-prefix", {},
              BuildWebStreamData({{"BuildPlayer-level", main}}));
    // Covers references within the stream: "extra.assets" names the bundle's main file, and
    // "more.assets" names "extra.assets" and also "mainData", which is not among the three files.
    WriteSeed("AssetBundle", "three-files", {},
              BuildWebStreamData({{"CustomAssetBundle", main},
                                  {"extra.assets", TextFile("extra", {"CustomAssetBundle"})},
                                  {"more.assets", TextFile("more", {"extra.assets", "mainData"})}}));
    // "elsewhere" is the name of no file in this stream, so the reference cannot be met from the
    // bundle itself.
    WriteSeed("AssetBundle", "foreign-reference", {},
              BuildWebStreamData({{"CustomAssetBundle", main}, {"extra.assets", TextFile("extra", {"elsewhere"})}}));
    // Here the second file is itself called "mainData", the name the web stream seeds give their
    // first file, and it refers to nothing.
    WriteSeed("AssetBundle", "game-file-name", {},
              BuildWebStreamData({{"CustomAssetBundle", main}, {"mainData", TextFile("game", {})}}));
}

// Web streams: the first byte picks the part (0 header, 1 decompressed data, 2 compressed body).
void WriteWebStreams()
{
    ClearSeeds("WebStream");
    // Three files of different lengths, one of them empty, so that the directory also holds an
    // entry without data. The same bytes serve below as the uncompressed part and as the input of
    // the two compressed bodies.
    const std::vector<uint8_t> data = BuildWebStreamData(
        {{"mainData", MakeWebStreamPayload(3000, 1)}, {"level0", MakeWebStreamPayload(500, 2)}, {"empty", {}}});
    for (uint32_t version : {1u, 2u, 3u})
    {
        WebStreamFixture fixture;
        fixture.files = {{"mainData", MakeWebStreamPayload(200, 3)}, {"level0", MakeWebStreamPayload(100, 4)}};
        // One count per level; the two entries of 1 together account for the two files given
        // above.
        fixture.filesPerLevel = {1, 1};
        fixture.header.streamVersion = version;
        fixture.body.preset = 0;
        const std::vector<uint8_t> stream = BuildWebStream(fixture);
        WriteSeed("WebStream", "header-v" + std::to_string(version), {0}, stream);
    }
    WriteSeed("WebStream", "data", {1}, data);
    WriteSeed("WebStream", "data-one-file", {1}, BuildWebStreamData({{"a", Bytes("hello")}}));
    // The compressed part takes a second selector byte before the body: 255 in the first seed, 3
    // in the one named for small pieces. The options object is reused, so the second body has the
    // same preset and differs by its end marker.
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
    // Goes in as the last argument of one position key and one float key, in variant 2 alone. The
    // other two variants have finite numbers in these places.
    const float stepped = std::numeric_limits<float>::infinity();
    // Three clips with the same curves: variant 0 plain, variant 1 with the compressed flag,
    // variant 2 with wrap mode 2 and infinite values. Each is written for the three readers, which
    // makes nine seeds.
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
        // A half turn about y with its sign reversed: the dot product with the key before is
        // -0.7071. The neighbouring keys thus describe nearby rotations through quaternions of
        // opposite sign, a case that interpolation and compression have to deal with.
        rotation.curve.AddKey(Keyframe<Quaternionf>(1.0f, Quaternionf(0, -1, 0, 0)));
        clip->GetRotationCurves().push_back(rotation);
        Vector3Curve position;
        position.path = "Hips";
        position.curve.AddKey(Keyframe<Vector3f>(0.0f, Vector3f(0, 1, 0)));
        position.curve.AddKey(Keyframe<Vector3f>(1.0f, Vector3f(2, 1, 0), Vector3f(1, 0, 0),
                                                 variant == 2 ? Vector3f(stepped, 0, 0) : Vector3f(1, 0, 0)));
        clip->GetPositionCurves().push_back(position);
        // A curve at the other extreme: no path is set, and its one key does not lie at time 0.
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
        // The plain and the checked reader get identical bytes and differ in the selector alone.
        // The byte-swapped reader needs data of its own, written in the opposite order.
        WriteSeed("AnimationClip", name, {0}, bytes);
        WriteSeed("AnimationClip", name + "-checked", {2}, bytes);
        WriteSeed("AnimationClip", name + "-swapped", {1}, WriteSwappedBytes(*clip, "AnimationClip"));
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

// Covers the program side of the shader language: tags and blending inherited from a category, a
// used pass, a grab pass, and sub-programs listed for two renderers, for one and for none. The
// quoted program text runs over several lines and contains a line starting with #, which belongs
// to the string and is not a directive. The raw string's TEXT delimiter lets quotes and brackets
// stand unescaped.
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

// Feeds the two texts above to the shader parser. The program text is stored twice with different
// selectors, so the same sub-programs are kept in one run and dropped in the other. The last seed
// is a shader of two lines around an #error directive, which leads to the parser's error path.
void WriteShaderTexts()
{
    ClearSeeds("TintworkParse");
    WriteSeed("TintworkParse", "fixed-function", {0}, Bytes(kFixedFunctionShaderText));
    WriteSeed("TintworkParse", "programs-opengl", {0}, Bytes(kProgramShaderText));
    WriteSeed("TintworkParse", "programs-other-renderer", {2}, Bytes(kProgramShaderText));
    WriteSeed("TintworkParse", "directive-error", {0}, Bytes("Shader \"x\" {\n#error not ready\n}"));
}
// Direct3D 9 shader texts: generated fixed-function vertex shaders and combiner pixel shaders,
// fog-patched variants and hand-written programs of each shader model.
void WriteShaderAssemblyTexts()
{
    ClearSeeds("D3D9ShaderAssembly");
    // A bit of the 64-bit key from which the vertex shader is generated. The three lit keys
    // contain it, while ff-unlit and ff-texgen-units do not. The shifted constants are widened to
    // uint64_t first, because a shift by 32 or more on a 32-bit value is undefined in C++.
    const uint64_t lighting = uint64_t(1) << 48;
    const struct
    {
        const char* name;
        uint64_t key;
    } keys[] = {
        {"ff-unlit", 0},
        {"ff-directional", lighting | (uint64_t(1) << 51)},
        {"ff-all-lights-highlights", lighting | (uint64_t(7) << 50) | (uint64_t(1) << 49) | (uint64_t(1) << 53)},
        {"ff-color-material", lighting | (uint64_t(1) << 52) | (uint64_t(2) << 40) | (uint64_t(1) << 47)},
        {"ff-texgen-units", (uint64_t(8) << 43) | 0xE4E4 | (uint64_t(0x6543210) << 16)},
    };
    for (const auto& k : keys)
    {
        // The text is made in two steps: the key is broken down into a list of fragments, and the
        // list is turned into assembly text. The list is local to each turn of the loop, so no
        // fragments carry over from one key to the next.
        FixedFunctionFragmentList list;
        BuildFixedFunctionFragmentList(k.key, list);
        std::string text;
        GenerateFixedFunctionVertexShader(list, text);
        WriteSeed("D3D9ShaderAssembly", k.name, {}, Bytes(text));
    }
    // Sets the two combiner codes and leaves the stage's other fields at their defaults.
    auto stage = [](uint32_t color, uint32_t alpha) {
        Tintwork::TextureStage s;
        s.colorCombiner = color;
        s.alphaCombiner = alpha;
        return s;
    };
    // The length of each array has to agree with the stage count passed as the first argument
    // below: 1 for modulate and dot3, 2 for twoStages and lerp. A larger count would read past the
    // end of the array.
    const Tintwork::TextureStage modulate[1] = {stage(0x01010103u, 0x01010000u)};
    const Tintwork::TextureStage twoStages[2] = {stage(0x01010000u, 0x01010000u), stage(0x01010300u, 0x01000000u)};
    const Tintwork::TextureStage dot3[1] = {stage(0x01010602u, 0x01010000u)};
    const Tintwork::TextureStage lerp[2] = {stage(0x01010000u, 0x01010000u), stage(0x0101A100u, 0x01028000u)};
    WriteSeed("D3D9ShaderAssembly", "combiner-modulate", {}, Bytes(GenerateD3D9CombinerShaderText(1, modulate, true, false)));
    WriteSeed("D3D9ShaderAssembly", "combiner-add-signed", {}, Bytes(GenerateD3D9CombinerShaderText(2, twoStages, false, true)));
    WriteSeed("D3D9ShaderAssembly", "combiner-dot3", {}, Bytes(GenerateD3D9CombinerShaderText(1, dot3, false, false)));
    WriteSeed("D3D9ShaderAssembly", "combiner-lerp", {}, Bytes(GenerateD3D9CombinerShaderText(2, lerp, true, false)));
    // Not const, unlike ps3 below: the fog patch rewrites the string in place. The unpatched seed
    // is therefore written first, and the patched one from the same variable afterwards.
    std::string vs3 = "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
                      "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v1\n";
    WriteSeed("D3D9ShaderAssembly", "vs3", {}, Bytes(vs3));
    PatchVertexShaderFog(vs3);
    WriteSeed("D3D9ShaderAssembly", "vs3-fog", {}, Bytes(vs3));
    const std::string ps3 = "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ndef c2, 0.5, 1, -2, 0\ntexld r0, v0, s0\n"
                            "mul r0, r0, c0\nmov oC0, r0\n";
    WriteSeed("D3D9ShaderAssembly", "ps3", {}, Bytes(ps3));
    // Each mode patches a fresh copy of ps3. Patching one string again and again would stack the
    // fog code of mode 1 under that of modes 2 and 3.
    for (int mode = 1; mode <= 3; ++mode)
    {
        std::string patched = ps3;
        PatchPixelShaderFog(patched, mode, 3, 4);
        WriteSeed("D3D9ShaderAssembly", "ps3-fog" + std::to_string(mode), {}, Bytes(patched));
    }
    // The hand-written programs from here on each use the syntax of another shader version, which
    // an assembler has to tell apart: vs_1_1 writes to the fixed outputs oPos, oD0 and oT0, while
    // the vs_3_0 texts declare their o registers with dcl.
    WriteSeed("D3D9ShaderAssembly", "ps2", {}, Bytes("ps_2_0\ndcl t0.xy\ndcl_cube s1\ntexldp r0, t0, s1\nmad_sat r0, r0, c0, -c1\n"
                                                     "cmp r1, r0, c2, c3\nmov oC0, r1\n"));
    WriteSeed("D3D9ShaderAssembly", "vs11", {}, Bytes("vs_1_1\ndcl_position v0\ndcl_normal v3\nm4x4 oPos, v0, c0\n"
                                                      "mov a0.x, v3.x\nmov oD0, c[a0.x + 8]\nmov oT0.xy, v3\n"));
    // Exercises flow control and the constants it depends on: an integer constant drives the loop,
    // a register is addressed through the loop counter aL, and there is one comparison branch with
    // an else and one branch on a boolean constant.
    WriteSeed("D3D9ShaderAssembly", "vs3-flow", {}, Bytes("vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 4, 0, 1, 0\n"
                                                          "defb b0, true\nloop aL, i0\nadd r0, r0, c[aL + 2]\nendloop\n"
                                                          "if_gt r0.x, c0.x\nmov r0, -r0_abs\nelse\nsincos r1.xy, r0.x\nendif\n"
                                                          "if b0\nbreak\nendif\nmov o0, r0\n"));
    // Predicated instructions in three spellings: the whole predicate, one negated component and,
    // in the vs_2_x text after it, a swizzled predicate.
    WriteSeed("D3D9ShaderAssembly", "ps3-predicated", {}, Bytes("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\nsetp_gt p0, v0.w, c0.x\n"
                                                                "texld r0, v0, s0\n(p0) mul r0, r0, c0.y\n(!p0.x) mov r0.w, c1.x\n"
                                                                "mov oC0, r0\n"));
    WriteSeed("D3D9ShaderAssembly", "vs2x-predicated", {}, Bytes("vs_2_x\ndcl_position v0\nm4x4 oPos, v0, c0\nsetp_lt p0.xy, v0, c4\n"
                                                                 "(p0.yxzw) mov oT0, v0\n(!p0.y) mov oT0.xy, c5\n"));
}

// Images for Texture2D::LoadImage: the first byte picks the texture's starting format, size, mip
// flag and compression.
void WriteImages()
{
    ClearSeeds("LoadImage");
    // Fills rows with a pattern that changes along both axes, so shifted or swapped rows would
    // show. Values wrap at 256: byte x = 7 of row y = 2 is 7 * 37 + 2 * 11 = 281, stored as 25.
    auto rows = [](int width, int height, int bytesPerPixel) {
        std::vector<std::vector<uint8_t>> result(size_t(height), std::vector<uint8_t>(size_t(width * bytesPerPixel)));
        for (int y = 0; y < height; y++)
        {
            for (int x = 0; x < width * bytesPerPixel; x++)
                result[size_t(y)][size_t(x)] = uint8_t(x * 37 + y * 11);
        }
        return result;
    };
    // The last parameter is the bytes per pixel of a row. 0 stands for a packed row of exactly 3
    // bytes whatever the width, which fits the one palette image below (6 pixels of 4 bits);
    // another packed size would need a row length of its own.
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
    // Colour type 6 is RGBA, so 8 bits a channel make 4 bytes a pixel. The fixture is changed
    // after it is built, because the lambda sets just the size, type, depth and rows.
    PNGFixture rgba = png(9, 6, 6, 8, 4);
    rgba.interlaced = true;
    WriteSeed("LoadImage", "png-rgba-interlaced", {0x35}, WritePNGFixture(rgba));
    PNGFixture palette = png(6, 4, 3, 4, 0); // 4-bit indices: 3 bytes a row
    palette.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // Gives alpha to the first two palette colours. PNG treats palette entries beyond this list as
    // opaque, so the last two stay fully visible.
    palette.transparency = {0, 128};
    for (auto& row : palette.rows)
    {
        // The palette has 12 bytes, that is 4 colours, and each byte holds two 4-bit indices. The
        // mask keeps the low two bits of both, so neither can exceed 3: 0x25 becomes 0x21, the
        // indices 2 and 1.
        for (uint8_t& value : row)
            value &= 0x33;
    }
    WriteSeed("LoadImage", "png-palette-transparency", {0x12}, WritePNGFixture(palette));
    // Colour type 4 is grey with alpha: two channels of 16 bits, hence again 4 bytes a pixel.
    PNGFixture grey = png(5, 5, 4, 16, 4);
    grey.gamma = 0.45;
    WriteSeed("LoadImage", "png-grey-alpha-16bit", {0x41}, WritePNGFixture(grey));
    // Sized for three channels, 17 * 9 * 3 = 459 bytes; the grey image needs 153 of them. Neither
    // 17 nor 9 is a multiple of 8, so the images have partly filled JPEG blocks at the right and
    // bottom edges.
    std::vector<uint8_t> pixels(size_t(17 * 9 * 3));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint8_t(i * 7);
    WriteSeed("LoadImage", "jpeg-baseline", {0x02}, WriteJPEGFixture(17, 9, 3, pixels, false, 90));
    WriteSeed("LoadImage", "jpeg-progressive", {0x27}, WriteJPEGFixture(17, 9, 3, pixels, true, 75));
    WriteSeed("LoadImage", "jpeg-grey", {0x53}, WriteJPEGFixture(17, 9, 1, pixels, false, 50));
}

// Samples encoded in memory by the sound file library the decoders read with (formats no test
// fixture writes); empty when the library cannot write the format.
std::vector<uint8_t> SndfileEncoded(int format, int channels, int rate, const std::vector<int16_t>& samples)
{
    // The memory file behind the callbacks below, which get it back through their user pointer. It
    // has to live until sf_close, as the library may still seek and write while closing.
    struct Buffer
    {
        std::vector<uint8_t> bytes;
        sf_count_t position = 0;
    } buffer;
    SF_VIRTUAL_IO io = {};
    io.get_filelen = [](void* user) { return sf_count_t(static_cast<Buffer*>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        Buffer& b = *static_cast<Buffer*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b.position : sf_count_t(b.bytes.size());
        // A target before the start is clamped to 0, while one past the end is allowed, as in an
        // ordinary file. A later read there gets nothing, and a later write fills the gap.
        b.position = std::max<sf_count_t>(0, base + offset);
        return b.position;
    };
    io.read = [](void* destination, sf_count_t count, void* user) {
        Buffer& b = *static_cast<Buffer*>(user);
        // Gives what is left from the position, at most count. With 10 bytes stored and the
        // position at 8, a request for 4 yields 2; beyond the end the difference is negative and
        // the clamp makes it 0.
        const sf_count_t got = std::clamp<sf_count_t>(sf_count_t(b.bytes.size()) - b.position, 0, count);
        std::memcpy(destination, b.bytes.data() + b.position, size_t(got));
        b.position += got;
        return got;
    };
    io.write = [](const void* source, sf_count_t count, void* user) {
        Buffer& b = *static_cast<Buffer*>(user);
        // The buffer grows just when the write reaches past its end, so that the library can go
        // back and overwrite a header it has already written without cutting off the data behind
        // it. Growing fills skipped bytes with zeros.
        if (size_t(b.position + count) > b.bytes.size())
            b.bytes.resize(size_t(b.position + count));
        std::memcpy(b.bytes.data() + b.position, source, size_t(count));
        b.position += count;
        return count;
    };
    io.tell = [](void* user) { return static_cast<Buffer*>(user)->position; };
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &buffer);
    if (file == nullptr)
    {
        // No handle exists after a failed open, so the reason is asked for with a null pointer,
        // which libsndfile answers with the error of the last failed open.
        std::fprintf(stderr, "FuzzCorpusWriter: the audio format %#x cannot be written (%s)\n", format, sf_strerror(nullptr));
        return {};
    }
    // The peak chunk holds the time of writing; without it the seeds come out the same each time.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Counts in frames, one sample for each channel: 800 interleaved stereo values are 400 frames.
    // The length of samples should be a multiple of channels, as a remainder is dropped by the
    // division.
    sf_writef_short(file, samples.data(), sf_count_t(samples.size() / size_t(channels)));
    // Closing comes before the bytes are taken, because the library completes the header with the
    // final sizes and flushes what it still holds at this point.
    sf_close(file);
    return buffer.bytes;
}

// Audio clip data for the decoders: the first byte picks the path (below 0x40 decoded whole with
// the type of index byte % 9 suggested, 0x40 to 0x7F opened as a stream, 0x80 and above raw PCM of
// format byte % 7 with byte 1 - 2 channels at 8000 + byte 2 x 100 Hz); the data follows byte 2.
void WriteAudioClips()
{
    ClearSeeds("AudioDecode");
    const int rate = 8000;
    const std::vector<int16_t> mono = AudioTest::Sine(440.0, rate, 400, 12000.0);
    // Interleaved, left then right. The right channel is the left one inverted at half strength,
    // so a decoder that mixes up the channels gives a clearly different result.
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < mono.size(); i++)
    {
        stereo.push_back(mono[i]);
        stereo.push_back(int16_t(-mono[i] / 2));
    }
    // Leaves out a seed without data, which is what SndfileEncoded returns for a format the
    // library cannot write. A library built without MPEG support, for instance, costs that one
    // seed and not the run.
    auto write = [](const std::string& name, std::vector<uint8_t> prefix, const std::vector<uint8_t>& bytes) {
        if (!bytes.empty())
            WriteSeed("AudioDecode", name, prefix, bytes);
    };
    // Encoded data, whole (suggested type index 1 WAV, 2 Ogg, 3 MPEG, 5 MOD, 7 XM, 8 AIFF) and
    // streamed (a selector from 0x40 whose remainder by 9 is the index). The streamed ones have even
    // selectors: an odd one loops the stream, which then decodes 64 full rings per input.
    write("wav-pcm16-mono", {0x01, 0, 0}, AudioTest::MakeWAV(mono, 1, rate));
    // The streamed selectors reduce to the type index like this: 0x40 is 64, and 64 % 9 = 1 (WAV);
    // 0x4A is 74, remainder 2 (Ogg); 0x50 is 80, remainder 8 (AIFF); 0x58 is 88, remainder 7 (XM).
    write("wav-pcm16-stereo-streamed", {0x40, 0, 0}, AudioTest::MakeWAV(stereo, 2, 11025));
    // Selector 0 gives index 0, which is none of the types listed above, so the suggestion does
    // not name the data's real format. The aifc-float seed does the same.
    write("wav-u8", {0x00, 0, 0}, SndfileEncoded(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, rate, mono));
    write("wav-pcm24-stereo", {0x01, 0, 0}, SndfileEncoded(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, rate, stereo));
    write("wav-float", {0x01, 0, 0}, SndfileEncoded(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, rate, mono));
    write("wav-ima-adpcm", {0x01, 0, 0}, SndfileEncoded(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, rate, mono));
    write("wav-ms-adpcm-stereo", {0x01, 0, 0}, SndfileEncoded(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, rate, stereo));
    write("wav-ulaw", {0x01, 0, 0}, SndfileEncoded(SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, rate, mono));
    write("aiff-pcm16", {0x08, 0, 0}, SndfileEncoded(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, rate, mono));
    write("aiff-s8-stereo-streamed", {0x50, 0, 0}, SndfileEncoded(SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, rate, stereo));
    write("aifc-float", {0x00, 0, 0}, SndfileEncoded(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, rate, mono));
    write("mpeg-layer3", {0x03, 0, 0}, SndfileEncoded(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, rate, mono));
    std::vector<float> floats(mono.size());
    // Brings 16-bit samples into the range from -1 up to just below 1 that the Vorbis fixture is
    // given.
    for (size_t i = 0; i < mono.size(); i++)
        floats[i] = float(mono[i]) / 32768.0f;
    const std::vector<uint8_t> vorbis = MakeOggVorbis(floats, rate);
    write("ogg-vorbis", {0x02, 0, 0}, vorbis);
    write("ogg-vorbis-streamed", {0x4A, 0, 0}, vorbis);
    const std::vector<uint8_t> module = AudioTest::MakeTrackerModule();
    write("tracker-module", {0x05, 0, 0}, module);
    // The same module bytes as in the seed before, this time opened as a stream and with XM as the
    // suggested type.
    write("tracker-module-as-xm-streamed", {0x58, 0, 0}, module);

    // Raw PCM: format byte % 7 (0x86 8-bit, 0x80 16-bit, 0x81 24-bit, 0x82 32-bit, 0x83 float).
    auto raw = [&mono](int bytesPerSample, bool isFloat) {
        std::vector<uint8_t> bytes;
        for (int16_t sample : mono)
        {
            if (isFloat)
            {
                const float value = float(sample) / 32768.0f;
                const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
                bytes.insert(bytes.end(), p, p + 4);
                continue;
            }
            const int32_t wide = int32_t(sample) * 65536; // little-endian, top bytes kept
            // Writes the top bytesPerSample bytes of the widened sample, lowest first. For the
            // sample 0x1234, wide is 0x12340000: one byte gives 12, two give 34 12, three give 00
            // 34 12, four give 00 00 34 12.
            for (int i = 4 - bytesPerSample; i < 4; i++)
                bytes.push_back(uint8_t(uint32_t(wide) >> (8 * i)));
        }
        return bytes;
    };
    const uint8_t mono11kHz[] = {3, 30}; // one channel, 11000 Hz
    // The format numbers behind the selectors: 0x86 is 134, and 134 % 7 = 1; 0x80 to 0x83 are 128
    // to 131 and leave 2 to 5.
    write("raw-pcm8", {0x86, mono11kHz[0], mono11kHz[1]}, raw(1, false));
    // Byte 4 means 4 - 2 = 2 channels and byte 0 means 8000 Hz. The data is still the mono signal,
    // whose consecutive samples are read as left and right.
    write("raw-pcm16-stereo", {0x80, 4, 0}, raw(2, false));
    write("raw-pcm24", {0x81, mono11kHz[0], mono11kHz[1]}, raw(3, false));
    // 6 - 2 = 4 channels at 8000 + 160 * 100 = 24000 Hz.
    write("raw-pcm32-four-channels", {0x82, 6, 160}, raw(4, false));
    write("raw-float", {0x83, mono11kHz[0], mono11kHz[1]}, raw(4, true));
}

// Block-compressed images: the first byte picks the format (% 4: DXT1, DXT3, DXT5, ETC1; 224 and
// above: format byte - 224), bytes 1 and 2 the sides (+ 2), byte 3 the destination's extra pixels
// (low 3 bits across, next 3 down, each + 2), byte 4 DXT5 and dithering for the encoder.
void WriteBlockImages()
{
    ClearSeeds("BlockDecode");
    // A test picture with red rising along x, green along y and blue along the diagonal. The left
    // half is opaque, while alpha on the right depends on the row, so the blocks get both constant
    // and varying alpha. max(1, ...) keeps a side of 1 pixel from dividing by zero.
    auto pixels = [](int width, int height) {
        std::vector<uint8_t> rgba(size_t(width * height * 4));
        for (int y = 0; y < height; y++)
        {
            for (int x = 0; x < width; x++)
            {
                uint8_t* p = &rgba[size_t((y * width + x) * 4)];
                p[0] = uint8_t(x * 255 / std::max(1, width - 1));
                p[1] = uint8_t(y * 255 / std::max(1, height - 1));
                p[2] = uint8_t((x + y) * 20);
                p[3] = uint8_t(x < width / 2 ? 255 : (y * 60) & 0xFF);
            }
        }
        return rgba;
    };
    // The buffer is sized by the engine's own rule for the format, as the compressor writes whole
    // 4 x 4 blocks even when the sides are not multiples of 4. A 5 x 7 image fills 2 x 2 blocks.
    auto encoded = [&pixels](int width, int height, bool dxt5) {
        std::vector<uint8_t> blocks(size_t(ImageByteSize(width, height, dxt5 ? kTexFormatDXT5 : kTexFormatDXT1, 1)));
        CompressImageDXT(width, height, pixels(width, height).data(), blocks.data(), dxt5, false);
        return blocks;
    };
    // Builds the five selector bytes. The extra sizes share one byte with three bits each, so they
    // may run from -2 to 5: for 3 across and 1 down the byte is 5 | (3 << 3) = 29, for -1 and 0 it
    // is 1 | (2 << 3) = 17.
    auto header = [](uint8_t format, int width, int height, int extraWidth, int extraHeight, uint8_t encoder) {
        return std::vector<uint8_t>{format, uint8_t(width + 2), uint8_t(height + 2),
                                    uint8_t((extraWidth + 2) | ((extraHeight + 2) << 3)), encoder};
    };
    const std::vector<uint8_t> dxt5 = encoded(8, 8, true);
    WriteSeed("BlockDecode", "dxt1-8x8", header(0, 8, 8, 0, 0, 0), encoded(8, 8, false));
    // Format byte 4 is again DXT1, since 4 % 4 = 0. In the same way 6 below stands for DXT5 and 7
    // for ETC1, so the higher bytes reach the same decoders through other selector values.
    WriteSeed("BlockDecode", "dxt1-5x7-wider-destination", header(4, 5, 7, 3, 1, 2), encoded(5, 7, false));
    WriteSeed("BlockDecode", "dxt5-8x8", header(2, 8, 8, 0, 0, 1), dxt5);
    WriteSeed("BlockDecode", "dxt5-6x3-dithered", header(6, 6, 3, 0, 2, 3), encoded(6, 3, true));
    // DXT3: the DXT5 colour halves with explicit 4-bit alpha.
    std::vector<uint8_t> dxt3 = dxt5;
    // A DXT5 and a DXT3 block are both 16 bytes with alpha in the first 8 and colour in the last
    // 8, so replacing the first half is enough. Byte 2 of the second block becomes 37 + 2 * 35 =
    // 107.
    for (size_t block = 0; block < dxt3.size(); block += 16)
    {
        for (int i = 0; i < 8; i++)
            dxt3[block + size_t(i)] = uint8_t((block / 16 * 37 + size_t(i) * 0x23) & 0xFF);
    }
    WriteSeed("BlockDecode", "dxt3-8x8", header(1, 8, 8, 1, 0, 0), dxt3);
    // ETC1: individual and differential colours, both flips, every table pair and pixel index.
    const std::vector<uint8_t> etc = {
        0xF0, 0x80, 0x1F, 0x00, 0x1B, 0xE4, 0x6C, 0x93, // individual, no flip
        0xA3, 0x5C, 0x97, 0x6B, 0xFF, 0x00, 0xA5, 0x5A, // differential, flip
        0x11, 0x88, 0xF8, 0xB7, 0x0F, 0xF0, 0x33, 0xCC, // differential, channel deltas below zero
        0x7E, 0x42, 0x81, 0x4E, 0x96, 0x69, 0xC3, 0x3C, // individual, flip
    };
    // An ETC1 block holds 4 x 4 pixels in 8 bytes, so the 8 x 8 image uses up all four blocks
    // above. The 4 x 4 seed after it needs the first one, and the other 24 bytes follow as
    // surplus.
    WriteSeed("BlockDecode", "etc1-8x8", header(3, 8, 8, 0, 0, 0), etc);
    WriteSeed("BlockDecode", "etc1-4x4-narrow-destination", header(7, 4, 4, -1, 0, 0), etc);
    // A format the block decoder does not handle (RGBA32).
    WriteSeed("BlockDecode", "rgba32-refused", header(224 + kTexFormatRGBA32, 4, 4, 0, 0, 0), pixels(4, 4));
}

// Collision meshes: the first byte picks what follows (0, 1 a cooked triangle or convex mesh; 2,
// 3 the same without its checksum and end marker; 4, 5 points and 16-bit indices to cook; 6 a
// mesh collider's serialized data).
// Points and triangles as a cooking description (convex or triangle mesh) reads them.
template<class Description>
void DescribeCookingInput(Description& desc, const std::vector<NxVec3>& points, const std::vector<NxU32>& triangles,
                          NxU32 flags)
{
    // Stores pointers into the two vectors and copies nothing, so both must stay alive and
    // unchanged until the cooking call has returned. An empty triangle list gives a count of 0,
    // which the convex seeds use together with the flag for computing the hull.
    desc.numVertices = NxU32(points.size());
    desc.numTriangles = NxU32(triangles.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = 3 * sizeof(NxU32);
    desc.points = points.data();
    desc.triangles = triangles.data();
    desc.flags = flags;
}

void WriteCookedMeshes()
{
    ClearSeeds("CookedMesh");
    // Has to come before the first cooking call below, as the cooking library needs to be
    // initialised.
    NxInitCooking();
    // A unit cube and a tetrahedron.
    const std::vector<NxVec3> cube = {NxVec3(-1, -1, -1), NxVec3(1, -1, -1), NxVec3(1, 1, -1), NxVec3(-1, 1, -1),
                                      NxVec3(-1, -1, 1),  NxVec3(1, -1, 1),  NxVec3(1, 1, 1),  NxVec3(-1, 1, 1)};
    // 36 indices make 12 triangles, two for each face of the cube.
    const std::vector<NxU32> cubeTriangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                              3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    const std::vector<NxVec3> tetrahedron = {NxVec3(0, 0, 0), NxVec3(2, 0, 0), NxVec3(0, 2, 0), NxVec3(0, 0, 2)};
    const std::vector<NxU32> tetrahedronTriangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    // Cooks into memory and returns the stream's bytes, or nothing when cooking fails. The two
    // branches exist because triangle and convex meshes have separate description types and
    // functions; DescribeCookingInput fills either of them, as their fields have the same names.
    auto cooked = [](bool convex, const std::vector<NxVec3>& points, const std::vector<NxU32>& triangles, NxU32 flags) {
        CookingMemoryStream stream;
        bool done;
        if (convex)
        {
            NxConvexMeshDesc desc;
            DescribeCookingInput(desc, points, triangles, flags);
            done = NxCookConvexMesh(desc, stream);
        }
        else
        {
            NxTriangleMeshDesc desc;
            DescribeCookingInput(desc, points, triangles, flags);
            done = NxCookTriangleMesh(desc, stream);
        }
        if (!done)
            return std::vector<uint8_t>();
        return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
    };
    auto write = [](const std::string& name, uint8_t mode, const std::vector<uint8_t>& stream) {
        // Both a failed cook, which is empty, and a stream of no more than 8 bytes are refused
        // here. Without this check, stripping the last 8 bytes below would form an iterator before
        // the start of the vector.
        if (stream.size() <= 8)
        {
            std::fprintf(stderr, "FuzzCorpusWriter: the collision mesh %s did not cook\n", name.c_str());
            return;
        }
        WriteSeed("CookedMesh", name, {mode}, stream);
        // Without the checksum and end marker, which the target appends.
        WriteSeed("CookedMesh", name + "-unsealed", {uint8_t(mode + 2)},
                  std::vector<uint8_t>(stream.begin(), stream.end() - 8));
    };
    write("triangle-cube", 0, cooked(false, cube, cubeTriangles, 0));
    write("triangle-tetrahedron-flipped", 0, cooked(false, tetrahedron, tetrahedronTriangles, NX_MF_FLIPNORMALS));
    // No triangles are given, so the flag asks the cooker to work out the hull from the points.
    // The tetrahedron after it goes the other way and brings its own faces without the flag.
    write("convex-cube-computed", 1, cooked(true, cube, {}, NX_CF_COMPUTE_CONVEX));
    write("convex-tetrahedron-triangles", 1, cooked(true, tetrahedron, tetrahedronTriangles, 0));
    write("convex-cube-inflated", 1, cooked(true, cube, {}, NX_CF_COMPUTE_CONVEX | NX_CF_INFLATE_CONVEX));
    // A hull of many faces (a sphere of 6 rings of 8 points and its poles), and the cube's corners
    // with repeated, interior and face-centre points the hull leaves out.
    std::vector<NxVec3> sphere = {NxVec3(0, 1, 0), NxVec3(0, -1, 0)};
    for (int ring = 1; ring <= 6; ring++)
    {
        // Dividing by 7 for rings 1 to 6 keeps the angle strictly between 0 and pi, so no ring
        // collapses onto the two poles added above. That makes 2 + 6 * 8 = 50 points.
        const float polar = 3.14159265f * float(ring) / 7.0f;
        for (int step = 0; step < 8; step++)
        {
            const float azimuth = 2.0f * 3.14159265f * float(step) / 8.0f;
            sphere.push_back(NxVec3(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)));
        }
    }
    std::vector<NxVec3> crowdedCube = cube;
    crowdedCube.insert(crowdedCube.end(), {cube[0], cube[6], NxVec3(0, 0, 0), NxVec3(0.5f, 0.25f, -0.5f), NxVec3(1, 0, 0),
                                           NxVec3(0, 0, -1), NxVec3(-1, 0, 0)});
    write("convex-sphere", 1, cooked(true, sphere, {}, NX_CF_COMPUTE_CONVEX));
    write("convex-cube-crowded", 1, cooked(true, crowdedCube, {}, NX_CF_COMPUTE_CONVEX));

    // Cooking input: point count, flags, the points, then 16-bit indices.
    auto cookingInput = [](const std::vector<NxVec3>& points, const std::vector<NxU32>& triangles, uint8_t flags) {
        // The count is a single byte, so a mesh may have at most 255 points here; the largest one
        // used has 50. Each index is written as two bytes, low byte first, whatever the flags say,
        // so an index must stay below 65536.
        std::vector<uint8_t> bytes = {uint8_t(points.size()), flags};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(points.data());
        bytes.insert(bytes.end(), p, p + points.size() * sizeof(NxVec3));
        for (NxU32 index : triangles)
        {
            bytes.push_back(uint8_t(index));
            bytes.push_back(uint8_t(index >> 8));
        }
        return bytes;
    };
    WriteSeed("CookedMesh", "cook-triangle-cube-16bit", {4}, cookingInput(cube, cubeTriangles, NX_MF_16_BIT_INDICES));
    WriteSeed("CookedMesh", "cook-triangle-tetrahedron-flipped", {4},
              cookingInput(tetrahedron, tetrahedronTriangles, NX_MF_FLIPNORMALS));
    WriteSeed("CookedMesh", "cook-convex-cube-computed", {5}, cookingInput(cube, {}, NX_CF_COMPUTE_CONVEX));
    WriteSeed("CookedMesh", "cook-convex-tetrahedron", {5}, cookingInput(tetrahedron, tetrahedronTriangles, 0));
    WriteSeed("CookedMesh", "cook-convex-sphere", {5}, cookingInput(sphere, {}, NX_CF_COMPUTE_CONVEX));
    WriteSeed("CookedMesh", "cook-convex-cube-crowded", {5}, cookingInput(crowdedCube, {}, NX_CF_COMPUTE_CONVEX));

    // Writes the collider twice, once with the convex and smooth sphere settings off and once with
    // both on, each in the two byte orders.
    for (bool convex : {false, true})
    {
        MeshCollider* collider = Make<MeshCollider>();
        collider->SetConvex(convex);
        collider->SetSmoothSphereCollisions(convex);
        const std::string name = convex ? "collider-convex-smooth" : "collider";
        WriteSeed("CookedMesh", name, {6}, WriteFixtureBytes(*collider));
        WriteSeed("CookedMesh", name + "-swapped", {6}, WriteSwappedBytes(*collider, "MeshCollider"));
        Object::DeleteObject(collider);
    }
}

// Older layouts of the checked reader's record: fields renamed (m_Text, m_Renamed's old name),
// converted (float, int, double, 64-bit and vector types where the current ones differ), missing
// and extra, in another order; and one that leaves most out and stores the typeless blob as an
// ordinary array and the map as a vector of pairs.
struct WeightedInner
{
    std::string name;
    float weight = 0;
    std::vector<Vector3f> points;
    // The name the layout records for this nested type. It needs to be the one the reader knows
    // the type by, while the C++ struct may be called anything.
    static const char* GetTypeString() { return "Inner"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(weight, "m_Weight");
        transfer.Transfer(points, "m_Points");
    }
};

// A layout in which most values have to be converted on reading: m_Strings holds integers where
// the current record has texts, m_Position has two components in place of three, and m_Nested
// holds floats.
struct ConvertedRecord
{
    uint64_t tail = 0;
    float a = 0;
    int32_t small = 0;
    double f = 0;
    std::string text;
    int32_t extra = 0;
    std::vector<WeightedInner> inners;
    Vector2f position;
    std::vector<int32_t> strings;
    std::vector<std::vector<float>> nested;
    // ConvertedRecord, SparseRecord and NarrowRecord all give this same name, which
    // WithStoredLayout also passes for the root of the type tree. To the reader they are thus
    // versions of one type and not foreign ones.
    static const char* GetTypeString() { return "FuzzRecord"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // The order of these calls is the order of the stored fields, since both the type tree and
        // the bytes are produced by running this function. Moving a call changes the stored layout
        // and with it the seed.
        transfer.Transfer(tail, "m_Tail");
        transfer.Transfer(a, "m_A");
        transfer.Transfer(small, "m_Small");
        transfer.Transfer(f, "m_F");
        transfer.Transfer(text, "m_Text");
        transfer.Transfer(extra, "m_Extra");
        transfer.Transfer(inners, "m_Inners");
        transfer.Transfer(position, "m_Position");
        transfer.Transfer(strings, "m_Strings");
        transfer.Transfer(nested, "m_Nested");
    }
};

// A layout of just four fields. The pairs in map can repeat a key, which a real map could not
// hold.
struct SparseRecord
{
    int32_t tail = 0;
    std::vector<uint8_t> blob;
    std::vector<std::pair<int32_t, std::string>> map;
    bool big = false;
    static const char* GetTypeString() { return "FuzzRecord"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(tail, "m_Tail");
        transfer.Transfer(blob, "m_Blob");
        transfer.Transfer(map, "m_Map");
        transfer.Transfer(big, "m_Big");
        transfer.Align();
    }
};

// Narrower and signed integer types than the current fields, and an integer where a float is read.
struct NarrowRecord
{
    int16_t a = 0;
    int8_t small = 0;
    uint32_t big = 0;
    int32_t f = 0;
    int16_t tail = 0;
    static const char* GetTypeString() { return "FuzzRecord"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(a, "m_A");
        transfer.Transfer(small, "m_Small");
        // m_A and m_Small take 2 + 1 = 3 bytes, so padding is needed before the wider m_Big. The
        // Align at the end does the same for the two bytes of m_Tail.
        transfer.Align();
        transfer.Transfer(big, "m_Big");
        transfer.Transfer(f, "m_F");
        transfer.Transfer(tail, "m_Tail");
        transfer.Align();
    }
};

// The record's layout as a serialized file's metadata stores it (format 9), then its bytes, both
// in the byte order asked for.
template<class Record>
std::vector<uint8_t> WithStoredLayout(Record& record, bool bigEndian)
{
    // The layout comes first because the reader must know it before it can make sense of the
    // object's bytes. The byte order has to be the same for both parts, so one flag steers both.
    std::vector<uint8_t> bytes = WriteTypeTreeBytes(GenerateFixtureTypeTree(record, "FuzzRecord"), 9, bigEndian);
    const std::vector<uint8_t> object = bigEndian ? WriteSwappedBytes(record, "FuzzRecord") : WriteFixtureBytes(record);
    // A record that cannot be swapped yields nothing at all, not a layout without its data.
    if (object.empty())
        return {};
    bytes.insert(bytes.end(), object.begin(), object.end());
    return bytes;
}

// Records of the checked reader's target: the first byte's bit 0 swaps the bytes, bit 1 filters
// nodes by the second byte's pattern, bit 2 puts the stored layout ahead of the bytes (else the
// target's fixed layout is the stored one).
void WriteSafeBinaryRecords()
{
    ClearSeeds("SafeBinaryRead");
    using SafeBinaryReadFuzz::Inner;
    using SafeBinaryReadFuzz::StoredRecord;
    // Left at its defaults, it gives the shortest record; filled sets values in the fields, among
    // them an empty string, an empty inner list and a default Inner beside the full ones.
    StoredRecord empty;
    StoredRecord filled;
    filled.a = -7;
    // Values whose bytes differ from each other, like this one and the 64-bit number after it,
    // make a missed or doubled swap visible.
    filled.small = 0xBEEF;
    filled.big = 0x0123456789ABCDEFull;
    filled.f = 2.5f;
    filled.text = "renamed text";
    filled.strings = {"one", "", "three"};
    filled.map = {{1, "a"}, {-2, "bb"}};
    filled.nested = {{1, 2, 3}, {}, {4}};
    Inner inner;
    inner.name = "inner";
    inner.points = {Vector3f(1, 2, 3), Vector3f(-1, 0.5f, 0)};
    inner.flag = 1;
    filled.inners = {inner, Inner()};
    filled.position = Vector3f(4, 5, 6);
    filled.color = Color32(10, 20, 30, 255);
    filled.bits.m_Bits = 0x55;
    filled.reference.id = 42;
    filled.blob = {1, 2, 3, 4, 5};
    filled.tail = 99;
    // The first prefix byte is the sum of the option bits: 0 plain, 1 swapped, 2 filtered, 3 both,
    // then 4, 5 and 6 for the same with a stored layout in front. The second byte is the filter
    // pattern and is 0 where bit 1 is off.
    WriteSeed("SafeBinaryRead", "empty", {0, 0}, WriteFixtureBytes(empty));
    WriteSeed("SafeBinaryRead", "filled", {0, 0}, WriteFixtureBytes(filled));
    WriteSeed("SafeBinaryRead", "filled-swapped", {1, 0}, WriteSwappedBytes(filled, "FuzzRecord"));
    WriteSeed("SafeBinaryRead", "filled-filtered", {2, 1}, WriteFixtureBytes(filled));
    WriteSeed("SafeBinaryRead", "filled-swapped-filtered", {3, 4}, WriteSwappedBytes(filled, "FuzzRecord"));

    // With bit 2 the stored layout comes first: the record's own, then older layouts.
    WriteSeed("SafeBinaryRead", "filled-own-layout", {4, 0}, WithStoredLayout(filled, false));
    ConvertedRecord converted;
    converted.a = 3.75f;
    // Needs more than 16 bits, so it does not survive being converted to a 16-bit field: 70000 -
    // 65536 = 4464 would remain. The tail below, 1 << 40, does the same to 32 bits.
    converted.small = 70000;
    converted.f = -1.5;
    converted.text = "old name";
    converted.extra = 12;
    WeightedInner weighted;
    weighted.name = "weighted";
    weighted.weight = 0.25f;
    weighted.points = {Vector3f(7, 8, 9)};
    converted.inners = {weighted, WeightedInner()};
    converted.position = Vector2f(1, -1);
    converted.strings = {5, 6};
    converted.nested = {{0.5f}, {}, {1.5f, 2.5f}};
    converted.tail = uint64_t(1) << 40;
    WriteSeed("SafeBinaryRead", "converted-layout", {4, 0}, WithStoredLayout(converted, false));
    WriteSeed("SafeBinaryRead", "converted-layout-swapped", {5, 0}, WithStoredLayout(converted, true));
    WriteSeed("SafeBinaryRead", "converted-layout-filtered", {6, 2}, WithStoredLayout(converted, false));
    SparseRecord sparse;
    sparse.tail = -3;
    sparse.blob = {9, 8, 7};
    // The key 4 appears twice, so a reader that fills a map from these pairs meets a duplicate.
    sparse.map = {{4, "four"}, {4, "again"}};
    sparse.big = true;
    WriteSeed("SafeBinaryRead", "sparse-layout", {4, 0}, WithStoredLayout(sparse, false));
    WriteSeed("SafeBinaryRead", "sparse-layout-swapped", {5, 0}, WithStoredLayout(sparse, true));
    NarrowRecord narrow;
    narrow.a = -300;
    narrow.small = -5;
    // Has its top bit set, so the way it is widened matters: as unsigned it stays 4294967280,
    // taken as signed it would turn into -16. The negative values around it test the opposite
    // case, sign extension.
    narrow.big = 0xFFFFFFF0u;
    narrow.f = 7;
    narrow.tail = -1;
    WriteSeed("SafeBinaryRead", "narrow-layout", {4, 0}, WithStoredLayout(narrow, false));
    WriteSeed("SafeBinaryRead", "narrow-layout-swapped", {5, 0}, WithStoredLayout(narrow, true));
}

// Textures: the first two bytes pick the frame and level of the writable image and the frame
// extracted; the rest is a texture's serialized data.
void WriteTextures()
{
    ClearSeeds("Texture2D");
    // Fills the texture's pixels, writes it out, checks that the bytes can be read again and
    // stores the seed. The caller keeps ownership of the texture and must have initialised it, as
    // the pixel buffer's size comes from it.
    auto write = [](Texture2D& texture, const std::string& name, std::vector<uint8_t> prefix, bool swapped = false) {
        uint8_t* data = texture.GetRawImageData();
        const int size = texture.GetRawImageDataSize();
        const TextureFormat format = texture.GetTextureFormat();
        // The second term shifts the pattern by one every 16 bytes, so rows do not simply repeat.
        // Byte 16 is 16 * 29 + 1 = 465, stored as 209.
        for (int i = 0; i < size; i++)
            data[i] = uint8_t(i * 29 + (i >> 4));
        if (format == kTexFormatARGBFloat)
        {
            // Finite values in 0 to 1 rather than arbitrary floats.
            float* values = reinterpret_cast<float*>(data);
            // Overwrites the pattern just written, seen as 4-byte floats. The values step through
            // 0/16 to 16/16, which includes both 0 and 1, and then start again.
            for (int i = 0; i < size / 4; i++)
                values[i] = float(i % 17) / 16.0f;
        }
        // The check has to read in the order the bytes were written in; without this flag a
        // swapped texture would be read with its size fields turned round.
        const uint32_t options = swapped ? uint32_t(kSwapEndianess) : 0u;
        std::vector<uint8_t> bytes = swapped ? WriteSwappedBytes(texture, "Texture2D") : WriteFixtureBytes(texture);
        // A seed the reader refuses would only reach the size checks.
        Texture2D* check = Make<Texture2D>();
        ReadFixtureBytes(*check, bytes, options);
        // Compares the size of the image data and not the pixels. A mismatch is reported on stderr
        // and the seed is written all the same.
        if (check->GetRawImageDataSize() != size)
            std::fprintf(stderr, "FuzzCorpusWriter: the texture %s does not read back\n", name.c_str());
        Object::DeleteObject(check);
        WriteSeed("Texture2D", name, prefix, bytes);
    };
    const TextureFormat formats[] = {kTexFormatAlpha8,      kTexFormatARGB4444,     kTexFormatRGB24,       kTexFormatRGBA32,
                                     kTexFormatARGB32,      kTexFormatARGBFloat,    kTexFormatRGB565,      kTexFormatBGR24,
                                     kTexFormatAlpha16,     kTexFormatDXT1,         kTexFormatDXT3,        kTexFormatDXT5,
                                     kTexFormatPVRTC_RGB2,  kTexFormatPVRTC_RGBA2,  kTexFormatPVRTC_RGB4,  kTexFormatPVRTC_RGBA4,
                                     kTexFormatETC_RGB4,    kTexFormatATC_RGB4,     kTexFormatATC_RGBA8};
    int variant = 0;
    for (TextureFormat format : formats)
    {
        // 8 x 8 with mip maps; every third format without, at 5 x 3 (not a power of two).
        const bool mips = variant % 3 != 2;
        Texture2D* texture = Make<Texture2D>();
        // Not every format has to accept every size. When InitTexture refuses, there is no seed,
        // but the texture is still destroyed and variant still moves on.
        if (texture->InitTexture(mips ? 8 : 5, mips ? 8 : 3, format, mips ? Texture2D::kMipmapMask : 0))
            write(*texture, "format" + std::to_string(format) + (mips ? "-8x8-mips" : "-5x3"),
                  {uint8_t(variant % 2 == 0 ? 0x04 : 0x00), uint8_t(variant)});
        Object::DeleteObject(texture);
        variant++;
    }
    // Swapped 16-bit and float formats, whose pixels the byte-swapped read turns around.
    for (TextureFormat format : {kTexFormatRGB565, kTexFormatARGBFloat})
    {
        Texture2D* texture = Make<Texture2D>();
        if (texture->InitTexture(4, 4, format))
            write(*texture, "format" + std::to_string(format) + "-4x4-mips-swapped", {0x04, 1}, true);
        Object::DeleteObject(texture);
    }
    // Several images in one texture, and a cube map (six faces).
    Texture2D* frames = Make<Texture2D>();
    // The last argument asks for three images in the one texture, so the frame picked by the
    // selector bytes can be other than the first.
    if (frames->InitTexture(4, 4, kTexFormatRGBA32, Texture2D::kMipmapMask, 3))
        write(*frames, "rgba32-4x4-mips-3-images", {0x06, 2});
    Object::DeleteObject(frames);
    // write takes a Texture2D, so a cube map goes through the same path as a plain texture and is
    // read back into a Texture2D for the check.
    Cubemap* cube = Make<Cubemap>();
    if (cube->InitTexture(4, 4, kTexFormatRGB24))
        write(*cube, "cubemap-rgb24-4x4-mips", {0x05, 3});
    Object::DeleteObject(cube);
    Cubemap* compressedCube = Make<Cubemap>();
    if (compressedCube->InitTexture(8, 8, kTexFormatDXT5, 0))
        write(*compressedCube, "cubemap-dxt5-8x8", {0x01, 1});
    Object::DeleteObject(compressedCube);
}

// Occlusion data streams: matrices of several sizes whose blocks take every quadrant case (empty,
// full, split) through two-symbol code trees, with cell and object kd-trees over the bounds.
void WriteOcclusionData()
{
    ClearSeeds("OcclusionData");
    // Either a leaf, in which case index is the cell or object it stands for, or an inner node
    // with two child positions, an axis and a split. The other fields are then unused and stay 0.
    struct Node
    {
        bool leaf;
        uint32_t first, second, index;
        int axis;
        float split;
    };
    // Pre-order kd-tree over leaves [lo, hi) in the box [0, 10], halving along x, y, z in turn.
    auto build = [](auto& self, std::vector<Node>& nodes, uint32_t lo, uint32_t hi, float from, float to, int depth) -> uint32_t {
        // The node's place is taken before its children are added, which puts parents ahead of
        // children. Three leaves give five nodes: root 0, leaf 1, inner node 2, leaves 3 and 4; in
        // general it is 2n - 1. At least one leaf is required, as an empty range would never reach
        // the end of the recursion.
        const uint32_t index = uint32_t(nodes.size());
        nodes.push_back({true, 0, 0, lo, 0, 0.0f});
        if (hi - lo == 1)
            return index;
        const uint32_t middle = (lo + hi) / 2;
        const float at = (from + to) * 0.5f;
        const uint32_t first = self(self, nodes, lo, middle, from, at, depth + 1);
        const uint32_t second = self(self, nodes, middle, hi, at, to, depth + 1);
        // Written through the index once the children are known. A reference taken earlier would
        // dangle, since the recursive calls append to the same vector and may move it. The split
        // is stored negated: the root divides [0, 10] at 5 and keeps -5.
        nodes[index] = {false, first, second, 0, depth % 3, -at};
        return index;
    };
    auto stream = [&build](uint32_t columns, uint32_t rows, uint32_t cells, uint32_t objects) {
        std::vector<Node> cellTree, objectTree;
        // The trees are built ahead of the header because their node counts are part of it; the
        // nodes themselves go to the end of the stream.
        build(build, cellTree, 0, cells, 0.0f, 10.0f, 0);
        build(build, objectTree, 0, objects, 0.0f, 10.0f, 0);
        PVSStreamWriter w;
        w.Header(16, columns, rows, objects, cells, objects, uint32_t(cellTree.size()), uint32_t(objectTree.size()));
        std::vector<int> cellGroups, objectGroups, table;
        for (uint32_t i = 0; i < cells; i++)
            cellGroups.push_back(i % 5 == 4 ? -1 : int(i % rows));
        for (uint32_t i = 0; i < objects; i++)
        {
            objectGroups.push_back(int(i % columns));
            // Lists the objects backwards, 2, 1, 0 for three of them, so that a reader taking the
            // position for the entry gives a different result.
            table.push_back(int(objects - 1 - i));
        }
        w.OptionalValues(16, cellGroups);
        w.OptionalValues(16, objectGroups);
        w.Values(16, table);
        // Base-3 digits per quadrant (0 empty, 1 full, 2 split), the first digit the far corner.
        w.PairTree(0x9, 0x6);
        // The sums come to 59 and 25 here and to 80 and 23 in the next line. They must match the
        // symbols table below, which is used to decide which quadrants get written.
        w.PairTree(2 + 1 * 3 + 0 * 9 + 2 * 27, 1 + 2 * 3 + 2 * 9 + 0 * 27);
        w.PairTree(2 + 2 * 3 + 2 * 9 + 2 * 27, 2 + 1 * 3 + 2 * 9 + 0 * 27);
        const uint8_t symbols[3][2] = {{0x9, 0x6}, {59, 25}, {80, 23}};
        // Writes a block and then, depth first, the quadrants its symbol marks as split. Blocks
        // that start outside the matrix write no bit at all, so the reader has to skip the same
        // ones to stay in step.
        auto block = [&](auto& self, uint32_t x, uint32_t y, uint32_t size) -> void {
            if (x >= columns || y >= rows)
                return;
            // Alternates between the two symbols in a checkerboard, so neighbouring blocks of a
            // size differ. Symbol 0 is coded as the bit 1 and symbol 1 as the bit 0.
            const int pick = int((x / size + y / size + size) & 1);
            w.Bits(pick == 0 ? 1u : 0u, 1);
            if (size == 2)
                return;
            const uint32_t h = size / 2;
            const uint32_t quadrants[4][2] = {{x + h, y + h}, {x, y + h}, {x + h, y}, {x, y}};
            // Blocks of side 4 use the second code tree and larger ones the third. Example: 59 has
            // the base-3 digits 2, 1, 0, 2 from the lowest up, so the far corner and the near
            // corner are split, one quadrant is full and one empty.
            int digits = symbols[size == 4 ? 1 : 2][pick];
            for (const uint32_t* q : quadrants)
            {
                if (digits % 3 == 2)
                    self(self, q[0], q[1], h);
                digits /= 3;
            }
        };
        // The root block is the smallest power of two that covers the longer side, and at least 2:
        // 1 x 1 gives 2, 13 x 7 gives 16, 200 x 150 gives 256.
        uint32_t extent = 2;
        while (extent < (columns > rows ? columns : rows))
            extent *= 2;
        block(block, 0, 0, extent);
        w.Bounds(0, 0, 0, 10, 10, 10);
        // Cell tree first, object tree second, as with their node counts in the header.
        for (const std::vector<Node>* tree : {&cellTree, &objectTree})
        {
            for (const Node& node : *tree)
            {
                if (node.leaf)
                    w.Leaf(node.index);
                else
                    w.Inner(node.first, node.second, node.axis, node.split);
            }
        }
        return w.Bytes();
    };
    // The sizes are chosen by depth: 1 x 1 needs just a block of side 2, 3 x 2 and 4 x 4 start at
    // side 4, and the larger ones reach the third code tree. Matrices that are not powers of two
    // also have blocks outside their edges.
    WriteSeed("OcclusionData", "matrix-1x1", {}, stream(1, 1, 1, 1));
    WriteSeed("OcclusionData", "matrix-3x2", {}, stream(3, 2, 4, 3));
    WriteSeed("OcclusionData", "matrix-4x4-quadrants", {}, stream(4, 4, 8, 6));
    WriteSeed("OcclusionData", "matrix-13x7", {}, stream(13, 7, 12, 20));
    WriteSeed("OcclusionData", "matrix-64x32", {}, stream(64, 32, 48, 80));
    WriteSeed("OcclusionData", "matrix-200x150", {}, stream(200, 150, 160, 300));
}

// Terrain data: flat and filled terrains, and terrains whose stored sizes disagree with their data
// (each mended on reading), each read three ways.
// Procedural packages (selector 0) and linked assemblies (selector 1): every generator, a colour
// package, the output size input, and an assembly whose outputs mix two package outputs.
void WriteProceduralPackages()
{
    ClearSeeds("ProceduralPackage");
    const std::vector<uint8_t> all = WriteProceduralPackage(AllGeneratorsProceduralPackage(3));
    WriteSeed("ProceduralPackage", "all-generators", {0}, all);
    WriteSeed("ProceduralPackage", "colour", {0}, WriteColourProceduralPackage(1, 0.5f, 0, 1, 2));
    ProceduralPackageDescription noSize = AllGeneratorsProceduralPackage(2);
    // Removes the last input, which is the output size, so the package has to go by its fixed
    // size. This depends on the description listing that input at the end.
    noSize.inputs.pop_back();
    const std::vector<uint8_t> small = WriteProceduralPackage(noSize);
    WriteSeed("ProceduralPackage", "all-generators-fixed-size", {0}, small);
    // Two outputs that each gather their four channels from different sources. The sources are 1,
    // 2, 3, 4 for the first output and 2, 3, 4, 1 for the second, because 1 + (i + c) % 4 starts
    // one further and wraps round.
    std::vector<korvu_substance::LinkedOutput> outputs(2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        outputs[i].linkedUID = i + 1;
        outputs[i].pixelFormat = i == 0 ? 0 : 17;
        outputs[i].levelMapping = i;
        for (uint32_t c = 0; c < 4; ++c)
        {
            outputs[i].sourceUID[c] = 1 + (i + c) % 4;
            outputs[i].sourceChannel[c] = c;
            outputs[i].levelTo[c] = 1.0f;
        }
    }
    // The assembly wraps the package without the size input, and the selector 1 sends it down the
    // other path of the target.
    WriteSeed("ProceduralPackage", "assembly", {1}, korvu_substance::WriteAssembly(small.data(), small.size(), outputs));
}

// Starts from one flat and one filled terrain and derives ten more by spoiling a single thing in
// the filled one. All twelve are then written for the three readers, with the selectors 0
// streamed, 1 byte-swapped and 2 checked.
void WriteTerrainData()
{
    ClearSeeds("TerrainData");
    auto filled = [] {
        StoredTerrainData stored = StoredTerrainData::Flat(2);
        stored.name = "Hills";
        for (size_t i = 0; i < stored.heightmap.heights.size(); i++)
            stored.heightmap.heights[i] = int16_t((i * 977) % 32767);
        stored.heightmap.scale = Vector3f(2, 300, 4);
        stored.splat.splats.resize(2);
        stored.splat.alphamapResolution = 16;
        stored.splat.baseMapResolution = 32;
        stored.detail.patchCount = 2;
        stored.detail.patchSamples = 8;
        // A patch count of 2 means 2 x 2 patches, hence four entries. The two have to be changed
        // together, or the terrain would no longer count as undamaged.
        stored.detail.patches.resize(4);
        stored.detail.patches[1].layerIndices.bytes = {1, 0};
        // One byte for each layer and sample: 2 layers, as listed in layerIndices, times 8 x 8
        // samples make 128.
        stored.detail.patches[1].numberOfObjects.bytes.assign(2 * 8 * 8, 3);
        stored.detail.prototypes.resize(2);
        stored.detail.treePrototypes.resize(2);
        for (int i = 0; i < 4; i++)
        {
            TreeInstance tree;
            tree.position = Vector3f(0.25f * float(i), 0.5f, 0.125f);
            tree.widthScale = 1;
            tree.heightScale = 2;
            // Alternates between 0 and 1, both valid for the two tree prototypes set above.
            tree.index = i % 2;
            stored.detail.treeInstances.push_back(tree);
        }
        return stored;
    };
    struct Seed
    {
        const char* name;
        StoredTerrainData data;
    };
    std::vector<Seed> seeds;
    seeds.push_back({"flat", StoredTerrainData::Flat(1)});
    seeds.push_back({"filled", filled()});
    // Each damage is applied to a freshly filled terrain, so a seed has exactly one disagreement
    // and the faults do not add up. The parameter is a plain function pointer, which means that
    // the lambdas passed here cannot capture anything.
    auto damaged = [&](const char* name, void (*damage)(StoredTerrainData&)) {
        StoredTerrainData data = filled();
        damage(data);
        seeds.push_back({name, data});
    };
    damaged("heights-short", [](StoredTerrainData& s) { s.heightmap.heights.resize(100); });
    damaged("levels-mismatch", [](StoredTerrainData& s) { s.heightmap.levels = 5; });
    damaged("width-1", [](StoredTerrainData& s) { s.heightmap.width = s.heightmap.height = 1; });
    damaged("errors-short", [](StoredTerrainData& s) { s.heightmap.precomputedError.resize(3); });
    damaged("alphamap-0", [](StoredTerrainData& s) { s.splat.alphamapResolution = 0; });
    damaged("basemap-huge", [](StoredTerrainData& s) { s.splat.baseMapResolution = 1 << 20; });
    // Three patches a side would need nine entries, but four are stored. The next seed works
    // likewise, with 9 bytes left of 128.
    damaged("patch-count-mismatch", [](StoredTerrainData& s) { s.detail.patchCount = 3; });
    damaged("object-counts-short", [](StoredTerrainData& s) { s.detail.patches[1].numberOfObjects.bytes.resize(9); });
    // The layer list is otherwise { 1, 0 } with two prototypes, so 200 points far beyond them. The
    // tree index 7 in the next line does the same for the tree prototypes.
    damaged("layer-past-prototypes", [](StoredTerrainData& s) { s.detail.patches[1].layerIndices.bytes[1] = 200; });
    damaged("tree-index-past-prototypes", [](StoredTerrainData& s) { s.detail.treeInstances[2].index = 7; });
    for (Seed& seed : seeds)
    {
        const std::string name = seed.name;
        const std::vector<uint8_t> bytes = WriteFixtureBytes(seed.data);
        WriteSeed("TerrainData", name, {0}, bytes);
        WriteSeed("TerrainData", name + "-checked", {2}, bytes);
        WriteSeed("TerrainData", name + "-swapped", {1}, WriteSwappedBytes(seed.data, "TerrainData"));
    }
}

// The network message target's seeds: the messages and calls the engine's peers send each other,
// written by the engine's own writers, one kind per seed and a game's worth in one.
std::vector<uint8_t> NetworkStreamBytes(const NetKit::BitStream& stream)
{
    // Copies whole bytes, including a last one that is just partly filled; the stream is written
    // bit by bit and need not end on a byte boundary.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// A script call's payload of "Hit" on the scene view 1: view ID, mode, for target calls the relay
// bit and player, then the two integers.
std::vector<uint8_t> NetworkHitCall(uint32_t mode, int32_t relayedPlayer = -1)
{
    NetKit::BitStream stream;
    WriteViewID(stream, NetworkViewID::Scene(1));
    // Three bits hold the mode together with the buffered flag. The test below masks with 3 to
    // look at the mode alone, so a buffered target call would be recognised as well.
    stream.WriteLowBits(mode, 3);
    if ((mode & 3) == 3)
    {
        // The relay bit exists for target calls only, and the player follows only when the bit is
        // set. Player 0 is a valid receiver and sets it; -1, the default, leaves it clear.
        stream.Write(relayedPlayer >= 0);
        if (relayedPlayer >= 0)
            stream.Write(relayedPlayer);
    }
    stream.Write(int32_t(7));
    stream.Write(int32_t(-8));
    return NetworkStreamBytes(stream);
}

// count -1: the IDs' number.
std::vector<uint8_t> NetworkInstantiateCall(const std::vector<uint32_t>& viewIDs, int32_t count = -1)
{
    InstantiatePayload call;
    call.guid = NetworkMessagesFuzz::PrefabGUID();
    call.position = Vector3f(1, 2, 3);
    // Allows the stored count to disagree with the IDs that follow: an empty list with -5 writes a
    // negative count. As -1 stands for the true number, it cannot itself be written as a wrong
    // count.
    call.count = count == -1 ? int32_t(viewIDs.size()) : count;
    for (uint32_t id : viewIDs)
        call.viewIDs.push_back(NetworkViewID::Allocated(id));
    NetKit::BitStream stream;
    WriteInstantiatePayload(stream, call);
    return NetworkStreamBytes(stream);
}

// The payload of a call that consists of just one view ID, as the destroy calls have it.
std::vector<uint8_t> NetworkViewIDCall(const NetworkViewID& id)
{
    NetKit::BitStream stream;
    WriteViewID(stream, id);
    return NetworkStreamBytes(stream);
}

// A state message (127 or 128) of the view: a transform's position, rotation and scale.
std::vector<uint8_t> NetworkStateMessage(uint8_t id, const NetworkViewID& viewID)
{
    NetKit::BitStream stream;
    stream.Write(id);
    WriteViewID(stream, viewID);
    BitstreamPacker packer(stream, false);
    // Plain variables, not temporaries, since Serialize is one call for both directions and the
    // packer's second argument, false, makes it write here. The order position, rotation, scale is
    // the format and must match what the receiving side reads.
    Vector3f position(4, 5, 6), scale(1, 1, 1);
    Quaternionf rotation;
    packer.Serialize(position);
    packer.Serialize(rotation);
    packer.Serialize(scale);
    return NetworkStreamBytes(stream);
}

// Builds the message and call bodies once and then combines them into seeds. A seed is a sequence
// of records that are delivered in order to a server or a client, so a later record can build on
// what an earlier one created.
void WriteNetworkMessages()
{
    using namespace NetworkMessagesFuzz;
    ClearSeeds("NetworkMessages");
    // One delivery: kind is packed by RecordKind from the receiving side (false for the server,
    // true for the client), the way of delivery and its options; body is the message or the call's
    // payload.
    struct Record
    {
        uint8_t kind;
        std::vector<uint8_t> body;
    };
    const auto seed = [](const std::string& name, const std::vector<Record>& records) {
        std::vector<uint8_t> input;
        for (const Record& record : records)
            AppendRecord(input, record.kind, record.body.data(), record.body.size());
        WriteSeed("NetworkMessages", name, {}, input);
    };
    // Runs a writer on a fresh stream and returns its bytes, so each message starts at bit 0 and
    // takes over nothing from the one before.
    const auto bytesOf = [](const auto& write) {
        NetKit::BitStream stream;
        write(stream);
        return NetworkStreamBytes(stream);
    };
    // View 50 is the first of the two IDs that the instantiate call below carries. The state
    // updates and the destroy call name the same view, so they have something to act on once that
    // call has been carried out.
    const NetworkViewID ownView = NetworkViewID::Allocated(50);
    const std::vector<uint8_t> instantiate = NetworkInstantiateCall({50, 51});
    const std::vector<uint8_t> destroy = NetworkViewIDCall(ownView);
    const std::vector<uint8_t> removeRPCs =
        bytesOf([&](NetKit::BitStream& s) { WriteRemoveRPCs(s, 1, NetworkViewID::Unassigned(), 0xFFFFFFFFu); });
    const std::vector<uint8_t> clientInit = bytesOf([](NetKit::BitStream& s) { WriteClientInit(s); });
    const std::vector<uint8_t> playerID = bytesOf([](NetKit::BitStream& s) { WriteSetPlayerID(s, 0, 1, 50, {1, 2}); });
    const std::vector<uint8_t> batch = bytesOf([](NetKit::BitStream& s) { s.Write(uint32_t(3)); });
    const uint8_t call = RecordKind(false, kCall, kHitCall);

    // To the server, from its player 1.
    seed("server-client-init", {{RecordKind(false, kRawPacket), clientInit}});
    seed("server-remove-rpcs", {{RecordKind(false, kRawPacket), removeRPCs}});
    seed("server-state-update-own",
         {{RecordKind(false, kStampedPacket, 0, true, true), NetworkStateMessage(127, ownView)}});
    seed("server-state-update-scene", {{RecordKind(false, kStampedPacket), NetworkStateMessage(127, NetworkViewID::Scene(1))}});
    seed("server-call-server", {{call, NetworkHitCall(kRPCModeServer)}});
    seed("server-call-all-buffered", {{call, NetworkHitCall(kRPCModeAll | kRPCModeBuffered)}});
    seed("server-call-others", {{RecordKind(false, kStampedCall, kHitCall), NetworkHitCall(kRPCModeOthers)}});
    seed("server-call-relayed", {{call, NetworkHitCall(kRPCModeTarget, 2)}});
    seed("server-request-batch", {{RecordKind(false, kCall, 2), {}}});
    // The order matters: the destroy call names view 50, which the instantiate record ahead of it
    // brings into being.
    seed("server-instantiate-destroy", {{RecordKind(false, kStampedCall, 0), instantiate},
                                        {RecordKind(false, kCall, 3), destroy}});
    // Instantiate calls with different flaws: the same IDs sent a second time, one ID listed
    // twice, a single ID where the others have two, and a negative count without any IDs.
    seed("server-instantiate-refused", {{RecordKind(false, kCall, 0), instantiate},
                                        {RecordKind(false, kCall, 0), instantiate},
                                        {RecordKind(false, kCall, 0), NetworkInstantiateCall({52, 52})},
                                        {RecordKind(false, kCall, 0), NetworkInstantiateCall({53})},
                                        {RecordKind(false, kCall, 0), NetworkInstantiateCall({}, -5)}});
    // To the client, from its server.
    seed("client-set-player-id", {{RecordKind(true, kRawPacket), playerID}});
    seed("client-initial-state",
         {{RecordKind(true, kStampedPacket, 0, false, true), NetworkStateMessage(128, NetworkViewID::Scene(1))},
          {RecordKind(true, kStampedPacket, 0, true), NetworkStateMessage(127, NetworkViewID::Scene(1))}});
    seed("client-call-relayed", {{RecordKind(true, kCall, kHitCall), NetworkHitCall(kRPCModeTarget, 2)}});
    seed("client-receive-batch", {{RecordKind(true, kCall, 1), batch}});
    // The client side uses the IDs 1 and 2, so in the game seed below its views do not collide
    // with the server player's 50 and 51.
    seed("client-instantiate-destroy", {{RecordKind(true, kCall, 0), NetworkInstantiateCall({1, 2})},
                                        {RecordKind(true, kCall, 3), NetworkViewIDCall(NetworkViewID::Allocated(1))}});
    // A game: both sides call, instantiate, update state, remove calls and destroy.
    seed("game", {{RecordKind(false, kCall, 0), instantiate},
                  {RecordKind(true, kCall, 0), NetworkInstantiateCall({1, 2})},
                  {call, NetworkHitCall(kRPCModeAll | kRPCModeBuffered)},
                  {RecordKind(false, kStampedPacket, 0, true, true), NetworkStateMessage(127, ownView)},
                  {RecordKind(true, kStampedPacket, 0, true), NetworkStateMessage(127, NetworkViewID::Scene(1))},
                  {RecordKind(false, kRawPacket), removeRPCs},
                  {RecordKind(false, kCall, 3), destroy},
                  {RecordKind(true, kCall, kHitCall), NetworkHitCall(kRPCModeTarget, 0)}});
}
} // namespace

// Small generated movies: video only (even and odd picture sizes), sound only, both, looped
// by the target when the size is odd.
void WriteMovies()
{
    // Gives each frame one colour that changes evenly, so the frames can be told apart: frame 0 is
    // 40, 200, 60 and frame 3 is 115, 140, 105. The formula suits short movies, as the second
    // value would drop below 0 from frame 11 on.
    auto frames = [](OggMovieDescription& d, int count) {
        for (int i = 0; i < count; ++i)
            d.frames.push_back({uint8_t(40 + 25 * i), uint8_t(200 - 20 * i), uint8_t(60 + 15 * i)});
    };
    OggMovieDescription video;
    video.width = 32;
    video.height = 16;
    frames(video, 4);
    WriteSeed("Movie", "video-32x16", {}, MakeOggMovie(video));
    // Starts as a copy with the four frames already in it; just the size and the marking of the
    // top rows differ. Sides of 21 and 13 are not multiples of Theora's 16-pixel blocks, so the
    // picture is smaller than the coded frame.
    OggMovieDescription odd = video;
    odd.width = 21;
    odd.height = 13;
    odd.markTopRows = true;
    WriteSeed("Movie", "video-21x13-odd", {}, MakeOggMovie(odd));
    // Built afresh and not copied from video, so it has no frames; width and height 0 leave the
    // picture stream out.
    OggMovieDescription sound;
    sound.width = 0;
    sound.height = 0;
    sound.audioRate = 11025;
    sound.audioSeconds = 0.3;
    sound.vorbisComments = {"DURATION=0.3"};
    WriteSeed("Movie", "sound-only", {}, MakeOggMovie(sound));
    OggMovieDescription both = video;
    both.audioRate = 8000;
    both.audioChannels = 2;
    both.audioSeconds = 0.4;
    both.theoraComments = {"DURATION=0.4"};
    WriteSeed("Movie", "video-and-stereo-sound", {}, MakeOggMovie(both));
}

// The network kit target's inputs for outside services (its other seeds are kept as they are): a
// master server's host list with a good row, one with a 20-byte address cell and one without its
// GUID (kind 5), and proxied messages with and without a time stamp (kind 6).
void WriteNetworkServiceSeeds()
{
    // Creates the folder without calling ClearSeeds, which would delete the other seeds kept
    // there. The three files below are simply overwritten on each run.
    std::filesystem::create_directories(std::filesystem::path(gRoot) / "NetworkKit");
    // Sets the number, the text and the binary part whatever the type is; type says which of them
    // counts. A binary cell starts as zeros and gets eight characters of address text in front, so
    // the text is ended by a zero whenever the cell is longer than 8 bytes.
    auto cell = [](NetKit::CellType type, double number, const std::string& text, size_t binaryBytes) {
        NetKit::TableCell made;
        made.isEmpty = false;
        made.type = type;
        made.number = number;
        made.text = text;
        made.binary.assign(binaryBytes, 0);
        if (binaryBytes >= 8)
            std::memcpy(made.binary.data(), "10.0.0.1", 8);
        return made;
    };
    // One type for each of the 13 columns. The loops below use the same number for columns and
    // cells, and a row has to have as many cells as the table has columns.
    const NetKit::CellType types[13] = {NetKit::CELL_STRING,  NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC,
                                        NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC, NetKit::CELL_STRING,
                                        NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC,
                                        NetKit::CELL_BINARY,  NetKit::CELL_NUMERIC, NetKit::CELL_STRING,
                                        NetKit::CELL_STRING};
    NetKit::DataTable table;
    for (int i = 0; i < 13; ++i)
        table.columns.push_back(NetKit::TableColumn{"c" + std::to_string(i), types[i]});
    for (size_t addressBytes : {size_t(32), size_t(20), size_t(16)})
    {
        NetKit::TableRow row;
        // The three sizes differ, so they serve as distinct row IDs too.
        row.rowID = uint32_t(addressBytes);
        for (int i = 0; i < 13; ++i)
            row.cells.push_back(cell(types[i], 25000, "Game", types[i] == NetKit::CELL_BINARY ? addressBytes : 0));
        // Replaces the last cell, the GUID, with a default-made one. The cell stays in the row, so
        // the number of cells still agrees with the columns.
        if (addressBytes == 16)
            row.cells[12] = NetKit::TableCell();
        table.rows.push_back(row);
    }
    NetKit::BitStream reply;
    NetKit::SerializeTable(table, &reply);
    WriteSeed("NetworkKit", "host-list", {5}, std::vector<uint8_t>(reply.GetData(), reply.GetData() + reply.GetNumberOfBytesUsed()));
    WriteSeed("NetworkKit", "proxied", {6}, {NetKit::ID_PROXY_MESSAGE, 0x80, 0xFF, 0xFF, 0xFE, 0x61, 0xA8, 131, 0, 0, 0, 1});
    // Has the same first seven bytes as the seed before. After them come the time stamp ID and
    // eight bytes of time, and only then the ID of the message itself.
    WriteSeed("NetworkKit", "proxied-timestamped", {6},
              {NetKit::ID_PROXY_MESSAGE, 0x80, 0xFF, 0xFF, 0xFE, 0x61, 0xA8, NetKit::ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 3, 232, 127, 1});
}

// Sets up what the writers depend on, runs them and prints the number of seeds. A wrong number of
// arguments ends with status 2. Single seeds that could not be made are reported on stderr by
// their writers and do not change the status of 0.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: FuzzCorpusWriter <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];
    // Must come before WriteSerializedFiles, which creates a SerializedFileTestObject through its
    // class ID and uses the pointer straight away.
    EnsureSerializedFileTestClasses();
    // Sets up the message IDs once, and just when nobody has done so yet; a count of 0 shows that.
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    // Materials take the process-wide default shader, made once on first use and kept.
    static Shader* defaultShader = GetDefaultShader();
    (void)defaultShader;

    // This one goes ahead of WriteOlderLayoutFiles because it empties the folder both write to.
    // The other writers have folders of their own and do not depend on each other's order.
    WriteSerializedFiles();
    WriteOlderLayoutFiles();
    WriteAssetBundles();
    WriteWebStreams();
    WriteAnimationClips();
    WriteShaderTexts();
    WriteShaderAssemblyTexts();
    WriteImages();
    WriteAudioClips();
    WriteBlockImages();
    WriteCookedMeshes();
    WriteSafeBinaryRecords();
    WriteTextures();
    WriteOcclusionData();
    WriteTerrainData();
    WriteProceduralPackages();
    WriteMovies();
    WriteNetworkMessages();
    WriteNetworkServiceSeeds();
    std::printf("FuzzCorpusWriter: %d seeds written under %s\n", gWritten, gRoot.c_str());
    return 0;
}
