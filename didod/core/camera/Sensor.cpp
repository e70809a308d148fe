#include "didod/core/camera/Sensor.h"

#include <algorithm>
#include <cmath>

#include "didod/core/camera/ExposureFormulas.h"
#include "didod/core/tonemap/SensorTonemappers.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/FilmFit.h"

namespace hv::didod {

namespace sdk = hv::didod_sdk;

namespace {

double real(const sdk::Node& node, const char* name) { return node[hv::String(name)].asReal(true, nullptr); }
double real(const sdk::Input& input, const char* name)
{
    return input[hv::String(name)].asReal(true, nullptr);
}
hv::math::Vec2d vec2(const sdk::Node& node, const char* name)
{
    return node[hv::String(name)].asVec2(true, nullptr);
}
bool flag(const sdk::Node& node, const char* name) { return node[hv::String(name)].asBool(true, nullptr); }
hv::String text(const sdk::Node& node, const char* name, bool evaluate)
{
    return node[hv::String(name)].asString(evaluate, nullptr);
}
sdk::Node linked(const sdk::Node& node, const char* name) { return sdk::acceptedNode(node, name); }

float atLeastTiny(float v) { return std::fabs(v) < 1e-5f ? 1e-5f : v; }

// A burn percentage as the share 0 to 1.
float burnShare(double percent) { return static_cast<float>(std::clamp(percent * 0.01, 0.0, 1.0)); }

} // namespace

Sensor::Sensor() : tonemappers(std::make_unique<SensorTonemappers>()) { }

Sensor::~Sensor() = default;

bool Sensor::readFromCamera(sdk::Node camera, bool interactive, bool applyZoom)
{
    const sdk::Node lens = linked(camera, "lens");
    const sdk::Node sensorNode = linked(camera, "sensor");
    const sdk::Node regionNode = linked(camera, "region");

    hv::math::Vec2d size = vec2(sensorNode, "size");
    const double zoom = real(camera, "zoom");
    if (applyZoom && std::fabs(zoom) >= 1e-12) {
        size[0] *= 1.0 / zoom;
        size[1] *= 1.0 / zoom;
    }
    const bool blowUp = !regionNode.isNullHandle() && flag(regionNode, "blowUp");
    const bool restricted = blowUp && flag(regionNode, "blowUpRestricted");

    const double isoSetting = real(sensorNode, "iso");
    const double sharp = std::clamp(real(sensorNode, "sharpness"), 0.0, 100.0);
    const double aspect = std::clamp(real(sensorNode, "pixelAspect"), 0.001, 10.0);
    const hv::String fitText = text(sensorNode, "filmFit", true);

    const hv::math::Vec2d shiftPercent = vec2(lens, "shift");
    float sx = static_cast<float>(shiftPercent[0] * 0.01);
    float sy = static_cast<float>(shiftPercent[1] * 0.01);

    const hv::String mode = text(camera, "exposureMode", true);
    const double ev = real(camera, "ev");
    const double shutter = real(camera, "shutter");
    const double fStop = real(lens[hv::String("steps")][0ul], "fStop");

    const hv::math::Vec2u res = sdk::Scene::resolution(camera, interactive, true);
    const sdk::Region area = sdk::Scene::region(camera, interactive, true, false);

    const double effectiveIso
        = mode == hv::String("both") ? isoFromExposure(shutter, std::max(fStop, 0.01), ev) : isoSetting;

    const uint32_t W = res[0] == 0 ? 1u : res[0];
    const uint32_t H = res[1] == 0 ? 1u : res[1];
    sensorSize = {
        atLeastTiny(static_cast<float>(size[0]) * 0.001f), atLeastTiny(static_cast<float>(size[1]) * 0.001f)};
    filmSize = sensorSize;
    iso = static_cast<float>(effectiveIso);
    sharpness = static_cast<float>(sharp);
    pixelAspect = static_cast<float>(aspect);
    filmFit = sdk::filmFitFromString(fitText);
    resolution = {W, H};
    blowUpFactor = 1.0f;
    regionFraction = 1.0f;
    region = {0, 0, W, H};
    pixelWindow = {0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};

    // The blow-up's scale and centre offsets (fractions of the frame); s = 0 without blow-up.
    float s = 0.0f, cx = 0.0f, cy = 0.0f;
    if (area.width != 0 && area.height != 0) {
        if (!blowUp) {
            const sdk::Region inside = sdk::constrainRegion(
                hv::math::Vec2u {{static_cast<uint32_t>(area.width), static_cast<uint32_t>(area.height)}},
                hv::math::Vec2i {{area.x, area.y}}, hv::math::Vec2u {{W, H}});
            if (inside.width > 0 && inside.height > 0) {
                const uint32_t x = static_cast<uint32_t>(std::max(inside.x, 0));
                const uint32_t y = static_cast<uint32_t>(std::max(inside.y, 0));
                const uint32_t w = static_cast<uint32_t>(inside.width),
                               h = static_cast<uint32_t>(inside.height);
                region = {x, y, w, h};
                pixelWindow = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                    static_cast<float>(y + h)};
                regionFraction = static_cast<float>((double(w) * double(h)) / (double(W) * double(H)));
            }
        } else {
            int64_t x = area.x, y = area.y, w = area.width, h = area.height;
            bool outside = false;
            if (x < 0) {
                if (w <= -x) outside = true;
                w += x;
                x = 0;
            }
            if (y < 0) {
                if (h <= -y) outside = true;
                h += y;
                y = 0;
            }
            if (x >= W || y >= H) outside = true;
            int64_t visibleW = W, visibleH = H;
            if (outside) {
                x = y = 0;
            } else {
                visibleW = std::min<int64_t>(w, W - x);
                visibleH = std::min<int64_t>(h, H - y);
            }
            cx = static_cast<float>((double(x) + double(visibleW) * 0.5) / W - 0.5);
            cy = static_cast<float>((double(y) + double(visibleH) * 0.5) / H - 0.5);
            s = static_cast<float>(std::max(double(visibleH) / H, double(visibleW) / W));
            sensorSize = sensorSize * s;
            if (restricted) {
                const double rw = double(W) / double(visibleW), rh = double(H) / double(visibleH);
                if (rw < rh) {
                    const uint32_t height = static_cast<uint32_t>(double(visibleH) * rw);
                    region.w = height;
                    region.y = (H - height) / 2;
                } else {
                    const uint32_t width = static_cast<uint32_t>(double(visibleW) * rh);
                    region.z = width;
                    region.x = (W - width) / 2;
                }
            }
        }
    }

    const hv::math::Vec2d film
        = sdk::fitFilmToResolution(filmFit, hv::math::Vec2d {{sensorSize.x, sensorSize.y}},
            hv::math::Vec2d {{double(W), double(H)}}, pixelAspect);
    filmSize = {static_cast<float>(film[0]), static_cast<float>(film[1])};
    if (s > 0.0f) {
        blowUpFactor = 1.0f / s;
        sx = (sx + cx) / s;
        sy = (sy - cy) / s;
    }
    shift = {filmSize.x * sx, filmSize.y * sy};
    halfResolution = {static_cast<float>(W) * 0.5f, static_cast<float>(H) * 0.5f};
    pixelsPerMetre = {static_cast<float>(W) / filmSize.x, static_cast<float>(H) / filmSize.y};

    readTonemapping(sensorNode);
    return true;
}

bool Sensor::toPixel(float2 p, float2& pixel) const
{
    pixel.x = halfResolution.x - (p.x + shift.x) * pixelsPerMetre.x;
    pixel.y = (p.y + shift.y) * pixelsPerMetre.y + halfResolution.y;
    return pixel.x >= pixelWindow.x && pixel.x < pixelWindow.z && pixel.y >= pixelWindow.y
        && pixel.y < pixelWindow.w;
}

void Sensor::readTonemapping(sdk::Node sensorNode)
{
    SensorTonemappers& t = *tonemappers;
    const sdk::Node node = linked(sensorNode, "tonemapping");
    const auto identity = [&] {
        t.reinhard.exposure = 1.0f;
        t.reinhard.burn = 1.0f;
        tonemapping = &t.reinhard;
    };
    if (node.isNullHandle()) {
        identity();
        return;
    }
    if (tonemapping && !node.dirty(true)) return;
    tonemapping = nullptr;

    if (node.isTypeOf("linear")) {
        t.reinhard.exposure = static_cast<float>(real(node, "exposureBias"));
        t.reinhard.burn = 1.0f;
        tonemapping = &t.reinhard;
    } else if (node.isTypeOf("falseColor")) {
        const double gamma = real(node, "gamma");
        t.falseColor.setup(static_cast<float>(real(node, "exposureBias")), static_cast<float>(gamma));
        tonemapping = &t.falseColor;
    } else if (node.isTypeOf("reinhard")) {
        t.reinhard.burn = burnShare(real(node, "burn"));
        t.reinhard.exposure = static_cast<float>(real(node, "exposureBias"));
        tonemapping = &t.reinhard;
    } else if (node.isTypeOf("aces")) {
        t.aces2.exposure = static_cast<float>(real(node, "exposureBias"));
        tonemapping = &t.aces2;
    } else if (node.isTypeOf("filmicHable")) {
        FilmicHable& f = t.filmicHable;
        const sdk::Input shoulder = node[hv::String("shoulder")];
        const sdk::Input linear = node[hv::String("linear")];
        const sdk::Input toe = node[hv::String("toe")];
        if (text(node, "type", false) == hv::String("uncharted2")) {
            // The fixed curve; its white point 11.2 gives whiteScale 1.3790643.
            f.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 11.2f);
        } else {
            const float exposure = static_cast<float>(real(node, "exposureBias"));
            const float white = static_cast<float>(real(node, "whitePoint"));
            const float fDen = static_cast<float>(real(toe, "denominator"));
            const float eNum = static_cast<float>(real(toe, "numerator"));
            const float d = static_cast<float>(real(toe, "strength"));
            const float c = static_cast<float>(real(linear, "angle"));
            const float b = static_cast<float>(real(linear, "strength"));
            const float a = static_cast<float>(real(shoulder, "strength"));
            f.setCurve(a, b, c, d, eNum, fDen, exposure, white);
        }
        tonemapping = &f;
    } else if (node.isTypeOf("visionTone")) {
        const double vibrance = real(node, "vibrance");
        const double contrast = real(node, "contrast");
        const double bias = real(node, "exposureBias");
        // A failed set-up keeps the previous state and falls back to the identity.
        if (t.visionTone.setup(
                static_cast<float>(5.0 * bias), static_cast<float>(contrast), static_cast<float>(vibrance)))
            tonemapping = &t.visionTone;
        else
            identity();
    } else if (node.isTypeOf("cameraResponse")) {
        const hv::String model = text(node, "model", true);
        const double burn = real(node, "burn");
        t.cameraResponse.setModel(model, static_cast<float>(real(node, "exposureBias")), burnShare(burn));
        tonemapping = &t.cameraResponse;
    } else {
        identity();
    }
}

} // namespace hv::didod
