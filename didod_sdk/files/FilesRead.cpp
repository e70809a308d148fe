#include "didod_sdk/api/FilesRead.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "didod_sdk/color/ColorConfig.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_sdk {

namespace {

struct Lister {
    hv::String kind;
    FilesOfPath files;
};

struct Rule {
    hv::String kind;
    FilesOfNode files;
};

// What the readers registered: the listers of a path's other files and the kinds' own rules.
struct Registered {
    std::vector<Lister> listers;
    std::vector<Rule> rules;
};

std::mutex g_listersMutex;
Registered& registered()
{
    static Registered& all = *new Registered();
    return all;
}

Registered registeredNow()
{
    std::lock_guard<std::mutex> lock(g_listersMutex);
    return registered();
}

// The rule registered for a kind of the node; null when there is none.
FilesOfNode ruleOf(const Node& node, const std::vector<Rule>& rules)
{
    for (const Rule& rule : rules)
        if (node.isTypeOf(rule.kind)) return rule.files;
    return nullptr;
}

// The settings' colour configuration is named for the colour reader, which finds it by its own rule.
bool namesColourConfig(const Input& input)
{
    return input.name() == "ocioConfig" && input.node().isTypeOf("settings");
}

// What the walk learns of the scene's definitions once: whether a kind reads files for the render,
// and whether an accepted kind is a path node's.
class FileKinds {
public:
    explicit FileKinds(const Scene& scene) : m_scene(scene) { }

    bool isPathKind(const hv::String& kind)
    {
        const std::string key(kind.buf(), kind.len());
        const auto known = m_pathKinds.find(key);
        if (known != m_pathKinds.end()) return known->second;
        const Node def = m_scene.findDef(kind);
        const bool path = !def.isNullHandle() && def.isTypeOf("inputPath");
        m_pathKinds.emplace(key, path);
        return path;
    }
    bool namesFile(const Input& input)
    {
        if (input.type() != AttrType::String) return false;
        for (const hv::String& kind : input.accepted())
            if (isPathKind(kind)) return true;
        return false;
    }
    // True when an input of the definition, or a member of one, namesFile.
    bool anyNamesFile(const InputVector& inputs)
    {
        for (const Input& input : inputs)
            if (namesFile(input) || anyNamesFile(input.inputs())) return true;
        return false;
    }
    // The kinds of the scene's definitions whose nodes read files: path kinds, kinds with an
    // input that names a file, and the kinds a lister is registered for.
    hv::StringVector readingKinds(const Registered& registered)
    {
        hv::StringVector kinds;
        for (unsigned long i = 0; i < m_scene.defCount(); ++i) {
            const Node def = m_scene.findDef(i);
            if (def.isNullHandle()) continue;
            bool reads = def.isTypeOf("inputPath") || anyNamesFile(def.inputs());
            for (const Lister& lister : registered.listers) reads = reads || def.isTypeOf(lister.kind);
            for (const Rule& rule : registered.rules) reads = reads || def.isTypeOf(rule.kind);
            if (reads) kinds.push_back(def.type());
        }
        return kinds;
    }

private:
    Scene m_scene;
    std::map<std::string, bool> m_pathKinds;
};

// Every input of the list (members and elements too) that names a file, not connected, non-empty.
void visitNamingInputs(FileKinds& kinds, const InputVector& inputs, const hv::String& folder,
    const std::function<void(const hv::String&)>& visit)
{
    for (const Input& input : inputs) {
        if (kinds.namesFile(input) && !input.connected() && !namesColourConfig(input)) {
            const hv::String text = input.asString(false, nullptr);
            if (!text.isEmpty()) visit(fileNamedBy(text, folder));
        }
        if (input.inputCount()) visitNamingInputs(kinds, input.inputs(), folder, visit);
    }
}

thread_local FilesOpenedRecord* t_record = nullptr;

} // namespace

void noteFileOpened(const hv::String& path)
{
    if (t_record) t_record->add(path);
}

FilesOpenedRecord::FilesOpenedRecord() : m_outer(t_record) { t_record = this; }

FilesOpenedRecord::~FilesOpenedRecord() { t_record = m_outer; }

bool registerFilesOfPath(const char* kind, FilesOfPath lister)
{
    std::lock_guard<std::mutex> lock(g_listersMutex);
    registered().listers.push_back({hv::String(kind), lister});
    return true;
}

bool registerFilesRead(const char* kind, FilesOfNode reader)
{
    std::lock_guard<std::mutex> lock(g_listersMutex);
    registered().rules.push_back({hv::String(kind), reader});
    return true;
}

bool namesFile(const Input& input)
{
    const Node node = input.node();
    if (node.isNullHandle()) return false;
    FileKinds kinds(node.scene(false));
    return kinds.namesFile(input);
}

void forEachFileRead(
    const Scene& scene, const std::function<void(const Node&, const hv::String&, bool)>& visit)
{
    if (scene.isNullHandle()) return;
    for (const hv::String& file : static_cast<const impl::Scene*>(scene.impl())->filesOpened())
        visit(Node(), file, false);
    if (!scene.isReferenceScene()) {
        const Node settings = scene.settings(false);
        for (const hv::String& file : ColorConfig::ocioConfigFiles(scene.ocioConfig()))
            visit(settings, file, false);
    }
    Scene own = scene;
    const Registered registered = registeredNow();
    FileKinds kinds(scene);
    const hv::String sceneFolder = hv::Path::dir(scene.location(false), false);
    const hv::StringVector reading = kinds.readingKinds(registered);
    // No kind at all would list every node.
    if (reading.empty()) return;
    for (const Node& node : scene.nodes(reading, false)) {
        const hv::String file = node.isTypeOf("inputPath") ? own.resolveInputPath(node, false) : hv::String();
        if (const FilesOfNode rule = ruleOf(node, registered.rules)) {
            for (const hv::String& read : rule(node, file))
                visit(node, read, !file.isEmpty() && read == file);
            continue;
        }
        hv::String folder = sceneFolder;
        if (!file.isEmpty()) {
            visit(node, file, true);
            folder = hv::Path::dir(file, false);
            for (const Lister& lister : registered.listers)
                if (node.isTypeOf(lister.kind))
                    for (const hv::String& member : lister.files(file)) visit(node, member, false);
        }
        visitNamingInputs(
            kinds, node.inputs(), folder, [&](const hv::String& named) { visit(node, named, false); });
    }
}

} // namespace hv::didod_sdk
