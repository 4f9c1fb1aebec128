/*
 * Implements the helpers the movie tests share. The fixture puts a hand-driven clock behind the
 * time manager and an audio manager on FMOD's buffer output, then undoes both after each test.
 * Movies and clips are created through it and remembered by instance ID, so a test may delete one
 * early and the teardown skips it. Tests paint each frame in a known colour, and the pixel readers
 * turn the movie's buffer back into a frame index by comparing it with the expected conversion.
 */
#include "Tests/Movies/MovieTestSupport.h"

#include <algorithm>

namespace MovieTest
{
// Integer BT.601-style conversion with 8 fraction bits; the shifts round down, also below zero.
// For {81, 90, 240}, y is 19370 >> 8 = 75 and red is 75 + 179 = 254, while green comes to 75 + 15
// - 91 = -1 and blue to 75 - 77 = -2, both clamped to 0.
MovieRGB ExpectedRGB(MovieFrameColour c)
{
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    const int y = (298 * c.y - 4768) >> 8;
    return {clamp(y + ((409 * c.cr - 52224) >> 8)),
            clamp(y - ((100 * c.cb - 12672) >> 8) - ((208 * c.cr - 26496) >> 8)),
            clamp(y + ((516 * c.cb - 65920) >> 8))};
}

OggMovieDescription VideoMovie(int frames, int fps, int width, int height)
{
    OggMovieDescription d;
    d.width = width;
    d.height = height;
    d.framesPerSecond = fps;
    for (int i = 0; i < frames; ++i)
        d.frames.push_back(FrameColour(i));
    return d;
}

void MovieFixture::SetUp()
{
    // The fake clock and the buffer output go in before the managers that use them are created.
    // The log is cleared and hooked last, so messages from this setup do not count in a test.
    EnsureMessageTables();
    FakeNow() = 100.0;
    TimeManager::SetRealTimeFunctions(&FakeClock, &FakeSleep);
    m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
    SetManagerSlot(kTimeManagerSlot, m_Time);
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_BUFFER);
    m_Audio = static_cast<AudioManager*>(Object::CreateByClassID(ClassID::AudioManager));
    SetManagerSlot(kAudioManagerSlot, m_Audio);
    m_Audio->Reset();
    m_Audio->AfterLoad(kAfterLoadFromDisk);
    CapturedLogs().clear();
    SetLogEntryHook(&CaptureLog);
}

void MovieFixture::TearDown()
{
    SetLogEntryHook(nullptr);
    // Movies first: they detach from their clips.
    std::stable_sort(m_Objects.begin(), m_Objects.end(), [](InstanceID a, InstanceID b) {
        Object* oa = Object::FindByInstanceID(a);
        Object* ob = Object::FindByInstanceID(b);
        const bool ma = oa != nullptr && oa->GetClassID() == ClassID::MovieTexture;
        const bool mb = ob != nullptr && ob->GetClassID() == ClassID::MovieTexture;
        return ma && !mb;
    });
    // An ID whose object the test already deleted finds nothing and is passed over. The managers
    // go after this loop, once the objects are gone.
    for (InstanceID id : m_Objects)
        if (Object* object = Object::FindByInstanceID(id))
        {
            if (object->GetClassID() == ClassID::GameObject)
                DestroyObjectImmediately(object);
            else
                Object::DeleteObject(object);
        }
    Object::DeleteObject(m_Audio);
    SetManagerSlot(kAudioManagerSlot, nullptr);
    FMOD::System_SetDefaultOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    Object::DeleteObject(m_Time);
    SetManagerSlot(kTimeManagerSlot, nullptr);
    TimeManager::SetRealTimeFunctions(nullptr, nullptr);
}

// Only stores the bytes: the caller still has to load the movie, and an empty vector gives a movie
// without data.
MovieTexture& MovieFixture::NewMovie(const std::vector<uint8_t>& bytes, bool loop)
{
    MovieTexture* movie = static_cast<MovieTexture*>(Object::CreateByClassID(ClassID::MovieTexture));
    m_Objects.push_back(movie->GetInstanceID());
    movie->SetMovieData(bytes.data(), bytes.size());
    movie->SetLoop(loop);
    return *movie;
}

AudioClip& MovieFixture::NewClip()
{
    AudioClip* clip = static_cast<AudioClip*>(Object::CreateByClassID(ClassID::AudioClip));
    m_Objects.push_back(clip->GetInstanceID());
    return *clip;
}

// Byte 0 of a pixel is alpha, so the colour starts at byte 1. Rows are as long as the padded
// width, not the picture's width, and the movie must have a buffer.
MovieRGB MovieFixture::Pixel(const MovieTexture& movie, int x, int y) const
{
    const uint8_t* pixel =
        reinterpret_cast<const uint8_t*>(movie.GetImageBuffer() + size_t(y) * movie.GetPaddedWidth() + x);
    return {pixel[1], pixel[2], pixel[3]};
}

// Each channel may be off by 4 to allow for the encoder's loss. The colours repeat after eight
// frames, so frame 29 is reported as 5.
int MovieFixture::ShownFrame(const MovieTexture& movie, int frameCount) const
{
    const MovieRGB p = Pixel(movie, 1, 1);
    if (p.r == 0 && p.g == 0 && p.b == 0)
        return -1;
    for (int i = 0; i < frameCount; ++i)
    {
        const MovieRGB e = ExpectedRGB(FrameColour(i));
        if (std::abs(e.r - p.r) <= 4 && std::abs(e.g - p.g) <= 4 && std::abs(e.b - p.b) <= 4)
            return i % 8;
    }
    return -2;
}

bool MovieFixture::LogContains(const std::string& text) const
{
    for (const CapturedLog& log : CapturedLogs())
        if (log.message.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<float> MovieFixture::Pull(unsigned frames)
{
    std::vector<float> out(size_t(frames) * 2);
    m_Audio->GetFMODSystem()->readBufferOutput(out.data(), frames);
    return out;
}
} // namespace MovieTest
