#include "didod/core/scattering/ComplexIor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "didod/core/base/Vector.h"
#include "didod/core/numerics/Roots.h"
#include "didod/core/scattering/ComplexMath.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

namespace {

constexpr double kMinNm = 380.0, kMaxNm = 725.0;

// The finite (wavelength, value) points of a buffer of two doubles per element, sorted by wavelength;
// inside counts those in [380, 725] nm.
Vector<std::pair<double, double>, true> readPoints(hv::BufRef const& buf, uint32_t& inside)
{
    Vector<std::pair<double, double>, true> points;
    inside = 0;
    bool pairs = hv::typeElemType(buf.type) == hv::DataType::Double && hv::typeElemCount(buf.type) == 2;
    if (!pairs || !buf.ptr || buf.count == 0 || !points.allocate(buf.count)) return {};
    uint64_t m = 0;
    for (unsigned long i = 0; i < buf.count; ++i) {
        double const* e = static_cast<double const*>(buf.at(i));
        if (!std::isfinite(e[0]) || !std::isfinite(e[1])) continue;
        points[m++] = {e[0], e[1]};
        if (e[0] >= kMinNm && e[0] <= kMaxNm) ++inside;
    }
    points.size = m;
    std::stable_sort(points.begin(), points.end(),
        [](std::pair<double, double> const& a, std::pair<double, double> const& b) {
            return a.first < b.first;
        });
    return points;
}

void fillTable(float table[256], Spectrum const& s)
{
    uint32_t count = s.count();
    double span = s.maxWavelength - s.minWavelength;
    for (uint32_t j = 0; j < 256; ++j) {
        float f = float(j) * 0.003921569f;
        float lambda = (1.0f - f) * 380.0f + f * 725.0f;
        double t = span != 0 ? (lambda - s.minWavelength) / span : 0.0;
        double v;
        if (t <= 0) {
            v = s.values[0];
        } else if (t >= 1) {
            v = s.values[count - 1];
        } else {
            double x = (count - 1) * t;
            uint32_t i = uint32_t(std::floor(x));
            double w = x - i;
            v = (1 - w) * s.values[i] + w * s.values[std::min(i + 1, count - 1)];
        }
        table[j] = float(v);
    }
}

// n and k of a conductor with normal reflectance r (below 1) and index n.
inline float extinctionFor(float r, float n)
{
    float rad = (r * (n + 1.0f) * (n + 1.0f) - (n - 1.0f) * (n - 1.0f)) / (1.0f - r);
    return std::sqrt(std::max(rad, 0.0f));
}

// The reflectance spectrum of a colour at the wavelengths of the table's samples.
struct ColourCurve {
    TabulatedCurve curve;
    explicit ColourCurve(float3 rgb)
    {
        Spectrum s(256, kMinNm, kMaxNm);
        SpectralConversion::reflectanceSpectrumFromRgb(s, rgb);
        curve.resize(256, kMinNm, kMaxNm);
        for (uint32_t i = 0; i < 256; ++i) curve.values[i] = s.values[i];
    }
    double at(Spectrum const& grid, uint32_t i) const
    {
        return grid.count() == 256 && grid.minWavelength == kMinNm && grid.maxWavelength == kMaxNm
            ? curve.values[i]
            : curve.evaluate(grid.wavelengthAt(i));
    }
};

uint32_t fillableCount(ComplexIorTable const& t, uint32_t count)
{
    return std::min({count, t.n.count(), t.k.count()});
}

} // namespace

void ComplexIorTable::clear()
{
    n.values.release();
    k.values.release();
    n.minWavelength = n.maxWavelength = 0;
    k.minWavelength = k.maxWavelength = 0;
    std::fill(nTable, nTable + 256, 0.0f);
    std::fill(kTable, kTable + 256, 0.0f);
}

bool ComplexIorTable::build(hv::BufRef nSamples, hv::BufRef kSamples)
{
    clear();
    uint32_t inside = 0, unused = 0;
    auto nPoints = readPoints(nSamples, inside);
    auto kPoints = readPoints(kSamples, unused);
    if (inside < 4) return false;
    TabulatedCurve curve;
    curve.fromPoints(nPoints);
    n.resampleFrom(256, curve, kMinNm, kMaxNm);
    if (kPoints.size == 0) {
        k.resize(256, kMinNm, kMaxNm);
        k.fill(0.0);
    } else {
        curve.fromPoints(kPoints);
        k.resampleFrom(256, curve, kMinNm, kMaxNm);
    }
    if (n.count() != 256 || k.count() != 256) {
        clear();
        return false;
    }
    fillTable(nTable, n);
    fillTable(kTable, k);
    return true;
}

hv::BufRef asVec2d(hv::BufRef b)
{
    if (!b.ptr || b.type == hv::DataType::Null) return {};
    unsigned long size = hv::typeSize(b.type);
    if (size == 16 && hv::typeElemCount(b.type) == 2 && hv::typeElemType(b.type) == hv::DataType::Double) {
        b.type = hv::DataType::Vec2d;
        return b;
    }
    if (b.stride && b.stride != size) return {};
    b.count = b.count * size / 16;
    b.type = hv::DataType::Vec2d;
    b.stride = 0;
    return b;
}

bool spectrumTable(hv::BufRef points, float table[256])
{
    ComplexIorTable t;
    if (!t.build(points, {})) return false;
    std::copy(t.nTable, t.nTable + 256, table);
    return true;
}

bool complexIorHasLowExtinction(hv::BufRef nSamples, hv::BufRef kSamples)
{
    ComplexIorTable t;
    if (!t.build(nSamples, kSamples)) return false;
    return std::any_of(t.kTable, t.kTable + 256, [](float v) { return v < 0.01f; });
}

void complexIorFromReflectivityAndEdgeTint(
    ComplexIorTable& table, uint32_t count, float3 reflectivity, float3 edgeTint)
{
    ColourCurve refl(reflectivity), tint(edgeTint);
    count = fillableCount(table, count);
    for (uint32_t i = 0; i < count; ++i) {
        float r = std::min(float(refl.at(table.n, i)), 0.999f);
        float g = float(tint.at(table.n, i));
        float sr = std::sqrt(r);
        float nMin = (1.0f - r) / (1.0f + r), nMax = (1.0f + sr) / (1.0f - sr);
        float nv = g * nMin + (1.0f - g) * nMax;
        table.n.values[i] = nv;
        table.k.values[i] = extinctionFor(r, nv);
    }
}

void complexIorFromReflectivity(ComplexIorTable& table, uint32_t count, float3 reflectivity, float tint)
{
    ColourCurve refl(reflectivity);
    count = fillableCount(table, count);
    for (uint32_t i = 0; i < count; ++i) {
        // A reflectivity of 1 would give an infinite index and a NaN extinction.
        float r = std::min(float(refl.at(table.n, i)), 0.999f);
        float sr = std::sqrt(r);
        float nv = ((1.0f - sr) / (1.0f + sr)) * (1.0f - tint) + ((1.0f + sr) / (1.0f - sr)) * tint;
        table.n.values[i] = nv;
        table.k.values[i] = extinctionFor(r, nv);
    }
}

float matchReflectanceIor(float a, float b, float w)
{
    float f = (a - b) / (a + b);
    float e = w * (f * f);
    float roots[2];
    int count = solveQuadratic(a * a * (1.0f - e), -2.0f * a * (1.0f + e), 1.0f - e, roots);
    if (count == 0) return w < 0.5f ? a : b;
    if (count == 1) return roots[0];
    return b >= a ? roots[0] : roots[1];
}

bool LayerStack::addLayer(float const a[8], float const b[8], float thickness)
{
    if (count >= 3) return false;
    Layer& l = layers[count++];
    for (int j = 0; j < 8; ++j) {
        l.a[j] = {a[j], 0.0f};
        l.b[j] = {b[j], 0.0f};
    }
    l.thickness = thickness;
    return true;
}

void LayerStack::reflectance(float out[8], float const wavelengths[8]) const
{
    float r[8] = {};
    if (count > 0) {
        for (int j = 0; j < 8; ++j) {
            ComplexF ra = layers[count - 1].a[j], rb = layers[count - 1].b[j];
            for (int i = int(count) - 2; i >= 0; --i) {
                Layer const& l = layers[i];
                if (l.thickness > 0) {
                    float phi = float(2.0 * l.thickness) * 6.2831855f / wavelengths[j];
                    ComplexF e {std::cos(phi), std::sin(phi)};
                    ra = ra * e;
                    rb = rb * e;
                }
                ra = cdiv(l.a[j] + ra, ComplexF {1.0f, 0.0f} + l.a[j] * ra);
                rb = cdiv(l.b[j] + rb, ComplexF {1.0f, 0.0f} + l.b[j] * rb);
            }
            r[j] = 0.5f * (std::sqrt(ra.norm2()) + std::sqrt(rb.norm2()));
        }
    }
    std::copy(r, r + 8, out);
}

} // namespace hv::didod
