#pragma once
// The four conversions between "linear" and "sRGB" or "Rec709" that never go through a colour
// configuration, as image-library processors and as single-value transfer functions. Stateless:
// one object serves any number of threads.
#include <OpenImageIO/color.h>

namespace hv::didod_sdk {

// Exact single-precision transfer functions; nothing is clamped, NaN stays NaN.
float srgbToLinear(float x);
float linearToSrgb(float x);
float rec709ToLinear(float x);
float linearToRec709(float x);

// Each converts channels 0 to 2 of every pixel (fewer when the pixel has fewer) and never touches
// the others. The sRGB pair converts three packed channels in one four-wide step with the fast
// power, which differs from the exact function in the last few bits.
class ColorProcessor_sRGB_to_linear final : public OIIO::ColorProcessor {
public:
    bool isNoOp() const override { return false; }
    bool hasChannelCrosstalk() const override { return false; }
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanstride,
        OIIO::stride_t xstride, OIIO::stride_t ystride) const override;
};

class ColorProcessor_linear_to_sRGB final : public OIIO::ColorProcessor {
public:
    bool isNoOp() const override { return false; }
    bool hasChannelCrosstalk() const override { return false; }
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanstride,
        OIIO::stride_t xstride, OIIO::stride_t ystride) const override;
};

class ColorProcessor_Rec709_to_linear final : public OIIO::ColorProcessor {
public:
    bool isNoOp() const override { return false; }
    bool hasChannelCrosstalk() const override { return false; }
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanstride,
        OIIO::stride_t xstride, OIIO::stride_t ystride) const override;
};

class ColorProcessor_linear_to_Rec709 final : public OIIO::ColorProcessor {
public:
    bool isNoOp() const override { return false; }
    bool hasChannelCrosstalk() const override { return false; }
    void apply(float* data, int width, int height, int channels, OIIO::stride_t chanstride,
        OIIO::stride_t xstride, OIIO::stride_t ystride) const override;
};

} // namespace hv::didod_sdk
