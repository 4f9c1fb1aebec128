#pragma once
// Attaching new components to game objects.

class Component;
class GameObject;

// Creates a component of the class with a new run-time instance ID, resets it and attaches it to
// the game object (GameObject::AddComponentInternal). No component rules are checked: this is the
// plain creation step that the repair after loading uses. Null, with an error, when the class
// produces no component.
Component* AddComponentToGameObject(GameObject& gameObject, int classID);
