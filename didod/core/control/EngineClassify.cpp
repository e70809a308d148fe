// The rule chain that turns one merged edit into update flags of the render scene. Each rule is
// tried only while its flag is clear, so a run of similar edits costs no more than the first.
#include <initializer_list>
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
    static const std::pair<const char*, uint32_t> single[] = {{"mesh", KindMesh}, {"settings", KindSettings},
        {"xform", KindXform}, {"subdivision", KindSubdivision}, {"displacementMap", KindDisplacementMap},
        {"grass", KindGrass}, {"bevel", KindBevel}, {"quickMaterial", KindQuickMaterial},
        {"modifier", KindModifier}, {"reference", KindReference}, {"generator", KindGenerator},
        {"refMaterial", KindRefMaterial}, {"solarContext", KindSolarContext}, {"light", KindLight},
        {"lensFilter", KindLensFilter}};
    uint32_t kinds = 0;
    for (const auto& [name, kind] : single)
        if (node.isTypeOf(name)) kinds |= kind;
    if (node.isTypeOf(materialKinds())) kinds |= KindMaterialPart;
    if (node.isTypeOf(hv::StringVector {hv::String("geometry"), hv::String("modifier"), hv::String("renderFlags"),
            hv::String("displacementMap")}))
        kinds |= KindInstanced;
    if (node.isTypeOf(hv::StringVector {hv::String("material"), hv::String("texture")}))
        kinds |= KindMaterialOrTexture;
    m_types.emplace_back(type, kinds);
    return kinds;
}

const WellKnownNodes& WellKnownNodes::of(const sdk::Scene& core)
{
    const unsigned long count = core.nodeCount();
    if (known && scene == core && count == nodeCount) return *this;
    *this = WellKnownNodes();
    known = true;
    scene = core;
    nodeCount = count;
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

void Engine::classifyEdit(const DependencyLists& deps, hv::didod_sdk::Scene core,
    const hv::didod_sdk::NodeVector& camDeps, const hv::didod_sdk::Path& camPath, const sdk::Node& node,
    const sdk::Input& input, const sdk::Node& userNode, hv::didod::UpdateFlags& flags)
{
    auto raised = [&](int i) { return updateFlag(flags, i); };
    auto raise = [&](int i) { updateFlag(flags, i) = true; };
    const hv::String name = input.isNullHandle() ? hv::String() : input.name();
    const sdk::Node inputNode = input.isNullHandle() ? sdk::Node() : input.node();
    const WellKnownNodes& known = deps.wellKnown.of(core);
    const uint32_t kinds = deps.kinds.of(node);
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
    if (!raised(10) && !input.isNullHandle() && !input.parent().isNullHandle()
        && input.parent().name() == "extraPasses") {
        raise(10);
        return;
    }
    // 4. Live lights.
    if (!raised(8) && same(input, known.liveLights)) {
        raise(8);
        return;
    }
    // 5. Camera transform.
    hv::didod_sdk::PathVector paths;
    if (!camera.isNullHandle() && name == "xform" && is(KindXform) && camera.indexIn(node) >= 0) {
        raise(1);
        if (node.children(-1).size() == 1) return;
        paths = node.paths(hv::String(), true);
        for (unsigned long i = 0; i < paths.size(); ++i) {
            const sdk::Node leaf = paths[i].leaf();
            if (leaf == camera) continue;
            if (!leaf.isTypeOf("xform") || paths[i].visible()) raise(6);
        }
        if (!raised(6)) return;
    }
    // 6. Camera.
    if (!raised(0)) {
        if ((!inputNode.isNullHandle() && camDeps.contains(inputNode)) || same(node, camera)
            || same(inputNode, camera) || same(node, known.sensor) || same(inputNode, known.sensor)
            || same(node, known.lens) || same(inputNode, known.lens) || same(node, known.region)
            || same(inputNode, known.region) || (!camPath.isNullHandle() && camPath.contains(node))
            || same(input, known.cameraChoice)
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
        if (is(KindGenerator) || deps.scatter.contains(userNode)) {
            if (name != "xform") {
                raise(14);
                raise(6);
            }
        } else if (deps.surface.contains(userNode)) {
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
            if (paths.empty()) paths = node.paths(hv::String(), true);
            const bool onlyCamera = paths.size() == 1 && paths[0].leaf().isTypeOf("camera");
            if (!paths.empty() && !onlyCamera) {
                const sdk::Input parent = input.isNullHandle() ? sdk::Input() : input.parent();
                if (!input.isNullHandle() && input.isArrayElement(sdk::AttrType::Null)
                    && !parent.isNullHandle() && parent.name() == "children") {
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

} // namespace hv::didod_sdk::impl
