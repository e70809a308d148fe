#include "didod/core/lights/Environment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

Environment::~Environment() = default;

int32_t Environment::radiance(float out[8], const WavelengthSet*, uint8_t, double3, float2) const
{
    std::fill(out, out + 8, 0.0f);
    return -1;
}

bool ColorDome::readParams(const hv::didod_sdk::Node& n)
{
    node = n;
    color = {1, 1, 1};
    intensity = 1;
    if (n.isNullHandle()) return true;
    if (!optionalInput(n, "color").isNullHandle()) {
        hv::math::Rgbad c = optionalInput(n, "color").asRgba(true, nullptr);
        auto clean = [](double v) { return std::isfinite(v) ? float(std::max(v, 0.0)) : 0.0f; };
        color = {clean(c.r), clean(c.g), clean(c.b)};
    }
    intensity = domeIntensity(n);
    return true;
}

double domeIntensity(const hv::didod_sdk::Node& dome)
{
    constexpr double kBrightest = 1e11; // the maximum the domes' definitions declare
    const hv::didod_sdk::Input in = optionalInput(dome, "intensity");
    if (in.isNullHandle()) return 1.0;
    const double v = in.asReal(true, nullptr);
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, kBrightest);
}

int32_t ColorDome::radiance(float out[8], const WavelengthSet* set, uint8_t, double3, float2) const
{
    float3 c = color * float(intensity);
    illuminantValues(out, c, set);
    return -1;
}

void DirectionalLightRecord::init(Environment& env, const Instance* instance)
{
    DirectionalLightRecord& r = env.directionalLight;
    r = DirectionalLightRecord();
    if (!instance) return;
    const EmitterDirectional* e = dynamic_cast<const EmitterDirectional*>(instance->material);
    if (!e) return;
    float3 d = instance->normalZ;
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len > 0)) return;
    float s = float(e->scale);
    r.color[0] = e->color.rgb.x * s, r.color[1] = e->color.rgb.y * s, r.color[2] = e->color.rgb.z * s;
    r.direction[0] = d.x / len, r.direction[1] = d.y / len, r.direction[2] = d.z / len;
    r.cosAngle = float(e->cosHalf);
    r.angularSize = float(e->angularSize());
    r.valid = true;
}

bool intersectLightShapes(const LightShapeList& list, const Ray& ray, RayHit& hit)
{
    double3 d = ray.direction;
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len > 0)) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
        const LightShapeList::Shape& s = list.shapes[i];
        double c = (d.x * s.direction.x + d.y * s.direction.y + d.z * s.direction.z) / len;
        if (c > s.cosHalf) {
            hit.t = std::numeric_limits<double>::infinity();
            hit.element = 0;
            hit.instance = s.instancePosition;
            return true;
        }
    }
    return false;
}

bool intersectLightShapesF(const LightShapeList& list, float3 origin, float3 direction, RayHit& hit)
{
    Ray r;
    r.origin = {origin.x, origin.y, origin.z};
    r.direction = {direction.x, direction.y, direction.z};
    return intersectLightShapes(list, r, hit);
}

} // namespace hv::didod
