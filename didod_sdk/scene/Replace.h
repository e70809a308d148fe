#pragma once
// Graph steps of node replacement: moving consumers from an old node to its replacement,
// re-pointing links of copied nodes, and the Euler matrix of scene upgrades.
#include <unordered_map>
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
// Each copied node's original, to its copy.
using CopyMap = std::unordered_map<interfaces::INode*, interfaces::INode*>;
// Points every link of copy, made from source, at the copy of the node source's link reaches,
// where copyOf holds one (by the node, whatever the copies are named); other links stay.
void relinkCopy(const CopyMap& copyOf, interfaces::INode* source, interfaces::INode* copy);
// Rx(a) Rz(c) Ry(b), column by column.
hv::math::Mat3d eulerToMat3(double a, double b, double c);

} // namespace hv::didod_sdk::impl
