#include "didod/core/solvers/legacy/TikiGuiding.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "didod/core/base/ByteCount.h"
#include "didod/core/base/Clock.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/text/String.h"

namespace hv::didod {

float bitChance(uint32_t count)
{
    if (count < 512) return 1.0f;
    const float p = 0.75f - 0.125f * (std::log2(float(count) / 64.0f) - 3.0f);
    return std::max(p, 0.0625f);
}

void TikiGuiding::release()
{
    threadGuides.release();
    tiles.release();
    for (EmitterGuide& g : emitterGuides) g.release();
    emitterGuides.release();
    depthStats.release();
}

namespace {

uint64_t guidedEmitters(const Vector<EmitterRecord>& emitters, bool directionalGuiding)
{
    uint64_t guided = 0;
    if (directionalGuiding)
        for (const EmitterRecord& e : emitters)
            if (e.guideFlags & EmitterRecord::kGuided) ++guided;
    return guided;
}

} // namespace

uint64_t TikiGuiding::threadBytes(const Vector<EmitterRecord>& emitters, bool directionalGuiding)
{
    return guidedEmitters(emitters, directionalGuiding)
        * (sizeof(Vector<GuideCell, true>) + uint64_t(EmitterGuide::kCells) * sizeof(GuideCell));
}

uint64_t TikiGuiding::bytesFor(
    uint2 resolution, const Vector<EmitterRecord>& emitters, bool dlGuiding, bool daGuiding, bool rrGuiding)
{
    const ByteCount w = resolution.x, h = resolution.y;
    ByteCount bytes;
    if (rrGuiding) bytes += w * h * sizeof(DepthStat);
    if (emitters.size <= kMaxTileEmitters && (dlGuiding || daGuiding))
        bytes += (w + kTileSize).value() / kTileSize * ((h + kTileSize).value() / kTileSize)
            * sizeof(LightTile);
    return bytes.value();
}

void TikiGuiding::setup(uint2 resolution, const Vector<EmitterRecord>& emitters, bool directionalGuiding,
    bool dlGuiding, bool daGuiding, bool rrGuiding)
{
    threadGuides.release();
    tiles.release();
    for (EmitterGuide& g : emitterGuides) g.release();
    emitterGuides.release();
    const uint32_t width = resolution.x, height = resolution.y;
    const uint64_t n = emitters.size;
    if (const uint64_t guided = guidedEmitters(emitters, directionalGuiding);
        guided != 0 && emitterGuides.allocate(guided))
        for (EmitterGuide& g : emitterGuides) g = EmitterGuide {};
    if (rrGuiding) {
        flags = kDepthStats;
        if (depthStats.allocate(uint64_t(width) * height))
            depthStats.fill(DepthStat {});
        else
            depthStats.release();
    } else {
        flags = 0;
    }
    tilesX = (width + kTileSize) / kTileSize;
    const uint32_t tilesYCount = (height + kTileSize) / kTileSize;
    if (n <= kMaxTileEmitters && (dlGuiding || daGuiding)) {
        if (tiles.allocate(uint64_t(tilesX) * tilesYCount)) {
            tiles.fill(LightTile {});
            if (dlGuiding) flags |= kTilesDirect;
            if (daGuiding) flags |= kTilesAdaptive;
        }
    }
    this->width = width;
    this->height = height;
    emitterCount = uint32_t(n);
}

void TikiGuiding::setThreadCount(uint32_t n)
{
    threadCount = n;
    if (!(threadGuides.capacity == n && !threadGuides.borrowed) && !threadGuides.allocate(n)) return;
    threadGuides.size = n;
    threadGuides.fill(nullptr);
}

void TikiGuiding::update(uint64_t& rngState, uint64_t rngIncrement, uint32_t iteration)
{
    rebuildEmitterGuides(iteration);
    updateLightMasks(rngState, rngIncrement, iteration);
    updateRoulette(iteration);
}

void TikiGuiding::updateLightMasks(uint64_t& rngState, uint64_t rngIncrement, uint32_t)
{
    if (!hasTiles()) return;
    const float r = float(hv::PcgRng::step(rngState, rngIncrement)) * 2.3283064365386963e-10f;
    updateLightMasks(r);
}

void TikiGuiding::updateLightMasks(float r)
{
    if (!hasTiles() || tilesX == 0) return;
    const uint32_t ty = tilesY(), count = std::min(emitterCount, kMaxTileEmitters);
    for (uint32_t y = 0; y < ty; ++y) {
        for (uint32_t x = 0; x < tilesX; ++x) {
            LightTile& tile = tiles[uint64_t(y) * tilesX + x];
            uint64_t nd = LightTile::kAll, ni = LightTile::kAll;
            if (x != 0 && y != 0 && x + 1 != tilesX && y + 1 != ty) {
                nd = ni = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        const LightTile& o = tiles[uint64_t(int(y) + dy) * tilesX + uint32_t(int(x) + dx)];
                        nd |= o.seen(true);
                        ni |= o.seen(false);
                    }
                }
            }
            uint64_t d = tile.seen(true), i = tile.seen(false);
            for (uint32_t k = 0; k < count; ++k) {
                const uint64_t bit = uint64_t(1) << k;
                const auto raise = [&](uint64_t& mask, uint32_t n, uint64_t neighbours) {
                    if (mask & bit) return;
                    float p = bitChance(n);
                    if (p < 0.5f && (neighbours & bit)) p = std::min(p + 0.125f, 1.0f);
                    if (p >= r) mask |= bit;
                };
                raise(d, tile.directCounts[k], nd);
                raise(i, tile.indirectCounts[k], ni);
            }
            tile.activeDirect = d;
            tile.activeIndirect = i;
        }
    }
}

// ---- Roulette map -------------------------------------------------------------------------------

namespace {

std::mutex gPictureMutex;
Stopwatch gPictureWatch;
uint32_t gPictureCounter = 0;

void writeRoulettePicture(
    const Vector<DepthStat, true>& stats, uint32_t width, uint32_t height, uint32_t iteration)
{
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (gPictureCounter == 0 || gPictureWatch.seconds() >= 0.5f) {
        Vector<float, true> rgb;
        hv::String dir;
        if (stats.size == uint64_t(width) * height && rgb.allocate(uint64_t(width) * height * 3)
            && hv::fs::getDidodOutputDir(dir, true)) {
            for (uint64_t p = 0; p < stats.size; ++p) {
                const float v = std::min(float(stats[p].roulette) * 0.00625f, 1.0f);
                const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
                rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = s;
            }
            const hv::String path = hv::String::format(
                "%s/guiding/roulette/output_it%u_n%u.png", dir.c_str(), iteration, gPictureCounter);
            writeRgbImageFile(path, rgb.data, {width, height}, "sRGB");
        }
        gPictureWatch.start();
    }
    ++gPictureCounter;
}

} // namespace

uint32_t roulettePictureCounter()
{
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return gPictureCounter;
}

void TikiGuiding::updateRoulette(uint32_t iteration)
{
    if (!(flags & kDepthStats) || iteration == 0 || iteration % 16 != 0) return;
    if (depthStats.size != uint64_t(width) * height) return;
    const uint32_t b = iteration <= 64 ? 8 : iteration <= 256 ? 4 : iteration <= 1023 ? 2 : 1;
    const uint32_t bw = width / b, bh = height / b;
    if (devOptionA()) writeRoulettePicture(depthStats, width, height, iteration);
    ImageFloat blocks;
    if (bw == 0 || bh == 0 || !blocks.allocate({bw, bh}) || blocks.isEmpty()) return;
    const auto forBlock = [&](uint32_t bx, uint32_t by, auto&& visit) {
        for (uint32_t y = by * b; y < by * b + b; ++y)
            for (uint32_t x = bx * b; x < bx * b + b; ++x) visit(depthStats[uint64_t(y) * width + x]);
    };
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            uint32_t n = 0;
            float h = 0.0f;
            forBlock(bx, by, [&](const DepthStat& s) {
                if (s.count == 0) return;
                ++n;
                if (s.total >= 1.17549435e-38f) h += s.total / float(s.count);
            });
            float value = 0.0f;
            if (n > 0) {
                value = h / float(n);
                const auto r = uint8_t(std::min(16.0f * h / float(n), 255.0f));
                forBlock(bx, by, [&](DepthStat& s) { s.roulette = r; });
            }
            blocks.at(bx, by) = value;
        }
    }
    blocks.median();
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const float v = std::min(16.0f * blocks.at(bx, by), 255.0f);
            if (!(v >= 1.0f)) continue;
            const auto r = uint8_t(v);
            forBlock(bx, by, [&](DepthStat& s) { s.roulette = r; });
        }
    }
}

} // namespace hv::didod
