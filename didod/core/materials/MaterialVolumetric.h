#pragma once
// The volumetric material ("volumetricMaterial"): an index-matched boundary around a
// participating medium of "density" (extinction per scene unit), single-scattering albedo
// "color" and Henyey-Greenstein "anisotropy". Rays cross the boundary undeflected.
#include "didod/core/materials/Material.h"

namespace hv::didod {

class MaterialVolumetric final : public Material {
public:
    struct HitData {
        float albedo[8];
    };

    explicit MaterialVolumetric(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    // Always true.
    bool readParams(const hv::didod_sdk::Node& node) override;

    int hitDataSize() const override { return int(sizeof(HitData)); }
    bool setupHit(void* data, MaterialHit& hit) const override;
    bool sample(LobeSample& out, const void* data, double3 given, double2 u) const override;
    bool setupMedium(MediumRecord& out, const void* data) const override;
    bool isParticipatingMedium() const override { return true; }

    float3 albedoRgb {1, 1, 1};
    double density = 1;
    float anisotropy = 0;
};

} // namespace hv::didod
