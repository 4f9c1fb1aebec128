#pragma once

#include "Runtime/BaseClasses/ObjectDefines.h"

// The base of everything that lives in a scene or an asset file.
class EditorExtension : public Object
{
    REGISTER_DERIVED_CLASS(EditorExtension, Object)
public:
    EditorExtension(MemoryLabel& label, CreationMode mode) : Object(label, mode) {}

    // No object of the player is a prefab; activation refuses prefab objects.
    virtual bool IsPrefabObject() const { return false; }
};
