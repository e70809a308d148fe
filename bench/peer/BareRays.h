#pragma once
// Bare Embree rays through the peer box, to set a renderer's parallel efficiency beside the
// machine's: every pixel's camera ray and its diffuse bounces (cosine-distributed, up to the scene's
// bounce count, no shading). The rays depend on the pixel and path only, so every thread count
// traces the same ones.
#include <cstdint>

#include "bench/peer/PeerBox.h"

namespace peer {

class BareRays {
public:
    explicit BareRays(const BoxScene& box);
    ~BareRays();
    BareRays(const BareRays&) = delete;
    BareRays& operator=(const BareRays&) = delete;

    // Whether the device and the scene were made.
    bool ready() const { return m_scene != nullptr; }
    // Seconds to trace `paths` paths per pixel over the image on n threads (rows handed out one at
    // a time), and the rays traced.
    double trace(int threads, int paths, uint64_t& rays) const;

private:
    BoxScene m_box;
    void* m_device = nullptr;
    void* m_scene = nullptr;
};

} // namespace peer
