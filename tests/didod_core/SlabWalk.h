#pragma once
// A reference for scattering media under a uniform sky, computed by a simpler method than the
// renderer's: a random walk through a plane-parallel slab of optical thickness tau with isotropic
// scattering of albedo a. Seen from outside under a uniform sky of radiance L on both sides, the slab
// shows L x E[a^N] along a view that enters it with direction cosine mu (N the number of scattering
// events before the walk leaves the slab).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace slabwalk {

struct Estimate {
    double mean = 0.0, se = 0.0;
};

// E[a^N] over `walks` walks entering at cosine mu, with a fixed seed.
inline Estimate escapeWeight(double tau, double albedo, double mu, uint32_t walks, uint64_t seed = 7)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sum = 0.0, sum2 = 0.0;
    for (uint32_t i = 0; i < walks; ++i) {
        double z = 0.0, m = mu, w = 1.0;
        for (;;) {
            z += m * -std::log1p(-u(rng));
            if (z < 0.0 || z > tau) break;
            w *= albedo;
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

} // namespace slabwalk
