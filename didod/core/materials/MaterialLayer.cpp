#include "didod/core/materials/MaterialLayer.h"

#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {
// Kinds whose node is a base lobe a stack can sit on.
bool isBaseKind(const hv::didod_sdk::Node& n)
{
    return n.isTypeOf("conductor") || n.isTypeOf("dielectric") || n.isTypeOf("orenNayar")
        || n.isTypeOf("subsurface") || n.isTypeOf("sheet") || n.isTypeOf("complexSheet");
}
} // namespace

bool readLayerChain(
    const hv::didod_sdk::Node& node, std::vector<hv::didod_sdk::Node>& layers, bool requireLayers)
{
    layers.clear();
    if (node.isNullHandle()) {
        hv::logError("Cannot retrieve layer from null material.");
        return false;
    }
    if (node.isTypeOf("emitter")) {
        hv::logError("Cannot create MaterialLayerOld from an emitter.");
        return false;
    }
    if (node.isTypeOf("lambert")) {
        hv::logError("Cannot create MaterialLayerOld from a lambert.");
        return false;
    }
    hv::didod_sdk::Node next = inputNode(optionalInput(node, "layer"));
    while (!next.isNullHandle()) {
        if (!next.isTypeOf("layer")) {
            hv::logError("Cannot retrieve layer from node of type %s.", next.type().buf());
            layers.clear();
            return false;
        }
        bool seen = next == node;
        for (const hv::didod_sdk::Node& l : layers) seen = seen || l == next;
        if (seen) break;
        layers.push_back(next);
        next = inputNode(optionalInput(next, "layer"));
    }
    if (requireLayers && layers.empty()) {
        hv::logError("Cannot render base material with no layers.");
        return false;
    }
    return true;
}

MaterialLayer::MaterialLayer(const hv::didod_sdk::Node& n)
{
    if (!n.isNullHandle()) MaterialLayer::readParams(n);
}

bool MaterialLayer::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    return readLayerChain(n, layers, true);
}

MaterialStd::MaterialStd(const hv::didod_sdk::Node& n)
{
    if (!n.isNullHandle()) MaterialStd::readParams(n);
}

bool MaterialStd::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    if (!readLayerChain(n, layers, false)) return false;
    hasBase = isBaseKind(n);
    if (!hasBase && layers.empty()) {
        hv::logError("No Substrate or Layer defined in the material.");
        return false;
    }
    return true;
}

} // namespace hv::didod
