#pragma once
// The node-definition library reader: library text to node types in a scene's registry.
#include <vector>

#include "didod_sdk/util/QndJson.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::interfaces {
class IInput;
class ILibInfo;
class IOutput;
} // namespace hv::didod_sdk::interfaces

namespace hv::didod_sdk::impl {

class Node;
class Scene;
class TypeGraph;

// Path of the core library's record.
constexpr const char* kCoreLibraryPath = "didod_nodes.qnd";

// Reads one library into the scene's definitions; library is the library's record or null for
// loose text. True when every type was defined; every reason for false is logged.
bool parseNodeLibrary(Scene* scene, const hv::String& text, interfaces::ILibInfo* library);
// The scene's entry: holds its own copy of the text and forwards.
bool parseNodeLibraryText(Scene* scene, const hv::String& text, interfaces::ILibInfo* library);
// The phases after the library checks: definitions, bodies, inheritance, layouts.
bool parseNodeDef(Scene* scene, TypeGraph& graph, const Json& types, interfaces::ILibInfo* library);
bool parseNodeTypeBody(Node* definition, const Json& body, void* module);

} // namespace hv::didod_sdk::impl
