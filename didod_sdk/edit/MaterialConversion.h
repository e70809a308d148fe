#pragma once
// The material step of node conversion: pbr materials become texture-wired uber or
// principled materials and back; other materials carry their main colour over.
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk::impl {

// Dispatches to one of the three cases; a pbr result always ends with "normal" disconnected.
void convertMaterial(hv::didod_sdk::Node oldNode, hv::didod_sdk::Node newNode);
void convertFromPbr(hv::didod_sdk::Node oldNode, hv::didod_sdk::Node newNode);
void convertToPbr(hv::didod_sdk::Node oldNode, hv::didod_sdk::Node newNode);
void convertMaterialColor(hv::didod_sdk::Node oldNode, hv::didod_sdk::Node newNode);

} // namespace hv::didod_sdk::impl
