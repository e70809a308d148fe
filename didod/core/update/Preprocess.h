#pragma once
// The preprocessing pass of a scene update: brings the SDK scene into the state the render-scene
// steps expect (smart nodes expanded, tangent frames, geometry modifiers, UV channels and context
// inputs, every node prepared). It works on the SDK scene only.
#include <cstdint>
#include <functional>

#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk {

// The whole pass, in its fixed order; false after the first failing step (logged there).
bool preprocessScene(Scene scene, hv::didod::UpdateFlags& flags, const PathVector& paths);
// Tangent frames of the mesh nodes of the list on a one-shot worker pool (one worker for a
// single node, else one per logical processor); false when one failed.
bool preprocessMeshes(NodeVector nodes, hv::didod::UpdateFlags& flags);

// The leaves of the paths that are dirty (deep), each once, in path order.
NodeVector collectChangedLeaves(const PathVector& paths);

// What one mesh pass did: the workers it started, the indices claimed (also those past the
// end) and the nodes handed to the work.
struct MeshPassStats {
    uint32_t workers = 0;
    uint32_t claims = 0;
    uint32_t processed = 0;
};
// The pool of preprocessMeshes over any per-mesh work: nodes are claimed one at a time; after a
// failed node no worker claims another. True when every claimed mesh succeeded.
bool runMeshPass(const NodeVector& nodes, const std::function<bool(const Node&)>& work, MeshPassStats* stats);
// Calls the Prep callback of every node of the list that has one, in order, skipping "reference"
// and "smart" kinds (derived too); the first failure is logged and ends the walk with false.
bool prepareNodes(const NodeVector& nodes);

// The pass's steps.
// Expands smart and reference nodes; sets materialsChanged when the scene holds smart nodes and
// appends each expansion's output node (and its dependencies) to outputs.
void executeSmartNodes(Scene scene, bool& materialsChanged, NodeVector& outputs);
// Tangent frames of every step of a mesh node (only where they are missing or of the wrong size
// unless forced); false, logged and nothing written for a node that is no mesh or fails the check.
bool generateMeshTangents(Node mesh, bool force);
// Runs the modifiers of the geometry leaves in parallel; may set flags.instances.
bool executeGeoModifiers(const NodeVector& leaves, hv::didod::UpdateFlags& flags);
// Named UV channels of the texture nodes of the list.
void assignUVChannels(Scene scene, NodeVector nodes);
// Creates the "defaultUVs" and "impactInfo" nodes when missing, assigns the named UV channels and
// connects the unconnected context inputs of the list's texture transforms and 3-D textures.
void connectContextInputs(Scene scene, NodeVector nodes);

} // namespace hv::didod_sdk
