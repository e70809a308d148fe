// Applying a resolved texture set to a pbr, uber or principled material.
#include "didod_sdk/pbr/TextureWiring.h"
#include "didod_sdk/pbr/PbrTextureSet.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

bool PbrTextureSet::applyTo(interfaces::INode* materialImpl, bool setInputPath) const
{
    using hv::didod_sdk::Node;
    const Node material(materialImpl);
    if (!materialImpl) return false;
    if (!material.isTypeOf(hv::StringVector {"pbr", "uber", "principled"})) {
        hv::logError("Cannot apply PBR texture set to other than PBR, Uber, or Principled materials.");
        return false;
    }
    hv::didod_sdk::Scene scene = material.scene(false);
    if (!scene.impl()) return false;
    hv::didod_sdk::Scene::UndoScope undo(scene, "Redo PBR assignment", "Undo PBR assignment");
    hv::didod_sdk::Scene::EventScope events(scene);
    Node target = material;

    if (material.isTypeOf("pbr")) {
        if (setInputPath && m_inputPath != material.asPath()) target.setPath(m_inputPath);
        hv::didod_sdk::Input overrides = target["overrides"];
        for (int c = 0; c < PbrChannelCount; ++c)
            overrides[hv::String(pbrChannelName(c))].set(hv::Path::file(m_channels[c].path, false, true));
        target["normalFlipGreen"].set(needsGreenFlip(m_channels[PbrNormal].path));
        return true;
    }

    if (m_numResolvedPaths == 0) {
        hv::logError("Cannot apply PBR texture set with zero resolved paths.");
        return false;
    }
    const hv::String texformName = material.id() + "Texform";
    Node texform = scene.findNode(texformName);
    if (!texform.impl()) texform = scene.createNode("texform", texformName, hv::String());
    TextureWiring wiring;
    wiring.uv = texform.impl() ? texform.output(hv::String("outUV")) : hv::didod_sdk::Output();
    wiring.uber = material.isTypeOf("uber");
    wireTextureSet(scene, target, *this, wiring);
    return true;
}

} // namespace hv::didod_sdk::impl
