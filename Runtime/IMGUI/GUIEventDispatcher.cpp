/*
 * Queues input events and runs each one through the scripts' GUI code, and does the same for a
 * repaint built from the last event. Behaviours without GUI layout are called at once; the others
 * get a layout call, in which they may set their depth, and then the real event in depth order.
 * Input goes from the lowest depth up and stops at the first user, while repaint goes from the
 * highest depth down so the lowest ends on top. The service at the end of the anonymous namespace
 * connects the engine to the dispatcher, and its calls do nothing while no dispatcher exists.
 */
#include "Runtime/IMGUI/GUIEventDispatcher.h"

#include <algorithm>
#include <memory>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
std::unique_ptr<GUIEventDispatcher> gDispatcher;
// Kept outside the dispatcher, so the callbacks can be installed before it is created and outlast
// its destruction.
GUIScriptCalls gScriptCalls;

constexpr uint16_t kTabCharacter = 9;
constexpr uint16_t kBackTabCharacter = 25;

// The behaviour behind an instance ID: a loaded object, else one loaded now.
Behaviour* ResolveBehaviour(int instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = Object::LoadByInstanceID(instanceID);
    return object != nullptr && object->IsDerivedFrom(ClassID::Behaviour) ? static_cast<Behaviour*>(object) : nullptr;
}

// Without a callback the result is false, which the passes treat as an event nobody used.
bool CallDoGUI(Behaviour& behaviour, const InputEvent& event, bool begin, bool end, bool windows)
{
    return gScriptCalls.doGUI != nullptr && gScriptCalls.doGUI(behaviour, event, begin, end, windows, 0);
}

class GUIEngineService : public GUIService
{
public:
    // The leading :: is needed here and in the destroy method: the member hides the free function
    // of the same name, so an unqualified call would recurse into itself.
    void CreateGUIEventDispatcher() override
    {
        ::CreateGUIEventDispatcher();
        CreateGUIClipState();
    }
    void DestroyGUIEventDispatcher() override
    {
        ::DestroyGUIEventDispatcher();
        DestroyGUIClipState();
        TextMeshGenerator2::Flush();
    }
    void DoGUIEvents() override
    {
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
            dispatcher->DoGUIEvents();
    }
    void Repaint() override
    {
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
            dispatcher->Repaint();
    }
    void FlushTextMeshes() override { TextMeshGenerator2::Flush(); }
    void GarbageCollectTextMeshes(int) override { TextMeshGenerator2::GarbageCollect(); }
    void QueueEvent(const InputEvent& event) override
    {
        if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
            dispatcher->QueueEvent(event);
    }
};

GUIEngineService gService;
} // namespace

void GUIEventDispatcher::SetScriptCalls(const GUIScriptCalls& calls)
{
    gScriptCalls = calls;
}

const GUIScriptCalls& GUIEventDispatcher::GetScriptCalls()
{
    return gScriptCalls;
}

// A mouse move is remembered in m_LastEvent but not queued, so scripts see the new position at the
// next repaint and not through an event of its own.
void GUIEventDispatcher::QueueEvent(const InputEvent& event)
{
    if (event.type == InputEvent::kIgnore)
        return;
    m_LastEvent = event;
    if (event.type == InputEvent::kMouseMove)
        return;
    // A press, release or key restarts the cursor flash time from the current real time; other
    // events leave it as it was.
    if (event.type == InputEvent::kMouseDown || event.type == InputEvent::kMouseUp ||
        event.type == InputEvent::kKeyDown)
    {
        if (TimeManager* time = GetTimeManagerPtr())
            m_CursorFlashTime = float(time->GetRealtimeSinceStartup());
    }
    m_Queue.push_back(event);
}

void GUIEventDispatcher::DoGUIEvents()
{
    while (!m_Queue.empty())
    {
        // The event is dispatched from a copy: the queue may grow (and move its elements) while the
        // scripts run.
        InputEvent event = m_Queue.front();
        DispatchEvent(event, true);
        // The event stays at the front while scripts run, and a nested DoGUIEvents may have
        // drained the queue by now. Calling pop_front on an empty deque is undefined, hence this
        // second test.
        if (m_Queue.empty())
            break;
        m_Queue.pop_front();
    }
}

void GUIEventDispatcher::Repaint()
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(false);
    // Only the type changes, so the repaint carries the position and modifiers of the most recent
    // event.
    InputEvent event = m_LastEvent;
    event.type = InputEvent::kRepaint;
    DispatchEvent(event, false);
}

bool GUIEventDispatcher::BeginGUIForEvent(const InputEvent& event, int mode, int second)
{
    // Cleared before the windows run, so a true value afterwards was set for this event and isn't
    // left over from the one before.
    m_WindowsAteLastEvent = false;
    return gScriptCalls.beginWindows != nullptr && gScriptCalls.beginWindows(event, mode, second);
}

bool GUIEventDispatcher::CurrentScriptHasKeyboardFocus() const
{
    // The test against 0 stops "no current behaviour" from matching "no focused behaviour".
    return m_CurrentInstanceID != 0 && m_CurrentInstanceID == m_KeyboardScriptInstanceID;
}

void GUIEventDispatcher::DispatchEvent(InputEvent& event, bool input)
{
    if (m_Behaviours.IsEmpty())
    {
        // With nobody to call, a used flag left by an earlier mouse event would otherwise stick.
        m_MouseUsed = false;
        return;
    }
    const int type = event.type;
    int tabDirection = 0;
    if (type == InputEvent::kKeyDown && (event.character == kTabCharacter || event.character == kBackTabCharacter))
    {
        // Shift alone decides the direction, whichever of the two characters arrived: -1 with it,
        // 1 without.
        tabDirection = (event.modifiers & InputEvent::kShift) != 0 ? -1 : 1;
        if (gScriptCalls.beginTabControlSearch != nullptr)
            gScriptCalls.beginTabControlSearch();
    }

    // Immediate pass. Each node goes back to the list just before its behaviour runs, so a
    // behaviour removed meanwhile is skipped and one added meanwhile waits for the next event.
    m_LayoutIDs.clear();
    m_LayoutIDs.reserve(m_Behaviours.Count());
    IntrusiveList<Behaviour> pending;
    pending.AppendAll(m_Behaviours);
    while (!pending.IsEmpty())
    {
        auto& node = static_cast<BehaviourListNode&>(*pending.First());
        m_Behaviours.PushBack(node);
        Behaviour* behaviour = node.GetOwner();
        if (behaviour == nullptr)
        {
            // ID 0 resolves to null, so the layout pass skips this entry.
            m_LayoutIDs.push_back(0);
            continue;
        }
        if (gScriptCalls.usesGUILayout != nullptr && gScriptCalls.usesGUILayout(*behaviour))
        {
            m_LayoutIDs.push_back(behaviour->GetInstanceID());
            continue;
        }
        m_Depth = 1;
        m_HasKeyboardControl = false;
        CallDoGUI(*behaviour, event, false, false, false);
    }
    if (m_LayoutIDs.empty())
        return;

    // Layout pass, resolving behaviours by instance ID: one destroyed by an earlier call is skipped.
    event.type = InputEvent::kLayout;
    BeginGUIForEvent(event, 0, 0);
    m_DepthList.clear();
    m_DepthList.reserve(m_LayoutIDs.size());
    size_t k = 1;
    for (int id : m_LayoutIDs)
    {
        Behaviour* behaviour = ResolveBehaviour(id);
        if (behaviour == nullptr)
            continue;
        // Depth falls back to 1 before each call, so a behaviour that sets none doesn't inherit
        // its predecessor's. The value is read back right after the call.
        m_Depth = 1;
        m_HasKeyboardControl = false;
        CallDoGUI(*behaviour, event, true, true, k == m_LayoutIDs.size());
        m_DepthList.push_back(GUIDepthEntry{m_Depth, id});
        k++;
    }
    // A stable insertion by depth: the list is short and mostly in order, and unlike std::stable_sort
    // this takes no temporary buffer from the heap every event.
    for (auto it = m_DepthList.begin(); it != m_DepthList.end(); ++it)
    {
        // Searching for the upper bound puts an entry after those of equal depth, which keeps
        // their call order. With depths 1, 3, 2 the last step finds the 3 and rotates the 2 in
        // front of it, giving 1, 2, 3.
        auto place = std::upper_bound(m_DepthList.begin(), it, *it, [](const GUIDepthEntry& a, const GUIDepthEntry& b) {
            return a.depth < b.depth;
        });
        std::rotate(place, it, it + 1);
    }

    // Keyboard focus stays with a behaviour that is still in the list, else goes to the front-most.
    const int focus = m_KeyboardScriptInstanceID;
    const bool focusListed =
        ResolveBehaviour(focus) != nullptr &&
        std::any_of(m_DepthList.begin(), m_DepthList.end(),
                    [focus](const GUIDepthEntry& entry) { return entry.instanceID == focus; });
    if (!focusListed)
        m_KeyboardScriptInstanceID = m_DepthList.empty() ? 0 : m_DepthList.front().instanceID;

    // The layout pass overwrote the type in the caller's event, so it is restored before the
    // scripts see the real one.
    event.type = type;
    bool used = false;
    if (input)
    {
        bool windowsBegun = false;
        k = 1;
        for (const GUIDepthEntry& entry : m_DepthList)
        {
            bool windows = false;
            // The windows get the event just before the first behaviour with a depth above 0, or
            // before the last one if there is none. With depths -1, 0, 2 that is the third entry,
            // and if the windows use the event, that behaviour never sees it.
            if (!windowsBegun && (k == m_DepthList.size() || entry.depth > 0))
            {
                if (BeginGUIForEvent(event, 0, 0))
                {
                    used = true;
                    break;
                }
                windowsBegun = true;
                windows = true;
            }
            m_CurrentInstanceID = entry.instanceID;
            k++;
            // Resolved again: an earlier call may have destroyed this behaviour.
            Behaviour* behaviour = ResolveBehaviour(entry.instanceID);
            if (behaviour != nullptr && CallDoGUI(*behaviour, event, true, true, windows))
            {
                used = true;
                break;
            }
        }
        // A press that nobody used clears keyboard control by setting it to 0.
        if (type == InputEvent::kMouseDown && !used && gScriptCalls.setKeyboardControl != nullptr)
            gScriptCalls.setKeyboardControl(0);
        // The flag accumulates over presses and releases; the next repaint starts it again from
        // false.
        if (type == InputEvent::kMouseDown || type == InputEvent::kMouseUp)
            m_MouseUsed = m_MouseUsed || used;
    }
    else
    {
        m_MouseUsed = false;
        // SetMouseUsed has an effect only while this is true, so it must be set before the windows
        // and behaviours are called.
        m_Repainting = true;
        BeginGUIForEvent(event, 0, 0);
        bool windowsBegun = false;
        k = 1;
        // The decrement sits in the condition because the index is unsigned: three entries are
        // visited as 2, 1, 0, and an empty list is never entered.
        for (size_t i = m_DepthList.size(); i-- > 0;)
        {
            bool windows = false;
            // The first test also guards the second: k equals the size exactly when i is 0, where
            // i - 1 would wrap around. With depths -1, 0, 2 the windows go with the entry of depth
            // 2, the first one visited.
            if (!windowsBegun && (k == m_DepthList.size() || m_DepthList[i - 1].depth <= 0))
            {
                windows = true;
                windowsBegun = true;
            }
            m_CurrentInstanceID = m_DepthList[i].instanceID;
            if (Behaviour* behaviour = ResolveBehaviour(m_DepthList[i].instanceID))
                CallDoGUI(*behaviour, event, true, true, windows);
            k++;
        }
        m_Repainting = false;
    }
    // The tab search ends by moving in the chosen direction only if no script used the key itself.
    if (tabDirection != 0 && !used && gScriptCalls.endTabControlSearch != nullptr)
        gScriptCalls.endTabControlSearch(tabDirection);
}

void CreateGUIEventDispatcher()
{
    gDispatcher = std::make_unique<GUIEventDispatcher>();
}

void DestroyGUIEventDispatcher()
{
    gDispatcher.reset();
}

GUIEventDispatcher* GetGUIEventDispatcher()
{
    return gDispatcher.get();
}

void InstallGUIService()
{
    EngineServices services = {};
    // The services keep a plain pointer, which stays valid because gService has static storage.
    services.gui = &gService;
    SetEngineServices(services);
}
