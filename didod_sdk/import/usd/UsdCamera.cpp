// Cameras: a camera prim becomes a camera with its sensor and thin lens below two transforms
// that turn the USD camera frame (looking along -z, +y up) into the renderer's (+z, -y up).
// The exposure values come from custom attributes, resolution, film fit, pixel aspect and
// depth of field from the stage's render settings.
#include <algorithm>
#include <cmath>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

bool tiny(double v) { return std::fabs(v) < 1e-5; }

// The power of ten that brings a vertical aperture into [5, 500]; the aperture itself is 36
// and the scale 1 when it is about zero, negative or not finite.
double apertureScale(float& vertical)
{
    if (tiny(vertical) || !std::isfinite(vertical) || vertical < 0) {
        vertical = 36.0f;
        return 1.0;
    }
    double s = 1.0;
    float w = vertical;
    while (w > 500.0f) {
        w = float(w * 0.1f);
        s *= 0.1;
    }
    if (w < 5.0f) {
        bool again = true;
        while (again) {
            s *= 10.0;
            again = w < 0.5f;
            w = float(w * 10.0f);
        }
    }
    return s;
}

hv::String filmFitOf(const std::string& policy)
{
    if (policy == "cropAperture") return "overscan";
    if (policy == "adjustApertureWidth") return "horizontal";
    if (policy == "adjustApertureHeight") return "vertical";
    return "fill";
}

} // namespace

Node ImporterUsd::readCamera(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    if (!prim.IsValid()) return Node();
    if (usdDebugEnabled())
        hv::logCustomTs(
            "read camera %s (name: %s, usdpath: %s)", displayName.buf(), nodeName.buf(), usdName.buf());

    Node camera = readEmbeddedNode(prim, "camera");
    if (camera.isNullHandle()) {
        camera = findOrCreateNode(found, "camera", nodeName, displayName);
        if (camera["lens"].asNode(false, nullptr).isNullHandle())
            camera["lens"] = findOrCreateNode(nullptr, "thinLens", nodeName + "_lens", displayName + " lens");
        if (camera["sensor"].asNode(false, nullptr).isNullHandle())
            camera["sensor"]
                = findOrCreateNode(nullptr, "sensor", nodeName + "_sensor", displayName + " sensor");
        const Node lens = camera["lens"].asNode(false, nullptr);
        const Node sensor = camera["sensor"].asNode(false, nullptr);

        const hvusd::GfCamera gf = hvusd::UsdGeomCamera(prim).GetCamera(timeCode);
        float focal = gf.GetFocalLength();
        const float focus = gf.GetFocusDistance();
        const float fStopRead = gf.GetFStop();
        float hAperture = gf.GetHorizontalAperture();
        float vAperture = gf.GetVerticalAperture();
        const float hOffset = gf.GetHorizontalApertureOffset();
        const float vOffset = gf.GetVerticalApertureOffset();
        const bool parallel = gf.GetProjection() == hvusd::GfCamera::Orthographic;

        hvusd::GfVec2i custom(800, 600);
        bool customResolution = false;
        float shutter = 522.45f, iso = 100.0f, ev = 14.0f;
        hv::String exposureMode("both");
        for (const hvusd::UsdAttribute& attr : prim.GetAttributes()) {
            if (!attr.IsValid()) continue;
            const hv::String name = hv::String(attr.GetName().GetText()).trim();
            if (name.isEmpty()) continue;
            if (usdDebugEnabled()) hv::logCustomTs("found attr %s", name.buf());
            if (usdNameMatches(name, "resolution")) {
                if (attr.Get(&custom, timeCode))
                    customResolution = true;
                else
                    hv::logError("USD: %s", "Failed to get resolution, expected int2.");
            }
            if (usdNameMatches(name, "shutter") && !usdTryGet(attr, &shutter, timeCode))
                hv::logError("USD: %s", "Failed to get shutter, expected float.");
            if (usdNameMatches(name, "iso") && !usdTryGet(attr, &iso, timeCode))
                hv::logError("USD: %s", "Failed to get iso, expected float.");
            if (usdNameMatches(name, "ev") && !usdTryGet(attr, &ev, timeCode))
                hv::logError("USD: %s", "Failed to get ev, expected float.");
            if (usdNameMatches(name, "exposureMode")) {
                hvusd::TfToken token;
                if (!usdTryGet(attr, &token, timeCode)) {
                    hv::logError("USD: %s", "Failed to get exposureMode, expected token.");
                } else {
                    const hv::String text(token.GetText());
                    exposureMode = text.trim().toLower(true);
                    if (exposureMode != "aperture" && exposureMode != "shutter" && exposureMode != "both"
                        && exposureMode != "manual") {
                        hv::logError(
                            "USD: Found invalid exposureMode '%s', will use default of 'both'.", text.buf());
                        exposureMode = "both";
                    }
                }
            }
        }
        custom[0] = std::max(custom[0], 32);
        custom[1] = std::max(custom[1], 32);
        if (tiny(shutter)) shutter = 522.45f;
        if (tiny(iso)) iso = 100.0f;
        if (tiny(ev)) ev = 14.0f;

        if (tiny(focal)) focal = 42.0f;
        const float fStop = fStopRead < 1e-5f ? 22.0f : fStopRead;
        float dist = focus;
        if (tiny(focus)) {
            const hvusd::GfVec3d t = xformCache
                ? xformCache->GetLocalToWorldTransform(prim).ExtractTranslation()
                : hvusd::GfVec3d(0.0, 0.0, 0.0);
            dist = float(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]));
            if (tiny(dist)) dist = 10.0f;
        }

        if (tiny(hAperture) || !std::isfinite(hAperture)) hAperture = 36.0f;
        const double s = apertureScale(vAperture);
        const float W = float(s * hAperture);
        const float H = float(s * vAperture);
        double focalOut = s * focal;
        double focusOut = double(dist) * metersPerUnit;

        // The longer image side lies on the axis of the longer aperture; the shift component on
        // that axis is scaled by the same ratio.
        const double r = double(W) / double(H);
        const double k = std::max(r, 1.0 / r);
        const bool wide = W >= H;
        double resX = wide ? 800.0 * k : 800.0;
        double resY = wide ? 800.0 : 800.0 * k;
        const hv::math::Vec2d shift {
            {100.0 * (hOffset * s) / W * (wide ? k : 1.0), 100.0 * (vOffset * s) / H * (wide ? 1.0 : k)}};
        // Without a resolution of the stage's own the image keeps the aperture's shape, so that
        // no part of the aperture is cut away.
        if (customResolution && custom[0] > 32) resX = custom[0];
        if (customResolution && custom[1] > 32) resY = custom[1];

        double pixelAspect = 1.0;
        hv::String filmFit("fill");
        bool depthOfField = true;
        if (renderSettings.GetPrim().IsValid() && renderSettings.IsCompatible()) {
            hvusd::GfVec2i res(0, 0);
            const hvusd::UsdAttribute resAttr = renderSettings.GetResolutionAttr();
            if (!resAttr.IsValid() || !resAttr.Get(&res, timeCode)) res = hvusd::GfVec2i(0, 0);
            const hvusd::TfToken policy
                = usdGetOr(renderSettings.GetAspectRatioConformPolicyAttr(), timeCode, hvusd::TfToken());
            double aspect = 1.0;
            const hvusd::UsdAttribute aspectAttr = renderSettings.GetPixelAspectRatioAttr();
            float aspectF = 1.0f;
            if (!aspectAttr.IsValid() || !aspectAttr.Get(&aspect, timeCode))
                aspect = usdTryGet(aspectAttr, &aspectF, timeCode) ? double(aspectF) : 1.0;
            depthOfField = !usdGetOr(renderSettings.GetDisableDepthOfFieldAttr(), timeCode, false);
            if (res[0] >= 1 && res[1] >= 1) {
                resX = res[0];
                resY = res[1];
                filmFit = filmFitOf(policy.GetString());
                pixelAspect = aspect;
                if (policy.GetString() == "adjustPixelAspectRatio") {
                    // The image (a times the pixel aspect) takes the aperture's shape.
                    const double a = std::max(resX / resY, 0.001);
                    if (a != r) pixelAspect = r / a;
                }
            }
        }

        if (resX < 1e-12 && resX > -1e-12)
            resX = 640;
        else if (resX < 32)
            resX = 32;
        if (resY < 1e-12 && resY > -1e-12)
            resY = 640;
        else if (resY < 32)
            resY = 32;
        if (std::fabs(pixelAspect) < 1e-12) pixelAspect = 1.0;
        if (tiny(focalOut)) focalOut = 42.0;
        if (tiny(focusOut)) focusOut = 10.0;
        const bool pinhole = !depthOfField || fStopRead < 1e-5f;

        camera["pinhole"] = pinhole;
        camera["projection"] = parallel ? "parallel" : "perspective";
        camera["exposureMode"] = exposureMode;
        camera["ev"] = double(ev);
        camera["shutter"] = double(shutter);
        camera["resolution"] = hv::math::Vec2d {{resX, resY}};
        sensor["size"] = hv::math::Vec2d {{tiny(W) ? 36.0 : double(W), tiny(H) ? 36.0 : double(H)}};
        sensor["iso"] = double(iso);
        sensor["filmFit"] = filmFit;
        sensor["pixelAspect"] = pixelAspect;
        lens["shift"] = shift;
        Input step = lens["steps"][0ul];
        step["focalLen"] = focalOut;
        step["focusDist"] = focusOut;
        step["fStop"] = double(fStop);
    }

    Node local = findOrCreateNode(nullptr, "xform", nodeName + "_local", displayName + "_local");
    Node orient = findOrCreateNode(nullptr, "xform", nodeName + "_orient", displayName + "_orient");
    hv::math::Mat4d flip {};
    flip.m[0] = 1.0;
    flip.m[5] = -1.0;
    flip.m[10] = -1.0;
    flip.m[15] = 1.0;
    orient["steps"][0ul]["xform"] = flip;
    camera.parentTo(local);
    local.parentTo(orient);

    if (!importMode)
        for (const hv::String& n : renderCameraNames)
            if (n == usdName || namePrefix + n == usdName || namePrefix + "/" + n == usdName)
                targetScene.settings(true)["camera"] = camera;
    cameraNodes.push_back(camera);
    return orient;
}

} // namespace hv::didod_sdk
