#include "didod/core/solvers/ziziro/Passes.h"

#include "didod/core/base/Atomics.h"
#include "didod/core/base/ByteCount.h"
#include "didod/core/solvers/ziziro/PathMath.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace hv::didod::ziziro::cpu {

namespace {

float clamp01(float v) { return std::fmax(std::fmin(v, 1.0f), 0.0f); }

template <class T>
void zero(Vector2d<T, true>& b)
{
    if (b.data) std::memset(static_cast<void*>(b.data), 0, size_t(b.elementCount() * sizeof(T)));
}

constexpr float2 kEmptyRange {kEmptyRangeMinimum, 0.0f};

} // namespace

void Passes::Pass::init(hv::didod_sdk::Node n, hv::String p, uint2 size)
{
    node = n;
    path = p;
    uint64_t const pixels = uint64_t(size.x) * size.y;
    if (pixels > 0xffffffffull || !image.allocate(pixels)) image.release();
    allocate(size);
}

void Passes::Pass::clear()
{
    if (image.data) std::memset(static_cast<void*>(image.data), 0, size_t(image.size * sizeof(float3)));
    clearBuffer();
}

template <class Record>
void Passes::Summatory<Record>::allocate(uint2 size)
{
    buffer.allocate(size);
    zero(buffer);
}

template <class Record>
void Passes::Summatory<Record>::clearBuffer()
{
    zero(buffer);
}

template class Passes::Summatory<half>;
template class Passes::Summatory<float2>;
template class Passes::Summatory<float3>;

float3 Passes::PassSummatoryF3::resolve(uint2 pixel, uint32_t samples) const
{
    float3 const* r = record(pixel);
    if (!r || samples == 0) return {0.0f, 0.0f, 0.0f};
    float const inv = 1.0f / float(samples);
    return {clamp01(r->x * inv), clamp01(r->y * inv), clamp01(r->z * inv)};
}

void Passes::Alpha::accumulate(PassSample const& s)
{
    if (half* r = record(s.pixel)) *r = half(float(*r) + 1.0f);
}

float3 Passes::Alpha::resolve(uint2 pixel, uint32_t samples) const
{
    half const* r = record(pixel);
    if (!r || samples == 0) return {0.0f, 0.0f, 0.0f};
    float const a = clamp01(float(*r) / float(samples));
    return {a, a, a};
}

void Passes::UV::accumulate(PassSample const& s)
{
    if (float2* r = record(s.pixel)) {
        r->x += s.uv.x;
        r->y += s.uv.y;
    }
}

float3 Passes::UV::resolve(uint2 pixel, uint32_t samples) const
{
    float2 const* r = record(pixel);
    if (!r || samples == 0) return {0.0f, 0.0f, 0.0f};
    float const inv = 1.0f / float(samples);
    return {clamp01(r->x * inv), clamp01(r->y * inv), 0.0f};
}

void Passes::Z::accumulate(PassSample const& s)
{
    if (s.threadIndex >= threadRanges.size) return;
    float2* r = record(s.pixel);
    if (!r) return;
    r->x += s.depth;
    r->y += 1.0f;
    float2& e = threadRanges.data[s.threadIndex];
    if (s.depth < e.x) e.x = s.depth;
    if (s.depth > e.y) e.y = s.depth;
}

float3 Passes::Z::resolve(uint2 pixel, uint32_t samples) const
{
    float2 const* r = record(pixel);
    if (!r || r->y < kSmallestNormal) return {1.0f, 1.0f, 1.0f};
    float const d = clamp01((r->x / r->y - range.x) / (range.y - range.x));
    // A count below the hits (0 included) is inconsistent input: every sample then counts as a hit.
    float const f = float(samples) > r->y ? r->y / float(samples) : 1.0f;
    float const v = std::fma(d, f, 1.0f - f);
    return {v, v, v};
}

void Passes::Z::setThreadCount(uint32_t count)
{
    if (threadRanges.allocate(count))
        threadRanges.fill(kEmptyRange);
    else
        threadRanges.release();
    range = kEmptyRange;
}

void Passes::Z::merge()
{
    range = kEmptyRange;
    for (float2 const& e : threadRanges) {
        if (e.x < range.x) range.x = e.x;
        if (e.y > range.y) range.y = e.y;
    }
}

void Passes::Z::clearBuffer()
{
    zero(buffer);
    threadRanges.fill(kEmptyRange);
    range = kEmptyRange;
}

void Passes::Material::accumulate(PassSample const& s)
{
    if (float3* r = record(s.pixel)) *r += s.materialColor;
}

void Passes::Object::accumulate(PassSample const& s)
{
    if (float3* r = record(s.pixel)) *r += s.objectColor;
}

void Passes::Albedo::accumulate(PassSample const& s)
{
    if (float3* r = record(s.pixel)) *r += s.albedo;
}

void Passes::Shadow::add(uint2 pixel, float unoccluded, float received)
{
    float3* r = record(pixel);
    if (!r) return;
    // Relaxed atomic additions: render threads may add to one pixel at once, and the control thread
    // resolves while they run.
    std::atomic_ref<float>(r->x).fetch_add(unoccluded, std::memory_order_relaxed);
    std::atomic_ref<float>(r->y).fetch_add(received, std::memory_order_relaxed);
    std::atomic_ref<float>(r->z).fetch_add(1.0f, std::memory_order_relaxed);
}

float3 Passes::Shadow::resolve(uint2 pixel, uint32_t samples) const
{
    float3 const* p = record(pixel);
    if (!p || samples == 0) return {0.0f, 0.0f, 1.0f};
    float3 const r {relaxedLoad(p->x), relaxedLoad(p->y), relaxedLoad(p->z)};
    if (r.x < kSmallestNormal) return r.y != r.x ? float3 {1.0f, 0.0f, 0.0f} : float3 {1.0f, 1.0f, 1.0f};
    float const v = std::fma(r.z / float(samples), r.y / r.x - 1.0f, 1.0f);
    return {v, v, v};
}

void Passes::Normal::addToMean(uint2 pixel, uint32_t k, float const* v)
{
    float3* r = record(pixel);
    if (!r || !v) return;
    if (k == 0) {
        *r = {v[0], v[1], v[2]};
        return;
    }
    float const kf = float(k);
    float const w = 1.0f / (kf + 1.0f);
    r->x = std::fma(kf, r->x, v[0]) * w;
    r->y = std::fma(kf, r->y, v[1]) * w;
    r->z = std::fma(kf, r->z, v[2]) * w;
}

void Passes::Normal::accumulate(PassSample const& s) { addToMean(s.pixel, s.pixelSamples, s.frame); }

void Passes::Tangent::accumulate(PassSample const& s)
{
    addToMean(s.pixel, s.pixelSamples, s.frame ? s.frame + 3 : nullptr);
}

float3 Passes::Normal::resolve(uint2 pixel, uint32_t samples) const
{
    float3 const* r = record(pixel);
    if (!r || samples == 0) return {0.0f, 0.0f, 0.0f};
    auto map = [](float c) { return clamp01((std::fmax(std::fmin(c, 1.0f), -1.0f) + 1.0f) * 0.5f); };
    return {map(r->x), map(r->y), map(r->z)};
}

Passes::~Passes() { destroyPasses(); }

void Passes::destroyPasses()
{
    for (Pass*& p : pixelPasses) p = nullptr;
    for (Pass*& p : shadowPasses) p = nullptr;
    for (Pass*& p : all) p = nullptr;
    owned.clear();
}

namespace {

// The pass class of a node's kind; the first kind the node is a type of decides. Null for
// "falsePass" and every kind without a pass.
Passes::Pass* newPassFor(hv::didod_sdk::Node const& node, bool& shadow)
{
    shadow = false;
    if (node.isTypeOf("zPass")) return new (std::nothrow) Passes::Z;
    if (node.isTypeOf("normalPass")) return new (std::nothrow) Passes::Normal;
    if (node.isTypeOf("tangentPass")) return new (std::nothrow) Passes::Tangent;
    if (node.isTypeOf("materialPass")) return new (std::nothrow) Passes::Material;
    if (node.isTypeOf("objectPass")) return new (std::nothrow) Passes::Object;
    if (node.isTypeOf("albedoPass")) return new (std::nothrow) Passes::Albedo;
    if (node.isTypeOf("alphaPass")) return new (std::nothrow) Passes::Alpha;
    if (node.isTypeOf("uvPass")) return new (std::nothrow) Passes::UV;
    if (node.isTypeOf("shadowPass")) {
        shadow = true;
        return new (std::nothrow) Passes::Shadow;
    }
    return nullptr;
}

} // namespace

uint64_t Passes::bytesFor(hv::didod_sdk::Scene const& scene, uint2 size)
{
    ByteCount const pixels = ByteCount(size.x) * size.y;
    ByteCount bytes;
    for (hv::didod_sdk::Node const& node : scene.allPasses()) {
        bool shadow = false;
        std::unique_ptr<Pass> const pass(newPassFor(node, shadow));
        if (pass) bytes += pixels * (sizeof(float3) + pass->recordBytes());
    }
    return bytes.value();
}

void Passes::createPasses(hv::didod_sdk::Scene const& scene, uint2 size)
{
    destroyPasses();
    pixelPasses.release();
    shadowPasses.release();
    all.release();
    hv::didod_sdk::NodeVector const nodes = scene.allPasses();
    for (hv::didod_sdk::Node const& node : nodes) {
        bool shadow = false;
        std::unique_ptr<Pass> made(newPassFor(node, shadow));
        Pass* const pass = made.get();
        if (!pass) continue;
        Vector<Pass*, true>& list = shadow ? shadowPasses : pixelPasses;
        if (!list.push_back(pass)) continue;
        if (!all.push_back(pass)) {
            list.size -= 1;
            continue;
        }
        try {
            owned.push_back(std::move(made));
        } catch (std::bad_alloc const&) {
            list.size -= 1;
            all.size -= 1;
            continue;
        }
        pass->init(node, scene.outputPath(node), size);
    }
}

} // namespace hv::didod::ziziro::cpu
