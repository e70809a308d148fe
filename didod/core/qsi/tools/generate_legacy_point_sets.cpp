// Writes the point sets of the legacy sampler: 64 sets of the first 4,096 points of the 2-D Sobol'
// sequence, each digitally shifted (XOR) by a pair of 32-bit seeds drawn from its index, quantised
// to 64 x 64 cells (two unsigned 16-bit coordinates per point), each set one zlib raw block.
//   generate_legacy_point_sets OUTFILE
#include <cstdint>
#include <cstdio>

#include "didod/core/qsi/LegacyPointSets.h"
#include "hv_core/fs/File.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTFILE\n", argv[0]);
        return 2;
    }
    hv::File out;
    if (!out.open(hv::String(argv[1]), hv::File::Write, hv::File::Binary)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    for (uint32_t set = 0; set < hv::didod::kLegacyPointSets; ++set) {
        uint16_t points[2 * hv::didod::kLegacyPointsPerSet];
        hv::didod::legacyPointSet(set, points);
        if (!out.write(points, sizeof points, hv::Compression::Zlib)) {
            std::fprintf(stderr, "cannot write set %u\n", set);
            return 1;
        }
    }
    return out.close() ? 0 : 1;
}
