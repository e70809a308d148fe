#pragma once
// Reading image files into shared, cached float images (1, 3 or 4 channels as types 0, 3, 4; grey
// with alpha as type 4), optionally converted to linear, through the image library.
#include <cfenv>
#include <cstdint>
#include <functional>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod/core/texture/ImageCache.h"
#include "didod/core/texture/TextureImage.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Result codes of image reading.
enum ImageLoadStatus : int {
    ImageLoaded = 0,
    ImageCached = 1,
    ImageNotAFile = 2,
    ImageCannotOpen = 3,
    ImageReadFailed = 4,
    ImageUnsupported = 5,
};

// The largest texel value an image keeps (2^96, about 7.9e28): a picture of such texels still gives
// finite cell weights and a finite total in an image dome's importance table (float sums over
// CdfTable::kCells = 2^21 cells), and leaves the solvers' float sums of what it lights 2^32 of room
// below the float range (2^128) for the exposure, the samples of a pixel and the lights of a scene.
constexpr float kMaxTexelValue = 0x1p96f;

// Replaces the texels no renderer use can take: NaN and -Inf become 0, +Inf and values above
// kMaxTexelValue become kMaxTexelValue; for a light (an image dome's picture) negative colour
// values become 0 too (alpha is kept). Float images only. Answers the number of texels changed.
uint64_t settleTexels(TextureImage& image, bool light);

// The image cache's memory budget (4096 MB): an image whose header states more pixel bytes is not read.
constexpr uint64_t kImageCacheBudgetBytes = uint64_t(4096) << 20;

// True when width x height x channels x channel size of the description (read without pixels)
// fits kImageCacheBudgetBytes; the product is taken in 64 bits and cannot wrap.
bool fitsImageCacheBudget(const OIIO::ImageSpec& spec);

// Holds every floating-point exception of this thread (flags cleared, non-stop) while it lives,
// then restores the thread's environment, flags and mask included.
class FpExceptionsHeld {
public:
    FpExceptionsHeld() { feholdexcept(&m_env); }
    ~FpExceptionsHeld() { fesetenv(&m_env); }
    FpExceptionsHeld(const FpExceptionsHeld&) = delete;
    FpExceptionsHeld& operator=(const FpExceptionsHeld&) = delete;

private:
    fenv_t m_env;
};

// True with an image in the holder (status 0 or 1) and the file's image description (size,
// channels, format) in spec; false with an empty holder and an empty spec (status 2, 4 or 5).
// A grey-with-alpha file is read as RGBA (grey in red, green and blue): its spec then describes
// four channels R, G, B, A with alpha at 3. Texels are settled as settleTexels does (light: the
// picture of an image dome), with one warning naming the file and the count when any changed.
// Entries are keyed by canonical path, toLinear and light; one is reused while the file's stamp
// (hv::fs::FileStamp: its identity, size and times to the nanosecond) is unchanged.
bool loadImageViaOiio(ImageCache* cache, TextureImage*& holder, OIIO::ImageSpec& spec, int& status,
    hv::String path, bool toLinear, bool light = false);
// Tests are called with the canonical path of each image file loadImageViaOiio has opened, before
// it reads the pixels (a file replaced during the read, at a known step); null calls nothing.
using ImageOpenedCall = void (*)(const char* path);
void setImageOpenedForTesting(ImageOpenedCall call);

// Reads the image of every file texture and image dome of the scene through the shared cache, so
// that a file that cannot be decoded (noise, cut short, damaged, of an unsupported kind or above
// the cache's budget) is found before a render starts; the images stay held in `held` (each
// released with TextureImage::release) so that the render finds them cached. A missing file is
// left to its user. False, with the reason ("OIIO error: <reason> [<path>]") and "Cannot read the
// image for <node>: '<path>'" logged for each, when one cannot be read.
bool readSceneImages(const hv::didod_sdk::Scene& scene, std::vector<TextureImage*>& held);
// The pictures readSceneImages reads, each with its node and whether it is read for a light (a
// dome's).
void forEachPictureReadFirst(const hv::didod_sdk::Scene& scene,
    const std::function<void(const hv::didod_sdk::Node& node, const hv::String& path, bool light)>& visit);
// One of them, reader naming its node in the message: false when it cannot be read; a missing file
// is left to its user.
bool readPictureFirst(
    const hv::String& path, const hv::String& reader, bool light, std::vector<TextureImage*>& held);

// Logs "OIIO error: <message> [<path>]" the first time a path reports an error (a message of several
// lines on one line, its lines joined by "; ").
void reportImageError(hv::String const& path, hv::String const& message);

} // namespace hv::didod
