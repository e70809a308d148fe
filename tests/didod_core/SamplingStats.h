#pragma once
// Goodness-of-fit helpers for the sampling tests: chi-square and Kolmogorov-Smirnov p-values.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace sampling_stats {

// Regularised upper incomplete gamma Q(a, x).
inline double gammaQ(double a, double x)
{
    if (x <= 0) return 1;
    double lg = std::lgamma(a);
    if (x < a + 1) {
        double sum = 1 / a, term = sum;
        for (int n = 1; n < 10000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-15) break;
        }
        return 1 - sum * std::exp(-x + a * std::log(x) - lg);
    }
    double b = x + 1 - a, c = 1e300, d = 1 / b, h = d;
    for (int i = 1; i < 10000; ++i) {
        double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < 1e-300) d = 1e-300;
        c = b + an / c;
        if (std::fabs(c) < 1e-300) c = 1e-300;
        d = 1 / d;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < 1e-15) break;
    }
    return std::exp(-x + a * std::log(x) - lg) * h;
}

// p-value of observed counts against expected probabilities (cells with expectation 0 must be empty:
// an observation there gives p = 0).
inline double chiSquareP(std::vector<double> const& counts, std::vector<double> const& probs)
{
    double total = 0;
    for (double c : counts) total += c;
    double chi = 0;
    int dof = -1;
    for (size_t i = 0; i < counts.size(); ++i) {
        double e = probs[i] * total;
        if (e == 0) {
            if (counts[i] > 0) return 0;
            continue;
        }
        chi += (counts[i] - e) * (counts[i] - e) / e;
        ++dof;
    }
    return dof > 0 ? gammaQ(dof / 2.0, chi / 2) : 1;
}

// Asymptotic Kolmogorov-Smirnov p-value of samples against a continuous distribution function.
inline double ksP(std::vector<double> samples, std::function<double(double)> const& cdf)
{
    std::sort(samples.begin(), samples.end());
    double n = double(samples.size()), d = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double f = cdf(samples[i]);
        d = std::max({d, f - i / n, (i + 1) / n - f});
    }
    double t = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d, p = 0;
    for (int k = 1; k < 100; ++k) p += 2 * ((k & 1) ? 1 : -1) * std::exp(-2 * k * k * t * t);
    return std::clamp(p, 0.0, 1.0);
}

} // namespace sampling_stats
