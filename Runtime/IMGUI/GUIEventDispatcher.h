#pragma once
// The immediate-mode GUI's event dispatcher: the queue of input events from the window, the list
// of behaviours with an "OnGUI" method, and the passes that call them for each event (an
// immediate pass for behaviours without GUI layout, a layout pass, then the input or repaint pass
// in depth order with the in-game windows between the behaviours of depth 0 or less and those
// above 0). It keeps the keyboard-focus and mouse-used bookkeeping the managed GUI reads.
//
// The calls into scripts go through GUIScriptCalls, installed by the scripting bridge, so that
// this library depends on no managed runtime. Main thread only.

#include <cstdint>
#include <deque>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/IMGUI/InputEvent.h"

// What the dispatcher needs of the scripting side; a null member is skipped.
struct GUIScriptCalls
{
    // MonoBehaviour::DoGUI: the behaviour's "OnGUI" for the event; true when it used the event.
    bool (*doGUI)(Behaviour& behaviour, const InputEvent& event, bool beginLayout, bool endLayout, bool windows,
                  int mode) = nullptr;
    bool (*usesGUILayout)(Behaviour& behaviour) = nullptr;
    // Makes a managed event for the in-game windows and calls "BeginGUI" and "BeginWindows" of the
    // managed GUI; true when the managed event was used.
    bool (*beginWindows)(const InputEvent& event, int mode, int second) = nullptr;
    void (*beginTabControlSearch)() = nullptr;
    void (*endTabControlSearch)(int direction) = nullptr;
    void (*setKeyboardControl)(int id) = nullptr;
};

// A layout behaviour of the event being dispatched, kept by instance ID: a script may destroy any
// behaviour while the passes run.
struct GUIDepthEntry
{
    int depth;
    int instanceID;
};

class GUIEventDispatcher
{
public:
    GUIEventDispatcher() = default;
    GUIEventDispatcher(const GUIEventDispatcher&) = delete;
    GUIEventDispatcher& operator=(const GUIEventDispatcher&) = delete;

    static void SetScriptCalls(const GUIScriptCalls& calls);
    static const GUIScriptCalls& GetScriptCalls();

    // Moves the node to the back of the behaviour list.
    void AddBehaviour(BehaviourListNode& node) { m_Behaviours.PushBack(node); }
    void QueueEvent(const InputEvent& event);
    void DoGUIEvents();
    void Repaint();
    void DispatchEvent(InputEvent& event, bool input);
    bool BeginGUIForEvent(const InputEvent& event, int mode, int second);

    int GetDepth() const { return m_Depth; }
    void SetDepth(int depth) { m_Depth = depth; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    // Takes effect only during a repaint pass.
    void SetMouseUsed(bool used)
    {
        if (m_Repainting)
            m_MouseUsed = used;
    }
    void SetDidGUIWindowsEatLastEvent(bool ate) { m_WindowsAteLastEvent = ate; }
    bool GetDidGUIWindowsEatLastEvent() const { return m_WindowsAteLastEvent; }
    void SetHasKeyboardControl(bool has) { m_HasKeyboardControl = has; }
    bool GetHasKeyboardControl() const { return m_HasKeyboardControl; }
    void SetKeyboardDirection(int direction) { m_KeyboardDirection = direction; }
    int GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetKeyboardScriptInstanceID(int id) { m_KeyboardScriptInstanceID = id; }
    int GetKeyboardScriptInstanceID() const { return m_KeyboardScriptInstanceID; }
    bool CurrentScriptHasKeyboardFocus() const;
    float GetCursorFlashOffset() const { return m_CursorFlashTime; }
    const InputEvent& GetLastEvent() const { return m_LastEvent; }
    size_t GetQueuedEventCount() const { return m_Queue.size(); }
    const std::vector<GUIDepthEntry>& GetDepthList() const { return m_DepthList; }
    int GetCurrentBehaviourInstanceID() const { return m_CurrentInstanceID; }

private:
    IntrusiveList<Behaviour> m_Behaviours;
    std::deque<InputEvent> m_Queue;
    int m_Depth = 1;
    bool m_MouseUsed = false;
    bool m_WindowsAteLastEvent = false;
    bool m_Repainting = false;
    // Rebuilt for every event with a layout pass; reserved once, so dispatching allocates nothing
    // in the steady state.
    std::vector<GUIDepthEntry> m_DepthList;
    std::vector<int> m_LayoutIDs;
    bool m_HasKeyboardControl = false;
    int m_KeyboardDirection = 0;
    float m_CursorFlashTime = 0.0f;
    InputEvent m_LastEvent;
    int m_KeyboardScriptInstanceID = 0;
    int m_CurrentInstanceID = 0; // the behaviour of the input or repaint pass being called
};

void CreateGUIEventDispatcher();
void DestroyGUIEventDispatcher();
// Null before engine start-up and after shutdown.
GUIEventDispatcher* GetGUIEventDispatcher();

// Installs the engine's GUI service (event dispatch, text-mesh sweeps) in the engine services.
void InstallGUIService();
