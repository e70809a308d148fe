#include "didod/core/materials/MaterialVolumetric.h"

#include <algorithm>
#include <cmath>

#include "didod/core/scattering/MaterialHit.h"

namespace hv::didod {

MaterialVolumetric::MaterialVolumetric(const hv::didod_sdk::Node& n)
{
    sides = {false, true, false};
    shadowPassThrough = true; // the boundary stops no light; the medium inside attenuates
    MaterialVolumetric::readParams(n);
}

bool MaterialVolumetric::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    albedoRgb = {1, 1, 1};
    density = 1;
    anisotropy = 0;
    if (n.isNullHandle()) return true;
    auto clean01 = [](double v) { return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f; };
    if (!optionalInput(n, "color").isNullHandle()) {
        hv::math::Rgbad c = optionalInput(n, "color").asRgba(true, nullptr);
        albedoRgb = {clean01(c.r), clean01(c.g), clean01(c.b)};
    }
    if (!optionalInput(n, "density").isNullHandle()) {
        double d = optionalInput(n, "density").asReal(true, nullptr);
        density = std::isfinite(d) ? std::max(d, 0.0) : 0.0;
    }
    if (!optionalInput(n, "anisotropy").isNullHandle()) {
        double g = optionalInput(n, "anisotropy").asReal(true, nullptr);
        anisotropy = std::isfinite(g) ? float(std::clamp(g, -0.999999, 0.999999)) : 0.0f;
    }
    return true;
}

bool MaterialVolumetric::setupHit(void* data, MaterialHit& hit) const
{
    HitData& d = *static_cast<HitData*>(data);
    reflectanceValues(d.albedo, albedoRgb, hit);
    return true;
}

bool MaterialVolumetric::sample(LobeSample& out, const void*, double3 given, double2) const
{
    passThroughSample(out, given);
    return true;
}

bool MaterialVolumetric::setupMedium(MediumRecord& out, const void* data) const
{
    const HitData& d = *static_cast<const HitData*>(data);
    for (int j = 0; j < 8; ++j) {
        out.sigmaT[j] = float(density);
        out.sigmaS[j] = float(density * d.albedo[j]);
    }
    out.anisotropy = anisotropy;
    out.priority = priority;
    out.material = this;
    return true;
}

} // namespace hv::didod
