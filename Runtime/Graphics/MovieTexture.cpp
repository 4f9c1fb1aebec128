/*
 * Ties a stored or downloading movie to its decoder, its sound clip and the texture that shows it.
 * Loading parses the headers and then sizes the pixel buffer; after that, each frame update steps
 * the decoder and uploads only when the step wrote a new picture. A download may hold too few
 * bytes at first, so IsReadyToPlay and Play try the load again, while Pause, Stop and UpdateFrame
 * do nothing until it has succeeded.
 */
#include "Runtime/Graphics/MovieTexture.h"

#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(MovieTexture)
IMPLEMENT_OBJECT_SERIALIZE(MovieTexture)

MovieTexture::MovieTexture(MemoryLabel& label, CreationMode mode) : BaseVideoTexture(label, mode)
{
    m_Playback.SetMovieTexture(this);
    m_Playback.SetMovieAudioClip(m_AudioClip.Resolve());
    m_TextureSettings.m_WrapMode = 1;
}

MovieTexture::~MovieTexture()
{
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    m_WebStream = nullptr;
}

void MovieTexture::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (AudioClip* clip = m_AudioClip.Resolve())
    {
        // The decoder refuses a clip that already carries another movie's sound. That clip is then
        // left as it is, and this movie plays silently.
        if (m_Playback.SetMovieAudioClip(clip))
            clip->InitFromMovie(&m_Playback);
    }
    InitStream();
}

// Gives no result: callers ask IsLoaded afterwards, since a download with fewer than 16384 bytes
// fails here and can be tried again later.
void MovieTexture::InitStream()
{
    if (m_WebStream != nullptr)
        m_Playback.LoadMovieFromWWW(m_WebStream);
    else
        m_Playback.LoadMoveData(m_MovieData.data(), int(m_MovieData.size()));
    // A movie with only sound has a 0 x 0 picture.
    if (m_Playback.IsLoaded())
        InitVideoMemory(m_Playback.GetMovieWidth(), m_Playback.GetMovieHeight());
}

void MovieTexture::SetMovieStream(WWW* stream)
{
    // Retaining the new stream before releasing the old one keeps it alive when both are the same
    // object.
    if (stream != nullptr)
        stream->Retain();
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    m_WebStream = stream;
    if (stream != nullptr)
    {
        AudioClip* clip = static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip));
        if (clip != nullptr)
        {
            clip->Reset();
            clip->InitStream(nullptr, &m_Playback, false);
            DontDestroyOnLoadIfPlaying(clip);
        }
        m_AudioClip.SetObject(clip);
    }
    else
        m_AudioClip.SetObject(nullptr);
    m_Playback.SetMovieAudioClip(m_AudioClip.Resolve());
}

bool MovieTexture::IsReadyToPlay()
{
    if (!m_Playback.IsLoaded())
    {
        InitStream();
        if (!m_Playback.IsLoaded())
            return false;
    }
    if (m_WebStream == nullptr)
        return true;
    double duration = m_Playback.GetDuration();
    if (!(duration > 0.0))
    {
        m_WebStream->LockPartialData();
        const double downloaded = double(uint32_t(m_WebStream->GetPartialSize()));
        const double progress = double(m_WebStream->GetProgress());
        // With 1,000,000 bytes at progress 0.25 the total is 4,000,000; at 500,000 bits, or 62,500
        // bytes, per second that lasts 64 seconds.
        m_WebStream->UnlockPartialData();
        // The estimated total size over the bytes per second of the streams.
        duration = std::trunc(downloaded / progress) / (double(m_Playback.GetBitrate()) * 0.125);
    }
    const double remaining = m_WebStream->IsDone() ? 0.0 : m_WebStream->GetETA();
    return remaining < duration * 1.1;
}

void MovieTexture::UpdateFrame()
{
    if (m_Playback.IsLoaded() && m_Playback.Update())
        UploadTextureData();
}

void MovieTexture::Play()
{
    if (!m_Playback.IsLoaded())
    {
        InitStream();
        if (!m_Playback.IsLoaded())
            return;
    }
    m_Playback.Play();
    SetPlayingFlag(true);
}

void MovieTexture::Pause()
{
    if (!m_Playback.IsLoaded())
        return;
    m_Playback.Pause();
    SetPlayingFlag(false);
}

void MovieTexture::Stop()
{
    if (!m_Playback.IsLoaded())
        return;
    m_Playback.Stop();
    SetPlayingFlag(false);
}

bool MovieTexture::IsPlaying() const
{
    return m_Playback.IsLoaded() && m_Playback.IsPlaying();
}
