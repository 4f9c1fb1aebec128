#pragma once
// The screen-space GUI components on game objects: GUIElement, the base of GUIText and GUITexture,
// the global set of enabled elements (changed through pending changes that a render applies), and
// GUILayer, which lets its camera draw the elements after the scene (ascending local z, so the
// largest z ends on top) and finds the topmost element under a screen point.

#include <cstdint>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Camera;

class GUIElement : public Behaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GUIElement, Behaviour)
public:
    GUIElement(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

    // Draws the element into the camera's pixel rect (lower-left origin, y up).
    virtual void Render(const Rectf& cameraPixelRect) = 0;
    // The element's rect relative to the camera viewport's lower-left corner, in pixels.
    virtual Rectf GetScreenRect(const Rectf& cameraPixelRect) = 0;
    bool HitTest(const Vector2f& point, const Rectf& cameraPixelRect);

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;
};

// The instance IDs of the registered elements and the changes not yet applied, in order.
class GUIElementRegistry
{
public:
    void Add(int instanceID) { m_Pending.push_back(Change{true, instanceID}); }
    void Remove(int instanceID) { m_Pending.push_back(Change{false, instanceID}); }
    void ApplyPendingChanges();
    const std::set<int>& GetElements() const { return m_Elements; }

private:
    struct Change
    {
        bool added;
        int instanceID;
    };
    std::set<int> m_Elements;
    std::vector<Change> m_Pending;
};

GUIElementRegistry& GetGUIElementRegistry();

class GUILayer : public Behaviour
{
    REGISTER_DERIVED_CLASS(GUILayer, Behaviour)
public:
    GUILayer(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

    static void InitializeClass();
    static void CleanupClass() {}

    void RenderGUIElements();
    // The topmost element under the screen point (pixels, lower-left origin), or null.
    GUIElement* HitTest(const Vector2f& screenPosition);

protected:
    void RegisterForUpdates() override {}
    void UnregisterFromUpdates() override {}
};
