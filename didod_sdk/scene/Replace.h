#pragma once
// Graph steps of node replacement: moving consumers from an old node to its replacement,
// re-pointing links of copied nodes, and the Euler matrix of scene upgrades.
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk::impl {

class Scene;

void moveOutputConnections(interfaces::INode* oldNode, interfaces::INode* newNode);
void copyMatchingInputs(
    const std::vector<interfaces::INode*>& nodes, interfaces::INode* oldNode, interfaces::INode* newNode);
void retargetInput(interfaces::IInput* input, interfaces::INode* oldNode, interfaces::INode* newNode);
// The colour input of a material ("color", "reflectance", "transmittance", "base.color").
interfaces::IInput* convertMaterialColor(interfaces::INode* node);
void relinkInputs(Scene* scene, interfaces::IInput* input);
void relinkNodeInputs(Scene* scene, interfaces::INode* node);
// Rx(a) Rz(c) Ry(b), column by column.
hv::math::Mat3d eulerToMat3(double a, double b, double c);

} // namespace hv::didod_sdk::impl
