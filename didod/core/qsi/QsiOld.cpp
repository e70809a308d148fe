// The legacy render image: buffers, queries and sample deposits.
#include "didod/core/qsi/QsiOld.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "didod/core/qsi/CellKernel.h"

namespace hv::didod {

namespace {

template <class T>
bool allocated(Vector2d<T, true>& v, uint2 size)
{
    v.allocate(size);
    return uint64_t(size.x) * size.y == 0 || !v.empty();
}

} // namespace

QsiOld::~QsiOld()
{
    pool.stop();
    header.preview.clear();
}

bool QsiOld::allocateRenderBuffers(uint2 size)
{
    uint32_t const w = size.x, h = size.y;
    if (!resumed) {
        if (!allocated(colourSum, {w + 1, h + 1}) || !allocated(cellSum, {2 * w + 1, 2 * h + 1})
            || !allocated(normalSum, {2 * w, 2 * h}) || !allocated(albedoSum, {2 * w, 2 * h})
            || !allocated(sampleCounts, size))
            return false;
    }
    if (!allocated(picture, size) || !allocated(display, size)) return false;
    for (auto& image : workImages)
        if (!allocated(image, QsiOld::kWorkImageSize)) return false;
    return true;
}

bool QsiOld::create(uint2 size, SolverOld* owner, float newSharpness)
{
    releaseSpare();
    if (!resumed) release();
    solver = owner;
    resolution = size;
    if (!allocateLensImages(size)) return false;
    if (!allocateRenderBuffers(size)) {
        release();
        return false;
    }
    buildSharpnessFilter(newSharpness);
    camera.sharpness = newSharpness;
    if (owner) {
        uint64_t id = 0, seconds = 0;
        ownHostEntry(id, seconds);
        if (hostIds.allocate(1) && hostSeconds.allocate(1)) {
            hostIds[0] = id;
            hostSeconds[0] = 0;
        }
    }
    if (!resumed) {
        colourSum.fill({0.0f, 0.0f, 0.0f});
        cellSum.fill(0.0f);
        sampleCounts.fill(0);
    }
    return true;
}

bool QsiOld::resizeTo(uint2 size, bool bordered)
{
    releaseSpare();
    if (resolution == size) {
        solver = nullptr;
        return true;
    }
    resolution = size;
    release();
    uint2 const border = bordered ? uint2 {size.x + 2, size.y + 2} : size;
    if (!allocated(tristimulusSum, border) || !allocated(picture, size) || !allocated(display, size)) {
        release();
        return false;
    }
    solver = nullptr;
    return true;
}

bool QsiOld::resize(uint2 size) { return resizeTo(size, true); }
bool QsiOld::resizeUnbordered(uint2 size) { return resizeTo(size, false); }

void QsiOld::releaseSpare() { spare = ReadBuffers(); }

void QsiOld::release()
{
    releaseSpare();
    alphaSums.release();
    colourSum.release();
    cellSum.release();
    for (auto& image : workImages) image.release();
    tristimulusSum.release();
    for (auto& image : lensImages) image.release();
    picture.release();
    display.release();
    // The pair a file read carried is that file's: a render image made anew holds none.
    rgb8Pair = Rgb8ImagePair();
    releaseSensorDirt();
}

void QsiOld::clear()
{
    releaseSpare();
    if (!resumed) {
        if (!sampleCounts.empty()) sampleCounts.fill(0);
        if (!colourSum.empty()) colourSum.fill({0.0f, 0.0f, 0.0f});
        if (!cellSum.empty()) cellSum.fill(0.0f);
    }
    if (!alphaSums.empty()) alphaSums.fill({0.0f, 0.0f});
    for (auto& image : lensImages)
        if (image.data) image.fill(0.0f);
    if (!tristimulusSum.empty()) tristimulusSum.fill({0.0f, 0.0f, 0.0f});
    releaseSensorDirt();
}

bool QsiOld::prepareAlphaSums(uint2 size)
{
    if (size.x == 0 || size.y == 0) {
        alphaSums.release();
        return true;
    }
    if (!(alphaSums.dims() == size) || alphaSums.empty()) alphaSums.allocate(size);
    if (alphaSums.empty()) return false;
    alphaSums.fill({0.0f, 0.0f});
    return true;
}

bool passEmbedsAlpha(didod_sdk::Node const& pass)
{
    if (pass.isNullHandle() || !pass.isTypeOf("beautyPass")) return false;
    return pass.input("alpha").asString(false, nullptr).compareNoCase(hv::String("embedded")) == 0;
}

void QsiOld::ensureSampleCounts(uint2 size)
{
    if (!sampleCounts.empty()) return;
    sampleCounts.allocate(size);
    if (!sampleCounts.empty()) sampleCounts.fill(uint32_t(header.iterations));
}

didod_sdk::Image QsiOld::makeSdkImage(didod_sdk::Region region)
{
    static_assert(sizeof(hv::math::Rgba8) == sizeof(Rgba8) && sizeof(hv::math::Rgbf) == sizeof(float3));
    return didod_sdk::Image(picture.width, picture.height, region,
        reinterpret_cast<hv::math::Rgba8*>(display.data), reinterpret_cast<hv::math::Rgbf*>(picture.data));
}

uint64_t QsiOld::totalSamples() const
{
    uint64_t total = 0;
    if (sampleCounts.empty()) return 0;
    for (uint64_t i = 0; i < sampleCounts.elementCount(); ++i) total += sampleCounts.data[i];
    return total;
}

uint64_t QsiOld::ownHostSeconds(uint64_t* own) const
{
    if (own) *own = 0;
    uint64_t id = 0, unused = 0;
    bool const mine = ownHostEntry(id, unused);
    uint64_t total = 0;
    for (uint64_t i = 0; i < hostSeconds.size; ++i) {
        total += hostSeconds[i];
        if (mine && own && i < hostIds.size && hostIds[i] == id) *own = hostSeconds[i];
    }
    return total;
}

void QsiOld::buildSharpnessFilter(float s)
{
    buildCellKernel(sharpnessFilter, s, KernelNormalisation::DivideBySum);
}

// ---- Deposits ----------------------------------------------------------------------------------

namespace {

// Two neighbouring floats updated as one 64-bit word.
using FloatPair = uint64_t __attribute__((may_alias));

uint64_t packPair(float lo, float hi)
{
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &lo, 4);
    std::memcpy(&b, &hi, 4);
    return uint64_t(a) | uint64_t(b) << 32;
}

float pairLow(uint64_t v)
{
    auto const a = uint32_t(v);
    float f = 0.0f;
    std::memcpy(&f, &a, 4);
    return f;
}

float pairHigh(uint64_t v) { return pairLow(v >> 32); }

float loadRelaxed(float& target) { return std::atomic_ref<float>(target).load(std::memory_order_relaxed); }

// target += value as one atomic update, starting from the value last read there.
void atomicAdd(float& target, float seen, float value)
{
    std::atomic_ref<float> const ref(target);
    while (!ref.compare_exchange_weak(seen, seen + value, std::memory_order_relaxed)) { }
}

// The pair at p (8-byte aligned) += (lo, hi) as one atomic update, from the value last read there.
void atomicAddPair(float* p, uint64_t seen, float lo, float hi)
{
    auto* const word = reinterpret_cast<FloatPair*>(p);
    while (!__atomic_compare_exchange_n(word, &seen, packPair(pairLow(seen) + lo, pairHigh(seen) + hi), true,
        __ATOMIC_RELAXED, __ATOMIC_RELAXED)) { }
}

// The sums of a deposit, or false when it is dropped.
bool depositTarget(
    QsiOld& qsi, uint2 pixel, float r, float g, float b, float fx, float fy, SampleDeposits::Target& out)
{
    if (!(fx >= 0.0f && fy >= 0.0f && fx < 1.0f && fy < 1.0f)) return false;
    if (pixel.x >= qsi.colourSum.width || pixel.y >= qsi.colourSum.height) return false;
    uint32_t const cx = 2 * pixel.x + uint32_t(2.0f * fx), cy = 2 * pixel.y + uint32_t(2.0f * fy);
    if (cx >= qsi.cellSum.width || cy >= qsi.cellSum.height) return false;
    out = {&qsi.cellSum(cx, cy), &qsi.colourSum(pixel.x, pixel.y).x, r, g, b};
    return true;
}

// The deposit's atomic adds: the cell, and the colour as one pair and one single float (a float3
// starts at an 8-byte boundary or 4 bytes after one). All reads come before the first locked update,
// so that their cache misses overlap.
void addAtomically(SampleDeposits::Target const& t)
{
    float* const c = t.colour;
    float const cell0 = loadRelaxed(*t.cell);
    if ((reinterpret_cast<uintptr_t>(c) & 7) == 0) {
        uint64_t const xy = __atomic_load_n(reinterpret_cast<FloatPair*>(c), __ATOMIC_RELAXED);
        float const z0 = loadRelaxed(c[2]);
        atomicAdd(*t.cell, cell0, t.b + (t.r + t.g));
        atomicAddPair(c, xy, t.r, t.g);
        atomicAdd(c[2], z0, t.b);
    } else {
        float const x0 = loadRelaxed(c[0]);
        uint64_t const yz = __atomic_load_n(reinterpret_cast<FloatPair*>(c + 1), __ATOMIC_RELAXED);
        atomicAdd(*t.cell, cell0, t.b + (t.r + t.g));
        atomicAdd(c[0], x0, t.r);
        atomicAddPair(c + 1, yz, t.g, t.b);
    }
}

} // namespace

void depositSample(QsiOld& qsi, float r, float g, float b, float rx, float ry)
{
    // NaN fails both comparisons; the edge x = w lands in the extra column.
    if (!(rx >= 0.0f && ry >= 0.0f && rx <= float(qsi.resolution.x) && ry <= float(qsi.resolution.y))) return;
    auto const x = uint32_t(rx), y = uint32_t(ry);
    if (x >= qsi.colourSum.width || y >= qsi.colourSum.height) return;
    float const fx = rx - float(x), fy = ry - float(y);
    auto const sx = uint32_t(2.0f * fx), sy = uint32_t(2.0f * fy);
    uint32_t const cx = 2 * x + sx, cy = 2 * y + sy;
    if (cx >= qsi.cellSum.width || cy >= qsi.cellSum.height) return;
    float& cell = qsi.cellSum(cx, cy);
    cell = (b + cell) + (r + g);
    float3& c = qsi.colourSum(x, y);
    c.x += r;
    c.y += g;
    c.z += b;
}

void depositSampleAt(QsiOld& qsi, uint2 pixel, float r, float g, float b, float fx, float fy)
{
    SampleDeposits::Target t;
    if (depositTarget(qsi, pixel, r, g, b, fx, fy, t)) addAtomically(t);
}

void SampleDeposits::add(QsiOld& qsi, uint2 pixel, float r, float g, float b, float fx, float fy)
{
    Target t;
    if (!depositTarget(qsi, pixel, r, g, b, fx, fy, t)) return;
    __builtin_prefetch(t.cell, 1);
    __builtin_prefetch(t.colour, 1);
    __builtin_prefetch(t.colour + 2, 1);
    if (count < kQueue) {
        queue[(head + count++) % kQueue] = t;
        return;
    }
    addAtomically(queue[head]);
    queue[head] = t;
    head = (head + 1) % kQueue;
}

void SampleDeposits::flush()
{
    for (; count > 0; --count) {
        addAtomically(queue[head]);
        head = (head + 1) % kQueue;
    }
    head = 0;
}

} // namespace hv::didod
