// The Terrain module: the terrain collider, the terrain data with its heightmap, splat, detail and
// tree databases, the three native renderers the managed Terrain component drives, wind zones and
// the tree component.
//
// Blocks handed in by scripts are checked here before any array is made or read: a block outside
// the data raises KorvuException, a value array shorter than its block IndexOutOfRangeException, so
// no engine operation sees a block it would have to refuse.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/TerrainBindings.gen.h"
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Each of these texts serves both the reading and the writing call of its kind of data, so scripts
// see the same message either way.
const char kHeightsOutOfBounds[] = "Trying to access out-of-bounds terrain height information.";
const char kAlphamapsOutOfBounds[] = "Trying to access out-of-bounds terrain alphamap information.";
const char kDetailsOutOfBounds[] = "Trying to access out-of-bounds terrain detail information.";

// The way into all TerrainData calls: it throws unless the wrapper resolves to live terrain data,
// so the heightmap and databases reached through the result belong to an existing object.
TerrainData& SelfData(MonoObject* self)
{
    return *ResolveWrapperOrThrow<TerrainData>(self);
}

Heightmap& SelfHeightmap(MonoObject* self)
{
    return SelfData(self).GetHeightmap();
}

// Whether [x, x + width) x [y, y + height) lies inside a grid of the given sides.
bool BlockInside(int x, int y, int width, int height, int gridWidth, int gridHeight)
{
    // The sums are made in 64 bits because a script can pass any 32-bit values: x = 2147483647
    // with width 1 would overflow an int. On a grid 513 wide, x = 500 with width 13 ends at 513
    // and fits, while width 14 does not. A side of 0 is accepted, so callers must cope with empty
    // blocks.
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t(x) + width <= gridWidth &&
           int64_t(y) + height <= gridHeight;
}

// Fetches a class that arrays of records are made from. The name serves the error text alone; the
// lookup goes by the enum value, so the two must be kept in step at each call.
MonoClass* RequireEngineRecordClass(CommonClass which, const char* name)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(which) : nullptr;
    if (klass == nullptr)
        RaiseKorvuException("The managed class %s is missing", name);
    return klass;
}

// --- Fields of the managed prototype classes, read and written by name -------------------------

MonoClassField* FieldOf(MonoObject* object, const char* name)
{
    // The field is searched by name in the object's own class, so the object must not be null. A
    // name that does not match the managed class raises here rather than passing a null field on
    // to the runtime.
    MonoClassField* field =
        MonoEntryPoints.mono_class_get_field_from_name(MonoEntryPoints.mono_object_get_class(object), name);
    if (field == nullptr)
        RaiseKorvuException("The managed class has no field %s", name);
    return field;
}

// The runtime copies the field's bytes into value, so T must have the size and layout of the
// managed field. A wider field would write past the local variable. For a reference field, T is
// MonoObject*.
template<class T>
T ReadField(MonoObject* object, const char* name)
{
    T value{};
    MonoEntryPoints.mono_field_get_value(object, FieldOf(object, name), &value);
    return value;
}

// For value fields: the runtime gets the address of the new value. The const_cast is there for the
// signature, as setting a field only reads through that pointer. Reference fields must go through
// WriteReference.
template<class T>
void WriteField(MonoObject* object, const char* name, const T& value)
{
    MonoEntryPoints.mono_field_set_value(object, FieldOf(object, name), const_cast<T*>(&value));
}

// The instance ID of the object a wrapper denotes when it is of class T, else 0.
template<class T>
InstanceID ReferenceOf(MonoObject* wrapper)
{
    // The object is resolved first, so the ID comes from an object that exists and has the right
    // class, not just from what the wrapper recorded.
    T* object = ResolveArgument<T>(wrapper);
    return object != nullptr ? object->GetInstanceID() : 0;
}

// The runtime takes a reference field's new value as the object itself, a value field's by address.
template<class T>
void WriteReference(MonoObject* object, const char* name, const PPtr<T>& reference)
{
    MonoEntryPoints.mono_field_set_value(object, FieldOf(object, name), GetOrCreateManagedPeer(static_cast<T*>(reference)));
}

// The elements of a managed prototype array; a null array or element raises NullReferenceException
// before anything is converted.
std::span<MonoObject*> RequirePrototypeElements(MonoArray* array)
{
    if (array == nullptr)
        ThrowNullReferenceEmpty();
    std::span<MonoObject*> elements = BindingArrayElements<MonoObject*>(array);
    // The whole array is checked before it is returned, so the loops in the prototype setters can
    // read fields from each element without testing it.
    for (MonoObject* element : elements)
        if (element == nullptr)
            ThrowNullReferenceEmpty();
    return elements;
}

// A new managed array of new objects of the class, each filled from its native record.
template<class Record, class Fill>
MonoArray* PrototypesToManaged(const std::vector<Record>& records, CommonClass which, const char* name, Fill fill)
{
    // Class and array are obtained before the first element is made. Their failures raise, as does
    // a failed element, so a script receives either a complete array or an exception.
    MonoClass* klass = RequireEngineRecordClass(which, name);
    MonoArray* array = NewManagedArray(klass, records.size());
    if (array == nullptr)
        RaiseKorvuException("Could not create the %s array", name);
    for (size_t i = 0; i < records.size(); i++)
    {
        MonoObject* element = NewManagedObject(klass);
        if (element == nullptr)
            RaiseKorvuException("Could not create a %s", name);
        // The element is filled before it is stored, so a field error in the fill function ends
        // the call without the half-filled element having entered the array.
        fill(element, records[i]);
        SetManagedArrayElement(array, i, element);
    }
    return array;
}

// Replaces not-a-number and both infinities by the fallback, and lets all finite values through,
// however large.
float FiniteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// A normalized coordinate of a surface query held to the terrain (not-a-number to 0): far outside,
// the cell weights would grow without bound and cancel the clamped samples' normals to nothing.
float ClampCoordinate(float value)
{
    // The order of the comparisons matters. Not-a-number fails value > 0 and so ends at 0; a test
    // written as value < 0 would let it through. Otherwise 1.5 becomes 1, -0.2 becomes 0 and 0.25
    // is kept.
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}
} // namespace

// --- KorvuEngine.TerrainCollider -----------------------------------------------------------------

MonoObject* TerrainCollider_get_terrainData(MonoObject* self)
{
    return GetOrCreateManagedPeer(ResolveWrapperOrThrow<TerrainCollider>(self)->GetTerrainData());
}

void TerrainCollider_set_terrainData(MonoObject* self, MonoObject* value)
{
    // The collider is resolved ahead of the value, so a dead collider throws before the new
    // terrain data is looked at.
    TerrainCollider& collider = *ResolveWrapperOrThrow<TerrainCollider>(self);
    collider.SetTerrainData(ResolveArgument<TerrainData>(value));
}

// --- KorvuEngine.TerrainData: the object and its users -------------------------------------------

void TerrainData__ctor(MonoObject* self)
{
    // The wrapper is tested before any native object is made, so a null one leaves nothing behind.
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    TerrainData* data = TerrainData::CreateForScript();
    if (data == nullptr)
        RaiseKorvuException("Failed to create the terrain data");
    // The wrapper and the native data are joined before the load step runs, so the data already
    // has its managed object by then.
    AttachManagedPeer(self, *data);
    data->AfterLoad(kAfterLoadInstantiate);
}

// Users are identified by game object, and this query and the two calls below resolve their
// argument the same way.
ScriptingBool TerrainData_HasUser(MonoObject* self, MonoObject* user)
{
    return ToScriptingBool(SelfData(self).HasUser(ResolveArgument<GameObject>(user)));
}

void TerrainData_AddUser(MonoObject* self, MonoObject* user)
{
    SelfData(self).AddUser(ResolveArgument<GameObject>(user));
}

void TerrainData_RemoveUser(MonoObject* self, MonoObject* user)
{
    SelfData(self).RemoveUser(ResolveArgument<GameObject>(user));
}

// --- Heightmap -----------------------------------------------------------------------------------

int32_t TerrainData_get_heightmapWidth(MonoObject* self)
{
    return SelfHeightmap(self).GetWidth();
}

int32_t TerrainData_get_heightmapHeight(MonoObject* self)
{
    return SelfHeightmap(self).GetHeight();
}

int32_t TerrainData_get_heightmapResolution(MonoObject* self)
{
    // The width stands for the resolution, so this value and the heightmap width cannot differ.
    return SelfHeightmap(self).GetWidth();
}

// The heightmap rounds the resolution to 16 x 2^n + 1 within its level range.
void TerrainData_set_heightmapResolution(MonoObject* self, int32_t value)
{
    // As an example, n = 5 gives 16 x 32 + 1 = 513. The value read back can therefore differ from
    // the one set.
    SelfHeightmap(self).SetResolution(value);
}

Vector3f TerrainData_get_heightmapScale(MonoObject* self)
{
    return SelfHeightmap(self).GetScale();
}

void TerrainData_INTERNAL_get_size(MonoObject* self, Vector3f* value)
{
    *value = SelfHeightmap(self).GetSize();
}

// A size that is not finite would spread through every height query and the physics field.
void TerrainData_INTERNAL_set_size(MonoObject* self, Vector3f* value)
{
    TerrainData& data = SelfData(self);
    // A bad size is logged against this terrain data and ignored. The previous size stays in
    // force, and the script continues without an exception. One bad component is enough to refuse
    // all three.
    if (!std::isfinite(value->x) || !std::isfinite(value->y) || !std::isfinite(value->z))
    {
        ErrorStringObject("Terrain size must be finite", data.GetInstanceID());
        return;
    }
    data.GetHeightmap().SetSize(*value);
}

float TerrainData_GetHeight(MonoObject* self, int32_t x, int32_t y)
{
    return SelfHeightmap(self).GetHeight(x, y);
}

float TerrainData_GetInterpolatedHeight(MonoObject* self, float x, float y)
{
    // The coordinates run from 0 to 1 across the terrain, unlike GetHeight, which takes sample
    // indices. A coordinate beyond an edge gives the height at that edge.
    return SelfHeightmap(self).GetInterpolatedHeight(ClampCoordinate(x), ClampCoordinate(y));
}

// The out-of-bounds test on the origin comes before the instance is looked at.
MonoArray* TerrainData_GetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height)
{
    if (xBase < 0 || yBase < 0)
        RaiseKorvuException(kHeightsOutOfBounds);
    // The heightmap is needed for the second test, as its sides are the limits of the block.
    Heightmap& heightmap = SelfHeightmap(self);
    if (!BlockInside(xBase, yBase, width, height, heightmap.GetWidth(), heightmap.GetHeight()))
        RaiseKorvuException(kHeightsOutOfBounds);
    // Rows come first: the managed array is indexed [y, x], counted from the block's own corner.
    // The block of 5 by 3 samples at (10, 20) gives an array of [3, 5], whose element [0, 0] is
    // sample (10, 20).
    MonoArray* array = CreateMono2DArray(uintptr_t(height), uintptr_t(width), RequireCommonClass(kCommonClass_Single));
    if (array == nullptr)
        RaiseKorvuException("Could not create the heights array");
    // The heights are written straight into the managed array's storage, which has exactly width x
    // height floats. An empty block has no storage to fill and is returned as an empty array.
    if (width > 0 && height > 0)
        heightmap.GetHeights(xBase, yBase, width, height, static_cast<float*>(MonoArrayData(array)));
    return array;
}

namespace
{
// The common body of both height setters. Block and array are checked in full before the heightmap
// changes, so an exception leaves the terrain as it was.
void SetHeightsChecked(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, MonoArray* heights,
                       bool delayLod)
{
    TerrainData& data = SelfData(self);
    Heightmap& heightmap = data.GetHeightmap();
    if (!BlockInside(xBase, yBase, width, height, heightmap.GetWidth(), heightmap.GetHeight()))
        RaiseKorvuException(kHeightsOutOfBounds);
    // The block test has already refused negative sides, which would turn into huge numbers as
    // size_t. A block of 33 by 33 needs 1089 values.
    const size_t count = size_t(width) * size_t(height);
    // The array may be longer than needed, but not shorter. Its values are taken in storage order.
    std::span<float> values = RequireBindingArrayOfAtLeast<float>(heights, count, "heights");
    heightmap.SetHeights(xBase, yBase, width, height, values.data(), values.size(), delayLod);
    // Trees stand on the ground, so their positions are worked out again after the heights change.
    // With delayed detail levels this is left out, to avoid repeating it for each of many small
    // edits.
    if (!delayLod)
        data.GetTreeDatabase().RecalculateTreePositions();
}
} // namespace

// The immediate form: the detail levels and the tree positions are brought up to date within this
// call.
void TerrainData_Internal_SetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                     MonoArray* heights)
{
    SetHeightsChecked(self, xBase, yBase, width, height, heights, false);
}

// Trees keep their heights until the delayed patches are computed and the data set again.
void TerrainData_Internal_SetHeightsDelayLOD(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width,
                                             int32_t height, MonoArray* heights)
{
    SetHeightsChecked(self, xBase, yBase, width, height, heights, true);
}

// Finishes the work put off by the delayed setter and returns the patch indices that the heightmap
// put in the list, which is empty when it reported none.
MonoArray* TerrainData_ComputeDelayedLod(MonoObject* self)
{
    std::vector<int> patches;
    SelfHeightmap(self).ComputeDelayedLod(patches);
    // The vector's memory is passed on as Int32 elements, so the two integer types must be equally
    // wide.
    static_assert(sizeof(int) == sizeof(int32_t), "patch indices cross as managed ints");
    return ValuesToManagedArray(patches.data(), patches.size(), kCommonClass_Int32);
}

float TerrainData_GetSteepness(MonoObject* self, float x, float y)
{
    // Clamped like the interpolated height, so a position past the border reports the slope at the
    // border.
    return SelfHeightmap(self).GetSteepness(ClampCoordinate(x), ClampCoordinate(y));
}

Vector3f TerrainData_GetInterpolatedNormal(MonoObject* self, float x, float y)
{
    return SelfHeightmap(self).GetInterpolatedNormal(ClampCoordinate(x), ClampCoordinate(y));
}

int32_t TerrainData_GetAdjustedSize(MonoObject* self, int32_t size)
{
    // The result is dropped on purpose: the size calculation is static and needs no instance, but
    // a call on a dead object must still throw.
    SelfData(self);
    return Heightmap::GetAdjustedSize(size);
}

// --- Details -------------------------------------------------------------------------------------

float TerrainData_get_wavingGrassStrength(MonoObject* self)
{
    // The grass wind values belong to the detail database, and these properties pass them through
    // in both directions without changing them.
    return SelfData(self).GetDetailDatabase().GetWavingGrassStrength();
}

void TerrainData_set_wavingGrassStrength(MonoObject* self, float value)
{
    SelfData(self).GetDetailDatabase().SetWavingGrassStrength(value);
}

float TerrainData_get_wavingGrassAmount(MonoObject* self)
{
    return SelfData(self).GetDetailDatabase().GetWavingGrassAmount();
}

void TerrainData_set_wavingGrassAmount(MonoObject* self, float value)
{
    SelfData(self).GetDetailDatabase().SetWavingGrassAmount(value);
}

float TerrainData_get_wavingGrassSpeed(MonoObject* self)
{
    return SelfData(self).GetDetailDatabase().GetWavingGrassSpeed();
}

void TerrainData_set_wavingGrassSpeed(MonoObject* self, float value)
{
    SelfData(self).GetDetailDatabase().SetWavingGrassSpeed(value);
}

void TerrainData_INTERNAL_get_wavingGrassTint(MonoObject* self, ColorRGBA* value)
{
    *value = SelfData(self).GetDetailDatabase().GetWavingGrassTint();
}

void TerrainData_INTERNAL_set_wavingGrassTint(MonoObject* self, ColorRGBA* value)
{
    SelfData(self).GetDetailDatabase().SetWavingGrassTint(*value);
}

int32_t TerrainData_get_detailWidth(MonoObject* self)
{
    // The detail grid is square, so width, height and resolution all report the same number.
    return SelfData(self).GetDetailDatabase().GetResolution();
}

int32_t TerrainData_get_detailHeight(MonoObject* self)
{
    return SelfData(self).GetDetailDatabase().GetResolution();
}

// A grid too large to hold is refused before the database sees it.
void TerrainData_SetDetailResolution(MonoObject* self, int32_t detailResolution, int32_t resolutionPerPatch)
{
    DetailDatabase& details = SelfData(self).GetDetailDatabase();
    // The check returns its reason as text, and an empty text means the sizes are accepted. The
    // current details are untouched when it refuses.
    const std::string refusal = DetailDatabase::CheckDetailResolution(detailResolution, resolutionPerPatch);
    // The reason is passed as an argument to a fixed format, so a percent sign in it would not be
    // read as a format directive.
    if (!refusal.empty())
        RaiseKorvuException("%s", refusal.c_str());
    details.SetDetailResolution(detailResolution, resolutionPerPatch);
}

int32_t TerrainData_get_detailResolution(MonoObject* self)
{
    return SelfData(self).GetDetailDatabase().GetResolution();
}

int32_t TerrainData_get_detailResolutionPerPatch(MonoObject* self)
{
    return SelfData(self).GetDetailDatabase().GetPatchSamples();
}

void TerrainData_ResetDirtyDetails(MonoObject* self)
{
    SelfData(self).GetDetailDatabase().ResetDirtyDetails();
}

void TerrainData_RefreshPrototypes(MonoObject* self)
{
    // Both databases refer to prototype assets, so details and trees are refreshed together.
    TerrainData& data = SelfData(self);
    data.GetDetailDatabase().RefreshPrototypes();
    data.GetTreeDatabase().RefreshPrototypes();
}

// Copies the native prototypes into new managed objects. A script that changes an element has to
// assign the array back for the change to reach the terrain.
MonoArray* TerrainData_get_detailPrototypes(MonoObject* self)
{
    const std::vector<DetailPrototype>& prototypes = SelfData(self).GetDetailDatabase().GetDetailPrototypes();
    return PrototypesToManaged(prototypes, kCommonClass_DetailPrototype, "DetailPrototype",
                               [](MonoObject* element, const DetailPrototype& prototype) {
                                   WriteReference(element, "prototype", prototype.prototype);
                                   WriteReference(element, "prototypeTexture", prototype.prototypeTexture);
                                   WriteField(element, "healthyColor", prototype.healthyColor);
                                   WriteField(element, "dryColor", prototype.dryColor);
                                   WriteField(element, "minWidth", prototype.minWidth);
                                   WriteField(element, "maxWidth", prototype.maxWidth);
                                   WriteField(element, "minHeight", prototype.minHeight);
                                   WriteField(element, "maxHeight", prototype.maxHeight);
                                   WriteField(element, "noiseSpread", prototype.noiseSpread);
                                   WriteField(element, "bendFactor", prototype.bendFactor);
                                   // The type is spelled out so that the value is converted to a
                                   // 32-bit integer first. WriteField hands over an address, and
                                   // the runtime reads as many bytes there as the managed field
                                   // has.
                                   WriteField<int32_t>(element, "renderMode", prototype.renderMode);
                                   WriteField<int32_t>(element, "usePrototypeMesh", prototype.usePrototypeMesh);
                               });
}

void TerrainData_set_detailPrototypes(MonoObject* self, MonoArray* value)
{
    // The new list is built entirely in a local vector. A null element or a missing field raises
    // before the database is called, so the old prototypes survive a failed assignment.
    TerrainData& data = SelfData(self);
    std::span<MonoObject*> elements = RequirePrototypeElements(value);
    std::vector<DetailPrototype> prototypes(elements.size());
    for (size_t i = 0; i < elements.size(); i++)
    {
        MonoObject* element = elements[i];
        DetailPrototype& prototype = prototypes[i];
        // A reference to a dead object or to one that is not a GameObject becomes ID 0, that is,
        // no prefab.
        prototype.prototype.SetInstanceID(ReferenceOf<GameObject>(ReadField<MonoObject*>(element, "prototype")));
        prototype.prototypeTexture.SetInstanceID(
            ReferenceOf<Texture2D>(ReadField<MonoObject*>(element, "prototypeTexture")));
        prototype.healthyColor = ReadField<ColorRGBA>(element, "healthyColor");
        prototype.dryColor = ReadField<ColorRGBA>(element, "dryColor");
        prototype.minWidth = ReadField<float>(element, "minWidth");
        prototype.maxWidth = ReadField<float>(element, "maxWidth");
        prototype.minHeight = ReadField<float>(element, "minHeight");
        prototype.maxHeight = ReadField<float>(element, "maxHeight");
        prototype.noiseSpread = ReadField<float>(element, "noiseSpread");
        prototype.bendFactor = ReadField<float>(element, "bendFactor");
        prototype.renderMode = ReadField<int32_t>(element, "renderMode");
        prototype.usePrototypeMesh = ReadField<int32_t>(element, "usePrototypeMesh");
        // This value is not among the fields read from the managed object, so each assigned
        // prototype gets the fixed factor 1.
        prototype.lightmapFactor = 1.0f;
    }
    data.GetDetailDatabase().SetDetailPrototypes(prototypes);
}

MonoArray* TerrainData_GetSupportedLayers(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth,
                                          int32_t totalHeight)
{
    DetailDatabase& details = SelfData(self).GetDetailDatabase();
    // The call is made twice: without a buffer it gives the number of layers, then it fills a
    // buffer of that size. Both calls must use the same rectangle, or the buffer could be too
    // small.
    const int count = details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, nullptr);
    // A negative count is raised to 0 first, because as a size_t it would ask for an enormous
    // vector.
    std::vector<int32_t> layers(size_t(std::max(count, 0)));
    if (!layers.empty())
        details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, layers.data());
    return ValuesToManagedArray(layers.data(), layers.size(), kCommonClass_Int32);
}

// The database cuts rectangles to its grid; the sides are held to the grid's so that a script
// cannot ask for an array larger than the details it could read.
MonoArray* TerrainData_GetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                      int32_t layer)
{
    DetailDatabase& details = SelfData(self).GetDetailDatabase();
    const int resolution = details.GetResolution();
    // Only the sides are tested, not the position. On a grid of 512, a width of 513 raises, while
    // xBase = 500 with width 20 passes and is left for the database to cut.
    if (width < 0 || height < 0 || width > resolution || height > resolution)
        RaiseKorvuException(kDetailsOutOfBounds);
    // As with the heights, the first index is the row and the second the column.
    MonoArray* array = CreateMono2DArray(uintptr_t(height), uintptr_t(width), RequireCommonClass(kCommonClass_Int32));
    if (array == nullptr)
        RaiseKorvuException("Could not create the detail layer array");
    if (width > 0 && height > 0)
        details.GetLayer(xBase, yBase, width, height, layer, static_cast<int32_t*>(MonoArrayData(array)));
    return array;
}

void TerrainData_Internal_SetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth,
                                         int32_t totalHeight, int32_t detailIndex, MonoArray* data)
{
    DetailDatabase& details = SelfData(self).GetDetailDatabase();
    // Negative sides must be refused before the multiplication, where the conversion to size_t
    // would make them huge. The database cuts the rectangle to its grid afterwards.
    if (totalWidth < 0 || totalHeight < 0)
        RaiseKorvuException(kDetailsOutOfBounds);
    const size_t count = size_t(totalWidth) * size_t(totalHeight);
    // The array must cover the whole rectangle as asked, including any part outside the grid: 20
    // by 10 needs 200 values even when fewer cells are stored.
    std::span<int32_t> values = RequireBindingArrayOfAtLeast<int32_t>(data, count, "details");
    details.SetLayer(xBase, yBase, totalWidth, totalHeight, detailIndex, values.data(), values.size());
}

void TerrainData_RemoveDetailPrototype(MonoObject* self, int32_t index)
{
    SelfData(self).GetDetailDatabase().RemoveDetailPrototype(index);
}

// --- Trees ---------------------------------------------------------------------------------------

MonoArray* TerrainData_get_treeInstances(MonoObject* self)
{
    // The instances are handed to the managed array as one block of memory, without converting
    // fields. The native TreeInstance must therefore keep the same layout as the managed struct,
    // and the setter below relies on the same match.
    const std::vector<TreeInstance>& instances = SelfData(self).GetTreeDatabase().GetInstances();
    return CreateMonoArrayFromBuffer(instances.data(), instances.size(),
                                     RequireEngineRecordClass(kCommonClass_TreeInstance, "TreeInstance"));
}

// A position that is not a number would reach the tree partition unclamped: it becomes 0.
void TerrainData_set_treeInstances(MonoObject* self, MonoArray* value)
{
    TreeDatabase& trees = SelfData(self).GetTreeDatabase();
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    std::span<TreeInstance> elements = BindingArrayElements<TreeInstance>(value);
    // This is the database's own list, changed in place. The null test has to come before it, so
    // that a bad argument does not leave the list resized.
    std::vector<TreeInstance>& instances = trees.GetInstances();
    instances.resize(elements.size());
    // An empty array may have no data pointer, and memcpy must not be given a null one even for
    // zero bytes.
    if (!elements.empty())
        std::memcpy(instances.data(), elements.data(), elements.size_bytes());
    for (TreeInstance& instance : instances)
    {
        instance.position.x = FiniteOr(instance.position.x, 0.0f);
        instance.position.y = FiniteOr(instance.position.y, 0.0f);
        instance.position.z = FiniteOr(instance.position.z, 0.0f);
    }
    // Called last and without arguments: the list is already in place, and this lets the database
    // act on its new contents. Skipping it would leave whatever it derives from the instances out
    // of date.
    trees.SetTreeInstances();
}

MonoArray* TerrainData_get_treePrototypes(MonoObject* self)
{
    const std::vector<TreePrototype>& prototypes = SelfData(self).GetTreeDatabase().GetTreePrototypes();
    // Only the prefab and the bend factor cross to scripts, matching the two fields the setter
    // reads back.
    return PrototypesToManaged(prototypes, kCommonClass_TreePrototype, "TreePrototype",
                               [](MonoObject* element, const TreePrototype& prototype) {
                                   WriteReference(element, "prefab", prototype.prefab);
                                   WriteField(element, "bendFactor", prototype.bendFactor);
                               });
}

void TerrainData_set_treePrototypes(MonoObject* self, MonoArray* value)
{
    TerrainData& data = SelfData(self);
    std::span<MonoObject*> elements = RequirePrototypeElements(value);
    // Collected locally first, as with the detail prototypes, so an exception while reading keeps
    // the present tree prototypes.
    std::vector<TreePrototype> prototypes(elements.size());
    for (size_t i = 0; i < elements.size(); i++)
    {
        prototypes[i].prefab.SetInstanceID(ReferenceOf<GameObject>(ReadField<MonoObject*>(elements[i], "prefab")));
        prototypes[i].bendFactor = ReadField<float>(elements[i], "bendFactor");
    }
    data.GetTreeDatabase().SetTreePrototypes(prototypes);
}

void TerrainData_RemoveTreePrototype(MonoObject* self, int32_t index)
{
    SelfData(self).GetTreeDatabase().RemoveTreePrototype(index);
}

void TerrainData_RecalculateTreePositions(MonoObject* self)
{
    // Lets a script request the update that the delayed height setter leaves out.
    SelfData(self).GetTreeDatabase().RecalculateTreePositions();
}

ScriptingBool TerrainData_HasTreeInstances(MonoObject* self)
{
    return ToScriptingBool(!SelfData(self).GetTreeDatabase().GetInstances().empty());
}

void TerrainData_AddTree(MonoObject* self, TreeInstance* tree)
{
    TreeDatabase& trees = SelfData(self).GetTreeDatabase();
    // Works on a copy, so the script's own struct keeps the values it was given.
    TreeInstance instance = *tree;
    instance.position.x = FiniteOr(instance.position.x, 0.0f);
    instance.position.z = FiniteOr(instance.position.z, 0.0f);
    trees.AddTree(instance);
}

int32_t TerrainData_INTERNAL_CALL_RemoveTrees(MonoObject* self, Vector2f* position, float radius, int32_t prototypeIndex)
{
    return SelfData(self).GetTreeDatabase().RemoveTrees(*position, radius, prototypeIndex);
}

// --- Splats --------------------------------------------------------------------------------------

int32_t TerrainData_get_alphamapLayers(MonoObject* self)
{
    // The number of layers is the splat database's depth, which is also the third side of the
    // arrays exchanged below.
    return SelfData(self).GetSplatDatabase().GetDepth();
}

MonoArray* TerrainData_GetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    SplatDatabase& splats = SelfData(self).GetSplatDatabase();
    const int resolution = splats.GetAlphamapResolution();
    // The alphamap is square, so one resolution bounds both directions.
    if (!BlockInside(x, y, width, height, resolution, resolution))
        RaiseKorvuException(kAlphamapsOutOfBounds);
    const int layers = splats.GetDepth();
    // The array is indexed [y, x, layer], which keeps the weights of all layers for one point next
    // to each other.
    MonoArray* array = CreateMono3DArray(uintptr_t(height), uintptr_t(width), uintptr_t(layers),
                                         RequireCommonClass(kCommonClass_Single));
    if (array == nullptr)
        RaiseKorvuException("Could not create the alphamap array");
    // A block of 64 by 64 with 4 layers holds 16384 weights. The count is 0 for an empty block and
    // also when there are no layers, and then nothing is read.
    const size_t count = size_t(width) * size_t(height) * size_t(layers);
    if (count > 0)
        splats.GetAlphamaps(x, y, width, height, static_cast<float*>(MonoArrayData(array)), count);
    return array;
}

int32_t TerrainData_get_alphamapResolution(MonoObject* self)
{
    return SelfData(self).GetSplatDatabase().GetAlphamapResolution();
}

void TerrainData_set_alphamapResolution(MonoObject* self, int32_t value)
{
    SelfData(self).GetSplatDatabase().SetAlphamapResolution(value);
}

int32_t TerrainData_get_alphamapWidth(MonoObject* self)
{
    return SelfData(self).GetSplatDatabase().GetAlphamapResolution();
}

int32_t TerrainData_get_alphamapHeight(MonoObject* self)
{
    return SelfData(self).GetSplatDatabase().GetAlphamapResolution();
}

int32_t TerrainData_get_baseMapResolution(MonoObject* self)
{
    return SelfData(self).GetSplatDatabase().GetBaseMapResolution();
}

void TerrainData_set_baseMapResolution(MonoObject* self, int32_t value)
{
    SelfData(self).GetSplatDatabase().SetBaseMapResolution(value);
}

void TerrainData_Internal_SetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                                       MonoArray* map)
{
    SplatDatabase& splats = SelfData(self).GetSplatDatabase();
    const int resolution = splats.GetAlphamapResolution();
    if (!BlockInside(x, y, width, height, resolution, resolution))
        RaiseKorvuException(kAlphamapsOutOfBounds);
    // The depth is taken from the database, not from the script's array. An array made for fewer
    // layers than the terrain has is too short and raises before any weight changes.
    const size_t count = size_t(width) * size_t(height) * size_t(splats.GetDepth());
    std::span<float> values = RequireBindingArrayOfAtLeast<float>(map, count, "map");
    if (count > 0)
        splats.SetAlphamaps(x, y, width, height, values.data(), values.size());
}

void TerrainData_RecalculateBasemapIfDirty(MonoObject* self)
{
    SelfData(self).GetSplatDatabase().RecalculateBasemapIfDirty();
}

// Sets or clears the mark that RecalculateBasemapIfDirty goes by, so a script can put off the base
// map until its edits are finished.
void TerrainData_SetBasemapDirty(MonoObject* self, ScriptingBool dirty)
{
    SelfData(self).GetSplatDatabase().SetBasemapDirty(dirty != 0);
}

MonoObject* TerrainData_GetAlphamapTexture(MonoObject* self, int32_t index)
{
    return GetOrCreateManagedPeer(SelfData(self).GetSplatDatabase().GetAlphamapTexture(index));
}

int32_t TerrainData_get_alphamapTextureCount(MonoObject* self)
{
    return SelfData(self).GetSplatDatabase().GetAlphaTextureCount();
}

MonoArray* TerrainData_get_splatPrototypes(MonoObject* self)
{
    const std::vector<SplatPrototype>& prototypes = SelfData(self).GetSplatDatabase().GetSplatPrototypes();
    // Texture references and the two tiling vectors are written into new objects, so editing the
    // result does not alter the terrain until it is assigned.
    return PrototypesToManaged(prototypes, kCommonClass_SplatPrototype, "SplatPrototype",
                               [](MonoObject* element, const SplatPrototype& prototype) {
                                   WriteReference(element, "texture", prototype.texture);
                                   WriteField(element, "tileSize", prototype.tileSize);
                                   WriteField(element, "tileOffset", prototype.tileOffset);
                               });
}

// A tile side of 0 (or one that is not finite) would divide the texture coordinates by zero in the
// splat passes: it falls back to the default tile size with an error.
void TerrainData_set_splatPrototypes(MonoObject* self, MonoArray* value)
{
    TerrainData& data = SelfData(self);
    std::span<MonoObject*> elements = RequirePrototypeElements(value);
    std::vector<SplatPrototype> prototypes(elements.size());
    // Taken from a default-made prototype, so the fallback follows the default if that is ever
    // changed.
    const Vector2f defaultTileSize = SplatPrototype().tileSize;
    for (size_t i = 0; i < elements.size(); i++)
    {
        SplatPrototype& prototype = prototypes[i];
        prototype.texture.SetInstanceID(ReferenceOf<Texture2D>(ReadField<MonoObject*>(elements[i], "texture")));
        prototype.tileSize = ReadField<Vector2f>(elements[i], "tileSize");
        prototype.tileOffset = ReadField<Vector2f>(elements[i], "tileOffset");
        // Each side is judged on its own: with a tile size of (0, 15), x gets the default and y
        // stays 15, with one error logged. A negative side passes, as it is finite and not 0.
        for (float* side : {&prototype.tileSize.x, &prototype.tileSize.y})
            if (!(std::isfinite(*side) && *side != 0.0f))
            {
                // The message names the layer by its index and shows the refused value, so it must
                // be built before the side is overwritten.
                ErrorStringObject(Format("Splat layer %zu has a tile size of %g: the default is used", i, double(*side)),
                                  data.GetInstanceID());
                *side = side == &prototype.tileSize.x ? defaultTileSize.x : defaultTileSize.y;
            }
        // Offsets that are not finite become 0 without a message; an offset of 0 is an ordinary
        // value.
        prototype.tileOffset.x = FiniteOr(prototype.tileOffset.x, 0.0f);
        prototype.tileOffset.y = FiniteOr(prototype.tileOffset.y, 0.0f);
    }
    data.GetSplatDatabase().SetSplatPrototypes(prototypes);
}

// --- The native renderers behind their managed record wrappers ---------------------------------

namespace
{
// The wrapper's m_Ptr field, which holds its native renderer from construction until disposal.
MonoClassField* RecordField(MonoObject* wrapper)
{
    // The field is found by name, so the managed wrapper classes must all keep a field called
    // m_Ptr.
    MonoClassField* field =
        MonoEntryPoints.mono_class_get_field_from_name(MonoEntryPoints.mono_object_get_class(wrapper), "m_Ptr");
    if (field == nullptr)
        RaiseKorvuException("The managed renderer class has no m_Ptr field");
    return field;
}

// The native renderer of a wrapper; null for a null wrapper and once it was disposed.
template<class T>
T* ReadRecord(MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    T* record = nullptr;
    // The field's bits are read as a T* with no check of the type. A wrapper must be read with the
    // same T that StoreNewRecord put in it.
    MonoEntryPoints.mono_field_get_value(wrapper, RecordField(wrapper), &record);
    return record;
}

// The field holds a plain value, not a managed reference, so the runtime is given the address of
// the pointer, not the pointer itself. Writing null marks the wrapper as disposed.
void WriteRecord(MonoObject* wrapper, void* record)
{
    MonoEntryPoints.mono_field_set_value(wrapper, RecordField(wrapper), &record);
}

// The renderer of an instance call: a disposed one raises NullReferenceException like a dead object.
template<class T>
T& SelfRecord(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // Null means that the renderer was disposed or was never constructed; the exception text
    // speaks of the first case.
    T* record = ReadRecord<T>(self);
    if (record == nullptr)
        ThrowNullReference("The renderer was already disposed");
    return *record;
}

// Takes the renderer out of its wrapper, so that a second disposal finds nothing to delete.
template<class T>
T* TakeRecord(MonoObject* self)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    T* record = ReadRecord<T>(self);
    // The field is cleared before the caller deletes the renderer, so the wrapper does not point
    // to freed memory at any time. Ownership passes to the caller, who gets null on a second
    // disposal.
    if (record != nullptr)
        WriteRecord(self, nullptr);
    return record;
}

// A constructor called again on a wrapper (by reflection) lets go of the renderer it had.
template<class T>
void StoreNewRecord(MonoObject* self, T* record)
{
    // The wrapper owns one renderer at most. The previous one is detached first and then deleted,
    // and the new one is stored after that. The new renderer already exists when this is called.
    if (T* previous = ReadRecord<T>(self))
    {
        WriteRecord(self, nullptr);
        delete previous;
    }
    WriteRecord(self, record);
}

// For calls that cannot work without a camera: a null or dead one raises here, and the caller gets
// a reference.
Camera& RequireCamera(MonoObject* camera)
{
    Camera* resolved = ResolveArgument<Camera>(camera);
    if (resolved == nullptr)
        ThrowNullReferenceEmpty();
    return *resolved;
}

// At most this many lights reach the tree renderer; further ones are ignored.
constexpr size_t kMaxTreeLights = 16;
} // namespace

// --- KorvuEngine.TerrainRenderer -----------------------------------------------------------------

void TerrainRenderer_INTERNAL_CALL_TerrainRenderer(MonoObject* self, int32_t instanceID, MonoObject* terrainData,
                                                   Vector3f* position, int32_t lightmapIndex)
{
    // Tested before the renderer is made, because storing it would ask the runtime for the class
    // of a null wrapper.
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // The terrain data is passed by instance ID and not resolved here, so construction does not
    // demand a live object.
    StoreNewRecord(self, new TerrainRenderer(WrapperInstanceIDOrZero(terrainData), *position, lightmapIndex));
}

void TerrainRenderer_Dispose(MonoObject* self)
{
    // Deleting null does nothing in C++, so a repeated disposal needs no test.
    delete TakeRecord<TerrainRenderer>(self);
}

void TerrainRenderer_ReloadPrecomputedError(MonoObject* self)
{
    SelfRecord<TerrainRenderer>(self).ReloadPrecomputedError();
}

void TerrainRenderer_ReloadBounds(MonoObject* self)
{
    SelfRecord<TerrainRenderer>(self).ReloadBounds();
}

void TerrainRenderer_ReloadAll(MonoObject* self)
{
    SelfRecord<TerrainRenderer>(self).ReloadAll();
}

void TerrainRenderer_Internal_RenderStep1(MonoObject* self, MonoObject* camera, int32_t maxLodLevel, float tau,
                                          float splatDistance, int32_t unused)
{
    // The camera is passed on even when it resolves to null, so only the renderer itself is
    // required to exist for this step.
    SelfRecord<TerrainRenderer>(self).RenderStep1(ResolveArgument<Camera>(camera), maxLodLevel, tau, splatDistance);
}

void TerrainRenderer_RenderStep2(MonoObject* self)
{
    SelfRecord<TerrainRenderer>(self).RenderStep2();
}

// Without a live camera nothing is queued (the selection of step 1 found none either).
void TerrainRenderer_RenderStep3(MonoObject* self, MonoObject* camera, int32_t layer, ScriptingBool castShadows)
{
    // The renderer is checked ahead of the camera: a disposed renderer raises even when there is
    // no camera to draw for.
    TerrainRenderer& renderer = SelfRecord<TerrainRenderer>(self);
    if (Camera* resolved = ResolveArgument<Camera>(camera))
        renderer.RenderStep3(resolved, layer, castShadows != 0);
}

void TerrainRenderer_SetNeighbors(MonoObject* self, MonoObject* left, MonoObject* top, MonoObject* right,
                                  MonoObject* bottom)
{
    // Neighbors are read with ReadRecord, not SelfRecord, so a null or already disposed wrapper
    // counts as no neighbor on that side and does not raise. The order is left, top, right,
    // bottom.
    SelfRecord<TerrainRenderer>(self).SetNeighbors(ReadRecord<TerrainRenderer>(left), ReadRecord<TerrainRenderer>(top),
                                                   ReadRecord<TerrainRenderer>(right),
                                                   ReadRecord<TerrainRenderer>(bottom));
}

MonoObject* TerrainRenderer_get_terrainData(MonoObject* self)
{
    return GetOrCreateManagedPeer(static_cast<TerrainData*>(SelfRecord<TerrainRenderer>(self).GetTerrainData()));
}

void TerrainRenderer_set_terrainData(MonoObject* self, MonoObject* value)
{
    // As in the constructor, the data is set by ID, and a null value gives the ID 0.
    SelfRecord<TerrainRenderer>(self).SetTerrainData(WrapperInstanceIDOrZero(value));
}

int32_t TerrainRenderer_get_lightmapIndex(MonoObject* self)
{
    return SelfRecord<TerrainRenderer>(self).GetLightmapIndex();
}

void TerrainRenderer_set_lightmapIndex(MonoObject* self, int32_t value)
{
    SelfRecord<TerrainRenderer>(self).SetLightmapIndex(value);
}

// Lightmaps of terrains are not baked in the player: there is no size to keep.
void TerrainRenderer_SetLightmapSize(MonoObject* self, int32_t lightmapSize)
{
}

// --- KorvuEngine.DetailRenderer ------------------------------------------------------------------

void DetailRenderer_INTERNAL_CALL_DetailRenderer(MonoObject* self, MonoObject* terrainData, Vector3f* position,
                                                 int32_t lightmapIndex)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // Holds its terrain data through a reference made from the instance ID, again without
    // requiring it to be alive.
    StoreNewRecord(self, new DetailRenderer(PPtr<TerrainData>(WrapperInstanceIDOrZero(terrainData)), *position,
                                            lightmapIndex));
}

void DetailRenderer_Dispose(MonoObject* self)
{
    // The renderer is out of its wrapper before the teardown starts, and a second call finds null
    // and skips both steps.
    if (DetailRenderer* renderer = TakeRecord<DetailRenderer>(self))
    {
        // This renderer has a Dispose of its own, which must run while the object still exists,
        // hence before the delete.
        renderer->Dispose();
        delete renderer;
    }
}

void DetailRenderer_Render(MonoObject* self, MonoObject* camera, float viewDistance, int32_t layer, float detailDensity)
{
    // The camera is optional at this level: what resolves to null is passed on as null.
    SelfRecord<DetailRenderer>(self).Render(ResolveArgument<Camera>(camera), viewDistance, layer, detailDensity);
}

int32_t DetailRenderer_get_lightmapIndex(MonoObject* self)
{
    return SelfRecord<DetailRenderer>(self).GetLightmapIndex();
}

void DetailRenderer_set_lightmapIndex(MonoObject* self, int32_t value)
{
    SelfRecord<DetailRenderer>(self).SetLightmapIndex(value);
}

void DetailRenderer_ReloadAllDetails(MonoObject* self)
{
    SelfRecord<DetailRenderer>(self).ReloadAllDetails();
}

void DetailRenderer_ReloadDirtyDetails(MonoObject* self)
{
    SelfRecord<DetailRenderer>(self).ReloadDirtyDetails();
}

// --- KorvuEngine.TreeRenderer --------------------------------------------------------------------

void TreeRenderer_INTERNAL_CALL_TreeRenderer(MonoObject* self, MonoObject* terrainData, Vector3f* position,
                                             int32_t lightmapIndex)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // Unlike the terrain and detail renderers, this one takes a reference, so the terrain data
    // must be alive. A dead one throws before anything is allocated or the wrapper's old renderer
    // is touched.
    TerrainData& data = *ResolveWrapperOrThrow<TerrainData>(terrainData);
    StoreNewRecord(self, new TreeRenderer(data, *position, lightmapIndex));
}

void TreeRenderer_ReloadTrees(MonoObject* self)
{
    SelfRecord<TreeRenderer>(self).ReloadTrees();
}

// Unpacks the argument block. The camera is mandatory; lights that do not resolve are left out, so
// the list passed on has no nulls and its length is the number of lights found.
void TreeRenderer_Render(MonoObject* self, TreeRenderArguments* arguments)
{
    TreeRenderer& renderer = SelfRecord<TreeRenderer>(self);
    Camera& camera = RequireCamera(arguments->camera);
    std::vector<Light*> lights;
    std::span<MonoObject*> given = BindingArrayElements<MonoObject*>(arguments->lights);
    // The limit counts positions in the array, not lights found. If 20 are given and 4 of the
    // first 16 are dead, 12 are passed on and the last 4 are not tried in their place.
    for (size_t i = 0; i < given.size() && i < kMaxTreeLights; i++)
        if (Light* light = ResolveArgument<Light>(given[i]))
            lights.push_back(light);
    renderer.Render(camera, lights.data(), int(lights.size()), arguments->meshTreeDistance, arguments->billboardDistance,
                    arguments->crossFadeLength, arguments->maximumMeshTrees, arguments->layer);
}

void TreeRenderer_RenderShadowCasters(MonoObject* self, MonoObject* light, MonoObject* camera, float shadowDistance,
                                      int32_t maximumMeshTrees, int32_t layer)
{
    TreeRenderer& renderer = SelfRecord<TreeRenderer>(self);
    // Both the camera and the light are required here, since both are passed by reference; with
    // both missing, the camera is the one that raises.
    Camera& resolvedCamera = RequireCamera(camera);
    Light* resolvedLight = ResolveArgument<Light>(light);
    if (resolvedLight == nullptr)
        ThrowNullReferenceEmpty();
    renderer.RenderShadowCasters(*resolvedLight, resolvedCamera, shadowDistance, maximumMeshTrees, layer);
}

void TreeRenderer_Cleanup(MonoObject* self)
{
    // Plays the part that Dispose has on the other two renderers: it empties the wrapper and
    // deletes the renderer, and may be called again.
    delete TakeRecord<TreeRenderer>(self);
}

void TreeRenderer_InjectTree(MonoObject* self, TreeInstance* tree)
{
    // Adds one tree to this renderer alone; the terrain data's database is changed through
    // TerrainData_AddTree.
    SelfRecord<TreeRenderer>(self).InjectTree(*tree);
}

// The database has already removed the trees: the partition is rebuilt from it.
void TreeRenderer_INTERNAL_CALL_RemoveTrees(MonoObject* self, Vector2f* position, float radius, int32_t prototypeIndex)
{
    // Position, radius and prototype are not needed for this, as the whole set is read again.
    SelfRecord<TreeRenderer>(self).ReloadTrees();
}

void TreeRenderer_InvalidateImposters(MonoObject* self)
{
    SelfRecord<TreeRenderer>(self).InvalidateImposters();
}

int32_t TreeRenderer_get_lightmapIndex(MonoObject* self)
{
    return SelfRecord<TreeRenderer>(self).GetLightmapIndex();
}

void TreeRenderer_set_lightmapIndex(MonoObject* self, int32_t value)
{
    SelfRecord<TreeRenderer>(self).SetLightmapIndex(value);
}

// --- KorvuEngine.WindZone ------------------------------------------------------------------------

namespace
{
// Throws for a wrapper without a live wind zone, so the one-line properties below need no test of
// their own.
WindZone& SelfZone(MonoObject* self)
{
    return *ResolveWrapperOrThrow<WindZone>(self);
}
} // namespace

int32_t WindZone_get_mode(MonoObject* self) { return SelfZone(self).GetMode(); }
// The mode crosses as a plain integer, and like the other wind values it is passed on without a
// range check here.
void WindZone_set_mode(MonoObject* self, int32_t value) { SelfZone(self).SetMode(value); }
float WindZone_get_radius(MonoObject* self) { return SelfZone(self).GetRadius(); }
void WindZone_set_radius(MonoObject* self, float value) { SelfZone(self).SetRadius(value); }
float WindZone_get_windMain(MonoObject* self) { return SelfZone(self).GetWindMain(); }
void WindZone_set_windMain(MonoObject* self, float value) { SelfZone(self).SetWindMain(value); }
float WindZone_get_windTurbulence(MonoObject* self) { return SelfZone(self).GetWindTurbulence(); }
void WindZone_set_windTurbulence(MonoObject* self, float value) { SelfZone(self).SetWindTurbulence(value); }
float WindZone_get_windPulseMagnitude(MonoObject* self) { return SelfZone(self).GetWindPulseMagnitude(); }
void WindZone_set_windPulseMagnitude(MonoObject* self, float value) { SelfZone(self).SetWindPulseMagnitude(value); }
float WindZone_get_windPulseFrequency(MonoObject* self) { return SelfZone(self).GetWindPulseFrequency(); }
void WindZone_set_windPulseFrequency(MonoObject* self, float value) { SelfZone(self).SetWindPulseFrequency(value); }

// --- KorvuEngine.Tree ----------------------------------------------------------------------------

// A tree keeps no data object in the player: it reads as null, and whatever is set is dropped.
MonoObject* Tree_get_data(MonoObject* self)
{
    // The result is not used, but the call keeps the rule that a property of a dead object throws
    // instead of quietly returning null.
    ResolveWrapperOrThrow<Tree>(self);
    return nullptr;
}

void Tree_set_data(MonoObject* self, MonoObject* value)
{
    // Checks the tree in the same way, so setting on a dead tree throws although the value is not
    // stored.
    ResolveWrapperOrThrow<Tree>(self);
}

#include "Runtime/ExportGenerated/StandalonePlayer/TerrainRegistration.gen.h"
