#include "didod/core/spectral/Spectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_core/base/Check.h"

namespace hv::didod {

Spectrum::Spectrum(uint32_t count, double min, double max) { resize(count, min, max); }

void Spectrum::resize(uint32_t count, double min, double max)
{
    minWavelength = min;
    maxWavelength = max;
    values.allocate(count);
    values.fill(0.0);
}

void Spectrum::assign(Spectrum const& other)
{
    resize(other.count(), other.minWavelength, other.maxWavelength);
    for (uint64_t i = 0; i < values.size && i < other.values.size; ++i) values[i] = other.values[i];
}

float Spectrum::wavelengthAt(uint32_t i) const
{
    float fi = float(i);
    float fc = float(uint32_t(count() - 1));
    return float(minWavelength + (maxWavelength - minWavelength) * double(fi) / double(fc));
}

void Spectrum::fill(double v) { values.fill(v); }

void Spectrum::scale(double f)
{
    for (double& v : values) v *= f;
}

void Spectrum::multiply(Spectrum const& other)
{
    HV_DCHECK(other.values.size >= values.size);
    uint64_t n = std::min(values.size, other.values.size);
    for (uint64_t i = 0; i < n; ++i) values[i] *= other.values[i];
}

double Spectrum::sum() const
{
    double s = 0;
    for (double v : values) s += v;
    return s;
}

double Spectrum::mean() const
{
    if (values.size == 0) return std::numeric_limits<double>::quiet_NaN();
    return sum() / double(float(values.size));
}

double Spectrum::integral() const
{
    return (maxWavelength - minWavelength) * sum() / double(float(values.size));
}

void Spectrum::minMax(double& lo, double& hi) const
{
    lo = 3.4028234663852886e38;
    hi = -3.4028234663852886e38;
    for (double v : values) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
}

void Spectrum::resampleFrom(uint32_t count, TabulatedCurve const& curve, double min, double max)
{
    HV_DCHECK(curve.count() > 0);
    resize(count, min, max);
    uint32_t m = curve.count();
    if (m == 0) return;
    float lo = float(curve.wavelengths[0]);
    float hi = float(curve.wavelengths[m - 1]);
    for (uint32_t i = 0; i < count; ++i) {
        float l = wavelengthAt(i);
        double v = 0;
        if (l <= lo) {
            v = curve.values[0];
        } else if (l >= hi) {
            v = curve.values[m - 1];
        } else if (m >= 2) {
            for (uint32_t j = 0; j + 1 < m; ++j) {
                double x0 = curve.wavelengths[j], x1 = curve.wavelengths[j + 1];
                if (x0 < l && l <= x1) {
                    float f = float((l - x0) / (x1 - x0));
                    v = curve.values[j] + double(f) * (curve.values[j + 1] - curve.values[j]);
                    break;
                }
            }
        }
        values[i] = v;
    }
}

void Spectrum::nearestSampleIndices(uint32_t out[8], float const w[8]) const
{
    HV_DCHECK(std::is_sorted(w, w + 8));
    for (int k = 0; k < 8; ++k) out[k] = 0;
    uint32_t j = 0;
    uint32_t n = count();
    float prev = 0;
    for (uint32_t i = 0; i < n && j < 8; ++i) {
        float l = wavelengthAt(i);
        if (w[j] <= l) {
            if (i == 0)
                out[j] = 0;
            else
                out[j] = (l - w[j] <= w[j] - prev) ? i : i - 1;
            ++j;
        }
        prev = l;
    }
}

void Spectrum::sampleAt(float out[8], float const w[8]) const
{
    HV_DCHECK(std::is_sorted(w, w + 8));
    uint32_t n = count();
    for (int j = 0; j < 8; ++j) {
        if (n == 0) {
            out[j] = 0;
            continue;
        }
        if (w[j] <= wavelengthAt(0) || n < 2) {
            out[j] = float(values[0]);
            continue;
        }
        out[j] = float(values[n - 1]);
        float prev = wavelengthAt(0);
        for (uint32_t i = 1; i < n; ++i) {
            float l = wavelengthAt(i);
            if (prev < w[j] && w[j] <= l) {
                float f = (w[j] - prev) / (l - prev);
                out[j] = float(values[i - 1] + double(f) * (values[i] - values[i - 1]));
                break;
            }
            prev = l;
        }
    }
}

TabulatedCurve::TabulatedCurve(uint32_t count, double min, double max) { resize(count, min, max); }

void TabulatedCurve::resize(uint32_t count, double min, double max)
{
    values.allocate(count);
    wavelengths.allocate(count);
    double step = (max - min) * (1.0 / double(count - 1));
    for (uint32_t i = 0; i < count; ++i) {
        wavelengths[i] = std::fma(double(i), step, min);
        values[i] = 0;
    }
}

void TabulatedCurve::fromPoints(Vector<std::pair<double, double>, true> const& points)
{
    values.allocate(points.size);
    wavelengths.allocate(points.size);
    for (uint64_t i = 0; i < points.size; ++i) {
        wavelengths[i] = points[i].first;
        values[i] = points[i].second;
    }
}

void TabulatedCurve::fromArrays(float const* v, float const* w, uint32_t count)
{
    values.allocate(count);
    wavelengths.allocate(count);
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = v[i];
        wavelengths[i] = w[i];
    }
}

double TabulatedCurve::evaluate(double x) const
{
    HV_DCHECK(count() > 0);
    uint32_t n = count();
    if (n == 0) return 0;
    if (!(x > wavelengths[0])) return values[0];
    if (n < 2) return values[n - 1];
    for (uint32_t c = 1; c < n; ++c) {
        if (wavelengths[c] > x) {
            double t = (x - wavelengths[c - 1]) / (wavelengths[c] - wavelengths[c - 1]);
            return (1 - t) * values[c - 1] + t * values[c];
        }
    }
    return values[n - 1];
}

} // namespace hv::didod
