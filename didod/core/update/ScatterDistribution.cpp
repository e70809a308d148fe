#include "didod/core/update/ScatterDistribution.h"

#include <cmath>
#include <vector>

#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod/core/surfaces/Mesh.h"
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

namespace {

using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

enum class Orientation { normal, verticalLocal, verticalWorld };

// The seven inputs a point may evaluate, in this order.
enum Slot {
    kDensity,
    kAngle,
    kAngleMultiplier,
    kAngleVariation,
    kScale,
    kScaleMultiplier,
    kScaleVariation,
    kSlots
};
const char* const kSlotNames[kSlots] = {"densityMultiplier", "angle", "angleMultiplier", "angleVariation",
    "scale", "scaleMultiplier", "scaleVariation"};

float guarded(float v) { return std::fabs(v) < 1e-5f ? 1e-4f : v; }
float halfWidth(float v) { return std::fabs(v) < 1e-5f ? 5e-5f : 0.5f * v; }

float3 toFloat3(const hv::math::Vec3d& v)
{
    return {static_cast<float>(v.c[0]), static_cast<float>(v.c[1]), static_cast<float>(v.c[2])};
}

// O = X followed by Y in the layout of groups of four.
void compose(const float x[16], const float y[16], float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += x[4 * r + k] * y[4 * k + c];
            out[4 * r + c] = sum;
        }
}

struct NodeInputs {
    Input in[kSlots];
    float density = 1.0f;
    float3 constant[kSlots] {};
    Orientation orientation = Orientation::normal;
};

NodeInputs readInputs(const Node& scatter)
{
    NodeInputs r;
    for (int s = 0; s < kSlots; ++s) r.in[s] = scatter[hv::String(kSlotNames[s])];
    const double dm = r.in[kDensity].asReal(true, nullptr);
    r.density = static_cast<float>(dm < 0.0 ? 0.0 : dm > 1.0 ? 1.0 : dm);
    for (int s = kAngle; s < kSlots; ++s) r.constant[s] = toFloat3(r.in[s].asVec3(true, nullptr));
    const hv::String mode = scatter[hv::String("orientation")].asString(true, nullptr);
    if (mode.compareNoCase(hv::String("verticalLocal")) == 0)
        r.orientation = Orientation::verticalLocal;
    else if (mode.compareNoCase(hv::String("verticalWorld")) == 0)
        r.orientation = Orientation::verticalWorld;
    return r;
}

} // namespace

void ScatterStreams::draw(float* values, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        for (int g = 0; g < 3; ++g)
            values[3 * i + g] = hv::PcgRng::toFloat(hv::PcgRng::step(state[g], kIncrement[g]));
}

void verticalWorldFrame(const float d[16], float out[3][3])
{
    float u[3][3]; // u[k]: the unit image of local axis k
    for (int k = 0; k < 3; ++k) {
        const float* a = d + 4 * k;
        const float sign = a[0] * a[1] * a[2] * a[3] >= 0.0f ? 1.0f : -1.0f;
        const float l = sign * d[15] * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (!(std::fabs(l) >= 1e-5f)) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) out[r][c] = r == c ? 1.0f : 0.0f;
            return;
        }
        for (int j = 0; j < 3; ++j) u[k][j] = a[j] / l;
    }
    // R has the unit images as columns: R[r][c] = u[c][r]; out = R^-1 = adj(R) / det(R).
    auto R = [&](int r, int c) { return u[c][r]; };
    const float c00 = R(1, 1) * R(2, 2) - R(1, 2) * R(2, 1);
    const float c01 = R(1, 2) * R(2, 0) - R(1, 0) * R(2, 2);
    const float c02 = R(1, 0) * R(2, 1) - R(1, 1) * R(2, 0);
    const float det = R(0, 0) * c00 + R(0, 1) * c01 + R(0, 2) * c02;
    const float k = std::fabs(det) < 1e-5f ? 100000.0f : 1.0f / det;
    out[0][0] = c00 * k;
    out[1][0] = c01 * k;
    out[2][0] = c02 * k;
    out[0][1] = (R(0, 2) * R(2, 1) - R(0, 1) * R(2, 2)) * k;
    out[1][1] = (R(0, 0) * R(2, 2) - R(0, 2) * R(2, 0)) * k;
    out[2][1] = (R(0, 1) * R(2, 0) - R(0, 0) * R(2, 1)) * k;
    out[0][2] = (R(0, 1) * R(1, 2) - R(0, 2) * R(1, 1)) * k;
    out[1][2] = (R(0, 2) * R(1, 0) - R(0, 0) * R(1, 2)) * k;
    out[2][2] = (R(0, 0) * R(1, 1) - R(0, 1) * R(1, 0)) * k;
}

int32_t buildScatterInstances(const Node& scatter, const hv::didod_sdk::NodeVector& surfaces,
    const NodeMap<hv::didod_sdk::PathVector>& paths, const NodeMap<Mesh*>& meshes,
    hv::ds::Vector<hv::math::Mat4f>& out)
{
    int32_t processed = 0;
    for (unsigned long m = 0; m < surfaces.size(); ++m) {
        const Node surface = surfaces[m];
        const hv::didod_sdk::PathVector* pathList = paths.find(surface);
        Mesh* const* meshEntry = meshes.find(surface);
        if (!pathList || !meshEntry || !*meshEntry || pathList->empty()) continue;
        const Mesh& mesh = **meshEntry;
        const NodeInputs inputs = readInputs(scatter);
        const Input density = scatter[hv::String("density")];
        const Input maxInstances = scatter[hv::String("maxInstances")];
        Vector<float3, true> points;
        Vector<Frame> frames;
        Vector<float2, true> records;
        for (unsigned long p = 0; p < pathList->size(); ++p) {
            const hv::didod_sdk::Path path = (*pathList)[p];
            const hv::math::Mat4d world = path.transform(0.0, ~0ul);
            float d[16];
            for (int k = 0; k < 16; ++k) d[k] = static_cast<float>(world.m[k]);
            mesh.scatterInstances(points, frames, records, density, maxInstances);
            const uint32_t n = static_cast<uint32_t>(points.size);
            if (n == 0 || static_cast<uint32_t>(frames.size) != n
                || static_cast<uint32_t>(records.size) != 16 * n)
                continue;
            EvalCtx contexts[kSlots];
            for (int s = 0; s < kSlots; ++s) makeInputEvalCtx(contexts[s], path, inputs.in[s], nullptr, true);
            std::vector<float> v(3 * static_cast<size_t>(n));
            ScatterStreams().draw(v.data(), n);
            float frame[3][3];
            if (inputs.orientation == Orientation::verticalWorld) verticalWorldFrame(d, frame);
            std::vector<hv::math::Mat4f> slots(n, hv::math::Mat4f {});
            for (uint32_t i = 0; i < n; ++i) {
                const float3 position = points[i];
                float dm = inputs.density;
                float3 value[kSlots];
                for (int s = 0; s < kSlots; ++s) value[s] = inputs.constant[s];
                for (int s = 0; s < kSlots; ++s) {
                    if (!inputs.in[s].connected()) continue;
                    ShadingContext local;
                    copyEvalCtx(local, contexts[s], records.data + 16 * uint64_t(i), position);
                    if (s == kDensity)
                        dm = local.evalReal01();
                    else
                        value[s] = local.evalVec3();
                }
                dm = guarded(dm);
                if (!(dm > v[3 * i + 1])) continue;
                const float t = v[3 * i], u = v[3 * i + 2];
                const float sv[3] = {value[kScale].x, value[kScale].y, value[kScale].z};
                const float smv[3]
                    = {value[kScaleMultiplier].x, value[kScaleMultiplier].y, value[kScaleMultiplier].z};
                const float svar[3]
                    = {value[kScaleVariation].x, value[kScaleVariation].y, value[kScaleVariation].z};
                const float av[3] = {value[kAngle].x, value[kAngle].y, value[kAngle].z};
                const float amv[3]
                    = {value[kAngleMultiplier].x, value[kAngleMultiplier].y, value[kAngleMultiplier].z};
                const float avar[3]
                    = {value[kAngleVariation].x, value[kAngleVariation].y, value[kAngleVariation].z};
                float scale[3], theta[3];
                for (int c = 0; c < 3; ++c) {
                    const float s = guarded(sv[c]), ms = guarded(smv[c]), hs = halfWidth(svar[c]);
                    scale[c] = ((1.0f - t) * (s - hs) + t * (s + hs)) * ms;
                    const float a = guarded(av[c]), ma = guarded(amv[c]), ha = halfWidth(avar[c]);
                    const float l = (1.0f - u) * (a - 0.5f - ha) + u * (a - 0.5f + ha);
                    theta[c] = (3.1415927f * ma) * l;
                }
                if (scale[0] == 0.0f && scale[1] == 0.0f && scale[2] == 0.0f) continue;
                const float cx = std::cos(theta[0]), sx = std::sin(theta[0]);
                const float cy = std::cos(theta[1]), sy = std::sin(theta[1]);
                const float cz = std::cos(theta[2]), sz = std::sin(theta[2]);
                const float rot[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                    {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx}, {-sy, cy * sx, cy * cx}};
                if (inputs.orientation == Orientation::normal) {
                    const Frame& f = frames[i];
                    const float3 cols[3] = {f.tangent, f.bitangent, f.normal};
                    for (int c = 0; c < 3; ++c) {
                        frame[0][c] = cols[c].x;
                        frame[1][c] = cols[c].y;
                        frame[2][c] = cols[c].z;
                    }
                } else if (inputs.orientation == Orientation::verticalLocal) {
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) frame[r][c] = r == c ? 1.0f : 0.0f;
                }
                float* slot = slots[i].m;
                for (int k = 0; k < 3; ++k) {
                    for (int r = 0; r < 3; ++r) {
                        float g = 0.0f;
                        for (int j = 0; j < 3; ++j) g += frame[r][j] * rot[j][k];
                        slot[4 * k + r] = scale[k] * g;
                    }
                    slot[4 * k + 3] = 0.0f;
                }
                slot[12] = position.x, slot[13] = position.y, slot[14] = position.z, slot[15] = 1.0f;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const float* slot = slots[i].m;
                bool any = false;
                for (int k = 0; k < 16 && !any; ++k) any = std::fabs(slot[k]) >= 1e-5f;
                if (!any) continue;
                hv::math::Mat4f placed;
                compose(slot, d, placed.m);
                out.push_back(placed);
            }
        }
        points.release();
        frames.release();
        records.release();
        ++processed;
    }
    return processed;
}

} // namespace hv::didod
