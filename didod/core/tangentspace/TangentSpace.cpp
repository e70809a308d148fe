#include "didod/core/tangentspace/TangentSpace.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/base/Types.h"

namespace hv::didod::tangentspace {

namespace {

// One welded vertex: the exact bits of position, normal and texture coordinate.
struct VertexKey {
    float p[3];
    float n[3];
    float uv[2];
};

// 64 x 64 -> 128-bit product folded to 64 bits: a strong mix in a few cycles.
uint64_t foldedProduct(uint64_t a, uint64_t b)
{
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

float canonical(float v) { return v + 0.0f; } // -0 welds with +0 (needs IEEE arithmetic, no fast math)

// Two floats' bits as one word, assembled in registers (the key was just written field by field,
// and a wide load over narrow stores would stall).
uint64_t pairBits(float lo, float hi)
{
    return uint64_t(std::bit_cast<uint32_t>(lo)) | uint64_t(std::bit_cast<uint32_t>(hi)) << 32;
}

// The key's eight fields as four words, mixed in two independent products and a third that joins them.
uint32_t hashKey(const VertexKey& key)
{
    const uint64_t a = foldedProduct(pairBits(key.p[0], key.p[1]) ^ 0xa0761d6478bd642full,
        pairBits(key.p[2], key.n[0]) ^ 0xe7037ed1a0b428dbull);
    const uint64_t b = foldedProduct(pairBits(key.n[1], key.n[2]) ^ 0x8ebc6af09c88c6e3ull,
        pairBits(key.uv[0], key.uv[1]) ^ 0x589965cc75374cc3ull);
    const uint64_t h = foldedProduct(a ^ 0x1d8e4e27c47d124full, b ^ 0xa0761d6478bd642full);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Vertex key to vertex id: open addressing over slots holding the key's hash and its id, so a
// probe reads one slot and compares keys only on equal hashes, behind a small direct-mapped
// table of recent keys (neighbouring faces share most of their vertices). Callers hand keys over
// in blocks: `prefetch` first looks a whole block up among the recent keys and touches the slots
// and candidate keys of the others, so that their cache misses overlap instead of stalling one
// weld after another.
class Welder {
public:
    explicit Welder(size_t corners)
    {
        size_t capacity = 1024;
        while (capacity < corners / 4) capacity *= 2; // most meshes weld several corners per vertex
        slots.assign(capacity, 0);
        mask = capacity - 1;
        size_t recentSize = 64;
        while (recentSize < kMaxRecent && recentSize < corners) recentSize *= 2;
        recent.assign(recentSize, 0);
        recentMask = recentSize - 1;
        keys.reserve(corners / 4 + 16);
    }
    // Starts the memory traffic of the given keys; answers whether each was recent.
    void prefetch(const VertexKey* blockKeys, const uint32_t* hashes, uint8_t* isRecent, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i) {
            isRecent[i] = recentId(blockKeys[i], hashes[i]) != UINT32_MAX;
            if (!isRecent[i]) __builtin_prefetch(&slots[hashes[i] & mask]);
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (isRecent[i]) continue;
            const uint64_t slot = slots[hashes[i] & mask];
            if (slot != 0 && uint32_t(slot >> 32) == hashes[i]) __builtin_prefetch(&keys[uint32_t(slot) - 1]);
        }
    }
    uint32_t weld(const VertexKey& key, uint32_t h)
    {
        const uint32_t cached = recentId(key, h);
        if (cached != UINT32_MAX) return cached;
        const uint32_t id = find(key, h);
        recent[h & recentMask] = uint64_t(h) << 32 | (id + 1);
        return id;
    }
    std::vector<VertexKey> keys;

private:
    static constexpr size_t kMaxRecent = 4096;
    uint32_t recentId(const VertexKey& key, uint32_t h) const
    {
        const uint64_t r = recent[h & recentMask];
        return r != 0 && uint32_t(r >> 32) == h && std::memcmp(&keys[uint32_t(r) - 1], &key, sizeof key) == 0
            ? uint32_t(r) - 1
            : UINT32_MAX;
    }
    uint32_t find(const VertexKey& key, uint32_t h)
    {
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots[i];
            if (slot == 0) {
                keys.push_back(key);
                const uint32_t id = static_cast<uint32_t>(keys.size() - 1);
                slots[i] = uint64_t(h) << 32 | (id + 1);
                if (2 * keys.size() > slots.size()) grow();
                return id;
            }
            if (uint32_t(slot >> 32) == h && std::memcmp(&keys[uint32_t(slot) - 1], &key, sizeof key) == 0)
                return uint32_t(slot) - 1;
        }
    }
    void grow()
    {
        std::vector<uint64_t> old(slots.size() * 2, 0);
        old.swap(slots);
        mask = slots.size() - 1;
        for (uint64_t slot : old) {
            if (slot == 0) continue;
            for (size_t i = (slot >> 32) & mask;; i = (i + 1) & mask)
                if (slots[i] == 0) {
                    slots[i] = slot;
                    break;
                }
        }
    }
    std::vector<uint64_t> slots;  // hash << 32 | id + 1; 0 empty
    std::vector<uint64_t> recent; // the same, by hash
    size_t mask = 0;
    size_t recentMask = 0;
};

float3 load3(const float v[3]) { return {v[0], v[1], v[2]}; }

[[gnu::always_inline]] inline float3 normalizedOr(float3 v, float3 fallback)
{
    const float s = dot(v, v);
    return s > 1e-30f && std::isfinite(s) ? v * rsqrtRefined(s) : fallback;
}

// A unit vector orthogonal to the unit vector n.
float3 orthogonalTo(float3 n)
{
    const float3 a = std::fabs(n.x) < 0.9f ? float3 {1, 0, 0} : float3 {0, 1, 0};
    return normalizedOr(a - n * dot(n, a), float3 {1, 0, 0});
}

// The part of v orthogonal to n, normalised; zero when nothing is left.
[[gnu::always_inline]] inline float3 projectedUnit(float3 v, float3 n)
{
    return normalizedOr(v - n * dot(n, v), float3 {0, 0, 0});
}

// The angle between the edges at a corner (radians, within 1e-4), the weight of its tangent.
[[gnu::always_inline]] inline float cornerAngle(float3 at, float3 a, float3 b)
{
    const float3 e1 = a - at, e2 = b - at;
    const float l = dot(e1, e1) * dot(e2, e2);
    if (!(l > 1e-30f) || !std::isfinite(l)) return 0.0f;
    const float c = std::clamp(dot(e1, e2) * rsqrtRefined(l), -1.0f, 1.0f);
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
    bool owner; // the first triangle of its face corner: the corner takes this one's group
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
    // Every corner of a used face gets its group below; no fill needed.
    const std::unique_ptr<uint32_t[]> cornerGroup = std::make_unique_for_overwrite<uint32_t[]>(corners);
    std::vector<float3> normals;  // per vertex, unit
    std::vector<uint8_t> guessed; // vertex normal taken from a face (none given)
    std::vector<float3> sums;     // per group (full threshold: vertex * 2 + flipped)
    std::vector<TriangleCorner> triangleCorners;
    normals.reserve(corners / 2 + 4);

    // Faces go in blocks: every key of a block is read and hashed first, its table slots and
    // candidate keys prefetched, then its faces are welded and summed.
    constexpr int kBlockFaces = 64;
    VertexKey blockKeys[4 * kBlockFaces];
    uint32_t blockHashes[4 * kBlockFaces];
    uint8_t blockRecent[4 * kBlockFaces];
    for (int f = 0; f < faces; ++f) {
        const uint32_t base = firstCorner[f];
        const uint32_t n = firstCorner[f + 1] - base;
        if (f % kBlockFaces == 0) {
            const int blockEnd = std::min(faces, f + kBlockFaces);
            const uint32_t blockCorners = firstCorner[blockEnd] - base;
            for (int g = f; g < blockEnd; ++g)
                for (uint32_t c = firstCorner[g]; c < firstCorner[g + 1]; ++c) {
                    VertexKey& key = blockKeys[c - base];
                    const int corner = static_cast<int>(c - firstCorner[g]);
                    cb.position(ctx, key.p, g, corner);
                    cb.normal(ctx, key.n, g, corner);
                    cb.texCoord(ctx, key.uv, g, corner);
                    for (float& x : key.p) x = canonical(x);
                    for (float& x : key.n) x = canonical(x);
                    for (float& x : key.uv) x = canonical(x);
                    blockHashes[c - base] = hashKey(key);
                }
            welder.prefetch(blockKeys, blockHashes, blockRecent, blockCorners);
        }
        if (n == 0) continue;
        const uint32_t blockBase = base - firstCorner[f - f % kBlockFaces];
        float3 p[4];
        float2 uv[4];
        uint32_t v[4];
        for (uint32_t i = 0; i < n; ++i) {
            const VertexKey& key = blockKeys[blockBase + i];
            v[i] = welder.weld(key, blockHashes[blockBase + i]);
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
            const uint32_t* first = tris[0];
            const float3 e1 = p[b] - p[a], e2 = p[c] - p[a];
            const float du1 = uv[b].x - uv[a].x, dv1 = uv[b].y - uv[a].y;
            const float du2 = uv[c].x - uv[a].x, dv2 = uv[c].y - uv[a].y;
            const float area = du1 * dv2 - du2 * dv1;
            const bool kept = !(area < 0.0f);
            // First-order tangent along increasing u; unusable without UV area.
            float3 tangent {0, 0, 0};
            if (area != 0.0f && std::isfinite(area)) tangent = (e1 * dv2 - e2 * dv1) * (1.0f / area);
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t corner = tris[t][k];
                const uint32_t vertex = v[corner];
                if (guessed[vertex]) {
                    normals[vertex] = normalizedOr(cross(e1, e2), float3 {0, 0, 1});
                    guessed[vertex] = 0;
                }
                const float3 unit = projectedUnit(tangent, normals[vertex]);
                const float weight = cornerAngle(p[corner], p[tris[t][(k + 1) % 3]], p[tris[t][(k + 2) % 3]]);
                const bool owner = t == 0 || (corner != first[0] && corner != first[1] && corner != first[2]);
                if (full) {
                    const uint32_t group = vertex * 2 + (kept ? 0u : 1u);
                    sums[group] += unit * weight;
                    if (owner) cornerGroup[base + corner] = group;
                } else {
                    triangleCorners.push_back({vertex, base + corner, unit, weight, kept, owner});
                }
            }
        }
    }

    const uint32_t vertices = static_cast<uint32_t>(normals.size());
    std::vector<uint8_t> groupKept;
    std::vector<uint32_t> groupVertex;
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
                    groupVertex.push_back(vtx);
                } else if (dot(seeds[group], seeds[group]) == 0.0f) {
                    seeds[group] = tc.tangent;
                }
                sums[group] += tc.tangent * tc.weight;
                if (tc.owner) cornerGroup[tc.faceCorner] = static_cast<uint32_t>(group);
            }
        }
    }
    // Group tangents in place: the sum projected on the vertex normal, or any orthogonal axis.
    for (size_t g = 0; g < sums.size(); ++g) {
        const float3 n = normals[full ? g / 2 : groupVertex[g]];
        const float3 t = projectedUnit(sums[g], n);
        sums[g] = dot(t, t) > 0.0f ? t : orthogonalTo(dot(n, n) > 0.0f ? n : float3 {0, 0, 1});
    }

    for (int f = 0; f < faces; ++f) {
        for (uint32_t c = firstCorner[f]; c < firstCorner[f + 1]; ++c) {
            const uint32_t g = cornerGroup[c];
            const bool kept = full ? (g & 1u) == 0 : groupKept[g] != 0;
            const float sign = kept ? 1.0f : -1.0f;
            const float3 t = sums[g];
            const float tangent[3] = {t.x, t.y, t.z};
            const int corner = static_cast<int>(c - firstCorner[f]);
            if (cb.setBasic) cb.setBasic(ctx, tangent, sign, f, corner);
            if (cb.setFull) {
                const float3 n = normals[full ? g / 2 : groupVertex[g]];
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
