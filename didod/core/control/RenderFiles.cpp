#include "didod/core/control/RenderFiles.h"
#include "didod/core/control/Didod.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

#include <cstdint>
#include <mutex>

namespace hv::didod {

namespace sdk = hv::didod_sdk;

namespace {

// What a path node's file is to the render, told by the node's kind.
hv::String useOf(const sdk::Node& node)
{
    static const struct {
        const char* base;
        const char* use;
    } kUses[] = {{"texture", "texture"}, {"texture3d", "texture"}, {"pbr", "texture"},
        {"environment", "dome picture"}, {"light", "light profile"}, {"reference", "referenced file"},
        {"refNode", "referenced file"}, {"geometry", "height map"}};
    const char* use = "file";
    for (const auto& entry : kUses)
        if (node.isTypeOf(entry.base)) {
            use = entry.use;
            break;
        }
    return hv::String::format("%s of '%s'", use, node.name().c_str());
}

bool isReference(const sdk::Node& node) { return node.isTypeOf("reference") || node.isTypeOf("refNode"); }

// Each existing file of the scene's path nodes with its use, "in <where>" added when where is given.
template <class Visit>
void forEachPathFile(const sdk::Scene& scene, Visit&& visit)
{
    sdk::Scene own = scene;
    for (const sdk::Node& node : scene.nodes(hv::String("inputPath"), false)) {
        const hv::String file = own.resolveInputPath(node, false);
        if (file.isEmpty() || !hv::Path::isFile(file, true)) continue;
        visit(node, file);
        sdk::PbrTextureSet set;
        if (node.isTypeOf("pbr") && set.resolve(file, sdk::Node()) != 0)
            for (const hv::String& member : set.resolvedPaths())
                if (hv::Path::isFile(member, true)) visit(node, member);
    }
}

// The scenes read for references, each kept while its file is unchanged, so that the checks
// before a render and each start read a file once (and say once why it cannot be read).
struct ReadReference {
    hv::String path;
    int64_t mtime = 0;
    uint64_t size = 0;
    sdk::Scene scene {nullptr};
};
std::mutex g_readReferencesMutex;
// Left to the process's end: no scene is taken apart after the libraries' own static data.
std::vector<ReadReference>& g_readReferences = *new std::vector<ReadReference>();

// The file read into a scene of its own as a reference node reads it; a null scene when it cannot
// be read.
sdk::Scene readReferenced(const hv::String& file)
{
    const hv::Path state(file, true);
    std::lock_guard<std::mutex> lock(g_readReferencesMutex);
    for (const ReadReference& known : g_readReferences)
        if (known.path == file && known.mtime == state.mtime() && known.size == state.size())
            return known.scene;
    sdk::Scene sub;
    sub.disableEvents();
    sub.disableUndo();
    sub.setReferenceScene(true);
    sub.loadDefs(hv::String(""));
    if (sub.read(file, false, nullptr).isNullHandle()) {
        sub = sdk::Scene(nullptr);
    } else {
        sub.setLocation(file);
        sub.resolveInputPaths(true);
    }
    for (ReadReference& known : g_readReferences)
        if (known.path == file) {
            known = {file, state.mtime(), state.size(), sub};
            return sub;
        }
    g_readReferences.push_back({file, state.mtime(), state.size(), sub});
    return sub;
}

void addReferenced(const sdk::Scene& scene, std::vector<hv::String>& seen, std::vector<sdk::Scene>& out)
{
    std::vector<hv::String> files;
    forEachPathFile(scene, [&](const sdk::Node& node, const hv::String& file) {
        if (isReference(node)) files.push_back(hv::Path::canonical(file));
    });
    for (const hv::String& file : files) {
        bool known = false;
        for (const hv::String& earlier : seen) known = known || earlier == file;
        if (known) continue;
        seen.push_back(file);
        const sdk::Scene sub = readReferenced(file);
        if (sub.isNullHandle()) continue;
        out.push_back(sub);
        addReferenced(sub, seen, out);
    }
}

} // namespace

std::vector<sdk::Scene> referencedScenes(const sdk::Scene& scene)
{
    std::vector<hv::String> seen;
    std::vector<sdk::Scene> out;
    addReferenced(scene, seen, out);
    return out;
}

std::vector<ReadFile> filesTheSceneReads(const sdk::Scene& scene, const std::vector<sdk::Scene>& referenced)
{
    std::vector<ReadFile> read;
    auto collect = [&](const sdk::Scene& from, const hv::String& where) {
        forEachPathFile(from, [&](const sdk::Node& node, const hv::String& file) {
            hv::String use = useOf(node);
            if (!where.isEmpty()) use = use + " in " + where;
            read.push_back({hv::Path::canonical(file), use});
        });
    };
    collect(scene, hv::String());
    for (const sdk::Scene& sub : referenced) collect(sub, sub.location(false));
    return read;
}

std::vector<WrittenFile> filesThePassWrites(const sdk::Scene& scene, const sdk::Node& pass, bool renderImages)
{
    std::vector<WrittenFile> written;
    const bool beauty = pass.isTypeOf("beautyPass");
    // A pass whose saves are off writes no picture; an extra pass's picture is saved with the beauty
    // pass it renders with.
    if (passSavesPictures(beauty ? pass : scene.beautyPass())) {
        const hv::String picture = scene.outputPath(pass);
        const auto* owner = static_cast<const sdk::impl::Scene*>(scene.impl());
        written.push_back(
            {picture, "the picture", true, owner ? owner->outputExt(pass.impl()) : hv::String()});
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
    if (renderImages && passWritesRenderImage(pass))
        written.push_back({scene.qsiPath(pass), "the render image"});
    return written;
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
    // Each path's key is made once: it looks at every folder of the path.
    std::vector<hv::String> readKeys;
    readKeys.reserve(read.size());
    for (const ReadFile& in : read) readKeys.push_back(hv::fs::driveKey(in.path));
    for (const WrittenFile& out : written) {
        const hv::String key = hv::fs::driveKey(out.path);
        for (size_t i = 0; i < read.size(); ++i)
            if (hv::fs::sameFileOnDrive(out.path, key, read[i].path, readKeys[i]))
                return hv::String::format("%s %s would replace %s, which the scene reads (%s)", out.what,
                    out.path.c_str(), read[i].path.c_str(), read[i].use.c_str());
    }
    return hv::String();
}

} // namespace hv::didod
