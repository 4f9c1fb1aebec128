// The Graphics module's movie textures: KorvuEngine.MovieTexture's playback control and state.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Forwards script calls on a movie texture to the native MovieTexture, which holds the playback
// state. Each binding resolves the wrapper through one helper that dereferences the result
// directly, so it depends on the lookup raising instead of returning null. Booleans are converted
// to 1 or 0 on the way out and compared with zero on the way in.
MovieTexture& SelfMovieTexture(MonoObject* self)
{
    return *ResolveWrapperOrThrow<MovieTexture>(self);
}
} // namespace

void MovieTexture_INTERNAL_CALL_Play(MonoObject* self)
{
    SelfMovieTexture(self).Play();
}

void MovieTexture_INTERNAL_CALL_Stop(MonoObject* self)
{
    SelfMovieTexture(self).Stop();
}

void MovieTexture_INTERNAL_CALL_Pause(MonoObject* self)
{
    SelfMovieTexture(self).Pause();
}

MonoObject* MovieTexture_get_audioClip(MonoObject* self)
{
    AudioClip* clip = SelfMovieTexture(self).GetMovieAudioClip();
    // A movie without an audio clip reads as null in the script, and no managed peer is requested
    // for it.
    return clip != nullptr ? GetOrCreateManagedPeer(clip) : nullptr;
}

ScriptingBool MovieTexture_get_loop(MonoObject* self)
{
    return SelfMovieTexture(self).GetLoop() ? 1 : 0;
}

void MovieTexture_set_loop(MonoObject* self, ScriptingBool value)
{
    SelfMovieTexture(self).SetLoop(value != 0);
}

ScriptingBool MovieTexture_get_isPlaying(MonoObject* self)
{
    return SelfMovieTexture(self).IsPlaying() ? 1 : 0;
}

ScriptingBool MovieTexture_get_isReadyToPlay(MonoObject* self)
{
    return SelfMovieTexture(self).IsReadyToPlay() ? 1 : 0;
}

float MovieTexture_get_duration(MonoObject* self)
{
    return SelfMovieTexture(self).GetDuration();
}
