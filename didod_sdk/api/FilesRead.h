#pragma once
// The files a render of a scene opens, as its readers name them: the one walk that the readers'
// checks and the output guard both take, so that what a reader opens is what the guard sees.
//
// The node definitions say which inputs name files: the path of every node of a kind derived
// from "inputPath" (dir, file and ext, resolved as resolveInputPath does), and every string input
// that accepts a path node for reading (an "inputPath" kind) in place of its text, its text then
// naming the file (fileNamedBy). A kind whose one path stands for several files (a texture set)
// has its reader register how it finds them (registerFilesOfPath), and a kind whose reader decides
// by its own rule what it opens registers that rule (registerFilesRead). The colour configuration is
// found as the colour reader finds it (ColorConfig::ocioConfigFiles), not by the settings' text.
#include <functional>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/FileNames.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

// The other files a node of a kind opens through its one path (the pictures of a texture set).
using FilesOfPath = std::vector<hv::String> (*)(const hv::String& path);
// Adds the lister of the kind (and the kinds derived from it); readers register theirs before the
// first walk, at the start of the process. True, for a static initialiser.
bool registerFilesOfPath(const char* kind, FilesOfPath lister);

// The files a node of a kind opens by its reader's own rule (the function the reader calls), given
// the node and its resolved path (empty for a kind without one).
using FilesOfNode = std::vector<hv::String> (*)(const Node& node, const hv::String& path);
// Adds the rule of the kind (and the kinds derived from it): what it answers stands in for the
// walk's own answer for the node (its path, the files that path stands for, the files its inputs
// name). Registered before the first walk, at the start of the process. True, for a static
// initialiser.
bool registerFilesRead(const char* kind, FilesOfNode reader);

// Notes a file a model's reader opened that no node names (an OBJ model's material library, each
// layer of a USD stage), for the read on this thread that a FilesOpenedRecord gathers.
void noteFileOpened(const hv::String& path);
// While it lives, gathers the files noted on its thread (the innermost record takes them); the
// scene read keeps them (forEachFileRead visits them).
class FilesOpenedRecord {
public:
    FilesOpenedRecord();
    ~FilesOpenedRecord();
    FilesOpenedRecord(const FilesOpenedRecord&) = delete;
    FilesOpenedRecord& operator=(const FilesOpenedRecord&) = delete;
    std::vector<hv::String> files() const { return m_files; }
    void add(const hv::String& path) { m_files.push_back(path); }

private:
    FilesOpenedRecord* m_outer;
    std::vector<hv::String> m_files;
};

// True when the input is one whose text names a file to read: a string input that accepts a
// path node of an "inputPath" kind (the definitions of the input's scene tell).
bool namesFile(const Input& input);

// Calls visit(node, file) for every file a render of the scene opens by the names its nodes give:
// each path node's resolved path, the files that path stands for (registerFilesOfPath) and the
// file named by each input that namesFile and is not connected (from the folder of the node's own
// path, or of the scene), or what a kind's registered rule answers in their place
// (registerFilesRead); the files its model imports opened (noteFileOpened; with a null node); and,
// for a scene that is not a reference's, the colour configuration's files as the colour reader
// finds them (with the scene's settings node). The names are as resolved, whether or not a file is
// there; found is true for a path node's resolved path, which resolveInputPath found to be a file
// and gives canonical.
void forEachFileRead(const Scene& scene,
    const std::function<void(const Node& node, const hv::String& file, bool found)>& visit);

} // namespace hv::didod_sdk
