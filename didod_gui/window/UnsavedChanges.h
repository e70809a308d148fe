#pragma once
// At a normal close an application keeps the edits made in its panels since it started: the
// scene, when its content differs from a mark taken after start-up, is written as a text scene to
// "<configuration directory>/recovery/<preferences file's base name>-<local date and time>.qsa"
// (without a configuration directory, in the per-user private folder of
// hv::fs::getPrivateRuntimeDir; nothing is written when that folder is refused). A file that the
// scene names by a relative path and finds is named there by its full path, so that the recovery
// file renders from its own folder.
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

class Window;

// A mark of the scene's content: the hash of its text without the header (which holds the time
// of writing). An untaken mark (an application that never started) counts no change.
struct SceneChangeMark {
    uint64_t textHash = 0;
    bool taken = false;
};
SceneChangeMark markSceneContent(const hv::didod_sdk::Scene& scene);
bool sceneChangedSince(const hv::didod_sdk::Scene& scene, const SceneChangeMark& mark);

// The recovery file's path below baseDir for the preferences file's name and the local time
// text; a name already taken gets "-2", "-3", ... before the extension.
hv::String recoveryFilePath(
    const hv::String& baseDir, const hv::String& prefsFileName, const hv::String& localTime);

enum class UnsavedChanges { None, Written, Failed };
// Writes the scene when it changed since the mark, and prints and logs "Unsaved changes were
// written to %s" or "Failed to write unsaved changes to %s". The path written (or tried) goes to
// path when given.
UnsavedChanges writeUnsavedChanges(hv::didod_sdk::Scene scene, const SceneChangeMark& mark,
    const hv::String& configDir, bool haveConfigDir, const hv::String& prefsFileName,
    hv::String* path = nullptr);
// The application's scene, configuration directory and preferences file, against the mark its
// start() took.
UnsavedChanges writeUnsavedChanges(Window& app, hv::String* path = nullptr);

} // namespace hv::didod_gui
