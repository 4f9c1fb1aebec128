#pragma once
// A material whose textures are generated at run time from a procedural package and a set of
// named inputs. It owns the inputs with their values, ranges and enumeration items, the list of
// its generated textures, and, once linked, a generator handle. Scripts read inputs directly and
// change them through the generation service: a change is queued and takes effect when the
// service's thread regenerates the material (SetInputValue).

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Substance/SubstanceImageCopy.h"
#include "Runtime/Graphics/Substance/SubstanceTypes.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Threads/Mutex.h"

class ProceduralTexture;
class SubstanceArchive;

struct SubstanceEnumItem
{
    int32_t value = 0;
    std::string text;

    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(value, "value", "int");
        transfer.Transfer(text, "text");
    }
};

struct SubstanceInput
{
    enum : uint32_t
    {
        kNeverHint = 1,   // never announced to the generator as a hint
        kModified = 2,    // changed since the last generation
        kCached = 4,      // kept cheap to change
        kPushAtNext = 8,  // pushed at the next generation
        kClamp = 16,      // values are clamped to the range
    };

    std::string name;
    int32_t type = 1; // 7 enumeration, 8 texture
    SubstanceValue value;
    int32_t internalType = 0; // 0-3 floats, 4 int, 8-10 ints, 5 image
    uint32_t internalIndex = 0;
    float minimum = -3.402823466e38f;
    float maximum = 3.402823466e38f;
    float step = 0;
    uint32_t flags = kPushAtNext;
    std::set<uint32_t> alteredTexturesUID;
    std::vector<SubstanceEnumItem> enumValues;

    static const char* GetTypeString() { return "SubstanceInput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Components of an input kind: 0 and 4: 1; 1 and 8: 2; 2 and 9: 3; 3 and 10: 4; others none.
int GetSubstanceValueComponents(int internalType);
bool IsSubstanceIntegerKind(int internalType);
// The value an input accepts (enumeration items, integer rounding, the range when clamped).
void ClampSubstanceValue(const SubstanceInput& input, SubstanceValue& value);
bool SubstanceValuesEqual(int internalType, const SubstanceValue& a, const SubstanceValue& b);

// The lock of every material's inputs (script operations on the main thread, SetInputValue on the
// generation thread). Taken before the service's queue lock, never after.
Mutex& GetSubstanceInputsLock();

class ProceduralMaterial : public Material
{
    REGISTER_DERIVED_CLASS(ProceduralMaterial, Material)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum : uint32_t
    {
        kKeepCacheWhenInactive = 1,
        kNotGeneratedAtLoad = 2,
        kAnimatedByTime = 4,
    };

    ProceduralMaterial(MemoryLabel& label, CreationMode mode);
    ~ProceduralMaterial() override;

    void AfterLoad(int loadMode) override;
    void AfterReadOnLoadingThread() override;

    // --- Script operations (main thread; name lookups under the inputs lock) ----------------------
    bool HasProceduralProperty(const std::string& name);
    bool GetProceduralBoolean(const std::string& name);
    float GetProceduralFloat(const std::string& name);
    void GetProceduralVector(const std::string& name, float out[4]);
    int GetProceduralEnum(const std::string& name);
    // The texture of an image input (loaded when needed), else null.
    Texture2D* GetProceduralTexture(const std::string& name);
    // Clamps the value and queues it on the service; the material's own value changes when the
    // generation thread applies it.
    void SetProceduralVector(const std::string& name, const float value[4]);
    void SetProceduralEnum(const std::string& name, int index);
    void SetProceduralTexture(const std::string& name, InstanceID texture);
    bool IsProceduralPropertyCached(const std::string& name);
    void CacheProceduralProperty(const std::string& name, bool cached);
    void ClearCache();
    int GetCacheSize() const { return m_CacheSize; }
    void SetCacheSize(int size) { m_CacheSize = size; }
    void RebuildTextures();
    void RebuildTexturesImmediately();
    bool IsProcessing();
    bool IsLoadTimeGenerated() const;
    void SetLoadTimeGenerated(bool generated);
    // A copy of the inputs, under the inputs lock (descriptions for scripts).
    std::vector<SubstanceInput> GetInputsCopy();

    // --- Operations of the service -------------------------------------------------------------
    // Asks for a generation at load; true when queued.
    bool RequestGeneration(bool wait);
    // One generation of this material (generation thread).
    void GenerateTextures();
    // Applies a queued value (generation thread).
    void SetInputValue(const std::string& name, const SubstanceValue& value);
    // Copies the pixels of every image input's texture that a queued generation will read (the
    // queued value's, else the input's own) into copies, replacing what they held (main thread,
    // inputs lock held).
    void CopyImageInputs(const std::map<std::string, SubstanceValue>& queued, SubstanceImageCopies& copies);
    // Fills image input `index` for the generator from the copies of the request being generated
    // (generation thread, from its callback).
    void UpdateTextureInput(uint32_t index, SubImageRecord* record, const SubstanceImageCopies& copies);

    // Links the package; true when the material now has a generator handle (generation thread).
    bool LinkPackage(SubstanceArchive& archive);
    // One linked output per texture, with its channel arrangement.
    bool DefineTextureOutputs(SubLinkerHandle* linker);

    SubEngineHandle* GetEngineHandle() const { return m_EngineHandle.load(); }
    PPtr<SubstanceArchive> GetPackagePPtr() const { return m_SubstancePackage; }
    uint32_t GetSubstanceFlags() const { return m_Flags; }
    void SetSubstanceFlags(uint32_t flags) { m_Flags = flags; }
    int& CacheSizeRef() { return m_CacheSize; }
    const std::vector<PPtr<ProceduralTexture>>& GetTextures() const { return m_Textures; }
    std::vector<SubstanceInput>& GetInputs() { return m_Inputs; }
    int GetMaximumSize() const { return m_MaximumSize; }

    // Tests and tools build materials in memory.
    void SetPackage(SubstanceArchive* archive);
    void AddTexture(ProceduralTexture* texture);
    void AddInput(const SubstanceInput& input) { m_Inputs.push_back(input); }

private:
    struct ImageInputRecord
    {
        Image image;
        SubImageRecord record = {};
        std::vector<uint16_t> wide; // 16-bit widening of the image
    };

    SubstanceInput* FindInput(const std::string& name);
    // Bit 0 of m_Flags follows the cached inputs and the animated bit.
    void UpdateKeepCacheFlag();
    void PushInputs(bool& changed, bool hintPass, std::set<uint32_t>& outputs);
    void PushOutputs(const std::set<uint32_t>& outputs, bool hint);
    ImageInputRecord& GetImageInputRecord(size_t k);
    void LogError(const char* message, int line) const;

    int32_t m_CacheSize = 0;
    PPtr<SubstanceArchive> m_SubstancePackage;
    std::vector<uint32_t> m_LinkedWords; // the linked assembly, owned; words keep it 4-byte aligned
    // Made on the generation thread, read on the main thread.
    std::atomic<SubEngineHandle*> m_EngineHandle{nullptr};
    int32_t m_MaximumSize = 9;
    std::vector<PPtr<ProceduralTexture>> m_Textures;
    std::vector<SubstanceInput> m_Inputs;
    std::vector<ImageInputRecord*> m_ImageInputs;
    uint32_t m_Flags = 0;
};

template<class TransferFunction>
void SubstanceInput::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name");
    transfer.TransferWithTypeString(type, "type", "int");
    transfer.Transfer(value, "value");
    transfer.TransferWithTypeString(internalType, "internalType", "int");
    transfer.TransferWithTypeString(internalIndex, "internalIndex", "unsigned int");
    transfer.Transfer(minimum, "minimum");
    transfer.Transfer(maximum, "maximum");
    transfer.Transfer(step, "step");
    transfer.TransferWithTypeString(flags, "flags", "unsigned int");
    transfer.Transfer(alteredTexturesUID, "alteredTexturesUID");
    transfer.Transfer(enumValues, "enumValues");
    // The cached mark is not kept across loads, and every input is pushed at the first generation.
    if (transfer.IsReading())
        flags = (flags & ~uint32_t(kCached)) | kPushAtNext;
}

template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SubstancePackage, "m_SubstancePackage");
    transfer.TransferWithTypeString(m_MaximumSize, "m_MaximumSize", "int");
    transfer.Transfer(m_Textures, "m_Textures");
    transfer.Transfer(m_Inputs, "m_Inputs");
    transfer.TransferWithTypeString(m_Flags, "m_Flags", "unsigned int");
    transfer.TransferWithTypeString(m_CacheSize, "m_CacheSize", "int");
    if (transfer.IsReading() && (m_Flags & kAnimatedByTime) != 0)
        m_Flags |= kKeepCacheWhenInactive;
}
