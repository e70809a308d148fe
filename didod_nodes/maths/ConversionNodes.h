#pragma once
// Node info blocks of the conversion kinds: scalarToVector, vectorToScalar and invert.
#include <cstdint>

#include "didod_sdk/color/OiioAdaptor.h"
#include "didod_sdk/graph/NodeSlots.h"

namespace hv::didod_sdk {

struct ScalarToVectorNodeInfo {
    auto slots() { return std::tie(all, x, y, z, w, outVec2, outVec3, outVec4); }

    NodeInputSlot<double> all {"all"};
    NodeInputSlot<double> x {"x"};
    NodeInputSlot<double> y {"y"};
    NodeInputSlot<double> z {"z"};
    NodeInputSlot<double> w {"w"};
    NodeOutputSlot outVec2 {"outVec2"};
    NodeOutputSlot outVec3 {"outVec3"};
    NodeOutputSlot outVec4 {"outVec4"};
    bool useAll = false;
};

struct VectorToScalarNodeInfo {
    auto slots() { return std::tie(vec2, vec3, vec4, outX, outY, outZ, outW, outMin, outMax, outAverage); }

    NodeInputSlot<hv::math::Vec2d> vec2 {"vec2"};
    NodeInputSlot<hv::math::Vec3d> vec3 {"vec3"};
    NodeInputSlot<hv::math::Vec4d> vec4 {"vec4"};
    NodeOutputSlot outX {"outX"};
    NodeOutputSlot outY {"outY"};
    NodeOutputSlot outZ {"outZ"};
    NodeOutputSlot outW {"outW"};
    NodeOutputSlot outMin {"outMin"};
    NodeOutputSlot outMax {"outMax"};
    NodeOutputSlot outAverage {"outAverage"};
    int32_t source = 2; // 0 vec2, 1 vec3, 2 vec4
};

struct InvertNodeInfo {
    auto slots() { return std::tie(scalar, vector, colorSpace, outScalar, outVec2, outVec3, outVec4); }

    NodeInputSlot<double> scalar {"scalar"};
    NodeInputSlot<hv::math::Vec4d> vector {"vector"};
    NodeInputSlot<hv::String> colorSpace {"colorSpace"};
    NodeOutputSlot outScalar {"outScalar"};
    NodeOutputSlot outVec2 {"outVec2"};
    NodeOutputSlot outVec3 {"outVec3"};
    NodeOutputSlot outVec4 {"outVec4"};
    bool scalarConnected = false;
    bool vectorConnected = false;
    oiio::ColorProcessorHandle toLinear;   // empty: no conversion
    oiio::ColorProcessorHandle fromLinear; // released before toLinear
};

} // namespace hv::didod_sdk
