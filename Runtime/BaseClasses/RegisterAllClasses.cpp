/*
 * Hands the class registry a register function for each class implemented in the build and for
 * each further class known just to the engine class table. RegisterAllClasses sets the ID limit,
 * walks the implemented list and marks the IDs it gets back, then covers the unmarked IDs from the
 * table. The table classes go through RegisterClassFromTable, which climbs the base chain before
 * adding a record, so a derived class may be registered before its base's turn comes. The marks
 * must be complete before the second pass, or implemented classes would get table callbacks too.
 */
#include "Runtime/BaseClasses/RegisterAllClasses.h"

#include <utility>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/IMGUI/GUIElement.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/GUITexture.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/BaseClasses/EngineClassTable.h"

namespace
{
// One row of the implemented list; it holds static functions and needs no instance, so abstract
// classes can be listed too.
struct ImplementedClass
{
    int classID;
    // Returns the class ID, but as a side effect also passes the register, initialize and cleanup
    // functions to RegisterClassCallbacks. Code that needs just the ID reads classID instead.
    int (*classIDWithCallbacks)();
    // Creates the class record. It checks whether the base has a record but not whether its own
    // class has one, so RegisterClassFromTable tests that first.
    void (*registerClass)();
};
// The class needs IMPLEMENT_CLASS or IMPLEMENT_CLASS_HAS_INIT in its source file, or linking
// fails. A class left out of the list but present in the engine table still gets callbacks, though
// its record then has no factory and its initialize and cleanup functions are null.
#define IMPLEMENTED_CLASS(Class) {Class::kClassID, &Class::ClassIDWithCallbacks, &Class::RegisterClass}

// The classes implemented in this build.
const ImplementedClass kImplementedClasses[] = {
    IMPLEMENTED_CLASS(EditorExtension),
    IMPLEMENTED_CLASS(NamedObject),
    IMPLEMENTED_CLASS(GameManager),
    IMPLEMENTED_CLASS(LevelGameManager),
    IMPLEMENTED_CLASS(GlobalGameManager),
    IMPLEMENTED_CLASS(ResourceManager),
    IMPLEMENTED_CLASS(GameObject),
    IMPLEMENTED_CLASS(Component),
    IMPLEMENTED_CLASS(TagManager),
    IMPLEMENTED_CLASS(NotificationManager),
    IMPLEMENTED_CLASS(Transform),
    IMPLEMENTED_CLASS(Behaviour),
    IMPLEMENTED_CLASS(DelayedCallManager),
    IMPLEMENTED_CLASS(BuildSettings),
    IMPLEMENTED_CLASS(PlayerSettings),
    IMPLEMENTED_CLASS(QualitySettings),
    IMPLEMENTED_CLASS(TextAsset),
    IMPLEMENTED_CLASS(TimeManager),
    IMPLEMENTED_CLASS(InputManager),
    IMPLEMENTED_CLASS(PreloadData),
    IMPLEMENTED_CLASS(MonoManager),
    IMPLEMENTED_CLASS(MonoScript),
    IMPLEMENTED_CLASS(MonoBehaviour),
    IMPLEMENTED_CLASS(AssetBundle),
    IMPLEMENTED_CLASS(Texture),
    IMPLEMENTED_CLASS(Texture2D),
    IMPLEMENTED_CLASS(Cubemap),
    IMPLEMENTED_CLASS(Texture3D),
    IMPLEMENTED_CLASS(RenderTexture),
    IMPLEMENTED_CLASS(MovieTexture),
    IMPLEMENTED_CLASS(PhysicsManager),
    IMPLEMENTED_CLASS(Collider),
    IMPLEMENTED_CLASS(BoxCollider),
    IMPLEMENTED_CLASS(SphereCollider),
    IMPLEMENTED_CLASS(CapsuleCollider),
    IMPLEMENTED_CLASS(MeshCollider),
    IMPLEMENTED_CLASS(PhysicMaterial),
    IMPLEMENTED_CLASS(Rigidbody),
    IMPLEMENTED_CLASS(ConstantForce),
    IMPLEMENTED_CLASS(CharacterController),
    IMPLEMENTED_CLASS(RaycastCollider),
    IMPLEMENTED_CLASS(WheelCollider),
    IMPLEMENTED_CLASS(Joint),
    IMPLEMENTED_CLASS(HingeJoint),
    IMPLEMENTED_CLASS(FixedJoint),
    IMPLEMENTED_CLASS(SpringJoint),
    IMPLEMENTED_CLASS(CharacterJoint),
    IMPLEMENTED_CLASS(ConfigurableJoint),
    IMPLEMENTED_CLASS(Cloth),
    IMPLEMENTED_CLASS(InteractiveCloth),
    IMPLEMENTED_CLASS(SkinnedCloth),
    IMPLEMENTED_CLASS(ClothRenderer),
    IMPLEMENTED_CLASS(Mesh),
    IMPLEMENTED_CLASS(Scene),
    IMPLEMENTED_CLASS(Camera),
    IMPLEMENTED_CLASS(RenderManager),
    IMPLEMENTED_CLASS(RenderSettings),
    IMPLEMENTED_CLASS(Light),
    IMPLEMENTED_CLASS(Skybox),
    IMPLEMENTED_CLASS(Halo),
    IMPLEMENTED_CLASS(HaloLayer),
    IMPLEMENTED_CLASS(HaloManager),
    IMPLEMENTED_CLASS(Flare),
    IMPLEMENTED_CLASS(LensFlare),
    IMPLEMENTED_CLASS(FlareLayer),
    IMPLEMENTED_CLASS(Projector),
    IMPLEMENTED_CLASS(OcclusionArea),
    IMPLEMENTED_CLASS(LightmapSettings),
    IMPLEMENTED_CLASS(Renderer),
    IMPLEMENTED_CLASS(Pipeline),
    IMPLEMENTED_CLASS(MeshFilter),
    IMPLEMENTED_CLASS(MeshRenderer),
    IMPLEMENTED_CLASS(SkinnedMeshRenderer),
    IMPLEMENTED_CLASS(ParticleEmitter),
    IMPLEMENTED_CLASS(EllipsoidParticleEmitter),
    IMPLEMENTED_CLASS(MeshParticleEmitter),
    IMPLEMENTED_CLASS(ParticleAnimator),
    IMPLEMENTED_CLASS(ParticleRenderer),
    IMPLEMENTED_CLASS(WorldParticleCollider),
    IMPLEMENTED_CLASS(Font),
    IMPLEMENTED_CLASS(TextMesh),
    IMPLEMENTED_CLASS(GUIElement),
    IMPLEMENTED_CLASS(GUILayer),
    IMPLEMENTED_CLASS(GUIText),
    IMPLEMENTED_CLASS(GUITexture),
    IMPLEMENTED_CLASS(LineRenderer),
    IMPLEMENTED_CLASS(TrailRenderer),
    IMPLEMENTED_CLASS(Material),
    IMPLEMENTED_CLASS(Shader),
    IMPLEMENTED_CLASS(CGProgram),
    IMPLEMENTED_CLASS(ScriptMapper),
    IMPLEMENTED_CLASS(AudioManager),
    IMPLEMENTED_CLASS(AudioClip),
    IMPLEMENTED_CLASS(AnimationClip),
    IMPLEMENTED_CLASS(Animation),
    IMPLEMENTED_CLASS(AnimationManager),
    IMPLEMENTED_CLASS(AudioBehaviour),
    IMPLEMENTED_CLASS(AudioSource),
    IMPLEMENTED_CLASS(AudioListener),
    IMPLEMENTED_CLASS(AudioFilter),
    IMPLEMENTED_CLASS(AudioLowPassFilter),
    IMPLEMENTED_CLASS(AudioHighPassFilter),
    IMPLEMENTED_CLASS(AudioEchoFilter),
    IMPLEMENTED_CLASS(AudioDistortionFilter),
    IMPLEMENTED_CLASS(AudioChorusFilter),
    IMPLEMENTED_CLASS(AudioReverbFilter),
    IMPLEMENTED_CLASS(AudioReverbZone),
    IMPLEMENTED_CLASS(TerrainCollider),
    IMPLEMENTED_CLASS(TerrainData),
    IMPLEMENTED_CLASS(WindZone),
    IMPLEMENTED_CLASS(Tree),
    IMPLEMENTED_CLASS(NetworkView),
    IMPLEMENTED_CLASS(NetworkManager),
    IMPLEMENTED_CLASS(SubstanceArchive),
    IMPLEMENTED_CLASS(ProceduralMaterial),
    IMPLEMENTED_CLASS(ProceduralTexture),
    IMPLEMENTED_CLASS(MasterServerInterface),
};

// A class's own register function registers its base first, so the chain is always complete.
void RegisterClassFromTable(int classID)
{
    // Several derived classes can climb to the same base; this keeps it from being registered
    // again and is one end of the recursion.
    if (Object::GetClassRecord(classID) != nullptr)
        return;
    // Object is the root and has no row in the implemented list, so its own RegisterClass without
    // arguments is called directly.
    if (classID == ClassID::Object)
    {
        Object::RegisterClass();
        return;
    }
    // An implemented class takes precedence over its table entry, because its own register
    // function supplies the real object size and factory.
    for (const ImplementedClass& implemented : kImplementedClasses)
    {
        if (implemented.classID == classID)
        {
            // No recursion is needed on this path: for NamedObject, the call registers
            // EditorExtension first when that has no record yet.
            implemented.registerClass();
            return;
        }
    }
    const EngineClassInfo* info = FindEngineClassInfo(classID);
    // An ID the table doesn't know is skipped silently and gets no record.
    if (info == nullptr)
        return;
    // For a table class based on NamedObject, this call finds the NamedObject row, which adds
    // EditorExtension if needed and then NamedObject; the class itself follows below. Base IDs in
    // the table must not form a cycle, or the recursion would not end.
    RegisterClassFromTable(info->baseClassID);
    // The null factory leaves a class known by name and ancestry that has nothing to produce it.
    // With no C++ type of its own to measure, it is given the size of Object.
    Object::RegisterClass(info->classID, info->baseClassID, info->name, int(sizeof(Object)), nullptr,
                          info->isAbstract);
}

// Carries the class ID in the template argument. Inside this template the parameter hides the
// outer ClassID name, so constants such as ClassID::Object can't be used here.
template<int ClassID>
void RegisterTableClass()
{
    RegisterClassFromTable(ClassID);
}

// Register functions take no arguments, so every class ID gets its own instantiation.
template<size_t... ClassIDs>
void RegisterTableClasses(const std::vector<bool>& implemented, std::index_sequence<ClassIDs...>)
{
    ((ClassIDs != 0 && !implemented[ClassIDs] && FindEngineClassInfo(int(ClassIDs)) != nullptr
          ? RegisterClassCallbacks(int(ClassIDs), &RegisterTableClass<int(ClassIDs)>, nullptr, nullptr)
          : void()),
     ...);
}
}

void RegisterAllClasses()
{
    // kMaxClassID is an exclusive bound. It also sizes the marks and the index sequence below, so
    // all three must use the same value.
    Object::SetMaxClassID(kMaxClassID);
    std::vector<bool> implemented(kMaxClassID, false);
    // Each call both registers callbacks and yields the index to mark. The index isn't
    // range-checked, so an implemented class ID must stay below kMaxClassID or the write lands
    // outside the vector.
    for (const ImplementedClass& implementedClass : kImplementedClasses)
        implemented[implementedClass.classIDWithCallbacks()] = true;
    // Expands to one conditional per ID, run in ascending order by the comma fold. With a bound of
    // 4, IDs 0 to 3 are visited: 0 is dropped, and if 2 is marked, just 1 and 3 are looked up in
    // the table. The condition is tested at run time, so RegisterTableClass is instantiated for
    // each ID in the range, used or not, and a higher bound adds code.
    RegisterTableClasses(implemented, std::make_index_sequence<kMaxClassID>());
}
