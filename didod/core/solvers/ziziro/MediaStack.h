#pragma once
// The nested media a path is inside (at most eight), kept per path slot. Entry 0 is the outer medium.
// The top entry is the current medium (the one pushed last), the inside entry the one that wins by
// priority (smaller values win; 90,000,000 or more counts as none). At every surface hit the stack
// decides whether the hit is a real interface; a false one is passed through.

#include <cstdint>

namespace hv::didod {

class Material;

namespace ziziro::cpu {

constexpr uint32_t kMediaEntries = 8;

// Interface bits of a hit object.
enum MediaObjectFlags : uint32_t {
    kObjectInterface400 = 0x400,
    kObjectInterface800 = 0x800,
    kObjectInterface1000 = 0x1000,
    kObjectInterface2000 = 0x2000,
};

// Entry flag bits.
enum MediumFlags : uint16_t {
    kMediumInUse = 1u << 0,
    kMediumSetUp = 1u << 1,
    kMediumObject400 = 1u << 2,
    kMediumObject800 = 1u << 3,
    kMediumObject2000 = 1u << 4, // entries a light-sample ray pushed for an object with flag 0x2000
    kMediumAbsorbing = 1u << 7,
    kMediumScattering = 1u << 8,
    kMediumKind1 = 1u << 9,
    kMediumVolumetric = 1u << 10, // a volume's own medium (kind 3), counted against "bouncesVolumetric"
};

// The medium kind of a volume (a participating-medium material) in MediumDescription::kind.
constexpr uint32_t kVolumeMediumKind = 3;

// The medium a lobe or a material describes.
struct MediumDescription {
    bool absorbing = false; // the first coefficient set is present
    bool scattering = false;
    uint32_t kind = 0;
    float sigmaT[8] = {};
    float sigmaS[8] = {};
    float anisotropy = 0.0f;
};

struct MediumEntry {
    void const* object = nullptr; // the instance surface that bounds the medium
    Material const* material = nullptr;
    uint64_t context[2] = {}; // two values of the shading context at the entry
    float transform[12] = {}; // the medium's 3 x 4 transform
    float sigmaT[8] = {};
    float sigmaS[8] = {};
    float ratio[8] = {}; // sigmaS / sigmaT, 0 where sigmaT <= 1e-24
    float anisotropy = 0.0f;
    uint16_t flags = 0;

    bool inUse() const { return flags & kMediumInUse; }
};

// What the stack needs of a surface hit.
struct MediaHit {
    void const* object = nullptr;
    uint32_t objectFlags = 0;
    Material const* material = nullptr; // may be replaced by the test
    uint64_t context[2] = {};
    float const* transform = nullptr; // the hit's medium transform (12 floats), or null for identity
    int32_t interfaceEntry = -1;      // set when the hit keeps a reference to the inside entry
};

struct MediaStack {
    MediumEntry entries[kMediaEntries];
    uint8_t count = 1;
    uint8_t top = 0;
    uint8_t inside = 0;
    MediumEntry const* medium = nullptr; // the medium data the current hit uses, or null
    Material const* defaultMedium = nullptr;
    Material const* override = nullptr;
    uint64_t reserved = 0;

    MediaStack() { reset(nullptr); }
    // The initial state: only the outer medium, with unit coefficients and flags 3.
    void reset(MediumEntry const* outer);
    // Enters the medium of object (its material) as the new top; nothing when all eight are in use.
    void push(
        void const* object, uint32_t objectFlags, Material const* material, MediumDescription const* medium);
    // Leaves the medium of object unless it is the top; true when an entry was released.
    bool remove(void const* object);
    // The hit-time decision: true for a real interface; may replace hit.material. For a light-sample
    // ray's copy (`shadowRay`) there is no override, the top entry's own flags decide when the ray
    // leaves it, no reference to the inside entry is kept, and pushed entries note flag 0x2000.
    bool interfaceTest(MediaHit& hit, bool shadowRay = false);
    // A sampled transmission crosses the surface of hit with the lobe's medium.
    void updateMediaOnTransmission(MediaHit const& hit, MediumDescription const& lobe);

    // Priority of an entry's material; none counts as 2,147,483,647.
    static int32_t priorityOf(MediumEntry const& e);

private:
    // The entry a new medium takes: the next one, or the first free one of a full stack; -1 if none.
    int32_t takeEntry();
    // The in-use entry of smallest priority among 1 .. count - 1 other than `exclude` (ties to the
    // later entry); 0 when there is none.
    uint8_t winner(uint8_t exclude) const;
    int32_t find(void const* object) const;
};

// The compact copy a light-sample ray carries: the header (count, top, inside, the medium pointer
// mapped onto the copy) and, of the first count entries, the flags and, for entries in use, the
// object, material and medium transform; the first coefficient set only for absorbing entries.
// Scattering data, the default medium and the override are not copied.
void copyMediaStack(MediaStack const& from, MediaStack& to);

// The medium a volume (a participating-medium material) fills, from its hit set up in `data`; false for
// other materials or when the volume declines.
bool describeVolumeMedium(Material const& m, void const* data, MediumDescription& out);

// Sets an entry's medium bits (7 to 9) and coefficients from a medium description (none: clear).
void setMediumCoefficients(MediumEntry& e, MediumDescription const* m);

// The survival probability of the roulette after a scattering event in medium m at the given vertex
// count (and the bounce's share in the MIS of light samples there): 1 below 5 vertices, else the
// medium's largest single-scattering albedo, at least 0.01. The albedo is the event's own weight, so
// a white medium never plays roulette; a probability read from the extinction would depend on the
// scene unit.
float mediumSurvival(MediumEntry const& m, int32_t vertices);

} // namespace ziziro::cpu
} // namespace hv::didod
