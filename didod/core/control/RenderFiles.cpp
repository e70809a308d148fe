#include "didod/core/control/RenderFiles.h"
#include "didod/core/control/Didod.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/api/QsiSources.h"
#include "didod_sdk/api/DefinitionsScene.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/DriveKeys.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace hv::didod {

namespace sdk = hv::didod_sdk;

namespace {

// What a path node's file is to the render, told by the node's kind.
hv::String useOf(const sdk::Node& node)
{
    if (node.isNullHandle()) return "file of the model";
    static const struct {
        const char* base;
        const char* use;
    } kUses[] = {{"settings", "colour configuration"}, {"solarContext", "sun-position library"},
        {"texture", "texture"}, {"texture3d", "texture"}, {"pbr", "texture"}, {"environment", "dome picture"},
        {"light", "light profile"}, {"reference", "referenced file"}, {"refNode", "referenced file"},
        {"geometry", "height map"}};
    const char* use = "file";
    for (const auto& entry : kUses)
        if (node.isTypeOf(entry.base)) {
            use = entry.use;
            break;
        }
    return hv::String::format("%s of '%s'", use, node.name().c_str());
}

bool isReference(const sdk::Node& node) { return node.isTypeOf("reference") || node.isTypeOf("refNode"); }

// A file a node references, and whether the node takes a material of it (a referenced material) or
// places its world (a reference).
struct Referenced {
    hv::String path;
    bool takesMaterial = false;
};

// A file and what its node keeps of it, as one key.
std::string keyOf(const Referenced& file)
{
    return std::string(file.path.buf(), file.path.len()) + (file.takesMaterial ? "\n1" : "\n0");
}

// Each existing file the scene's nodes name for the render with its use ("in <where>" added when
// where is given); with references, the referenced files among them.
void collectFiles(const sdk::Scene& scene, const hv::String& where, std::vector<ReadFile>& read,
    std::vector<Referenced>* references)
{
    sdk::forEachFileRead(scene, [&](const sdk::Node& node, const hv::String& file, bool found) {
        // A resolved path is looked up no more; another name once, for both answers.
        hv::String path = file;
        if (!found) {
            const hv::Path examined(file, true);
            if (!examined.isFile()) return;
            path = examined.canonical();
        }
        read.push_back({path, where.isEmpty() ? useOf(node) : useOf(node) + " in " + where});
        if (references && isReference(node)) references->push_back({path, !node.isTypeOf("reference")});
    });
}

// What one referenced file reads, kept while the file is unchanged in place of the scene read from
// it, so that the checks before a render and each start read a file once (and say once why it
// cannot be read).
struct ReferencedReads {
    hv::fs::FileStamp stamp;
    std::vector<ReadFile> files;
    std::vector<FirstPicture> pictures;
    std::vector<Referenced> references;
};
using KnownReads = std::unordered_map<std::string, std::shared_ptr<const ReferencedReads>>;
std::mutex g_knownReadsMutex;
// Left to the process's end: the names outlive every render.
KnownReads& g_knownReads = *new KnownReads();

// Leaves of a scene read for a referenced material the material it takes and what that depends on.
void leaveTheMaterialTaken(sdk::Scene scene)
{
    const sdk::Node material = sdk::materialAReferenceTakes(scene);
    std::unordered_set<const void*> kept;
    if (!material.isNullHandle()) {
        kept.insert(material.impl());
        for (const sdk::Node& dependency : material.dependencies(true, false)) kept.insert(dependency.impl());
    }
    sdk::NodeVector others;
    for (const sdk::Node& node : scene.nodes(hv::String(), false))
        if (!kept.count(node.impl())) others.push_back(node);
    scene.removeNodes(others);
}

// The file read as the node that references it reads it, into a scene of its own made from the
// definitions, left with what the node keeps of it, and what that scene reads; the scene goes once
// the names are taken.
std::shared_ptr<const ReferencedReads> readReferenced(const Referenced& file, const hv::fs::FileStamp& stamp)
{
    auto reads = std::make_shared<ReferencedReads>();
    reads->stamp = stamp;
    sdk::Scene sub = sdk::cloneOfDefinitionsScene();
    sub.disableEvents();
    sub.disableUndo();
    sub.setReferenceScene(true);
    if (sub.read(file.path, false, nullptr).isNullHandle()) return reads;
    // What the node keeps of the file, and nothing else, is read for the render.
    if (file.takesMaterial)
        leaveTheMaterialTaken(sub);
    else
        sdk::leaveWhatAReferencePlaces(sub);
    sub.setLocation(file.path);
    sub.resolveInputPaths(true);
    collectFiles(sub, sub.location(false), reads->files, &reads->references);
    forEachPictureReadFirst(sub, [&](const sdk::Node& node, const hv::String& path, bool light) {
        reads->pictures.push_back({path, node.id(), light});
    });
    return reads;
}

std::shared_ptr<const ReferencedReads> readsOf(const Referenced& file)
{
    const hv::fs::FileStamp stamp = hv::fs::FileStamp::of(file.path);
    const std::string key = keyOf(file);
    std::lock_guard<std::mutex> lock(g_knownReadsMutex);
    std::shared_ptr<const ReferencedReads>& known = g_knownReads[key];
    if (!known || known->stamp != stamp) known = readReferenced(file, stamp);
    return known;
}

// Calls visit with what each of the files reads, and each file they reference in turn, each once.
void forEachReferenced(
    std::vector<Referenced> pending, const std::function<void(const ReferencedReads&)>& visit)
{
    std::unordered_set<std::string> seen;
    for (size_t next = 0; next < pending.size(); ++next) {
        const Referenced& file = pending[next];
        if (!seen.insert(keyOf(file)).second) continue;
        const std::shared_ptr<const ReferencedReads> reads = readsOf(file);
        visit(*reads);
        for (const Referenced& nested : reads->references) pending.push_back(nested);
    }
}

} // namespace

namespace {

// What one walk of the scene finds: the files with their uses, and the referenced files among them.
struct WalkedReads {
    std::vector<ReadFile> files;
    std::vector<Referenced> references;
};

std::shared_ptr<const WalkedReads> walkFilesRead(const sdk::Scene& scene)
{
    auto walked = std::make_shared<WalkedReads>();
    collectFiles(scene, hv::String(), walked->files, &walked->references);
    forEachReferenced(walked->references, [&](const ReferencedReads& reads) {
        walked->files.insert(walked->files.end(), reads.files.begin(), reads.files.end());
    });
    return walked;
}

// The walk last made and the scene state it was made from (the scene's identity and change stamp).
// The checks before a render make it, the engine's start takes it (once: a later start walks the
// files as they are then) and that start's solvers ask it after the start's preparation of the
// scene, which moves the stamp on (preparedStamp).
struct KeptReads {
    bool startTook = false;
    unsigned long sceneId = 0;
    unsigned long stamp = 0;
    unsigned long preparedStamp = 0;
    std::shared_ptr<const WalkedReads> walked;
};
std::mutex g_keptMutex;
KeptReads g_kept;

// Who asks for the list: the checks before a start, the start itself, or a solver of the start.
enum class Asker { Check, Start, Solver };

// The kept walk when it holds for the asker and the scene as it is now, else null: one no start has
// taken, for the scene's state; for a start's solver, the one its start took, as the start prepared it.
std::shared_ptr<const WalkedReads> keptFor(const sdk::impl::Scene& scene, Asker asker)
{
    const unsigned long stamp = scene.changeStamp();
    if (!g_kept.walked || g_kept.sceneId != scene.id()) return nullptr;
    const bool holds
        = g_kept.startTook ? asker == Asker::Solver && g_kept.preparedStamp == stamp : g_kept.stamp == stamp;
    if (!holds) return nullptr;
    if (asker == Asker::Start) g_kept.startTook = true;
    return g_kept.walked;
}

// The kept walk (see keptFor), else the files walked now, kept except for a solver's ask.
std::shared_ptr<const WalkedReads> keptOrWalked(const sdk::Scene& scene, Asker asker)
{
    const auto* owner = static_cast<const sdk::impl::Scene*>(scene.impl());
    if (!owner) return walkFilesRead(scene);
    // The stamp is read first: an edit made during the walk leaves the list kept for the state before it.
    const unsigned long id = owner->id(), stamp = owner->changeStamp();
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        if (auto kept = keptFor(*owner, asker)) return kept;
    }
    std::shared_ptr<const WalkedReads> walked = walkFilesRead(scene);
    if (asker == Asker::Solver) return walked;
    std::lock_guard<std::mutex> lock(g_keptMutex);
    g_kept = {asker == Asker::Start, id, stamp, stamp, walked};
    return walked;
}

} // namespace

std::vector<ReadFile> filesTheSceneReads(const sdk::Scene& scene)
{
    return keptOrWalked(scene, Asker::Check)->files;
}

std::vector<ReadFile> filesTheStartReads(const sdk::Scene& scene)
{
    return keptOrWalked(scene, Asker::Start)->files;
}

void keepFilesReadThroughPreparation(const sdk::Scene& scene, unsigned long unprepared)
{
    const auto* owner = static_cast<const sdk::impl::Scene*>(scene.impl());
    std::lock_guard<std::mutex> lock(g_keptMutex);
    if (!g_kept.startTook) return;
    // A list an earlier start took serves no later one.
    if (!owner || g_kept.sceneId != owner->id() || g_kept.stamp != unprepared) {
        g_kept = KeptReads();
        return;
    }
    g_kept.preparedStamp = owner->changeStamp();
}

namespace {

// The paths of the files the scene reads, each once, for the solvers' record of what a render read:
// the list its start took, else the files as they are now.
std::vector<hv::String> pathsTheSceneReads(const sdk::Scene& scene)
{
    std::vector<hv::String> paths;
    std::unordered_set<std::string> seen;
    // Held for the loop: a walk that is not kept lives only as long as this pointer.
    const std::shared_ptr<const WalkedReads> walked = keptOrWalked(scene, Asker::Solver);
    for (const ReadFile& file : walked->files)
        if (seen.insert(std::string(file.path.buf(), file.path.len())).second) paths.push_back(file.path);
    return paths;
}

const bool kSceneReadsListed = sdk::impl::setSceneReadsLister(&pathsTheSceneReads);

} // namespace

std::vector<FirstPicture> firstPicturesOfReferences(const sdk::Scene& scene)
{
    std::vector<FirstPicture> pictures;
    forEachReferenced(keptOrWalked(scene, Asker::Check)->references, [&](const ReferencedReads& reads) {
        pictures.insert(pictures.end(), reads.pictures.begin(), reads.pictures.end());
    });
    return pictures;
}

namespace {

// The files the pass saves, without the temporaries of their saves.
std::vector<WrittenFile> savesOfPass(const sdk::Scene& scene, const sdk::Node& pass, bool renderImages)
{
    std::vector<WrittenFile> written;
    const bool beauty = pass.isTypeOf("beautyPass");
    // A pass whose saves are off writes no picture; an extra pass's picture is saved with the beauty
    // pass it renders with.
    if (passSavesPictures(beauty ? pass : scene.beautyPass())) {
        const hv::String picture = scene.outputPath(pass);
        const auto* owner = static_cast<const sdk::impl::Scene*>(scene.impl());
        written.push_back(
            {picture, "the picture", true, false, owner ? owner->outputExt(pass.impl()) : hv::String()});
        const bool denoises = beauty && pass.hasInput("denoiseImage", sdk::AttrType::String)
            && pass.input("denoiseImage").asString(false, nullptr).compareNoCase("never") != 0;
        if (denoises) {
            // A companion that names the picture itself is left to the picture's save.
            const hv::String denoised = denoisedPicturePath(pass, picture);
            if (denoised != picture) written.push_back({denoised, "the denoised picture"});
        }
        if (legacySolverPass(pass))
            written.push_back({picturePathWithSuffix(picture, hv::String(kUnprocessedSuffix)),
                "the unprocessed picture", false});
    }
    if (renderImages && passWritesRenderImage(pass)) {
        const hv::String image = scene.qsiPath(pass);
        written.push_back({image, "the render image"});
        written.push_back({scene.qsiTempPath(pass), "the render image's temporary", false});
        written.push_back({renderImageLockPath(image), "the render image's lock", false});
    }
    return written;
}

} // namespace

std::vector<WrittenFile> withSaveTemporaries(std::vector<WrittenFile> written)
{
    const size_t saves = written.size();
    for (size_t i = 0; i < saves; ++i)
        if (!written[i].namesStart)
            written.push_back(
                {hv::fs::saveTemporaryStem(written[i].path), "a save's temporary", false, true});
    return written;
}

std::vector<WrittenFile> filesThePassWrites(const sdk::Scene& scene, const sdk::Node& pass, bool renderImages)
{
    return withSaveTemporaries(savesOfPass(scene, pass, renderImages));
}

std::vector<WrittenFile> filesTheRenderWrites(const sdk::Scene& scene, bool renderImages)
{
    std::vector<WrittenFile> written;
    for (const sdk::Node& pass : scene.allPasses())
        for (WrittenFile& file : filesThePassWrites(scene, pass, renderImages)) written.push_back(file);
    return written;
}

hv::String whyReplacesRead(const std::vector<ReadFile>& read, const std::vector<WrittenFile>& written)
{
    // Each path's key is made once, and each folder's folding decided once for all of them; each
    // file read is looked up once, when a file written is there to be compared with.
    hv::fs::DriveKeys keys;
    std::vector<hv::String> readKeys;
    readKeys.reserve(read.size());
    for (const ReadFile& in : read) readKeys.push_back(keys.key(in.path));
    std::vector<hv::fs::EntryIdentity> readIds;
    for (const WrittenFile& out : written) {
        const hv::String key = keys.key(out.path);
        const hv::fs::EntryIdentity id
            = out.namesStart ? hv::fs::EntryIdentity() : hv::fs::entryIdentity(out.path);
        if (id.known && readIds.empty())
            for (const ReadFile& in : read) readIds.push_back(hv::fs::entryIdentity(in.path));
        for (size_t i = 0; i < read.size(); ++i) {
            const hv::fs::EntryIdentity other = id.known ? readIds[i] : hv::fs::EntryIdentity();
            const bool hit = out.namesStart ? !key.isEmpty() && readKeys[i].startsWith(key)
                                            : hv::fs::sameFileOnDrive(id, key, other, readKeys[i]);
            if (hit)
                return hv::String::format("%s %s%s would replace %s, which the scene reads (%s)", out.what,
                    out.path.c_str(), out.namesStart ? "*" : "", read[i].path.c_str(), read[i].use.c_str());
        }
    }
    return hv::String();
}

} // namespace hv::didod
