#pragma once
// Time to an error, as the peer measurement (bench/peer/measure.py, `time_to`) takes it: a
// picture's relative RMSE against a reference, and the time at which a run of pictures first
// reaches a target, by log-log interpolation between the two pictures that bracket it. Nothing is
// extrapolated: a target no picture reached is "not reached".
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

// RMS of the differences over the reference's mean (any number of channels, flattened).
inline double relativeRmse(const std::vector<double>& reference, const std::vector<double>& picture)
{
    if (reference.empty() || reference.size() != picture.size()) return NAN;
    double sum = 0.0, squares = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = picture[i] - reference[i];
        sum += reference[i];
        squares += d * d;
    }
    const double n = double(reference.size());
    return sum > 0.0 ? std::sqrt(squares / n) / (sum / n) : NAN;
}

// The pixels of a w x h picture within 3 of one at 5 % of its brightest luminance or more: the
// emitter and its edge, whose noise a comparison leaves out.
inline std::vector<char> nearBrightest(const std::vector<double>& luminance, int w, int h)
{
    std::vector<char> near(size_t(w) * size_t(h), 0);
    if (luminance.size() != near.size()) return near;
    double top = 0.0;
    for (double y : luminance) top = std::fmax(top, y);
    constexpr int kBorder = 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (luminance[size_t(y) * size_t(w) + size_t(x)] >= 0.05 * top)
                for (int v = std::max(0, y - kBorder); v <= std::min(h - 1, y + kBorder); ++v)
                    for (int u = std::max(0, x - kBorder); u <= std::min(w - 1, x + kBorder); ++u)
                        near[size_t(v) * size_t(w) + size_t(u)] = 1;
    return near;
}

// A picture's error after some cost (seconds, or samples per pixel).
struct ErrorPoint {
    double seconds = 0.0;
    double error = 0.0;
};

struct TimeToError {
    enum How { Interpolated, AtMost, NotMeasurable, NotReached } how = NotReached;
    double seconds = 0.0; // Interpolated and AtMost only
};

// The first point (in order of time) at or under target and the one before it bracket the time.
// AtMost: the first point already reaches it (or the one before has no time above zero), an upper
// bound; NotMeasurable: the reaching point has no time above zero.
inline TimeToError timeToError(std::vector<ErrorPoint> points, double target)
{
    points.erase(std::remove_if(points.begin(), points.end(),
                     [](const ErrorPoint& p) {
                         return !std::isfinite(p.seconds) || !std::isfinite(p.error) || !(p.error > 0.0);
                     }),
        points.end());
    std::sort(points.begin(), points.end(),
        [](const ErrorPoint& a, const ErrorPoint& b) { return a.seconds < b.seconds; });
    for (size_t i = 0; i < points.size(); ++i) {
        const ErrorPoint& p1 = points[i];
        if (p1.error > target) continue;
        if (p1.seconds <= 0.0) return {TimeToError::NotMeasurable, 0.0};
        if (i == 0 || points[i - 1].seconds <= 0.0) return {TimeToError::AtMost, p1.seconds};
        const ErrorPoint& p0 = points[i - 1];
        const double f = (std::log(target) - std::log(p0.error)) / (std::log(p1.error) - std::log(p0.error));
        return {TimeToError::Interpolated,
            std::exp(std::log(p0.seconds) + f * (std::log(p1.seconds) - std::log(p0.seconds)))};
    }
    return {};
}

} // namespace bench
