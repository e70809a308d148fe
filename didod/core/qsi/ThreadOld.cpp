#include "didod/core/qsi/ThreadOld.h"

#include <algorithm>

#include "didod/core/base/Atomics.h"

namespace hv::didod {

namespace {

enum class Cut { Rows, Columns };
enum class Give { After, Before };

// Hands `to` one side of `from`'s rectangle, cut at row or column `cut`: the rows or columns
// from the cut on (After) or those before it (Before), whole along the other axis; `from` keeps
// the rest. `to`'s cursor starts at the first of its rows or columns and at `across` on the other
// axis. Records that keep their pixel size have it updated too.
template <typename Work>
void handOver(Work& from, Work& to, Cut axis, uint32_t cut, Give side, uint32_t across)
{
    bool const rows = axis == Cut::Rows;
    uint32_t Work::*const lo = rows ? &Work::y0 : &Work::x0;
    uint32_t Work::*const hi = rows ? &Work::y1 : &Work::x1;
    uint32_t Work::*const at = rows ? &Work::y : &Work::x;
    uint32_t Work::*const acrossLo = rows ? &Work::x0 : &Work::y0;
    uint32_t Work::*const acrossHi = rows ? &Work::x1 : &Work::y1;
    uint32_t Work::*const acrossAt = rows ? &Work::x : &Work::y;
    // Other workers read these fields while the two records change hands (a victim search):
    // every store is an atomic one.
    auto put = [](uint32_t& field, uint32_t v) { __atomic_store_n(&field, v, __ATOMIC_RELAXED); };
    put(to.*acrossLo, from.*acrossLo);
    put(to.*acrossHi, from.*acrossHi);
    put(to.*acrossAt, across);
    put(to.*lo, side == Give::After ? cut : from.*lo);
    put(to.*hi, side == Give::After ? from.*hi : cut);
    put(to.*at, to.*lo);
    if constexpr (requires { from.width; }) {
        put(to.width, to.x1 - to.x0);
        put(to.height, to.y1 - to.y0);
        if (rows)
            put(from.height, from.height - to.height);
        else
            put(from.width, from.width - to.width);
    }
    put(side == Give::After ? from.*hi : from.*lo, cut);
}

} // namespace

bool ThreadImageOld::shareWorkWith(ThreadImageOld& other)
{
    if (tiles != 1) {
        uint32_t const half = tiles / 2, keep = tiles - half;
        other.tile = int32_t(uint32_t(tile) + keep);
        store(other.x0, x0);
        store(other.y0, y0);
        store(other.x1, x1);
        store(other.y1, y1);
        store(other.width, width);
        store(other.height, height);
        store(other.x, x0);
        store(other.y, y0);
        store(other.tiles, half);
        store(tiles, keep);
        return true;
    }
    if (width <= 3) return false;
    uint32_t const rowsLeft = y1 - y;
    if (width < rowsLeft) {
        handOver(*this, other, Cut::Rows, y + rowsLeft / 2, Give::After, x0);
    } else {
        uint32_t const cm = (x0 + x1) / 2;
        if (x < cm) {
            handOver(*this, other, Cut::Columns, cm, Give::After, y);
        } else {
            // The cursor is past the middle: the columns before it go, from the next row on.
            if (rowsLeft <= 1) return false;
            handOver(*this, other, Cut::Columns, cm, Give::Before, y + 1);
        }
    }
    other.tile = tile;
    store(other.tiles, 1u);
    return true;
}

bool ThreadImageRegionOld::splitRows()
{
    if (request == -1) return false;
    int32_t const asker = atomicLoad(&request);
    if (y + 1 >= y1) {
        atomicExchange(&request, -1);
        return false;
    }
    ThreadImageRegionOld& o = (*regions)[uint32_t(asker)];
    handOver(*this, o, Cut::Rows, (y + y1) / 2, Give::After, x0);
    o.request = asker;
    atomicExchange(&request, -1);
    return true;
}

uint32_t legacyProcessorCount()
{
    auto const ask = [] {
        return detail::t_processorQuery ? detail::t_processorQuery() : hv::os::numLogicalProcessors(-1);
    };
    int n = ask();
    if (n <= 0) n = ask();
    return n > 0 ? uint32_t(n) : 1u;
}

bool RegionWorkersOld::split(uint32_t width, uint32_t h, uint32_t maxBands)
{
    if (h == 0) return false;
    uint32_t n = std::min(h, legacyProcessorCount());
    if (maxBands != 0) n = std::min(n, maxBands);
    if (!bands.allocate(n)) return false;
    for (uint32_t k = 0; k < n; ++k) {
        ThreadImageRegionOld& b = bands[k];
        b = ThreadImageRegionOld {};
        b.regions = &bands;
        b.index = k;
        b.x0 = 0;
        b.x1 = width;
        rowBand(k, n, h, b.y0, b.y1);
        b.y = b.y0;
        b.request = -1;
    }
    return true;
}

bool RegionWorkersOld::run(
    uint32_t width, uint32_t h, std::function<void(ThreadImageRegionOld&)> body, uint32_t maxBands)
{
    if (!split(width, h, maxBands)) return false;
    job = std::move(body);
    // A band whose thread the system refuses runs on the caller.
    for (ThreadImageRegionOld& b : bands)
        if (!tryStartThread(b.thread, [this, &b] { job(b); })) job(b);
    for (ThreadImageRegionOld& b : bands)
        if (b.thread.joinable()) b.thread.join();
    job = nullptr;
    return true;
}

} // namespace hv::didod
