// The Fresnel set-up of the microfacet record: conductor, coloured-metal and dielectric set-ups, the
// thin-film and tabulated-film readers, and the per-hit fill of the lobe's block.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/Microfacet.h"
#include "didod/core/spectral/Spectrum.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

namespace {

inline float binWavelength(int i)
{
    return 380.0f * (1.0f - float(i) / 255.0f) + 725.0f * (float(i) / 255.0f);
}

// The node connected to an input (empty when the input is not connected).
Node connectedNode(Input const& in)
{
    if (in.isNullHandle() || !in.connected()) return {};
    return in.output().node();
}

// Row interpolation of a film table of `rows` rows of 256 bins at a cosine.
void filmRows(float out[8], float const* table, uint32_t rows, uint32_t const bins[8], float cosine)
{
    float c = std::clamp(cosine, 0.0f, 1.0f);
    if (!(c == c)) c = 1;
    float h = float(rows - 1) * 0.6366198f * std::acos(c);
    uint32_t l = uint32_t(h);
    float f = h - float(l);
    if (l >= rows - 1) {
        l = rows - 1;
        f = 0;
    }
    float const* a = table + size_t(l) * 256;
    for (int i = 0; i < 8; ++i) {
        float v = (1 - f) * a[bins[i]];
        if (f != 0) v += f * a[256 + bins[i]];
        out[i] = v;
    }
}

} // namespace

// ---- Set-ups -----------------------------------------------------------------------------------------

void Microfacet::setupFromTable(ComplexIorTable const& table, Input roughnessIn, Input anisotropyIn,
    Input rotationIn, Node const& film, bool transmits)
{
    complexIor = table;
    reflectanceInput = Input();
    roughnessInput = roughnessIn;
    anisotropyInput = anisotropyIn;
    rotationInput = rotationIn;
    reflectanceMode = 0;
    transmitting = transmits;
    readThinFilm(film);
}

void Microfacet::setupFromColor(
    Input reflectanceIn, Input roughnessIn, Input anisotropyIn, Input rotationIn, Node const& film)
{
    complexIor.clear();
    reflectanceInput = reflectanceIn;
    roughnessInput = roughnessIn;
    anisotropyInput = anisotropyIn;
    rotationInput = rotationIn;
    transmitting = 0;
    reflectanceMode = 1;
    readThinFilm(film);
}

void Microfacet::setupDielectricFromTable(ComplexIorTable const& table, Input roughnessIn, Input anisotropyIn,
    Input rotationIn, Node const& film, bool disperses)
{
    complexIor = table;
    roughnessInput = roughnessIn;
    anisotropyInput = anisotropyIn;
    rotationInput = rotationIn;
    iorInput = Input();
    transmitting = 1;
    reflectanceMode = 0;
    readFilmAndIor(film, Input(), disperses);
}

void Microfacet::setupDielectricFromIor(Input roughnessIn, Input anisotropyIn, Input rotationIn, Input iorIn,
    Input abbeIn, Node const& film, bool disperses, bool withoutIor)
{
    complexIor.clear();
    roughnessInput = roughnessIn;
    anisotropyInput = anisotropyIn;
    rotationInput = rotationIn;
    iorInput = (withoutIor || iorIn.isNullHandle()) ? Input() : iorIn;
    transmitting = 1;
    reflectanceMode = 0;
    readFilmAndIor(film, abbeIn, disperses);
}

namespace {

void emptyFilmTables(Microfacet& m)
{
    m.filmReflectanceExternal.release();
    m.filmReflectanceInternal.release();
    m.filmTransmittance.release();
}

// A bound of a thickness map in nanometres, the film's unit. The map gives its bounds in
// micrometres: a typed value counts in thousandths, a connected one arrives as it is.
constexpr double kNanometresPerMicrometre = 1000.0;
float mapBoundNanometres(Input const& bound)
{
    double const v = bound.asReal(true, nullptr);
    double const micrometres = bound.connected() ? v : v * 0.001;
    return float(micrometres * kNanometresPerMicrometre);
}

// Steps shared by both film readers: the thickness input and the range of a thickness map.
void readFilmThickness(Microfacet& m, Node const& film, float& t, float& lo, float& hi)
{
    m.filmThicknessInput = film["thickness"];
    t = float(m.filmThicknessInput.asReal(true, nullptr));
    Node map = connectedNode(m.filmThicknessInput);
    m.filmMapInput = Input();
    lo = 0;
    hi = 1;
    if (!map.isNullHandle() && map.isTypeOf("thicknessMap")) {
        lo = mapBoundNanometres(map["min"]);
        hi = mapBoundNanometres(map["max"]);
        m.filmMapInput = map["map"];
    }
}

void storeFilm(Microfacet& m, float t, float lo, float hi, float f)
{
    emptyFilmTables(m);
    m.filmThickness = t;
    m.filmThicknessMin = std::clamp(lo, 0.0f, 1e6f);
    m.filmIor = std::clamp(f, 0.1f, 8.0f);
    m.filmThicknessMax = hi <= m.filmThicknessMin ? m.filmThicknessMin : std::min(hi, 1e6f);
}

void noFilm(Microfacet& m)
{
    m.filmThicknessInput = Input();
    m.filmMapInput = Input();
    emptyFilmTables(m);
    m.filmThickness = 0;
    m.filmThicknessMin = 0;
    m.filmThicknessMax = 1e6f;
}

} // namespace

void Microfacet::readThinFilm(Node const& film)
{
    if (!reflectanceInput.connected()) {
        float3 c = inputRgb(reflectanceInput, true);
        c = {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
        float spectrum[256];
        SpectralConversion::reflectanceSpectrumFromRgbF(spectrum, c);
        metalIorFromReflectivity(ior, extinction, spectrum);
    }
    if (!film.isNullHandle()) {
        float t, lo, hi;
        readFilmThickness(*this, film, t, lo, hi);
        storeFilm(*this, t, lo, hi, float(film["ior"].asReal(true, nullptr)));
    } else {
        noFilm(*this);
    }
    readRoughness();
    dispersive = 0;
}

void Microfacet::readFilmAndIor(Node const& film, Input abbeIn, bool disperses)
{
    if (film.isNullHandle()) {
        noFilm(*this);
    } else {
        float t, lo, hi;
        readFilmThickness(*this, film, t, lo, hi);
        Input filmIorIn = film["ior"];
        if (!filmIorIn.connected()) {
            storeFilm(*this, t, lo, hi, float(filmIorIn.asReal(true, nullptr)));
        } else {
            Node behind = connectedNode(filmIorIn);
            if (behind.isNullHandle() || !behind.isTypeOf("complexIor")) {
                hv::logWarning("expected complexIor node at %s, found %s", filmIorIn.path().c_str(),
                    behind.isNullHandle() ? "nothing" : behind.name().c_str());
            } else if (behind.output("outHaveTabulatedData").asBool(nullptr)) {
                readTabulatedFilm(behind);
            } else {
                // Complex-IOR data without tabulated film values: no film.
                emptyFilmTables(*this);
                filmThickness = 0;
            }
        }
    }
    readRoughness();
    abbe = abbeIn.isNullHandle() ? 100.0f : std::clamp(float(abbeIn.asReal(true, nullptr)), 5.0f, 100.0f);
    dispersive = disperses;
    if (!iorInput.isNullHandle()) {
        float n = std::clamp(float(iorInput.asReal(true, nullptr)), 0.1f, 8.0f);
        std::fill(ior, ior + 256, n);
        if (dispersive && abbe < 100) {
            float B = 523453.78f * (n - 1) / abbe;
            float A = n - B / (589.3f * 589.3f);
            for (int i = 0; i < 256; ++i) {
                float l = binWavelength(i);
                ior[i] = A + B / (l * l);
            }
        }
    } else {
        std::fill(ior, ior + 256, -FLT_MAX);
    }
    reflectanceInput = Input();
}

void Microfacet::readTabulatedFilm(Node const& node)
{
    uint64_t cols[3] = {node.output("outErcCols").asUInt(nullptr), node.output("outIrcCols").asUInt(nullptr),
        node.output("outTCCols").asUInt(nullptr)};
    filmTableAngles
        = (cols[0] == cols[1] && cols[1] == cols[2]) ? uint32_t(std::min<uint64_t>(cols[0], 1u << 20)) : 0;
    hv::BufRef bufs[3] = {node.output("outErc").asBuffer(nullptr), node.output("outIrc").asBuffer(nullptr),
        node.output("outTC").asBuffer(nullptr)};
    Vector<float, true>* tables[3] = {&filmReflectanceExternal, &filmReflectanceInternal, &filmTransmittance};
    auto pairsOf = [](hv::BufRef const& b) -> uint64_t {
        return b.ptr ? uint64_t(b.count) * hv::typeSize(b.type) / 16 : 0;
    };
    auto pairAt = [](hv::BufRef const& b, uint64_t i) {
        double v[2];
        std::memcpy(v, static_cast<char const*>(b.ptr) + b.offset + i * 16, 16);
        return std::pair<double, double>(v[0], v[1]);
    };
    uint64_t p0 = pairsOf(bufs[0]);
    double lambdaMin = p0 ? pairAt(bufs[0], 0).first : 380.0;
    double lambdaMax = p0 ? pairAt(bufs[0], p0 - 1).first : 725.0;
    for (int t = 0; t < 3; ++t) {
        Vector<float, true>& table = *tables[t];
        table.release();
        uint64_t pairs = pairsOf(bufs[t]);
        uint64_t k = std::min<uint64_t>(cols[t], 1u << 20);
        // A column count of 0, or more columns than pairs, leaves the table empty.
        if (k == 0 || k > pairs || !(lambdaMax > lambdaMin)) continue;
        uint64_t samples = pairs / k;
        if (!table.allocate((k + 1) * 256)) continue;
        table.fill(0.0f);
        for (uint64_t c = 0; c < k; ++c) {
            TabulatedCurve curve(uint32_t(std::max<uint64_t>(samples, 2)), lambdaMin, lambdaMax);
            for (uint64_t j = 0; j < samples; ++j) curve.values[j] = pairAt(bufs[t], j * k + c).second;
            if (samples == 1) curve.values[1] = curve.values[0];
            Spectrum s;
            s.resampleFrom(256, curve, 380.0, 725.0);
            for (int i = 0; i < 256; ++i) table[c * 256 + i] = float(s.values[i]);
        }
    }
}

// ---- Per hit -----------------------------------------------------------------------------------------

void Microfacet::fillHitData(
    LobeHitData& d, float const* incidentIor, float const* otherIor, int wavelengthIndex) const
{
    MaterialHit const& hit = *d.hit;
    ShadingContext* context = hit.context;
    WavelengthSet const& set = *hit.wavelengthSet;
    float p = hit.roughnessFloor;
    float r[2];
    float rot;
    if (transmitting || p < 1) {
        rot = evalRoughness(r, context);
        d.diffuseFallback = 0;
        d.smoothness = 1 - 0.99f * std::max(r[0], r[1]);
        for (float& v : r) {
            if (p <= 0.1f) {
                v = std::max(v, p);
            } else if (p <= 0.5f) {
                v = std::max(v, 0.1f);
                float t = (2 * p) * (2 * p);
                if (v < p) v = v * (1 - t) + p * t;
            } else {
                float t = (2 * (p - 0.5f)) * (2 * (p - 0.5f));
                if (p <= v) {
                    v = v * (1 - t) + t;
                    if (v > 0.99f) v = 1;
                } else {
                    v = v >= 0.5f ? p * (1 - t) + t : p;
                }
            }
        }
    } else {
        d.smoothness = 0.01f;
        rot = 0;
        r[0] = r[1] = 1;
        if (hit.compensationShape <= 0 && !hasComplexTable()) {
            d.diffuseFallback = 1;
            d.incidentIor = incidentIor;
            d.roughness[0] = d.roughness[1] = 1;
            d.rotation = 0;
            float3 c = reflectanceInput.connected() && context ? evalInputRgb(*context, reflectanceInput)
                                                               : inputRgb(reflectanceInput, true);
            rgbToSpectral(d.iorValues, c, set);
            for (float& v : d.iorValues) v = std::clamp(v, 0.0f, 1.0f);
            return;
        }
        d.diffuseFallback = 0;
    }
    if (filmReflectanceExternal.empty()) {
        d.filmThickness = filmThickness;
        if (filmThicknessInput.connected()) {
            // Behind a thickness map v is the map's own value (its output already spans the range):
            // evaluated at the hit when connected, else its constant in thousandths.
            float v = 0;
            if (!filmMapInput.isNullHandle() && !filmMapInput.connected())
                v = float(filmMapInput.asReal(true, nullptr) * 0.001);
            else if (context)
                v = evalInputReal(*context, filmMapInput.isNullHandle() ? filmThicknessInput : filmMapInput);
            v = std::clamp(v, 0.0f, 1.0f);
            if (!(v == v)) v = 0;
            d.filmThickness = (1 - v) * filmThicknessMin + v * filmThicknessMax;
        }
        d.filmIor = filmIor;
    }
    d.roughness[0] = r[0];
    d.roughness[1] = r[1];
    d.wavelengthIndex = uint8_t(wavelengthIndex);
    d.rotation = rot;
    bool complex = hasComplexTable();
    if (!transmitting) {
        d.incidentIor = incidentIor;
        if (complex) {
            for (int i = 0; i < 8; ++i) {
                d.iorValues[i] = complexIor.nTable[set.bins[i]];
                d.extinctionValues[i] = complexIor.kTable[set.bins[i]];
            }
        } else if (!reflectanceInput.connected() || !context) {
            for (int i = 0; i < 8; ++i) {
                d.iorValues[i] = ior[set.bins[i]];
                d.extinctionValues[i] = extinction[set.bins[i]];
            }
        } else {
            float3 c = evalInputRgb(*context, reflectanceInput);
            float s[8];
            rgbToSpectral(s, c, set);
            for (int i = 0; i < 8; ++i) {
                float F = std::min(std::clamp(s[i], 0.0f, 1.0f), 0.999f);
                float w = std::clamp(set.reflectanceWhite[i], 0.0f, 1.0f);
                float sf = std::sqrt(F);
                float n = w * (1 - F) / (1 + F) + (1 - w) * (1 + sf) / (1 - sf);
                float k2 = (F * (n + 1) * (n + 1) - (n - 1) * (n - 1)) / (1 - F);
                d.iorValues[i] = n;
                d.extinctionValues[i] = k2 > 0 ? std::sqrt(k2) : 0.0f;
            }
        }
        d.otherIor = d.iorValues;
        d.extinction = d.extinctionValues;
        return;
    }
    if (complex) {
        for (int i = 0; i < 8; ++i) {
            d.iorValues[i] = complexIor.nTable[set.bins[i]];
            d.extinctionValues[i] = complexIor.kTable[set.bins[i]];
        }
    } else {
        bool perBin = dispersive && abbe < 100;
        for (int i = 0; i < 8; ++i) {
            d.iorValues[i] = perBin ? ior[set.bins[i]] : ior[0];
            d.extinctionValues[i] = 0;
        }
    }
    if (d.iorValues[0] < 0 && incidentIor) std::copy(incidentIor, incidentIor + 8, d.iorValues);
    d.incidentIor = incidentIor;
    d.extinction = nullptr;
    d.otherIor = otherIor ? otherIor : d.iorValues;
}

float Microfacet::iorAt(WavelengthSet const& set, int index) const
{
    uint32_t b = set.bins[index];
    if (hasComplexTable()) return complexIor.nTable[b];
    if (dispersive && abbe < 100) return ior[b];
    return ior[0];
}

bool Microfacet::iorSpectrum(float out[8], WavelengthSet const& set) const
{
    if (!transmitting) return false;
    for (int i = 0; i < 8; ++i) out[i] = iorAt(set, i);
    return true;
}

bool Microfacet::evalTabulatedTransmittance(float out[8], uint32_t const bins[8], float cosine) const
{
    if (filmTransmittance.empty() || filmTableAngles == 0
        || filmTransmittance.size < size_t(filmTableAngles) * 256)
        return false;
    filmRows(out, filmTransmittance.data, filmTableAngles, bins, cosine);
    return true;
}

void Microfacet::evalTabulatedReflectance(
    float out[8], uint32_t const bins[8], float cosine, bool external) const
{
    Vector<float, true> const& t = external ? filmReflectanceExternal : filmReflectanceInternal;
    if (filmTableAngles == 0 || t.size < size_t(filmTableAngles) * 256) {
        std::fill(out, out + 8, 0.0f);
        return;
    }
    filmRows(out, t.data, filmTableAngles, bins, cosine);
}

} // namespace hv::didod
