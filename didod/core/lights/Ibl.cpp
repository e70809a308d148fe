#include "didod/core/lights/Ibl.h"

#include <algorithm>
#include <cmath>

#include "didod/core/raytrace/Ray.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod/core/texture/TextureImage.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {
// (u, v) of a unit dome direction.
double2 toUv(double3 d)
{
    double phi = std::atan2(d.y, d.x);
    if (phi < 0) phi += 2 * hv::math::kPi;
    return {phi / (2 * hv::math::kPi), std::acos(std::clamp(d.z, -1.0, 1.0)) / hv::math::kPi};
}

double wrap(double x) { return x - std::floor(x); }

// The picture's repeats across one axis of the dome that sampling draws from: whole ones and the
// fractional last.
double repeatsOf(float scale) { return std::ceil(std::fabs(double(scale))); }

// The dome coordinate of picture coordinate s in repeat k (0 first) at the scale; a negative scale
// runs the repeats backwards from the dome's start.
double unrepeat(double s, double k, float scale)
{
    const double a = scale;
    return (a > 0 ? s + k : s - (k + 1)) / a;
}

// Splits a uniform number into a choice among n and the number stretched back to [0, 1).
double choose(double n, float u, float& rest)
{
    const double x = double(u) * n;
    const double k = std::min(std::floor(x), n - 1);
    rest = std::clamp(float(x - k), 0.0f, 1.0f);
    return k;
}

// Makes the columns of a dome-to-world matrix orthonormal (Gram-Schmidt, a mirror stays one), so the
// dome turns directions without stretching them; a matrix without three independent columns becomes
// the identity.
void orthonormalise(double m[3][3])
{
    double3 c[3];
    for (int k = 0; k < 3; ++k) c[k] = {m[0][k], m[1][k], m[2][k]};
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
        for (int j = 0; j < k; ++j) {
            const double d = dot(c[k], c[j]);
            c[k] = {c[k].x - d * c[j].x, c[k].y - d * c[j].y, c[k].z - d * c[j].z};
        }
        const double l = std::sqrt(dot(c[k], c[k]));
        ok = l > 1e-12 && std::isfinite(l);
        if (ok) c[k] = {c[k].x / l, c[k].y / l, c[k].z / l};
    }
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m[r][k] = ok ? (r == 0 ? c[k].x : r == 1 ? c[k].y : c[k].z) : double(r == k);
}
} // namespace

bool EnvironmentMap::finish(Vector<double, true>& w)
{
    double sum = 0;
    for (uint64_t i = 0; i < w.size; ++i) {
        if (!(w[i] > 0) || !std::isfinite(w[i])) w[i] = 0;
        sum += w[i];
    }
    if (!(sum > 0) || !std::isfinite(sum)) {
        table = CdfTable();
        return false;
    }
    // A floor of 1e-3 of the mean radiance keeps every direction reachable, so the filtered
    // radiance between cell centres is never left without density.
    double floor = 1e-3 * sum / (w.size * 2 / hv::math::kPi);
    for (uint32_t y = 0; y < kHeight; ++y) {
        double s = std::sin(hv::math::kPi * (y + 0.5) / kHeight);
        for (uint32_t x = 0; x < kWidth; ++x) w[uint64_t(y) * kWidth + x] += floor * s;
    }
    table.build(w);
    return !empty();
}

int32_t EnvironmentMap::cellOf(double2 st)
{
    int32_t x = std::clamp(int32_t(st.x * kWidth), 0, int32_t(kWidth) - 1);
    int32_t y = std::clamp(int32_t(st.y * kHeight), 0, int32_t(kHeight) - 1);
    return y * int32_t(kWidth) + x;
}

int32_t EnvironmentMap::cellOf(double3 d) { return cellOf(toUv(d)); }

double EnvironmentMap::density(double2 st) const
{
    if (empty()) return 0;
    const uint64_t cell = uint64_t(cellOf(st));
    double lo = cell > 0 ? table.cdf[cell - 1] : 0.0;
    return (table.cdf[cell] - lo) / table.total * CdfTable::kCells;
}

bool EnvironmentMap::sample(double2& st, double& densityOut, int32_t& cell, float u0, float2 u1) const
{
    if (empty()) return false;
    uint32_t index = 0;
    if (!(table.sample(index, u0) > 0)) return false;
    uint32_t x = index % kWidth, y = index / kWidth;
    // Uniform inside the cell.
    st = {(x + double(u1.x)) / kWidth, (y + double(u1.y)) / kHeight};
    cell = int32_t(index);
    double lo = index > 0 ? table.cdf[index - 1] : 0.0;
    densityOut = (table.cdf[index] - lo) / table.total * CdfTable::kCells;
    return densityOut > 0;
}

IblLoader::~IblLoader()
{
    for (Entry& e : entries) TextureImage::release(e.picture);
}

namespace {
std::shared_ptr<const EnvironmentMap> buildMap(const TextureImage& img)
{
    auto map = std::make_shared<EnvironmentMap>();
    map->build([&](double u, double v) {
        float4 c = img.sampleBilinear({float(u * img.width), float(v * img.height)});
        return std::max(rgbLuminance({c.x, c.y, c.z}), 0.0);
    });
    return map;
}
} // namespace

std::shared_ptr<const EnvironmentMap> IblLoader::mapOf(const TextureImage* picture)
{
    for (Entry& e : entries)
        if (e.picture && e.picture == picture) {
            if (!e.map) e.map = buildMap(*picture);
            return e.map;
        }
    return nullptr;
}

void IblLoader::beginRound()
{
    for (Entry& e : entries) e.looked = false;
}

void IblLoader::endRound()
{
    for (Entry& e : entries)
        if (!e.looked) TextureImage::release(e.picture);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.looked; }),
        entries.end());
}

TextureImage* IblLoader::load(const hv::String& path)
{
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; });
    if (found == entries.end()) {
        Entry fresh;
        fresh.path = path;
        entries.push_back(fresh);
        found = entries.end() - 1;
    }
    Entry& e = *found;
    if (e.looked) return e.picture;
    e.looked = true;
    // Through the process's image cache: the domes of one file share its pixels, settled for a light.
    // The holder keeps its picture while the file is unchanged; a new one replaces it, and its map.
    const TextureImage* before = e.picture;
    OIIO::ImageSpec spec;
    int status = 0;
    if (!loadImageViaOiio(&ImageCache::shared(), e.picture, spec, status, path, false, true)
        || !e.picture->hasPixels()) {
        TextureImage::release(e.picture);
        hv::logError("Cannot read the image dome picture \"%s\".", path.buf());
    }
    if (e.picture != before) e.map.reset();
    return e.picture;
}

Ibl::Ibl()
{
    emitter.dome = this;
    emitter.unowned = true;
}

Ibl::~Ibl() { TextureImage::release(picture); }

bool Ibl::readParams(
    IblLoader& loader, const hv::didod_sdk::Node& env, const hv::didod_sdk::Node& over, unsigned s)
{
    node = env;
    override = over;
    slot = s;
    scale = {1, 1};
    intensity = 1;
    projection = Projection::Spherical;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[r][c] = r == c;
    TextureImage* image = nullptr;
    if (env.isTypeOf("imageDome")) {
        hv::math::Mat3d m = optionalInput(env, "xform").isNullHandle()
            ? hv::math::Mat3d {}
            : optionalInput(env, "xform").asMat3(true, nullptr);
        bool identity = true;
        for (int i = 0; i < 9; ++i) identity = identity && m.m[i] == 0;
        if (!identity) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) rotation[r][c] = m.m[3 * c + r];
            orthonormalise(rotation);
        }
        if (!optionalInput(env, "scale").isNullHandle()) {
            hv::math::Vec2d sc = optionalInput(env, "scale").asVec2(true, nullptr);
            scale = {float(sc[0]), float(sc[1])};
        }
        intensity = float(domeIntensity(env));
        hv::didod_sdk::Input proj = optionalInput(env, "projection");
        hv::String mode = proj.isNullHandle() ? hv::String() : proj.asString(true, nullptr);
        projection = mode == "screen" ? Projection::Screen
            : mode == "screenFit"     ? Projection::ScreenFit
                                      : Projection::Spherical;
        hv::String path = env.isPath() ? env.asPath() : hv::String();
        if (!path.isEmpty()) image = loader.load(path);
    }
    TextureImage::release(picture);
    TextureImage::assign(picture, image);
    rebuild();
    if (picture && picture->hasPixels()) map = loader.mapOf(picture);
    return true;
}

void Ibl::setPicture(TextureImage* image)
{
    TextureImage::release(picture);
    TextureImage::assign(picture, image);
    rebuild();
    if (picture && picture->hasPixels()) map = buildMap(*picture);
}

void SphericalMap::hitNormals(
    float3& geometric, float3& shading, const Ray& ray, const RayHit&, const double[4][4]) const
{
    double3 d = ray.direction;
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float3 n = len > 0 ? float3 {float(-d.x / len), float(-d.y / len), float(-d.z / len)} : float3 {0, 0, 1};
    geometric = shading = n;
}

bool SphericalMap::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    out = {0, 0, 1};
    return true;
}

bool SphericalMap::surfacePoint(
    float3& local, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    local = {0, 0, 0};
    return true;
}

void SphericalMap::emissionLookup(void* out, int, double3 direction) const
{
    float3 c = dome->radianceRgb(direction);
    float* o = static_cast<float*>(out);
    o[0] = c.x, o[1] = c.y, o[2] = c.z;
}

void Ibl::rebuild()
{
    map.reset();
    sphericalMap = nullptr;
    if (!picture || !picture->hasPixels()) return;
    sphericalMap = &mapShape;
}

double3 Ibl::toDome(double3 w) const
{
    // The rotation's transpose takes world directions into the dome.
    return {rotation[0][0] * w.x + rotation[1][0] * w.y + rotation[2][0] * w.z,
        rotation[0][1] * w.x + rotation[1][1] * w.y + rotation[2][1] * w.z,
        rotation[0][2] * w.x + rotation[1][2] * w.y + rotation[2][2] * w.z};
}

double3 Ibl::toWorld(double3 d) const
{
    return {rotation[0][0] * d.x + rotation[0][1] * d.y + rotation[0][2] * d.z,
        rotation[1][0] * d.x + rotation[1][1] * d.y + rotation[1][2] * d.z,
        rotation[2][0] * d.x + rotation[2][1] * d.y + rotation[2][2] * d.z};
}

double2 Ibl::pictureUv(double2 uv) const
{
    return {wrap(uv.x * double(scale.x)), wrap(uv.y * double(scale.y))};
}

float3 Ibl::pictureRgb(double2 st) const
{
    if (!picture || !picture->hasPixels()) return {0, 0, 0};
    float4 c = picture->sampleBilinear({float(st.x * picture->width), float(st.y * picture->height)});
    return {
        std::max(c.x, 0.0f) * intensity, std::max(c.y, 0.0f) * intensity, std::max(c.z, 0.0f) * intensity};
}

float3 Ibl::radianceRgb(double3 dir) const { return pictureRgb(pictureUv(toUv(toDome(dir)))); }

int32_t Ibl::evalRadiance(float out[8], const WavelengthSet* set, uint8_t, double3 dir) const
{
    const double2 st = pictureUv(toUv(toDome(dir)));
    illuminantValues(out, pictureRgb(st), set);
    return !importanceMap() ? -1 : EnvironmentMap::cellOf(st);
}

int32_t Ibl::radiance(float out[8], const WavelengthSet* set, uint8_t kind, double3 dir, float2 filmPos) const
{
    if (projection != Projection::Spherical && filmPos.x >= 0 && filmPos.x <= 1 && filmPos.y >= 0
        && filmPos.y <= 1) {
        illuminantValues(out, screenRgb(filmPos), set);
        return -1;
    }
    return evalRadiance(out, set, kind, dir);
}

float3 Ibl::screenRgb(float2 filmPos) const
{
    if (!picture || !picture->hasPixels()) return {0, 0, 0};
    double u = filmPos.x, v = filmPos.y;
    if (projection == Projection::ScreenFit && filmAspect > 0) {
        // a > 1: the picture is wider than the film; its height fills the film and its sides are cut.
        double a = double(picture->width) / picture->height / filmAspect;
        if (a > 1)
            u = 0.5 + (u - 0.5) / a;
        else
            v = 0.5 + (v - 0.5) * a;
    }
    return pictureRgb({u, v});
}

bool Ibl::samplesAtScale() const
{
    auto fits = [](float a) { return std::isfinite(a) && a != 0 && std::fabs(double(a)) <= kMaxRepeats; };
    return fits(scale.x) && fits(scale.y);
}

double Ibl::repeatShare() const
{
    return std::fabs(double(scale.x) * scale.y) / (repeatsOf(scale.x) * repeatsOf(scale.y));
}

// Densities over the dome's (u, v) square become solid-angle densities through its
// d-omega = 2 pi^2 sin(theta) du dv.
float Ibl::pdf(double3 dir, int32_t) const
{
    if (!importanceMap()) return -1.0f;
    const double3 d = toDome(dir);
    const double sinT = std::sqrt(std::max(0.0, 1.0 - d.z * d.z));
    if (!(sinT > 0)) return 0.0f;
    const double p = map->density(pictureUv(toUv(d))) * repeatShare();
    return float(p / (2 * hv::math::kPi * hv::math::kPi * sinT));
}

bool Ibl::samplesAs(const Environment& other) const
{
    if (this == &other) return true;
    const Ibl* o = dynamic_cast<const Ibl*>(&other);
    if (!o || !importanceMap() || importanceMap() != o->importanceMap()) return false;
    if (!(scale.x == o->scale.x && scale.y == o->scale.y)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(rotation[r][c] == o->rotation[r][c])) return false;
    return true;
}

bool Ibl::sample(double3& dir, float& p, float u0, float2 u1) const
{
    if (!importanceMap()) return false;
    float2 rest;
    const double kx = choose(repeatsOf(scale.x), u1.x, rest.x);
    const double ky = choose(repeatsOf(scale.y), u1.y, rest.y);
    double2 st;
    double density;
    int32_t cell;
    if (!map->sample(st, density, cell, u0, rest)) return false;
    const double u = unrepeat(st.x, kx, scale.x), v = unrepeat(st.y, ky, scale.y);
    // The cut-off part of a fractional last repeat lies beyond the dome.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return false;
    const double phi = 2 * hv::math::kPi * u, theta = hv::math::kPi * v, sinT = std::sin(theta);
    if (!(sinT > 0)) return false;
    dir = toWorld({sinT * std::cos(phi), sinT * std::sin(phi), std::cos(theta)});
    p = float(density * repeatShare() / (2 * hv::math::kPi * hv::math::kPi * sinT));
    return p > 0;
}

} // namespace hv::didod
