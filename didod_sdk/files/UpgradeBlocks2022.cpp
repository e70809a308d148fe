// Upgrade blocks for versions 20221123 to 20241014: texture spaces and reciprocal scales,
// flakes and scratches, colour alphas, sky domes, pass denoising and dome projections.
#include <cmath>

#include "didod_sdk/files/UpgradeRules.h"

namespace hv::didod_sdk::upgrade {

namespace {

using hv::math::Mat4d;

bool textIs(const Input& in, const char* text, bool ignoreCase)
{
    if (in.isNullHandle()) return false;
    const hv::String v = in.asString(false, nullptr);
    return ignoreCase ? v.compareNoCase(hv::String(text)) == 0 : v == text;
}

// The rotation of a quaternion (x, y, z, w), rows as the axis rows of a transform.
void quatToRows(double x, double y, double z, double w, double r[3][3])
{
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y + z * w);
    r[0][2] = 2 * (x * z - y * w);
    r[1][0] = 2 * (x * y - z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z + x * w);
    r[2][0] = 2 * (x * z + y * w);
    r[2][1] = 2 * (y * z - x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// The quaternion of a rotation given by the same convention, normalised.
void rowsToQuat(const double r[3][3], double& x, double& y, double& z, double& w)
{
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        w = 0.25 / s;
        x = (r[1][2] - r[2][1]) * s;
        y = (r[2][0] - r[0][2]) * s;
        z = (r[0][1] - r[1][0]) * s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        w = (r[1][2] - r[2][1]) / s;
        x = 0.25 * s;
        y = (r[1][0] + r[0][1]) / s;
        z = (r[2][0] + r[0][2]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        w = (r[2][0] - r[0][2]) / s;
        x = (r[1][0] + r[0][1]) / s;
        y = 0.25 * s;
        z = (r[2][1] + r[1][2]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        w = (r[0][1] - r[1][0]) / s;
        x = (r[2][0] + r[0][2]) / s;
        y = (r[2][1] + r[1][2]) / s;
        z = 0.25 * s;
    }
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len > 0.0 && std::isfinite(len)) {
        x /= len;
        y /= len;
        z /= len;
        w /= len;
    } else {
        x = y = z = 0.0;
        w = 1.0;
    }
}

} // namespace

// The transform with each axis scale replaced by its reciprocal, rotation and translation
// kept; false when an axis scale is degenerate (the transform then stays as it is).
bool reciprocalScales(const Mat4d& m, Mat4d& out)
{
    double s[3];
    for (unsigned long i = 0; i < 3; ++i) {
        s[i] = m(3, 3) * std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
        if (m(i, 0) * m(i, 1) * m(i, 2) * m(i, 3) < 0.0) s[i] = -s[i];
        if (!(std::fabs(s[i]) >= 1e-12) || !std::isfinite(s[i])) return false;
    }
    double r[3][3];
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long j = 0; j < 3; ++j) r[i][j] = m(i, j) / s[i];
    double x, y, z, w;
    rowsToQuat(r, x, y, z, w);
    quatToRows(x, y, z, w, r);
    out = Mat4d {};
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long j = 0; j < 3; ++j) out(i, j) = r[i][j] / s[i];
    for (unsigned long j = 0; j < 3; ++j) out(3, j) = m(3, j);
    out(3, 3) = 1.0;
    for (double v : out.m)
        if (!std::isfinite(v)) return false;
    return true;
}

void block20221123(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"triplanar"}, skip)) {
        Input space = find(n, "space");
        if (textIs(space, "object", true)) space.setString("surface");
    }
}

void block20221203(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"voronoi", "noise", "triplanar"}, skip)) {
        if (Input space = find(n, "space"); ok(space)) {
            const hv::String old = space.asString(false, nullptr);
            if (old == "world")
                space.setString("uniform");
            else if (old == "static")
                space.setString("world");
        }
        if (n.hasInput("xform", AttrType::Mat4)) {
            Input xform = n.input("xform");
            Mat4d result;
            if (reciprocalScales(xform.asMat4(false, nullptr), result)) xform.setMat4(result);
        }
        if (n.isTypeOf("voronoi")) {
            if (Input scale = find(n, "scale"); ok(scale))
                setFinite(scale, 10.0 / scale.asReal(false, nullptr));
        }
        if (n.isTypeOf("noise")) {
            double f = 1.0;
            if (Input frequency = find(n, "frequency"); ok(frequency)) {
                f = frequency.asReal(false, nullptr);
                n.removeInput("frequency");
            }
            const double value = 0.5 / f;
            if (std::isfinite(value)) setFinite(target(n, "scale", AttrType::Real), value);
        }
    }
}

void block20221229(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"flakes"}, skip)) {
        Input scale = find(n, "scale");
        Input size = find(n, "size");
        const double c = ok(scale) ? scale.asReal(false, nullptr) : 0.25;
        const double z = ok(size) ? size.asReal(false, nullptr) : 0.2;
        setFinite(target(n, "size", AttrType::Real), c * z);
        setFinite(target(n, "density", AttrType::Real), z);
        if (ok(scale)) n.removeInput("scale");
        if (has(n, "sizeVariation")) moveInput(n, "variation", "sizeVariation");
        if (has(n, "normalStrength")) moveInput(n, "deviation", "normalStrength");
    }

    for (Node n : listed(scene, {"scratches"}, skip)) {
        Input frequency = find(n, "frequency");
        Input thickness = find(n, "thickness");
        const double f = ok(frequency) ? frequency.asReal(false, nullptr) : 0.5;
        const double t = ok(thickness) ? thickness.asReal(false, nullptr) : 0.5;
        const double k = 50.0 / f;
        // A zero or negative frequency has no scale: scale and width keep their values.
        if (std::isfinite(k) && k >= 0.0) {
            setFinite(target(n, "scale", AttrType::Real), std::sqrt(k));
            setFinite(target(n, "width", AttrType::Real), k * 0.5 * t);
        }
        if (ok(frequency)) n.removeInput("frequency");
        if (ok(thickness)) n.removeInput("thickness");
        target(n, "projection", AttrType::String).setString("surface");
    }

    for (Node n : listed(scene, {"renderFlags"}, skip)) {
        Input boolean = find(n, "boolean");
        if (textIs(boolean, "subtractKeepUVs", false)) boolean.setString("subtract");
    }
}

namespace {

// Sets the alpha of a stored colour to the mean of its components' sum times a third.
void greyAlpha(const Node& n, const char* name)
{
    Input in = find(n, name);
    if (in.isNullHandle()) return;
    hv::math::Rgbad c = in.asRgba(false, nullptr);
    c.a = (c.r + c.g + c.b) * 0.3333333333333333;
    in.setRgba(c);
}

} // namespace

void block20230411(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"fileTexture"}, skip)) {
        Input strict = find(n, "strictAlpha");
        Input border = find(n, "borderColor");
        if (ok(strict) && strict.asBool(false, nullptr) && !(ok(border) && border.connected()))
            target(n, "invert", AttrType::Bool).setBool(false);
        if (ok(border)) {
            hv::math::Rgbad c = border.asRgba(false, nullptr);
            c.a = 0.0;
            border.setRgba(c);
        }
    }
    for (Node n : listed(scene, {"checker"}, skip)) {
        greyAlpha(n, "color1");
        greyAlpha(n, "color2");
    }
    for (Node n : listed(scene, {"grid"}, skip)) {
        greyAlpha(n, "color");
        greyAlpha(n, "background");
    }
    for (Node n : listed(scene, {"skyDome"}, skip)) {
        Input lower = find(n, "lowerDome");
        if (textIs(lower, "ground", true)) lower.setString("extend");
    }
}

void block20240924(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : scene.allPasses()) {
        if (skipped(skip, n) || !n.hasInput("denoise", AttrType::Bool)) continue;
        if (n.input("denoise").asBool(false, nullptr)
            && !target(n, "denoiseImage", AttrType::String).setString("atEnd")) {
            warnKept(n, "denoise");
            continue;
        }
        n.removeInput("denoise");
    }
}

void block20241014(Scene& scene, UpgradeSkipSet& skip)
{
    for (Node n : listed(scene, {"imageDome"}, skip, false)) {
        Input projection = find(n, "projection");
        if (textIs(projection, "cameraFit", true))
            projection.setString("screenFit");
        else if (textIs(projection, "cameraStretch", true))
            projection.setString("screen");
    }
}

} // namespace hv::didod_sdk::upgrade
