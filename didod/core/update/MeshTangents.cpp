// Tangent frames of a mesh node's motion steps, one per point and UV channel, written in place
// into each step's "tangents" buffer; channels the generator fails on get a per-point fallback.
#include "didod/core/update/MeshTangents.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/base/Types.h"
#include "didod/core/geometry/MeshOptimizer.h"
#include "didod/core/surfaces/MeshSettings.h"
#include "didod/core/update/Preprocess.h"
#include "didod_sdk/graph/MeshCheck.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/LargePages.h"

namespace hv::didod_sdk {

namespace {

using hv::didod::float3;
namespace ts = hv::didod::tangentspace;

const MeshTangentContext& user(const ts::Context* c)
{
    return *static_cast<const MeshTangentContext*>(c->user);
}

template <class T>
T* element(const hv::BufRef& view, uint64_t i)
{
    return reinterpret_cast<T*>(static_cast<char*>(view.ptr) + view.offset) + i;
}

const uint32_t* polygon(const MeshTangentContext& m, int face)
{
    return element<uint32_t>(m.polygons, 4 * uint64_t(face));
}

uint32_t pointOf(const ts::Context* c, int face, int corner) { return polygon(user(c), face)[corner]; }

float3 pointAt(const MeshTangentContext& m, uint32_t p)
{
    const float* q = element<float>(m.points, 3 * uint64_t(p));
    return {q[0], q[1], q[2]};
}

int faceCount(const ts::Context* c) { return static_cast<int>(user(c).polygons.count); }

int cornerCount(const ts::Context* c, int face)
{
    const uint32_t* i = polygon(user(c), face);
    return i[3] == i[2] ? 3 : 4;
}

void position(const ts::Context* c, float out[3], int face, int corner)
{
    const float3 q = pointAt(user(c), pointOf(c, face, corner));
    out[0] = q.x, out[1] = q.y, out[2] = q.z;
}

void normal(const ts::Context* c, float out[3], int face, int corner)
{
    const MeshTangentContext& m = user(c);
    if (m.normals.ptr) {
        const float* n = element<float>(m.normals, 3 * uint64_t(pointOf(c, face, corner)));
        out[0] = n[0], out[1] = n[1], out[2] = n[2];
        return;
    }
    const uint32_t* i = polygon(m, face);
    const float3 q0 = pointAt(m, i[0]);
    float3 n = hv::didod::cross(pointAt(m, i[1]) - q0, pointAt(m, i[2]) - q0);
    const float s = hv::didod::dot(n, n);
    if (!(s > 0.0f)) {
        out[0] = 0, out[1] = 0, out[2] = 1;
        return;
    }
    n *= hv::didod::rsqrtRefined(s);
    out[0] = n.x, out[1] = n.y, out[2] = n.z;
}

void texCoord(const ts::Context* c, float out[2], int face, int corner)
{
    const MeshTangentContext& m = user(c);
    const float* uv
        = element<float>(m.uvs, 2 * (uint64_t(pointOf(c, face, corner)) * m.channels + m.channel));
    out[0] = uv[0], out[1] = uv[1];
}

void setBasic(const ts::Context* c, const float t[3], float sign, int face, int corner)
{
    const MeshTangentContext& m = user(c);
    float* r = element<float>(m.tangents, 4 * (uint64_t(pointOf(c, face, corner)) * m.channels + m.channel));
    r[0] = t[0], r[1] = t[1], r[2] = t[2], r[3] = sign;
}

// Given normals, every corner's inputs are its point's: the generator reads the arrays.
bool pointArrays(const ts::Context* c, ts::PointArrays* out)
{
    const MeshTangentContext& m = user(c);
    if (!m.normals.ptr || m.channels == 0) return false;
    const uint64_t points = std::min({m.points.count, m.normals.count, m.uvs.count / m.channels,
        m.tangents.count / m.channels, uint64_t(UINT32_MAX)});
    out->corners = polygon(m, 0);
    out->faceStride = 4;
    out->points = static_cast<uint32_t>(points);
    out->positions = element<float>(m.points, 0);
    out->positionStride = 3;
    out->normals = element<float>(m.normals, 0);
    out->normalStride = 3;
    out->texCoords = element<float>(m.uvs, 2 * m.channel);
    out->texCoordStride = static_cast<uint32_t>(2 * m.channels);
    out->records = element<float>(m.tangents, 4 * m.channel);
    out->recordStride = static_cast<uint32_t>(4 * m.channels);
    out->lastRepeatedIsTriangle = true; // as `cornerCount`
    return true;
}

const ts::Interface kInterface {
    faceCount, cornerCount, position, normal, texCoord, setBasic, nullptr, pointArrays};

int runGenerator(const ts::Context* context, uint64_t) { return ts::generate(context); }

std::atomic<TangentChannelRunner> g_runner {runGenerator};

// The per-point fallback for the failed channels of one step (every channel of the step has an
// accumulator). Points no polygon uses keep their records.
void fallbackFrames(const MeshTangentContext& m, uint32_t pointsNeeded, const std::vector<uint64_t>& failed)
{
    const uint64_t points = std::min<uint64_t>(m.points.count, pointsNeeded);
    // Polygons per point, as one table of offsets.
    std::vector<uint32_t> start(points + 1, 0);
    for (uint64_t f = 0; f < m.polygons.count; ++f) {
        const uint32_t* i = element<uint32_t>(m.polygons, 4 * f);
        for (int k = 0; k < (i[3] == i[2] ? 3 : 4); ++k)
            if (i[k] < points) ++start[i[k] + 1];
    }
    for (uint64_t p = 0; p < points; ++p) start[p + 1] += start[p];
    std::vector<uint32_t> lists(start[points]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint64_t f = 0; f < m.polygons.count; ++f) {
        const uint32_t* i = element<uint32_t>(m.polygons, 4 * f);
        for (int k = 0; k < (i[3] == i[2] ? 3 : 4); ++k)
            if (i[k] < points) lists[fill[i[k]]++] = static_cast<uint32_t>(f);
    }
    const float* uvs = element<float>(m.uvs, 0);
    auto u = [&](uint32_t point, uint64_t c) { return uvs[2 * (uint64_t(point) * m.channels + c)]; };
    std::vector<double> sums(3 * m.channels);
    for (uint64_t p = 0; p < points; ++p) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (uint32_t j = start[p]; j < start[p + 1]; ++j) {
            const uint32_t* i = element<uint32_t>(m.polygons, 4 * uint64_t(lists[j]));
            const uint32_t triangles[2][3] = {{i[0], i[1], i[2]}, {i[0], i[2], i[3]}};
            for (int t = 0; t < (i[3] == i[2] ? 1 : 2); ++t) {
                const uint32_t a = triangles[t][0], b = triangles[t][1], d = triangles[t][2];
                const float3 q0 = pointAt(m, a);
                const float3 ea = pointAt(m, b) - q0, eb = pointAt(m, d) - q0;
                for (uint64_t c : failed) {
                    const float u0 = u(a, c);
                    const float3 s = ea * (u(d, c) - u0) + eb * (u(b, c) - u0);
                    sums[3 * c] += s.x, sums[3 * c + 1] += s.y, sums[3 * c + 2] += s.z;
                }
            }
        }
        for (uint64_t c : failed) {
            float* r = element<float>(m.tangents, 4 * (p * m.channels + c));
            const double x = sums[3 * c], y = sums[3 * c + 1], z = sums[3 * c + 2];
            const double s = x * x + y * y + z * z;
            if (s < 1e-24) {
                r[0] = 1, r[1] = 0, r[2] = 0, r[3] = 1;
            } else {
                const double k = 1.0 / std::sqrt(s);
                r[0] = float(x * k), r[1] = float(y * k), r[2] = float(z * k), r[3] = 1;
            }
        }
    }
}

void setEmptyTangents(Input tangents)
{
    hv::BufRef empty {nullptr, hv::DataType::Vec4f, 0, 16, 0, false};
    tangents.setBuffer(empty);
}

} // namespace

const ts::Interface& meshTangentInterface() { return kInterface; }

TangentChannelRunner setTangentChannelRunner(TangentChannelRunner runner)
{
    return g_runner.exchange(runner ? runner : runGenerator);
}

bool generateMeshTangents(Node mesh, bool force)
{
    if (!mesh.isTypeOf("mesh")) {
        hv::logError("Node '%s': cannot preprocess %s as mesh.", mesh.name().buf(), mesh.type().buf());
        return false;
    }
    NodeVector one;
    one.push_back(mesh);
    if (!impl::optimizeMeshes(one)) {
        hv::logError("%s", mesh.checkMesh().buf());
        return false;
    }
    Input steps = mesh[hv::String("steps")];
    const hv::BufRef polygons = hv::didod::typedView(mesh[hv::String("polygons")], hv::DataType::Vec4u);
    const uint32_t pointsNeeded = impl::meshPointsNeeded(mesh.impl());
    const unsigned long stepCount = steps.inputCount();
    // A mesh rendered as a shape passes the mesh check unread: its buffers are checked here, before
    // anything is written.
    for (unsigned long s = 0; s < stepCount; ++s) {
        const uint64_t uvCount = hv::didod::typedView(steps[s][hv::String("uvs")], hv::DataType::Vec2f).count;
        const uint64_t points
            = hv::didod::typedView(steps[s][hv::String("points")], hv::DataType::Pos3f).count;
        if (static_cast<uint32_t>(uvCount) >= pointsNeeded && polygons.count > 0 && points < pointsNeeded) {
            hv::logError("Mesh '%s': step %llu has too few points: %llu (need %llu).", mesh.name().buf(),
                static_cast<unsigned long long>(s), static_cast<unsigned long long>(points),
                static_cast<unsigned long long>(pointsNeeded));
            return false;
        }
    }
    for (unsigned long s = 0; s < stepCount; ++s) {
        Input step = steps[s];
        MeshTangentContext m;
        m.polygons = polygons;
        m.points = hv::didod::typedView(step[hv::String("points")], hv::DataType::Pos3f);
        m.normals = hv::didod::typedView(step[hv::String("normals")], hv::DataType::Vec3f);
        if (m.normals.count < pointsNeeded) m.normals.ptr = nullptr; // too few: face normals
        m.uvs = hv::didod::typedView(step[hv::String("uvs")], hv::DataType::Vec2f);
        Input tangents = step[hv::String("tangents")];
        m.tangents = hv::didod::typedView(tangents, hv::DataType::Vec4f);
        const uint32_t uvCount = static_cast<uint32_t>(m.uvs.count);
        if (uvCount < pointsNeeded) {
            setEmptyTangents(tangents);
            continue;
        }
        m.channels = uvCount / pointsNeeded;
        const uint32_t expected = static_cast<uint32_t>(m.channels * pointsNeeded);
        if (m.tangents.count == expected && !force) continue;
        // Records of points no face uses keep this start value; the input takes the block over.
        auto* fresh = static_cast<hv::didod::float4*>(hv::allocateLargePages(size_t(expected) * 16));
        if (fresh) {
            std::fill_n(fresh, expected, hv::didod::float4 {1, 0, 0, 1});
            if (!tangents.setBuffer(hv::BufRef {fresh, hv::DataType::Vec4f, expected, 16, 0, true}))
                hv::freeLargePages(fresh, size_t(expected) * 16);
        }
        m.tangents = hv::didod::typedView(tangents, hv::DataType::Vec4f);
        if (m.tangents.count != expected || !m.tangents.ptr) {
            hv::logError("Mesh '%s': cannot store %llu tangents.", mesh.name().buf(),
                static_cast<unsigned long long>(expected));
            return false;
        }
        std::vector<uint64_t> failed;
        const TangentChannelRunner runner = g_runner.load();
        for (uint64_t c = 0; c < m.channels; ++c) {
            m.channel = c;
            const ts::Context context {&kInterface, &m};
            if (runner(&context, c) == 0) {
                hv::logWarning("Tangent generation failed for UV channel %llu on mesh '%s'.",
                    static_cast<unsigned long long>(c), mesh.name().buf());
                failed.push_back(c);
            }
        }
        if (!failed.empty()) fallbackFrames(m, pointsNeeded, failed);
    }
    return true;
}

} // namespace hv::didod_sdk
