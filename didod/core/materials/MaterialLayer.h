#pragma once
// The layered materials: a stack of coats (the node's "layer" chain, top first) over the
// material's own base lobe. MaterialLayer and MaterialStd share the layered core; the standard
// material also accepts a node that defines only layers or only a base.
//
// Scattering of the stack, per wavelength, for a pair of directions (wi, wo) on the coated side:
// coat k reflects with its own microfacet reflection, weighted by o_k A_k(wi) A_k(wo), and the
// base scatters with its lobe weighted by A_K(wi) A_K(wo), where o_k is the coat's surface opacity,
// F_k(w) = o_k F(cos w) its Fresnel reflectance and A_0 = 1, A_(k+1) = A_k (1 - F_k) the light
// that passes the coats above (F scaled by the coat's reflection albedo over F, so that what a coat does
// not reflect passes on). The weights are symmetric in the two directions, so reciprocal lobes stay
// reciprocal. An opaque base (rough-diffuse or conductor) also gets back what the coats reflect down
// again, and again: its weight is divided by 1 - a (1 - P), a the base's albedo and P what the coats let
// out of its exit (a diffuse exit's, shaped by the base lobe's spread), so a white stack keeps all the
// light. A rough-diffuse base adds the multiple scattering its single-scattering factor leaves out: its
// albedo is its reflectance at every cosine. A sheet base reflects as a coat and lets (1 - F) times its transmittance
// pass straight through, past the coats once. Hits from inside a dielectric base see the bare base; the
// back of a sheet reflects with the sheet's back lobe, uncoated, and passes light out through the coats.
//
// A subsurface base scatters nothing at the surface: the light the coats pass, A_K(wi), goes straight
// on into the body, whose medium (from the random-walk lobe) the integrator walks through. A walk that
// comes back to the surface from inside leaves with A_K(wo) and is mirrored back in by the coats with
// 1 - A_K(wo), so the stack keeps what it receives.
//
// Sampling picks a lobe in proportion to the mean of its weight at the given direction and answers
// the mixture's value and density, so sampled and evaluated densities agree. The reverse values of a
// refraction through a dielectric base, smooth or rough, are those of the refraction back, which the
// surface's other side makes with its own shares (from the interior, with no coats).
#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/materials/Material.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/BsdfOrenNayar.h"
#include "didod/core/scattering/BssdfRW.h"

namespace hv::didod {

// The layer nodes over a material node, top first: its "layer" input, then each layer's own
// "layer" input (a chain that comes back to a node already taken ends there). False, after
// logging why, when the layers cannot be built; requireLayers makes an empty chain an error.
bool readLayerChain(
    const hv::didod_sdk::Node& node, std::vector<hv::didod_sdk::Node>& layers, bool requireLayers);

// The layered core both layered materials are.
class alignas(32) MaterialLayered : public Material {
public:
    enum class BaseKind : uint8_t { None, Conductor, Dielectric, OrenNayar, Sheet, Subsurface };

    // A coat of the stack.
    struct Coat {
        BsdfMSA lobe;
        float opacity = 1; // the surface opacity, 0 to 1
        // Directional albedo of the reflection over its smooth Fresnel reflectance (at least 1) at
        // 16 cosines; a rough coat can keep more than F, and the light it passes on is reduced by that.
        float albedoRatio[16];
    };

    int hitDataSize() const override;
    void prepare() override;
    bool setupHit(void* data, MaterialHit& hit) const override;
    bool sample(LobeSample& out, const void* data, double3 given, double2 u) const override;
    void evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const override;
    bool setupMedium(MediumRecord& out, const void* data) const override;
    // A microfacet base with a connected roughness answers its per-hit roughness (the smaller of the
    // pair, as the constant is); every other stack the constant.
    float hitRoughness(const void* data) const override;

    // Evaluates the base lobe for (dirIn, dirOut) into out with its per-hit block; flags are the two
    // bytes of the caller's context passed on to the microfacet evaluation (transport mode, cosine-
    // weighted compensation). Answers 1 - max roughness of a microfacet base with a density, else 0.
    float evalBaseLobe(
        LobeSample& out, double3 dirIn, double3 dirOut, uint8_t const flags[2], void const* baseData) const;

    std::vector<hv::didod_sdk::Node> layers;  // top first
    std::vector<std::unique_ptr<Coat>> coats; // one per layer, top first

    // The lobe under the coats: one of the two embedded base lobes (null without a base).
    Bsdf const* base = nullptr;
    BsdfMSA baseMsa;
    BsdfOrenNayar baseOrenNayar;
    BssdfRW baseSubsurface;
    BaseKind baseKind = BaseKind::None;
    float3 sheetTransmittance = {1, 1, 1};
    BsdfMSA sheetBack;              // the sheet's lobe for its back side
    float sheetAlbedoRatio[16];     // as Coat::albedoRatio, for the sheet's reflection
    float sheetBackAlbedoRatio[16]; // and for its back lobe's
    // For an opaque base under coats: the light the coats let out of the base lobe's exit over what
    // they let out of a diffuse exit, at 16 cosines of the incident direction (all 1 when the base's
    // roughness varies over the surface).
    float exitShape[16];
    hv::didod_sdk::Input sheetTransmittanceInput; // kept while connected

protected:
    MaterialLayered() = default;
    // Reads the layer chain, the base lobe and the coats.
    bool readLayered(const hv::didod_sdk::Node& node, bool requireLayers);

private:
    struct Profile;
    struct Hit;
    void profile(Profile& p, const Hit& h, double cosine) const;
    // As profile, from the interior of a dielectric base (which sees no coats) or from its outside.
    void profileFrom(Profile& p, const Hit& h, double cosine, bool interior) const;
    // For a refraction through a dielectric base, the profiles the surface's other side makes the
    // refraction back with, at the new and at the given direction; false for any other pair (made
    // back on the same side).
    bool otherSideProfiles(
        Profile& atNew, Profile& atGiven, const Hit& h, double newCosine, double givenCosine) const;
    const void* baseBlock(const void* data) const;
    const void* coatBlock(const void* data, size_t k) const;
    // The value (weight x density) and density of lobe i for the pair.
    bool evalLobe(size_t i, LobeValue& v, const Hit& h, double3 dirNew, double3 given) const;
    bool lobeIsDelta(size_t i, const Hit& h) const;
    // A walk in a subsurface body that meets the surface from inside: out through the coats or back in.
    bool sampleFromBody(LobeSample& out, const Hit& h, double3 given, double2 u) const;
    bool sampleLobes(LobeSample& out, const Hit& h, double3 given, double2 u) const;
    // The sheet's lobe for the side the hit sees.
    const BsdfMSA& sheetLobe(const Hit& h) const;
    size_t lobeCount() const;
    // The mixture of every lobe with a density at the pair into out (the value of lobe known given);
    // false, out untouched, when none has one.
    bool mixture(LobeValue& out, const Hit& h, const Profile& pg, const Profile& po, double3 dirNew,
        double3 given, size_t known, const LobeValue* knownValue) const;
    void pairFactor(float out[8], size_t i, const Profile& a, const Profile& b, const Hit& h) const;
    // The part of a hit that gives an opaque base back what its coats reflect down.
    void setupReturn(Hit& h) const;
    void tabulateExitShape();
    // Samples the rough-diffuse or the microfacet base lobe alone (with the diffuse multiple scattering).
    bool sampleBaseLobe(LobeSample& s, const Hit& h, RandomManager& src, double3 given, double2 v,
        bool radiance, bool cosineWeighted) const;
    // Adds to a rough-diffuse base's value the light its single-scattering weight leaves out.
    void addDiffuseMultipleScattering(LobeSample& s, const Hit& h, double cosNew, double cosGiven) const;

    int m_baseOffset = 0;
    int m_coatOffset = 0;
    int m_coatStride = 0;
    int m_size = 0;
};

class alignas(32) MaterialLayer final : public MaterialLayered {
public:
    explicit MaterialLayer(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    // Re-reads the layers from the node; false after logging why when they cannot be built.
    bool readParams(const hv::didod_sdk::Node& node) override;
};

class alignas(32) MaterialStd final : public MaterialLayered {
public:
    explicit MaterialStd(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    // As MaterialLayer::readParams; a node with neither a base lobe nor a layer is refused.
    bool readParams(const hv::didod_sdk::Node& node) override;

    bool hasBase = false;
};

} // namespace hv::didod
