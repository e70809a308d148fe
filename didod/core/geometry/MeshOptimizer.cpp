#include "didod/core/geometry/MeshOptimizer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/Geometry.h"
#include "didod/core/pool/ThreadPool.h"
#include "didod_sdk/api/InputLookup.h"
#include "didod_sdk/graph/MeshCheck.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/os/System.h"

namespace hv::didod {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

namespace {

constexpr uint32_t kNone = 0xffffffffu;
constexpr float kCoordLimit = 1e9f;

// One polygon: four point indices, a triangle repeating its last.
struct Polygon {
    uint32_t v[4];
};

// The elements of a stored buffer seen as `expected`: unchanged when the types agree or have the
// same size in 4-byte components, else its bytes reinterpreted.
template <class T>
void viewBuffer(Vector<T, true>& view, Input const& input, hv::DataType expected)
{
    view.release();
    if (input.isNullHandle()) return;
    hv::BufRef const b = input.asBuffer(false, nullptr);
    if (!b.ptr || b.count == 0 || !hv::detail::isKnown(b.type)) return;
    uint64_t const size = hv::typeSize(b.type);
    uint64_t const expectedSize = hv::typeSize(expected);
    if (size == 0 || (b.stride != 0 && b.stride != size)) return;
    uint64_t count = b.count;
    if (b.type != expected && !(hv::typeElemSize(b.type) == 4 && size == expectedSize))
        count = b.count * size / expectedSize;
    if (count > 0) view.setView(reinterpret_cast<T*>(static_cast<char*>(b.ptr) + b.offset), count);
}

float clean(float v) { return std::isnan(v) ? v : std::clamp(v, -kCoordLimit, kCoordLimit); }
float2 clean(float2 v) { return {clean(v.x), clean(v.y)}; }
float3 clean(float3 v) { return {clean(v.x), clean(v.y), clean(v.z)}; }
float4 clean(float4 v) { return {clean(v.x), clean(v.y), clean(v.z), clean(v.w)}; }

// Arrays handed to an input: malloc'ed with the SDK's spare bytes, so that the input may take
// them over (it frees its blocks with free).
template <class T>
struct Handover {
    T* data = nullptr;
    uint64_t count = 0;
    Handover() = default;
    Handover(Handover const&) = delete;
    Handover& operator=(Handover const&) = delete;
    ~Handover() { std::free(data); }
    bool create(uint64_t n, char const* name)
    {
        count = n;
        if (n == 0) return true;
        data = static_cast<T*>(std::calloc(1, n * sizeof(T) + 32));
        if (data) return true;
        logErrorDev("%s.create(%llu) failed", name, (unsigned long long)n);
        count = 0;
        return false;
    }
    // Assigns the array to input (an empty buffer when it has no entries). With transfer the input
    // takes the block over; otherwise it copies it.
    void assignTo(Input input, hv::DataType type, bool transfer)
    {
        hv::BufRef b;
        b.type = type;
        b.count = count;
        b.ptr = count ? data : nullptr;
        b.takeOwnership = transfer && count > 0;
        if (input.set(b) && b.takeOwnership) data = nullptr;
    }
};

bool outside(uint64_t entry, uint64_t count) { return entry >= count; }

} // namespace

bool meshVerticesEqual(uint32_t a, uint32_t b, Vector<float3, true> const& normals,
    Vector<float2, true> const& uvs, Vector<float4, true> const& tangents, uint32_t ch)
{
    if (normals.size > 0) {
        if (outside(a, normals.size) || outside(b, normals.size)) return false;
        float3 const& na = normals.data[a];
        float3 const& nb = normals.data[b];
        if (!(na.x == nb.x && na.y == nb.y && na.z == nb.z)) return false;
    }
    if (ch == 0 || uvs.size == 0) return true;
    for (uint32_t j = 0; j < ch; ++j) {
        uint64_t const ea = uint64_t(a) * ch + j, eb = uint64_t(b) * ch + j;
        if (outside(ea, uvs.size) || outside(eb, uvs.size)) return false;
        if (!(uvs.data[ea].x == uvs.data[eb].x && uvs.data[ea].y == uvs.data[eb].y)) return false;
    }
    if (tangents.size == 0) return true;
    for (uint32_t j = 0; j < ch; ++j) {
        uint64_t const ea = uint64_t(a) * ch + j, eb = uint64_t(b) * ch + j;
        if (outside(ea, tangents.size) || outside(eb, tangents.size)) return false;
        float4 const& ta = tangents.data[ea];
        float4 const& tb = tangents.data[eb];
        if (!(ta.x == tb.x && ta.y == tb.y && ta.z == tb.z && ta.w == tb.w)) return false;
    }
    return true;
}

namespace {

// A triangle list without a polygon list becomes the polygon list.
void convertTriangles(Node& node)
{
    bool const hasPolygons = node.hasInput(hv::String("polygons"), AttrType::Null)
        && node[hv::String("polygons")].asBuffer(false, nullptr).count > 0;
    if (hasPolygons || !node.hasInput(hv::String("triangles"), AttrType::Null)) return;
    Vector<uint3, true> triangles;
    viewBuffer(triangles, node[hv::String("triangles")], hv::DataType::Vec3u);
    if (triangles.empty()) return;
    Handover<Polygon> polygons;
    if (!polygons.create(triangles.size, "vPolygons")) return;
    for (uint64_t k = 0; k < triangles.size; ++k) {
        uint3 const t = triangles.data[k];
        polygons.data[k] = {{t.x, t.y, t.z, t.z}};
    }
    triangles.release(); // the view dies with the input
    node.removeInput(hv::String("triangles"));
    polygons.assignTo(node.createInput(hv::String("polygons"), AttrType::Buffer), hv::DataType::Vec4u, false);
    node.createInput(hv::String("optimized"), AttrType::Bool).set(false);
}

struct StepViews {
    Vector<float3, true> points, normals;
    Vector<float2, true> uvs;
    Vector<float4, true> tangents;
    void read(Input const& step)
    {
        viewBuffer(points, inputIfPresent(step, "points"), hv::DataType::Pos3f);
        viewBuffer(normals, inputIfPresent(step, "normals"), hv::DataType::Vec3f);
        viewBuffer(uvs, inputIfPresent(step, "uvs"), hv::DataType::Vec2f);
        viewBuffer(tangents, inputIfPresent(step, "tangents"), hv::DataType::Vec4f);
    }
};

// Assigns an array to the step's input of that name when the step has it.
template <class T>
void assignIfPresent(
    Input const& step, char const* name, Handover<T>& array, hv::DataType type, bool transfer)
{
    Input in = inputIfPresent(step, name);
    if (!in.isNullHandle()) array.assignTo(in, type, transfer);
}

// The four arrays of a step rebuilt for `vertices` vertices: normals when the step has some, uvs
// and tangents (ch a vertex) when it has some.
struct StepArrays {
    Handover<float3> points, normals;
    Handover<float2> uvs;
    Handover<float4> tangents;
    bool create(uint64_t vertices, uint32_t ch, StepViews const& v)
    {
        uint64_t const channelEntries = uint64_t(ch) * vertices;
        return points.create(vertices, "vPoints")
            && normals.create(v.normals.size > 0 ? vertices : 0, "vNormals")
            && uvs.create(v.uvs.size > 0 ? channelEntries : 0, "vUvs")
            && tangents.create(v.tangents.size > 0 ? channelEntries : 0, "vTangents");
    }
    // Assigns the arrays to the step's inputs; attributes the step had none of are skipped when
    // skipAbsent is set.
    void assign(Input const& step, StepViews const& had, bool transfer, bool skipAbsent)
    {
        assignIfPresent(step, "points", points, hv::DataType::Pos3f, transfer);
        if (!skipAbsent || had.normals.size > 0)
            assignIfPresent(step, "normals", normals, hv::DataType::Vec3f, transfer);
        if (!skipAbsent || had.uvs.size > 0) assignIfPresent(step, "uvs", uvs, hv::DataType::Vec2f, transfer);
        if (!skipAbsent || had.tangents.size > 0)
            assignIfPresent(step, "tangents", tangents, hv::DataType::Vec4f, transfer);
    }
};

// Keeps the first `needed` points and their attributes; coordinates cleaned to +-1e9.
bool compact(
    Input const& step, StepViews& v, uint32_t needed, uint32_t ch, Vector<Polygon, true> const& polygons)
{
    uint64_t const Np = v.points.size, Nn = v.normals.size, Nu = v.uvs.size, Nt = v.tangents.size;
    StepArrays a;
    if (!a.create(needed, ch, v)) return false;
    Handover<float3>& points = a.points;
    Handover<float3>& normals = a.normals;
    Handover<float2>& uvs = a.uvs;
    Handover<float4>& tangents = a.tangents;
    uint64_t const pointLimit = std::min<uint64_t>(Np, needed);
    uint64_t const normalLimit = std::min<uint64_t>(Nn, normals.count);
    for (uint64_t k = 0; k < polygons.size; ++k)
        for (int c = 0; c < 4; ++c) {
            uint64_t const i = polygons.data[k].v[c];
            if (i < pointLimit) points.data[i] = clean(v.points.data[i]);
            if (i < normalLimit) normals.data[i] = clean(v.normals.data[i]);
            if (Nu < needed) continue;
            for (uint32_t j = 0; j < ch; ++j) {
                uint64_t const e = i * ch + j;
                if (e < Nu && e < uvs.count) uvs.data[e] = clean(v.uvs.data[e]);
                if (e < Nt && e < tangents.count) tangents.data[e] = clean(v.tangents.data[e]);
            }
        }
    StepViews const had = std::move(v);
    v = StepViews(); // the views die with the old values
    a.assign(step, had, false, false);
    v.read(step);
    return true;
}

} // namespace

void optimizeMeshNode(Node node, bool& result)
{
    if (node.isNullHandle() || !node.isTypeOf("mesh")) return;
    convertTriangles(node);
    if (!node.checkMesh().isEmpty()) {
        result = false;
        return;
    }
    if (node.hasInput(hv::String("optimized"), AttrType::Bool)
        && node[hv::String("optimized")].asBool(false, nullptr))
        return;
    node.createInput(hv::String("optimized"), AttrType::Bool).set(true);

    uint32_t const needed = hv::didod_sdk::impl::meshPointsNeeded(node.impl());
    Vector<Polygon, true> polygons;
    viewBuffer(polygons, node[hv::String("polygons")], hv::DataType::Vec4u);
    Input steps = node[hv::String("steps")];
    if (steps.isNullHandle() || steps.inputCount() != 1 || needed == 0) return;
    Input step = steps[0ul];
    StepViews v;
    v.read(step);
    uint32_t ch = uint32_t(v.uvs.size / needed);

    // Compaction: drop what lies beyond the points the polygons use.
    if (needed < std::max(v.points.size, v.normals.size)
        || uint64_t(needed) * ch < std::max(v.uvs.size, v.tangents.size)) {
        if (!compact(step, v, needed, ch, polygons)) return;
        ch = uint32_t(v.uvs.size / needed);
    }

    // Search: positions shared by at least about one percent of the points.
    Vector<unsigned int, true> vIndices;
    Vector<float3, true> vPointsUnique;
    if (hv::os::stopAsked() || !Geometry::SearchRepeatedPoints(vIndices, vPointsUnique, v.points)) return;
    uint32_t const n = uint32_t(v.points.size);
    uint32_t const m = uint32_t(vPointsUnique.size);
    if (uint64_t(m) + n / 100 >= n || hv::os::stopAsked()) return;
    vPointsUnique.release();

    // Groups: entry g < m holds (first, last) member entries; entry m + i holds (i, next).
    Vector<uint32_t[2], true> groups;
    Vector<uint32_t, true> order;
    if (!groups.allocate(uint64_t(m) + n)) {
        logErrorDev("vGroups.create(%llu) failed", (unsigned long long)(uint64_t(m) + n));
        return;
    }
    if (!order.allocate(n)) {
        logErrorDev("vOrder.create(%llu) failed", (unsigned long long)n);
        return;
    }
    for (uint32_t g = 0; g < m; ++g) groups.data[g][0] = groups.data[g][1] = kNone;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const g = vIndices.data[i];
        uint32_t const e = m + i;
        if (groups.data[g][0] == kNone)
            groups.data[g][0] = e;
        else
            groups.data[groups.data[g][1]][1] = e;
        groups.data[g][1] = e;
        groups.data[e][0] = i;
        groups.data[e][1] = kNone;
    }

    // Weld: within a position group, points with equal attributes share the first such vertex.
    uint32_t count = 0;
    for (uint32_t g = 0; g < m; ++g) {
        uint32_t e = groups.data[g][0];
        uint32_t const first = count;
        for (; e != kNone; e = groups.data[e][1]) {
            uint32_t const p = groups.data[e][0];
            uint32_t k = first;
            if (e != groups.data[g][0])
                while (k < count && !meshVerticesEqual(order.data[k], p, v.normals, v.uvs, v.tangents, ch))
                    ++k;
            else
                k = count;
            if (k == count) order.data[count++] = p;
            vIndices.data[p] = k;
        }
    }
    if (uint64_t(count) + n / 100 >= n) return;
    groups.release();

    // Rewrite the step in the new vertex order; the inputs take the arrays over.
    uint64_t const Nn = v.normals.size, Nu = v.uvs.size, Nt = v.tangents.size;
    StepArrays a;
    if (!a.create(count, ch, v)) return;
    for (uint32_t w = 0; w < count; ++w) {
        uint32_t const q = order.data[w];
        a.points.data[w] = v.points.data[q];
        if (Nn > 0 && q < Nn) a.normals.data[w] = v.normals.data[q];
        if (Nu < needed) continue;
        for (uint32_t j = 0; j < ch; ++j) {
            uint64_t const src = uint64_t(q) * ch + j, dst = uint64_t(w) * ch + j;
            if (src < Nu) a.uvs.data[dst] = v.uvs.data[src];
            if (Nt > 0 && src < Nt) a.tangents.data[dst] = v.tangents.data[src];
        }
    }
    StepViews const had = std::move(v);
    v = StepViews();
    a.assign(step, had, true, true);

    // Renumber the polygons in their own storage.
    for (uint64_t k = 0; k < polygons.size; ++k)
        for (int c = 0; c < 4; ++c) {
            uint32_t& index = polygons.data[k].v[c];
            if (index < n) index = vIndices.data[index];
        }
}

} // namespace hv::didod

namespace hv::didod_sdk::impl {

bool optimizeMeshes(NodeVector nodes)
{
    std::atomic<bool> result {true};
    std::atomic<uint32_t> next {0};
    uint32_t const count = uint32_t(nodes.size());
    auto work = [&]() {
        for (;;) {
            uint32_t const i = next.fetch_add(1);
            // A stop leaves the meshes not yet reached as they are (the import or render is ending).
            if (i >= count || hv::os::stopAsked()) return;
            bool ok = true;
            hv::didod::optimizeMeshNode(nodes[i], ok);
            if (!ok) result.store(false);
        }
    };
    {
        uint32_t workers = count == 1 ? 1u : uint32_t(std::max(hv::os::numLogicalProcessors(-1), 0));
        if (workers == 0) workers = 1; // no processors reported: one worker
        hv::didod::ThreadPool<hv::didod::Thread> pool;
        pool.start(workers, true);
        pool.runAll([&work](hv::didod::Thread&) { work(); });
    }
    work(); // nodes that no worker took (a pool that could start no thread)
    return result.load();
}

} // namespace hv::didod_sdk::impl
