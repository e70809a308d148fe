#include "didod/core/scattering/EnergyCompensation.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "didod/core/base/ParallelFor.h"
#include "didod/core/data/CompressedTables.h"
#include "didod/core/scattering/Fresnel.h"
#include "didod/core/scattering/LobeMath.h"
#include "didod/core/scattering/Microfacet.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/fs/File.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

namespace {

struct Grid {
    float eta[kCompensationSlices];
    uint8_t index[128];
    Grid()
    {
        for (int k = 0; k < kCompensationSlices; ++k) eta[k] = float(std::pow(4.0009375, (k + 1) / 16.0));
        for (int j = 0; j < 128; ++j) {
            float v = 1.0f + 3.0009372f * float(j) / 128.0f;
            int k = 0;
            while (k < kCompensationSlices - 1 && !(v < eta[k])) ++k;
            index[j] = uint8_t(k);
        }
    }
};

Grid const& grid()
{
    static Grid const g;
    return g;
}

// Process-wide tables: pairs (p0, second value).
struct Tables {
    std::unique_ptr<float2[]> cosine, uniform; // 65,536 pairs each
    std::unique_ptr<float2[]> enter, exit;     // 16 x 65,536 pairs each
    std::mutex mutex;
    bool loaded = false;
    // Set once every entry is written (a load may run on a thread of its own while lookups answer
    // the neutral values).
    std::atomic<bool> available {false};
};

Tables& tables()
{
    static Tables t;
    return t;
}

constexpr float kMinRoughness = 0.00390625f; // 1 / 256

inline uint32_t cellOf(float v)
{
    // A negative or NaN value selects the last cell, as an unsigned truncation would.
    if (!(v >= 0)) return 255;
    float s = v * 256.0f;
    return s >= 255.0f ? 255u : uint32_t(s);
}

inline bool tooSmooth(float const r[2]) { return r[0] < kMinRoughness || r[1] < kMinRoughness; }

// The dielectric entry for a relative IOR q, from the enter table (q < 1) or the exit table.
inline float2 const* dielectricSlice(float q, bool enterWhenBelowOne)
{
    Tables& t = tables();
    if (q < 1)
        return (enterWhenBelowOne ? t.enter.get() : t.exit.get())
            + compensationSlice(1 / q) * kCompensationEntries;
    return (enterWhenBelowOne ? t.exit.get() : t.enter.get()) + compensationSlice(q) * kCompensationEntries;
}

inline bool indexMatched(float q) { return q >= 0.990099f && q <= 1.01f; }

} // namespace

float const* compensationIorGrid() { return grid().eta; }
uint8_t const* compensationIorIndex() { return grid().index; }

int compensationSlice(float q)
{
    Grid const& g = grid();
    if (q >= g.eta[14]) return 15;
    float t = (q - 1.0f) / (g.eta[15] - 1.0f) * 128.0f;
    int j = t > 0 ? std::min(int(t), 127) : 0;
    int k = g.index[j];
    return q >= g.eta[k] ? k + 1 : k;
}

float compensationSliceMiddle(int s)
{
    float const* eta = grid().eta;
    return 0.5f * ((s > 0 ? eta[s - 1] : 1.0f) + eta[s]);
}

float compensationRoughness(float const r[2])
{
    if (r[0] == r[1]) return r[0];
    float b = std::max(r[0], r[1]), s = std::min(r[0], r[1]);
    float w = 0.5f + 0.25f * (b - s);
    return s * (1 - w) + b * w;
}

uint32_t compensationCellIndex(float roughness, float cosine)
{
    return cellOf(roughness) * 256 + cellOf(cosine);
}

// ---- Tables ------------------------------------------------------------------------------------------

void allocateEnergyCompensationTables()
{
    // Left unfilled: nothing reads the entries before a load has written them all, and the slices'
    // pages are first touched by the threads that decode them.
    Tables& t = tables();
    if (!t.cosine) t.cosine.reset(new float2[kCompensationEntries]);
    if (!t.uniform) t.uniform.reset(new float2[kCompensationEntries]);
    if (!t.enter) t.enter.reset(new float2[size_t(kCompensationSlices) * kCompensationEntries]);
    if (!t.exit) t.exit.reset(new float2[size_t(kCompensationSlices) * kCompensationEntries]);
    (void)grid();
}

bool energyCompensationAvailable() { return tables().available; }

float2 conductorCompensationEntry(uint32_t cell, bool cosineShaped)
{
    Tables& t = tables();
    if (!t.available || cell >= uint32_t(kCompensationEntries)) return {1, 0};
    return cosineShaped ? t.cosine[cell] : t.uniform[cell];
}

float2 dielectricCompensationEntry(int slice, uint32_t cell, bool enter)
{
    Tables& t = tables();
    if (!t.available || cell >= uint32_t(kCompensationEntries) || slice < 0 || slice >= kCompensationSlices)
        return {1, 0};
    return (enter ? t.enter : t.exit)[size_t(slice) * kCompensationEntries + cell];
}

namespace {

// Checks the raw block at the start of bytes (every header field against the bytes left; zlib,
// `expected` bytes once inflated), gives its payload and advances bytes past it.
bool takeBlock(
    std::string_view& bytes, unsigned long expected, unsigned char*& payload, unsigned long& length)
{
    constexpr size_t kHeader = 21;
    if (bytes.size() < kHeader) return false;
    Compression compression;
    unsigned long uncompressedLength = 0;
    auto const* block = reinterpret_cast<unsigned char const*>(bytes.data());
    if (!hv::File::decodeRawFileBlock(block, compression, length, uncompressedLength, payload)) return false;
    if (compression != Compression::Zlib || uncompressedLength != expected) return false;
    if (length > bytes.size() - kHeader) return false;
    bytes.remove_prefix(kHeader + length);
    return true;
}

// Takes the block at the start of bytes and inflates it to exactly `expected` bytes.
bool inflateBlock(std::string_view& bytes, unsigned long expected, hv::ds::Vector<unsigned char>& out)
{
    unsigned char* payload = nullptr;
    unsigned long length = 0;
    if (!takeBlock(bytes, expected, payload, length)) return false;
    out = hv::decompress(payload, length, false, expected);
    return out.size == expected;
}

} // namespace

bool detail::decodeEnergyCompensationData(std::string_view conductor, std::string_view dielectric)
{
    Tables& t = tables();
    t.available = false;
    allocateEnergyCompensationTables();
    constexpr unsigned long kTableBytes = kCompensationEntries * sizeof(float);
    hv::ds::Vector<unsigned char> raw;
    if (!inflateBlock(conductor, 3 * kTableBytes, raw)) return false;
    std::vector<float> p(3 * kCompensationEntries);
    std::memcpy(p.data(), raw.data, raw.size);
    for (int e = 0; e < kCompensationEntries; ++e) {
        t.cosine[e] = {p[3 * e], p[3 * e + 1]};
        t.uniform[e] = {p[3 * e], p[3 * e + 2]};
    }
    // The slices' blocks found one after the other, then inflated in parallel.
    std::string_view blocks[kCompensationSlices][2];
    for (auto& slice : blocks)
        for (std::string_view& block : slice) {
            std::string_view const start = dielectric;
            unsigned char* payload = nullptr;
            unsigned long length = 0;
            if (!takeBlock(dielectric, kTableBytes, payload, length)) return false;
            block = start.substr(0, start.size() - dielectric.size());
        }
    std::atomic<bool> failed {false};
    auto decodeSlice = [&](int s) {
        hv::ds::Vector<unsigned char> a, b;
        std::string_view va = blocks[s][0], vb = blocks[s][1];
        if (!inflateBlock(va, kTableBytes, a) || !inflateBlock(vb, kTableBytes, b)) {
            failed.store(true);
            return;
        }
        float const* fa = reinterpret_cast<float const*>(a.data);
        float const* fb = reinterpret_cast<float const*>(b.data);
        float2* en = t.enter.get() + size_t(s) * kCompensationEntries;
        float2* ex = t.exit.get() + size_t(s) * kCompensationEntries;
        for (int e = 0; e < kCompensationEntries; ++e) {
            float x, y;
            std::memcpy(&x, fa + e, sizeof x);
            std::memcpy(&y, fb + e, sizeof y);
            en[e] = {t.cosine[e].x, x};
            ex[e] = {t.cosine[e].x, y};
        }
    };
    parallelFor(uint32_t(kCompensationSlices), parallelWorkers(kCompensationSlices),
        [&](uint32_t s) { decodeSlice(int(s)); });
    if (failed.load()) return false;
    t.available = true;
    return true;
}

bool loadEnergyCompensationTables()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.loaded) return t.available;
    t.loaded = true;
    auto const& c = energyCompensationTableData();
    auto const& d = energyCompensationTableSetData();
    return detail::decodeEnergyCompensationData(
        {reinterpret_cast<char const*>(c.data), c.size}, {reinterpret_cast<char const*>(d.data), d.size});
}

// ---- Lookups -----------------------------------------------------------------------------------------

float lookupEnergyCompensation(
    float weight[8], float const fresnel[8], float newCos, float givenCos, float const r[2], float shape)
{
    Tables& t = tables();
    if (!t.available || tooSmooth(r)) return 1;
    uint32_t e = compensationCellIndex(compensationRoughness(r), givenCos);
    float v;
    float p0 = t.cosine[e].x;
    if (shape >= 1) {
        v = newCos * t.cosine[e].y;
    } else if (shape <= 0) {
        v = t.uniform[e].y;
    } else {
        // The cosine-shaped part carries newCos as in the pure case, so every shape keeps the albedo.
        v = shape * newCos * t.cosine[e].y + (1 - shape) * t.uniform[e].y;
    }
    for (int i = 0; i < 8; ++i) weight[i] += v * fresnel[i];
    return 1 / p0;
}

float lookupDielectricEnergyCompensation(float weight[8], bool add, float givenCos, float const r[2],
    float etaI, float etaT, float coatIor, float scale)
{
    Tables& t = tables();
    auto scaleOnly = [&] {
        for (int i = 0; i < 8; ++i) weight[i] *= scale;
        return 1.0f;
    };
    if (coatIor > 0) {
        scaleOnly();
        if (!t.available) return 1;
        return 1 / t.cosine[compensationCellIndex(compensationRoughness(r), givenCos)].x;
    }
    if (!t.available || tooSmooth(r)) return scaleOnly();
    float q = etaI / etaT;
    if (indexMatched(q)) return scaleOnly();
    uint32_t e = compensationCellIndex(compensationRoughness(r), givenCos);
    float2 entry = dielectricSlice(q, true)[e];
    for (int i = 0; i < 8; ++i) weight[i] = scale * weight[i] + (add ? entry.y : 0.0f);
    return 1 / entry.x;
}

std::pair<float, float> applyEnergyCompensation(float weight[8], float weightReverse[8], float const f0[8],
    double3 newDir, double3 givenDir, bool radiance, float const r[2], bool cosineWeighted)
{
    Tables& t = tables();
    if (!t.available || tooSmooth(r)) return {1, 1};
    float re = compensationRoughness(r);
    float nz = float(newDir.z), gz = float(givenDir.z);
    float2 const* table = cosineWeighted ? t.cosine.get() : t.uniform.get();
    float2 eN = table[compensationCellIndex(re, nz)];
    float2 eG = table[compensationCellIndex(re, gz)];
    // Each mode adds the lost energy by the entry of the light's side: the new direction's in radiance
    // mode, the given one's in importance mode. The reverse weights are the pair taken the other way
    // round in the other mode, so they take the entry of the same light side.
    for (int i = 0; i < 8; ++i) {
        float f = f0[i];
        if (cosineWeighted) {
            if (radiance) {
                weight[i] = eG.x / eN.x * weight[i] + nz * eN.y * f;
                weightReverse[i] = weightReverse[i] + gz * eN.y * f;
            } else {
                weight[i] = weight[i] + nz * eG.y * f;
                weightReverse[i] = eN.x / eG.x * weightReverse[i] + gz * eG.y * f;
            }
        } else {
            if (radiance) {
                weight[i] = eG.x / eN.x * weight[i] + std::min(nz / gz, 16.0f) * eN.y * f;
                weightReverse[i] = weightReverse[i] + eN.y * f;
            } else {
                weight[i] = weight[i] + eG.y * f;
                weightReverse[i] = eN.x / eG.x * weightReverse[i] + std::min(gz / nz, 16.0f) * eG.y * f;
            }
        }
    }
    return {1 / eG.x, 1 / eN.x};
}

std::pair<float, float> applyDielectricEnergyCompensation(float weight[8], float weightReverse[8],
    double3 newDir, double3 givenDir, bool radiance, bool multiScattering, float const r[2], float etaI,
    float etaT, float coatIor, float scale, float reverseScale)
{
    Tables& t = tables();
    auto uncompensated = [&] {
        for (int i = 0; i < 8; ++i) {
            weight[i] *= scale;
            weightReverse[i] *= reverseScale;
        }
        return std::pair<float, float> {1, 1};
    };
    float q;
    if (coatIor > 0) {
        if (newDir.z <= 0) {
            // A refraction into the coat adds nothing, but its normal was still drawn among the usable
            // ones: the densities keep the usable-normal factor, as the sampling-time lookup gives.
            uncompensated();
            if (!t.available || tooSmooth(r)) return {1, 1};
            float re = compensationRoughness(r);
            return {1 / t.cosine[compensationCellIndex(re, float(givenDir.z))].x,
                1 / t.cosine[compensationCellIndex(re, float(-newDir.z))].x};
        }
        q = etaI / coatIor;
    } else {
        q = etaI / etaT;
    }
    if (!t.available || tooSmooth(r) || indexMatched(q)) return uncompensated();
    float re = compensationRoughness(r);
    uint32_t iG = compensationCellIndex(re, float(givenDir.z));
    bool reflected = newDir.z > 0;
    uint32_t iN = compensationCellIndex(re, float(reflected ? newDir.z : std::fabs(newDir.z)));
    float2 eG, eN;
    if (reflected) {
        float2 const* s = dielectricSlice(q, true);
        eG = s[iG];
        eN = s[iN];
    } else {
        // Refracted: the given side and the new side see the interface from opposite media.
        eG = dielectricSlice(q, true)[iG];
        eN = dielectricSlice(q, false)[iN];
    }
    // The lost energy is added to the importance direction's weights (the reverse ones of a radiance
    // pair); the radiance direction's weights grow by the ratio that addition gives the importance
    // direction's mean weight. A pair's reverse weights are then the forward ones of the pair taken
    // the other way round in the other mode.
    float const* importance = radiance ? weightReverse : weight;
    float g = 0;
    for (int i = 0; i < 8; ++i) g += importance[i];
    g = (radiance ? reverseScale : scale) * g * 0.125f;
    if (!(g > 1e-9f)) return uncompensated();
    if (radiance) {
        float f = eG.x / eN.x * scale;
        float k = multiScattering ? f * std::min((eN.y + g) / g, 16.0f) : f;
        for (int i = 0; i < 8; ++i) {
            weight[i] = k * weight[i];
            weightReverse[i] = reverseScale * weightReverse[i] + (multiScattering ? eN.y : 0.0f);
        }
    } else {
        float f = eN.x / eG.x * reverseScale;
        float k = multiScattering ? f * std::min((eG.y + g) / g, 16.0f) : f;
        for (int i = 0; i < 8; ++i) {
            weight[i] = scale * weight[i] + (multiScattering ? eG.y : 0.0f);
            weightReverse[i] = k * weightReverse[i];
        }
    }
    return {1 / eG.x, 1 / eN.x};
}

// ---- Generation --------------------------------------------------------------------------------------

namespace {

inline double g1(double3 d, double3 m, double ax, double ay)
{
    if (d.z * dot(d, m) < 1.1754943508222875e-38) return 0;
    double px = ax * d.x, py = ay * d.y;
    double t = (px * px + py * py) / (d.z * d.z);
    return 1 / (1 + 0.5 * (std::sqrt(1 + t) - 1));
}

// The expected weight of the lobe's reflect-or-refract choice about m, from etaI into etaT. A normal
// whose refraction is total or leaves above the surface always reflects (selection 1), so its expected
// weight is F G1(wr) alone.
inline double interfaceWeightWith(
    double3 wo, double3 m, double c, double gr, float etaI, float etaT, double a)
{
    float cosT;
    float f = fresnelDielectric(float(c), etaI, etaT, cosT);
    double w = f * gr;
    double eta = double(etaI) / etaT;
    double j = eta * eta * (1 - c * c);
    if (j > 1) return w;
    double3 t = m * (c * eta - std::sqrt(1 - j)) - wo * eta;
    if (t.z >= -1e-6) return w;
    double tm = dot(t, m);
    if (tm >= -9.999999974752427e-7 || dot(t, wo) > 0 || t.z - 2 * tm * m.z < 1e-6) return w;
    return w + (1.0 - f) * g1(t, m, a, a);
}

} // namespace

CompensationCell estimateCompensationCell(int roughnessCell, int cosineCell, int n)
{
    CompensationCell cell;
    if (roughnessCell <= 0) return cell;
    float rough[2];
    rough[0] = rough[1] = float((roughnessCell + 0.5) / 256.0);
    double a = double(rough[0] * rough[0]);
    double mu = (cosineCell + 0.5) / 256.0;
    double3 wo {std::sqrt(1 - mu * mu), 0, mu};
    float etas[kCompensationSlices];
    for (int s = 0; s < kCompensationSlices; ++s) etas[s] = compensationSliceMiddle(s);

    MicrofacetGGX ggx;
    hv::PcgRng rng((unsigned long)(roughnessCell * 256 + cosineCell));
    double kept = 0, sumG = 0, sumZ = 0;
    double sumEnter[kCompensationSlices] = {}, sumExit[kCompensationSlices] = {};
    for (int u = 0; u < n; ++u) {
        for (int v = 0; v < n; ++v) {
            double u1 = (u + rng.uniformDouble()) / n;
            double u2 = (v + rng.uniformDouble()) / n;
            double3 m;
            ggx.sampleVisibleNormal(m, wo, rough, u1, u2);
            double c = dot(wo, m);
            if (m.z < 9.999999974752427e-7 || c < 9.999999974752427e-7) continue;
            double3 wr = m * (2 * c) - wo;
            if (wr.z < 9.999999974752427e-7) continue;
            // Masking as the lobe forms it, with the G1 of the reflected direction.
            double gr = g1(wr, m, a, a);
            kept += 1;
            sumG += gr;
            sumZ += wr.z;
            for (int s = 0; s < kCompensationSlices; ++s) {
                sumEnter[s] += interfaceWeightWith(wo, m, c, gr, 1.0f, etas[s], a);
                sumExit[s] += interfaceWeightWith(wo, m, c, gr, etas[s], 1.0f, a);
            }
        }
    }
    double total = double(n) * n;
    double P = kept / total, E = sumG / total, M = sumZ / total;
    cell.p0 = P;
    cell.p1 = M > 0 ? (P - E) / M : 0;
    cell.p2 = P > 0 ? 1 - E / P : 0;
    for (int s = 0; s < kCompensationSlices; ++s) {
        cell.enter[s] = kept > 0 ? 1 - sumEnter[s] / kept : 0;
        cell.exit[s] = kept > 0 ? 1 - sumExit[s] / kept : 0;
    }
    return cell;
}

} // namespace hv::didod
