#pragma once
// Entry points into the scene readers and writers, the node-definition reader, node help,
// render-image headers and texture sets.
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/text/String.h"

namespace hv {
class StringIO;
}

namespace hv::didod_sdk {
class SceneProgress;
namespace impl {

class Scene;

// Parses scene text into the scene; false after logging why.
bool parseQsaText(Scene* scene, const hv::String& text);
// Writes the whole scene as text.
hv::String writeQsaSceneText(const Scene* scene, bool writeDefaults, SceneProgress* progress);
// Reads node-definition text into the scene's registry.
bool parseNodeLibraryText(Scene* scene, const hv::String& text, interfaces::ILibInfo* library);
// Node help page parts.
hv::String nodeHelpCss();
hv::String nodeHelpHeader();
hv::String nodeHelpFooter();
hv::String nodeHelpJumpTo(const hv::StringVector& categories,
    const std::vector<std::pair<hv::String, std::vector<interfaces::INode*>>>& table);
hv::String nodeHelpHtml(interfaces::INode* definition, bool wholePage);
// Whether the render-image file at the path can resume a render of the pass.
bool canResumeQsiFileReader(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash);
// The files of the texture set the path names.
bool resolvePbrTextureSet(const hv::String& path, std::vector<hv::String>& files);

// The scene's calls.
bool canResumeQsiFile(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash);
std::vector<hv::String> pbrTextureSetFiles(const hv::String& path);
// A file name from scene inputs made safe to join with a directory.
hv::String safeFileName(const hv::String& text);

} // namespace impl
} // namespace hv::didod_sdk
