#pragma once
// The records every path operation of the legacy solver shares: the extended-range real of pdf
// products, the incoming-ray record, the path vertex, the interior lists of nested volumes and the
// vertex tree of a render thread.
//
// A tree lives in one thread's preallocated arrays; a sample resets it to its root and overwrites
// vertices in place. Walks over a tree save the interior list at every vertex with more than one
// child in a stack of list slots; the stack grows (once per depth first reached) when a branch nests
// deeper than the slots it has, so no walk ever overflows it.
#include <cstdint>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

class Instance;
class Scene;
struct LightTile;
struct PathVertex;

// A double with a separate binary exponent; normalise() moves the exponent in steps of 128 so
// that long products neither overflow nor underflow.
struct ExtendedReal {
    double value = 1.0;
    int32_t exp2 = 0;

    // Brings |value| into [2^-128, 2^128] (exponent steps of 128); zero, infinity and NaN stay.
    void normalise();
    // Multiplies by f, taking f's exponent apart first so that the product never overflows.
    ExtendedReal& operator*=(double f);
    ExtendedReal& operator*=(const ExtendedReal& o);
    // The value as a plain double (0 or infinity beyond the range).
    double toDouble() const;
};

// A list of up to 16 lobes of a vertex, filled in order.
template <class Entry>
struct LobeArray {
    static constexpr uint32_t kCapacity = 16;
    Entry entries[kCapacity];
    uint32_t count = 0;
};

// The medium a ray travels in: the volume's material, the medium's identity (the material whose
// volume it is), its coefficients (8 values each; null extinction: no medium, null scattering:
// it does not scatter), the phase asymmetry and whether its extinction differs between channels.
struct MediumSlot {
    const Material* material = nullptr;
    const void* medium = nullptr;
    const float* extinction = nullptr;
    const float* scattering = nullptr;
    float anisotropy = 0.0f;
    uint8_t chromatic = 0;
};

// 1 when any two of the 8 extinction values differ (distances are then sampled per channel).
uint8_t isChromatic(const float* extinction);

// The glossy chain of a path for the caustic weights: its summed length, blend and roughness
// factor after the chain ended (-1 while none), and its state: 0 not started, 1 in a glossy chain,
// 2 ended at a rougher vertex, 3 not a caustic.
struct CausticChain {
    double length = 0.0;
    float blend = 0.0f;
    float factor = -1.0f;
    int32_t state = 0;
};

// The ray that arrived at a vertex.
struct RayRecord {
    const Material* mediumMaterial = nullptr;
    const void* enclosing = nullptr;
    const float* mediumExtinction = nullptr; // 8 values; null: no medium
    const float* mediumScattering = nullptr; // 8 values; null: the medium does not scatter
    float mediumAnisotropy = 0.0f;
    uint8_t chromatic = 0;
    double3 direction {0.0, 0.0, 0.0};
    double originCosine = 0.0;
    double pdfForward = 0.0;
    double reversePdf = 0.0;
    PathVertex* parent = nullptr;
    const MediumSlot* mediumRef = nullptr;
    RayRecord* chainStart = nullptr;
    double copied = 0.0; // the value the producing call hands through
    CausticChain caustic;
    float roughBounces = 0.0f;
    float glossyBounces = 0.0f;
    float lobeRoughness = -1.0f;
    float weight[8] = {};
    float reverseWeight[8] = {};
    uint16_t flags = 0;

    // Bits of `flags`.
    static constexpr uint16_t kKindMask = 3;         // 0 camera, 1 rough, 2 glossy, 3 glossy into a medium
    static constexpr uint16_t kSameMedium = 1u << 2; // the lobe did not change the medium
    static constexpr uint16_t kOneWavelength = 1u << 4;
    static constexpr uint16_t kScatteredInMedium = 1u << 5;
    static constexpr uint16_t kAdjusted = 1u << 6;
    uint32_t kind() const { return flags & kKindMask; }

    MediumSlot medium() const
    {
        return {mediumMaterial, enclosing, mediumExtinction, mediumScattering, mediumAnisotropy, chromatic};
    }
    void setMedium(const MediumSlot& m)
    {
        mediumMaterial = m.material;
        enclosing = m.medium;
        mediumExtinction = m.extinction;
        mediumScattering = m.scattering;
        mediumAnisotropy = m.anisotropy;
        chromatic = m.chromatic;
    }
    // The medium this ray's vertex uses: the referenced one when set.
    MediumSlot effectiveMedium() const { return mediumRef ? *mediumRef : medium(); }
    // The first record of a chain continued through pass-through surfaces, else this one.
    const RayRecord& reference() const { return chainStart ? *chainStart : *this; }
};

// The shading record of a vertex: the material's per-hit record, the local frame (z the shading
// normal), the medium behind the surface, the instance and material, and the material's per-hit
// block right after it. Records are handed out one after another from the tree's shading pool.
struct alignas(32) ShadingRecord : MaterialHit {
    Frame frame;
    float blur = 0.0f;
    float blurSecond = 1.0f;
    float opacity = 1.0f;
    uint8_t marker = 255;
    const Material* material = nullptr;
    const Instance* instance = nullptr;
    MediumRecord medium; // the coefficients mediumSigmaT and mediumSigmaS point at when set here
    uint32_t dataBytes = 0;

    void* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(ShadingRecord); }
    const void* data() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(ShadingRecord); }
    // Local (z along the frame's normal) to world and back, in double.
    double3 toWorld(double3 d) const;
    double3 toLocal(double3 d) const;
};

struct PathVertex {
    double distance = 0.0;
    uint32_t primitiveIndex = 0xFFFFFFFFu;
    uint32_t instanceIndex = 0xFFFFFFFFu;
    double3 position {0.0, 0.0, 0.0};
    const Instance* instance = nullptr;
    const Material* material = nullptr;
    float3 shadingNormal {0.0f, 0.0f, 0.0f};
    float3 geometricNormal {0.0f, 0.0f, 0.0f};
    uint32_t exitEntry = 0xFFFFFFFFu;
    uint8_t kind = 0;
    RayRecord ray;
    ExtendedReal pdfProduct;
    MaterialHit* hit = nullptr;
    PathVertex* interiorRef = nullptr;
    LightTile* tile = nullptr;
    double inverseDistanceSquared = 0.0;
    float throughput[8] = {};
    float lobeRoughness = -1.0f;
    uint32_t depth = 0;
    uint16_t flags = 0;
    uint32_t childCount = 0;
    uint32_t children[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    double lightRandoms[3] = {0.0, 0.0, 0.0};
    uint8_t noConnect = 0;
    // Working fields of the vertex set-up.
    double transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float uvTransforms[2][2][2] = {{{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}};
    float setupPair[2] = {8.0f, 42.0f};

    // Kinds.
    static constexpr uint8_t kDegenerate = 0, kInert = 1, kPassThrough = 2, kCameraRoot = 4, kEmitter = 5,
                             kSurface = 6, kMedium = 7;
    // Bits of `flags`.
    static constexpr uint16_t kFrontSide = 1u << 0, kSamplingSwitch = 1u << 1, kSeesEnvironment = 1u << 3,
                              kTerminal = 1u << 4, kGlossySameMedium = 1u << 5, kGlossyNewMedium = 1u << 6,
                              kRough = 1u << 7;
};

// One entry of an interior list: a volume the path is inside of.
struct InteriorEntry {
    const Material* material = nullptr;
    int32_t instance = -1; // -1: an entry that names no instance
    int32_t priority = 0;
};
static_assert(sizeof(InteriorEntry) == 16);

// The argument record of InteriorList::addCrossing.
struct CrossingQuery {
    const void* mediumA = nullptr;
    const void** resultA = nullptr;
    const void* mediumB = nullptr;
    const void** resultB = nullptr;
    const Material* material = nullptr; // in: the hit part's; out: the chosen entry's
    int32_t entryIndex = -1;            // out
    int32_t priority = Material::kNoPriority;
};

// A material's interior value as the lists read it: none counts as 0x7fffffff, and a material that
// does not scatter (an emitter) as 0x7ffffffe when it is the medium a path is in.
inline int32_t interiorValue(const Material* m) { return m ? m->priority : Material::kNoPriority; }
inline int32_t mediumPriority(const Material* m)
{
    return m && m->isEmitter() ? Material::kNoPriority - 1 : interiorValue(m);
}

// An interior list: its entries, a pending exit and a pending pass-through chain.
struct InteriorList {
    static constexpr uint32_t kCapacity = 512;
    Vector<InteriorEntry> entries;
    int32_t pendingExit = -1;
    PathVertex* pendingHead = nullptr;
    PathVertex* pendingTail = nullptr;

    // Capacity 512, empty; false when the storage cannot be had.
    bool init();
    void reset()
    {
        entries.size = 0;
        pendingExit = -1;
        pendingHead = pendingTail = nullptr;
    }
    // Copies entries and pending state; false when the target cannot hold them.
    bool copyFrom(const InteriorList& o);

    // Removes an equal (instance, material) entry, else appends it (dropped when the list is full).
    void toggle(int32_t instance, const Material* material);
    // Toggles every vertex of a chain linked through interiorRef, in chain order.
    void updateFromReference(const PathVertex* chain);
    // The entry of smallest interior value (the first on ties; none counts never), -1 for none.
    int32_t lowestEntry() const;
    // True when the hit is a real boundary; false (the pair toggled) when it lies inside a volume
    // of higher precedence.
    bool addCrossing(CrossingQuery& q, const PathVertex& v);
    // The medium beyond a crossing of instance i with exit entry e and entered medium x; null
    // when the list took the crossing over (see the source).
    const MediumSlot* cross(const MediumSlot& m, const MediumSlot& o, int32_t e, int32_t i, const void* x);
    // The coefficients of the medium beyond such a crossing where the list answers it (the outer
    // medium o when i is the pending exit, m when x is m's medium), the list left as it is; false
    // (nothing written) where `cross` would take the crossing over.
    bool mediumAcross(const float*& outA, const float*& outB, const MediumSlot& m, const MediumSlot& o,
        int32_t e, int32_t i, const void* x) const;
    // (found, value): found false when instance differs from pending or an entry was chosen.
    bool lowestPriority(int32_t instance, int32_t& value) const;
    // Appends the vertex to the pending pass-through chain.
    void appendPending(PathVertex* v);
    // Takes the pending chain (head), leaving it empty.
    PathVertex* takePending();
};

// The vertex tree of one render thread (camera or light).
struct SubPath {
    static constexpr uint32_t kVertices = 512;
    // Saved copies a fresh tree can hold before its stack grows.
    static constexpr uint32_t kInitialSavedLists = 8;

    PathVertex scratch;          // stands in for a new vertex when the array is full
    Vector<PathVertex> vertices; // kVertices + 1 records, size recorded as kVertices
    uint32_t vertexCount = 0;
    std::vector<InteriorList> lists; // slot 0: the branch being walked; 1..: saved copies
    uint32_t listCount = 0;          // saved copies in use
    Vector<uint8_t> shadingPool;
    uint64_t shadingUsed = 0; // bytes of the pool handed out this sample
    bool blurSwitch = false;  // the modes that regularise: medium and surface records carry a blur
    uint32_t firstSampledDepth = 0xFFFFFFFFu; // depth of the vertex that took the sampler's pre-drawn numbers
    bool firstRayLeft = false;                // the tree's first ray hit no geometry (the sky, a light shape)
    // The evaluation context of the surface being set up and its UV channels: filled at each
    // surface vertex before its material's set-up, which is the only reader.
    ShadingContext shading;
    UvSet uvs;

    // The next shading record with room for `dataBytes` of material data; null when the pool is
    // spent.
    ShadingRecord* takeShadingRecord(uint32_t dataBytes);

    static constexpr uint64_t kShadingPoolBytes = 0x380000;

    // Allocates every buffer (keeping a shading pool of the right size) and resets the vertices to
    // the template; false when one cannot be had (that buffer stays empty).
    bool allocate();
    // The bytes allocate takes.
    static constexpr uint64_t bufferBytes()
    {
        return (kVertices + 1) * sizeof(PathVertex)
            + (1 + kInitialSavedLists)
            * (sizeof(InteriorList) + InteriorList::kCapacity * sizeof(InteriorEntry))
            + kShadingPoolBytes;
    }
    void release();
    // A tree of its root only.
    void resetToRoot();
    bool ready() const { return vertices.data != nullptr && !lists.empty() && lists[0].entries.data; }

    // Saves the current list (slot 0) on the stack, growing it when it is full; false only when
    // memory for a new slot cannot be had.
    bool pushList();
    // Restores slot 0 from the top copy and keeps that copy (another child follows).
    void restoreList();
    // Drops the top copy.
    void popList();
    uint32_t savedSlots() const { return uint32_t(lists.size()) - 1; }

    // Appends a vertex linked as parent's next child (depth rule of a new vertex), or the scratch
    // vertex when the array is full or the parent has no child slot left; null when the depth is
    // the "cannot extend" -1.
    PathVertex* newChild(PathVertex& parent, const RayRecord& ray);
    // Undoes newChild for the last vertex (the scratch vertex stays).
    void dropChild(PathVertex* v, PathVertex& parent);
    // Removes the link to v from its parent but keeps v in the array.
    void unlinkChild(PathVertex* v, PathVertex& parent);

    // The vertex template: what every vertex starts from.
    static const PathVertex& vertexTemplate();
};

// The wavelength record of a number (modulo 8,192).
inline const SpectralConversion::VectorizedData::Sample& wavelengthRecord(
    const Vector<SpectralConversion::VectorizedData::Sample, true>& table, uint32_t i)
{
    return table.data[i & 0x1FFFu];
}

} // namespace hv::didod
