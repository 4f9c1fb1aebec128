// The Graphics module: KorvuEngine.Shader, Material and MaterialPropertyBlock here; the module's
// other classes have their bodies in the files next to this one (textures, meshes, renderers,
// immediate drawing, settings), and the module's registration is compiled at the end of this file.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <cstring>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ShaderWarmup.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// --- Shared with the module's other files ---------------------------------------------------------

FastPropertyName ManagedStringToPropertyName(MonoString* name)
{
    // Interns the name by one of two routes: a direct copy of the managed characters into a stack
    // buffer, or a UTF-8 conversion that builds a string. Both end in Init, so callers get the
    // same kind of name either way.
    FastPropertyName property;
    if (name == nullptr)
    {
        property.Init("");
        return property;
    }
    const ManagedLayout& layout = GetManagedLayout();
    // A zero character offset means the layout can't be used for direct reading, so the name takes
    // the UTF-8 route below.
    if (layout.stringCharsOffset != 0)
    {
        const char* base = reinterpret_cast<const char*>(name);
        int32_t length = 0;
        std::memcpy(&length, base + layout.stringLengthOffset, sizeof(length));
        const uint16_t* units = reinterpret_cast<const uint16_t*>(base + layout.stringCharsOffset);
        // 255 characters plus the terminator exactly fill the 256-byte buffer; a longer name, or a
        // negative length, falls through to the conversion.
        if (length >= 0 && length <= 255)
        {
            char narrow[256];
            int32_t i = 0;
            // Units below 128 have the same single byte in UTF-8, so narrowing loses nothing.
            // "_Color" copies six units and ends with i == length; a name containing U+00E9 (233)
            // stops early, and the partial copy is dropped.
            for (; i < length && units[i] < 128; ++i)
                narrow[i] = char(units[i]);
            if (i == length)
            {
                narrow[length] = '\0';
                property.Init(narrow);
                return property;
            }
        }
    }
    property.Init(ManagedStringToUtf8(name).c_str());
    return property;
}

ScriptPassState& GetScriptPassState()
{
    // One state shared by the whole program, built on the first call. Material_SetPass writes it
    // and GetValidScriptPassChannels reads it.
    static ScriptPassState state;
    return state;
}

const ChannelAssigns* GetValidScriptPassChannels()
{
    ScriptPassState& state = GetScriptPassState();
    // Zero is the ID before any pass was set. hasChannels is tested too, because Material_SetPass
    // records the shader's ID even when the pass then yields no channels.
    if (state.shader == 0 || !state.hasChannels)
        return nullptr;
    // Look among the objects in memory first, and load only when that finds nothing.
    Object* shader = Object::FindByInstanceID(state.shader);
    if (shader == nullptr)
        shader = Object::LoadByInstanceID(state.shader);
    // The pointer leads into the shared state, so the next successful Material_SetPass overwrites
    // what it shows. Callers shouldn't keep it across passes.
    return shader != nullptr ? &state.channels : nullptr;
}

MonoArray* ObjectsToManagedArray(const std::vector<Object*>& objects, int classID)
{
    // A missing manager and a class it doesn't know end in the same exception, raised before any
    // array is allocated.
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetManagedClassOfClassID(classID) : nullptr;
    if (klass == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    MonoArray* array = NewManagedArray(klass, objects.size());
    // Indices are kept: {A, null, B} gives an array of three whose middle element stays null,
    // because new managed arrays start zeroed.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] != nullptr)
            SetManagedArrayElement(array, i, GetOrCreateManagedPeer(objects[i]));
    return array;
}

namespace
{
Material& SelfMaterial(MonoObject* self)
{
    // Instance calls come through here, so a wrapper without a live material raises instead of
    // handing back a null to dereference.
    return *ResolveWrapperOrThrow<Material>(self);
}

Shader& SelfShader(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Shader>(self);
}

// The strict counterpart of ResolveArgument: a null, dead or wrong-class wrapper raises a null
// reference. Use it where the native call takes a reference, and ResolveArgument where null is an
// acceptable value.
template<class T>
T& RequireArgument(MonoObject* wrapper)
{
    T* object = ResolveArgument<T>(wrapper);
    if (object == nullptr)
        ThrowNullReferenceEmpty();
    return *object;
}

// Channels go over unchanged in r, g, b, a order, with no colour space conversion here.
Vector4f ColorToVector(const ColorRGBA& color)
{
    return Vector4f(color.r, color.g, color.b, color.a);
}

// --- Property blocks: the native block sits in the wrapper's m_Ptr field --------------------------

MonoClassField* BlockField(MonoObject* wrapper)
{
    // The field is looked up once, on the class of the first non-null wrapper, and reused for
    // later ones, so wrappers passed here must share that class. A null wrapper before then caches
    // nothing, and the lookup is tried again next time.
    static MonoClassField* field = nullptr;
    if (field == nullptr && wrapper != nullptr)
        field = MonoEntryPoints.mono_class_get_field_from_name(MonoEntryPoints.mono_object_get_class(wrapper), "m_Ptr");
    return field;
}

// Null comes back for a null wrapper, a class without the field, or a field that holds no block;
// callers can't tell these apart.
MaterialPropertyBlock* ReadBlock(MonoObject* wrapper)
{
    MonoClassField* field = BlockField(wrapper);
    MaterialPropertyBlock* block = nullptr;
    if (wrapper != nullptr && field != nullptr)
        MonoEntryPoints.mono_field_get_value(wrapper, field, &block);
    return block;
}

// Passing the address of the local stores the pointer value itself in the field. The wrapper must
// not be null: InitBlock raises before getting here, and DestroyBlock returns early because
// ReadBlock gave null.
void WriteBlock(MonoObject* wrapper, MaterialPropertyBlock* block)
{
    if (MonoClassField* field = BlockField(wrapper))
        MonoEntryPoints.mono_field_set_value(wrapper, field, &block);
}

// Separates two failures for scripts: a null wrapper raises the plain null reference, while a
// wrapper whose block was given back by DestroyBlock raises one with a message.
MaterialPropertyBlock& SelfBlock(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    MaterialPropertyBlock* block = ReadBlock(self);
    if (block == nullptr)
        ThrowNullReference("The property block was released");
    return *block;
}
}

// --- Shader ---------------------------------------------------------------------------------------

MonoObject* Shader_Find(MonoString* name)
{
    // Without a script mapper the result is null rather than an exception.
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? GetOrCreateManagedPeer(mapper->FindShader(BindingStringToUtf8(name))) : nullptr;
}

MonoObject* Shader_FindBuiltin(MonoString* name)
{
    // Searches the builtin resources by name, where Shader_Find asks the script mapper.
    return GetOrCreateManagedPeer(GetBuiltinResourceManager().GetResource(ClassID::Shader, BindingStringToUtf8(name)));
}

ScriptingBool Shader_get_isSupported(MonoObject* self)
{
    return ToScriptingBool(SelfShader(self).IsSupported());
}

void Shader_EnableKeyword(MonoString* keyword)
{
    EnableGlobalShaderKeyword(ShaderKeyword::Create(BindingStringToUtf8(keyword)));
}

void Shader_DisableKeyword(MonoString* keyword)
{
    DisableGlobalShaderKeyword(ShaderKeyword::Create(BindingStringToUtf8(keyword)));
}

int32_t Shader_get_maximumLOD(MonoObject* self)
{
    return SelfShader(self).GetMaxLOD();
}

void Shader_set_maximumLOD(MonoObject* self, int32_t value)
{
    SelfShader(self).SetMaxLOD(value);
}

int32_t Shader_get_globalMaximumLOD()
{
    return GetGlobalMaximumLOD();
}

void Shader_set_globalMaximumLOD(int32_t value)
{
    SetGlobalMaximumLOD(value);
}

int32_t Shader_get_renderQueue(MonoObject* self)
{
    return SelfShader(self).GetRenderQueue();
}

void Shader_INTERNAL_CALL_SetGlobalColor(MonoString* propertyName, ColorRGBA* color)
{
    // Colours are stored as vectors, so a colour and a vector set under the same name share one
    // kind of entry in the global sheet.
    Tintwork::GetGlobalProperties().SetVector(ManagedStringToPropertyName(propertyName), ColorToVector(*color));
}

void Shader_SetGlobalFloat(MonoString* propertyName, float value)
{
    Tintwork::GetGlobalProperties().SetFloat(ManagedStringToPropertyName(propertyName), value);
}

void Shader_SetGlobalTexture(MonoString* propertyName, MonoObject* tex)
{
    // Null isn't accepted here, unlike in Material_SetTexture: it raises before the name is
    // interned, and the global sheet keeps its previous texture.
    Texture& texture = RequireArgument<Texture>(tex);
    Tintwork::GetGlobalProperties().SetTexture(ManagedStringToPropertyName(propertyName), &texture);
}

void Shader_INTERNAL_CALL_SetGlobalMatrix(MonoString* propertyName, Matrix4x4f* mat)
{
    Tintwork::GetGlobalProperties().SetMatrix(ManagedStringToPropertyName(propertyName), *mat);
}

// Only a texture the global sheet already holds takes the mode; other names are left alone.
void Shader_SetGlobalTexGenMode(MonoString* propertyName, int32_t mode)
{
    // The value is cast to an enum below, so it must lie from 0 to kTexGenCount - 1; others are
    // ignored without a message.
    if (mode < 0 || mode >= kTexGenCount)
        return;
    if (Tintwork::TexEnv* texEnv = Tintwork::GetGlobalProperties().FindTexEnv(ManagedStringToPropertyName(propertyName)))
        texEnv->SetTexGenMode(TexGenMode(mode));
}

void Shader_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName)
{
    // As with the generation mode, a name without a texture entry is skipped, so the texture has
    // to be set before its matrix name.
    if (Tintwork::TexEnv* texEnv = Tintwork::GetGlobalProperties().FindTexEnv(ManagedStringToPropertyName(propertyName)))
        texEnv->SetMatrixName(ManagedStringToPropertyName(matrixName));
}

int32_t Shader_PropertyToID(MonoString* name)
{
    // This index is what the MaterialPropertyBlock calls take as nameID; they put it straight back
    // into a FastPropertyName.
    return ManagedStringToPropertyName(name).index;
}

void Shader_WarmupAllShaders()
{
    WarmupAllShaders();
}

// --- Material -------------------------------------------------------------------------------------

MonoObject* Material_get_shader(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfMaterial(self).GetShader());
}

void Material_set_shader(MonoObject* self, MonoObject* value)
{
    // An unresolved wrapper passes a null shader on to SetShader instead of raising.
    SelfMaterial(self).SetShader(ResolveArgument<Shader>(value));
}

void Material_INTERNAL_CALL_SetColor(MonoObject* self, MonoString* propertyName, ColorRGBA* color)
{
    SelfMaterial(self).SetColor(ManagedStringToPropertyName(propertyName), *color);
}

ColorRGBA Material_GetColor(MonoObject* self, MonoString* propertyName)
{
    // Resolving the material in its own statement makes a dead wrapper raise before the property
    // name is interned.
    Material& material = SelfMaterial(self);
    return material.GetColor(ManagedStringToPropertyName(propertyName));
}

void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    Material& material = SelfMaterial(self);
    // A null or destroyed texture arrives as a null pointer, which lets scripts pass null without
    // an exception here.
    material.SetTexture(ManagedStringToPropertyName(propertyName), ResolveArgument<Texture>(texture));
}

MonoObject* Material_GetTexture(MonoObject* self, MonoString* propertyName)
{
    Material& material = SelfMaterial(self);
    return GetOrCreateManagedPeer(material.GetTexture(ManagedStringToPropertyName(propertyName)));
}

// The result goes out through the pointer; if the material doesn't resolve, the exception comes
// first and output is left unwritten.
void Material_Internal_GetTextureOffset(MonoObject* mat, MonoString* name, Vector2f* output)
{
    *output = SelfMaterial(mat).GetTextureOffset(ManagedStringToPropertyName(name));
}

void Material_Internal_GetTextureScale(MonoObject* mat, MonoString* name, Vector2f* output)
{
    *output = SelfMaterial(mat).GetTextureScale(ManagedStringToPropertyName(name));
}

void Material_Internal_GetTexturePivot(MonoObject* mat, MonoString* name, Vector2f* output)
{
    *output = SelfMaterial(mat).GetTexturePivot(ManagedStringToPropertyName(name));
}

void Material_INTERNAL_CALL_SetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* offset)
{
    SelfMaterial(self).SetTextureOffset(ManagedStringToPropertyName(propertyName), *offset);
}

void Material_INTERNAL_CALL_SetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* scale)
{
    SelfMaterial(self).SetTextureScale(ManagedStringToPropertyName(propertyName), *scale);
}

void Material_INTERNAL_CALL_SetMatrix(MonoObject* self, MonoString* propertyName, Matrix4x4f* matrix)
{
    SelfMaterial(self).SetMatrix(ManagedStringToPropertyName(propertyName), *matrix);
}

Matrix4x4f Material_GetMatrix(MonoObject* self, MonoString* propertyName)
{
    return SelfMaterial(self).GetMatrix(ManagedStringToPropertyName(propertyName));
}

void Material_SetFloat(MonoObject* self, MonoString* propertyName, float value)
{
    SelfMaterial(self).SetFloat(ManagedStringToPropertyName(propertyName), value);
}

float Material_GetFloat(MonoObject* self, MonoString* propertyName)
{
    return SelfMaterial(self).GetFloat(ManagedStringToPropertyName(propertyName));
}

ScriptingBool Material_HasProperty(MonoObject* self, MonoString* propertyName)
{
    return ToScriptingBool(SelfMaterial(self).HasProperty(ManagedStringToPropertyName(propertyName)));
}

MonoString* Material_GetTag(MonoObject* self, MonoString* tag, ScriptingBool searchFallbacks, MonoString* defaultValue)
{
    // The material is resolved before either string is converted, so a dead wrapper raises without
    // that work.
    Material& material = SelfMaterial(self);
    return BindingNewManagedStringFromStd(
        material.GetTag(BindingStringToUtf8(tag), searchFallbacks != 0, BindingStringToUtf8(defaultValue)));
}

void Material_Lerp(MonoObject* self, MonoObject* start, MonoObject* end, float t)
{
    // Both ends are checked before the target is touched, so a missing one raises and leaves the
    // target's properties as they were.
    Material& from = RequireArgument<Material>(start);
    Material& to = RequireArgument<Material>(end);
    SelfMaterial(self).Lerp(from, to, t);
}

int32_t Material_get_passCount(MonoObject* self)
{
    return SelfMaterial(self).GetPassCount();
}

// Applies a pass and records its shader and channels for the immediate drawing calls. A rejected
// pass returns 0 from either early exit without touching the record, so the previously set pass
// stays in force for those calls.
ScriptingBool Material_SetPass(MonoObject* self, int32_t pass)
{
    Material& material = SelfMaterial(self);
    const int passCount = material.GetPassCount();
    // Valid passes run from 0 to passCount - 1: with two passes, 1 is accepted, while 2 and -1 are
    // logged against this material and refused.
    if (pass < 0 || pass >= passCount)
    {
        DebugStringToFile(Format("Trying to access pass %d, but material '%s' subshader (0) has only %d valid passes.",
                                 pass, material.GetName(), passCount),
                          0, "Runtime/ExportGenerated/StandalonePlayer/Graphics", 1210, kLogModeError,
                          material.GetInstanceID());
        return 0;
    }
    // A pass ruled out by the quality check is refused without a log entry.
    if (!IsPassSupportedByQuality(pass, material))
        return 0;
    ScriptPassState& state = GetScriptPassState();
    // The shader is kept as an ID rather than a pointer, so GetValidScriptPassChannels can find
    // out later whether it still exists.
    state.shader = material.GetShaderPPtr().GetInstanceID();
    const ChannelAssigns* channels = material.SetPass(pass);
    // With null channels the old copy stays in the state, and this flag is what stops it from
    // being used with the new shader ID.
    state.hasChannels = channels != nullptr;
    if (channels != nullptr)
        state.channels = *channels;
    return ToScriptingBool(channels != nullptr);
}

int32_t Material_get_renderQueue(MonoObject* self)
{
    return SelfMaterial(self).GetRenderQueue();
}

void Material_set_renderQueue(MonoObject* self, int32_t value)
{
    SelfMaterial(self).SetCustomRenderQueue(value);
}

void Material_Internal_CreateWithString(MonoObject* mono, MonoString* contents)
{
    // The shader is created from the text along with the material, which is why both are marked
    // below to outlive a scene load. The peer is attached last, once the material is known to
    // exist.
    Material* material = Material::CreateWithString(BindingStringToUtf8(contents), 0);
    if (material == nullptr)
        RaiseKorvuException("Failed to create the material");
    DontDestroyOnLoadIfPlaying(material);
    DontDestroyOnLoadIfPlaying(material->GetShader());
    AttachManagedPeer(mono, *material);
}

void Material_Internal_CreateWithShader(MonoObject* mono, MonoObject* shader)
{
    Shader& source = RequireArgument<Shader>(shader);
    Material* material = Material::CreateMaterialFromShader(&source, 0);
    if (material == nullptr)
        RaiseKorvuException("Failed to create the material");
    // Only the material is marked here; the shader was passed in by the script and keeps its own
    // lifetime.
    DontDestroyOnLoadIfPlaying(material);
    AttachManagedPeer(mono, *material);
}

void Material_Internal_CreateWithMaterial(MonoObject* mono, MonoObject* source)
{
    // A missing source raises before anything is created, so no material is left without a managed
    // peer.
    Material& original = RequireArgument<Material>(source);
    Material* material = Material::CreateMaterialCopy(original, 0);
    if (material == nullptr)
        RaiseKorvuException("Failed to create the material");
    DontDestroyOnLoadIfPlaying(material);
    AttachManagedPeer(mono, *material);
}

void Material_CopyPropertiesFromMaterial(MonoObject* self, MonoObject* mat)
{
    Material* source = ResolveArgument<Material>(mat);
    // A missing source is logged rather than raised, and it is tested before self: with both gone,
    // the script sees the log message and no exception.
    if (source == nullptr)
    {
        ErrorString("Trying to copy properties from null material.");
        return;
    }
    SelfMaterial(self).CopyPropertiesFromMaterial(*source);
}

// --- MaterialPropertyBlock ------------------------------------------------------------------------

void MaterialPropertyBlock_InitBlock(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // A second call on the same wrapper gives back the earlier block's reference first;
    // overwriting the field alone would leak it.
    if (MaterialPropertyBlock* previous = ReadBlock(self))
        previous->Release();
    // The field now owns the new block's reference until DestroyBlock releases it.
    WriteBlock(self, MaterialPropertyBlock::Create());
}

// Runs on the finaliser thread too; the field is cleared first so the reference goes back once.
void MaterialPropertyBlock_DestroyBlock(MonoObject* self)
{
    MaterialPropertyBlock* block = ReadBlock(self);
    // Covers a null wrapper, one that never got a block, and a repeated call, which finds the
    // field already cleared.
    if (block == nullptr)
        return;
    WriteBlock(self, nullptr);
    block->Release();
}

void MaterialPropertyBlock_AddFloat(MonoObject* self, int32_t nameID, float value)
{
    FastPropertyName name;
    // The ID is already an interned index, so it is set directly and no string is looked up.
    name.index = nameID;
    SelfBlock(self).AddFloat(name, value);
}

void MaterialPropertyBlock_INTERNAL_CALL_AddVector(MonoObject* self, int32_t nameID, Vector4f* vector)
{
    FastPropertyName name;
    name.index = nameID;
    SelfBlock(self).AddVector(name, *vector);
}

void MaterialPropertyBlock_INTERNAL_CALL_AddColor(MonoObject* self, int32_t nameID, ColorRGBA* value)
{
    FastPropertyName name;
    name.index = nameID;
    // Stored as a vector, the same form Shader_INTERNAL_CALL_SetGlobalColor uses.
    SelfBlock(self).AddVector(name, ColorToVector(*value));
}

void MaterialPropertyBlock_INTERNAL_CALL_AddMatrix(MonoObject* self, int32_t nameID, Matrix4x4f* value)
{
    FastPropertyName name;
    name.index = nameID;
    SelfBlock(self).AddMatrix(name, *value);
}

void MaterialPropertyBlock_Clear(MonoObject* self)
{
    // The block stays attached to its wrapper and can be filled again, unlike after DestroyBlock.
    SelfBlock(self).Clear();
}

// The native block behind a wrapper for the drawing calls; null for a null wrapper or a released block.
MaterialPropertyBlock* GetPropertyBlockOfWrapper(MonoObject* wrapper)
{
    // Doesn't raise, unlike SelfBlock, so drawing without a block is allowed. No reference is
    // added here: the wrapper still owns the block, and the pointer is good only until it is
    // released.
    return ReadBlock(wrapper);
}

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsRegistration.gen.h"
