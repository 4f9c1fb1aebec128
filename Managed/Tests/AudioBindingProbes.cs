using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Probes of the audio script API; each answers the checks that failed, or values the test
    // compares with what the mixer rendered.
    public static class AudioBindingProbes
    {
        public static string SourceAccessors(AudioSource source, AudioClip clip)
        {
            Failures f = new Failures();
            source.clip = clip;
            f.Check(source.clip == clip, "clip");
            source.clip = null;
            f.Check(source.clip == null, "clip cleared");
            source.clip = clip;

            source.volume = 0.25f;
            f.Equal(0.25f, source.volume, "volume");
            source.volume = 3.0f;
            f.Equal(1.0f, source.volume, "volume is held at 1");
            source.pitch = 1.5f;
            f.Equal(1.5f, source.pitch, "pitch");
            source.loop = true;
            f.Equal(true, source.loop, "loop");
            source.mute = true;
            f.Equal(true, source.mute, "mute");
            source.mute = false;
            source.ignoreListenerVolume = true;
            f.Equal(true, source.ignoreListenerVolume, "ignoreListenerVolume");
            source.playOnAwake = false;
            f.Equal(false, source.playOnAwake, "playOnAwake");
            source.velocityUpdateMode = AudioVelocityUpdateMode.Fixed;
            f.Equal(AudioVelocityUpdateMode.Fixed, source.velocityUpdateMode, "velocityUpdateMode");
            source.panLevel = 0.5f;
            f.Equal(0.5f, source.panLevel, "panLevel");
            source.bypassEffects = true;
            f.Equal(true, source.bypassEffects, "bypassEffects");
            source.dopplerLevel = 2.0f;
            f.Equal(2.0f, source.dopplerLevel, "dopplerLevel");
            source.spread = 90.0f;
            f.Near(90.0f, source.spread, 0.001f, "spread");
            source.priority = 300;
            f.Equal(255, source.priority, "priority is held at 255");
            source.minDistance = 2.0f;
            f.Equal(2.0f, source.minDistance, "minDistance");
            source.maxDistance = 50.0f;
            f.Equal(50.0f, source.maxDistance, "maxDistance");
            source.pan = -0.5f;
            f.Equal(-0.5f, source.pan, "pan");
            source.rolloffMode = AudioRolloffMode.Linear;
            f.Equal(AudioRolloffMode.Linear, source.rolloffMode, "rolloffMode");
            f.Equal(false, source.isPlaying, "isPlaying before Play");

            f.Equal(0.0f, source.minVolume, "removed minVolume");
            source.rolloffFactor = 3.0f;
            f.Equal(0.0f, source.rolloffFactor, "removed rolloffFactor");

            f.Equal(clip.frequency, 48000, "clip frequency");
            f.Equal(1, clip.channels, "clip channels");
            f.Equal(4800, clip.samples, "clip samples");
            f.Near(0.1f, clip.length, 0.0005f, "clip length");
            f.Equal(true, clip.isReadyToPlay, "clip ready");
            return f.Text();
        }

        public static string ListenerAndSettings(AudioListener listener)
        {
            Failures f = new Failures();
            f.Equal(48000, AudioSettings.outputSampleRate, "outputSampleRate");
            f.Equal(AudioSpeakerMode.Stereo, AudioSettings.speakerMode, "speakerMode");
            AudioListener.volume = 0.5f;
            f.Equal(0.5f, AudioListener.volume, "volume");
            AudioListener.pause = true;
            f.Equal(true, AudioListener.pause, "pause");
            AudioListener.pause = false;
            f.Equal(false, AudioListener.pause, "resumed");
            listener.velocityUpdateMode = AudioVelocityUpdateMode.Dynamic;
            f.Equal(AudioVelocityUpdateMode.Dynamic, listener.velocityUpdateMode, "velocityUpdateMode");
            return f.Text();
        }

        public static void Play(AudioSource source, ulong delay)
        {
            source.Play(delay);
        }

        public static void PlayOneShot(AudioSource source, AudioClip clip, float volumeScale)
        {
            source.PlayOneShot(clip, volumeScale);
        }

        public static GameObject PlayClipAtPoint(AudioClip clip, Vector3 position)
        {
            AudioSource.PlayClipAtPoint(clip, position, 0.5f);
            return GameObject.Find("One shot audio");
        }

        public static float[] ListenerOutput(int count)
        {
            return AudioListener.GetOutputData(count, 0);
        }

        public static float[] ListenerSpectrum(int count)
        {
            return AudioListener.GetSpectrumData(count, 0, FFTWindow.BlackmanHarris);
        }

        public static float[] SourceOutput(AudioSource source, int count)
        {
            return source.GetOutputData(count, 0);
        }

        public static string ZoneAndFilters(AudioReverbZone zone, AudioEchoFilter echo, AudioReverbFilter reverb)
        {
            Failures f = new Failures();
            zone.reverbPreset = AudioReverbPreset.User;
            f.Equal(AudioReverbPreset.User, zone.reverbPreset, "zone preset");
            zone.room = -20000;
            f.Equal(-10000, zone.room, "zone room is held at its lowest");
            zone.decayTime = 3.5f;
            f.Equal(3.5f, zone.decayTime, "zone decayTime");
            zone.minDistance = 4.0f;
            f.Equal(4.0f, zone.minDistance, "zone minDistance");

            echo.delay = 250.7f;
            f.Equal(250.0f, echo.delay, "echo delay is whole milliseconds");
            echo.wetMix = 0.25f;
            f.Equal(0.25f, echo.wetMix, "echo wetMix");

            reverb.reverbPreset = AudioReverbPreset.User;
            reverb.room = -500.0f;
            f.Equal(-500.0f, reverb.room, "reverb room on the user preset");
            reverb.reverbPreset = AudioReverbPreset.Off;
            f.Equal(-10000.0f, reverb.room, "the Off preset's room");
            return f.Text();
        }
    }
}
