#pragma once

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

// The base of everything that lives in a scene or an asset file.
class EditorExtension : public Object
{
    REGISTER_DERIVED_CLASS(EditorExtension, Object)
    DECLARE_OBJECT_SERIALIZE()
public:
    EditorExtension(MemoryLabel& label, CreationMode mode) : Object(label, mode) {}

    // No object of the player is a prefab; activation refuses prefab objects.
    virtual bool IsPrefabObject() const { return false; }
};

// No serialized fields of its own.
template<class TransferFunction>
void EditorExtension::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
