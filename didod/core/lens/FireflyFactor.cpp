#include "didod/core/lens/FireflyFactor.h"

#include <cmath>

namespace hv::didod {

float fireflyFactor(float const neighbours[8], float centre)
{
    const float x = centre;
    if (!(double(x) >= 1e-6)) return 1.0f; // NaN too
    const float q = x * 0.25f;
    const float e = static_cast<float>(0.4 / double((x - q) * (x - q)));
    const double inverse = 1.0 / double(x);
    float confidence = 1.0f, sum = 0.0f;
    unsigned count = 0;
    for (int i = 0; i < 8; ++i) {
        const float n = neighbours[i];
        if (n > x) {
            confidence -= 0.4f;
            continue;
        }
        const float ratio = static_cast<float>(double(n) * inverse);
        sum += ratio * ratio;
        ++count;
        if (n > q) confidence -= e * (n - q) * (n - q);
    }
    // Two brighter neighbours already bring the confidence to 0.2, so count is never 0 here.
    if (!(confidence >= 0.25f) || count == 0) return 1.0f;
    return 1.0f + confidence * (std::sqrt(sum / float(count)) - 1.0f);
}

} // namespace hv::didod
