// The file texture's Eval: the coordinate mapped by the image orientation, tested against the
// image, sampled with the chosen filter (or the border colour taken), varied per instance,
// inverted, converted to linear and composited over the border colour by its alpha.
#include <algorithm>
#include <cmath>

#include "didod/core/texture/ImageLoad.h"
#include "didod_nodes/shared/HsvColour.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/FileTextureNodes.h"
#include "hv_core/fs/Path.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::FileTextureNodeInfo;
using hv::didod_nodes::FileTextureState;

namespace hv::didod_nodes {

void varyColour(double* rgb, double v, double x)
{
    const hv::math::Vec3d hsv = rgbToHsvDegrees(rgb[0], rgb[1], rgb[2]);
    const double M = hsv[2], S = hsv[1];
    double H = hsv[0] + (0.8 * x - 0.4) * 360 * v;
    if (H < 0)
        H += 360;
    else if (H >= 360)
        H -= 360;
    const double room = v >= 0 ? 1 - M : M;
    double V = M + (0.8 * x + 0.1) * v * room * (1 - S);
    if (V < 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    V = std::min(V, 1.0);
    const hv::math::Rgbad c = hsvDegreesToRgba(H, S, V);
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
}

} // namespace hv::didod_nodes

namespace {

using hv::didod_nodes::varyColour;

// The image coordinate (s, t) of (u, v) under an EXIF orientation code.
void orient(int32_t code, float u, float v, float& s, float& t)
{
    switch (code) {
    case 2:
        s = 1 - u, t = v;
        break;
    case 3:
        s = 1 - u, t = 1 - v;
        break;
    case 4:
        s = u, t = 1 - v;
        break;
    case 5:
        s = v, t = u;
        break;
    case 6:
        s = v, t = 1 - u;
        break;
    case 7:
        s = 1 - v, t = 1 - u;
        break;
    case 8:
        s = 1 - v, t = u;
        break;
    default:
        s = u, t = v;
        break;
    }
}

constexpr int kMaxFetchedChannels = 64;

// A texel of the image library's buffer as (r, g, b, a) by its channel count; alpha at its own
// index, however far into the pixel it lies.
hv::math::Rgbad fallbackTexel(const FileTextureNodeInfo& info, float x, float y)
{
    const OIIO::ImageBuf& buf = info.fallbackImage;
    const FileTextureState& s = info.state;
    const int n = buf.nchannels();
    float c[kMaxFetchedChannels] = {0, 0, 0, 1};
    {
        hv::didod::FpExceptionsHeld held;
        const int needed = std::min(n, std::max<int>(4, s.hasAlpha ? int(s.alphaChannel) + 1 : 4));
        if (s.filterMode != 0 && n <= kMaxFetchedChannels) {
            if (s.filterMode == 1)
                buf.interppixel(x, y, c, OIIO::ImageBuf::WrapPeriodic);
            else
                buf.interppixel_bicubic(x, y, c, OIIO::ImageBuf::WrapPeriodic);
        } else {
            buf.getpixel(
                int(x), int(y), 0, c, std::min(needed, kMaxFetchedChannels), OIIO::ImageBuf::WrapBlack);
        }
    }
    const bool alphaFetched = s.hasAlpha && s.alphaChannel >= 0 && s.alphaChannel < kMaxFetchedChannels;
    const double a = alphaFetched ? c[s.alphaChannel] : 1.0;
    if (n <= 1) return {c[0], c[0], c[0], a};
    if (n == 2) return {c[0], c[1], c[1], a};
    if (n == 3) return {c[0], c[1], c[2], a};
    return {c[0], c[1], c[2], alphaFetched ? a : c[3]};
}

hv::math::Rgbad sharedTexel(const hv::didod::TextureImage& image, int32_t filterMode, float x, float y)
{
    hv::didod::float4 t;
    if (filterMode == 1)
        t = image.sampleBilinear({x, y});
    else if (filterMode == 2)
        t = image.sampleBicubic({x, y});
    else
        t = image.pixel(uint32_t(x), uint32_t(y));
    return {t.x, t.y, t.z, t.w};
}

// The alpha of a texel: the channel at the alpha index among r, g, b, else a (which holds the
// alpha of an index of 3 or more).
double alphaOf(const hv::math::Rgbad& c, int64_t i)
{
    return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a;
}
double clamp01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

bool writeVec3(void* result, double x, double y, double z)
{
    if (!result) return false;
    double* out = static_cast<double*>(result);
    out[0] = x, out[1] = y, out[2] = z;
    return true;
}

bool writeString(void* result, const hv::String& text)
{
    if (!result) return false;
    *static_cast<hv::String*>(result) = text;
    return true;
}

// The border path: the (varied) border colour, inverted when asked, converted unless connected.
bool evalBorder(EvalCtx* ctx, void* result, const FileTextureNodeInfo& info, hv::math::Rgbad c, bool convert)
{
    if (info.state.invert) c = {1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (info.outVector.requested(*ctx)) return writeVec3(result, c.r, c.g, c.b);
    if (info.outVectorInv.requested(*ctx)) return writeVec3(result, 1 - c.r, 1 - c.g, 1 - c.b);
    const auto& outputs = info.texture3d.texture.outputs;
    if (outputs[2].requested(*ctx)) return result && hv::didod_nodes::writeReal(result, c.a);
    if (outputs[3].requested(*ctx)) return result && hv::didod_nodes::writeReal(result, 1 - c.a);
    if (convert && !info.state.borderConnected) applyColorProcessor(info.toLinear, &c.r);
    return evalTextureOutput(ctx, result, info.texture3d.texture, c);
}

} // namespace

DIDOD_NODE_EXPORT bool fileTextureEval(EvalCtx* ctx, void* result)
{
    const FileTextureNodeInfo* info = evalNodeInfo<FileTextureNodeInfo>(ctx);
    if (!info) return false;
    const FileTextureState& s = info->state;
    if (info->outColorSpace.requested(*ctx)) return writeString(result, s.colorSpaceUsed);
    if (info->outRes.requested(*ctx)) {
        if (!result) return false;
        const double size[2] = {double(info->spec.width), double(info->spec.height)};
        hv::didod_nodes::writeReals(result, size, 2);
        return true;
    }
    if (info->outAspect.requested(*ctx)) {
        const int w = info->spec.width, h = info->spec.height;
        return result
            && hv::didod_nodes::writeReal(result, w == 0 || h == 0 ? 1.0 : double(float(w) / float(h)));
    }

    hv::math::Rgbad border = info->borderColor.eval(ctx);
    const double variation = info->variation.eval(ctx);
    const hv::math::Vec2d uv = info->texture3d.texture.uvCoord.eval(ctx);
    double x = 0;
    if (s.varied) {
        hv::PcgRng rng(ctx->id);
        x = rng.uniformDouble();
        varyColour(&border.r, variation, x);
    }
    float fs, ft;
    orient(s.exifOrientation, float(uv.c[0]), float(uv.c[1]), fs, ft);
    const bool convert = info->toLinear && !(ctx->flags & hv::didod_nodes::kRawEvalBit)
        && (!(ctx->flags & hv::didod_nodes::kDataEvalBit) || !s.colorSpaceAuto);
    if (!s.loaded) return evalBorder(ctx, result, *info, border, convert);

    const hv::didod::TextureImage* image = info->image;
    const bool inside
        = image ? fs >= 0 && fs < 1 && ft >= 0 && ft < 1 : fs >= 0 && fs <= 1 && ft >= 0 && ft <= 1;
    if (!inside) return evalBorder(ctx, result, *info, border, convert);
    hv::math::Rgbad c;
    if (image) {
        c = sharedTexel(*image, s.filterMode, fs * float(image->width), ft * float(image->height));
    } else {
        c = fallbackTexel(*info, fs * float(info->spec.width), ft * float(info->spec.height));
    }

    const auto& outputs = info->texture3d.texture.outputs;
    const bool alphaRequest = outputs[2].requested(*ctx) || outputs[3].requested(*ctx);
    if (s.varied && !alphaRequest) varyColour(&c.r, variation, x);
    if (outputs[1].requested(*ctx) || s.invert) {
        c.r = 1 - c.r, c.g = 1 - c.g, c.b = 1 - c.b;
        if (s.hasAlpha || !s.strictAlpha) c.a = 1 - c.a;
    }
    if (info->outVector.requested(*ctx)) return writeVec3(result, c.r, c.g, c.b);
    if (info->outVectorInv.requested(*ctx)) return writeVec3(result, 1 - c.r, 1 - c.g, 1 - c.b);
    if (convert) applyColorProcessor(info->toLinear, &c.r);

    if (outputs[0].requested(*ctx) || outputs[1].requested(*ctx)) {
        if (s.hasAlpha) {
            const double alpha = alphaOf(c, s.alphaChannel);
            if (std::fabs(1 - alpha) >= 1e-12) {
                hv::math::Rgbad b = border;
                if (convert && !s.borderConnected) applyColorProcessor(info->toLinear, &b.r);
                c.r = alpha * c.r + (1 - alpha) * b.r;
                c.g = alpha * c.g + (1 - alpha) * b.g;
                c.b = alpha * c.b + (1 - alpha) * b.b;
            }
        }
        if (!result) return false;
        const double v[4] = {clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)};
        hv::didod_nodes::writeReals(result, v, 4);
        return true;
    }
    if (alphaRequest) {
        const double average = (c.r + c.g + c.b) * 0.3333333333333333;
        double alpha;
        if (s.hasAlpha) {
            alpha = alphaOf(c, s.alphaChannel);
            if (!s.strictAlpha && average < alpha) alpha = average;
        } else {
            alpha = s.strictAlpha ? c.a : average;
        }
        if (!result) return false;
        return hv::didod_nodes::writeReal(result,
            outputs[2].requested(*ctx) ? clamp01(alpha)
                : alpha < 0            ? 1.0
                                       : std::max(1 - alpha, 0.0));
    }
    if (evalTextureOutput(ctx, result, info->texture3d.texture, c)) return true;

    const bool dir = info->outDir.requested(*ctx), file = info->outFile.requested(*ctx);
    const bool ext = info->outExt.requested(*ctx), path = info->outPath.requested(*ctx);
    if (!(dir || file || ext || path)) return false;
    const hv::String d = info->dir.eval(ctx), f = info->file.eval(ctx), e = info->ext.eval(ctx);
    return writeString(result, dir ? d : file ? f : ext ? e : hv::String(hv::Path::join(d, f + e)));
}
