// The multiple-scattering microfacet lobe: set-up from nodes (core kinds, and a complex-IOR kind of the
// test's own whose callback hands out fixed buffers), the per-hit fill, the Fresnel set-up's edge cases
// and mends, the evaluation and sampling edge cases, and white-furnace tests of the compensated lobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/didod_core/LobeWavelengths.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/Fresnel.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/ThinFilm.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/node/LibInfo.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_sdk/SceneTestKit.h"
#include "hv_core/math/Constants.h"

namespace {
// What the test's complex-IOR node answers.
struct CiorAnswers {
    std::vector<hv::math::Vec2d> n, k, erc, irc, tc;
    unsigned long cols[3] = {0, 0, 0};
    bool tabulated = false;
} g_cior;
int g_ciorData = 0;

hv::BufRef viewOf(std::vector<hv::math::Vec2d>& v)
{
    hv::BufRef b;
    b.ptr = v.data();
    b.type = hv::DataType::Vec2d;
    b.count = v.size();
    return b;
}
} // namespace

extern "C" bool scatciorInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = &g_ciorData;
    return true;
}
extern "C" bool scatciorFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool scatciorEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    const hv::String name = ctx->output->name();
    auto buffer = [&](std::vector<hv::math::Vec2d>& v) {
        *static_cast<hv::BufRef*>(result) = viewOf(v);
        return true;
    };
    if (name == "outIorN") return buffer(g_cior.n);
    if (name == "outIorK") return buffer(g_cior.k);
    if (name == "outErc") return buffer(g_cior.erc);
    if (name == "outIrc") return buffer(g_cior.irc);
    if (name == "outTC") return buffer(g_cior.tc);
    if (name == "outErcCols") return *static_cast<unsigned long*>(result) = g_cior.cols[0], true;
    if (name == "outIrcCols") return *static_cast<unsigned long*>(result) = g_cior.cols[1], true;
    if (name == "outTCCols") return *static_cast<unsigned long*>(result) = g_cior.cols[2], true;
    if (name == "outHaveTabulatedData") return *static_cast<bool*>(result) = g_cior.tabulated, true;
    return false;
}

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;
using scenekit::AttrType;

WavelengthSet wavelengths() { return lobeTestWavelengths(); }

sdk::Scene coreScene()
{
    sdk::Scene scene;
    EXPECT_TRUE(scene.loadDefs(String("")));
    return scene;
}

sdk::Node make(sdk::Scene& scene, char const* kind, char const* name)
{
    return scene.createNode(String(kind), String(name), String());
}

// A lobe set up by hand: a white conductor (n = 0, k = 1 reflects everything at every angle) or a
// dielectric of one IOR, with a constant isotropic roughness.
struct Lobe {
    BsdfMSA lobe;
    WavelengthSet ws = wavelengths();
    MaterialHit hit;
    LobeHitData data;
    float inside[8], outside[8];

    Lobe() = default;
    Lobe(Lobe const&) = delete;
    Lobe& conductor(float r, float shape)
    {
        lobe.microfacet.transmitting = 0;
        lobe.microfacet.reflectanceMode = 1;
        std::fill(lobe.microfacet.ior, lobe.microfacet.ior + 256, 0.0f);
        std::fill(lobe.microfacet.extinction, lobe.microfacet.extinction + 256, 1.0f);
        setup(r, shape, nullptr);
        return *this;
    }
    Lobe& dielectric(float r, float eta, bool entering, bool multi)
    {
        lobe.microfacet.transmitting = 1;
        lobe.multiScattering = multi;
        std::fill(lobe.microfacet.ior, lobe.microfacet.ior + 256, eta);
        std::fill(outside, outside + 8, 1.0f);
        std::fill(inside, inside + 8, eta);
        hit.flags = entering ? MaterialHit::kFromOutside : 0;
        setup(r, 0, entering ? outside : inside, entering ? inside : outside);
        return *this;
    }
    void setup(float r, float shape, float const* incident, float const* other = nullptr)
    {
        lobe.microfacet.roughness[0] = lobe.microfacet.roughness[1] = r;
        lobe.microfacet.roughnessConstant = 1;
        hit.wavelengthSet = &ws;
        hit.compensationShape = shape;
        lobe.prepare();
        lobe.setupHit(&data, hit, incident, other, 0, false);
    }
};

// The random-manager interface over PCG32 (double and float slots from one stream), counting pairs.
class Source final : public RandomManager {
public:
    explicit Source(unsigned long seed) : m_rng(seed) { }
    int pairs = 0, singles = 0;
    uint32_t nextUInt32() override { return m_rng.uniformUInt(); }
    uint32_t nextUIntBelow(uint32_t n) override { return m_rng.uniformUInt(n); }
    double nextDouble() override { return ++singles, m_rng.uniformDouble(); }
    double2 nextDouble2() override { return {m_rng.uniformDouble(), m_rng.uniformDouble()}; }
    float nextFloat() override { return ++singles, m_rng.uniformFloat(); }
    float2 nextFloat2() override
    {
        ++pairs;
        float b = m_rng.uniformFloat();
        return {m_rng.uniformFloat(), b};
    }
    float nextFloatPcg() override { return m_rng.uniformFloat(); }
    float2 nextFloat2Pcg() override { return nextFloat2(); }
    double nextDoublePcg() override { return m_rng.uniformDouble(); }
    double2 nextDouble2Pcg() override { return nextDouble2(); }

private:
    hv::PcgRng m_rng;
};

double3 given(double c) { return {std::sqrt(1 - c * c) * 0.6, std::sqrt(1 - c * c) * 0.8, c}; }
float3 toF(double3 v) { return {float(v.x), float(v.y), float(v.z)}; }

float cellCentre(int i) { return (i + 0.5f) / 256.0f; }

// Mean sampled weight (eight-wavelength mean) and its standard error, in double or single precision.
struct Albedo {
    double mean = 0, sigma = 0;
};
Albedo albedo(Lobe const& l, double3 g, bool single, bool cosineWeighted, int n, unsigned long seed)
{
    Source src(seed);
    double sum = 0, sum2 = 0;
    for (int s = 0; s < n; ++s) {
        double w = 0;
        float fres[8];
        if (single) {
            LobeSampleF smp;
            l.lobe.sampleF(smp, fres, src, l.data, toF(g));
            if (smp.pdf > 0)
                for (float x : smp.weight) w += x / 8;
        } else {
            LobeSample smp;
            float2 u = src.nextFloat2();
            auto r = l.lobe.sample(smp, fres, src, l.data, g, u.x, u.y, false, cosineWeighted);
            if (r.first)
                for (float x : smp.weight) w += x / 8;
        }
        sum += w, sum2 += w * w;
    }
    double m = sum / n;
    return {m, std::sqrt(std::max(sum2 / n - m * m, 0.0) / n)};
}

} // namespace

// ---- Set-up from nodes -------------------------------------------------------------------------------

TEST(ScatteringMicrofacet, ConductorAndDielectricSetUpFromCoreNodes)
{
    sdk::Scene scene = coreScene();
    sdk::Node c = make(scene, "conductor", "metal");
    c["roughness"].setReal(50);
    c["anisotropy"].setReal(100);
    BsdfMSA m;
    EXPECT_FALSE(m.multiScattering) << "false from construction";
    m.readParams(c, 3);
    EXPECT_TRUE(m.reflects());
    EXPECT_FALSE(m.transmits());
    EXPECT_FALSE(m.isInterface());
    EXPECT_FALSE(m.isCoating());
    EXPECT_FALSE(m.hasTexturedReflectance());
    EXPECT_FALSE(m.multiScattering);
    EXPECT_NEAR(m.minSmoothness(), 1 - 0.88913f, 1e-4);
    EXPECT_NEAR(m.maxSmoothness(), 1 - 0.28117f, 1e-4);
    EXPECT_EQ(m.prepare(), int(sizeof(LobeHitData)));
    EXPECT_EQ(m.zeroA(), 0.0);
    EXPECT_EQ(m.zeroB(), 0.0);

    sdk::Node tex = make(scene, "checker", "tex");
    ASSERT_TRUE(c["reflectance"].connect(tex.output(String("outColor"))));
    ASSERT_TRUE(c["roughness"].connect(tex.output(String("outAlpha"))));
    m.readParams(c, 3);
    EXPECT_TRUE(m.hasTexturedReflectance());
    EXPECT_EQ(m.minSmoothness(), 0.0f);
    EXPECT_EQ(m.maxSmoothness(), 1.0f);

    sdk::Node d = make(scene, "dielectric", "glass");
    d["depth"].setReal(250);
    d["roughness"].setReal(20);
    BsdfMSA g;
    g.readParams(d, 3);
    EXPECT_TRUE(g.transmits());
    EXPECT_TRUE(g.isInterface());
    EXPECT_FALSE(g.isCoating());
    EXPECT_TRUE(g.multiScattering) << "a dielectric body always compensates multiple scattering";
    EXPECT_FLOAT_EQ(g.medium.depth, 2.5f);
    EXPECT_FLOAT_EQ(g.minSmoothness(), 0.8f);
    EXPECT_FLOAT_EQ(g.microfacet.ior[0], 1.5f);

    // Dispersion by the Abbe number.
    d["dispersion"].setBool(true);
    d["abbe"].setReal(50);
    g.readParams(d, 3);
    EXPECT_TRUE(g.microfacet.dispersive);
    EXPECT_NEAR(g.microfacet.ior[0], 1.5212f, 1e-4);
    EXPECT_NEAR(g.microfacet.ior[255], 1.4949f, 1e-4);
    d["abbe"].setReal(100);
    g.readParams(d, 3);
    EXPECT_FLOAT_EQ(g.microfacet.ior[0], 1.5f);
    EXPECT_FLOAT_EQ(g.microfacet.ior[255], 1.5f);

    // A complex material reads as a dielectric.
    BsdfMSA cm;
    cm.readParams(make(scene, "complexMaterial", "cm"), 3);
    EXPECT_TRUE(cm.transmits());

    // Coats.
    sdk::Node layer = make(scene, "layer", "coat");
    BsdfMSA coat;
    coat.readParams(layer, 1);
    EXPECT_FLOAT_EQ(coat.coatIor, 1.5f);
    EXPECT_TRUE(coat.isCoating());
    EXPECT_FALSE(coat.isInterface());
    EXPECT_TRUE(coat.multiScattering) << "the layer's own multiScattering input";
    coat.readParams(layer, 0);
    EXPECT_EQ(coat.coatIor, 0.0f);
    EXPECT_EQ(coat.medium.depth, 0.0f);
}

TEST(ScatteringMicrofacet, ThinFilmThicknessMapRangeAndMapValue)
{
    sdk::Scene scene = coreScene();
    sdk::Node c = make(scene, "conductor", "metal");
    sdk::Node film = make(scene, "thinFilm", "film");
    sdk::Node map = make(scene, "thicknessMap", "map");
    map["min"].setReal(200);
    map["max"].setReal(800);
    map["map"].setReal(250); // 0.25 in thousandths
    film["ior"].setReal(1.4);
    ASSERT_TRUE(c["thinFilm"].setNode(film));
    ASSERT_TRUE(film["thickness"].connect(map.output(String("outThickness"))));
    BsdfMSA m;
    m.readParams(c, 3);
    EXPECT_FLOAT_EQ(m.microfacet.filmThicknessMin, 200);
    EXPECT_FLOAT_EQ(m.microfacet.filmThicknessMax, 800);
    EXPECT_FLOAT_EQ(m.microfacet.filmIor, 1.4f);
    WavelengthSet ws = wavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    LobeHitData d;
    m.setupHit(&d, hit, nullptr, nullptr, 0, false);
    // The map's value (not its output, which already spans the range) places the thickness: 350.
    EXPECT_FLOAT_EQ(d.filmThickness, 350);
    EXPECT_FLOAT_EQ(d.filmIor, 1.4f);

    // The maximum never falls below the minimum.
    map["min"].setReal(500);
    map["max"].setReal(300);
    m.readParams(c, 3);
    EXPECT_FLOAT_EQ(m.microfacet.filmThicknessMax, 500);

    // A constant thickness without a map is every hit's thickness.
    film["thickness"].disconnect();
    film["thickness"].setReal(420);
    m.readParams(c, 3);
    m.setupHit(&d, hit, nullptr, nullptr, 0, false);
    EXPECT_FLOAT_EQ(d.filmThickness, 420);
}

// Normal-incidence reflectance of a film of index nf and thickness d (nm) between vacuum and a
// dielectric of index ns, summed over every reflection inside the film (Airy).
double airyReflectance(double nf, double ns, double d, double lambda)
{
    double const r12 = (1 - nf) / (1 + nf), r23 = (nf - ns) / (nf + ns);
    std::complex<double> const e = std::polar(1.0, 4 * hv::math::kPi * nf * d / lambda);
    return std::norm((r12 + r23 * e) / (1.0 + r12 * r23 * e));
}

// A film whose thickness a thickness map gives, in the map's micrometres, reflects like a film of
// that many micrometres: typed bounds count in thousandths, a connected bound arrives as it is.
TEST(ScatteringMicrofacet, ThinFilmThicknessOfAMapReflectsAsAiryPredicts)
{
    sdk::Scene scene = coreScene();
    sdk::Node glass = make(scene, "dielectric", "glass");
    sdk::Node film = make(scene, "thinFilm", "film");
    sdk::Node map = make(scene, "thicknessMap", "map");
    sdk::Node low = make(scene, "scalarOp", "low");
    ASSERT_TRUE(glass["ior"].setReal(1.5));
    ASSERT_TRUE(film["ior"].setReal(1.33));
    ASSERT_TRUE(glass["thinFilm"].setNode(film));
    ASSERT_TRUE(film["thickness"].connect(map.output(String("outThickness"))));
    WavelengthSet ws = wavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    float const eta[8] = {1, 1, 1, 1, 1, 1, 1, 1}, base[8] = {1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f};

    // The map's own output is the thickness in micrometres; the film reflects as that film does.
    auto check = [&](double micrometres) {
        BsdfMSA m;
        m.readParams(glass, 3);
        LobeHitData d;
        m.setupHit(&d, hit, nullptr, nullptr, 0, false);
        EXPECT_NEAR(d.filmThickness, micrometres * 1000, 1e-3);
        float r[8];
        fresnelThinFilm8(r, eta, base, nullptr, ws.wavelengths, 1.0f, d.filmThickness, d.filmIor);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(r[i], airyReflectance(1.33, 1.5, micrometres * 1000, ws.wavelengths[i]), 2e-5)
                << ws.wavelengths[i] << " nm";
    };
    // Typed bounds 420 and 420 are 0.42 micrometres.
    ASSERT_TRUE(map["min"].setReal(420));
    ASSERT_TRUE(map["max"].setReal(420));
    check(0.42);
    // Half way between typed 200 and 600: 0.4 micrometres.
    ASSERT_TRUE(map["min"].setReal(200));
    ASSERT_TRUE(map["max"].setReal(600));
    ASSERT_TRUE(map["map"].setReal(500));
    check(0.4);
    // A connected minimum of 0.3 is 0.3 micrometres, as in the map's output; the maximum stays 0.6.
    ASSERT_TRUE(low["valueA"].setReal(0.3));
    ASSERT_TRUE(low.nodePrep());
    ASSERT_TRUE(map["min"].connect(low.output(String("outValue"))));
    ASSERT_TRUE(map["map"].setReal(0));
    check(0.3);
}

// A complex-IOR kind of the test's own, whose callback hands out fixed buffers.
struct ComplexFixture {
    scenekit::SceneRef s;
    sdk::impl::LibInfo* lib = hv::newCounted<sdk::impl::LibInfo>();
    scenekit::INode *cior = nullptr, *body = nullptr, *film = nullptr;

    ComplexFixture()
    {
        auto const& text = sdk::coreQndText();
        lib->loadLibrary(
            String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size));
        lib->resolveNodeProcs(String("scatcior"));
        auto* def = scenekit::define(s.get(), "scatcior", {"complexIor"},
            {{"roughness", AttrType::Real}, {"anisotropy", AttrType::Real}, {"rotation", AttrType::Real},
                {"thinFilm", AttrType::Node}, {"dispersion", AttrType::Bool}, {"ignoreK", AttrType::Bool}},
            {{"outErcCols", AttrType::UInt}, {"outIrcCols", AttrType::UInt}, {"outTCCols", AttrType::UInt},
                {"outHaveTabulatedData", AttrType::Bool}, {"outValue", AttrType::Real}});
        for (char const* o : {"outIorN", "outIorK", "outErc", "outIrc", "outTC"})
            def->createBufferOutput(String(o), hv::DataType::Vec2d);
        scenekit::define(s.get(), "conductor", {},
            {{"reflectance", AttrType::Real}, {"roughness", AttrType::Real}, {"anisotropy", AttrType::Real},
                {"rotation", AttrType::Real}, {"thinFilm", AttrType::Node}});
        scenekit::define(s.get(), "dielectric", {},
            {{"ior", AttrType::Real}, {"roughness", AttrType::Real}, {"thinFilm", AttrType::Node},
                {"depth", AttrType::Real}, {"transmittance", AttrType::Rgba}});
        scenekit::define(s.get(), "thinFilm", {}, {{"thickness", AttrType::Real}, {"ior", AttrType::Real}});
        cior = s->createNode("scatcior", "cior", "");
        auto* node = static_cast<sdk::impl::Node*>(cior);
        node->bindNodeProcs(lib);
        node->nodeInit();
        g_cior = {};
        // n 1.5 everywhere; k below or above 0.01 by the test.
        for (double l = 350; l <= 760; l += 50) g_cior.n.push_back({l, 1.5});
    }
    ~ComplexFixture()
    {
        static_cast<sdk::impl::Node*>(cior)->nodeFree();
        lib->decRef();
    }
    sdk::Node node() const { return sdk::Node(cior); }
    void extinction(double k)
    {
        g_cior.k.clear();
        for (double l = 350; l <= 760; l += 50) g_cior.k.push_back({l, k});
    }
};

TEST(ScatteringMicrofacet, ComplexIorBranches)
{
    ComplexFixture f;
    BsdfMSA m;
    f.extinction(0.5); // every extinction value at or above 0.01
    m.readParams(f.node(), 3);
    EXPECT_FALSE(m.transmits()) << "a metal body";
    EXPECT_TRUE(m.microfacet.hasComplexTable());
    m.readParams(f.node(), 1);
    EXPECT_TRUE(m.transmits()) << "the same data as a coat refracts";
    f.extinction(0.001);
    m.readParams(f.node(), 3);
    EXPECT_TRUE(m.transmits());
    EXPECT_EQ(m.medium.complexTable, &m.microfacet.complexIor);
    EXPECT_FLOAT_EQ(m.medium.density, -1);

    // A conductor whose reflectance is the complex-IOR node: table set-up, nothing textured.
    sdk::Node c(f.s->createNode("conductor", "metal", ""));
    ASSERT_TRUE(c["reflectance"].connect(f.node().output(String("outValue"))));
    f.extinction(0.5);
    BsdfMSA metal;
    metal.readParams(c, 3);
    EXPECT_FALSE(metal.transmits());
    EXPECT_FALSE(metal.hasTexturedReflectance());
    EXPECT_TRUE(metal.microfacet.hasComplexTable());
    WavelengthSet ws = wavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    LobeHitData d;
    metal.setupHit(&d, hit, nullptr, nullptr, 0, false);
    EXPECT_NEAR(d.iorValues[3], 1.5f, 1e-5);
    EXPECT_NEAR(d.extinctionValues[3], 0.5f, 1e-5);
    EXPECT_EQ(d.extinction, d.extinctionValues);

    // A dielectric whose ior is the node with ignoreK: set up from inputs, with multiple scattering.
    sdk::Node g(f.s->createNode("dielectric", "glass", ""));
    ASSERT_TRUE(g["ior"].connect(f.node().output(String("outValue"))));
    f.node()["ignoreK"].setBool(true);
    f.extinction(0.001);
    BsdfMSA glass;
    glass.readParams(g, 3);
    EXPECT_TRUE(glass.transmits());
    EXPECT_TRUE(glass.multiScattering);
    EXPECT_EQ(glass.medium.complexTable, nullptr);
}

TEST(ScatteringMicrofacet, TabulatedFilmTablesAndTheirColumnCounts)
{
    ComplexFixture f;
    auto fill = [](std::vector<hv::math::Vec2d>& v, int samples, int cols, double base) {
        v.clear();
        for (int j = 0; j < samples; ++j)
            for (int c = 0; c < cols; ++c) v.push_back({380.0 + 345.0 * j / (samples - 1), base + 0.1 * c});
    };
    fill(g_cior.erc, 4, 5, 0.1);
    fill(g_cior.irc, 4, 5, 0.2);
    fill(g_cior.tc, 4, 5, 0.3);
    g_cior.cols[0] = g_cior.cols[1] = g_cior.cols[2] = 5;
    MicrofacetGGX m;
    m.readTabulatedFilm(f.node());
    EXPECT_EQ(m.filmTableAngles, 5u);
    uint32_t bins[8] = {0, 10, 50, 100, 150, 200, 250, 255};
    float out[8];
    // Cosine 1 gives row 0, cosine 0 the last row, 45 degrees (h = 2) row 2.
    ASSERT_TRUE(m.evalTabulatedTransmittance(out, bins, 1.0f));
    EXPECT_NEAR(out[0], 0.3f, 1e-6);
    ASSERT_TRUE(m.evalTabulatedTransmittance(out, bins, 0.0f));
    EXPECT_NEAR(out[7], 0.7f, 1e-6);
    ASSERT_TRUE(m.evalTabulatedTransmittance(out, bins, std::sqrt(0.5f)));
    EXPECT_NEAR(out[4], 0.5f, 1e-4);
    // Cosines outside [0, 1] are clamped; nothing past the last row is read.
    ASSERT_TRUE(m.evalTabulatedTransmittance(out, bins, -0.5f));
    EXPECT_NEAR(out[2], 0.7f, 1e-6);
    m.evalTabulatedReflectance(out, bins, 1.0f, true);
    EXPECT_NEAR(out[1], 0.1f, 1e-6);

    // Unequal column counts: no angles, so no lookup.
    g_cior.cols[2] = 4;
    m.readTabulatedFilm(f.node());
    EXPECT_EQ(m.filmTableAngles, 0u);
    EXPECT_FALSE(m.evalTabulatedTransmittance(out, bins, 1.0f));

    // A column count of 0, or above the buffer's pair count, leaves the table empty.
    g_cior.cols[0] = g_cior.cols[1] = g_cior.cols[2] = 0;
    m.readTabulatedFilm(f.node());
    EXPECT_TRUE(m.filmTransmittance.empty());
    EXPECT_TRUE(m.filmReflectanceExternal.empty());
    g_cior.cols[0] = g_cior.cols[1] = g_cior.cols[2] = 25;
    fill(g_cior.erc, 1, 20, 0.1);
    fill(g_cior.irc, 1, 20, 0.1);
    fill(g_cior.tc, 1, 20, 0.1);
    m.readTabulatedFilm(f.node());
    EXPECT_EQ(m.filmTableAngles, 25u);
    EXPECT_TRUE(m.filmTransmittance.empty());
    EXPECT_FALSE(m.evalTabulatedTransmittance(out, bins, 1.0f));
}

// ---- Per hit -----------------------------------------------------------------------------------------

TEST(ScatteringMicrofacet, RoughnessFloorAndDiffuseFallback)
{
    Lobe l;
    l.conductor(0.05f, 0);
    struct Case {
        float floor, rough, expected;
    } const cases[]
        = {{0.3f, 0.05f, 0.172f}, {0.75f, 0.9f, 0.925f}, {0.75f, 0.99f, 1.0f}, {0.05f, 0.02f, 0.05f}};
    for (auto const& c : cases) {
        l.lobe.microfacet.roughness[0] = l.lobe.microfacet.roughness[1] = c.rough;
        l.hit.roughnessFloor = c.floor;
        l.lobe.setupHit(&l.data, l.hit, nullptr, nullptr, 0, false);
        EXPECT_NEAR(l.data.roughness[0], c.expected, 1e-6) << c.floor << " " << c.rough;
        EXPECT_FALSE(l.data.diffuseFallback);
    }
    // A conductor at floor 1 with compensation shape 0 becomes a Lambert reflector of its colour.
    l.hit.roughnessFloor = 1;
    l.lobe.setupHit(&l.data, l.hit, nullptr, nullptr, 0, false);
    EXPECT_TRUE(l.data.diffuseFallback);
    EXPECT_EQ(l.data.roughness[0], 1.0f);
    LobeValueF v;
    l.lobe.evalF(v, l.data, {0, std::sqrt(0.75f), 0.5f}, {0, 0, 1}, -1);
    EXPECT_FLOAT_EQ(v.pdf, 0.5f * 0.31830987f);
    l.lobe.evalF(v, l.data, {1, 0, 0}, {0, 0, 1}, -1);
    EXPECT_EQ(v.pdf, 0.0f);
    // Sampling it needs no far-side index (a conductor's hit has none): its Fresnel factor is its colour.
    Source src(11);
    float fresnel[8];
    l.lobe.hitFresnel(fresnel, l.data, 0.5f);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(fresnel[k], l.data.iorValues[k]);
    for (int i = 0; i < 64; ++i) {
        LobeSample s;
        auto const r = l.lobe.sample(
            s, fresnel, src, l.data, given(0.7), src.nextFloat(), src.nextFloat(), false, true);
        if (r.first) {
            EXPECT_GT(s.direction.z, 0.0);
        }
    }
    // A connected-looking reflectance white conductor: the per-hit mapping of a white colour.
    float F = 0.999f, n = 0.001f / 1.999f;
    float k = std::sqrt((F * (n + 1) * (n + 1) - (n - 1) * (n - 1)) / (1 - F));
    EXPECT_NEAR(n, 0.0005f, 1e-4);
    EXPECT_NEAR(k, 1.0f, 1e-3);
    EXPECT_NEAR(conductorNormalReflectance(n, k), 0.999f, 1e-4);
}

TEST(ScatteringMicrofacet, TransmittingSetupDescribesTheMedium)
{
    sdk::Scene scene = coreScene();
    sdk::Node d = make(scene, "dielectric", "glass");
    BsdfMSA g;
    g.readParams(d, 3);
    WavelengthSet ws = wavelengths();
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    hit.mediumKind = 7;
    LobeHitData data;
    float other[8] = {1.3f, 1.3f, 1.3f, 1.3f, 1.3f, 1.3f, 1.3f, 1.3f};
    g.setupHit(&data, hit, nullptr, other, 0, true);
    EXPECT_EQ(hit.mediumKind, 0);
    EXPECT_EQ(hit.mediumSigmaT, nullptr);
    EXPECT_EQ(hit.mediumSigmaS, nullptr);
    EXPECT_EQ(data.otherIor, other);
    // White transmittance, no depth, no scattering: no medium.
    hit.mediumKind = 7;
    g.setupHit(&data, hit, nullptr, nullptr, 0, true);
    EXPECT_EQ(hit.mediumKind, 0);
    EXPECT_EQ(hit.mediumSigmaT, nullptr);
    EXPECT_EQ(hit.mediumSigmaS, nullptr);
    EXPECT_EQ(data.otherIor, data.iorValues);
    // A conductor leaves the medium fields alone.
    BsdfMSA c;
    c.readParams(make(scene, "conductor", "metal"), 3);
    hit.mediumKind = 7;
    c.setupHit(&data, hit, nullptr, nullptr, 0, true);
    EXPECT_EQ(hit.mediumKind, 7);
    // A coat takes its coat IOR as the far side whatever the arrays hold.
    sdk::Node layer = make(scene, "layer", "coat");
    BsdfMSA coat;
    coat.readParams(layer, 1);
    coat.setupHit(&data, hit, nullptr, other, 0, false);
    float f[8], expect[8], one[8] = {1, 1, 1, 1, 1, 1, 1, 1},
                           glass[8] = {1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
    coat.hitFresnel(f, data, 0.7f);
    fresnelDielectric8(expect, one, glass, 0.7f);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(f[i], expect[i]);
}

// ---- Evaluation and sampling edge cases --------------------------------------------------------------

TEST(ScatteringMicrofacet, EvaluationEdgeCases)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    Lobe c;
    c.conductor(0.5f, 0);
    LobeValue v;
    // A lobe that smooth has no density for a pair.
    c.data.roughness[0] = 0.004f, c.data.roughness[1] = 0.003f;
    c.lobe.eval(v, {0, 0, 1}, {0, 0, 1}, c.data, false, -1, false);
    EXPECT_EQ(v.pdf, 0.0);
    c.data.roughness[0] = c.data.roughness[1] = 0.5f;
    c.lobe.eval(v, {1, 0, 1e-7}, {0, 0, 1}, c.data, false, -1, false);
    EXPECT_EQ(v.pdf, 0.0);

    // Index-matched terms: densities and weights 1; evalTransmission refuses.
    float fres[8] = {};
    double3 m {0, 0, 1};
    EXPECT_TRUE(
        BsdfMSA::fillTransmission(v, fres, {0, 0, -1}, {0, 0, 1}, m, 1.2f, 1.2f, c.data.roughness, true));
    EXPECT_EQ(v.pdf, 1.0);
    EXPECT_EQ(v.weightReverse[3], 1.0f);
    Lobe same;
    same.dielectric(0.5f, 1.0f, true, false);
    EXPECT_FALSE(
        same.lobe.evalTransmission(v, fres, {0, 0.3, -std::sqrt(0.91)}, {0, 0, 1}, same.data, false));

    // Transport mode of a refraction from 1 into 1.5.
    double3 g = given(0.8), n {-0.2, -0.1, -std::sqrt(0.95)};
    double3 h = -(n * 1.5 + g * 1.0);
    h = h / length(h);
    LobeValue a, b;
    ASSERT_TRUE(BsdfMSA::fillTransmission(a, fres, n, g, h, 1, 1.5f, c.data.roughness, true));
    ASSERT_TRUE(BsdfMSA::fillTransmission(b, fres, n, g, h, 1, 1.5f, c.data.roughness, false));
    EXPECT_NEAR(a.weight[0], b.weight[0] / 2.25, 1e-6);
    EXPECT_NEAR(b.weightReverse[0], a.weightReverse[0] * 2.25, 1e-5);

    // A given reflect probability scales the reflection densities by it and the refraction ones by its
    // complement.
    Lobe d;
    d.dielectric(0.3f, 1.5f, true, false);
    double3 up {0.3, 0.2, std::sqrt(0.87)};
    LobeValue r3, r5;
    d.lobe.eval(r3, up, g, d.data, false, 0.3f, false);
    d.lobe.eval(r5, up, g, d.data, false, 0.6f, false);
    ASSERT_GT(r3.pdf, 0);
    EXPECT_NEAR(r3.pdf / r5.pdf, 0.5, 1e-6);
    d.lobe.eval(r3, n, g, d.data, false, 0.3f, false);
    d.lobe.eval(r5, n, g, d.data, false, 0.6f, false);
    ASSERT_GT(r3.pdf, 0);
    EXPECT_NEAR(r3.pdf / r5.pdf, 0.7 / 0.4, 1e-6);
}

TEST(ScatteringMicrofacet, SamplingEdgeCases)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    // Eight rejected candidates (a given direction below the surface sees no usable normal): 0, after
    // drawing exactly seven pairs.
    Lobe c;
    c.conductor(1.0f, 0);
    Source src(3);
    double3 nrm;
    int tries = 0;
    EXPECT_EQ(c.lobe.sampleNormal(nrm, tries, src, {0, 0, -1}, c.data, {0.5f, 0.5f}), 0.0);
    EXPECT_EQ(src.pairs, 7);

    // Index-matched pass-through.
    Lobe im;
    im.dielectric(0.4f, 1.0f, true, false);
    float fres[8] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    LobeSample s;
    double3 g = given(0.6);
    auto r = im.lobe.scatterWithNormal(s, fres, g, {0, 0, 1}, im.data, 0.9, 0.25f, false, false);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(s.smoothness, -1.0f);
    EXPECT_EQ(s.direction.x, -g.x);
    EXPECT_EQ(s.direction.z, -g.z);
    EXPECT_NEAR(s.pdf, 0.75, 1e-7);
    EXPECT_NEAR(s.weight[0], 0.9 / 0.75, 1e-6);
    EXPECT_NEAR(r.second, 1 / 0.75, 1e-9);

    // Reflect probability 1 never refracts; a dispersive refraction keeps the hit's wavelength.
    Lobe d;
    d.dielectric(0.4f, 1.5f, true, false);
    double3 m = double3 {0.05, 0.02, 1} / length(double3 {0.05, 0.02, 1});
    for (double choice : {0.0, 0.5, 0.99}) {
        r = d.lobe.scatterWithNormal(s, fres, g, m, d.data, choice, 1.0f, false, false);
        EXPECT_TRUE(r.first);
        EXPECT_GT(s.direction.z, 0);
        EXPECT_EQ(r.second, 1.0);
    }
    d.data.wavelengthIndex = 3;
    r = d.lobe.scatterWithNormal(s, fres, g, m, d.data, 0.99, -1, false, false);
    ASSERT_TRUE(r.first);
    EXPECT_LT(s.direction.z, 0);
    EXPECT_EQ(s.wavelengthIndex, 255);
    d.lobe.microfacet.dispersive = 1;
    r = d.lobe.scatterWithNormal(s, fres, g, m, d.data, 0.99, -1, false, false);
    EXPECT_EQ(s.wavelengthIndex, 3);
    d.lobe.microfacet.dispersive = 0;

    // Total internal reflection: false, pdf -1 and the reflection in the record.
    Lobe out;
    out.dielectric(0.4f, 1.5f, false, false);
    double3 steep = given(0.3);
    EXPECT_FALSE(out.lobe.refractWithNormal(s, fres, steep, {0, 0, 1}, out.data, false));
    EXPECT_EQ(s.pdf, -1.0);
    EXPECT_NEAR(s.direction.z, 0.3, 1e-12);

    // A normal facing away from the given direction.
    LobeSample refl, refr;
    EXPECT_EQ(d.lobe.splitWithNormal(refl, refr, fres, g, {-g.x, -g.y, 0.01}, d.data, false), 5);
    EXPECT_EQ(refl.pdf, 0.0);
    EXPECT_EQ(refr.pdf, 0.0);

    // The two records of a split are what scattering about the same normal gives below and above P.
    float f2[8];
    d.lobe.hitFresnel(f2, d.data, float(dot(g, m)));
    EXPECT_EQ(d.lobe.splitWithNormal(refl, refr, f2, g, m, d.data, false), 0);
    float P
        = clampSelectionProbability((f2[0] + f2[1] + f2[2] + f2[3] + f2[4] + f2[5] + f2[6] + f2[7]) * 0.125f);
    LobeSample below, above;
    ASSERT_TRUE(d.lobe.scatterWithNormal(below, f2, g, m, d.data, P * 0.5, -1, false, false).first);
    ASSERT_TRUE(d.lobe.scatterWithNormal(above, f2, g, m, d.data, (1 + P) * 0.5, -1, false, false).first);
    for (auto pair : {std::pair<LobeSample*, LobeSample*> {&refl, &below}, {&refr, &above}}) {
        EXPECT_DOUBLE_EQ(pair.first->pdf, pair.second->pdf);
        EXPECT_DOUBLE_EQ(pair.first->pdfReverse, pair.second->pdfReverse);
        EXPECT_EQ(pair.first->direction.z, pair.second->direction.z);
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(pair.first->weight[i], pair.second->weight[i]);
    }

    // sampleF: one pair and one choice when the first normal is accepted.
    Lobe smooth;
    smooth.conductor(0.2f, 0);
    Source one(5);
    LobeSampleF sf;
    smooth.lobe.sampleF(sf, fres, one, smooth.data, {0, 0, 1});
    EXPECT_GT(sf.pdf, 0);
    EXPECT_EQ(one.pairs, 1);
    EXPECT_EQ(one.singles, 1);

    // Near-specular shortcut from inside without film tables: straight through, weight 1, pdf 1.
    Lobe ns;
    ns.dielectric(0.004f, 1.5f, false, false);
    EXPECT_GE(ns.data.smoothness, 0.995f);
    ns.lobe.scatterWithNormalF(sf, fres, ns.data, {0, 0, 1}, {0, 0, 1}, 0.5f, -1);
    EXPECT_EQ(sf.smoothness, -1.0f);
    EXPECT_FLOAT_EQ(sf.pdf, 1.0f);
    EXPECT_FLOAT_EQ(sf.weight[2], 1.0f);
    EXPECT_EQ(sf.direction.z, -1.0f);
}

// ---- White furnace -----------------------------------------------------------------------------------

// A white conductor at cell-centre roughness and cosines reflects all light for every compensation
// shape, in both precisions (within 0.01; the eight-retry cut-off loses at most (1 - p0)^8 < 0.4%).
TEST(ScatteringMicrofacet, WhiteConductorFurnace)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    int const n = 40000;
    unsigned long seed = 1;
    for (int ri : {12, 76, 179, 255}) {
        for (int ci : {25, 128, 230}) {
            double3 g = given(cellCentre(ci));
            for (float shape : {0.0f, 0.5f, 1.0f}) {
                Lobe l;
                l.conductor(cellCentre(ri), shape);
                SCOPED_TRACE(::testing::Message()
                    << "roughness cell " << ri << ", cosine cell " << ci << ", shape " << shape);
                Albedo a = albedo(l, g, true, false, n, seed++);
                EXPECT_NEAR(a.mean, 1.0, 0.01 + 3 * a.sigma) << "single precision";
                if (shape != 0.5f) {
                    Albedo b = albedo(l, g, false, shape == 1, n, seed++);
                    EXPECT_NEAR(b.mean, 1.0, 0.01 + 3 * b.sigma) << "double precision";
                }
            }
        }
    }
}

// A dielectric with multiple scattering at a slice-middle IOR, reflection plus refraction, from both
// sides, loses nothing (the transport flag clear). Leaving the body above roughness 0.6 a growing share
// of refractions fails the lobe's tests and gets no compensation, while the exit tables hold the loss
// over all kept normals: there the lobe keeps somewhat less (about 0.94 to 0.99).
TEST(ScatteringMicrofacet, DielectricFurnace)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    int const n = 40000;
    unsigned long seed = 100;
    float const eta = compensationSliceMiddle(4); // 1.4783
    for (bool entering : {true, false}) {
        for (int ri : {76, 153, 179, 255}) {
            for (int ci : {60, 128, 230}) {
                bool lossless = entering || ri <= 153;
                Lobe l;
                l.dielectric(cellCentre(ri), eta, entering, true);
                double3 g = given(cellCentre(ci));
                SCOPED_TRACE(::testing::Message() << (entering ? "entering" : "leaving")
                                                  << ", roughness cell " << ri << ", cosine cell " << ci);
                Albedo a = albedo(l, g, true, false, n, seed++);
                Albedo b = albedo(l, g, false, false, n, seed++);
                if (lossless) {
                    EXPECT_NEAR(a.mean, 1.0, 0.01 + 3 * a.sigma) << "single precision";
                    EXPECT_NEAR(b.mean, 1.0, 0.01 + 3 * b.sigma) << "double precision";
                } else {
                    EXPECT_NEAR(a.mean, 0.95, 0.05 + 3 * a.sigma) << "single precision";
                    EXPECT_NEAR(b.mean, 0.95, 0.05 + 3 * b.sigma) << "double precision";
                }
                // Without multiple scattering the lobe keeps at most what it had.
                Lobe raw;
                raw.dielectric(cellCentre(ri), eta, entering, false);
                Albedo c = albedo(raw, g, false, false, n, seed++);
                EXPECT_LE(c.mean, 1.0 + 3 * c.sigma);
            }
        }
    }
}

// A coat's refraction carries the same Fresnel transmittance on radiance and importance paths. Both
// modes draw the same directions from the same seed; per sample, the radiance weight of a refraction is
// the importance weight over eta^2 (the adjoint of refraction) and what evaluating the pair gives. In
// the white furnace the lobe keeps at most what it had (importance weights), and the refracted share
// of it, eta^2 x the radiance weights, is the same on both paths. A refraction that took its Fresnel
// values as 0 on radiance paths (rebuilt here from the sample's normal) keeps more than that share.
TEST(ScatteringMicrofacet, CoatRefractionKeepsItsFresnelOnRadiancePaths)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    int const n = 20000;
    double const eta2 = 1.5 * 1.5;
    unsigned long seed = 300;
    for (float r : {0.1f, 0.4f, 0.8f}) {
        for (double c : {0.95, 0.5, 0.15}) {
            Lobe l;
            l.dielectric(r, 1.5f, true, true);
            l.lobe.coatIor = 1.5f;
            double3 g = given(c);
            SCOPED_TRACE(::testing::Message() << "roughness " << r << ", cosine " << c);
            Source imp(seed), rad(seed);
            ++seed;
            // Sums of the importance weights, and of the refracted share on each path.
            double all = 0, all2 = 0, refracted[3] = {}, refracted2[3] = {};
            int refractions = 0, adjointOff = 0, evalOff = 0;
            for (int k = 0; k < n; ++k) {
                LobeSample si, sr;
                float fi[8], fr[8];
                float2 ui = imp.nextFloat2(), ur = rad.nextFloat2();
                bool vi = l.lobe.sample(si, fi, imp, l.data, g, ui.x, ui.y, false, false).first;
                bool vr = l.lobe.sample(sr, fr, rad, l.data, g, ur.x, ur.y, true, false).first;
                ASSERT_EQ(vi, vr);
                if (!vi) continue;
                ASSERT_EQ(si.direction.z, sr.direction.z);
                double wi = 0, wr = 0;
                for (int i = 0; i < 8; ++i) wi += si.weight[i] / 8.0, wr += sr.weight[i] / 8.0;
                all += wi, all2 += wi * wi;
                if (!(sr.direction.z < 0)) continue;
                ++refractions;
                // The Fresnel-free refraction about the sample's normal (the lobe is not rotated).
                double3 h = sr.direction * 1.5 + g;
                h = -(h / length(h));
                float const zero[8] = {};
                LobeValue free;
                ASSERT_TRUE(BsdfMSA::fillTransmission(
                    free, zero, sr.direction, g, h, 1, 1.5f, l.data.roughness, true));
                float const P = clampSelectionProbability(
                    (fr[0] + fr[1] + fr[2] + fr[3] + fr[4] + fr[5] + fr[6] + fr[7]) * 0.125f);
                double wf = 0;
                for (float x : free.weight) wf += x / 8.0 / (1 - P);
                double const w[3] = {wi, wr * eta2, wf * eta2};
                for (int m = 0; m < 3; ++m) refracted[m] += w[m], refracted2[m] += w[m] * w[m];
                if (std::fabs(w[1] - wi) > 1e-4 * wi) ++adjointOff;
                LobeValue v;
                l.lobe.eval(v, sr.direction, g, l.data, true, -1, false);
                double we = 0;
                for (float x : v.weight) we += x / 8.0;
                if (std::fabs(we - wr) > 1e-4 * wr) ++evalOff;
            }
            EXPECT_GT(refractions, n / 4);
            EXPECT_EQ(adjointOff, 0) << "radiance refractions that are not the importance ones over eta^2";
            EXPECT_EQ(evalOff, 0) << "radiance refractions whose evaluation differs";
            auto meanSigma = [&](double sum, double sum2) {
                double m = sum / n;
                return std::pair<double, double> {m, std::sqrt(std::max(sum2 / n - m * m, 0.0) / n)};
            };
            auto [mean, sigma] = meanSigma(all, all2);
            EXPECT_LE(mean, 1.0 + 3 * sigma) << "furnace";
            auto [ti, si] = meanSigma(refracted[0], refracted2[0]);
            auto [tr, sr] = meanSigma(refracted[1], refracted2[1]);
            EXPECT_NEAR(tr, ti, 3 * std::hypot(si, sr) + 1e-9)
                << "refracted share, radiance against importance";
            auto [tf, sf] = meanSigma(refracted[2], refracted2[2]);
            EXPECT_GT(tf - ti, 3 * std::hypot(si, sf)) << "the Fresnel-free refraction is told apart";
            std::string const key
                = "r" + std::to_string(r).substr(0, 3) + "c" + std::to_string(c).substr(0, 4);
            RecordProperty(key + "furnace", std::to_string(mean));
            RecordProperty(key + "sigma", std::to_string(sigma));
            RecordProperty(key + "refractedImportance", std::to_string(ti));
            RecordProperty(key + "refractedRadiance", std::to_string(tr));
            RecordProperty(key + "refractedFresnelFree", std::to_string(tf));
        }
    }
}

// The uncompensated terms are reciprocal: value x cosine / density agrees both ways (with eta^2 for
// refraction), and the reverse fields are the swapped evaluation (the compensation is not reciprocal
// by construction and is left out here).
TEST(ScatteringMicrofacet, UncompensatedTermsAreReciprocal)
{
    hv::PcgRng rng(23);
    float const rough[2] = {0.35f, 0.6f};
    float fres[8] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    auto dir = [&](bool up) {
        double z = 0.05 + 0.95 * rng.uniformDouble(), phi = 6.283185307179586 * rng.uniformDouble();
        double s = std::sqrt(1 - z * z);
        return double3 {s * std::cos(phi), s * std::sin(phi), up ? z : -z};
    };
    int checked = 0;
    for (int t = 0; t < 2000; ++t) {
        double3 a = dir(true), b = dir(true);
        double3 h = (a + b) / length(a + b);
        LobeValue ab, ba;
        if (BsdfMSA::fillReflection(ab, fres, a, b, h, rough)
            && BsdfMSA::fillReflection(ba, fres, b, a, h, rough)) {
            EXPECT_NEAR(ab.pdfReverse, ba.pdf, 1e-9 * ba.pdf);
            EXPECT_FLOAT_EQ(ab.weightReverse[0], ba.weight[0]);
            double fa = ab.weight[0] * ab.pdf / a.z, fb = ba.weight[0] * ba.pdf / b.z;
            EXPECT_NEAR(fa, fb, 1e-5 * fb);
            ++checked;
        }
        // Refraction from b (air, 1) into n (glass, 1.5) and back.
        double3 n = dir(false);
        double3 m = -(b * 1.0 + n * 1.5);
        m = m / length(m);
        if (m.z < 0) m = -m;
        // The reverse pair seen from the glass: given -n, new -b, the normal of that frame.
        double3 mr = n * 1.5 + b;
        mr = mr / length(mr);
        if (mr.z < 0) mr = -mr;
        LobeValue bn, nb;
        if (BsdfMSA::fillTransmission(bn, fres, n, b, m, 1, 1.5f, rough, false)
            && BsdfMSA::fillTransmission(nb, fres, -b, -n, mr, 1.5f, 1, rough, false)) {
            EXPECT_NEAR(bn.pdfReverse, nb.pdf, 1e-6 * nb.pdf);
            double fa = bn.weight[0] * bn.pdf / std::fabs(n.z) / (1.5 * 1.5);
            double fb = nb.weight[0] * nb.pdf / std::fabs(b.z);
            EXPECT_NEAR(fa, fb, 1e-4 * fb);
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

// A pair's reverse density and weights, compensation included, are the forward ones of the pair taken
// the other way round in the other transport mode: a reflection back on the same side, a refraction
// back from the other side (the frame's normal turned over, the indices swapped). Rough glass entered
// and left, at sampled pairs and at random ones evaluated. Some reflections refract from one of their
// two directions only (the other's refraction would leave above the surface): that direction picks
// the reflection by its Fresnel selection, the other always.
TEST(ScatteringMicrofacet, AReverseIsThePairTakenTheOtherWayInTheOtherMode)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    hv::PcgRng rng(41);
    auto dir = [&](bool up) {
        double z = 0.02 + 0.98 * rng.uniformDouble(), phi = 6.283185307179586 * rng.uniformDouble();
        double s = std::sqrt(1 - z * z);
        return double3 {s * std::cos(phi), s * std::sin(phi), up ? z : -z};
    };
    // Whether the refraction of g about m by the index ratio eta goes below the surface.
    auto refractsBelow = [](double3 g, double3 m, double eta) {
        double c = dot(g, m), J = eta * eta * (1 - c * c);
        return J <= 1 && (m * (c * eta - std::sqrt(1 - J)) - g * eta).z < -1e-6;
    };
    int checked[2] = {}, oneSided = 0;
    Source src(7);
    for (float r : {0.3f, 0.6f}) {
        for (bool entering : {true, false}) {
            Lobe here, there;
            here.dielectric(r, 1.5f, entering, true);
            there.dielectric(r, 1.5f, !entering, true);
            const double eta = entering ? 1 / 1.5 : 1.5;
            for (bool radiance : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                    << "roughness " << r << (entering ? ", entering" : ", leaving")
                    << (radiance ? ", radiance" : ", importance"));
                // a: the pair from g to n in this mode.
                auto check = [&](double3 g, double3 n, LobeValue const& a) {
                    LobeValue b;
                    const bool reflected = n.z > 0;
                    if (reflected)
                        here.lobe.eval(b, g, n, here.data, !radiance, -1, false);
                    else
                        there.lobe.eval(
                            b, {g.x, g.y, -g.z}, {n.x, n.y, -n.z}, there.data, !radiance, -1, false);
                    ASSERT_GT(b.pdf, 0);
                    EXPECT_NEAR(a.pdfReverse, b.pdf, 1e-6 * b.pdf);
                    EXPECT_NEAR(b.pdfReverse, a.pdf, 1e-6 * a.pdf);
                    for (int j = 0; j < 8; ++j) {
                        EXPECT_NEAR(a.weightReverse[j], b.weight[j], 1e-6 * b.weight[j])
                            << "wavelength " << j;
                        EXPECT_NEAR(b.weightReverse[j], a.weight[j], 1e-6 * a.weight[j])
                            << "wavelength " << j;
                    }
                    if (reflected) {
                        const double3 h = (g + n) / length(g + n);
                        oneSided += refractsBelow(g, h, eta) != refractsBelow(n, h, eta);
                    }
                    ++checked[reflected];
                };
                for (int i = 0; i < 3000; ++i) {
                    const double3 g = dir(true);
                    LobeSample s;
                    float fres[8];
                    const float2 u = src.nextFloat2();
                    if (here.lobe.sample(s, fres, src, here.data, g, u.x, u.y, radiance, false).first)
                        check(g, s.direction, s);
                    const double3 n = dir(rng.uniformDouble() < 0.5);
                    LobeValue a;
                    here.lobe.eval(a, n, g, here.data, radiance, -1, false);
                    if (a.pdf > 0) check(g, n, a);
                }
            }
        }
    }
    EXPECT_GT(checked[0], 5000);
    EXPECT_GT(checked[1], 5000);
    EXPECT_GT(oneSided, 20);
    RecordProperty("oneSidedReflections", oneSided);
}

// The same for the lobes that only reflect, whose pair back is the reflection with its two directions
// swapped: a rough conductor of a coloured complex index, with the cosine-shaped and the uniform fill,
// and a rough coat of index 1.5 reflecting alone as the layered stack takes its coats. Sampled pairs
// and random ones evaluated, in both modes.
TEST(ScatteringMicrofacet, AReflectionsReverseIsThePairTakenTheOtherWayInTheOtherMode)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    const struct {
        char const* name;
        bool coat;
        float roughness;
        bool cosineWeighted;
    } rows[] = {
        {"conductor, cosine fill", false, 0.3f, true},
        {"conductor, cosine fill", false, 0.6f, true},
        {"conductor, uniform fill", false, 0.3f, false},
        {"conductor, uniform fill", false, 0.6f, false},
        {"coat", true, 0.3f, false},
        {"coat", true, 0.6f, true},
    };
    hv::PcgRng rng(43);
    auto dir = [&] {
        double z = 0.02 + 0.98 * rng.uniformDouble(), phi = 6.283185307179586 * rng.uniformDouble();
        double s = std::sqrt(1 - z * z);
        return double3 {s * std::cos(phi), s * std::sin(phi), z};
    };
    Source src(11);
    for (auto const& row : rows) {
        Lobe l;
        if (row.coat) {
            l.dielectric(row.roughness, 1.5f, true, true);
            l.lobe.coatIor = 1.5f;
        } else {
            // n from 0.2 to 1.4 and k from 3.6 to 2.2 over the bins.
            l.conductor(row.roughness, 1);
            for (int b = 0; b < 256; ++b) {
                l.lobe.microfacet.ior[b] = 0.2f + 1.2f * float(b) / 255;
                l.lobe.microfacet.extinction[b] = 3.6f - 1.4f * float(b) / 255;
            }
            l.setup(row.roughness, 1, nullptr);
            ASSERT_GT(std::fabs(l.data.iorValues[7] - l.data.iorValues[0]), 0.1f);
        }
        const float P = row.coat ? 1.0f : -1.0f;
        int checked = 0;
        double worst = 0;
        for (bool radiance : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                << row.name << ", roughness " << row.roughness << (radiance ? ", radiance" : ", importance"));
            // a: the pair from g to n in this mode.
            auto check = [&](double3 g, double3 n, LobeValue const& a) {
                LobeValue b;
                l.lobe.eval(b, g, n, l.data, !radiance, P, row.cosineWeighted);
                ASSERT_GT(b.pdf, 0);
                EXPECT_NEAR(a.pdfReverse, b.pdf, 1e-6 * b.pdf);
                EXPECT_NEAR(b.pdfReverse, a.pdf, 1e-6 * a.pdf);
                for (int j = 0; j < 8; ++j) {
                    EXPECT_NEAR(a.weightReverse[j], b.weight[j], 1e-6 * b.weight[j]) << "wavelength " << j;
                    EXPECT_NEAR(b.weightReverse[j], a.weight[j], 1e-6 * a.weight[j]) << "wavelength " << j;
                    worst = std::max({worst, std::fabs(double(a.weightReverse[j]) / b.weight[j] - 1),
                        std::fabs(double(b.weightReverse[j]) / a.weight[j] - 1)});
                }
                ++checked;
            };
            for (int i = 0; i < 2000; ++i) {
                const double3 g = dir();
                const float2 u = src.nextFloat2();
                LobeSample s;
                float fres[8];
                bool sampled = false;
                if (row.coat) {
                    // A visible normal and the mirror direction about it, as the stack samples a coat.
                    double3 m;
                    int tries = 0;
                    if (l.lobe.sampleNormal(m, tries, src, g, l.data, u) >= 1e-6) {
                        l.lobe.hitFresnel(fres, l.data, float(std::min(dot(m, g), 1.0)));
                        sampled = l.lobe
                                      .scatterWithNormal(
                                          s, fres, g, m, l.data, 0.0, 1.0f, radiance, row.cosineWeighted)
                                      .first;
                    }
                } else {
                    sampled = l.lobe.sample(s, fres, src, l.data, g, u.x, u.y, radiance, row.cosineWeighted)
                                  .first;
                }
                if (sampled) check(g, s.direction, s);
                const double3 n = dir();
                LobeValue a;
                l.lobe.eval(a, n, g, l.data, radiance, P, row.cosineWeighted);
                if (a.pdf > 0) check(g, n, a);
            }
        }
        EXPECT_GT(checked, 6000) << row.name;
        std::printf("%s, roughness %.1f: %d pairs, largest relative departure of the reverse weights %.3g\n",
            row.name, row.roughness, checked, worst);
    }
}

// ---- Sampling density --------------------------------------------------------------------------------

// Chi-square test of the conductor sampler against its own evaluated density on a grid of (cos theta,
// phi) cells, at grazing and normal incidence. Each cell's expectation integrates the evaluated pdf by a
// fine midpoint rule (a coarse one misjudges the flattened lobe at the horizon by a few percent) and is
// taken relative to the integrated mass, against the successful draws; cells expecting fewer than five
// draws are pooled. The threshold is the chi-square quantile at z = 4 (Wilson-Hilferty). The mass itself
// and the share of failed draws stay within 0.2% of 1 and 0: the density is renormalised by the tabulated
// acceptance of the nearest cell, and the sampler gives up after eight rejected normals.
TEST(ScatteringMicrofacet, ConductorSamplerMatchesItsDensity)
{
    ASSERT_TRUE(loadEnergyCompensationTables());
    constexpr int kCos = 16, kPhi = 32, kSub = 48, kDraws = 200000;
    using hv::math::kTwoPi;
    struct Case {
        float roughness;
        double cosine;
    };
    unsigned long seed = 101;
    for (Case c : {Case {0.3f, 0.1}, Case {0.5f, 0.1}, Case {0.7f, 0.05}, Case {0.5f, 1.0}, Case {0.9f, 1.0},
             Case {0.4f, 0.5}}) {
        SCOPED_TRACE(::testing::Message() << "roughness " << c.roughness << ", cosine " << c.cosine);
        Lobe l;
        l.conductor(c.roughness, 0);
        double3 g = given(c.cosine);
        auto cell = [&](double3 d) {
            int i = std::min(int(d.z * kCos), kCos - 1);
            double phi = std::atan2(d.y, d.x);
            if (phi < 0) phi += kTwoPi;
            int j = std::min(int(phi / kTwoPi * kPhi), kPhi - 1);
            return size_t(i * kPhi + j);
        };
        std::vector<double> expected(kCos * kPhi, 0.0), observed(kCos * kPhi, 0.0);
        double mass = 0;
        double dz = 1.0 / (kCos * kSub), dphi = kTwoPi / (kPhi * kSub);
        for (int a = 0; a < kCos * kSub; ++a) {
            double z = (a + 0.5) * dz, s = std::sqrt(1 - z * z);
            for (int b = 0; b < kPhi * kSub; ++b) {
                double phi = (b + 0.5) * dphi;
                double3 n {s * std::cos(phi), s * std::sin(phi), z};
                LobeValue v;
                l.lobe.eval(v, n, g, l.data, false, -1, false);
                expected[cell(n)] += v.pdf * dz * dphi;
                mass += v.pdf * dz * dphi;
            }
        }
        EXPECT_NEAR(mass, 1.0, 2e-3);

        Source src(seed++);
        double worst = 0;
        int failed = 0;
        for (int k = 0; k < kDraws; ++k) {
            LobeSample smp;
            float fres[8];
            float2 u = src.nextFloat2();
            if (!l.lobe.sample(smp, fres, src, l.data, g, u.x, u.y, false, false).first) {
                ++failed;
                continue;
            }
            observed[cell(smp.direction)] += 1;
            LobeValue v;
            l.lobe.eval(v, smp.direction, g, l.data, false, -1, false);
            worst = std::max(worst, std::fabs(smp.pdf / v.pdf - 1));
        }
        EXPECT_LT(worst, 1e-4) << "sampled and evaluated densities differ";
        EXPECT_LT(failed, 2e-3 * kDraws);

        double drawn = kDraws - failed, chi2 = 0, poolE = 0, poolO = 0;
        int dof = -1;
        for (size_t i = 0; i < expected.size(); ++i) {
            double e = expected[i] / mass * drawn;
            if (e < 5) {
                poolE += e, poolO += observed[i];
                continue;
            }
            chi2 += (observed[i] - e) * (observed[i] - e) / e, ++dof;
        }
        if (poolE >= 5) chi2 += (poolO - poolE) * (poolO - poolE) / poolE, ++dof;
        double k = dof, q = 1 - 2 / (9 * k) + 4 * std::sqrt(2 / (9 * k));
        EXPECT_LT(chi2, k * q * q * q) << dof << " degrees of freedom";
    }
}
