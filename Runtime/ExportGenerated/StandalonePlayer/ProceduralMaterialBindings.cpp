// The ProceduralMaterial module: the inputs of a procedural material by name, which of them are
// cached, its rebuilds, and the procedural texture generator's queue and processor usage.

#include <string>
#include <vector>

#include "Runtime/ExportGenerated/StandalonePlayer/ProceduralMaterialBindings.gen.h"
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// Lets managed scripts read, change and rebuild procedural materials. Calls on one material
// resolve its wrapper through SelfProcedural, and calls that name an input convert the managed
// name with ProceduralInputName before forwarding. Booleans, floats, vectors and colours are all
// written as four floats through SetProceduralVector, while enums and textures have their own
// setters. The rebuild queue and processor usage belong to the shared SubstanceSystem instead, so
// those calls take no material and allow for the system being absent.
ProceduralMaterial& SelfProcedural(MonoObject* self)
{
    // A failed resolve raises, so callers can use the reference without a null test.
    return *ResolveWrapperOrThrow<ProceduralMaterial>(self);
}

std::string ProceduralInputName(MonoString* name)
{
    return BindingStringToUtf8(name);
}

// Finds a field of the managed description class by name. The names are literals in the caller, so
// renaming a managed field makes the lookup raise with the missing name instead of writing through
// a null field.
MonoClassField* ProceduralDescriptionField(MonoClass* klass, const char* name)
{
    MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, name);
    if (field == nullptr)
        RaiseKorvuException("The managed class ProceduralPropertyDescription has no field %s", name);
    return field;
}
}

// Describes every input of the material as an array of managed objects, in the order of the input
// list. The class and all its fields are looked up before anything is created, so a mismatch
// raises before the first object exists.
MonoArray* ProceduralMaterial_GetProceduralPropertyDescriptions(MonoObject* self)
{
    // Works on a copy of the inputs, so the array length and the loop agree even if the material's
    // own list changes meanwhile.
    const std::vector<SubstanceInput> inputs = SelfProcedural(self).GetInputsCopy();
    MonoManager* manager = GetMonoManagerPtr();
    // A missing manager and a missing class both end as null here and raise the same error below.
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_ProceduralPropertyDescription) : nullptr;
    if (klass == nullptr)
        RaiseKorvuException("The managed class %s is missing", "ProceduralPropertyDescription");
    MonoClassField* nameField = ProceduralDescriptionField(klass, "name");
    MonoClassField* typeField = ProceduralDescriptionField(klass, "type");
    MonoClassField* rangeField = ProceduralDescriptionField(klass, "hasRange");
    MonoClassField* minimumField = ProceduralDescriptionField(klass, "minimum");
    MonoClassField* maximumField = ProceduralDescriptionField(klass, "maximum");
    MonoClassField* stepField = ProceduralDescriptionField(klass, "step");
    MonoClassField* optionsField = ProceduralDescriptionField(klass, "enumOptions");
    MonoArray* array = NewManagedArray(klass, inputs.size());
    if (array == nullptr)
        RaiseKorvuException("Could not create the %s array", "ProceduralPropertyDescription");
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const SubstanceInput& input = inputs[i];
        MonoObject* element = NewManagedObject(klass);
        if (element == nullptr)
            RaiseKorvuException("Could not create a %s", "ProceduralPropertyDescription");
        int32_t type = input.type;
        // Held as a ScriptingBool because its address is passed to Mono, which copies as many
        // bytes as the managed field has. The comparison with 0 turns the flag bit into 0 or 1.
        ScriptingBool hasRange = (input.flags & SubstanceInput::kClamp) != 0;
        float minimum = input.minimum, maximum = input.maximum, step = input.step;
        // Only the texts of the enum entries are passed on, in their stored order. An input
        // without entries gets an empty list.
        std::vector<std::string> options;
        for (const SubstanceEnumItem& item : input.enumValues)
            options.push_back(item.text);
        // mono_field_set_value takes a reference field's object itself but a value field's
        // address. That is why the strings here and in enumOptions are passed directly, and the
        // numbers with &.
        MonoEntryPoints.mono_field_set_value(element, nameField, NewManagedStringFromStd(input.name));
        MonoEntryPoints.mono_field_set_value(element, typeField, &type);
        MonoEntryPoints.mono_field_set_value(element, rangeField, &hasRange);
        MonoEntryPoints.mono_field_set_value(element, minimumField, &minimum);
        MonoEntryPoints.mono_field_set_value(element, maximumField, &maximum);
        MonoEntryPoints.mono_field_set_value(element, stepField, &step);
        MonoEntryPoints.mono_field_set_value(element, optionsField, CreateManagedStringArray(options));
        SetManagedArrayElement(array, i, element);
    }
    return array;
}

ScriptingBool ProceduralMaterial_HasProceduralProperty(MonoObject* self, MonoString* inputName)
{
    return SelfProcedural(self).HasProceduralProperty(ProceduralInputName(inputName));
}

ScriptingBool ProceduralMaterial_GetProceduralBoolean(MonoObject* self, MonoString* inputName)
{
    return SelfProcedural(self).GetProceduralBoolean(ProceduralInputName(inputName));
}

// A boolean is stored as the first component of a vector: true becomes {1, 0, 0, 0} and false {0,
// 0, 0, 0}.
void ProceduralMaterial_SetProceduralBoolean(MonoObject* self, MonoString* inputName, ScriptingBool value)
{
    const float vector[4] = {value ? 1.0f : 0.0f, 0, 0, 0};
    SelfProcedural(self).SetProceduralVector(ProceduralInputName(inputName), vector);
}

float ProceduralMaterial_GetProceduralFloat(MonoObject* self, MonoString* inputName)
{
    return SelfProcedural(self).GetProceduralFloat(ProceduralInputName(inputName));
}

void ProceduralMaterial_SetProceduralFloat(MonoObject* self, MonoString* inputName, float value)
{
    // The unused components are set to 0, so 2.5 is sent as {2.5, 0, 0, 0}.
    const float vector[4] = {value, 0, 0, 0};
    SelfProcedural(self).SetProceduralVector(ProceduralInputName(inputName), vector);
}

Vector4f ProceduralMaterial_GetProceduralVector(MonoObject* self, MonoString* inputName)
{
    float v[4];
    SelfProcedural(self).GetProceduralVector(ProceduralInputName(inputName), v);
    return Vector4f(v[0], v[1], v[2], v[3]);
}

void ProceduralMaterial_INTERNAL_CALL_SetProceduralVector(MonoObject* self, MonoString* inputName, Vector4f* value)
{
    const float vector[4] = {value->x, value->y, value->z, value->w};
    SelfProcedural(self).SetProceduralVector(ProceduralInputName(inputName), vector);
}

ColorRGBA ProceduralMaterial_GetProceduralColor(MonoObject* self, MonoString* inputName)
{
    float v[4];
    SelfProcedural(self).GetProceduralVector(ProceduralInputName(inputName), v);
    // Red, green, blue and alpha are components 0 to 3, the same order the colour setter writes.
    // The numbers are not converted on the way.
    return ColorRGBA(v[0], v[1], v[2], v[3]);
}

void ProceduralMaterial_INTERNAL_CALL_SetProceduralColor(MonoObject* self, MonoString* inputName, ColorRGBA* value)
{
    const float vector[4] = {value->r, value->g, value->b, value->a};
    SelfProcedural(self).SetProceduralVector(ProceduralInputName(inputName), vector);
}

int32_t ProceduralMaterial_GetProceduralEnum(MonoObject* self, MonoString* inputName)
{
    return SelfProcedural(self).GetProceduralEnum(ProceduralInputName(inputName));
}

void ProceduralMaterial_SetProceduralEnum(MonoObject* self, MonoString* inputName, int32_t value)
{
    // Passed as an integer through its own setter, not packed into a vector like the booleans and
    // floats.
    SelfProcedural(self).SetProceduralEnum(ProceduralInputName(inputName), value);
}

MonoObject* ProceduralMaterial_GetProceduralTexture(MonoObject* self, MonoString* inputName)
{
    return GetOrCreateManagedPeer(SelfProcedural(self).GetProceduralTexture(ProceduralInputName(inputName)));
}

void ProceduralMaterial_SetProceduralTexture(MonoObject* self, MonoString* inputName, MonoObject* value)
{
    // The material is resolved first, so a dead material raises before the texture is looked at.
    ProceduralMaterial& material = SelfProcedural(self);
    // A null value is accepted, and a texture that can't be resolved is treated the same way
    // rather than raising.
    Texture2D* texture = value != nullptr ? static_cast<Texture2D*>(ResolveWrapper(value, ClassID::Texture2D)) : nullptr;
    // The input receives the texture's instance ID, not a pointer; 0 stands for no texture.
    material.SetProceduralTexture(ProceduralInputName(inputName), texture != nullptr ? texture->GetInstanceID() : 0);
}

ScriptingBool ProceduralMaterial_IsProceduralPropertyCached(MonoObject* self, MonoString* inputName)
{
    return SelfProcedural(self).IsProceduralPropertyCached(ProceduralInputName(inputName));
}

void ProceduralMaterial_CacheProceduralProperty(MonoObject* self, MonoString* inputName, ScriptingBool value)
{
    // Marks or unmarks one input by name; it does not change the input's value.
    SelfProcedural(self).CacheProceduralProperty(ProceduralInputName(inputName), value);
}

void ProceduralMaterial_ClearCache(MonoObject* self)
{
    SelfProcedural(self).ClearCache();
}

int32_t ProceduralMaterial_get_cacheSize(MonoObject* self)
{
    return SelfProcedural(self).GetCacheSize();
}

void ProceduralMaterial_set_cacheSize(MonoObject* self, int32_t value)
{
    SelfProcedural(self).SetCacheSize(value);
}

void ProceduralMaterial_RebuildTextures(MonoObject* self)
{
    SelfProcedural(self).RebuildTextures();
}

void ProceduralMaterial_RebuildTexturesImmediately(MonoObject* self)
{
    SelfProcedural(self).RebuildTexturesImmediately();
}

ScriptingBool ProceduralMaterial_get_isProcessing(MonoObject* self)
{
    return SelfProcedural(self).IsProcessing();
}

void ProceduralMaterial_StopRebuilds()
{
    // Acts on the queue shared by all materials, not on a single one. Without a system there is
    // nothing to clear and the call does nothing.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->ClearProcessingQueue();
}

ScriptingBool ProceduralMaterial_get_isLoadTimeGenerated(MonoObject* self)
{
    return SelfProcedural(self).IsLoadTimeGenerated();
}

void ProceduralMaterial_set_isLoadTimeGenerated(MonoObject* self, ScriptingBool value)
{
    SelfProcedural(self).SetLoadTimeGenerated(value);
}

ScriptingBool ProceduralMaterial_get_isSupported()
{
    return true;
}

int32_t ProceduralMaterial_get_substanceProcessorUsage()
{
    SubstanceSystem* system = GetSubstanceSystem();
    // Without a system a script reads the fixed value 3.
    return system != nullptr ? system->GetProcessorUsage() : 3;
}

void ProceduralMaterial_set_substanceProcessorUsage(int32_t value)
{
    // Without a system the value is dropped, not remembered for later, so the getter goes on
    // returning 3.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->SetProcessorUsage(value);
}

#include "Runtime/ExportGenerated/StandalonePlayer/ProceduralMaterialRegistration.gen.h"
