// Reading a scene file by kind: text and binary scenes, zipped scenes expanded into a
// private folder, and the hand-over of model and USD files to the importers.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "didod_sdk/api/ProcessEnd.h"
#include "didod_sdk/codec/QsaReader.h"
#include "didod_sdk/codec/QsxFormat.h"
#include "didod_sdk/codec/QsxWriter.h"
#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "didod_sdk/files/SceneFilesInternal.h"
#include "didod_sdk/files/Upgrade.h"
#include "didod_sdk/api/OutputPlaces.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneScopes.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {
namespace impl {
bool isSceneFile(const hv::String& path);
bool isUsdFile(const hv::String& path);
bool isModelFile(const hv::String& path);
} // namespace impl

namespace files {

namespace {

// Folders of expanded archives, removed at normal exit unless a scene was written as text
// or binary since (that file may name resources inside them).
struct ExpandedFolders {
    std::mutex mutex;
    std::vector<hv::String> folders;
    bool keep = false;
    ~ExpandedFolders() { removeAll(); }
    void removeAll()
    {
        if (!keep)
            for (const hv::String& f : folders) removeTree(f);
        folders.clear();
    }
};

ExpandedFolders& expandedFolders()
{
    static ExpandedFolders folders;
    return folders;
}

// Removes an expansion now rather than at exit.
void forgetExpansion(const hv::String& folder)
{
    ExpandedFolders& f = expandedFolders();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.folders.erase(std::remove(f.folders.begin(), f.folders.end(), folder), f.folders.end());
    hv::fs::removeTree(folder);
}

// The scene's reading mark (set, or cleared), put back at the end.
class ReadingMark {
public:
    explicit ReadingMark(impl::Scene* scene, bool reading = true)
        : m_scene(scene), m_saved(scene->isReading())
    {
        scene->setReading(reading);
    }
    ~ReadingMark() { m_scene->setReading(m_saved); }

private:
    impl::Scene* m_scene;
    bool m_saved;
};

// Sets the scene's location at the end.
class LocationAtEnd {
public:
    LocationAtEnd(Scene& scene, hv::String value) : m_scene(scene), m_value(std::move(value)) { }
    ~LocationAtEnd() { m_scene.setLocation(m_value); }
    void set(hv::String value) { m_value = std::move(value); }

private:
    Scene& m_scene;
    hv::String m_value;
};

// Round half away from zero into the signed 64-bit range; NaN answers the smallest value.
long roundSaturated(double v)
{
    if (std::isnan(v)) return std::numeric_limits<long>::min();
    const double r = std::round(v);
    if (r >= 9223372036854775807.0) return std::numeric_limits<long>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<long>::min();
    return static_cast<long>(r);
}

void correctCameras(Scene& scene)
{
    for (Node cam : scene.nodes(hv::String("camera"), false)) {
        if (!cam.hasInput("resolution", AttrType::Null)) continue;
        Input res = cam.input("resolution");
        const hv::math::Vec2d v = res.asVec2(false, nullptr);
        const long x = roundSaturated(v[0]), y = roundSaturated(v[1]);
        if (x < 32 || y < 32) {
            hv::logWarning("Correcting camera '%s' resolution from %ld x %ld to minimum of 32 x 32.",
                cam.id().buf(), x, y);
            res.setVec2(hv::math::Vec2d {
                {static_cast<double>(std::max(x, 32l)), static_cast<double>(std::max(y, 32l))}});
        }
    }
}

void correctSensors(Scene& scene)
{
    for (Node sensor : scene.nodes(hv::String("sensor"), false)) {
        if (!sensor.hasInput("size", AttrType::Null)) continue;
        Input size = sensor.input("size");
        const hv::math::Vec2d v = size.asVec2(false, nullptr);
        const bool wSmall = !(v[0] >= 0.001), hSmall = !(v[1] >= 0.001);
        if (wSmall || hSmall) {
            hv::logWarning("Correcting sensor '%s' size from %f x %f to minimum of 0.001 x 0.001.",
                sensor.id().buf(), v[0], v[1]);
            size.setVec2(hv::math::Vec2d {{wSmall ? 0.001 : v[0], hSmall ? 0.001 : v[1]}});
        }
    }
}

// A model file does not choose where pictures and render images are written: the places its import
// set (its scene text can name them) go back to their defaults, with a warning that names them.
void ignoreModelOutputPlaces(
    const Scene& scene, const std::vector<interfaces::INode*>& before, const hv::String& path)
{
    const std::unordered_set<interfaces::INode*> kept(before.begin(), before.end());
    NodeVector added;
    for (const Node& node : scene.nodes(outputPlaceKinds(), false))
        if (kept.count(node.impl()) == 0) added.push_back(node);
    const hv::StringVector ignored = clearOutputPlaces(added);
    if (ignored.empty()) return;
    hv::logWarning("The model %s sets %s, which name where pictures and render images are written: ignored, "
                   "as a model file may not choose that (the output option or the scene's own name does).",
        path.buf(), ignored.join(", ").buf());
}

// True once a stop was asked for, with "The read of '<path>' is stopped." as a warning: a read that a
// stop ended is no fault of the file.
bool readStopped(const hv::String& path)
{
    if (!hv::os::stopAsked()) return false;
    hv::logWarning("The read of '%s' is stopped.", path.buf());
    return true;
}

// The scene file a .qsz archive holds, expanded into a private folder that is remembered for
// removal; empty, logged, when the archive cannot be expanded or holds no scene file.
hv::String expandArchive(const hv::String& path, SceneProgress* progress)
{
    hv::String expanded;
    auto forward = [progress](hv::fs::QszProgress p) {
        if (progress) progress->progress(p.message, p.progress);
    };
    const bool ok = hv::fs::readQsz(path, forward, expanded);
    if (!expanded.isEmpty()) {
        rememberExpansion(hv::Path::dir(expanded, false));
    }
    if (!ok) {
        if (!readStopped(path)) hv::logError("Unable to expand the specified QSZ archive: %s", path.buf());
        return hv::String();
    }
    if (expanded.isEmpty() || !hv::Path::isFile(expanded, true)) {
        hv::logError("The QSZ archive did not contain the expected scene file: %s",
            hv::Path::changeExt(path, ".qsx").buf());
        // Nothing of a failed read stays behind.
        if (!expanded.isEmpty()) forgetExpansion(hv::Path::dir(expanded, false));
        return hv::String();
    }
    return expanded;
}

// How a scene file's read ended: read, not opened (the scene untouched), or failed in its reader
// (the scene's nodes put back).
enum class FileRead { Read, NotOpened, Failed };

// Reads the binary (by its magic) or text scene file into the scene, its nodes set aside first
// (for a merge, recorded) and put back when the read fails; each failure logged.
FileRead readSceneFile(impl::Scene* s, const hv::String& path, bool merge, SceneProgress* progress)
{
    std::unique_ptr<impl::Scene::SavedNodes> saved;
    bool readOk = false;
    hv::File file;
    if (!file.open(path, hv::File::Read, hv::File::Binary)) {
        hv::logError("Failed to open file in binary mode: %s", path.buf());
        return FileRead::NotOpened;
    }
    // Fewer bytes than the magic: a binary scene cut short, or a text of next to nothing.
    const bool binaryKind = endsWithNoCase(path, ".qsx");
    const bool magic = file.len() >= 3 || binaryKind ? impl::readQsxMagic(file) : false;
    if (!magic && binaryKind && file.len() < 3) {
        hv::logError("Failed to read scene file: %s", path.buf());
        return FileRead::NotOpened;
    }
    if (magic) {
        saved = s->saveNodesForRead(merge);
        readOk = impl::readQsxFile(s, file, progress);
    } else {
        if (!file.close()) {
            hv::logError("Failed to close file, in order to re-open in text mode: %s", path.buf());
            return FileRead::NotOpened;
        }
        if (!file.open(path, hv::File::Read, hv::File::Text)) {
            hv::logError("Failed to re-open file in text mode: %s", path.buf());
            return FileRead::NotOpened;
        }
        saved = s->saveNodesForRead(merge);
        readOk = impl::readQsaFile(s, file, progress);
    }
    file.close();
    if (!readOk) {
        s->restoreNodesAfterRead(std::move(saved));
        // A read that a stop ended is no fault of the file (the caller names the stop).
        if (!hv::os::stopAsked()) hv::logError("Failed to read scene file: %s", path.buf());
        return FileRead::Failed;
    }
    s->releaseNodesAfterRead(std::move(saved));
    return FileRead::Read;
}

Node importBranch(Scene& scene, const hv::String& path, bool merge, SceneProgress* progress)
{
    // A kind that cannot be imported never empties the scene.
    if (!canImportFile(path)) return Node();
    const hv::String locationBefore = scene.location(false);
    LocationAtEnd location(scene, merge ? locationBefore : path);
    scene.setLocation(path);
    Node global = scene.global(true);
    const hv::String usdzTempDir = global.hasInput("usdzTempDir", AttrType::Null)
        ? global.input("usdzTempDir").asString(false, nullptr)
        : hv::String("TEMP");
    // The scene's nodes are set aside (or, for a merge, recorded) and come back when the import fails.
    impl::Scene* s = static_cast<impl::Scene*>(scene.impl());
    std::unique_ptr<impl::Scene::SavedNodes> saved = s->saveNodesForRead(merge);
    Node newGlobal = scene.global(true);
    if (newGlobal.hasInput("usdzTempDir", AttrType::Null))
        newGlobal.input("usdzTempDir").setString(usdzTempDir);
    else
        newGlobal.createInput("usdzTempDir", AttrType::String).setString(usdzTempDir);
    Node root;
    // A model's nodes are named by the importer, which takes the scene's unique names: two
    // instances of one model node must not share a name.
    ReadingMark naming(s, !impl::isModelFile(path));
    FilesOpenedRecord opened;
    const int code = importFile(path, scene, root, progress, merge);
    if (code != 0 || root.isNullHandle()) {
        s->restoreNodesAfterRead(std::move(saved));
        location.set(locationBefore);
        s->indexNodeNames();
        return Node();
    }
    ignoreModelOutputPlaces(scene, saved->nodeList, path);
    s->releaseNodesAfterRead(std::move(saved));
    s->setFilesOpened(opened.files(), merge);
    root.setDisplayName(hv::Path::file(path, false, true));
    s->indexNodeNames();
    return root;
}

} // namespace

bool endsWithNoCase(const hv::String& text, const char* suffix)
{
    const std::string t(text.buf()), s(suffix);
    if (t.size() < s.size()) return false;
    return hv::String(t.substr(t.size() - s.size()).c_str()).compareNoCase(hv::String(suffix)) == 0;
}

void keepExpandedArchives()
{
    ExpandedFolders& f = expandedFolders();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.keep = true;
}

void rememberExpansion(const hv::String& folder)
{
    ExpandedFolders& f = expandedFolders();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.folders.push_back(folder);
}

bool removeTree(const hv::String& path) { return hv::fs::removeTree(path); }

} // namespace files

void removeExpandedArchives()
{
    files::ExpandedFolders& f = files::expandedFolders();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.removeAll();
}

namespace files {

bool canImportFile(const hv::String& path) { return impl::isUsdFile(path) || impl::isModelFile(path); }

Node readScene(Scene scene, hv::String path, bool merge, SceneProgress* progress)
{
    if (scene.isNullHandle()) return Node();
    impl::Scene* s = static_cast<impl::Scene*>(scene.impl());
    // Whatever the reader logs as an error fails the read and leaves the scene as it was.
    const hv::String locationBefore = scene.location(false);
    ReadingMark reading(s);
    impl::LoadScope load(s);

    const hv::String normalized = hv::Path::normalize(path);
    if (hv::fs::examineEntry(normalized) == hv::fs::Entry::Missing) {
        hv::logError("File not found: %s", path.buf());
        return Node();
    }
    if (!hv::fs::isReadableFile(normalized)) return Node();
    const bool sceneFile = impl::isSceneFile(path);
    const bool zipped = endsWithNoCase(path, ".qsz");
    const bool model = impl::isModelFile(path);
    const bool usd = impl::isUsdFile(path);
    path = hv::Path::canonical(path);
    if (usd || model) return importBranch(scene, path, merge, progress);
    if (!sceneFile) {
        hv::logError("Cannot read unsupported file format: %s", path.buf());
        return Node();
    }

    hv::String archive;
    if (zipped) {
        const hv::String expanded = expandArchive(path, progress);
        if (expanded.isEmpty()) return Node();
        archive = path;
        path = expanded;
    }

    LocationAtEnd location(scene, merge ? scene.location(false) : path);
    scene.setLocation(path);

    UpgradeSkipSet skip;
    if (merge)
        for (Node n : scene.nodes(hv::String(), false)) skip.set(n, true);

    {
        std::optional<impl::ReadScope> header;
        if (merge) header.emplace(s);
        switch (readSceneFile(s, path, merge, progress)) {
        case FileRead::NotOpened:
            return Node();
        case FileRead::Failed:
            readStopped(archive.isEmpty() ? path : archive);
            location.set(locationBefore);
            return Node();
        case FileRead::Read:
            break;
        }
        // The upgrade runs inside the header scope, so a merge keeps the scene's header.
        upgradeScene(scene, scene.fileVersion(), skip);
    }
    correctCameras(scene);
    correctSensors(scene);
    s->indexNodeNames();
    if (!merge) s->setFilesOpened({}, false);

    if (zipped) {
        // Resources of the archive are found in its private folder.
        resolveInputPathsOf(scene, true, merge ? &skip : nullptr);
        if (!merge) location.set(hv::Path::changeExt(archive, ".qsx"));
    }
    return scene.world(!merge);
}

} // namespace files
} // namespace hv::didod_sdk
