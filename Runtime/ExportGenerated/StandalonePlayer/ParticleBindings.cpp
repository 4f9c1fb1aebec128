// KorvuEngine.ParticleEmitter, ParticleAnimator, ParticleRenderer, TrailRenderer, LineRenderer and
// TextMesh: settings with their clamps, particle arrays, emission and simulation, line points,
// text mesh properties that rebuild the mesh on change.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <algorithm>

#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// Gives managed scripts access to the engine's particle, trail, line and text mesh components.
// Each call that works on a component first resolves its managed wrapper through SelfParticles,
// then reads or writes a field directly or forwards to a method of the component. Plain numbers,
// vectors and flags pass straight through, apart from a few emitter settings that NotNegative
// clamps. Arrays are handed over whole: getters build a managed array from native data, and
// setters view the managed array as a span and give the component a pointer, with a count where
// the length may vary. No state is kept here between calls.
template<class T>
T& SelfParticles(MonoObject* self)
{
    // The wrapper is resolved on every call and nothing is cached, since the native object may be
    // destroyed between two script calls. A failed resolve raises, so the dereference only happens
    // with a live object.
    return *ResolveWrapperOrThrow<T>(self);
}

// The setters of sizes, energies and emission rates store negative and not-a-number values as 0.
float NotNegative(float value)
{
    // The direction of the comparison matters: any comparison with not-a-number is false, so it
    // falls to the 0 branch. Written as value < 0 ? 0 : value, it would let not-a-number through.
    // So -2.5 gives 0, not-a-number gives 0, and 0.3 stays 0.3. There is no upper limit, so
    // positive infinity is kept.
    return value >= 0.0f ? value : 0.0f;
}
}

// --- ParticleEmitter ---------------------------------------------------------------------------

ScriptingBool ParticleEmitter_get_emit(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).GetEmit(); }
// Goes through SetEmit rather than a field, unlike most emitter settings below. The test against 0
// turns any non-zero ScriptingBool into true.
void ParticleEmitter_set_emit(MonoObject* self, ScriptingBool value) { SelfParticles<ParticleEmitter>(self).SetEmit(value != 0); }
float ParticleEmitter_get_minSize(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).minSize; }
// Only the sign is checked. The value is not compared with maxSize, so a script can set the two in
// either order, and a minimum above the maximum is stored as given. The same holds for the energy
// and emission pairs.
void ParticleEmitter_set_minSize(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).minSize = NotNegative(value); }
float ParticleEmitter_get_maxSize(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).maxSize; }
void ParticleEmitter_set_maxSize(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).maxSize = NotNegative(value); }
float ParticleEmitter_get_minEnergy(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).minEnergy; }
// Clamped like the sizes: -1 is stored as 0, and reading the property back then gives 0, not the
// value the script wrote.
void ParticleEmitter_set_minEnergy(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).minEnergy = NotNegative(value); }
float ParticleEmitter_get_maxEnergy(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).maxEnergy; }
void ParticleEmitter_set_maxEnergy(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).maxEnergy = NotNegative(value); }
float ParticleEmitter_get_minEmission(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).minEmission; }
// The rate is a float and keeps its fraction, so 0.5 is stored as 0.5; only negative and
// not-a-number input changes.
void ParticleEmitter_set_minEmission(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).minEmission = NotNegative(value); }
float ParticleEmitter_get_maxEmission(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).maxEmission; }
void ParticleEmitter_set_maxEmission(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).maxEmission = NotNegative(value); }
float ParticleEmitter_get_emitterVelocityScale(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).emitterVelocityScale; }
// Stored without a clamp, so a negative scale is kept as negative.
void ParticleEmitter_set_emitterVelocityScale(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).emitterVelocityScale = value; }
// The vector properties pass their value through a pointer in both directions: the getter writes
// into the caller's Vector3f and the setter reads from it. The pointer is dereferenced without a
// test, so the caller must supply real storage.
void ParticleEmitter_INTERNAL_get_worldVelocity(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleEmitter>(self).worldVelocity; }
void ParticleEmitter_INTERNAL_set_worldVelocity(MonoObject* self, Vector3f* value) { SelfParticles<ParticleEmitter>(self).worldVelocity = *value; }
void ParticleEmitter_INTERNAL_get_localVelocity(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleEmitter>(self).localVelocity; }
void ParticleEmitter_INTERNAL_set_localVelocity(MonoObject* self, Vector3f* value) { SelfParticles<ParticleEmitter>(self).localVelocity = *value; }
void ParticleEmitter_INTERNAL_get_rndVelocity(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleEmitter>(self).rndVelocity; }
// The three components are stored as they come; NotNegative is not applied to vectors, so negative
// components stay negative.
void ParticleEmitter_INTERNAL_set_rndVelocity(MonoObject* self, Vector3f* value) { SelfParticles<ParticleEmitter>(self).rndVelocity = *value; }
ScriptingBool ParticleEmitter_get_useWorldSpace(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).useWorldSpace; }
// Changes only the flag. Nothing here converts the positions of particles that already exist.
void ParticleEmitter_set_useWorldSpace(MonoObject* self, ScriptingBool value) { SelfParticles<ParticleEmitter>(self).useWorldSpace = value != 0; }
ScriptingBool ParticleEmitter_get_rndRotation(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).rndRotation; }
void ParticleEmitter_set_rndRotation(MonoObject* self, ScriptingBool value) { SelfParticles<ParticleEmitter>(self).rndRotation = value != 0; }
float ParticleEmitter_get_angularVelocity(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).angularVelocity; }
// The sign is kept, so the value can describe a turn in either direction. Its random counterpart
// below is clamped instead.
void ParticleEmitter_set_angularVelocity(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).angularVelocity = value; }
float ParticleEmitter_get_rndAngularVelocity(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).rndAngularVelocity; }
// Clamped at 0 like the sizes, although it is an angular setting: -30 is stored as 0, while
// angularVelocity would keep -30.
void ParticleEmitter_set_rndAngularVelocity(MonoObject* self, float value) { SelfParticles<ParticleEmitter>(self).rndAngularVelocity = NotNegative(value); }

// Builds a new managed array on each call and has the emitter write its particles into it. Script
// edits to that array do not reach the emitter until it is handed back through
// ParticleEmitter_set_particles.
MonoArray* ParticleEmitter_get_particles(MonoObject* self)
{
    ParticleEmitter& emitter = SelfParticles<ParticleEmitter>(self);
    // The count is read once and used for both the array length and the copy, so the copy can't
    // run past the end of the array.
    const int count = emitter.GetParticleCount();
    // RequireCommonClass supplies the managed Particle class. Its element layout has to match
    // ManagedParticle, because the emitter writes straight into the array's storage; a field
    // changed on one side must be changed on the other.
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_Particle), uintptr_t(count));
    // With no particles the copy is skipped and the script receives an array of length 0, not
    // null.
    if (count > 0)
        emitter.GetParticles(static_cast<ManagedParticle*>(MonoArrayData(array)), 0, count);
    return array;
}

// Passes the emitter the elements of the managed array as one block, without an intermediate copy
// here. ManagedParticle must therefore match the managed element layout, as in the getter.
void ParticleEmitter_set_particles(MonoObject* self, MonoArray* value)
{
    ParticleEmitter& emitter = SelfParticles<ParticleEmitter>(self);
    std::span<ManagedParticle> particles = BindingArrayElements<ManagedParticle>(value);
    // SetParticles takes an int count while the span has a size_t one. The limit is applied before
    // the cast, so 2147483648 elements would be passed as 2147483647 instead of turning negative.
    emitter.SetParticles(particles.data(), int(std::min<size_t>(particles.size(), size_t(INT32_MAX))));
}

int32_t ParticleEmitter_get_particleCount(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).GetParticleCount(); }
// Unlike assigning an array to the particles property, this needs no managed array at all.
void ParticleEmitter_INTERNAL_CALL_ClearParticles(MonoObject* self) { SelfParticles<ParticleEmitter>(self).ClearParticles(); }
// The count goes on unchecked, so what a zero or negative count means is decided by
// EmitFromScript.
void ParticleEmitter_Emit2(MonoObject* self, int32_t count) { SelfParticles<ParticleEmitter>(self).EmitFromScript(count); }

// Emits one particle with explicit values. They arrive as a pointer to a single record, whose
// field order and size of 56 bytes must agree with the managed struct.
void ParticleEmitter_Emit3(MonoObject* self, InternalEmitParticleArguments* args)
{
    // The record carries the colour as four floats, but EmitParticle takes a Color32, so it is
    // converted first.
    const Color32 color = Color32::FromColorRGBA(args->color);
    // Size and energy are passed as given: NotNegative guards only the emitter's own settings, not
    // the values of a single particle.
    SelfParticles<ParticleEmitter>(self).EmitParticle(args->position, args->velocity, args->size, args->energy, color,
                                             args->rotation, args->angularVelocity);
}

// Steps this emitter by deltaTime straight away, inside the script call. The time is not checked
// or split into smaller steps here.
void ParticleEmitter_Simulate(MonoObject* self, float deltaTime) { SelfParticles<ParticleEmitter>(self).UpdateParticleSystem(deltaTime); }
ScriptingBool ParticleEmitter_get_enabled(MonoObject* self) { return SelfParticles<ParticleEmitter>(self).GetEnabled(); }
void ParticleEmitter_set_enabled(MonoObject* self, ScriptingBool value) { SelfParticles<ParticleEmitter>(self).SetEnabled(value != 0); }

// --- ParticleAnimator --------------------------------------------------------------------------

ScriptingBool ParticleAnimator_get_doesAnimateColor(MonoObject* self) { return SelfParticles<ParticleAnimator>(self).doesAnimateColor; }
void ParticleAnimator_set_doesAnimateColor(MonoObject* self, ScriptingBool value) { SelfParticles<ParticleAnimator>(self).doesAnimateColor = value != 0; }
void ParticleAnimator_INTERNAL_get_worldRotationAxis(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleAnimator>(self).worldRotationAxis; }
// The axis is stored exactly as given and is not normalised here, so its length is kept as well as
// its direction.
void ParticleAnimator_INTERNAL_set_worldRotationAxis(MonoObject* self, Vector3f* value) { SelfParticles<ParticleAnimator>(self).worldRotationAxis = *value; }
void ParticleAnimator_INTERNAL_get_localRotationAxis(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleAnimator>(self).localRotationAxis; }
void ParticleAnimator_INTERNAL_set_localRotationAxis(MonoObject* self, Vector3f* value) { SelfParticles<ParticleAnimator>(self).localRotationAxis = *value; }
float ParticleAnimator_get_sizeGrow(MonoObject* self) { return SelfParticles<ParticleAnimator>(self).sizeGrow; }
// Not clamped, so a negative value is stored as it is, unlike the emitter's size settings.
void ParticleAnimator_set_sizeGrow(MonoObject* self, float value) { SelfParticles<ParticleAnimator>(self).sizeGrow = value; }
void ParticleAnimator_INTERNAL_get_rndForce(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleAnimator>(self).rndForce; }
void ParticleAnimator_INTERNAL_set_rndForce(MonoObject* self, Vector3f* value) { SelfParticles<ParticleAnimator>(self).rndForce = *value; }
void ParticleAnimator_INTERNAL_get_force(MonoObject* self, Vector3f* value) { *value = SelfParticles<ParticleAnimator>(self).force; }
void ParticleAnimator_INTERNAL_set_force(MonoObject* self, Vector3f* value) { SelfParticles<ParticleAnimator>(self).force = *value; }
float ParticleAnimator_get_damping(MonoObject* self) { return SelfParticles<ParticleAnimator>(self).damping; }
// Stored without a range check; values below 0 or above 1 are kept.
void ParticleAnimator_set_damping(MonoObject* self, float value) { SelfParticles<ParticleAnimator>(self).damping = value; }
ScriptingBool ParticleAnimator_get_autodestruct(MonoObject* self) { return SelfParticles<ParticleAnimator>(self).GetAutodestruct(); }
// Autodestruct goes through a method, while the neighbouring animator settings are plain field
// writes.
void ParticleAnimator_set_autodestruct(MonoObject* self, ScriptingBool value) { SelfParticles<ParticleAnimator>(self).SetAutodestruct(value != 0); }

// Returns the animator's five colours as a managed array. They pass through a local buffer, so
// changing an element of the returned array leaves the animator as it was; the whole array has to
// be assigned back.
MonoArray* ParticleAnimator_get_colorAnimation(MonoObject* self)
{
    // The size is fixed at 5 because GetColorAnimation receives only a pointer and no length. This
    // size, the count given to ValuesToManagedArray and the check in the setter must change
    // together.
    ColorRGBA colors[5];
    SelfParticles<ParticleAnimator>(self).GetColorAnimation(colors);
    return ValuesToManagedArray(colors, 5, kCommonClass_Color);
}

void ParticleAnimator_set_colorAnimation(MonoObject* self, MonoArray* value)
{
    // Null is rejected before the array is viewed as a span, so it raises a null reference error
    // rather than the message about the number of colours.
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    std::span<ColorRGBA> colors = BindingArrayElements<ColorRGBA>(value);
    // SetColorAnimation gets a pointer without a count, so this check is what keeps its read
    // within the array. Arrays of 4 or 6 colours both raise, and the animator keeps its old
    // colours.
    if (colors.size() != 5)
        RaiseKorvuException(" Array needs to contain exactly 5 Colors for colorAnimation.");
    // The component is resolved last, so a bad array is reported before a dead animator is.
    SelfParticles<ParticleAnimator>(self).SetColorAnimation(colors.data());
}

// --- TrailRenderer -----------------------------------------------------------------------------

float TrailRenderer_get_time(MonoObject* self) { return SelfParticles<TrailRenderer>(self).GetTime(); }
// The trail settings all go through the component's methods, and no limit is applied here to times
// or widths.
void TrailRenderer_set_time(MonoObject* self, float value) { SelfParticles<TrailRenderer>(self).SetTime(value); }
float TrailRenderer_get_startWidth(MonoObject* self) { return SelfParticles<TrailRenderer>(self).GetStartWidth(); }
void TrailRenderer_set_startWidth(MonoObject* self, float value) { SelfParticles<TrailRenderer>(self).SetStartWidth(value); }
float TrailRenderer_get_endWidth(MonoObject* self) { return SelfParticles<TrailRenderer>(self).GetEndWidth(); }
void TrailRenderer_set_endWidth(MonoObject* self, float value) { SelfParticles<TrailRenderer>(self).SetEndWidth(value); }
ScriptingBool TrailRenderer_get_autodestruct(MonoObject* self) { return SelfParticles<TrailRenderer>(self).GetAutodestruct(); }
void TrailRenderer_set_autodestruct(MonoObject* self, ScriptingBool value) { SelfParticles<TrailRenderer>(self).SetAutodestruct(value != 0); }

// --- ParticleRenderer --------------------------------------------------------------------------

int32_t ParticleRenderer_get_particleRenderMode(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).GetRenderMode(); }
// The mode travels as a plain integer and is not checked against the known modes here.
void ParticleRenderer_set_particleRenderMode(MonoObject* self, int32_t value) { SelfParticles<ParticleRenderer>(self).SetRenderMode(value); }
float ParticleRenderer_get_lengthScale(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).m_LengthScale; }
// This and the next three float settings write the renderer's fields directly and unclamped; the
// tile and cycle settings further down go through methods.
void ParticleRenderer_set_lengthScale(MonoObject* self, float value) { SelfParticles<ParticleRenderer>(self).m_LengthScale = value; }
float ParticleRenderer_get_velocityScale(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).m_VelocityScale; }
void ParticleRenderer_set_velocityScale(MonoObject* self, float value) { SelfParticles<ParticleRenderer>(self).m_VelocityScale = value; }
float ParticleRenderer_get_cameraVelocityScale(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).m_CameraVelocityScale; }
void ParticleRenderer_set_cameraVelocityScale(MonoObject* self, float value) { SelfParticles<ParticleRenderer>(self).m_CameraVelocityScale = value; }
float ParticleRenderer_get_maxParticleSize(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).m_MaxParticleSize; }
void ParticleRenderer_set_maxParticleSize(MonoObject* self, float value) { SelfParticles<ParticleRenderer>(self).m_MaxParticleSize = value; }
int32_t ParticleRenderer_get_uvAnimationXTile(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).GetUVAnimationXTile(); }
// The tile count is forwarded as given, including 0 and negative numbers, so any limit belongs in
// SetUVAnimationXTile.
void ParticleRenderer_set_uvAnimationXTile(MonoObject* self, int32_t value) { SelfParticles<ParticleRenderer>(self).SetUVAnimationXTile(value); }
int32_t ParticleRenderer_get_uvAnimationYTile(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).GetUVAnimationYTile(); }
void ParticleRenderer_set_uvAnimationYTile(MonoObject* self, int32_t value) { SelfParticles<ParticleRenderer>(self).SetUVAnimationYTile(value); }
float ParticleRenderer_get_uvAnimationCycles(MonoObject* self) { return SelfParticles<ParticleRenderer>(self).GetUVAnimationCycles(); }
void ParticleRenderer_set_uvAnimationCycles(MonoObject* self, float value) { SelfParticles<ParticleRenderer>(self).SetUVAnimationCycles(value); }

MonoArray* ParticleRenderer_get_uvTiles(MonoObject* self)
{
    // A reference to the renderer's own list, not a copy. It is used up at once by the next line
    // and should not be held across a call that could change the frames.
    const std::vector<Rectf>& frames = SelfParticles<ParticleRenderer>(self).GetUVFrames();
    return ValuesToManagedArray(frames.data(), frames.size(), kCommonClass_Rect);
}

void ParticleRenderer_set_uvTiles(MonoObject* self, MonoArray* value)
{
    // Null raises instead of clearing the frames; a script that wants none passes an empty array,
    // which arrives as a count of 0.
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    std::span<Rectf> frames = BindingArrayElements<Rectf>(value);
    // Any number of rectangles is accepted, so the count is passed along, limited to the largest
    // int before the cast as for the particles.
    SelfParticles<ParticleRenderer>(self).SetUVFrames(frames.data(), int(std::min<size_t>(frames.size(), size_t(INT32_MAX))));
}

// The curves of the newer particle renderer have no native side here.
MonoObject* ParticleRenderer_get_widthCurve(MonoObject*) { return nullptr; }
void ParticleRenderer_set_widthCurve(MonoObject*, MonoObject*) {}
MonoObject* ParticleRenderer_get_heightCurve(MonoObject*) { return nullptr; }
void ParticleRenderer_set_heightCurve(MonoObject*, MonoObject*) {}
MonoObject* ParticleRenderer_get_rotationCurve(MonoObject*) { return nullptr; }
void ParticleRenderer_set_rotationCurve(MonoObject*, MonoObject*) {}

// --- LineRenderer ------------------------------------------------------------------------------

void LineRenderer_INTERNAL_CALL_SetWidth(MonoObject* self, float start, float end) { SelfParticles<LineRenderer>(self).SetWidth(start, end); }
// Both colours arrive by pointer and are dereferenced without a test, so both must be supplied.
void LineRenderer_INTERNAL_CALL_SetColors(MonoObject* self, ColorRGBA* start, ColorRGBA* end) { SelfParticles<LineRenderer>(self).SetColors(*start, *end); }
void LineRenderer_INTERNAL_CALL_SetVertexCount(MonoObject* self, int32_t count) { SelfParticles<LineRenderer>(self).SetVertexCount(count); }
// The index is not compared with the vertex count here; it reaches SetPosition as the script gave
// it.
void LineRenderer_INTERNAL_CALL_SetPosition(MonoObject* self, int32_t index, Vector3f* position) { SelfParticles<LineRenderer>(self).SetPosition(index, *position); }
ScriptingBool LineRenderer_get_useWorldSpace(MonoObject* self) { return SelfParticles<LineRenderer>(self).GetUseWorldSpace(); }
void LineRenderer_set_useWorldSpace(MonoObject* self, ScriptingBool value) { SelfParticles<LineRenderer>(self).SetUseWorldSpace(value != 0); }

// --- TextMesh ----------------------------------------------------------------------------------

MonoString* TextMesh_get_text(MonoObject* self) { return BindingNewManagedStringFromStd(SelfParticles<TextMesh>(self).GetText()); }
// The managed string is converted to UTF-8 first, since the component keeps its text in that form;
// the getter converts it back.
void TextMesh_set_text(MonoObject* self, MonoString* value) { SelfParticles<TextMesh>(self).SetText(BindingStringToUtf8(value)); }
MonoObject* TextMesh_get_font(MonoObject* self) { return GetOrCreateManagedPeer(SelfParticles<TextMesh>(self).GetFont()); }
// The font is handed over by instance ID inside a PPtr and is not resolved here. A value without
// an ID gives 0, which makes an empty reference.
void TextMesh_set_font(MonoObject* self, MonoObject* value) { SelfParticles<TextMesh>(self).SetFont(PPtr<Font>(WrapperInstanceIDOrZero(value))); }
int32_t TextMesh_get_fontSize(MonoObject* self) { return SelfParticles<TextMesh>(self).GetFontSize(); }
void TextMesh_set_fontSize(MonoObject* self, int32_t value) { SelfParticles<TextMesh>(self).SetFontSize(value); }
int32_t TextMesh_get_fontStyle(MonoObject* self) { return SelfParticles<TextMesh>(self).GetFontStyle(); }
// Style, alignment and anchor cross as plain integers, with no check here that they name a known
// value.
void TextMesh_set_fontStyle(MonoObject* self, int32_t value) { SelfParticles<TextMesh>(self).SetFontStyle(value); }
float TextMesh_get_offsetZ(MonoObject* self) { return SelfParticles<TextMesh>(self).GetOffsetZ(); }
void TextMesh_set_offsetZ(MonoObject* self, float value) { SelfParticles<TextMesh>(self).SetOffsetZ(value); }
int32_t TextMesh_get_alignment(MonoObject* self) { return SelfParticles<TextMesh>(self).GetAlignment(); }
void TextMesh_set_alignment(MonoObject* self, int32_t value) { SelfParticles<TextMesh>(self).SetAlignment(value); }
int32_t TextMesh_get_anchor(MonoObject* self) { return SelfParticles<TextMesh>(self).GetAnchor(); }
void TextMesh_set_anchor(MonoObject* self, int32_t value) { SelfParticles<TextMesh>(self).SetAnchor(value); }
float TextMesh_get_characterSize(MonoObject* self) { return SelfParticles<TextMesh>(self).GetCharacterSize(); }
void TextMesh_set_characterSize(MonoObject* self, float value) { SelfParticles<TextMesh>(self).SetCharacterSize(value); }
float TextMesh_get_lineSpacing(MonoObject* self) { return SelfParticles<TextMesh>(self).GetLineSpacing(); }
void TextMesh_set_lineSpacing(MonoObject* self, float value) { SelfParticles<TextMesh>(self).SetLineSpacing(value); }
float TextMesh_get_tabSize(MonoObject* self) { return SelfParticles<TextMesh>(self).GetTabSize(); }
void TextMesh_set_tabSize(MonoObject* self, float value) { SelfParticles<TextMesh>(self).SetTabSize(value); }
