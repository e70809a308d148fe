#pragma once
// The reference kind: a transform whose content is another file (a scene of the system's own
// kinds or a model file the scene reader imports), read at render time into the private scene
// that holds the node, with every file referenced inside it.
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/value/ValueNodes.h"
#include "didod_sdk/api/DefinitionsScene.h"

namespace hv::didod_sdk {

// The reference kind's block: a path block first (bound by pathInit in place), then the kind's
// own slots and the files its last read took in.
struct ReferenceNodeInfo {
    auto slots() { return std::tie(dir, file, ext); }

    PathNodeInfo path;
    NodeInputSlot<hv::String> dir {"dir"};
    NodeInputSlot<hv::String> file {"file"};
    NodeInputSlot<hv::String> ext {"ext"};
    hv::ds::Vector<ReferencedFile> files;
    // The private scene the node was prepared in, once reading the top-level file has cleared every
    // node of that scene, this one included: a later Prep of the node fills the same scene again.
    Scene scene {nullptr};
};

// The state of the file a path names now: canonical path and stamp when it is a regular file, else
// the normalised path.
ReferencedFile referencedFileOf(const hv::String& path);

// Whether the canonical path is on the chain (compared ignoring case).
bool onChain(const hv::ds::Vector<ReferencedFile>& chain, const hv::String& path);

// Reads file, the top-level one, into owner, the private scene that holds top, then every file
// referenced inside it that is not on its own chain of files, depth first: each nested file is
// read once into a clone of the definitions-only scene and its world copied once into owner below
// its reference. Every file read, and each file a read opened beside it (a model's material
// library, a stage's layers), is appended to files. A file that cannot be read is logged
// ("Cannot read the referenced scene for <node>: '<path>'"); when it is the top-level one, the copy
// that heads the content carries "_unread". The copy that heads the content carries the record of
// every file read (recordReferencedReads).
void readReferencedScene(
    Scene owner, Node top, const ReferencedFile& file, hv::ds::Vector<ReferencedFile>& files);

} // namespace hv::didod_sdk

extern "C" bool referenceInit(hv::didod_sdk::interfaces::INode* node, void** data);
extern "C" bool referencePrep(hv::didod_sdk::interfaces::INode* node, void* data);
extern "C" bool referenceFree(hv::didod_sdk::interfaces::INode* node, void** data);
