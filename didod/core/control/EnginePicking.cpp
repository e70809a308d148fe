// The viewport questions: picks and rays through the beauty pass's solver, pivot-axis
// projection and instance bounds. Without a beauty solver every pick answers a miss.
#include <cfloat>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineForward.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/graph/Path.h"

namespace hv::didod_sdk {

namespace {

// The beauty pass's solver of the engine; null for a null engine.
hv::didod::SolverOld* beautySolverOf(impl::Engine* e)
{
    return e ? e->renderFront()->beautySolver() : nullptr;
}

uint64_t pixelOf(int x, int y) { return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32); }

// What picking reports of a render material: the node it stands for when set, else its own.
Node reportedNode(const hv::didod::Material* m)
{
    if (!m) return Node();
    return m->smartNode.isNullHandle() ? m->node : m->smartNode;
}

// The camera ray through the pixel centre and the aperture centre; false when its weight is
// below 1e-6 (or there is no camera).
bool cameraRay(
    const hv::didod::SolverOld* s, int x, int y, hv::math::Vec3f& origin, hv::math::Vec3f& direction)
{
    if (!s || !s->camera) return false;
    hv::didod::float3 o {}, d {};
    float weights[8] = {};
    const float wavelengths[8] = {550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f};
    const double pdf = s->camera->generateRay(o, d, weights, wavelengths, 0,
        hv::didod::float2 {float(x) + 0.5f, float(y) + 0.5f}, hv::didod::float2 {0.5f, 0.5f});
    if (!(pdf > 0.0) || !(weights[0] >= 1e-6f)) return false;
    origin = hv::math::Vec3f {{o.x, o.y, o.z}};
    direction = hv::math::Vec3f {{d.x, d.y, d.z}};
    return true;
}

float dot(const hv::math::Vec3f& a, const hv::math::Vec3f& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

float Engine::pickCameraDistance(int x, int y)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) -> float {
        const hv::didod::SolverOld* s = beautySolverOf(e);
        return s ? s->pickCameraDistance(pixelOf(x, y)) : -1.0f;
    });
}

Node Engine::pickInstance(int x, int y)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) -> Node {
        const hv::didod::SolverOld* s = beautySolverOf(e);
        const hv::didod::Instance* instance = s ? s->pickInstance(pixelOf(x, y)) : nullptr;
        return instance ? instance->path.parent(0) : Node();
    });
}

Node Engine::pickMaterial(int x, int y)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) -> Node {
        const hv::didod::SolverOld* s = beautySolverOf(e);
        return s ? reportedNode(s->pickMaterial(pixelOf(x, y))) : Node();
    });
}

uint64_t Engine::pickInstanceAndMaterial(Node& instanceNode, Node& materialNode, hv::String& id, int x, int y)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) -> uint64_t {
        instanceNode = Node();
        materialNode = Node();
        const hv::didod::SolverOld* s = beautySolverOf(e);
        if (!s) return 0;
        hv::didod::Instance* instance = nullptr;
        hv::didod::Material* material = nullptr;
        s->pickInstanceAndMaterial(instance, material, pixelOf(x, y));
        if (!instance) return 0;
        const NodeVector nodes = instance->path.nodes();
        long reference = -1;
        for (unsigned long i = 0; i < nodes.size() && reference < 0; ++i)
            if (nodes[i].isTypeOf(hv::String("reference"))) reference = long(i);
        if (reference < 0) {
            id = instance->path.leaf().id();
            instanceNode = instance->path.parent(0);
            materialNode = reportedNode(material);
            return instance->index;
        }
        // The path up to and including the outermost reference node.
        const auto raw = hv::Ref<impl::Path>::adopt(hv::newCounted<impl::Path>());
        for (long i = 0; i <= reference; ++i) raw->append(nodes[static_cast<unsigned long>(i)].impl());
        raw->updateText();
        const Path shortened(raw.get());
        const Node outer = nodes[static_cast<unsigned long>(reference)];
        id = outer.id();
        instanceNode = outer;
        materialNode = shortened.material();
        return shortened.hash();
    });
}

bool Engine::generateRay(hv::math::Vec3f& origin, hv::math::Vec3f& direction, int x, int y)
{
    return detail::forward(detail::engineOf(m_impl),
        [&](impl::Engine* e) -> bool { return cameraRay(beautySolverOf(e), x, y, origin, direction); });
}

float Engine::projectNearestRayPointToPivotAxis(hv::math::Vec3f pivot, hv::math::Vec3f axis, int x, int y)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) -> float {
        hv::math::Vec3f o {}, d {};
        if (!cameraRay(beautySolverOf(e), x, y, o, d)) return 0.0f;
        const hv::math::Vec3f w0 {{o[0] - pivot[0], o[1] - pivot[1], o[2] - pivot[2]}};
        const float A = dot(axis, axis), U = dot(d, d), T = dot(axis, d), E = dot(axis, w0), D = dot(d, w0);
        const float W = T * T - U * A;
        if (std::fabs(W) < 1e-24f) return 0.0f;
        const float s = (A * D - T * E) / W;
        if (s < 1e-6f) return 0.0f;
        return (T * D - U * E) / W;
    });
}

void Engine::instancesBoundingBoxes(hv::math::Vec3f& min, hv::math::Vec3f& max, hv::ds::UInt64Vector ids)
{
    return detail::forward(detail::engineOf(m_impl), [&](impl::Engine* e) -> void {
        const hv::didod::Scene* rs = e ? e->renderScene() : nullptr;
        if (rs && ids.size() == 0) {
            const float* b = rs->lights.bounds;
            min = hv::math::Vec3f {{b[0], b[1], b[2]}};
            max = hv::math::Vec3f {{b[3], b[4], b[5]}};
            return;
        }
        for (int a = 0; a < 3; ++a) {
            min[a] = FLT_MAX;
            max[a] = -FLT_MAX;
        }
        for (unsigned long i = 0; rs && i < ids.size(); ++i) {
            hv::didod::Instance* const* found = rs->instanceTable.find(ids[i]);
            if (!found || !*found) continue;
            float box[6];
            (*found)->worldBounds(box);
            for (int a = 0; a < 3; ++a) {
                min[a] = std::fmin(min[a], box[a]);
                max[a] = std::fmax(max[a], box[3 + a]);
            }
        }
    });
}

void Engine::translate(hv::math::Vec3f, float, hv::ds::UInt64Vector) { }

} // namespace hv::didod_sdk
