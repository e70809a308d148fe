// The viewport questions: picks and rays through the beauty pass's solver, pivot-axis
// projection and instance bounds.
#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/solvers/SolverOld.h"

namespace hv::didod_sdk {

namespace {

impl::Engine* engineOf(hv::IRefCounted* p) { return static_cast<impl::Engine*>(p); }

uint64_t pixelOf(int x, int y) { return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32); }

} // namespace

float Engine::pickCameraDistance(int x, int y)
{
    hv::didod::SolverOld* s = engineOf(m_impl)->renderFront()->beautySolver();
    return s ? s->pickCameraDistance(pixelOf(x, y)) : -1.0f;
}

Node Engine::pickInstance(int, int) { return Node(); }
Node Engine::pickMaterial(int, int) { return Node(); }

uint64_t Engine::pickInstanceAndMaterial(Node& instance, Node& material, hv::String&, int, int)
{
    instance = Node();
    material = Node();
    return 0;
}

bool Engine::generateRay(hv::math::Vec3f&, hv::math::Vec3f&, int, int) { return false; }

float Engine::projectNearestRayPointToPivotAxis(hv::math::Vec3f, hv::math::Vec3f, int, int) { return 0.0f; }

void Engine::instancesBoundingBoxes(hv::math::Vec3f&, hv::math::Vec3f&, hv::ds::UInt64Vector) { }

void Engine::translate(hv::math::Vec3f, float, hv::ds::UInt64Vector) { }

} // namespace hv::didod_sdk
