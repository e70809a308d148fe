// The rule chain that turns one merged edit into update flags of the render scene. Each rule is
// tried only while its flag is clear, so a run of similar edits costs no more than the first.
#include <initializer_list>
#include <optional>
#include <utility>

#include "didod/core/control/EngineEditHelpers.h"
#include "didod/core/control/EngineImpl.h"

namespace hv::didod_sdk::impl {

namespace sdk = hv::didod_sdk;

namespace {

using namespace edits;

const hv::StringVector& materialKinds()
{
    static const hv::StringVector kinds {hv::String("material"), hv::String("layer"), hv::String("texture"),
        hv::String("texform"), hv::String("rgbXform"), hv::String("path"), hv::String("thinFilm"),
        hv::String("scattering"), hv::String("emitterProjector"), hv::String("light"), hv::String("bevel")};
    return kinds;
}

} // namespace

uint32_t edits::NodeKinds::of(const sdk::Node& node) const
{
    if (node.isNullHandle()) return 0;
    const hv::String type = node.type();
    for (const auto& known : m_types)
        if (known.first == type) return known.second;
    static const std::pair<const char*, uint32_t> single[]
        = {{"mesh", KindMesh}, {"settings", KindSettings}, {"xform", KindXform},
            {"subdivision", KindSubdivision}, {"displacementMap", KindDisplacementMap}, {"grass", KindGrass},
            {"bevel", KindBevel}, {"quickMaterial", KindQuickMaterial}, {"modifier", KindModifier},
            {"reference", KindReference}, {"generator", KindGenerator}, {"refMaterial", KindRefMaterial},
            {"solarContext", KindSolarContext}, {"light", KindLight}, {"lensFilter", KindLensFilter}};
    uint32_t kinds = 0;
    for (const auto& [name, kind] : single)
        if (node.isTypeOf(name)) kinds |= kind;
    if (node.isTypeOf(materialKinds())) kinds |= KindMaterialPart;
    if (node.isTypeOf(hv::StringVector {hv::String("geometry"), hv::String("modifier"),
            hv::String("renderFlags"), hv::String("displacementMap")}))
        kinds |= KindInstanced;
    if (node.isTypeOf(hv::StringVector {hv::String("material"), hv::String("texture")}))
        kinds |= KindMaterialOrTexture;
    m_types.emplace_back(type, kinds);
    return kinds;
}

const WellKnownNodes& WellKnownNodes::of(const sdk::Scene& core, unsigned long madeNow)
{
    if (known && made == madeNow && scene == core) return *this;
    *this = WellKnownNodes();
    known = true;
    scene = core;
    made = madeNow;
    global = core.global(false);
    state = core.state(false);
    settings = core.settings(false);
    camera = core.camera();
    world = core.world(false);
    environment = core.environment();
    groundPlane = core.groundPlane();
    sun = core.sun();
    solarContext = core.solarContext();
    chained = !environment.isNullHandle() && environment.isTypeOf("imageDome");
    sensor = refersTo(camera, "sensor");
    lens = refersTo(camera, "lens");
    region = refersTo(camera, "region");
    direction = refersTo(solarContext, "direction");
    dateTime = refersTo(solarContext, "dateTime");
    location = refersTo(solarContext, "location");
    liveLights = inputOf(settings, "liveLights");
    cameraChoice = inputOf(settings, "camera");
    environmentChoice = inputOf(settings, "environment");
    return *this;
}

bool WellKnownNodes::holds(const sdk::Node& node) const
{
    if (!known || chained) return true;
    for (const sdk::Node* n : {&global, &state, &settings, &camera, &environment, &sun, &solarContext})
        if (same(node, *n)) return true;
    return false;
}

namespace {

// One edit as the rules see it (inputNode: the input's node; parent: the name of the input's
// parent); the xform's paths are looked up on first need.
struct Edit {
    const DependencyLists& deps;
    const WellKnownNodes& known;
    uint32_t kinds;
    const sdk::NodeVector& camDeps;
    const sdk::Path& camPath;
    const sdk::Node& node;
    const sdk::Input& input;
    const sdk::Node& inputNode;
    const hv::String& name;
    const hv::String& parent;
    const sdk::Node& userNode;
    mutable std::optional<sdk::PathVector> found;

    bool is(uint32_t kind) const { return (kinds & kind) != 0; }
    const sdk::PathVector& paths() const
    {
        if (!found) found = node.paths(hv::String(), true);
        return *found;
    }
};

using Flags = hv::didod::UpdateFlags;

// Each rule raises the flags it finds for the edit; true when the chain ends there.
bool modifiersRule(const Edit& e, Flags& f)
{
    if (f.modifiers || !e.is(KindModifier)) return false;
    f.modifiers = true;
    return true;
}

bool visibilityRule(const Edit& e, Flags& f)
{
    if (!f.visibility && e.name == "visibility" && e.is(KindXform)) f.visibility = true;
    return false;
}

bool extraPassesRule(const Edit& e, Flags& f)
{
    if (f.passes || e.parent != "extraPasses") return false;
    f.passes = true;
    return true;
}

bool liveLightsRule(const Edit& e, Flags& f)
{
    if (f.liveLights || !same(e.input, e.known.liveLights)) return false;
    f.liveLights = true;
    return true;
}

// A camera's xform: the instances too when it also places visible geometry.
bool cameraXformRule(const Edit& e, Flags& f)
{
    const sdk::Node& camera = e.known.camera;
    if (camera.isNullHandle() || e.name != "xform" || !e.is(KindXform) || camera.indexIn(e.node) < 0)
        return false;
    f.cameraXform = true;
    if (e.node.children(-1).size() == 1) return true;
    const sdk::PathVector& paths = e.paths();
    for (unsigned long i = 0; i < paths.size(); ++i) {
        const sdk::Node leaf = paths[i].leaf();
        if (leaf == camera) continue;
        if (!leaf.isTypeOf("xform") || paths[i].visible()) f.instances = true;
    }
    return !f.instances;
}

bool cameraRule(const Edit& e, Flags& f)
{
    if (f.camera) return false;
    const WellKnownNodes& k = e.known;
    const sdk::Node& node = e.node;
    const sdk::Node& inputNode = e.inputNode;
    if (listed(e.camDeps, inputNode) || same(node, k.camera) || same(inputNode, k.camera)
        || same(node, k.sensor) || same(inputNode, k.sensor) || same(node, k.lens) || same(inputNode, k.lens)
        || same(node, k.region) || same(inputNode, k.region)
        || (!e.camPath.isNullHandle() && e.camPath.contains(node)) || same(e.input, k.cameraChoice)
        || (same(node, k.settings) && e.name == "iprScale") || e.is(KindLensFilter))
        f.camera = true;
    return false;
}

bool referencesRule(const Edit& e, Flags& f)
{
    if (f.references || !e.is(KindReference)) return false;
    if (nameIn(e.name, {"dir", "file", "ext"})) {
        f.references = true;
        f.instances = true;
        return true;
    }
    if (e.name == "xform") {
        f.xforms = true;
        return true;
    }
    f.instances = true;
    return false;
}

bool generatorsRule(const Edit& e, Flags& f)
{
    if (f.generators) return false;
    if (e.is(KindGenerator) || listed(e.deps.scatter, e.userNode)) {
        if (e.name != "xform") {
            f.generators = true;
            f.instances = true;
        }
    } else if (listed(e.deps.surface, e.userNode)) {
        f.generators = true;
        f.instances = true;
    }
    return false;
}

bool materialsRule(const Edit& e, Flags& f)
{
    if (f.materials) return false;
    if (same(e.node, e.known.world)) {
        f.materials = true;
    } else {
        if (nameIn(e.name, {"defaultMaterial", "overrideMaterial"})) f.materials = true;
        if (e.is(KindMaterialPart) && !e.is(KindReference)) f.materials = true;
    }
    return false;
}

bool environmentRule(const Edit& e, Flags& f)
{
    if (f.environment) return false;
    const WellKnownNodes& k = e.known;
    if (same(e.node, k.environment) || same(e.inputNode, k.environment) || same(e.node, k.world)
        || same(e.input, k.environmentChoice))
        f.environment = true;
    return false;
}

bool groundPlaneRule(const Edit& e, Flags& f)
{
    if (!f.groundPlane && (same(e.node, e.known.groundPlane) || e.name == "groundPlane"))
        f.groundPlane = true;
    return false;
}

bool materialAssignmentRule(const Edit& e, Flags& f)
{
    if (f.geometry) return false;
    if (e.is(KindRefMaterial) && nameIn(e.name, {"node", "dir", "file", "ext"})) {
        f.geometry = true;
    } else {
        if (nameIn(e.name, {"material", "defaultMaterial", "overrideMaterial"})) f.geometry = true;
        if (e.is(KindQuickMaterial) && nameIn(e.name, {"type", "archGlassFilmWeight"})) f.geometry = true;
    }
    return false;
}

bool transformsRule(const Edit& e, Flags& f)
{
    if (!f.xforms && e.is(KindXform) && e.name == "xform") f.xforms = true;
    return false;
}

bool instancesRule(const Edit& e, Flags& f)
{
    if (f.instances) return false;
    if (e.is(KindXform)) {
        const sdk::PathVector& paths = e.paths();
        const bool onlyCamera = paths.size() == 1 && paths[0].leaf().isTypeOf("camera");
        if (!paths.empty() && !onlyCamera) {
            if (e.parent == "children" && e.input.isArrayElement(sdk::AttrType::Null)) {
                f.instances = true;
                if (!f.settings) {
                    for (unsigned long i = 0; i < paths.size(); ++i)
                        if (same(paths[i].leaf(), e.known.sun)) f.settings = true;
                }
            } else {
                f.instances = true;
            }
        }
    } else if (e.is(KindSolarContext)) {
        f.settings = true;
        if (f.instanceXforms) return true;
    } else if (e.is(KindInstanced)) {
        f.instances = true;
    } else if (e.is(KindSettings) && nameIn(e.name, {"maxSubdivLevel", "displacement"})) {
        f.instances = true;
    }
    return false;
}

bool lightsRule(const Edit& e, Flags& f)
{
    if (!f.instanceXforms) f.instanceXforms = e.is(KindLight);
    return false;
}

bool sunAndSkyRule(const Edit& e, Flags& f)
{
    if (f.settings) return false;
    if (e.is(KindSettings) && e.name == "sun") {
        f.settings = true;
        return true;
    }
    const WellKnownNodes& k = e.known;
    if (!k.solarContext.isNullHandle()
        && (same(e.inputNode, k.solarContext) || same(e.inputNode, k.direction)
            || same(e.inputNode, k.dateTime) || same(e.inputNode, k.location)))
        f.settings = true;
    return false;
}

// The rule chain in its order: raises the flags of one edit.
void runRules(const Edit& edit, Flags& flags)
{
    using Rule = bool (*)(const Edit&, Flags&);
    static constexpr Rule kChain[] = {modifiersRule, visibilityRule, extraPassesRule, liveLightsRule,
        cameraXformRule, cameraRule, referencesRule, generatorsRule, materialsRule, environmentRule,
        groundPlaneRule, materialAssignmentRule, transformsRule, instancesRule, lightsRule, sunAndSkyRule};
    for (Rule rule : kChain)
        if (rule(edit, flags)) return;
}

} // namespace

const hv::didod::UpdateFlags* RuleMemo::find(uint32_t kinds, const hv::String& name, const hv::String& parent,
    const hv::didod::UpdateFlags& before) const
{
    for (const Entry& e : entries)
        if (e.kinds == kinds && e.before == before && e.name == name && e.parent == parent) return &e.after;
    return nullptr;
}

void RuleMemo::add(uint32_t kinds, const hv::String& name, const hv::String& parent,
    const hv::didod::UpdateFlags& before, const hv::didod::UpdateFlags& after)
{
    constexpr size_t kMost = 64; // a run meets a few kinds of edit; past that, nothing is kept
    if (entries.size() < kMost) entries.push_back({kinds, name, parent, before, after});
}

void Engine::classifyEdit(const DependencyLists& deps, const sdk::Scene& core, const sdk::NodeVector& camDeps,
    const sdk::Path& camPath, const sdk::Node& node, const sdk::Input& input, const sdk::Node& userNode,
    hv::didod::UpdateFlags& flags)
{
    classifyEdit(deps, core, camDeps, camPath, node, deps.kinds.of(node), input,
        input.isNullHandle() ? sdk::Node() : input.node(), userNode, flags);
}

void Engine::classifyEdit(const DependencyLists& deps, const sdk::Scene& core, const sdk::NodeVector& camDeps,
    const sdk::Path& camPath, const sdk::Node& node, uint32_t kinds, const sdk::Input& input,
    const sdk::Node& inputNode, const sdk::Node& userNode, hv::didod::UpdateFlags& flags)
{
    const hv::String name = input.isNullHandle() ? hv::String() : input.name();
    const hv::String parent = parentName(input);
    const WellKnownNodes& known = deps.wellKnown.of(core, coreNodesMade.load(std::memory_order_relaxed));
    // The rules test xforms by their paths and the nodes below by identity; any other edit's
    // outcome follows from its kinds, names and the flags before, the same each time. A rule that
    // tests a node or input by identity adds that test here.
    auto identity = [&] {
        if (kinds & KindXform) return true;
        for (const sdk::Node* n : {&known.camera, &known.sensor, &known.lens, &known.region, &known.settings,
                 &known.world, &known.environment, &known.groundPlane, &known.solarContext, &known.direction,
                 &known.dateTime, &known.location})
            if (same(node, *n) || same(inputNode, *n)) return true;
        if (same(input, known.liveLights) || same(input, known.cameraChoice)
            || same(input, known.environmentChoice))
            return true;
        if (listed(camDeps, inputNode)) return true;
        if (!camPath.isNullHandle() && camPath.contains(node)) return true;
        return listed(deps.scatter, userNode) || listed(deps.surface, userNode);
    };
    const Edit edit {
        deps, known, kinds, camDeps, camPath, node, input, inputNode, name, parent, userNode, {}};
    if (identity()) {
        runRules(edit, flags);
        return;
    }
    if (const hv::didod::UpdateFlags* after = deps.rules.find(kinds, name, parent, flags)) {
        flags = *after;
        return;
    }
    const hv::didod::UpdateFlags before = flags;
    runRules(edit, flags);
    deps.rules.add(kinds, name, parent, before, flags);
}

} // namespace hv::didod_sdk::impl
