/*
 * Reads and changes a material's named inputs and drives one generation of its textures. A setter
 * clamps a value and queues it on the service; SetInputValue later stores it and marks the input
 * modified, and GenerateTextures pushes marked inputs and the outputs they alter, in a plain pass
 * and then a hint pass. RequestGeneration and CopyImageInputs do their loading and pixel copying
 * beforehand, because the generation side only looks up objects already in memory.
 * UpdateTextureInput then fills image inputs from those copies. The input list is shared between
 * threads under one lock, and image records are matched to inputs by position, so the order of
 * m_Inputs must stay stable.
 */
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Substance/SubstancePackage.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(ProceduralMaterial)
IMPLEMENT_OBJECT_SERIALIZE(ProceduralMaterial)

namespace
{
const char* const kProceduralMaterialFile = "Runtime/Graphics/ProceduralMaterial";
// Do not wait for a generation while holding this lock: SetInputValue, PushInputs and
// UpdateTextureInput take it during generation, so the waiter would block the work it waits for.
Mutex gSubstanceInputsLock;

// An object by instance ID, never loaded (safe on the generation thread).
template<class T>
T* FindLoadedProceduralObject(InstanceID id)
{
    Object* object = id != 0 ? Object::FindByInstanceIDLocked(id) : nullptr;
    // The class check comes before the cast, so an ID that now belongs to an object of another
    // class gives null instead of a wrongly typed pointer.
    return object != nullptr && object->IsDerivedFrom(T::kClassID) ? static_cast<T*>(object) : nullptr;
}
}

Mutex& GetSubstanceInputsLock()
{
    return gSubstanceInputsLock;
}

// The value kinds are the package format's own.
int GetSubstanceValueComponents(int internalType)
{
    return korvu_substance::PackageKindComponents(uint32_t(internalType));
}

bool IsSubstanceIntegerKind(int internalType)
{
    return korvu_substance::PackageKindIsInteger(uint32_t(internalType));
}

// Works in place on the scalars and leaves value.texture alone, so the texture setter can pass
// through here too.
void ClampSubstanceValue(const SubstanceInput& input, SubstanceValue& value)
{
    // An enumeration accepts only its listed values. With items 10, 20 and 30, a value of 20 is
    // kept, while 25 matches nothing and falls back to the first item, 10. The range and the clamp
    // flag are not consulted.
    if (input.type == 7 && !input.enumValues.empty())
    {
        const int32_t chosen = int32_t(value.scalar[0]);
        for (const SubstanceEnumItem& item : input.enumValues)
        {
            if (item.value == chosen)
                return;
        }
        value.scalar[0] = float(input.enumValues.front().value);
        return;
    }
    const bool integer = IsSubstanceIntegerKind(input.internalType);
    const bool clamp = (input.flags & SubstanceInput::kClamp) != 0;
    for (float& component : value.scalar)
    {
        if (integer)
        {
            // Adding a half before cutting the fraction turns 2.6 into 3 and 2.4 into 2.
            component = std::trunc(component + 0.5f);
            // The bounds are cut to whole numbers as well, so a range of 0.5 to 3.9 allows 0 to 3.
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires.
            if (clamp)
                component = std::clamp(component, std::trunc(input.minimum), std::max(std::trunc(input.minimum), std::trunc(input.maximum)));
        }
        else if (clamp)
        {
            if (component < input.minimum)
                component = input.minimum;
            else if (component > input.maximum)
                component = input.maximum;
        }
    }
}

// Decides in SetInputValue whether a queued value is a change at all, so a wrong "equal" here
// would leave textures stale.
bool SubstanceValuesEqual(int internalType, const SubstanceValue& a, const SubstanceValue& b)
{
    const int components = GetSubstanceValueComponents(internalType);
    // Floats are compared bit for bit over the components in use: 0.0 and -0.0 count as different,
    // while two NaNs with the same bits count as equal.
    if (internalType >= 0 && internalType <= 3)
        return std::memcmp(a.scalar, b.scalar, sizeof(float) * size_t(components)) == 0;
    if (IsSubstanceIntegerKind(internalType))
    {
        for (int i = 0; i < components; ++i)
        {
            // Both sides are compared as the whole numbers PushInputs would send, so 3.0 and 3.4
            // are equal here.
            if (int32_t(a.scalar[i]) != int32_t(b.scalar[i]))
                return false;
        }
        return true;
    }
    if (internalType == 5)
        return a.texture == b.texture;
    // A kind not handled above never compares equal, so setting it always marks the input
    // modified.
    return false;
}

ProceduralMaterial::ProceduralMaterial(MemoryLabel& label, CreationMode mode) : Material(label, mode)
{
}

ProceduralMaterial::~ProceduralMaterial()
{
    // The service is told first, while the handle and the image records still exist.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->NotifyMaterialDestruction(this);
    if (m_EngineHandle != nullptr)
        SubEngineReleaseHandle(m_EngineHandle);
    // The records go last because PushInputs gave the generator pointers into them, so they must
    // outlive the handle.
    for (ImageInputRecord* record : m_ImageInputs)
        delete record;
}

void ProceduralMaterial::LogError(const char* message, int line) const
{
    WriteLogEntryFromString(message, 0, kProceduralMaterialFile, line, kLogModeError, GetInstanceID(), 0);
}

void ProceduralMaterial::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    SubstanceSystem* system = GetSubstanceSystem();
    // A material that already has a handle has been linked before and needs no first generation.
    if (m_EngineHandle != nullptr || system == nullptr)
        return;
    // During a level load the load-time phase generates it.
    if (system->IsLoadTimeGenerationPending())
        return;
    RequestGeneration(true);
}

void ProceduralMaterial::AfterReadOnLoadingThread()
{
    Super::AfterReadOnLoadingThread();
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->AddLoadTimeMaterial(this);
}

void ProceduralMaterial::SetPackage(SubstanceArchive* archive)
{
    m_SubstancePackage = archive;
}

void ProceduralMaterial::AddTexture(ProceduralTexture* texture)
{
    m_Textures.push_back(PPtr<ProceduralTexture>(texture));
}

// --- Inputs ------------------------------------------------------------------------------------------

SubstanceInput* ProceduralMaterial::FindInput(const std::string& name)
{
    // The caller must hold the inputs lock for as long as it uses the result, which points into
    // m_Inputs and dies if the vector is changed. With duplicate names the first one wins.
    for (SubstanceInput& input : m_Inputs)
    {
        if (input.name == name)
            return &input;
    }
    return nullptr;
}

std::vector<SubstanceInput> ProceduralMaterial::GetInputsCopy()
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    return m_Inputs;
}

bool ProceduralMaterial::HasProceduralProperty(const std::string& name)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    return FindInput(name) != nullptr;
}

bool ProceduralMaterial::GetProceduralBoolean(const std::string& name)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    const SubstanceInput* input = FindInput(name);
    return input != nullptr && input->value.scalar[0] > 0.5f;
}

float ProceduralMaterial::GetProceduralFloat(const std::string& name)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    const SubstanceInput* input = FindInput(name);
    return input != nullptr ? input->value.scalar[0] : 0.0f;
}

void ProceduralMaterial::GetProceduralVector(const std::string& name, float out[4])
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    const SubstanceInput* input = FindInput(name);
    // A missing input fills all four components with zero, so out is written in every case.
    for (int i = 0; i < 4; ++i)
        out[i] = input != nullptr ? input->value.scalar[i] : 0.0f;
}

int ProceduralMaterial::GetProceduralEnum(const std::string& name)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    const SubstanceInput* input = FindInput(name);
    if (input == nullptr)
        return -1;
    // The input stores the item's value, but the caller gets its position in the list: with items
    // 10, 20 and 30, a stored 20 returns 1. A missing input, or a value that is not listed,
    // returns -1.
    const int32_t value = int32_t(input->value.scalar[0]);
    for (size_t i = 0; i < input->enumValues.size(); ++i)
    {
        if (input->enumValues[i].value == value)
            return int(i);
    }
    return -1;
}

Texture2D* ProceduralMaterial::GetProceduralTexture(const std::string& name)
{
    InstanceID id = 0;
    {
        Mutex::AutoLock lock(gSubstanceInputsLock);
        const SubstanceInput* input = FindInput(name);
        if (input == nullptr || input->internalType != 5)
            return nullptr;
        id = input->value.texture.GetInstanceID();
    }
    // Loaded outside the lock: loading may run other objects' code.
    return PPtr<Texture2D>(id).Resolve();
}

void ProceduralMaterial::SetProceduralVector(const std::string& name, const float value[4])
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    SubstanceInput* input = FindInput(name);
    SubstanceSystem* system = GetSubstanceSystem();
    if (input == nullptr || system == nullptr)
        return;
    SubstanceValue queued;
    // Four floats are copied whatever the input's kind, so the caller must pass a full array even
    // for a single float.
    std::memcpy(queued.scalar, value, sizeof(queued.scalar));
    ClampSubstanceValue(*input, queued);
    system->QueueInput(this, name, queued);
}

void ProceduralMaterial::SetProceduralEnum(const std::string& name, int index)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    SubstanceInput* input = FindInput(name);
    SubstanceSystem* system = GetSubstanceSystem();
    // The index counts positions in enumValues, the reverse of GetProceduralEnum: with items 10,
    // 20 and 30, index 2 queues the value 30. An index outside the list is ignored without an
    // error.
    if (input == nullptr || system == nullptr || index < 0 || size_t(index) >= input->enumValues.size())
        return;
    SubstanceValue queued;
    queued.scalar[0] = float(input->enumValues[size_t(index)].value);
    ClampSubstanceValue(*input, queued);
    system->QueueInput(this, name, queued);
}

void ProceduralMaterial::SetProceduralTexture(const std::string& name, InstanceID texture)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    SubstanceInput* input = FindInput(name);
    SubstanceSystem* system = GetSubstanceSystem();
    if (input == nullptr || system == nullptr)
        return;
    SubstanceValue queued;
    queued.texture.SetInstanceID(texture);
    ClampSubstanceValue(*input, queued);
    system->QueueInput(this, name, queued);
}

bool ProceduralMaterial::IsProceduralPropertyCached(const std::string& name)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    const SubstanceInput* input = FindInput(name);
    return input != nullptr && (input->flags & SubstanceInput::kCached) != 0;
}

// Recomputes the flag from scratch, so it must run after each change to an input's cached mark.
// The caller holds the inputs lock, since the whole list is read.
void ProceduralMaterial::UpdateKeepCacheFlag()
{
    bool keep = (m_Flags & kAnimatedByTime) != 0;
    for (const SubstanceInput& input : m_Inputs)
        keep = keep || (input.flags & SubstanceInput::kCached) != 0;
    m_Flags = keep ? (m_Flags | kKeepCacheWhenInactive) : (m_Flags & ~uint32_t(kKeepCacheWhenInactive));
}

void ProceduralMaterial::CacheProceduralProperty(const std::string& name, bool cached)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    SubstanceInput* input = FindInput(name);
    if (input == nullptr)
        return;
    input->flags = cached ? (input->flags | SubstanceInput::kCached) : (input->flags & ~uint32_t(SubstanceInput::kCached));
    UpdateKeepCacheFlag();
}

void ProceduralMaterial::ClearCache()
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    bool any = false;
    for (SubstanceInput& input : m_Inputs)
    {
        any = any || (input.flags & SubstanceInput::kCached) != 0;
        input.flags &= ~uint32_t(SubstanceInput::kCached);
    }
    // Nothing needs recomputing if no input was cached. An animated material keeps the flag even
    // after its cache marks are gone.
    if (any)
        UpdateKeepCacheFlag();
}

void ProceduralMaterial::RebuildTextures()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueProcessing(this);
}

void ProceduralMaterial::RebuildTexturesImmediately()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
    {
        system->QueueProcessing(this);
        system->WaitForIdle();
    }
}

bool ProceduralMaterial::IsProcessing()
{
    SubstanceSystem* system = GetSubstanceSystem();
    return system != nullptr && system->IsMaterialBusy(this);
}

bool ProceduralMaterial::IsLoadTimeGenerated() const
{
    // The animated bit overrides the other one: flags of 2 give false, but 6 (animated as well)
    // gives true.
    return (m_Flags & kAnimatedByTime) != 0 || (m_Flags & kNotGeneratedAtLoad) == 0;
}

void ProceduralMaterial::SetLoadTimeGenerated(bool generated)
{
    m_Flags = generated ? (m_Flags & ~uint32_t(kNotGeneratedAtLoad)) : (m_Flags | kNotGeneratedAtLoad);
}

// --- Generation --------------------------------------------------------------------------------------

bool ProceduralMaterial::RequestGeneration(bool wait)
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return false;
    // A material without textures skips the package check and the loading, but is still registered
    // with the service below.
    if (!m_Textures.empty())
    {
        SubstanceArchive* archive = m_SubstancePackage.Resolve();
        if (archive == nullptr || archive->GetPackageSize() == 0)
            return false;
        std::vector<InstanceID> imageTextures;
        {
            // Only the IDs are gathered under the lock. Resolving them may load objects and run
            // their code, so that happens once the lock is released.
            Mutex::AutoLock lock(gSubstanceInputsLock);
            for (const SubstanceInput& input : m_Inputs)
            {
                if (input.internalType == 5)
                    imageTextures.push_back(input.value.texture.GetInstanceID());
            }
        }
        // The result is dropped on purpose: the call brings each image into memory, because
        // CopyImageInputs looks only at loaded textures and a missing one would be filled white.
        for (InstanceID id : imageTextures)
            ResolveInstanceID(id);
        for (const PPtr<ProceduralTexture>& reference : m_Textures)
        {
            if (ProceduralTexture* texture = reference.Resolve())
                texture->ResetForGeneration();
        }
    }
    system->RegisterMaterial(this);
    // Registration has already happened, so a false result here means only that nothing was
    // queued. The not-generated-at-load flag counts only while the simulation runs; outside it the
    // material is generated anyway.
    if ((IsSimulationRunning() && (m_Flags & kNotGeneratedAtLoad) != 0) || m_Textures.empty())
        return false;
    system->QueueProcessing(this);
    if (wait)
        system->WaitForIdle();
    return true;
}

void ProceduralMaterial::SetInputValue(const std::string& name, const SubstanceValue& value)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    SubstanceInput* input = FindInput(name);
    // An equal value leaves the input unmarked, so setting the same value again does not push it.
    if (input == nullptr || SubstanceValuesEqual(input->internalType, input->value, value))
        return;
    // A texture input keeps its scalars and takes over only the texture reference.
    if (input->type != 8)
        std::memcpy(input->value.scalar, value.scalar, sizeof(value.scalar));
    input->value.texture = value.texture;
    input->flags |= SubstanceInput::kModified;
}

void ProceduralMaterial::GenerateTextures()
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    if (m_EngineHandle == nullptr)
    {
        // Only a package already in memory is used here; RequestGeneration resolves it before
        // queueing.
        SubstanceArchive* archive = FindLoadedProceduralObject<SubstanceArchive>(m_SubstancePackage.GetInstanceID());
        if (archive == nullptr || m_Textures.empty())
            return;
        if (!LinkPackage(*archive))
        {
            LogError("Failed to load substance package", 362);
            return;
        }
    }
    system->UpdateMemoryBudget();
    if (m_Textures.empty() || m_EngineHandle == nullptr)
        return;

    std::set<uint32_t> outputs;
    bool changed = false;
    // The order matters. The first pass sends real values and collects the outputs to compute; the
    // second repeats inputs and outputs as hints and clears the marks the first pass relied on.
    // Both output pushes use the same set.
    PushInputs(changed, false, outputs);
    PushOutputs(outputs, false);
    PushInputs(changed, true, outputs);
    PushOutputs(outputs, true);
    // A modified input sets changed only in the hint pass, so this test must come after both
    // passes.
    if (changed && SubEngineStart(m_EngineHandle, 0) != kSubOk)
        LogError("Failed to start substance computation", 387);
}

ProceduralMaterial::ImageInputRecord& ProceduralMaterial::GetImageInputRecord(size_t k)
{
    // Records are allocated one by one so that their addresses stay fixed when the vector grows;
    // the generator is given pointers to them.
    while (m_ImageInputs.size() <= k)
        m_ImageInputs.push_back(new ImageInputRecord());
    return *m_ImageInputs[k];
}

void ProceduralMaterial::PushInputs(bool& changed, bool hintPass, std::set<uint32_t>& outputs)
{
    Mutex::AutoLock lock(gSubstanceInputsLock);
    if (!hintPass)
    {
        for (const PPtr<ProceduralTexture>& reference : m_Textures)
        {
            ProceduralTexture* texture = FindLoadedProceduralObject<ProceduralTexture>(reference.GetInstanceID());
            if (texture == nullptr)
                continue;
            // Textures that no input alters are not reached through alteredTexturesUID, so they
            // are requested here on each generation. So are textures whose width is still 0.
            if ((texture->GetTextureFlags() & ProceduralTexture::kAlteredByInput) == 0 ||
                texture->GetTextureParameters().width == 0)
            {
                outputs.insert(texture->GetPackageOutputUID());
                changed = true;
            }
        }
        size_t imageIndex = 0;
        for (SubstanceInput& input : m_Inputs)
        {
            const bool isImage = input.internalType == 5;
            // The count advances for every image input, pushed or not, so k is the position among
            // image inputs and agrees with UpdateTextureInput. With inputs float, image, int,
            // image, the last one has k = 1 even when the first image is unchanged.
            const size_t k = isImage ? imageIndex++ : 0;
            if ((input.flags & (SubstanceInput::kModified | SubstanceInput::kPushAtNext)) == 0)
                continue;
            int result = kSubOk;
            if (input.internalType >= 0 && input.internalType <= 3)
                result = SubEngineSetInput(m_EngineHandle, 0, input.internalIndex, uint32_t(input.internalType), input.value.scalar);
            else if (IsSubstanceIntegerKind(input.internalType))
            {
                int32_t integers[4];
                for (int i = 0; i < 4; ++i)
                    integers[i] = int32_t(std::clamp(input.value.scalar[i], -2147483520.0f, 2147483520.0f));
                result = SubEngineSetInput(m_EngineHandle, 0, input.internalIndex, uint32_t(input.internalType), integers);
            }
            else if (isImage)
                result = SubEngineSetInput(m_EngineHandle, 0, input.internalIndex, 5, &GetImageInputRecord(k).record);
            else
            {
                LogError("unsupported substance input type", 284);
                continue;
            }
            if (result != kSubOk)
                LogError("Failed to apply substance input", 287);
            // The altered outputs are requested even when the push above reported an error.
            outputs.insert(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end());
        }
        return;
    }
    for (SubstanceInput& input : m_Inputs)
    {
        // A cached input is hinted on each generation even when unchanged, which also makes
        // changed true. The null value tells the generator which input is meant without sending
        // data.
        if ((input.flags & (SubstanceInput::kModified | SubstanceInput::kCached)) != 0)
        {
            if ((input.flags & SubstanceInput::kNeverHint) == 0 &&
                SubEngineSetInput(m_EngineHandle, kSubFlagHint, input.internalIndex, uint32_t(input.internalType), nullptr) != kSubOk)
                LogError("Failed to apply substance input as hint", 238);
            changed = true;
            // Cleared only here, because the first pass still needs the mark to choose what to
            // push. The cached mark stays.
            input.flags &= ~uint32_t(SubstanceInput::kModified);
        }
        if ((input.flags & SubstanceInput::kPushAtNext) != 0)
        {
            changed = true;
            input.flags &= ~uint32_t(SubstanceInput::kPushAtNext);
        }
    }
}

void ProceduralMaterial::PushOutputs(const std::set<uint32_t>& outputs, bool hint)
{
    SubstanceSystem* system = GetSubstanceSystem();
    // The map is rebuilt on each call and so holds only the outputs of the current push, keyed by
    // linked UID.
    system->ClearOutputMap();
    std::vector<uint32_t> linked;
    for (uint32_t packageUID : outputs)
    {
        for (const PPtr<ProceduralTexture>& reference : m_Textures)
        {
            ProceduralTexture* texture = FindLoadedProceduralObject<ProceduralTexture>(reference.GetInstanceID());
            // The set holds package UIDs while the generator is addressed by linked UIDs; the
            // texture knows both and translates. The first texture with a matching UID takes the
            // output.
            if (texture != nullptr && texture->GetPackageOutputUID() == packageUID)
            {
                system->MapOutput(texture->GetLinkedOutputUID(), texture);
                linked.push_back(texture->GetLinkedOutputUID());
                break;
            }
        }
    }
    if (linked.empty())
        return;
    if (SubEnginePushOutputs(m_EngineHandle, kSubFlagByUID | (hint ? uint32_t(kSubFlagHint) : 0u), linked.data(), uint32_t(linked.size()), 0) != kSubOk)
        LogError("Failed to apply substance texture outputs", 327);
}

void ProceduralMaterial::CopyImageInputs(const std::map<std::string, SubstanceValue>& queued, SubstanceImageCopies& copies)
{
    // Copies taken for an earlier call may hold pixels changed since, or textures no longer read.
    SubstanceImageCopies fresh;
    for (const SubstanceInput& input : m_Inputs)
    {
        if (input.internalType != 5)
            continue;
        auto value = queued.find(input.name);
        // A queued value wins over the input's own, since it will have been applied by the time
        // the generator asks for pixels.
        const InstanceID id = (value != queued.end() ? value->second : input.value).texture.GetInstanceID();
        // Copies are keyed by texture, so two inputs sharing one texture cost a single copy.
        if (fresh.find(id) != fresh.end())
            continue;
        // A texture not in memory now is not read: the input is filled white, as for no texture.
        if (const Texture* texture = FindLoadedProceduralObject<Texture>(id))
            fresh.try_emplace(id, *texture);
    }
    copies.swap(fresh);
}

void ProceduralMaterial::UpdateTextureInput(uint32_t index, SubImageRecord* record, const SubstanceImageCopies& copies)
{
    InstanceID textureID = 0;
    size_t k = 0;
    bool found = false;
    {
        Mutex::AutoLock lock(gSubstanceInputsLock);
        for (const SubstanceInput& input : m_Inputs)
        {
            if (input.internalIndex == index)
            {
                found = input.internalType == 5;
                textureID = input.value.texture.GetInstanceID();
                break;
            }
            // Counts only the image inputs ahead of the match, giving the same k that PushInputs
            // used to choose the record.
            if (input.internalType == 5)
                ++k;
        }
    }
    // A k past the end means no record was made for this input by PushInputs, so there is no
    // storage to fill.
    if (!found || record == nullptr || k >= m_ImageInputs.size())
    {
        LogError("Failed to push Substance texture input", 419);
        return;
    }
    TextureFormat format;
    int widening = 0; // bytes per 16-bit pixel when widened
    switch (record->requestedPixelFormat)
    {
    case 0: format = kTexFormatRGBA32; break;
    case 1: format = kTexFormatDXT1; break;
    case 8: format = kTexFormatRGB24; break;
    case 9: format = kTexFormatDXT3; break;
    case 12: format = kTexFormatAlpha8; break;
    // The 16-bit formats are first drawn at 8 bits per channel and widened at the end. Eight bytes
    // per pixel means four channels, and six in the other case means three.
    case 16: format = kTexFormatRGBA32; widening = 8; break;
    case 17: format = kTexFormatDXT5; break;
    case 24: format = kTexFormatRGB24; widening = 6; break;
    default:
        LogError("Failed to push Substance texture input : unsupported format", 450);
        return;
    }
    const int width = record->requestedWidth, height = record->requestedHeight;
    // The generator never asks for more than 4096 pixels a side; anything else is refused.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
    {
        LogError("Failed to push Substance texture input : unexpected error", 456);
        return;
    }
    ImageInputRecord& stored = *m_ImageInputs[k];
    // Storage is kept between calls and rebuilt only when the size or format changes, or when
    // there is no image data yet.
    if (stored.record.requestedWidth != width || stored.record.requestedHeight != height ||
        stored.record.requestedPixelFormat != record->requestedPixelFormat || stored.image.GetImageData() == nullptr)
    {
        stored.record.requestedWidth = width;
        stored.record.requestedHeight = height;
        stored.record.requestedPixelFormat = record->requestedPixelFormat;
        stored.record.requestedMipCount = record->requestedMipCount;
        stored.image.Reformat(width, height, format, true);
        stored.wide.clear();
        // One entry per channel: 256 x 256 at 8 bytes gives 256 * 256 * 4 = 262144 entries,
        // matching the bytes of the RGBA32 image one to one.
        if (widening != 0)
            stored.wide.resize(size_t(width) * height * size_t(widening / 2));
    }
    // The 4096 limit checked above keeps both sides within 16 bits.
    record->width = uint16_t(width);
    record->height = uint16_t(height);
    record->pixelFormat = record->requestedPixelFormat;
    record->mipCount = record->requestedMipCount;
    record->channelOrder = 0;
    // The generator receives a pointer into storage owned by this material, not a copy. The wide
    // buffer is filled further down, so it must not be resized after this point.
    record->pixels = widening != 0 ? static_cast<void*>(stored.wide.data()) : static_cast<void*>(stored.image.GetImageData());
    if (stored.image.GetImageData() == nullptr)
    {
        LogError("Failed to push Substance texture input : unexpected error", 456);
        record->pixels = nullptr;
        return;
    }

    auto copy = copies.find(textureID);
    // No texture, or one that had no copy taken, gives a solid white image, so the generator still
    // gets defined pixels.
    if (textureID != 0 && copy != copies.end())
    {
        if (!copy->second.ExtractImage(stored.image))
            LogError("Failed to push Substance texture input : extract image failed", 505);
        stored.image.FlipImageY();
    }
    else
        stored.image.ClearImage(Color32(255, 255, 255, 255));
    if (widening != 0)
    {
        const uint8_t* bytes = stored.image.GetImageData();
        // Multiplying by 257 repeats the byte in both halves, so the full range is reached: 0
        // stays 0, 128 becomes 32896 and 255 becomes 65535.
        for (size_t i = 0; i < stored.wide.size(); ++i)
            stored.wide[i] = uint16_t(bytes[i] * 257);
    }
}
