#include "didod/core/tangentspace/TangentSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "didod/core/base/Types.h"

namespace hv::didod::tangentspace {

namespace {

// One welded vertex: the exact bits of position, normal and texture coordinate.
struct VertexKey {
    float p[3];
    float n[3];
    float uv[2];
};

uint32_t mix(uint32_t h, uint32_t v)
{
    h ^= v * 0x9e3779b1u;
    h = (h << 13) | (h >> 19);
    return h * 5u + 0xe6546b64u;
}

float canonical(float v) { return v == 0.0f ? 0.0f : v; } // -0 welds with +0

// Vertex key to vertex id: an open-addressing table behind a small direct-mapped table of recent
// keys (neighbouring faces share most of their vertices, so most lookups end there).
class Welder {
public:
    explicit Welder(size_t corners)
    {
        slots.assign(1024, 0);
        mask = slots.size() - 1;
        keys.reserve(corners / 4 + 16);
        hashes.reserve(corners / 4 + 16);
    }
    uint32_t weld(const VertexKey& key)
    {
        uint32_t words[8];
        std::memcpy(words, &key, sizeof words);
        uint32_t h = 0x2545f491u;
        for (uint32_t w : words) h = mix(h, w);
        h ^= h >> 16; // the 32-bit finaliser: every input bit reaches the low bits
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        Recent& r = recent[h & (kRecent - 1)];
        if (r.id != 0 && r.hash == h && std::memcmp(&keys[r.id - 1], &key, sizeof key) == 0) return r.id - 1;
        const uint32_t id = find(key, h);
        r = {h, id + 1};
        return id;
    }
    std::vector<VertexKey> keys;

private:
    static constexpr size_t kRecent = 4096;
    struct Recent {
        uint32_t hash = 0;
        uint32_t id = 0; // + 1; 0 empty
    };
    uint32_t find(const VertexKey& key, uint32_t h)
    {
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots[i];
            if (slot == 0) {
                keys.push_back(key);
                hashes.push_back(h);
                const uint32_t id = static_cast<uint32_t>(keys.size() - 1);
                slots[i] = id + 1;
                if (2 * keys.size() > slots.size()) grow();
                return id;
            }
            if (hashes[slot - 1] == h && std::memcmp(&keys[slot - 1], &key, sizeof key) == 0) return slot - 1;
        }
    }
    void grow()
    {
        slots.assign(slots.size() * 2, 0);
        mask = slots.size() - 1;
        for (uint32_t id = 0; id < hashes.size(); ++id)
            for (size_t i = hashes[id] & mask;; i = (i + 1) & mask)
                if (slots[i] == 0) {
                    slots[i] = id + 1;
                    break;
                }
    }
    std::vector<uint32_t> slots;  // id + 1; 0 empty
    std::vector<uint32_t> hashes; // per id
    size_t mask = 0;
    std::vector<Recent> recent = std::vector<Recent>(kRecent);
};

float3 load3(const float v[3]) { return {v[0], v[1], v[2]}; }

float3 normalizedOr(float3 v, float3 fallback)
{
    const float s = dot(v, v);
    return s > 1e-30f && std::isfinite(s) ? v * (1.0f / std::sqrt(s)) : fallback;
}

// A unit vector orthogonal to the unit vector n.
float3 orthogonalTo(float3 n)
{
    const float3 a = std::fabs(n.x) < 0.9f ? float3 {1, 0, 0} : float3 {0, 1, 0};
    return normalizedOr(a - n * dot(n, a), float3 {1, 0, 0});
}

// The part of v orthogonal to n, normalised; zero when nothing is left.
float3 projectedUnit(float3 v, float3 n) { return normalizedOr(v - n * dot(n, v), float3 {0, 0, 0}); }

// The angle between the edges at a corner (radians, within 1e-4), the weight of its tangent.
float cornerAngle(float3 at, float3 a, float3 b)
{
    const float3 e1 = a - at, e2 = b - at;
    const float l = dot(e1, e1) * dot(e2, e2);
    if (!(l > 1e-30f)) return 0.0f;
    const float c = std::clamp(dot(e1, e2) / std::sqrt(l), -1.0f, 1.0f);
    // acos(|c|) by a cubic in |c| times sqrt(1 - |c|), mirrored for negative c.
    const float x = std::fabs(c);
    const float r
        = std::sqrt(1.0f - x) * (1.5707288f + x * (-0.2121144f + x * (0.0742610f - 0.0187293f * x)));
    return c < 0.0f ? 3.14159265f - r : r;
}

// A triangle corner as the grouping below the full threshold sees it.
struct TriangleCorner {
    uint32_t vertex;
    uint32_t faceCorner; // index into the face-corner arrays
    float3 tangent;      // unit, projected on the vertex normal; zero when unusable
    float weight;
    bool kept;
};

int run(const Context* ctx, float thresholdDegrees)
{
    if (!ctx || !ctx->callbacks) return 0;
    const Interface& cb = *ctx->callbacks;
    if (!cb.faceCount || !cb.cornerCount || !cb.position || !cb.normal || !cb.texCoord) return 0;
    const int faces = std::max(cb.faceCount(ctx), 0);
    const bool full = !(thresholdDegrees < 180.0f);
    const float cosThreshold = std::cos(std::max(thresholdDegrees, 0.0f) * 0.017453292519943295f);

    std::vector<uint32_t> firstCorner(static_cast<size_t>(faces) + 1);
    size_t corners = 0;
    for (int f = 0; f < faces; ++f) {
        firstCorner[f] = static_cast<uint32_t>(corners);
        const int n = cb.cornerCount(ctx, f);
        if (n == 3 || n == 4) corners += static_cast<size_t>(n);
    }
    firstCorner[faces] = static_cast<uint32_t>(corners);
    if (corners >= UINT32_MAX / 2) return 0;

    Welder welder(corners);
    std::vector<uint32_t> cornerVertex(corners, UINT32_MAX);
    std::vector<uint32_t> cornerGroup(corners, UINT32_MAX);
    std::vector<float3> normals;  // per vertex, unit
    std::vector<uint8_t> guessed; // vertex normal taken from a face (none given)
    std::vector<float3> sums;     // per group (full threshold: vertex * 2 + flipped)
    std::vector<TriangleCorner> triangleCorners;
    normals.reserve(corners / 2 + 4);

    for (int f = 0; f < faces; ++f) {
        const uint32_t base = firstCorner[f];
        const uint32_t n = firstCorner[f + 1] - base;
        if (n == 0) continue;
        float3 p[4];
        float2 uv[4];
        uint32_t v[4];
        for (uint32_t i = 0; i < n; ++i) {
            VertexKey key;
            cb.position(ctx, key.p, f, static_cast<int>(i));
            cb.normal(ctx, key.n, f, static_cast<int>(i));
            cb.texCoord(ctx, key.uv, f, static_cast<int>(i));
            for (float& x : key.p) x = canonical(x);
            for (float& x : key.n) x = canonical(x);
            for (float& x : key.uv) x = canonical(x);
            v[i] = welder.weld(key);
            cornerVertex[base + i] = v[i];
            if (v[i] == normals.size()) {
                const float3 given = load3(key.n);
                const float3 unit = normalizedOr(given, float3 {0, 0, 0});
                normals.push_back(unit);
                guessed.push_back(dot(unit, unit) == 0.0f);
                if (full) sums.insert(sums.end(), 2, float3 {0, 0, 0});
            }
            p[i] = load3(key.p);
            uv[i] = {key.uv[0], key.uv[1]};
        }
        uint32_t tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
        if (n == 4) {
            const float3 d02 = p[2] - p[0], d13 = p[3] - p[1];
            if (dot(d13, d13) < dot(d02, d02)) {
                tris[0][0] = 0, tris[0][1] = 1, tris[0][2] = 3;
                tris[1][0] = 1, tris[1][1] = 2, tris[1][2] = 3;
            }
        }
        for (uint32_t t = 0; t < (n == 4 ? 2u : 1u); ++t) {
            const uint32_t a = tris[t][0], b = tris[t][1], c = tris[t][2];
            const float3 e1 = p[b] - p[a], e2 = p[c] - p[a];
            const float du1 = uv[b].x - uv[a].x, dv1 = uv[b].y - uv[a].y;
            const float du2 = uv[c].x - uv[a].x, dv2 = uv[c].y - uv[a].y;
            const float area = du1 * dv2 - du2 * dv1;
            const bool kept = !(area < 0.0f);
            // First-order tangent along increasing u; unusable without UV area.
            float3 tangent {0, 0, 0};
            if (area != 0.0f && std::isfinite(area)) tangent = (e1 * dv2 - e2 * dv1) * (1.0f / area);
            const float3 faceNormal = normalizedOr(cross(e1, e2), float3 {0, 0, 1});
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t corner = tris[t][k];
                const uint32_t vertex = v[corner];
                if (guessed[vertex]) {
                    normals[vertex] = faceNormal;
                    guessed[vertex] = 0;
                }
                const float3 unit = projectedUnit(tangent, normals[vertex]);
                const float weight = cornerAngle(p[corner], p[tris[t][(k + 1) % 3]], p[tris[t][(k + 2) % 3]]);
                if (full) {
                    const uint32_t group = vertex * 2 + (kept ? 0u : 1u);
                    sums[group] += unit * weight;
                    if (cornerGroup[base + corner] == UINT32_MAX) cornerGroup[base + corner] = group;
                } else {
                    triangleCorners.push_back({vertex, base + corner, unit, weight, kept});
                }
            }
        }
    }

    const uint32_t vertices = static_cast<uint32_t>(normals.size());
    std::vector<uint8_t> groupKept;
    if (!full) {
        // Triangle corners by vertex, in the order they were met.
        std::vector<uint32_t> start(static_cast<size_t>(vertices) + 1, 0);
        for (const TriangleCorner& tc : triangleCorners) ++start[tc.vertex + 1];
        for (uint32_t i = 0; i < vertices; ++i) start[i + 1] += start[i];
        std::vector<uint32_t> order(triangleCorners.size());
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t i = 0; i < triangleCorners.size(); ++i) order[fill[triangleCorners[i].vertex]++] = i;
        std::vector<float3> seeds;
        for (uint32_t vtx = 0; vtx < vertices; ++vtx) {
            const size_t firstGroup = sums.size();
            for (uint32_t j = start[vtx]; j < start[vtx + 1]; ++j) {
                const TriangleCorner& tc = triangleCorners[order[j]];
                size_t group = sums.size();
                for (size_t g = firstGroup; g < sums.size(); ++g) {
                    if ((groupKept[g] != 0) != tc.kept) continue;
                    const bool usable = dot(tc.tangent, tc.tangent) > 0.0f && dot(seeds[g], seeds[g]) > 0.0f;
                    if (!usable || dot(tc.tangent, seeds[g]) >= cosThreshold) {
                        group = g;
                        break;
                    }
                }
                if (group == sums.size()) {
                    sums.push_back({0, 0, 0});
                    seeds.push_back(tc.tangent);
                    groupKept.push_back(tc.kept ? 1 : 0);
                } else if (dot(seeds[group], seeds[group]) == 0.0f) {
                    seeds[group] = tc.tangent;
                }
                sums[group] += tc.tangent * tc.weight;
                if (cornerGroup[tc.faceCorner] == UINT32_MAX)
                    cornerGroup[tc.faceCorner] = static_cast<uint32_t>(group);
            }
        }
    }
    // Group tangents in place: the sum projected on the vertex normal, or any orthogonal axis.
    std::vector<uint32_t> groupVertex;
    if (!full) {
        groupVertex.assign(sums.size(), 0);
        for (size_t c = 0; c < corners; ++c)
            if (cornerGroup[c] != UINT32_MAX) groupVertex[cornerGroup[c]] = cornerVertex[c];
    }
    for (size_t g = 0; g < sums.size(); ++g) {
        const float3 n = normals[full ? g / 2 : groupVertex[g]];
        const float3 t = projectedUnit(sums[g], n);
        sums[g] = dot(t, t) > 0.0f ? t : orthogonalTo(dot(n, n) > 0.0f ? n : float3 {0, 0, 1});
    }

    for (int f = 0; f < faces; ++f) {
        for (uint32_t c = firstCorner[f]; c < firstCorner[f + 1]; ++c) {
            const uint32_t g = cornerGroup[c];
            if (g == UINT32_MAX) continue;
            const bool kept = full ? (g & 1u) == 0 : groupKept[g] != 0;
            const float sign = kept ? 1.0f : -1.0f;
            const float3 t = sums[g];
            const float tangent[3] = {t.x, t.y, t.z};
            const int corner = static_cast<int>(c - firstCorner[f]);
            if (cb.setBasic) cb.setBasic(ctx, tangent, sign, f, corner);
            if (cb.setFull) {
                const float3 n = normals[cornerVertex[c]];
                const float3 b = cross(n, t) * sign;
                const float bitangent[3] = {b.x, b.y, b.z};
                cb.setFull(ctx, tangent, bitangent, 1.0f, 1.0f, kept, f, corner);
            }
        }
    }
    return 1;
}

} // namespace

int generate(const Context* context, float angularThresholdDegrees)
{
    try {
        return run(context, angularThresholdDegrees);
    } catch (const std::bad_alloc&) {
        return 0; // the working tables cannot be had
    }
}

int generate(const Context* context) { return generate(context, 180.0f); }

} // namespace hv::didod::tangentspace
