// KorvuEngine.IDList, GUIUtility, GUIStyle, GUISettings and GUIClip: control IDs, the dispatcher's
// keyboard and mouse bookkeeping, the clipboard and the text-field input state, the native style
// records and their drawing and measuring, and the GUI clip stack.

#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityBindings.gen.h"

#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Windows' default caret blink time; the desktop's own setting is not consulted.
constexpr float kCaretBlinkMilliseconds = 500.0f;
// This is both the length of the skin cache and the upper bound of the mode check in
// GUIUtility_Internal_LoadSkin, so the two cannot drift apart.
constexpr int kSkinModes = 3;

// Scripts hand the list over as a raw pointer. Null is the one bad value recognised here, so any
// other value must point to a live IDList. The operation name ends up in the exception text.
IDList& RequireIDList(void* list, const char* operation)
{
    if (list == nullptr)
        ThrowNullReference("%s accessing GUI state from destroyed monobehaviour", operation);
    return *static_cast<IDList*>(list);
}

// Style calls receive the native record that GUIStyle_Init stored in the managed object. It is
// null before Init and after GUIStyle_Cleanup, and a call in either state raises here.
GUIStyle& RequireStyle(void* target)
{
    if (target == nullptr)
        ThrowNullReference("the GUIStyle has no native record");
    return *static_cast<GUIStyle*>(target);
}

// The clip functions that take an event share this check. The reference is borrowed, and the event
// stays with the caller.
InputEvent& RequireEvent(void* evt)
{
    if (evt == nullptr)
        ThrowNullReference("the Event has no native record");
    return *static_cast<InputEvent*>(evt);
}

// A managed string as the UTF-16 view the style code reads; it points into the string.
struct ManagedText
{
    // No text is copied, so the view is good only while the managed string is alive and unmoved.
    // The callers below build it as a local and use it within the same call.
    explicit ManagedText(MonoString* text)
    {
        int length = 0;
        const uint16_t* units = ManagedStringUtf16(text, length);
        // Both types are 16-bit units; the cast only changes the name the style code knows them
        // by.
        view.text = reinterpret_cast<const UTF16*>(units);
        // When there are no characters the length is forced to 0, so a null string becomes an
        // empty view whatever the call left in length.
        view.length = units != nullptr ? length : 0;
    }
    UTF16String view;
};

// The image is optional in each drawing and measuring call: a wrapper that yields no object gives
// null, meaning no image.
Texture* ResolveImage(MonoObject* image)
{
    Object* object = ResolveWrapper(image, ClassID::Texture);
    // The cast relies on ResolveWrapper having been asked for the Texture class.
    return object != nullptr ? static_cast<Texture*>(object) : nullptr;
}

// Reads a field of a managed object by name. Mono copies as many bytes as the field is wide, so T
// must match the managed field's size and layout: a larger field would overrun value. A null
// object or an unknown name gives a value-initialised T, which is zero for numbers and null for
// pointers.
template<class T>
T ReadField(MonoObject* object, const char* name)
{
    T value{};
    if (object == nullptr)
        return value;
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(object);
    // The name is looked up at run time, so renaming a managed field does not break the build; the
    // read just starts to return the default.
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, name))
        MonoEntryPoints.mono_field_get_value(object, field, &value);
    return value;
}

// Zero stands for no object, which lets optional references such as fonts and backgrounds be
// stored as plain IDs.
int32_t InstanceIDOf(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

void ReadState(MonoObject* style, const char* name, GUIStyleState& state)
{
    // The state is an object of its own inside the style, so it is fetched first and its fields
    // are read from it.
    MonoObject* managed = ReadField<MonoObject*>(style, name);
    // A missing state needs no test here: ReadField returns null for a null object, and
    // InstanceIDOf turns that into 0.
    state.background = InstanceIDOf(ReadField<MonoObject*>(managed, "m_Background"));
    // The colour does need the test, because a missing state is meant to give opaque black, with
    // alpha 1, and not ReadField's default.
    state.textColor = managed != nullptr ? ReadField<ColorRGBA>(managed, "m_TextColor") : ColorRGBA(0, 0, 0, 1);
}

// Works like ReadState for the four-sided offsets. If the managed offset is null, each of the four
// reads returns 0, so no separate branch is needed.
void ReadOffset(MonoObject* style, const char* name, RectOffset& offset)
{
    MonoObject* managed = ReadField<MonoObject*>(style, name);
    offset.left = ReadField<int32_t>(managed, "m_Left");
    offset.right = ReadField<int32_t>(managed, "m_Right");
    offset.top = ReadField<int32_t>(managed, "m_Top");
    offset.bottom = ReadField<int32_t>(managed, "m_Bottom");
}
} // namespace

int32_t IDList_Internal_SkipToControlID(void* list, int32_t id)
{
    // The operation name is passed only for the error message; the work is done by the list
    // itself.
    return RequireIDList(list, "SkipToControlID").SkipToControlID(id);
}

int32_t IDList_CalculateNextFromHintList(void* list, int32_t hint)
{
    return RequireIDList(list, "CalculateNextFromHintList").CalculateNextFromHintList(hint);
}

void IDList_ResetIdx(void* list)
{
    RequireIDList(list, "ResetIDx").ResetIdx();
}

void GUIUtility_SetDidGUIWindowsEatLastEvent(ScriptingBool value)
{
    // Without a dispatcher there is nowhere to keep the flag and the call does nothing. The other
    // dispatcher setters below behave the same way, and their getters return 0 or false.
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
        dispatcher->SetDidGUIWindowsEatLastEvent(value != 0);
}

MonoString* GUIUtility_get_systemCopyBuffer()
{
    return BindingNewManagedStringFromStd(GetClipboardText());
}

void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
    // The clipboard is exchanged as UTF-8 in both directions, so the string is converted here and
    // again in the getter.
    SetClipboardText(BindingStringToUtf8(value));
}

MonoObject* GUIUtility_Internal_LoadSkin(int32_t skinMode)
{
    // The cache lasts for the life of the process and holds instance IDs rather than pointers, so
    // a skin that has been unloaded can be noticed and loaded again. Zero marks an empty slot.
    static InstanceID skins[kSkinModes] = {};
    // This has to come before the mode is used as an index into skins.
    if (skinMode < 0 || skinMode >= kSkinModes)
        return nullptr;
    // The search runs when slot 0 is empty or its ID can be neither found in memory nor loaded.
    // Finding is tried first, so a skin already in memory is not loaded again.
    if (skins[0] == 0 || (Object::FindByInstanceID(skins[0]) == nullptr && Object::LoadByInstanceID(skins[0]) == nullptr))
    {
        // Looked up quietly: without the built-in skin the managed GUI makes its own.
        skins[0] = 0;
        // An entry counts only if class, name and a nonzero ID match and the ID really resolves.
        // The loop does not stop at a match, so with several the last one wins.
        for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
            if (entry.classID == ClassID::MonoBehaviour && strcmp(entry.name, "GameSkin/GameSkin.guiskin") == 0 &&
                entry.instanceID != 0 && ResolveInstanceID(entry.instanceID) != nullptr)
                skins[0] = entry.instanceID;
    }
    // Only slot 0 is filled above, so mode 0 can go on from here, while modes 1 and 2 find a zero
    // and return null.
    if (skins[skinMode] == 0)
        return nullptr;
    Object* skin = Object::FindByInstanceID(skins[skinMode]);
    // The object may have left memory since its ID was cached, so it is loaded when it is not
    // found.
    if (skin == nullptr)
        skin = Object::LoadByInstanceID(skins[skinMode]);
    // The type is checked before the static_cast below, which would otherwise accept an object of
    // any class.
    if (skin == nullptr || !skin->IsDerivedFrom(ClassID::MonoBehaviour))
        return nullptr;
    // The script gets the managed instance held by the behaviour, not a newly made wrapper.
    return static_cast<MonoBehaviour*>(skin)->GetInstance();
}

void GUIUtility_Internal_ExitGUI()
{
}

MonoObject* GUIUtility_GetInGameWindowsIDList()
{
    return GetInGameWindowsIDListObject();
}

void GUIUtility_SetHasKeyboardControl(ScriptingBool value)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
        dispatcher->SetHasKeyboardControl(value != 0);
}

void GUIUtility_SetKeyboardDirection(int32_t value)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
        dispatcher->SetKeyboardDirection(value);
}

int32_t GUIUtility_GetKeyboardDirection()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcher();
    return dispatcher != nullptr ? dispatcher->GetKeyboardDirection() : 0;
}

ScriptingBool GUIUtility_CurrentScriptHasKeyboardFocus()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcher();
    // The null test short-circuits, so without a dispatcher no script is said to have the focus.
    return ToScriptingBool(dispatcher != nullptr && dispatcher->CurrentScriptHasKeyboardFocus());
}

ScriptingBool GUIUtility_GetMouseUsed()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcher();
    return ToScriptingBool(dispatcher != nullptr && dispatcher->GetMouseUsed());
}

void GUIUtility_SetMouseUsed(ScriptingBool value)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
        dispatcher->SetMouseUsed(value != 0);
}

void GUIUtility_SetKeyboardScriptInstanceID(int32_t id)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
        dispatcher->SetKeyboardScriptInstanceID(id);
}

ScriptingBool GUIUtility_get_textFieldInput()
{
    InputManager* input = GetInputManagerPtr();
    // Text-field state lives in the input manager, not the dispatcher. With no manager the getters
    // report false, an empty string or a zero position, and the setters do nothing.
    return ToScriptingBool(input != nullptr && input->GetTextFieldInput());
}

void GUIUtility_set_textFieldInput(ScriptingBool value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(value != 0);
}

MonoString* GUIUtility_get_compositionString()
{
    InputManager* input = GetInputManagerPtr();
    // Without an input manager the script still receives a string object, built from an empty
    // std::string.
    return BindingNewManagedStringFromStd(input != nullptr ? input->GetCompositionString() : std::string());
}

void GUIUtility_INTERNAL_get_textFieldCursorPos(Vector2f* value)
{
    InputManager* input = GetInputManagerPtr();
    *value = input != nullptr ? input->GetTextFieldCursorPos() : Vector2f(0.0f, 0.0f);
}

void GUIUtility_INTERNAL_set_textFieldCursorPos(Vector2f* value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldCursorPos(*value);
}

// --- GUIStyle ---------------------------------------------------------------------------------------

void GUIStyle_Init(MonoObject* self)
{
    // The class is taken from the object itself, and m_Ptr is then looked up by name. Without that
    // field there is nowhere to keep a record, so none is allocated.
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(self);
    MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr");
    if (field == nullptr)
        return;
    void* existing = nullptr;
    MonoEntryPoints.mono_field_get_value(self, field, &existing);
    // Calling Init twice keeps the first record; overwriting the pointer would leak it and lose
    // its settings.
    if (existing != nullptr)
        return;
    // The managed object now owns this record through m_Ptr, and GUIStyle_Cleanup is where it is
    // deleted.
    void* record = new GUIStyle();
    // Mono expects the address of the value for a pointer-sized value field, hence &record and not
    // record.
    MonoEntryPoints.mono_field_set_value(self, field, &record);
}

void GUIStyle_Cleanup(MonoObject* self)
{
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(self);
    MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr");
    if (field == nullptr)
        return;
    void* record = nullptr;
    MonoEntryPoints.mono_field_get_value(self, field, &record);
    // Deleting null is harmless in C++, so cleaning up a style that was never initialised does
    // nothing.
    delete static_cast<GUIStyle*>(record);
    record = nullptr;
    // The field is cleared so that a second Cleanup cannot delete the record twice, RequireStyle
    // raises on later use, and a later Init may allocate again.
    MonoEntryPoints.mono_field_set_value(self, field, &record);
}

float GUIStyle_Internal_GetLineHeight(void* target)
{
    return RequireStyle(target).GetLineHeight();
}

void GUIStyle_Internal_ApplyToCache(MonoObject* self)
{
    // Copies the managed style's fields into its native record, in that direction only. Drawing
    // and measuring read the record, so a change to a managed field shows up there only after this
    // has run. The record must already exist, or the call raises before anything is copied.
    GUIStyle& style = RequireStyle(ReadField<void*>(self, "m_Ptr"));
    ReadState(self, "m_Normal", style.m_Normal);
    ReadState(self, "m_Hover", style.m_Hover);
    ReadState(self, "m_Active", style.m_Active);
    ReadState(self, "m_Focused", style.m_Focused);
    ReadState(self, "m_OnNormal", style.m_OnNormal);
    ReadState(self, "m_OnHover", style.m_OnHover);
    ReadState(self, "m_OnActive", style.m_OnActive);
    ReadState(self, "m_OnFocused", style.m_OnFocused);
    ReadOffset(self, "m_Border", style.m_Border);
    ReadOffset(self, "m_Padding", style.m_Padding);
    ReadOffset(self, "m_Margin", style.m_Margin);
    ReadOffset(self, "m_Overflow", style.m_Overflow);
    // The font is kept as an instance ID, like the backgrounds, with 0 for no font, so the record
    // holds no pointer to an object that may be destroyed.
    style.m_Font = InstanceIDOf(ReadField<MonoObject*>(self, "m_Font"));
    // This field is read as 32 bits, so it must stay a four-byte type on the managed side; the
    // same goes for the other int32_t reads here.
    style.m_ImagePosition = ReadField<int32_t>(self, "m_ImagePosition");
    style.m_Alignment = ReadField<int32_t>(self, "m_Alignment");
    // A managed bool field takes one byte, so it is read as uint8_t and then tested; reading it as
    // int would leave the result depending on a wider layout.
    style.m_WordWrap = ReadField<uint8_t>(self, "m_WordWrap") != 0;
    style.m_Clipping = ReadField<int32_t>(self, "m_TextClipping");
    // The vector is copied whole, which needs the managed struct to hold the same two floats in
    // the same order.
    style.m_ContentOffset = ReadField<Vector2f>(self, "m_ContentOffset");
    style.m_ClipOffset = ReadField<Vector2f>(self, "m_ClipOffset");
    style.m_FixedWidth = ReadField<float>(self, "m_FixedWidth");
    style.m_FixedHeight = ReadField<float>(self, "m_FixedHeight");
    style.m_FontSize = ReadField<int32_t>(self, "m_FontSize");
    style.m_FontStyle = ReadField<int32_t>(self, "m_FontStyle");
}

void GUIStyle_Internal_Draw(void* target, Rectf* position, MonoString* text, MonoObject* image, ScriptingBool isHover,
                            ScriptingBool isActive, ScriptingBool on, ScriptingBool hasKeyboardFocus)
{
    // The style is checked before the text view is built, so a missing record raises before any
    // content is touched. The other drawing and measuring calls keep this order.
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    // Script flags are compared with zero one by one, so any nonzero byte reaches the style as
    // true.
    style.Draw(*position, content.view, ResolveImage(image), isHover != 0, isActive != 0, on != 0,
               hasKeyboardFocus != 0);
}

float GUIStyle_Internal_GetCursorFlashOffset()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcher();
    return dispatcher != nullptr ? dispatcher->GetCursorFlashOffset() : 0.0f;
}

void GUIStyle_INTERNAL_CALL_Internal_DrawCursor(void* target, Rectf* position, MonoString* text, MonoObject* image,
                                                int32_t pos, ColorRGBA* cursorColor)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    // The index pos is passed on unchecked, so the range is the style code's concern.
    style.DrawCursor(*position, content.view, ResolveImage(image), pos, *cursorColor);
}

void GUIStyle_Internal_DrawWithTextSelection(void* target, Rectf* position, MonoString* text, MonoObject* image,
                                             ScriptingBool isHover, ScriptingBool isActive, ScriptingBool on,
                                             ScriptingBool hasKeyboardFocus, ScriptingBool drawSelectionAsComposition,
                                             int32_t firstSelected, int32_t lastSelected, ColorRGBA* cursorColor,
                                             ColorRGBA* selectionColor)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    // Both selection ends go through in the order given and are neither sorted nor clamped here.
    style.DrawWithTextSelection(*position, content.view, ResolveImage(image), isHover != 0, isActive != 0, on != 0,
                                hasKeyboardFocus != 0, drawSelectionAsComposition != 0, firstSelected, lastSelected,
                                *cursorColor, *selectionColor);
}

void GUIStyle_SetDefaultFont(MonoObject* font)
{
    // A font that does not resolve sets the default font to null, so scripts can clear it this
    // way.
    Object* object = ResolveWrapper(font, ClassID::Font);
    GUIStyle::SetDefaultFont(object != nullptr ? static_cast<Font*>(object) : nullptr);
}

void GUIStyle_INTERNAL_CALL_Internal_GetCursorPixelPosition(void* target, Rectf* position, MonoString* text,
                                                            MonoObject* image, int32_t cursorStringIndex,
                                                            Vector2f* value)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    *value = style.GetCursorPixelPosition(*position, content.view, ResolveImage(image), cursorStringIndex);
}

int32_t GUIStyle_INTERNAL_CALL_Internal_GetCursorStringIndex(void* target, Rectf* position, MonoString* text,
                                                             MonoObject* image, Vector2f* cursorPixelPosition)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    // The inverse question to the cursor pixel position above: a point goes in and a string index
    // comes out, for the same rect, text and image.
    return style.GetCursorStringIndex(*position, content.view, ResolveImage(image), *cursorPixelPosition);
}

void GUIStyle_Internal_CalcSize(void* target, MonoString* text, MonoObject* image, Vector2f* value)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    *value = style.CalcSize(content.view, ResolveImage(image));
}

float GUIStyle_Internal_CalcHeight(void* target, MonoString* text, MonoObject* image, float width)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    return style.CalcHeight(content.view, ResolveImage(image), width);
}

void GUIStyle_Internal_CalcMinMaxWidth(void* target, MonoString* text, MonoObject* image, float* minWidth,
                                       float* maxWidth)
{
    GUIStyle& style = RequireStyle(target);
    ManagedText content(text);
    // Both widths come back through references bound to the caller's floats, so the two pointers
    // must be valid.
    style.CalcMinMaxWidth(content.view, ResolveImage(image), *minWidth, *maxWidth);
}

float GUISettings_Internal_GetCursorFlashSpeed()
{
    // Turns the blink time in milliseconds into a rate per second: 1000 / 500 gives 2.
    return 1000.0f / kCaretBlinkMilliseconds;
}

// --- GUIClip ----------------------------------------------------------------------------------------

void GUIClip_INTERNAL_CALL_Push(void* evt, Rectf* screenRect, Vector2f* scrollOffset, Vector2f* renderOffset,
                                ScriptingBool resetOffset)
{
    // Push adds to a stack that GUIClip_Pop takes from, so callers have to keep the two balanced.
    GUIClip::Push(RequireEvent(evt), *screenRect, *scrollOffset, *renderOffset, resetOffset != 0);
}

void GUIClip_Pop(void* evt)
{
    GUIClip::Pop(RequireEvent(evt));
}

ScriptingBool GUIClip_get_enabled()
{
    return ToScriptingBool(GUIClip::GetEnabled());
}

void GUIClip_set_enabled(ScriptingBool value)
{
    GUIClip::SetEnabled(value != 0);
}

// The pointer serves as both input and output: the point is read, converted and written back over
// the caller's variable. The other clip and unclip conversions do the same.
void GUIClip_INTERNAL_CALL_Unclip_Vector2(Vector2f* pos)
{
    *pos = GUIClip::UnclipPoint(*pos);
}

Rectf GUIClip_get_topmostRect()
{
    return GUIClip::GetTopRect();
}

void GUIClip_INTERNAL_CALL_Unclip_Rect(Rectf* rect)
{
    *rect = GUIClip::UnclipRect(*rect);
}

// The opposite direction to Unclip: here the caller passes an absolute position and gets back the
// clipped one.
void GUIClip_INTERNAL_CALL_Clip_Vector2(Vector2f* absolutePos)
{
    *absolutePos = GUIClip::ClipPoint(*absolutePos);
}

void GUIClip_INTERNAL_CALL_Clip_Rect(Rectf* absoluteRect)
{
    *absoluteRect = GUIClip::ClipRect(*absoluteRect);
}

void GUIClip_Reapply(void* evt)
{
    GUIClip::Reapply(RequireEvent(evt));
}

Matrix4x4f GUIClip_GetMatrix()
{
    return GUIClip::GetMatrix();
}

void GUIClip_INTERNAL_CALL_SetMatrix(void* evt, Matrix4x4f* m)
{
    // Setting the matrix needs a native event and raises without one, whereas reading it does not.
    GUIClip::SetMatrix(RequireEvent(evt), *m);
}

Rectf GUIClip_get_visibleRect()
{
    return GUIClip::GetVisibleRect();
}

void GUIClip_INTERNAL_CALL_SetGUIClipRect(Rectf* r)
{
    GUIClip::SetGUIClipRect(*r);
}

void GUIClip_Begin(void* evt)
{
    // Begin needs the event itself, while GUIClip_End takes only an event type and so works
    // without a native record.
    GUIClip::Begin(RequireEvent(evt));
}

void GUIClip_INTERNAL_CALL_SetAbsoluteGUIScroll(Vector2f* scroll)
{
    GUIClip::SetAbsoluteGUIScroll(*scroll);
}

void GUIClip_INTERNAL_CALL_SetAbsoluteMousePosition(Vector2f* pos)
{
    GUIClip::SetAbsoluteMousePosition(*pos);
}

void GUIClip_INTERNAL_GetAbsoluteMousePosition(Vector2f* value)
{
    *value = GUIClip::GetAbsoluteMousePosition();
}

void GUIClip_End(int32_t eventType)
{
    GUIClip::End(eventType);
}

void GUIClip_EndThroughException()
{
    // A separate way to finish that takes neither an event nor a type, so it can be called when
    // normal GUI handling was cut short by an exception.
    GUIClip::EndThroughException();
}

#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityRegistration.gen.h"
