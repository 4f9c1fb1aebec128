// The audio members of the BaseClass module: the audio settings, clips, the listener, sources,
// reverb zones and the audio filters. Instance bodies resolve their wrapper with their own class;
// the static members of AudioSettings and AudioListener work on the audio manager.

#include <climits>
#include <cstdint>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.gen.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Script calls on audio objects arrive here and are passed on to the engine, with arguments and
// results converted on the way. An instance body turns its managed wrapper into the native object
// through this helper, which raises when there is none, so the reference it returns can be used
// without a check. The static bodies ask for the audio manager on each call instead; without one,
// getters answer zero or false and setters do nothing. Zones and filters mostly write a field and
// then call the object's update method, and that order matters because the update works from the
// fields.
template<class T>
T& SelfAudio(MonoObject* self)
{
    return *ResolveWrapperOrThrow<T>(self);
}

// The float elements of an array argument, as many as the engine takes in one call.
std::span<float> SampleArray(MonoArray* samples)
{
    // The span refers to the array's own elements, so what the engine writes through it is what
    // the script finds in its array after the call.
    std::span<float> elements = BindingArrayElements<float>(samples);
    // The engine takes the count as an int. Cutting the span at INT_MAX here lets the callers
    // write int(out.size()) without overflow; elements past that point are left out of the call.
    return elements.first(std::min<size_t>(elements.size(), INT_MAX));
}

// Delays of Play count samples at 44,100 Hz; the mixer counts its own output samples.
constexpr double kScriptDelayRate = 44100.0;
} // namespace

// --- KorvuEngine.AudioSettings -------------------------------------------------------------------

int32_t AudioSettings_get_driverCaps()
{
    AudioManager* manager = GetAudioManagerPtr();
    // A mode of 0 is also the answer while there is no audio manager, so a caller can't tell the
    // two apart by the value alone.
    return manager != nullptr ? manager->GetDriverSpeakerMode() : 0;
}

// Reads the mode the manager holds now, while the driver capability above comes from a separate
// query; the two may differ.
int32_t AudioSettings_get_speakerMode()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetSpeakerMode() : 0;
}

// The number goes to the manager as the script gave it, with no range check here. Without a
// manager the value is dropped and not remembered for later.
void AudioSettings_set_speakerMode(int32_t value)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetSpeakerMode(value);
}

// This is the same rate that AudioSource_Play uses to convert its delay. It is 0 without a
// manager, so a script that divides by it has to test it first.
int32_t AudioSettings_get_outputSampleRate()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetOutputSampleRate() : 0;
}

// --- KorvuEngine.AudioClip -----------------------------------------------------------------------

float AudioClip_get_length(MonoObject* self)
{
    return SelfAudio<AudioClip>(self).GetLength();
}

// The managed property is a signed 32-bit integer, so the clip's count is converted to that type.
int32_t AudioClip_get_samples(MonoObject* self)
{
    return int32_t(SelfAudio<AudioClip>(self).GetSampleCount());
}

// The native value is returned as it is; a wrapper without a live clip raises in SelfAudio before
// the clip is asked.
int32_t AudioClip_get_channels(MonoObject* self)
{
    return SelfAudio<AudioClip>(self).GetChannelCount();
}

int32_t AudioClip_get_frequency(MonoObject* self)
{
    return SelfAudio<AudioClip>(self).GetFrequency();
}

// Asks the clip afresh on each call, so a script can poll it until the answer turns true.
ScriptingBool AudioClip_get_isReadyToPlay(MonoObject* self)
{
    return ToScriptingBool(SelfAudio<AudioClip>(self).ReadyToPlay());
}

// --- KorvuEngine.AudioListener -------------------------------------------------------------------

float AudioListener_get_volume()
{
    AudioManager* manager = GetAudioManagerPtr();
    // Without a manager the volume reads as 0, as if silent, and not as a default loudness.
    return manager != nullptr ? manager->GetListenerVolume() : 0.0f;
}

// The listener volume belongs to the manager and not to a listener component, so there is one
// value for the whole player and no wrapper to resolve.
void AudioListener_set_volume(float value)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetListenerVolume(value);
}

ScriptingBool AudioListener_get_pause()
{
    AudioManager* manager = GetAudioManagerPtr();
    // The null test comes first in the condition, so a missing manager reads as not paused and is
    // never dereferenced.
    return ToScriptingBool(manager != nullptr && manager->GetPause());
}

void AudioListener_set_pause(ScriptingBool value)
{
    // A ScriptingBool is a number at this boundary; comparing with 0 makes any non-zero value
    // count as true.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPause(value != 0);
}

// Unlike volume and pause, this setting belongs to one listener component, so the body needs a
// wrapper and raises when the native listener is gone.
int32_t AudioListener_get_velocityUpdateMode(MonoObject* self)
{
    return SelfAudio<AudioListener>(self).GetVelocityUpdateMode();
}

void AudioListener_set_velocityUpdateMode(MonoObject* self, int32_t value)
{
    SelfAudio<AudioListener>(self).SetVelocityUpdateMode(value);
}

// Fills the caller's array in place and returns nothing. The array's length decides how many
// samples are asked for: an array of 256 floats asks for 256.
void AudioListener_GetOutputDataHelper(MonoArray* samples, int32_t channel)
{
    std::span<float> out = SampleArray(samples);
    // Without a manager the array keeps the contents it had, so a script that reuses its buffer
    // sees the old samples again.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->GetOutputData(out.data(), int(out.size()), channel);
}

// Works like the output data call above, with the array length as the number of spectrum values.
// The window number is cast straight to FMOD's enumeration, so the managed enumeration must use
// the same numbering.
void AudioListener_GetSpectrumDataHelper(MonoArray* samples, int32_t channel, int32_t window)
{
    std::span<float> out = SampleArray(samples);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->GetSpectrumData(out.data(), int(out.size()), channel, FMOD_DSP_FFT_WINDOW(window));
}

// --- KorvuEngine.AudioSource ---------------------------------------------------------------------

#define KORVU_SOURCE_PROPERTY(Name, Type, Getter, Setter)                                                            \
    Type AudioSource_get_##Name(MonoObject* self) { return Type(SelfAudio<AudioSource>(self).Getter()); }                  \
    void AudioSource_set_##Name(MonoObject* self, Type value) { SelfAudio<AudioSource>(self).Setter(value); }

// Booleans need a macro of their own because both directions convert: the getter turns a native
// bool into a ScriptingBool, and the setter turns any non-zero number into true. The plain macro
// above only casts the getter's result and hands the setter's value on unchanged.
#define KORVU_SOURCE_BOOL_PROPERTY(Name, Getter, Setter)                                                             \
    ScriptingBool AudioSource_get_##Name(MonoObject* self) { return ToScriptingBool(SelfAudio<AudioSource>(self).Getter()); } \
    void AudioSource_set_##Name(MonoObject* self, ScriptingBool value) { SelfAudio<AudioSource>(self).Setter(value != 0); }

// Each line defines two functions. This one gives AudioSource_get_volume, which calls GetVolume,
// and AudioSource_set_volume, which calls SetVolume.
KORVU_SOURCE_PROPERTY(volume, float, GetVolume, SetVolume)
KORVU_SOURCE_PROPERTY(pitch, float, GetPitch, SetPitch)
KORVU_SOURCE_PROPERTY(time, float, GetTime, SetTime)

int32_t AudioSource_get_timeSamples(MonoObject* self)
{
    return int32_t(SelfAudio<AudioSource>(self).GetTimeSamples());
}

// The native side takes an unsigned position, so the signed value is converted without a check
// here: -1 arrives as 4294967295.
void AudioSource_set_timeSamples(MonoObject* self, int32_t value)
{
    SelfAudio<AudioSource>(self).SetTimeSamples(unsigned(value));
}

// Hands out the managed object that stands for the clip, creating it when the clip has none yet.
MonoObject* AudioSource_get_clip(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfAudio<AudioSource>(self).GetAudioClip());
}

void AudioSource_set_clip(MonoObject* self, MonoObject* value)
{
    // The source is resolved before the clip, so a dead source raises whatever the value is.
    AudioSource& source = SelfAudio<AudioSource>(self);
    // This resolve doesn't raise, unlike the one for self: a value with no live clip behind it
    // reaches SetAudioClip as null. The class ID asked for is what makes the static cast valid.
    source.SetAudioClip(static_cast<AudioClip*>(ResolveWrapper(value, AudioClip::kClassID)));
}

// Scripts give the delay as samples at 44,100 Hz, while the source expects output samples, so the
// delay is scaled by output rate / 44,100. With an output rate of 22,050, a delay of 44,100
// becomes 44,100 * 0.5 = 22,050; both last one second.
void AudioSource_Play(MonoObject* self, uint64_t delay)
{
    AudioSource& source = SelfAudio<AudioSource>(self);
    uint64_t outputDelay = 0;
    // A zero delay needs no conversion, so the common case doesn't ask for the manager.
    if (delay != 0)
    {
        AudioManager* manager = GetAudioManagerPtr();
        // Without a manager the rate is 0, which makes the factor and so the delay 0: the source
        // is still told to play, at once.
        const int rate = manager != nullptr ? manager->GetOutputSampleRate() : 0;
        // The product is computed in double and the fraction is cut off, so the result is a whole
        // number of output samples, rounded down.
        outputDelay = uint64_t(double(delay) * (double(rate) / kScriptDelayRate));
    }
    source.Play(outputDelay);
}

void AudioSource_INTERNAL_CALL_Stop(MonoObject* self)
{
    SelfAudio<AudioSource>(self).Stop();
}

void AudioSource_INTERNAL_CALL_Pause(MonoObject* self)
{
    SelfAudio<AudioSource>(self).Pause();
}

ScriptingBool AudioSource_get_isPlaying(MonoObject* self)
{
    return ToScriptingBool(SelfAudio<AudioSource>(self).IsPlaying());
}

void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
    // Without a clip the call does nothing, even on a dead source.
    AudioClip* resolved = static_cast<AudioClip*>(ResolveWrapper(clip, AudioClip::kClassID));
    // This test has to stay ahead of the resolve of self below; swapping them would make a call
    // without a clip raise on a dead source.
    if (resolved == nullptr)
        return;
    // The clip is passed by reference, which the null test above makes valid. A dead source raises
    // here, once there is a clip to play.
    SelfAudio<AudioSource>(self).PlayOneShot(*resolved, volumeScale);
}

// Enumerations such as velocityUpdateMode and rolloffMode cross as int32_t, and the plain macro's
// cast converts what the getter returns. A new source property has to stand above the #undef lines
// that end this list.
KORVU_SOURCE_BOOL_PROPERTY(loop, GetLoop, SetLoop)
KORVU_SOURCE_BOOL_PROPERTY(ignoreListenerVolume, GetIgnoreListenerVolume, SetIgnoreListenerVolume)
KORVU_SOURCE_BOOL_PROPERTY(playOnAwake, GetPlayOnAwake, SetPlayOnAwake)
KORVU_SOURCE_PROPERTY(velocityUpdateMode, int32_t, GetVelocityUpdateMode, SetVelocityUpdateMode)
KORVU_SOURCE_PROPERTY(panLevel, float, GetPanLevel, SetPanLevel)
KORVU_SOURCE_BOOL_PROPERTY(bypassEffects, GetBypassEffects, SetBypassEffects)
KORVU_SOURCE_PROPERTY(dopplerLevel, float, GetDopplerLevel, SetDopplerLevel)
KORVU_SOURCE_PROPERTY(spread, float, GetSpread, SetSpread)
KORVU_SOURCE_PROPERTY(priority, int32_t, GetPriority, SetPriority)
KORVU_SOURCE_BOOL_PROPERTY(mute, GetMute, SetMute)
KORVU_SOURCE_PROPERTY(minDistance, float, GetMinDistance, SetMinDistance)
KORVU_SOURCE_PROPERTY(maxDistance, float, GetMaxDistance, SetMaxDistance)
KORVU_SOURCE_PROPERTY(pan, float, GetPan, SetPan)
KORVU_SOURCE_PROPERTY(rolloffMode, int32_t, GetRolloffMode, SetRolloffMode)

#undef KORVU_SOURCE_PROPERTY
#undef KORVU_SOURCE_BOOL_PROPERTY

void AudioSource_GetOutputDataHelper(MonoObject* self, MonoArray* samples, int32_t channel)
{
    // Resolves the source before looking at the array, so a dead source raises and the array stays
    // untouched.
    AudioSource& source = SelfAudio<AudioSource>(self);
    std::span<float> out = SampleArray(samples);
    source.GetOutputData(out.data(), int(out.size()), channel);
}

// The per-source form of the listener's spectrum call: the source computes it from its own signal,
// and no manager is consulted here.
void AudioSource_GetSpectrumDataHelper(MonoObject* self, MonoArray* samples, int32_t channel, int32_t window)
{
    AudioSource& source = SelfAudio<AudioSource>(self);
    std::span<float> out = SampleArray(samples);
    source.GetSpectrumData(out.data(), int(out.size()), channel, FMOD_DSP_FFT_WINDOW(window));
}

// Properties of old data that the roll-off modes replaced: they only say so.
#define KORVU_REMOVED_SOURCE_PROPERTY(Name)                                                                          \
    float AudioSource_get_##Name(MonoObject*)                                                                         \
    {                                                                                                                 \
        ErrorString(#Name " is not supported anymore. Use min-, maxDistance and rolloffMode instead.");              \
        return 0.0f;                                                                                                  \
    }                                                                                                                 \
    void AudioSource_set_##Name(MonoObject*, float)                                                                   \
    {                                                                                                                 \
        ErrorString(#Name " is not supported anymore. Use min-, maxDistance and rolloffMode instead.");              \
    }

// These bodies ignore the object, so they log the error even for a dead source and never raise.
// The macro puts the property's name into the text: "minVolume is not supported anymore. ..." The
// getter then answers 0 and the setter changes nothing.
KORVU_REMOVED_SOURCE_PROPERTY(minVolume)
KORVU_REMOVED_SOURCE_PROPERTY(maxVolume)
KORVU_REMOVED_SOURCE_PROPERTY(rolloffFactor)

#undef KORVU_REMOVED_SOURCE_PROPERTY

// --- KorvuEngine.AudioReverbZone -----------------------------------------------------------------

float AudioReverbZone_get_minDistance(MonoObject* self)
{
    // Reads the field directly, while the setter goes through the zone's own method; writing the
    // field here would bypass that method.
    return SelfAudio<AudioReverbZone>(self).m_MinDistance;
}

void AudioReverbZone_set_minDistance(MonoObject* self, float value)
{
    SelfAudio<AudioReverbZone>(self).SetMinDistance(value);
}

// The two distances have separate setters, so a script changing both makes two calls, and the zone
// sees the state between them.
float AudioReverbZone_get_maxDistance(MonoObject* self)
{
    return SelfAudio<AudioReverbZone>(self).m_MaxDistance;
}

void AudioReverbZone_set_maxDistance(MonoObject* self, float value)
{
    SelfAudio<AudioReverbZone>(self).SetMaxDistance(value);
}

int32_t AudioReverbZone_get_reverbPreset(MonoObject* self)
{
    return SelfAudio<AudioReverbZone>(self).m_ReverbPreset;
}

// The preset has a method of its own and is not in the field list below, because the zone handles
// the choice of a preset itself. The number is not checked here.
void AudioReverbZone_set_reverbPreset(MonoObject* self, int32_t value)
{
    SelfAudio<AudioReverbZone>(self).SetReverbPreset(value);
}

// The other properties: stored as given, then clamped and pushed to the zone's reverb.
#define KORVU_ZONE_PROPERTY(Name, Type, Field)                                                                       \
    Type AudioReverbZone_get_##Name(MonoObject* self) { return SelfAudio<AudioReverbZone>(self).Field; }                   \
    void AudioReverbZone_set_##Name(MonoObject* self, Type value)                                                     \
    {                                                                                                                 \
        AudioReverbZone& zone = SelfAudio<AudioReverbZone>(self);                                                          \
        zone.Field = value;                                                                                           \
        zone.PropertiesChanged();                                                                                     \
    }

// The getters read the same field that PropertiesChanged works on, so a value read back may differ
// from the one just set. The type in each line is the script's type: levels such as room are
// int32_t, times and ratios are float.
KORVU_ZONE_PROPERTY(room, int32_t, m_Room)
KORVU_ZONE_PROPERTY(roomHF, int32_t, m_RoomHF)
KORVU_ZONE_PROPERTY(roomLF, int32_t, m_RoomLF)
KORVU_ZONE_PROPERTY(decayTime, float, m_DecayTime)
KORVU_ZONE_PROPERTY(decayHFRatio, float, m_DecayHFRatio)
KORVU_ZONE_PROPERTY(reflections, int32_t, m_Reflections)
KORVU_ZONE_PROPERTY(reflectionsDelay, float, m_ReflectionsDelay)
KORVU_ZONE_PROPERTY(reverb, int32_t, m_Reverb)
KORVU_ZONE_PROPERTY(reverbDelay, float, m_ReverbDelay)
KORVU_ZONE_PROPERTY(HFReference, float, m_HFReference)
KORVU_ZONE_PROPERTY(LFReference, float, m_LFReference)
KORVU_ZONE_PROPERTY(roomRolloffFactor, float, m_RoomRolloffFactor)
KORVU_ZONE_PROPERTY(diffusion, float, m_Diffusion)
KORVU_ZONE_PROPERTY(density, float, m_Density)

#undef KORVU_ZONE_PROPERTY

// --- The audio filters ---------------------------------------------------------------------------

// A setter stores the value unclamped and pushes the filter's parameters to its effect.
#define KORVU_FILTER_PROPERTY(Class, Name, Field)                                                                    \
    float Class##_get_##Name(MonoObject* self) { return float(SelfAudio<Class>(self).Field); }                            \
    void Class##_set_##Name(MonoObject* self, float value)                                                            \
    {                                                                                                                 \
        Class& filter = SelfAudio<Class>(self);                                                                            \
        filter.Field = static_cast<decltype(filter.Field)>(value);                                                   \
        filter.Update();                                                                                              \
    }

KORVU_FILTER_PROPERTY(AudioLowPassFilter, cutoffFrequency, m_CutoffFrequency)
KORVU_FILTER_PROPERTY(AudioLowPassFilter, lowpassResonaceQ, m_LowpassResonanceQ)
KORVU_FILTER_PROPERTY(AudioHighPassFilter, cutoffFrequency, m_CutoffFrequency)
KORVU_FILTER_PROPERTY(AudioHighPassFilter, highpassResonaceQ, m_HighpassResonanceQ)
KORVU_FILTER_PROPERTY(AudioDistortionFilter, distortionLevel, m_DistortionLevel)
KORVU_FILTER_PROPERTY(AudioEchoFilter, decayRatio, m_DecayRatio)
KORVU_FILTER_PROPERTY(AudioEchoFilter, dryMix, m_DryMix)
KORVU_FILTER_PROPERTY(AudioEchoFilter, wetMix, m_WetMix)
KORVU_FILTER_PROPERTY(AudioChorusFilter, dryMix, m_DryMix)
KORVU_FILTER_PROPERTY(AudioChorusFilter, wetMix1, m_WetMix1)
KORVU_FILTER_PROPERTY(AudioChorusFilter, wetMix2, m_WetMix2)
KORVU_FILTER_PROPERTY(AudioChorusFilter, wetMix3, m_WetMix3)
KORVU_FILTER_PROPERTY(AudioChorusFilter, delay, m_Delay)
KORVU_FILTER_PROPERTY(AudioChorusFilter, rate, m_Rate)
KORVU_FILTER_PROPERTY(AudioChorusFilter, depth, m_Depth)
KORVU_FILTER_PROPERTY(AudioChorusFilter, feedback, m_FeedBack)
KORVU_FILTER_PROPERTY(AudioReverbFilter, dryLevel, m_DryLevel)
KORVU_FILTER_PROPERTY(AudioReverbFilter, room, m_Room)
KORVU_FILTER_PROPERTY(AudioReverbFilter, roomHF, m_RoomHF)
KORVU_FILTER_PROPERTY(AudioReverbFilter, roomRolloff, m_RoomRolloff)
KORVU_FILTER_PROPERTY(AudioReverbFilter, decayTime, m_DecayTime)
KORVU_FILTER_PROPERTY(AudioReverbFilter, decayHFRatio, m_DecayHFRatio)
KORVU_FILTER_PROPERTY(AudioReverbFilter, reflectionsLevel, m_ReflectionsLevel)
KORVU_FILTER_PROPERTY(AudioReverbFilter, reflectionsDelay, m_ReflectionsDelay)
KORVU_FILTER_PROPERTY(AudioReverbFilter, reverbLevel, m_ReverbLevel)
KORVU_FILTER_PROPERTY(AudioReverbFilter, reverbDelay, m_ReverbDelay)
KORVU_FILTER_PROPERTY(AudioReverbFilter, diffusion, m_Diffusion)
KORVU_FILTER_PROPERTY(AudioReverbFilter, density, m_Density)
KORVU_FILTER_PROPERTY(AudioReverbFilter, hfReference, m_HFReference)
KORVU_FILTER_PROPERTY(AudioReverbFilter, roomLF, m_RoomLF)
KORVU_FILTER_PROPERTY(AudioReverbFilter, lFReference, m_LFReference)

#undef KORVU_FILTER_PROPERTY

// The echo's delay is whole milliseconds: a script's value is truncated to an integer (a negative
// one keeps its signed pattern, which the filter's clamp compares as signed); values beyond the
// integer range are held at its ends and NaN counts as 0.
float AudioEchoFilter_get_delay(MonoObject* self)
{
    // The delay is held as an integer, so a fraction is lost on the way in: 10.9 is stored as 10.
    return float(SelfAudio<AudioEchoFilter>(self).m_Delay);
}

// The range tests come before the cast because converting a float outside the integer's range, or
// NaN, is undefined in C++.
void AudioEchoFilter_set_delay(MonoObject* self, float value)
{
    AudioEchoFilter& filter = SelfAudio<AudioEchoFilter>(self);
    int32_t milliseconds = 0;
    // The literal rounds to 2147483648.0f, since a float can't hold 2147483647. Any smaller float
    // is at most 2147483520 and converts without overflow. NaN fails both range tests and also
    // value == value, so it keeps the initial 0.
    if (value >= 2147483647.0f)
        milliseconds = INT32_MAX;
    else if (value <= -2147483648.0f)
        milliseconds = INT32_MIN;
    else if (value == value)
        milliseconds = int32_t(value);
    // The conversion keeps the bit pattern: -1.5 is cut to -1 and stored as 4294967295, which
    // reads as -1 again when taken as signed.
    filter.m_Delay = uint32_t(milliseconds);
    // Has to follow the store, as the filter pushes what its fields hold at this moment.
    filter.Update();
}

int32_t AudioReverbFilter_get_reverbPreset(MonoObject* self)
{
    return SelfAudio<AudioReverbFilter>(self).m_ReverbPreset;
}

// Goes through the filter's method instead of the store-and-update macro above, so the effect of a
// preset on the other fields is decided there.
void AudioReverbFilter_set_reverbPreset(MonoObject* self, int32_t value)
{
    SelfAudio<AudioReverbFilter>(self).SetReverbPreset(value);
}
