#pragma once
// The guiding state of the legacy solver: per-tile emitter masks, emission guides and depth
// statistics, set up before the threads and updated by the control thread between iterations.
// Until guiding is built it keeps only what the solver hands it and learns nothing: every
// decision of a render falls back to its unguided form.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

struct EmitterRecord;

struct TikiGuiding {
    struct Options {
        bool directional = true;
        bool directLight = true; // only with at most 64 emitters
        bool depthAdaptive = true;
        bool roulette = true;
    };

    // Set-up for a render of the resolution over the emitters; the result is handed on to the
    // thread set-up.
    float setUp(uint2 res, const Vector<EmitterRecord>& emitters, const Options& o)
    {
        resolution = res;
        emitterCount = uint32_t(emitters.size);
        options = o;
        return 0.0f;
    }
    void setThreadCount(uint32_t n) { threadCount = n; }
    // Between iterations, on the control thread, with the control generator.
    void update(uint64_t& /*rngState*/, uint64_t /*rngIncrement*/, uint32_t /*iteration*/) { }

    uint2 resolution {0, 0};
    uint32_t emitterCount = 0;
    uint32_t threadCount = 0;
    Options options;
};

} // namespace hv::didod
