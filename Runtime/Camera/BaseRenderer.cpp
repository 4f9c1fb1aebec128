/*
 * Links a renderer to its scene entry and keeps its lightmap index valid; leaving the scene also
 * ends its visibility.
 */
#include "Runtime/Camera/BaseRenderer.h"

#include "Runtime/Camera/Scene.h"
#include "Runtime/Utilities/LogAssert.h"

BaseRenderer::BaseRenderer(RendererType type)
    : m_LightmapTilingOffset(1.0f, 1.0f, 0.0f, 0.0f),
      m_RendererType(uint8_t(type)),
      m_LightmapIndex(kLightmapIndexNone),
      m_CastShadows(true),
      m_ReceiveShadows(true)
{
    m_SceneNode.renderer = this;
}

BaseRenderer::~BaseRenderer()
{
    if (m_SceneNode.IsLinked())
        Scene::UnlinkNode(m_SceneNode);
}

void BaseRenderer::RemoveFromScene()
{
    if (!m_SceneNode.IsLinked())
        return;
    // Read before the removal, which may take the record away; BecameInvisible runs last, when the
    // node is already out of the scene.
    bool wasVisible = m_SceneNode.visibleRecord != nullptr;
    if (Scene* scene = GetScene())
        scene->RemoveRenderer(m_SceneNode);
    else
        Scene::UnlinkNode(m_SceneNode);
    if (wasVisible)
        BecameInvisible();
}

void BaseRenderer::SetLightmapIndex(int index)
{
    if (index == -1)
        m_LightmapIndex = kLightmapIndexNone;
    else if (index >= 0 && index <= 255)
        m_LightmapIndex = uint8_t(index);
    else
    {
        // An index such as 300 would wrap to 44 in eight bits and select a wrong lightmap.
        m_LightmapIndex = kLightmapIndexNone;
        DebugStringToFile("Lightmap index must be less than 256", 0, "Runtime/Camera/BaseRenderer", __LINE__,
                          kLogModeError);
    }
}
