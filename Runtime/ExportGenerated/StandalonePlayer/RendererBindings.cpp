// The Graphics module's renderers: KorvuEngine.Renderer (material slots, shadows, lightmap
// placement, static batching, drawing by hand after Material.SetPass), Skybox and LightmapSettings.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Every instance call on a renderer goes through here. The wrapper must still stand for a live
// renderer: resolving throws otherwise, so callers get a reference they need not test.
Renderer& SelfRenderer(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Renderer>(self);
}

// Takes the slot's reference rather than a pointer, so the material is looked up at the moment a
// script asks for it.
MonoObject* MaterialWrapper(PPtr<Material> material)
{
    return GetOrCreateManagedPeer(material.Resolve());
}

// Backs both array getters. With instances set, each slot is asked for its material instance;
// otherwise the array holds the materials assigned to the slots. The result has one element for
// each slot, in slot order, so a script can use the same index on both sides.
MonoArray* MaterialArray(Renderer& renderer, bool instances)
{
    const int count = renderer.GetMaterialCount();
    std::vector<Object*> materials(size_t(count), nullptr);
    for (int i = 0; i < count; ++i)
        materials[size_t(i)] = instances ? renderer.GetMaterialInstance(i) : renderer.GetMaterial(i).Resolve();
    // The element class is named explicitly because an empty list, or one holding only nulls,
    // could not tell it.
    return ObjectsToManagedArray(materials, ClassID::Material);
}

// Replaces the whole slot list. The array's length becomes the slot count: three elements given to
// a renderer with five slots leave three slots, and an empty array leaves none.
void SetMaterials(MonoObject* self, MonoArray* value)
{
    // The renderer is resolved before the array is tested, so a dead renderer is reported ahead of
    // a null array. Both tests come before the first change to the slots.
    Renderer& renderer = SelfRenderer(self);
    if (value == nullptr)
        ThrowNullReference("material array is null");
    std::span<MonoObject*> wrappers = BindingArrayElements<MonoObject*>(value);
    // The count is set first so that each index written by the loop names an existing slot.
    renderer.SetMaterialCount(int(wrappers.size()));
    for (size_t i = 0; i < wrappers.size(); ++i)
        renderer.SetMaterialAt(PPtr<Material>(ResolveArgument<Material>(wrappers[i])), int(i));
}

// Shared by the material and sharedMaterial setters. It changes slot 0 and leaves the assignments
// of later slots as they were.
void SetFirstMaterial(MonoObject* self, MonoObject* value)
{
    Renderer& renderer = SelfRenderer(self);
    // Slot 0 must exist before it is written: a count of 0 becomes 1, while a count of 3 stays 3.
    renderer.SetMaterialCount(std::max(renderer.GetMaterialCount(), 1));
    PPtr<Material> material;
    // The reference is filled from the wrapper's instance ID, without resolving the material here;
    // SetMaterials resolves each element instead.
    material.SetInstanceID(WrapperInstanceIDOrZero(value));
    renderer.SetMaterialAt(material, 0);
}

// The union of the world bounds of the game object's renderers.
AABB CalculateGameObjectBounds(GameObject& gameObject)
{
    AABB bounds;
    // Tells whether bounds already holds a real box. The first box is copied over it, so a
    // default-made box never takes part in the union.
    bool any = false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        // Empty component slots are skipped, and the class test covers classes derived from
        // Renderer. It is also what makes the static_cast below valid.
        if (component == nullptr || !component->IsDerivedFrom(ClassID::Renderer))
            continue;
        AABB box;
        static_cast<Renderer*>(component)->GetWorldAABB(box);
        if (any)
        {
            // Two opposite corners are enough to take in an axis-aligned box. On one axis, 0 to 1
            // joined with 3 to 4 gives 0 to 4, gap included.
            bounds.Encapsulate(box.CalculateMin());
            bounds.Encapsulate(box.CalculateMax());
        }
        else
            bounds = box;
        any = true;
    }
    // A game object without renderers yields a box of no extent at the origin, not an error.
    return any ? bounds : AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
}

// Gives null both for a missing class and for a field the class lacks. Callers test for it, so
// neither case raises here.
MonoClassField* LightmapDataField(MonoClass* klass, const char* name)
{
    return klass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(klass, name) : nullptr;
}

// Reads a reference field. The value starts as null and stays so when the object or the field is
// missing, so the lightmap setter sees an absent field as an empty texture slot.
MonoObject* FieldObject(MonoObject* object, MonoClassField* field)
{
    MonoObject* value = nullptr;
    if (object != nullptr && field != nullptr)
        MonoEntryPoints.mono_field_get_value(object, field, &value);
    return value;
}
}

MonoObject* Renderer_get_staticBatchRootTransform(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfRenderer(self).GetStaticBatchRoot().Resolve());
}

// The root is stored by instance ID, so a null wrapper clears it through the ID 0.
void Renderer_set_staticBatchRootTransform(MonoObject* self, MonoObject* value)
{
    Renderer& renderer = SelfRenderer(self);
    PPtr<Transform> root;
    root.SetInstanceID(WrapperInstanceIDOrZero(value));
    renderer.SetStaticBatchRoot(root);
}

int32_t Renderer_get_staticBatchIndex(MonoObject* self) { return SelfRenderer(self).GetStaticBatchIndex(); }

// A negative material index names no slot and changes nothing.
void Renderer_SetSubsetIndex(MonoObject* self, int32_t index, int32_t subSetIndexForMaterial)
{
    Renderer& renderer = SelfRenderer(self);
    // This test follows the resolving of self, so a dead renderer still raises even when the index
    // is negative.
    if (index < 0)
        return;
    // Slots are added up to the one named, never removed: index 2 on a renderer with one slot
    // raises the count to 3, and index 0 on the same renderer leaves it at 1.
    if (renderer.GetMaterialCount() < index + 1)
        renderer.SetMaterialCount(index + 1);
    renderer.SetSubsetIndex(index, subSetIndexForMaterial);
}

// Batch index 0 stands for belonging to no static batch; all other values count as part of one.
ScriptingBool Renderer_get_isPartOfStaticBatch(MonoObject* self) { return ToScriptingBool(SelfRenderer(self).GetStaticBatchIndex() != 0); }
void Renderer_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value) { *value = SelfRenderer(self).GetWorldToLocalMatrix(); }
void Renderer_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value) { *value = SelfRenderer(self).GetLocalToWorldMatrix(); }
ScriptingBool Renderer_get_enabled(MonoObject* self) { return ToScriptingBool(SelfRenderer(self).GetEnabled()); }
// Incoming script booleans are 16-bit integers, so they are compared with 0 rather than with 1: a
// 2 also means true.
void Renderer_set_enabled(MonoObject* self, ScriptingBool value) { SelfRenderer(self).SetEnabled(value != 0); }
ScriptingBool Renderer_get_castShadows(MonoObject* self) { return ToScriptingBool(SelfRenderer(self).GetCastShadows()); }
void Renderer_set_castShadows(MonoObject* self, ScriptingBool value) { SelfRenderer(self).SetCastShadows(value != 0); }
ScriptingBool Renderer_get_receiveShadows(MonoObject* self) { return ToScriptingBool(SelfRenderer(self).GetReceiveShadows()); }
void Renderer_set_receiveShadows(MonoObject* self, ScriptingBool value) { SelfRenderer(self).SetReceiveShadows(value != 0); }

// Asks for the instance of slot 0, whereas the sharedMaterial getter returns the material assigned
// to that slot.
MonoObject* Renderer_get_material(MonoObject* self) { return GetOrCreateManagedPeer(SelfRenderer(self).GetMaterialInstance(0)); }
void Renderer_set_material(MonoObject* self, MonoObject* value) { SetFirstMaterial(self, value); }

MonoObject* Renderer_get_sharedMaterial(MonoObject* self)
{
    Renderer& renderer = SelfRenderer(self);
    // A renderer without slots reads as null; slot 0 is looked at only when it exists.
    return renderer.GetMaterialCount() == 0 ? nullptr : MaterialWrapper(renderer.GetMaterial(0));
}

// The same write as the material setter: the two properties differ in what they read, not in what
// they store.
void Renderer_set_sharedMaterial(MonoObject* self, MonoObject* value) { SetFirstMaterial(self, value); }
MonoArray* Renderer_get_sharedMaterials(MonoObject* self) { return MaterialArray(SelfRenderer(self), false); }
void Renderer_set_sharedMaterials(MonoObject* self, MonoArray* value) { SetMaterials(self, value); }
MonoArray* Renderer_get_materials(MonoObject* self) { return MaterialArray(SelfRenderer(self), true); }
void Renderer_set_materials(MonoObject* self, MonoArray* value) { SetMaterials(self, value); }

// The box covers all renderers on the same game object, not just the one asked. That is why the
// component must be attached: the game object's component list is what gets walked.
AABB Renderer_get_bounds(MonoObject* self)
{
    Renderer& renderer = SelfRenderer(self);
    GameObject* gameObject = renderer.GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseKorvuException("The component is not attached to any game object!");
    return CalculateGameObjectBounds(*gameObject);
}

int32_t Renderer_get_lightmapIndex(MonoObject* self) { return SelfRenderer(self).GetLightmapIndexSigned(); }
void Renderer_set_lightmapIndex(MonoObject* self, int32_t value) { SelfRenderer(self).SetLightmapIndex(value); }
void Renderer_INTERNAL_get_lightmapTilingOffset(MonoObject* self, Vector4f* value) { *value = SelfRenderer(self).GetLightmapTilingOffset(); }
void Renderer_INTERNAL_set_lightmapTilingOffset(MonoObject* self, Vector4f* value) { SelfRenderer(self).SetLightmapTilingOffset(*value); }
ScriptingBool Renderer_get_isVisible(MonoObject* self) { return ToScriptingBool(SelfRenderer(self).IsVisibleInScene()); }

// Draws one material index at once with the pass that a script has set. The device's view and
// world matrices are saved before the object's own matrix is set up and put back after the draw,
// so the script's later drawing is not shifted by this call.
void Renderer_Render(MonoObject* self, int32_t material)
{
    // The pass is tested before self is resolved: without a valid pass, the call logs an error and
    // returns even for a dead renderer.
    const ChannelAssigns* channels = GetValidScriptPassChannels();
    if (channels == nullptr)
    {
        ErrorString("Render requires material.SetPass before!");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    // Both matrices are kept as copies, since a reference into the device would follow the changes
    // made below.
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    Renderer& renderer = SelfRenderer(self);
    Matrix4x4f matrix = Matrix4x4f::identity;
    int transformType = 0;
    // A renderer without a render transform is drawn with the identity matrix and transform type
    // 0.
    if (Transform* transform = renderer.GetRenderTransform())
    {
        // Needed as an output of the matrix calculation; the draw below does not use it.
        float scale = 1.0f;
        transformType = transform->CalculateTransformMatrix(matrix, scale);
    }
    SetupObjectMatrix(matrix, transformType);
    // A local copy, so the channel assignment stays the same throughout the draw, whatever happens
    // to the current pass state.
    const ChannelAssigns passChannels = *channels;
    renderer.Render(material, passChannels);
    // The view first: setting it resets the world matrix.
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
}

// --- Skybox ---------------------------------------------------------------------------------------

MonoObject* Skybox_get_material(MonoObject* self) { return GetOrCreateManagedPeer(ResolveWrapperOrThrow<Skybox>(self)->GetMaterial()); }
void Skybox_set_material(MonoObject* self, MonoObject* value) { ResolveWrapperOrThrow<Skybox>(self)->SetMaterial(ResolveArgument<Material>(value)); }

// --- LightmapSettings -----------------------------------------------------------------------------

MonoArray* LightmapSettings_get_lightmaps()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetEngineClass("LightmapData") : nullptr;
    // The class is needed even for an empty result, because the array's element type comes from
    // it.
    if (klass == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    LightmapSettings* settings = GetLightmapSettingsPtr();
    // Without settings the count is 0, which keeps the loop from touching the null pointer and
    // gives the script an empty array.
    const size_t count = settings != nullptr ? settings->GetLightmaps().size() : 0;
    MonoArray* array = NewManagedArray(klass, count);
    // The fields are looked up once, ahead of the loop, since they are the same for all elements.
    MonoClassField* farField = LightmapDataField(klass, "m_Lightmap");
    MonoClassField* nearField = LightmapDataField(klass, "m_IndirectLightmap");
    for (size_t i = 0; i < count; ++i)
    {
        const LightmapData& entry = settings->GetLightmaps()[i];
        MonoObject* data = NewManagedObject(klass);
        // An object that could not be made leaves its array element null, and the remaining
        // lightmaps are still converted.
        if (data == nullptr)
            continue;
        if (farField != nullptr)
            MonoEntryPoints.mono_field_set_value(data, farField, GetOrCreateManagedPeer(entry.m_Lightmap.Resolve()));
        if (nearField != nullptr)
            MonoEntryPoints.mono_field_set_value(data, nearField, GetOrCreateManagedPeer(entry.m_IndirectLightmap.Resolve()));
        SetManagedArrayElement(array, i, data);
    }
    return array;
}

// Builds the full native list first and hands it over in one call. An exception on a null element
// therefore leaves the current lightmaps untouched.
void LightmapSettings_set_lightmaps(MonoArray* value)
{
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetEngineClass("LightmapData") : nullptr;
    MonoClassField* farField = LightmapDataField(klass, "m_Lightmap");
    MonoClassField* nearField = LightmapDataField(klass, "m_IndirectLightmap");
    std::span<MonoObject*> elements = BindingArrayElements<MonoObject*>(value);
    std::vector<LightmapData> lightmaps(elements.size());
    for (size_t i = 0; i < elements.size(); ++i)
    {
        if (elements[i] == nullptr)
            ThrowNullReferenceEmpty();
        // The texture is resolved as a Texture2D, and a field that could not be found is read as
        // null by FieldObject.
        lightmaps[i].m_Lightmap = PPtr<Texture2D>(ResolveArgument<Texture2D>(FieldObject(elements[i], farField)));
        lightmaps[i].m_IndirectLightmap = PPtr<Texture2D>(ResolveArgument<Texture2D>(FieldObject(elements[i], nearField)));
    }
    // With no settings object, the converted list is dropped without an error.
    if (LightmapSettings* settings = GetLightmapSettingsPtr())
        settings->SetLightmaps(lightmaps);
}

// Mode 0 is reported when there are no settings; the setter likewise does nothing then.
int32_t LightmapSettings_get_lightmapsMode()
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    return settings != nullptr ? settings->GetLightmapsMode() : 0;
}

void LightmapSettings_set_lightmapsMode(int32_t value)
{
    if (LightmapSettings* settings = GetLightmapSettingsPtr())
        settings->SetLightmapsMode(value);
}
