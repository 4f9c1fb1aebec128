#pragma once
// Walks and operations that call into component code (wake-up, disable and destroy callbacks,
// messages, scripts) must expect that code to destroy the objects they work on.

#include "Runtime/BaseClasses/BaseObject.h"

// Tells whether an object outlived such a call: the instance-ID map must still hold it under its
// ID (only the address is compared, never read). An object outside the map (made without an ID)
// cannot be checked so and counts as alive. Main thread only.
class ObjectSurvivalCheck
{
public:
    explicit ObjectSurvivalCheck(const Object& object)
        : m_Object(&object), m_ID(object.GetInstanceID()), m_Tracked(Object::FindByInstanceID(m_ID) == &object)
    {
    }
    bool Alive() const { return !m_Tracked || Object::FindByInstanceID(m_ID) == m_Object; }

private:
    const Object* m_Object;
    InstanceID m_ID;
    bool m_Tracked;
};
