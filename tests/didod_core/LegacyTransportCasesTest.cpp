// Edge cases of the legacy solver's light transport, one row each. By hand: the weights' fixed
// answers (an emitter seen from the lens, the uniform weights of "disableMis"), the gather of a
// root without exactly one child, the light start of a guided emitter with guiding off or a guide
// not yet ready, the photon deposit's rules and depth order, connections of single-wavelength
// sub-paths, no direct light in a chromatic medium. Rendered: the path-depth limit from its least
// value to far past the vertex arrays, the strategies one at a time under "uniqueUnion", photon
// deposits and the caustic they carry, one-sided emitters, receivers that cast no shadows,
// "usePureRandoms", and no floating-point flag on valid scenes in any mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connect.h"
#include "didod/core/solvers/legacy/DirectLight.h"
#include "didod/core/solvers/legacy/Gather.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "tests/didod_core/LegacyPeerKit.h"
#include "hv_core/math/Constants.h"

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

// A scene made by a builder, set up in a mode for samples traced by hand.
struct BuiltScene {
    LegacyScene s {32, 32, 1};
    Tiki* made = nullptr;
    BuiltScene(const char* mode, const std::function<void(LegacyScene&)>& build)
    {
        build(s);
        made = &s.make(mode, 1);
    }
};

struct BuiltRig : BuiltScene, HandRig {
    BuiltRig(const char* mode, const std::function<void(LegacyScene&)>& build)
        : BuiltScene(mode, build), HandRig(s, *made)
    { }
};

// A white Lambert floor at depth 100 facing the lens, lit by a sphere of radius 10 and luminance
// 100 at depth 50; with an occluder, a 40 x 40 grey slab at depth 70 between them that the lens
// does not see; the floor with castShadows on or off.
void shadowScene(LegacyScene& s, bool occluder, bool floorCasts)
{
    sdk::Node disk = s.world.make("disk", "floor");
    disk[String("radius")].set(400.0);
    sdk::Node x = s.world.place(disk);
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 100, 1}});
    x[String("material")].set(s.lambert("floorMaterial", 0.8, 0.8, 0.8));
    if (!floorCasts) {
        sdk::Node flags = s.world.make("renderFlags", "receiverFlags");
        flags[String("castShadows")].set(false);
        sdk::Input slot = x[String("renderFlags")];
        slot = flags;
    }
    sphereAt(s.world, "ball", {0, 0, 50}, 10.0, glowMaterial(s.world, "glow"));
    if (occluder) {
        sdk::Node o = s.world.place(s.world.mesh("occluder"));
        o[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{40, 0, 0, 0, 0, 40, 0, 0, 0, 0, 2, 0, -20, -20, 70, 1}});
        o[String("material")].set(s.lambert("occluderMaterial", 0.5, 0.5, 0.5));
        sdk::Node flags = s.world.make("renderFlags", "occluderFlags");
        flags[String("visibleToCamera")].set(false);
        sdk::Input slot = o[String("renderFlags")];
        slot = flags;
    }
}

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
    const std::string& what, float sky = 0.0f, uint64_t seed = 0x5eed)
{
    auto* t = new FpWatchTiki(s.beauty);
    s.make(mode, level, seed, t);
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

void buildRoom(LegacyScene& s)
{
    sdk::Node wall = s.lambert("room", kRoomAlbedo, kRoomAlbedo, kRoomAlbedo);
    sphereAt(s.world, "roomSphere", {0, 0, 20}, 100.0, wall);
    sdk::Node lamp = s.world.make("pointLight", "lamp");
    lamp[String("intensity")].set(1000.0);
    s.at(lamp, 0, 0, 20);
}

Stats renderRoom(const char* mode, int level, const Settings& settings, const std::string& what)
{
    LegacyScene s(kRoomSize, kRoomSize, 4);
    buildRoom(s);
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

// The pixels' Y estimates of a w x h image, row by row.
std::vector<double> pixelsY(LegacyScene& s, uint32_t w, uint32_t h)
{
    std::vector<double> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) out.push_back(s.xyz(x, y).y);
    return out;
}

// The paired statistic of two images of independent estimates with the same expectation at every
// pixel, over the pixels `use` picks: sum(a - b) / sqrt(sum (a - b)^2), about standard normal.
double pairedZ(
    const std::vector<double>& a, const std::vector<double>& b, const std::function<bool(size_t)>& use)
{
    double d = 0.0, d2 = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        if (use(i)) {
            d += a[i] - b[i];
            d2 += (a[i] - b[i]) * (a[i] - b[i]);
        }
    return d2 > 0.0 ? d / std::sqrt(d2) : 0.0;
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
        // The uniform weights of paths every strategy makes (an emitter hit at depth 5 weighs 1/5 in
        // bpt): LegacyWeights.EveryStrategyOfAPathSumsToOne.
        {"disableMis: an emitter hit that no other strategy can make (no scene) keeps the whole weight in "
         "bpt, ptmis and ppt, and weighs 0 in lt",
            [] {
                Chain c(5, PathVertex::kEmitter);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kBpt, true, c.v[4]), 1.0f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kPpt, true, c.v[4]), 1.0f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kLt, true, c.v[4]), 0.0f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kPtmis, true, c.v[4]), 1.0f);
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
                // The start's point is the numbers' own on the disk across the scene, and the root
                // ray's density is the selection weight 1.
                const PathVertex& root = rig.t.lightPath.vertices[0];
                const double3 at = rig.tiki.distantStartPoint(root.shadingNormal, numbers);
                EXPECT_EQ(root.position.x, at.x);
                EXPECT_EQ(root.position.y, at.y);
                EXPECT_EQ(root.position.z, at.z);
                EXPECT_EQ(sc.nextRay.pdfForward, 1.0);
            }},
        {"a light vertex reached along glossy scattering (0.9) on a material of roughness value 0.5 or on a "
         "Lambert deposits one photon; at 0.84, on a value of 0.6 or with every channel below 1e-20 none; "
         "after a deposit only shallower vertices of the tree deposit",
            [] {
                SampleRig rig("lt");
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                ASSERT_NE(sc.caustics.mode, uint32_t(CausticSettings::None));
                // The roughness value runs as the lobes' measure (0 diffuse, 1 mirror), the
                // materials' roughness the other way.
                MaterialLambert lambert, half, value06;
                half.roughness = 0.5f;
                value06.roughness = 0.4f;
                const auto vertex = [](uint32_t depth, float lobe, const Material& m, float w) {
                    PathVertex v;
                    v.kind = PathVertex::kSurface;
                    v.depth = depth;
                    v.lobeRoughness = lobe;
                    v.material = &m;
                    std::fill(v.throughput, v.throughput + 8, w);
                    v.ray.direction = {0.0, 0.0, -1.0};
                    v.geometricNormal = v.shadingNormal = {0.0f, 0.0f, 1.0f};
                    return v;
                };
                const auto deposits = [&](const PathVertex& v) {
                    const uint64_t before = rig.t.photons.size;
                    depositPhoton(sc, v);
                    return rig.t.photons.size - before;
                };
                const auto newTree = [&] {
                    rig.t.sampler.startPixel(0, 0, 0);
                    rig.t.sampler.startLightPath();
                    double3 origin;
                    startLightTree(sc, origin);
                    ASSERT_EQ(sc.photonDepthLimit, 255u);
                };
                newTree();
                EXPECT_EQ(deposits(vertex(4, 0.84f, lambert, 1.0f)), 0u);
                EXPECT_EQ(deposits(vertex(4, 0.9f, value06, 1.0f)), 0u);
                EXPECT_EQ(deposits(vertex(4, 0.9f, lambert, 0.9e-20f)), 0u);
                EXPECT_EQ(deposits(vertex(4, 0.9f, half, 1.0f)), 1u);
                // Depth 4 again, or deeper, deposits nothing; depth 3 still can.
                EXPECT_EQ(deposits(vertex(4, 0.9f, lambert, 1.0f)), 0u);
                EXPECT_EQ(deposits(vertex(6, 0.9f, lambert, 1.0f)), 0u);
                EXPECT_EQ(deposits(vertex(3, 0.9f, lambert, 1.0f)), 1u);
                EXPECT_EQ(deposits(vertex(3, 0.9f, lambert, 1.0f)), 0u);
                // A new tree starts over; after a deposit at depth 2 nothing follows.
                newTree();
                EXPECT_EQ(deposits(vertex(2, 0.9f, lambert, 1.0f)), 1u);
                for (const uint32_t d : {2u, 3u, 5u})
                    EXPECT_EQ(deposits(vertex(d, 0.9f, lambert, 1.0f)), 0u) << d;
                // The photon carries the vertex's power as XYZ of the wavelength record.
                const Photon& p = rig.t.photons[rig.t.photons.size - 1];
                double y = 0.0;
                for (int i = 0; i < 8; ++i) y += sc.wavelengths->colorMatchingY[i];
                EXPECT_NEAR(p.power.y, y, 1e-6 * std::fabs(y));
            }},
        {"a connection of two single-wavelength sub-paths is scaled by 1/8: each carries its channel times "
         "8, "
         "so over the 8 channels both can keep the estimate is the full connection's, as it is with one side "
         "collapsed and unscaled",
            [] {
                BuiltRig rig("bpt", buildRoom);
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                rig.t.sampler.startPixel(16, 16, 0);
                ASSERT_TRUE(startCameraSample(sc, *rig.tiki.camera, 16, 16, rig.t.sampler.pixelSample));
                traceCameraTree(sc, rig.t.cameraPath.vertices[0]);
                rig.t.sampler.startLightPath();
                double3 origin;
                ASSERT_TRUE(startLightTree(sc, origin));
                traceLightTree(sc, rig.t.lightPath.vertices[0], &origin);
                const PathVertex& croot = rig.t.cameraPath.vertices[0];
                const PathVertex& lroot = rig.t.lightPath.vertices[0];
                ASSERT_EQ(croot.childCount, 1u);
                ASSERT_GE(lroot.childCount, 1u);
                PathVertex& c = rig.t.cameraPath.vertices[croot.children[0]];
                PathVertex& l = rig.t.lightPath.vertices[lroot.children[0]];
                ASSERT_EQ(c.depth + l.depth, 4u);
                float full[8];
                ASSERT_TRUE(connect(full, sc, c, l, false));
                float fullSum = 0.0f;
                for (float x : full) fullSum += x;
                ASSERT_GT(fullSum, 0.0f);
                float ct[8], lt[8];
                std::copy(c.throughput, c.throughput + 8, ct);
                std::copy(l.throughput, l.throughput + 8, lt);
                // Collapse to channel k: that channel times 8, the others 0.
                const auto collapse = [](PathVertex& v, const float* t, int k) {
                    v.ray.flags |= RayRecord::kOneWavelength;
                    for (int i = 0; i < 8; ++i) v.throughput[i] = i == k ? 8.0f * t[i] : 0.0f;
                };
                for (const bool both : {false, true}) {
                    double mean[8] = {};
                    for (int k = 0; k < 8; ++k) {
                        collapse(c, ct, k);
                        if (both) collapse(l, lt, k);
                        float out[8];
                        ASSERT_TRUE(connect(out, sc, c, l, false)) << k;
                        for (int i = 0; i < 8; ++i) mean[i] += out[i] / 8.0;
                    }
                    for (int i = 0; i < 8; ++i)
                        EXPECT_NEAR(mean[i], full[i], 1e-5 * std::fabs(full[i])) << both << " " << i;
                }
            }},
        {"a receiver that casts no shadows is lit behind an occluder and marks its emitter as seen; one that "
         "casts them is not",
            [] {
                for (const bool casts : {false, true}) {
                    BuiltRig rig("ptdl", [&](LegacyScene& s) { shadowScene(s, true, casts); });
                    // Tiles with direct-light guiding ("dlGuiding").
                    rig.tiki.guiding.setup(
                        {32, 32}, rig.tiki.renderScene->lights.sampled, false, true, false, false);
                    ASSERT_TRUE(rig.tiki.guiding.hasTiles());
                    SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                    // 12 pixels right of the centre: the floor, in the occluder's shadow.
                    rig.t.sampler.startPixel(28, 16, 0);
                    ASSERT_TRUE(startCameraSample(sc, *rig.tiki.camera, 28, 16, rig.t.sampler.pixelSample));
                    traceCameraTree(sc, rig.t.cameraPath.vertices[0]);
                    const PathVertex& root = rig.t.cameraPath.vertices[0];
                    ASSERT_EQ(root.childCount, 1u);
                    const PathVertex& v = rig.t.cameraPath.vertices[root.children[0]];
                    ASSERT_EQ(v.kind, PathVertex::kSurface);
                    ASSERT_EQ(v.depth, 2u);
                    ASSERT_NE(v.tile, nullptr);
                    ASSERT_EQ(v.tile->seen(true), 0u);
                    // Light samples over a grid of numbers: half the ball faces away from v.
                    PathVertex u = v;
                    uint32_t lit = 0;
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j) {
                            u.lightRandoms[0] = (i + 0.5) / 4.0;
                            u.lightRandoms[1] = (j + 0.5) / 4.0;
                            u.lightRandoms[2] = 0.5;
                            float out[8];
                            if (!directLight(out, sc, u)) continue;
                            float sum = 0.0f;
                            for (float x : out) sum += x;
                            if (sum > 0.0f) ++lit;
                        }
                    if (casts)
                        EXPECT_EQ(lit, 0u);
                    else
                        EXPECT_GE(lit, 4u);
                    EXPECT_EQ(v.tile->seen(true), casts ? 0u : 1u) << casts;
                }
            }},
        {"a medium vertex in a chromatic medium receives no direct light",
            [] {
                BuiltRig rig("ptmis", buildRoom);
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                MaterialLambert fog;
                const float sigma[8] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f};
                ASSERT_EQ(isChromatic(sigma), 1u);
                MediumSlot slot;
                slot.material = &fog;
                slot.medium = &fog;
                slot.extinction = sigma;
                slot.scattering = sigma;
                slot.chromatic = 1;
                PathVertex m;
                m.kind = PathVertex::kMedium;
                m.depth = 2;
                m.material = &fog;
                m.position = {0.0, 0.0, 50.0};
                std::fill(m.throughput, m.throughput + 8, 1.0f);
                std::fill(m.lightRandoms, m.lightRandoms + 3, 0.5);
                m.ray.direction = {0.0, 0.0, 1.0};
                m.ray.parent = &rig.t.cameraPath.vertices[0];
                m.ray.setMedium(slot);
                float out[8];
                std::fill(out, out + 8, 1.0f);
                EXPECT_FALSE(directLight(out, sc, m));
                for (float x : out) EXPECT_EQ(x, 0.0f);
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
        {"photons carry the caustic: in lt, where a diffuse floor lit and seen through a glass pane reaches "
         "the "
         "lens through its gathered photons alone, it shows the light it has without the pane times the "
         "pane's transmittance twice",
            [] {
                // A lamp far above a dark floor and a thin pane (index 1.5) between them, the
                // lens on the lamp's side. At the angles used (under 25 degrees from the normal)
                // each face reflects R = 0.04 to 0.0415; the pane passes (1 - R) / (1 + R) with its
                // inner reflections, and mirrors 2R / (1 + R) of the floor's own light back onto
                // it (the floor's albedo of it, 0.1 x 0.077, is left in the expectation).
                // The estimate's own biases, both of order 1 / K over K iterations: the first
                // iteration gathers from an empty map (the factor (K - 1) / K, exact), and a
                // gather whose uniformity test shrinks its record's radius divides the photons it
                // found within the old radius by the new area, up to twice their share; the test
                // fails on clustered photons, so those gathers are the larger ones. That excess
                // only adds: measured at this level (K = 74), six seeds a run, it was +1.2 % to
                // +5.6 % (lamp radii 4 and 8) over the expectation, while the same renders gathering
                // with each pixel's fixed radius gave +0.4 % and +1.0 % (within their 1.3 %
                // spread). Hence 4 sigma below, and 6 % plus 4 sigma above.
                constexpr double rho = 0.1, R = 0.04;
                const double T = (1.0 - R) / (1.0 + R);
                double expected = T * T * (1.0 + rho * 2.0 * R / (1.0 + R));
                double iterations = 0.0;
                const auto render = [&](bool pane, const char* mode, int level, uint64_t seed) {
                    LegacyScene s(32, 32, 4);
                    s.litDisk(8.0, 40.0, rho, 200.0);
                    if (pane)
                        placeAt(s.world, s.world.mesh("pane"), {-500, -500, 60}, {1000, 1000, 0.2},
                            peerkit::clearGlass(s.world, "glass"));
                    const Tiki& t = renderWatched(s, mode, level, {{"caustics", "all"}},
                        std::string(mode) + (pane ? " pane" : ""), 0.0f, seed);
                    iterations = double(t.passes);
                    return pixelsY(s, 32, 32);
                };
                const std::vector<double> reference = render(false, "ptdl", 20, 0x5eed);
                // The floor pixels: off the lamp's image by two pixels, within 12 of the centre.
                const double top = *std::max_element(reference.begin(), reference.end());
                uint32_t lamp = 0;
                for (double y : reference) lamp += y > 0.5 * top ? 1u : 0u;
                ASSERT_GT(lamp, 0u);
                const double inner = std::sqrt(lamp / hv::math::kPi) + 2.0;
                std::vector<size_t> floor;
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < 32; ++x) {
                        const double r = std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0);
                        if (r > inner && r < 12.0) floor.push_back(y * 32 + x);
                    }
                ASSERT_GT(floor.size(), 100u);
                double refSum = 0.0;
                for (size_t i : floor) refSum += reference[i];
                ASSERT_GT(refSum, 0.0);
                // Without photons the floor behind the pane stays dark in lt.
                LegacyScene none(32, 32, 4);
                none.litDisk(8.0, 40.0, rho, 200.0);
                placeAt(none.world, none.world.mesh("pane"), {-500, -500, 60}, {1000, 1000, 0.2},
                    peerkit::clearGlass(none.world, "glass"));
                renderWatched(none, "lt", 4, {{"caustics", "none"}}, "lt none");
                const std::vector<double> dark = pixelsY(none, 32, 32);
                for (size_t i : floor) EXPECT_EQ(dark[i], 0.0) << i;
                // Independent renders give the ratio's spread.
                Stats ratio;
                for (uint64_t seed = 1; seed <= 6; ++seed) {
                    const std::vector<double> lit = render(true, "lt", 16, seed);
                    double sum = 0.0;
                    for (size_t i : floor) sum += lit[i];
                    ratio.add(sum / refSum);
                }
                ASSERT_GT(iterations, 1.0);
                expected *= (iterations - 1.0) / iterations;
                EXPECT_GT(ratio.mean(), expected - 4.0 * ratio.se()) << ratio.mean() << " +- " << ratio.se();
                EXPECT_LT(ratio.mean(), 1.06 * expected + 4.0 * ratio.se())
                    << ratio.mean() << " +- " << ratio.se();
            }},
        {"a receiver that casts no shadows is lit without shadow tests: behind an occluder it shows the "
         "light "
         "it has without one, while a receiver that casts them lies in its shadow",
            [] {
                // Direct light alone (three vertices), the occluder hidden from the lens; one render
                // thread, so the estimates are the same on every run.
                const auto render = [](bool occluder, bool floorCasts) {
                    LegacyScene s(32, 32, 1);
                    shadowScene(s, occluder, floorCasts);
                    renderWatched(s, "ptdl", 10, {{"maxPathDepth", "3"}},
                        std::string(occluder ? "occluder" : "open") + (floorCasts ? "" : " no shadows"));
                    return pixelsY(s, 32, 32);
                };
                const std::vector<double> open = render(false, true);
                const std::vector<double> lit = render(true, false);
                const std::vector<double> shadowed = render(true, true);
                // The receiver's pixels: those that do not see the lamp (the image's brightest).
                const double top = *std::max_element(open.begin(), open.end());
                const auto receiver = [&](size_t i) { return open[i] > 0.0 && open[i] < 0.5 * top; };
                double openSum = 0.0, litSum = 0.0, shadowSum = 0.0;
                uint32_t n = 0;
                for (size_t i = 0; i < open.size(); ++i)
                    if (receiver(i)) {
                        openSum += open[i];
                        litSum += lit[i];
                        shadowSum += shadowed[i];
                        ++n;
                    }
                ASSERT_GT(n, 300u);
                const std::function<bool(size_t)> parts[]
                    = {receiver, [&](size_t i) { return receiver(i) && i % 32 < 16; },
                        [&](size_t i) { return receiver(i) && i / 32 < 16; }};
                for (size_t k = 0; k < std::size(parts); ++k)
                    EXPECT_LT(std::fabs(pairedZ(lit, open, parts[k])), 4.0) << k;
                EXPECT_NEAR(litSum / openSum, 1.0, 0.02);
                // The occluder's shadow takes a clear part of the receiver's light when it is tested.
                EXPECT_LT(shadowSum, 0.9 * openSum);
            }},
        {"usePureRandoms draws the camera samples afresh: their estimates equal those of the point sets "
         "within their variance, pixel by pixel, in every half of the image",
            [] {
                for (const char* mode : {"ptdl", "bpt"}) {
                    const auto render = [&](bool pure) {
                        LegacyScene s(32, 32, 4);
                        s.litDisk();
                        renderWatched(s, mode, 8, {{"usePureRandoms", pure ? "true" : "false"}},
                            std::string(mode) + (pure ? " pure" : ""));
                        return pixelsY(s, 32, 32);
                    };
                    const std::vector<double> lds = render(false), pure = render(true);
                    EXPECT_NE(lds, pure) << mode;
                    const std::function<bool(size_t)> halves[]
                        = {[](size_t i) { return i % 32 < 16; }, [](size_t i) { return i % 32 >= 16; },
                            [](size_t i) { return i / 32 < 16; }, [](size_t i) { return i / 32 >= 16; }};
                    for (size_t h = 0; h < std::size(halves); ++h)
                        EXPECT_LT(std::fabs(pairedZ(pure, lds, halves[h])), 4.0) << mode << " half " << h;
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
// With "disableMis" too: its uniform weights count the strategies that reach the point light (no
// camera path hits it).
TEST(LegacyTransportCases, BptDeepPathsInTheRoom)
{
    const double rho = kRoomAlbedo;
    const Stats three = renderRoom("bpt", 10, {{"maxPathDepth", "3"}}, "bpt 3");
    double all = 0.0;
    for (int k = 0; k < 510; ++k) all += std::pow(rho, k);
    expectRatio(
        renderRoom("bpt", 10, {{"maxPathDepth", "5"}}, "bpt 5"), three, 1.0 + rho + rho * rho, "bpt 5");
    expectRatio(renderRoom("bpt", 10, {{"maxPathDepth", "5"}, {"disableMis", "true"}}, "bpt 5 disableMis"),
        three, 1.0 + rho + rho * rho, "bpt 5 disableMis");
    expectRatio(renderRoom("bpt", 10, {{"maxPathDepth", "10000"}}, "bpt 10000"), three, all, "bpt 10000");
}
