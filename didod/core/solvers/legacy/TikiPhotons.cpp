// The legacy solver's radius preprocessing rows, its photon map between iterations and the context
// its gathers read.
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/RadiusPreprocess.h"
#include "didod/core/solvers/legacy/Tiki.h"

namespace hv::didod {

void Tiki::preprocessRadiiRows(uint32_t threadIndex, uint32_t firstRow, uint32_t lastRow)
{
    if (threadIndex >= pool.count || !renderScene || wavelengths.size == 0) return;
    RadiusPreprocess p;
    p.paths.scene = renderScene;
    p.paths.wavelengths = &wavelengthRecord(wavelengths, passes);
    p.camera = camera;
    p.guiding = &guiding;
    p.radii = &gatherRadii;
    p.region = cameraRegion();
    p.resolution = cameraResolution();
    p.maxPathDepth = maxPathDepth;
    p.bouncesDiffuse = float(settings.bouncesDiffuse);
    p.bouncesSpecular = float(settings.bouncesSpecular);
    hv::didod::preprocessRadiiRows(p, pool.workers[threadIndex], firstRow, lastRow);
}

void Tiki::collectPhotons()
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < pool.count; ++i) total += pool.workers[i].photons.size;
    photonMap.reserve(total);
    uint64_t offset = 0;
    for (uint32_t i = 0; i < pool.count; ++i) {
        Vector<Photon, true>& buffer = pool.workers[i].photons;
        photonMap.copyPhotons(buffer, uint32_t(offset));
        offset += buffer.size;
        buffer.size = 0;
    }
    photonMap.build(false, false, maxGatherRadius);
    // In the modes that trace light paths every sample of the iteration traced one.
    photonPaths = 0;
    if (mode == kLt || mode == kBpt)
        for (uint32_t i = 0; i < pool.count; ++i) photonPaths += pool.workers[i].pathsThisIteration;
}

PhotonGatherContext Tiki::gatherContext()
{
    PhotonGatherContext c;
    c.map = &photonMap;
    c.gatherRadii = &gatherRadii;
    c.records = &pixelRecords;
    const uint4 region = cameraRegion();
    c.regionX = region.x;
    c.regionY = region.y;
    c.photonPaths = photonMap.photonCount() != 0 ? photonPaths : 0;
    c.wavelengths = wavelengths.size ? &wavelengths[passes % wavelengths.size] : nullptr;
    c.partition = renderScene ? &renderScene->spacePartition : nullptr;
    c.maxPathDepth = maxPathDepth;
    return c;
}

} // namespace hv::didod
