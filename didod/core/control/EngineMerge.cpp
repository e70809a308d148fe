// Repeating recorded edits on the core scene (the scene bound to the render scene): nodes are
// matched by identifier, inputs by attribute path; every merge raises the update flags of what it
// touched and marks the meshes whose geometry depends on the edit.
#include <initializer_list>

#include "didod/core/control/EngineEditHelpers.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/devlog/DevLog.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

namespace sdk = hv::didod_sdk;

namespace {

using namespace edits;

using UpdateFlags = hv::didod::UpdateFlags;

// The address of the input's parent.
InputAddress parentAddress(const InputAddress& address)
{
    return address.empty() ? address : InputAddress(address.begin(), address.end() - 1);
}

void clearTangents(const sdk::Node& mesh)
{
    const hv::didod_sdk::InputVector steps = mesh.input(hv::String("steps")).inputs();
    for (unsigned long i = 0; i < steps.size(); ++i)
        if (steps[i].hasInput(hv::String("tangents"), sdk::AttrType::Null))
            steps[i].input(hv::String("tangents")).set(hv::BufRef());
}

// Marks the mesh leaves of the xform's paths dirty; true when there was one.
bool dirtyMeshLeaves(const sdk::Node& xform)
{
    const hv::didod_sdk::PathVector paths = xform.paths(hv::String("mesh"), false);
    for (unsigned long i = 0; i < paths.size(); ++i) paths[i].leaf().setDirty(true);
    return paths.size() != 0;
}

// Grows the array to count elements, stopping when it cannot take more.
void growArray(sdk::Input array, unsigned long count)
{
    while (array.inputCount() < count)
        if (array.appendElement().isNullHandle()) break;
}

} // namespace

const hv::didod_sdk::NodeVector& DeformedMeshes::of(
    const hv::didod_sdk::Scene& core, unsigned long madeNow, bool checkStamp)
{
    // A scene that gives no stamp (while it reads or merges a file) is scanned each time it is read.
    if (known && madeNow == made) {
        if (!checkStamp) return meshes;
        const unsigned long now = core.nodeNamesStamp(false);
        if (now != 0 && now == stamp) return meshes;
    }
    stamp = core.nodeNamesStamp(false);
    made = madeNow;
    meshes = sdk::NodeVector();
    const sdk::NodeVector all = core.nodes(hv::String("mesh"), false);
    for (unsigned long i = 0; i < all.size(); ++i) {
        const bool displaced = all[i].input(hv::String("displacement")).connected();
        const bool grassy = !all[i].input(hv::String("grass")).asNode(false, nullptr).isNullHandle();
        if (displaced || grassy) meshes.push_back(all[i]);
    }
    known = true;
    return meshes;
}

sdk::Node Engine::coreNodeFor(hv::didod_sdk::Scene core, const sdk::Node& node, bool create)
{
    if (node.isNullHandle() || core.isNullHandle()) return sdk::Node();
    const hv::String id = node.id();
    sdk::Node found = core.findNode(id);
    if (!found.isNullHandle()) return found;
    found = core.restoreNode(id);
    if (!found.isNullHandle()) {
        coreNodesMade.fetch_add(1, std::memory_order_relaxed);
        return found;
    }
    if (!create) return sdk::Node();
    sdk::Node created = core.createNode(node.type(), id, hv::String());
    if (created.isNullHandle()) return sdk::Node();
    coreNodesMade.fetch_add(1, std::memory_order_relaxed);
    if (created.id() == id)
        copyNodeInputs(core, node, created, true);
    else if (hv::didod::devModeEnabled())
        hv::logWarning(
            "Failed to find required '%s' node '%s' in core scene.", node.type().c_str(), id.c_str());
    return created;
}

sdk::Input Engine::coreInputFor(hv::didod_sdk::Scene core, const sdk::Input& input, bool create)
{
    const sdk::Node counterpart = coreNodeFor(core, input.node(), create);
    return inputAt(counterpart, addressOf(input));
}

void Engine::copyNodeInputs(hv::didod_sdk::Scene, const sdk::Node& source, sdk::Node destination, bool create)
{
    const unsigned long n = source.inputCount();
    for (unsigned long i = 0; i < n; ++i) {
        const sdk::Input from = source.input(i);
        if (i < destination.inputCount()) {
            copyInput(from, destination.input(i), create);
        } else if (create) {
            const sdk::Input made = destination.createInput(from.name(), from.type());
            if (!made.isNullHandle()) copyInput(from, made, true);
        }
    }
}

void Engine::copyInput(const sdk::Input& source, sdk::Input destination, bool create)
{
    if (source.isNullHandle() || destination.isNullHandle() || source.type() != destination.type()) return;
    const hv::didod_sdk::Scene core = destination.node().scene(true);
    switch (source.type()) {
    case sdk::AttrType::Array:
        for (unsigned long i = 0; i < source.inputCount(); ++i) {
            growArray(destination, i + 1);
            if (i >= destination.inputCount()) break;
            copyInput(source.input(i), destination.input(i), create);
        }
        break;
    case sdk::AttrType::Node: {
        const sdk::Node n = source.asNode(false, nullptr);
        destination.set(n.isNullHandle() ? sdk::Node() : coreNodeFor(core, n, create));
        break;
    }
    case sdk::AttrType::Buffer:
        if (destination.node().isTypeOf("mesh") && source.name() == "polygons")
            clearTangents(destination.node());
        destination.set(source);
        break;
    case sdk::AttrType::Object:
        // Members are matched by name: the two lists may differ in order and content.
        for (unsigned long i = 0; i < source.inputCount(); ++i) {
            const sdk::Input child = source.input(i);
            const hv::String name = child.name();
            sdk::Input target;
            if (destination.hasInput(name, child.type()))
                target = destination.input(name);
            else if (create)
                target = destination.createInput(name, child.type());
            if (!target.isNullHandle()) copyInput(child, target, create);
        }
        break;
    default:
        destination.set(source);
        break;
    }
    if (source.connected()) {
        const hv::didod_sdk::Output o = source.output();
        const sdk::Node oc = coreNodeFor(core, o.node(), create);
        const hv::didod_sdk::Output out
            = oc.isNullHandle() ? hv::didod_sdk::Output() : oc.findOutput(o.path());
        if (!out.isNullHandle()) {
            sdk::Input ic = inputAt(coreNodeFor(core, source.node(), create), addressOf(source));
            if (!ic.isNullHandle()) ic |= out;
        }
    }
}

void Engine::mergeChange(const ChangeRecord& record, const DependencyLists& deps, hv::didod_sdk::Scene core,
    const sdk::NodeVector& camDeps, const hv::didod_sdk::Path& camPath, UpdateFlags& flags)
{
    // A record that adds, removes or connects, or edits a well-known node, may change which node
    // is well known: the nodes are looked up afresh at each classification and after the record.
    bool moves = record.kind != InputChanged;
    struct Forget {
        const bool& moves;
        WellKnownNodes& known;
        ~Forget()
        {
            if (moves) known.forget();
        }
    } forgetAfter {moves, deps.wellKnown};
    auto classify = [&](const sdk::Node& node, const sdk::Input& input, const sdk::Node& userNode) {
        if (moves) deps.wellKnown.forget();
        classifyEdit(deps, core, camDeps, camPath, node, input, userNode, flags);
    };
    // The same, for an input of n (of those kinds).
    auto classifyOf = [&](const sdk::Node& n, uint32_t kinds, const sdk::Node& node, const sdk::Input& input,
                          const sdk::Node& userNode) {
        if (moves) deps.wellKnown.forget();
        classifyEdit(deps, core, camDeps, camPath, node, kinds, input, n, userNode, flags);
    };
    // Anything but a value edit may connect a mesh's displacement or give it grass.
    if (moves) deps.deformed().forget();
    // The input's value and place as captured: the user input may be changing meanwhile (its
    // node is record.node).
    const sdk::Input& in = record.input;
    const CapturedInput& cap = record.captured;
    switch (record.kind) {
    case NodeAdded: {
        sdk::Node c = coreNodeFor(core, record.node, false);
        if (c.isNullHandle()) c = core.restoreNode(record.node.id());
        if (c.isNullHandle()) c = coreNodeFor(core, record.node, true);
        if (c.isNullHandle()) return;
        classify(c, sdk::Input(), record.node);
        return;
    }
    case NodeRemoved: {
        const sdk::Node c = coreNodeFor(core, record.node, false);
        if (c.isNullHandle()) return;
        core.removeNode(c);
        classify(c, sdk::Input(), record.node);
        return;
    }
    case InputAdded: {
        if (cap.inArray || cap.inObject) return;
        sdk::Node c = coreNodeFor(core, record.node, false);
        if (c.isNullHandle()) return;
        sdk::Input ci = inputAt(c, cap.address);
        if (ci.isNullHandle()) ci = c.createInput(cap.name, cap.type);
        cap.assignTo(ci);
        return;
    }
    case InputRemoved: {
        if (cap.inArray || cap.inObject) {
            sdk::Input cp = inputAt(coreNodeFor(core, record.node, false), parentAddress(cap.address));
            if (!cp.isNullHandle()) cp.removeInput(cap.name);
        }
        if (deps.kinds.of(record.node) & KindMaterialOrTexture) flags.materials = true;
        return;
    }
    case InputChanged:
        break;
    case InputConnected: {
        sdk::Input ci = inputAt(coreNodeFor(core, record.node, true), cap.address);
        if (ci.isNullHandle()) return;
        const hv::didod_sdk::Output o = in.output();
        const sdk::Node oc = o.isNullHandle() ? sdk::Node() : coreNodeFor(core, o.node(), true);
        const hv::didod_sdk::Output co
            = oc.isNullHandle() ? hv::didod_sdk::Output() : oc.findOutput(o.path());
        ci |= co;
        classify(ci.node(), ci, record.node);
        if (!flags.generators && listed(deps.scatter, record.node)) {
            flags.generators = true;
            flags.instances = true;
        }
        return;
    }
    default:
        return;
    }

    // InputChanged: n, the counterpart, is the node of ci.
    sdk::Node n = coreNodeFor(core, record.node, true);
    if (cap.inArray) {
        const sdk::Input cp = inputAt(n, parentAddress(cap.address));
        if (!cp.isNullHandle()) growArray(cp, cap.siblings);
    }
    sdk::Input ci = inputAt(n, cap.address);
    if (ci.isNullHandle()) return;
    const uint32_t kinds = deps.kinds.of(n);
    moves = deps.wellKnown.of(core, coreNodesMade.load(std::memory_order_relaxed)).holds(n);
    ci.disableOutput(cap.outputDisabled);
    if (cap.type != ci.type()) return;
    classifyOf(n, kinds, n, ci, record.node);
    // A mesh's displacement or grass may change: its deformed meshes are found again.
    if (kinds & KindMesh) deps.deformed().forget();
    if (cap.type == sdk::AttrType::Node) {
        const sdk::Node cn = coreNodeFor(core, cap.node(), true);
        if (cn.isNullHandle()) {
            ci.set(sdk::Node());
            return;
        }
        ci.setNode(cn);
        classify(cn, ci, record.node);
        return;
    }

    const hv::String name = ci.name();
    auto dirtyMeshes = [&](auto&& dependsOnN) {
        const sdk::NodeVector meshes = core.nodes(hv::String("mesh"), false);
        for (unsigned long i = 0; i < meshes.size(); ++i) {
            sdk::Node m = meshes[i];
            if (!dependsOnN(m)) continue;
            m.setDirty(true);
            flags.instances = true;
        }
    };
    if (kinds & KindMesh) {
        if (name == "polygons") clearTangents(n);
    } else if (kinds & KindSettings) {
        if (nameIn(name, {"maxSubdivLevel", "iprSubdivLevel", "subdivLevel", "displacement"}))
            dirtyMeshes([](const sdk::Node&) { return true; });
    } else if (kinds & KindXform) {
        if (name == "subdivision" && dirtyMeshLeaves(n)) flags.instances = true;
    } else if (kinds & KindSubdivision) {
        dirtyMeshes([&](const sdk::Node& m) {
            const sdk::Input sub = m.input(hv::String("subdivision"));
            return sub.hasInput(hv::String("override"), sdk::AttrType::Null)
                && sub.input(hv::String("override")).asNode(false, nullptr) == n;
        });
        const sdk::NodeVector xforms = core.nodes(hv::String("xform"), false);
        for (unsigned long i = 0; i < xforms.size(); ++i) {
            const sdk::Input sub = xforms[i].input(hv::String("subdivision"));
            if (sub.isNode() && sub.asNode(false, nullptr) == n && dirtyMeshLeaves(xforms[i]))
                flags.instances = true;
        }
    } else if (kinds & KindDisplacementMap) {
        dirtyMeshes([&](const sdk::Node& m) {
            const sdk::Input d = m.input(hv::String("displacement"));
            return d.connected() && d.output().node() == n;
        });
    } else if (kinds & KindGrass) {
        dirtyMeshes(
            [&](const sdk::Node& m) { return m.input(hv::String("grass")).asNode(false, nullptr) == n; });
    } else if (kinds & KindBevel) {
        flags.materials = true;
    } else if (name == "type" && (kinds & KindQuickMaterial)) {
        flags.materials = true;
        if (cap.text() == "emitter" || ci.asString(false, nullptr) == "emitter") flags.instances = true;
    } else {
        const sdk::NodeVector& deformed
            = deps.deformedOf(core, coreNodesMade.load(std::memory_order_relaxed));
        for (unsigned long i = 0; i < deformed.size(); ++i) {
            sdk::Node m = deformed[i];
            if (!m.dependencies(false, false).contains(n)) continue;
            m.setDirty(true);
            flags.instances = true;
        }
    }

    cap.assignTo(ci);
}

} // namespace hv::didod_sdk::impl
