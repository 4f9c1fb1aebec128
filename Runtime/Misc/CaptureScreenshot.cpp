#include "Runtime/Misc/CaptureScreenshot.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImagePNG.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kCaptureScreenshotLogSource[] = "Runtime/Misc/CaptureScreenshot";

std::optional<std::string> gPendingPath;

// Truncates towards zero like a cast; NaN becomes 0 and values beyond an int are clamped, where
// a plain cast would be undefined.
int RectValueToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int(value);
}

class ScreenshotCapture : public ScreenshotService
{
public:
    void CaptureScreenshotIfRequested() override { ::CaptureScreenshotIfRequested(); }
};

ScreenshotCapture gScreenshotCapture;
}

void RequestScreenshot(const std::string& fileName)
{
    gPendingPath = MakeAbsolutePath(fileName);
}

void CaptureScreenshotIfRequested()
{
    if (!gPendingPath)
        return;
    // The request is dropped whatever happens below.
    const std::string path = std::move(*gPendingPath);
    gPendingPath.reset();

    float rect[4];
    GetEngineServices().rendering->GetWindowRect(rect);
    const int x = RectValueToInt(rect[0]);
    const int y = RectValueToInt(rect[1]);
    const int width = RectValueToInt(rect[2]);
    const int height = RectValueToInt(rect[3]);

    // The device hands the pixels over bottom row first, the order images keep; the PNG encoder
    // writes them top row first. An empty or unallocatable rectangle counts as a failed read-back.
    Image image(width, height, kTexFormatRGBA32);
    const bool captured = image.HasPixels() && IsGfxDevicePresent() &&
                          GetGfxDevice().CaptureScreenshot(x, y, width, height, image.GetImageData());
    if (!captured)
    {
        DebugStringToFile("Failed to capture screen shot", 0, kCaptureScreenshotLogSource, __LINE__, kLogModeError);
        return;
    }

    image.ConvertToRGB24();
    std::vector<uint8_t> png;
    if (!EncodeImageToPNG(image, png) || !WriteBytesToFile(png.data(), int64_t(png.size()), path))
        DebugStringToFile("Failed to store screen shot", 0, kCaptureScreenshotLogSource, __LINE__, kLogModeError);
}

void InstallScreenshotService()
{
    EngineServices services = {};
    services.screenshots = &gScreenshotCapture;
    SetEngineServices(services);
}
