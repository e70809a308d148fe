#include "didod/core/raytrace/Instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod_sdk/util/XformParts.h"

namespace hv::didod {

namespace {

// The cofactor inverse; a determinant below 1e-12 in magnitude scales by 1e12 instead.
void invert4(const double m[4][4], double out[4][4])
{
    hv::math::Mat4d in;
    std::memcpy(in.m, m, sizeof in.m);
    const hv::math::Mat4d inv = hv::didod_sdk::invertMatrix(in);
    std::memcpy(out, inv.m, sizeof inv.m);
}

double rowLength(const double m[4][4], unsigned r)
{
    return std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
}

double columnLength(const double m[4][4], unsigned c)
{
    return std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
}

// Every (material, element) pair of the map, bucket by bucket.
template <class F>
void forEachElement(const ElementMaterialMap& map, F&& f)
{
    for (const auto& bucket : map.buckets)
        for (unsigned long i = 0; i < bucket.size; ++i) {
            const auto& entry = bucket.data[i];
            for (unsigned long k = 0; k < entry.value.size; ++k) f(entry.key, entry.value.data[k]);
        }
}

} // namespace

bool Instance::set(uint32_t newId, const hv::didod_sdk::Path& newPath, uint64_t newIndex, Intersector* isect,
    const double m[4][4], Material* mat, const ElementMaterialMap& elements, uint32_t flags)
{
    setPath(newPath);
    step = UINT64_MAX;
    index = newIndex;
    id = newId;
    objectColor[0] = objectColor[1] = objectColor[2] = 0.0f;
    objectColor[3] = 1.0f;
    return init(isect, m, mat, elements, flags);
}

void Instance::setPath(const hv::didod_sdk::Path& newPath)
{
    path = newPath;
    parentNode = path.isNullHandle() ? nullptr : path.parent(0).impl();
}

bool Instance::init(Intersector* isect, const double m[4][4], Material* mat,
    const ElementMaterialMap& elements, uint32_t flags)
{
    initialised = true;
    lightRecord = nullptr;
    renderFlags = flags;
    intersector = isect;
    material = mat;
    elementMaterials.release();
    int64_t largest = -1;
    forEachElement(elements, [&](Material*, uint32_t e) { largest = std::max<int64_t>(largest, e); });
    if (largest >= 0 && elementMaterials.allocate(static_cast<uint64_t>(largest) + 1)) {
        elementMaterials.fill(nullptr);
        forEachElement(elements, [&](Material* m, uint32_t e) { elementMaterials[e] = m; });
        for (Material*& slot : elementMaterials)
            if (!slot) slot = mat;
        if (isect && !isect->keepsBasePreparePolygons()) isect->preparePolygons(elementMaterials);
    }
    return setTransform(m, true);
}

bool Instance::setTransform(const double m[4][4], bool alsoPathTransform)
{
    if (alsoPathTransform) std::memcpy(pathTransform, m, sizeof pathTransform);
    std::memcpy(transform, m, sizeof transform);
    for (unsigned i = 0; i < 3; ++i)
        if (std::fabs(transform[i][i]) < 1e-9) transform[i][i] = 1e-9;
    scaleX = static_cast<float>(columnLength(transform, 0));
    scaleY = static_cast<float>(columnLength(transform, 1));
    scaleZ = static_cast<float>(columnLength(transform, 2));
    meanScale
        = static_cast<float>((rowLength(transform, 0) + rowLength(transform, 1) + rowLength(transform, 2))
            * std::fabs(transform[3][3]) / 3.0);
    invert4(transform, inverse);
    for (unsigned i = 0; i < 16; ++i) {
        transformF[i] = static_cast<float>(transform[i / 4][i % 4]);
        inverseF[i] = static_cast<float>(inverse[i / 4][i % 4]);
    }
    const float3 nz {inverseF[8], inverseF[9], inverseF[10]};
    normalZ = nz * rsqrtRefined(dot(nz, nz));
    return true;
}

void Instance::worldBounds(float out[6]) const
{
    const float* local = intersector ? intersector->localBounds : nullptr;
    if (!local) return;
    for (unsigned i = 0; i < 6; ++i) out[i] = local[i];
    if (!(local[3] >= local[0] && local[4] >= local[1] && local[5] >= local[2])) return;
    const float big = std::numeric_limits<float>::max();
    float lo[3] = {big, big, big}, hi[3] = {-big, -big, -big};
    for (unsigned corner = 0; corner < 8; ++corner) {
        const float p[3]
            = {local[(corner & 1) ? 3 : 0], local[(corner & 2) ? 4 : 1], local[(corner & 4) ? 5 : 2]};
        for (unsigned r = 0; r < 3; ++r) {
            const float* row = transformF + 4 * r;
            const float v = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
            lo[r] = std::min(lo[r], v);
            hi[r] = std::max(hi[r], v);
        }
    }
    for (unsigned r = 0; r < 3; ++r) {
        out[r] = lo[r];
        out[3 + r] = hi[r];
    }
}

void Instance::attachInstanceGeometry(RTCDevice device, RTCScene topScene)
{
    detachInstanceGeometry(topScene);
    if (!intersector || !intersector->accelScene) return;
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(geometry, intersector->accelScene);
    rtcSetGeometryTimeStepCount(geometry, 1);
    float columns[16];
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned r = 0; r < 4; ++r) columns[4 * c + r] = static_cast<float>(transform[r][c]);
    rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, columns);
    attachGeometry(topScene, geometry);
}

bool Instance::placesIntersectorAsIs() const
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (transform[r][c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

void Instance::attachGeometry(RTCScene topScene, RTCGeometry geometry)
{
    geometryMask = lightRecord ? 1u | emitterMaskBit(id) : kMaskAll;
    rtcSetGeometryMask(geometry, geometryMask);
    rtcCommitGeometry(geometry);
    rtcAttachGeometryByID(topScene, geometry, id);
    rtcReleaseGeometry(geometry);
    topGeometryId = id;
}

void Instance::detachInstanceGeometry(RTCScene topScene)
{
    if (topGeometryId == UINT32_MAX) return;
    if (topScene) rtcDetachGeometry(topScene, topGeometryId);
    topGeometryId = UINT32_MAX;
}

} // namespace hv::didod
