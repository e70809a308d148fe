#pragma once
// Entry points into the scene readers and writers, the node-definition reader, node help,
// render-image headers and texture sets. Each is found at link time when its subsystem is
// part of the program; until then the scene reports that the step is not built yet.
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
bool parseQsaText(Scene* scene, const hv::String& text) __attribute__((weak));
// Writes the whole scene as text.
hv::String writeQsaSceneText(const Scene* scene, bool writeDefaults, SceneProgress* progress) __attribute__((weak));
// Reads node-definition text into the scene's registry.
bool parseNodeLibraryText(Scene* scene, const hv::String& text, interfaces::ILibInfo* library) __attribute__((weak));
// Node help page parts.
hv::String nodeHelpCss() __attribute__((weak));
hv::String nodeHelpHeader() __attribute__((weak));
hv::String nodeHelpFooter() __attribute__((weak));
hv::String nodeHelpJumpTo(const hv::StringVector& categories,
                          const std::vector<std::pair<hv::String, std::vector<interfaces::INode*>>>& table)
    __attribute__((weak));
hv::String nodeHelpHtml(interfaces::INode* definition, bool wholePage) __attribute__((weak));
// Whether the render-image file at the path can resume a render of the pass.
bool canResumeQsiFileReader(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash)
    __attribute__((weak));
// The files of the texture set the path names.
bool resolvePbrTextureSet(const hv::String& path, std::vector<hv::String>& files) __attribute__((weak));

// The scene's calls; each fails with a logged message when its reader is missing.
bool canResumeQsiFile(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash);
std::vector<hv::String> pbrTextureSetFiles(const hv::String& path);
// A file name from scene inputs made safe to join with a directory.
hv::String safeFileName(const hv::String& text);

} // namespace impl
} // namespace hv::didod_sdk
