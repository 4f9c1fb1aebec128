#pragma once
// WWW: the engine's download object, an abstract reference-counted interface. A download fetches
// one URL on a thread of its own and keeps every received byte in one growing buffer; readers of
// the data received so far take the partial-data lock around every read. The transfer itself is
// implemented behind this interface; an audio clip may play the download while it arrives and is
// then recorded here as the download's clip.

#include <cstdint>
#include <string>

class AudioClip;
class WebStream;

enum WWWType
{
    kWWWTypeDirect = 0,
    kWWWTypeCached = 2,
};

class WWW
{
public:
    virtual ~WWW() = default;
    virtual void Retain() = 0;
    // The last release destroys the object.
    virtual void Release() = 0;
    // Waits until the download is done, then the data.
    virtual const uint8_t* GetData() = 0;
    // The data received so far, without waiting (under the partial-data lock).
    virtual const uint8_t* GetPartialData() const = 0;
    virtual size_t GetSize() = 0;
    virtual size_t GetPartialSize() const = 0;
    virtual double GetETA() const = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    virtual void Cancel() = 0;
    virtual bool IsDone() const = 0;
    // Download progress from 0 to 1; exactly 1 once the download is complete.
    virtual float GetProgress() const = 0;
    virtual float GetUploadProgress() const = 0;
    // The error text or null.
    virtual const char* GetError() = 0;
    virtual std::string GetUrl() const = 0;
    virtual std::string GetResponseHeaders() { return m_ResponseHeaders; }
    virtual bool HasDownloadedOrMayBlock() = 0;
    virtual void BlockUntilDone() = 0;
    // This player has no cross-domain policy source: every download may be read.
    virtual int GetSecurityPolicy() const { return 1; }
    virtual WWWType GetType() const = 0;
    virtual WebStream* GetWebStream() const { return m_WebStream; }
    virtual void SetThreadPriority(int priority) { m_ThreadPriority = priority; }

    // The clip that plays from the download: set when it starts, cleared when it is destroyed.
    AudioClip* GetAudioClip() const { return m_AudioClip; }
    void SetAudioClip(AudioClip* clip) { m_AudioClip = clip; }

protected:
    WebStream* m_WebStream = nullptr;
    int m_ThreadPriority = 2;
    std::string m_ResponseHeaders;
    AudioClip* m_AudioClip = nullptr;
};
