#pragma once
// The scene that holds only the built-in node definitions, from which the scenes read for
// references are cloned (a clone costs a fraction of loading the definitions again), the copy
// of what such a scene read into the scene that references it, and the record of the files it read.
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "hv_core/fs/FileStamp.h"

namespace hv::didod_sdk {

// A clone of the scene that holds only the node definitions (loaded once); the set-up and each
// clone hold one process-wide mutex. The scene lives until the process ends.
Scene cloneOfDefinitionsScene();

// Leaves of a scene read for a reference what the reference places: the scene's settings name no
// camera, environment, sun, ground plane, beauty pass or live lights, and the nodes of those kinds
// and of sensors, lenses, tone mappings and passes are removed. The reference kind's read and the
// list of the files a render reads both take this.
void leaveWhatAReferencePlaces(Scene scene);

// The material a referenced material takes from a scene read for it: its first blend, else its
// first material; null when it holds none. The referenced material's read and the list of the files
// a render reads both take this (that material and what it depends on are all it keeps).
Node materialAReferenceTakes(const Scene& scene);

// Copies node and every node it depends on from its scene into target, one at a time in dependency
// order under one merge: a name target holds already is numbered on, and each link follows the
// copies, not the names. Answers the copy of node (null when it could not be copied).
Node copyWithDependencies(Scene target, Node node);

// A file a reference's read took in, and its stamp when it was read (the empty stamp for a file
// that was not there).
struct ReferencedRead {
    hv::String path;
    hv::fs::FileStamp stamp;
};

// Records the files on the node ("_files", and each one's stamp key in "_stamps"), in place of any
// record before: the reference node and the copy that heads what it placed both carry it.
void recordReferencedReads(Node node, const std::vector<ReferencedRead>& files);
// Whether the node's record is missing, or a file it names is not as it was read (changed, replaced,
// gone or come): what the reference placed is then read again.
bool referencedReadsChanged(const Node& node);
// Removes the record (and nothing else).
void removeReferencedReads(Node node);

} // namespace hv::didod_sdk
