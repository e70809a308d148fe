// The smoothNormals modifier: recomputes a mesh's vertex normals from its triangles before a
// render, in the weighting of its `mode`, or empties them ("flat"). Corners are gathered by vertex
// position through a hash of the position quantised against the step's bounding box, so duplicated
// vertices share one normal. A call works on its own target and locals only: modifiers of different
// meshes run on several threads at once.
#include "didod_nodes/geometry/SmoothNormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "didod_nodes/NodeKind.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/ModifyFlags.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/log/Log.h"

namespace hv::didod_nodes {

namespace {

constexpr uint32_t kBucketSizes[] = {11, 17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771,
    65537, 131101, 262147, 524309, 1048583, 2097169, 4194319, 8388617, 16777259, 33554467, 67108879,
    134217757, 268435459, 536870923, 1073741827, 2147483659u};

constexpr double kTiny = 1e-128;

struct Vec3 {
    double x, y, z;
};
Vec3 sub(const float* a, const float* b)
{
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The angle between two edges, 0 when either is (nearly) of zero length.
float cornerAngle(const Vec3& u, const Vec3& w)
{
    const double uu = dot(u, u), ww = dot(w, w);
    if (uu < kTiny || ww < kTiny) return 0.0f;
    const double c = dot(u, w) / (std::sqrt(uu) * std::sqrt(ww));
    return float(std::acos(std::clamp(c, -1.0, 1.0)));
}

struct PositionHash {
    float min[3], scale[3];
    uint32_t buckets;

    uint32_t operator()(const float* p) const
    {
        const uint64_t qx = uint64_t(quantisedCoordinate((p[0] - min[0]) * scale[0]));
        const uint64_t qy = uint64_t(quantisedCoordinate((p[1] - min[1]) * scale[1]));
        const uint64_t qz = uint64_t(quantisedCoordinate((p[2] - min[2]) * scale[2]));
        const uint32_t h = uint32_t(qx * 73856093u) ^ uint32_t(qy * 19349669u) ^ uint32_t(qz * 83492791u);
        return h % buckets;
    }
};

} // namespace

int64_t quantisedCoordinate(float q)
{
    constexpr float kLimit = 9223372036854775808.0f; // 2^63
    if (!(q >= -kLimit && q < kLimit)) return std::numeric_limits<int64_t>::min();
    return int64_t(q);
}

uint32_t smoothNormalBuckets(uint64_t n)
{
    if (n <= 2) return 2;
    if (n <= 5) return 5;
    for (uint32_t b : kBucketSizes)
        if (b >= n) return b;
    return 0;
}

void smoothNormalsByPosition(const float* points, uint32_t n, const uint32_t* triangles, uint32_t t,
    uint32_t buckets, NormalWeight weight, float* normals)
{
    PositionHash hash;
    hash.buckets = buckets;
    float hi[3];
    for (int k = 0; k < 3; ++k) {
        hash.min[k] = std::numeric_limits<float>::max();
        hi[k] = -std::numeric_limits<float>::max();
    }
    for (uint32_t v = 0; v < n; ++v)
        for (int k = 0; k < 3; ++k) {
            hash.min[k] = std::min(hash.min[k], points[3 * v + k]);
            hi[k] = std::max(hi[k], points[3 * v + k]);
        }
    for (int k = 0; k < 3; ++k) hash.scale[k] = (1.0f / (hi[k] - hash.min[k])) * 4294967296.0f;

    // Each vertex's representative: the first vertex at exactly its position, found through the
    // position hash (chains of vertices per bucket). A vertex whose position equals none, itself
    // included (NaN), has none. Summing a corner into its vertex's representative, in triangle
    // order, adds the same terms in the same order as going through the corners of the vertex's
    // bucket that lie at its position.
    constexpr uint32_t kNone = 0xffffffffu;
    std::vector<uint32_t> head(buckets, kNone), next(n, kNone), rep(n, kNone);
    for (uint32_t v = 0; v < n; ++v) {
        const float* p = points + 3 * size_t(v);
        if (p[0] != p[0] || p[1] != p[1] || p[2] != p[2]) continue;
        uint32_t& chain = head[hash(p)];
        for (uint32_t u = chain; u != kNone; u = next[u]) {
            const float* q = points + 3 * size_t(u);
            if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
                rep[v] = u;
                break;
            }
        }
        if (rep[v] == kNone) {
            rep[v] = v;
            next[v] = chain;
            chain = v;
        }
    }

    std::vector<double> sum(3 * size_t(n), 0.0);
    for (uint32_t i = 0; i < t; ++i) {
        const uint32_t id[3] = {triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]};
        const float* a = points + 3 * size_t(id[0]);
        const float* b = points + 3 * size_t(id[1]);
        const float* c = points + 3 * size_t(id[2]);
        // Area in single precision; unit face normal and corner angles in double, kept as floats.
        const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float fx = ab[1] * ac[2] - ab[2] * ac[1], fy = ab[2] * ac[0] - ab[0] * ac[2];
        const float fz = ab[0] * ac[1] - ab[1] * ac[0];
        const float area = 0.5f * std::sqrt(fx * fx + fy * fy + fz * fz);
        const Vec3 e1 = sub(b, a), e2 = sub(c, a);
        const Vec3 f = cross(e1, e2);
        const double ff = dot(f, f);
        float face[3] = {0, 0, 1};
        if (ff >= kTiny) {
            const double len = std::sqrt(ff);
            face[0] = float(f.x / len), face[1] = float(f.y / len), face[2] = float(f.z / len);
        }
        float angle[3] = {0, 0, 0};
        if (weight == NormalWeight::Angle || weight == NormalWeight::AngleAndArea) {
            angle[0] = cornerAngle(e1, e2);
            angle[1] = cornerAngle(sub(a, b), sub(c, b));
            angle[2] = cornerAngle(sub(a, c), sub(b, c));
        }
        for (int k = 0; k < 3; ++k) {
            const uint32_t r = rep[id[k]];
            if (r == kNone) continue;
            double w = 1;
            switch (weight) {
            case NormalWeight::Average:
                break;
            case NormalWeight::Angle:
                w = angle[k];
                break;
            case NormalWeight::Area:
                w = area;
                break;
            case NormalWeight::AngleAndArea:
                w = double(area) * angle[k];
                break;
            }
            double* s = &sum[3 * size_t(r)];
            s[0] += face[0] * w, s[1] += face[1] * w, s[2] += face[2] * w;
        }
    }

    for (uint32_t v = 0; v < n; ++v) {
        double sx = 0, sy = 0, sz = 0;
        if (rep[v] != kNone) {
            const double* s = &sum[3 * size_t(rep[v])];
            sx = s[0], sy = s[1], sz = s[2];
        }
        const double ss = sx * sx + sy * sy + sz * sz;
        if (ss > kTiny) {
            const double len = std::sqrt(ss);
            sx /= len, sy /= len, sz /= len;
        }
        normals[3 * size_t(v)] = float(sx);
        normals[3 * size_t(v) + 1] = float(sy);
        normals[3 * size_t(v) + 2] = float(sz);
    }
}

} // namespace hv::didod_nodes

namespace {

using hv::didod_nodes::IInput;
using hv::didod_nodes::INode;
using hv::didod_nodes::NormalWeight;

// Packed 12-byte triples in a buffer: its element count for a type of three 4-byte components,
// else as many whole triples as its bytes hold.
uint64_t tripleCount(const hv::BufRef& b)
{
    if (hv::typeSize(b.type) == 12 && hv::typeElemSize(b.type) == 4) return b.count;
    return uint64_t(std::floor(double(b.count) * (1.0 / 12) * double(hv::typeSize(b.type))));
}

void* bufferBase(const hv::BufRef& b) { return b.ptr ? static_cast<char*>(b.ptr) + b.offset : nullptr; }

hv::BufRef emptyNormals()
{
    hv::BufRef b;
    b.type = hv::DataType::Vec3f;
    return b;
}

IInput* childInput(IInput* element, const char* name)
{
    return element ? element->input(hv::String(name)) : nullptr;
}

// The step's normals input, made when the step has none.
IInput* normalsOf(IInput* element)
{
    if (IInput* in = childInput(element, "normals")) return in;
    return element ? element->createInput(hv::String("normals"), hv::didod_sdk::AttrType::Buffer) : nullptr;
}

bool weightOf(const hv::String& mode, NormalWeight& weight)
{
    if (mode == "average")
        weight = NormalWeight::Average;
    else if (mode == "angleWeighted")
        weight = NormalWeight::Angle;
    else if (mode == "areaWeighted")
        weight = NormalWeight::Area;
    else if (mode == "angleAndAreaWeighted")
        weight = NormalWeight::AngleAndArea;
    else
        return false;
    return true;
}

} // namespace

DIDOD_NODE_EXPORT bool smoothNormalsModify(
    INode* node, hv::didod_sdk::interfaces::ModifyFlags* flags, INode* target)
{
    if (!node || !target || !target->isTypeOf(hv::String("mesh"))) return false;
    IInput* steps = target->findInput(hv::String("steps"));
    const unsigned long stepCount = steps ? steps->inputCount() : 0;
    hv::String mode;
    if (IInput* in = node->findInput(hv::String("mode"))) in->asString(mode, true, nullptr);

    if (mode == "flat") {
        for (unsigned long s = 0; s < stepCount; ++s)
            if (IInput* normals = normalsOf(steps->input(s))) normals->setBuffer(emptyNormals());
        return true;
    }
    NormalWeight weight;
    if (!weightOf(mode, weight)) return false;

    hv::BufRef triangles;
    IInput* trianglesInput = target->findInput(hv::String("triangles"));
    if (!trianglesInput || !trianglesInput->asBuffer(triangles, false, nullptr)) return false;
    const uint64_t t = tripleCount(triangles);
    if (t == 0 || t > 1073741823u || !triangles.ptr) return false;
    hv::BufRef firstPoints;
    IInput* first = stepCount ? childInput(steps->input(0ul), "points") : nullptr;
    if (!first || !first->asBuffer(firstPoints, false, nullptr)) return false;
    const uint64_t n = firstPoints.count;
    const uint32_t buckets = hv::didod_nodes::smoothNormalBuckets(n);
    if (buckets == 0) return false;

    // Every index must name a point before anything is written.
    const uint32_t* indices = static_cast<const uint32_t*>(bufferBase(triangles));
    for (uint64_t i = 0; i < 3 * t; ++i)
        if (indices[i] >= n) {
            hv::logError("Triangle index %u out of range (%u points) in mesh '%s'.", indices[i], uint32_t(n),
                target->name().buf());
            return false;
        }

    for (unsigned long s = 0; s < stepCount; ++s) {
        IInput* element = steps->input(s);
        hv::BufRef points;
        IInput* pointsInput = childInput(element, "points");
        if (!pointsInput || !pointsInput->asBuffer(points, false, nullptr) || tripleCount(points) != n
            || !points.ptr)
            continue;
        IInput* normalsInput = normalsOf(element);
        if (!normalsInput) continue;
        hv::BufRef normals;
        if (!normalsInput->asBuffer(normals, false, nullptr) || tripleCount(normals) != n || !normals.ptr) {
            std::vector<float> zeros(3 * n, 0.0f);
            hv::BufRef fresh;
            fresh.ptr = zeros.data();
            fresh.type = hv::DataType::Vec3f;
            fresh.count = n;
            if (!normalsInput->setBuffer(fresh) || !normalsInput->asBuffer(normals, false, nullptr)
                || tripleCount(normals) != n || !normals.ptr)
                continue;
        }
        hv::didod_nodes::smoothNormalsByPosition(static_cast<const float*>(bufferBase(points)), uint32_t(n),
            indices, uint32_t(t), buckets, weight, static_cast<float*>(bufferBase(normals)));
    }
    if (flags) flags->bits |= 0x1000u;
    return true;
}
