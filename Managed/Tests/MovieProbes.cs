using System;
using KorvuEngine;

namespace KorvuTests
{
    // Probes of the MovieTexture script API on a movie the test made (2.5 s, with a sound clip);
    // each answers the checks that failed.
    public static class MovieProbes
    {
        public static string Control(MovieTexture movie)
        {
            Failures f = new Failures();
            f.Check(movie.isReadyToPlay, "isReadyToPlay of a stored movie");
            f.Near(2.5f, movie.duration, 0.0001f, "duration");
            f.Check(movie.audioClip != null, "audioClip");
            f.Check(!movie.isPlaying, "not playing before Play");
            movie.Play();
            f.Check(movie.isPlaying, "playing after Play");
            movie.Pause();
            f.Check(!movie.isPlaying, "not playing after Pause");
            movie.Play();
            f.Check(movie.isPlaying, "playing again after Play");
            movie.Stop();
            f.Check(!movie.isPlaying, "not playing after Stop");
            f.Check(!movie.loop, "loop starts off");
            movie.loop = true;
            f.Check(movie.loop, "loop set");
            movie.Play();
            return f.Text();
        }
    }
}
