#pragma once
// Writes a whole game data folder that the player runs, made of engine classes only:
//   "mainData"                 every global manager this build can make, at path ID slot + 1 (the
//                              player, build and other settings filled from the options), then
//                              the first level's scene objects;
//   "level<i - 1>"             the scene objects of level i >= 1;
//   "sharedassets<i>.assets"   level i's preload table (empty but for "sharedassets0.assets",
//                              which holds the game's prefabs and lists them);
//   "Resources/korvu default resources"  the built-in resources (BuiltinResourcesWriter.h);
//   "Managed/KorvuEngine.dll"  and "Mono/mono.dll", copied from the given paths; the game's script
//                              assemblies into "Managed/" beside it.
// Script components may sit on the game objects of the first level: their script assets are
// stored in "mainData" before the level's objects and listed by the Mono manager.
// Level managers this build can make come first in every level's file, as the level loader
// expects them.
//
// The engine classes and message IDs are registered when the process has not done so yet.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

// A script component: its script class in one of the game's script assemblies.
struct GameFolderScript
{
    std::string className;
    std::string nameSpace;
    std::string assembly = "Assembly-CSharp.dll";
    bool enabled = true;
};

// A camera component with a solid-colour clear.
struct GameFolderCamera
{
    ColorRGBA background{0.19f, 0.3f, 0.47f, 1.0f};
    float fieldOfView = 60.0f;
};

// A Light component (type 0 spot, 1 directional, 2 point) shining along the object's +z axis.
struct GameFolderLight
{
    int type = 1;
    ColorRGBA color{1.0f, 1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float range = 10.0f;
    float spotAngle = 30.0f;
};

// An Animation component that plays one clip of the object's local position automatically: the
// position moves in straight lines between the keys.
struct GameFolderAnimation
{
    std::string clipName = "Move";
    std::vector<std::pair<float, Vector3f>> positionKeys;
    // The clip's wrap mode (2 loop, 4 ping-pong, 8 clamp forever ...).
    int wrapMode = 2;
};

// An audio source with a clip of 16-bit mono samples (a 2D clip kept in memory as a WAV file,
// stored in the level's file after the source).
struct GameFolderAudioSource
{
    std::vector<int16_t> samples;
    int frequency = 44100;
    float volume = 1.0f;
    bool playOnAwake = true;
    bool loop = false;
};

// A Rigidbody with the engine's defaults but for its mass (gravity on, not kinematic).
struct GameFolderRigidbody
{
    float mass = 1.0f;
};

// A hinge joint on the object's rigidbody, turning about the axis through the anchor (both in the
// object's local space), tied to the rigidbody of an earlier object of the level or, without one,
// to the world.
struct GameFolderHingeJoint
{
    int connectedBody = -1;
    Vector3f anchor = Vector3f(0, 0, 0);
    Vector3f axis = Vector3f(0, 0, 1);
};

// An interactive cloth of the plane primitive (10 x 10 squares of side 1 in the object's x-z plane,
// centred on it), drawn by a cloth renderer in a flat colour and hanging on the box colliders of
// the listed earlier objects of the level.
struct GameFolderCloth
{
    ColorRGBA colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<int> attachedTo;
};

// A terrain: terrain data of resolution x resolution samples spanning the size, whose normalized
// heights are the sum of the hills (bells of the given height around a normalized centre x, z,
// falling to 1/e at the radius), stored in the level's file after the object, with a terrain
// collider using it.
struct GameFolderTerrain
{
    struct Hill
    {
        float x, z, radius, height;
    };
    int resolution = 33;
    Vector3f size = Vector3f(32, 8, 32);
    std::vector<Hill> hills;
};

// A NetworkView observing the object's transform.
struct GameFolderNetworkView
{
    // 0 off, 1 reliable delta compressed, 2 unreliable.
    int stateSynchronization = 1;
    // The scene view ID a saved level's view carries; 0 leaves it unassigned (as in a prefab).
    uint32_t sceneViewID = 0;
};

// A procedural material drawing its generated texture unlit: the package (written by
// ProceduralPackageWriter.h) is stored as a package asset, the texture of output outputUID is the
// material's _MainTex, and the material's float4 input colourInput holds colour, pushed to the
// generator at the first generation. The level load generates it.
struct GameFolderProceduralMaterial
{
    std::vector<uint8_t> package;
    uint32_t outputUID = 1;
    std::string colourInput = "colour";
    ColorRGBA colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// One game object of a level: a GameObject with its Transform, optionally a camera, a light and a
// cube (a mesh filter with the cube primitive and a mesh renderer whose material draws a flat
// colour, or is lit by the scene's lights, or is a procedural material), an animation, an audio
// listener and an audio source, a rigidbody, a box collider, a hinge joint, a cloth, a terrain, a
// network view, and script components (first level only).
struct GameFolderObject
{
    GameFolderObject(std::string objectName = std::string(), int parentIndex = -1,
                     Vector3f position = Vector3f(0, 0, 0))
        : name(std::move(objectName)), parent(parentIndex), localPosition(position)
    {
    }

    std::string name;
    // Index of the parent among the objects listed before this one in the same level; -1 for a
    // root.
    int parent = -1;
    Vector3f localPosition = Vector3f(0, 0, 0);
    Quaternionf localRotation;
    Vector3f localScale = Vector3f(1, 1, 1);
    bool active = true;
    std::optional<GameFolderCamera> camera;
    std::optional<GameFolderLight> light;
    // The colour of the cube's material; no cube without one.
    std::optional<ColorRGBA> cubeColour;
    // The cube's material takes its diffuse and ambient colour from cubeColour, lit per vertex.
    bool cubeLit = false;
    // A cube whose material is this procedural material (cubeColour unused).
    std::optional<GameFolderProceduralMaterial> cubeProcedural;
    std::optional<GameFolderAnimation> animation;
    bool audioListener = false;
    std::optional<GameFolderAudioSource> audioSource;
    std::optional<GameFolderRigidbody> rigidbody;
    // The size of a box collider centred on the object (in its local space); no collider without one.
    std::optional<Vector3f> boxColliderSize;
    std::optional<GameFolderHingeJoint> hingeJoint;
    std::optional<GameFolderCloth> cloth;
    std::optional<GameFolderTerrain> terrain;
    std::optional<GameFolderNetworkView> networkView;
    std::vector<GameFolderScript> scripts;
    // The index of the cube's renderer among the objects of its level's occlusion data; -1 for none.
    int occlusionEntry = -1;
};

// A prefab: a game object hierarchy (the first object is the root; parents index into the list;
// no scripts) stored as an asset in "sharedassets0.assets" and named by the GUID in the network
// manager's prefab table, so that a game can instantiate it over the network by asset.
struct GameFolderPrefab
{
    EngineGUID guid;
    std::vector<GameFolderObject> objects;
};

struct GameFolderOptions
{
    std::string productName = "Korvu Game";
    std::string companyName = "Korvu";
    // The levels and their objects; level 0 is stored in "mainData". When empty, levelCount levels
    // of gameObjectCount root objects each are made, named "Level<i> Object<j>".
    std::vector<std::vector<GameFolderObject>> levels;
    int levelCount = 1;
    int gameObjectCount = 3;
    // Each level's occlusion data stream (by level index; none when missing or empty), stored by its
    // scene; the data's objects are the cubes with an occlusionEntry.
    std::vector<std::vector<uint8_t>> occlusionData;
    // The shaders that terrains draw with (the splat passes, the details, the billboard trees and
    // "Diffuse" for the base map): the script mapper in "mainData" lists those of the built-in
    // resource file by name, as a build with a terrain does.
    bool terrainShaders = false;
    std::vector<GameFolderPrefab> prefabs;
    // The game's script assemblies (paths), copied into "Managed/" and loaded after the engine's.
    std::vector<std::string> scriptAssemblies;
    // Player settings.
    bool runInBackground = false;
    int defaultScreenWidth = 640;
    int defaultScreenHeight = 480;
    bool defaultIsFullScreen = false;
    // 0: the configuration dialog never shows, so the game starts straight away.
    int displayResolutionDialog = 0;
    bool usePlayerLog = true;
    // The engine version the build settings name.
    std::string version = "3.4.0f5";
};

// The level names the build settings list: "Assets/Level<i>.korvu".
std::string GameFolderLevelName(int index);

// Creates dataFolder (and missing parents) and writes the game into it; the managed assembly is
// managedFolder + "/KorvuEngine.dll", the runtime library shimPath. False, logged, when a file
// cannot be read or written or a level names a parent that does not come before it.
bool WriteGameFolder(const std::string& dataFolder, const GameFolderOptions& options, const std::string& managedFolder,
                     const std::string& shimPath);
