// The microfacet lobe: set-up from nodes, per-hit set-up, Fresnel of a hit and the double-precision
// evaluation and sampling (single precision: BsdfMSAFloat.cpp).
#include "didod/core/scattering/BsdfMSA.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/ComplexIor.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/Fresnel.h"
#include "didod/core/scattering/LobeMath.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/ThinFilm.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/InputLookup.h"

namespace hv::didod {

using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

namespace {

constexpr double kEps = 9.999999974752427e-7; // the float 1e-6
constexpr float kVacuum[8] = {1, 1, 1, 1, 1, 1, 1, 1};

Node connectedNode(Input const& in)
{
    if (in.isNullHandle() || !in.connected()) return {};
    return in.output().node();
}

// The node a node-typed input refers to or is connected to.
Node nodeOf(Node const& node, char const* name)
{
    Input in = inputIfPresent(node, name);
    return hv::didod_sdk::acceptedNode(in, true);
}

bool buildTable(ComplexIorTable& table, Node const& complexNode)
{
    return table.build(asVec2d(complexNode.output("outIorN").asBuffer(nullptr)),
        asVec2d(complexNode.output("outIorK").asBuffer(nullptr)));
}

bool lowExtinction(Node const& complexNode)
{
    return complexIorHasLowExtinction(asVec2d(complexNode.output("outIorN").asBuffer(nullptr)),
        asVec2d(complexNode.output("outIorK").asBuffer(nullptr)));
}

inline bool indexMatched(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

// Whether the refraction of g about m from etaI into etaT goes below the surface (not total, not
// leaving above it). A normal that cannot refract always reflects: the automatic selection is then 1
// in sampling and evaluation alike.
inline bool refractsBelow(double3 g, double3 m, float etaI, float etaT)
{
    double eta = double(etaI) / etaT, c = dot(g, m);
    double J = eta * eta * (1 - c * c);
    if (J > 1) return false;
    return (c * eta - std::sqrt(1 - J)) * m.z - eta * g.z < -1e-6;
}

} // namespace

// ---- Set-up from nodes -------------------------------------------------------------------------------

void BsdfMSA::finishSetup()
{
    smoothnessMin = 0;
    smoothnessMax = 1;
    if (!microfacet.roughnessInput.connected()) {
        float const* r = microfacet.roughness;
        smoothnessMin = 1 - std::max(r[0], r[1]);
        smoothnessMax = 1 - std::min(r[0], r[1]);
    }
}

void BsdfMSA::readParams(Node const& node, unsigned role)
{
    coatIor = 0;
    ComplexIorTable table;
    // Complex-IOR set-up: a refracting lobe whose medium absorbs by the table's extinction.
    auto complexSetup = [&](Node const& inputs, bool dispersion) {
        microfacet.setupDielectricFromTable(table, inputIfPresent(inputs, "roughness"),
            inputIfPresent(inputs, "anisotropy"), inputIfPresent(inputs, "rotation"),
            nodeOf(inputs, "thinFilm"), dispersion);
        medium.complexTable = &microfacet.complexIor;
        medium.colorInput = Input();
        medium.depth = FLT_MAX;
        readMediumParams(medium, Node());
    };
    auto tableSetup = [&](Node const& inputs, bool transmitting) {
        microfacet.setupFromTable(table, inputIfPresent(inputs, "roughness"),
            inputIfPresent(inputs, "anisotropy"), inputIfPresent(inputs, "rotation"),
            nodeOf(inputs, "thinFilm"), transmitting);
        medium.colorInput = Input();
        medium.complexTable = nullptr;
        medium.depth = transmitting ? FLT_MAX : 0.0f;
        readMediumParams(medium, Node());
    };
    auto inputSetup = [&](Node const& inputs, bool multi, bool withTable, Input abbe, bool dispersion,
                          Input transmittance, Node const& scattering, float depth) {
        multiScattering = multi;
        Node film = nodeOf(inputs, "thinFilm");
        if (withTable) {
            microfacet.setupDielectricFromTable(table, inputIfPresent(inputs, "roughness"),
                inputIfPresent(inputs, "anisotropy"), inputIfPresent(inputs, "rotation"), film, dispersion);
        } else {
            microfacet.setupDielectricFromIor(inputIfPresent(inputs, "roughness"),
                inputIfPresent(inputs, "anisotropy"), inputIfPresent(inputs, "rotation"),
                inputIfPresent(inputs, "ior"), abbe, film, dispersion, false);
        }
        medium.colorInput = transmittance;
        medium.complexTable = nullptr;
        medium.depth = depth;
        readMediumParams(medium, scattering);
    };

    if (node.isTypeOf("complexIor")) {
        bool low = lowExtinction(node);
        buildTable(table, node);
        if (role == 3 && low) {
            bool dispersion = inputIfPresent(node, "dispersion").asBool(true, nullptr);
            complexSetup(node, dispersion);
        } else if (role == 3) {
            tableSetup(node, false);
        } else if (low) {
            complexSetup(node, false);
        } else {
            tableSetup(node, true);
        }
        finishSetup();
        return;
    }
    if (role != 3) {
        bool multi = inputIfPresent(node, "multiScattering").asBool(true, nullptr);
        inputSetup(node, multi, false, Input(), false, Input(), Node(), role == 0 ? 0.0f : FLT_MAX);
        if (role != 0) coatIor = float(inputIfPresent(node, "ior").asReal(true, nullptr));
        finishSetup();
        return;
    }
    if (node.isTypeOf("conductor")) {
        Input reflectance = inputIfPresent(node, "reflectance");
        Node behind = connectedNode(reflectance);
        if (!behind.isNullHandle() && behind.isTypeOf("complexIor")) {
            buildTable(table, behind);
            tableSetup(node, false);
        } else {
            microfacet.setupFromColor(reflectance, inputIfPresent(node, "roughness"),
                inputIfPresent(node, "anisotropy"), inputIfPresent(node, "rotation"),
                nodeOf(node, "thinFilm"));
            medium.colorInput = Input();
            medium.complexTable = nullptr;
            medium.depth = 0;
            readMediumParams(medium, Node());
        }
        finishSetup();
        return;
    }
    bool dispersion = inputIfPresent(node, "dispersion").asBool(true, nullptr);
    Node behind = connectedNode(inputIfPresent(node, "ior"));
    bool built = false, ignoreK = false;
    if (!behind.isNullHandle() && behind.isTypeOf("complexIor")) {
        ignoreK = inputIfPresent(behind, "ignoreK").asBool(false, nullptr);
        built = buildTable(table, behind);
        if (built && !ignoreK) {
            complexSetup(node, dispersion);
            finishSetup();
            return;
        }
    }
    float depth = float(inputIfPresent(node, "depth").asReal(true, nullptr) * 0.01);
    inputSetup(node, true, built && ignoreK, inputIfPresent(node, "abbe"), dispersion,
        inputIfPresent(node, "transmittance"), nodeOf(node, "scattering"), depth);
    finishSetup();
}

bool BsdfMSA::hasTexturedReflectance() const
{
    return !microfacet.transmitting && microfacet.reflectanceMode && microfacet.reflectanceInput.connected();
}

// ---- Per hit -----------------------------------------------------------------------------------------

void BsdfMSA::setupHit(void* data, MaterialHit& hit, float const* incidentIor, float const* otherIor,
    int wavelengthIndex, bool wantMedium) const
{
    HV_DCHECK(isWavelengthIndex(uint32_t(wavelengthIndex)));
    LobeHitData& d = *static_cast<LobeHitData*>(data);
    d.hit = &hit;
    microfacet.fillHitData(d, incidentIor ? incidentIor : kVacuum, otherIor, wavelengthIndex);
    if (!microfacet.transmitting) return;
    std::fill(d.bodyColor, d.bodyColor + 8, 1.0f);
    if ((hit.flags & MaterialHit::kFromOutside) && medium.density == 0) {
        if (!medium.evalColor(d.bodyColor, hit.context, *hit.wavelengthSet))
            std::fill(d.bodyColor, d.bodyColor + 8, 1.0f);
    }
    if (!wantMedium) return;
    if (otherIor) {
        hit.mediumKind = MaterialHit::NoMedium;
        hit.mediumAnisotropy = 0;
        hit.mediumSigmaT = nullptr;
        hit.mediumSigmaS = nullptr;
        return;
    }
    hit.mediumSigmaT = nullptr;
    if (medium.density != 0 && medium.evalAbsorption(d.bodyColor, hit.context, *hit.wavelengthSet))
        hit.mediumSigmaT = d.bodyColor;
    if (medium.gatherScattering(d.mediumColor, *hit.wavelengthSet)) {
        if (!hit.mediumSigmaT) hit.mediumSigmaT = d.mediumColor;
        hit.mediumSigmaS = d.mediumColor;
        hit.mediumKind = MaterialHit::InteriorMedium;
        hit.mediumAnisotropy = medium.anisotropy;
    } else {
        hit.mediumSigmaS = nullptr;
        hit.mediumKind = MaterialHit::NoMedium;
        hit.mediumAnisotropy = 0;
    }
}

void BsdfMSA::hitFresnel(float out[8], LobeHitData const& d, float cosine) const
{
    // A conductor roughened past its tables reflects its colour (it has no far-side index).
    if (d.diffuseFallback) {
        std::copy(d.iorValues, d.iorValues + 8, out);
        return;
    }
    float coat[8];
    float const* far = d.otherIor;
    if (coatIor > 0) {
        std::fill(coat, coat + 8, coatIor);
        far = coat;
    }
    evalFresnel(out, d.incidentIor, far, nullptr, microfacet.transmitting ? nullptr : d.extinction,
        d.hit->wavelengthSet->wavelengths, cosine, d.filmThickness, d.filmIor, microfacet.reflectanceMode);
}

void BsdfMSA::hitFresnelF(float out[8], LobeHitData const& d, bool fromIncidentSide, float cosine) const
{
    float const* wl = d.hit->wavelengthSet->wavelengths;
    bool refl = microfacet.reflectanceMode;
    if (!microfacet.transmitting) {
        evalFresnel(out, d.incidentIor, d.otherIor, nullptr, d.extinction, wl, cosine, d.filmThickness,
            d.filmIor, refl);
    } else if (coatIor > 0) {
        float coat[8];
        std::fill(coat, coat + 8, coatIor);
        evalFresnel(out, d.incidentIor, coat, nullptr, nullptr, wl, cosine, d.filmThickness, d.filmIor, refl);
    } else if (microfacet.filmReflectanceExternal.empty() && microfacet.filmReflectanceInternal.empty()) {
        float const* a = fromIncidentSide ? d.incidentIor : d.otherIor;
        float const* b = fromIncidentSide ? d.otherIor : d.incidentIor;
        evalFresnel(out, a, b, nullptr, nullptr, wl, cosine, d.filmThickness, d.filmIor, refl);
    } else {
        bool external = (d.hit->flags & MaterialHit::kFromOutside) != 0;
        microfacet.evalTabulatedReflectance(out, d.hit->wavelengthSet->bins, cosine, external);
    }
}

// ---- Shared pieces -----------------------------------------------------------------------------------

double3 BsdfMSA::rotate(double3 v, float r)
{
    if (r == 0) return v;
    double s = std::sin(double(r) * 0.5), c = std::cos(double(r) * 0.5);
    double a = 1 - 2 * s * s, b = 2 * s * c;
    return {a * v.x - b * v.y, a * v.y + b * v.x, v.z};
}

float3 BsdfMSA::rotateF(float3 v, float r)
{
    if (r == 0) return v;
    float s = std::sin(r * 0.5f), c = std::cos(r * 0.5f);
    float a = 1 - 2 * s * s, b = 2 * s * c;
    return {a * v.x - b * v.y, a * v.y + b * v.x, v.z};
}

float BsdfMSA::etaIn(LobeHitData const& d) const
{
    return d.incidentIor ? d.incidentIor[d.wavelengthIndex & 7] : 1.0f;
}
float BsdfMSA::etaOut(LobeHitData const& d) const
{
    return d.otherIor ? d.otherIor[d.wavelengthIndex & 7] : 1.0f;
}

float BsdfMSA::selection(float const fresnel[8]) const
{
    float s = 0;
    for (int i = 0; i < 8; ++i) s += fresnel[i];
    return clampSelectionProbability(s * 0.125f);
}

void BsdfMSA::conductorCompensation(LobeValue& v, LobeHitData const& d, double3 newDir, double3 givenDir,
    bool radiance, bool cosineWeighted) const
{
    float f0[8];
    conductorNormalReflectance8(f0, d.iorValues, d.extinctionValues);
    auto f = applyEnergyCompensation(
        v.weight, v.weightReverse, f0, newDir, givenDir, radiance, d.roughness, cosineWeighted);
    v.pdf *= f.first;
    v.pdfReverse *= f.second;
}

void BsdfMSA::dielectricCompensation(LobeValue& v, LobeHitData const& d, double3 newDir, double3 givenDir,
    bool radiance, float scale, float reverseScale) const
{
    auto f = applyDielectricEnergyCompensation(v.weight, v.weightReverse, newDir, givenDir, radiance,
        multiScattering, d.roughness, etaIn(d), etaOut(d), coatIor, scale, reverseScale);
    v.pdf *= double(f.first) / scale;
    v.pdfReverse *= double(f.second) / reverseScale;
}

float BsdfMSA::reflectionChoice(double3 g, double3 m, LobeHitData const& d, float P) const
{
    return indexMatched(etaIn(d), etaOut(d)) || refractsBelow(g, m, etaIn(d), etaOut(d)) ? P : 1.0f;
}

double BsdfMSA::takeFarSideFresnel(
    LobeValue& v, float const fresnel[8], double3 t, double3 m, LobeHitData const& d) const
{
    // The far side's values at its cosine with the normal, the indices swapped (its refraction back
    // always goes below its surface, to the given direction).
    float f[8];
    evalFresnel(f, d.otherIor ? d.otherIor : kVacuum, d.incidentIor ? d.incidentIor : kVacuum, nullptr,
        nullptr, d.hit->wavelengthSet->wavelengths, float(-dot(t, m)), d.filmThickness, d.filmIor,
        microfacet.reflectanceMode);
    for (int k = 0; k < 8; ++k) {
        const double here = 1.0 - fresnel[k];
        if (here > 0) v.weightReverse[k] = float(v.weightReverse[k] * ((1.0 - f[k]) / here));
    }
    return 1 - double(selection(f));
}

void BsdfMSA::compensateSample(
    LobeSample& s, LobeHitData const& d, double3 givenDir, bool radiance, bool cosineWeighted) const
{
    if (microfacet.transmitting)
        dielectricCompensation(s, d, s.direction, givenDir, radiance, 1.0f, 1.0f);
    else
        conductorCompensation(s, d, s.direction, givenDir, radiance, cosineWeighted);
}

// ---- Evaluation --------------------------------------------------------------------------------------

bool BsdfMSA::fillReflection(LobeValue& v, float const fresnel[8], double3 newDir, double3 givenDir,
    double3 normal, float const roughness[2])
{
    auto p = evalGgxReflection(v.weight, v.weightReverse, fresnel, newDir, givenDir, roughness, normal);
    if (p.first < kEps) return false;
    v.pdf = p.first;
    v.pdfReverse = p.second;
    HV_DCHECK(isDensity(v.pdf) && isDensity(v.pdfReverse));
    return true;
}

bool BsdfMSA::fillTransmission(LobeValue& v, float const fresnel[8], double3 newDir, double3 givenDir,
    double3 normal, float etaI, float etaT, float const roughness[2], bool radiance)
{
    if (!(newDir.z <= -kEps) || normal.z < 0 || dot(newDir, normal) > 0) return false;
    if (indexMatched(etaI, etaT)) {
        v.pdf = v.pdfReverse = 1;
        std::fill(v.weight, v.weight + 8, 1.0f);
        std::fill(v.weightReverse, v.weightReverse + 8, 1.0f);
        return true;
    }
    if (dot(newDir, givenDir) > 0) return false;
    double c = dot(givenDir, normal);
    double w = double(etaI) / etaT;
    w *= w;
    if (w * (1 - c * c) > 1) return false;
    if (2 * c * normal.z - givenDir.z < kEps) return false;
    if (newDir.z - 2 * dot(newDir, normal) * normal.z < kEps) return false;
    auto p = evalGgxTransmission(
        v.weight, v.weightReverse, fresnel, newDir, givenDir, roughness, etaI, etaT, normal);
    if (p.first < kEps) return false;
    v.pdf = p.first;
    v.pdfReverse = p.second;
    HV_DCHECK(isDensity(v.pdf) && isDensity(v.pdfReverse));
    if (radiance)
        for (float& x : v.weight) x = float(x * w);
    else
        for (float& x : v.weightReverse) x = float(x / w);
    return true;
}

void BsdfMSA::eval(LobeValue& v, double3 newDir, double3 givenDir, LobeHitData const& d, bool radiance,
    float reflectProbability, bool cosineWeighted) const
{
    HV_DCHECK(isUnitDirection(newDir) && isUnitDirection(givenDir));
    double3 n = rotate(newDir, d.rotation), g = rotate(givenDir, d.rotation);
    v.pdf = 0;
    if (std::max(d.roughness[0], d.roughness[1]) <= kDeltaRoughness) return;
    float fres[8];
    if (microfacet.transmitting) {
        if (n.z >= kEps) {
            double3 h = normalize(n + g);
            hitFresnel(fres, d, float(dot(h, g)));
            float P = reflectProbability, Pr = reflectProbability;
            if (reflectProbability < 0) {
                // Each direction picks the reflection as its own sampling does.
                const float s = selection(fres);
                P = reflectionChoice(g, h, d, s);
                Pr = reflectionChoice(n, h, d, s);
            }
            if (P < 1e-6f) return;
            if (!fillReflection(v, fres, n, g, h, d.roughness)) {
                v.pdf = 0;
                return;
            }
            if (Pr < 1e-6f) {
                // Sampled from n the reflection is never picked.
                dielectricCompensation(v, d, n, g, radiance, 1 / P, 1 / P);
                v.pdfReverse = 0;
                std::fill(v.weightReverse, v.weightReverse + 8, 0.0f);
            } else {
                dielectricCompensation(v, d, n, g, radiance, 1 / P, 1 / Pr);
            }
        } else if (n.z <= -kEps) {
            float ei = etaIn(d), et = etaOut(d);
            double3 h = normalize(n * et + g * ei);
            if (ei < et) h = -h;
            double hg = dot(h, g);
            if (hg < kEps) return;
            hitFresnel(fres, d, float(hg));
            float P = reflectProbability >= 0 ? reflectProbability : selection(fres);
            if (P > 0.999999f) return;
            if (!fillTransmission(v, fres, n, g, h, ei, et, d.roughness, radiance)) {
                v.pdf = 0;
                return;
            }
            const float Pr = reflectProbability >= 0 || coatIor > 0
                ? 1 - P
                : float(takeFarSideFresnel(v, fres, n, h, d));
            dielectricCompensation(v, d, n, g, radiance, 1 / (1 - P), 1 / Pr);
        }
        return;
    }
    if (n.z < kEps) return;
    double3 h = normalize(n + g);
    if (d.diffuseFallback)
        std::copy(d.iorValues, d.iorValues + 8, fres);
    else
        hitFresnel(fres, d, float(dot(h, g)));
    if (!fillReflection(v, fres, n, g, h, d.roughness)) {
        v.pdf = 0;
        return;
    }
    conductorCompensation(v, d, n, g, radiance, cosineWeighted);
}

bool BsdfMSA::evalReflectionWithNormal(LobeValue& v, float const fresnel[8], double3 n, double3 g, double3 m,
    LobeHitData const& d, bool radiance, bool cosineWeighted) const
{
    if (n.z < kEps) return false;
    if (!fillReflection(v, fresnel, n, g, m, d.roughness)) return false;
    if (!microfacet.transmitting) {
        conductorCompensation(v, d, n, g, radiance, cosineWeighted);
        return true;
    }
    float P = selection(fresnel);
    if (P < 1e-6f) return false;
    dielectricCompensation(v, d, n, g, radiance, 1 / P, 1 / P);
    return true;
}

bool BsdfMSA::evalReflection(LobeValue& v, float fresnel[8], double3 newDir, double3 givenDir,
    LobeHitData const& d, bool radiance, bool cosineWeighted) const
{
    double3 n = rotate(newDir, d.rotation), g = rotate(givenDir, d.rotation);
    double3 h = normalize(n + g);
    double hg = dot(h, g);
    if (hg < kEps) return false;
    hitFresnel(fresnel, d, float(hg));
    return evalReflectionWithNormal(v, fresnel, n, g, h, d, radiance, cosineWeighted);
}

bool BsdfMSA::evalTransmissionWithNormal(LobeValue& v, float const fresnel[8], double3 n, double3 g,
    double3 m, LobeHitData const& d, bool radiance) const
{
    if (!microfacet.transmitting || coatIor != 0) return false;
    if (n.z > -kEps || m.z < 0 || dot(n, m) > 0) return false;
    if (!fillTransmission(v, fresnel, n, g, m, etaIn(d), etaOut(d), d.roughness, radiance)) return false;
    float P = selection(fresnel);
    if (P > 0.999999f) return false;
    dielectricCompensation(v, d, n, g, radiance, 1 / (1 - P), 1 / (1 - P));
    return true;
}

bool BsdfMSA::evalTransmission(LobeValue& v, float fresnel[8], double3 newDir, double3 givenDir,
    LobeHitData const& d, bool radiance) const
{
    double3 n = rotate(newDir, d.rotation), g = rotate(givenDir, d.rotation);
    if (n.z >= 0) return false;
    float ei = etaIn(d), et = etaOut(d);
    if (indexMatched(ei, et)) return false;
    double3 h = normalize(n * et + g * ei);
    if (ei < et) h = -h;
    double hg = dot(h, g);
    if (hg < kEps) return false;
    evalFresnel(fresnel, d.incidentIor, d.otherIor, nullptr, d.extinction, d.hit->wavelengthSet->wavelengths,
        float(hg), d.filmThickness, d.filmIor, microfacet.reflectanceMode);
    return evalTransmissionWithNormal(v, fresnel, n, g, h, d, radiance);
}

// ---- Sampling ----------------------------------------------------------------------------------------

namespace {
inline bool acceptNormal(double3 m, double3 g, double& c)
{
    c = dot(m, g);
    return m.z >= kEps && c >= kEps && 2 * c * m.z - g.z >= kEps;
}

// Up to eight visible normals, the pair of attempt k from pairOf(k), until one is accepted; the cosine
// with the given direction (0 when none is) and the attempts taken.
template <class Facets, class PairOf>
double drawAcceptedNormal(Facets const& microfacet, double3& normal, int& tries, double3 givenDir,
    float const roughness[2], PairOf&& pairOf)
{
    for (int attempt = 1; attempt <= 8; ++attempt) {
        float2 const u = pairOf(attempt);
        double3 m;
        microfacet.sampleVisibleNormal(m, givenDir, roughness, u.x, u.y);
        double c;
        if (acceptNormal(m, givenDir, c)) {
            normal = m;
            tries = attempt;
            return c;
        }
    }
    return 0;
}
} // namespace

double BsdfMSA::sampleNormal(double3& normal, int& tries, RandomManager& source, double3 givenDir,
    LobeHitData const& d, float2 firstPair) const
{
    return drawAcceptedNormal(microfacet, normal, tries, givenDir, d.roughness,
        [&](int attempt) { return attempt == 1 ? firstPair : source.nextFloat2(); });
}

double BsdfMSA::sampleNormalWithRetries(
    double3& normal, int& tries, double3 givenDir, LobeHitData const& d, float2 const pairs[8]) const
{
    return drawAcceptedNormal(
        microfacet, normal, tries, givenDir, d.roughness, [&](int attempt) { return pairs[attempt - 1]; });
}

void BsdfMSA::passThrough(
    LobeSample& s, float const fresnel[8], double3 g, LobeHitData const& d, double p) const
{
    s.direction = rotate(-g, -d.rotation);
    s.enteredIor = d.otherIor;
    s.smoothness = -1;
    s.wavelengthIndex = kAllWavelengths;
    s.pdf = s.pdfReverse = 1 - p;
    for (int k = 0; k < 8; ++k) s.weight[k] = s.weightReverse[k] = float((1 - fresnel[k]) / (1 - p));
}

bool BsdfMSA::reflectWith(LobeSample& s, float const fresnel[8], double3 r, double3 g, double3 m,
    LobeHitData const& d, double sel, double selReverse) const
{
    if (!fillReflection(s, fresnel, r, g, m, d.roughness)) return false;
    s.direction = rotate(r, -d.rotation);
    s.enteredIor = nullptr;
    s.wavelengthIndex = kAllWavelengths;
    s.pdf *= sel;
    s.pdfReverse *= selReverse;
    for (int k = 0; k < 8; ++k) {
        s.weight[k] = float(s.weight[k] / sel);
        s.weightReverse[k] = selReverse > 0 ? float(s.weightReverse[k] / selReverse) : 0.0f;
    }
    s.smoothness = 1 - std::max(d.roughness[0], d.roughness[1]);
    return s.pdf >= kEps;
}

// The refraction t of g about m with selection sel. A coat's refraction keeps its Fresnel
// transmittance on both transport paths, as its evaluation does.
bool BsdfMSA::refractWith(LobeSample& s, float const fresnel[8], double3 t, double3 g, double3 m,
    LobeHitData const& d, double sel, bool automatic, bool radiance) const
{
    if (!fillTransmission(s, fresnel, t, g, m, etaIn(d), etaOut(d), d.roughness, radiance)) return false;
    const double back = automatic && coatIor == 0 ? takeFarSideFresnel(s, fresnel, t, m, d) : sel;
    s.direction = rotate(t, -d.rotation);
    s.pdf *= sel;
    s.pdfReverse *= back;
    for (int k = 0; k < 8; ++k) {
        s.weight[k] = float(s.weight[k] / sel);
        s.weightReverse[k] = float(s.weightReverse[k] / back);
    }
    s.enteredIor = d.otherIor;
    s.wavelengthIndex = microfacet.dispersive ? d.wavelengthIndex : kAllWavelengths;
    s.refracted = 0;
    s.smoothness = 1 - std::max(d.roughness[0], d.roughness[1]);
    return true;
}

std::pair<bool, double> BsdfMSA::scatterWithNormal(LobeSample& s, float const fresnel[8], double3 g,
    double3 m, LobeHitData const& d, double choice, float reflectProbability, bool radiance,
    bool cosineWeighted) const
{
    s.pdf = 0;
    double3 r = m * (2 * dot(g, m)) - g;
    double sel = 1;
    bool valid = false;
    if (microfacet.transmitting) {
        float ei = etaIn(d), et = etaOut(d);
        double P = reflectProbability >= 0 ? reflectProbability : selection(fresnel);
        if (indexMatched(ei, et) && choice >= P) {
            passThrough(s, fresnel, g, d, P);
            return {P <= 0.999999f, 1 / (1 - P)};
        }
        if (r.z < kEps) return {false, 1};
        // Sampled from r, the reflection back is picked by r's own selection.
        double Pr = P;
        if (reflectProbability < 0) {
            Pr = reflectionChoice(r, m, d, float(P));
            P = reflectionChoice(g, m, d, float(P));
        }
        if (choice >= P) {
            double eta = double(ei) / et, c = dot(g, m);
            double J = eta * eta * (1 - c * c);
            if (J > 1) return {false, 1};
            double3 t = m * (c * eta - std::sqrt(1 - J)) - g * eta;
            if (t.z < -1e-6) {
                sel = 1 - P;
                if (!refractWith(s, fresnel, t, g, m, d, sel, reflectProbability < 0, radiance))
                    return {false, 1};
                valid = s.pdf >= kEps;
            } else {
                sel = 1;
                valid = reflectWith(s, fresnel, r, g, m, d, 1, 1);
            }
        } else {
            sel = P;
            valid = reflectWith(s, fresnel, r, g, m, d, P, Pr);
        }
    } else {
        if (r.z < kEps) return {false, 1};
        valid = reflectWith(s, fresnel, r, g, m, d, 1, 1);
    }
    if (valid) compensateSample(s, d, g, radiance, cosineWeighted);
    HV_DCHECK(!valid || (isDensity(s.pdf) && isUnitDirection(s.direction)));
    return {valid, 1 / sel};
}

std::pair<bool, double> BsdfMSA::sample(LobeSample& s, float fresnel[8], RandomManager& source,
    LobeHitData const& d, double3 givenDir, float u1, float u2, bool radiance, bool cosineWeighted) const
{
    HV_DCHECK(isUnitDirection(givenDir));
    s.pdf = 0;
    double3 g = rotate(givenDir, d.rotation);
    double3 m;
    int tries = 0;
    if (sampleNormal(m, tries, source, g, d, {u1, u2}) < kEps) return {false, 1};
    double choice = source.nextDouble();
    double c = std::min(dot(m, g), 1.0);
    if (c < kEps) return {false, 1};
    hitFresnel(fresnel, d, float(c));
    return scatterWithNormal(s, fresnel, g, m, d, choice, -1, radiance, cosineWeighted);
}

std::pair<bool, double> BsdfMSA::sampleWithRetries(LobeSample& s, float fresnel[8], LobeHitData const& d,
    double3 givenDir, float2 const pairs[8], double choice, bool radiance, bool cosineWeighted) const
{
    HV_DCHECK(isUnitDirection(givenDir) && isSampleNumber(choice));
    s.pdf = 0;
    double3 g = rotate(givenDir, d.rotation);
    double3 m;
    int tries = 0;
    if (sampleNormalWithRetries(m, tries, g, d, pairs) < kEps) return {false, 1};
    double c = std::min(dot(m, g), 1.0);
    if (c < kEps) return {false, 1};
    hitFresnel(fresnel, d, float(c));
    return scatterWithNormal(s, fresnel, g, m, d, choice, -1, radiance, cosineWeighted);
}

std::pair<bool, double> BsdfMSA::scatterFromNormal(LobeSample& s, float fresnel[8], double3 g, double3 m,
    LobeHitData const& d, double choice, bool radiance, bool cosineWeighted) const
{
    double c = std::min(dot(g, m), 1.0);
    if (c < kEps) return {false, 1};
    hitFresnel(fresnel, d, float(c));
    return scatterWithNormal(s, fresnel, g, m, d, choice, -1, radiance, cosineWeighted);
}

bool BsdfMSA::reflectWithNormalRaw(
    LobeSample& s, float const fresnel[8], double3 g, double3 m, LobeHitData const& d) const
{
    double3 r = m * (2 * dot(g, m)) - g;
    if (r.z < kEps) return false;
    if (!fillReflection(s, fresnel, r, g, m, d.roughness)) return false;
    s.direction = rotate(r, -d.rotation);
    s.enteredIor = nullptr;
    s.wavelengthIndex = kAllWavelengths;
    s.smoothness = 1 - std::max(d.roughness[0], d.roughness[1]);
    return true;
}

bool BsdfMSA::reflectWithNormal(LobeSample& s, float const fresnel[8], double3 g, double3 m,
    LobeHitData const& d, bool radiance, bool cosineWeighted) const
{
    if (!reflectWithNormalRaw(s, fresnel, g, m, d)) return false;
    compensateSample(s, d, g, radiance, cosineWeighted);
    return true;
}

bool BsdfMSA::refractWithNormalRaw(
    LobeSample& s, float const fresnel[8], double3 g, double3 m, LobeHitData const& d, bool radiance) const
{
    if (!microfacet.transmitting || coatIor > 0) return false;
    double c = dot(g, m);
    if (c < kEps) return false;
    float ei = etaIn(d), et = etaOut(d);
    if (indexMatched(ei, et)) {
        s.direction = -g;
        s.enteredIor = d.otherIor;
        s.wavelengthIndex = kAllWavelengths;
        s.smoothness = -1;
        s.pdf = s.pdfReverse = 1;
        for (int k = 0; k < 8; ++k) s.weight[k] = s.weightReverse[k] = 1 - fresnel[k];
        return true;
    }
    double3 r = m * (2 * c) - g;
    if (r.z < kEps) return false;
    double eta = double(ei) / et;
    double J = eta * eta * (1 - c * c);
    float smooth = 1 - std::max(d.roughness[0], d.roughness[1]);
    if (J > 1) {
        // Total internal reflection: the record holds the reflection.
        if (!fillReflection(s, fresnel, r, g, m, d.roughness)) return false;
        s.direction = r;
        s.enteredIor = nullptr;
        s.wavelengthIndex = kAllWavelengths;
        s.smoothness = smooth;
        s.pdf = -1;
        return true;
    }
    double3 t = m * (c * eta - std::sqrt(1 - J)) - g * eta;
    if (!fillTransmission(s, fresnel, t, g, m, ei, et, d.roughness, radiance)) return false;
    s.direction = t;
    s.enteredIor = d.otherIor;
    s.wavelengthIndex = microfacet.dispersive ? d.wavelengthIndex : kAllWavelengths;
    s.refracted = 0;
    s.smoothness = smooth;
    return true;
}

bool BsdfMSA::refractWithNormal(
    LobeSample& s, float const fresnel[8], double3 g, double3 m, LobeHitData const& d, bool radiance) const
{
    if (!refractWithNormalRaw(s, fresnel, g, m, d, radiance)) return false;
    if (s.pdf == -1) return false;
    dielectricCompensation(s, d, s.direction, g, radiance, 1.0f, 1.0f);
    return true;
}

int BsdfMSA::splitWithNormal(LobeSample& refl, LobeSample& refr, float const fresnel[8], double3 g, double3 m,
    LobeHitData const& d, bool radiance) const
{
    refl.pdf = refr.pdf = 0;
    if (dot(g, m) < kEps) return FacingAway;
    double3 r = m * (2 * dot(g, m)) - g;
    const float s = selection(fresnel);
    double P = reflectionChoice(g, m, d, s), Pr = reflectionChoice(r, m, d, s);
    float ei = etaIn(d), et = etaOut(d);
    if (indexMatched(ei, et)) {
        if (P <= 0.999999f) passThrough(refr, fresnel, g, d, P);
        if (r.z < kEps) {
            if (!(P <= 0.999999f)) return MirrorBelow;
            return refr.pdf >= kEps ? RefractionOnly : NeitherValid;
        }
    } else {
        if (r.z < kEps) return MirrorBelow;
        double eta = double(ei) / et, c = dot(g, m);
        double J = eta * eta * (1 - c * c);
        if (P <= 0.999999f && J <= 1) {
            double3 t = m * (c * eta - std::sqrt(1 - J)) - g * eta;
            LobeSample tmp = refr;
            if (refractWith(tmp, fresnel, t, g, m, d, 1 - P, true, radiance)) {
                refr = tmp;
                if (refr.pdf < kEps) refr.pdf = 0;
            }
        }
    }
    if (P >= 1e-6) {
        LobeSample tmp = refl;
        if (reflectWith(tmp, fresnel, r, g, m, d, P, Pr) || tmp.pdf > 0) refl = tmp;
        if (refl.pdf < kEps) refl.pdf = 0;
    }
    if (refl.pdf >= kEps) dielectricCompensation(refl, d, refl.direction, g, radiance, 1.0f, 1.0f);
    if (refr.pdf >= kEps && refr.smoothness != -1)
        dielectricCompensation(refr, d, refr.direction, g, radiance, 1.0f, 1.0f);
    bool a = refl.pdf >= kEps, b = refr.pdf >= kEps;
    return a && b ? BothValid : b ? RefractionOnly : a ? ReflectionOnly : NeitherValid;
}

} // namespace hv::didod
