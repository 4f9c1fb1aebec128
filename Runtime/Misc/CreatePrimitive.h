#pragma once
// Ready-made game objects for scripts: a built-in mesh with its collider, renderer and the
// default material.

class GameObject;

enum PrimitiveType
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
};

// A new, active game object of the kind; null for a type outside 0 to 4. A missing built-in mesh
// or material leaves the filter's mesh or the renderer's material null (the resource lookup logs
// it).
GameObject* CreatePrimitive(int type);
