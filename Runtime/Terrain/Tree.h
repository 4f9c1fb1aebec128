#pragma once
// Tree: the component of a tree placed as a game object of its own. Whenever a camera is about to
// draw the tree's mesh renderer, it hands the renderer the wind of the wind zones at the renderer's
// bounds as the property "_Wind", so the tree bends like the terrain's own trees.

#include "Runtime/BaseClasses/GameObject.h"

class Tree : public Component
{
    REGISTER_DERIVED_CLASS(Tree, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    Tree(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    // Registers the "OnWillRenderObject" handler.
    static void InitializeClass();
    static void CleanupClass() {}

    // Only the will-render message.
    int GetSupportedMessages() override;

    // The first mesh renderer of the game object gets a property block holding just "_Wind";
    // without one nothing happens.
    void OnWillRenderObject();
};

template<class TransferFunction>
void Tree::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
