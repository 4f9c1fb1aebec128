// The Graphics module's screen-space GUI: KorvuEngine.GUIElement, GUITexture, GUIText, GUILayer
// and Font. The module's registration is compiled at the end of GraphicsBindings.cpp.

#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/IMGUI/GUIElement.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/GUITexture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// The camera's pixel rect, or the player window's without a camera.
Rectf CameraOrWindowPixelRect(MonoObject* cameraWrapper)
{
    // A camera argument that resolves to null falls through to the window, so scripts may leave
    // the camera out.
    if (Camera* camera = ResolveArgument<Camera>(cameraWrapper))
        return camera->GetPixelRect();
    RenderManager* manager = GetRenderManagerPtr();
    // Without a render manager there is no window to measure, and callers get a rect of zero size
    // at the origin.
    return manager != nullptr ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 0.0f, 0.0f);
}

// Every GUIText accessor below goes through this helper, so an unresolvable wrapper raises before
// any property is touched.
GUIText& Text(MonoObject* self)
{
    return *ResolveWrapperOrThrow<GUIText>(self);
}

// The same contract as Text, for GUITexture wrappers.
GUITexture& TextureElement(MonoObject* self)
{
    return *ResolveWrapperOrThrow<GUITexture>(self);
}
} // namespace

ScriptingBool GUIElement_INTERNAL_CALL_HitTest(MonoObject* self, Vector3f* screenPosition, MonoObject* camera)
{
    GUIElement& element = *ResolveWrapperOrThrow<GUIElement>(self);
    // Only x and y of the screen position take part in the test; z is dropped. The element is
    // tested against the rect of the given camera, or of the window when there is none.
    return ToScriptingBool(
        element.HitTest(Vector2f(screenPosition->x, screenPosition->y), CameraOrWindowPixelRect(camera)));
}

Rectf GUIElement_GetScreenRect(MonoObject* self, MonoObject* camera)
{
    GUIElement& element = *ResolveWrapperOrThrow<GUIElement>(self);
    // The same rect choice as in the hit test, so a script that passes the same camera to both
    // gets answers that agree.
    return element.GetScreenRect(CameraOrWindowPixelRect(camera));
}

void GUITexture_INTERNAL_get_color(MonoObject* self, ColorRGBA* value)
{
    *value = TextureElement(self).GetColor();
}

void GUITexture_INTERNAL_set_color(MonoObject* self, ColorRGBA* value)
{
    TextureElement(self).SetColor(*value);
}

MonoObject* GUITexture_get_texture(MonoObject* self)
{
    return GetOrCreateManagedPeer(TextureElement(self).GetTexture());
}

void GUITexture_set_texture(MonoObject* self, MonoObject* value)
{
    // The texture may resolve to null, and that null is passed on to SetTexture.
    TextureElement(self).SetTexture(ResolveArgument<Texture>(value));
}

void GUITexture_INTERNAL_get_pixelInset(MonoObject* self, Rectf* value)
{
    *value = TextureElement(self).GetPixelInset();
}

void GUITexture_INTERNAL_set_pixelInset(MonoObject* self, Rectf* value)
{
    TextureElement(self).SetPixelInset(*value);
}

MonoString* GUIText_get_text(MonoObject* self)
{
    return BindingNewManagedStringFromStd(Text(self).GetText());
}

void GUIText_set_text(MonoObject* self, MonoString* value)
{
    // The managed string is converted to UTF-8 before self is resolved, and the element receives a
    // finished std::string rather than anything tied to the managed one.
    const std::string text = BindingStringToUtf8(value);
    Text(self).SetText(text);
}

// Every GUI text gets its own copy of the material it draws with on first access.
MonoObject* GUIText_get_material(MonoObject* self)
{
    GUIText& text = Text(self);
    // Both outputs start as null, so a font or material that the call does not fill in reads as
    // missing.
    Font* font = nullptr;
    Material* material = nullptr;
    // The font is fetched only because the call returns both; just the material is used below.
    text.GetFontAndMaterial(font, material);
    if (material == nullptr)
    {
        // A text with no material of its own and none from its font falls back to the built-in
        // font material.
        Object* builtin = GetBuiltinResourceManager().GetResource(ClassID::Material, "Font.mat");
        material = builtin != nullptr ? static_cast<Material*>(builtin) : nullptr;
    }
    // With no built-in material either, there is nothing to copy and the script gets null.
    if (material == nullptr)
        return nullptr;
    // The text is passed as the owner of the instance. The call returns either a new copy or the
    // material it was given, which is why the result is compared below.
    Material* copy = Material::GetInstantiatedMaterial(material, &text, false);
    // Only a new copy is stored on the text. If the text already draws with its own instance, the
    // same pointer comes back and the getter changes nothing.
    if (copy != material)
        text.SetMaterial(copy);
    return GetOrCreateManagedPeer(copy);
}

void GUIText_set_material(MonoObject* self, MonoObject* value)
{
    Text(self).SetMaterial(ResolveArgument<Material>(value));
}

void GUIText_Internal_GetPixelOffset(MonoObject* self, Vector2f* output)
{
    *output = Text(self).GetPixelOffset();
}

void GUIText_INTERNAL_CALL_Internal_SetPixelOffset(MonoObject* self, Vector2f* p)
{
    Text(self).SetPixelOffset(*p);
}

MonoObject* GUIText_get_font(MonoObject* self)
{
    return GetOrCreateManagedPeer(Text(self).GetFont());
}

void GUIText_set_font(MonoObject* self, MonoObject* value)
{
    GUIText& text = Text(self);
    // The font is stored as a reference by instance ID and is not resolved here. An ID of zero
    // makes the reference empty, which is how a script clears the font.
    text.SetFontReference(PPtr<Font>(WrapperInstanceIDOrZero(value)));
}

int32_t GUIText_get_alignment(MonoObject* self)
{
    return Text(self).GetAlignment();
}

void GUIText_set_alignment(MonoObject* self, int32_t value)
{
    // Alignment, anchor and font style travel as plain integers and are not range-checked in these
    // bindings.
    Text(self).SetAlignment(value);
}

int32_t GUIText_get_anchor(MonoObject* self)
{
    return Text(self).GetAnchor();
}

void GUIText_set_anchor(MonoObject* self, int32_t value)
{
    Text(self).SetAnchor(value);
}

float GUIText_get_lineSpacing(MonoObject* self)
{
    return Text(self).GetLineSpacing();
}

void GUIText_set_lineSpacing(MonoObject* self, float value)
{
    Text(self).SetLineSpacing(value);
}

float GUIText_get_tabSize(MonoObject* self)
{
    return Text(self).GetTabSize();
}

void GUIText_set_tabSize(MonoObject* self, float value)
{
    Text(self).SetTabSize(value);
}

int32_t GUIText_get_fontSize(MonoObject* self)
{
    return Text(self).GetFontSize();
}

void GUIText_set_fontSize(MonoObject* self, int32_t value)
{
    Text(self).SetFontSize(value);
}

int32_t GUIText_get_fontStyle(MonoObject* self)
{
    return Text(self).GetFontStyle();
}

void GUIText_set_fontStyle(MonoObject* self, int32_t value)
{
    Text(self).SetFontStyle(value);
}

MonoObject* Font_get_material(MonoObject* self)
{
    // The font holds its material as a reference by ID, so it has to be resolved to an object
    // before a managed peer can be found for it.
    return GetOrCreateManagedPeer(ResolveWrapperOrThrow<Font>(self)->GetMaterial().Resolve());
}

void Font_set_material(MonoObject* self, MonoObject* value)
{
    // Only the instance ID is stored, as with GUIText_set_font, and zero leaves the font without a
    // material.
    ResolveWrapperOrThrow<Font>(self)->SetMaterial(PPtr<Material>(WrapperInstanceIDOrZero(value)));
}

ScriptingBool Font_HasCharacter(MonoObject* self, uint16_t c)
{
    // The character is a single UTF-16 unit, so code points above 65535, which take two units,
    // cannot be asked about in one call.
    return ToScriptingBool(ResolveWrapperOrThrow<Font>(self)->HasCharacter(c, 0, 0));
}

MonoArray* Font_get_fontNames(MonoObject* self)
{
    return CreateManagedStringArray(ResolveWrapperOrThrow<Font>(self)->GetFontNames());
}

void Font_set_fontNames(MonoObject* self, MonoArray* value)
{
    std::vector<std::string> names;
    // Names are copied in array order, with duplicates and empty strings kept.
    for (MonoString* name : BindingArrayElements<MonoString*>(value))
        names.push_back(BindingStringToUtf8(name));
    // The font is resolved only after the list is complete and receives it in one call, so a
    // failure during conversion leaves its old names in place.
    ResolveWrapperOrThrow<Font>(self)->SetFontNames(names);
}

MonoObject* GUILayer_INTERNAL_CALL_HitTest(MonoObject* self, Vector3f* screenPosition)
{
    GUILayer& layer = *ResolveWrapperOrThrow<GUILayer>(self);
    // As in GUIElement's hit test, z is ignored. The element found is returned as its managed
    // peer, and no null test is made here for a miss.
    return GetOrCreateManagedPeer(layer.HitTest(Vector2f(screenPosition->x, screenPosition->y)));
}
