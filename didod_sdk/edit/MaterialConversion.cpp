// Material conversion between pbr, uber and principled materials.
#include "didod_sdk/edit/MaterialConversion.h"

#include <algorithm>

#include "didod_sdk/pbr/TextureWiring.h"
#include "didod_sdk/scene/Replace.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_sdk::impl {

using HInput = hv::didod_sdk::Input;
using HNode = hv::didod_sdk::Node;

namespace {

HNode sourceNode(const HInput& input) { return input.connected() ? input.output().node() : HNode(); }

} // namespace

void convertMaterial(HNode oldNode, HNode newNode)
{
    const hv::StringVector wired {"principled", "uber"};
    if (oldNode.isTypeOf("pbr") && newNode.isTypeOf(wired))
        convertFromPbr(oldNode, newNode);
    else if (oldNode.isTypeOf(wired) && newNode.isTypeOf("pbr"))
        convertToPbr(oldNode, newNode);
    else
        convertMaterialColor(oldNode, newNode);
    if (newNode.isTypeOf("pbr")) newNode["normal"].disconnect();
}

void convertMaterialColor(HNode oldNode, HNode newNode)
{
    if (!oldNode.impl() || !newNode.impl()) return;
    interfaces::IInput* from = impl::convertMaterialColor(oldNode.impl());
    interfaces::IInput* to = impl::convertMaterialColor(newNode.impl());
    if (!from || !to) return;
    HInput source(from), target(to);
    target.set(source);
    target |= source.output();
}

void convertToPbr(HNode oldNode, HNode newNode)
{
    const HNode normal = sourceNode(oldNode["normal"]);
    const HNode color = sourceNode(oldNode["base"]["color"]);
    if (normal.hasInput("flipGreen", hv::didod_sdk::AttrType::Bool))
        newNode["normalFlipGreen"].set(normal["flipGreen"]);
    if (normal.hasInput("strength", hv::didod_sdk::AttrType::Real))
        newNode["normalStrength"].set(normal["strength"]);
    if (color.isPath()) {
        newNode.setPath(color.asPath());
        newNode["uvCoord"] |= color["uvCoord"].output();
    }
    newNode["specularity"].set(oldNode["specular"]["ior"].asReal(true, nullptr) - 1.0);
}

void convertFromPbr(HNode oldNode, HNode newNode)
{
    const hv::Path file(oldNode.asPath(), true);
    if (!file.isFile()) return;
    PbrTextureSet* set = new PbrTextureSet();
    const hv::didod_sdk::PbrTextureSet handle(set);
    if (set->resolve(file.canonical(), nullptr) == 0) return;

    TextureWiring w;
    w.uber = newNode.isTypeOf("uber");
    w.setBorder = true;
    w.border = oldNode["borderColor"].asRgba(true, nullptr);
    w.borderSource = oldNode["borderColor"].output();
    w.setInterpolation = true;
    w.interpolation = oldNode["interpolation"].asString(false, nullptr);
    w.setOpacity = true;
    w.opacity = oldNode["opacity"].asReal(true, nullptr);
    w.opacitySource = oldNode["opacity"].output();
    w.uv = oldNode["uvCoord"].output();
    const double specularity = oldNode["specularity"].asReal(true, nullptr);
    w.flipFromPath = false;
    w.flipGreen = oldNode["normalFlipGreen"].asBool(false, nullptr);
    w.setNormalStrength = true;
    w.normalStrength = oldNode["normalStrength"].asReal(true, nullptr);
    w.bumpStrength = w.normalStrength * 0.5;
    w.specularRoughness = (1.0 - specularity) * 45.0;
    w.specularIor = std::clamp(specularity, 0.0, 1.0) + 1.0;
    w.scatteringOutput = "outColor";
    wireTextureSet(newNode.scene(false), newNode, *set, w);
}

} // namespace hv::didod_sdk::impl
