// Sending a message to the components of game objects: 10,000 game objects with 8 components
// each, of which one (or none) handles the message. The message bit of every entry's stored class
// is tested before anything is resolved, so an uninterested component should cost one bit test.
// The "per_component" counter gives the time per component entry walked.

#include <benchmark/benchmark.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
constexpr int kGameObjectCount = 10000;
constexpr int kComponentsPerGameObject = 8;
constexpr int kInterestedIndex = 3;

int gDeliveries = 0;

template<int ClassID, const char* Name>
class BenchComponent : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = ClassID;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return Name; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<BenchComponent>(label, mode); }
    int GetClassID() const override { return kClassID; }
    BenchComponent(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
};

constexpr char kInterestedName[] = "BenchInterested";
constexpr char kUninterestedName[] = "BenchUninterested";
typedef BenchComponent<175, kInterestedName> Interested;
typedef BenchComponent<176, kUninterestedName> Uninterested;

void HandleLayersChanged(Object*, int, const MessagePayload&)
{
    gDeliveries++;
}

struct Scene
{
    std::vector<GameObject*> oneInterested;
    std::vector<GameObject*> noneInterested;
};

GameObject* MakeGameObject(int interestedIndex)
{
    GameObject* gameObject = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
    gameObject->Reset();
    gameObject->Activate();
    for (int i = 0; i < kComponentsPerGameObject; i++)
    {
        int classID = i == interestedIndex ? Interested::kClassID : Uninterested::kClassID;
        gameObject->AddComponentInternal(static_cast<Component*>(Object::CreateByClassID(classID)));
    }
    return gameObject;
}

// The engine's start-up order, with the two benchmark classes.
const Scene& GetScene()
{
    static const Scene scene = [] {
        RegisterAllClasses();
        RegisterClassCallbacks(Interested::kClassID, &RegisterClassOfType<Interested>, nullptr, nullptr);
        RegisterClassCallbacks(Uninterested::kClassID, &RegisterClassOfType<Uninterested>, nullptr, nullptr);
        Object::InitializeClassRegistry();
        GetMessageHandler().InitializeMessageIDs();
        GetMessageHandler().RegisterMessageCallback(Interested::kClassID, kOnLayersChanged, &HandleLayersChanged, 0);
        GetMessageHandler().BuildTables();

        Scene made;
        for (int i = 0; i < kGameObjectCount; i++)
        {
            made.oneInterested.push_back(MakeGameObject(kInterestedIndex));
            made.noneInterested.push_back(MakeGameObject(-1));
        }
        return made;
    }();
    return scene;
}

void SendToAll(benchmark::State& state, const std::vector<GameObject*>& gameObjects)
{
    for (auto _ : state)
    {
        for (GameObject* gameObject : gameObjects)
            gameObject->SendMessageToComponents(kOnLayersChanged, MessagePayload());
        benchmark::ClobberMemory();
    }
    state.counters["per_component"] = benchmark::Counter(double(kGameObjectCount * kComponentsPerGameObject),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

// One interested component of 8: 7 bit tests that fail, one resolve and one handler call.
void BM_SendMessageToComponents_OneOfEightInterested(benchmark::State& state)
{
    const Scene& scene = GetScene();
    gDeliveries = 0;
    SendToAll(state, scene.oneInterested);
    if (gDeliveries != int(state.iterations()) * kGameObjectCount)
        state.SkipWithError("wrong number of deliveries");
}
BENCHMARK(BM_SendMessageToComponents_OneOfEightInterested)->Unit(benchmark::kMicrosecond);

// No interested component: the cost per uninterested component (plus the per-game-object loop).
void BM_SendMessageToComponents_NoneInterested(benchmark::State& state)
{
    const Scene& scene = GetScene();
    gDeliveries = 0;
    SendToAll(state, scene.noneInterested);
    if (gDeliveries != 0)
        state.SkipWithError("an uninterested component received the message");
}
BENCHMARK(BM_SendMessageToComponents_NoneInterested)->Unit(benchmark::kMicrosecond);
}
