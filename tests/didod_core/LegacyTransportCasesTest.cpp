// Edge cases of the legacy solver's light transport, one row each. By hand: the weights' fixed
// answers (an emitter seen from the lens, the uniform weights of "disableMis"), the gather of a
// root without exactly one child, the light start of a guided emitter with guiding off or a guide
// not yet ready. Rendered: the path-depth limit from its least value to far past the vertex
// arrays, the strategies one at a time under "uniqueUnion", photon deposits, one-sided emitters,
// and no floating-point flag on valid scenes in any mode.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Gather.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "tests/didod_core/LegacyPeerKit.h"

using namespace transportkit;

namespace {

// A chain of vertices by depth: vertex 0 the camera root, vertex d of depth d + 1, each the child
// of the one before; the last of kind `kind`.
struct Chain {
    PathVertex v[6];
    explicit Chain(uint32_t depth, uint8_t kind)
    {
        v[0].kind = PathVertex::kCameraRoot;
        v[0].depth = 1;
        for (uint32_t d = 1; d < depth; ++d) {
            v[d].kind = d + 1 == depth ? kind : PathVertex::kSurface;
            v[d].depth = d + 1;
            v[d].ray.parent = &v[d - 1];
        }
    }
};

// The weights of a solver in a mode.
float hitWeight(uint32_t mode, bool disableMis, const PathVertex& e)
{
    Tiki t {sdk::Node()};
    t.mode = mode;
    t.disableMis = disableMis;
    return weightEmitterHit(WeightScope(t), e);
}

// The lit disk under a directional light of 20 degrees, set up for samples traced by hand.
struct LitScene {
    LegacyScene s {32, 32, 1};
    Tiki* made = nullptr;
    explicit LitScene(const char* mode)
    {
        sdk::Node sun = s.world.make("directionalLight", "sun");
        sun[String("intensity")].set(1000.0);
        sun[String("size")].set(20.0);
        s.world.place(sun);
        s.litDisk();
        made = &s.make(mode, 1);
    }
};

struct SampleRig : LitScene, HandRig {
    explicit SampleRig(const char* mode) : LitScene(mode), HandRig(s, *made) { }
    // Light starts until one comes from the directional light (the sampled emitter with a guide
    // index); false when none does.
    bool guidedStart(SampleScope& sc, double2& numbers)
    {
        for (uint32_t n = 0; n < 64; ++n) {
            t.guideEmitter = -1;
            t.sampler.startPixel(n % 32, 0, n);
            t.sampler.startLightPath();
            numbers = t.sampler.lightDirectionSample;
            double3 origin;
            if (!startLightTree(sc, origin)) continue;
            const Instance* root = t.lightPath.vertices[0].instance;
            for (const EmitterRecord& r : s.world.render.lights.sampled)
                if (r.instance == root && r.guideIndex >= 0) return true;
        }
        return false;
    }
};

double guideCount(const TikiThread& t)
{
    double n = 0.0;
    for (const auto& grid : t.guide.cells)
        for (const GuideCell& c : grid) n += c.count;
    return n;
}

// A solver that counts the samples after which its render thread holds a raised overflow or
// divide-by-zero flag (the flags the failure check reads; each thread clears them as it starts a
// work item) or that give a non-finite estimate.
struct FpWatchTiki : Tiki {
    using Tiki::Tiki;
    std::atomic<uint32_t> raised {0};
    float3 renderSample(TikiThread& t, uint32_t x, uint32_t y, uint32_t n) override
    {
        const float3 v = Tiki::renderSample(t, x, y, n);
        if (std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO) || !std::isfinite(v.x) || !std::isfinite(v.y)
            || !std::isfinite(v.z))
            raised.fetch_add(1);
        return v;
    }
};

using Settings = std::vector<std::pair<const char*, const char*>>;

// Renders a scene in a mode with settings on a watched solver; expects it to finish without a
// failure or a raised flag (`what` names the case).
FpWatchTiki& renderWatched(LegacyScene& s, const char* mode, int level, const Settings& settings,
    const std::string& what, float sky = 0.0f)
{
    auto* t = new FpWatchTiki(s.beauty);
    s.make(mode, level, 0x5eed, t);
    for (const auto& [k, v] : settings) s.set(k, v);
    s.uniformSky(sky);
    EXPECT_TRUE(s.render()) << what;
    EXPECT_FALSE(s.solver->failed) << what;
    EXPECT_EQ(t->raised.load(), 0u) << what;
    return *t;
}

// The mean over a w x h image of the pixels' Y estimates.
Stats imageY(LegacyScene& s, uint32_t w, uint32_t h)
{
    Stats out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) out.add(s.xyz(x, y).y);
    return out;
}

// The camera inside a closed grey Lambert sphere (radius 100, albedo rho) with a point light at the
// sphere's centre. The light gives every wall point the same irradiance E, and the light a diffuse
// sphere reflects reaches every point of it equally (the form factor between two points of a sphere
// is constant), so paths of k + 2 edges add rho^k x the direct radiance rho E / pi at every pixel:
// a depth limit D (vertices, the lens included) leaves the sum of rho^k for k = 0 .. D - 3.
constexpr uint32_t kRoomSize = 32;
constexpr double kRoomAlbedo = 0.5;

Stats renderRoom(const char* mode, int level, const Settings& settings, const std::string& what)
{
    LegacyScene s(kRoomSize, kRoomSize, 4);
    sdk::Node wall = s.lambert("room", kRoomAlbedo, kRoomAlbedo, kRoomAlbedo);
    sphereAt(s.world, "roomSphere", {0, 0, 20}, 100.0, wall);
    sdk::Node lamp = s.world.make("pointLight", "lamp");
    lamp[String("intensity")].set(1000.0);
    s.at(lamp, 0, 0, 20);
    Settings all {{"bouncesDiffuse", "1024"}};
    all.insert(all.end(), settings.begin(), settings.end());
    renderWatched(s, mode, level, all, what);
    return imageY(s, kRoomSize, kRoomSize);
}

// An image mean and its standard error.
struct Estimate {
    double mean = 0.0, se = 0.0;
    Estimate() = default;
    Estimate(const Stats& s) : mean(s.mean()), se(s.se()) { }
    // The sum of independent estimates.
    Estimate& operator+=(const Estimate& o)
    {
        mean += o.mean;
        se = std::hypot(se, o.se);
        return *this;
    }
};

// a / b against `expected` within 4 sigma of both means (and 1 % for the spectral rounding of grey).
void expectRatio(const Estimate& a, const Estimate& b, double expected, const std::string& what)
{
    ASSERT_GT(b.mean, 0.0) << what;
    const double r = a.mean / b.mean;
    const double se = std::hypot(a.se / b.mean, r * b.se / b.mean);
    EXPECT_NEAR(r, expected, 4.0 * se + 0.01 * expected) << what;
}

struct Row {
    const char* name;
    std::function<void()> check;
};

void runRows(const Row* rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(rows[i].name);
        rows[i].check();
    }
}

} // namespace

// Cases on records built or traced by hand.
TEST(LegacyTransportCases, EdgeCases)
{
    const Row rows[] = {
        {"an emitter seen from the lens weighs 1 in every mode, with and without disableMis",
            [] {
                Chain c(2, PathVertex::kEmitter);
                for (uint32_t mode = 0; mode <= Tiki::kBpt; ++mode)
                    for (const bool off : {false, true})
                        EXPECT_EQ(hitWeight(mode, off, c.v[1]), 1.0f) << mode;
            }},
        {"disableMis in bpt: an emitter hit at depth 5 weighs 1/5, in ptmis 1/2, in ppt 1 and in lt 0",
            [] {
                Chain c(5, PathVertex::kEmitter);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kBpt, true, c.v[4]), 0.2f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kPpt, true, c.v[4]), 1.0f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kLt, true, c.v[4]), 0.0f);
                // Direct lighting cannot reach the hit (no scene): the hit keeps the whole weight.
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kPtmis, true, c.v[4]), 1.0f);
            }},
        {"disableMis in bpt: direct light at depth 4 weighs 1/5, a light vertex of depth 3 joined to the "
         "lens 1/4, a connection of depths 3 and 2 1/5",
            [] {
                Tiki t {sdk::Node()};
                t.mode = Tiki::kBpt;
                t.disableMis = true;
                const WeightScope w(t);
                Chain camera(4, PathVertex::kSurface), light(3, PathVertex::kSurface);
                ConnectionLobeList lobes;
                lobes.count = 1;
                DirectLightSample d;
                d.vertex = &camera.v[3];
                d.lobes = &lobes;
                EXPECT_FLOAT_EQ(weightDirectLight(w, d, 0, false), 0.2f);
                CameraConnectionSample cs;
                cs.lobes = &lobes;
                EXPECT_FLOAT_EQ(weightCameraConnection(w, light.v[2], cs, 0), 0.25f);
                Connection conn;
                EXPECT_DOUBLE_EQ(
                    weightConnection(w, camera.v[2], light.v[1], conn, 0, 0, nullptr, nullptr), 0.2);
            }},
        {"a camera root with no child or two children gathers nothing",
            [] {
                SampleRig rig("ptmis");
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                rig.t.sampler.startPixel(16, 16, 0);
                ASSERT_TRUE(startCameraSample(sc, *rig.tiki.camera, 16, 16, rig.t.sampler.pixelSample));
                traceCameraTree(sc, rig.t.cameraPath.vertices[0]);
                PathVertex& root = rig.t.cameraPath.vertices[0];
                ASSERT_EQ(root.childCount, 1u);
                float L[8];
                gatherCameraTree(L, sc);
                float lit = 0.0f;
                for (float x : L) lit += x;
                EXPECT_GT(lit, 0.0f); // the emitter seen at the image centre
                for (const uint32_t children : {0u, 2u}) {
                    root.childCount = children;
                    gatherCameraTree(L, sc);
                    for (float x : L) EXPECT_EQ(x, 0.0f) << children;
                }
                root.childCount = 1;
            }},
        {"with directionalGuiding off a light start leaves guideEmitter at -1 and touches no guide cell",
            [] {
                SampleRig rig("lt");
                rig.s.set("directionalGuiding", "off");
                rig.setupGuiding();
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                double2 numbers;
                ASSERT_TRUE(rig.guidedStart(sc, numbers));
                EXPECT_EQ(rig.t.guideEmitter, -1);
                EXPECT_EQ(rig.t.guide.cells.size, 0u);
            }},
        {"a guide not yet ready keeps the pre-drawn numbers and selection weight 1 and counts their cell",
            [] {
                SampleRig rig("lt");
                ASSERT_EQ(rig.tiki.guiding.emitterGuides.size, 1u);
                ASSERT_FALSE(rig.tiki.guiding.emitterGuides[0].ready);
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                const double before = guideCount(rig.t);
                double2 numbers;
                ASSERT_TRUE(rig.guidedStart(sc, numbers));
                EXPECT_EQ(rig.t.guideEmitter, 0);
                EXPECT_EQ(rig.t.guideMax, 0.0f);
                EXPECT_EQ(rig.t.guideCell, &rig.t.guide.cells[0][EmitterGuide::cellOfNumbers(numbers)]);
                EXPECT_EQ(guideCount(rig.t), before + 1.0);
                // The root ray's density is the emission's alone.
                const auto& sun = static_cast<const Emitter&>(*rig.t.lightPath.vertices[0].material);
                EmissionSample es;
                ASSERT_TRUE(sun.sampleEmission(es, numbers, nullptr));
                EXPECT_NEAR(sc.nextRay.pdfForward, es.pdf, 1e-12 * es.pdf);
            }},
    };
    runRows(rows, std::size(rows));
}

// Cases rendered end to end (left out of the thread checker's run for their length).
TEST(LegacyTransportCases, RenderedEdgeCases)
{
    const Row rows[] = {
        {"maxPathDepth 3 leaves the direct light alone, 4 adds one bounce and 10,000 every bounce the "
         "vertex arrays hold; in ppt the point light gives nothing",
            [] {
                const double rho = kRoomAlbedo;
                double all = 0.0; // the sum of rho^k over the 510 bounces a path of 512 vertices takes
                for (int k = 0; k < 510; ++k) all += std::pow(rho, k);
                const Stats direct = renderRoom("ptdl", 10, {{"maxPathDepth", "3"}}, "ptdl 3");
                // bpt past four vertices: LegacyTransportCases.BptDeepPathsInTheRoom.
                for (const char* mode : {"ptdl", "ptmis", "lt", "bpt"}) {
                    const std::string m(mode);
                    const Stats three
                        = m == "ptdl" ? direct : renderRoom(mode, 10, {{"maxPathDepth", "3"}}, m + " 3");
                    expectRatio(three, direct, 1.0, m + " 3 against ptdl");
                    expectRatio(
                        renderRoom(mode, 10, {{"maxPathDepth", "4"}}, m + " 4"), three, 1.0 + rho, m + " 4");
                    if (m == "bpt") continue;
                    expectRatio(renderRoom(mode, 10, {{"maxPathDepth", "10000"}}, m + " 10000"), three, all,
                        m + " 10000");
                }
                const Stats none = renderRoom("ppt", 8, {{"maxPathDepth", "10000"}}, "ppt");
                EXPECT_EQ(none.mean(), 0.0);
            }},
        {"uniqueUnion with disableMis: each strategy alone makes its paths' whole light; light tracing "
         "needs the importance depth 1 and connections the mode bpt",
            [] {
                const double rho = kRoomAlbedo;
                const Stats direct = renderRoom("ptdl", 10, {{"maxPathDepth", "3"}}, "ptdl 3");
                const struct {
                    const char* mode;
                    const char* camera; // depthImportanceContribution
                    const char* light;  // depthRadianceContribution
                    double expected;    // in units of the direct light
                } cases[] = {{"bpt", "2", "1", 1.0}, {"bpt", "1", "2", 1.0}, {"bpt", "3", "1", rho},
                    {"bpt", "2", "2", rho}, {"bpt", "1", "3", rho}, {"ptdl", "3", "1", rho},
                    {"lt", "1", "3", rho}};
                for (const auto& c : cases) {
                    const std::string what = std::string(c.mode) + " " + c.camera + "-" + c.light;
                    expectRatio(renderRoom(c.mode, 10,
                                    {{"uniqueUnion", "true"}, {"disableMis", "true"},
                                        {"depthImportanceContribution", c.camera},
                                        {"depthRadianceContribution", c.light}},
                                    what),
                        direct, c.expected, what);
                }
                // Camera vertices connect to light vertices only in bpt.
                const Stats none = renderRoom("lt", 8,
                    {{"uniqueUnion", "true"}, {"disableMis", "true"}, {"depthImportanceContribution", "2"},
                        {"depthRadianceContribution", "2"}},
                    "lt 2-2");
                EXPECT_EQ(none.mean(), 0.0);
            }},
        {"uniqueUnion in bpt: the weighted strategies of one path length add up to its light",
            [] {
                const double rho = kRoomAlbedo;
                const Stats direct = renderRoom("ptdl", 10, {{"maxPathDepth", "3"}}, "ptdl 3");
                const std::pair<const char*, const char*> two[] = {{"2", "1"}, {"1", "2"}};
                const std::pair<const char*, const char*> three[] = {{"3", "1"}, {"2", "2"}, {"1", "3"}};
                const auto sum = [&](const auto& pairs) {
                    Estimate total;
                    for (const auto& [camera, light] : pairs) {
                        const std::string what = std::string("bpt ") + camera + "-" + light;
                        const Stats one = renderRoom("bpt", 10,
                            {{"uniqueUnion", "true"}, {"depthImportanceContribution", camera},
                                {"depthRadianceContribution", light}},
                            what);
                        EXPECT_GT(one.mean(), 0.0) << what;
                        total += one;
                    }
                    return total;
                };
                expectRatio(sum(two), direct, 1.0, "two edges");
                expectRatio(sum(three), direct, rho, "three edges");
            }},
        {"photons are left where light arrives along a glossy chain on a rough surface, in lt and bpt, "
         "unless caustics is none",
            [] {
                const struct {
                    const char* mode;
                    const char* caustics;
                    bool pane; // a glass pane between the emitter and the disk
                    bool deposits;
                } cases[] = {{"lt", "all", true, true}, {"bpt", "all", true, true},
                    {"bpt", "complexityBased", true, true}, {"lt", "none", true, false},
                    {"bpt", "none", true, false}, {"lt", "all", false, false}, {"bpt", "all", false, false}};
                for (const auto& c : cases) {
                    const std::string what = std::string(c.mode) + " " + c.caustics
                        + (c.pane ? " with a pane" : " without a pane");
                    LegacyScene s(32, 32, 4);
                    s.litDisk(10.0, 60.0, 0.8, 100.0);
                    if (c.pane)
                        placeAt(s.world, s.world.mesh("pane"), {-500, -500, 80}, {1000, 1000, 3},
                            peerkit::clearGlass(s.world, "glass"));
                    const FpWatchTiki& t = renderWatched(s, c.mode, 4, {{"caustics", c.caustics}}, what);
                    EXPECT_EQ(t.photonMap.photonCount() > 0, c.deposits)
                        << what << ": " << t.photonMap.photonCount();
                }
            }},
        {"an emitter disk gives light to its front alone: seen from behind it shows nothing and lights "
         "the wall behind it, facing the lens it leaves that wall dark",
            [] {
                for (const bool facing : {false, true})
                    for (const char* mode : {"ppt", "ptdl", "ptmis", "lt", "bpt"}) {
                        const std::string what = std::string(mode) + (facing ? " facing" : " from behind");
                        LegacyScene s(32, 32, 4);
                        wallAt(s.world, "wall", 100.0, 400.0, 0.8);
                        sdk::Node disk = s.world.make("disk", "lamp");
                        disk[String("radius")].set(20.0);
                        const double f = facing ? -1.0 : 1.0; // a disk faces +z untransformed
                        sdk::Node x = s.world.place(disk);
                        x[String("steps")][0ul][String("xform")].set(
                            hv::math::Mat4d {{1, 0, 0, 0, 0, f, 0, 0, 0, 0, f, 0, 0, 0, 70, 1}});
                        x[String("material")].set(glowMaterial(s.world, "glow"));
                        renderWatched(s, mode, 6, {}, what);
                        // The disk covers the centre pixels; the corners see the wall.
                        Stats lamp, wall;
                        for (uint32_t y = 0; y < 32; ++y)
                            for (uint32_t xx = 0; xx < 32; ++xx) {
                                const double r = std::hypot(xx + 0.5 - 16.0, y + 0.5 - 16.0);
                                if (r < 5.0) lamp.add(s.xyz(xx, y).y);
                                if (r > 18.0) wall.add(s.xyz(xx, y).y);
                            }
                        ASSERT_GT(lamp.n, 0u);
                        ASSERT_GT(wall.n, 0u);
                        if (facing) {
                            EXPECT_GT(lamp.mean(), 0.0) << what;
                            EXPECT_EQ(wall.mean(), 0.0) << what;
                        } else {
                            EXPECT_EQ(lamp.mean(), 0.0) << what;
                            EXPECT_GT(wall.mean(), 0.0) << what;
                        }
                    }
            }},
        {"no valid scene raises an overflow or divide-by-zero flag in any mode",
            [] {
                const std::function<void(LegacyScene&)> scenes[] = {
                    [](LegacyScene& s) {
                        s.litDisk()[String("color")].set(hv::math::Rgbad {1.0, 0.25, 0.05, 1.0});
                    },
                    [](LegacyScene& s) {
                        sphereAt(s.world, "ball", {0, 0, 150}, 40.0, s.lambert("white", 1, 1, 1));
                    },
                    [](LegacyScene& s) {
                        sphereAt(s.world, "lamp", {40, -40, 140}, 14.0, glowMaterial(s.world, "glow"));
                        for (const auto& [name, colour, g, z] :
                            {std::tuple {"grey", hv::math::Rgbad {0.8, 0.8, 0.8, 1.0}, 0.0, 160.0},
                                std::tuple {
                                    "chromatic", hv::math::Rgbad {0.95, 0.6, 0.2, 1.0}, 0.4, 120.0}}) {
                            sdk::Node fog = s.world.make("volumetricMaterial", name);
                            fog[String("density")].set(0.06);
                            fog[String("color")].set(colour);
                            fog[String("anisotropy")].set(g);
                            sphereAt(s.world, (std::string(name) + "Ball").c_str(), {-5, 5, z}, 20.0, fog);
                        }
                        wallAt(s.world, "back", 230.0, 600.0, 0.8);
                    },
                    [](LegacyScene& s) {
                        const sdk::Node glass = peerkit::clearGlass(s.world, "glass");
                        for (int i = 0; i < 3; ++i)
                            placeAt(s.world, s.world.mesh(("pane" + std::to_string(i)).c_str()),
                                {-500, -500, 40.0 + 6.0 * i}, {1000, 1000, 3}, glass);
                        s.litDisk(10.0, 150.0, 0.8, 200.0);
                    },
                    [](LegacyScene& s) {
                        sphereAt(s.world, "ball", {0, 0, 400}, 250.0, glowMaterial(s.world, "glow"));
                        sdk::Node ink = s.world.make("volumetricMaterial", "ink");
                        ink[String("density")].set(0.03);
                        ink[String("color")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
                        placeAt(s.world, s.world.mesh("slab"), {-1000, -1000, 50}, {1000, 2000, 20}, ink);
                    },
                };
                const char* names[] = {"coloured emitter over a disk", "white sphere in a furnace",
                    "grey and chromatic fog", "glass panes", "absorbing slab"};
                for (size_t i = 0; i < std::size(scenes); ++i)
                    for (const char* mode : {"ppt", "ptdl", "ptmis", "lt", "bpt"}) {
                        LegacyScene s(32, 32, 4);
                        scenes[i](s);
                        renderWatched(
                            s, mode, 4, {}, std::string(names[i]) + " " + mode, i == 1 ? 1.0f : 0.0f);
                        expectEvenFiniteImage(s.image(), 32, 32, std::string(names[i]) + " " + mode);
                    }
            }},
    };
    runRows(rows, std::size(rows));
}

// The room in bpt with five vertices and with every bounce: the sums of rho^k (1.75 and 2 for 2).
// ("disableMis" is left out: its uniform weights count the emitter-hit strategy, which never
// reaches a point light.)
TEST(LegacyTransportCases, BptDeepPathsInTheRoom)
{
    const double rho = kRoomAlbedo;
    const Stats three = renderRoom("bpt", 10, {{"maxPathDepth", "3"}}, "bpt 3");
    double all = 0.0;
    for (int k = 0; k < 510; ++k) all += std::pow(rho, k);
    expectRatio(
        renderRoom("bpt", 10, {{"maxPathDepth", "5"}}, "bpt 5"), three, 1.0 + rho + rho * rho, "bpt 5");
    expectRatio(renderRoom("bpt", 10, {{"maxPathDepth", "10000"}}, "bpt 10000"), three, all, "bpt 10000");
}
