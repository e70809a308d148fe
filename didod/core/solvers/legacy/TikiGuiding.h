#pragma once
// The guiding state of the legacy solver: per 8 x 8-pixel tile the emitters direct lighting
// considers (tile masks), per guided emitter an emission guide, and per pixel depth statistics
// reduced to a roulette map. Set up at render start, updated by the control thread between
// iterations.
//
// Threads: setup, setThreadCount and update run on the control thread while no render thread
// works. During an iteration render threads read the active masks and the guides, set seen bits
// (markSeen, an atomic OR) and raise tiles' largest first-hit distance (raiseMaxValue, an atomic
// maximum); their guide grids and the depth records of the pixels they render are their own.
//
// The tile counts are never incremented by the solver: every emitter stays active in every tile.
#include <atomic>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/solvers/legacy/EmitterGuide.h"

namespace hv::didod {

struct EmitterRecord;

struct LightTile {
    static constexpr uint64_t kAll = ~uint64_t(0);

    uint32_t directCounts[64] = {};
    uint32_t indirectCounts[64] = {};
    uint64_t seenDirect = 0;
    uint64_t seenIndirect = 0;
    uint64_t activeDirect = kAll;
    uint64_t activeIndirect = kAll;
    float maxValue = 0.0f; // largest camera distance of the tile's first hits

    // Emitter `emitterIndex` (its bit, index mod 64) delivered light to a first-hit vertex
    // (direct) or a deeper one of the tile: atomic OR, skipped when the bit is already set, so that
    // threads lighting one tile read its line instead of taking it in turn.
    void markSeen(bool direct, int32_t emitterIndex)
    {
        const uint64_t bit = uint64_t(1) << (uint32_t(emitterIndex) & 63u);
        std::atomic_ref<uint64_t> mask(direct ? seenDirect : seenIndirect);
        if (!(mask.load(std::memory_order_relaxed) & bit)) mask.fetch_or(bit, std::memory_order_relaxed);
    }
    // maxValue := max(maxValue, d), atomically.
    void raiseMaxValue(float d)
    {
        std::atomic_ref<float> v(maxValue);
        float old = v.load(std::memory_order_relaxed);
        while (d > old && !v.compare_exchange_weak(old, d, std::memory_order_relaxed)) { }
    }
    // The mask of the emitters direct lighting considers (read during an iteration).
    uint64_t active(bool direct) const { return load(direct ? activeDirect : activeIndirect); }
    uint64_t seen(bool direct) const { return load(direct ? seenDirect : seenIndirect); }

private:
    static uint64_t load(const uint64_t& m)
    {
        return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(m)).load(std::memory_order_relaxed);
    }
};

// The per-pixel record of the depths at which camera samples found radiance.
struct DepthStat {
    static constexpr uint16_t kMaxCount = 60000;

    float total = 0.0f;
    uint16_t count = 0;
    uint8_t roulette = 0;

    // A camera sample found radiance first at depth d.
    void record(uint32_t d)
    {
        if (count >= kMaxCount) return;
        ++count;
        total += float(d);
    }
};

// Roulette pictures asked for so far in this process (developer mode), written or skipped.
uint32_t roulettePictureCounter();

// The chance that the mask update turns on an emitter bit a tile has not seen, from its count.
float bitChance(uint32_t count);

struct TikiGuiding {
    enum Flags : uint32_t { kTilesDirect = 1, kTilesAdaptive = 2, kDepthStats = 16 };
    static constexpr uint32_t kTileSize = 8;
    static constexpr uint32_t kMaxTileEmitters = 64;

    TikiGuiding() = default;
    TikiGuiding(const TikiGuiding&) = delete;
    TikiGuiding& operator=(const TikiGuiding&) = delete;
    ~TikiGuiding() { release(); }

    // At every render start: `dlGuiding` is the setting with at most 64 emitters.
    void setup(uint2 resolution, const Vector<EmitterRecord>& emitters, bool directionalGuiding,
        bool dlGuiding, bool daGuiding, bool rrGuiding);
    // The bytes setup allocates, and those of the emitter-guide grids of one render thread.
    static uint64_t bytesFor(uint2 resolution, const Vector<EmitterRecord>& emitters, bool dlGuiding,
        bool daGuiding, bool rrGuiding);
    static uint64_t threadBytes(const Vector<EmitterRecord>& emitters, bool directionalGuiding);
    // n empty thread slots; each render thread registers its ThreadGuide in slot i.
    void setThreadCount(uint32_t n);
    // Between iterations: guides, tile masks, roulette map (the generator advanced in place).
    void update(uint64_t& rngState, uint64_t rngIncrement, uint32_t iteration);
    void rebuildEmitterGuides(uint32_t iteration);
    void updateLightMasks(uint64_t& rngState, uint64_t rngIncrement, uint32_t iteration);
    // The tile mask pass with a given r (the one draw of updateLightMasks).
    void updateLightMasks(float r);
    void updateRoulette(uint32_t iteration);
    void release();

    // Destination := sum of grid `guide` over all thread slots (both components).
    void mergeThreadGrids(Vector<GuideCell, true>& destination, uint32_t guide) const;
    // The guide's distribution from level d (2..9) of the pyramid; false (guide not ready) when
    // memory is short.
    static bool buildGuideImage(EmitterGuide& guide, GuidePyramid& pyramid, int d);

    uint32_t tilesY() const { return tilesX ? uint32_t(tiles.size / tilesX) : 0; }
    bool hasTiles() const { return tiles.size != 0; }
    // The tile of pixel (x, y) of the full image; null without tiles or outside the image.
    LightTile* tileAt(uint32_t x, uint32_t y)
    {
        if (!hasTiles() || x >= width || y >= height) return nullptr;
        return &tiles[uint64_t(y / kTileSize) * tilesX + x / kTileSize];
    }
    // The active mask a vertex of `tile` uses (all ones without a tile).
    static uint64_t activeMask(const LightTile* tile, bool direct)
    {
        return tile ? tile->active(direct) : LightTile::kAll;
    }
    // The depth record of pixel (x, y); null without depth statistics or outside the image.
    DepthStat* depthStatAt(uint32_t x, uint32_t y)
    {
        if (!(flags & kDepthStats) || x >= width || y >= height
            || depthStats.size != uint64_t(width) * height)
            return nullptr;
        return &depthStats[uint64_t(y) * width + x];
    }

    Vector<EmitterGuide, true> emitterGuides;
    Vector<DepthStat, true> depthStats;
    Vector<LightTile, true> tiles;
    uint32_t tilesX = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t emitterCount = 0;
    uint32_t flags = 0;
    Vector<ThreadGuide*, true> threadGuides;
    uint32_t threadCount = 0; // render threads of the last setThreadCount
};

} // namespace hv::didod
