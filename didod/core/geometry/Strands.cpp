#include "didod/core/geometry/Strands.h"

#include <algorithm>
#include <cmath>

#include "didod/core/geometry/GeometryStreams.h"
#include "didod/core/numerics/BesselJ1Table.h"
#include "didod/core/raytrace/Frame.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

float clampInput(const hv::didod_sdk::Node& node, const char* name, double lo, double hi)
{
    return float(std::clamp(node[name].asReal(false, nullptr), lo, hi));
}

} // namespace

StrandParams StrandParams::fromNode(const hv::didod_sdk::Node& node)
{
    StrandParams p;
    p.sizeX = clampInput(node, "sizeX", 1e-6, 1e6);
    p.sizeY = clampInput(node, "sizeY", 1e-6, 1e6);
    const unsigned long hairs = node["hairs"].asUInt(false, nullptr);
    p.strands = uint32_t(std::clamp<unsigned long>(hairs, 1, kMaxStrands));
    p.length = clampInput(node, "lengthMax", 0.001, 1e6) * 0.001f;
    p.deviation = clampInput(node, "lengthDeviation", 0.0, 1.0);
    p.rootRadius = clampInput(node, "thicknessBase", 0.0, 1000.0) * 0.0005f;
    p.tipRadius = clampInput(node, "thicknessTip", 0.0, 1000.0) * 0.0005f;
    p.inclination = clampInput(node, "inclinationBase", 0.0, 0.99);
    p.curveBegin = clampInput(node, "curveBegin", 0.0, 1.0);
    p.curveDuration = clampInput(node, "curveDuration", 0.0, 1.0);
    const double rotation = node["curveRotation"].asReal(false, nullptr);
    p.curveRotation = rotation > 0.0 ? float(std::min(rotation, 1.0 - double(p.inclination))) : 0.0f;
    return p;
}

bool generateStrandSpheres(Vector<float4, true>& spheres, float bounds[6], const StrandParams& params)
{
    for (int i = 0; i < 3; ++i) {
        bounds[i] = 3.4028235e38f;
        bounds[3 + i] = -3.4028235e38f;
    }
    const uint32_t n = std::clamp<uint32_t>(params.strands, 1, StrandParams::kMaxStrands);
    spheres.release();
    if (!spheres.allocate(uint64_t(n) * 7)) return false;
    std::fill(spheres.data, spheres.data + spheres.size, float4 {0, 0, 0, 0});

    const float rb = params.rootRadius, rt = params.tipRadius;
    const float weights[7][2] = {{1.0f, 0.0f}, {5.0f / 6, 1.0f / 6}, {2.0f / 3, 1.0f / 3}, {0.5f, 0.5f},
        {1.0f / 3, 2.0f / 3}, {1.0f / 6, 5.0f / 6}, {0.0f, 1.0f}};
    float radii[7];
    for (int k = 0; k < 7; ++k) radii[k] = weights[k][0] * rb + weights[k][1] * rt;
    const float cr = params.curveRotation;
    const float tau = (1.0f - cr) / 2;
    float cosT[5], sinT[5];
    for (int j = 1; j <= 4; ++j) {
        const float w = j / 4.0f;
        const float theta = 6.2831855f * ((1.0f - w) * 0.5f + w * tau);
        cosT[j] = std::cos(theta);
        sinT[j] = std::sin(theta);
    }
    const float3 z {0.0f, 0.0f, 1.0f};
    const float beta = std::acos(0.0f) * params.inclination;
    Rng rng = defaultGeometryStream();
    for (uint32_t s = 0; s < n; ++s) {
        const uint32_t o0 = rng.next(), o1 = rng.next(), o2 = rng.next(), o3 = rng.next();
        float3 xp {1.0f, 0.0f, 0.0f};
        rotateAroundAxis(xp, z, float(o0) * 1.462918e-9f);
        const float3 N0 = z * std::cos(beta) + xp * std::sin(beta);
        const Frame frame = Frame::fromNormalTangent(N0, xp);
        const float3 N = frame.normal, T = frame.tangent;
        const float L = params.length * (1.0f + params.deviation * (float(o1) * 4.656613e-10f - 1.0f));
        const float3 root {(float(o3) * 2.3283064e-10f - 0.5f) * params.sizeX,
            (float(o2) * 2.3283064e-10f - 0.5f) * params.sizeY, 0.0f};
        const float a = L * params.curveBegin;
        const float q = (L - a) * params.curveDuration;
        const float R = 2.0f * q / (float(hv::math::kPi) * cr);
        const float rest = L - a - q;
        float3 c[7];
        c[0] = root;
        c[1] = root + N * a;
        // A bend of no turn (infinite radius) or no length continues straight along N.
        const bool straight = !(cr > 0.0f) || !(q > 0.0f) || !std::isfinite(R);
        for (int j = 1; j <= 4; ++j) {
            c[j + 1] = straight
                ? root + N * (a + 2.0f * q * (j / 4.0f))
                : root + N * (a + R * sinT[j] + R * 8.742278e-8f) + T * (R * (1.0f + cosT[j]));
        }
        const float3 endTangent = straight ? N : N * -cosT[4] + T * sinT[4];
        c[6] = c[5] + endTangent * rest;
        float4* out = spheres.data + uint64_t(s) * 7;
        for (int k = 0; k < 7; ++k) {
            out[k] = {c[k].x, c[k].y, c[k].z, radii[k]};
            const float lo[3] = {c[k].x - radii[k], c[k].y - radii[k], c[k].z - radii[k]};
            const float hi[3] = {c[k].x + radii[k], c[k].y + radii[k], c[k].z + radii[k]};
            for (int i = 0; i < 3; ++i) {
                bounds[i] = std::min(bounds[i], lo[i]);
                bounds[3 + i] = std::max(bounds[3 + i], hi[i]);
            }
        }
    }
    return true;
}

} // namespace hv::didod
