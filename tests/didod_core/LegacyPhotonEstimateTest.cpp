// Photon density estimation of the legacy solver: radius records, the uniformity test and the
// gathers against the radiance of a uniformly lit Lambertian plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/solvers/legacy/PhotonEstimate.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using transportkit::Stats;

namespace {

using hv::math::kPi;

// P(k/2, x/2) by its series or continued fraction, and the 95 % quantile by bisection.
double regularisedGamma(double a, double x)
{
    if (x <= 0.0) return 0.0;
    if (x < a + 1.0) {
        double sum = 1.0 / a, term = sum, n = a;
        for (int i = 0; i < 2000 && std::fabs(term) > std::fabs(sum) * 1e-17; ++i) {
            n += 1.0;
            term *= x / n;
            sum += term;
        }
        return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
    }
    double b = x + 1.0 - a, c = 1e300, d = 1.0 / b, h = d;
    for (int i = 1; i < 2000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        d = d != 0.0 ? 1.0 / d : 1e300;
        c = b + an / c;
        h *= d * c;
        if (std::fabs(d * c - 1.0) < 1e-17) break;
    }
    return 1.0 - std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

double chiSquareQuantile95(int k)
{
    double lo = 0.0, hi = 500.0;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (lo + hi);
        (regularisedGamma(0.5 * k, 0.5 * m) < 0.95 ? lo : hi) = m;
    }
    return lo;
}

// A Lambertian vertex at the origin facing +z, with its shading record.
struct PlaneVertex {
    explicit PlaneVertex(float albedo)
    {
        record = new (storage) ShadingRecord();
        auto* data = static_cast<MaterialLambert::HitData*>(record->data());
        std::fill(data->reflectance, data->reflectance + 8, albedo);
        v.position = {0.0, 0.0, 0.0};
        v.shadingNormal = v.geometricNormal = {0.0f, 0.0f, 1.0f};
        v.material = &material;
        v.hit = record;
    }
    ~PlaneVertex() { record->~ShadingRecord(); }
    alignas(32) unsigned char storage[sizeof(ShadingRecord) + sizeof(MaterialLambert::HitData)] = {};
    ShadingRecord* record = nullptr;
    MaterialLambert material;
    PathVertex v;
};

// Photons on the plane z = 0 over [-1, 1]^2 arriving from random directions above it.
struct PhotonField {
    PhotonField(uint32_t n, float3 xyz, uint64_t seed)
    {
        Vector<Photon, true> buffer;
        buffer.allocate(n);
        uint64_t state = seed, inc = 1442695040888963407ull;
        const auto u = [&] { return float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f; };
        for (uint32_t i = 0; i < n; ++i) {
            const float z = 0.05f + 0.95f * u(), phi = 6.2831853f * u(), s = std::sqrt(1.0f - z * z);
            buffer[i] = Photon {xyz, {s * std::cos(phi), s * std::sin(phi), z}, {0, 0, 1}, {0, 0, 1},
                {2.0f * u() - 1.0f, 2.0f * u() - 1.0f, 0.0f}};
        }
        map.reserve(n);
        map.copyPhotons(buffer, 0);
        map.build(false, false, 0.2f);
        for (int i = 0; i < 8; ++i) {
            wavelengths.reflectanceR[i] = wavelengths.reflectanceG[i] = wavelengths.reflectanceB[i]
                = 1.0f / 3.0f;
        }
        const float3 rgb = xyzToLinearSrgb(xyz);
        power = std::max(0.0f, (rgb.x + rgb.y + rgb.z) / 3.0f);
    }
    PhotonGatherContext context(uint64_t paths)
    {
        PhotonGatherContext c;
        c.map = &map;
        c.photonPaths = paths;
        c.wavelengths = &wavelengths;
        return c;
    }
    PhotonGridMap map;
    SpectralConversion::VectorizedData::Sample wavelengths {};
    float power = 0.0f; // each photon's spectral power per channel
};

} // namespace

TEST(LegacyPhotonEstimate, ChiSquareTableIsTheNinetyFivePercentQuantile)
{
    EXPECT_EQ(kChiSquare95[0], 100.0f);
    for (int k = 1; k < 50; ++k) EXPECT_NEAR(kChiSquare95[k], chiSquareQuantile95(k), 1e-4) << k;
    EXPECT_EQ(kChiSquare95[7], 14.0671f);
    EXPECT_EQ(kChiSquare95[15], 24.9958f);
}

TEST(LegacyPhotonEstimate, UniformFieldGivesAlbedoTimesIrradianceOverPi)
{
    const float albedo = 0.6f;
    const uint32_t n = 400000;
    const uint64_t paths = 1000;
    PhotonField field(n, {0.95047f, 1.0f, 1.08883f}, 12345);
    PlaneVertex plane(albedo);
    // Irradiance: photons per area times their power over the light paths.
    const double irradiance = double(n) / 4.0 * field.power / double(paths);
    const double expected = albedo / kPi * irradiance;
    Vector<uint32_t, true> scratch;
    for (float r : {0.02f, 0.1f}) {
        PhotonGatherContext c = field.context(paths);
        float out[8];
        ASSERT_TRUE(gatherFixed(c, scratch, plane.v, r, out));
        // The photon count in the disc is Poisson: relative deviation 1 / sqrt(mean count).
        const double sigma = expected / std::sqrt(double(n) * kPi * r * r / 4.0);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], expected, 4.0 * sigma) << r;

        // The adaptive gather: the first gather at a pixel creates its record at the vertex.
        RadiusRecordGrid records;
        ASSERT_TRUE(records.create(1, 1));
        ImageFloat radii;
        ASSERT_TRUE(radii.allocate({1, 1}));
        radii.fill(r);
        c.records = &records;
        c.gatherRadii = &radii;
        ASSERT_TRUE(gatherPhotons(c, scratch, {0.5f, 0.5f}, plane.v, out));
        const RadiusRecordList* list = records.list(0, 0);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 1u);
        const RadiusRecord& rec = (*list)[0];
        EXPECT_EQ(rec.minRadius, std::max(0.1f * r, 1e-7f));
        const double adaptive = expected * (double(r) * r) / (double(rec.radius) * rec.radius);
        EXPECT_NEAR(out[0], rec.radius == r ? expected : adaptive, 4.0 * sigma) << r;
        EXPECT_EQ(rec.testThreshold == 0.0f, false);
    }
    // No light paths: no photon term.
    PhotonGatherContext none = field.context(0);
    float out[8];
    EXPECT_FALSE(gatherFixed(none, scratch, plane.v, 0.1f, out));
}

TEST(LegacyPhotonEstimate, EveryPhotonInReachCountsAndNormalisation)
{
    // 300 photons straight down within 0.05 of the vertex, gathered with radius 0.1.
    Vector<Photon, true> buffer;
    buffer.allocate(300);
    for (uint32_t i = 0; i < 300; ++i) {
        const float a = 0.02f * float(i), d = 0.045f * float(i % 10) / 10.0f;
        const bool back = i >= 290; // the last ten face away
        buffer[i] = Photon {{0.95047f, 1.0f, 1.08883f}, {0, 0, 1}, {0, 0, back ? -1.0f : 1.0f}, {0, 0, 1},
            {d * std::cos(a), d * std::sin(a), 0.0f}};
    }
    PhotonField field(1, {0.95047f, 1.0f, 1.08883f}, 1);
    field.map.reserve(300);
    field.map.copyPhotons(buffer, 0);
    field.map.build(false, false, 0.1f);
    PlaneVertex plane(0.5f);
    Vector<uint32_t, true> scratch;
    float out[8];
    for (uint64_t paths : {1u, 3u, 7u}) {
        PhotonGatherContext c = field.context(paths);
        ASSERT_TRUE(gatherFixed(c, scratch, plane.v, 0.1f, out));
        const double expected = 0.5 / kPi * 290.0 * field.power / (kPi * 0.01) / double(paths);
        EXPECT_NEAR(out[3], expected, 1e-5 * expected) << paths;
    }
    EXPECT_GE(scratch.capacity, 300u);
    const uint32_t* kept = scratch.data;
    PhotonGatherContext c = field.context(1);
    ASSERT_TRUE(gatherFixed(c, scratch, plane.v, 0.1f, out));
    EXPECT_EQ(scratch.data, kept); // the thread's array is reused, not reallocated

    // A gather on an empty map still creates the pixel's record, and finds nothing.
    PhotonGridMap empty;
    PhotonGatherContext e = field.context(5);
    e.map = &empty;
    RadiusRecordGrid records;
    ASSERT_TRUE(records.create(2, 2));
    e.records = &records;
    e.regionX = 10;
    e.regionY = 20;
    EXPECT_FALSE(gatherPhotons(e, scratch, {11.5f, 20.25f}, plane.v, out));
    ASSERT_NE(records.list(1, 0), nullptr);
    EXPECT_EQ(records.list(1, 0)->size(), 1u);
    EXPECT_EQ((*records.list(1, 0))[0].radius, 1e-7f); // no radius image: the floor
    EXPECT_EQ(records.list(0, 0), nullptr);
    // Film positions outside the region clamp to its last pixel.
    EXPECT_FALSE(gatherPhotons(e, scratch, {500.0f, 900.0f}, plane.v, out));
    EXPECT_NE(records.list(1, 1), nullptr);
    RadiusRecordGrid huge;
    EXPECT_FALSE(huge.create(70000, 70000));
    e.records = &huge;
    EXPECT_FALSE(gatherPhotons(e, scratch, {0.0f, 0.0f}, plane.v, out));
}

TEST(LegacyPhotonEstimate, RecordsAreFoundOrAdded)
{
    const float3 n {0, 0, 1}, t {1, 0, 0}, b {0, 1, 0};
    RadiusRecordList list;
    findOrAddRecord(list, {0, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].radius, 0.5f);
    EXPECT_EQ(list[0].histogram->width, 8u);
    EXPECT_EQ(list[0].histogram->height, 2u);
    findOrAddRecord(list, {1, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f); // near the record: nothing
    EXPECT_EQ(list.size(), 1u);
    findOrAddRecord(list, {10, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f); // far: one more
    EXPECT_EQ(list.size(), 2u);
    // Two records far from the point: one each; the appended ones lie at the point.
    findOrAddRecord(list, {-20, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f);
    EXPECT_EQ(list.size(), 4u);
    findOrAddRecord(list, {100, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f); // four: none added
    EXPECT_EQ(list.size(), 4u);
    // A record far from the point causes one more on its way: three far ones give six.
    RadiusRecordList three;
    findOrAddRecord(three, {0, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f);
    findOrAddRecord(three, {100, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f);
    ASSERT_EQ(three.size(), 2u);
    findOrAddRecord(three, {200, 0, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f);
    ASSERT_EQ(three.size(), 4u);
    three.pop_back();
    ASSERT_EQ(three.size(), 3u);
    findOrAddRecord(three, {0, 50, 0}, n, t, b, 8, 2, 0.5f, 0.05f, 5.0f);
    EXPECT_EQ(three.size(), 6u);
}

TEST(LegacyPhotonEstimate, UniformityTestShrinksTheRadius)
{
    const float3 n {0, 0, 1}, t {1, 0, 0}, b {0, 1, 0};
    const auto ring = [](uint32_t sector, float radius) {
        const float a = (float(sector) + 0.5f) * 0.78539816f;
        return float3 {radius * std::cos(a), radius * std::sin(a), 0.0f};
    };
    struct Case {
        const char* name;
        bool outer; // photons in the outer ring too
        uint32_t sectors;
        float minRadius;
        float factor;
    };
    for (const Case& c :
        {Case {"uniform", true, 8, 0.0f, 1.0f}, Case {"inner only", false, 8, 0.0f, std::sqrt(0.5f)},
            Case {"half lit", true, 4, 0.0f, std::sqrt(0.8f)}, Case {"floor", false, 8, 0.9f, 0.9f}}) {
        RadiusRecordList list;
        findOrAddRecord(list, {0, 0, 0}, n, t, b, 8, 2, 1.0f, c.minRadius, 10.0f);
        RadiusRecord& r = list[0];
        const uint32_t total = c.sectors * 4 * (c.outer ? 2 : 1);
        uint32_t binned = 0;
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t s = 0; s < c.sectors; ++s) {
                binPhoton(r, ring(s, 0.5f), total); // inner ring: s / R^2 = 0.25
                ++binned;
                if (c.outer) {
                    binPhoton(r, ring(s, 0.9f), total);
                    ++binned;
                }
                if (binned < total) {
                    ASSERT_EQ(r.radius, 1.0f) << c.name;
                }
            }
        EXPECT_NEAR(r.radius, c.factor, 1e-6f) << c.name;
        EXPECT_EQ(r.testThreshold, c.factor == 1.0f ? float(total) : 1.2f * float(total)) << c.name;
        EXPECT_EQ(r.photonCount, c.factor == 1.0f ? total : 0u) << c.name;
    }
    // A photon on the record's axis goes to sector 0 of the inner ring.
    RadiusRecordList list;
    findOrAddRecord(list, {0, 0, 0}, n, t, b, 8, 2, 1.0f, 0.1f, 10.0f);
    binPhoton(list[0], {0, 0, 0.001f}, 100);
    EXPECT_EQ(list[0].histogram->at(0, 0), 1.0f);
}

// Gathers at one pixel over many iterations, each with a fresh uniform field (the map of one
// iteration), against the analytic radiance. The fixed gather matches it at every radius. The
// adaptive gather divides by the area of the radius its uniformity test left, while its photons
// were found within the radius it started with: a gather that shrinks the radius from r to r'
// counts (r / r')^2, at most 2, times its photons. A record's shrinks multiply to at most
// (r0 / r)^2 <= 100 (the radius stops at 0.1 of its start r0), so their extra weight, at most
// log2 of that, spreads over all gathers: the excess only adds and falls as 1 / gathers.
TEST(LegacyPhotonEstimate, RepeatedGathersOnAUniformFieldConverge)
{
    const float albedo = 0.5f;
    const uint32_t n = 4000;
    const uint64_t paths = 100;
    PlaneVertex plane(albedo);
    Vector<uint32_t, true> scratch;
    const auto analytic
        = [&](const PhotonField& f) { return albedo / kPi * (double(n) / 4.0 * f.power / paths); };
    for (const float r : {0.05f, 0.1f, 0.2f}) {
        // The fixed gather: unbiased at any radius.
        Stats fixed;
        double expected = 0.0;
        for (uint32_t k = 0; k < 200; ++k) {
            PhotonField field(n, {0.95047f, 1.0f, 1.08883f}, 1000 + k);
            expected = analytic(field);
            float out[8];
            PhotonGatherContext c = field.context(paths);
            if (!gatherFixed(c, scratch, plane.v, r, out)) std::fill(out, out + 8, 0.0f);
            fixed.add(out[0]);
        }
        EXPECT_NEAR(fixed.mean(), expected, 4.0 * fixed.se()) << r;
    }
    for (const uint32_t gathers : {50u, 400u}) {
        RadiusRecordGrid records;
        ASSERT_TRUE(records.create(1, 1));
        ImageFloat radii;
        ASSERT_TRUE(radii.allocate({1, 1}));
        radii.fill(0.2f);
        Stats adaptive;
        double expected = 0.0;
        for (uint32_t k = 0; k < gathers; ++k) {
            PhotonField field(n, {0.95047f, 1.0f, 1.08883f}, 5000 + k);
            expected = analytic(field);
            PhotonGatherContext c = field.context(paths);
            c.records = &records;
            c.gatherRadii = &radii;
            float out[8];
            if (!gatherPhotons(c, scratch, {0.5f, 0.5f}, plane.v, out)) std::fill(out, out + 8, 0.0f);
            adaptive.add(out[0]);
        }
        const RadiusRecord& rec = (*records.list(0, 0))[0];
        const double shrink = 10.0 * rec.minRadius / rec.radius;
        const double bound = std::log2(shrink * shrink) / gathers;
        EXPECT_GT(adaptive.mean(), expected - 4.0 * adaptive.se()) << gathers;
        EXPECT_LT(adaptive.mean(), expected * (1.0 + bound) + 4.0 * adaptive.se()) << gathers;
    }
}
