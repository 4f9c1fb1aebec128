/*
 * Builds a ready-made game object from a table row chosen by the type number. The steps run in a
 * fixed order: the object is created with its components, then the mesh is set, then the collider
 * is reset against that mesh, and the material comes last.
 */
#include "Runtime/Misc/CreatePrimitive.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"

namespace
{
struct PrimitiveKind
{
    const char* name;
    const char* colliderClass;
    const char* meshName;
};

// The row index is the PrimitiveType value, so rows and enum must change together. Type 2, for
// example, gives "Cylinder" with a CapsuleCollider and the mesh New-Cylinder.fbx.
const PrimitiveKind kPrimitives[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx"},
    {"Capsule", "CapsuleCollider", "New-Capsule.fbx"},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx"},
    {"Cube", "BoxCollider", "Cube.fbx"},
    {"Plane", "MeshCollider", "New-Plane.fbx"},
};
}

GameObject* CreatePrimitive(int type)
{
    // The bound comes from the table's size, so with five rows 4 is accepted while 5 and -1 return
    // null before anything is created.
    if (type < 0 || type >= int(sizeof(kPrimitives) / sizeof(kPrimitives[0])))
        return nullptr;
    const PrimitiveKind& kind = kPrimitives[type];
    GameObject& gameObject =
        CreateGameObject(kind.name, "MeshFilter", kind.colliderClass, "MeshRenderer", nullptr);

    Mesh* mesh = static_cast<Mesh*>(GetBuiltinResourceManager().GetResource(ClassID::Mesh, kind.meshName));
    if (MeshFilter* filter = gameObject.GetComponent<MeshFilter>())
        filter->SetSharedMesh(mesh);

    // The collider's reset from context sizes it to the renderer's bounds, which now show the mesh.
    if (Collider* collider = gameObject.GetComponent<Collider>())
        ResetAndAwakeObject(*collider);

    Material* material =
        static_cast<Material*>(GetBuiltinResourceManager().GetResource(ClassID::Material, "Default-Diffuse.mat"));
    if (Renderer* renderer = gameObject.GetComponent<Renderer>())
        renderer->SetMaterialAt(material, 0);
    return &gameObject;
}
