// Offline generator of data/spectral_basis_256.txt: fits the six basis curves of the RGB-to-spectrum
// conversion on the standard grid (n 256, 380-725 nm) with the XYZ of the sRGB primaries and of
// the D65 white, times 0.9679, as targets. Runs for about ten minutes; never part of a build or a test.
//
// Build: the target fit_spectral_basis (not part of the default build; see color/EmbeddedTables.cmake).
// Usage: fit_spectral_basis OUTPUT [n]
#include <cstdio>
#include <cstdlib>

#include "didod/core/spectral/SpectralFit.h"

using namespace hv::didod;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT [n]\n", argv[0]);
        return 2;
    }
    uint32_t n = argc > 2 ? uint32_t(std::atoi(argv[2])) : 256;
    if (n < 2) {
        std::fprintf(stderr, "n must be at least 2\n");
        return 2;
    }
    // Columns of the linear sRGB to XYZ matrix, scaled by 0.9679.
    float const s = 0.9679f;
    float3 red {0.4124564f * s, 0.2126729f * s, 0.0193339f * s};
    float3 green {0.3575761f * s, 0.7151522f * s, 0.119192f * s};
    float3 blue {0.1804375f * s, 0.072175f * s, 0.9503041f * s};
    float3 white {red.x + green.x + blue.x, red.y + green.y + blue.y, red.z + green.z + blue.z};
    Spectrum ib, ig, ir, w, rb, rg, rr;
    fitSpectralBasis(ib, ig, ir, w, rb, rg, rr, n, 380.0, 725.0, blue, green, red, white);
    // Where the colour-matching weights nearly vanish (the first samples), the iteration limit of the
    // reflectance fit leaves the bound r + g + b <= 1 slightly open (by about 4e-4 at 380 nm); the
    // stored reflectances sum to 1, so close that gap by scaling the triple.
    uint32_t closed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        double sum = rb.values[i] + rg.values[i] + rr.values[i];
        if (sum > 0 && sum < 1 - 1e-7) {
            rb.values[i] /= sum;
            rg.values[i] /= sum;
            rr.values[i] /= sum;
            ++closed;
        }
    }
    std::fprintf(stderr, "reflectance sums closed at %u samples\n", closed);
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(f,
        "# Basis curves of the RGB-to-spectrum conversion: 6 rows of %u samples from 380 to 725 nm.\n"
        "# Rows: reflectance blue, green, red; illuminant blue, green, red.\n"
        "# Computed by tools/fit_spectral_basis.cpp (quadratic programs on the CIE 1964 10-degree\n"
        "# observer; targets: the sRGB primaries and the D65 white, times 0.9679; reflectance triples\n"
        "# that the iteration limit leaves below a sum of 1 are scaled to sum 1). Our own data.\n",
        n);
    Spectrum* rows[6] = {&rb, &rg, &rr, &ib, &ig, &ir};
    for (Spectrum* r : rows) {
        for (uint32_t i = 0; i < n; ++i)
            std::fprintf(f, "%.9g%c", r->values[i], (i % 8 == 7 || i + 1 == n) ? '\n' : ' ');
    }
    std::fclose(f);
    return 0;
}
