// Reading image files into the shared image cache.
#include "didod/core/texture/ImageLoad.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/imagebufalgo.h>

#include "didod_sdk/color/ColorConfig.h"
#include "didod_sdk/color/ColorProcessors.h"
#include "didod_sdk/color/OiioAdaptor.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

struct ReportedErrors {
    std::mutex mutex;
    hv::ds::HashMap<hv::String, hv::String> paths;
};

ReportedErrors& reportedErrors()
{
    static ReportedErrors r;
    return r;
}

std::atomic<ImageOpenedCall> g_imageOpened {nullptr};

bool fail(TextureImage*& holder, OIIO::ImageSpec& spec, int& status, int code)
{
    TextureImage::release(holder);
    spec = OIIO::ImageSpec();
    status = code;
    return false;
}

// Converts the image's float pixels in place from the file's colour space to linear; a problem is
// logged and leaves the pixels as they are.
void convertToLinear(
    TextureImage& image, int channels, const OIIO::ImageSpec& fileSpec, const hv::String& path)
{
    hv::String from(fileSpec.get_string_attribute("oiio:ColorSpace").c_str());
    if (from.isEmpty()) from = hv::didod_sdk::ColorConfig::parseColorSpace(path, true);
    if (from.compareNoCase(hv::String("linear")) == 0 || hv::didod_sdk::oiio::isGenericColorSpaceName(from))
        return;
    if (image.width < 1 || image.height < 1 || channels < 1) return;
    OIIO::ImageBuf buffer(
        OIIO::ImageSpec(int(image.width), int(image.height), channels, OIIO::TypeDesc::FLOAT),
        image.pixels.data);
    {
        // The colour space came from the shared configuration: convert with it too.
        hv::didod_sdk::ColorConfigReadLock lock;
        const auto processor = hv::didod_sdk::colorProcessorFor(
            hv::didod_sdk::sharedColorConfig(), from, "linear", hv::String(), hv::String());
        if (!processor)
            hv::logError("Cannot convert from '%s' to '%s'.", from.buf(), "linear");
        else
            OIIO::ImageBufAlgo::colorconvert(buffer, buffer, processor.get(), false);
    }
    const std::string error = buffer.geterror(true);
    if (!error.empty())
        hv::logError("Conversion from '%s' to '%s' failed: %s", from.buf(), "linear", error.c_str());
}

// The description of what the loader delivers for a file: a grey-with-alpha file becomes RGBA.
OIIO::ImageSpec deliveredSpec(const OIIO::ImageSpec& file)
{
    if (file.nchannels != 2) return file;
    OIIO::ImageSpec spec = file;
    spec.nchannels = 4;
    spec.channelformats.clear();
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    return spec;
}

// Spreads grey-with-alpha pixels, stored two floats each at the front of the RGBA store, over
// their four channels, from the last pixel back so that none is overwritten before it is read.
void spreadGreyAlpha(TextureImage& image)
{
    float* p = reinterpret_cast<float*>(image.pixels.data);
    for (uint64_t i = uint64_t(image.width) * image.height; i-- > 0;) {
        const float grey = p[2 * i], alpha = p[2 * i + 1];
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = grey;
        p[4 * i + 3] = alpha;
    }
}

} // namespace

uint64_t settleTexels(TextureImage& image, bool light)
{
    const uint32_t channels = image.type == TextureImage::Grey ? 1
        : image.type == TextureImage::RgbF                     ? 3
        : image.type == TextureImage::RgbaF                    ? 4
                                                               : 0;
    if (channels == 0 || !image.hasPixels()) return 0;
    float* p = reinterpret_cast<float*>(image.pixels.data);
    uint64_t changed = 0;
    for (uint64_t i = 0, n = uint64_t(image.width) * image.height; i < n; ++i, p += channels) {
        bool settled = false;
        for (uint32_t c = 0; c < channels; ++c) {
            const float v = p[c];
            float s = v;
            if (std::isnan(v) || v == -std::numeric_limits<float>::infinity())
                s = 0;
            else if (v > kMaxTexelValue)
                s = kMaxTexelValue;
            else if (light && c < 3 && v < 0)
                s = 0;
            if (s != v) {
                p[c] = s;
                settled = true;
            }
        }
        changed += settled;
    }
    return changed;
}

bool fitsImageCacheBudget(const OIIO::ImageSpec& spec)
{
    if (spec.width < 0 || spec.height < 0 || spec.depth < 0 || spec.nchannels < 0) return false;
    uint64_t bytes = 0;
    for (int c = 0; c < spec.nchannels; ++c) bytes += spec.channelformat(c).size();
    const uint64_t budget = kImageCacheBudgetBytes;
    for (const uint64_t n :
        {uint64_t(spec.width), uint64_t(spec.height), uint64_t(std::max(1, spec.depth))}) {
        if (n != 0 && bytes > budget / n) return false;
        bytes *= n;
    }
    return bytes <= budget;
}

void reportImageError(hv::String const& path, hv::String const& message)
{
    // The library's text of several lines becomes one line, so that the path ends the reason.
    std::string text(message.trim(true, true).buf());
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    if (text.empty()) return;
    ReportedErrors& r = reportedErrors();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.paths.find(path)) return;
    r.paths.set(path, message);
    hv::logError("OIIO error: %s [%s]", text.c_str(), path.buf());
}

namespace {

// What a cached image is found by: the file's real path and stamp, and how it was read.
struct ImageKey {
    hv::String canonical;
    hv::fs::FileStamp stamp;
    uint32_t slot = 0;
    bool toLinear = false;
    bool light = false;
    bool sameFile(const ImageCache::Entry& e) const
    {
        return e.toLinear == toLinear && e.light == light && e.canonical == canonical;
    }
};

enum class Lookup { Found, Missing, NoRoom };

// The cache's image for the key, held for holder (a reference added unless it holds it already) and
// its description in spec; Missing when the cache has none of that stamp, NoRoom when its slot's list
// cannot be had.
Lookup cachedImage(ImageCache& cache, const ImageKey& key, TextureImage*& holder, OIIO::ImageSpec& spec)
{
    TextureImage* hit = nullptr;
    cache.lock();
    ImageCache::SlotList& list = cache.slots[key.slot];
    if (list.capacity == 0 && !list.reserve(16)) {
        cache.unlock();
        return Lookup::NoRoom;
    }
    for (uint64_t i = 0; i < list.size; ++i) {
        ImageCache::Entry* e = list[i];
        if (!key.sameFile(*e) || !(e->stamp == key.stamp) || !e->image) continue;
        hit = e->image;
        if (holder != hit) hit->refCount.fetch_add(1);
        spec = e->spec;
        break;
    }
    cache.unlock();
    if (!hit) return Lookup::Missing;
    if (holder != hit) {
        TextureImage::release(holder);
        holder = hit;
    }
    return Lookup::Found;
}

// The file read into a new image (grey with alpha spread over RGBA, converted to linear when the key
// asks, its texels settled) with what the loader delivers in fileSpec; null, the reason reported,
// with the failure's status.
std::unique_ptr<TextureImage> readImageFile(
    const ImageKey& key, const hv::String& path, OIIO::ImageSpec& fileSpec, int& status)
{
    const hv::String& canonical = key.canonical;
    status = ImageReadFailed;
    auto in = OIIO::ImageInput::open(canonical.buf());
    if (!in) {
        reportImageError(canonical, hv::String(OIIO::geterror(true).c_str()));
        return nullptr;
    }
    if (const ImageOpenedCall opened = g_imageOpened.load()) opened(canonical.buf());
    fileSpec = deliveredSpec(in->spec());
    const int fileChannels = in->spec().nchannels;
    const int channels = fileSpec.nchannels;
    if (!fitsImageCacheBudget(fileSpec)) {
        reportImageError(canonical,
            hv::String::format("A %d x %d image of %d channels exceeds the image cache's budget of %d MB.",
                fileSpec.width, fileSpec.height, fileChannels, int(kImageCacheBudgetBytes >> 20)));
        return nullptr;
    }
    uint32_t type;
    if (fileChannels == 1)
        type = TextureImage::Grey;
    else if (channels == 3)
        type = TextureImage::RgbF;
    else if (channels == 4)
        type = TextureImage::RgbaF;
    else {
        reportImageError(canonical, hv::String::format("Unsupported %d-channel image.", fileChannels));
        status = ImageUnsupported;
        return nullptr;
    }
    const uint2 size {uint32_t(std::max(0, fileSpec.width)), uint32_t(std::max(0, fileSpec.height))};
    std::unique_ptr<TextureImage> image(new (std::nothrow) TextureImage());
    if (!image || !image->allocate(size, type) || (!image->hasPixels() && size.x && size.y)) {
        char text[256];
        reportImageError(canonical,
            hv::os::outOfMemoryText(text, sizeof text,
                hv::String::format("a %u x %u image of %d channels cannot be held", size.x, size.y, channels)
                    .buf()));
        return nullptr;
    }
    // A reader may deliver what it could of a cut file and report the rest as an error only.
    if (size.x && size.y
        && (!in->read_image(0, 0, 0, fileChannels, OIIO::TypeDesc::FLOAT, image->pixels.data)
            || in->has_error())) {
        std::string error = in->geterror(true);
        if (error.empty()) error = "The image's pixels cannot be read.";
        reportImageError(canonical, hv::String(error.c_str()));
        return nullptr;
    }
    in->close();
    if (fileChannels == 2) spreadGreyAlpha(*image);
    if (key.toLinear) convertToLinear(*image, channels, fileSpec, path);
    if (const uint64_t settled = settleTexels(*image, key.light))
        hv::logWarning("Replaced %llu %s of '%s' that %s not finite%s.",
            static_cast<unsigned long long>(settled), settled == 1 ? "texel" : "texels", canonical.buf(),
            settled == 1 ? "was" : "were", key.light ? ", too large or negative" : " or too large");
    status = ImageLoaded;
    return image;
}

// Enters the image into the cache under the key (a newer load of the same file and flags takes its
// entry over) and hands it to holder, which holds nothing; false, the image freed, when the cache
// has no room for it.
bool enterImage(ImageCache& cache, const ImageKey& key, std::unique_ptr<TextureImage> image,
    const OIIO::ImageSpec& fileSpec, TextureImage*& holder)
{
    std::unique_ptr<ImageCache::Entry> fresh(new (std::nothrow) ImageCache::Entry());
    cache.lock();
    ImageCache::SlotList& list = cache.slots[key.slot];
    ImageCache::Entry* entry = nullptr;
    for (uint64_t i = 0; i < list.size; ++i)
        if (key.sameFile(*list[i])) entry = list[i];
    if (!entry && fresh && list.push_back(fresh.get())) entry = fresh.release();
    if (!entry) {
        cache.unlock();
        return false;
    }
    entry->canonical = key.canonical;
    entry->stamp = key.stamp;
    entry->image = image.get();
    entry->spec = fileSpec;
    entry->toLinear = key.toLinear;
    entry->light = key.light;
    TextureImage::adopt(holder, &cache, image.release(), key.slot);
    cache.unlock();
    return true;
}

// Reports that the image cache has no room for the file's entry.
void reportCacheFull(const hv::String& canonical)
{
    char text[256];
    reportImageError(canonical, hv::os::outOfMemoryText(text, sizeof text, "the image cache cannot grow"));
}

} // namespace

bool loadImageViaOiio(ImageCache* cache, TextureImage*& holder, OIIO::ImageSpec& spec, int& status,
    hv::String path, bool toLinear, bool light)
{
    // The look-up does only the file-system work it needs: one look-up of the name gives its real
    // path and state.
    if (!cache || cache->slots.size == 0) return fail(holder, spec, status, ImageNotAFile);
    const hv::Path examined(path, true);
    if (path.isEmpty() || !examined.isRegularFile()) return fail(holder, spec, status, ImageNotAFile);
    ImageKey key;
    key.canonical = examined.canonical();
    key.stamp = examined.stamp();
    key.slot = ImageCache::slotOf(key.canonical);
    key.toLinear = toLinear;
    key.light = light;

    switch (cachedImage(*cache, key, holder, spec)) {
    case Lookup::Found:
        status = ImageCached;
        return true;
    case Lookup::NoRoom:
        reportCacheFull(key.canonical);
        return fail(holder, spec, status, ImageReadFailed);
    case Lookup::Missing:
        break;
    }
    // Miss: read without any lock, exceptions masked.
    FpExceptionsHeld held;
    OIIO::ImageSpec fileSpec;
    int read = ImageReadFailed;
    std::unique_ptr<TextureImage> image = readImageFile(key, path, fileSpec, read);
    if (!image) return fail(holder, spec, status, read);
    TextureImage::release(holder);
    if (!enterImage(*cache, key, std::move(image), fileSpec, holder)) {
        reportCacheFull(key.canonical);
        return fail(holder, spec, status, ImageReadFailed);
    }
    spec = fileSpec;
    status = ImageLoaded;
    return true;
}

void setImageOpenedForTesting(ImageOpenedCall call) { g_imageOpened = call; }

void forEachPictureReadFirst(const hv::didod_sdk::Scene& scene,
    const std::function<void(const hv::didod_sdk::Node&, const hv::String&, bool)>& visit)
{
    // Each as its user reads it: textures as they are, a dome's picture settled for a light.
    for (const bool light : {false, true})
        for (const hv::didod_sdk::Node& node :
            scene.nodes(hv::String(light ? "imageDome" : "fileTexture"), false)) {
            const hv::String path = node.isPath() ? node.asPath() : hv::String();
            if (!path.isEmpty()) visit(node, path, light);
        }
}

bool readPictureFirst(
    const hv::String& path, const hv::String& reader, bool light, std::vector<TextureImage*>& held)
{
    TextureImage* image = nullptr;
    OIIO::ImageSpec spec;
    int status = 0;
    if (loadImageViaOiio(&ImageCache::shared(), image, spec, status, path, false, light)) {
        held.push_back(image);
        return true;
    }
    // A file that is not there, or no regular file (logged), is left to the render.
    if (status == ImageNotAFile && !hv::fs::isReadableFile(path)) return true;
    hv::logError("Cannot read the image for %s: '%s'", reader.buf(), path.buf());
    return false;
}

bool readSceneImages(const hv::didod_sdk::Scene& scene, std::vector<TextureImage*>& held)
{
    bool ok = true;
    forEachPictureReadFirst(scene, [&](const hv::didod_sdk::Node& node, const hv::String& path, bool light) {
        ok = readPictureFirst(path, node.id(), light, held) && ok;
    });
    return ok;
}

} // namespace hv::didod
