// Writes the fuzz targets' seed corpora (Tests/Fuzz/corpus/<Target>/) with the test-only writers,
// so that fuzzing starts from valid inputs that reach deep instead of from nothing. Each seed is
// laid out as its target reads its input (selector bytes first, where the target has them).
// Regenerate with: scripts/fuzz --seeds   (or FuzzCorpusWriter <corpus folder>)
// Seeds named "finding-*" are regression inputs of mended findings; this program leaves them.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/TextAsset.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/WebStreamWriter.h"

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

    WriteSerializedFiles();
    WriteAssetBundles();
    WriteWebStreams();
    std::printf("FuzzCorpusWriter: %d seeds written under %s\n", gWritten, gRoot.c_str());
    return 0;
}
