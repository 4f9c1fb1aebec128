/*
 * Keeps the set of enabled GUI elements and lets a camera's GUILayer draw them or find the one
 * under a point. Enabling or disabling an element only queues a change; the next render applies
 * the queue, then sorts the elements by local z and draws those in the camera's culling mask. The
 * hit test reads the set as the last render left it, so an element enabled since then can't be hit
 * yet. Elements are held by instance ID and resolved at each use.
 */
#include "Runtime/IMGUI/GUIElement.h"

#include <algorithm>
#include <limits>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform.h"

IMPLEMENT_CLASS(GUIElement)
IMPLEMENT_CLASS_HAS_INIT(GUILayer)

namespace
{
// Bit 2, value 4. Only the hit test clears it from the culling mask, so elements on layer 2 are
// still drawn but never picked.
constexpr uint32_t kIgnoreRaycastLayerBit = 1u << 2;

// The type check makes the static_cast valid; an ID that belongs to another kind of object gives
// null, just like an unknown one.
GUIElement* ResolveElement(int instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = Object::LoadByInstanceID(instanceID);
    return object != nullptr && object->IsDerivedFrom(ClassID::GUIElement) ? static_cast<GUIElement*>(object) : nullptr;
}

float LocalZ(GUIElement& element)
{
    Transform* transform = element.GetGameObject().GetComponent<Transform>();
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

bool InCullingMask(GUIElement& element, uint32_t mask)
{
    return (mask & (1u << element.GetGameObject().GetLayer())) != 0;
}
} // namespace

// The right and top edges are outside: with x = 10 and width = 5, point.x 10 hits and 15 doesn't,
// so adjoining elements never both claim a pixel.
bool GUIElement::HitTest(const Vector2f& point, const Rectf& cameraPixelRect)
{
    const Rectf r = GetScreenRect(cameraPixelRect);
    return point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height;
}

void GUIElement::RegisterForUpdates()
{
    GetGUIElementRegistry().Add(GetInstanceID());
}

void GUIElement::UnregisterFromUpdates()
{
    GetGUIElementRegistry().Remove(GetInstanceID());
}

GUIElementRegistry& GetGUIElementRegistry()
{
    static GUIElementRegistry registry;
    return registry;
}

void GUIElementRegistry::ApplyPendingChanges()
{
    // Order matters: an add followed by a remove of the same ID leaves it out, the reverse leaves
    // it in. Repeated adds collapse in the set, and erasing an absent ID does nothing.
    for (const Change& change : m_Pending)
    {
        if (change.added)
            m_Elements.insert(change.instanceID);
        else
            m_Elements.erase(change.instanceID);
    }
    m_Pending.clear();
}

void GUILayer::InitializeClass()
{
    Camera::SetGUILayerRenderer([](Camera& camera) {
        if (GUILayer* layer = camera.GetGameObject().GetComponent<GUILayer>())
            if (layer->GetEnabled())
                layer->RenderGUIElements();
    });
}

void GUILayer::RenderGUIElements()
{
    GUIElementRegistry& registry = GetGUIElementRegistry();
    registry.ApplyPendingChanges();
    if (registry.GetElements().empty())
        return;
    std::vector<std::pair<float, int>> elements;
    elements.reserve(registry.GetElements().size());
    for (int id : registry.GetElements())
        if (GUIElement* element = ResolveElement(id))
            elements.emplace_back(LocalZ(*element), id);
    // Elements with equal z have no guaranteed order, because std::sort isn't stable and the
    // comparison ignores the ID.
    std::sort(elements.begin(), elements.end(),
              [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });
    Camera* camera = GetGameObject().GetComponent<Camera>();
    if (camera == nullptr)
        return;
    const uint32_t mask = camera->GetCullingMask();
    const Rectf pixelRect = camera->GetPixelRect();
    // Resolved again before each draw: drawing one element may not, but a script could, remove another.
    for (const auto& entry : elements)
        if (GUIElement* element = ResolveElement(entry.second))
            if (InCullingMask(*element, mask))
                element->Render(pixelRect);
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPosition)
{
    Camera* camera = GetGameObject().GetComponent<Camera>();
    RenderManager* manager = GetRenderManagerPtr();
    if (camera == nullptr || manager == nullptr)
        return nullptr;
    const Vector3f v = camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, 0.0f));
    if (v.x < 0.0f || v.x >= 1.0f || v.y < 0.0f || v.y >= 1.0f)
        return nullptr;
    const Rectf window = manager->GetWindowRect();
    const Vector2f q(window.width * v.x, window.height * v.y);
    const Rectf pixelRect = camera->GetPixelRect();
    const uint32_t mask = camera->GetCullingMask() & ~kIgnoreRaycastLayerBit;
    GUIElement* best = nullptr;
    float bestZ = -std::numeric_limits<float>::infinity();
    for (int id : GetGUIElementRegistry().GetElements())
    {
        GUIElement* element = ResolveElement(id);
        if (element == nullptr || !InCullingMask(*element, mask) || !element->HitTest(q, pixelRect))
            continue;
        const float z = LocalZ(*element);
        // The strict comparison keeps the first of several elements with equal z, which is the one
        // with the lowest instance ID since the set iterates in ascending order.
        if (z > bestZ)
        {
            bestZ = z;
            best = element;
        }
    }
    return best;
}
