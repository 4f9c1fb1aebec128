// Fuzz target of the serialized file reader: the input (after its first byte) is a whole file,
// opened from web-stream memory blocks, and every object its table lists is read. Bit 0 of the
// first byte opens the file with kSkipEngineVersionAndHide, so files without type trees pass the
// version test and reach the object reads. Besides the engine's classes, the test classes of the
// fixtures (a field of every kind) are registered. The reader must refuse bad input with a
// message, never read outside the input, nor allocate for counts the input cannot hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Fixtures/SerializedFileWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        EnsureSerializedFileTestClasses();
        // Materials read take the process-wide default shader, made once on first use.
        static Shader* defaultShader = GetDefaultShader();
        (void)defaultShader;
        return true;
    }();
    (void)registered;
    if (size == 0)
        return 0;

    const uint32_t options = (data[0] & 1) ? kSkipEngineVersionAndHide : 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::vector<std::vector<uint8_t>> storage;
    std::vector<uint8_t*> blocks = LayIntoMemoryBlocks(bytes, 0, storage);

    SerializedFile file;
    if (!file.InitializeMemoryRead("fuzz", blocks, int64_t(bytes.size()), 0, options))
        return 0;
    std::vector<LocalIdentifierInFile> pathIDs;
    file.GetAllPathIDs(pathIDs);
    for (LocalIdentifierInFile pathID : pathIDs)
    {
        Object* object = nullptr;
        const TypeTree* storedTree = nullptr;
        bool layoutDiffered = false;
        file.ReadObject(pathID, 0, kCreateObjectDefault, false, &storedTree, &layoutDiffered, object);
        Object::DeleteObject(object);
    }
    return 0;
}
