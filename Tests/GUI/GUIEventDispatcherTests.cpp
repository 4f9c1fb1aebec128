// The GUI event dispatcher with recording stand-ins for the scripts: which behaviours see an event
// in which pass and order, where the in-game windows come, the queue, keyboard focus, mouse-used
// bookkeeping and the tab search; and the control-ID lists.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
struct Script
{
    // This pointer is not cleared when the behaviour is deleted, so liveness is checked through
    // the instance ID in m_IDs instead.
    Behaviour* behaviour;
    std::string name;
    // Reported to the dispatcher through SetDepth during the layout pass, so it influences the
    // event pass that follows.
    int depth = 0;
    bool layout = true;
    int useType = -1; // the event type the script uses; -1 none
    bool destroyOthers = false;
};

class GUIEventDispatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        // The callbacks below capture nothing and reach the fixture through this pointer, so it
        // has to be set before any of them can run.
        s_Test = this;
        CreateGUIEventDispatcher();
        GUIScriptCalls calls;
        calls.doGUI = [](Behaviour& b, const InputEvent& e, bool begin, bool end, bool windows, int) {
            return s_Test->DoGUI(b, e, begin, end, windows);
        };
        calls.usesGUILayout = [](Behaviour& b) { return s_Test->Find(b)->layout; };
        // The windows call is logged with its event type, and it counts as using the event when
        // that type equals m_WindowsUse.
        calls.beginWindows = [](const InputEvent& e, int, int) {
            s_Test->m_Log.push_back("windows:" + std::to_string(e.type));
            return s_Test->m_WindowsUse == e.type;
        };
        calls.beginTabControlSearch = [] { s_Test->m_Log.push_back("tab-begin"); };
        calls.endTabControlSearch = [](int direction) { s_Test->m_Log.push_back("tab-end:" + std::to_string(direction)); };
        calls.setKeyboardControl = [](int id) { s_Test->m_Log.push_back("keyboard:" + std::to_string(id)); };
        GUIEventDispatcher::SetScriptCalls(calls);
    }
    void TearDown() override
    {
        // Empty callbacks replace the recording ones first, so nothing calls into the fixture
        // while it is being taken apart.
        GUIEventDispatcher::SetScriptCalls(GUIScriptCalls());
        DestroyGUIEventDispatcher();
        m_Nodes.clear();
        // A test may already have deleted some behaviours, so each is looked up by ID, and the
        // script's position in the vector gives the index of that ID.
        for (Script& s : m_Scripts)
            if (Object* o = Object::FindByInstanceID(m_IDs[&s - &m_Scripts[0]]))
                Object::DeleteObject(o);
        s_Test = nullptr;
    }

    // Creates a behaviour and registers it with the dispatcher. m_Scripts, m_IDs and m_Nodes grow
    // together, so one index serves all three.
    Script& Add(const std::string& name, int depth, bool layout = true)
    {
        Behaviour* b = static_cast<Behaviour*>(Object::CreateByClassID(ClassID::MonoBehaviour));
        // Tests keep the returned reference across later Add calls. Reserving 16 entries prevents
        // a reallocation that would leave it dangling; a seventeenth script would break this.
        m_Scripts.reserve(16);
        m_Scripts.push_back(Script{b, name, depth, layout});
        m_IDs.push_back(b->GetInstanceID());
        m_Nodes.push_back(std::make_unique<BehaviourListNode>(b));
        GetGUIEventDispatcher()->AddBehaviour(*m_Nodes.back());
        return m_Scripts.back();
    }

    Script* Find(Behaviour& b)
    {
        for (Script& s : m_Scripts)
            if (s.behaviour == &b)
                return &s;
        return nullptr;
    }

    // Stands in for running a script's GUI code: logs the pass, reports the depth, carries out any
    // destruction, and returns whether the script uses the event.
    bool DoGUI(Behaviour& b, const InputEvent& e, bool begin, bool, bool windows)
    {
        Script& s = *Find(b);
        // A call without begin is the immediate pass; with begin, the event type tells layout from
        // the event proper. A "+w" in the log marks a call with the windows flag set.
        const char* pass = !begin ? "immediate" : e.type == InputEvent::kLayout ? "layout" : "event";
        m_Log.push_back(s.name + ":" + pass + (windows ? "+w" : ""));
        if (begin && e.type == InputEvent::kLayout)
            GetGUIEventDispatcher()->SetDepth(s.depth);
        if (s.destroyOthers && e.type != InputEvent::kLayout)
            for (Script& other : m_Scripts)
                if (&other != &s && Object::FindByInstanceID(m_IDs[&other - &m_Scripts[0]]) != nullptr)
                {
                    // The list node goes before its object, so the dispatcher's list does not keep
                    // an entry for a deleted behaviour.
                    m_Nodes[size_t(&other - &m_Scripts[0])].reset();
                    Object::DeleteObject(other.behaviour);
                }
        return s.useType == e.type;
    }

    // Joins the log with spaces and clears it, so the next expectation sees just what happened
    // since.
    std::string Take()
    {
        std::string text;
        for (const std::string& entry : m_Log)
            text += (text.empty() ? "" : " ") + entry;
        m_Log.clear();
        return text;
    }

    static InputEvent Event(int type)
    {
        InputEvent e;
        e.type = type;
        return e;
    }

    static GUIEventDispatcherTest* s_Test;
    std::vector<Script> m_Scripts;
    std::vector<InstanceID> m_IDs;
    std::vector<std::unique_ptr<BehaviourListNode>> m_Nodes;
    std::vector<std::string> m_Log;
    int m_WindowsUse = -1;
};

GUIEventDispatcherTest* GUIEventDispatcherTest::s_Test = nullptr;

TEST_F(GUIEventDispatcherTest, DepthsOrderInputAndRepaintWithTheWindowsBetweenZeroAndPositive)
{
    Add("A", 0);
    Add("Five", 5);
    Add("B", 0);
    Add("Minus", -1);
    GUIEventDispatcher& d = *GetGUIEventDispatcher();
    d.QueueEvent(Event(InputEvent::kKeyDown));
    d.DoGUIEvents();
    // Layout runs in the order of adding, since depths become known there. Input then goes by
    // rising depth, -1, 0, 0, 5, with the windows ahead of the first positive depth.
    EXPECT_EQ(Take(), "windows:8 A:layout Five:layout B:layout Minus:layout+w "
                      "Minus:event A:event B:event windows:4 Five:event+w");
    d.Repaint();
    // Repaint goes the opposite way, from the highest depth to the lowest, and the two behaviours
    // at depth 0 swap as well: B comes before A.
    EXPECT_EQ(Take(), "windows:8 A:layout Five:layout B:layout Minus:layout+w windows:7 "
                      "Five:event+w B:event A:event Minus:event");
}

TEST_F(GUIEventDispatcherTest, WithoutPositiveDepthsTheWindowsComeBeforeTheBackMostBehaviour)
{
    Add("A", 0);
    Add("B", 0);
    GUIEventDispatcher& d = *GetGUIEventDispatcher();
    d.QueueEvent(Event(InputEvent::kKeyUp));
    d.DoGUIEvents();
    // Both depths are 0, so the windows slip in before B, the last in input order, and B's call
    // carries the windows flag.
    EXPECT_EQ(Take(), "windows:8 A:layout B:layout+w A:event windows:5 B:event+w");
    // Windows that use the event keep it from the behaviours behind them.
    m_WindowsUse = InputEvent::kKeyUp;
    d.QueueEvent(Event(InputEvent::kKeyUp));
    d.DoGUIEvents();
    EXPECT_EQ(Take(), "windows:8 A:layout B:layout+w A:event windows:5");
}

TEST_F(GUIEventDispatcherTest, BehavioursWithoutLayoutSeeEachEventOnceInTheImmediatePass)
{
    Add("Plain", 0, false);
    GUIEventDispatcher& d = *GetGUIEventDispatcher();
    d.QueueEvent(Event(InputEvent::kMouseDown));
    d.DoGUIEvents();
    // With no layout behaviour there is neither a layout pass nor a windows call.
    EXPECT_EQ(Take(), "Plain:immediate");
    // A tab begins the search, but without a layout pass it is never ended.
    InputEvent tab = Event(InputEvent::kKeyDown);
    tab.character = 9;
    d.QueueEvent(tab);
    d.DoGUIEvents();
    EXPECT_EQ(Take(), "tab-begin Plain:immediate");
}

TEST_F(GUIEventDispatcherTest, QueueSkipsIgnoredEventsAndKeepsMouseMovesAsTheLastEventOnly)
{
    Add("A", 0);
    GUIEventDispatcher& d = *GetGUIEventDispatcher();
    InputEvent move = Event(InputEvent::kMouseMove);
    move.mousePosition = Vector2f(7, 9);
    d.QueueEvent(move);
    EXPECT_EQ(d.GetQueuedEventCount(), 0u);
    InputEvent ignored = Event(InputEvent::kIgnore);
    ignored.mousePosition = Vector2f(100, 100);
    d.QueueEvent(ignored);
    EXPECT_EQ(d.GetQueuedEventCount(), 0u);
    // The move was stored although it was not queued, and the ignored event at (100, 100) did not
    // replace it.
    EXPECT_EQ(d.GetLastEvent().mousePosition.x, 7.0f);
    d.QueueEvent(Event(InputEvent::kScrollWheel));
    EXPECT_EQ(d.GetQueuedEventCount(), 1u);
    d.DoGUIEvents();
    EXPECT_EQ(d.GetQueuedEventCount(), 0u);
}

TEST_F(GUIEventDispatcherTest, MouseUsedKeyboardFocusAndTheTabSearch)
{
    Script& a = Add("A", 0);
    Add("B", 0);
    GUIEventDispatcher& d = *GetGUIEventDispatcher();
    // Nobody takes a mouse-down: keyboard control goes, and the mouse is not used.
    d.QueueEvent(Event(InputEvent::kMouseDown));
    d.DoGUIEvents();
    EXPECT_NE(Take().find("keyboard:0"), std::string::npos);
    EXPECT_FALSE(d.GetMouseUsed());
    // Focus went to the front-most layout behaviour.
    EXPECT_EQ(d.GetKeyboardScriptInstanceID(), a.behaviour->GetInstanceID());
    // A used mouse-up sets the flag until the next repaint; outside a repaint it cannot be set.
    a.useType = InputEvent::kMouseUp;
    d.QueueEvent(Event(InputEvent::kMouseUp));
    d.DoGUIEvents();
    EXPECT_TRUE(d.GetMouseUsed());
    // Outside a repaint this call has no effect, so the flag from the mouse-up survives it.
    d.SetMouseUsed(false);
    EXPECT_TRUE(d.GetMouseUsed());
    d.Repaint();
    EXPECT_FALSE(d.GetMouseUsed());
    // A shift-tab that nobody uses ends its search with -1.
    Take();
    InputEvent tab = Event(InputEvent::kKeyDown);
    tab.character = 9;
    tab.modifiers = InputEvent::kShift;
    d.QueueEvent(tab);
    d.DoGUIEvents();
    const std::string log = Take();
    // Searching backwards from position 0 can match just at the start, so this checks that the log
    // begins with the tab search.
    EXPECT_EQ(log.rfind("tab-begin", 0), 0u) << log;
    EXPECT_NE(log.find("tab-end:-1"), std::string::npos) << log;
}

TEST_F(GUIEventDispatcherTest, ABehaviourDestroyedDuringAnEventIsNeverCalledAgain)
{
    Script& killer = Add("Killer", -1);
    killer.destroyOthers = true;
    Add("Victim", 0);
    Add("Other", 3);
    GUIEventDispatcher& d = *GetGUIEventDispatcher();
    d.QueueEvent(Event(InputEvent::kKeyDown));
    d.DoGUIEvents();
    // Killer has the lowest depth and gets the key first, deleting the other two after their
    // layout calls. The windows still get the event, but no event call follows for Victim or
    // Other.
    EXPECT_EQ(Take(), "windows:8 Killer:layout Victim:layout Other:layout+w Killer:event windows:4");
    // With no behaviour left, a dispatch only clears the mouse-used flag.
    killer.useType = InputEvent::kMouseDown;
    d.QueueEvent(Event(InputEvent::kMouseDown));
    d.DoGUIEvents();
    EXPECT_TRUE(d.GetMouseUsed());
    // Removing the node unregisters Killer while its object lives on until TearDown.
    m_Nodes[0].reset();
    d.QueueEvent(Event(InputEvent::kMouseDown));
    d.DoGUIEvents();
    EXPECT_FALSE(d.GetMouseUsed());
}

TEST(IDListTest, RepeatedHintsGetTheSameIDsAndNewHintsFreshOnes)
{
    IDList list;
    const int first = list.CalculateNextFromHintList(10);
    const int second = list.CalculateNextFromHintList(20);
    // A hint repeated within one pass gets an ID of its own; after ResetIdx the same sequence of
    // hints yields the same three IDs again.
    const int third = list.CalculateNextFromHintList(10);
    EXPECT_NE(first, second);
    EXPECT_NE(first, third);
    list.ResetIdx();
    EXPECT_EQ(list.CalculateNextFromHintList(10), first);
    EXPECT_EQ(list.CalculateNextFromHintList(20), second);
    EXPECT_EQ(list.CalculateNextFromHintList(10), third);
    // A hint not seen at this place is new.
    const int fresh = list.CalculateNextFromHintList(30);
    EXPECT_GT(fresh, third);
    EXPECT_EQ(list.GetIdx(), int(list.GetEntries().size()));
    list.ResetIdx();
    // The second ID sits at index 1, and the list moves there. An ID that is not found, such as
    // -5, returns the entry count and leaves the index at 1.
    EXPECT_EQ(list.SkipToControlID(second), 1);
    EXPECT_EQ(list.GetIdx(), 1);
    EXPECT_EQ(list.SkipToControlID(-5), int(list.GetEntries().size()));
    EXPECT_EQ(list.GetIdx(), 1);
}
} // namespace
