#pragma once
// A camera's chain of full-screen filters (script components with OnRenderImage on its game
// object). While a camera has filters it renders into a pooled texture; after the scene each filter
// reads the previous result and writes the next, ping-ponging between that texture and one
// intermediate texture, and the last filter writes the camera's real target.

#include <cstdint>
#include <memory>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;
class RenderTexture;

struct ImageFilter
{
    typedef void (*RenderFunction)(Object* object, RenderTexture* source, RenderTexture* destination);
    // The filter's place in the chain (for scripts: the component's index on its game object).
    typedef int (*OrderFunction)(Object* object);

    Object* object = nullptr;
    RenderFunction render = nullptr;
    OrderFunction order = nullptr;

    bool operator==(const ImageFilter& o) const { return object == o.object && render == o.render && order == o.order; }
};

class ImageFilters
{
public:
    ImageFilters() = default;
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // Sorted by ascending order; a filter whose order equals an existing one's goes after it.
    void AddImageFilter(const ImageFilter& filter);
    // Removes every equal entry, keeping the order of the others.
    void RemoveImageFilter(const ImageFilter& filter);
    bool HasFilters() const { return !m_Filters.empty(); }
    const dynamic_array<ImageFilter>& GetFilters() const { return m_Filters; }

    // Takes the camera texture when there are filters (or forceIntoTexture, the deferred path).
    void Prepare(bool forceIntoTexture);
    // Runs the chain into finalTarget (null: the screen). When no filter wrote it (none left, as on
    // the deferred path, or the later ones removed during the walk), the last result is copied
    // there. Both pooled textures go back to the pool.
    void Render(RenderTexture* finalTarget);
    RenderTexture* GetCameraTexture() const;

    // Render textures usable and non-power-of-two render textures supported.
    static bool AreSupported();

private:
    bool IsPresent(const ImageFilter& filter) const;

    dynamic_array<ImageFilter> m_Filters;
    // Held in the pool from Prepare to the end of Render; kept by ID because scripts may destroy it.
    PPtr<RenderTexture> m_CameraTexture;
    // Cleared by the destructor: a chain whose camera a filter destroyed stops there.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};
