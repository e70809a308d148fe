// Camera moves computed from the camera's local and world transforms and its lens, sensor
// and zoom settings.
#include "didod_sdk/util/CameraNav.h"

#include <algorithm>
#include <cmath>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/api/FilmFit.h"
#include "didod_sdk/api/InputLookup.h"
#include "didod_sdk/util/XformParts.h"
#include "hv_core/math/Constants.h"

namespace hv::didod_sdk {

namespace {

using hv::math::Mat4d;
using hv::math::Quatd;
using hv::math::Vec3d;

using hv::math::kPi;

Vec3d row(const Mat4d& m, unsigned long i) { return Vec3d {{m(i, 0), m(i, 1), m(i, 2)}}; }
void setRow(Mat4d& m, unsigned long i, const Vec3d& v)
{
    for (unsigned long j = 0; j < 3; ++j) m(i, j) = v[j];
}
double length(const Vec3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3d scaled(const Vec3d& v, double k) { return Vec3d {{v[0] * k, v[1] * k, v[2] * k}}; }
Vec3d add(const Vec3d& a, const Vec3d& b) { return Vec3d {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
Vec3d sub(const Vec3d& a, const Vec3d& b) { return Vec3d {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return Vec3d {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
bool isFinite(double v) { return std::isfinite(v); }
bool isFinite(const Vec3d& v) { return isFinite(v[0]) && isFinite(v[1]) && isFinite(v[2]); }
bool isFinite(const Mat4d& m)
{
    for (double v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// The unit vector of v; false for a vector without a usable length.
bool normalized(const Vec3d& v, Vec3d& out)
{
    const double len = length(v);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    out = scaled(v, 1.0 / len);
    return true;
}

Quatd multiply(const Quatd& a, const Quatd& b)
{
    return Quatd {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

double determinant3(const Mat4d& m)
{
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1))
        - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0))
        + m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

double limitedZoom(double z) { return std::clamp(std::isnan(z) ? 1.0 : z, 1e-5, 1e5); }
double limitedFocus(double f) { return f >= 1e-5 ? f : 1e-5; }

hv::math::Vec2d filmFor(const CameraSettings& c, hv::math::Vec2d sensor)
{
    return fitFilmToResolution(
        c.fit, sensor, hv::math::Vec2d {{double(c.resolution[0]), double(c.resolution[1])}}, c.pixelAspect);
}

bool pan(const Mat4d& L, const Mat4d& W, const Mat4d& P, const CameraSettings& c, const CameraMoveArgs& args,
    Mat4d& local)
{
    const double sx = length(row(P, 0)) * std::fabs(P(3, 3));
    const double sy = length(row(P, 1)) * std::fabs(P(3, 3));
    hv::math::Vec2d sensor = c.sensor;
    if (c.region.width > 0 && c.region.height > 0 && c.blowUp)
        sensor = hv::math::Vec2d {{sensor[0] * c.region.width / double(c.resolution[0]),
            sensor[1] * c.region.height / double(c.resolution[1])}};
    const hv::math::Vec2d film = filmFor(c, sensor);
    const double z = limitedZoom(c.zoom), f = limitedFocus(c.focusDist);
    if (c.focalLen == 0.0 || sx == 0.0 || sy == 0.0 || film[0] == 0.0 || film[1] == 0.0) return false;
    const double k = -1000.0 * f / (z * c.focalLen);
    const double sigma = determinant3(W) < 0.0 ? -1.0 : 1.0;
    const double panX = args.delta[0] * k * sigma * film[0] / sx;
    const double panY = args.delta[1] * k * film[1] / sy;
    Vec3d ax, ay;
    if (!normalized(row(L, 0), ax) || !normalized(row(L, 1), ay)) return false;
    local = L;
    setRow(local, 3, add(row(L, 3), add(scaled(ax, panX), scaled(ay, panY))));
    return true;
}

bool orbit(const Mat4d& W, const Mat4d& P, const CameraSettings& c, const CameraMoveArgs& args, Mat4d& local)
{
    Vec3d zAxis, up;
    if (!normalized(row(W, 2), zAxis) || !normalized(row(W, 1), up)) return false;
    const Vec3d T = row(W, 3);
    const Vec3d K = add(T, scaled(zAxis, limitedFocus(c.focusDist) / limitedZoom(c.zoom)));
    const double a = -args.delta[0] * kPi / 360.0, b = -args.delta[1] * kPi / 360.0;
    const Quatd yaw {0.0, 0.0, std::sin(a), std::cos(a)};
    const Vec3d D = rotateByQuat(yaw, sub(K, T));
    const Vec3d U = rotateByQuat(yaw, scaled(up, -1.0));
    // Up along the view has no pitch axis.
    const Vec3d across = cross(D, U);
    Vec3d axis;
    if (!(length(across) > 1e-12 * length(D)) || !normalized(across, axis)) return false;
    const Quatd pitch {axis[0] * std::sin(b), axis[1] * std::sin(b), axis[2] * std::sin(b), std::cos(b)};
    Quatd q = multiply(pitch, yaw);
    const double qlen = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = Quatd {q.x / qlen, q.y / qlen, q.z / qlen, q.w / qlen};
    Mat4d moved = W;
    for (unsigned long i = 0; i < 3; ++i) setRow(moved, i, rotateByQuat(q, row(W, i)));
    setRow(moved, 3, sub(K, rotateByQuat(pitch, D)));
    local = impl::multiply(moved, invertMatrix(P));
    return true;
}

bool zoom(const Mat4d& W, const Mat4d& P, const CameraSettings& c, const CameraMoveArgs& args, Mat4d& local,
    double& distance)
{
    Vec3d zAxis;
    if (!normalized(row(W, 2), zAxis)) return false;
    const double z = limitedZoom(c.zoom);
    const double d = limitedFocus(c.focusDist) / z;
    const Vec3d K = add(row(W, 3), scaled(zAxis, d));
    const double s = args.delta[0] + args.delta[1];
    const double g = 1.0 + std::fabs(s) / 190.0;
    distance = s >= 0.0 ? d / g : d * g;
    Mat4d moved = W;
    setRow(moved, 3, sub(K, scaled(zAxis, distance)));
    local = impl::multiply(moved, invertMatrix(P));
    distance *= z;
    return true;
}

bool extents(const Mat4d& W, const Mat4d& P, const CameraSettings& c, const CameraMoveArgs& args,
    Mat4d& local, double& distance)
{
    Vec3d zAxis;
    if (!isFinite(args.center) || !(args.radius >= 0.0) || !normalized(row(W, 2), zAxis)) return false;
    if (args.radius < double(1e24f)) {
        const hv::math::Vec2d film = filmFor(c, c.sensor);
        const double side = std::min(film[0], film[1]);
        if (!(side > 0.0)) return false;
        distance = 0.002 * args.radius * c.focalLen / side;
    } else {
        distance = limitedFocus(c.focusDist);
    }
    Mat4d moved = W;
    setRow(moved, 3, sub(args.center, scaled(zAxis, distance)));
    local = impl::multiply(moved, invertMatrix(P));
    return true;
}

// A camera path's transform input, its focus input and its settings.
struct CameraInputs {
    Node camera;
    Input xform;
    Input focus;
    CameraSettings settings;
};

Input firstStep(const Node& node)
{
    const Input steps = inputIfPresent(node, "steps");
    return steps.inputCount() > 0 ? steps.input(0ul) : Input();
}

CameraInputs readCamera(const Path& path)
{
    CameraInputs c;
    c.camera = path.leaf();
    c.xform = inputIfPresent(firstStep(path.parent(0)), "xform");
    if (c.camera.isNullHandle()) return c;
    CameraSettings& s = c.settings;
    s.zoom = inputIfPresent(c.camera, "zoom").asReal(true, nullptr);
    const Input lens = firstStep(inputIfPresent(c.camera, "lens").asNode(true, nullptr));
    c.focus = inputIfPresent(lens, "focusDist");
    s.focusDist = c.focus.asReal(true, nullptr);
    s.focalLen = inputIfPresent(lens, "focalLen").asReal(true, nullptr);
    const Node sensor = inputIfPresent(c.camera, "sensor").asNode(true, nullptr);
    s.fit = filmFitFromString(inputIfPresent(sensor, "filmFit").asString(true, nullptr));
    const hv::math::Vec2d size = inputIfPresent(sensor, "size").asVec2(true, nullptr);
    s.sensor = hv::math::Vec2d {{size[0] * 0.001, size[1] * 0.001}};
    s.pixelAspect = inputIfPresent(sensor, "pixelAspect").asReal(true, nullptr);
    const Node region = inputIfPresent(c.camera, "region").asNode(true, nullptr);
    s.blowUp = !region.isNullHandle() && inputIfPresent(region, "blowUp").asBool(true, nullptr);
    return c;
}

Mat4d applyMove(const Path& path, CameraInputs& c, const CameraMoveArgs& args)
{
    const Mat4d L = c.xform.asMat4(false, nullptr);
    if (c.xform.isNullHandle() || c.camera.isNullHandle()) return L;
    CameraMoveResult result;
    if (!computeCameraMove(L, path.transform(0.0, static_cast<unsigned long>(-1)), c.settings, args, result))
        return L;
    c.xform = result.local;
    setXformMeta(c.xform, result.local);
    if (result.writeFocus) c.focus = result.focusDist;
    return result.local;
}

} // namespace

bool computeCameraMove(const Mat4d& L, const Mat4d& W, const CameraSettings& camera,
    const CameraMoveArgs& args, CameraMoveResult& out)
{
    if (!isFinite(L) || !isFinite(W)) return false;
    const Mat4d P = impl::multiply(invertMatrix(L), W);
    CameraMoveResult r;
    bool ok = false;
    switch (args.kind) {
    case CameraMove::pan:
        ok = pan(L, W, P, camera, args, r.local);
        break;
    case CameraMove::orbit:
        ok = orbit(W, P, camera, args, r.local);
        break;
    case CameraMove::zoom:
        ok = zoom(W, P, camera, args, r.local, r.focusDist);
        r.writeFocus = args.updateFocus;
        break;
    case CameraMove::zoomExtents:
        ok = extents(W, P, camera, args, r.local, r.focusDist);
        r.writeFocus = true;
        break;
    }
    if (!ok || !isFinite(r.local) || (r.writeFocus && !isFinite(r.focusDist))) return false;
    out = r;
    return true;
}

hv::math::Mat4d panCamera(Path camera, hv::math::Vec2d delta, bool fullSize)
{
    CameraInputs c = readCamera(camera);
    if (!c.camera.isNullHandle()) {
        c.settings.resolution = Scene::resolution(c.camera, true, fullSize);
        c.settings.region = Scene::region(c.camera, true, fullSize, true);
    }
    CameraMoveArgs args;
    args.kind = CameraMove::pan;
    args.delta = delta;
    return applyMove(camera, c, args);
}

hv::math::Mat4d orbitCamera(Path camera, hv::math::Vec2d delta)
{
    CameraInputs c = readCamera(camera);
    CameraMoveArgs args;
    args.kind = CameraMove::orbit;
    args.delta = delta;
    return applyMove(camera, c, args);
}

hv::math::Mat4d zoomCamera(Path camera, hv::math::Vec2d delta, bool updateFocus)
{
    CameraInputs c = readCamera(camera);
    CameraMoveArgs args;
    args.kind = CameraMove::zoom;
    args.delta = delta;
    args.updateFocus = updateFocus;
    return applyMove(camera, c, args);
}

hv::math::Mat4d zoomExtents(Path camera, hv::math::Vec3d center, double radius)
{
    CameraInputs c = readCamera(camera);
    if (!c.camera.isNullHandle()) c.settings.resolution = Scene::resolution(c.camera, true, true);
    CameraMoveArgs args;
    args.kind = CameraMove::zoomExtents;
    args.center = center;
    args.radius = radius;
    return applyMove(camera, c, args);
}

void setXformMeta(Input input, const hv::math::Mat4d& m)
{
    const XformParts parts = decomposeXform(m);
    input.meta(hv::String("pos"), AttrType::Pos3) = hv::math::Pos3d {{m(3, 0), m(3, 1), m(3, 2)}};
    input.meta(hv::String("sca"), AttrType::Vec3) = parts.scale;
    input.meta(hv::String("rot"), AttrType::Vec3) = xformEuler(parts);
}

} // namespace hv::didod_sdk
