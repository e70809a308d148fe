#pragma once
// Loading node libraries into a scene (the core library first, then the libraries of the
// nodes directory) and writing the scene's node help file.
#include "hv_core/text/String.h"

namespace hv::didod_sdk::interfaces {
class ILibInfo;
}

namespace hv::didod_sdk::impl {

class Scene;

// "load-none", "load-core-nodes-only", the path of one library, or empty for the core
// library and every library of the nodes directory.
bool loadNodeDefs(Scene* scene, const hv::String& what);
// One library; the empty path is the core library.
bool loadNodeLibrary(Scene* scene, const hv::String& path);
// Binds the native procedures of the definitions that have none yet.
bool loadNodeProcs(Scene* scene, interfaces::ILibInfo* library);
// Gives the core definitions without an icon the built-in icon of their type or a base.
bool loadNodeIcons(Scene* scene, interfaces::ILibInfo* library);

// Writes the help page of all definitions to the per-user help file and answers its path;
// empty with the reason in error on failure.
hv::String writeNodeHelpFile(Scene* scene, hv::String& error);
// Writes the help file and opens it in the default application.
bool showNodeHelpFile(Scene* scene, hv::String& error);

} // namespace hv::didod_sdk::impl
