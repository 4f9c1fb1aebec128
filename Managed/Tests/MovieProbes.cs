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

namespace KorvuTests
{
    // Shows the movie a test hands over across the window's 160 x 160 pixels from OnGUI; the test
    // starts, pauses, stops and hides it through the static calls, as a game's script would.
    public class MovieScreen : MonoBehaviour
    {
        private static MovieTexture s_Movie;

        public static string Show(MovieTexture movie)
        {
            s_Movie = movie;
            movie.Play();
            return movie.isPlaying && movie.isReadyToPlay ? "" : "not playing after Play";
        }

        public static string Pause()
        {
            s_Movie.Pause();
            return s_Movie.isPlaying ? "playing after Pause" : "";
        }

        public static string Stop()
        {
            s_Movie.Stop();
            return s_Movie.isPlaying ? "playing after Stop" : "";
        }

        public static void Hide()
        {
            s_Movie = null;
        }

        void OnGUI()
        {
            if (s_Movie != null)
                GUI.DrawTexture(new Rect(0, 0, 160, 160), s_Movie);
        }
    }
}
