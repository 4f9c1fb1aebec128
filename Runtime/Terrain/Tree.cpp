/*
 * Passes wind to a tree's mesh renderer just before it is drawn: the class registers a message
 * handler once, and each message sums the wind zones at the renderer's bounds and stores the
 * result in its property block.
 */
#include "Runtime/Terrain/Tree.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Terrain/WindZone.h"

IMPLEMENT_CLASS_HAS_INIT(Tree)
IMPLEMENT_OBJECT_SERIALIZE(Tree)

namespace
{
void HandleWillRenderObject(Object* receiver, int, const MessagePayload&)
{
    // The cast relies on the handler being registered for ClassID::Tree alone.
    static_cast<Tree*>(receiver)->OnWillRenderObject();
}
}

void Tree::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::Tree, kOnWillRenderObject, &HandleWillRenderObject,
                                                MessageIdentifier::kNoParameter);
}

int Tree::GetSupportedMessages()
{
    return kSupportsWillRenderObject;
}

void Tree::OnWillRenderObject()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    MeshRenderer* renderer = static_cast<MeshRenderer*>(gameObject->GetComponentOfClass(ClassID::MeshRenderer));
    if (renderer == nullptr)
        return;
    AABB bounds;
    // World bounds, so trees in different places can get different wind from the same zones.
    renderer->GetWorldAABB(bounds);
    Vector4f wind = WindZone::SumWindForces(bounds);

    static const FastPropertyName kWind("_Wind");
    MaterialPropertyBlock& block = renderer->GetOrCreatePropertyBlock();
    // Whatever scripts put into the block before is dropped.
    block.Clear();
    // Added after the clear, which would otherwise remove it.
    block.AddVector(kWind, wind);
}
