#pragma once
// The blend material ("blendMaterial"): members from its "materials" array (each a
// "material" node and an "opacity" in percent), mixed "ordered" (alpha-over, top first: each
// member covers what the ones above leave) or "unordered" (weights as given, normalised when
// they sum above 1). What the weights leave uncovered absorbs. A member's discrete choice (a mirror, a
// pass-through) is weighed by its selection alone; a ray that meets the surface from inside a body sees
// only the members that transmit.
#include <vector>

#include "didod/core/materials/Material.h"
#include "hv_core/ds/HashMap.h"

namespace hv::didod {

class MaterialComposition final : public Material {
public:
    struct Member {
        const Material* material = nullptr;
        double weight = 0; // effective weight after mixing
        int offset = 0;    // of the member's per-hit block
    };

    explicit MaterialComposition(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    // Re-reads the blend and finds the render materials of the blended nodes through the map;
    // false when a member's node has no render material.
    bool readParams(
        const hv::didod_sdk::Node& node, const hv::ds::HashMap<hv::didod_sdk::Node, Material*>& map);
    bool readParams(const hv::didod_sdk::Node& node) override;
    // Sets the members directly: materials with their opacities in [0, 1].
    void setMembers(const std::vector<std::pair<const Material*, double>>& members, bool ordered);

    int hitDataSize() const override { return dataSize; }
    bool setupHit(void* data, MaterialHit& hit) const override;
    bool sample(LobeSample& out, const void* data, double3 given, double2 u) const override;
    void evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const override;
    bool albedo(float out[8], const void* data, double3 given) const override;
    void evalEmission(float out[8], const void* data, double3 dir) const override;

    std::vector<Member> members;
    bool ordered = true;
    int dataSize = 0;

private:
    void layout();
    // A member's weight at a hit: its own, or from inside a body its share among the transmitting ones.
    double weightAt(const Member& m, const void* data) const;
    double insideTotal = 0; // the weights of the members that transmit
};

} // namespace hv::didod
