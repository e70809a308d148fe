#pragma once
// The render passes of the path tracer: per-pixel accumulators of depth, normal, tangent, material,
// object and albedo colour, alpha coverage, texture coordinates and shadow beside the beauty image.
//
// The integrator fills one PassSample per recorded camera sample and hands it to every pixel pass
// (`accumulate`); it adds the shadow records itself. To write a pass, `merge` runs once, then
// `resolve` for every pixel with the pixel's sample count.
//
// No lock: every pixel of a cycle belongs to one render thread, so `accumulate` is a plain
// read-modify-write of the pixel's record (and, for depth, of the thread's own range entry). The
// shadow records are added with relaxed atomic additions, so that any number of threads may add to
// one pixel.
// A pixel outside the buffer (an empty buffer after a failed allocation included) or a thread index
// beyond the ranges is ignored by `accumulate`; such a pixel resolves to the empty-pixel colour.

#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/base/Half.h"
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod::ziziro::cpu {

// One recorded camera sample as the integrator hands it to the pixel passes.
struct PassSample {
    float const* frame = nullptr; // shading normal (3 floats), then tangent (3 floats)
    float depth = 0.0f;
    float3 materialColor {0.0f, 0.0f, 0.0f};
    float3 objectColor {0.0f, 0.0f, 0.0f};
    float3 albedo {0.0f, 0.0f, 0.0f};
    float2 uv {0.0f, 0.0f};
    uint2 pixel {0, 0};        // in the pass resolution
    uint32_t pixelSamples = 0; // the pixel's sample count when the record is made
    uint32_t threadIndex = 0;  // below the count given to setThreadCount
};

// The largest finite float, the minimum of an empty depth range.
constexpr float kEmptyRangeMinimum = 3.4028235e38f;

struct Passes {
    class Pass {
    public:
        Pass() = default;
        Pass(Pass const&) = delete;
        Pass& operator=(Pass const&) = delete;
        virtual ~Pass() = default;

        virtual void allocate(uint2 size) = 0;
        virtual void accumulate(PassSample const& s) = 0;
        virtual float3 resolve(uint2 pixel, uint32_t samples) const = 0;
        virtual void setThreadCount(uint32_t) { }
        virtual void merge() { }
        virtual void clearBuffer() { }
        // The bytes of one pixel's record.
        virtual uint32_t recordBytes() const = 0;

        // Binds the pass to its node and output path, sizes `image` (not cleared) and allocates zeroed
        // records. A failed allocation, or more than 2^32 - 1 pixels, leaves the buffer (or image)
        // empty, without a message.
        void init(hv::didod_sdk::Node node, hv::String path, uint2 size);
        // Zeroes `image`, then the records.
        void clear();

        hv::String path;
        hv::didod_sdk::Node node;
        Vector<float3, true> image;
    };

    // The records of one pass, with the bounds test of accumulate and resolve.
    template <class Record>
    class Summatory : public Pass {
    public:
        // Zeroed records; more than 2^32 - 1 of them, or a failed allocation, leave the buffer empty.
        void allocate(uint2 size) override;
        void clearBuffer() override;
        uint32_t recordBytes() const override { return sizeof(Record); }

        // The record of a pixel inside the buffer, else null (one unsigned compare per axis).
        Record* record(uint2 p)
        {
            return (p.x < buffer.width && p.y < buffer.height && buffer.data)
                ? &buffer.data[p.y * buffer.width + p.x]
                : nullptr;
        }
        Record const* record(uint2 p) const { return const_cast<Summatory*>(this)->record(p); }

        Vector2d<Record, true> buffer;
    };

    using PassSummatoryF1 = Summatory<half>;
    using PassSummatoryF2 = Summatory<float2>;

    // Three float channels; resolves to the clamped mean.
    class PassSummatoryF3 : public Summatory<float3> {
    public:
        float3 resolve(uint2 pixel, uint32_t samples) const override;
    };

    class Alpha final : public PassSummatoryF1 {
    public:
        void accumulate(PassSample const& s) override;
        float3 resolve(uint2 pixel, uint32_t samples) const override;
    };

    class UV final : public PassSummatoryF2 {
    public:
        void accumulate(PassSample const& s) override;
        float3 resolve(uint2 pixel, uint32_t samples) const override;
    };

    // Depth: (sum of depths, hit count) per pixel, and a (minimum, maximum) range per render thread.
    class Z final : public PassSummatoryF2 {
    public:
        void accumulate(PassSample const& s) override;
        float3 resolve(uint2 pixel, uint32_t samples) const override;
        void setThreadCount(uint32_t count) override;
        void merge() override;
        void clearBuffer() override;

        Vector<float2, true> threadRanges;
        float2 range {kEmptyRangeMinimum, 0.0f};
    };

    class Material final : public PassSummatoryF3 {
    public:
        void accumulate(PassSample const& s) override;
    };
    class Object final : public PassSummatoryF3 {
    public:
        void accumulate(PassSample const& s) override;
    };
    class Albedo final : public PassSummatoryF3 {
    public:
        void accumulate(PassSample const& s) override;
    };

    // (unoccluded light, received light, contributing samples), added by the integrator.
    class Shadow final : public PassSummatoryF3 {
    public:
        void accumulate(PassSample const&) override { }
        float3 resolve(uint2 pixel, uint32_t samples) const override;
        // The integrator's record of one sample (safe from several threads at once); a pixel outside
        // the buffer is ignored.
        void add(uint2 pixel, float unoccluded, float received);
    };

    // Running mean of the shading normal.
    class Normal : public Summatory<float3> {
    public:
        void accumulate(PassSample const& s) override;
        float3 resolve(uint2 pixel, uint32_t samples) const override;

    protected:
        void addToMean(uint2 pixel, uint32_t k, float const* v);
    };
    class Tangent final : public Normal {
    public:
        void accumulate(PassSample const& s) override;
    };

    Passes() = default;
    Passes(Passes const&) = delete;
    Passes& operator=(Passes const&) = delete;
    ~Passes();

    // Replaces the passes by one per pass node of a recognised kind, sized to the resolution.
    void createPasses(hv::didod_sdk::Scene const& scene, uint2 size);
    // The bytes that createPasses allocates for the scene's pass nodes at the resolution.
    static uint64_t bytesFor(hv::didod_sdk::Scene const& scene, uint2 size);
    // Deletes every pass; the lists keep their lengths with null entries.
    void destroyPasses();

    // The lists point at the passes that `owned` holds.
    Vector<Pass*, true> all;
    Vector<Pass*, true> pixelPasses;
    Vector<Pass*, true> shadowPasses;
    std::vector<std::unique_ptr<Pass>> owned;
};

} // namespace hv::didod::ziziro::cpu
