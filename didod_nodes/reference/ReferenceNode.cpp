// The reference kind: Init binds the path block and the kind's own slots; Prep reads the named
// file, and every file referenced inside it, into the private scene that holds the node.
#include "didod_nodes/reference/ReferenceNode.h"

#include <cstdint>
#include <vector>

#include "didod_nodes/NodeKind.h"
#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"
#include "hv_core/text/StringVector.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;

namespace {

unsigned long childrenHash(const Node& node)
{
    return node.input(hv::String("children")).hash(hv::StringVector());
}

// Stores the top-level file's path, its modification time (nanoseconds) and the node's children
// hash in "_path", "_mtime" and "_hash", and the record of every file read, the top-level one first
// (recordReferencedReads).
void stampRecord(Node& node, const ReferencedFile& top, const hv::ds::Vector<ReferencedFile>& files)
{
    node.createInput(hv::String("_path"), AttrType::String).set(top.path);
    node.createInput(hv::String("_mtime"), AttrType::UInt)
        .set(static_cast<unsigned long>(top.stamp.modified));
    node.createInput(hv::String("_hash"), AttrType::UInt).set(childrenHash(node));
    std::vector<ReferencedRead> reads;
    for (unsigned long i = 0; i < files.size; ++i) reads.push_back({files.data[i].path, files.data[i].stamp});
    recordReferencedReads(node, reads);
}

void removeRecord(Node& node)
{
    for (const char* name : {"_path", "_mtime", "_hash"})
        if (node.hasInput(hv::String(name), AttrType::Null)) node.removeInput(hv::String(name));
    removeReferencedReads(node);
}

// The reference nodes that end a path under world, in path order, each once, with a path named.
NodeVector nestedReferences(const Node& world)
{
    NodeVector found;
    for (const hv::didod_sdk::Path& path : world.paths(hv::String("reference"), true)) {
        Node leaf = path.leaf();
        if (leaf.isNullHandle() || found.contains(leaf) || leaf.asPath().isEmpty()) continue;
        found.push_back(leaf);
    }
    return found;
}

// A file read for the private scene and the read whose content holds its reference (kTop for
// the top-level file).
struct ReadLevel {
    ReferencedFile file;
    unsigned long above;
};
constexpr unsigned long kTop = ~0ul;

// A reference node of the private scene whose file is still to be read, found in the read at above.
struct PendingReference {
    Node reference;
    unsigned long above;
};

// The files from the top-level one down to the read at level.
hv::ds::Vector<ReferencedFile> chainTo(const std::vector<ReadLevel>& levels, unsigned long level)
{
    std::vector<unsigned long> down;
    for (unsigned long at = level; at != kTop; at = levels[at].above) down.push_back(at);
    hv::ds::Vector<ReferencedFile> chain;
    for (auto it = down.rbegin(); it != down.rend(); ++it) chain.push_back(levels[*it].file);
    return chain;
}

// Whether the canonical path is one of the files from the top-level one down to the read at level
// (compared ignoring case).
bool onChainTo(const std::vector<ReadLevel>& levels, unsigned long level, const hv::String& path)
{
    for (unsigned long at = level; at != kTop; at = levels[at].above)
        if (levels[at].file.path.compareNoCase(path) == 0) return true;
    return false;
}

// Reads the file into target in place of its nodes and readies what it read: hung below the world,
// with only what a reference places (leaveWhatAReferencePlaces), its paths resolved at the file.
// Answers the node read (null when the read failed, which the log says) and the world in world;
// appends to files each file the read opened beside it (a model's material library, a stage's
// layers).
Node readInto(Scene target, const Node& reference, const ReferencedFile& file, bool topLevel, Node& world,
    hv::ds::Vector<ReferencedFile>& files)
{
    target.clearNodes(false, hv::StringVector());
    RefProgress progress;
    Node read = target.read(file.path, topLevel, &progress);
    forEachFileRead(target, [&](const Node& node, const hv::String& path, bool) {
        if (node.isNullHandle() && !(path == file.path)) files.push_back(referencedFileOf(path));
    });
    // A scene file read without a world of its own is a fragment: nothing of it hangs below a world,
    // so a reference has nothing to place. An import (a model or USD file) that reads gives its root:
    // a null one is a refused read. A read that failed has said why.
    const bool fragment = read.isNullHandle() && hv::didod_sdk::impl::isSceneFile(file.path)
        && target.nodeCount() > 0 && target.world(false).isNullHandle();
    if (fragment)
        hv::logError("Cannot use the referenced scene for %s: '%s' is a scene fragment, without a world; a "
                     "reference places the world of a whole scene file.",
            reference.name().buf(), file.path.buf());
    else if (read.isNullHandle())
        hv::logError(
            "Cannot read the referenced scene for %s: '%s'", reference.name().buf(), file.path.buf());
    world = target.world(true);
    if (!read.isNullHandle() && read != world) read.parentTo(world);

    leaveWhatAReferencePlaces(target);

    target.setLocation(file.path);
    target.resolveInputPaths(true);
    return read;
}

// Heads the top-level file's world with a bare copy of the reference node, the state's world
// (carrying "_unread" when the file could not be read: a render treats it as a missing one).
// Answers the copy.
Node headWithCopy(Scene target, const Node& reference, Node world, const ReferencedFile& file, bool unread)
{
    Node copy = target.cloneNode(reference, false, false);
    if (copy.isNullHandle()) return copy;
    Input steps = copy.input(hv::String("steps"));
    Input step = steps.inputCount() ? steps.input(0ul) : steps.appendElement();
    step.input(hv::String("xform")).set(hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    copy.input(hv::String("children")).clearInputs();
    world.parentTo(copy);
    target.state(true).input(hv::String("world")).set(copy);
    copy.setDisplayName(hv::String::format("cloneref for %s", file.name.buf()));
    if (unread) copy.createInput(hv::String("_unread"), AttrType::Bool).set(true);
    return copy;
}

// Reads a nested reference's file into target, a scene of the definitions that each nested read
// fills anew, and copies its world, once, into owner below the reference; the read scene gives
// its buffers to the copy. Answers the copy.
Node readNested(Scene owner, Scene target, Node reference, const ReferencedFile& file,
    hv::ds::Vector<ReferencedFile>& files)
{
    Node world;
    readInto(target, reference, file, false, world, files);
    Node marker = findOrCreateNode(target, hv::String("__take_ownership__"), hv::String("node"));
    marker.createInput(hv::String("enabled"), AttrType::Bool).set(true);
    Node copy = copyWithDependencies(owner, world);
    if (!copy.isNullHandle()) copy.parentTo(reference);
    return copy;
}

// Queues the references found below world, read at level, so that the first is read first.
void queueNested(std::vector<PendingReference>& pending, const Node& world, unsigned long level)
{
    const NodeVector nested = nestedReferences(world);
    for (unsigned long i = nested.size(); i-- > 0;) pending.push_back(PendingReference {nested[i], level});
}

} // namespace

namespace hv::didod_sdk {

bool onChain(const hv::ds::Vector<ReferencedFile>& chain, const hv::String& path)
{
    for (unsigned long i = 0; i < chain.size; ++i)
        if (chain.data[i].path.compareNoCase(path) == 0) return true;
    return false;
}

ReferencedFile referencedFileOf(const hv::String& text)
{
    const hv::Path path(text, true);
    ReferencedFile file;
    file.exists = path.isFile();
    file.stamp = file.exists ? path.stamp() : hv::fs::FileStamp();
    file.path = file.exists ? path.canonical() : path.normalized();
    file.name = hv::Path(file.path, false).file(true);
    return file;
}

void readReferencedScene(
    Scene owner, Node top, const ReferencedFile& file, hv::ds::Vector<ReferencedFile>& files)
{
    hv::logProgressBegin(hv::String::format("Read referenced scene: %s", file.name.buf()));
    files.push_back(file);
    std::vector<ReadLevel> levels {ReadLevel {file, kTop}};
    Node world;
    const Node read = readInto(owner, top, file, true, world, files);
    Node head = headWithCopy(owner, top, world, file, read.isNullHandle());
    hv::logProgressEnd();

    // Depth first, in the order of the references: the next one to read is last.
    std::vector<PendingReference> pending;
    queueNested(pending, world, 0);
    Scene nested(nullptr);
    while (!pending.empty()) {
        const PendingReference next = pending.back();
        pending.pop_back();
        const ReferencedFile record = referencedFileOf(next.reference.asPath());
        if (!record.exists) {
            hv::logWarning("Reference not found: %s", referenceChainText(chainTo(levels, next.above)).buf());
            continue;
        }
        if (onChainTo(levels, next.above, record.path)) {
            hv::logWarning(
                "Found reference cycle: %s", referenceChainText(chainTo(levels, next.above)).buf());
            continue;
        }
        hv::logProgressBegin(hv::String::format("Read referenced scene: %s", record.name.buf()));
        files.push_back(record);
        levels.push_back(ReadLevel {record, next.above});
        if (nested.isNullHandle()) {
            nested = cloneOfDefinitionsScene();
            nested.setReferenceScene(true);
        }
        const Node copy = readNested(owner, nested, next.reference, record, files);
        hv::logProgressEnd();
        if (!copy.isNullHandle()) queueNested(pending, copy, levels.size() - 1);
    }
    if (!head.isNullHandle()) stampRecord(head, file, files);
}

} // namespace hv::didod_sdk

DIDOD_NODE_EXPORT bool referenceInit(INode* node, void** data)
{
    if (!node) return nullNodeInfoArgument("node", "initNodeInfo");
    if (!*data) *data = new ReferenceNodeInfo();
    if (!pathInit(node, data)) return false;
    return initNodeInfo<ReferenceNodeInfo>(node, data);
}

DIDOD_NODE_EXPORT bool referenceFree(INode*, void** data) { return freeNodeInfo<ReferenceNodeInfo>(data); }

DIDOD_NODE_EXPORT bool referencePrep(INode* node, void* data)
{
    ReferenceNodeInfo* info = getNodeInfo<ReferenceNodeInfo>(node, data);
    if (!info || !pathPrep(node, data) || !prepNodeInfo<ReferenceNodeInfo>(node, data)) return false;

    Node self(node);
    Scene scene = self.scene(true);
    if (scene.isNullHandle()) scene = info->scene;
    // Reading replaces every node of the scene: only a private scene made for it may be filled.
    if (scene.isNullHandle() || !scene.isReferenceScene()) {
        hv::logError(
            "Reference node '%s' can only be prepared in a private reference scene.", self.name().buf());
        return false;
    }

    const ReferencedFile current = referencedFileOf(self.asPath());
    ReferencedFile previous;
    if (self.hasInput(hv::String("_path"), AttrType::Null))
        previous = referencedFileOf(self.input(hv::String("_path")).asString(false, nullptr));
    const unsigned long hash = childrenHash(self);
    const unsigned long stored = self.hasInput(hv::String("_hash"), AttrType::UInt)
        ? self.input(hv::String("_hash")).asUInt(false, nullptr)
        : UINT64_MAX;
    const bool sameRecord = current.path == previous.path && stored == hash;

    hv::logProgressBegin(hv::String::format("Prepare reference: %s", self.displayName().buf()));
    if (!current.exists) {
        scene.removeNodes(self.children(0));
        info->files.release();
        removeRecord(self);
        // A file named but not there is recorded so, so that its coming is a change.
        if (!current.path.isEmpty()) {
            hv::logWarning("Failed to find file for %s: %s", self.name().buf(), current.path.buf());
            info->files.push_back(current);
            stampRecord(self, current, info->files);
        }
        hv::logProgressEnd();
        return true;
    }

    // The record on the node decides: every file the last read took in, as it was then.
    if (!sameRecord || referencedReadsChanged(self)) {
        scene.removeNodes(self.children(0));
        info->files.release();
        readReferencedScene(scene, self, current, info->files);
        // The read cleared the scene, this node included: remember the scene for the next Prep. While
        // the node is still in it, holding the scene here would make a reference cycle.
        info->scene = self.scene(true).isNullHandle() ? scene : Scene(nullptr);
        stampRecord(self, current, info->files);
        const NodeVector all = scene.nodes(hv::String(), false);
        hv::LogProgress progress(hv::String::format("Prepare %s", current.name.buf()), all.size());
        for (Node each : all) {
            progress.step();
            each.setDirty(true);
            if (!each.isTypeOf("reference")) each.nodePrep();
        }
        progress.end();
    }
    hv::logProgressEnd();
    return true;
}
