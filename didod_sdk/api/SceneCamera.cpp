// Camera resolution and region, and render thread counts, computed in the scene handle.
#include <algorithm>
#include <cmath>

#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/api/FilmFit.h"
#include "hv_core/os/System.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// The named input when the node has it; reading never creates one.
Input existing(const Node& node, const char* name)
{
    return node.hasInput(hv::String(name), AttrType::Null) ? node.input(hv::String(name)) : Input();
}

// The interactive preview scale of the camera's scene, in [0.1, 1].
double previewFactor(const Node& camera, bool preview)
{
    if (!camera.impl() || !preview) return 1.0;
    const double percent = existing(camera.scene(false).settings(true), "iprScale").asReal(true, nullptr);
    return std::clamp(percent * 0.01, 0.1, 1.0);
}

} // namespace

hv::math::Vec2u Scene::resolution(Node camera, bool preview, bool fullSize)
{
    if (!camera.impl()) return hv::math::Vec2u {};
    const double k = previewFactor(camera, preview);
    const hv::math::Vec2d r = existing(camera, "resolution").asVec2(true, nullptr);
    hv::math::Vec2u px {};
    for (int i = 0; i < 2; ++i) {
        const double v = std::round(r[i] * k);
        px[i] = v < 32.0 ? 32u : v >= 4294967295.0 ? 4294967295u : static_cast<unsigned int>(v);
    }
    return renderedResolution(px, fullSize);
}

Region Scene::region(Node camera, bool preview, bool fullSize, bool clip)
{
    if (!camera.impl()) return Region();
    const Node area = existing(camera, "region").asNode(false, nullptr);
    if (!area.impl()) return Region();
    const double k = previewFactor(camera, preview);
    hv::math::Vec2d offset = existing(area, "offset").asVec2(true, nullptr);
    hv::math::Vec2d size = existing(area, "size").asVec2(true, nullptr);
    for (int i = 0; i < 2; ++i) {
        offset[i] *= k;
        size[i] *= k;
    }
    const hv::math::Vec2u res = resolution(camera, preview, fullSize);
    if (clip) return constrainRegion(size, offset, hv::math::Vec2d {{double(res[0]), double(res[1])}});
    Region r;
    r.width = roundToInt32(std::max(0.0, size[0]));
    r.height = roundToInt32(std::max(0.0, size[1]));
    r.x = roundToInt32(offset[0]);
    r.y = roundToInt32(offset[1]);
    return r;
}

long Scene::computeNumThreads(long setting)
{
    const long processors = hv::os::numLogicalProcessors(-1);
    if (setting == 0) return std::max(1l, processors); // 0 when the system does not tell
    if (setting > 0) {
        // More threads than the machine runs at once only cost memory and time.
        if (processors > 0 && setting > processors) {
            hv::logWarning("The thread count %ld exceeds the %ld logical processors of this machine: "
                           "rendering with %ld threads.",
                setting, processors, processors);
            return processors;
        }
        return setting;
    }
    return std::max(1l, processors + setting);
}

} // namespace hv::didod_sdk
