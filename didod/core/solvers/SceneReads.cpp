#include "didod/core/solvers/SceneReads.h"

#include <atomic>

namespace hv::didod {

namespace {
std::atomic<SceneReadsLister> g_lister {nullptr};
} // namespace

bool setSceneReadsLister(SceneReadsLister lister)
{
    g_lister.store(lister);
    return true;
}

std::vector<hv::String> filesARenderReads(const hv::didod_sdk::Scene& scene)
{
    const SceneReadsLister lister = g_lister.load();
    return lister ? lister(scene) : std::vector<hv::String>();
}

} // namespace hv::didod
