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
constexpr double kCellSolidAngleUnit
    = (2 * hv::math::kPi / EnvironmentMap::kWidth) * (hv::math::kPi / EnvironmentMap::kHeight);

// (u, v) of a unit dome direction.
void toUv(double3 d, double& u, double& v)
{
    double phi = std::atan2(d.y, d.x);
    if (phi < 0) phi += 2 * hv::math::kPi;
    u = phi / (2 * hv::math::kPi);
    v = std::acos(std::clamp(d.z, -1.0, 1.0)) / hv::math::kPi;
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

int32_t EnvironmentMap::cellOf(double3 d)
{
    double u, v;
    toUv(d, u, v);
    int32_t x = std::min(int32_t(u * kWidth), int32_t(kWidth) - 1);
    int32_t y = std::min(int32_t(v * kHeight), int32_t(kHeight) - 1);
    return y * int32_t(kWidth) + x;
}

float EnvironmentMap::pdf(double3 d, int32_t* cellOut) const
{
    int32_t cell = cellOf(d);
    if (cellOut) *cellOut = cell;
    if (empty()) return 0;
    double lo = cell > 0 ? table.cdf[uint64_t(cell) - 1] : 0.0;
    double p = (table.cdf[uint64_t(cell)] - lo) / table.total;
    double sinT = std::sqrt(std::max(0.0, 1.0 - d.z * d.z));
    return sinT > 0 ? float(p / (kCellSolidAngleUnit * sinT)) : 0.0f;
}

bool EnvironmentMap::sample(double3& dir, float& pdfOut, int32_t& cell, float u0, float2 u1) const
{
    if (empty()) return false;
    uint32_t index = 0;
    if (!(table.sample(index, u0) > 0)) return false;
    uint32_t x = index % kWidth, y = index / kWidth;
    double phi = 2 * hv::math::kPi * (x + double(u1.x)) / kWidth;
    // Uniform in theta inside the cell, so the density is p / (cell's d-theta d-phi sin theta).
    double theta = hv::math::kPi * (y + double(u1.y)) / kHeight;
    dir = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    cell = int32_t(index);
    double lo = index > 0 ? table.cdf[index - 1] : 0.0;
    double p = (table.cdf[index] - lo) / table.total;
    double sinT = std::sin(theta);
    pdfOut = sinT > 0 ? float(p / (kCellSolidAngleUnit * sinT)) : 0.0f;
    return pdfOut > 0;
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

TextureImage* IblLoader::load(const hv::String& path)
{
    for (Entry& e : entries)
        if (e.path == path) return e.picture;
    Entry e;
    e.path = path;
    // Through the process's image cache: domes and textures of one file share its pixels.
    TextureImage* image = nullptr;
    OIIO::ImageSpec spec;
    int status = 0;
    if (loadImageViaOiio(&ImageCache::shared(), image, spec, status, path, false) && image->hasPixels()) {
        e.picture = image;
    } else {
        TextureImage::release(image);
        hv::logError("Cannot read the image dome picture \"%s\".", path.buf());
    }
    entries.push_back(e);
    return entries.back().picture;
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
        if (!identity)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) rotation[r][c] = m.m[3 * c + r];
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

float3 Ibl::radianceRgb(double3 dir) const
{
    if (!picture || !picture->hasPixels()) return {0, 0, 0};
    double u, v;
    toUv(toDome(dir), u, v);
    float4 c = picture->sampleBilinear({float(u * picture->width), float(v * picture->height)});
    float s = std::fabs(scale.x * scale.y) * intensity;
    return {std::max(c.x, 0.0f) * s, std::max(c.y, 0.0f) * s, std::max(c.z, 0.0f) * s};
}

int32_t Ibl::evalRadiance(float out[8], const WavelengthSet* set, uint8_t, double3 dir) const
{
    illuminantValues(out, radianceRgb(dir), set);
    return !importanceMap() ? -1 : EnvironmentMap::cellOf(toDome(dir));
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
    float4 c = picture->sampleBilinear({float(u * picture->width), float(v * picture->height)});
    float s = std::fabs(scale.x * scale.y) * intensity;
    return {std::max(c.x, 0.0f) * s, std::max(c.y, 0.0f) * s, std::max(c.z, 0.0f) * s};
}

float Ibl::pdf(double3 dir, int32_t) const
{
    if (!importanceMap()) return -1.0f;
    return map->pdf(toDome(dir));
}

bool Ibl::sample(double3& dir, float& p, float u0, float2 u1) const
{
    double3 d;
    int32_t cell;
    if (!importanceMap() || !map->sample(d, p, cell, u0, u1)) return false;
    dir = toWorld(d);
    return true;
}

} // namespace hv::didod
