#include "didod/core/solvers/legacy/PhotonEstimate.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/solvers/legacy/Caustics.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "hv_core/base/Check.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

// Computed from the regularised incomplete gamma function (bisection to 1e-12), rounded to four
// places.
const float kChiSquare95[50]
    = {100.0f, 3.8415f, 5.9915f, 7.8147f, 9.4877f, 11.0705f, 12.5916f, 14.0671f, 15.5073f, 16.9190f, 18.3070f,
        19.6751f, 21.0261f, 22.3620f, 23.6848f, 24.9958f, 26.2962f, 27.5871f, 28.8693f, 30.1435f, 31.4104f,
        32.6706f, 33.9244f, 35.1725f, 36.4150f, 37.6525f, 38.8851f, 40.1133f, 41.3371f, 42.5570f, 43.7730f,
        44.9853f, 46.1943f, 47.3999f, 48.6024f, 49.8018f, 50.9985f, 52.1923f, 53.3835f, 54.5722f, 55.7585f,
        56.9424f, 58.1240f, 59.3035f, 60.4809f, 61.6562f, 62.8296f, 64.0011f, 65.1708f, 66.3387f};

namespace {

constexpr float kPi = hv::math::kPiF;
constexpr uint32_t kMaxRecords = 4;

float distance2(float3 a, float3 b)
{
    const float3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

float dotf(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double dotd(float3 a, float3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
// The XYZ to basis-weight matrix of photon powers: the inverse of the mean XYZ that the reflectance
// basis curves (red, green, blue) give over the renderer's wavelength records, so that the spectrum
// a gather rebuilds from a photon's XYZ has that XYZ on average. Linear sRGB, the basis' nominal
// space, when the tables are missing.
struct PowerBasis {
    double m[3][3] = {};
    bool valid = false;
};

PowerBasis makePowerBasis()
{
    const SpectralConversion::VectorizedData* table = SpectralConversion::VectorizedData::standard();
    PowerBasis b;
    if (!table) return b;
    double a[3][3] = {};
    for (const SpectralConversion::VectorizedData::Sample& s : table->samples)
        for (int k = 0; k < 8; ++k) {
            const double cmf[3] = {s.colorMatchingX[k], s.colorMatchingY[k], s.colorMatchingZ[k]};
            const double basis[3] = {s.reflectanceR[k], s.reflectanceG[k], s.reflectanceB[k]};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) a[r][c] += cmf[r] * basis[c];
        }
    const double n = double(table->samples.size);
    for (auto& row : a)
        for (double& x : row) x /= n;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
        - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
        + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(std::fabs(det) > 1e-12)) return b;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r) over the determinant.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            b.m[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    b.valid = true;
    return b;
}

float3 toFloat(const double3& p) { return {float(p.x), float(p.y), float(p.z)}; }
double3 toDouble(float3 p) { return {double(p.x), double(p.y), double(p.z)}; }

// The uniformity test of the record's histogram; the radius shrinks when it fails.
void testUniformity(RadiusRecord& record)
{
    ImageFloat& h = *record.histogram;
    const uint32_t w = h.width, rings = h.height;
    bool uniform[64] = {};
    const uint32_t tested = std::min(rings, 64u);
    double s = 0.0, q = 0.0;
    for (uint32_t i = 0; i < tested; ++i) {
        for (uint32_t x = 0; x < w; ++x) {
            const double c = double(h.at(x, i));
            s += c;
            q += c * c;
        }
        const uint32_t cells = w * (i + 1);
        const float critical = kChiSquare95[std::min(cells - 1, 49u)];
        uniform[i] = s == 0.0 || float(double(cells) * q / s - s) < critical;
    }
    if (uniform[tested - 1]) return;
    h.fill(0.0f);
    record.photonCount = 0;
    record.testThreshold *= 1.2f;
    int found = -1;
    for (int i = int(tested) - 2, examined = 0; i >= 0 && examined < 8; --i, ++examined) {
        if (uniform[i]) {
            found = i;
            break;
        }
    }
    record.radius *= found >= 0 ? std::sqrt(float(found + 1) / float(rings)) : 0.8944272f;
}

} // namespace

float3 photonBasisWeights(float3 xyz)
{
    static const PowerBasis basis = makePowerBasis();
    if (!basis.valid) return xyzToLinearSrgb(xyz);
    const double v[3] = {xyz.x, xyz.y, xyz.z};
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = basis.m[r][0] * v[0] + basis.m[r][1] * v[1] + basis.m[r][2] * v[2];
    return {float(w[0]), float(w[1]), float(w[2])};
}

// ---- Records ------------------------------------------------------------------------------------

bool RadiusRecordGrid::create(uint32_t w, uint32_t h)
{
    release();
    const uint64_t n = uint64_t(w) * h;
    if (n > 0xFFFFFFFFull) return false;
    lists.resize(n);
    width = w;
    height = h;
    return true;
}

void RadiusRecordGrid::release()
{
    lists.clear();
    lists.shrink_to_fit();
    width = height = 0;
}

RadiusRecordList* RadiusRecordGrid::createList(uint32_t column, uint32_t row)
{
    if (column >= width || row >= height) return nullptr;
    auto& slot = lists[uint64_t(row) * width + column];
    slot = std::make_unique<RadiusRecordList>();
    return slot.get();
}

void findOrAddRecord(RadiusRecordList& list, float3 position, float3 normal, float3 tangent, float3 bitangent,
    uint32_t width, uint32_t height, float r, float minRadius, float nearDistance)
{
    const auto add = [&] {
        RadiusRecord rec;
        rec.normal = normal;
        rec.tangent = tangent;
        rec.bitangent = bitangent;
        rec.position = position;
        rec.histogram = std::make_unique<ImageFloat>();
        if (!rec.histogram->allocate({width, height}) || rec.histogram->isEmpty()) return;
        rec.histogram->fill(0.0f);
        rec.radius = r;
        rec.minRadius = minRadius;
        list.push_back(std::move(rec));
    };
    if (list.empty()) {
        add();
        return;
    }
    if (list.size() >= kMaxRecords) return;
    const float near2 = nearDistance * nearDistance;
    for (size_t i = 0; i < list.size(); ++i)
        if (distance2(list[i].position, position) > near2) add();
}

void binPhoton(RadiusRecord& record, float3 photon, uint32_t photonsFound)
{
    ImageFloat& h = *record.histogram;
    const uint32_t w = h.width, rings = h.height;
    const float3 d = photon - record.position;
    const float3 p = d - record.normal * dotf(d, record.normal);
    const float s = dotf(p, p);
    const float len = std::sqrt(s);
    // A photon on the record's axis has no azimuth: sector 0.
    float phi = 0.0f;
    if (len > 0.0f) {
        phi = std::atan2(dotf(p / len, record.bitangent), dotf(p / len, record.tangent));
        if (phi < 0.0f) phi += 2.0f * kPi;
    }
    const float column = std::min(phi * float(w) / (2.0f * kPi), float(w - 1));
    const float ring = std::min(s / (record.radius * record.radius) * float(rings), float(rings - 1));
    h.at(column >= 0.0f ? uint32_t(column) : 0u, ring >= 0.0f ? uint32_t(ring) : 0u) += 1.0f;
    record.photonCount += 1;
    if (record.testThreshold == 0.0f) record.testThreshold = float(photonsFound);
    if (float(record.photonCount) >= record.testThreshold) testUniformity(record);
    record.radius = std::max(record.radius, record.minRadius);
}

// ---- Gathers ------------------------------------------------------------------------------------

void photonContribution(const PhotonGatherContext& c, float sum[8], const PathVertex& v, const Photon& photon)
{
    // The camera path up to v and the photon's light path share v: the whole path must fit.
    if (!fitsPathDepth(v.depth, photon.depth, c.maxPathDepth)) return;
    if (dotd(v.geometricNormal, photon.geometricNormal) < 0.001) return;
    if (dotd(photon.shadingNormal, v.shadingNormal) < 0.001 && c.partition) {
        double3 a = toDouble(photon.position), b = v.position;
        a = a + toDouble(photon.geometricNormal) * 1e-4;
        b = b + toDouble(v.geometricNormal) * 1e-4;
        if (!isSegmentClear(*c.partition, a, b)) return;
    }
    const auto* record = static_cast<const ShadingRecord*>(v.hit);
    if (!v.material || !record || !c.wavelengths) return;
    const double3 in = record->toLocal(toDouble(photon.direction));
    LobeValue value;
    v.material->evaluate(value, record->data(), in, record->toLocal(toDouble(v.geometricNormal)));
    if (!(value.pdf >= 1e-6)) return;
    const double len = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
    const double cosine = len > 0.0 ? std::fabs(in.z / len) : 0.0;
    if (!(cosine > 0.0)) return;
    const auto k = float(value.pdf / cosine);
    const float3 rgb = photonBasisWeights(photon.power);
    const SpectralConversion::VectorizedData::Sample& w = *c.wavelengths;
    for (int i = 0; i < 8; ++i) {
        const float power = std::max(
            0.0f, rgb.x * w.reflectanceR[i] + rgb.y * w.reflectanceG[i] + rgb.z * w.reflectanceB[i]);
        sum[i] += k * value.weight[i] * power;
    }
}

namespace {

// The disk query at v and the walk over every photon found: the fixed array first, the thread's
// scratch array when it filled.
template <class Visit>
bool forGatheredPhotons(const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, const PathVertex& v,
    float r, Visit&& visit)
{
    if (!c.map || c.photonPaths == 0) return false;
    const double3 q = toDouble(toFloat(v.position));
    PhotonHits hits;
    uint32_t count = 0;
    c.map->findOnDisk(q, v.geometricNormal, r, kGatherThickness, hits, count);
    if (count == 0) return false;
    const uint32_t* found = hits.data();
    uint64_t n = count;
    if (count == PhotonGridMap::kMaxFixedHits) {
        scratch.size = 0;
        c.map->appendOnDisk(q, v.geometricNormal, r, kGatherThickness, scratch);
        found = scratch.data;
        n = scratch.size;
    }
    for (uint64_t i = 0; i < n; ++i) visit(c.map->photonRecord(found[i]), uint32_t(n));
    return true;
}

void normalise(const PhotonGatherContext& c, float out[8], float radius)
{
    HV_DCHECK_GT(c.photonPaths, uint64_t(0));
    HV_DCHECK_GT(radius, 0.0f);
    const float k = (1.0f / kPi) / (radius * radius) / float(c.photonPaths);
    for (int i = 0; i < 8; ++i) out[i] *= k;
}

} // namespace

bool gatherFixed(
    const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, const PathVertex& v, float r, float out[8])
{
    std::fill(out, out + 8, 0.0f);
    if (!forGatheredPhotons(
            c, scratch, v, r, [&](const Photon& p, uint32_t) { photonContribution(c, out, v, p); }))
        return false;
    normalise(c, out, r);
    return true;
}

bool gatherAdaptive(const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, RadiusRecord& record,
    const PathVertex& v, float out[8])
{
    std::fill(out, out + 8, 0.0f);
    // The photons are those of the disc searched: a radius the test shrinks on the way serves the
    // next gather.
    const float searched = record.radius;
    const bool found = forGatheredPhotons(c, scratch, v, searched, [&](const Photon& p, uint32_t n) {
        photonContribution(c, out, v, p);
        binPhoton(record, p.position, n);
    });
    if (!found) return false;
    normalise(c, out, searched);
    return true;
}

bool gatherPhotons(const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, float2 film,
    const PathVertex& v, float out[8])
{
    std::fill(out, out + 8, 0.0f);
    if (!c.records || c.records->width == 0 || c.records->height == 0) return false;
    const auto cell = [](float f, uint32_t origin, uint32_t size) {
        const auto i = uint32_t(int64_t(f) - int64_t(origin));
        return std::min(i, size - 1);
    };
    const uint32_t column = cell(film.x, c.regionX, c.records->width);
    const uint32_t row = cell(film.y, c.regionY, c.records->height);
    RadiusRecordList* list = c.records->list(column, row);
    if (!list) list = c.records->createList(column, row);
    if (!list) return false;
    float radius = 0.0f;
    if (c.gatherRadii && !c.gatherRadii->isEmpty())
        radius = c.gatherRadii->at(
            std::min(column, c.gatherRadii->width - 1), std::min(row, c.gatherRadii->height - 1));
    const float r = radius > 1e-7f ? radius : 1e-7f; // not a number: the floor
    Frame f;
    f.setFromNormal(v.shadingNormal);
    const float3 p = toFloat(v.position);
    findOrAddRecord(
        *list, p, f.normal, f.tangent, f.bitangent, 8, 2, r, std::max(0.1f * r, 1e-7f), 10.0f * r);
    const float near2 = (10.0f * r) * (10.0f * r);
    for (RadiusRecord& record : *list)
        if (distance2(record.position, p) < near2) return gatherAdaptive(c, scratch, record, v, out);
    return gatherFixed(c, scratch, v, r, out);
}

} // namespace hv::didod
