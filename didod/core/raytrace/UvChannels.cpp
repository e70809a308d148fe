#include "didod/core/raytrace/UvChannels.h"

#include "didod/core/raytrace/ContextInputs.h"
#include "didod_sdk/graph/TextureSlots.h"

namespace hv::didod {

namespace {

const hv::didod_sdk::NamedUVNodeInfo* namedUvInfo(const hv::didod_sdk::Node& node)
{
    if (!node.isTypeOf("namedUV")) return nullptr;
    return static_cast<const hv::didod_sdk::NamedUVNodeInfo*>(node.data());
}

} // namespace

int64_t resolveUvChannel(const hv::didod_sdk::Node& source, const hv::didod_sdk::Node& key)
{
    if (source.isNullHandle()) return -1;
    const hv::didod_sdk::NamedUVNodeInfo* info = namedUvInfo(source);
    if (!info) {
        const hv::didod_sdk::Output behind = source.input(hv::String("uvCoord")).output();
        info = behind.isNullHandle() ? nullptr : namedUvInfo(behind.node());
        if (!info) return -1;
    }
    const uint64_t* channel = info->channels.find(reinterpret_cast<uintptr_t>(key.impl()));
    return channel ? static_cast<int64_t>(*channel) : -1;
}

void connectSameNamedInput(const hv::didod_sdk::Node& node, const hv::String& name,
    const hv::didod_sdk::Node& source, hv::didod_sdk::AttrType type)
{
    connectContextInput(node, name, source, name, type);
}

bool removeUvHelperNodes(hv::didod_sdk::Scene& scene)
{
    for (const char* type : {"impactInfo", "defaultUVs", "namedUV"}) scene.removeNodes(hv::String(type));
    return true;
}

} // namespace hv::didod
