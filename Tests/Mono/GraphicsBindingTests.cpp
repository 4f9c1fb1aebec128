// The script API's graphics bindings (materials, shaders, property blocks, textures, meshes,
// renderers, cameras, immediate drawing, settings), called from C# scripts in the embedded runtime
// over the recording device. Each probe of KorvuTests.GraphicsBindingProbes answers the checks
// that failed, or hands objects to the native checks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

namespace
{
// Reads a boxed bool returned by a probe. Unboxing gives the address of the value inside the
// object; a null object counts as false, so a missing result fails an EXPECT_TRUE instead of
// crashing.
bool BoolResult(MonoObject* boxed)
{
    return boxed != nullptr && *static_cast<bool*>(MonoEntryPoints.mono_object_unbox(boxed));
}

// Fixture that sets up the native side the bindings reach through global slots: a recording
// device, a render manager and a scene. Tests call managed probes and then look at three things:
// the text of failed checks, the logged messages, and the strings the device recorded for its
// calls. State that lives beyond a test, such as the capabilities, is put back in TearDown.
class GraphicsBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        // The capabilities are a process-wide structure. TearDown writes this copy back, which
        // also undoes what single tests change later, such as npotRT.
        m_SavedCaps = gGraphicsCaps;
        // Set by hand so that the render-texture and cube-map probes meet the same capabilities in
        // every test of this fixture.
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasCubeMaps = true;
        gGraphicsCaps.hasRenderToCubemap = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        RegisterDefaultTagsAndLayers();
        // As the behaviour class installs it at start-up.
        SetCameraEnabledQuery([](Component& camera) { return static_cast<Behaviour&>(camera).GetEnabled(); });
        m_RenderManager = static_cast<RenderManager*>(Object::CreateByClassID(ClassID::RenderManager));
        SetManagerSlot(kRenderManagerSlot, m_RenderManager);
        // The 640 x 480 window is what a camera covers when it has no target texture. A later test
        // searches the recorded calls for exactly this size.
        m_RenderManager->SetWindowRect(Rectf(0, 0, 640, 480));
        m_Scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
        SetManagerSlot(kSceneSlot, m_Scene);
    }
    void TearDown() override
    {
        // Game objects go first, while the render manager and the scene are still in their slots,
        // so that cameras and renderers are torn down with both within reach.
        DestroyGameObjects();
        SetCameraEnabledQuery(nullptr);
        SetManagerSlot(kRenderManagerSlot, nullptr);
        Object::DeleteObject(m_RenderManager);
        SetManagerSlot(kSceneSlot, nullptr);
        Object::DeleteObject(m_Scene);
        // Materials, shaders, textures and meshes made by probes have no native owner in the
        // tests, so they are swept up by class. The pointers are collected into a list first, and
        // deleting starts when the search is over.
        for (int classID : {int(ClassID::Material), int(ClassID::Shader), int(ClassID::Texture2D), int(ClassID::RenderTexture), int(ClassID::Mesh)})
        {
            std::vector<Object*> left;
            Object::FindAllDerivedObjectPointers(classID, &left);
            for (Object* object : left)
                Object::DeleteObject(object);
        }
        DiscardErrorShader();
        gGraphicsCaps = m_SavedCaps;
        // The device stays set until the textures and meshes above are deleted, since their
        // deletion may still call it.
        SetGfxDevice(nullptr);
    }

    static MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}, MonoObject** exception = nullptr)
    {
        return InvokeProbe("GraphicsBindingProbes", method, std::move(arguments), exception);
    }
    static std::string Probe(const char* method, std::vector<void*> arguments = {})
    {
        return ProbeString("GraphicsBindingProbes", method, std::move(arguments));
    }

    static void DestroyGameObjects()
    {
        // IDs are gathered instead of pointers because destroying one game object can take others
        // with it, such as its children. An ID that no longer resolves is skipped, where a stored
        // pointer would dangle.
        std::vector<InstanceID> gameObjects;
        Object::FindAllDerivedObjects(ClassID::GameObject, &gameObjects);
        for (InstanceID id : gameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
    }

    // Members are built in this order and destroyed in reverse, so the script world is there
    // before the other members and outlives them. The device, too, lives on until TearDown has
    // run.
    ScriptTestWorld m_World;
    RecordingGfxDevice m_Device;
    RenderManager* m_RenderManager = nullptr;
    Scene* m_Scene = nullptr;
    GraphicsCapabilities m_SavedCaps;
};
}

TEST_F(GraphicsBindingTest, MaterialsFromShaderTextKeepTheirPropertiesQueueAndNeutralValues)
{
    LogRecorder log;
    // An empty answer means that the checks inside the probe held. The probe also tries to copy
    // from a null material, and the log count shows that this was reported once.
    EXPECT_EQ(Probe("MaterialProperties"), "");
    EXPECT_EQ(log.Count("Trying to copy properties from null material."), 1);
}

TEST_F(GraphicsBindingTest, PropertyNamesAreInternedOnce)
{
    EXPECT_EQ(Probe("PropertyNames"), "");
    // The name is made once from native text and once from a managed string. Equal indices matter
    // because properties set by scripts and properties read by the engine meet through the index,
    // not the text.
    FastPropertyName foo("_ProbeFoo");
    MonoString* name = NewManagedString("_ProbeFoo");
    EXPECT_EQ(ManagedStringToPropertyName(name).index, foo.index);
}

TEST_F(GraphicsBindingTest, GlobalPropertiesGoToTheGlobalSheet)
{
    Invoke("SetGlobals");
    Tintwork::PropertySheet& globals = Tintwork::GetGlobalProperties();
    const Vector4f* tint = globals.FindVector(FastPropertyName("_ProbeTint"));
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(*tint, Vector4f(0.25f, 0.5f, 0.75f, 1.0f));
    const float* value = globals.FindFloat(FastPropertyName("_ProbeFloat"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 3.5f);
    const Matrix4x4f* matrix = globals.FindMatrix(FastPropertyName("_ProbeMatrix"));
    ASSERT_NE(matrix, nullptr);
    // The value lies off the diagonal, so a matrix transposed on its way from the script would
    // have it at (3, 0) and fail here.
    EXPECT_EQ(matrix->Get(0, 3), 7.0f);
}

TEST_F(GraphicsBindingTest, KeywordsSetTheirBitAndOverflowSharesBit31)
{
    // The keyword set is process-wide, so it is copied here and written back through the returned
    // reference at the end. That restores the enabled bits; the names created below stay in the
    // table.
    ShaderKeywordSet saved = GetGlobalShaderKeywordSet();
    auto call = [](const std::string& name, bool on) {
        MonoString* text = NewManagedString(name.c_str());
        // The string goes in as the object and the bool by its address. The address is that of the
        // lambda's own parameter, which lives until the call returns.
        Invoke("EnableKeyword", {text, &on});
    };
    call("PROBE_KEYWORD", true);
    const int index = ShaderKeyword::Find("PROBE_KEYWORD");
    ASSERT_GE(index, 0);
    EXPECT_TRUE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), index));
    call("PROBE_KEYWORD", false);
    EXPECT_FALSE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), index));

    // Fill the table; every name past the 31st shares index 31 and is not stored.
    for (int i = 0; ShaderKeyword::Count() < kShaderKeywordOverflowIndex; ++i)
        ShaderKeyword::Create("PROBE_FILL_" + std::to_string(i));
    call("PROBE_OVERFLOW", true);
    // The name is not in the table, so a lookup gives -1, yet enabling it has set the shared bit.
    // Names past the limit cannot be told apart: enabling one turns on bit 31 for all of them, and
    // disabling one turns it off.
    EXPECT_EQ(ShaderKeyword::Find("PROBE_OVERFLOW"), -1);
    EXPECT_TRUE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), kShaderKeywordOverflowIndex));
    call("PROBE_OVERFLOW", false);
    EXPECT_FALSE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), kShaderKeywordOverflowIndex));
    GetGlobalShaderKeywordSet() = saved;
}

TEST_F(GraphicsBindingTest, SetPassRecordsThePassStateOnlyOnSuccess)
{
    MonoObject* wrapper = Invoke("NewFlatMaterial");
    Material* material = ResolveArgument<Material>(wrapper);
    ASSERT_NE(material, nullptr);
    ScriptPassState& state = GetScriptPassState();
    // The pass state is global and may hold what an earlier test left. A default state has shader
    // 0, which the failed call below must leave alone.
    state = ScriptPassState();

    LogRecorder log;
    // The material has one pass, so 0 is the sole valid index and 1 is the first one past the end.
    // The later -1 tries the other side of the range.
    int pass = 1;
    EXPECT_FALSE(BoolResult(Invoke("SetPass", {wrapper, &pass})));
    EXPECT_EQ(log.Count("Trying to access pass 1, but material 'Probe/Flat' subshader (0) has only 1 valid passes."), 1);
    EXPECT_EQ(state.shader, 0);
    EXPECT_EQ(GetValidScriptPassChannels(), nullptr);

    pass = 0;
    EXPECT_TRUE(BoolResult(Invoke("SetPass", {wrapper, &pass})));
    // The state keeps the shader's instance ID, not a pointer. That is why it can tell, when the
    // channels are asked for, that the shader has been deleted.
    EXPECT_EQ(state.shader, material->GetShaderPPtr().GetInstanceID());
    EXPECT_NE(GetValidScriptPassChannels(), nullptr);

    // A failed call later keeps what the good one left.
    pass = -1;
    EXPECT_FALSE(BoolResult(Invoke("SetPass", {wrapper, &pass})));
    EXPECT_EQ(state.shader, material->GetShaderPPtr().GetInstanceID());

    // Once the shader is gone the state no longer counts.
    Object::DeleteObject(material->GetShader());
    EXPECT_EQ(GetValidScriptPassChannels(), nullptr);
    // Resets the global state so that no later test starts with the ID of a deleted shader.
    state = ScriptPassState();
}

TEST_F(GraphicsBindingTest, PropertyBlocksHold192BytesAndClearKeepsTheBlock)
{
    MonoObject* wrapper = Invoke("FillBlock");
    MaterialPropertyBlock* block = GetPropertyBlockOfWrapper(wrapper);
    // The sums show that an entry costs 8 bytes more than its value: a matrix 64 + 8 = 72, a
    // vector 16 + 8 = 24, a float 4 + 8 = 12. After 180 bytes the colour would need 204, more than
    // 192, so it is left out whole.
    ASSERT_NE(block, nullptr);
    // Two matrices (144), a vector (168), a float (180); the colour (24 more) does not fit.
    EXPECT_EQ(block->GetUsedBytes(), 180u);
    EXPECT_EQ(block->GetRefCount(), 1);
    // The native pointer fetched before the call is used again after it, which relies on clearing
    // the block in place: a script's wrapper must go on pointing at the same block.
    Invoke("ClearBlock", {wrapper});
    EXPECT_EQ(block->GetUsedBytes(), 0u);
}

TEST_F(GraphicsBindingTest, CameraSettersConversionsListsAndMain)
{
    LogRecorder log;
    EXPECT_EQ(ProbeString("CameraBindingProbes", "SettersConversionsAndLists"), "");
    EXPECT_EQ(log.Count("Camera to copy from must not be null"), 1);
}

TEST_F(GraphicsBindingTest, CameraRendersFromScriptWithItsClear)
{
    MonoString* name = NewManagedString("ScriptCamera");
    MonoObject* camera = InvokeProbe("CameraBindingProbes", "NewCamera", {name});
    ASSERT_NE(ResolveArgument<Camera>(camera), nullptr);
    // Creating the camera may have reached the device too. Clearing the record here leaves just
    // the calls made by the render from the script.
    m_Device.ClearCalls();
    InvokeProbe("CameraBindingProbes", "RenderFromScript", {camera});
    bool cleared = false;
    // Searching backwards from position 0 can match only at the start of the string, so this asks
    // whether the call begins with Clear.
    for (const std::string& call : m_Device.GetCalls())
        cleared = cleared || call.rfind("Clear", 0) == 0;
    EXPECT_TRUE(cleared);
}

TEST_F(GraphicsBindingTest, CameraRenderedFromScriptOutlivesTexturesItsScriptsDestroy)
{
    LogRecorder log;
    m_Device.ClearCalls();
    EXPECT_EQ(ProbeString("CameraBindingProbes", "TexturesDestroyedWhileTheCameraRenders"), "");
    // The camera's target was destroyed while it was active. The active texture must then be none,
    // since anything else would be a dangling pointer.
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(log.Count("Releasing render texture that is set to be RenderTexture.active!"), 1) << "the target was active";
    // The clear after the target's destruction covers the window, not the 16 x 16 target.
    bool windowCleared = false;
    // The leading space makes the match cover whole numbers: a rectangle ending in 1640 480 would
    // not count.
    const std::string windowSize = " 640 480";
    // Looks for a call with the right start and the right end, whatever its origin in between. The
    // length is compared first because the subtraction is unsigned and would wrap for a call
    // shorter than the searched text.
    for (const std::string& call : m_Device.GetCalls())
        windowCleared = windowCleared || (call.rfind("SetScissorRect ", 0) == 0 && call.size() > windowSize.size() &&
                                          call.compare(call.size() - windowSize.size(), windowSize.size(), windowSize) == 0);
    EXPECT_TRUE(windowCleared);
}

TEST_F(GraphicsBindingTest, TexturePixelsRoundTripAndTheReadableCheck)
{
    LogRecorder log;
    EXPECT_EQ(ProbeString("TextureBindingProbes", "Pixels"), "");
    // The probe provokes one refusal of each kind. Counting exactly 1 also rules out that the
    // accepted calls in the same probe log anything of the sort.
    EXPECT_EQ(log.Count("Array size must be at least width*height"), 1);
    EXPECT_EQ(log.Count("Texture atlas needs textures to have Readable flag set!"), 1);
}

TEST_F(GraphicsBindingTest, ReadabilityIsCheckedBeforeReadPermission)
{
    struct Case
    {
        bool readable;
        bool readAllowed;
        const char* exception;
    };
    // The last row decides the order: both checks would fail, and the exception is the one for
    // readability. Were the permission looked at first, that row would give a SecurityException.
    // The combination of unreadable but allowed is not tried.
    const Case cases[] = {{true, true, ""},
                          {true, false, "System.Security.SecurityException"},
                          {false, false, "KorvuEngine.KorvuException"}};
    for (const Case& c : cases)
    {
        // A local copy, because the argument list takes non-const pointers and the table is const.
        bool readable = c.readable;
        MonoObject* wrapper =
            InvokeProbe("TextureBindingProbes", "NewTexture", {NewManagedString("Guarded"), &readable});
        Texture2D* texture = ResolveArgument<Texture2D>(wrapper);
        ASSERT_NE(texture, nullptr);
        texture->SetReadAllowed(c.readAllowed);
        MonoObject* thrown = nullptr;
        // Goes through InvokeTest because the exception is the expected outcome and has to be
        // caught here. The temporary vector lives until the end of the full statement, so its data
        // stays valid during the call.
        InvokeTest(FindTestMethod("TextureBindingProbes", "ReadPixel"), std::vector<void*>{wrapper}.data(), &thrown);
        EXPECT_EQ(thrown != nullptr ? ExceptionClassName(thrown) : std::string(), c.exception);
    }
}

TEST_F(GraphicsBindingTest, ReadPixelsNeedsTheScreenReadPermission)
{
    bool readable = true;
    MonoObject* wrapper = InvokeProbe("TextureBindingProbes", "NewTexture", {NewManagedString("Screen"), &readable});
    // The permission is a process-wide switch. It is turned back on straight after the one call
    // that must be refused, before anything else can run without it.
    SetScreenReadPermission(false);
    MonoObject* thrown = nullptr;
    InvokeTest(FindTestMethod("TextureBindingProbes", "ReadScreen"), std::vector<void*>{wrapper}.data(), &thrown);
    SetScreenReadPermission(true);
    EXPECT_EQ(thrown != nullptr ? ExceptionClassName(thrown) : std::string(), "System.Security.SecurityException");
    // The same call on the same texture is repeated with the permission granted, so the earlier
    // exception cannot have come from the texture or the probe.
    InvokeProbe("TextureBindingProbes", "ReadScreen", {wrapper});
}

TEST_F(GraphicsBindingTest, RenderTexturesAndCubeMapPixels)
{
    LogRecorder log;
    EXPECT_EQ(ProbeString("TextureBindingProbes", "RenderTextures"), "");
    // Faces 7 and -1 lie on either side of the valid range, so both bounds are tried, and each bad
    // face is logged with its own number.
    EXPECT_EQ(log.Count("Cube map face 7 does not exist (valid faces are 0 - 5)"), 1);
    EXPECT_EQ(log.Count("Cube map face -1 does not exist (valid faces are 0 - 5)"), 1);
}

TEST_F(GraphicsBindingTest, MeshChannelsRoundTripAndWrongLengthsAreRefused)
{
    LogRecorder log;
    EXPECT_EQ(ProbeString("MeshBindingProbes", "Channels"), "");
    // The vertex count is the measure for normals and uv, so a script has to set the vertices
    // first. Triangles are checked in two ways: the indices must point at existing vertices, and
    // their number must divide by 3, so 4 indices are refused even if all are in range.
    EXPECT_EQ(log.Count("Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array."), 1);
    EXPECT_EQ(log.Count("Mesh.uv is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array."), 1);
    EXPECT_EQ(log.Count("Failed setting triangles. Some indices are referencing out of bounds vertices."), 1);
    EXPECT_EQ(log.Count("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3."), 1);
}

TEST_F(GraphicsBindingTest, MeshFilterMeshInstantiatesOnceAndSharedMeshKeepsStaleIDs)
{
    EXPECT_EQ(ProbeString("MeshBindingProbes", "FilterInstantiates"), "");

    MonoObject* filterWrapper = InvokeProbe("MeshBindingProbes", "NewFilter");
    MonoObject* meshWrapper = InvokeProbe("MeshBindingProbes", "Triangle");
    Mesh* mesh = ResolveArgument<Mesh>(meshWrapper);
    ASSERT_NE(mesh, nullptr);
    // The ID is read before the delete, as the native pointer is useless afterwards. The managed
    // wrapper lives on and still carries this ID.
    const InstanceID id = mesh->GetInstanceID();
    Object::DeleteObject(mesh);
    // The filter is handed a wrapper whose mesh no longer exists. The ID must be stored as it is,
    // not turned into none, so the check compares IDs and does not resolve the mesh.
    InvokeProbe("MeshBindingProbes", "SetSharedMesh", {filterWrapper, meshWrapper});
    MeshFilter* filter = ResolveArgument<MeshFilter>(filterWrapper);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetSharedMeshInstanceID(), id);
}

TEST_F(GraphicsBindingTest, RendererMaterialSlotsAndLightmapPlacement)
{
    EXPECT_EQ(ProbeString("RendererBindingProbes", "MaterialSlots"), "");
}

TEST_F(GraphicsBindingTest, LightmapsConvertBothWaysAndANullEntryChangesNothing)
{
    LightmapSettings* settings = static_cast<LightmapSettings*>(Object::CreateByClassID(ClassID::LightmapSettings));
    // The settings are in their slot just for the probe. As with the other managers, the slot is
    // emptied before the object is deleted.
    SetManagerSlot(kLightmapSettingsSlot, settings);
    EXPECT_EQ(ProbeString("RendererBindingProbes", "Lightmaps"), "");
    SetManagerSlot(kLightmapSettingsSlot, nullptr);
    Object::DeleteObject(settings);
}

TEST_F(GraphicsBindingTest, RenderByHandNeedsAPassSetUpFirst)
{
    // A pass left over from another test would let the render through, so the state is cleared
    // before the refusal is tried.
    GetScriptPassState() = ScriptPassState();
    MonoObject* renderer = InvokeProbe("RendererBindingProbes", "NewRenderer");
    // A copy of the device's matrix, not a reference to it. The comparison after the refused
    // render shows that the check comes before the view matrix is touched.
    const Matrix4x4f view = m_Device.GetViewMatrix();
    LogRecorder log;
    InvokeProbe("RendererBindingProbes", "RenderByHand", {renderer});
    EXPECT_EQ(log.Count("Render requires material.SetPass before!"), 1);
    EXPECT_EQ(std::memcmp(&m_Device.GetViewMatrix(), &view, sizeof(view)), 0);

    MonoObject* material = Invoke("NewFlatMaterial");
    int pass = 0;
    ASSERT_TRUE(BoolResult(Invoke("SetPass", {material, &pass})));
    InvokeProbe("RendererBindingProbes", "RenderByHand", {renderer});
    // The count is still the 1 from the refused call, so the render after a successful SetPass has
    // logged nothing new.
    EXPECT_EQ(log.Count("Render requires material.SetPass before!"), 1);
    GetScriptPassState() = ScriptPassState();
}

namespace
{
// Counts recorded calls that begin with the prefix. A short prefix also counts longer calls:
// ImmediateBegin includes ImmediateBegin 2. A trailing space ends a number, so that "SetLight 1 "
// does not count light 10.
int CountCalls(const RecordingGfxDevice& device, const std::string& prefix)
{
    int count = 0;
    for (const std::string& call : device.GetCalls())
        count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Compares the bytes, without a tolerance. That fits matrices which were saved and restored
// unchanged; values that were recomputed could differ in the last bit and fail.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}

TEST_F(GraphicsBindingTest, GLImmediateCallsAndMatrixStacks)
{
    m_Device.ClearCalls();
    EXPECT_EQ(ProbeString("ImmediateBindingProbes", "BeginModes"), "");
    EXPECT_EQ(CountCalls(m_Device, "ImmediateBegin 2"), 1);
    // Together with the line above this says that one begin reached the device, and that it was
    // the one with mode 2.
    EXPECT_EQ(CountCalls(m_Device, "ImmediateBegin"), 1);
    EXPECT_EQ(CountCalls(m_Device, "ImmediateTexCoordAllUnits 0.5 0.25 0"), 1);
    EXPECT_EQ(CountCalls(m_Device, "ImmediateTexCoord 1 0.75 1 0"), 1);
    EXPECT_EQ(CountCalls(m_Device, "ImmediateVertex 1 2 3"), 1);

    Matrix4x4f view = Matrix4x4f::identity;
    // View and projection get different values, neither of them the identity. A pop that swapped
    // the two, or one that just reset them, would therefore be noticed.
    view.Get(0, 3) = 4.0f;
    Matrix4x4f projection = Matrix4x4f::identity;
    projection.Get(2, 2) = -2.0f;
    m_Device.SetProjectionMatrix(projection, false);
    m_Device.SetViewMatrix(view);
    InvokeProbe("ImmediateBindingProbes", "PushOrthoPop");
    EXPECT_TRUE(SameMatrix(m_Device.GetViewMatrix(), view));
    EXPECT_TRUE(SameMatrix(m_Device.GetProjectionMatrix(), projection));
    InvokeProbe("ImmediateBindingProbes", "InvalidateState");
    EXPECT_TRUE(SameMatrix(m_Device.GetViewMatrix(), view));
    EXPECT_TRUE(SameMatrix(m_Device.GetProjectionMatrix(), projection));

    // A 16th push saves nothing on any of the three stacks.
    LogRecorder log;
    // Each stack holds 15 saved entries, so the last of 16 pushes finds all three full and each
    // logs once, which gives 3.
    int pushes = 16;
    InvokeProbe("ImmediateBindingProbes", "PushTimes", {&pushes});
    EXPECT_EQ(log.Count("Matrix stack full depth reached"), 3);
    // Fifteen pops use up what the fifteen successful pushes saved, without a complaint. The
    // sixteenth finds the three stacks empty and logs 3 messages, which also proves that the
    // refused push left no entry behind.
    for (int i = 0; i < 15; ++i)
        InvokeProbe("ImmediateBindingProbes", "Pop");
    EXPECT_EQ(log.Count("Matrix stack empty"), 0);
    InvokeProbe("ImmediateBindingProbes", "Pop");
    EXPECT_EQ(log.Count("Matrix stack empty"), 3);
}

TEST_F(GraphicsBindingTest, GPUProjectionOfADeviceWithoutOpenGLConventions)
{
    EXPECT_EQ(ProbeString("ImmediateBindingProbes", "GpuProjection"), "");
}

TEST_F(GraphicsBindingTest, DrawMeshQueuesACopyOfThePropertyBlockForOneFrame)
{
    MonoObject* camera = InvokeProbe("CameraBindingProbes", "NewCamera", {NewManagedString("QueueCamera")});
    MonoObject* mesh = InvokeProbe("MeshBindingProbes", "Triangle");
    MonoObject* material = Invoke("NewFlatMaterial");
    Camera* nativeCamera = ResolveArgument<Camera>(camera);
    ASSERT_NE(nativeCamera, nullptr);
    // Moves the camera away from the mesh so that the triangle can be in view. A culled mesh would
    // produce no draw call, and the check on VBO::Draw would fail.
    nativeCamera->GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(0.2f, 0.2f, -5.0f));
    InvokeProbe("ImmediateBindingProbes", "QueueWithBlock", {mesh, material, camera});
    // The mesh is queued on the camera it was given for and waits there; nothing is drawn until
    // that camera renders.
    EXPECT_EQ(nativeCamera->GetIntermediateRenderers().size(), 1u);
    m_Device.ClearCalls();
    MonoObject* shine = InvokeProbe("ImmediateBindingProbes", "RenderAndRead", {camera, material});
    // The value set before the queue call, not the one added after the block was cleared.
    EXPECT_EQ(*static_cast<float*>(MonoEntryPoints.mono_object_unbox(shine)), 5.0f);
    EXPECT_GE(CountCalls(m_Device, "VBO::Draw"), 1);
    // The render has used up the queued entry. A script that wants the mesh in the next frame has
    // to queue it again.
    EXPECT_EQ(nativeCamera->GetIntermediateRenderers().size(), 0u);
}

TEST_F(GraphicsBindingTest, DrawMeshNowNeedsAPassAndBlitsCheckTheirMaterial)
{
    GetScriptPassState() = ScriptPassState();
    MonoObject* mesh = InvokeProbe("MeshBindingProbes", "Triangle");
    LogRecorder log;
    m_Device.ClearCalls();
    InvokeProbe("ImmediateBindingProbes", "DrawNow", {mesh});
    EXPECT_EQ(log.Count("DrawMesh requires material.SetPass before!"), 1);
    EXPECT_EQ(CountCalls(m_Device, "VBO::Draw"), 0);

    MonoObject* material = Invoke("NewFlatMaterial");
    int pass = 0;
    ASSERT_TRUE(BoolResult(Invoke("SetPass", {material, &pass})));
    InvokeProbe("ImmediateBindingProbes", "DrawNow", {mesh});
    // The count has not moved past the earlier refusal, while the draw count goes from 0 to 1: the
    // same call now gets through because a pass is set.
    EXPECT_EQ(log.Count("DrawMesh requires material.SetPass before!"), 1);
    EXPECT_EQ(CountCalls(m_Device, "VBO::Draw"), 1);
    GetScriptPassState() = ScriptPassState();

    // Clears the draws above, so that the begin counted after the blits can come from the blits
    // alone.
    m_Device.ClearCalls();
    InvokeProbe("ImmediateBindingProbes", "Blits", {material});
    EXPECT_EQ(log.Count("Graphics.Blit: material is null"), 1);
    EXPECT_EQ(log.Count("Invalid pass number for Graphics.Blit"), 1);
    EXPECT_EQ(log.Count("Graphics.BlitMultiTap: material is null"), 1);
    // Only the blit with every pass (one) draws its quad.
    EXPECT_EQ(CountCalls(m_Device, "ImmediateBegin 2"), 1);
}

TEST_F(GraphicsBindingTest, FrustumPlanesAndTheirBoxTest)
{
    EXPECT_EQ(ProbeString("ImmediateBindingProbes", "Planes"), "");
}

namespace
{
// Stands in for the player around the quality settings. It registers itself when built and takes
// itself out when destroyed, so a test just declares it. Preferences answer with the default,
// which keeps stored values of the machine out of the test, while writes and resolution refreshes
// are recorded for the checks.
class QualityHost : public QualitySettingsHost
{
public:
    QualityHost() { SetQualitySettingsHost(this); }
    ~QualityHost() override { SetQualitySettingsHost(nullptr); }
    int GetPreferenceInt(const std::string&, int defaultValue) override { return defaultValue; }
    void SetPreferenceInt(const std::string& key, int value) override { writes.push_back(key + "=" + std::to_string(value)); }
    void SetAnisotropicFilteringMode(int) override {}
    void SetMasterTextureLimit(int, bool) override {}
    void RequestResolutionRefresh() override { refreshes++; }

    std::vector<std::string> writes;
    int refreshes = 0;
};

int Level()
{
    return *static_cast<int*>(MonoEntryPoints.mono_object_unbox(InvokeProbe("SettingsBindingProbes", "Level")));
}

void SetLevel(int level)
{
    InvokeProbe("SettingsBindingProbes", "SetLevel", {&level});
}
}

TEST_F(GraphicsBindingTest, RenderSettingsReachTheDeviceAtOnce)
{
    RenderSettings* settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
    // Brings the new settings to their default values before they become reachable through the
    // slot.
    settings->Reset();
    SetManagerSlot(kRenderSettingsSlot, settings);
    EXPECT_EQ(ProbeString("SettingsBindingProbes", "RenderSettingsValues"), "");
    int slot = -1;
    ASSERT_TRUE(FindBuiltinVectorParam("korvu_FogDensity", &slot));
    // The value is read from the built-in shader parameters without rendering in between, so the
    // script's setter must have passed the fog density on by itself.
    EXPECT_EQ(Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot).x, 0.25f);
    SetManagerSlot(kRenderSettingsSlot, nullptr);
    Object::DeleteObject(settings);
}

TEST_F(GraphicsBindingTest, QualityLevelsClampAndWriteThePreferenceOnlyOnChange)
{
    QualityHost host;
    QualitySettings* quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
    quality->Reset();
    SetManagerSlot(kQualitySettingsSlot, quality);
    // Levels 2 and 3 differ in anti-aliasing.
    quality->GetLevel(2).antiAliasing = 0;
    quality->GetLevel(3).antiAliasing = 4;

    // Level 9 is past the end and is clamped to 5, the highest. The preference is written with the
    // clamped value, not with the 9 that was asked for.
    SetLevel(9);
    EXPECT_EQ(Level(), 5);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0], "KorvuGraphicsQuality=5");
    // Setting the current level again writes nothing, and neither does increasing at the top or
    // decreasing at 0. Of all these calls just SetLevel(9) and SetLevel(0) change the level, hence
    // two writes in the end.
    SetLevel(5);
    EXPECT_EQ(host.writes.size(), 1u);
    InvokeProbe("SettingsBindingProbes", "Increase");
    EXPECT_EQ(Level(), 5);
    SetLevel(0);
    InvokeProbe("SettingsBindingProbes", "Decrease");
    EXPECT_EQ(Level(), 0);
    EXPECT_EQ(host.writes.size(), 2u);

    // Increasing into a level of other anti-aliasing does not reset the device; setting it does.
    SetLevel(2);
    // Going to level 2 may itself have asked for refreshes, so the count is noted here and
    // compared after the increase.
    const int refreshes = host.refreshes;
    InvokeProbe("SettingsBindingProbes", "Increase");
    EXPECT_EQ(Level(), 3);
    EXPECT_EQ(host.refreshes, refreshes);
    SetLevel(2);
    // Returning from level 3 to 2 changes anti-aliasing from 4 to 0 and may refresh as well. The
    // counter is cleared after that, so the 1 below belongs to SetLevel(3).
    host.refreshes = 0;
    SetLevel(3);
    EXPECT_EQ(host.refreshes, 1);

    EXPECT_EQ(ProbeString("SettingsBindingProbes", "QualityClamps"), "");
    SetManagerSlot(kQualitySettingsSlot, nullptr);
    Object::DeleteObject(quality);
}

namespace
{
// A screen that keeps its cursor and sleep state, as the platform screens do.
class CursorScreen : public ScreenManager
{
public:
    bool GetShowCursor() override { return m_Show; }
    void SetShowCursor(bool show) override { m_Show = show; }
    bool GetLockCursor() override { return m_Lock; }
    void SetLockCursor(bool lock) override { m_Lock = lock; }
    float GetSleepTimeout() override { return m_Sleep; }
    void SetSleepTimeout(float seconds) override { m_Sleep = seconds; }

private:
    bool m_Show = true;
    bool m_Lock = false;
    float m_Sleep = 0.0f;
};
}

TEST_F(GraphicsBindingTest, ScreenRequestsAndCursor)
{
    CursorScreen* screen = new CursorScreen;
    SetScreenManager(screen);
    EXPECT_EQ(ProbeString("SettingsBindingProbes", "ScreenValues"), "");
    // The size and mode are read back as requests from the native screen, which shows that the
    // script's values arrived there. These reads come before the screen is taken out, and it is
    // not used afterwards.
    EXPECT_EQ(screen->GetRequestedWidth(), 800);
    EXPECT_EQ(screen->GetRequestedHeight(), 600);
    EXPECT_FALSE(screen->GetRequestedFullscreen());
    SetScreenManager(nullptr);
}

TEST_F(GraphicsBindingTest, LightSettersClampAndLightsAreFoundByLayer)
{
    QualityHost host;
    QualitySettings* quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
    quality->Reset();
    SetManagerSlot(kQualitySettingsSlot, quality);
    RenderSettings* settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
    settings->Reset();
    SetManagerSlot(kRenderSettingsSlot, settings);
    EXPECT_EQ(ProbeString("LightBindingProbes", "SettersAndLists"), "");
    // The lights have to go while both settings objects still exist. Leaving them to TearDown
    // would destroy them after the settings are deleted.
    DestroyGameObjects();
    SetManagerSlot(kRenderSettingsSlot, nullptr);
    Object::DeleteObject(settings);
    SetManagerSlot(kQualitySettingsSlot, nullptr);
    Object::DeleteObject(quality);
}

TEST_F(GraphicsBindingTest, CamerasRenderIntoCubeMapFaces)
{
    MonoObject* camera = InvokeProbe("CameraBindingProbes", "NewCamera", {NewManagedString("CubeCamera")});
    LogRecorder log;
    // The camera is created before the record is cleared, so the counts below cover the cube-map
    // renders alone.
    m_Device.ClearCalls();
    EXPECT_EQ(ProbeString("CubemapRenderProbes", "RenderToCubemaps", {camera}), "");
    EXPECT_EQ(log.Count("Render texture must be a cubemap"), 1);
    EXPECT_EQ(log.Count("Cubemap must not be null"), 1);
    EXPECT_EQ(log.Count("Unsupported cubemap format - needs to be ARGB32 or RGB24"), 1);
    // Six faces into the render texture and one into the cube-map texture, each with inverted winding.
    EXPECT_EQ(CountCalls(m_Device, "SetReverseBackfacing 1"), 7);
    for (int face = 0; face < 6; ++face)
    {
        bool targeted = false;
        // The recorded call ends with the face number. As faces run from 0 to 5, one digit is
        // enough and comparing the last character identifies the face.
        for (const std::string& call : m_Device.GetCalls())
            targeted = targeted || (call.rfind("SetRenderTargetFace", 0) == 0 && call.back() == char('0' + face));
        EXPECT_TRUE(targeted) << "face " << face;
    }
}

TEST_F(GraphicsBindingTest, CubeMapRendersStopWhereTheirScriptsDestroyWhatTheyUse)
{
    EXPECT_EQ(ProbeString("CubemapRenderProbes", "ScriptsDestroyingWhatTheRenderUses"), "");
    // Destroying what a render uses must not leave the active texture pointing at it after the
    // render has stopped.
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // The destroyed temporary texture is no longer counted as handed out.
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    // Both counts are read before Cleanup, which could otherwise hide a texture that the
    // broken-off renders left in the pool.
    EXPECT_EQ(GetRenderBufferManager().GetHeldCount(), 0u);
    GetRenderBufferManager().Cleanup();
}

TEST_F(GraphicsBindingTest, SkinnedMeshRendererBonesMeshAndBounds)
{
    EXPECT_EQ(ProbeString("SkinBindingProbes", "BonesMeshAndBounds"), "");
}

TEST_F(GraphicsBindingTest, DrawTextureWithoutATextureIsLogged)
{
    LogRecorder log;
    InvokeProbe("SkinBindingProbes", "DrawNullTexture");
    EXPECT_EQ(log.Count("DrawGUITexture: texture is null"), 1);
}

TEST_F(GraphicsBindingTest, WarmupDrawsEveryShaderPassAndKeepsMatricesAndKeywords)
{
    Matrix4x4f projection = Matrix4x4f::identity;
    // A projection that is not the identity, so that a warmup which failed to restore it would be
    // seen.
    projection.Get(0, 0) = 3.0f;
    m_Device.SetProjectionMatrix(projection, false);
    // The keyword table is process-wide and holds 32 names; earlier tests in one process can fill it.
    ShaderKeyword::Create("PROBE_WARM");
    if (ShaderKeyword::Find("PROBE_WARM") < 0)
        GTEST_SKIP() << "the keyword table was filled by earlier tests in this process";
    LogOutputCapture output;
    m_Device.ClearCalls();
    InvokeProbe("WarmupProbes", "Warmup");
    // The capture is ended before the assertions, so the output is already in hand if one of them
    // leaves the test early.
    const std::string printed = output.Finish();
    const int keyword = ShaderKeyword::Find("PROBE_WARM");
    ASSERT_GE(keyword, 0);
    EXPECT_TRUE(IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), keyword));
    EXPECT_TRUE(SameMatrix(m_Device.GetProjectionMatrix(), projection));
    // The flat shader: two sub-shaders of one pass each, neither with programs.
    EXPECT_NE(printed.find("Shader warmup: 1 shaders 2 combinations "), std::string::npos) << printed;
    EXPECT_GE(CountCalls(m_Device, "TransientVertexBuffer::Draw"), 1);
    // Clears just this keyword's bit. With index 5, for example, the mask is ~(1 << 5) and the
    // other 31 bits keep their values. Without this the keyword would stay enabled for later
    // tests.
    GetGlobalShaderKeywordSet() &= ~(1u << uint32_t(keyword));
}

TEST_F(GraphicsBindingTest, VertexLightsSkipNullEntries)
{
    RenderSettings* settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
    settings->Reset();
    SetManagerSlot(kRenderSettingsSlot, settings);
    m_Device.ClearCalls();
    InvokeProbe("VertexLightProbes", "SetupWithAGap");
    // The list has a null between its lights. The two real ones must land in slots 0 and 1 without
    // a hole, so slot 2 stays unused.
    EXPECT_EQ(CountCalls(m_Device, "SetLight 0 "), 1);
    EXPECT_EQ(CountCalls(m_Device, "SetLight 1 "), 1);
    EXPECT_EQ(CountCalls(m_Device, "SetLight 2 "), 0);
    DestroyGameObjects();
    SetManagerSlot(kRenderSettingsSlot, nullptr);
    Object::DeleteObject(settings);
}

TEST_F(GraphicsBindingTest, ProjectorSettersStoreWhatTheyAreGiven)
{
    EXPECT_EQ(ProbeString("ProjectorBindingProbes", "SettersStoreWhatTheyAreGiven"), "");
}

TEST_F(GraphicsBindingTest, ScriptImageFiltersChainIntoTheScreen)
{
    gGraphicsCaps.npotRT = 2;
    // Pooled textures of side -1 take the current camera's size, as the camera class installs it.
    RenderBufferManager::SetCameraPixelRectQuery(&CurrentCameraPixelRect);
    EXPECT_EQ(ProbeString("ImageFilterProbes", "TwoFiltersChainIntoTheScreen"), "");
    // The query is a static setting of the pool class and outlives the fixture, so it is taken out
    // again. Cleanup then empties the pool while the device is still set.
    RenderBufferManager::SetCameraPixelRectQuery(nullptr);
    GetRenderBufferManager().Cleanup();
}

TEST_F(GraphicsBindingTest, ScriptImageFiltersThatDestroyOrReleaseTheirSourceLeaveThePoolWhole)
{
    gGraphicsCaps.npotRT = 2;
    RenderBufferManager::SetCameraPixelRectQuery(&CurrentCameraPixelRect);
    {
        // The capture covers the probe alone; the scope ends it before the pool is examined and
        // cleaned up.
        SourcedLogCapture log;
        EXPECT_EQ(ProbeString("ImageFilterProbes", "FiltersThatDestroyOrReleaseTheirSource"), "");
        // One filter destroys or releases a texture still in use, which is reported once. The zero
        // below shows that giving such a texture back is not mistaken for returning one that the
        // pool never handed out.
        EXPECT_EQ(log.Count("that the rendering in progress still uses"), 1);
        EXPECT_EQ(log.Count("not gotten as a temp buffer"), 0);
    }
    RenderBufferManager::SetCameraPixelRectQuery(nullptr);
    // The destroyed camera texture is no longer counted as handed out.
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    // As in the cube-map test, the counts are taken before Cleanup so that they show what the
    // filters left behind.
    EXPECT_EQ(GetRenderBufferManager().GetHeldCount(), 0u);
    GetRenderBufferManager().Cleanup();
}

TEST_F(GraphicsBindingTest, OcclusionAreaBoxRoundTrips)
{
    EXPECT_EQ(ProbeString("OcclusionAreaProbes", "BoxRoundTrips"), "");
}

TEST_F(GraphicsBindingTest, LensFlarePropertiesRoundTrip)
{
    EXPECT_EQ(ProbeString("LensFlareProbes", "PropertiesRoundTrip"), "");
}

// Libraries call engine members through reflection; each must answer as its direct call does,
// whatever the kind of its result (structures of every size among them), instance or static.
TEST_F(GraphicsBindingTest, ScriptCallsAnswerTheSameThroughReflection)
{
    // The compared members may ask for the screen, so a plain screen manager is installed for the
    // probe and taken out afterwards. The test keeps no pointer to it.
    SetScreenManager(new ScreenManager);
    EXPECT_EQ(ProbeString("ReflectedCallProbes", "Compare"), "");
    SetScreenManager(nullptr);
}
