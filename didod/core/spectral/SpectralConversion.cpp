#include "didod/core/spectral/SpectralConversion.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/color/DataTable.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/ColorMatching.h"
#include "hv_core/base/Check.h"

HV_DECLARE_EMBEDDED_WEAK(hv_spectral_basis)

namespace hv::didod {

SpectralBasis const& spectralBasisTable()
{
    static SpectralBasis const t = [] {
        SpectralBasis b {};
        std::vector<double> v = HV_EMBEDDED_NUMBERS(hv_spectral_basis, "spectral_basis_256", 6 * 256);
        if (v.empty()) return b;
        for (int r = 0; r < 6; ++r)
            for (int i = 0; i < 256; ++i) b.rows[r][i] = float(v[r * 256 + i]);
        b.loaded = true;
        return b;
    }();
    return t;
}

void fillColorMatchingTable(float3* table, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        float l = float(std::fma(double(float(float(i) * 345.0f)), 1.0 / double(count - 1), 380.0));
        auto scale = [](float c) { return float(double(c * 43.125f) * 0.00860598311505499); };
        table[i] = {scale(colorMatchX(l)), scale(colorMatchY(l)), scale(colorMatchZ(l))};
    }
}

double3 illuminantRowLuminance()
{
    static double3 const y = [] {
        SpectralBasis const& b = spectralBasisTable();
        if (!b.loaded || !colorMatchingTableLoaded()) return double3 {0, 0, 0};
        float3 rows[256];
        fillColorMatchingTable(rows, 256);
        double r = 0, g = 0, bl = 0;
        for (int i = 0; i < 256; ++i) {
            r += double(rows[i].y) * b.rows[5][i];
            g += double(rows[i].y) * b.rows[4][i];
            bl += double(rows[i].y) * b.rows[3][i];
        }
        return double3 {r * 8.0 / 256.0, g * 8.0 / 256.0, bl * 8.0 / 256.0};
    }();
    return y;
}

SpectralConversion::SpectralConversion(int mode)
{
    colorMatching.allocate(256);
    colorMatching.fill(float3 {0, 0, 0});
    if (mode == 2)
        fillColorMatchingTable(colorMatching.data, uint32_t(colorMatching.size));
    else
        recordAssertion("false");
}

namespace {
inline float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
} // namespace

namespace detail {
void reflectanceSpectrumScalar(float* out, float3 c)
{
    auto const& t = spectralBasisTable().rows;
    for (int i = 0; i < 256; ++i) out[i] = clamp01(c.z * t[0][i] + (c.x * t[2][i] + c.y * t[1][i]));
}
void illuminantSpectrumScalar(float* out, float3 c)
{
    auto const& t = spectralBasisTable().rows;
    for (int i = 0; i < 256; ++i) out[i] = std::max(c.z * t[3][i] + (c.x * t[5][i] + c.y * t[4][i]), 0.0f);
}
void metalIorScalar(float* outN, float* outK, float const* reflectivity)
{
    auto const& t = spectralBasisTable().rows;
    for (int i = 0; i < 256; ++i) {
        float g = clamp01(t[0][i] + t[1][i] + t[2][i]);
        float r = std::min(reflectivity[i], 0.999f);
        float sr = std::sqrt(r);
        float n = g * (1 - r) / (1 + r) + (1 - g) * (1 + 2 * sr + r) / (1 - r);
        float k2 = (r * (n + 1) * (n + 1) - (n - 1) * (n - 1)) / (1 - r);
        outN[i] = n;
        outK[i] = k2 > 0 ? std::sqrt(k2) : 0.0f;
    }
}
} // namespace detail

namespace {
struct SpectrumKernels {
    void (*reflectance)(float*, float3);
    void (*illuminant)(float*, float3);
    void (*metal)(float*, float*, float const*);
};
SpectrumKernels const& spectrumKernels()
{
    static SpectrumKernels const k = simd::avx2Fma()
        ? SpectrumKernels {detail::reflectanceSpectrumAvx2, detail::illuminantSpectrumAvx2,
            detail::metalIorAvx2}
        : SpectrumKernels {
            detail::reflectanceSpectrumScalar, detail::illuminantSpectrumScalar, detail::metalIorScalar};
    return k;
}
} // namespace

void SpectralConversion::reflectanceSpectrumFromRgb(Spectrum& out, float3 c)
{
    HV_DCHECK(out.values.size >= 256);
    float f[256];
    spectrumKernels().reflectance(f, c);
    for (int i = 0; i < 256; ++i) out.values[i] = f[i];
}

void SpectralConversion::illuminantSpectrumFromRgb(Spectrum& out, float3 c)
{
    HV_DCHECK(out.values.size >= 256);
    float f[256];
    spectrumKernels().illuminant(f, c);
    for (int i = 0; i < 256; ++i) out.values[i] = f[i];
}

void SpectralConversion::reflectanceSpectrumFromRgbF(float* out, float3 c)
{
    spectrumKernels().reflectance(out, c);
}

namespace detail {
void reflectanceSamplesScalar(float out[8], uint32_t const bins[8], float3 c)
{
    auto const& t = spectralBasisTable().rows;
    for (int k = 0; k < 8; ++k) {
        uint32_t b = bins[k];
        out[k] = clamp01(c.z * t[0][b] + c.x * t[2][b] + c.y * t[1][b]);
    }
}
void illuminantSamplesScalar(float out[8], uint32_t const bins[8], float3 c)
{
    auto const& t = spectralBasisTable().rows;
    for (int k = 0; k < 8; ++k) {
        uint32_t b = bins[k];
        out[k] = std::max(c.z * t[3][b] + c.x * t[5][b] + c.y * t[4][b], 0.0f);
    }
}
} // namespace detail

namespace {
struct Kernels {
    void (*reflectance)(float*, uint32_t const*, float3);
    void (*illuminant)(float*, uint32_t const*, float3);
};
Kernels const& kernels()
{
    static Kernels const k = simd::avx2Fma()
        ? Kernels {detail::reflectanceSamplesAvx2, detail::illuminantSamplesAvx2}
        : Kernels {detail::reflectanceSamplesScalar, detail::illuminantSamplesScalar};
    return k;
}
} // namespace

void SpectralConversion::reflectanceSamplesFromRgb(float out[8], uint32_t const bins[8], float3 rgb)
{
    kernels().reflectance(out, bins, rgb);
}

void SpectralConversion::illuminantSamplesFromRgb(float out[8], uint32_t const bins[8], float3 rgb)
{
    kernels().illuminant(out, bins, rgb);
}

SpectralConversion::VectorizedData const* SpectralConversion::VectorizedData::standard()
{
    static std::mutex mutex;
    static std::unique_ptr<VectorizedData> table;
    std::lock_guard<std::mutex> lock(mutex);
    if (!table) {
        auto built = std::make_unique<VectorizedData>();
        SpectralConversion const conversion(2);
        if (conversion.colorMatching.size >= 256) build(*built, conversion.colorMatching, 0);
        if (built->samples.size == kRecordCount) table = std::move(built);
    }
    return table.get();
}

float3 SpectralConversion::VectorizedData::reflectanceToLinearSrgb(
    Sample const& record, float const values[8])
{
    // The mean luminance the standard records give white, kept once known (1 while they cannot be had).
    static std::atomic<float> known {0.0f};
    float whiteLuminance = known.load(std::memory_order_relaxed);
    if (!(whiteLuminance > 0.0f)) {
        whiteLuminance = 1.0f;
        double sum = 0.0;
        if (VectorizedData const* t = standard()) {
            for (Sample const& s : t->samples)
                for (int k = 0; k < 8; ++k) sum += double(s.colorMatchingY[k]) * s.illuminantWhite[k];
            if (sum > 0.0) {
                whiteLuminance = float(sum / double(t->samples.size));
                known.store(whiteLuminance, std::memory_order_relaxed);
            }
        }
    }
    float const scale = 1.0f / whiteLuminance;
    float3 xyz {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; ++k) {
        float const v = values[k] * record.illuminantWhite[k] * scale;
        xyz.x += record.colorMatchingX[k] * v;
        xyz.y += record.colorMatchingY[k] * v;
        xyz.z += record.colorMatchingZ[k] * v;
    }
    return xyzToLinearSrgb(xyz);
}

void SpectralConversion::VectorizedData::build(
    VectorizedData& table, Vector<float3, true> const& cm, int start)
{
    table.samples.allocate(kRecordCount);
    if (!table.samples.data || cm.size < 256) return;
    auto const& t = spectralBasisTable().rows;
    for (uint32_t r = 0; r < kRecordCount; ++r) {
        Sample& s = table.samples[r];
        uint32_t c = uint32_t(start) + 1 + r;
        uint32_t v = c;
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
        v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
        v = (v >> 16) | (v << 16);
        float e = float(double(v) * 2.328306437080797e-10);
        for (int k = 0; k < 8; ++k) {
            float tk = (e + float(k)) * 0.125f;
            float l = std::fma(tk, 725.0f, (1.0f - tk) * 380.0f);
            uint32_t bin = std::min(uint32_t(tk * 255.999847f), 255u);
            s.wavelengths[k] = l;
            s.bins[k] = bin;
            s.reflectanceR[k] = t[2][bin];
            s.reflectanceG[k] = t[1][bin];
            s.reflectanceB[k] = t[0][bin];
            s.reflectanceWhite[k] = clamp01(t[2][bin] + t[1][bin] + t[0][bin]);
            s.illuminantR[k] = t[5][bin];
            s.illuminantG[k] = t[4][bin];
            s.illuminantB[k] = t[3][bin];
            s.illuminantWhite[k] = std::max(t[5][bin] + t[4][bin] + t[3][bin], 0.0f);
            s.colorMatchingX[k] = cm[bin].x;
            s.colorMatchingY[k] = cm[bin].y;
            s.colorMatchingZ[k] = cm[bin].z;
        }
    }
}

void metalIorFromReflectivity(float* outN, float* outK, float const* reflectivity)
{
    auto apart = [](void const* a, void const* b) {
        auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x + 256 * sizeof(float) <= y || y + 256 * sizeof(float) <= x;
    };
    if (apart(outN, outK) && apart(outN, reflectivity) && apart(outK, reflectivity))
        spectrumKernels().metal(outN, outK, reflectivity);
    else
        detail::metalIorScalar(outN, outK, reflectivity);
}

void threadCountHook(uint32_t*) { }

uint32_t colorModuleValue() { return 0; }

} // namespace hv::didod
