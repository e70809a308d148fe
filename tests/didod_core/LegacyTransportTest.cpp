// The legacy solver's light transport end to end: scenes with an independently known answer
// rendered through the built-in solver hook in each mode, pixels compared as linear XYZ estimates
// within tolerances taken from their spread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "didod/core/camera/Camera.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "hv_core/math/Constants.h"

using namespace transportkit;

namespace {

// Pixels whose centre lies within [r0, r1) pixels of the image centre.
Stats ring(LegacyScene& s, uint32_t w, uint32_t h, double r0, double r1, int channel)
{
    Stats out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0);
            if (d < r0 || d >= r1) continue;
            const float3 v = s.xyz(x, y);
            out.add(channel == 0 ? v.x : channel == 1 ? v.y : v.z);
        }
    return out;
}

// The pixels of a Lambert plane of albedo rho (at height planeZ along z, the axis the camera looks
// along) lit by an emitting sphere of radius R whose centre stands h = |ballZ - planeZ| off the
// plane on the camera's axis: a plane point at distance |d| from the centre receives
// pi L R^2 h / |d|^3 and shows rho L R^2 h / |d|^3. Each pixel outside the sphere's image divided by
// the sphere's own (centre) pixels and by rho R^2 h / |d|^3, per X, Y and Z channel.
void planeViewFactorRatios(
    LegacyScene& s, uint32_t W, uint32_t H, double planeZ, double ballZ, double R, double rho, Stats ratio[3])
{
    const Camera& cam = *s.world.render.camera;
    Stats own[3];
    for (uint32_t y = H / 2 - 2; y < H / 2 + 2; ++y)
        for (uint32_t x = W / 2 - 2; x < W / 2 + 2; ++x) {
            const float3 v = s.xyz(x, y);
            own[0].add(v.x);
            own[1].add(v.y);
            own[2].add(v.z);
        }
    ASSERT_GT(own[1].mean(), 0.0);
    const double h = std::fabs(ballZ - planeZ);
    const float3 eye = cam.position();
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            if (std::hypot(x + 0.5 - W / 2.0, y + 0.5 - H / 2.0) < 10.0) continue;
            const double3 p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
            const double3 dir {p.x - eye.x, p.y - eye.y, p.z - eye.z};
            const double t = (planeZ - eye.z) / dir.z;
            const double3 q {eye.x + t * dir.x, eye.y + t * dir.y, planeZ};
            const double3 d {-q.x, -q.y, ballZ - planeZ};
            const double dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const double k = rho * R * R * h / (dl * dl * dl);
            const float3 v = s.xyz(x, y);
            ratio[0].add(v.x / own[0].mean() / k);
            ratio[1].add(v.y / own[1].mean() / k);
            ratio[2].add(v.z / own[2].mean() / k);
        }
}

} // namespace

TEST(LegacyTransport, AWhiteSphereVanishesInAUniformFurnace)
{
    const struct {
        const char* mode;
        bool disableMis;
    } cases[] = {{"ppt", false}, {"ptdl", false}, {"ptmis", false}, {"ptmis", true}, {"lt", false},
        {"bpt", false}, {"bpt", true}};
    for (const auto& c : cases) {
        LegacyScene s(32, 32);
        sdk::Node ball = s.world.make("sphere", "ball");
        ball[String("radius")].set(40.0);
        s.at(ball, 0, 0, 150);
        sdk::Input d = s.settings[String("defaultMaterial")];
        d = s.lambert("white", 1, 1, 1);
        s.make(c.mode, 8);
        if (c.disableMis) s.set("disableMis", "true");
        s.uniformSky(1.0f);
        ASSERT_TRUE(s.render()) << c.mode;
        EXPECT_FALSE(s.solver->failed) << c.mode;
        for (int ch = 0; ch < 3; ++ch) {
            const Stats sphere = ring(s, 32, 32, 0.0, 6.0, ch);
            const Stats sky = ring(s, 32, 32, 13.0, 100.0, ch);
            ASSERT_GT(sphere.n, 50u);
            ASSERT_GT(sky.n, 50u);
            ASSERT_GT(sky.mean(), 0.0);
            const double se = std::sqrt(sphere.se() * sphere.se() + sky.se() * sky.se());
            EXPECT_NEAR(sphere.mean(), sky.mean(), 4.0 * se + 1e-6 * sky.mean())
                << c.mode << (c.disableMis ? " disableMis" : "") << " channel " << ch;
        }
    }
}

// An emitting sphere (radius R, luminance L, a saturated colour) hangs h in front of a white
// Lambert disk of albedo rho facing the camera. A disk point at distance |d| from the sphere's
// centre receives pi L R^2 h / |d|^3 and shows rho L R^2 h / |d|^3: divided by the sphere's own
// pixels, rho R^2 h / |d|^3 in each of X, Y and Z (the chromaticity of the light is kept).
TEST(LegacyTransport, AColouredEmitterLightsAWhitePlaneByItsViewFactor)
{
    const double R = 10.0, D = 100.0, h = 30.0, rho = 0.8;
    const uint32_t W = 32, H = 32;
    const struct {
        const char* mode;
        const char* key; // a setting that must not change the answer (or empty)
        const char* value;
    } cases[] = {{"ppt", "", ""}, {"ptdl", "", ""}, {"ptmis", "", ""}, {"lt", "", ""}, {"bpt", "", ""},
        {"ppt", "maxPathDepth", "3"}, {"ptmis", "maxPathDepth", "3"}, {"lt", "maxPathDepth", "3"},
        {"bpt", "maxPathDepth", "3"}, {"bpt", "disableMis", "true"}};
    for (const auto& variant : cases) {
        const char* mode = variant.mode;
        LegacyScene s(W, H, 4);
        sdk::Node e = s.litDisk(R, D - h, rho, D);
        e[String("color")].set(hv::math::Rgbad {1.0, 0.25, 0.05, 1.0});
        s.make(mode, 12);
        if (variant.key[0]) s.set(variant.key, variant.value);
        s.uniformSky(0.0f); // no light but the sphere's
        ASSERT_TRUE(s.render()) << mode;
        EXPECT_FALSE(s.solver->failed) << mode;
        // Disk pixels well outside the sphere's image: per-pixel ratios within their spread.
        Stats ratio[3];
        planeViewFactorRatios(s, W, H, D, D - h, R, rho, ratio);
        ASSERT_GT(ratio[1].n, 100u);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ratio[c].mean(), 1.0, 4.0 * ratio[c].se() + 0.01)
                << mode << " " << variant.key << " channel " << c;
    }
}

// Light paths end on the ground plane and on an instance hidden from indirect light: no strategy
// that needs a light vertex there may take a share of the paths that reach it, so the plane shows
// the same view factor of an emitting sphere as a plain disk does (the geometry of the test
// above: the camera looks down on the ground from height D, the sphere h above it).
TEST(LegacyTransport, APlaneWhereLightPathsEndShowsTheViewFactor)
{
    const double R = 10.0, D = 100.0, h = 30.0, rho = 0.8;
    const uint32_t W = 32, H = 32;
    const struct {
        const char* mode;
        bool ground; // the ground plane, else a disk hidden from indirect light
        bool disableMis;
    } cases[] = {{"ptmis", true, false}, {"bpt", true, false}, {"bpt", true, true}, {"ptmis", false, false},
        {"bpt", false, false}, {"bpt", false, true}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + (c.ground ? " ground" : " hidden disk")
            + (c.disableMis ? " disableMis" : "");
        SCOPED_TRACE(what);
        LegacyScene s(W, H, 4);
        const sdk::Node glow = glowMaterial(s.world, "glow");
        double planeZ = D, ballZ = D - h;
        if (c.ground) {
            s.placeCamera(hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, D, 1}});
            sdk::Node ground = s.world.make("groundPlane", "ground");
            ground[String("material")].set(s.lambert("groundMaterial", rho, rho, rho));
            s.settings[String("groundPlane")].set(ground);
            planeZ = 0.0;
            ballZ = h;
        } else {
            sdk::Node flags = s.world.make("renderFlags", "floorFlags");
            flags[String("visibleToIndirect")].set(false);
            wallAt(s.world, "floor", D, 400.0, rho, flags);
        }
        sphereAt(s.world, "ball", {0, 0, ballZ}, R, glow);
        s.make(c.mode, 12);
        if (c.disableMis) s.set("disableMis", "true");
        s.uniformSky(0.0f);
        ASSERT_TRUE(s.render());
        EXPECT_FALSE(s.solver->failed);
        Stats ratio[3];
        planeViewFactorRatios(s, W, H, planeZ, ballZ, R, rho, ratio);
        ASSERT_GT(ratio[1].n, 100u);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(ratio[ch].mean(), 1.0, 4.0 * ratio[ch].se() + 0.01) << ch;
    }
}

// A directional light of illuminance E arrives at angle t on a Lambert disk of albedo rho facing the
// camera: the disk shows rho E cos(t) / pi. An emitting sphere of luminance L behind the disk (the
// disk's front never sees it) gives the scale: divided by its own pixels, the disk shows
// rho E cos(t) / (pi L). The light is a delta in direction: "ptdl" and "ptmis" make all of it by
// direct lighting, "lt" by the light paths it starts on the disk across the scene (the sphere's
// pixels by its own camera paths), "bpt" by both weighted together, and "ppt", whose camera paths
// cannot hit it, shows nothing. A point light of intensity I at P before the disk gives
// rho I cos / (pi L d^2) at a disk point a distance d from P, cos the angle at the point. With
// "disableMis" the two strategies that make the disk's paths weigh a half each. The scene moved by
// (1e3, 2e3, -3e3) or (1e4, 2e4, -3e4) times its bounding radius shows the same.
TEST(LegacyTransport, SingularLightsGiveTheirIrradianceTimesTheCosine)
{
    const double rho = 0.8, L = 100.0, E = 250.0, t = 35.0 * hv::math::kPi / 180.0;
    const double floorZ = 100.0, floorR = 15.0;
    const double3 ball {52.0, 0.0, 200.0}, lamp {4.0, 3.0, 88.0};
    const double ballR = 12.0;
    const uint32_t W = 32, H = 32;
    // The scene's bounding radius is about 21: (1e3, 2e3, -3e3) and (1e4, 2e4, -3e4) times it.
    const double3 here {0.0, 0.0, 0.0}, away {2.1e4, 4.2e4, -6.4e4}, far {2.1e5, 4.2e5, -6.4e5};
    // The pixels' rays of the camera at home (a far camera keeps its position in single precision).
    LegacyScene home(W, H, 1);
    wallAt(home.world, "floor", floorZ, floorR, rho);
    home.make("ptdl", 1);
    const Camera& cam = *home.world.render.camera;
    const float3 eye = cam.position();
    const struct {
        const char* mode;
        bool point; // a point light, else the directional one
        bool disableMis;
        double3 shift;
    } rows[] = {{"ptdl", false, false, here}, {"ptmis", false, false, here}, {"lt", false, false, here},
        {"bpt", false, false, here}, {"ppt", false, false, here}, {"bpt", false, true, here},
        {"lt", false, false, away}, {"bpt", false, false, away}, {"bpt", false, true, away},
        {"ptdl", false, false, far}, {"ptmis", false, false, far}, {"lt", false, false, far},
        {"bpt", false, false, far}, {"bpt", false, true, far}, {"ptdl", true, false, here},
        {"lt", true, false, here}, {"bpt", true, false, here}, {"bpt", true, true, here},
        {"ptdl", true, false, away}, {"ptmis", true, false, away}, {"lt", true, false, away},
        {"bpt", true, false, away}, {"ptdl", true, false, far}, {"lt", true, false, far},
        {"bpt", true, false, far}};
    for (const auto& row : rows) {
        const std::string mode = row.mode;
        const std::string what = mode + (row.point ? " point" : " directional")
            + (row.disableMis ? " disableMis" : "")
            + (row.shift.x == far.x         ? " far"
                    : row.shift.x == away.x ? " away"
                                            : "");
        SCOPED_TRACE(what);
        // Light paths splat across the image: on one thread the sum is the same on every run.
        const bool lt = mode == "lt";
        const bool splats = lt || mode == "bpt";
        LegacyScene s(W, H, splats ? 1 : 4);
        wallAt(s.world, "floor", floorZ, floorR, rho);
        sphereAt(s.world, "ball", ball, ballR, glowMaterial(s.world, "glow", L));
        if (row.point) {
            sdk::Node light = s.world.make("pointLight", "lamp");
            light[String("unit")].setString(String("candela"));
            light[String("intensity")].set(E);
            s.at(light, lamp.x, lamp.y, lamp.z);
        } else {
            // Local z, the way the light travels: into the disk, tilted by t from its normal.
            sdk::Node sun = s.world.make("directionalLight", "sun");
            sun[String("intensity")].set(E);
            sdk::Node x = s.world.place(sun);
            x[String("steps")][0ul][String("xform")].set(hv::math::Mat4d {
                {std::cos(t), 0, -std::sin(t), 0, 0, 1, 0, 0, std::sin(t), 0, std::cos(t), 0, 0, 0, 0, 1}});
        }
        s.shift(row.shift);
        s.make(row.mode, lt ? 8 : 6);
        if (row.disableMis) s.set("disableMis", "true");
        s.uniformSky(0.0f);
        ASSERT_TRUE(s.render());
        EXPECT_FALSE(s.solver->failed);
        Stats own, disk;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const double3 p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
                const double3 o {eye.x, eye.y, eye.z};
                const double3 d = (p - o) / length(p - o);
                // The disk's pixels well inside its rim; the sphere's well inside its outline.
                const double k = (floorZ - o.z) / d.z;
                const double3 q = o + d * k;
                const double3 toLamp = lamp - q;
                const double shape
                    = row.point ? (floorZ - lamp.z) / std::pow(length(toLamp), 3.0) : std::cos(t);
                if (std::hypot(q.x, q.y) < 0.7 * floorR) disk.add(s.xyz(x, y).y / shape);
                const double3 c = ball - o;
                const double miss = length(c - d * dot(c, d));
                if (miss < 0.6 * ballR) own.add(s.xyz(x, y).y);
            }
        ASSERT_GT(own.n, 2u);
        ASSERT_GT(disk.n, 20u);
        ASSERT_GT(own.mean(), 0.0);
        const double want = rho * E / (hv::math::kPi * L);
        const double ratio = disk.mean() / own.mean();
        const double se = disk.se() / own.mean() + want * own.se() / own.mean();
        const double* c = s.world.render.lights.sphereCentre;
        std::printf(
            "%-28s disk / sphere %.5g, expected %.5g, standard error %.3g (scene centre %.4g %.4g %.4g, "
            "radius %.4g)\n",
            what.c_str(), ratio, want, se, c[0], c[1], c[2], s.world.render.lights.sphereRadius);
        if (mode == "ppt")
            EXPECT_LT(ratio, 1e-3 * want);
        else
            EXPECT_NEAR(ratio, want, 4.0 * se + 0.01 * want);
    }
}

// A ring of a Lambert disk lit through a pane of coated glass alone: an emitting ball hangs before the
// disk with a pane of glass (index 1.5, under a smooth coat of index 3 reflecting about a quarter)
// close behind it, which every line from a point of the ring to the ball crosses through its two large
// faces and which the camera's rays to the ring pass by. The glass stops shadow rays, so every mode
// sees the ring through delta transmissions alone, which the two sides of the glass weigh
// differently (from inside it has no coat). "ppt" (camera paths without weights) is the reference:
// "ptmis", "lt" and "bpt" show each pixel of the ring the same within the spread of their
// differences, and "bpt" the same as "ptmis".
TEST(LegacyTransport, ARingLitThroughCoatedGlassIsTheSameInEveryMode)
{
    const double ballZ = 60.0, ballR = 6.0, paneZ = 68.0, paneT = 4.0, half = 15.0, floorZ = 100.0;
    const uint32_t W = 32, H = 32;
    std::vector<size_t> ring;
    std::vector<std::vector<double>> shown;
    const char* const modes[] = {"ppt", "ptmis", "lt", "bpt"};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        // On one thread the sums are the same on every run.
        LegacyScene s(W, H, 1);
        wallAt(s.world, "floor", floorZ, 400.0, 0.8);
        sphereAt(s.world, "ball", {0, 0, ballZ}, ballR, glowMaterial(s.world, "glow"));
        placeAt(s.world, s.world.mesh("pane"), {-half, -half, paneZ}, {2 * half, 2 * half, paneT},
            coatedGlass(s.world, "glass", 3.0, 0.0));
        s.make(mode, 22); // about 160 samples a pixel
        s.uniformSky(0.0f);
        if (ring.empty()) {
            const Camera& cam = *s.world.render.camera;
            const float3 e = cam.position();
            const double3 o {e.x, e.y, e.z};
            // Where a line from a to b crosses the plane at depth z lies inside the pane's sides.
            auto inside = [&](double3 a, double3 b, double z, double margin) {
                const double3 x = a + (b - a) * ((z - a.z) / (b.z - a.z));
                return std::max(std::fabs(x.x), std::fabs(x.y)) < half - margin;
            };
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) {
                    const double3 p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
                    const double3 q = o + (p - o) * ((floorZ - o.z) / (p.z - o.z));
                    if (inside(o, q, paneZ, -1.0) || inside(o, q, paneZ + paneT, -1.0)) continue;
                    // Every point of the ball that q sees, on a fine spiral over the sphere.
                    bool lit = true;
                    const double3 c {0.0, 0.0, ballZ};
                    for (int k = 0; k < 400 && lit; ++k) {
                        const double u = 1.0 - (k + 0.5) / 200.0, r = std::sqrt(std::max(0.0, 1.0 - u * u));
                        const double a = k * 2.399963229728653;
                        const double3 b = c + double3 {r * std::cos(a), r * std::sin(a), u} * ballR;
                        if (dot(b - c, q - b) <= 0.0) continue;
                        lit = inside(q, b, paneZ, 1.0) && inside(q, b, paneZ + paneT, 1.0);
                    }
                    if (lit) ring.push_back(size_t(y) * W + x);
                }
            ASSERT_GT(ring.size(), 40u);
        }
        // About 160 samples a pixel on one thread: a minute of the address checker's build.
        ASSERT_TRUE(s.render(0x1e9ac7, std::chrono::seconds(600)));
        EXPECT_FALSE(s.solver->failed);
        std::vector<double> v;
        for (size_t i : ring) v.push_back(s.xyz(uint32_t(i % W), uint32_t(i / W)).y);
        shown.push_back(v);
    }
    Stats ref;
    for (double v : shown[0]) ref.add(v);
    ASSERT_GT(ref.mean(), 0.0);
    // Each mode against "ppt", and "bpt" against "ptmis".
    const size_t pairs[][2] = {{1, 0}, {2, 0}, {3, 0}, {3, 1}};
    for (const auto& q : pairs) {
        Stats d;
        for (size_t i = 0; i < ring.size(); ++i) d.add(shown[q[0]][i] - shown[q[1]][i]);
        std::printf("%-6s ring / %-5s's %.4f, standard error %.4f (%zu pixels)\n", modes[q[0]], modes[q[1]],
            1.0 + d.mean() / ref.mean(), d.se() / ref.mean(), ring.size());
        EXPECT_NEAR(d.mean(), 0.0, 4.0 * d.se() + 1e-3 * ref.mean())
            << modes[q[0]] << " against " << modes[q[1]];
    }
}

// Sixteen threads splatting light paths into shared pixels while each deposits its own camera
// samples: every pixel keeps its count and the image stays finite (run under the thread sanitizer
// with the other legacy suites).
TEST(LegacyTransport, SixteenThreadsShareTheImage)
{
    for (const char* mode : {"lt", "bpt"}) {
        LegacyScene s(32, 32, 16);
        s.litDisk();
        s.make(mode, 4);
        s.uniformSky(0.0f);
        ASSERT_TRUE(s.render()) << mode;
        EXPECT_FALSE(s.solver->failed) << mode;
        EXPECT_GT(expectEvenFiniteImage(s.image(), 32, 32, mode), 0.0) << mode;
    }
}

// With "bouncesDiffuse" 0 every camera path is cut at its first rough bounce: the lit disk goes
// black while the emitter keeps its own pixels.
TEST(LegacyTransport, NoDiffuseBudgetLeavesOnlyTheEmitter)
{
    for (const char* mode : {"ppt"}) {
        LegacyScene s(32, 32, 4);
        s.litDisk();
        s.make(mode, 6);
        s.set("bouncesDiffuse", "0");
        s.uniformSky(0.0f);
        ASSERT_TRUE(s.render()) << mode;
        EXPECT_GT(s.xyz(16, 16).y, 0.0f) << mode;
        EXPECT_EQ(s.xyz(1, 1).y, 0.0f) << mode;
        EXPECT_EQ(s.xyz(30, 30).y, 0.0f) << mode;
    }
}

// An emitter inside a glass cube lights the floor only along caustic paths (through the glass; the
// glass blocks shadow rays). "none" drops them in every strategy; "all" and "complexityBased" leave
// them to the photon gather, which has no photons in these modes, so they count in full.
TEST(LegacyTransport, CausticsAreDroppedOnlyWhereTheSettingSaysOrPhotonsTakeThem)
{
    for (const char* mode : {"ppt", "ptmis"})
        for (const char* caustics : {"none", "all", "complexityBased"}) {
            SCOPED_TRACE(std::string(mode) + " " + caustics);
            LegacyScene s(32, 32, 4);
            wallAt(s.world, "floor", 100.0, 400.0, 0.8);
            sphereAt(s.world, "ball", {0, 0, 70}, 6.0, glowMaterial(s.world, "glow"));
            sdk::Node glass = s.world.make("dielectric", "glass");
            glass[String("ior")].set(1.5);
            sdk::Node coat = s.world.make("layer", "glassCoat");
            coat[String("surfaceOpacity")].set(0.0);
            glass[String("layer")].set(coat);
            placeAt(s.world, s.world.mesh("case"), {-12, -12, 58}, {24, 24, 24}, glass);
            s.make(mode, 5);
            s.set("caustics", caustics);
            s.uniformSky(0.0f);
            ASSERT_TRUE(s.render());
            double floor = 0.0;
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x)
                    if (std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0) > 12.0) floor += s.xyz(x, y).y;
            if (std::string(caustics) == "none")
                EXPECT_EQ(floor, 0.0);
            else
                EXPECT_GT(floor, 0.0);
        }
}

namespace {

// Every sample splats (1, 0, 0) into pixel (0, 0) and deposits (0, 1, 0) as its own camera sample.
struct SplattingTiki : Tiki {
    using Tiki::Tiki;
    float3 renderSample(TikiThread&, uint32_t, uint32_t, uint32_t) override
    {
        depositSampleAt(image(), {0, 0}, 1.0f, 0.0f, 0.0f, 0.25f, 0.75f);
        return {0.0f, 1.0f, 0.0f};
    }
};

} // namespace

// Sixteen render threads splat into one pixel while that pixel's own camera samples land there too:
// integer sums below 2^24 add exactly in any order, so a lost add shows as a shortfall.
TEST(LegacyTransport, SplatsAndCameraSamplesIntoOnePixelLoseNothing)
{
    for (const char* mode : {"lt", "bpt"}) {
        LegacyScene s(32, 32, 16);
        sdk::Node e = s.world.make("emitter", "glow");
        sdk::Node ball = s.world.make("sphere", "ball");
        ball[String("radius")].set(10.0);
        s.at(ball, 0, 0, 70)[String("material")].set(e);
        s.make(mode, 6, 0x5eed, new SplattingTiki(s.beauty));
        ASSERT_TRUE(s.render()) << mode;
        EXPECT_FALSE(s.solver->failed) << mode;
        QsiOld& q = s.image();
        double samples = 0.0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) samples += q.sampleCounts(x, y);
        ASSERT_GT(samples, 1024.0) << mode;
        ASSERT_LT(samples, 16777216.0);
        const float3 c = q.colourSum(0, 0);
        EXPECT_EQ(double(c.x), samples) << mode;
        EXPECT_EQ(c.y, float(q.sampleCounts(0, 0))) << mode;
        EXPECT_EQ(c.z, 0.0f) << mode;
    }
}
