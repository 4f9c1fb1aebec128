#include "Runtime/BaseClasses/GameObjectUtility.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

Component* AddComponentToGameObject(GameObject& gameObject, int classID)
{
    Object* object = nullptr;
    if (Object::IsClassDerivedFrom(classID, ClassID::Component))
        object = Object::CreateByClassID(classID);
    if (object == nullptr)
    {
        ErrorStringObject(Format("Can't add component because the component '%s' can't be produced.",
                                 Object::ClassNameFromID(classID).c_str()),
                          gameObject.GetInstanceID());
        return nullptr;
    }
    Component* component = static_cast<Component*>(object);
    component->Reset();
    gameObject.AddComponentInternal(component);
    return component;
}
