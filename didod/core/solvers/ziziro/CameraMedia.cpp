#include "didod/core/solvers/ziziro/CameraMedia.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod::ziziro::cpu {

namespace {

enum Mark : uint8_t { kUnmet = 0, kLeftFirst = 1, kEnteredFirst = 2 };

float3 fmaAdd(float3 a, float s, float3 b)
{
    return {std::fma(s, b.x, a.x), std::fma(s, b.y, a.y), std::fma(s, b.z, a.z)};
}

} // namespace

void findCameraMedia(Vector<uint32_t, true>& media, MediaScene& scene, uint32_t instanceCount, float3 origin,
    float3 direction, float weight)
{
    media.size = 0;
    if (instanceCount == 0) return;
    Vector<uint8_t, true> marks;
    if (!marks.allocate(uint64_t(instanceCount) + 32)) return;
    std::memset(marks.data, 0, instanceCount);
    if (!(weight >= 9.9999997e-07f)) return;

    float3 o = origin;
    float3 const d = direction;
    float3 n = d;
    float const epsilonScale = std::bit_cast<float>(0x367FFFD7u);
    float const epsilonFloor = std::bit_cast<float>(0x2B8CBCCCu);
    uint32_t hits = 0;
    float t = 0.0f;
    uint32_t index = 0;
    while (scene.intersect(o, d, t, index)) {
        if (++hits > kCameraMediaMaxHits) {
            hv::logWarning("Camera media search stopped after %u surfaces.", kCameraMediaMaxHits);
            break;
        }
        bool const entering = scene.facingNormal(n);
        if (index < instanceCount) {
            uint8_t& m = marks.data[index];
            if (m == kUnmet) {
                if (entering) {
                    m = kEnteredFirst;
                } else {
                    m = kLeftFirst;
                    if (scene.isMedium(index) && !media.push_back(index)) {
                        hv::os::logOutOfMemory(LogType::Warning, "the camera's media cannot be searched");
                        break;
                    }
                }
            }
        }
        float3 const p = fmaAdd(o, t, d);
        float const s = std::fmax(std::fmax(std::fabs(p.x), std::fabs(p.y)), std::fmax(std::fabs(p.z), t));
        float const epsilon = std::fmax(s * epsilonScale, epsilonFloor);
        float const nd = std::fma(n.x, d.x, std::fma(n.y, d.y, n.z * d.z));
        if (nd < 0.0f) n = -n;
        o = fmaAdd(p, epsilon, n);
    }
}

} // namespace hv::didod::ziziro::cpu
