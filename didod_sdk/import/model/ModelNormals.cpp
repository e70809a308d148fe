// Smooth normals over the corners of a mesh: clusters of coincident corners found through sorted
// cells, and each corner's normal from the face normals of its cluster within the crease angle.
#include "didod_sdk/import/model/ModelNormals.h"

#include <assimp/mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "didod_sdk/import/model/ImporterAssimp.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

namespace {

// The corners' normals of one cluster of coincident corners, from their faces' normals within the
// crease angle: each corner gets the normalised sum of the face normals (its own included) that
// lie within the angle of its own; lines and points (no face normal) get none. Corners of one face
// normal share their sum, so a cluster costs the square of its distinct face normals; past
// kExactNormals of them (a fan of hundreds of faces about one point), the normals are summed in
// cells of direction about 11 degrees wide and compared cell by cell, which bounds the work by
// the corners times the cells.
class CreaseSums {
public:
    explicit CreaseSums(float angleDegrees) : m_cos(std::cos(angleDegrees * (3.14159265358979f / 180.0f))) { }

    void operator()(const std::vector<unsigned>& found, const aiVector3D* faceNormals, aiVector3D* normals)
    {
        if (found.size() <= kDirect) {
            for (unsigned a : found) {
                const aiVector3D& own = faceNormals[a];
                aiVector3D sum;
                if (!std::isnan(own.x))
                    for (unsigned b : found) {
                        const aiVector3D& other = faceNormals[b];
                        if (!std::isnan(other.x) && (b == a || other * own >= m_cos)) sum += other;
                    }
                normals[a] = sum.NormalizeSafe();
            }
            return;
        }
        // The distinct face normals, each with the sum of its corners'.
        m_sorted.clear();
        for (unsigned j : found) {
            if (std::isnan(faceNormals[j].x))
                normals[j] = aiVector3D();
            else
                m_sorted.emplace_back(faceNormals[j], j);
        }
        std::sort(m_sorted.begin(), m_sorted.end(), [](const auto& l, const auto& r) {
            const aiVector3D &a = l.first, &b = r.first;
            return a.x != b.x ? a.x < b.x
                : a.y != b.y  ? a.y < b.y
                : a.z != b.z  ? a.z < b.z
                              : l.second < r.second;
        });
        m_directions.clear();
        m_sums.clear();
        for (size_t k = 0; k < m_sorted.size(); ++k) {
            if (k == 0 || !(m_sorted[k].first == m_sorted[k - 1].first)) {
                m_directions.push_back(m_sorted[k].first);
                m_sums.emplace_back();
            }
            m_sums.back() += m_sorted[k].first;
        }
        const size_t distinct = m_directions.size();
        m_results.assign(distinct, aiVector3D());
        if (distinct <= kExactNormals) {
            for (size_t g = 0; g < distinct; ++g)
                for (size_t h = 0; h < distinct; ++h)
                    if (h == g || m_directions[h] * m_directions[g] >= m_cos) m_results[g] += m_sums[h];
        } else {
            byCells(distinct);
        }
        for (aiVector3D& r : m_results) r.NormalizeSafe();
        for (size_t k = 0, g = 0; k < m_sorted.size(); ++k) {
            if (k > 0 && !(m_sorted[k].first == m_sorted[k - 1].first)) ++g;
            normals[m_sorted[k].second] = m_results[g];
        }
    }

private:
    static constexpr size_t kDirect = 32, kExactNormals = 256;
    static constexpr int kCellsPerSide = 8;

    // The cell of a direction on the faces of a cube, or -1 for the zero vector.
    static int cellOf(const aiVector3D& d)
    {
        const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        const float major = std::max({ax, ay, az});
        if (!(major > 0)) return -1;
        int side;
        float u, v;
        if (major == ax)
            side = d.x > 0 ? 0 : 1, u = d.y, v = d.z;
        else if (major == ay)
            side = d.y > 0 ? 2 : 3, u = d.x, v = d.z;
        else
            side = d.z > 0 ? 4 : 5, u = d.x, v = d.y;
        auto index = [](float t) {
            return std::min(
                kCellsPerSide - 1, std::max(0, static_cast<int>((t + 1.0f) * 0.5f * kCellsPerSide)));
        };
        return (side * kCellsPerSide + index(u / major)) * kCellsPerSide + index(v / major);
    }

    void byCells(size_t distinct)
    {
        const size_t cells = 6 * kCellsPerSide * kCellsPerSide;
        m_cellSums.assign(cells, aiVector3D());
        m_cellUsed.assign(cells, 0);
        m_occupied.clear();
        m_cellOf.resize(distinct);
        for (size_t g = 0; g < distinct; ++g) {
            const int c = m_cellOf[g] = cellOf(m_directions[g]);
            if (c < 0) continue;
            if (!m_cellUsed[c]) m_occupied.push_back(c);
            m_cellUsed[c] = 1;
            m_cellSums[c] += m_sums[g];
        }
        m_cellDirections.resize(m_occupied.size());
        for (size_t i = 0; i < m_occupied.size(); ++i) {
            m_cellDirections[i] = m_cellSums[m_occupied[i]];
            m_cellDirections[i].NormalizeSafe();
        }
        m_cellResults.assign(m_cellSums.size(), aiVector3D());
        for (size_t i = 0; i < m_occupied.size(); ++i)
            for (size_t k = 0; k < m_occupied.size(); ++k)
                if (k == i || m_cellDirections[k] * m_cellDirections[i] >= m_cos)
                    m_cellResults[m_occupied[i]] += m_cellSums[m_occupied[k]];
        for (size_t g = 0; g < distinct; ++g)
            if (m_cellOf[g] >= 0) m_results[g] = m_cellResults[m_cellOf[g]];
    }

    float m_cos;
    std::vector<std::pair<aiVector3D, unsigned>> m_sorted;
    std::vector<aiVector3D> m_directions, m_sums, m_results, m_cellSums, m_cellDirections, m_cellResults;
    std::vector<int> m_occupied, m_cellOf;
    std::vector<char> m_cellUsed;
};

} // namespace

// The normals the library's normal step gives a mesh of faces without normals with the crease
// angle as its smoothing limit, in linear time instead of its sort: each face's normal (from its
// first, second and last corner) on its corners, lines and points none; then, for each vertex in
// order that no earlier one reached, the vertices closer than a radius of 1e-4 of the mesh's size
// are one cluster, whose normals come from their face normals within the crease angle. Candidates
// come from cells of twice that size, eight around each vertex, found by walking the sorted cells.
bool addSmoothNormals(aiMesh& mesh)
{
    if (mesh.mNormals || !(mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON))
        || !mesh.mVertices || mesh.mNumVertices == 0 || !mesh.mFaces || !faceFault(mesh).isEmpty())
        return false;
    const unsigned n = mesh.mNumVertices;
    const aiVector3D* p = mesh.mVertices;
    aiVector3D lo = p[0], hi = p[0];
    for (unsigned i = 1; i < n; ++i) {
        lo.x = std::min(lo.x, p[i].x), lo.y = std::min(lo.y, p[i].y), lo.z = std::min(lo.z, p[i].z);
        hi.x = std::max(hi.x, p[i].x), hi.y = std::max(hi.y, p[i].y), hi.z = std::max(hi.z, p[i].z);
    }
    // The radius comes from the least and greatest vertex in the vectors' own order (first x,
    // then y, then z), as the library takes them.
    aiVector3D least(1e10f, 1e10f, 1e10f), greatest(-1e10f, -1e10f, -1e10f);
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] < least) least = p[i];
        if (greatest < p[i]) greatest = p[i];
    }
    const float eps = (greatest - least).Length() * 1e-4f;
    if (!(eps > 0) || !std::isfinite(eps) || !std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z))
        return false;
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(p[i].x + p[i].y + p[i].z)) return false;
    // Cell numbers must fit their 21 bits.
    const double span = std::max({static_cast<double>(hi.x) - lo.x, static_cast<double>(hi.y) - lo.y,
        static_cast<double>(hi.z) - lo.z});
    if (span / (2.0 * eps) > double(1u << 20)) return false;

    // A stop is looked at between the passes over the mesh.
    if (hv::os::stopAsked()) return false;
    std::vector<aiVector3D> faceNormals(n);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices < 3) {
            for (unsigned k = 0; k < face.mNumIndices; ++k) faceNormals[face.mIndices[k]] = aiVector3D(nan);
            continue;
        }
        const aiVector3D& a = p[face.mIndices[0]];
        const aiVector3D& b = p[face.mIndices[1]];
        const aiVector3D& c = p[face.mIndices[face.mNumIndices - 1]];
        const aiVector3D normal = ((b - a) ^ (c - a)).NormalizeSafe();
        for (unsigned k = 0; k < face.mNumIndices; ++k) faceNormals[face.mIndices[k]] = normal;
    }

    // Cells of twice the radius: the neighbours of a point lie in the eight cells nearest it.
    const double cell = 2.0 * eps;
    auto coordinate = [&](float v, float origin) { return (static_cast<double>(v) - origin) / cell; };
    auto key = [](uint64_t x, uint64_t y, uint64_t z) { return (x << 42) | (y << 21) | z; };
    std::vector<std::pair<uint64_t, unsigned>> order(n);
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t x = static_cast<uint64_t>(coordinate(p[i].x, lo.x)) + 1;
        const uint64_t y = static_cast<uint64_t>(coordinate(p[i].y, lo.y)) + 1;
        const uint64_t z = static_cast<uint64_t>(coordinate(p[i].z, lo.z)) + 1;
        order[i] = {key(x, y, z), i};
    }
    if (hv::os::stopAsked()) return false;
    // Sorted by cell, and by vertex within a cell: a large mesh in four passes of 16 bits over
    // the 63-bit keys, a small one (where the passes' tables would cost more) by comparison.
    if (n < (1u << 16)) {
        std::sort(order.begin(), order.end());
    } else {
        std::vector<std::pair<uint64_t, unsigned>> spare(n);
        std::vector<unsigned> counts(1u << 16);
        for (unsigned shift = 0; shift < 64; shift += 16) {
            std::fill(counts.begin(), counts.end(), 0u);
            for (const auto& e : order) ++counts[(e.first >> shift) & 0xFFFF];
            unsigned sum = 0;
            for (unsigned& c : counts) sum += std::exchange(c, sum);
            for (const auto& e : order) spare[counts[(e.first >> shift) & 0xFFFF]++] = e;
            order.swap(spare);
        }
    }
    if (hv::os::stopAsked()) return false;
    // The cells in key order, with where each starts in that order (and the end).
    std::vector<uint64_t> cellKeys;
    std::vector<unsigned> cellStarts;
    for (unsigned i = 0; i < n; ++i)
        if (i == 0 || order[i].first != order[i - 1].first) {
            cellKeys.push_back(order[i].first);
            cellStarts.push_back(i);
        }
    cellStarts.push_back(n);
    // Vertices are taken in key order, so the key of each of the 27 cells about a vertex's own
    // only grows: a cursor for each walks the cells once, in order.
    size_t cursors[27] = {};
    auto cellRange = [&](unsigned offset, uint64_t target, unsigned& begin, unsigned& end) {
        size_t& at = cursors[offset];
        while (at < cellKeys.size() && cellKeys[at] < target) ++at;
        const bool found = at < cellKeys.size() && cellKeys[at] == target;
        begin = found ? cellStarts[at] : 0;
        end = found ? cellStarts[at + 1] : 0;
    };

    auto* normals = new aiVector3D[n];
    std::vector<char> reached(n, 0);
    std::vector<unsigned> found;
    CreaseSums crease(kModelCreaseAngleDegrees);
    const float eps2 = eps * eps;
    hv::os::StopLook stop(1u << 16);
    for (unsigned r = 0; r < n; ++r) {
        if (stop()) {
            delete[] normals;
            return false;
        }
        const unsigned i = order[r].second;
        if (reached[i]) continue;
        const double u[3] = {coordinate(p[i].x, lo.x), coordinate(p[i].y, lo.y), coordinate(p[i].z, lo.z)};
        uint64_t c[3], c0[3], c1[3];
        for (unsigned k = 0; k < 3; ++k) {
            c[k] = static_cast<uint64_t>(u[k]) + 1;
            const bool low = u[k] - std::floor(u[k]) < 0.5;
            c0[k] = low ? c[k] - 1 : c[k];
            c1[k] = low ? c[k] : c[k] + 1;
        }
        found.clear();
        for (uint64_t x : {c0[0], c1[0]})
            for (uint64_t y : {c0[1], c1[1]})
                for (uint64_t z : {c0[2], c1[2]}) {
                    const unsigned offset
                        = static_cast<unsigned>((x + 1 - c[0]) * 9 + (y + 1 - c[1]) * 3 + (z + 1 - c[2]));
                    unsigned begin, end;
                    cellRange(offset, key(x, y, z), begin, end);
                    for (unsigned k = begin; k < end; ++k) {
                        const unsigned j = order[k].second;
                        if ((p[j] - p[i]).SquareLength() < eps2) found.push_back(j);
                    }
                }
        std::sort(found.begin(), found.end());
        crease(found, faceNormals.data(), normals);
        for (unsigned j : found) reached[j] = 1;
    }
    mesh.mNormals = normals;
    return true;
}

} // namespace hv::didod_sdk
