// The environment and material steps of the build at render start: the environment roles are
// resolved afresh, every material is prepared (compositions after what they combine) and
// given an identification colour, and the environment lights learn their suns and the size of
// the scene.
#include <cmath>
#include <typeinfo>

#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/materials/MaterialComposition.h"
#include "didod/core/scene/IdentificationColour.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"

namespace hv::didod {

namespace {

// Exactly a composition (not a class derived from one).
bool isComposition(const Material& m) { return typeid(m) == typeid(MaterialComposition); }

} // namespace

void giveIdentificationColour(float colour[4], unsigned long seed)
{
    if (!(colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f && colour[3] > 0.0f)) return;
    hv::PcgRng rng(seed);
    for (int c = 0; c < 3; ++c) colour[c] = std::fma(rng.uniformFloat(), 0.85f, 0.025f);
}

void Scene::prepareEnvironment(UpdateFlags flags)
{
    resolveEnvironment(sdkScene.environment(), sunNode(), flags);
    for (Environment* role : environment.current) {
        if (!role) continue;
        DirectionalLightRecord::init(*role, nullptr);
        role->liveLightGroup = -1;
    }
}

void Scene::prepareMaterials()
{
    // Every other material in descending position, then the compositions in ascending position.
    Vector<uint64_t> order;
    if (!order.allocate(materials.size) && materials.size) return;
    uint64_t front = 0;
    for (uint64_t i = 0; i < materials.size; ++i)
        if (materials[i] && !isComposition(*materials[i])) ++front;
    uint64_t plain = front, composed = front;
    for (uint64_t i = 0; i < materials.size; ++i) {
        if (!materials[i]) continue;
        if (isComposition(*materials[i]))
            order[composed++] = i;
        else
            order[--plain] = i;
    }
    const float3 eye = camera ? camera->position() : float3 {0, 0, 0};
    const float3 target = camera ? camera->target() : float3 {0, 0, 0};
    const double cameraDistance = double(length(target - eye));
    for (uint64_t k = 0; k < composed; ++k) {
        Material* m = materials[order[k]];
        if (m->isEmitter()) {
            auto* e = static_cast<Emitter*>(m);
            const double r = lights.sphereRadius;
            for (int c = 0; c < 3; ++c) e->sceneCentre[c] = lights.sphereCentre[c];
            e->sceneRadius = r;
            e->boundingDiskPdf = 0.3183098861837907 / (r * r);
            e->cameraDistance = cameraDistance;
        }
        m->prepare();
        m->changed = false;
        giveIdentificationColour(
            m->idColor, m->node.isNullHandle() ? hv::String().hash() : m->node.name().hash());
    }
}

void Scene::setupEnvironmentLights()
{
    Instance* suns[EnvironmentSet::kSlots];
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r) suns[r] = environment.slots[r].sunInstance;
    auto nodeOf
        = [](const Instance* i) { return i && i->material ? i->material->node : hv::didod_sdk::Node(); };
    const hv::didod_sdk::Node illumination = nodeOf(suns[1]);
    for (unsigned r : {2u, 3u, 0u})
        if (suns[r] && nodeOf(suns[r]) == illumination) suns[r] = suns[1];
    for (unsigned r = 0; r < EnvironmentSet::kSlots; ++r)
        if (environment.current[r]) DirectionalLightRecord::init(*environment.current[r], suns[r]);

    const double radius = lights.sphereRadius;
    const float area = float(12.566370614359172 * (radius * radius));
    const float inverse = area >= 1e-24f && 1.0f / area >= 1e-24f ? 1.0f / area : 0.0f;
    for (unsigned r = 0; r < 3; ++r) {
        Instance* dome = environment.slots[r].imageInstance;
        if (!dome || !dome->lightRecord) continue;
        dome->lightRecord->sphereArea = area;
        dome->lightRecord->inverseSphereArea = inverse;
    }
    for (Environment* role : environment.current)
        if (role) role->prepareForScene(*this);
}

} // namespace hv::didod
