#pragma once
// The map kinds' blocks (bump, normal and displacement maps): each begins with the file texture's
// block, whose image supplies the height or texel when `map` is unconnected, then its own slots
// and what Prep derives. One frame serves all three (MapNodes.cpp).
#include "didod_nodes/texture/FileTextureNodes.h"

namespace hv::didod {

// Writes the data pointer back into the context's node data when the scope ends.
class EvalDataGuard {
public:
    EvalDataGuard(hv::didod_sdk::EvalCtx* ctx, void* data) : m_ctx(ctx), m_data(data) { }
    ~EvalDataGuard()
    {
        if (m_ctx) m_ctx->nodeData = m_data;
    }
    EvalDataGuard(const EvalDataGuard&) = delete;
    EvalDataGuard& operator=(const EvalDataGuard&) = delete;

private:
    hv::didod_sdk::EvalCtx* m_ctx;
    void* m_data;
};

} // namespace hv::didod

namespace hv::didod_nodes {

struct BumpMapNodeInfo {
    auto ownSlots() { return std::tie(map, normal, tangentFrame, strength, outNormal); }
    void resetDerived()
    {
        mapResolution = {{0, 0}};
        uvScale = {{1, 1}};
        texelStep = {{0, 0}};
        sceneScale = 1;
        normalConnected = mapConnected = false;
        tangentFrameInverse = {};
    }

    FileTextureNodeInfo file;
    hv::didod_sdk::NodeInputSlot<double> map {"map"};
    hv::didod_sdk::NodeInputSlot<hv::math::Vec3d> normal {"normal"};
    hv::didod_sdk::NodeInputSlot<hv::math::Mat3d> tangentFrame {"tangentFrame"};
    hv::didod_sdk::NodeInputSlot<double> strength {"strength"};
    hv::didod_sdk::NodeOutputSlot outNormal {"outNormal"};
    hv::math::Vec2d mapResolution {{0, 0}}; // pixels of the image that supplies the height
    hv::math::Vec2d uvScale {{1, 1}};       // repeat of the coordinate chain behind `map`
    hv::math::Vec2d texelStep {{0, 0}};     // the finite-difference step in u and v
    double sceneScale = 1;
    hv::math::Mat3d tangentFrameInverse {}; // of the constant tangent frame, set at Prep
    bool normalConnected = false;
    bool mapConnected = false;
};

struct NormalMapNodeInfo {
    auto ownSlots()
    {
        return std::tie(map, normal, tangentFrame, strength, flipRed, flipGreen, fullRangeBlue, outNormal);
    }
    void resetDerived()
    {
        uvRotation = 0;
        normalConnected = mapConnected = false;
        uvSource = nullptr;
        tangentFrameInverse = {};
    }

    FileTextureNodeInfo file;
    hv::didod_sdk::NodeInputSlot<hv::math::Vec3d> map {"map"};
    hv::didod_sdk::NodeInputSlot<hv::math::Vec3d> normal {"normal"};
    hv::didod_sdk::NodeInputSlot<hv::math::Mat3d> tangentFrame {"tangentFrame"};
    hv::didod_sdk::NodeInputSlot<double> strength {"strength"};
    hv::didod_sdk::NodeInputSlot<bool> flipRed {"flipRed"};
    hv::didod_sdk::NodeInputSlot<bool> flipGreen {"flipGreen"};
    hv::didod_sdk::NodeInputSlot<bool> fullRangeBlue {"fullRangeBlue"};
    hv::didod_sdk::NodeOutputSlot outNormal {"outNormal"};
    double uvRotation = 0;                  // radians by which the decoded vector turns about the normal
    hv::math::Mat3d tangentFrameInverse {}; // of the constant tangent frame, set at Prep
    bool normalConnected = false;
    bool mapConnected = false;
    hv::didod_sdk::interfaces::IInput* uvSource = nullptr; // "uvCoord" of the node behind `map`
};

struct DisplacementMapNodeInfo {
    auto ownSlots() { return std::tie(map, tangentFrame, height, offset, mode, outNormal, outDisplacement); }
    void resetDerived()
    {
        mapConnected = false;
        absolute = true;
    }

    FileTextureNodeInfo file;
    hv::didod_sdk::NodeInputSlot<hv::math::Vec3d> map {"map"};
    hv::didod_sdk::NodeInputSlot<hv::math::Mat3d> tangentFrame {"tangentFrame"};
    hv::didod_sdk::NodeInputSlot<double> height {"height"};
    hv::didod_sdk::NodeInputSlot<double> offset {"offset"};
    hv::didod_sdk::NodeInputSlot<hv::String> mode {"mode"};
    hv::didod_sdk::NodeOutputSlot outNormal {"outNormal"};
    hv::didod_sdk::NodeOutputSlot outDisplacement {"outDisplacement"};
    bool mapConnected = false;
    bool absolute = true;
};

} // namespace hv::didod_nodes
