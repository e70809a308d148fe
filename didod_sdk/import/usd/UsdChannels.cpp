// The texture output for a USD channel name, and the filing of embedded nodes by kind.
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

Output textureChannelOutput(Node texture, const hv::String& channel, bool inverted)
{
    if (texture.isNullHandle()) return Output();
    hv::String name = channel;
    if (channel.compareNoCase("r") == 0)
        name = "outR";
    else if (channel.compareNoCase("g") == 0)
        name = "outG";
    else if (channel.compareNoCase("b") == 0)
        name = "outB";
    if (inverted) name += "Inv";
    return texture.output(name);
}

void ImporterUsd::EmbeddedNodes::sortNodes(const NodeVector& list)
{
    nodes = NodeVector();
    materials = NodeVector();
    Node* const slots[] = {&areaLight, &spotLight, &pointLight, &directionalLight, &emitter, &texture,
        &emitterProjector, &renderFlags, &xform};
    const char* const kinds[] = {"areaLight", "spotLight", "pointLight", "directionalLight", "emitter",
        "texture", "emitterProjector", "renderFlags", "xform"};
    for (Node* slot : slots) *slot = Node();
    subdivision = displacementMap = grass = Node();
    for (const Node& node : list) {
        nodes.push_back(node);
        if (node.isTypeOf("material")) materials.push_back(node);
        if (node.isTypeOf("subdivision")) subdivision = node;
        if (node.isTypeOf("displacementMap")) displacementMap = node;
        if (node.isTypeOf("grass")) grass = node;
        for (unsigned i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
            if (!node.isTypeOf(kinds[i])) continue;
            *slots[i] = node;
            break;
        }
    }
}

} // namespace hv::didod_sdk
