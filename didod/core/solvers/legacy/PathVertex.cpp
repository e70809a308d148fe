#include "didod/core/solvers/legacy/PathVertex.h"

#include <cmath>
#include <cstring>
#include <new>

namespace hv::didod {

namespace {
constexpr double kUp = 3.402823669209385e38, kDown = 2.938735877055719e-39; // 2^128, 2^-128
} // namespace

void ExtendedReal::normalise()
{
    if (value == 0.0 || !std::isfinite(value)) return;
    while (std::fabs(value) > kUp) {
        value *= kDown;
        exp2 += 128;
    }
    while (std::fabs(value) < kDown) {
        value *= kUp;
        exp2 -= 128;
    }
}

ExtendedReal& ExtendedReal::operator*=(double f)
{
    int e = 0;
    const double m = std::frexp(f, &e);
    // The multiple of 128 below e goes to the exponent, the rest stays with the mantissa.
    const int step = (e >= 0 ? e : e - 127) / 128 * 128;
    value *= std::ldexp(m, e - step);
    exp2 += step;
    normalise();
    return *this;
}

ExtendedReal& ExtendedReal::operator*=(const ExtendedReal& o)
{
    value *= o.value;
    exp2 += o.exp2;
    normalise();
    return *this;
}

double ExtendedReal::toDouble() const { return std::ldexp(value, exp2); }

bool InteriorList::init()
{
    entries.release();
    if (!entries.reserve(kCapacity)) return false;
    reset();
    return true;
}

bool InteriorList::copyFrom(const InteriorList& o)
{
    if (entries.capacity < o.entries.size && !entries.reserve(o.entries.size)) return false;
    if (o.entries.size) std::memcpy(entries.data, o.entries.data, o.entries.size * sizeof(InteriorEntry));
    entries.size = o.entries.size;
    pendingExit = o.pendingExit;
    pendingHead = o.pendingHead;
    pendingTail = o.pendingTail;
    return true;
}

const PathVertex& SubPath::vertexTemplate()
{
    static const PathVertex v;
    return v;
}

bool SubPath::allocate()
{
    bool ok = true;
    scratch = vertexTemplate();
    scratch.depth = 0xFFFFFFFFu;
    vertices.release();
    if (vertices.allocate(kVertices + 1)) {
        for (uint64_t i = 0; i < vertices.size; ++i) vertices[i] = vertexTemplate();
        vertices.size = kVertices;
    } else {
        ok = false;
    }
    vertexCount = 0;
    listCount = 0;
    lists.clear();
    try {
        lists.resize(1 + kInitialSavedLists);
    } catch (const std::bad_alloc&) {
        lists.clear();
        return false;
    }
    for (InteriorList& l : lists) ok = l.init() && ok;
    if (shadingPool.size != kShadingPoolBytes) {
        shadingPool.release();
        ok = shadingPool.allocate(kShadingPoolBytes) && ok;
    }
    return ok;
}

void SubPath::release()
{
    vertices.release();
    lists.clear();
    shadingPool.release();
    vertexCount = listCount = 0;
}

void SubPath::resetToRoot()
{
    vertexCount = 1;
    listCount = 0;
    shadingUsed = 0;
    if (!lists.empty()) lists[0].reset();
    vertices[0].childCount = 0;
    for (uint32_t& c : vertices[0].children) c = 0xFFFFFFFFu;
}

bool SubPath::pushList()
{
    if (listCount + 1 >= lists.size()) {
        try {
            lists.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!lists.back().init()) {
            lists.pop_back();
            return false;
        }
    }
    if (!lists[listCount + 1].copyFrom(lists[0])) return false;
    ++listCount;
    return true;
}

void SubPath::restoreList()
{
    if (listCount > 0) lists[0].copyFrom(lists[listCount]);
}

void SubPath::popList()
{
    if (listCount > 0) --listCount;
}

uint8_t isChromatic(const float* e)
{
    if (!e) return 0;
    for (int i = 1; i < 8; ++i)
        if (e[i] != e[0]) return 1;
    return 0;
}

double3 ShadingRecord::toWorld(double3 d) const
{
    const Frame& f = frame;
    return {d.x * f.tangent.x + d.y * f.bitangent.x + d.z * f.normal.x,
        d.x * f.tangent.y + d.y * f.bitangent.y + d.z * f.normal.y,
        d.x * f.tangent.z + d.y * f.bitangent.z + d.z * f.normal.z};
}

double3 ShadingRecord::toLocal(double3 d) const
{
    const Frame& f = frame;
    return {d.x * f.tangent.x + d.y * f.tangent.y + d.z * f.tangent.z,
        d.x * f.bitangent.x + d.y * f.bitangent.y + d.z * f.bitangent.z,
        d.x * f.normal.x + d.y * f.normal.y + d.z * f.normal.z};
}

ShadingRecord* SubPath::takeShadingRecord(uint32_t dataBytes)
{
    const uint64_t bytes = (sizeof(ShadingRecord) + uint64_t(dataBytes) + 31) & ~uint64_t(31);
    // The pool's own alignment may be below 32: the first record starts at the first 32-byte boundary.
    const uint64_t base = (32 - (reinterpret_cast<uintptr_t>(shadingPool.data) & 31)) & 31;
    if (!shadingPool.data || base + shadingUsed + bytes > shadingPool.size) return nullptr;
    auto* r = new (shadingPool.data + base + shadingUsed) ShadingRecord();
    r->dataBytes = dataBytes;
    shadingUsed += bytes;
    return r;
}

PathVertex* SubPath::newChild(PathVertex& parent, const RayRecord& ray)
{
    const uint32_t depth
        = parent.depth == 0xFFFFFFFFu ? parent.depth : parent.depth + (ray.lobeRoughness == -1.0f ? 0u : 1u);
    PathVertex* v = nullptr;
    if (vertices.data && vertexCount < kVertices && parent.childCount < 4 && &parent != &scratch) {
        v = &vertices[vertexCount];
        parent.children[parent.childCount++] = vertexCount;
        ++vertexCount;
        v->depth = depth;
    } else {
        v = &scratch;
    }
    if (v->depth == 0xFFFFFFFFu) return nullptr;
    v->childCount = 0;
    for (uint32_t& c : v->children) c = 0xFFFFFFFFu;
    v->flags = 0;
    v->hit = nullptr;
    v->interiorRef = nullptr;
    v->exitEntry = 0xFFFFFFFFu;
    v->instance = nullptr;
    v->material = nullptr;
    v->tile = nullptr;
    v->noConnect = 0;
    return v;
}

void SubPath::unlinkChild(PathVertex* v, PathVertex& parent)
{
    if (v == &scratch || !vertices.data || parent.childCount == 0) return;
    const uint32_t index = uint32_t(v - vertices.data);
    if (parent.children[parent.childCount - 1] != index) return;
    parent.children[--parent.childCount] = 0xFFFFFFFFu;
}

void SubPath::dropChild(PathVertex* v, PathVertex& parent)
{
    if (v == &scratch || !vertices.data) return;
    unlinkChild(v, parent);
    if (vertexCount > 0 && v == &vertices[vertexCount - 1]) --vertexCount;
}

} // namespace hv::didod
