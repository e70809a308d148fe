// The scene's location, output names and directories, output picture and render-image
// paths, input-path resolution and resources.
#include <algorithm>
#include <unordered_map>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/interfaces/IAttrInfo.h"
#include "didod_sdk/interfaces/IEnumItem.h"
#include "didod_sdk/api/OutputPlaces.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/pbr/PbrTextureSet.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Resolve.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

hv::String safeFileName(const hv::String& text)
{
    // A name taken from scene inputs names one file inside its directory: separators and
    // control characters become "_", and a name of dots alone (".", "..") is replaced.
    hv::String out;
    bool onlyDots = true;
    for (unsigned long i = 0; i < text.len(); ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            out += '_';
        else
            out += c;
        if (c != '.') onlyDots = false;
    }
    if (onlyDots && !out.isEmpty()) out = hv::String('_', out.len());
    return out;
}

// ---- Location and names --------------------------------------------------------------------

// The location is scene state that writers, readers and clones share: under the node mutex.
hv::String Scene::location(bool expand) const
{
    hv::String at;
    {
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        at = m_location;
    }
    return expand ? applyMacros(at) : at;
}

hv::String Scene::setLocation(hv::String location)
{
    std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
    const hv::String previous = m_location;
    m_location = location;
    noteChange();
    return previous;
}

hv::String Scene::applyMacros(hv::String text) const
{
    INode* cam = camera();
    if (!cam) return text;
    const hv::String name = safeFileName(cam->displayName());
    return text.replace("$camera", name, false, false).replace("$cam", name, false, false);
}

hv::String Scene::outputName(bool expand) const
{
    hv::String name = inputText(childNamed(settings(false), output_place::kName), true);
    if (name.isEmpty()) name = hv::Path::file(m_location, false, false);
    if (name.isEmpty()) name = "untitled";
    return expand ? applyMacros(name) : name;
}

hv::String Scene::outputDir(bool resolve) const
{
    hv::String dir = inputText(childNamed(settings(false), output_place::kDir), true);
    if (!resolve) return dir;
    if (!hv::Path::isDir(dir, true)) {
        const hv::String sceneDir = hv::Path::dir(location(true), true);
        if (hv::Path::isDir(sceneDir, true)) dir = sceneDir;
    }
    if (!hv::Path::isDir(dir, true)) {
        hv::String userDir;
        hv::fs::getDidodOutputDir(userDir, true);
        dir = userDir;
    }
    return dir;
}

// The path node the pass's overridePath names; null without one (and, logged, for another kind).
INode* Scene::passPathOverride(INode* pass) const
{
    INode* override = storedNode(childNamed(pass, output_place::kPassOverride));
    if (!override || override->isTypeOf("path")) return override;
    hv::logError("Found node of type '%s' at %s:%s, expected outputImagePath.", override->type().buf(),
        pass->id().buf(), output_place::kPassOverride);
    return nullptr;
}

hv::String Scene::passOutputExt(INode* pass, INode* override) const
{
    hv::String ext = override ? inputText(childNamed(override, "ext"), true) : hv::String();
    if (ext.isEmpty()) ext = inputText(childNamed(pass, "outputExt"), true);
    return ext.isEmpty() ? hv::String(".png") : ext;
}

hv::String Scene::outputExt(INode* pass) const
{
    return pass ? passOutputExt(pass, passPathOverride(pass)) : hv::String();
}

hv::String Scene::passOutputPath(INode* pass) const
{
    hv::String dir, file;
    INode* const override = passPathOverride(pass);
    if (override) {
        dir = inputText(childNamed(override, "dir"), true);
        file = inputText(childNamed(override, "file"), true);
    }
    Scene* owner = static_cast<Scene*>(pass->scene(false));
    const Scene* scene = owner ? owner : this;
    if (dir.isEmpty()) dir = scene->outputDir(true);
    if (file.isEmpty()) file = inputText(childNamed(pass, output_place::kPassName), true);
    if (file.isEmpty()) {
        file = scene->outputName(true);
        if (pass != scene->beautyPass()) {
            const hv::StringVector words = pass->type().titleCased(true).split(' ', true, false);
            if (words.size() > 0) file = file + "_" + words[0].toLower();
        }
    }
    const hv::String ext = passOutputExt(pass, override);
    // The name is appended as it is: a join would trim the blanks it starts or ends with.
    hv::String folder = hv::Path::normalize(dir);
    if (!folder.endsWith(hv::String("/"))) folder = folder + "/";
    return folder + safeFileName(file + ext);
}

hv::String Scene::outputPath(INode* pass) const
{
    if (!pass || !pass->isTypeOf("renderPass")) {
        hv::logError("Cannot compute output path for %s node '%s'.", pass ? pass->type().buf() : "",
            pass ? pass->id().buf() : "");
        return hv::String();
    }
    if (pass->scene(false) != static_cast<const interfaces::IScene*>(this))
        return applyMacros(passOutputPath(pass));
    const auto passes = hv::Ref<INodeIterator>::adopt(allPasses());
    std::vector<std::pair<INode*, hv::String>> paths;
    NameTable<long> counts;
    bool duplicate = false;
    for (INode* p = passes->first(); p; p = passes->next()) {
        const hv::String path = applyMacros(passOutputPath(p));
        auto it = counts.find(path);
        if (it != counts.end()) {
            ++it->second;
            duplicate = true;
        } else {
            counts[path] = 0;
        }
        bool set = false;
        for (auto& entry : paths)
            if (entry.first == p) {
                entry.second = path;
                set = true;
            }
        if (!set) paths.emplace_back(p, path);
    }
    if (duplicate) {
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            long& count = counts[it->second];
            if (count > 0) {
                const hv::Path split(it->second, false);
                it->second
                    = hv::Path::join(split.dir(), split.file(false) + hv::String(count) + split.ext(true));
                --count;
            }
        }
    }
    for (const auto& entry : paths)
        if (entry.first == pass) return entry.second;
    return hv::String();
}

hv::String Scene::qsiPath(INode* pass) const
{
    if (!pass) return hv::Path::join(hv::fs::didodOutputDir(true), "temp.qsi");
    if (!pass->isTypeOf("beautyPass"))
        hv::logError("Computing QSI path for non-beauty pass %s.", pass->name().buf());
    return hv::Path::changeExt(outputPath(pass), ".qsi");
}

hv::String Scene::qsiTempPath(INode* pass) const { return hv::Path::changeExt(qsiPath(pass), ".qsi.tmp"); }

// ---- Input paths ---------------------------------------------------------------------------

hv::String Scene::resolveInputPath(INode* node, bool update)
{
    if (!node || !node->isPath()) return hv::String();
    const hv::String stored = node->asPath();
    if (stored.isEmpty()) return hv::String();
    if (inputText(childNamed(node, "file"), true).isEmpty()) return hv::String();
    // One look-up of the name gives both whether it is a file and its canonical path.
    if (const hv::Path given(stored, true); given.isFile()) return given.canonical();
    hv::StringVector exts;
    if (IInput* ext = childNamed(node, "ext"))
        if (interfaces::IAttrInfo* info = ext->attrInfo())
            for (unsigned long i = 0; i < info->enumItemCount(); ++i)
                if (interfaces::IEnumItem* item = info->enumItem(i)) {
                    const hv::String value = item->strValue();
                    if (!value.isEmpty()) exts.push_back(value);
                }
    const hv::String sceneDir = hv::Path(location(true), true).dir();
    hv::StringVector dirs;
    dirs.push_back(sceneDir);
    dirs.push_back(hv::Path::join(sceneDir, "res"));
    const hv::String found = hv::fs::resolvePath(stored, dirs, exts);
    if (found.isEmpty()) return hv::String();
    const hv::Path examined(found, true);
    if (!examined.isFile()) return hv::String();
    if (update) {
        const hv::Path split(found, false);
        node->setPath(split.dir(), split.file(false), split.ext(true));
    }
    return examined.canonical();
}

// ---- Resources -----------------------------------------------------------------------------

namespace {

struct Resource {
    hv::String path;
    std::vector<INode*> nodes; // nodes whose own file this is
};

} // namespace

static std::vector<Resource> gatherList(
    Scene* scene, bool referencedOnly, bool includeMissing, bool missingOnly)
{
    std::vector<Resource> list;
    auto add = [&list](const hv::String& path, INode* node) {
        for (Resource& r : list)
            if (r.path == path) {
                if (node && std::find(r.nodes.begin(), r.nodes.end(), node) == r.nodes.end())
                    r.nodes.push_back(node);
                return;
            }
        Resource r {path, {}};
        if (node) r.nodes.push_back(node);
        list.push_back(r);
    };
    hv::StringVector kinds;
    kinds.push_back("inputPath");
    const auto visit = hv::Ref<INodeIterator>::adopt(referencedOnly && scene->world(false)
            ? scene->stateDependencies(kinds, false)
            : scene->nodes(hv::String("inputPath"), false));
    for (INode* node = visit->first(); node; node = visit->next()) {
        const hv::String stored = node->asPath();
        if (hv::Path::file(stored, false, false).isEmpty()) continue;
        const hv::String resolved = scene->resolveInputPath(node, false);
        if (resolved.isEmpty() || !hv::Path::isFile(resolved, true)) {
            if (includeMissing || missingOnly) add(hv::Path::normalize(stored), nullptr);
            continue;
        }
        if (missingOnly) continue;
        const hv::String canonical = hv::Path::canonical(resolved);
        if (node->isTypeOf("pbr") && hv::Path::ext(stored, true).compareNoCase(".zip") != 0) {
            for (const hv::String& file : pbrTextureSetFiles(canonical))
                if (hv::Path::isFile(file, true)) add(hv::Path::canonical(file), nullptr);
        }
        add(canonical, node);
    }
    return list;
}

hv::StringVector Scene::collectResources(bool referencedOnly, bool includeMissing, bool missingOnly)
{
    hv::StringVector out;
    for (const Resource& r : gatherList(this, referencedOnly, includeMissing, missingOnly))
        out.push_back(r.path);
    return out;
}

hv::StringVector Scene::allResources(bool includeMissing)
{
    return collectResources(false, includeMissing, false);
}

hv::StringVector Scene::referencedResources(bool includeMissing)
{
    return collectResources(true, includeMissing, false);
}

hv::StringVector Scene::missingResources(bool referencedOnly)
{
    return collectResources(referencedOnly, true, true);
}

bool Scene::gatherResources(bool referencedOnly)
{
    const hv::String folder = hv::Path::join(hv::Path::dir(location(true), false), "res");
    const std::vector<Resource> list = gatherList(this, referencedOnly, false, false);
    if (list.empty()) {
        hv::logInfo("There are no referenced resources to gather.");
        return true;
    }
    if (!hv::Path::isDir(folder, true) && !hv::fs::mkDir(folder)) {
        hv::logError("Failed to create 'res' dir: %s", folder.buf());
        return false;
    }
    hv::logInfo("Gathering %llu resource%s to: %s", static_cast<unsigned long long>(list.size()),
        list.size() == 1 ? "" : "s", folder.buf());
    bool ok = true;
    NameTable<hv::String> taken; // destination file name (lower case) to its source
    for (const Resource& r : list) {
        const hv::String source = r.path;
        const hv::Path split(source, false);
        hv::String name = split.file(true);
        // Two different files of one name get distinct names in the folder, and the nodes
        // that name the renamed one are pointed at its copy.
        bool renamed = false;
        for (unsigned long n = 1;; ++n) {
            const hv::String key = name.toLower();
            auto it = taken.find(key);
            if (it == taken.end() || it->second == source) {
                taken[key] = source;
                break;
            }
            name = split.file(false) + "_" + hv::String(n) + split.ext(true);
            renamed = true;
        }
        const hv::String destination = hv::Path::join(folder, name);
        if (destination == source) continue;
        if (hv::fs::copyFile(source, destination)) {
            hv::logInfo("  Copied: %s", source.buf());
            if (renamed) {
                const hv::Path copy(destination, false);
                for (INode* node : r.nodes) node->setPath(copy.dir(), copy.file(false), copy.ext(true));
            }
        } else {
            hv::logError(" Failed: %s (%s)", source.buf(), hv::fs::systemReason().buf());
            ok = false;
        }
    }
    hv::logInfo("Gather done.");
    return ok;
}

} // namespace hv::didod_sdk::impl
