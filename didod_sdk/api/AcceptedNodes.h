#pragma once
// Node inputs and the kinds they accept. An input may hold a node of any kind (Input::setNode takes
// one); the renderer reads every node input through acceptedNode, so that a node of a kind the
// input does not accept (its definition's "accepts") is used nowhere, and a render names each such
// node once, as it starts, and again when an edit sets one while it runs.
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk {

// The node the input holds (with `evaluate`, also the node a connection gives) when the input
// accepts its kind (an input that names no kinds accepts every kind); else a null node.
Node acceptedNode(const Input& input, bool evaluate = false);
// The same for the input of that name of the node, or of the object input; a null node when there
// is none.
Node acceptedNode(const Node& node, const char* input, bool evaluate = false);
Node acceptedNode(const Input& object, const char* input, bool evaluate = false);

// True, after the warning "Ignoring 'NAME' node 'KIND' assigned to 'INPUT' input on 'KIND' node
// 'NAME'.", when the input holds a node it does not accept; false otherwise, without a word.
bool warnIfRefused(const Input& input);

// Warns so of every node input of the nodes the scene's state depends on (their nested inputs
// too) that holds a node it does not accept, each once; inputs still the definition's are not
// read.
void warnOfRefusedNodes(const Scene& scene);

} // namespace hv::didod_sdk
