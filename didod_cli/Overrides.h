#pragma once
// Command-line changes to a loaded scene: fragments with their nicknames for well-known nodes,
// the camera resolution, and the output directory and name written into every place of the
// scene that decides them.
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv {
class Args;
}

namespace hv::didod_cli {

// Writes dir into the settings node's "outputDir" and into the "dir" of each render pass's path
// override that has one; 0 when done or dir is empty, 1 when the directory cannot be created.
int overrideOutputDir(hv::didod_sdk::Scene scene, hv::String dir, hv::String source);
// Writes name into the settings node's "outputName", each render pass's own non-empty
// "outputName" and each non-empty "file" of a path override (the console told when report is
// set); always 0.
int overrideOutputName(hv::didod_sdk::Scene scene, hv::String name, hv::String source, bool report = true);

// A picture kind a render pass writes, by its extension with the dot (".exr", any case), as the
// picture writers' table has it.
bool isPictureKind(const hv::String& ext);
// The list of those kinds, as the errors that refuse another give it.
hv::String pictureKindsText();

// Writes ext (".exr") into each render pass's "outputExt" and each non-empty "ext" of a path
// override.
void overrideOutputExt(hv::didod_sdk::Scene scene, hv::String ext);
// Checks the options of a render before the scene is read: a -res value that is not WxH of
// positive sizes, an -o name with a control character, naming an existing entry that is neither
// a regular file nor a folder, or a picture kind that cannot be written. 1 with an error box for
// the first problem, else 0.
int checkRenderOptions(const hv::Args& args);

// Fragments, resolution, output overrides and the default output name, in that order; 1 when a
// fragment failed, the result of a failed output override, else 0. failed (optional) receives
// each failed override as written ("-pf:frag.qsa", "-o:out/x.png"). A fragment that ends in a
// scene file's extension but names no file fails as a missing file.
int applySceneOverrides(const hv::Args& args, hv::didod_sdk::Scene scene, hv::StringVector* failed = nullptr);
// Replaces every occurrence of nickname in fragment by the node's name; false for a null node,
// a node already named like the nickname, or a fragment without it.
bool replaceNickname(hv::String& fragment, hv::String nickname, hv::didod_sdk::Node node);

} // namespace hv::didod_cli
