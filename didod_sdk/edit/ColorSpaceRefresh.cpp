// Colour-space refresh of a scene's definitions.
#include "didod_sdk/edit/ColorSpaceRefresh.h"

#include <mutex>
#include <utility>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/EnumItem.h"
#include "didod_sdk/color/ColorConfig.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/fs/Library.h"

namespace hv::didod_sdk::impl {

namespace {

// The colour configuration is process-wide: loading it and asking the providers for its
// names happen as one step, so two scenes refreshing at once cannot get each other's list.
std::mutex g_colorConfigMutex;

using ColorSpaceEnumFunction = void (*)(hv::StringVector*);

struct Refresh {
    hv::Ref<AttrInfo> info;
    hv::StringVector names;
};

} // namespace

hv::String colorSpaceProviderName(interfaces::INode* definition)
{
    const hv::didod_sdk::Node node(definition);
    for (const char* kind : {"settings", "fileTexture", "renderPass"})
        if (node.isTypeOf(hv::String(kind))) return hv::String::format("%s_colorSpace_enumValues", kind);
    return "ocioDisplay_colorSpace_enumValues";
}

hv::String refreshColorSpaces(const Scene& scene)
{
    const hv::String configName = scene.ocioConfig();
    std::vector<hv::Ref<interfaces::INode>> defs;
    for (interfaces::INode* def : scene.defListSnapshot())
        defs.push_back(hv::Ref<interfaces::INode>::retain(def));
    hv::String message;
    std::vector<Refresh> refreshes;
    {
        std::lock_guard<std::mutex> lock(g_colorConfigMutex);
        message = ColorConfig::loadOcioConfig(configName);
        for (const hv::Ref<interfaces::INode>& held : defs) {
            interfaces::INode* def = held.get();
            for (unsigned long i = 0; i < def->inputCount(); ++i) {
                interfaces::IInput* input = def->input(i);
                if (!input || input->name() != "colorSpace" || !input->attrInfo()) continue;
                const hv::String provider = colorSpaceProviderName(def);
                auto fn = reinterpret_cast<ColorSpaceEnumFunction>(hv::os::dlSym(provider, nullptr));
                if (!fn) {
                    hv::logWarning(
                        "Failed to find color space enum values function for %s.", input->path().buf());
                    continue;
                }
                Refresh refresh {
                    hv::Ref<AttrInfo>::retain(static_cast<AttrInfo*>(input->attrInfo())), hv::StringVector()};
                fn(&refresh.names);
                refreshes.push_back(std::move(refresh));
            }
        }
    }
    // Each list is built complete, then swapped in at once: a reader on another thread (the
    // render scene's copy shares these records) sees the old list or the new one.
    for (Refresh& refresh : refreshes) {
        std::vector<EnumItem*> items;
        items.reserve(refresh.names.size());
        for (unsigned long i = 0; i < refresh.names.size(); ++i)
            items.push_back(AttrInfo::newEnumItem(
                long(i), refresh.names[i], hv::String(), hv::String(), "auto", double(i)));
        refresh.info->replaceEnumItems(std::move(items));
        refresh.info.reset();
    }
    return message;
}

// The scene's call.
hv::String Scene::applyOcioConfig() const
{
    std::lock_guard<std::mutex> lock(m_ocioMutex);
    return refreshColorSpaces(*this);
}

} // namespace hv::didod_sdk::impl
