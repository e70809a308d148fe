// The rule chain that turns one merged edit into update flags of the render scene. Each rule is
// tried only while its flag is clear, so a run of similar edits costs no more than the first.
#include <cstring>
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

// The rule chain: raises the flags of one edit (inputNode: the input's node; parent: the name of
// the input's parent).
void runRules(const DependencyLists& deps, const WellKnownNodes& known, uint32_t kinds,
    const sdk::NodeVector& camDeps, const sdk::Path& camPath, const sdk::Node& node, const sdk::Input& input,
    const sdk::Node& inputNode, const hv::String& name, const hv::String& parent, const sdk::Node& userNode,
    hv::didod::UpdateFlags& flags)
{
    auto raised = [&](int i) { return updateFlag(flags, i); };
    auto raise = [&](int i) { updateFlag(flags, i) = true; };
    auto is = [&](uint32_t kind) { return (kinds & kind) != 0; };
    const sdk::Node& camera = known.camera;
    const sdk::Node& settings = known.settings;

    // 1. Modifiers.
    if (!raised(15) && is(KindModifier)) {
        raise(15);
        return;
    }
    // 2. Visibility.
    if (!raised(13) && name == "visibility" && is(KindXform)) raise(13);
    // 3. Extra passes.
    if (!raised(10) && parent == "extraPasses") {
        raise(10);
        return;
    }
    // 4. Live lights.
    if (!raised(8) && same(input, known.liveLights)) {
        raise(8);
        return;
    }
    // 5. Camera transform.
    std::optional<sdk::PathVector> found; // the xform's paths, looked up on first need
    auto pathsOf = [&]() -> const sdk::PathVector& {
        if (!found) found = node.paths(hv::String(), true);
        return *found;
    };
    if (!camera.isNullHandle() && name == "xform" && is(KindXform) && camera.indexIn(node) >= 0) {
        raise(1);
        if (node.children(-1).size() == 1) return;
        const sdk::PathVector& paths = pathsOf();
        for (unsigned long i = 0; i < paths.size(); ++i) {
            const sdk::Node leaf = paths[i].leaf();
            if (leaf == camera) continue;
            if (!leaf.isTypeOf("xform") || paths[i].visible()) raise(6);
        }
        if (!raised(6)) return;
    }
    // 6. Camera.
    if (!raised(0)) {
        if (listed(camDeps, inputNode) || same(node, camera) || same(inputNode, camera)
            || same(node, known.sensor) || same(inputNode, known.sensor) || same(node, known.lens)
            || same(inputNode, known.lens) || same(node, known.region) || same(inputNode, known.region)
            || (!camPath.isNullHandle() && camPath.contains(node)) || same(input, known.cameraChoice)
            || (same(node, settings) && name == "iprScale") || is(KindLensFilter))
            raise(0);
    }
    // 7. References.
    if (!raised(11) && is(KindReference)) {
        if (nameIn(name, {"dir", "file", "ext"})) {
            raise(11);
            raise(6);
            return;
        }
        if (name == "xform") {
            raise(12);
            return;
        }
        raise(6);
    }
    // 8. Generators.
    if (!raised(14)) {
        if (is(KindGenerator) || listed(deps.scatter, userNode)) {
            if (name != "xform") {
                raise(14);
                raise(6);
            }
        } else if (listed(deps.surface, userNode)) {
            raise(14);
            raise(6);
        }
    }
    // 9. Materials.
    const sdk::Node& world = known.world;
    if (!raised(2)) {
        if (same(node, world)) {
            raise(2);
        } else {
            if (nameIn(name, {"defaultMaterial", "overrideMaterial"})) raise(2);
            if (is(KindMaterialPart) && !is(KindReference)) raise(2);
        }
    }
    // 10. Environment.
    if (!raised(3)) {
        if (same(node, known.environment) || same(inputNode, known.environment) || same(node, world)
            || same(input, known.environmentChoice))
            raise(3);
    }
    // 11. Ground plane.
    if (!raised(4) && (same(node, known.groundPlane) || name == "groundPlane")) raise(4);
    // 12. Material assignment.
    if (!raised(5)) {
        if (is(KindRefMaterial) && nameIn(name, {"node", "dir", "file", "ext"})) {
            raise(5);
        } else {
            if (nameIn(name, {"material", "defaultMaterial", "overrideMaterial"})) raise(5);
            if (is(KindQuickMaterial) && nameIn(name, {"type", "archGlassFilmWeight"})) raise(5);
        }
    }
    // 13. Transforms.
    if (!raised(12) && is(KindXform) && name == "xform") raise(12);
    // 14. Instances.
    if (!raised(6)) {
        if (is(KindXform)) {
            const sdk::PathVector& paths = pathsOf();
            const bool onlyCamera = paths.size() == 1 && paths[0].leaf().isTypeOf("camera");
            if (!paths.empty() && !onlyCamera) {
                if (parent == "children" && input.isArrayElement(sdk::AttrType::Null)) {
                    raise(6);
                    if (!raised(9)) {
                        for (unsigned long i = 0; i < paths.size(); ++i)
                            if (same(paths[i].leaf(), known.sun)) raise(9);
                    }
                } else {
                    raise(6);
                }
            }
        } else if (is(KindSolarContext)) {
            raise(9);
            if (raised(7)) return;
        } else if (is(KindInstanced)) {
            raise(6);
        } else if (is(KindSettings) && nameIn(name, {"maxSubdivLevel", "displacement"})) {
            raise(6);
        }
    }
    // 15. Lights.
    if (!raised(7)) updateFlag(flags, 7) = is(KindLight);
    // 16. Sun and sky.
    if (!raised(9)) {
        if (is(KindSettings) && name == "sun") {
            raise(9);
            return;
        }
        if (!known.solarContext.isNullHandle()
            && (same(inputNode, known.solarContext) || same(inputNode, known.direction)
                || same(inputNode, known.dateTime) || same(inputNode, known.location)))
            raise(9);
    }
}

} // namespace

const hv::didod::UpdateFlags* RuleMemo::find(uint32_t kinds, const hv::String& name, const hv::String& parent,
    const hv::didod::UpdateFlags& before) const
{
    for (const Entry& e : entries)
        if (e.kinds == kinds && std::memcmp(&e.before, &before, sizeof before) == 0 && e.name == name
            && e.parent == parent)
            return &e.after;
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
    if (identity()) {
        runRules(deps, known, kinds, camDeps, camPath, node, input, inputNode, name, parent, userNode, flags);
        return;
    }
    if (const hv::didod::UpdateFlags* after = deps.rules.find(kinds, name, parent, flags)) {
        flags = *after;
        return;
    }
    const hv::didod::UpdateFlags before = flags;
    runRules(deps, known, kinds, camDeps, camPath, node, input, inputNode, name, parent, userNode, flags);
    deps.rules.add(kinds, name, parent, before, flags);
}

} // namespace hv::didod_sdk::impl
