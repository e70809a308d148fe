#pragma once
// Scene files by kind: reading, writing and importing scene files, and resolving the files
// that a scene's path nodes name. The scene's own read, write, import and resolve calls
// forward here.
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk::files {

// Reads the file into the scene (merge adds to its nodes). The world node, the import's
// root, or an empty node on the failures that leave the scene untouched.
Node readScene(Scene scene, hv::String path, bool merge, SceneProgress* progress);
// Writes the scene in the kind its extension names; true when the file was written. A text or
// binary scene then stands at the written file (Scene::write), unless copy is set.
bool writeScene(Scene scene, hv::String path, SceneProgress* progress, bool copy);
// Merges a scene file or scene text into the scene as one undoable edit.
Node importScene(Scene scene, hv::String source, SceneProgress* progress, bool uniqueNames);
// Checks the files of the scene's path nodes, logging each one that cannot be found.
bool resolveInputPaths(Scene scene, bool update);

// True for the USD and model kinds, the files that importFile takes.
bool canImportFile(const hv::String& path);

} // namespace hv::didod_sdk::files

namespace hv::didod_sdk {

// Reads a file that is not a scene file into the scene with the importer of its kind and
// hands back the root node it made (merge: the scene already has content). 0 on success.
// Defined by import/ImportFile.cpp, above this folder.
int importFile(const hv::String& path, Scene scene, Node& out, SceneProgress* progress, bool merge);

} // namespace hv::didod_sdk
