#include "didod/core/solvers/legacy/TikiThread.h"

#include "didod/core/solvers/legacy/Tiki.h"

namespace hv::didod {

TikiThread::TikiThread()
{
    apertureRecord.material = &aperture;
    apertureRecord.weight = apertureWeight;
    lightRecord.weight = lightWeight;
}

bool TikiThread::allocateBuffers()
{
    const bool camera = cameraPath.allocate();
    const bool light = lightPath.allocate();
    buffersReady = camera && light;
    return buffersReady;
}

void TikiThread::resetWorkItem(uint32_t first, uint32_t passes)
{
    x0 = x = origin.x;
    y0 = y = origin.y;
    width = size.x;
    height = size.y;
    x1 = origin.x + size.x;
    y1 = origin.y + size.y;
    tile = int32_t(first);
    tiles = width != 0 && height != 0 ? passes : 0;
    claims.next = 0;
    claims.end = uint64_t(width) * height * tiles;
    pathsThisIteration = 0;
    leftEarly = false;
}

void TikiThreadPool::process(TikiThread& worker)
{
    if (owner) owner->renderThreadBody(&worker);
}

void TikiThreadPool::teardown()
{
    stop();
    workers.reset();
    count = 0;
    idleRing.reset();
    mask = 0;
    head = tail = 0;
}

uint32_t TikiThreadPool::ringCapacity(uint32_t n)
{
    if (n == 0) return 0;
    uint32_t c = 1;
    while (c < n) c <<= 1;
    return c;
}

} // namespace hv::didod
