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
#include "didod/core/spectral/SpectralConversion.h"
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

// Photons on the plane z = 0 over [xMin, 1] x [-1, 1] arriving from random directions above it.
struct PhotonField {
    PhotonField(uint32_t n, float3 xyz, uint64_t seed, float xMin = -1.0f)
    {
        Vector<Photon, true> buffer;
        buffer.allocate(n);
        uint64_t state = seed, inc = 1442695040888963407ull;
        const auto u = [&] { return float(hv::PcgRng::step(state, inc)) * 2.3283063e-10f; };
        for (uint32_t i = 0; i < n; ++i) {
            const float z = 0.05f + 0.95f * u(), phi = 6.2831853f * u(), s = std::sqrt(1.0f - z * z);
            buffer[i] = Photon {xyz, {s * std::cos(phi), s * std::sin(phi), z}, {0, 0, 1}, {0, 0, 1},
                {xMin + (1.0f - xMin) * u(), 2.0f * u() - 1.0f, 0.0f}};
        }
        replace(buffer, 0.2f);
        for (int i = 0; i < 8; ++i) {
            wavelengths.reflectanceR[i] = wavelengths.reflectanceG[i] = wavelengths.reflectanceB[i]
                = 1.0f / 3.0f;
        }
        const float3 w = photonBasisWeights(xyz);
        power = std::max(0.0f, (w.x + w.y + w.z) / 3.0f);
    }
    // The map of these photons instead, built for radius r.
    void replace(const Vector<Photon, true>& photons, float r)
    {
        map.reserve(photons.size);
        map.copyPhotons(photons, 0);
        map.build(false, false, r);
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
        // Normalised by the disc searched, whatever radius the test leaves for the next gather.
        EXPECT_NEAR(out[0], expected, 4.0 * sigma) << r;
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
    field.replace(buffer, 0.1f);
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

// A disc half in the light: the first gather's uniformity test fails and shrinks the record's radius
// for the next gather, while this one counts its photons over the whole disc it searched.
TEST(LegacyPhotonEstimate, AGatherWhoseTestShrinksTheRadiusCountsTheDiscItSearched)
{
    const float albedo = 0.5f, r = 0.2f;
    const uint32_t n = 80000; // over [0, 1] x [-1, 1]
    const uint64_t paths = 100;
    PhotonField field(n, {0.95047f, 1.0f, 1.08883f}, 77, 0.0f);
    PlaneVertex plane(albedo);
    RadiusRecordGrid records;
    ASSERT_TRUE(records.create(1, 1));
    ImageFloat radii;
    ASSERT_TRUE(radii.allocate({1, 1}));
    radii.fill(r);
    PhotonGatherContext c = field.context(paths);
    c.records = &records;
    c.gatherRadii = &radii;
    Vector<uint32_t, true> scratch;
    float out[8];
    ASSERT_TRUE(gatherPhotons(c, scratch, {0.5f, 0.5f}, plane.v, out));
    EXPECT_LT((*records.list(0, 0))[0].radius, r);
    // Half the disc lies in the field of n / 2 photons per unit area.
    const double expected = albedo / kPi * (double(n) / 2.0 * field.power / double(paths)) / 2.0;
    const double sigma = expected / std::sqrt(double(n) / 2.0 * kPi * r * r / 2.0);
    EXPECT_NEAR(out[0], expected, 4.0 * sigma);
}

// A photon gathered at camera depth d completes a path of d + k - 1 vertices with the k of its light
// path (they share the gather vertex): only those within the depth limit count.
TEST(LegacyPhotonEstimate, OnlyPhotonsWhosePathFitsTheDepthLimitCount)
{
    Vector<Photon, true> buffer;
    buffer.allocate(5);
    for (uint32_t k = 0; k < 5; ++k)
        buffer[k] = Photon {{0.95047f, 1.0f, 1.08883f}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1},
            {0.01f * float(k), 0.0f, 0.0f}, 2 + k}; // light depths 2..6
    PhotonField field(1, {0.95047f, 1.0f, 1.08883f}, 1);
    field.replace(buffer, 0.1f);
    PlaneVertex plane(0.5f);
    Vector<uint32_t, true> scratch;
    const double one = 0.5 / kPi * field.power / (kPi * 0.01);
    struct Case {
        uint32_t cameraDepth, maxPathDepth, counted;
    };
    for (const Case& c : {Case {3, 5, 2}, Case {4, 5, 1}, Case {3, 16, 5}, Case {4, 7, 3}, Case {5, 5, 0}}) {
        PhotonGatherContext ctx = field.context(1);
        ctx.maxPathDepth = c.maxPathDepth;
        plane.v.depth = c.cameraDepth;
        float out[8];
        ASSERT_TRUE(gatherFixed(ctx, scratch, plane.v, 0.1f, out));
        EXPECT_NEAR(out[0], double(c.counted) * one, 1e-5 * one) << c.cameraDepth << " " << c.maxPathDepth;
    }
}

// The XYZ a light path deposits comes back, on average over the wavelength records, as a spectrum
// of the same XYZ.
TEST(LegacyPhotonEstimate, PhotonPowerKeepsItsXyzThroughTheBasis)
{
    const SpectralConversion conversion(2);
    SpectralConversion::VectorizedData table;
    SpectralConversion::VectorizedData::build(table, conversion.colorMatching, 0);
    ASSERT_EQ(table.samples.size, SpectralConversion::VectorizedData::kRecordCount);
    const uint32_t records = 512; // the first records of the sequence are evenly spread
    struct Case {
        const char* name;
        float (*spectrum)(float nm);
    };
    for (const Case& c : {Case {"flat", [](float) { return 1.0f; }},
             Case {"ramp", [](float nm) { return (nm - 380.0f) / 345.0f; }},
             Case {"bluish", [](float nm) {
                       return 0.6f + 0.4f * std::exp(-0.5f * std::pow((nm - 470.0f) / 60.0f, 2.0f));
                   }}}) {
        double in[3] = {}, out[3] = {};
        for (uint32_t i = 0; i < records; ++i) {
            const auto& d = table.samples[i];
            float3 xyz {0, 0, 0};
            for (int k = 0; k < 8; ++k) {
                const float t = c.spectrum(d.wavelengths[k]);
                xyz.x += t * d.colorMatchingX[k];
                xyz.y += t * d.colorMatchingY[k];
                xyz.z += t * d.colorMatchingZ[k];
            }
            in[0] += xyz.x / records;
            in[1] += xyz.y / records;
            in[2] += xyz.z / records;
            const float3 w = photonBasisWeights(xyz);
            // Gathered with the records of later iterations.
            for (uint32_t j = 0; j < records; ++j) {
                const auto& g = table.samples[(i + j + 1) % records];
                for (int k = 0; k < 8; ++k) {
                    const double p = std::max(
                        0.0f, w.x * g.reflectanceR[k] + w.y * g.reflectanceG[k] + w.z * g.reflectanceB[k]);
                    out[0] += p * g.colorMatchingX[k] / (double(records) * records);
                    out[1] += p * g.colorMatchingY[k] / (double(records) * records);
                    out[2] += p * g.colorMatchingZ[k] / (double(records) * records);
                }
            }
        }
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a] / in[a], 1.0, 1e-3) << c.name << " " << a;
    }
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
// iteration), against the analytic radiance. The fixed gather matches it at every radius; so does
// the adaptive one, whose uniformity test shrinks the radius of later gathers on the way (each
// gather is normalised by the disc it searched).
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
        EXPECT_LT(rec.radius, 0.2f) << gathers; // the test did shrink the radius
        EXPECT_NEAR(adaptive.mean(), expected, 4.0 * adaptive.se()) << gathers;
    }
}
