namespace KorvuEngine
{
    public partial class MovieTexture
    {
        // Starts or resumes the movie (and its sound when an audio source plays its audioClip).
        public void Play() { INTERNAL_CALL_Play(this); }

        // Stops the movie and rewinds it to its start.
        public void Stop() { INTERNAL_CALL_Stop(this); }

        // Keeps the movie where it is.
        public void Pause() { INTERNAL_CALL_Pause(this); }
    }
}
