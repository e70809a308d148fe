#include "didod/core/materials/MaterialLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "didod/core/base/Contracts.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/LayerBaseLobe.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "hv_core/log/Log.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

namespace {
// Coats beyond this many are not rendered.
constexpr size_t kMaxCoats = 8;
// Lobes of the stack: the coats, then at most two of the base.
constexpr size_t kMaxLobes = kMaxCoats + 2;

// Kinds whose node is a base lobe a stack can sit on.
bool isBaseKind(const hv::didod_sdk::Node& n)
{
    return n.isTypeOf("conductor") || n.isTypeOf("dielectric") || n.isTypeOf("orenNayar")
        || n.isTypeOf("subsurface") || n.isTypeOf("sheet") || n.isTypeOf("complexSheet");
}

int round32(int n) { return (n + 31) & ~31; }

float mean8(const float v[8])
{
    float s = 0;
    for (int j = 0; j < 8; ++j) s += v[j];
    return s * 0.125f;
}

// The seed of the random-number source of the material's own, when the hit brings none: from the
// sample numbers, so that a sample is reproducible.
unsigned long seedOf(double2 u)
{
    uint64_t a, b;
    std::memcpy(&a, &u.x, 8);
    std::memcpy(&b, &u.y, 8);
    uint64_t h = a * 0x9e3779b97f4a7c15ull ^ (b + 0x632be59bd9b4e019ull + (a << 6) + (a >> 2));
    h ^= h >> 31;
    return (unsigned long)(h * 0xbf58476d1ce4e5b9ull);
}

// Samples a microfacet lobe's reflection alone (a visible normal, the mirror direction about it).
bool sampleReflection(LobeSample& s, float fresnel[8], const BsdfMSA& lobe, const LobeHitData& d,
    RandomManager& src, double3 given, double2 v, bool radiance, bool cosineWeighted)
{
    double3 g = BsdfMSA::rotate(given, d.rotation), m;
    int tries = 0;
    if (lobe.sampleNormal(m, tries, src, g, d, {float(v.x), float(v.y)}) < kLobeEpsilon) return false;
    double c = std::min(dot(m, g), 1.0);
    if (c < kLobeEpsilon) return false;
    lobe.hitFresnel(fresnel, d, float(c));
    return lobe.scatterWithNormal(s, fresnel, g, m, d, 0.0, 1.0f, radiance, cosineWeighted).first;
}

// The wavelength set of the prepared tables: eight samples at 550 nm, white.
WavelengthSet tableWavelengths()
{
    WavelengthSet ws {};
    for (int j = 0; j < 8; ++j) {
        ws.bins[j] = 128;
        ws.wavelengths[j] = 550;
        ws.reflectanceR[j] = ws.reflectanceG[j] = ws.reflectanceB[j] = 1.0f / 3;
        ws.reflectanceWhite[j] = 1;
    }
    return ws;
}

// Fills ratio with the lobe's reflection albedo over its smooth Fresnel reflectance at the cosines
// (i + 0.5) / 16, estimated with 1024 fixed-seed samples each at one wavelength; all 1 for a mirror or a
// roughness that varies over the surface. Below 1 where masking keeps the rough reflection under F
// (grazing light): the layers below then receive what the coat does not reflect.
void tabulateAlbedoRatio(float ratio[16], const BsdfMSA& lobe)
{
    std::fill(ratio, ratio + 16, 1.0f);
    const float* r = lobe.microfacet.roughness;
    if (lobe.microfacet.roughnessInput.connected() || std::max(r[0], r[1]) <= kDeltaRoughness) return;
    const WavelengthSet ws = tableWavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    LobeHitData d;
    lobe.setupHit(&d, hit, nullptr, nullptr, 0, false);
    PcgRandomManager src(1);
    const int n = 1024;
    for (int i = 0; i < 16; ++i) {
        double mu = (i + 0.5) / 16;
        double3 given {std::sqrt(1 - mu * mu), 0, mu};
        double sum = 0;
        float fresnel[8];
        for (int k = 0; k < n; ++k) {
            LobeSample s;
            double2 v {(k + src.nextDouble()) / n, src.nextDouble()};
            if (sampleReflection(s, fresnel, lobe, d, src, given, v, false, false)) sum += s.weight[0];
        }
        lobe.hitFresnel(fresnel, d, float(mu));
        if (fresnel[0] > 1e-6f) ratio[i] = std::max(0.0f, float(sum / n / fresnel[0]));
    }
}

// The table's ratio at a cosine, linear between the cell centres.
float albedoRatioAt(const float ratio[16], float c)
{
    float x = std::clamp(c * 16 - 0.5f, 0.0f, 15.0f);
    int i = std::min(int(x), 14);
    float t = x - i;
    return ratio[i] * (1 - t) + ratio[i + 1] * t;
}

bool roughnessIsDelta(const LobeHitData& d)
{
    return std::max(d.roughness[0], d.roughness[1]) <= kDeltaRoughness;
}
} // namespace

struct MaterialLayered::Hit {
    MaterialHit* hit = nullptr;
    RandomManager* source = nullptr;
    float vacuum[8];
    float inside[8];
    float sheetTransmittance[8];
    uint8_t flags[2] = {0, 0};
    bool fromInside = false; // a dielectric base seen from its interior (no coats), or a subsurface body
    // The medium behind the surface that the base described at set-up. A transmitting sample writes it
    // back into the MaterialHit, which the members of a blend share.
    const float* mediumSigmaT = nullptr;
    const float* mediumSigmaS = nullptr;
    float mediumAnisotropy = 0;
    uint8_t mediumKind = MaterialHit::NoMedium;
    // What an opaque base under coats gets back of the light the coats reflect down again
    // (`returnsToBase`): the base's albedo and the light a diffuse exit passes, 2 int A_K(mu) mu dmu.
    bool returnsToBase = false;
    float baseAlbedo[8];
    float diffusePass[8];
};

// What a direction of the pair sees of the stack: the light A_k that passes the coats above coat k,
// each coat's reflectance F_k, the sheet's reflectance, and the lobes' selection weights.
struct MaterialLayered::Profile {
    float pass[kMaxCoats + 1][8];
    float coatF[kMaxCoats][8];
    float sheetF[8];
    float select[kMaxLobes];
    float total;
    double cosine;
};

// ---- Reading -----------------------------------------------------------------------------------------

bool readLayerChain(
    const hv::didod_sdk::Node& node, std::vector<hv::didod_sdk::Node>& layers, bool requireLayers)
{
    layers.clear();
    if (node.isNullHandle()) {
        hv::logError("Cannot retrieve layer from null material.");
        return false;
    }
    if (node.isTypeOf("emitter")) {
        hv::logError("Cannot create MaterialLayerOld from an emitter.");
        return false;
    }
    if (node.isTypeOf("lambert")) {
        hv::logError("Cannot create MaterialLayerOld from a lambert.");
        return false;
    }
    hv::didod_sdk::Node next = inputNode(optionalInput(node, "layer"));
    while (!next.isNullHandle()) {
        if (!next.isTypeOf("layer")) {
            hv::logError("Cannot retrieve layer from node of type %s.", next.type().buf());
            layers.clear();
            return false;
        }
        bool seen = next == node;
        for (const hv::didod_sdk::Node& l : layers) seen = seen || l == next;
        if (seen) break;
        layers.push_back(next);
        next = inputNode(optionalInput(next, "layer"));
    }
    if (requireLayers && layers.empty()) {
        hv::logError("Cannot render base material with no layers.");
        return false;
    }
    return true;
}

bool MaterialLayered::readLayered(const hv::didod_sdk::Node& n, bool requireLayers)
{
    Material::readParams(n);
    coats.clear();
    base = nullptr;
    baseKind = BaseKind::None;
    sheetTransmittanceInput = hv::didod_sdk::Input();
    sheetTransmittance = {1, 1, 1};
    bool ok = readLayerChain(n, layers, requireLayers);
    if (ok) {
        if (n.isTypeOf("conductor")) {
            baseKind = BaseKind::Conductor;
            baseMsa.readParams(n, 3);
        } else if (n.isTypeOf("dielectric")) { // complex materials too
            baseKind = BaseKind::Dielectric;
            baseMsa.readParams(n, 3);
        } else if (n.isTypeOf("orenNayar")) {
            baseKind = BaseKind::OrenNayar;
            baseOrenNayar.readParams(n);
        } else if (n.isTypeOf("subsurface")) {
            baseKind = BaseKind::Subsurface;
            baseSubsurface.readParams(n);
        } else if (n.isTypeOf("sheet")) { // complex sheets too
            baseKind = BaseKind::Sheet;
            baseMsa.readParams(n, 2);
            sheetBack.readParams(n, 4);
            hv::didod_sdk::Input t = optionalInput(n, "transmittance");
            if (!t.isNullHandle()) {
                if (t.connected()) sheetTransmittanceInput = t;
                sheetTransmittance = inputRgb(t, true);
                for (float* c : {&sheetTransmittance.x, &sheetTransmittance.y, &sheetTransmittance.z})
                    *c = std::isfinite(*c) ? std::clamp(*c, 0.0f, 1.0f) : 0.0f;
            }
        }
        if (baseKind == BaseKind::OrenNayar)
            base = &baseOrenNayar;
        else if (baseKind == BaseKind::Subsurface)
            base = &baseSubsurface;
        else if (baseKind != BaseKind::None)
            base = &baseMsa;
        if (layers.size() > kMaxCoats)
            hv::logWarning("Only the first %d layers of %s are rendered.", int(kMaxCoats), n.name().buf());
        // A coat over a coloured body of some depth refracts into the body itself.
        unsigned role = baseKind == BaseKind::Dielectric && baseMsa.medium.depth > 0 ? 0 : 1;
        for (size_t k = 0; k < std::min(layers.size(), kMaxCoats); ++k) {
            auto coat = std::make_unique<Coat>();
            coat->lobe.readParams(layers[k], role);
            hv::didod_sdk::Input o = optionalInput(layers[k], "surfaceOpacity");
            double v = o.isNullHandle() ? 100.0 : o.asReal(true, nullptr);
            coat->opacity = std::isfinite(v) ? float(std::clamp(v * 0.01, 0.0, 1.0)) : 1.0f;
            coats.push_back(std::move(coat));
        }
    }
    sides.reflects = true;
    sides.transmits
        = baseKind == BaseKind::Dielectric || baseKind == BaseKind::Sheet || baseKind == BaseKind::Subsurface;
    sides.thinTransmitter = baseKind == BaseKind::Sheet;
    roughness = base == &baseMsa ? 1 - baseMsa.maxSmoothness() : 1.0f;
    prepare();
    return ok;
}

void MaterialLayered::prepare()
{
    m_baseOffset = round32(int(sizeof(Hit)));
    int baseSize = 0;
    if (base == &baseMsa)
        baseSize = baseMsa.prepare();
    else if (base == &baseOrenNayar)
        baseSize = baseOrenNayar.prepare();
    else if (base == &baseSubsurface)
        baseSize = baseSubsurface.prepare();
    if (baseKind == BaseKind::Sheet) baseSize = std::max(baseSize, sheetBack.prepare());
    m_coatOffset = m_baseOffset + round32(baseSize);
    m_coatStride = 0;
    for (auto& c : coats) {
        m_coatStride = std::max(m_coatStride, round32(c->lobe.prepare()));
        tabulateAlbedoRatio(c->albedoRatio, c->lobe);
    }
    if (baseKind == BaseKind::Sheet) {
        tabulateAlbedoRatio(sheetAlbedoRatio, baseMsa);
        tabulateAlbedoRatio(sheetBackAlbedoRatio, sheetBack);
    } else {
        std::fill(sheetAlbedoRatio, sheetAlbedoRatio + 16, 1.0f);
        std::fill(sheetBackAlbedoRatio, sheetBackAlbedoRatio + 16, 1.0f);
    }
    m_size = m_coatOffset + m_coatStride * int(coats.size());
    tabulateExitShape();
}

void MaterialLayered::tabulateExitShape()
{
    std::fill(exitShape, exitShape + 16, 1.0f);
    const bool returns
        = !coats.empty() && (baseKind == BaseKind::OrenNayar || baseKind == BaseKind::Conductor);
    if (!returns || (base == &baseMsa && baseMsa.microfacet.roughnessInput.connected())
        || (base == &baseOrenNayar && baseOrenNayar.gd.connected()))
        return;
    const WavelengthSet ws = tableWavelengths();
    PcgRandomManager src(3);
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    hit.random = &src;
    hit.flags = MaterialHit::kFromOutside;
    void* data = std::aligned_alloc(32, size_t(round32(m_size) + 32));
    if (!data) return;
    float shape[16];
    bool ok = setupHit(data, hit);
    const Hit& h = *static_cast<const Hit*>(data);
    const float diffuse = mean8(h.diffusePass);
    ok = ok && diffuse > 1e-3f;
    const int n = 512;
    for (int i = 0; ok && i < 16; ++i) {
        double mu = (i + 0.5) / 16;
        double3 given {std::sqrt(1 - mu * mu), 0, mu};
        double sum = 0, sumPassed = 0;
        for (int k = 0; k < n; ++k) {
            double2 v {(k + src.nextDouble()) / n, src.nextDouble()};
            LobeSample s;
            if (!sampleBaseLobe(s, h, src, given, v, false, false) || !(s.direction.z > 0)) continue;
            Profile p;
            profile(p, h, s.direction.z);
            sum += s.weight[0];
            sumPassed += double(s.weight[0]) * p.pass[coats.size()][0];
        }
        ok = sum > 0;
        if (ok) shape[i] = float(sumPassed / sum / diffuse);
    }
    if (ok) std::copy(shape, shape + 16, exitShape);
    std::free(data);
}

int MaterialLayered::hitDataSize() const { return m_size; }

// ---- Per hit -----------------------------------------------------------------------------------------

const void* MaterialLayered::baseBlock(const void* data) const
{
    return static_cast<const uint8_t*>(data) + m_baseOffset;
}

const void* MaterialLayered::coatBlock(const void* data, size_t k) const
{
    return static_cast<const uint8_t*>(data) + m_coatOffset + m_coatStride * int(k);
}

size_t MaterialLayered::lobeCount() const
{
    size_t n = coats.size();
    if (baseKind == BaseKind::Sheet) return n + 2;
    return baseKind == BaseKind::None ? n : n + 1;
}

bool MaterialLayered::setupHit(void* data, MaterialHit& hit) const
{
    if (!hit.wavelengthSet) return false;
    Hit& h = *new (data) Hit();
    h.hit = &hit;
    h.source = hit.random;
    std::fill(h.vacuum, h.vacuum + 8, 1.0f);
    h.flags[0] = hit.lightPath ? 1 : 0;
    h.flags[1] = hit.compensationShape > 0.5f ? 1 : 0;
    void* b = static_cast<uint8_t*>(data) + m_baseOffset;
    HV_DCHECK(isWavelengthIndex(hit.wavelengthIndex));
    int wl = hit.wavelengthIndex & 7;
    hit.mediumSigmaT = hit.mediumSigmaS = nullptr;
    hit.mediumAnisotropy = 0;
    hit.mediumKind = MaterialHit::NoMedium;
    switch (baseKind) {
    case BaseKind::None:
        break;
    case BaseKind::Subsurface:
        // The body's medium is entered from outside only; a walk inside meets the surface to leave.
        h.fromInside = !(hit.flags & MaterialHit::kFromOutside);
        if (!h.fromInside) baseSubsurface.setupHit(b, hit, nullptr, nullptr, wl, false);
        break;
    case BaseKind::Conductor:
        baseMsa.setupHit(b, hit, nullptr, nullptr, wl, false);
        break;
    case BaseKind::OrenNayar:
        baseOrenNayar.setupHit(b, hit, nullptr, nullptr, wl, false);
        break;
    case BaseKind::Sheet: {
        // The back side meets the sheet's own back lobe first; the coats lie on the front.
        h.fromInside = !(hit.flags & MaterialHit::kFromOutside);
        sheetLobe(h).setupHit(b, hit, nullptr, nullptr, wl, false);
        float3 t = sheetTransmittance;
        if (sheetTransmittanceInput.connected() && hit.context) {
            t = evalInputRgb(*hit.context, sheetTransmittanceInput);
            for (float* c : {&t.x, &t.y, &t.z}) *c = std::isfinite(*c) ? std::clamp(*c, 0.0f, 1.0f) : 0.0f;
        }
        reflectanceValues(h.sheetTransmittance, t, hit);
        break;
    }
    case BaseKind::Dielectric: {
        h.fromInside = !(hit.flags & MaterialHit::kFromOutside);
        if (!h.fromInside) {
            baseMsa.setupHit(b, hit, nullptr, nullptr, wl, true);
            break;
        }
        // From the interior the body's own index is on the incident side.
        baseMsa.setupHit(b, hit, nullptr, nullptr, wl, false);
        const LobeHitData& d = *static_cast<const LobeHitData*>(b);
        std::copy(d.iorValues, d.iorValues + 8, h.inside);
        baseMsa.setupHit(b, hit, h.inside, h.vacuum, wl, false);
        break;
    }
    }
    h.mediumSigmaT = hit.mediumSigmaT;
    h.mediumSigmaS = hit.mediumSigmaS;
    h.mediumAnisotropy = hit.mediumAnisotropy;
    h.mediumKind = hit.mediumKind;
    for (size_t k = 0; k < coats.size(); ++k)
        coats[k]->lobe.setupHit(const_cast<void*>(coatBlock(data, k)), hit, nullptr, nullptr, wl, false);
    setupReturn(h);
    return true;
}

// Gauss-Legendre nodes and weights on [0, 1].
namespace {
constexpr int kReturnNodes = 8;
constexpr double kReturnX[kReturnNodes] = {0.019855071751231856, 0.10166676129318664, 0.2372337950418355,
    0.40828267875217511, 0.59171732124782489, 0.7627662049581645, 0.89833323870681336, 0.98014492824876814};
constexpr double kReturnW[kReturnNodes] = {0.050614268145188129, 0.11119051722668724, 0.15685332293894364,
    0.18134189168918099, 0.18134189168918099, 0.15685332293894364, 0.11119051722668724, 0.050614268145188129};
} // namespace

void MaterialLayered::setupReturn(Hit& h) const
{
    h.returnsToBase = !coats.empty() && (baseKind == BaseKind::OrenNayar || baseKind == BaseKind::Conductor);
    if (!h.returnsToBase) return;
    const void* b = baseBlock(&h);
    if (baseKind == BaseKind::OrenNayar) {
        // Compensated for its own multiple scattering, the rough-diffuse base's albedo is its reflectance.
        const auto& d = *static_cast<const BsdfOrenNayar::HitData*>(b);
        std::copy(d.reflectance, d.reflectance + 8, h.baseAlbedo);
    } else {
        // A conductor's hemispherical albedo is close to its Fresnel reflectance at the cosine where
        // Schlick's form takes its hemispherical mean, (1 - c)^5 = 1 / 21.
        const auto& d = *static_cast<const LobeHitData*>(b);
        baseMsa.hitFresnel(h.baseAlbedo, d, 0.4564f);
        for (float& v : h.baseAlbedo) v = std::clamp(v, 0.0f, 1.0f);
    }
    std::fill(h.diffusePass, h.diffusePass + 8, 0.0f);
    Profile p;
    for (int i = 0; i < kReturnNodes; ++i) {
        profileFrom(p, h, kReturnX[i], false);
        const float* A = p.pass[coats.size()];
        for (int j = 0; j < 8; ++j) h.diffusePass[j] += float(2 * kReturnW[i] * kReturnX[i] * A[j]);
    }
}

void MaterialLayered::profile(Profile& p, const Hit& h, double cosine) const
{
    profileFrom(p, h, cosine, h.fromInside && baseKind == BaseKind::Dielectric);
}

void MaterialLayered::profileFrom(Profile& p, const Hit& h, double cosine, bool interior) const
{
    const void* data = &h;
    float c = float(std::min(std::fabs(cosine), 1.0));
    p.cosine = c;
    const size_t K = coats.size();
    std::fill(p.pass[0], p.pass[0] + 8, 1.0f);
    for (size_t k = 0; k < K; ++k) {
        float* F = p.coatF[k];
        if (interior) {
            std::fill(F, F + 8, 0.0f);
        } else {
            coats[k]->lobe.hitFresnel(F, *static_cast<const LobeHitData*>(coatBlock(data, k)), c);
            const float o = coats[k]->opacity * albedoRatioAt(coats[k]->albedoRatio, c);
            for (int j = 0; j < 8; ++j) F[j] = std::min(o * std::clamp(F[j], 0.0f, 1.0f), 1.0f);
        }
        float s[8];
        for (int j = 0; j < 8; ++j) {
            s[j] = p.pass[k][j] * F[j];
            p.pass[k + 1][j] = p.pass[k][j] * (1 - F[j]);
        }
        // Seen from behind a sheet the coats only pass on what the sheet lets through.
        p.select[k] = baseKind == BaseKind::Sheet && h.fromInside ? 0.0f : mean8(s);
    }
    const float* A = p.pass[K];
    if (baseKind == BaseKind::Sheet) {
        const bool back = h.fromInside;
        sheetLobe(h).hitFresnel(p.sheetF, *static_cast<const LobeHitData*>(baseBlock(data)), c);
        float r[8], t[8];
        const float ratio = albedoRatioAt(back ? sheetBackAlbedoRatio : sheetAlbedoRatio, c);
        for (int j = 0; j < 8; ++j) {
            p.sheetF[j] = std::min(std::clamp(p.sheetF[j], 0.0f, 1.0f) * ratio, 1.0f);
            r[j] = (back ? 1.0f : A[j]) * p.sheetF[j];
            t[j] = A[j] * (1 - p.sheetF[j]) * h.sheetTransmittance[j];
        }
        p.select[K] = mean8(r);
        p.select[K + 1] = mean8(t);
    } else if (baseKind != BaseKind::None) {
        p.select[K] = mean8(A);
    }
    p.total = 0;
    for (size_t i = 0; i < lobeCount(); ++i) p.total += p.select[i];
}

bool MaterialLayered::otherSideProfiles(
    Profile& atNew, Profile& atGiven, const Hit& h, double newCosine, double givenCosine) const
{
    if (baseKind != BaseKind::Dielectric || !(newCosine < 0)) return false;
    const bool interior = !h.fromInside;
    profileFrom(atNew, h, newCosine, interior);
    profileFrom(atGiven, h, givenCosine, interior);
    return true;
}

void MaterialLayered::pairFactor(
    float out[8], size_t i, const Profile& a, const Profile& b, const Hit& h) const
{
    const size_t K = coats.size();
    if (i < K) {
        for (int j = 0; j < 8; ++j) out[j] = coats[i]->opacity * a.pass[i][j] * b.pass[i][j];
        if (h.fromInside) std::fill(out, out + 8, 0.0f);
        return;
    }
    // Into a subsurface body the light passes the coats once; it leaves through them in a later hit.
    if (baseKind == BaseKind::Subsurface) {
        std::copy(a.pass[K], a.pass[K] + 8, out);
        return;
    }
    if (baseKind == BaseKind::Sheet) {
        // Straight through: the coats once, on the front side's way in or the back side's way out.
        if (i == K + 1) {
            for (int j = 0; j < 8; ++j) out[j] = a.pass[K][j] * (1 - a.sheetF[j]) * h.sheetTransmittance[j];
            return;
        }
        // The reflection of the back side sees no coat.
        if (h.fromInside) {
            std::fill(out, out + 8, 1.0f);
            return;
        }
    }
    for (int j = 0; j < 8; ++j) out[j] = a.pass[K][j] * b.pass[K][j];
    if (!h.returnsToBase) return;
    // What the base sends up and the coats reflect back down reaches the base again, and so on: the
    // base's light is raised by 1 / (1 - albedo (1 - pass)), pass being what the coats let out of the
    // base's exit: a diffuse exit's, shaped by the base lobe's spread at the two cosines (the mean of
    // the two keeps the pair symmetric).
    const float shape = 0.5f
        * (albedoRatioAt(exitShape, float(std::fabs(a.cosine)))
            + albedoRatioAt(exitShape, float(std::fabs(b.cosine))));
    for (int j = 0; j < 8; ++j) {
        const float pass = std::min(h.diffusePass[j] * shape, 1.0f);
        const float kept = 1 - h.baseAlbedo[j] * std::clamp(1 - pass, 0.0f, 1.0f);
        out[j] /= std::max(kept, 1e-3f);
    }
}

float MaterialLayered::hitRoughness(const void* data) const
{
    if (base != &baseMsa || !baseMsa.microfacet.roughnessInput.connected()) return roughness;
    const LobeHitData& d = *static_cast<const LobeHitData*>(baseBlock(data));
    return std::min(d.roughness[0], d.roughness[1]);
}

const BsdfMSA& MaterialLayered::sheetLobe(const Hit& h) const { return h.fromInside ? sheetBack : baseMsa; }

bool MaterialLayered::lobeIsDelta(size_t i, const Hit& h) const
{
    const size_t K = coats.size();
    if (i < K) return roughnessIsDelta(*static_cast<const LobeHitData*>(coatBlock(&h, i)));
    if (baseKind == BaseKind::OrenNayar) return false;
    if (baseKind == BaseKind::Subsurface) return true;
    if (baseKind == BaseKind::Sheet && i == K + 1) return true;
    return roughnessIsDelta(*static_cast<const LobeHitData*>(baseBlock(&h)));
}

bool MaterialLayered::evalLobe(size_t i, LobeValue& v, const Hit& h, double3 dirNew, double3 given) const
{
    v = LobeValue();
    const size_t K = coats.size();
    const bool radiance = h.flags[0] != 0, cosineWeighted = h.flags[1] != 0;
    // A coat's or a sheet's reflection alone.
    auto reflection = [&](const BsdfMSA& lobe, const void* block) {
        if (!(dirNew.z > 0)) return false;
        lobe.eval(v, dirNew, given, *static_cast<const LobeHitData*>(block), radiance, 1.0f, cosineWeighted);
        return v.pdf > 0;
    };
    if (i < K) return reflection(coats[i]->lobe, coatBlock(&h, i));
    if (baseKind == BaseKind::Sheet) return i == K && reflection(sheetLobe(h), baseBlock(&h));
    if (baseKind == BaseKind::Subsurface) return false;
    if (baseKind != BaseKind::Dielectric && !(dirNew.z > 0)) return false;
    // The base through the layer material's base-lobe evaluation, which takes the given direction
    // in the lobe's anisotropy frame.
    double3 g = given;
    if (base == &baseMsa)
        g = BsdfMSA::rotate(given, static_cast<const LobeHitData*>(baseBlock(&h))->rotation);
    LobeSample s;
    evalBaseLobe(s, dirNew, g, h.flags, baseBlock(&h));
    if (baseKind == BaseKind::OrenNayar && s.pdf > 0) addDiffuseMultipleScattering(s, h, dirNew.z, g.z);
    v = s;
    return v.pdf > 0;
}

bool MaterialLayered::sampleBaseLobe(LobeSample& s, const Hit& h, RandomManager& src, double3 given,
    double2 v, bool radiance, bool cosineWeighted) const
{
    if (baseKind == BaseKind::OrenNayar) {
        if (!BsdfOrenNayar::sample(s, *static_cast<const BsdfOrenNayar::HitData*>(baseBlock(&h)), given, v))
            return false;
        addDiffuseMultipleScattering(s, h, s.direction.z, given.z);
        return true;
    }
    float fresnel[8];
    return baseMsa
        .sample(s, fresnel, src, *static_cast<const LobeHitData*>(baseBlock(&h)), given, float(v.x),
            float(v.y), radiance, cosineWeighted)
        .first;
}

void MaterialLayered::addDiffuseMultipleScattering(
    LobeSample& s, const Hit& h, double cosNew, double cosGiven) const
{
    const auto& d = *static_cast<const BsdfOrenNayar::HitData*>(baseBlock(&h));
    const double ms = BsdfOrenNayar::multipleScattering(d.s, cosNew, cosGiven);
    if (ms == 0) return;
    for (int j = 0; j < 8; ++j) {
        s.weight[j] = float(s.weight[j] + ms * d.reflectance[j]);
        s.weightReverse[j] = float(s.weightReverse[j] + ms * d.reflectance[j]);
    }
}

float MaterialLayered::evalBaseLobe(
    LobeSample& out, double3 dirIn, double3 dirOut, uint8_t const flags[2], void const* baseData) const
{
    return evalLayerBaseLobe(out, dirIn, dirOut, flags, {base, &baseMsa, &baseOrenNayar}, baseData);
}

bool MaterialLayered::mixture(LobeValue& out, const Hit& h, const Profile& pg, const Profile& po,
    double3 dirNew, double3 given, size_t known, const LobeValue* knownValue) const
{
    double pdf = 0, pdfReverse = 0, value[8] = {}, valueReverse[8] = {};
    float c[8], cr[8];
    // The reverse values are those of the pair sampled the other way: its lobe shares and factors.
    Profile rg, ro;
    const bool other = otherSideProfiles(rg, ro, h, dirNew.z, given.z);
    const Profile& pr = other ? rg : po;
    for (size_t l = 0; l < lobeCount(); ++l) {
        if (lobeIsDelta(l, h)) continue;
        LobeValue lv;
        if (l == known)
            lv = *knownValue;
        else if (!evalLobe(l, lv, h, dirNew, given))
            continue;
        pairFactor(c, l, pg, po, h);
        if (other)
            pairFactor(cr, l, rg, ro, h);
        else
            std::copy(c, c + 8, cr);
        pdf += pg.select[l] / pg.total * lv.pdf;
        if (pr.total > 0) pdfReverse += pr.select[l] / pr.total * lv.pdfReverse;
        for (int j = 0; j < 8; ++j) {
            value[j] += double(c[j]) * lv.weight[j] * lv.pdf;
            valueReverse[j] += double(cr[j]) * lv.weightReverse[j] * lv.pdfReverse;
        }
    }
    if (!(pdf > 0)) return false;
    out.pdf = pdf;
    out.pdfReverse = pdfReverse;
    for (int j = 0; j < 8; ++j) {
        out.weight[j] = float(value[j] / pdf);
        out.weightReverse[j] = pdfReverse > 0 ? float(valueReverse[j] / pdfReverse) : 0.0f;
    }
    return true;
}

bool MaterialLayered::sampleFromBody(LobeSample& out, const Hit& h, double3 given, double2 u) const
{
    Profile p;
    profile(p, h, given.z);
    const float* A = p.pass[coats.size()];
    const float leave = mean8(A);
    out = LobeSample();
    if (u.x < leave) {
        passThroughSample(out, given);
        out.pdf = out.pdfReverse = leave;
        for (int j = 0; j < 8; ++j) out.weight[j] = out.weightReverse[j] = A[j] / leave;
        return true;
    }
    // Reflected back into the body by the coats, as a mirror.
    const float stay = 1 - leave;
    if (!(stay > kLobeEpsilon)) return false;
    out.direction = {-given.x, -given.y, given.z};
    out.pdf = out.pdfReverse = stay;
    for (int j = 0; j < 8; ++j) out.weight[j] = out.weightReverse[j] = (1 - A[j]) / stay;
    out.smoothness = 1;
    return true;
}

bool MaterialLayered::sample(LobeSample& out, const void* data, double3 given, double2 u) const
{
    const Hit& h = *static_cast<const Hit*>(data);
    if (!(given.z > 0) || !h.hit) return false;
    if (!sampleLobes(out, h, given, u)) return false;
    // A transmission enters the medium this material's base described (members of a blend share the hit).
    if (out.smoothness == -1 || out.direction.z < 0) {
        MaterialHit& hit = *h.hit;
        const bool enters = !h.fromInside;
        hit.mediumSigmaT = enters ? h.mediumSigmaT : nullptr;
        hit.mediumSigmaS = enters ? h.mediumSigmaS : nullptr;
        hit.mediumAnisotropy = enters ? h.mediumAnisotropy : 0;
        hit.mediumKind = enters ? h.mediumKind : uint8_t(MaterialHit::NoMedium);
    }
    return true;
}

bool MaterialLayered::sampleLobes(LobeSample& out, const Hit& h, double3 given, double2 u) const
{
    if (baseKind == BaseKind::Subsurface && h.fromInside) return sampleFromBody(out, h, given, u);
    const void* data = &h;
    const size_t n = lobeCount();
    if (n == 0) return false;
    Profile pg;
    if (n == 1) {
        // A bare base: the lobe itself.
        pg.select[0] = pg.total = 1;
    } else {
        profile(pg, h, given.z);
        if (!(pg.total > 0)) return false;
    }
    // Pick a lobe with u.x and stretch the rest of u.x back over [0, 1).
    size_t i = 0;
    double x = u.x * pg.total, before = 0;
    while (i + 1 < n && (pg.select[i] <= 0 || x >= before + pg.select[i])) before += pg.select[i++];
    if (!(pg.select[i] > 0)) return false;
    double2 v {std::clamp((x - before) / pg.select[i], 0.0, 0.99999994), u.y};
    PcgRandomManager own(seedOf(u));
    RandomManager& src = h.source ? *h.source : own;
    const bool radiance = h.flags[0] != 0, cosineWeighted = h.flags[1] != 0;
    const size_t K = coats.size();

    LobeSample s;
    float fresnel[8];
    bool ok = false;
    auto reflection = [&](const BsdfMSA& lobe, const void* block) {
        return sampleReflection(s, fresnel, lobe, *static_cast<const LobeHitData*>(block), src, given, v,
            radiance, cosineWeighted);
    };
    if (i < K) {
        ok = reflection(coats[i]->lobe, coatBlock(data, i));
    } else if (baseKind == BaseKind::Sheet) {
        if (i == K) {
            ok = reflection(sheetLobe(h), baseBlock(data));
        } else {
            passThroughSample(s, given);
            ok = true;
        }
    } else if (baseKind == BaseKind::Subsurface) {
        passThroughSample(s, given);
        ok = true;
    } else {
        ok = sampleBaseLobe(s, h, src, given, v, radiance, cosineWeighted);
    }
    if (!ok || !(s.pdf > 0)) return false;
    if (n == 1) {
        out = s;
        return true;
    }

    Profile po;
    profile(po, h, s.direction.z);
    const double pi = pg.select[i] / pg.total;
    double pr = po.total > 0 ? po.select[i] / po.total : 0.0;
    float c[8];
    out = s;
    if (lobeIsDelta(i, h)) {
        pairFactor(c, i, pg, po, h);
        out.pdf = s.pdf * pi;
        for (int j = 0; j < 8; ++j) out.weight[j] = float(c[j] * s.weight[j] / pi);
        // The reverse values are those of the sample made the other way: its lobe share and factor.
        float cr[8];
        std::copy(c, c + 8, cr);
        Profile rg, ro;
        if (otherSideProfiles(rg, ro, h, s.direction.z, given.z)) {
            pr = rg.total > 0 ? rg.select[i] / rg.total : 0.0;
            pairFactor(cr, i, rg, ro, h);
        }
        out.pdfReverse = s.pdfReverse * pr;
        for (int j = 0; j < 8; ++j)
            out.weightReverse[j] = pr > 0 ? float(cr[j] * s.weightReverse[j] / pr) : 0.0f;
        return out.pdf > 0;
    }
    return mixture(out, h, pg, po, s.direction, given, i, &s);
}

void MaterialLayered::evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const
{
    out = LobeValue();
    const Hit& h = *static_cast<const Hit*>(data);
    if (!(given.z > 0) || !h.hit || (baseKind == BaseKind::Subsurface && h.fromInside)) return;
    if (lobeCount() == 1) {
        if (!lobeIsDelta(0, h)) evalLobe(0, out, h, dirNew, given);
        return;
    }
    Profile pg, po;
    profile(pg, h, given.z);
    profile(po, h, dirNew.z);
    if (!(pg.total > 0)) return;
    mixture(out, h, pg, po, dirNew, given, lobeCount(), nullptr);
}

bool MaterialLayered::setupMedium(MediumRecord& out, const void* data) const
{
    const Hit& h = *static_cast<const Hit*>(data);
    if (baseKind != BaseKind::Dielectric || h.fromInside || !h.hit) return false;
    out = MediumRecord();
    const MaterialHit& hit = *h.hit;
    if (hit.mediumSigmaT) std::copy(hit.mediumSigmaT, hit.mediumSigmaT + 8, out.sigmaT);
    if (hit.mediumSigmaS) std::copy(hit.mediumSigmaS, hit.mediumSigmaS + 8, out.sigmaS);
    out.anisotropy = hit.mediumAnisotropy;
    out.priority = priority;
    out.material = this;
    return true;
}

// ---- The two layered materials -----------------------------------------------------------------------

MaterialLayer::MaterialLayer(const hv::didod_sdk::Node& n)
{
    if (!n.isNullHandle()) MaterialLayer::readParams(n);
}

bool MaterialLayer::readParams(const hv::didod_sdk::Node& n) { return readLayered(n, true); }

MaterialStd::MaterialStd(const hv::didod_sdk::Node& n)
{
    if (!n.isNullHandle()) MaterialStd::readParams(n);
}

bool MaterialStd::readParams(const hv::didod_sdk::Node& n)
{
    if (!readLayered(n, false)) return false;
    hasBase = isBaseKind(n);
    if (!hasBase && layers.empty()) {
        hv::logError("No Substrate or Layer defined in the material.");
        return false;
    }
    return true;
}

} // namespace hv::didod
