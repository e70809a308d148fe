#include "didod/core/solvers/legacy/PathVertex.h"

#include <cmath>
#include <cstring>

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

} // namespace hv::didod
