// The quick material's gem: a clear, dispersive dielectric whose index and colour come from a
// table of stones; diamond and sapphire take their index from a hidden complex-index node.
#include <array>

#include "didod_nodes/presets/QuickMaterial.h"

namespace hv::didod_nodes {

namespace {

struct Gem {
    const char* name;
    double ior;
    hv::math::Rgbad transmittance;
    bool complexIor; // the index comes from a complex-index node of the gem's name
    bool ignoreK;
};

constexpr std::array<Gem, 7> kGems {{
    {"amber", 1.546, {1.0, 0.2086, 0.0, 1}, false, false},
    {"amethyst", 1.544, {0.305, 0.1878, 0.4678, 1}, false, false},
    {"aquamarine", 1.577, {0.1329, 0.6105, 0.402, 1}, false, false},
    {"diamond", 2.42, {1.0, 1.0, 1.0, 1}, true, false},
    {"emerald", 1.576, {0.0802, 0.5776, 0.1878, 1}, false, false},
    {"ruby", 1.76, {0.7454, 0.0056, 0.1144, 1}, false, false},
    {"sapphire", 1.76, {0.0048, 0.0844, 0.491, 1}, true, true},
}};

const Gem* findGem(const hv::String& name)
{
    for (const Gem& g : kGems)
        if (name == g.name) return &g;
    return nullptr;
}

} // namespace

Node buildQuickGem(QuickScope& q)
{
    const Input gemIor = q.in("gemIor");
    const hv::String name = q.in("gemType").asString(false, nullptr).toLower();
    const Node root = q.root("", "dielectric");
    constant(root, "roughness", 0.0);
    constant(root, "depth", 0.2);
    constant(root, "dispersion", true);
    constant(root, "abbe", 40.0);
    constant(root, "autoBoolean", true);

    const Gem* gem = findGem(name);
    if (!gem) {
        mirrorQuick(root, "ior", gemIor);
        mirrorQuick(root, "transmittance", q.in("color"));
        return root;
    }
    const Input ior = hiddenInput(root, "ior", AttrType::Real);
    assign(ior, gem->ior);
    constant(root, "transmittance", gem->transmittance);
    Output index;
    if (gem->complexIor) {
        // The lobe reads the n and k tables of the node behind a connected index, whatever output
        // is connected; the real value stays the table's index.
        const Node table = hiddenNode(q.scene, q.b, "_ior", "complexIor");
        put(table, "type", gem->name);
        put(table, "ignoreK", gem->ignoreK);
        index = table.findOutput(hv::String("outAverage"));
    }
    connectTo(ior, index);
    return root;
}

} // namespace hv::didod_nodes
