// Input-value edits of the engine's scene during a render: each is ignored, copied into the core
// scene only, copied with a refresh of the pictures from the samples already taken, or recorded
// for the apply step, which restarts the render.
#include <initializer_list>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineEditHelpers.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/OutputPlaces.h"

namespace hv::didod_sdk::impl {

namespace sdk = hv::didod_sdk;
namespace place = sdk::output_place;

namespace {

using namespace edits;

// Whether the non-empty live-light groups of the two nodes list the same member ids in order.
bool sameLiveLightGroups(const sdk::Node& coreLights, const sdk::Node& userLights)
{
    const sdk::InputVector a = Engine::liveLightGroups(coreLights);
    const sdk::InputVector b = Engine::liveLightGroups(userLights);
    const unsigned long groups = a.size() > b.size() ? a.size() : b.size();
    for (unsigned long i = 0; i < groups; ++i) {
        const sdk::Input ea = i < a.size() ? a[i].input(hv::String("elements")) : sdk::Input();
        const sdk::Input eb = i < b.size() ? b[i].input(hv::String("elements")) : sdk::Input();
        const unsigned long na = ea.inputCount(), nb = eb.inputCount();
        const unsigned long n = na > nb ? na : nb;
        for (unsigned long j = 0; j < n; ++j) {
            const sdk::Node ma = j < na ? ea.input(j).asNode(false, nullptr) : sdk::Node();
            const sdk::Node mb = j < nb ? eb.input(j).asNode(false, nullptr) : sdk::Node();
            if (ma.id() != mb.id()) return false;
        }
    }
    return true;
}

} // namespace

sdk::InputVector Engine::liveLightGroups(const sdk::Node& node)
{
    sdk::InputVector out;
    if (node.isNullHandle() || !node.isTypeOf("liveLights")) return out;
    const sdk::InputVector groups = node.input(hv::String("groups")).inputs();
    for (unsigned long i = 0; i < groups.size(); ++i)
        if (groups[i].input(hv::String("elements")).inputCount() != 0) out.push_back(groups[i]);
    return out;
}

bool Engine::affectsRender(const sdk::Node& node) const
{
    const hv::didod_sdk::Scene user = node.scene(true);
    const sdk::Node settings = user.settings(false);
    const sdk::Node camera = refersTo(settings, "camera");
    if (!same(node, camera)) {
        if (node.isTypeOf("camera")) return false;
    }
    if (node.isTypeOf("sensor") && !same(node, refersTo(camera, "sensor"))) return false;
    if (node.isTypeOf("lens") && !same(node, refersTo(camera, "lens"))) return false;
    if (node.isTypeOf("region") && !same(node, refersTo(camera, "region"))) return false;
    if (node.isTypeOf("sun") && !same(node, refersTo(settings, "sun"))) return false;
    if (!node.isTypeOf("xform")) return true;
    if (same(node, refersTo(user.solarContext(), "direction"))) return true;
    const hv::didod_sdk::NodeVector children = node.children(0);
    if (children.size() == 1 && children[0].isTypeOf("camera") && !same(children[0], camera)) return false;
    return true;
}

EditOutcome Engine::classifyInputChange(const sdk::Input& input)
{
    if (didod->solverCount() == 0 || input.isMeta()) return EditOutcome::Ignored;
    const hv::String name = input.name();
    if (name.startsWith(hv::String("_"))) return EditOutcome::Ignored;
    const sdk::Node node = input.node();
    if (node.input(hv::String("name")) == input) return EditOutcome::Ignored;
    if (nameIn(parentName(input), {"preview", "nodeLibs"})) return EditOutcome::Ignored;
    {
        std::lock_guard<std::mutex> lock(filterMutex);
        if (!filter.empty() && !filter.contains(node)) return EditOutcome::Ignored;
    }

    const hv::didod_sdk::Scene user = node.scene(true);
    const sdk::Node settings = user.settings(false);
    const sdk::Node camera = refersTo(settings, "camera");
    const sdk::Node beauty = refersTo(settings, "beautyPass");
    const sdk::Node liveLights = refersTo(settings, "liveLights");
    const sdk::Node sensor = refersTo(camera, "sensor");
    const sdk::Node lens = refersTo(camera, "lens");
    const hv::String parent = parentName(input);

    if (node.isTypeOf("settings")
        && nameIn(name, {place::kName, place::kDir, "threads", "priority", "iprNavigation"}))
        return EditOutcome::MirrorOnly;
    if (node.isTypeOf("beautyPass")
        && nameIn(name,
            {"solver", "targetLevel", "resume", place::kPassName, "outputExt", "outputDepth", "colorSpace",
                place::kPassOverride, "saveImage", "saveQsi"}))
        return EditOutcome::MirrorOnly;
    if (!affectsRender(node)) return EditOutcome::MirrorOnly;
    if (same(node, settings)) {
        if (nameIn(
                name, {"colorSpace", "displayImage", "falseColor", "noiseAndGrain", "iprDenoise", "useGpu"}))
            return EditOutcome::ImageRefresh;
        if (name == "liveLights") {
            const hv::didod_sdk::Scene core = coreScene();
            if (core == user) return EditOutcome::ImageRefresh;
            return sameLiveLightGroups(
                       refersTo(core.settings(true), "liveLights"), refersTo(settings, "liveLights"))
                ? EditOutcome::ImageRefresh
                : EditOutcome::SceneEdit;
        }
        return EditOutcome::SceneEdit;
    }
    if (same(node, beauty))
        return nameIn(name,
                   {"denoiseImage", "denoiserTextureStrength", "targetNoise", "filterOutliers", "real1",
                       "real2", "real3", "real4", "string1", "string2", "string3", "string4"})
            ? EditOutcome::ImageRefresh
            : EditOutcome::SceneEdit;
    if (same(node, camera)) {
        if (name == "exposureMode") return EditOutcome::ImageRefresh;
        if (name == "ev" && camera.input(hv::String("exposureMode")).asString(false, nullptr) == "both")
            return EditOutcome::ImageRefresh;
        return EditOutcome::SceneEdit;
    }
    if (same(node, sensor)) {
        if (nameIn(name, {"iso", "sharpness", "tonemapping"})) return EditOutcome::ImageRefresh;
        if (parent == "bloom") {
            bool ziziro = false;
            for (hv::didod::SolverOld* s : didod->solverList()) ziziro = ziziro || s->isZiziro();
            if (!ziziro) return EditOutcome::ImageRefresh;
        }
        return EditOutcome::SceneEdit;
    }
    if (node.isTypeOf("postEffect") || node.isTypeOf("tonemapping")) return EditOutcome::ImageRefresh;
    if (same(node, liveLights) && name == "multiplier") return EditOutcome::ImageRefresh;
    if (same(node, lens))
        return name == "diffraction" || parent == "filters" ? EditOutcome::ImageRefresh
                                                            : EditOutcome::SceneEdit;
    if (node.isTypeOf("lensFilter")) return EditOutcome::ImageRefresh;
    return EditOutcome::SceneEdit;
}

void Engine::onInputChanged(const sdk::Input& input)
{
    if (closing.load()) return;
    const EditOutcome outcome = classifyInputChange(input);
    if (outcome == EditOutcome::Ignored) return;
    const sdk::Node node = input.node();

    if (outcome == EditOutcome::SceneEdit) {
        if (!running.load() || !interactiveModeEnabled()) return;
        // The running render takes the edit: a node of a kind the input does not accept is named.
        warnIfRefused(input);
        ChangeRecord record {InputChanged, node, input};
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            pendingEdits.fetch_add(1);
            for (ChangeRecord& r : changes)
                if (r.kind == InputChanged && r.input == input) {
                    r.captured = std::move(record.captured); // the latest value merges
                    wakeTimers();
                    return;
                }
            changes.push_back(std::move(record));
            if (pathIndex.paths.empty() || (node.isTypeOf("xform") && parentName(input) == "children"))
                rebuildPathIndex();
        }
        wakeTimers();
        return;
    }

    // Mirror only and image refresh copy the value into a separate core scene.
    const hv::didod_sdk::Scene user = node.scene(true);
    bool copied = false;
    {
        std::lock_guard<std::mutex> lock(updateMutex);
        const hv::didod_sdk::Scene core = renderScene()->sdkScene;
        if (core.isNullHandle() || core == user || core.nodeCount() == 0) return;
        sdk::Input counterpart = coreInputFor(core, input, true);
        if (counterpart.isNullHandle()) return;
        if (input.isNode()) {
            if (running.load()) warnIfRefused(input);
            const sdk::Node target = input.asNode(false, nullptr);
            counterpart.set(coreNodeFor(core, target, !target.isNullHandle()));
        } else {
            counterpart.set(input);
        }
        if (outcome == EditOutcome::ImageRefresh) counterpart.node().nodePrep();
        copied = true;
    }
    if (copied && outcome == EditOutcome::ImageRefresh) {
        refreshRequests.fetch_add(1);
        wakeTimers();
    }
}

} // namespace hv::didod_sdk::impl
