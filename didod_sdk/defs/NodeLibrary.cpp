// Node-definition libraries: the library checks, the type graph and the per-type phases.
#include "didod_sdk/defs/NodeLibrary.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/defs/TypeGraph.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"

namespace hv::didod_sdk::impl {

namespace {

Node* asDef(interfaces::INode* node) { return static_cast<Node*>(node); }

hv::String libraryField(interfaces::ILibInfo* lib, hv::String (interfaces::ILibInfo::*get)() const)
{
    return lib ? (lib->*get)() : hv::String();
}

// The object bodies of the library's types by name, looked up once per name instead of in the
// document at every phase.
class TypeBodies {
public:
    explicit TypeBodies(const Json& types)
    {
        for (auto it = types.begin(); it != types.end(); ++it)
            if (it.value().is_object()) m_bodies.emplace(it.key(), &it.value());
    }
    const Json* find(const hv::String& name) const
    {
        const auto it = m_bodies.find(std::string_view(name.buf(), name.len()));
        return it == m_bodies.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const Json*> m_bodies;
};

bool applyLangMap(LangTexts& texts, const Json& body, const char* key)
{
    if (!jsonHas(body, key)) return true;
    return parseLangMap(texts, *jsonMember(body, key));
}

// A copy of an ancestor's input for a derived definition, sharing the ancestor's attribute
// information; child inputs of objects and arrays are copied the same way.
Input* copyInheritedInput(Node* node, Input* parent, const Input* src)
{
    Input* made = nullptr;
    const AttrType t = src->type();
    if (t == AttrType::Array || t == AttrType::Object) {
        made = parent ? parent->createChild(src->name(), t, src->arrayType())
                      : (t == AttrType::Array ? node->createArray(src->name(), src->arrayType())
                                              : node->createInput(src->name(), t));
        if (!made) return nullptr;
        made->setAttrInfo(src->info());
        for (unsigned long i = 0; i < src->inputCount(); ++i) {
            const Input* child = src->child(i);
            if (t == AttrType::Array) {
                Input* element = made->appendElement();
                if (!element) break;
                element->setAttrInfo(child->info());
                if (child->type() == AttrType::Object)
                    for (unsigned long k = 0; k < child->inputCount(); ++k)
                        copyInheritedInput(node, element, child->child(k));
                else
                    element->assignValue(child->value().duplicate());
            } else
                copyInheritedInput(node, made, child);
        }
        return made;
    }
    made = parent ? parent->createChildFromValue(src->name(), src->value().duplicate())
                  : node->createInputWithValue(src->name(), src->value().duplicate());
    if (made) made->setAttrInfo(src->info());
    return made;
}

// A new definition's own inputs ("name") come without attribute information; layouts and
// help need one.
void giveBareInputsInfo(Node* def)
{
    for (unsigned long i = 0; i < def->inputCount(); ++i) {
        Input* in = def->input(i);
        if (in && !in->info()) {
            auto* info = new AttrInfo();
            resetAttrValue(info->item(0), in->type());
            info->setLabel(in->name().titleCased(true), englishKey());
            in->setAttrInfo(info);
        }
    }
}

} // namespace

bool parseNodeTypeBody(Node* d, const Json& body, void* module)
{
    if (!body.is_object()) {
        qndError("malformed json, expected object, found %s", jsonTypeName(body));
        return false;
    }
    if (jsonHas(body, "inputs")) {
        const Json& inputs = body["inputs"];
        if (!inputs.is_object()) {
            qndError("'inputs' must be an obejct, not %s", jsonTypeName(inputs));
            return false;
        }
        if (!parseInputDefs(d, inputs, module)) {
            qndError("failed to parse 'inputs' for node type '%s'", d->type().buf());
            return false;
        }
    }
    if (jsonHas(body, "outputs")) {
        const Json& outputs = body["outputs"];
        if (!outputs.is_object()) {
            qndError("'outputs' must be an obejct, not %s", jsonTypeName(outputs));
            return false;
        }
        if (!parseOutputDefs(d, outputs)) {
            qndError("failed to parse 'outputs' for node type '%s'", d->type().buf());
            return false;
        }
    }
    if (jsonHas(body, "svgIcon")) {
        const Json& icon = body["svgIcon"];
        if (!icon.is_string()) {
            qndError("'svgIcon' must be a string, not %s", jsonTypeName(icon));
            return false;
        }
        d->setSvgIcon(jsonString(icon).trim());
    }
    d->labels().set(englishKey(), d->type().titleCased(true));
    if (!applyLangMap(d->labels(), body, "label")) {
        qndError("failed to parse ''label' for node type '%s'", d->type().buf());
        return false;
    }
    if (!applyLangMap(d->helps(), body, "help")) {
        qndError("failed to parse 'help' for node type '%s'", d->type().buf());
        return false;
    }
    return true;
}

bool parseNodeDef(Scene* scene, TypeGraph& graph, const Json& types, interfaces::ILibInfo* library)
{
    auto* lib = static_cast<LibInfo*>(library);
    void* module = lib ? lib->libHandle() : nullptr;
    const bool core = lib && lib->libPath() == kCoreLibraryPath;
    const TypeBodies bodies(types);

    // Phase 0: dependency order.
    hv::StringVector order;
    bool tooDeep = false;
    if (!graph.order(order, tooDeep)) {
        if (tooDeep)
            qndError("nesting too deep at '%s'", "bases");
        else
            qndError("dependency cycle detected");
        return false;
    }

    // Phase 1: definitions.
    hv::StringVector own;
    for (unsigned long i = 0; i < order.size(); ++i) {
        const hv::String n = order[i];
        const Json* ownBody = bodies.find(n);
        if (!ownBody) continue;
        if (!n.isSimpleCID()) {
            qndError("'%s' is not a valid node type name", n.buf());
            return false;
        }
        own.push_back(n);
        interfaces::INode* found = scene->findDef(n);
        if (!found && (found = scene->defineNode(n))) giveBareInputsInfo(asDef(found));
        if (!found) {
            qndError("failed to find or define node type '%s'", n.buf());
            return false;
        }
        Node* d = asDef(found);
        const Json& body = *ownBody;
        if (!parseNodeTypeBody(d, body, module)) {
            qndError("failed to parse node type '%s'", n.buf());
            return false;
        }
        bool isAbstract = d->isAbstract(), isInternal = d->isInternal();
        for (const char* key : {"abstract", "internal"}) {
            if (!jsonHas(body, key)) continue;
            const Json& flag = body[key];
            if (!flag.is_boolean()) {
                qndError("failed to parse %s.%s, expected bool, found %s", n.buf(), key, jsonTypeName(flag));
                return false;
            }
            (key[0] == 'a' ? isAbstract : isInternal) = flag.get<bool>();
        }
        hv::StringVector collected;
        graph.collectBases(graph.find(n), collected);
        hv::StringVector bases = d->bases();
        for (unsigned long k = collected.size(); k-- > 0;)
            if (!bases.contains(collected[k])) bases.push_back(collected[k]);
        d->setKind(bases, isAbstract, isInternal);
    }

    // Phase 2: bodies of the library's own bases, then the type's own body once more.
    for (unsigned long i = 0; i < own.size(); ++i) {
        Node* d = asDef(scene->findDef(own[i]));
        const hv::StringVector bases = d->bases();
        for (unsigned long k = 0; k < bases.size(); ++k) {
            const hv::String m = bases[k];
            const Json* baseBody = m == own[i] ? nullptr : bodies.find(m);
            if (!baseBody) continue;
            if (!parseNodeTypeBody(d, *baseBody, module)) {
                qndError("failed to extend def '%s' with definition '%s'", d->type().buf(), m.buf());
                return false;
            }
        }
        if (!parseNodeTypeBody(d, *bodies.find(own[i]), module)) {
            qndError("failed final round parsing");
            return false;
        }
    }

    // Phase 3: inheritance from earlier libraries, library marks.
    const hv::String libId = core ? hv::String() : libraryField(library, &interfaces::ILibInfo::id);
    const hv::String libPrefix = core ? hv::String() : libraryField(library, &interfaces::ILibInfo::prefix);
    // Ancestors of this library gave their inputs and outputs in phase 2.
    std::unordered_set<std::string> ownNames;
    for (unsigned long i = 0; i < own.size(); ++i) ownNames.insert(own[i].buf());
    for (unsigned long i = 0; i < own.size(); ++i) {
        Node* d = asDef(scene->findDef(own[i]));
        if (!d) {
            qndError("failed extending third party node type '%s'", own[i].buf());
            return false;
        }
        std::vector<interfaces::INode*> ancestors;
        collectBaseDefs(scene, ancestors, d);
        for (interfaces::INode* a : ancestors) {
            Node* ad = asDef(a);
            if (ad == d || ownNames.count(ad->type().buf())) continue;
            for (unsigned long k = 0; k < ad->inputCount(); ++k) {
                Input* in = ad->input(k);
                if (!in || d->hasInput(in->name(), in->type())) continue;
                copyInheritedInput(d, nullptr, in);
            }
            for (unsigned long k = 0; k < ad->outputCount(); ++k) {
                auto* out = static_cast<Output*>(ad->output(k));
                if (!out || d->hasOutput(out->name(), out->type())) continue;
                interfaces::IOutput* made = out->type() == AttrType::Buffer
                    ? d->createBufferOutput(out->name(), out->bufferType())
                    : d->createOutput(out->name(), out->type());
                if (made && out->attrInfo()) {
                    auto* src = static_cast<AttrInfo*>(out->attrInfo());
                    auto* info = new AttrInfo();
                    info->item(0) = src->item(0).duplicate();
                    if (src->item(0).type() == AttrType::Buffer)
                        info->item(0).p.block.elemType = src->item(0).p.block.elemType;
                    made->setAttrInfo(info);
                }
            }
        }
        struct Mark {
            const char* input;
            const hv::String& value;
            const char* message;
        };
        for (const Mark& mark : {Mark {"_libID", libId, "libID mismatch (lib=%s node=%s) in node type %s."},
                 Mark {"_libPrefix", libPrefix, "libPrefix mismatch (lib=%s node=%s) in node type %s."}}) {
            Input* in = d->hasInput(hv::String(mark.input), AttrType::Null)
                ? d->inputNamed(hv::String(mark.input))
                : nullptr;
            hv::String current;
            if (in && in->type() == AttrType::String) in->value().toString(current);
            if (!mark.value.isEmpty() && !current.isEmpty() && current != mark.value) {
                qndError(mark.message, mark.value.buf(), current.buf(), d->type().buf());
                return false;
            }
            if (!mark.value.isEmpty() && in) in->assignValue(AttrValue::fromString(mark.value));
        }
    }

    // Phase 4: own layouts.
    for (unsigned long i = 0; i < own.size(); ++i) {
        const Json& body = *bodies.find(own[i]);
        if (!jsonHas(body, "layout")) continue;
        Node* d = asDef(scene->findDef(own[i]));
        Layout* root = Layout::createRoot();
        d->setLayout(root);
        if (!Layout::addInput(root, d->findInput(hv::String("name")))) {
            qndError("failed to find 'name' for node type '%s'", d->type().buf());
            return false;
        }
        if (!parseLayout(d, d, d->type(), root, body["layout"], types, d->bases())) {
            qndError("failed to parse 'layout' for node type '%s'", d->type().buf());
            return false;
        }
        d->sortInputsAndOutputsByName();
    }

    // Phase 5: layouts passed down to types without their own.
    for (unsigned long i = 0; i < order.size(); ++i) {
        Node* d = asDef(scene->findDef(order[i]));
        if (!d || d->layout()) continue;
        const hv::StringVector bases = d->bases();
        interfaces::ILayout* inherited = nullptr;
        for (unsigned long k = 0; k < bases.size(); ++k)
            if (interfaces::INode* b = scene->findDef(bases[k]))
                if (b->layout()) inherited = b->layout();
        if (inherited) d->setLayout(inherited);
    }
    return true;
}

bool parseNodeLibrary(Scene* scene, const hv::String& textArg, interfaces::ILibInfo* library)
{
    if (!scene) {
        qndError("input scene is null");
        return false;
    }
    const hv::String path = libraryField(library, &interfaces::ILibInfo::libPath);
    const bool core = path == kCoreLibraryPath;
    const hv::String libPrefix = libraryField(library, &interfaces::ILibInfo::prefix);
    const hv::String libVersion = libraryField(library, &interfaces::ILibInfo::version);
    const hv::String libSdk = libraryField(library, &interfaces::ILibInfo::sdkVersion);
    const hv::String text = library && !core ? library->qndText() : textArg;

    Json root;
    if (auto kept = library ? static_cast<LibInfo*>(library)->takeParsedText(text) : nullptr)
        root = std::move(*kept);
    else if (hv::String parseError; !parseQndJson(text, root, parseError)) {
        qndError("%s", parseError.buf());
        return false;
    }
    if (!root.is_object()) {
        qndError("input invalid (not a JSON object)");
        return false;
    }
    const Json* info = jsonMember(root, "libInfo");
    if (!info || !(info->is_object() || info->is_null())) {
        qndError("Node library must provide a libInfo object: %s", path.buf());
        return false;
    }
    auto infoText = [&](const char* key) {
        const Json* m = jsonMember(*info, key);
        return m ? jsonString(*m).trim() : hv::String();
    };
    const hv::String prefix = infoText("prefix"), version = infoText("version"),
                     sdkVersion = infoText("sdkVersion");
    if (prefix.isEmpty() && !core) {
        qndError("libInfo missing required prefix attr: %s", path.buf());
        return false;
    }
    if (version.isEmpty()) {
        qndError("libInfo missing required version attr: %s", path.buf());
        return false;
    }
    if (sdkVersion.isEmpty()) {
        qndError("libInfo missing required sdkVersion attr: %s", path.buf());
        return false;
    }
    struct Check {
        const hv::String& lib;
        const hv::String& qnd;
        const char* message;
    };
    for (const Check& c : {Check {libPrefix, prefix, "libInfo prefix mismatch (lib=%s qnd=%s): %s"},
             Check {libVersion, version, "libInfo version mismatch (lib=%s qnd=%s): %s"},
             Check {libSdk, sdkVersion, "libInfo sdkVersion mismatch (lib=%s qnd=%s): %s"}})
        if (!c.lib.isEmpty() && c.lib != c.qnd) {
            qndError(c.message, c.lib.buf(), c.qnd.buf(), path.buf());
            return false;
        }
    root.erase("libInfo");

    const hv::StringVector existing = scene->nodeTypes();
    // Every name known so far (the scene's types, then the library's), for hashed look-ups.
    struct NameHash {
        unsigned long operator()(const hv::String& s) const { return s.hash(); }
    };
    std::unordered_set<hv::String, NameHash> known;
    for (unsigned long i = 0; i < existing.size(); ++i) known.insert(existing[i]);
    hv::StringVector names;
    TypeGraph graph;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().is_object()) continue;
        const hv::String name = toHvString(it.key());
        if (!libPrefix.isEmpty() && !name.startsWith(libPrefix)) {
            qndError("node type '%s' must have prefix '%s' in %s", name.buf(), libPrefix.buf(), path.buf());
            return false;
        }
        if (known.count(name) != 0) {
            interfaces::INode* def = scene->findDef(name);
            const hv::String where
                = def && !def->libPath().isEmpty() ? def->libPath() : hv::String("unknown");
            qndError("duplicate definition of type '%s' in %s, already defined in %s", name.buf(), path.buf(),
                where.buf());
            return false;
        }
        names.push_back(name);
        if (!graph.find(name)) graph.add(TypeGraph::Entry {name, {}, 0});
    }
    for (unsigned long i = 0; i < existing.size(); ++i)
        if (interfaces::INode* def = scene->findDef(existing[i])) {
            const hv::StringVector bases = def->bases();
            for (unsigned long k = 0; k < bases.size(); ++k) graph.addBase(existing[i], bases[k]);
        }
    for (unsigned long i = 0; i < names.size(); ++i) known.insert(names[i]);
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().is_object()) continue;
        const hv::String name = toHvString(it.key());
        hv::ds::Vector<hv::String> bases;
        if (jsonHas(it.value(), "bases")) {
            const Json& list = it.value()["bases"];
            if (!list.is_array()) {
                qndError("expected array for bases element, found %s", jsonTypeName(list));
                return false;
            }
            for (const Json& b : list) {
                if (!b.is_string()) {
                    qndError("expected string for bases child-element, found %s", jsonTypeName(b));
                    return false;
                }
                bases.push_back(jsonString(b));
            }
        } else if (name != "node")
            bases.push_back(hv::String("node"));
        for (unsigned long k = 0; k < bases.size; ++k) {
            const hv::String& base = bases.data[k];
            if (base.isEmpty()) continue;
            if (base == name) {
                qndError("type '%s' cannot have itself as a base", base.buf());
                return false;
            }
            if (!known.count(base)) {
                qndError("unknown base node type '%s'", base.buf());
                return false;
            }
            if (!graph.addBase(name, base)) {
                qndError("node base '%s' specified more than once", base.buf());
                return false;
            }
        }
    }
    return parseNodeDef(scene, graph, root, library);
}

bool parseNodeLibraryText(Scene* scene, const hv::String& text, interfaces::ILibInfo* library)
{
    const hv::String held = text; // own reference for the call
    return parseNodeLibrary(scene, held, library);
}

} // namespace hv::didod_sdk::impl
