// The grass blade generator and the emptying of a curve set.
#include "didod/core/surfaces/CurveSet.h"

#include <algorithm>
#include <cmath>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/GeometryStreams.h"
#include "didod/core/numerics/BesselJ1Table.h"
#include "didod/core/shading/ShadingContext.h"

namespace hv::didod {

namespace {

namespace sdk = hv::didod_sdk;

double clampUnit(double x) { return std::max(std::min(x, 1.0), 0.001); }

// One real input: its constant, and whether it is evaluated per sample.
struct RealInput {
    sdk::Input input;
    double constant = 0.0;
    bool connected = false;

    RealInput(const sdk::Node& node, const char* name)
        : input(node[name]), constant(input.asReal(false, nullptr)), connected(input.connected())
    { }
    // The value at a sample: the connected input evaluated, else the constant.
    double at(const sdk::Path& path, const float2* uvs, float3 p) const
    {
        if (!connected) return constant;
        EvalCtx ctx;
        makeInputEvalCtxAt(ctx, path, input, uvs, true, p);
        return evalCtxTargetReal(ctx);
    }
    float atFloat(const sdk::Path& path, const float2* uvs, float3 p) const
    {
        return connected ? float(at(path, uvs, p)) : float(constant);
    }
};

float fraction(float x) { return std::fmod(x, 1.0f); }

} // namespace

void CurveSet::releaseArrays()
{
    segmentStarts.release();
    controlPoints.release();
    controlNormals.release();
    segmentUvs.release();
}

bool Grass::createOrUpdate(const sdk::Path& path, const sdk::Node& grass, const Vector<float3, true>& points,
    const Vector<Frame>& frames, const Vector<float2, true>& uvs)
{
    logInfoDev("---> Grass::createOrUpdate");
    node = grass;
    flat = grass["type"].asString(false, nullptr).compareNoCase(hv::String("flat")) == 0;
    const hv::math::Vec3d scale = grass.scene(false).scale();
    const double lengthScale = 0.03 / (scale[0] + scale[1] + scale[2]);

    const RealInput densityIn(grass, "densityMultiplier"), lengthIn(grass, "length");
    const RealInput lengthMulIn(grass, "lengthMultiplier"), lengthVarIn(grass, "lengthVariation");
    const RealInput baseIn(grass, "baseRadius"), tipIn(grass, "tipRadius"), stiffIn(grass, "stiffness");
    const RealInput bendIn(grass, "bend"), roundIn(grass, "roundness"), rotIn(grass, "rotation");
    const RealInput rotVarIn(grass, "rotationVariation");

    const uint64_t n = points.size;
    if (uint32_t(frames.size) != uint32_t(n) || uint32_t(uvs.size) != uint32_t(16 * n) || frames.size != n
        || uvs.size != 16 * n) {
        releaseArrays();
        computeBounds();
        return false;
    }
    if (n == 0) {
        releaseArrays();
        computeBounds();
        return true;
    }
    Vector<uint32_t, true> starts;
    Vector<float4, true> cps;
    Vector<float2, true> rootUvs;
    if (!starts.allocate(n) || !cps.allocate(4 * n) || !rootUvs.allocate(n)) {
        logErrorDev("grass blades.create(%llu) failed", static_cast<unsigned long long>(n));
        releaseArrays();
        return false;
    }

    Rng rotationRng = grassRotationStream();
    Rng lengthRng = grassLengthStream();
    Rng densityRng = grassDensityStream();
    uint64_t m = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const float3 P = points[i];
        const float2* sampleUvs = uvs.data + 16 * i;
        const float density = std::max(std::min(densityIn.atFloat(path, sampleUvs, P), 1.0f), 0.0f);
        const float stiffness = float(clampUnit(stiffIn.at(path, sampleUvs, P)));
        const float bend = float(clampUnit(bendIn.at(path, sampleUvs, P)));
        const float roundness = float(clampUnit(roundIn.at(path, sampleUvs, P)));
        const float rotation = rotIn.connected ? fraction(rotIn.atFloat(path, sampleUvs, P))
                                               : float(std::fmod(rotIn.constant, 1.0));
        const float rotationVariation = rotVarIn.atFloat(path, sampleUvs, P);
        const float baseRadius = float(baseIn.at(path, sampleUvs, P));
        const float tipRadius = float(tipIn.at(path, sampleUvs, P));

        const Frame& frame = frames[i];
        const float3 N = frame.normal;
        // Only the tangent enters the blade (the bitangent would turn with it).
        float3 T = frame.tangent;
        const float r = float(rotationRng.next()) * 4.6566126e-10f - 1.0f;
        const float angle = 6.2831855f * (rotation + rotationVariation * r);
        rotateAroundAxis(T, N, angle);

        const float L = float(double(lengthIn.atFloat(path, sampleUvs, P)) * lengthScale);
        const float lm = lengthMulIn.atFloat(path, sampleUvs, P);
        const float lv = lengthVarIn.atFloat(path, sampleUvs, P);
        const float uB = float(lengthRng.next()) * 2.3283063e-10f;
        const float uC = float(densityRng.next()) * 2.3283063e-10f;
        const float f = (1.0f - lv) * (1.0f - uB) + (1.0f + lv) * uB;
        const float h = L * lm * f;
        if (!(density > uC && h > 1e-6f)) continue;

        const float rb = float(double(baseRadius) * lengthScale);
        const float rt = float(double(tipRadius) * lengthScale);
        const float hs = h * stiffness, hb = h - hs;
        const float c = std::cos(bend * 1.5707963f), s = std::sin(bend * 1.5707963f);
        const float R = (c * c + s * s) * 0.5f / s;
        const float theta = std::acos(std::clamp(1.0f - s / R, -1.0f, 1.0f));
        const float c2 = std::cos(theta * 0.5f), s2 = std::sin(theta * 0.5f);
        const float k = (1.0f - roundness) * 0.5f;
        const float a2 = hb * (roundness * R * (1.0f - c2) + k * s);
        const float b2 = hs + hb * (roundness * R * s2 + k * c);
        const float3 p1 = P + N * hs;
        const float3 p2 = P + T * a2 + N * b2;
        const float3 p3 = P + T * (hb * s) + N * (hs + hb * c);
        starts[m] = uint32_t(4 * m);
        float4* q = cps.data + 4 * m;
        q[0] = {P.x, P.y, P.z, rb};
        q[1] = {p1.x, p1.y, p1.z, rb * 0.6666666f + rt * 0.33333334f};
        q[2] = {p2.x, p2.y, p2.z, rb * 0.3333333f + rt * 0.6666667f};
        q[3] = {p3.x, p3.y, p3.z, rt};
        rootUvs[m] = sampleUvs[0];
        ++m;
    }

    segmentStarts.release();
    controlPoints.release();
    if (m > 0) {
        if (!segmentStarts.allocate(m) || !controlPoints.allocate(4 * m)) {
            logErrorDev("curves.create(%llu) failed", static_cast<unsigned long long>(m));
            releaseArrays();
            computeBounds();
            return false;
        }
        std::copy(starts.data, starts.data + m, segmentStarts.data);
        std::copy(cps.data, cps.data + 4 * m, controlPoints.data);
    }
    logInfoDev("       nTotalBlades: %d, nCurves: %d, nVertices: %d", int(m), int(m), int(4 * m));
    segmentUvs.release();
    if (m > 0 && grass["mapping"].asString(false, nullptr) == hv::String("area")) {
        if (segmentUvs.allocate(m)) std::copy(rootUvs.data, rootUvs.data + m, segmentUvs.data);
    }
    computeBounds();
    return true;
}

} // namespace hv::didod
