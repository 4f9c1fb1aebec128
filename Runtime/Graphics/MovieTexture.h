#pragma once
// The asset of a movie that plays on a texture: an Ogg Theora/Vorbis file kept in the asset's own
// bytes, or arriving through a download. The video texture base owns the pixel buffer and the
// device texture, the embedded MoviePlayback decodes, and an AudioClip carries the sound track.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/BaseVideoTexture.h"
#include "Runtime/Graphics/MoviePlayback.h"

class AudioClip;
class WWW;

class MovieTexture : public BaseVideoTexture
{
    REGISTER_DERIVED_CLASS(MovieTexture, Texture)
    DECLARE_OBJECT_SERIALIZE()
public:
    MovieTexture(MemoryLabel& label, CreationMode mode);
    ~MovieTexture() override;

    void AfterLoad(int loadMode) override;
    bool SkipReferencesInAssetGC() const override { return false; }

    void UpdateFrame() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;

    // Parses the movie (the download's bytes so far, or the stored ones) and sizes the texture.
    void InitStream();
    // The movie of a download: keeps a reference on it and makes a clip for its sound track.
    void SetMovieStream(WWW* stream);
    // Whether the rest of a download will arrive before playback started now would reach it.
    bool IsReadyToPlay();

    void SetMovieData(const uint8_t* data, size_t size) { m_MovieData.assign(data, data + size); }
    const std::vector<uint8_t>& GetMovieData() const { return m_MovieData; }
    void SetLoop(bool loop) { m_Playback.SetLoop(loop); }
    bool GetLoop() const { return m_Playback.GetLoop(); }
    float GetDuration() const { return m_Playback.GetDuration(); }
    AudioClip* GetMovieAudioClip() const { return m_AudioClip.Resolve(); }
    void SetMovieAudioClip(AudioClip* clip) { m_AudioClip.SetObject(clip); }
    MoviePlayback& GetPlayback() { return m_Playback; }
    WWW* GetMovieStream() const { return m_WebStream; }

private:
    std::vector<uint8_t> m_MovieData;
    MoviePlayback m_Playback;
    PPtr<AudioClip> m_AudioClip;
    WWW* m_WebStream = nullptr;
};

template<class TransferFunction>
void MovieTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    bool loop = m_Playback.GetLoop();
    transfer.Transfer(loop, "m_Loop");
    transfer.Align();
    m_Playback.SetLoop(loop);
    transfer.Transfer(m_AudioClip, "m_AudioClip", TransferMetaFlags(16));
    transfer.Transfer(m_MovieData, "m_MovieData", TransferMetaFlags(1));
    transfer.Align();
}
