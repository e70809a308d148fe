// The live-light groups of the settings mapped onto the render scene's emitter records and
// environment roles; emitters no group names go to one default group.
#include "didod/core/lights/Environment.h"
#include "didod/core/materials/Material.h"
#include "didod/core/scene/Scene.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

bool listed(const hv::didod_sdk::NodeVector& nodes, const hv::didod_sdk::Node& node)
{
    for (const hv::didod_sdk::Node& n : nodes)
        if (n == node) return true;
    return false;
}

void setGroup(Instance* instance, int32_t group)
{
    if (instance && instance->lightRecord) instance->lightRecord->liveLightGroup = group;
}

} // namespace

void Scene::assignLiveLightGroups()
{
    const hv::didod_sdk::InputVector groups = readLiveLights(lights);
    if (groups.empty()) return;
    const int32_t n = static_cast<int32_t>(groups.size());
    hv::didod_sdk::NodeVector handled, conflicts;
    for (int32_t g = 0; g < n; ++g) {
        const hv::didod_sdk::InputVector elements = groups[uint64_t(g)][hv::String("elements")].inputs();
        for (hv::didod_sdk::Input element : elements) {
            const hv::didod_sdk::Node node = hv::didod_sdk::acceptedNode(element);
            if (node.isNullHandle() || listed(handled, node)) continue;
            if (node.isTypeOf(hv::StringVector {hv::String("xform"), hv::String("emitter")})) {
                for (Instance* instance : instances) {
                    if (!instance) continue;
                    const hv::didod_sdk::Node material
                        = instance->material ? instance->material->node : hv::didod_sdk::Node();
                    const hv::didod_sdk::Node parent
                        = instance->path.isNullHandle() ? hv::didod_sdk::Node() : instance->path.parent(0);
                    const bool named
                        = (!material.isNullHandle() && material == node && material.isTypeOf("emitter"))
                        || (!parent.isNullHandle() && parent == node);
                    if (!named || !instance->lightRecord) continue;
                    if (instance->lightRecord->liveLightGroup == -1) {
                        instance->lightRecord->liveLightGroup = g;
                    } else {
                        const hv::didod_sdk::Node culprit = parent == node ? parent : material;
                        if (!listed(conflicts, culprit)) conflicts.push_back(culprit);
                    }
                }
                handled.push_back(node);
            } else if (node.isTypeOf("environment")) {
                for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
                    Environment* role = environment.current[r];
                    if (!role || !(role->node == node)) continue;
                    role->liveLightGroup = g;
                    setGroup(environment.slots[r].imageInstance, g);
                    if (r == 1 && !role->node.isNullHandle()) setGroup(environment.slots[1].sunInstance, g);
                }
                handled.push_back(node);
            } else if (node.isTypeOf("sun")) {
                setGroup(environment.slots[1].sunInstance, g);
                handled.push_back(node);
            }
        }
    }
    if (!conflicts.empty()) {
        hv::String text;
        for (const hv::didod_sdk::Node& c : conflicts) {
            if (!text.isEmpty()) text += hv::String(", ");
            text += hv::String::format("%s (%s)", c.displayName().buf(), c.type().buf());
        }
        hv::logWarning("assigned to multiple Live Lights groups: %s", text.buf());
    }
    bool defaulted = false;
    for (EmitterRecord& record : lights.sampled)
        if (record.liveLightGroup == -1) {
            record.liveLightGroup = n;
            defaulted = true;
        }
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) {
        Environment* role = environment.current[r];
        if (!role || role->liveLightGroup != -1) continue;
        role->liveLightGroup = n;
        setGroup(environment.slots[r].imageInstance, n);
        defaulted = true;
    }
    lights.liveLightGroupCount = uint32_t(n) + (defaulted ? 1u : 0u);
}

} // namespace hv::didod
