#include "didod/core/scene/EnvironmentGathering.h"

#include <vector>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/AcceptedNodes.h"

namespace hv::didod {

namespace sdk = hv::didod_sdk;

const char* const EnvironmentSet::kRoles[kSlots] = {"background", "illumination", "reflection", "refraction"};

namespace {

constexpr uint32_t kEnvironmentRenderFlag = 0x200;
const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

sdk::Node overrideOf(const sdk::Node& dome, const hv::String& role)
{
    return sdk::acceptedNode(dome[hv::String("overrides")][role]);
}

void setDisk(DiskSurface& disk, float radius)
{
    if (disk.radius == radius) return;
    disk.radius = radius;
    const float b[6] = {-radius, -radius, 0.0f, radius, radius, 0.0f};
    std::copy(b, b + 6, disk.localBounds);
    disk.needsBuild = true;
}

} // namespace

std::pair<sdk::Node, sdk::Node> resolveEnvironmentOverride(
    const sdk::Node& environment, const hv::String& role)
{
    sdk::Node current = environment;
    std::vector<const void*> visited;
    while (current.isTypeOf("imageDome")) {
        visited.push_back(current.impl());
        const sdk::Node next = overrideOf(current, role);
        if (!next.isTypeOf("environment")) break;
        bool seen = false;
        for (const void* v : visited) seen = seen || v == next.impl();
        if (seen) break; // a cycle of overrides: keep the last dome before it
        current = next;
    }
    sdk::Node override;
    if (current.isTypeOf("imageDome")) {
        override = overrideOf(current, role);
        if (override.isTypeOf("environment")) override = sdk::Node(); // only the cycle leads here
    }
    return {current, override};
}

Environment* EnvironmentSet::buildSlot(
    Scene& scene, unsigned i, const sdk::Node& env, const sdk::Node& over, const sdk::Node& sun)
{
    EnvironmentSlot& slot = slots[i];
    Environment* result;
    if (env.isTypeOf("colorDome")) {
        slot.colorEnv.readParams(env);
        result = &slot.colorEnv;
    } else if (env.isTypeOf("skyDome")) {
        slot.skyEnv.readParams(env);
        result = &slot.skyEnv;
    } else if (env.isNullHandle() && over.isNullHandle()) {
        slot.colorEnv.readParams(sdk::Node());
        result = &slot.colorEnv;
    } else {
        slot.imageEnv.readParams(iblLoader, env, over, i);
        result = &slot.imageEnv;
        const uint32_t position = 2 * i + 2;
        if (!slot.imageEnv.sphericalMap)
            scene.removeInstance(position);
        else
            slot.imageInstance = scene.setInstance(position, sdk::Path(), 0, slot.imageEnv.sphericalMap,
                kIdentity, &slot.imageEnv.emitter, ElementMaterialMap());
    }

    const sdk::Node n = sun.isTypeOf("sun") ? sun : env;
    const uint32_t sunPosition = 2 * i + 3;
    if (n.isTypeOf("solarContext")) {
        setDisk(slot.sunDisk, 1.0f);
        slot.sunDisk.node = n;
        const hv::math::Mat3d m = n.output(hv::String("outXform")).asMat3(nullptr);
        double t[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c) t[r][c] = m(c, r);
        slot.sunInstance = scene.setInstance(
            sunPosition, sdk::Path(), 0, &slot.sunDisk, t, &slot.sunEmitter, ElementMaterialMap());
    } else {
        setDisk(slot.sunDisk, 0.0f);
        slot.sunDisk.node = sdk::Node();
        slot.sunInstance = nullptr;
        scene.removeInstance(sunPosition);
    }
    return result;
}

Environment* EnvironmentSet::buildSlot(
    Scene& scene, unsigned i, const std::pair<sdk::Node, sdk::Node>& resolved, const sdk::Node& sun)
{
    return buildSlot(scene, i, resolved.first, resolved.second, sun);
}

void EnvironmentSet::applySlots(Scene& scene, Environment* const envs[kSlots], const UpdateFlags& flags)
{
    const sdk::Node sun = scene.sunNode();
    for (unsigned i = 0; i < kSlots; ++i) {
        if (!flags.settings && current[i] == envs[i]) continue;
        current[i] = envs[i];
        setSlotSun(slots[i], sun, envs[i]);
    }
}

void EnvironmentSet::setSlotSun(EnvironmentSlot& slot, const sdk::Node& sun, Environment* env)
{
    slot.sunEmitter.environment = nullptr;
    if (!sun.isNullHandle()) {
        slot.sunEmitter.readParams(sun);
        if (env) slot.sunEmitter.environment = env;
    } else if (env == &slot.skyEnv) {
        slot.sunEmitter.readParams(slot.skyEnv.node);
        slot.sunEmitter.environment = env;
    } else {
        slot.sunEmitter.readParams(sdk::Node());
    }
}

sdk::Node Scene::sunNode() const
{
    if (sdkScene.isNullHandle()) return sdk::Node();
    const sdk::Node sun = sdkScene.sun();
    return sun.isTypeOf("sun") ? sun : sdk::Node();
}

bool Scene::resolveEnvironment(const sdk::Node& env, const sdk::Node& sun, const UpdateFlags& flags)
{
    EnvironmentSet& set = environment;
    set.environmentNode = env;
    for (EnvironmentSlot& slot : set.slots) slot.sunInstance = slot.imageInstance = nullptr;
    // Every environment and sun position is freed first, so a slot that turns from an image
    // dome into another environment keeps no old image-dome instance or emitter.
    releaseEnvironmentInstances();
    releaseSunInstances();
    Environment* envs[EnvironmentSet::kSlots];
    const bool dome = env.isTypeOf("imageDome");
    // The domes' pictures as their files are now.
    set.iblLoader.beginRound();
    for (unsigned i = 0; i < EnvironmentSet::kSlots; ++i)
        envs[i] = dome ? set.buildSlot(
                      *this, i, resolveEnvironmentOverride(env, hv::String(EnvironmentSet::kRoles[i])), sun)
                       : set.buildSlot(*this, i, env, sdk::Node(), sun);
    set.iblLoader.endRound();
    set.applySlots(*this, envs, flags);
    for (uint32_t p : {2u, 6u, 8u, 3u, 7u, 9u})
        if (Instance* instance = instances[p]) instance->renderFlags |= kEnvironmentRenderFlag;
    return true;
}

void Scene::clearEnvironment(const UpdateFlags& flags)
{
    resolveEnvironment(sdk::Node(), sdk::Node(), flags);
}

} // namespace hv::didod
