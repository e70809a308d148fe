// Bare Embree rays through the peer box on 1 thread and on THREADS threads, the same rays both
// times (BareRays), to set a renderer's parallel efficiency beside the machine's.
//   peer_rays WIDTHxHEIGHT THREADS [PATHS_PER_PIXEL]
// (by default about 2.5 million paths over the image, some 10 million rays: a second or so on one
// thread, long beside the threads' start) prints "rays N threads1 S1 threadsT ST efficiency E" (seconds; E = S1 / (T x ST)).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/peer/BareRays.h"
#include "bench/peer/PeerBox.h"

int main(int argc, char** argv)
{
    int width = 0, height = 0, threads = 0, paths = 0;
    if (argc < 3 || argc > 4 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 1 || height < 1
        || width > 16384 || height > 16384 || (threads = std::atoi(argv[2])) < 1 || threads > 1024
        || (argc == 4 && ((paths = std::atoi(argv[3])) < 1 || paths > 65536))) {
        std::fprintf(stderr, "usage: peer_rays WIDTHxHEIGHT THREADS [PATHS_PER_PIXEL]\n");
        return 2;
    }
    if (paths == 0) paths = int(std::max<int64_t>(1, 2500000 / (int64_t(width) * height)));
    peer::BoxScene const box = peer::boxScene(width, height);
    peer::BareRays const bare(box);
    if (!bare.ready()) {
        std::fprintf(stderr, "peer_rays: no Embree device\n");
        return 1;
    }
    uint64_t rays1 = 0, raysT = 0;
    double const one = bare.trace(1, paths, rays1);
    double const many = bare.trace(threads, paths, raysT);
    std::printf("paths %d rays %llu threads1 %.6f threads%d %.6f efficiency %.4f\n", paths,
        (unsigned long long)rays1, one, threads, many, one / (double(threads) * many));
    return rays1 == raysT ? 0 : 1;
}
