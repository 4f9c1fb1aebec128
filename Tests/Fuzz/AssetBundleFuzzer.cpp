// Fuzz target of asset bundle loading from memory: the input is the decompressed data of a web
// stream (directory and files), compressed into a stream as a download would deliver it. The
// stream is decompressed, its bundle loaded (name checks, files opened from the stream's memory
// blocks, external references, the bundle object), every asset of the container loaded with its
// preload objects, and the bundle unloaded with its objects. Bad input must be refused with a
// message: never a read outside the data, nor a file left open. The stream is coded with
// literals only and decoded on this thread (no encoder tables, thread start nor polling per input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PlatformDependent/CommonWebPlugin/KorvuWebStream.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/WebStreamWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PersistentManager* manager = [] {
        EnsureSerializedFileTestClasses();
        if (GetMessageHandler().GetMessageCount() == 0)
            GetMessageHandler().InitializeMessageIDs();
        // Materials read take the process-wide default shader, made once on first use.
        static Shader* defaultShader = GetDefaultShader();
        (void)defaultShader;
        return new StandalonePersistentManager(2);
    }();
    (void)manager;

    WebStreamFixture fixture;
    fixture.data = std::vector<uint8_t>(data, data + size);
    fixture.body.literalsOnly = true; // cheap to encode; the web stream target covers real bodies
    const std::vector<uint8_t> bytes = BuildWebStream(fixture);

    WebStream* stream = new WebStream(nullptr, 0, true);
    stream->Retain();
    stream->AddData(bytes.data(), bytes.size(), true);
    stream->WaitForDecompressionAndUpdate();

    if (AssetBundle* bundle = LoadAssetBundle(stream, "fuzz"))
    {
        LoadAllAssetsFromAssetBundle(*bundle, AssetTypeOfClass(ClassID::Object));
        GetAssetBundleMainAsset(*bundle);
        UnloadAssetBundle(*bundle, true);
    }
    for (const WebStreamDirectoryEntry& entry : stream->GetDirectory())
    {
        if (GetPersistentManager().HasOpenFile(entry.name) && !IsGameFilePathName(entry.name))
            abort(); // a failed or unloaded bundle left a file open
    }
    stream->Release();
    return 0;
}
