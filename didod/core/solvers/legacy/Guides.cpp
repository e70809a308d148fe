#include "didod/core/solvers/legacy/Guides.h"

#include <atomic>

#include "didod/core/base/Half.h"
#include "didod/core/qsi/QsiOld.h"

namespace hv::didod {

namespace {

const PathVertex* onlyChild(const SubPath& tree, const PathVertex& v)
{
    if (v.childCount != 1 || v.children[0] >= tree.vertexCount) return nullptr;
    return &tree.vertices[v.children[0]];
}

void vertexValues(
    const PathVertex& v, const SpectralConversion::VectorizedData::Sample& wl, float3& n, float3& a)
{
    const ShadingRecord* rec = static_cast<const ShadingRecord*>(v.hit);
    n = rec ? rec->frame.normal : v.shadingNormal;
    float values[8];
    if (!v.material || !rec || !v.material->albedo(values, rec->data(), -v.ray.direction)) {
        a = {1.0f, 1.0f, 1.0f};
        return;
    }
    a = SpectralConversion::VectorizedData::reflectanceToLinearSrgb(wl, values);
}

// Adds v, rounded to binary16, to a stored sum atomically: samples of one pixel may run on two
// threads at once (a tile of the next iteration beside one of this), so a plain update could
// lose one of them.
void addHalf(half& stored, float v)
{
    const float add = float(half(v));
    std::atomic_ref<uint16_t> bits(stored.bits);
    uint16_t old = bits.load(std::memory_order_relaxed);
    while (!bits.compare_exchange_weak(
        old, half(float(half::fromBits(old)) + add).bits, std::memory_order_relaxed)) { }
}

} // namespace

bool guideValues(
    const SubPath& tree, const SpectralConversion::VectorizedData::Sample& wl, float3& sn, float3& sa)
{
    sn = sa = {0.0f, 0.0f, 0.0f};
    if (tree.vertexCount < 2) return false;
    const PathVertex* v = onlyChild(tree, tree.vertices[0]);
    if (!v || (v->flags & PathVertex::kTerminal)) return false;
    float3 n, a;
    vertexValues(*v, wl, n, a);
    float E = 1.0f;
    for (uint32_t guard = 0; guard < SubPath::kVertices; ++guard) {
        const PathVertex* c = onlyChild(tree, *v);
        if (!c) break;
        const float g = c->ray.lobeRoughness;
        if (g == -1.0f) {
            v = c;
            continue;
        }
        if (g <= 0.4f) {
            sn = {sn.x + E * n.x, sn.y + E * n.y, sn.z + E * n.z};
            sa = {sa.x + E * a.x, sa.y + E * a.y, sa.z + E * a.z};
            break;
        }
        const float w = E * (g - 1.0f) * -1.6666666f;
        sn = {sn.x + w * n.x, sn.y + w * n.y, sn.z + w * n.z};
        sa = {sa.x + w * a.x, sa.y + w * a.y, sa.z + w * a.z};
        E -= w;
        if ((c->flags & PathVertex::kTerminal) || c->kind == PathVertex::kMedium) break;
        vertexValues(*c, wl, n, a);
        v = c;
    }
    return true;
}

void addGuideSample(QsiOld& image, const SubPath& tree, const SpectralConversion::VectorizedData::Sample& wl,
    uint2 pixel, float2 j)
{
    float3 sn, sa;
    if (!guideValues(tree, wl, sn, sa)) return;
    const uint32_t gx = 2 * pixel.x + uint32_t(2.0f * j.x), gy = 2 * pixel.y + uint32_t(2.0f * j.y);
    if (gx >= image.normalSum.width || gy >= image.normalSum.height) return;
    if (gx >= image.albedoSum.width || gy >= image.albedoSum.height) return;
    half4& n = image.normalSum(gx, gy);
    addHalf(n.x, sn.x);
    addHalf(n.y, sn.y);
    addHalf(n.z, sn.z);
    addHalf(n.w, 1.0f);
    half3& a = image.albedoSum(gx, gy);
    addHalf(a.x, sa.x);
    addHalf(a.y, sa.y);
    addHalf(a.z, sa.z);
}

} // namespace hv::didod
