/*
 * Turns plain descriptions of levels, prefabs and settings into a game data folder on disk.
 * WriteGameFolder runs the steps in order: the shared assets, whose prefab path IDs the main file
 * needs, then "mainData" with the managers and the first level, then the further levels, the
 * built-in resources and the copied assemblies. For a serialized file made here, real engine
 * objects are created, filled in and handed to a GameFileWriter, while a MadeObjects keeps
 * instance IDs and destroys the objects when the function ends. Failures are logged and returned
 * as false, which stops the remaining steps.
 */
#include "Tests/Fixtures/GameFolderWriter.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Fixtures/BuiltinTerrainShaders.h"
#include "Tests/Fixtures/GameFileWriter.h"

namespace
{
// As engine start-up does it: a process that registered its classes already keeps its registry.
void EnsureEngineClasses()
{
    if (!Object::IsClassRegistered(ClassID::GameObject))
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
    }
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    InitManagerSlotClassIDs(GetManagerSlotTable());
}

// Everything made for one file; deleted once the file is written. Objects are looked up again by
// ID: destroying a game object takes its children's game objects with it.
class MadeObjects
{
public:
    // Game objects go first, taking their components along, so the meshes, materials and clips go
    // after the components that refer to them. The others are deleted in the order they were
    // added, which is how MakeShadedMaterial gets a default shader removed after the material
    // using it.
    ~MadeObjects()
    {
        for (InstanceID id : m_GameObjects)
            if (Object* gameObject = Object::FindByInstanceID(id))
                DestroyObjectImmediately(gameObject);
        for (InstanceID id : m_Others)
            if (Object* object = Object::FindByInstanceID(id))
                Object::DeleteObject(object);
    }
    void AddGameObject(Object* object) { m_GameObjects.push_back(object->GetInstanceID()); }
    void Add(Object* object) { m_Others.push_back(object->GetInstanceID()); }
    // The game objects and other objects made so far, with their components (those still alive).
    std::vector<Object*> Objects() const
    {
        // The result is grouped by game object, not sorted by path ID, and may hold objects that
        // were never given to the writer; WriteSharedAssets sorts and filters it.
        std::vector<Object*> objects;
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
            {
                objects.push_back(object);
                GameObject& gameObject = static_cast<GameObject&>(*object);
                for (int i = 0; i < gameObject.GetComponentCount(); i++)
                    if (Component* component = gameObject.GetComponentAtIndex(i))
                        objects.push_back(component);
            }
        for (InstanceID id : m_Others)
            if (Object* object = Object::FindByInstanceID(id))
                objects.push_back(object);
        return objects;
    }

private:
    std::vector<InstanceID> m_GameObjects;
    std::vector<InstanceID> m_Others;
};

// The managers of the slots first to last that this build can make, with their defaults, at path
// ID slot + 1; bySlot receives them.
void AddManagers(int firstSlot, int lastSlot, GameFileWriter& writer, MadeObjects& made,
                 std::map<int, Object*>* bySlot = nullptr)
{
    const ManagerSlotTable& table = GetManagerSlotTable();
    for (int slot = firstSlot; slot <= lastSlot; slot++)
    {
        // A slot without a class, or whose manager cannot be created, is skipped and leaves a
        // hole: the later managers keep the path IDs of their own slots.
        if (table.classIDs[slot] == -1)
            continue;
        Object* manager = Object::CreateByClassID(table.classIDs[slot]);
        if (manager == nullptr)
            continue;
        manager->Reset();
        manager->SetName(GetManagerSlotClassName(slot));
        made.Add(manager);
        // Counting from 1 matters here, since GameFileWriter::Add reads path ID 0 as a request for
        // the next one: slot 0 is stored at 1, slot 4 at 5.
        writer.Add(*manager, slot + 1);
        if (bySlot != nullptr)
            (*bySlot)[slot] = manager;
    }
}

// Returns the level's scene.
Scene* AddLevelManagers(GameFileWriter& writer, MadeObjects& made)
{
    // Level managers keep their slot-based path IDs, so in "mainData" they follow the global ones
    // without a clash. They have to be added before the level's objects, whose path IDs continue
    // after the highest one used. The result is null when the scene slot has no manager or one of
    // another class.
    std::map<int, Object*> managers;
    AddManagers(kFirstLevelManagerSlot, kManagerSlotCount - 1, writer, made, &managers);
    auto found = managers.find(kSceneSlot);
    return found != managers.end() ? dynamic_cast<Scene*>(found->second) : nullptr;
}

// Classes of the same name in different namespaces or assemblies get different keys:
// "Game.dll:Demo.Mover" is not "Game.dll:Other.Mover". AddScriptAssets stores under this key and
// AddLevelObjects looks up by it, so both must build it here.
std::string ScriptKey(const GameFolderScript& script)
{
    return script.assembly + ":" + script.nameSpace + "." + script.className;
}

// The script assets of the level's script components, one per class, stored before the objects
// and listed by the Mono manager.
typedef std::map<std::string, MonoScript*> ScriptAssets;
// Must run over the same objects before AddLevelObjects does, because that looks its scripts up
// without allowing for a missing one. Without a Mono manager the assets are still stored, just not
// listed.
void AddScriptAssets(const std::vector<GameFolderObject>& objects, GameFileWriter& writer, MadeObjects& made,
                     MonoManager* mono, ScriptAssets& scripts)
{
    for (const GameFolderObject& object : objects)
    {
        for (const GameFolderScript& script : object.scripts)
        {
            if (scripts.count(ScriptKey(script)) != 0)
                continue;
            MonoScript* asset = MakeFixtureObject<MonoScript>();
            made.Add(asset);
            asset->SetName(script.className.c_str());
            asset->SetClassName(script.className);
            asset->SetNameSpace(script.nameSpace);
            asset->SetAssemblyName(script.assembly);
            writer.Add(*asset);
            if (mono != nullptr)
                mono->AddScript(asset);
            scripts[ScriptKey(script)] = asset;
        }
    }
}

// The shader of the cubes' materials: one unlit pass of the material's colour.
const char kFlatColourShader[] = "Shader \"Fixture/Flat Colour\" {\n"
                                 "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n"
                                 "SubShader { Pass { Color [_Color] } }\n"
                                 "}\n";
const char kLitColourShader[] = "Shader \"Fixture/Lit Colour\" {\n"
                                "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n"
                                "SubShader { Pass { Material { Diffuse [_Color] Ambient [_Color] } Lighting On } }\n"
                                "}\n";
// The shader of procedural cube materials: the generated texture, unlit.
const char kProceduralTextureShader[] = "Shader \"Fixture/Procedural Texture\" {\n"
                                        "Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
                                        "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }\n"
                                        "}\n";

// The clip goes into the level's file after the component that plays it.
void AddAnimation(const GameFolderAnimation& description, GameObject& gameObject, GameFileWriter& writer,
                  MadeObjects& made)
{
    AnimationClip* clip = MakeFixtureObject<AnimationClip>();
    made.Add(clip);
    clip->SetName(description.clipName.c_str());
    clip->SetWrapMode(description.wrapMode);
    const std::vector<std::pair<float, Vector3f>>& keys = description.positionKeys;
    for (int axis = 0; axis < 3; axis++)
    {
        AnimationCurveFloat curve;
        for (size_t i = 0; i < keys.size(); i++)
        {
            // With x values 0, 4 and 4 at times 0, 2 and 3, the middle key arrives with slope (4 -
            // 0) / (2 - 0) = 2 and leaves with slope 0. The first key has no segment before it and
            // the last none after, so those slopes keep the key's defaults. Neighbouring keys need
            // different times, as the slopes divide by the gap.
            Keyframe<float> key(keys[i].first, keys[i].second[axis]);
            // Straight lines: each key's slopes are those of its two segments.
            if (i > 0)
                key.inSlope = (keys[i].second[axis] - keys[i - 1].second[axis]) / (keys[i].first - keys[i - 1].first);
            if (i + 1 < keys.size())
                key.outSlope = (keys[i + 1].second[axis] - keys[i].second[axis]) / (keys[i + 1].first - keys[i].first);
            curve.AddKey(key);
        }
        const char* names[] = {"m_LocalPosition.x", "m_LocalPosition.y", "m_LocalPosition.z"};
        clip->SetCurve("", ClassID::Transform, 0, names[axis], &curve);
    }
    Animation* animation = MakeFixtureObject<Animation>();
    gameObject.AddComponentInternal(animation);
    animation->SetDefaultClip(PPtr<AnimationClip>(clip));
    animation->SetClips({PPtr<AnimationClip>(clip)});
    // The animation already refers to a clip that has no path ID yet. That works because
    // references are resolved at Write, when both are known; the order here just decides their
    // numbers.
    writer.Add(*animation);
    writer.Add(*clip);
}

// The audio listener, the audio source and its clip.
void AddAudioComponents(const GameFolderObject& object, GameObject& gameObject, GameFileWriter& writer,
                        MadeObjects& made)
{
    if (object.audioListener)
    {
        AudioListener* listener = MakeFixtureObject<AudioListener>();
        gameObject.AddComponentInternal(listener);
        writer.Add(*listener);
    }
    if (!object.audioSource.has_value())
        return;
    const GameFolderAudioSource& settings = *object.audioSource;
    // Two bytes for each sample, the low one first as a WAV file stores them: 258, which is
    // 0x0102, becomes 02 01.
    std::vector<uint8_t> pcm(settings.samples.size() * 2);
    for (size_t i = 0; i < settings.samples.size(); i++)
    {
        pcm[i * 2] = uint8_t(uint16_t(settings.samples[i]));
        pcm[i * 2 + 1] = uint8_t(uint16_t(settings.samples[i]) >> 8);
    }
    const std::vector<uint8_t> wav = WrapPCMInWAV(pcm.data(), pcm.size(), 1, settings.frequency);
    AudioClip* clip = MakeFixtureObject<AudioClip>();
    made.Add(clip);
    clip->SetName((object.name + " Sound").c_str());
    // Kept in memory, the clip holds on to its data for the file even where a sound gets made.
    clip->InitFromData(wav.data(), wav.size(), false, false, AudioClip::kCompressedInMemory, false, FMOD_SOUND_TYPE_WAV,
                       FMOD_SOUND_FORMAT_PCM16);
    AudioSource* source = MakeFixtureObject<AudioSource>();
    gameObject.AddComponentInternal(source);
    source->SetAudioClip(clip);
    source->SetVolume(settings.volume);
    source->SetPlayOnAwake(settings.playOnAwake);
    source->SetLoop(settings.loop);
    writer.Add(*source);
    writer.Add(*clip);
}

// A material of the flat or lit colour shader, with its shader (and, when this made it, the default
// shader, which goes with the made objects); the caller stores the two in the level's file.
struct ColourMaterial
{
    Shader* shader;
    Material* material;
};

// A material of class T with a new shader of the text.
template<class T>
T* MakeShadedMaterial(const std::string& name, const char* shaderText, MadeObjects& made, Shader*& shader)
{
    shader = MakeFixtureObject<Shader>();
    made.Add(shader);
    shader->SetScript(shaderText);
    // A new material takes the default shader, made on first use: when this made it, it goes
    // with the rest (after the material).
    std::vector<InstanceID> shadersBefore;
    Object::FindAllDerivedObjects(ClassID::Shader, &shadersBefore);
    T* material = MakeFixtureObject<T>();
    made.Add(material);
    // The shaders were listed before the material was made, so a default shader missing from that
    // list must have come into being here. One that was there already belongs to someone else and
    // is not to be deleted with this file's objects.
    if (Shader* fallback = GetDefaultShader();
        fallback != nullptr &&
        std::find(shadersBefore.begin(), shadersBefore.end(), fallback->GetInstanceID()) == shadersBefore.end())
        made.Add(fallback);
    material->SetName(name.c_str());
    material->SetShader(shader);
    return material;
}

ColourMaterial MakeColourMaterial(const std::string& name, const ColorRGBA& colour, bool lit, MadeObjects& made)
{
    Shader* shader = nullptr;
    Material* material = MakeShadedMaterial<Material>(name, lit ? kLitColourShader : kFlatColourShader, made, shader);
    material->GetSavedProperties().m_Colors[FastPropertyName("_Color")] = colour;
    return {shader, material};
}

// A procedural material of the settings; it and its shader, texture and package asset are the
// objects to store.
std::vector<Object*> MakeProceduralMaterial(const std::string& name, const GameFolderProceduralMaterial& settings,
                                            MadeObjects& made)
{
    SubstanceArchive* archive = MakeFixtureObject<SubstanceArchive>();
    made.Add(archive);
    archive->SetName((name + " Package").c_str());
    archive->SetPackageData(settings.package.data(), settings.package.size());
    Shader* shader = nullptr;
    ProceduralMaterial* material = MakeShadedMaterial<ProceduralMaterial>(name, kProceduralTextureShader, made, shader);
    material->SetPackage(archive);
    SubstanceInput input;
    input.name = settings.colourInput;
    input.internalType = 3; // float4
    for (int i = 0; i < 4; i++)
        input.value.scalar[i] = settings.colour.GetPtr()[i];
    // The texture below is set up with this same UID; that is what ties the input to the output it
    // changes.
    input.alteredTexturesUID = {settings.outputUID};
    material->AddInput(input);
    ProceduralTexture* texture = MakeFixtureObject<ProceduralTexture>();
    made.Add(texture);
    texture->SetName((name + " Texture").c_str());
    texture->SetupForGeneration(material, settings.outputUID, 0, 0, 1); // uncompressed
    material->AddTexture(texture);
    material->GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture = PPtr<Texture>(texture);
    // The shader comes first and the material second: AddEngineComponents takes element 1 as the
    // material, so new objects belong at the end.
    return {shader, material, texture, archive};
}

// A terrain data of the settings, stored after the collider that uses it.
void AddTerrain(const GameFolderObject& object, GameObject& gameObject, GameFileWriter& writer, MadeObjects& made)
{
    const GameFolderTerrain& settings = *object.terrain;
    TerrainData* data = MakeFixtureObject<TerrainData>();
    made.Add(data);
    data->SetName((object.name + " Data").c_str());
    Heightmap& heightmap = data->GetHeightmap();
    heightmap.SetResolution(settings.resolution);
    heightmap.SetSize(settings.size);
    // The side is read back instead of reusing settings.resolution, so the array has the size the
    // heightmap really has, whatever SetResolution made of the number.
    const int side = heightmap.GetWidth();
    std::vector<float> heights(size_t(side) * size_t(side), 0.0f);
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++)
        {
            // Positions run from 0 to 1 with both edges included: with a side of 5, x = 1 lies at
            // 0.25 and x = 4 at 1. The side must be above 1, or the divisor is zero.
            const float u = float(x) / float(side - 1), v = float(z) / float(side - 1);
            float height = 0.0f;
            for (const GameFolderTerrain::Hill& hill : settings.hills)
            {
                // Distances are measured in hill radii, so a hill is a bell curve with its full
                // height in the centre and about 37% of it one radius away. A hill of height 0.5
                // and radius 0.25 at x = 0.5 adds 0.5 in its centre and, on the same row, about
                // 0.18 at u = 0.75. Hills that overlap add up without a limit, and a radius must
                // not be zero.
                const float du = (u - hill.x) / hill.radius, dv = (v - hill.z) / hill.radius;
                height += hill.height * std::exp(-(du * du + dv * dv));
            }
            heights[size_t(z) * size_t(side) + size_t(x)] = height;
        }
    heightmap.SetHeights(0, 0, side, side, heights.data(), heights.size(), false);
    TerrainCollider* collider = MakeFixtureObject<TerrainCollider>();
    gameObject.AddComponentInternal(collider);
    collider->SetTerrainData(data);
    writer.Add(*collider);
    writer.Add(*data);
}

// The rigidbody, the box collider, the hinge joint, the cloth and the terrain; earlier objects of the level are
// found through their transforms.
bool AddPhysicsComponents(const GameFolderObject& object, GameObject& gameObject, GameFileWriter& writer,
                          MadeObjects& made, const std::vector<Transform*>& earlier)
{
    // An index is the object's place in the level's list, not a path ID. A negative index, one
    // that is too high and an object lacking the component all end in the same logged error and a
    // null result.
    auto earlierComponent = [&](int index, int classID, const char* what) -> Object* {
        Object* component = index >= 0 && size_t(index) < earlier.size()
                                ? earlier[size_t(index)]->GetGameObject().GetComponentOfClass(classID)
                                : nullptr;
        if (component == nullptr)
            ErrorString(Format("Game object '%s' names object %d, which does not come before it with a %s",
                               object.name.c_str(), index, what));
        return component;
    };
    if (object.rigidbody.has_value())
    {
        Rigidbody* body = MakeFixtureObject<Rigidbody>();
        gameObject.AddComponentInternal(body);
        body->SetMass(object.rigidbody->mass);
        writer.Add(*body);
    }
    if (object.boxColliderSize.has_value())
    {
        BoxCollider* collider = MakeFixtureObject<BoxCollider>();
        gameObject.AddComponentInternal(collider);
        collider->SetSize(*object.boxColliderSize);
        writer.Add(*collider);
    }
    if (object.hingeJoint.has_value())
    {
        const GameFolderHingeJoint& settings = *object.hingeJoint;
        Object* connected = nullptr;
        // A negative index means the joint has no connected body: the lookup is skipped without an
        // error and instance ID 0 is set below. Any other index must find a rigidbody, or the
        // whole file is given up.
        if (settings.connectedBody >= 0 &&
            (connected = earlierComponent(settings.connectedBody, ClassID::Rigidbody, "rigidbody")) == nullptr)
            return false;
        HingeJoint* joint = MakeFixtureObject<HingeJoint>();
        gameObject.AddComponentInternal(joint);
        joint->SetAnchor(settings.anchor);
        joint->SetAxis(settings.axis);
        joint->SetConnectedBody(connected != nullptr ? connected->GetInstanceID() : 0);
        writer.Add(*joint);
    }
    if (object.cloth.has_value())
    {
        InteractiveCloth* cloth = MakeFixtureObject<InteractiveCloth>();
        for (int index : object.cloth->attachedTo)
        {
            Object* collider = earlierComponent(index, ClassID::BoxCollider, "box collider");
            if (collider == nullptr)
                return false;
            ClothAttachment attachment;
            attachment.m_Collider = PPtr<Collider>(static_cast<Collider*>(collider));
            cloth->GetAttachedColliders().push_back(attachment);
        }
        Mesh* mesh = MakeFixtureObject<Mesh>();
        made.Add(mesh);
        BuildPrimitiveMesh(*mesh, 4);
        mesh->SetName((object.name + " Cloth").c_str());
        gameObject.AddComponentInternal(cloth);
        cloth->SetMesh(PPtr<Mesh>(mesh));
        ClothRenderer* renderer = MakeFixtureObject<ClothRenderer>();
        gameObject.AddComponentInternal(renderer);
        renderer->SetMaterialCount(1);
        const ColourMaterial colour = MakeColourMaterial(object.name + " Cloth Material", object.cloth->colour, false, made);
        renderer->SetMaterialAt(colour.material, 0);
        writer.Add(*cloth);
        writer.Add(*renderer);
        writer.Add(*colour.shader);
        writer.Add(*colour.material);
        writer.Add(*mesh);
    }
    if (object.terrain.has_value())
        AddTerrain(object, gameObject, writer, made);
    return true;
}

// The camera, the light, the cube, the audio and physics components and their assets (stored in
// the level's file after the game object).
bool AddEngineComponents(const GameFolderObject& object, GameObject& gameObject, GameFileWriter& writer,
                         MadeObjects& made, const std::vector<Transform*>& earlier)
{
    // The order of the blocks decides the order of the components on the game object and the path
    // IDs they get, so moving one renumbers what follows in the file.
    AddAudioComponents(object, gameObject, writer, made);
    if (!AddPhysicsComponents(object, gameObject, writer, made, earlier))
        return false;
    if (object.camera.has_value())
    {
        Camera* camera = MakeFixtureObject<Camera>();
        gameObject.AddComponentInternal(camera);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(object.camera->background);
        camera->SetFieldOfView(object.camera->fieldOfView);
        writer.Add(*camera);
    }
    if (object.light.has_value())
    {
        Light* light = MakeFixtureObject<Light>();
        gameObject.AddComponentInternal(light);
        light->SetType(object.light->type);
        light->SetColor(object.light->color);
        light->SetIntensity(object.light->intensity);
        light->SetRange(object.light->range);
        light->SetSpotAngle(object.light->spotAngle);
        writer.Add(*light);
    }
    if (object.animation.has_value())
        AddAnimation(*object.animation, gameObject, writer, made);
    if (object.networkView.has_value())
    {
        NetworkView* view = MakeFixtureObject<NetworkView>();
        gameObject.AddComponentInternal(view);
        view->SetStateSynchronization(object.networkView->stateSynchronization);
        view->SetObserved(gameObject.GetComponent<Transform>());
        if (object.networkView->sceneViewID != 0)
            view->SetViewIDRaw(NetworkViewID::Scene(object.networkView->sceneViewID));
        writer.Add(*view);
    }
    if (!object.cubeColour.has_value() && !object.cubeProcedural.has_value())
        return true;
    // The material and the objects it uses, stored after the cube's components.
    std::vector<Object*> materialObjects;
    // An object with both settings gets the procedural material; its plain colour is then ignored.
    if (object.cubeProcedural.has_value())
    {
        materialObjects = MakeProceduralMaterial(object.name + " Material", *object.cubeProcedural, made);
    }
    else
    {
        const ColourMaterial colour = MakeColourMaterial(object.name + " Material", *object.cubeColour, object.cubeLit, made);
        materialObjects = {colour.shader, colour.material};
    }
    Material* material = static_cast<Material*>(materialObjects[1]);
    Mesh* mesh = MakeFixtureObject<Mesh>();
    made.Add(mesh);
    BuildPrimitiveMesh(*mesh, 3);
    MeshFilter* filter = MakeFixtureObject<MeshFilter>();
    gameObject.AddComponentInternal(filter);
    filter->SetSharedMesh(mesh);
    MeshRenderer* renderer = MakeFixtureObject<MeshRenderer>();
    gameObject.AddComponentInternal(renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(material, 0);
    writer.Add(*filter);
    writer.Add(*renderer);
    // If the filter gets path ID 20 and the renderer 21, a coloured cube's shader, material and
    // mesh get 22, 23 and 24. With a procedural material, its texture and package take 24 and 25
    // and the mesh moves to 26.
    for (Object* used : materialObjects)
        writer.Add(*used);
    writer.Add(*mesh);
    return true;
}

// Makes the objects in list order, since parents, joints and cloths name others by their index in
// this list. A null scripts table refuses objects with scripts. The first failure returns false at
// once, and the caller must then not write the file.
bool AddLevelObjects(const std::vector<GameFolderObject>& objects, GameFileWriter& writer, MadeObjects& made,
                     const ScriptAssets* scripts, dynamic_array<PPtr<Renderer>>& occlusionObjects,
                     std::vector<Object*>* gameObjects = nullptr)
{
    std::vector<Transform*> transforms;
    for (const GameFolderObject& object : objects)
    {
        // The third object may name parent 0 or 1 but not 2, its own index. The size is cast to
        // int so that -1, for no parent, compares as a negative number; unsigned, it would be the
        // largest value and be refused.
        if (object.parent >= int(transforms.size()))
        {
            ErrorString(Format("Game object '%s' names parent %d, which does not come before it", object.name.c_str(),
                               object.parent));
            return false;
        }
        if (!object.scripts.empty() && scripts == nullptr)
        {
            ErrorString(Format("Game object '%s' has scripts, which only the first level may have", object.name.c_str()));
            return false;
        }
        GameObject* gameObject = MakeFixtureObject<GameObject>();
        made.AddGameObject(gameObject);
        if (gameObjects != nullptr)
            gameObjects->push_back(gameObject);
        gameObject->SetName(object.name.c_str());
        Transform* transform = MakeFixtureObject<Transform>();
        gameObject->AddComponentInternal(transform);
        // Components join an inactive object, so that nothing of the engine (update lists, physics
        // objects) starts up for them in the writing process.
        gameObject->SetActiveFlag(false);
        transform->SetLocalPosition(object.localPosition);
        transform->SetLocalRotation(object.localRotation);
        transform->SetLocalScale(object.localScale);
        if (object.parent >= 0)
            transform->SetParent(transforms[object.parent], false);
        transforms.push_back(transform);
        writer.Add(*gameObject);
        writer.Add(*transform);
        // The copy leaves out the last transform, the object's own, so an object cannot name
        // itself as connected body or cloth attachment.
        if (!AddEngineComponents(object, *gameObject, writer, made,
                                 std::vector<Transform*>(transforms.begin(), transforms.end() - 1)))
            return false;
        gameObject->SetActiveFlag(object.active);
        if (object.occlusionEntry >= 0)
        {
            MeshRenderer* renderer = gameObject->GetComponent<MeshRenderer>();
            if (renderer == nullptr)
            {
                ErrorString(Format("Game object '%s' has an occlusion entry but no cube", object.name.c_str()));
                return false;
            }
            // The list grows with null references up to the entry: entry 3 in an empty list makes
            // four, of which 0 to 2 stay null unless other objects claim them. When two objects
            // name one entry, the later one keeps it.
            while (occlusionObjects.size() <= size_t(object.occlusionEntry))
                occlusionObjects.push_back(PPtr<Renderer>());
            occlusionObjects[size_t(object.occlusionEntry)] = PPtr<Renderer>(renderer);
        }
        for (const GameFolderScript& script : object.scripts)
        {
            MonoBehaviour* behaviour = MakeFixtureObject<MonoBehaviour>();
            gameObject->AddComponentInternal(behaviour);
            // The table cannot be null here, as an object with scripts was refused above in that
            // case. A missing key makes at() throw, so AddScriptAssets must have seen the same
            // list.
            behaviour->SetScriptReferenceForWriting(PPtr<MonoScript>(scripts->at(ScriptKey(script))));
            if (!script.enabled)
                behaviour->SetEnabled(false);
            writer.Add(*behaviour);
        }
    }
    return true;
}

// The level's preload table, listing the prefabs' objects stored after it; prefabRoots receives
// the path ID of each prefab's root.
bool WriteSharedAssets(const std::string& path, const std::vector<GameFolderPrefab>& prefabs,
                       std::vector<LocalIdentifierInFile>& prefabRoots)
{
    GameFileWriter writer;
    // The writer holds plain pointers to these objects, so they must live until Write has
    // returned; being destroyed at the end of the function ensures that.
    MadeObjects made;
    PreloadData* preload = MakeFixtureObject<PreloadData>();
    made.Add(preload);
    writer.Add(*preload, 1);
    for (const GameFolderPrefab& prefab : prefabs)
    {
        std::vector<Object*> gameObjects;
        dynamic_array<PPtr<Renderer>> occlusionObjects;
        // The empty check runs first, so front() below has an object to return. No script table is
        // passed, which means a prefab with scripts is refused too; the occlusion list is needed
        // by the call but not used afterwards.
        if (prefab.objects.empty() || !AddLevelObjects(prefab.objects, writer, made, nullptr, occlusionObjects, &gameObjects))
        {
            ErrorString("A prefab has no objects or objects that cannot be written");
            return false;
        }
        // The first object of a prefab is its root. If the first prefab is a single object with
        // nothing but a transform, its root is at 2, the transform at 3 and the second prefab's
        // root at 4.
        prefabRoots.push_back(writer.GetPathID(*gameObjects.front()));
    }
    // The map puts the objects in path-ID order. The test drops the table itself, at 1, and
    // objects that were not stored, for which GetPathID gives 0, such as a default shader made on
    // the way.
    std::map<LocalIdentifierInFile, Object*> stored;
    for (Object* object : made.Objects())
        if (LocalIdentifierInFile pathID = writer.GetPathID(*object); pathID > 1)
            stored[pathID] = object;
    // Filling the table this late works because its bytes are made in Write. Without prefabs it
    // stays empty and is the file's one object.
    for (const auto& [pathID, object] : stored)
        preload->m_Assets.push_back(PPtr<Object>(object));
    return writer.Write(path);
}

// Names each prefab (stored in "sharedassets0.assets" at its root's path ID) in the network
// manager's prefab table; the placeholders that stand for them in this file go with the made
// objects.
void AddPrefabTable(NetworkManager& network, const std::vector<GameFolderPrefab>& prefabs,
                    const std::vector<LocalIdentifierInFile>& prefabRoots, GameFileWriter& writer, MadeObjects& made)
{
    for (size_t i = 0; i < prefabs.size() && i < prefabRoots.size(); i++)
    {
        // A prefab lives in another file and has no live object here. The placeholder supplies an
        // instance ID to refer to, which the writer turns into the prefab's file and path ID; as
        // it is never added to the writer itself, it is not stored.
        GameObject* placeholder = MakeFixtureObject<GameObject>();
        made.AddGameObject(placeholder);
        writer.AddExternal(*placeholder, "sharedassets0.assets", prefabRoots[i]);
        network.GetAssetToPrefab()[prefabs[i].guid] = PPtr<GameObject>(placeholder);
    }
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::string data;
    if (!ReadStringFromFile(data, from) || !WriteBytesToFile(data.data(), int64_t(data.size()), to))
    {
        ErrorString(Format("Could not copy '%s' to '%s'", from.c_str(), to.c_str()));
        return false;
    }
    return true;
}

// Explicit levels win over the two counts. Otherwise there is at least one level, because
// WriteGameFolder takes levels[0] without a check, and its objects stand in a row one unit apart:
// with 2 levels of 3 objects the last is "Level1 Object2" at x = 2.
std::vector<std::vector<GameFolderObject>> LevelsOf(const GameFolderOptions& options)
{
    if (!options.levels.empty())
        return options.levels;
    std::vector<std::vector<GameFolderObject>> levels(size_t(std::max(options.levelCount, 1)));
    for (size_t i = 0; i < levels.size(); i++)
        for (int j = 0; j < options.gameObjectCount; j++)
            levels[i].push_back(GameFolderObject(Format("Level%d Object%d", int(i), j), -1, Vector3f(float(j), 0, 0)));
    return levels;
}

// The list may be shorter than the levels: a level past its end gets empty data, which
// SetOcclusionData takes as none.
std::vector<uint8_t> OcclusionDataOf(const GameFolderOptions& options, int level)
{
    return size_t(level) < options.occlusionData.size() ? options.occlusionData[size_t(level)] : std::vector<uint8_t>();
}

// The scene stores the level's occlusion data and the renderers its objects are.
bool SetOcclusionData(Scene* scene, const std::vector<uint8_t>& data, const dynamic_array<PPtr<Renderer>>& objects)
{
    if (data.empty() && objects.empty())
        return true;
    if (scene == nullptr)
    {
        ErrorString("The level has occlusion data but no scene to store it");
        return false;
    }
    dynamic_array<uint8_t> bytes;
    for (uint8_t byte : data)
        bytes.push_back(byte);
    scene->SetOcclusionData(bytes, objects);
    return true;
}

// The name a shader's text declares: the first quoted word.
std::string DeclaredShaderName(const std::string& text)
{
    // A text starting with Shader "Fixture/Lit Colour" gives Fixture/Lit Colour. One with fewer
    // than two quotes gives an empty name, as the failed search is passed on to the return.
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
}

// The mapper names the built-in resource file's "Diffuse" and terrain shaders, as a build lists the
// built-in shaders its game finds by name; the placeholders that stand for them in this file go
// with the made objects.
void AddTerrainShaders(ScriptMapper& mapper, GameFileWriter& writer, MadeObjects& made)
{
    std::vector<std::pair<std::string, LocalIdentifierInFile>> shaders = {{"Diffuse", kBuiltinDiffuseShaderPathID}};
    for (const BuiltinShaderText& resource : GetBuiltinTerrainShaders())
        shaders.emplace_back(DeclaredShaderName(resource.text), resource.pathID);
    for (const auto& [name, pathID] : shaders)
    {
        // Works like AddPrefabTable. If that ran before with prefabs, "sharedassets0.assets" has
        // file ID 1 and the built-in resource file gets 2, which the shaders then share.
        Shader* placeholder = MakeFixtureObject<Shader>();
        made.Add(placeholder);
        writer.AddExternal(*placeholder, kBuiltinResourcesFileName, pathID);
        mapper.AddShader(placeholder, name);
    }
}

// Writes the global managers and the whole first level into one file, which is why the separate
// level files start with the second level. The caller must have filled prefabRoots from the shared
// assets by then.
bool WriteMainData(const std::string& path, const GameFolderOptions& options, const std::vector<GameFolderObject>& firstLevel,
                   int levelCount, const std::vector<LocalIdentifierInFile>& prefabRoots)
{
    GameFileWriter writer;
    MadeObjects made;
    std::map<int, Object*> managers;
    AddManagers(0, kFirstLevelManagerSlot - 1, writer, made, &managers);
    // The casts below depend on this class check: a slot that is empty or holds another class
    // gives null.
    auto manager = [&](int slot, int classID) -> Object* {
        auto found = managers.find(slot);
        return found != managers.end() && found->second->IsDerivedFrom(classID) ? found->second : nullptr;
    };
    PlayerSettings* settings = static_cast<PlayerSettings*>(manager(kPlayerSettingsSlot, ClassID::PlayerSettings));
    BuildSettings* build = static_cast<BuildSettings*>(manager(kBuildSettingsSlot, ClassID::BuildSettings));
    MonoManager* mono = static_cast<MonoManager*>(manager(kMonoManagerSlot, ClassID::MonoManager));
    if (settings == nullptr || build == nullptr)
    {
        ErrorString("The player and build settings cannot be made");
        return false;
    }
    settings->SetProductName(options.productName);
    settings->SetCompanyName(options.companyName);
    settings->SetRunInBackground(options.runInBackground);
    settings->defaultScreenWidth = options.defaultScreenWidth;
    settings->defaultScreenHeight = options.defaultScreenHeight;
    settings->defaultIsFullScreen = options.defaultIsFullScreen;
    settings->displayResolutionDialog = options.displayResolutionDialog;
    settings->SetUsePlayerLog(options.usePlayerLog);
    // The position in this list is the level's index: entry 0 is stored in "mainData", entry 1 in
    // "level0".
    for (int i = 0; i < levelCount; i++)
        build->levels.push_back(GameFolderLevelName(i));
    build->m_Version = options.version;
    // The engine's assembly is the first; the game's own follow the unused second entry.
    if (mono != nullptr)
    {
        // A game with "out/Game.dll" ends up with "KorvuEngine.dll", an empty name and "Game.dll".
        // Just the file name is listed, matching the copy WriteGameFolder puts into "Managed".
        mono->GetAssemblyNames() = {"KorvuEngine.dll"};
        if (!options.scriptAssemblies.empty())
            mono->GetAssemblyNames().push_back("");
        for (const std::string& assembly : options.scriptAssemblies)
            mono->GetAssemblyNames().push_back(GetLastPathPart(assembly));
    }

    if (NetworkManager* network = static_cast<NetworkManager*>(manager(kNetworkManagerSlot, ClassID::NetworkManager)))
        AddPrefabTable(*network, options.prefabs, prefabRoots, writer, made);
    if (options.terrainShaders)
        if (ScriptMapper* mapper = static_cast<ScriptMapper*>(manager(kScriptMapperSlot, ClassID::ScriptMapper)))
            AddTerrainShaders(*mapper, writer, made);

    Scene* scene = AddLevelManagers(writer, made);
    ScriptAssets scripts;
    AddScriptAssets(firstLevel, writer, made, mono, scripts);
    dynamic_array<PPtr<Renderer>> occlusionObjects;
    // The order counts: AddLevelObjects fills the occlusion list that SetOcclusionData hands to
    // the scene, and Write stores the result. A failure in an earlier step leaves the file
    // unwritten.
    return AddLevelObjects(firstLevel, writer, made, &scripts, occlusionObjects) &&
           SetOcclusionData(scene, OcclusionDataOf(options, 0), occlusionObjects) && writer.Write(path);
}

bool WriteLevel(const std::string& path, const std::vector<GameFolderObject>& objects,
                const std::vector<uint8_t>& occlusionData)
{
    GameFileWriter writer;
    MadeObjects made;
    // The same slot numbers as in "mainData" apply, so the path IDs up to kFirstLevelManagerSlot
    // stay unused here.
    Scene* scene = AddLevelManagers(writer, made);
    dynamic_array<PPtr<Renderer>> occlusionObjects;
    return AddLevelObjects(objects, writer, made, nullptr, occlusionObjects) &&
           SetOcclusionData(scene, occlusionData, occlusionObjects) && writer.Write(path);
}
}

// Index 0 gives "Assets/Level0.korvu". This is the name listed in the build settings; the file in
// the folder is called "mainData" or "level" and a number.
std::string GameFolderLevelName(int index)
{
    return Format("Assets/Level%d.korvu", index);
}

// Stops at the first failure and leaves what was written so far in the folder. The assemblies and
// the shim are copied last, so a missing one is noticed after the data files are complete.
bool WriteGameFolder(const std::string& dataFolder, const GameFolderOptions& options, const std::string& managedFolder,
                     const std::string& shimPath)
{
    EnsureEngineClasses();
    if (!CreateDirectoryRecursive(dataFolder) || !CreateDirectoryIfMissing(JoinPath(dataFolder, "Managed")) ||
        !CreateDirectoryIfMissing(JoinPath(dataFolder, "Mono")))
    {
        ErrorString("Could not create the game folder " + dataFolder);
        return false;
    }
    const std::vector<std::vector<GameFolderObject>> levels = LevelsOf(options);
    const int levelCount = int(levels.size());
    // The prefabs first: the network manager in "mainData" names them by their path IDs.
    std::vector<LocalIdentifierInFile> prefabRoots;
    bool ok = true;
    // One shared file for each level, though just the first holds prefabs; the others get an empty
    // preload table. The first round alone thus fills prefabRoots, in the order of
    // options.prefabs.
    for (int i = 0; i < levelCount && ok; i++)
        ok = WriteSharedAssets(JoinPath(dataFolder, Format("sharedassets%d.assets", i)),
                               i == 0 ? options.prefabs : std::vector<GameFolderPrefab>(), prefabRoots);
    ok = ok && WriteMainData(JoinPath(dataFolder, "mainData"), options, levels[0], levelCount, prefabRoots);
    // File numbers lag one behind the level index: three levels end up in "mainData", "level0" and
    // "level1", while the occlusion data keeps the level's own index.
    for (int i = 1; i < levelCount && ok; i++)
        ok = WriteLevel(JoinPath(dataFolder, Format("level%d", i - 1)), levels[i], OcclusionDataOf(options, i));
    ok = ok && WriteBuiltinResources(JoinPath(dataFolder, "Resources/korvu default resources"));
    if (!ok)
    {
        ErrorString("Could not write the game's data into " + dataFolder);
        return false;
    }
    for (const std::string& assembly : options.scriptAssemblies)
    {
        if (!CopyFile(assembly, JoinPath(dataFolder, "Managed/" + GetLastPathPart(assembly))))
            return false;
    }
    // The shim is stored as "mono.dll" whatever its own file is called. If the first copy fails,
    // the second is not tried.
    return CopyFile(JoinPath(managedFolder, "KorvuEngine.dll"), JoinPath(dataFolder, "Managed/KorvuEngine.dll")) &&
           CopyFile(shimPath, JoinPath(dataFolder, "Mono/mono.dll"));
}
