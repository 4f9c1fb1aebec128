// Fuzz target of the movie path: the input is an Ogg file given to a MovieTexture as its stored
// movie; when its headers parse, the texture is sized and the movie played for up to 40 steps of
// 0.05 s on a fake clock (the frames decoded, converted into the pixel buffer, the edges copied, the
// sound decoded into blocks). Bad data must be refused with a message, never read or written
// outside the buffers, allocate beyond the picture limit, nor hang. Generated movies (video only,
// sound only, both, odd sizes) are the seeds: without them few inputs get past the headers.

#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/MovieTexture.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
double gMovieFuzzNow = 0.0;
double MovieFuzzClock() { return gMovieFuzzNow; }
void MovieFuzzSleep(double) {}

struct MovieFuzzSetup
{
    TimeManager* time = nullptr;
    MovieFuzzSetup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        TimeManager::SetRealTimeFunctions(&MovieFuzzClock, &MovieFuzzSleep);
        time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, time);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MovieFuzzSetup setup;
    MovieTexture* movie = static_cast<MovieTexture*>(Object::CreateByClassID(ClassID::MovieTexture));
    movie->SetMovieData(data, size);
    movie->AfterLoad(kAfterLoadFromDisk);
    if (movie->GetPlayback().IsLoaded())
    {
        movie->SetLoop(size % 2 == 1);
        movie->Play();
        for (int step = 0; step < 40 && movie->IsPlaying(); ++step)
        {
            movie->UpdateFrame();
            gMovieFuzzNow += 0.05;
        }
    }
    Object::DeleteObject(movie);
    return 0;
}
