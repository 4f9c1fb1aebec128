#pragma once
// The process-wide service that generates the textures of procedural materials. Scripts and
// loading queue generation requests; one generation thread takes them one at a time, applies their
// input changes and runs the generator synchronously on itself; the generator hands every
// finished output back through a callback; the main thread uploads the finished textures at the
// start of every frame (Update). It also budgets the generator's memory per material, steps the
// "$time" input of animated materials, and lets a level load wait for the materials it read.
//
// A request moves pending (main thread only) -> queued -> processing -> done -> integrated; one
// without results ends at processing. Lock order: the materials' inputs lock, queue lock, done lock,
// processing lock, then the load-time lock (always innermost); the budget lock is held alone.
// Requests are recycled through a free list, so queueing a rebuild does not allocate once the
// service is warm, but for the copies of the textures its image inputs read (SubstanceImageCopy).

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Graphics/Substance/SubstanceImageCopy.h"
#include "Runtime/Graphics/Substance/SubstanceTypes.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

class ProceduralMaterial;
class ProceduralTexture;
class SubstanceArchive;

struct SubstanceResult
{
    ProceduralTexture* texture;
    InstanceID textureID; // checked at integration: the texture may have gone meanwhile
    SubOutputRecord output;
};

struct SubstanceRequest
{
    ProceduralMaterial* material = nullptr;
    std::map<std::string, SubstanceValue> inputs; // in name order
    // The textures its image inputs read, copied when it was queued.
    SubstanceImageCopies images;
    std::vector<SubstanceResult> results;
};

class SubstanceSystem
{
public:
    SubstanceSystem();
    ~SubstanceSystem();

    // Create and destroy the current service (class initialisation and clean-up of the archive).
    static void Initialize();
    static void Cleanup();

    SubEngineContext* GetEngineContext() const { return m_Context; }

    // --- Main thread ---------------------------------------------------------------------------
    // A later value for the same name replaces an earlier one; it is applied only when the
    // material is queued before the next Update. Called with the inputs lock held.
    void QueueInput(ProceduralMaterial* material, const std::string& name, const SubstanceValue& value);
    // Queueing copies the textures of the material's image inputs (ProceduralMaterial::CopyImageInputs);
    // queueing a material already queued, or a new value for it, copies them again.
    void QueueProcessing(ProceduralMaterial* material);
    void Update(bool cancel);
    void WaitForIdle();
    bool IsIdle();
    bool IsLoadTimeGenerationPending();
    bool IsMaterialBusy(ProceduralMaterial* material);
    void RegisterMaterial(ProceduralMaterial* material);
    void ClearProcessingQueue();
    void NotifyMaterialDestruction(ProceduralMaterial* material);
    void NotifyTextureDestruction(ProceduralTexture* texture);
    void NotifyPackageDestruction(SubstanceArchive* archive);
    int GetProcessorUsage() const { return m_ProcessorUsage.load(); }
    void SetProcessorUsage(int usage) { m_ProcessorUsage.store(usage); }

    // --- Loading thread ------------------------------------------------------------------------
    void AddLoadTimeMaterial(ProceduralMaterial* material);
    void WaitForLoadTimeGeneration(float* progress);

    // --- Generation thread ---------------------------------------------------------------------
    void ProcessQueue();
    void UpdateMemoryBudget();
    void ApplyMemoryBudget(ProceduralMaterial* material, bool active, bool raise);
    // The output map of the generation in progress: linked output UID -> texture.
    void ClearOutputMap() { m_OutputMap.clear(); }
    void MapOutput(uint32_t linkedUID, ProceduralTexture* texture) { m_OutputMap[linkedUID] = texture; }
    // The material being generated (under the processing lock), or null.
    ProceduralMaterial* GetProcessingMaterial();

    // The hardware record ApplyMemoryBudget builds (exposed for tests).
    static SubHardwareRecord MakeHardwareRecord(int processorUsage, int processorCount, uint32_t budget);
    // The budget in bytes for a cache size and material flags.
    static uint32_t GetMemoryBudget(int cacheSize, uint32_t materialFlags, bool active);

    // Counters for tests and diagnostics.
    size_t GetQueuedCount();
    size_t GetLoadTimeCount();

private:
    static void* ThreadEntry(void* self);
    static void OnOutputCompleted(SubEngineHandle* handle, uint32_t outputIndex, void* self);
    static void OnInputImageRequest(SubEngineHandle* handle, uint32_t inputIndex, SubImageRecord* image, void* self);
    static void OnCacheRequest(SubEngineHandle* handle, void* self);
    static void OnProgress(SubEngineHandle* handle, uint32_t done, uint32_t total, void* self);

    SubstanceRequest* AcquireRequest(ProceduralMaterial* material);
    // Gives the request's pixels back to the generator and returns it to the free list.
    void ReleaseRequest(SubstanceRequest* request);
    void RemoveLoadTimeMaterial(ProceduralMaterial* material);
    // Every queued request of the material goes (queue lock held).
    void RemoveQueued(ProceduralMaterial* material);
    void IntegrateRequest(SubstanceRequest* request);

    SubEngineContext* m_Context = nullptr;
    std::vector<SubstanceRequest*> m_Pending;
    std::vector<SubstanceRequest*> m_Queued;
    std::vector<SubstanceRequest*> m_Done;
    std::vector<SubstanceRequest*> m_Free; // guarded by the free lock
    Thread m_Thread;
    Mutex m_QueueLock;
    Mutex m_DoneLock;
    Mutex m_ProcessingLock;
    Mutex m_FreeLock;
    SubstanceRequest* m_Processing = nullptr;
    int m_IntegrationsPerUpdate = 40;
    ProceduralMaterial* m_BudgetMaterial = nullptr;
    Mutex m_BudgetLock;
    std::vector<ProceduralMaterial*> m_Registered;
    std::vector<ProceduralMaterial*> m_Animated;
    std::vector<ProceduralMaterial*> m_LoadTime;
    Mutex m_LoadTimeLock;
    std::atomic<bool> m_LoadTimeWait{false};
    std::atomic<int> m_ProcessorUsage{3};
    std::map<uint32_t, ProceduralTexture*> m_OutputMap;
    float m_LastTimeStep = -1.0f;
};

// The current service, or null.
SubstanceSystem* GetSubstanceSystem();
