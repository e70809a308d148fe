// Picture files of both render images.
#include "didod/core/qsi/PictureFiles.h"

#include <climits>
#include <ctime>
#include <memory>

#include "didod/core/color/ColorConversion.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/qsi/PictureFileOutput.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/OutputPlaces.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

hv::String imageOutputErrorText(OIIO::ImageOutput* output)
{
    if (!output) return hv::String("OIIO returned a null pointer.");
    std::string const text = output->geterror(true);
    if (text.empty()) return hv::String("<unspecified>");
    return hv::String(text.c_str());
}

namespace {

using Picture = Vector2d<float3, true>;

// What the path and the depth decide.
struct PicturePlan {
    hv::String path;      // absolute
    hv::String file;      // name with extension
    hv::String ext;       // upper case, as the path has it
    hv::String rule;      // the format-table row: ext, with JPEG read as JPG and TIFF as TIF
    uint64_t depth = 0;   // of the pixels handed to the image library
    uint64_t written = 0; // of the values the file holds
    uint32_t threads = 0; // the pass's render threads, which the encoder may use (0: the processors)
};

bool isOneOf(hv::String const& s, std::initializer_list<char const*> names)
{
    for (char const* n : names)
        if (s == hv::String(n)) return true;
    return false;
}

// The writers' table: each picture kind by its extension, the format-table row it reads as, the
// depths taken as they are (a mask of 8, 16 and 32 bits; every depth when 0) and the depth any
// other becomes, and the depths its file holds (the image library stores 8 bits for any other).
struct PictureKindRow {
    char const* ext;
    char const* rule;
    unsigned taken;
    uint64_t otherwise;
    unsigned held;
};
constexpr unsigned k8 = 1, k16 = 2, k32 = 4;
constexpr PictureKindRow kPictureKinds[] = {
    {".png", "PNG", k8 | k16, 16, k8 | k16},
    {".jpg", "JPG", k8, 8, k8},
    {".jpeg", "JPG", k8, 8, k8},
    {".bmp", "BMP", k8, 8, k8},
    {".tga", "TGA", k8 | k16, 16, k8},
    {".tif", "TIF", 0, 0, k8 | k16 | k32},
    {".tiff", "TIF", 0, 0, k8 | k16 | k32},
    {".iff", "IFF", 0, 0, k8 | k16},
    {".dpx", "DPX", 0, 0, k8 | k16 | k32},
    {".exr", "EXR", k16 | k32, 16, k16 | k32},
    {".hdr", "HDR", k32, 32, k32},
};

unsigned depthBit(uint64_t depth) { return depth == 8 ? k8 : depth == 16 ? k16 : depth == 32 ? k32 : 0; }

PictureKindRow const* pictureKindRow(hv::String const& ext)
{
    for (PictureKindRow const& row : kPictureKinds)
        if (ext.compareNoCase(hv::String(row.ext + 1)) == 0) return &row;
    return nullptr;
}

// Steps shared by both writers before the pixel layout: path, picture, extension and depth.
bool planPicture(hv::String const& path, Picture const* picture, uint64_t depth, PicturePlan& plan)
{
    if (path.isEmpty()) {
        hv::logError("Cannot write image, output path is empty.");
        return false;
    }
    if (!picture || picture->width == 0 || picture->height == 0 || !picture->data) {
        hv::logError("Cannot write image, Rgb buffer is not valid.");
        return false;
    }
    plan.path = hv::Path::isAbs(path) ? path : hv::Path::join(hv::fs::currentDir(), path);
    hv::String const dir = hv::Path::dir(plan.path, false);
    plan.file = hv::Path::file(plan.path, false, true);
    plan.ext = pictureExtension(plan.path).toUpper(true);
    if (dir.isEmpty()) {
        hv::logError("Cannot write image, output dir is empty.");
        return false;
    }
    if (plan.file.isEmpty()) {
        hv::logError("Cannot write image, output file is empty.");
        return false;
    }
    if (plan.ext.isEmpty()) {
        hv::logError("Cannot write image %s: its file name has no extension that names a picture kind.",
            plan.path.buf());
        return false;
    }
    PictureKindRow const* row = pictureKindRow(plan.ext);
    plan.rule = row ? hv::String(row->rule) : plan.ext;
    if (!row) {
        hv::logWarning("Attempting to write unknown output format %s at %llu bit.", plan.ext.buf(),
            (unsigned long long)depth);
    } else if (row->taken && !(row->taken & depthBit(depth))) {
        hv::logWarning("Forcing %s output from %llu to %llu bit.", plan.ext.buf(), (unsigned long long)depth,
            (unsigned long long)row->otherwise);
        depth = row->otherwise;
    }
    plan.depth = depth;
    plan.written = !row || (row->held & depthBit(depth)) ? depth : 8;
    return true;
}

// The render threads of the pass's scene (those of the processors without a pass).
uint32_t renderThreads(didod_sdk::Node const& pass)
{
    if (pass.isNullHandle()) return 0;
    return uint32_t(std::max<long>(1, pass.scene(false).numThreads(false)));
}

bool isEightBitFormat(hv::String const& rule) { return isOneOf(rule, {"PNG", "JPG", "BMP", "TGA"}); }

// How a picture kind holds the coverage beside the colour, as its format defines it: PNG and TGA
// with straight (unassociated) alpha, BMP too, as its common readers (browsers, image editors,
// the system's own) take it; JPEG and HDR have no alpha channel; EXR, TIFF (ExtraSamples 1), IFF,
// DPX and the others with associated alpha, the colour times the coverage.
enum class AlphaForm { None, Straight, Associated };

AlphaForm alphaForm(PicturePlan const& plan)
{
    if (isOneOf(plan.rule, {"JPG", "HDR"})) return AlphaForm::None;
    if (isOneOf(plan.rule, {"PNG", "TGA", "BMP"})) return AlphaForm::Straight;
    return AlphaForm::Associated;
}

// The channels of a picture: a beauty pass's alpha input says whether they carry the coverage ("embedded",
// in the kinds with room for it) or none ("disabled"); a picture of another pass is RGBA at 8 bits
// (alpha 255) and RGB above.
int pictureChannels(PicturePlan const& plan, didod_sdk::Node const& pass, bool embedded)
{
    if (pass.isTypeOf("beautyPass")) return embedded && alphaForm(plan) != AlphaForm::None ? 4 : 3;
    return plan.depth == 8 ? 4 : 3;
}

// A straight alpha channel is written as it is: the image library would otherwise take the colour
// for associated and divide it by the alpha.
void markStraightAlpha(OIIO::ImageSpec& spec, PicturePlan const& plan)
{
    if (spec.nchannels == 4 && alphaForm(plan) == AlphaForm::Straight)
        spec.attribute("oiio:UnassociatedAlpha", 1);
}

// The picture description with its metadata (the colour space is set once resolved).
OIIO::ImageSpec describePicture(PicturePlan const& plan, uint2 size, int channels)
{
    OIIO::TypeDesc const type = plan.depth == 8 ? OIIO::TypeDesc::UINT8
        : plan.depth == 16                      ? OIIO::TypeDesc::UINT16
                                                : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec spec(int(size.x), int(size.y), channels, type);
    spec.attribute("Software", "Didod");
    spec.attribute("DocumentName", plan.file.buf());
    std::time_t const now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[64] = {};
    std::strftime(stamp, sizeof stamp, "%FT%T%z", &local);
    spec.attribute("DateTime", stamp);
    if (plan.rule == hv::String("TGA"))
        spec.attribute("Compression", "rle");
    else if (plan.rule == hv::String("TIF"))
        spec.attribute("compression", "lzw");
    else if (plan.rule == hv::String("EXR"))
        spec.attribute("compression", "zip");
    return spec;
}

// "auto" or empty: the writer's default for the file kind. The words of the output name are never
// read as a colour space: a name such as "rgb_test" is just a name. An EXR file holds linear values
// from either writer: the image library reads every EXR file as linear, whatever it was told.
void resolveColorSpace(hv::String& colorSpace, PicturePlan const& plan, bool legacy)
{
    if (colorSpace.compareNoCase(hv::String("auto")) == 0) colorSpace = hv::String();
    if (colorSpace.isEmpty()) {
        bool const legacySrgb = legacy && plan.depth <= 16 && plan.rule != hv::String("EXR");
        colorSpace = hv::String(legacySrgb || isEightBitFormat(plan.rule) ? "sRGB" : "linear");
    }
}

// Writes the pixels (float or 8-bit RGBA, pixel stride `stride` bytes): the target is replaced only
// by a whole file.
bool writePictureFile(PicturePlan const& plan, OIIO::ImageSpec const& spec, OIIO::TypeDesc pixelType,
    void const* pixels, OIIO::stride_t stride, hv::String const& colorSpace)
{
    hv::String why;
    if (!writeImageWhole(plan.path, spec, pixelType, pixels, stride, why, plan.threads)) {
        hv::logError("Cannot write image %s: %s", plan.path.buf(), why.buf());
        return false;
    }
    hv::logInfo("%s", "");
    hv::logInfo("Saved %s: %s [%llu-bit %s, %s, %llu x %llu]", plan.ext.buf(), plan.path.buf(),
        (unsigned long long)plan.written, plan.ext.buf(), colorSpace.buf(), (unsigned long long)spec.width,
        (unsigned long long)spec.height);
    return true;
}

void transformFailed() { hv::logError("Failed to transform buffer for writing."); }

// A picture whose last making left rows unmade is not written over the earlier file.
bool refuseUnmadeRows(PicturePlan const& plan)
{
    char left[96];
    hv::os::describeMemoryLeft(left, sizeof left);
    hv::logError("Cannot write image %s: the picture lacks rows that found no memory when it was made (%s); "
                 "the file is left as it is.",
        plan.path.buf(), left);
    return false;
}

// The kind of the tone mapper on the sensor of the pass's scene camera; empty when there is none.
hv::String toneMapperKind(didod_sdk::Node const& pass)
{
    if (pass.isNullHandle()) return hv::String();
    didod_sdk::Node const camera = pass.scene(false).camera();
    if (camera.isNullHandle()) return hv::String();
    didod_sdk::Node const sensor = didod_sdk::acceptedNode(camera, "sensor");
    if (sensor.isNullHandle()) return hv::String();
    didod_sdk::Node const tone = didod_sdk::acceptedNode(sensor, "tonemapping");
    return tone.isNullHandle() ? hv::String() : tone.type();
}

// How the description names the values' encoding: linear ones carry no transfer curve.
hv::String encodingText(hv::String const& colorSpace)
{
    if (colorSpace.compareNoCase(hv::String("linear")) == 0) return hv::String("without a transfer curve");
    return hv::String::format("encoded in the colour space '%s'", colorSpace.buf());
}

// A beauty pass's picture says what its values are: the picture is exposed and tone-mapped, so its
// values are display-referred, not the scene's light, in the colour space the file holds. The kind
// of the tone mapper goes into "didod:toneMapping" and into the description, in a DPX file a short
// line (its field holds 31 characters); a format without such fields drops them.
void labelToneMapping(OIIO::ImageSpec& spec, PicturePlan const& plan, didod_sdk::Node const& pass,
    hv::String const& colorSpace, bool limitedToOne)
{
    if (!pass.isTypeOf("beautyPass")) return;
    hv::String const kind = toneMapperKind(pass);
    hv::String const name = kind.isEmpty() ? hv::String("none") : kind;
    spec.attribute("didod:toneMapping", name.buf());
    char const* const limit = limitedToOne ? ", limited to 1" : "";
    hv::String const encoding = encodingText(colorSpace);
    hv::String const text = plan.rule == hv::String("DPX") ? hv::String::format("Tone mapper: %s", name.buf())
        : kind.isEmpty()
        ? hv::String::format("Scene light times the camera's exposure, %s%s.", encoding.buf(), limit)
        : hv::String::format("Display-referred picture: exposed by the camera and tone-mapped by its "
                             "'%s' tone mapper, %s%s.",
            kind.buf(), encoding.buf(), limit);
    spec.attribute("ImageDescription", text.buf());
}

float unitAlpha(float alphaSum, uint32_t samples)
{
    if (samples == 0) return 1.0f;
    float const a = 1.0f - alphaSum / float(samples);
    return std::max(std::min(a, 1.0f), 0.0f);
}

// The picture's colour beside the coverage of each pixel (alphaOf(i), in [0, 1]), the colour converted
// from linear into the colour space: times the coverage where the kind holds associated alpha, as it
// is (the associated colour divided by the coverage) where it holds straight alpha. False, with the
// error logged, when it fails.
template <class AlphaOf>
bool coveredPicture(Picture const& src, AlphaOf alphaOf, PicturePlan const& plan,
    hv::String const& colorSpace, Vector2d<float4, true>& rgba)
{
    rgba.allocate(src.dims());
    if (rgba.empty()) {
        transformFailed();
        return false;
    }
    bool const associated = alphaForm(plan) == AlphaForm::Associated;
    for (uint64_t i = 0; i < rgba.elementCount(); ++i) {
        float const a = alphaOf(i);
        float const k = associated ? a : 1.0f;
        float3 const c = src.data[i];
        rgba.data[i] = {c.x * k, c.y * k, c.z * k, a};
    }
    if (!didod_sdk::linearToColorSpaceRgbaInPlace(rgba, colorSpace)) {
        transformFailed();
        return false;
    }
    for (uint64_t i = 0; i < rgba.elementCount(); ++i) rgba.data[i].w = alphaOf(i);
    return true;
}

} // namespace

bool writeOutputImage(qsi::Qsi& qsi, didod_sdk::Node const& pass, hv::String path, uint64_t bitDepth,
    hv::String& colorSpace, Picture const* picture)
{
    Picture const* src = picture ? picture : &qsi.picture;
    PicturePlan plan;
    if (!planPicture(path, src, bitDepth, plan)) return false;
    if (!picture && qsi.pictureWhole.missesRows()) return refuseUnmadeRows(plan);
    plan.threads = renderThreads(pass);
    bool const beauty = pass.isTypeOf("beautyPass");
    // A kind without an alpha channel holds the colour as without the coverage.
    bool const withAlpha = beauty && qsi.alphaSum.data && alphaForm(plan) != AlphaForm::None;
    bool const embedded = withAlpha && qsi.alphaMode.compareNoCase(hv::String("embedded")) == 0;
    uint2 const size = src->dims();
    OIIO::ImageSpec spec = describePicture(plan, size, pictureChannels(plan, pass, embedded));
    markStraightAlpha(spec, plan);
    resolveColorSpace(colorSpace, plan, false);
    spec.attribute("oiio:ColorSpace", colorSpace.buf());
    labelToneMapping(spec, plan, pass, colorSpace, plan.depth != 32);

    // Colour beside alpha for a beauty pass with alpha accumulators, which must have the picture's
    // size; else the picture alone.
    Vector2d<float4, true> rgba;
    Picture rgb;
    if (withAlpha) {
        if (!(qsi.alphaSum.dims() == size) || !(qsi.sampleCounts.dims() == size) || !qsi.sampleCounts.data) {
            transformFailed();
            return false;
        }
        auto const alphaOf
            = [&](uint64_t i) { return unitAlpha(qsi.alphaSum.data[i], qsi.sampleCounts.data[i]); };
        if (!coveredPicture(*src, alphaOf, plan, colorSpace, rgba)) return false;
    } else {
        rgb.allocate(size);
        if (rgb.empty() || !didod_sdk::linearToColorSpaceRgb(*src, rgb, colorSpace)) {
            transformFailed();
            return false;
        }
    }
    if (plan.depth == 8) {
        Vector2d<Rgba8, true> bytes(size);
        if (bytes.empty()) {
            transformFailed();
            return false;
        }
        if (withAlpha)
            qsi.fromImageRgbaToRgba8(bytes, rgba);
        else
            qsi.fromImageRgbToRgba8(bytes, rgb);
        return writePictureFile(plan, spec, OIIO::TypeDesc::UINT8, bytes.data, 4, colorSpace);
    }
    // Three channels (alpha mode "separate") take the colour of each RGBA pixel, as three channels of
    // 8-bit RGBA pixels take their colour.
    if (withAlpha)
        return writePictureFile(plan, spec, OIIO::TypeDesc::FLOAT, rgba.data, sizeof(float4), colorSpace);
    return writePictureFile(plan, spec, OIIO::TypeDesc::FLOAT, rgb.data, sizeof(float3), colorSpace);
}

bool writeOutputImageOld(QsiOld& qsi, didod_sdk::Node const& pass, hv::String path, uint64_t bitDepth,
    hv::String& colorSpace, Picture const* picture)
{
    Picture const* src = picture ? picture : &qsi.picture;
    PicturePlan plan;
    if (!planPicture(path, src, bitDepth, plan)) return false;
    if (!picture && qsi.pictureWhole.missesRows()) return refuseUnmadeRows(plan);
    plan.threads = renderThreads(pass);
    uint2 const size = src->dims();
    bool const embedded = passEmbedsAlpha(pass) && alphaForm(plan) != AlphaForm::None;
    OIIO::ImageSpec spec = describePicture(plan, size, pictureChannels(plan, pass, embedded));
    markStraightAlpha(spec, plan);
    resolveColorSpace(colorSpace, plan, true);
    spec.attribute("oiio:ColorSpace", colorSpace.buf());
    // Its pictures are limited to 1 only without lens effects: the description does not say.
    labelToneMapping(spec, plan, pass, colorSpace, false);
    if (embedded) {
        // The coverage of this run's samples; a picture of a render image read from its file, which
        // holds none, shows every pixel covered.
        Vector2d<float2, true> const& sums = qsi.alphaSums;
        bool const counted = sums.dims() == size && !sums.empty();
        auto const alphaOf = [&](uint64_t i) {
            if (!counted || sums.data[i].y <= 0.0f) return 1.0f;
            return std::max(std::min(1.0f - sums.data[i].x / sums.data[i].y, 1.0f), 0.0f);
        };
        Vector2d<float4, true> rgba;
        if (!coveredPicture(*src, alphaOf, plan, colorSpace, rgba)) return false;
        return writePictureFile(plan, spec, OIIO::TypeDesc::FLOAT, rgba.data, sizeof(float4), colorSpace);
    }
    if (plan.depth == 8) {
        qsi.toDisplay(colorSpace, src, false);
        if (!(qsi.display.dims() == size) || qsi.display.empty()) {
            transformFailed();
            return false;
        }
        return writePictureFile(plan, spec, OIIO::TypeDesc::UINT8, qsi.display.data, 4, colorSpace);
    }
    Picture rgb(size);
    if (rgb.empty() || !didod_sdk::linearToColorSpaceRgb(*src, rgb, colorSpace)) {
        transformFailed();
        return false;
    }
    return writePictureFile(plan, spec, OIIO::TypeDesc::FLOAT, rgb.data, sizeof(float3), colorSpace);
}

hv::String picturePathWithSuffix(const hv::String& picture, const hv::String& suffix)
{
    const hv::Path out(picture, false);
    return hv::Path::join(out.dir(), out.file(false) + suffix + out.ext(true));
}

hv::String denoisedPicturePath(const hv::didod_sdk::Node& pass, const hv::String& picture)
{
    const hv::Path out(picture, false);
    hv::String name;
    hv::didod_sdk::Node override;
    if (!pass.isNullHandle()) {
        namespace place = hv::didod_sdk::output_place;
        if (pass.hasInput(place::kDenoisedName, hv::didod_sdk::AttrType::String))
            name = pass.input(place::kDenoisedName).asString(true, nullptr);
        if (pass.hasInput(place::kDenoisedOverride, hv::didod_sdk::AttrType::Node))
            override = hv::didod_sdk::acceptedNode(pass.input(place::kDenoisedOverride));
    }
    if (!override.isNullHandle() && override.isTypeOf("outputPath")) {
        const hv::String path = override.asPath();
        if (!path.isEmpty()) return path;
    }
    // The name comes from the scene: it names one file inside the output directory.
    if (!name.isEmpty())
        return hv::Path::join(out.dir(), hv::didod_sdk::impl::safeFileName(name + out.ext(true)));
    return picturePathWithSuffix(picture, hv::String("_denoised"));
}

bool passSavesPictures(const hv::didod_sdk::Node& beautyPass)
{
    if (!beautyPass.hasInput("saveImage", hv::didod_sdk::AttrType::Null)) return true;
    return beautyPass.input("saveImage").asInt(false, nullptr) >= 0;
}

bool isWrittenPictureKind(hv::String const& ext)
{
    return !ext.isEmpty() && ext[0] == '.' && pictureKindRow(ext.substring(1, ext.len() - 1)) != nullptr;
}

hv::String writtenPictureKindsText()
{
    hv::String text("the kinds written are ");
    size_t const n = sizeof kPictureKinds / sizeof kPictureKinds[0];
    for (size_t i = 0; i < n; ++i)
        text += hv::String(i == 0 ? "" : i + 1 == n ? " and " : ", ") + kPictureKinds[i].ext;
    return text;
}

} // namespace hv::didod
