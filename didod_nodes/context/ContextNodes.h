#pragma once
// Node info blocks of the coordinate context kinds: defaultUVs, namedUV (in the SDK, which fills
// its channel table) and impactInfo.
#include "didod_sdk/graph/TextureSlots.h"

namespace hv::didod_sdk {

struct DefaultUVsNodeInfo {
    DefaultUVsNodeInfo();
    auto slots()
    {
        return std::tie(uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7], uv[8], uv[9], uv[10], uv[11],
            uv[12], uv[13], uv[14], uv[15]);
    }

    NodeOutputSlot uv[16];
};

struct ImpactInfoNodeInfo {
    auto slots() { return std::tie(tangentFrame, bboxMin, bboxMax); }

    NodeOutputSlot tangentFrame {"tangentFrame"};
    NodeOutputSlot bboxMin {"bboxMin"};
    NodeOutputSlot bboxMax {"bboxMax"};
};

} // namespace hv::didod_sdk
