#pragma once
// Pieces shared by the scene file readers, writers and import.
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/files/Upgrade.h"

namespace hv::didod_sdk::files {

// True when the text ends with the suffix, case ignored.
bool endsWithNoCase(const hv::String& text, const char* suffix);
// Removes a file or a folder with everything in it; symbolic links are removed, not followed.
bool removeTree(const hv::String& path);
// Expanded archives stay on disk until the process ends: a scene written since may name them.
void keepExpandedArchives();
// Files the folder with the expanded archives: removed with them when the process ends.
void rememberExpansion(const hv::String& folder);
// resolveInputPaths over the path nodes that are not in the skip set (all when it is null).
bool resolveInputPathsOf(Scene scene, bool update, UpgradeSkipSet* skip);

} // namespace hv::didod_sdk::files
