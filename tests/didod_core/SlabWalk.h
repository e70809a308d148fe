#pragma once
// A reference for scattering media under a uniform sky, computed by a simpler method than the
// renderer's: a random walk through plane-parallel layers with isotropic scattering. Seen from outside
// under a uniform sky of radiance L on both sides, the layers show L x E[product of the albedos of the
// N scattering events before the walk leaves them], along a view that enters the first layer with
// direction cosine mu.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace slabwalk {

struct Estimate {
    double mean = 0.0, se = 0.0;
};

// A layer of extinction sigma and albedo over depths [z0, z1] along the view axis.
struct Layer {
    double z0, z1, sigma, albedo;
};

// E[weight] over `walks` walks entering the contiguous `layers` (by increasing depth) at cosine mu,
// with a fixed seed.
inline Estimate escapeWeight(std::vector<Layer> const& layers, double mu, uint32_t walks, uint64_t seed = 7)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sum = 0.0, sum2 = 0.0;
    int const n = int(layers.size());
    for (uint32_t i = 0; i < walks; ++i) {
        double z = layers.front().z0, m = mu, w = 1.0;
        int k = 0;
        for (;;) {
            // Free flight: the optical depth -ln(1 - u) spent layer by layer.
            double left = -std::log1p(-u(rng));
            bool escaped = false;
            for (;;) {
                Layer const& l = layers[k];
                double const boundary = m > 0.0 ? l.z1 : l.z0;
                double const length = (boundary - z) / m;
                if (left < l.sigma * length) {
                    z += m * left / l.sigma;
                    break;
                }
                left -= l.sigma * length;
                z = boundary;
                k += m > 0.0 ? 1 : -1;
                if (k < 0 || k >= n) {
                    escaped = true;
                    break;
                }
            }
            if (escaped) break;
            w *= layers[k].albedo;
            m = 2.0 * u(rng) - 1.0;
        }
        sum += w;
        sum2 += w * w;
    }
    Estimate e;
    e.mean = sum / walks;
    e.se = std::sqrt(std::max(0.0, sum2 / walks - e.mean * e.mean) / (walks - 1.0));
    return e;
}

// A volume over depths [z0, z1] with its medium and priority (smaller values win where volumes overlap).
struct Volume {
    double z0, z1, sigma, albedo;
    long priority;
};

// The layers between the volumes' faces, each with the medium of the winning volume there (none: an
// empty layer).
inline std::vector<Layer> layersOf(std::vector<Volume> const& volumes)
{
    std::vector<double> z;
    for (Volume const& v : volumes) {
        z.push_back(v.z0);
        z.push_back(v.z1);
    }
    std::sort(z.begin(), z.end());
    std::vector<Layer> layers;
    for (size_t i = 0; i + 1 < z.size(); ++i) {
        if (!(z[i + 1] > z[i])) continue;
        double const m = 0.5 * (z[i] + z[i + 1]);
        Volume const* winner = nullptr;
        for (Volume const& v : volumes)
            if (m > v.z0 && m < v.z1 && (!winner || v.priority < winner->priority)) winner = &v;
        layers.push_back({z[i], z[i + 1], winner ? winner->sigma : 0.0, winner ? winner->albedo : 1.0});
    }
    return layers;
}

// One layer of optical thickness tau and albedo a.
inline Estimate escapeWeight(double tau, double albedo, double mu, uint32_t walks, uint64_t seed = 7)
{
    return escapeWeight({{0.0, tau, 1.0, albedo}}, mu, walks, seed);
}

} // namespace slabwalk
