/*
 * Generates procedural textures on a worker thread and uploads them from Update. Input values
 * gather in a pending request, which joins the queue when a rebuild is asked for; ProcessQueue
 * holds it in m_Processing while the generator's callbacks add results, then passes it to m_Done
 * for upload and reuse. Materials that a level load waits for stay in m_LoadTime until their
 * request ends. Where the locks nest, the order is queue, done, processing, load time, with the
 * free-list lock innermost.
 */
#include "Runtime/Graphics/Substance/SubstanceSystem.h"

#include <algorithm>
#include <thread>

#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kSubstanceSystemFile = "Runtime/Graphics/SubstanceSystem";
// About 1/24 of a second, the shortest interval between rebuilds of the animated materials.
constexpr float kSubstanceTimeStep = 0.041667f;
constexpr uint32_t kSubstanceMB = 1u << 20;

// Set by Initialize and null again after Cleanup, so users test it before each use.
SubstanceSystem* gSubstanceSystem = nullptr;

void SubstanceSystemError(const char* message, int line, InstanceID instanceID)
{
    WriteLogEntryFromString(message, 0, kSubstanceSystemFile, line, kLogModeError, instanceID, 0);
}

// Removes every entry equal to the value and keeps the order of the rest; a value that is absent
// changes nothing.
template<class T>
void SubstanceEraseValue(std::vector<T*>& list, T* value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// The engine's side of the frame and the level load.
class SubstanceProceduralService : public ProceduralTextureService
{
public:
    void UpdateProceduralTextures(bool quitting) override
    {
        if (gSubstanceSystem != nullptr)
            gSubstanceSystem->Update(quitting);
    }
    bool ProceduralTexturesHaveWork() override
    {
        return gSubstanceSystem != nullptr && gSubstanceSystem->IsLoadTimeGenerationPending();
    }
    void WaitForProceduralTextures(float* progress) override
    {
        if (gSubstanceSystem != nullptr)
            gSubstanceSystem->WaitForLoadTimeGeneration(progress);
    }
};
SubstanceProceduralService gSubstanceProceduralService;
}

SubstanceSystem* GetSubstanceSystem()
{
    return gSubstanceSystem;
}

void SubstanceSystem::Initialize()
{
    if (gSubstanceSystem != nullptr)
        return;
    // A failed allocation leaves null here. The service is registered all the same, and its
    // methods then do nothing.
    gSubstanceSystem = new (std::nothrow) SubstanceSystem();
    EngineServices services = {};
    services.procedural = &gSubstanceProceduralService;
    SetEngineServices(services);
}

void SubstanceSystem::Cleanup()
{
    EngineServices services = {};
    services.procedural = &gSubstanceProceduralService;
    // The engine must stop calling the service before the system behind it is deleted.
    RemoveEngineServices(services);
    // The destructor waits for the worker, which may still call GetSubstanceSystem while linking,
    // so the pointer is cleared only afterwards.
    delete gSubstanceSystem;
    gSubstanceSystem = nullptr;
}

SubstanceSystem::SubstanceSystem()
{
    SubEngineCreateContext(&m_Context);
    // The callbacks get this pointer back as their self argument.
    SubEngineSetUserData(m_Context, this);
    SubEngineSetCallback(m_Context, kSubCallbackOutputCompleted, reinterpret_cast<void*>(&OnOutputCompleted));
    SubEngineSetCallback(m_Context, kSubCallbackInputImage, reinterpret_cast<void*>(&OnInputImageRequest));
    SubEngineSetCallback(m_Context, kSubCallbackProgress, reinterpret_cast<void*>(&OnProgress));
    SubEngineSetCallback(m_Context, kSubCallbackCacheRequest, reinterpret_cast<void*>(&OnCacheRequest));
    // The noise generator uses the engine's own gradient noise.
    SubEngineSetNoiseFunction(m_Context, &PerlinNoise2D);
    m_Pending.reserve(128);
    m_Queued.reserve(128);
    m_Done.reserve(128);
    m_Free.reserve(128);
    // Started last, because the worker may take a request at once and needs the context and its
    // callbacks in place.
    m_Thread.Run(&ThreadEntry, this);
}

// Once the worker has ended, the lists need no lock. ReleaseRequest moves each request to m_Free,
// so that list is deleted after the others, and the context goes last because giving back pixels
// needs it.
SubstanceSystem::~SubstanceSystem()
{
    m_Thread.WaitForExit(true);
    for (std::vector<SubstanceRequest*>* list : {&m_Pending, &m_Queued, &m_Done})
    {
        for (SubstanceRequest* request : *list)
            ReleaseRequest(request);
        list->clear();
    }
    for (SubstanceRequest* request : m_Free)
        delete request;
    m_Free.clear();
    SubEngineReleaseContext(m_Context);
}

// Polls the queue and handles at most one request per turn, so a quit signal is noticed between
// generations, not during one.
void* SubstanceSystem::ThreadEntry(void* self)
{
    SubstanceSystem& system = *static_cast<SubstanceSystem*>(self);
    while (!system.m_Thread.IsQuitSignaled())
    {
        Thread::Sleep(0.001);
        system.ProcessQueue();
    }
    return nullptr;
}

// Prefers a recycled request. ReleaseRequest has emptied it, so the caller starts without inputs,
// images or results either way.
SubstanceRequest* SubstanceSystem::AcquireRequest(ProceduralMaterial* material)
{
    SubstanceRequest* request = nullptr;
    {
        Mutex::AutoLock lock(m_FreeLock);
        if (!m_Free.empty())
        {
            request = m_Free.back();
            m_Free.pop_back();
        }
    }
    if (request == nullptr)
        request = new SubstanceRequest();
    request->material = material;
    return request;
}

// Gives back the pixels that were not uploaded, then empties the request for reuse. A null pixel
// pointer marks a result whose pixels have already gone back.
void SubstanceSystem::ReleaseRequest(SubstanceRequest* request)
{
    for (SubstanceResult& result : request->results)
    {
        if (result.output.pixels != nullptr)
            SubEngineReleaseOutput(m_Context, result.output.pixels);
    }
    request->results.clear();
    request->inputs.clear();
    request->images.clear();
    request->material = nullptr;
    // Taken only once the request is empty, since another thread may pick it up as soon as it is
    // in the list.
    Mutex::AutoLock lock(m_FreeLock);
    m_Free.push_back(request);
}

// A value joins the material's queued request if there is one, else its pending request, else a
// new pending one. Setting a name twice keeps the later value.
void SubstanceSystem::QueueInput(ProceduralMaterial* material, const std::string& name, const SubstanceValue& value)
{
    Mutex::AutoLock lock(m_QueueLock);
    for (SubstanceRequest* request : m_Queued)
    {
        if (request->material == material)
        {
            request->inputs[name] = value;
            // The new value may name another texture, so the copies are made again before the
            // worker can take the request.
            material->CopyImageInputs(request->inputs, request->images);
            return;
        }
    }
    for (SubstanceRequest* request : m_Pending)
    {
        if (request->material == material)
        {
            request->inputs[name] = value;
            return;
        }
    }
    SubstanceRequest* request = AcquireRequest(material);
    request->inputs[name] = value;
    m_Pending.push_back(request);
}

// Turns the material's pending values into a queued request. A material has at most one request in
// the queue, however often a rebuild is asked for.
void SubstanceSystem::QueueProcessing(ProceduralMaterial* material)
{
    // The image inputs are read to copy their textures; the inputs lock comes before the queue lock.
    Mutex::AutoLock inputsLock(GetSubstanceInputsLock());
    Mutex::AutoLock lock(m_QueueLock);
    for (SubstanceRequest* request : m_Queued)
    {
        // Still one request, but the textures may have changed since it was queued: the last
        // rebuild asked for decides which pixels are read.
        if (request->material == material)
        {
            material->CopyImageInputs(request->inputs, request->images);
            return;
        }
    }
    SubstanceRequest* request = nullptr;
    for (size_t i = 0; i < m_Pending.size() && request == nullptr; ++i)
    {
        if (m_Pending[i]->material == material)
        {
            request = m_Pending[i];
            m_Pending.erase(m_Pending.begin() + ptrdiff_t(i));
        }
    }
    // A rebuild without new values still needs a request, just with no inputs in it.
    if (request == nullptr)
        request = AcquireRequest(material);
    material->CopyImageInputs(request->inputs, request->images);
    m_Queued.push_back(request);
}

// Does nothing for a material that is not listed, so callers need not know whether a level load
// waits for it.
void SubstanceSystem::RemoveLoadTimeMaterial(ProceduralMaterial* material)
{
    Mutex::AutoLock lock(m_LoadTimeLock);
    auto found = std::find(m_LoadTime.begin(), m_LoadTime.end(), material);
    if (found != m_LoadTime.end())
        m_LoadTime.erase(found);
}

void SubstanceSystem::IntegrateRequest(SubstanceRequest* request)
{
    for (SubstanceResult& result : request->results)
    {
        // A texture destroyed since its generation is skipped; its pixels go back below.
        Object* texture = Object::FindByInstanceID(result.textureID);
        // The stored pointer is compared with the object found by ID before it is used, as it may
        // point at a destroyed texture.
        if (texture != nullptr && texture == static_cast<Object*>(result.texture))
        {
            result.texture->UploadSubstanceTexture(result.output, false);
            // The upload has given the pixels back, so ReleaseRequest must not do so a second
            // time.
            result.output.pixels = nullptr;
        }
    }
    // Comes after the uploads, so a waiting level load does not count the material as finished
    // while its textures are still old.
    RemoveLoadTimeMaterial(request->material);
    ReleaseRequest(request);
}

// One turn of the service: starts load-time and animated generations, then uploads finished ones.
// With cancel it starts nothing and drops the queue, but still uploads finished results up to the
// usual limit.
void SubstanceSystem::Update(bool cancel)
{
    // Values set without a rebuild in the same frame are dropped.
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (SubstanceRequest* request : m_Pending)
            ReleaseRequest(request);
        m_Pending.clear();
    }

    if (m_LoadTimeWait.load())
    {
        std::vector<ProceduralMaterial*> loadTime;
        {
            Mutex::AutoLock lock(m_LoadTimeLock);
            // The loop below works on a copy, because RemoveLoadTimeMaterial takes the same lock
            // and changes the list.
            loadTime = m_LoadTime;
            if (cancel)
                m_LoadTime.clear();
        }
        if (!cancel)
        {
            for (size_t i = loadTime.size(); i-- > 0;)
            {
                // A refused request will bring no result to end the wait, so the material leaves
                // the list here.
                if (!loadTime[i]->RequestGeneration(false))
                    RemoveLoadTimeMaterial(loadTime[i]);
            }
        }
        // Requests go out once per wait; the flag stays down until the next
        // WaitForLoadTimeGeneration.
        m_LoadTimeWait.store(false);
    }

    if (!cancel)
    {
        const float now = float(GetGameTime());
        // Game time can fall back. With a last step at 100 and the time now 2, animation would
        // otherwise stand still for 98 seconds.
        if (m_LastTimeStep > now)
            m_LastTimeStep = now;
        // After a step at 1.0 the next comes once the time reaches about 1.0417. The last step is
        // then set to the current time, so a long frame causes one rebuild, not several.
        if (m_LastTimeStep + kSubstanceTimeStep <= now)
        {
            const float time[4] = {now, 0, 0, 0};
            for (ProceduralMaterial* material : m_Animated)
            {
                material->SetProceduralVector("$time", time);
                QueueProcessing(material);
            }
            m_LastTimeStep = now;
        }
    }

    // Limits the uploads done in one call; the rest wait for later calls, oldest first.
    for (int i = 0; i < m_IntegrationsPerUpdate; ++i)
    {
        SubstanceRequest* request = nullptr;
        {
            Mutex::AutoLock lock(m_DoneLock);
            if (m_Done.empty())
                break;
            request = m_Done.front();
            m_Done.erase(m_Done.begin());
        }
        // Runs outside the done lock, so the worker can post its next result during the upload.
        IntegrateRequest(request);
    }

    if (cancel)
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (SubstanceRequest* request : m_Queued)
        {
            RemoveLoadTimeMaterial(request->material);
            ReleaseRequest(request);
        }
        m_Queued.clear();
    }
}

// Has to call Update itself, because finished requests leave m_Done there. It returns once no
// request and no load-time material is left.
void SubstanceSystem::WaitForIdle()
{
    while (true)
    {
        Update(false);
        if (IsIdle())
            return;
        Thread::Sleep(0.001);
    }
}

// The locks are held together because a request moves between these places; checked one by one, a
// request on the move could be missed in each of them.
bool SubstanceSystem::IsIdle()
{
    Mutex::AutoLock queueLock(m_QueueLock);
    Mutex::AutoLock doneLock(m_DoneLock);
    Mutex::AutoLock processingLock(m_ProcessingLock);
    if (!m_Pending.empty() || !m_Queued.empty() || !m_Done.empty() || m_Processing != nullptr)
        return false;
    Mutex::AutoLock loadTimeLock(m_LoadTimeLock);
    return m_LoadTime.empty();
}

// The flag counts too: it is up from the start of a wait until Update has asked for the
// generations.
bool SubstanceSystem::IsLoadTimeGenerationPending()
{
    if (m_LoadTimeWait.load())
        return true;
    Mutex::AutoLock lock(m_LoadTimeLock);
    return !m_LoadTime.empty();
}

// Values that are only pending do not make a material busy, since no rebuild has been asked for.
bool SubstanceSystem::IsMaterialBusy(ProceduralMaterial* material)
{
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (SubstanceRequest* request : m_Queued)
        {
            if (request->material == material)
                return true;
        }
    }
    {
        Mutex::AutoLock lock(m_DoneLock);
        for (SubstanceRequest* request : m_Done)
        {
            if (request->material == material)
                return true;
        }
    }
    Mutex::AutoLock lock(m_ProcessingLock);
    return m_Processing != nullptr && m_Processing->material == material;
}

// Registering twice has no effect. The animation flag is read here, at the first registration, and
// decides whether Update drives the material by time.
void SubstanceSystem::RegisterMaterial(ProceduralMaterial* material)
{
    if (std::find(m_Registered.begin(), m_Registered.end(), material) != m_Registered.end())
        return;
    m_Registered.push_back(material);
    if ((material->GetSubstanceFlags() & ProceduralMaterial::kAnimatedByTime) != 0)
        m_Animated.push_back(material);
}

// Drops requests that have not started. The one being generated, finished results and pending
// values stay.
void SubstanceSystem::ClearProcessingQueue()
{
    Mutex::AutoLock lock(m_QueueLock);
    for (SubstanceRequest* request : m_Queued)
    {
        // A level load waiting for this material would otherwise never see it finish.
        RemoveLoadTimeMaterial(request->material);
        ReleaseRequest(request);
    }
    m_Queued.clear();
}

// The caller must hold m_QueueLock. Both loops run backwards, so erasing an entry does not shift
// those still to be checked.
void SubstanceSystem::RemoveQueued(ProceduralMaterial* material)
{
    for (size_t i = m_Queued.size(); i-- > 0;)
    {
        if (m_Queued[i]->material == material)
        {
            ReleaseRequest(m_Queued[i]);
            m_Queued.erase(m_Queued.begin() + ptrdiff_t(i));
        }
    }
    for (size_t i = m_Pending.size(); i-- > 0;)
    {
        if (m_Pending[i]->material == material)
        {
            ReleaseRequest(m_Pending[i]);
            m_Pending.erase(m_Pending.begin() + ptrdiff_t(i));
        }
    }
}

ProceduralMaterial* SubstanceSystem::GetProcessingMaterial()
{
    Mutex::AutoLock lock(m_ProcessingLock);
    return m_Processing != nullptr ? m_Processing->material : nullptr;
}

// The order matters: queued requests go first so that the worker cannot start them, then a running
// generation is waited for, and then m_Done is searched, since that generation may have left its
// request there.
void SubstanceSystem::NotifyMaterialDestruction(ProceduralMaterial* material)
{
    RemoveLoadTimeMaterial(material);
    {
        Mutex::AutoLock lock(m_QueueLock);
        RemoveQueued(material);
    }
    while (GetProcessingMaterial() == material)
    {
        // Keeps finished work flowing while the worker completes this material.
        Update(false);
        Thread::Sleep(0.001);
    }
    {
        Mutex::AutoLock lock(m_DoneLock);
        for (size_t i = m_Done.size(); i-- > 0;)
        {
            if (m_Done[i]->material == material)
            {
                ReleaseRequest(m_Done[i]);
                m_Done.erase(m_Done.begin() + ptrdiff_t(i));
            }
        }
    }
    auto registered = std::find(m_Registered.begin(), m_Registered.end(), material);
    if (registered != m_Registered.end())
    {
        m_Registered.erase(registered);
        // RegisterMaterial adds to m_Animated only what it has also registered, so an unregistered
        // material needs no search there.
        SubstanceEraseValue(m_Animated, material);
    }
    // UpdateMemoryBudget would otherwise lower the budget of a destroyed material on its next
    // call.
    Mutex::AutoLock lock(m_BudgetLock);
    if (m_BudgetMaterial == material)
        m_BudgetMaterial = nullptr;
}

// Requests hold plain pointers to textures, so the whole material is withdrawn, not just this
// texture. If the material no longer exists, nothing is done.
void SubstanceSystem::NotifyTextureDestruction(ProceduralTexture* texture)
{
    if (Object* material = Object::FindByInstanceID(texture->GetSubstanceMaterialID()))
    {
        if (material->IsDerivedFrom(ClassID::ProceduralMaterial))
            NotifyMaterialDestruction(static_cast<ProceduralMaterial*>(material));
    }
}

// Gathers the package's materials from the places that may hold one, then withdraws them after the
// locks are released, because NotifyMaterialDestruction takes those locks itself.
void SubstanceSystem::NotifyPackageDestruction(SubstanceArchive* archive)
{
    const InstanceID archiveID = archive->GetInstanceID();
    std::vector<ProceduralMaterial*> materials;
    // Accepts null, which GetProcessingMaterial returns when idle, and lists a material once even
    // if several places hold it.
    auto collect = [&](ProceduralMaterial* material) {
        if (material != nullptr && material->GetPackagePPtr().GetInstanceID() == archiveID &&
            std::find(materials.begin(), materials.end(), material) == materials.end())
            materials.push_back(material);
    };
    {
        Mutex::AutoLock lock(m_LoadTimeLock);
        for (ProceduralMaterial* material : m_LoadTime)
            collect(material);
    }
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (SubstanceRequest* request : m_Queued)
            collect(request->material);
        for (SubstanceRequest* request : m_Pending)
            collect(request->material);
    }
    collect(GetProcessingMaterial());
    {
        Mutex::AutoLock lock(m_DoneLock);
        for (SubstanceRequest* request : m_Done)
            collect(request->material);
    }
    for (ProceduralMaterial* material : m_Registered)
        collect(material);
    for (ProceduralMaterial* material : materials)
        NotifyMaterialDestruction(material);
}

void SubstanceSystem::AddLoadTimeMaterial(ProceduralMaterial* material)
{
    Mutex::AutoLock lock(m_LoadTimeLock);
    m_LoadTime.push_back(material);
}

// Blocks until the load-time list is empty. It does not call Update, which sends out the requests
// and uploads the results, so it must run on another thread than Update.
void SubstanceSystem::WaitForLoadTimeGeneration(float* progress)
{
    m_LoadTimeWait.store(true);
    // Leaves at least a fifth of the bar for this wait. Starting from 0.9 it counts from 0.8, and
    // one of four materials finished gives 0.8 + 1 * 0.2 / 4 = 0.85.
    const float start = progress != nullptr ? std::min(*progress, 0.8f) : 0.0f;
    const size_t total = GetLoadTimeCount();
    while (true)
    {
        const size_t remaining = GetLoadTimeCount();
        if (remaining == 0)
            break;
        if (progress != nullptr && total != 0)
        {
            // Materials added during the wait can raise the remaining count above the first total;
            // the unsigned subtraction would then wrap round, so 0 is used.
            const size_t finished = remaining < total ? total - remaining : 0;
            *progress = start + float(finished) * (1.0f - start) / float(total);
        }
        Thread::Sleep(0.1);
    }
    if (progress != nullptr)
        *progress = 1.0f;
}

size_t SubstanceSystem::GetLoadTimeCount()
{
    Mutex::AutoLock lock(m_LoadTimeLock);
    return m_LoadTime.size();
}

size_t SubstanceSystem::GetQueuedCount()
{
    Mutex::AutoLock lock(m_QueueLock);
    return m_Queued.size();
}

// Runs one request on the worker: applies its values, generates, then either posts the results to
// m_Done or, without results, recycles the request at once.
void SubstanceSystem::ProcessQueue()
{
    SubstanceRequest* request = nullptr;
    {
        Mutex::AutoLock queueLock(m_QueueLock);
        // Both locks cover the move from the queue to m_Processing, so a reader holding them finds
        // the request in one place or the other.
        Mutex::AutoLock processingLock(m_ProcessingLock);
        if (m_Queued.empty())
            return;
        request = m_Queued.front();
        m_Queued.erase(m_Queued.begin());
        m_Processing = request;
    }
    ProceduralMaterial* material = request->material;
    // Values reach the material here, on the worker, so a change made during a generation waits
    // for the next request.
    for (const auto& [name, value] : request->inputs)
        material->SetInputValue(name, value);
    // Entries left from the previous material could otherwise match this generation's outputs.
    ClearOutputMap();
    material->GenerateTextures();

    if (!request->results.empty())
    {
        // Posting the request and clearing m_Processing happen under both locks, so IsIdle cannot
        // see the request as gone from both.
        Mutex::AutoLock doneLock(m_DoneLock);
        Mutex::AutoLock processingLock(m_ProcessingLock);
        m_Done.push_back(request);
        m_Processing = nullptr;
        return;
    }
    // A generation without results (failed link or start) still ends the material's load-time
    // wait, or the level load would never finish.
    RemoveLoadTimeMaterial(material);
    {
        Mutex::AutoLock processingLock(m_ProcessingLock);
        m_Processing = nullptr;
    }
    // Follows the clearing of m_Processing, since a released request may be reused at once and
    // must no longer count as the one being generated.
    ReleaseRequest(request);
}

// Finds the texture for a finished output by its linked UID and adds the image to the current
// request. Outputs that no mapped texture claims are skipped.
void SubstanceSystem::OnOutputCompleted(SubEngineHandle* handle, uint32_t outputIndex, void* self)
{
    SubstanceSystem& system = *static_cast<SubstanceSystem*>(self);
    SubOutputDescription description;
    if (SubEngineDescribeOutput(handle, outputIndex, &description) != kSubOk)
        return;
    auto found = system.m_OutputMap.find(description.linkedUID);
    SubstanceRequest* request = system.m_Processing;
    if (found == system.m_OutputMap.end() || request == nullptr)
        return;
    ProceduralTexture* texture = found->second;
    SubOutputRecord output = {};
    if (SubEngineGetResults(request->material->GetEngineHandle(), kSubFlagByUID, texture->GetLinkedOutputUID(), 1,
                            &output) != kSubOk)
    {
        SubstanceSystemError("Failed to retrieve substance texture data", 405, request->material->GetInstanceID());
        return;
    }
    // The ID is stored beside the pointer so that IntegrateRequest can tell whether the texture
    // still exists.
    request->results.push_back(SubstanceResult{texture, texture->GetInstanceID(), output});
}

// Image inputs are filled from the copies carried by the request, so the generation does not touch
// the live textures.
void SubstanceSystem::OnInputImageRequest(SubEngineHandle*, uint32_t inputIndex, SubImageRecord* image, void* self)
{
    SubstanceSystem& system = *static_cast<SubstanceSystem*>(self);
    if (system.m_Processing != nullptr)
        system.m_Processing->material->UpdateTextureInput(inputIndex, image, system.m_Processing->images);
}

void SubstanceSystem::OnCacheRequest(SubEngineHandle*, void* self)
{
    SubstanceSystem& system = *static_cast<SubstanceSystem*>(self);
    // Each cache request moves the material up one cache size. From size 1 the active budget goes
    // from 256 MB to 512 MB, then to the 0 of size 3, where raising stops.
    if (system.m_Processing != nullptr && system.m_Processing->material->GetCacheSize() != 3)
        system.ApplyMemoryBudget(system.m_Processing->material, true, true);
}

void SubstanceSystem::OnProgress(SubEngineHandle*, uint32_t, uint32_t, void*)
{
}

// Moves the active budget to the material being generated. The previous holder is cut to its
// inactive budget first; if the same material runs again, it just gets the active budget anew.
void SubstanceSystem::UpdateMemoryBudget()
{
    Mutex::AutoLock lock(m_BudgetLock);
    ProceduralMaterial* processing = m_Processing != nullptr ? m_Processing->material : nullptr;
    if (m_BudgetMaterial != nullptr && m_BudgetMaterial != processing)
        ApplyMemoryBudget(m_BudgetMaterial, false, false);
    m_BudgetMaterial = processing;
    if (processing != nullptr)
        ApplyMemoryBudget(processing, true, false);
}

uint32_t SubstanceSystem::GetMemoryBudget(int cacheSize, uint32_t materialFlags, bool active)
{
    // An inactive material without the keep flag gets a budget of 1 byte, not 0, which is the
    // value used for cache size 3.
    if (!active && (materialFlags & ProceduralMaterial::kKeepCacheWhenInactive) == 0)
        return 1;
    switch (cacheSize)
    {
    case 1:
        return active ? 256 * kSubstanceMB : 128 * kSubstanceMB;
    case 2:
        return active ? 512 * kSubstanceMB : 256 * kSubstanceMB;
    case 3:
        return 0;
    default:
        return active ? 256 * kSubstanceMB : 64 * kSubstanceMB;
    }
}

// Usage 1 marks one processor as used, usage 2 marks half of them, and other values mark the full
// 32.
SubHardwareRecord SubstanceSystem::MakeHardwareRecord(int processorUsage, int processorCount, uint32_t budget)
{
    SubHardwareRecord record = {};
    int used = 32;
    if (processorUsage == 1)
        used = 1;
    else if (processorUsage == 2)
        used = std::max(1, std::max(1, processorCount) / 2);
    for (int i = 0; i < 32; ++i)
        record.processors[i] = i < used ? 9 : 1;
    record.memoryBudget = budget;
    return record;
}

// Sets the budget on the generator handle and, outside a callback, starts the generator so that it
// takes effect. A failure is logged and does not stop the generation.
void SubstanceSystem::ApplyMemoryBudget(ProceduralMaterial* material, bool active, bool raise)
{
    SubEngineHandle* handle = material->GetEngineHandle();
    // A material that has not been linked has no handle and so no budget to set.
    if (handle == nullptr)
        return;
    // Raised before the record is built, so the budget below already follows the new size.
    if (raise)
        ++material->CacheSizeRef();
    const SubHardwareRecord record =
        MakeHardwareRecord(m_ProcessorUsage.load(), int(std::thread::hardware_concurrency()),
                           GetMemoryBudget(material->GetCacheSize(), material->GetSubstanceFlags(), active));
    if (SubEngineSetMemoryBudget(handle, 0, &record, 0, 0) != kSubOk)
        SubstanceSystemError("Failed to set substance memory budget", 659, material->GetInstanceID());
    // Inside a generator callback the generator is running: the budget applies from its next start.
    if (!raise && SubEngineStart(handle, 0) != kSubOk)
        SubstanceSystemError("Failed to update substance memory budget", 664, material->GetInstanceID());
}
