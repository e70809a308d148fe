#include "didod/core/tangentspace/TangentSpace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/base/Types.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/tangentspace/TriangleBatch.h"
#include "hv_core/os/LargePages.h"

namespace hv::didod::tangentspace {

namespace {

// Working tables: large ones take huge pages (fewer first-touch faults).
template <class T>
using Table = std::vector<T, LargePageAllocator<T>>;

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
    Table<VertexKey> keys;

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
        Table<uint64_t> old(slots.size() * 2, 0);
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
    Table<uint64_t> slots;  // hash << 32 | id + 1; 0 empty
    Table<uint64_t> recent; // the same, by hash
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

} // namespace

void cornerPassScalar(TriangleBatch& b)
{
    for (int i = 0; i < b.count; ++i) {
        const float3 p[3] = {{b.px[0][i], b.py[0][i], b.pz[0][i]}, {b.px[1][i], b.py[1][i], b.pz[1][i]},
            {b.px[2][i], b.py[2][i], b.pz[2][i]}};
        const float3 e1 = p[1] - p[0], e2 = p[2] - p[0];
        const float du1 = b.u[1][i] - b.u[0][i], dv1 = b.v[1][i] - b.v[0][i];
        const float du2 = b.u[2][i] - b.u[0][i], dv2 = b.v[2][i] - b.v[0][i];
        const float area = du1 * dv2 - du2 * dv1;
        b.kept[i] = !(area < 0.0f);
        // First-order tangent along increasing u; unusable without UV area.
        float3 tangent {0, 0, 0};
        if (area != 0.0f && std::isfinite(area)) tangent = (e1 * dv2 - e2 * dv1) * (1.0f / area);
        for (int k = 0; k < 3; ++k) {
            const float3 unit = projectedUnit(tangent, {b.nx[k][i], b.ny[k][i], b.nz[k][i]});
            const float weight = cornerAngle(p[k], p[(k + 1) % 3], p[(k + 2) % 3]);
            const float3 weighted = unit * weight;
            b.tx[k][i] = unit.x, b.ty[k][i] = unit.y, b.tz[k][i] = unit.z;
            b.weight[k][i] = weight;
            b.sx[k][i] = weighted.x, b.sy[k][i] = weighted.y, b.sz[k][i] = weighted.z;
        }
    }
}

CornerPassFn cornerPass()
{
    static const CornerPassFn pass = simd::choose(&cornerPassScalar, &cornerPassAvx2);
    return pass;
}

namespace {

// A triangle corner as the grouping below the full threshold sees it.
struct TriangleCorner {
    uint32_t vertex;
    uint32_t faceCorner; // index into the face-corner arrays
    float3 tangent;      // unit, projected on the vertex normal; zero when unusable
    float weight;
    bool kept;
    bool owner; // the first triangle of its face corner: the corner takes this one's group
};

// The per-vertex and per-group tables both ways of reading the mesh fill.
class Generator {
public:
    // `weldedCorners`: how many corners the welder will see (it sizes its table for them).
    Generator(size_t corners, size_t weldedCorners, float thresholdDegrees)
        : welder(weldedCorners),
          cornerGroup(corners) // every used corner set below
          ,
          pass(cornerPass()),
          full(!(thresholdDegrees < 180.0f)),
          cosThreshold(std::cos(std::max(thresholdDegrees, 0.0f) * 0.017453292519943295f))
    {
        normals.reserve(weldedCorners / 2 + 4);
    }

    // The vertex id of a canonical key; a new vertex gets its tables.
    uint32_t weld(const VertexKey& key, uint32_t hash)
    {
        const uint32_t id = welder.weld(key, hash);
        return id == normals.size() ? addVertex(key.n) : id;
    }

    // A new vertex of the given canonical normal; answers its id.
    uint32_t addVertex(const float normal[3])
    {
        const uint32_t id = static_cast<uint32_t>(normals.size());
        normals.emplace_back();
        guessed.emplace_back();
        setNormal(id, load3(normal));
        if (full) {
            sums.insert(sums.end(), 2, float3 {0, 0, 0});
            groupUsed.insert(groupUsed.end(), 2, uint8_t(0));
        }
        return id;
    }

    // Vertices made in bulk: `setVertexCount`, then `setNormal` for each.
    void setVertexCount(uint32_t n)
    {
        normals.resize(n);
        guessed.resize(n);
        if (full) sums.assign((tracked ? 1 : 2) * size_t(n), float3 {0, 0, 0});
        if (full && !tracked) groupUsed.assign(2 * size_t(n), 0);
    }
    void setNormal(uint32_t vertex, float3 canonicalNormal)
    {
        const float3 unit = normalizedOr(canonicalNormal, float3 {0, 0, 0});
        normals[vertex] = unit;
        guessed[vertex] = dot(unit, unit) == 0.0f;
        guessesLeft += guessed[vertex];
    }

    bool batchFull() const { return batch.count + 2 > TriangleBatch::kCapacity; }

    // Full threshold over point arrays whose face f has its corners at f * 4 + k: instead of a group
    // per corner, every point keeps the orientation of its last corner (the corner whose record it
    // keeps). Corners meet their groups in corner order but for corners 2 and 3 of a quad split on
    // its 1-3 diagonal, and these name two points. Set before the vertices are made.
    void trackPoints(const PointArrays& a)
    {
        tracked = &a;
        pointLast.assign(a.points, 0);
    }

    // Appends the triangles of one face of n (3 or 4) welded corners whose first corner is
    // `base`; the batch must have room for two more.
    [[gnu::always_inline]] inline void addFace(
        uint32_t base, uint32_t n, const uint32_t v[4], const float3 p[4], const float2 uv[4])
    {
        if (n == 3) return addTriangle(base, v, p, uv, {0, 1, 2}, 7);
        const float3 d02 = p[2] - p[0], d13 = p[3] - p[1];
        if (dot(d13, d13) < dot(d02, d02)) {
            addTriangle(base, v, p, uv, {0, 1, 3}, 7);
            addTriangle(base, v, p, uv, {1, 2, 3}, 2); // corner 2 only takes this triangle's group
        } else {
            addTriangle(base, v, p, uv, {0, 1, 2}, 7);
            addTriangle(base, v, p, uv, {0, 2, 3}, 4); // corner 3 only
        }
    }

    // Appends the triangle of the face's corners c; bit k of `owned` set where c[k] takes its
    // group from this triangle. A vertex without a normal takes its first triangle's.
    [[gnu::always_inline]] inline void addTriangle(uint32_t base, const uint32_t v[4], const float3 p[4],
        const float2 uv[4], const std::array<uint32_t, 3> c, unsigned owned)
    {
        const int i = batch.count++;
        for (int k = 0; k < 3; ++k) {
            const uint32_t corner = c[k], vertex = v[corner];
            batch.px[k][i] = p[corner].x, batch.py[k][i] = p[corner].y, batch.pz[k][i] = p[corner].z;
            batch.u[k][i] = uv[corner].x, batch.v[k][i] = uv[corner].y;
            batchVertex[k][i] = vertex;
            batchCorner[k][i] = base + corner;
            batchOwner[k][i] = (owned >> k) & 1u;
            if (guessesLeft != 0 && guessed[vertex]) {
                normals[vertex] = normalizedOr(cross(p[c[1]] - p[c[0]], p[c[2]] - p[c[0]]), float3 {0, 0, 1});
                guessed[vertex] = 0;
                --guessesLeft;
            }
            const float3 n = normals[vertex];
            batch.nx[k][i] = n.x, batch.ny[k][i] = n.y, batch.nz[k][i] = n.z;
        }
    }

    // Runs the corner pass over the batch and adds its corners to their groups, in order.
    void flush()
    {
        TriangleBatch& b = batch;
        pass(b);
        for (int i = 0; i < b.count; ++i) {
            const bool kept = b.kept[i] != 0;
            for (int k = 0; k < 3; ++k) {
                const uint32_t vertex = batchVertex[k][i];
                const float3 weighted {b.sx[k][i], b.sy[k][i], b.sz[k][i]};
                if (tracked) {
                    (kept ? sums[vertex] : flippedSum(vertex)) += weighted;
                    if (batchOwner[k][i]) pointLast[tracked->corners[batchCorner[k][i]]] = kept ? 1 : 2;
                } else if (full) {
                    const uint32_t group = vertex * 2 + (kept ? 0u : 1u);
                    sums[group] += weighted;
                    if (batchOwner[k][i]) {
                        cornerGroup[batchCorner[k][i]] = group;
                        groupUsed[group] = 1;
                    }
                } else {
                    triangleCorners.push_back({vertex, batchCorner[k][i],
                        {b.tx[k][i], b.ty[k][i], b.tz[k][i]}, b.weight[k][i], kept, batchOwner[k][i] != 0});
                }
            }
        }
        b.count = 0;
    }

    // Groups the corners (below the full threshold) and turns every group's sum into its tangent.
    void finish()
    {
        const uint32_t vertices = static_cast<uint32_t>(normals.size());
        if (!full) {
            // Triangle corners by vertex, in the order they were met.
            Table<uint32_t> start(static_cast<size_t>(vertices) + 1, 0);
            for (const TriangleCorner& tc : triangleCorners) ++start[tc.vertex + 1];
            for (uint32_t i = 0; i < vertices; ++i) start[i + 1] += start[i];
            Table<uint32_t> order(triangleCorners.size());
            Table<uint32_t> fill(start.begin(), start.end() - 1);
            for (uint32_t i = 0; i < triangleCorners.size(); ++i)
                order[fill[triangleCorners[i].vertex]++] = i;
            Table<float3> seeds;
            for (uint32_t vtx = 0; vtx < vertices; ++vtx) {
                const size_t firstGroup = sums.size();
                for (uint32_t j = start[vtx]; j < start[vtx + 1]; ++j) {
                    const TriangleCorner& tc = triangleCorners[order[j]];
                    size_t group = sums.size();
                    for (size_t g = firstGroup; g < sums.size(); ++g) {
                        if ((groupKept[g] != 0) != tc.kept) continue;
                        const bool usable
                            = dot(tc.tangent, tc.tangent) > 0.0f && dot(seeds[g], seeds[g]) > 0.0f;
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
        if (tracked) return; // `writePointRecords` resolves the groups it reads
        for (size_t g = 0; g < sums.size(); ++g)
            if (!full || groupUsed[g]) sums[g] = resolved(sums[g], groupNormal(g)); // else no corner reads it
    }

    // With tracked points, instead of `finish`: every named point's record, in point order, from
    // its last corner's group.
    void writePointRecords(const Table<uint32_t>& pointVertex) const
    {
        const PointArrays& a = *tracked;
        for (uint32_t p = 0; p < a.points; ++p) {
            const uint8_t last = pointLast[p];
            if (last == 0) continue;
            const uint32_t v = pointVertex[p];
            const float3 t = resolved(last == 1 ? sums[v] : flipped[v], normals[v]);
            float* r = a.records + size_t(p) * a.recordStride;
            r[0] = t.x, r[1] = t.y, r[2] = t.z, r[3] = last == 1 ? 1.0f : -1.0f;
        }
    }

    // After `finish`: every corner's record into the arrays, in corner order (a point keeps its last).
    void writeRecords(const PointArrays& a, const Table<uint32_t>& firstCorner) const
    {
        const size_t faces = firstCorner.size() - 1;
        for (size_t f = 0; f < faces; ++f) {
            const uint32_t* index = a.corners + f * a.faceStride;
            const uint32_t first = firstCorner[f], n = firstCorner[f + 1] - first;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t g = cornerGroup[first + k];
                const float3 t = sums[g];
                float* r = a.records + size_t(index[k]) * a.recordStride;
                r[0] = t.x, r[1] = t.y, r[2] = t.z, r[3] = groupKeptAt(g) ? 1.0f : -1.0f;
            }
        }
    }

    // After `finish`: a corner's group tangent and whether its orientation is kept.
    uint32_t groupOf(uint32_t corner) const { return cornerGroup[corner]; }
    float3 groupTangent(uint32_t g) const { return sums[g]; }
    bool groupKeptAt(uint32_t g) const { return full ? (g & 1u) == 0 : groupKept[g] != 0; }
    float3 groupNormal(size_t g) const { return normals[full ? g / 2 : groupVertex[g]]; }

    Welder welder;

private:
    // A group's tangent from its sum: projected on the vertex normal, or any orthogonal axis.
    static float3 resolved(float3 sum, float3 n)
    {
        const float3 t = projectedUnit(sum, n);
        return dot(t, t) > 0.0f ? t : orthogonalTo(dot(n, n) > 0.0f ? n : float3 {0, 0, 1});
    }

    Table<uint32_t> cornerGroup;
    Table<float3> normals;  // per vertex, unit
    Table<uint8_t> guessed; // vertex normal taken from a face (none given)
    size_t guessesLeft = 0;
    // A tracked vertex's sum of corners whose UV mapping flips, the table made at the first.
    float3& flippedSum(uint32_t vertex)
    {
        if (flipped.empty()) flipped.assign(normals.size(), float3 {0, 0, 0});
        return flipped[vertex];
    }

    Table<float3> sums;    // per group (full threshold: vertex * 2 + flipped; tracked: vertex, kept)
    Table<float3> flipped; // tracked: per vertex, flipped
    Table<TriangleCorner> triangleCorners;
    Table<uint8_t> groupKept;
    Table<uint32_t> groupVertex;
    Table<uint8_t> groupUsed; // full threshold: some corner takes the group
    TriangleBatch batch;
    uint32_t batchVertex[3][TriangleBatch::kCapacity];
    uint32_t batchCorner[3][TriangleBatch::kCapacity];
    uint8_t batchOwner[3][TriangleBatch::kCapacity];
    const PointArrays* tracked = nullptr;
    Table<uint8_t> pointLast; // tracked points: 1 kept, 2 flipped, 0 unnamed
    const CornerPassFn pass;
    const bool full;
    const float cosThreshold;
};

constexpr int kBlockFaces = 64;

// Faces through the callbacks, in blocks: every key of a block is read and hashed first, its table
// slots and candidate keys prefetched, then its faces are welded and summed.
void addFacesByCorner(const Context* ctx, const Table<uint32_t>& firstCorner, Generator& gen)
{
    const Interface& cb = *ctx->callbacks;
    const int faces = static_cast<int>(firstCorner.size() - 1);
    VertexKey blockKeys[4 * kBlockFaces];
    uint32_t blockHashes[4 * kBlockFaces];
    uint8_t blockRecent[4 * kBlockFaces];
    for (int f = 0; f < faces; ++f) {
        const uint32_t base = firstCorner[f];
        const uint32_t n = firstCorner[f + 1] - base;
        if (f % kBlockFaces == 0) {
            gen.flush();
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
            gen.welder.prefetch(blockKeys, blockHashes, blockRecent, blockCorners);
        }
        if (n == 0) continue;
        const uint32_t blockBase = base - firstCorner[f - f % kBlockFaces];
        float3 p[4];
        float2 uv[4];
        uint32_t v[4];
        for (uint32_t i = 0; i < n; ++i) {
            const VertexKey& key = blockKeys[blockBase + i];
            v[i] = gen.weld(key, blockHashes[blockBase + i]);
            p[i] = load3(key.p);
            uv[i] = {key.uv[0], key.uv[1]};
        }
        gen.addFace(base, n, v, p, uv);
    }
    gen.flush();
}

// The canonical key of one point of the arrays.
VertexKey pointKey(const PointArrays& a, uint32_t point)
{
    const float* q = a.positions + size_t(point) * a.positionStride;
    const float* n = a.normals + size_t(point) * a.normalStride;
    const float* t = a.texCoords + size_t(point) * a.texCoordStride;
    return {{canonical(q[0]), canonical(q[1]), canonical(q[2])},
        {canonical(n[0]), canonical(n[1]), canonical(n[2])}, {canonical(t[0]), canonical(t[1])}};
}

// Every point's vertex: points with equal keys share one, numbered in point order. The points go
// into 256 buckets by the top 8 bits of their keys' hashes, in point order within each (few
// buckets: their fills stay in cache); within a bucket a table by hash finds each key's first point.
Table<uint32_t> weldPoints(const PointArrays& a, Generator& gen)
{
    constexpr int kBuckets = 256;
    const uint32_t points = a.points;
    Table<uint32_t> hashes(points), vertex(points); // vertex: the first point of the key
    uint32_t start[kBuckets + 1] = {};
    for (uint32_t p = 0; p < points; ++p) {
        hashes[p] = hashKey(pointKey(a, p));
        vertex[p] = p;
        ++start[(hashes[p] >> 24) + 1];
    }
    for (int b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
    Table<uint64_t> bucketed(points); // hash << 32 | point
    {
        uint32_t fill[kBuckets];
        std::copy_n(start, kBuckets, fill);
        for (uint32_t p = 0; p < points; ++p)
            bucketed[fill[hashes[p] >> 24]++] = uint64_t(hashes[p]) << 32 | p;
    }
    std::vector<uint32_t> slots; // the bucket's first points of their keys: place in the bucket + 1
    for (int b = 0; b < kBuckets; ++b) {
        const uint64_t* entries = bucketed.data() + start[b];
        const uint32_t n = start[b + 1] - start[b];
        size_t mask = 15;
        while (mask < 2 * size_t(n)) mask = mask * 2 + 1;
        slots.assign(mask + 1, 0);
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t h = uint32_t(entries[j] >> 32), p = uint32_t(entries[j]);
            for (size_t s = h & mask;; s = (s + 1) & mask) {
                if (slots[s] == 0) {
                    slots[s] = j + 1;
                    break;
                }
                const uint64_t other = entries[slots[s] - 1];
                if (uint32_t(other >> 32) != h) continue;
                const VertexKey key = pointKey(a, p), otherKey = pointKey(a, uint32_t(other));
                if (std::memcmp(&key, &otherKey, sizeof key) == 0) {
                    vertex[p] = uint32_t(other);
                    break;
                }
            }
        }
    }
    // Ids in point order; a point welded to an earlier one takes that one's id.
    uint32_t vertices = 0;
    for (uint32_t p = 0; p < points; ++p) vertices += vertex[p] == p;
    gen.setVertexCount(vertices);
    for (uint32_t p = 0, id = 0; p < points; ++p) {
        if (vertex[p] != p) {
            vertex[p] = vertex[vertex[p]];
            continue;
        }
        const float* n = a.normals + size_t(p) * a.normalStride;
        gen.setNormal(id, {canonical(n[0]), canonical(n[1]), canonical(n[2])});
        vertex[p] = id++;
    }
    return vertex;
}

// Faces over point arrays, after `weldPoints`: every corner reads its point's vertex. Without
// `firstCorner`, the arrays' triangle convention gives the corner counts and face f's corners are
// numbered from f * 4. False when a corner names a point outside the arrays.
bool addFacesByPoint(const PointArrays& a, size_t faces, const Table<uint32_t>* firstCorner,
    const Table<uint32_t>& pointVertex, Generator& gen)
{
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t* index = a.corners + f * a.faceStride;
        const uint32_t base = firstCorner ? (*firstCorner)[f] : static_cast<uint32_t>(f * 4);
        const uint32_t n = firstCorner ? (*firstCorner)[f + 1] - base : index[3] == index[2] ? 3 : 4;
        if (n == 0) continue;
        if (gen.batchFull()) gen.flush();
        float3 p[4];
        float2 uv[4];
        uint32_t v[4];
        for (uint32_t i = 0; i < n; ++i) {
            if (index[i] >= a.points) return false;
            v[i] = pointVertex[index[i]];
            const float* q = a.positions + size_t(index[i]) * a.positionStride;
            p[i] = {canonical(q[0]), canonical(q[1]), canonical(q[2])};
            const float* t = a.texCoords + size_t(index[i]) * a.texCoordStride;
            uv[i] = {canonical(t[0]), canonical(t[1])};
        }
        gen.addFace(base, n, v, p, uv);
    }
    gen.flush();
    return true;
}

int run(const Context* ctx, float thresholdDegrees)
{
    if (!ctx || !ctx->callbacks) return 0;
    const Interface& cb = *ctx->callbacks;
    if (!cb.faceCount || !cb.cornerCount || !cb.position || !cb.normal || !cb.texCoord) return 0;
    const int faces = std::max(cb.faceCount(ctx), 0);
    PointArrays arrays;
    const bool byPoint = cb.pointArrays && cb.pointArrays(ctx, &arrays) && arrays.corners && arrays.positions
        && arrays.normals && arrays.texCoords && arrays.records;

    // Point arrays that give their own corner counts, at the full threshold and with the basic
    // setter only: no table per corner, records written point by point.
    if (byPoint && arrays.lastRepeatedIsTriangle && arrays.faceStride == 4 && !cb.setFull
        && !(thresholdDegrees < 180.0f) && uint64_t(faces) * 4 <= UINT32_MAX) {
        const std::unique_ptr<Generator> generator = std::make_unique<Generator>(0, 0, thresholdDegrees);
        Generator& gen = *generator;
        gen.trackPoints(arrays);
        const Table<uint32_t> pointVertex = weldPoints(arrays, gen);
        if (!addFacesByPoint(arrays, size_t(faces), nullptr, pointVertex, gen)) return 0;
        gen.writePointRecords(pointVertex);
        return 1;
    }

    Table<uint32_t> firstCorner(static_cast<size_t>(faces) + 1);
    size_t corners = 0;
    for (int f = 0; f < faces; ++f) {
        firstCorner[f] = static_cast<uint32_t>(corners);
        const int n = cb.cornerCount(ctx, f);
        if (n == 3 || n == 4) corners += static_cast<size_t>(n);
    }
    firstCorner[faces] = static_cast<uint32_t>(corners);
    if (corners >= UINT32_MAX / 2) return 0;

    const std::unique_ptr<Generator> generator
        = std::make_unique<Generator>(corners, byPoint ? 0 : corners, thresholdDegrees);
    Generator& gen = *generator;
    if (byPoint) {
        const Table<uint32_t> pointVertex = weldPoints(arrays, gen);
        if (!addFacesByPoint(arrays, size_t(faces), &firstCorner, pointVertex, gen)) return 0;
    } else {
        addFacesByCorner(ctx, firstCorner, gen);
    }
    gen.finish();

    if (byPoint && !cb.setFull) {
        gen.writeRecords(arrays, firstCorner);
        return 1;
    }
    for (int f = 0; f < faces; ++f) {
        for (uint32_t c = firstCorner[f]; c < firstCorner[f + 1]; ++c) {
            const uint32_t g = gen.groupOf(c);
            const bool kept = gen.groupKeptAt(g);
            const float sign = kept ? 1.0f : -1.0f;
            const float3 t = gen.groupTangent(g);
            const float tangent[3] = {t.x, t.y, t.z};
            const int corner = static_cast<int>(c - firstCorner[f]);
            if (byPoint) {
                float* r = arrays.records
                    + size_t(arrays.corners[size_t(f) * arrays.faceStride + corner]) * arrays.recordStride;
                r[0] = t.x, r[1] = t.y, r[2] = t.z, r[3] = sign;
            } else if (cb.setBasic) {
                cb.setBasic(ctx, tangent, sign, f, corner);
            }
            if (cb.setFull) {
                const float3 b = cross(gen.groupNormal(g), t) * sign;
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
