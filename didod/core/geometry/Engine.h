#pragma once
// The engine facade's mesh optimisation, and its two entry points exported under plain names for
// code without SDK headers (the model importers find them with dlSym on the executable).

#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk {

class Engine {
public:
    // Optimises one mesh node; false when it is a mesh that fails validation.
    static bool optimizeMesh(Node node);
    // Optimises every mesh node on worker threads; false when any mesh fails validation.
    static bool optimizeMeshes(NodeVector nodes);
};

} // namespace hv::didod_sdk

extern "C" {
// node: the object a Node handle refers to, may be null (true).
bool EngineOptimizeMesh(hv::didod_sdk::interfaces::INode* node);
// nodes: count node objects (null ones are skipped); a count of 0 or below gives true.
bool EngineOptimizeMeshes(hv::didod_sdk::interfaces::INode** nodes, int count);
}
