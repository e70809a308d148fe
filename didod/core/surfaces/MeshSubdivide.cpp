// Uniform subdivision of a mesh: points welded for the topology, UVs and tangents refined as
// face-varying data and split again wherever their refined values differ.
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/Geometry.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/SubdivisionOptions.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

namespace Far = OpenSubdiv::Far;

// A primvar of N floats as the primvar refiner wants it.
template <int N>
struct Primvar {
    float v[N];
    void Clear(void* = nullptr) { std::fill(v, v + N, 0.0f); }
    void AddWithWeight(const Primvar& src, float w)
    {
        for (int i = 0; i < N; ++i) v[i] += w * src.v[i];
    }
};

constexpr uint32_t kMaxLevel = 15;
constexpr uint64_t kMaxChannels = 16;

// The level that the memory budget (in MB) and the deepest level allow, both limits logged; 0 when
// the budget allows none. bytes is the size of the mesh's buffers.
uint64_t affordableLevel(uint64_t level, uint64_t bytes, uint64_t maxMemory, const char* name)
{
    uint64_t estimate = static_cast<uint64_t>(double(bytes) * 2.9);
    const uint64_t budget = maxMemory << 20;
    for (uint64_t k = 1; k <= level; ++k) {
        estimate *= 4;
        if (estimate > budget) {
            hv::logInfo("Mesh '%s': limiting subdiv level to %llu due to max. memory %lluMB.", name,
                (unsigned long long)(k - 1), (unsigned long long)maxMemory);
            level = k - 1;
            estimate /= 4;
            if (level == 0) return 0;
            break;
        }
    }
    if (level > kMaxLevel) {
        hv::logInfo("Mesh '%s': limiting subdiv level to %u, the deepest level.", name, kMaxLevel);
        level = kMaxLevel;
    }
    if (estimate > (uint64_t(1) << 30))
        hv::logInfo("Mesh '%s': subdividing (requires ~%lluMB).", name, (unsigned long long)(estimate >> 20));
    return level;
}

enum class Refinement { Made, OutOfMemory, Refused };

// The refiner of the faces over the welded points (remap), with fvarCount face-varying channels
// indexed by the faces' own corner points, refined uniformly to level.
Refinement refineTopology(std::unique_ptr<Far::TopologyRefiner>& refiner, const Vector<uint4>& polygons,
    const Vector<unsigned int>& remap, uint64_t weldedCount, uint64_t pointCount, int fvarCount,
    OpenSubdiv::Sdc::SchemeType scheme, const OpenSubdiv::Sdc::Options& options, uint64_t level)
{
    std::vector<int> vertsPerFace;
    std::vector<Far::Index> vertIndices, faceIndices;
    try {
        vertsPerFace.reserve(polygons.size);
        vertIndices.reserve(polygons.size * 4);
        faceIndices.reserve(polygons.size * 4);
    } catch (const std::bad_alloc&) {
        return Refinement::OutOfMemory;
    }
    for (const uint4& f : polygons) {
        const uint32_t c[4] = {f.x, f.y, f.z, f.w};
        const int n = f.z == f.w ? 3 : 4;
        vertsPerFace.push_back(n);
        for (int k = 0; k < n; ++k) {
            vertIndices.push_back(Far::Index(remap[c[k]]));
            faceIndices.push_back(Far::Index(c[k]));
        }
    }
    std::vector<Far::TopologyDescriptor::FVarChannel> fvar(fvarCount);
    for (auto& ch : fvar) {
        ch.numValues = int(pointCount);
        ch.valueIndices = faceIndices.data();
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = int(weldedCount);
    desc.numFaces = int(polygons.size);
    desc.numVertsPerFace = vertsPerFace.data();
    desc.vertIndicesPerFace = vertIndices.data();
    desc.numFVarChannels = fvarCount;
    desc.fvarChannels = fvar.empty() ? nullptr : fvar.data();

    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    Factory::Options factoryOptions(scheme, options);
    factoryOptions.validateFullTopology = false;
    if (desc.numFaces > 0 && desc.numVertices > 0) refiner.reset(Factory::Create(desc, factoryOptions));
    if (!refiner) return Refinement::Refused;
    Far::TopologyRefiner::UniformOptions uniform {int(level)};
    uniform.orderVerticesFromFacesFirst = false;
    uniform.fullTopologyInLastLevel = false;
    refiner->RefineUniform(uniform);
    return Refinement::Made;
}

// The positions, UVs and tangents of every refinement level, one after the other, and where the
// last level's values start.
struct RefinedValues {
    std::vector<Primvar<3>> positions;
    std::vector<std::vector<Primvar<2>>> uvs;
    std::vector<std::vector<Primvar<4>>> tangents;
    int lastPositions = 0;
    std::vector<int> lastFaceValues; // per face-varying channel: UVs, then tangents
};

// Interpolates the welded points and the UV (and tangent) channels of the source buffers, uvStride
// values per point, through the levels of the refiner. False when the values cannot be held.
bool refineValues(RefinedValues& out, const Far::TopologyRefiner& refiner, const Vector<float3>& welded,
    const Vector<float2>& uvs, const Vector<float4>& tangents, uint64_t pointCount, uint64_t uvStride,
    uint64_t uvChannels, bool withTangents, int levels)
{
    const int fvarCount = int(uvChannels * (withTangents ? 2 : 1));
    Far::PrimvarRefiner primvars(refiner);
    out.uvs.resize(uvChannels);
    out.tangents.resize(withTangents ? uvChannels : 0);
    try {
        out.positions.resize(refiner.GetNumVerticesTotal());
        for (uint64_t c = 0; c < uvChannels; ++c) out.uvs[c].resize(refiner.GetNumFVarValuesTotal(int(c)));
        for (uint64_t c = 0; c < out.tangents.size(); ++c)
            out.tangents[c].resize(refiner.GetNumFVarValuesTotal(int(uvChannels + c)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint64_t i = 0; i < welded.size; ++i) out.positions[i] = {{welded[i].x, welded[i].y, welded[i].z}};
    for (uint64_t c = 0; c < uvChannels; ++c)
        for (uint64_t i = 0; i < pointCount; ++i) {
            const float2 t = uvs[i * uvStride + c];
            out.uvs[c][i] = {{t.x, t.y}};
        }
    for (uint64_t c = 0; c < out.tangents.size(); ++c)
        for (uint64_t i = 0; i < pointCount; ++i) {
            const float4 t = tangents[i * uvStride + c];
            out.tangents[c][i] = {{t.x, t.y, t.z, t.w}};
        }
    int vOffset = 0;
    std::vector<int> fOffset(fvarCount, 0);
    for (int l = 1; l <= levels; ++l) {
        const int vCount = refiner.GetLevel(l - 1).GetNumVertices();
        Primvar<3>* src = out.positions.data() + vOffset;
        Primvar<3>* dst = src + vCount;
        primvars.Interpolate(l, src, dst);
        vOffset += vCount;
        for (int c = 0; c < fvarCount; ++c) {
            const int n = refiner.GetLevel(l - 1).GetNumFVarValues(c);
            if (uint64_t(c) < uvChannels) {
                Primvar<2>* src = out.uvs[c].data() + fOffset[c];
                Primvar<2>* dst = src + n;
                primvars.InterpolateFaceVarying(l, src, dst, c);
            } else {
                Primvar<4>* src = out.tangents[c - uvChannels].data() + fOffset[c];
                Primvar<4>* dst = src + n;
                primvars.InterpolateFaceVarying(l, src, dst, c);
            }
            fOffset[c] += n;
        }
    }
    out.lastPositions = vOffset;
    out.lastFaceValues = std::move(fOffset);
    return true;
}

// The last level as a mesh: a refined vertex keeps its slot for the first corner that reaches it
// and is copied for every corner whose UVs or tangents differ from what the slot holds.
struct SplitMesh {
    Vector<float3> points;
    Vector<float2> uvs;
    Vector<float4> tangents;
    Vector<uint4> faces;
    uint64_t count = 0;
};

// False when the split mesh cannot be held.
bool splitCorners(SplitMesh& out, const Far::TopologyLevel& last, const RefinedValues& values,
    uint64_t uvChannels, bool withTangents)
{
    const uint64_t F = uint64_t(last.GetNumFaces()), V = uint64_t(last.GetNumVertices());
    const uint64_t capacity = V + 4 * F; // unused vertices still get their slot
    const uint64_t tangentChannels = values.tangents.size();
    Vector<uint32_t> claims;
    if (!out.points.allocate(capacity) || !claims.allocate(V) || !out.faces.allocate(F)
        || (uvChannels && !out.uvs.allocate(capacity * uvChannels))
        || (withTangents && !out.tangents.allocate(capacity * uvChannels)))
        return false;
    for (uint64_t v = 0; v < V; ++v) {
        const Primvar<3>& p = values.positions[values.lastPositions + v];
        out.points[v] = {p.v[0], p.v[1], p.v[2]};
    }
    claims.fill(UINT32_MAX);
    uint64_t count = V;
    float2 cornerUv[kMaxChannels];
    float4 cornerTangent[kMaxChannels];
    const std::vector<int>& fOffset = values.lastFaceValues;
    for (uint64_t f = 0; f < F; ++f) {
        const Far::ConstIndexArray fv = last.GetFaceVertices(int(f));
        uint32_t idx[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 && k < fv.size(); ++k) {
            const uint32_t v = uint32_t(fv[k]);
            for (uint64_t c = 0; c < uvChannels; ++c) {
                const Primvar<2>& t = values.uvs[c][fOffset[c] + last.GetFaceFVarValues(int(f), int(c))[k]];
                cornerUv[c] = {t.v[0], t.v[1]};
            }
            for (uint64_t c = 0; c < tangentChannels; ++c) {
                const int ch = int(uvChannels + c);
                const Primvar<4>& t = values.tangents[c][fOffset[ch] + last.GetFaceFVarValues(int(f), ch)[k]];
                cornerTangent[c] = {t.v[0], t.v[1], t.v[2], t.v[3]};
            }
            auto store = [&](uint64_t slot) {
                for (uint64_t c = 0; c < uvChannels; ++c) out.uvs[slot * uvChannels + c] = cornerUv[c];
                for (uint64_t c = 0; c < tangentChannels; ++c)
                    out.tangents[slot * uvChannels + c] = cornerTangent[c];
            };
            if (claims[v] == UINT32_MAX) {
                claims[v] = v;
                store(v);
                idx[k] = v;
                continue;
            }
            bool same = true;
            for (uint64_t c = 0; c < uvChannels && same; ++c)
                same = out.uvs[v * uvChannels + c] == cornerUv[c];
            for (uint64_t c = 0; c < tangentChannels && same; ++c)
                same = out.tangents[v * uvChannels + c] == cornerTangent[c];
            if (same) {
                idx[k] = v;
                continue;
            }
            out.points[count] = out.points[v];
            store(count);
            idx[k] = uint32_t(count++);
        }
        if (fv.size() == 3) idx[3] = idx[2];
        out.faces[f] = {idx[0], idx[1], idx[2], idx[3]};
    }
    out.count = count;
    return true;
}

} // namespace

bool Mesh::subdivide(bool updateNormals, bool* normalsUpdated)
{
    logInfoDev("---> Mesh::subdivide");
    settings.refinedLevels = 0;
    if (normalsUpdated) *normalsUpdated = false;
    if (!settings.subdivisionEnabled || settings.subdivisionLevel == 0) return false;
    const char* name = node.name().buf();

    OpenSubdiv::Sdc::Options options;
    const OpenSubdiv::Sdc::SchemeType scheme = readSubdivisionOptions(options, settings.subdivisionInput);

    const uint64_t bytes
        = 16 * (polygons.size + tangents.size) + 12 * (points.size + normals.size) + 8 * uvs.size;
    const uint64_t level = affordableLevel(settings.subdivisionLevel, bytes, settings.maxMemory, name);
    if (level == 0) return false;

    Vector<unsigned int> remap;
    Vector<float3> unique;
    if (!Geometry::SearchRepeatedPoints(remap, unique, points)) {
        logErrorDev("SearchRepeatedPoints failed");
        return false;
    }
    const uint64_t pointCount = points.size;
    const uint64_t channels = std::min<uint64_t>(pointCount ? uvs.size / pointCount : 0, kMaxChannels);
    const uint64_t uvStride = settings.uvChannelCount;
    // A tangent buffer that does not cover every point and channel is not used.
    const bool withTangents = channels != 0 && tangents.size >= pointCount * uvStride && uvStride >= channels;
    const bool withUvs = channels != 0 && uvStride >= channels;
    const uint64_t uvChannels = withUvs ? channels : 0;

    auto failAllocation = [&] {
        resetToNode();
        hv::os::logOutOfMemory(
            LogType::Info, "mesh '%s' cannot be subdivided to level %llu", name, (unsigned long long)level);
        return false;
    };

    std::unique_ptr<Far::TopologyRefiner> refiner;
    const Refinement refinement = refineTopology(refiner, polygons, remap, unique.size, pointCount,
        int(uvChannels * (withTangents ? 2 : 1)), scheme, options, level);
    if (refinement == Refinement::OutOfMemory) return failAllocation();
    if (refinement == Refinement::Refused) {
        resetToNode();
        hv::logError("Mesh '%s': its faces cannot be subdivided.", name);
        return false;
    }

    RefinedValues values;
    if (!refineValues(values, *refiner, unique, uvs, tangents, pointCount, uvStride, uvChannels, withTangents,
            int(level)))
        return failAllocation();
    SplitMesh split;
    if (!splitCorners(split, refiner->GetLevel(int(level)), values, uvChannels, withTangents))
        return failAllocation();

    const uint64_t count = split.count;
    points.release();
    uvs.release();
    tangents.release();
    if (!points.allocate(count) || (uvChannels && !uvs.allocate(count * uvChannels))
        || (withTangents && !tangents.allocate(count * uvChannels)))
        return failAllocation();
    std::copy(split.points.data, split.points.data + count, points.data);
    if (uvChannels) std::copy(split.uvs.data, split.uvs.data + count * uvChannels, uvs.data);
    if (withTangents) std::copy(split.tangents.data, split.tangents.data + count * uvChannels, tangents.data);
    polygons = std::move(split.faces);
    settings.uvChannelCount = uvChannels;
    settings.refinedLevels = level;

    if (updateNormals && settings.flatNormals == 0 && normals.size != 0) {
        const bool ok = updateSmoothNormals(settings.smoothAngle);
        if (normalsUpdated) *normalsUpdated = ok;
        return ok;
    }
    return true;
}

} // namespace hv::didod
