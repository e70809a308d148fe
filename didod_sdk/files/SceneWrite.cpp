// Writing a scene by file kind: text, binary, or a zipped scene packed with its resources,
// with the node-library list and the carry-over of resumable render-image files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/api/QsiHeader.h"
#include "didod_sdk/api/QsiSources.h"
#include "didod_sdk/codec/QsxWriter.h"
#include "didod_sdk/codec/WrittenValues.h"
#include "didod_sdk/files/SceneFilesInternal.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::files {

namespace {

// Sets the node's change guard for the life of the scope.
class ChangeGuard {
public:
    explicit ChangeGuard(const Node& node) : m_node(static_cast<impl::Node*>(node.impl()))
    {
        if (m_node) {
            m_was = m_node->isModifying();
            m_node->beginModify();
        }
    }
    ~ChangeGuard()
    {
        if (m_node && !m_was) m_node->endModify();
    }

private:
    impl::Node* m_node;
    bool m_was = false;
};

// Removes a file or folder at the end.
class RemoveAtEnd {
public:
    explicit RemoveAtEnd(hv::String path) : m_path(std::move(path)) { }
    ~RemoveAtEnd()
    {
        if (!m_path.isEmpty()) removeTree(m_path);
    }
    RemoveAtEnd(const RemoveAtEnd&) = delete;
    RemoveAtEnd& operator=(const RemoveAtEnd&) = delete;

private:
    hv::String m_path;
};

bool boolSetting(const Node& global, const char* name, bool fallback)
{
    if (global.isNullHandle() || !global.hasInput(name, AttrType::Null)) return fallback;
    return global.input(name).asBool(false, nullptr);
}

// The ten fields of a node library's entry in the global node's "nodeLibs", in their order.
constexpr const char* kLibFields[]
    = {"name", "author", "description", "url", "id", "file", "hash", "prefix", "version", "sdkVersion"};
using LibRow = std::vector<hv::String>;

std::vector<LibRow> libRows(Scene& scene)
{
    std::vector<LibInfo> libs;
    for (Node n : scene.nodes(hv::String(), false)) {
        LibInfo lib = n.libInfo();
        if (lib.isNullHandle()) continue;
        bool seen = false;
        for (const LibInfo& l : libs) seen = seen || l.impl() == lib.impl();
        if (!seen) libs.push_back(lib);
    }
    std::vector<LibRow> rows;
    for (const LibInfo& l : libs)
        rows.push_back({l.name(), l.author(), l.description(), l.url(), l.id(), l.file(), l.libHash(),
            l.prefix(), l.version(), l.sdkVersion()});
    return rows;
}

void fillNodeLibs(Node global, const std::vector<LibRow>& rows)
{
    ChangeGuard guard(global);
    Input list = global.hasInput("nodeLibs", AttrType::Null)
        ? global.input("nodeLibs")
        : global.createArray("nodeLibs", AttrType::Object);
    list.clearInputs();
    while (list.inputCount() < rows.size())
        if (list.appendElement().isNullHandle()) break;
    for (unsigned long i = 0; i < rows.size() && i < list.inputCount(); ++i) {
        Input el = list.input(i);
        for (unsigned long k = 0; k < std::size(kLibFields) && k < rows[i].size(); ++k) {
            const char* key = kLibFields[k];
            Input f
                = el.hasInput(key, AttrType::Null) ? el.input(key) : el.createInput(key, AttrType::String);
            f.setString(rows[i][k]);
        }
    }
}

// The global node's "nodeLibs" as they were before a write rewrote them, put back when the write
// fails: a failed write leaves the scene as it was.
class NodeLibsBefore {
public:
    explicit NodeLibsBefore(Scene& scene) : m_scene(scene)
    {
        Node global = scene.global(false);
        if (global.isNullHandle() || !global.hasInput("nodeLibs", AttrType::Null)) return;
        m_hadList = true;
        Input list = global.input("nodeLibs");
        for (unsigned long i = 0; i < list.inputCount(); ++i) {
            Input el = list.input(i);
            LibRow row;
            for (const char* key : kLibFields)
                row.push_back(
                    el.hasInput(key, AttrType::Null) ? el.input(key).asString(false, nullptr) : hv::String());
            m_rows.push_back(std::move(row));
        }
    }
    // A global node the write made stays (the scene keeps one), with an empty list.
    void restore()
    {
        Node global = m_scene.global(false);
        if (global.isNullHandle() || !global.hasInput("nodeLibs", AttrType::Null)) return;
        if (m_hadList)
            fillNodeLibs(global, m_rows);
        else
            global.input("nodeLibs").clearInputs();
    }

private:
    Scene& m_scene;
    bool m_hadList = false;
    std::vector<LibRow> m_rows;
};

void writeNodeLibs(Scene& scene)
{
    const std::vector<LibRow> rows = libRows(scene);
    Node global = scene.global(true);
    if (!global.isNullHandle()) fillNodeLibs(global, rows);
}

struct PassFiles {
    Node pass;
    hv::String oldQsi, oldTmp, newQsi, newTmp;
};

// What the render images are held against once the scene stands at the written file: its hash, the
// folder it named its files from before the write and the one after it, and the record of the files
// a render of it reads now (made once, when the first render image is held against it).
class WrittenScene {
public:
    WrittenScene(const Scene& scene, hv::String before) : m_scene(scene), m_before(std::move(before)) { }
    void moved()
    {
        hash = m_scene.hash(hv::StringVector());
        m_after = impl::qsiSourceFolder(m_scene.impl());
    }
    unsigned long hash = 0;
    // The record of the files the scene reads; null without the render's list of them.
    const std::vector<impl::QsiSource>* filesRead()
    {
        if (!m_asked) m_listed = impl::qsiSourcesOfScene(m_scene.impl(), m_read);
        m_asked = true;
        return m_listed ? &m_read : nullptr;
    }
    // A render image made before the write names its files from the scene's folder then; these are
    // its names from where the scene stands now (unchanged when the folder is the same).
    std::vector<impl::QsiSource> namedNow(const std::vector<impl::QsiSource>& made) const
    {
        return impl::qsiSourcesMoved(made, m_before, m_after);
    }
    bool folderChanged() const { return m_before != m_after; }

private:
    Scene m_scene;
    hv::String m_before, m_after;
    bool m_asked = false, m_listed = false;
    std::vector<impl::QsiSource> m_read;
};

// Whether the moved scene's pass resumes from the render image at path, made before the write
// (madeBefore) or where the scene stands now; the refusal is said, naming the files as the scene
// reads them.
bool resumable(
    const hv::String& path, const Node& pass, WrittenScene& written, bool madeBefore, uint64_t& iterations)
{
    if (path.isEmpty() || !hv::Path::isFile(path, true)) return false;
    impl::QsiHeader header;
    if (!impl::readQsiHeader(header, path, nullptr)) return false;
    if (madeBefore) header.sources = written.namedNow(header.sources);
    if (!impl::checkQsiResume(header, pass.impl(), written.hash, written.filesRead(), path)) return false;
    iterations = header.iterations;
    return true;
}

// One file as the drive sees it: one entry, or one name under the drive's comparison (another case
// of it where the folder folds case).
bool sameFile(const hv::String& a, const hv::String& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    return hv::Path::normalize(a) == hv::Path::normalize(b) || hv::fs::sameFileOnDrive(a, b);
}

// Frees path of a render image that the carry-over replaces (with the one at takenBy) or removes
// (takenBy empty): this user's file with data there is moved to the first free "<path>.bak-N" and
// the log says where. False when something is left that must not be replaced or removed: another
// user's entry (never touched), or a file that cannot be moved.
bool keepAside(const hv::String& path, const hv::String& takenBy)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(path.buf(), &st) != 0) return true;
    const bool replaced = !takenBy.isEmpty();
    if (!hv::fs::ownedByUser(path)) {
        if (replaced)
            hv::logWarning("The render image %s belongs to another user; %s is not carried over to it.",
                path.buf(), takenBy.buf());
        return false;
    }
    if (!hv::fs::holdsData(path)) return true;
    const hv::String aside = hv::fs::moveAside(path);
    if (!aside.isEmpty()) {
        if (replaced)
            hv::logWarning(
                "The render image %s, which the saved scene does not resume from, is kept as %s; %s "
                "is carried over in its place.",
                path.buf(), aside.buf(), takenBy.buf());
        else
            hv::logWarning("The render image %s, which the saved scene does not resume from, is kept as %s.",
                path.buf(), aside.buf());
        return true;
    }
    const hv::String reason = errno == EEXIST ? hv::String("no free name") : hv::fs::systemReason();
    if (replaced)
        hv::logError("The render image %s, which the saved scene does not resume from, cannot be moved aside "
                     "(%s); %s is not carried over to it.",
            path.buf(), reason.buf(), takenBy.buf());
    else
        hv::logError("The render image %s, which the saved scene does not resume from, cannot be moved aside "
                     "(%s); it stays where it is.",
            path.buf(), reason.buf());
    return false;
}

// Puts the render image at from onto to, moved or copied, keeping what was at to aside. A copy of a
// render image made before the write (madeBefore) whose record names files from the folder the scene
// stood in then names them as the scene does now. False when it is not there.
bool carry(const hv::String& from, const hv::String& to, bool move, const Node& pass = Node(),
    const WrittenScene* madeBefore = nullptr)
{
    if (!keepAside(to, from)) return false;
    hv::String why;
    if (!move && madeBefore && madeBefore->folderChanged()) {
        impl::QsiHeader header;
        const std::vector<impl::QsiSource> named = impl::readQsiHeader(header, from, nullptr)
            ? madeBefore->namedNow(header.sources)
            : std::vector<impl::QsiSource>();
        if (named != header.sources) {
            if (impl::copyQsiFileRecording(from, to, pass.impl(), named, &why)) return true;
            hv::logError("The render image %s cannot be carried over to %s (%s); it stays where it is.",
                from.buf(), to.buf(), why.buf());
            return false;
        }
    }
    if (move ? hv::fs::moveFile(from, to) : hv::fs::copyFile(from, to)) return true;
    hv::logError("The render image %s cannot be carried over to %s (%s); it stays where it is.", from.buf(),
        to.buf(), hv::fs::systemReason().buf());
    return false;
}

// Render images of another user in a shared output folder are never removed.
void removeOwn(const hv::String& path)
{
    if (hv::fs::ownedByUser(path)) hv::fs::rmFile(path);
}

// Clears the name of a render image that the saved scene does not resume from; a file with data is
// kept aside.
void dropUnused(const hv::String& path)
{
    if (keepAside(path, hv::String())) removeOwn(path);
}

void carryOver(const PassFiles& f, bool locationChanged, WrittenScene& written)
{
    if (!locationChanged) {
        uint64_t itQsi = 0, itTmp = 0;
        const bool a = resumable(f.newQsi, f.pass, written, false, itQsi);
        const bool b = resumable(f.newTmp, f.pass, written, false, itTmp);
        // A temporary file that is not carried over because its place is taken stays.
        if (b && (!a || itTmp > itQsi))
            carry(f.newTmp, f.newQsi, true);
        else
            dropUnused(f.newTmp);
        return;
    }
    hv::String best;
    bool bestMadeBefore = false;
    uint64_t bestIterations = 0;
    uint64_t it = 0;
    const struct {
        const hv::String& path;
        bool madeBefore;
    } candidates[] = {{f.oldQsi, true}, {f.oldTmp, true}, {f.newQsi, false}, {f.newTmp, false}};
    for (const auto& c : candidates) {
        // A name that is one of the old ones is that file, made before the write.
        if (!c.madeBefore && (sameFile(c.path, f.oldQsi) || sameFile(c.path, f.oldTmp))) continue;
        // The old render image is the best when it resumes; another when it holds more iterations.
        if (resumable(c.path, f.pass, written, c.madeBefore, it)
            && (&c == candidates || it > bestIterations)) {
            best = c.path;
            bestMadeBefore = c.madeBefore;
            bestIterations = it;
        }
    }
    if (!best.isEmpty()) {
        const bool carried = sameFile(best, f.newQsi)
            || carry(best, f.newQsi, false, f.pass, bestMadeBefore ? &written : nullptr);
        for (const hv::String* tmp : {&f.oldTmp, &f.newTmp}) {
            if (sameFile(*tmp, f.newQsi)) continue;
            if (!sameFile(*tmp, best))
                dropUnused(*tmp);
            else if (carried)
                removeOwn(*tmp); // its render is at the new name now
        }
        return;
    }
    // The old render-image file is never removed, also when it is the new one.
    if (!sameFile(f.newQsi, f.oldQsi)) dropUnused(f.newQsi);
    dropUnused(f.newTmp);
    dropUnused(f.oldTmp);
}

// The file that a write to the path replaces: the destination of a symbolic link.
hv::String writeTarget(const hv::String& path)
{
    std::error_code ec;
    const std::filesystem::path p(path.buf());
    if (std::filesystem::is_symlink(p, ec)) {
        std::filesystem::path dest = std::filesystem::weakly_canonical(p, ec);
        if (!ec) return hv::String(dest.string().c_str());
    }
    return path;
}

// Writes the scene to path; ready runs once the file is open, just before the scene is written
// (a file that cannot be opened leaves the scene as it was).
bool writeFile(Scene& scene, const hv::String& path, bool text, bool writeDefaults, bool atomic,
    const impl::WrittenValues& values, const std::function<void()>& ready)
{
    impl::Scene* s = static_cast<impl::Scene*>(scene.impl());
    const hv::String target = atomic ? writeTarget(path) : path;
    if (!hv::fs::canReplaceWithFile(target)) {
        hv::logError("Refused to write the scene over something that is not a file: %s", path.buf());
        return false;
    }
    // An atomic save writes a temporary beside the target and moves it over the target. Messages
    // name the file asked for, not the temporary.
    std::optional<hv::fs::AtomicSave> save;
    if (atomic) {
        save.emplace(target);
        if (!save->ok()) {
            hv::logError(
                "Failed to open file for writing: %s (%s)", path.buf(), hv::fs::systemReason().buf());
            return false;
        }
    }
    hv::File file;
    if (!file.open(
            atomic ? save->path() : target, hv::File::Write, text ? hv::File::Text : hv::File::Binary)) {
        hv::logError("Failed to open file for writing: %s (%s)", path.buf(), hv::fs::systemReason().buf());
        return false;
    }
    ready();
    // The writers close the file and give the reason of a failure.
    hv::String failure;
    const bool written = text ? impl::writeQsaFile(s, file, writeDefaults, nullptr, &values, &failure)
                              : impl::writeQsxFile(s, file, writeDefaults, &values, &failure);
    if (!written) {
        // The file's reason, "Fwrite failed: No space left on device. ", in the parentheses' form.
        const hv::String reason = failure.trimCharsEnd(". ");
        hv::logError("Failed to write scene file: %s (%s)", path.buf(),
            reason.isEmpty() ? "the system gave no reason" : reason.buf());
        return false;
    }
    if (!atomic) return true;
    if (!save->commit()) {
        hv::logError(
            "Failed to move the written scene into place: %s (%s)", path.buf(), hv::fs::systemReason().buf());
        return false;
    }
    return true;
}

// The folder of a file; a file named without a folder is in the working one.
hv::String folderOf(const hv::String& file)
{
    const hv::String dir = hv::Path::dir(file, false);
    return dir.isEmpty() ? hv::String(".") : dir;
}

// The dir, file and ext inputs of a path node that give the name.
std::vector<std::pair<Input, hv::String>> pathParts(Node node, const hv::String& name)
{
    const std::pair<const char*, hv::String> parts[] = {{"dir", hv::Path::dir(name, false)},
        {"file", hv::Path::file(name, false, false)}, {"ext", hv::Path::ext(name, true)}};
    std::vector<std::pair<Input, hv::String>> inputs;
    for (const auto& [input, text] : parts)
        if (node.hasInput(input, AttrType::Null)) inputs.emplace_back(node.input(input), text);
    return inputs;
}

// The target lies in the folder the scene stands in (the working one without a location).
bool inOwnFolder(const hv::String& location, const hv::String& target)
{
    return sameFile(folderOf(location), folderOf(target));
}

// A path node and the name the written file gives its file.
struct Renamed {
    Node node;
    hv::String name;
};

// A text or binary scene written into another folder than its location's names each file that a
// relative name of it finds as the written file's folder finds it: relative to that folder when it
// lies in the scene's folder tree, else by the file's full path. A name that finds nothing is
// written as it is.
std::vector<Renamed> relocatedNames(Scene scene, const hv::String& target)
{
    const hv::String location = scene.location(true);
    if (inOwnFolder(location, target)) return {};
    std::error_code ownError, toError;
    const std::filesystem::path own = std::filesystem::weakly_canonical(folderOf(location).buf(), ownError);
    const std::filesystem::path to = std::filesystem::weakly_canonical(folderOf(target).buf(), toError);
    const std::filesystem::path climb = to.lexically_relative(own);
    const bool inTree = !ownError && !toError && !climb.empty() && *climb.begin() != "..";
    std::vector<Renamed> renamed;
    for (Node node : scene.nodes(hv::String("inputPath"), false)) {
        const hv::String stored = node.asPath();
        if (stored.isEmpty() || hv::Path::isAbs(stored)) continue;
        const hv::String found = scene.resolveInputPath(node, false);
        if (found.isEmpty()) continue;
        const std::string relative = std::filesystem::path(found.buf()).lexically_relative(to).string();
        renamed.push_back({node, inTree && !relative.empty() ? hv::String(relative.c_str()) : found});
    }
    return renamed;
}

// Makes the private folder that a zipped scene is written in before it is packed: its name, or
// empty after the error is logged.
hv::String makeQszFolder(const hv::String& archive)
{
    hv::fs::removeLeftoverFolders(hv::fs::tempDir(), hv::String("didod-qsz-write-"), 0);
    std::string pattern = std::string(
        hv::Path::join(hv::fs::tempDir(), hv::String::format("didod-qsz-write-%ld-XXXXXX", long(::getpid())))
            .buf());
    if (!::mkdtemp(pattern.data())) {
        hv::logError("Failed to create a temporary folder for writing %s: %s (%s)", archive.buf(),
            pattern.c_str(), hv::fs::systemReason().buf());
        return hv::String();
    }
    return hv::String(pattern.c_str());
}

// A zipped scene names its resources by their entries: every path node is written without a folder,
// and one whose file takes an entry of another name (a resource whose file name is taken gets a new
// one, "wood-2.png") is written with that name.
void entryNames(
    Scene scene, const hv::String& archive, const hv::StringVector& resources, impl::WrittenValues& values)
{
    const hv::StringVector names = hv::fs::zipEntryNames(archive, resources);
    for (Node n : scene.nodes(hv::String("inputPath"), false)) {
        if (!n.hasInput("dir", AttrType::Null)) continue;
        const hv::String own = n.asPath();
        for (unsigned long i = 0; i < resources.size() && i < names.size(); ++i) {
            if (names[i].isEmpty() || !sameFile(resources[i], own) || !n.hasInput("file", AttrType::Null))
                continue;
            Input file = n.input("file");
            const hv::String entryFile = hv::Path::file(names[i], false, false);
            if (entryFile != file.asString(false, nullptr))
                values.setText(static_cast<const impl::Input*>(file.impl()), entryFile);
            break;
        }
        values.setText(static_cast<const impl::Input*>(n.input("dir").impl()), hv::String());
    }
}

// Writes the scene into the private folder as the archive's .qsx and packs it with its resources.
bool writeQsz(Scene scene, const hv::String& archive, bool writeDefaults)
{
    if (!hv::fs::canReplaceWithFile(writeTarget(archive))) {
        hv::logError("Refused to write the scene over something that is not a file: %s", archive.buf());
        return false;
    }
    const hv::String folder = makeQszFolder(archive);
    if (folder.isEmpty()) return false;
    // Off the list after the folder is gone.
    const hv::fs::ListedTemporary listed(folder, true);
    RemoveAtEnd privateFolder(folder);
    const hv::String p = hv::Path::join(folder, hv::Path::file(archive, false, false) + ".qsx");
    // The resources are listed while the scene still names their folders.
    hv::StringVector resources = boolSetting(scene.global(false), "writeMinimalQsz", true)
        ? scene.referencedResources(false)
        : scene.allResources(false);
    impl::WrittenValues values;
    entryNames(scene, archive, resources, values);
    if (!writeFile(scene, p, false, writeDefaults, false, values, [&scene] { writeNodeLibs(scene); }))
        return false;
    if (!resources.contains(p, false)) resources.insert(0, p);
    const bool packed = hv::fs::writeQsz(archive, resources, [](hv::fs::QszProgress) {});
    if (packed) hv::logInfo("saved QSZ: %s", archive.buf());
    return packed;
}

} // namespace

bool writeScene(Scene scene, hv::String path, SceneProgress*, bool copy)
{
    if (scene.isNullHandle()) return false;
    Scene::DisableEvents noEvents(scene);
    const hv::String p = scene.applyMacros(hv::Path::normalize(path));
    const bool writeDefaults = boolSetting(scene.global(false), "writeDefaults", false);
    if (endsWithNoCase(p, ".qsz")) return writeQsz(scene, hv::Path::normalize(p), writeDefaults);

    const bool locationChanged = hv::Path::normalize(scene.location(true)) != p;
    std::vector<PassFiles> passes;
    for (Node pass : scene.beautyPasses())
        passes.push_back({pass, scene.qsiPath(pass), scene.qsiTempPath(pass), hv::String(), hv::String()});
    const std::vector<Renamed> renamed = relocatedNames(scene, p);
    impl::WrittenValues values;
    for (const Renamed& r : renamed)
        for (const auto& [input, text] : pathParts(r.node, r.name))
            values.setText(static_cast<const impl::Input*>(input.impl()), text);
    NodeLibsBefore libsBefore(scene);
    if (!writeFile(scene, p, endsWithNoCase(p, ".qsa"), writeDefaults, true, values,
            [&scene] { writeNodeLibs(scene); })) {
        libsBefore.restore();
        return false;
    }

    keepExpandedArchives();
    if (copy) return true;
    // The scene stands at the written file and names its files as that file does, so that it finds
    // the same files from there and its next write is the same text; its render images go with it.
    WrittenScene written(scene, impl::qsiSourceFolder(scene.impl()));
    scene.setLocation(p);
    for (const Renamed& r : renamed)
        for (auto& [input, text] : pathParts(r.node, r.name)) input.setString(text);
    written.moved();
    for (PassFiles& f : passes) {
        f.newQsi = scene.qsiPath(f.pass);
        f.newTmp = scene.qsiTempPath(f.pass);
        carryOver(f, locationChanged, written);
    }
    return true;
}

} // namespace hv::didod_sdk::files
