#pragma once
// The paths in flight of one render thread: a block of 512 path slots, each starting with its own
// random manager, allocated in one piece aligned to 32 bytes. The integrator defines the per-path
// fields after the manager and the queues after the slots; this header fixes the manager at the head of
// each slot, the 512 slots, the alignment, the initial values and the stage queues.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/ShadingPoint.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod/core/solvers/ziziro/BevelProbe.h"
#include "didod/core/solvers/ziziro/EngineSettings.h"
#include "didod/core/solvers/ziziro/LightSelection.h"
#include "didod/core/solvers/ziziro/MediaStack.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/ShadowRay.h"
#include "didod/core/solvers/ziziro/ZiziroRandomManager.h"
#include "hv_core/base/Check.h"

namespace hv::didod {

constexpr uint32_t kPathSlots = 512;
// The integrator's queues of slot numbers, one per stage.
constexpr uint32_t kPathStageQueues = 10;

class Instance;
class Material;

// The bytes of shading scratch per slot, in which the hit's material lays out its lobes.
constexpr uint32_t kShadingScratchBytes = 65696;

// Bits of PathSlot::hitFlags.
constexpr uint8_t kHitFrontSide = 1u << 0;  // the intersector's shading evaluation answered true
constexpr uint8_t kHitSetUp = 1u << 1;      // the material's set-up accepted the hit
constexpr uint8_t kHitEntersBody = 1u << 2; // the ray enters the body of the hit's material

// Bits of PathSlot::flags.
constexpr uint16_t kRayKindMask = 3;            // 0 camera, 1 indirect, 2 reflection, 3 refraction
constexpr uint16_t kSingleWavelength = 1u << 3; // the path follows its hero wavelength alone
constexpr uint16_t kLightAttenuation = 1u << 4; // attenuation recorded for the current light sample

struct alignas(32) PathSlot {
    ZiziroRandomManager<256u> random;
    ShadingContext shading;
    ziziro::cpu::MediaStack media; // the nested media the path is inside

    // ---- integrator: the path's state shared by the stages ----
    RTCRayHit ray;   // the current ray and its closest hit
    RTCRayHit probe; // the bevel probe ray
    SpectralConversion::VectorizedData::Sample const* wavelengths = nullptr;
    float throughput[8] = {};
    float weights[8] = {};       // wavelength weights
    float normalization[8] = {}; // emission normalisation of materials with flag bit 5 (0: none)
    float mediumChoice[8] = {};  // wavelength selection probabilities of the current medium
    float xyz[3] = {};           // accumulated contribution
    float guideAlbedo[3] = {};   // first-hit denoiser guides
    float guideNormal[3] = {};
    float guideTint[3] = {1.0f, 1.0f, 1.0f}; // chroma of the glossy and specular lobes the guides passed
    float guidePassNormal[3] = {};           // normal of the last vertex they passed; 0: none
    float3 position {};                      // the current shading position
    float2 filmPosition {};
    float sharpness = 1.0f;        // s of the current vertex; -1 after a null lobe
    float sharpnessMemory = -1.0f; // A
    float causticBound = 0.0f;     // B
    float mediumDistance = 0.0f;   // travelled in the current medium
    // The sampled free flight (>= 0), the remainder negated after a pass-through, or none pending.
    float freeFlight = ziziro::cpu::kNoFreeFlight;
    float lastPdf = 0.0f; // the last bounce's pdf and survival probability
    float lastSurvival = 1.0f;
    float hitRandom[2] = {};
    ziziro::cpu::BevelAccumulator bevel;
    ShadingPoint surface; // the hit's point and normals
    Frame frame;          // its shading frame
    UvSet uvs;
    Instance const* instance = nullptr;
    Material const* material = nullptr; // the hit's material; null for a scattering event in a medium
    MaterialHit materialHit;            // the per-hit record handed to the material
    void* scratch = nullptr;            // the slot's area of the shading scratch (kShadingScratchBytes)
    float lastSpread = 0.0f;            // J of the last bounce
    float guideLeft = 1.0f;             // Q, the remaining guide weight
    // CPU accumulation targets (later phases also the pixel of the assigned luminance buffer and the
    // sample's luminance cell).
    float* targetXyz = nullptr;
    float* targetLuminance = nullptr;
    float* targetCellLuminance = nullptr;
    uint32_t pixelIndex = 0; // y * width + x of the sample's pixel
    uint32_t sampleNumber = 0;
    uint16_t pixelX2 = 0, pixelY2 = 0; // on the doubled grid
    uint16_t flags = 0;
    uint8_t hitFlags = 0; // kHitFrontSide, kHitSetUp, kHitEntersBody
    uint8_t hero = 0;
    uint8_t buffer = 0;   // the luminance buffer of the sample (0 to 7)
    int32_t vertices = 0; // wide enough for any walk the bounce and scattering limits allow
    uint8_t bounces[ziziro::cpu::kBounceKinds] = {}; // by BounceKind, but for scattering events in media:
    uint16_t scatteringEvents = 0;                   // those are counted here
    // ---- end integrator ----

    // ---- light samples ----
    ziziro::cpu::LightSampleRecord lightSamples[ziziro::cpu::kMaxLightSamples];
    RTCRayHit shadowRay;                          // the ray of the current light sample
    ziziro::cpu::MediaStack shadowMedia;          // its copy of the media (count 0: not copied yet)
    ziziro::cpu::InterfaceRecord interfaceRecord; // the refracting interfaces it crossed
    float transmittance[8] = {};                  // valid with kLightAttenuation
    ziziro::cpu::LightChoice lightChoice;         // what the last light selection chose among
    ziziro::cpu::LightChoice bounceChoice;        // the one before, kept across straight pass-throughs
    int32_t booleanMarker = -1;                   // the boolean group the shadow ray is inside, -1 for none
    uint32_t lightSampleCount = 0;                // light samples of the current hit
    uint32_t lightSampleCurrent = 0;              // the one being traced (they are taken from the last)
    // ---- end light samples ----

    float3 origin() const { return {ray.ray.org_x, ray.ray.org_y, ray.ray.org_z}; }
    float3 direction() const { return {ray.ray.dir_x, ray.ray.dir_y, ray.ray.dir_z}; }
    float3 hitPoint() const { return origin() + direction() * ray.ray.tfar; }
    // A world direction in the shading frame (z along the shading normal), and back.
    float3 toLocal(float3 w) const
    {
        return {dot(w, frame.tangent), dot(w, frame.bitangent), dot(w, frame.normal)};
    }
    float3 toWorld(float3 l) const
    {
        return frame.tangent * l.x + frame.bitangent * l.y + frame.normal * l.z;
    }
    uint32_t rayKind() const { return flags & kRayKindMask; }
    void setRayKind(uint32_t kind) { flags = uint16_t((flags & ~kRayKindMask) | (kind & kRayKindMask)); }
};

// A 32-byte-aligned array the block owns (or borrows) for the integrator's per-path records.
struct PathAuxiliaryArray {
    void* data = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;
    bool borrowed = false;
    // Bytes mapped from the system for a large array (its pages are zero until first written, so
    // that a render thread's start touches none of them); 0 for an array from the heap.
    size_t mappedBytes = 0;

    // Replaces the array by count zeroed elements of elementSize bytes; false (array empty) when memory
    // is short.
    bool allocate(uint64_t count, size_t elementSize);
    // Frees an owned array (a borrowed view of zero elements counts as owned) and leaves it empty.
    void release();
};

// The stage queues, by the stage that consumes them.
enum StageQueue : uint32_t {
    kFreeQueue = 0,    // unused slots, taken by the primary stage
    kTraceQueue,       // rays that need their closest hit
    kShadowQueue,      // light-sample rays through possibly transparent occluders
    kMissQueue,        // rays that hit nothing
    kHitQueue,         // surface, light-shape and medium hits
    kBevelQueue,       // slots owing bevel probes
    kShadeQueue,       // hits ready for material evaluation
    kLightQueue,       // hits ready for light sampling
    kLightResultQueue, // light samples traced
    kScatterQueue,     // hits ready to sample the next direction
};
// A stage takes at most this many slots per call.
constexpr uint32_t kStageBatch = 16;

// A block's slots are built (constructed, given their shading scratch and their reset values) as they
// are first handed out, so that a render thread touches only the memory of the slots it uses; the
// block itself comes zeroed from the system.
struct alignas(32) PathSlotBlock {
    PathAuxiliaryArray auxiliary;
    // The values every slot starts a render with (see resetSlot); set by resetSlots.
    HaltonSampleTables const* resetTables = nullptr;
    ziziro::cpu::MediumEntry const* resetMedium = nullptr;
    uint8_t* scratchBase = nullptr; // slot k's scratch starts k x kShadingScratchBytes after it; null: none
    uint32_t builtSlots = 0;        // slots 0 to builtSlots - 1 are built
    bool resetKnown = false;        // resetSlots has given the values
    union {
        PathSlot slots[kPathSlots]; // constructed one by one by buildSlot
    };
    // Rings of slot numbers; positions wrap modulo kPathSlots.
    uint16_t queues[kPathStageQueues][kPathSlots] = {};
    uint32_t queueHeads[kPathStageQueues] = {};
    uint32_t freshSlots = 0; // slots handed out so far, in ascending order
    uint32_t queueCounts[kPathStageQueues] = {};

    PathSlotBlock() { }

    void push(StageQueue q, uint32_t slot)
    {
        HV_DCHECK(q < kPathStageQueues && slot < kPathSlots && queueCounts[q] < kPathSlots);
        queues[q][(queueHeads[q] + queueCounts[q]) & (kPathSlots - 1)] = uint16_t(slot);
        ++queueCounts[q];
    }
    // The number of slots a stage takes from q now: 16 of 16 or more, all of fewer only when draining.
    uint32_t batch(StageQueue q, bool drain) const
    {
        uint32_t const n = queueCounts[q];
        return n >= kStageBatch ? kStageBatch : (drain ? n : 0);
    }
    // The slot number at position i from the front of q.
    uint32_t at(StageQueue q, uint32_t i) const
    {
        HV_DCHECK(q < kPathStageQueues && i < queueCounts[q]);
        return queues[q][(queueHeads[q] + i) & (kPathSlots - 1)];
    }
    // Drops n entries from the front of q.
    void consume(StageQueue q, uint32_t n)
    {
        HV_DCHECK(q < kPathStageQueues && n <= queueCounts[q]);
        queueCounts[q] -= n;
        queueHeads[q] = queueCounts[q] == 0 ? 0 : (queueHeads[q] + n) & (kPathSlots - 1);
    }
    // One step of a stage: f(slot number) for each slot of the batch it takes from q now, in queue
    // order, then the batch leaves q (f may push onto any queue). False when it took none.
    template <class F>
    bool runBatch(StageQueue q, bool drain, F&& f)
    {
        uint32_t const n = batch(q, drain);
        if (n == 0) return false;
        for (uint32_t i = 0; i < n; ++i) f(at(q, i));
        consume(q, n);
        return true;
    }
    // Tops the free queue up to 16 slots with fresh slot numbers.
    void stockFreeQueue()
    {
        while (queueCounts[kFreeQueue] < kStageBatch && freshSlots < kPathSlots) {
            if (freshSlots == builtSlots) buildSlot();
            push(kFreeQueue, freshSlots++);
        }
    }
    // Builds the next slot: its initial values, its area of the shading scratch, its reset values.
    void buildSlot();
    // Builds the slots up to `count` (at most kPathSlots).
    void buildSlots(uint32_t count)
    {
        while (builtSlots < count && builtSlots < kPathSlots) buildSlot();
    }
    // The values slot k starts a render with: its random stream, the sequence tables, the outer medium.
    void resetSlot(uint32_t k);
    // Every built slot to those values, and the slots built later with them.
    void resetSlots(HaltonSampleTables const* tables, ziziro::cpu::MediumEntry const* outer);
    void clearQueues()
    {
        for (uint32_t q = 0; q < kPathStageQueues; ++q) queueHeads[q] = queueCounts[q] = 0;
        freshSlots = 0;
    }
    void clearFreeQueue()
    {
        queueHeads[kFreeQueue] = queueCounts[kFreeQueue] = 0;
        freshSlots = 0;
    }

    // A block in its initial state (zero-filled, no slot built yet); null when memory is short.
    // Destroy with destroy().
    static PathSlotBlock* create();
    // Frees the auxiliary array as release() does, then the block; null does nothing.
    static void destroy(PathSlotBlock* block);
};

static_assert(sizeof(PathSlot) % 32 == 0, "every slot starts on a 32-byte boundary");
// Slots that were never built are never destroyed.
static_assert(std::is_trivially_destructible_v<PathSlot>, "a block frees its slots without visiting them");

// Whether the path's bounces of the kind leave room for one more.
inline bool belowBounceLimit(PathSlot const& p, ziziro::cpu::EngineSettings const& s, uint32_t kind)
{
    if (kind == ziziro::cpu::kBounceScattering) return p.scatteringEvents < s.scatteringLimit;
    return p.bounces[kind] < s.bounces[kind];
}

} // namespace hv::didod
