#pragma once
// Carrying the inputs of a node over to the node of another type that replaces it.
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk::impl {

// For each input of the old node that the new node's type declares too, or that the old
// node's type does not declare (an input added to that node alone): the input of that name on
// the new node, created with the old one's name and type when missing, gets the old input's
// tree through copyInputTree with missing children created.
void copyMatchingInputs(hv::didod_sdk::Node oldNode, hv::didod_sdk::Node newNode);

// Copies the value and the connection of source into target when their types are equal or
// compatible (the type table of connections), then the children of source into the children
// of target that bear their names, missing ones created first when createMissing is set.
// An input named "preview" is never copied, nor is anything below it.
void copyInputTree(hv::didod_sdk::Input source, hv::didod_sdk::Input target, bool createMissing);

} // namespace hv::didod_sdk::impl
