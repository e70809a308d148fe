// Textures at the legacy solver's hits, against what the plate must show and against the ziziro
// engine's picture of the same scene: a square plate facing the camera under a uniform white sky,
// grey Lambert with a checker read through its UVs or through the world position, and a white mirror
// whose normal map or roughness texture decides whether it shows the sky or a black disk behind the
// camera. Pixels are luminance over the sky's; tolerances come from the pixels' spread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "didod/core/scattering/EnergyCompensation.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

namespace {

using hv::String;
using transportkit::LegacyScene;
using transportkit::Stats;
using Rgba = hv::math::Rgbad;
namespace sdk = hv::didod_sdk;

constexpr double kPlateZ = 150.0, kHalf = 40.0;

// The plate of side 80 at depth 150, u along -x and v along +y (its tangent -x, its normal -z), of
// material m.
void plate(updatekit::World& w, const sdk::Node& m)
{
    sdk::Node mesh = w.make("mesh", "plate");
    updatekit::setBuffer(mesh[String("polygons")], hv::DataType::Vec4u, std::vector<uint32_t> {0, 1, 2, 3});
    sdk::Input step = mesh[String("steps")][0ul];
    updatekit::setBuffer(step.createInput(String("points"), sdk::AttrType::Buffer), hv::DataType::Pos3f,
        std::vector<float> {40, -40, 150, -40, -40, 150, -40, 40, 150, 40, 40, 150});
    updatekit::setBuffer(step.createInput(String("uvs"), sdk::AttrType::Buffer), hv::DataType::Vec2f,
        std::vector<float> {0, 0, 1, 0, 1, 1, 0, 1});
    sdk::Node x = w.place(mesh);
    x[String("material")].set(m);
}

// A black disk of radius 80 behind the camera, centred on (-165, 0, -100) and facing it.
void blackDisk(updatekit::World& w)
{
    sdk::Node disk = w.make("disk", "blocker");
    disk[String("radius")].set(80.0);
    sdk::Node x = w.place(disk);
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -165, 0, -100, 1}});
    sdk::Node black = w.make("lambert", "black");
    black[String("reflectance")].set(Rgba {0, 0, 0, 1});
    x[String("material")].set(black);
}

// A checker of grey 0.2 and 0.8: through the UVs, or planar in world space in squares of 20.
sdk::Node checker(updatekit::World& w, bool world, double c1 = 0.2, double c2 = 0.8)
{
    sdk::Node c = w.make("checker", "pattern");
    c[String("color1")].set(Rgba {c1, c1, c1, 1});
    c[String("color2")].set(Rgba {c2, c2, c2, 1});
    if (world) {
        c[String("projection")].setString(String("planar"));
        c[String("space")].setString(String("world"));
        c[String("xform")].set(hv::math::Mat4d {{40, 0, 0, 0, 0, 40, 0, 0, 0, 0, 40, 0, 0, 0, 0, 1}});
    }
    return c;
}

// Which colour of the checker the plate point (x, y) takes: through the UVs (u = (40 - x) / 80, and
// v = (40 - y) / 80 since the mesh's texture coordinates count v from the picture's top) or through
// the world position (the squares of (x / 40, -y / 40)); true for colour 2.
bool secondColour(double x, double y, bool world)
{
    const double u = world ? x / 40.0 : (kHalf - x) / 80.0, v = world ? -y / 40.0 : (kHalf - y) / 80.0;
    return ((u - std::floor(u)) < 0.5) != ((v - std::floor(v)) < 0.5);
}

// A picture: each pixel's luminance over the sky's mean, with the plate point it sees.
struct Picture {
    std::vector<double> ratio;
    std::vector<hv::didod::double3> point;
};

using Build = std::function<void(updatekit::World&)>;

// Fills the picture from the pixels' luminance; the sky is what the pixels beyond the plate show.
template <class Luminance>
Picture pictureOf(const hv::didod::Camera& cam, Luminance y)
{
    Picture p;
    Stats sky;
    for (uint32_t py = 0; py < 32; ++py)
        for (uint32_t px = 0; px < 32; ++px) {
            const hv::didod::double3 q = enginetest::planePointOf(cam, px, py, kPlateZ);
            p.point.push_back(q);
            p.ratio.push_back(y(px, py));
            if (std::fabs(q.x) > kHalf + 12 || std::fabs(q.y) > kHalf + 12) sky.add(p.ratio.back());
        }
    EXPECT_GT(sky.n, 20u);
    for (double& r : p.ratio) r = sky.mean() > 0 ? r / sky.mean() : -1.0;
    return p;
}

Picture legacyPicture(const Build& build, const char* mode, int level)
{
    LegacyScene s;
    build(s.world);
    s.make(mode, level);
    s.uniformSky(1.0f);
    EXPECT_TRUE(s.render());
    return pictureOf(*s.world.render.camera, [&](uint32_t x, uint32_t y) { return double(s.xyz(x, y).y); });
}

Picture ziziroPicture(const Build& build)
{
    EXPECT_TRUE(hv::didod::loadEnergyCompensationTables());
    enginetest::Engine e;
    build(e.world);
    e.beauty[String("targetNoise")].set(0l);
    e.beauty[String("samplesLimit")].set(0.256);
    e.renderUnderSky(1.0);
    return pictureOf(*e.solver().renderCamera, [&](uint32_t x, uint32_t y) {
        const uint32_t k = e.solver().renderImage.sampleCounts(x, y);
        return k ? double(e.solver().accumulation(x, y).y) / k : 0.0;
    });
}

// The pixels of the picture whose plate point lies inside the region (a margin of 7, more than a
// pixel and a half, from its borders and from the plate's edge).
Stats regionOf(const Picture& p, const std::function<bool(double, double)>& inside)
{
    Stats s;
    for (size_t i = 0; i < p.ratio.size(); ++i) {
        const double x = p.point[i].x, y = p.point[i].y;
        if (std::fabs(x) > kHalf - 7 || std::fabs(y) > kHalf - 7) continue;
        bool all = true;
        for (double dx : {-7.0, 0.0, 7.0})
            for (double dy : {-7.0, 0.0, 7.0}) all = all && inside(x + dx, y + dy) == inside(x, y);
        if (all && inside(x, y)) s.add(p.ratio[i]);
    }
    return s;
}

// One region's estimates by both solvers against the expected value (negative: only against each other).
void expectRegion(const char* what, const Stats& legacy, const Stats& main, double expected, double slack)
{
    std::printf("%-34s legacy %.4f (se %.4f, %u px)  ziziro %.4f (se %.4f)  expected %.4f\n", what,
        legacy.mean(), legacy.se(), legacy.n, main.mean(), main.se(), expected);
    ASSERT_GE(legacy.n, 4u) << what;
    ASSERT_GE(main.n, 4u) << what;
    EXPECT_NEAR(legacy.mean(), main.mean(), 4 * std::hypot(legacy.se(), main.se()) + slack) << what;
    if (expected < 0) return;
    EXPECT_NEAR(legacy.mean(), expected, 4 * legacy.se() + slack) << what;
    EXPECT_NEAR(main.mean(), expected, 4 * main.se() + slack) << what;
}

} // namespace

// Under a uniform sky of luminance 1 a grey Lambert plate that sees only the sky shows its albedo:
// each square of a checker read through the UVs, or through the world position, shows its own grey
// (0.2 or 0.8) in the legacy solver as in the ziziro engine.
TEST(LegacyTexture, CheckersReadThroughUvsAndPositionShowTheirSquaresAlbedo)
{
    runWithWatchdog(240, [] {
        for (bool world : {false, true}) {
            SCOPED_TRACE(world ? "world position" : "uvs");
            const Build build = [world](updatekit::World& w) {
                sdk::Node m = w.make("lambert", "grey");
                EXPECT_TRUE(m[String("reflectance")].connect(checker(w, world).output(String("outColor"))));
                plate(w, m);
            };
            const Picture legacy = legacyPicture(build, "bpt", 8);
            const Picture main = ziziroPicture(build);
            for (bool second : {false, true}) {
                auto inside = [&](double x, double y) { return secondColour(x, y, world) == second; };
                expectRegion(second ? "colour 2 squares" : "colour 1 squares", regionOf(legacy, inside),
                    regionOf(main, inside), second ? 0.8 : 0.2, 0.01);
            }
        }
    });
}

// A white mirror reflects the camera's central ray back past the disk: it shows the sky. A normal map
// of the texel (0.5 + a / 2, 0.5, 1) tilts its normal to (a, 0, 1) in the tangent frame (T = -x, N =
// -z); for a = 0.3 the reflection meets the plane of the disk at x = -165.6, on the disk (black), for
// a = -0.3 at x = +165.6, past it (sky).
TEST(LegacyTexture, ANormalMapTurnsTheMirrorAsItsTexelSays)
{
    runWithWatchdog(240, [] {
        for (double a : {0.0, 0.3, -0.3}) {
            SCOPED_TRACE(a);
            const Build build = [a](updatekit::World& w) {
                sdk::Node mirror = w.make("conductor", "mirror");
                mirror[String("reflectance")].set(Rgba {1, 1, 1, 1});
                if (a != 0.0) {
                    sdk::Node colour = w.make("color", "texel");
                    colour[String("color")].set(Rgba {0.5 + a / 2, 0.5, 1.0, 1});
                    sdk::Node map = w.make("normalMap", "bumps");
                    EXPECT_TRUE(map[String("map")].connect(colour.output(String("outColor"))));
                    EXPECT_TRUE(mirror[String("normal")].connect(map.output(String("outNormal"))));
                }
                plate(w, mirror);
                blackDisk(w);
            };
            // The reflection of the central ray, (0, 0, 1) off n ~ (-a, 0, -1), meets z = -100 at x.
            const double l = std::hypot(a, 1.0);
            const double nx = -a / l, nz = -1.0 / l;
            const double rx = -2 * nz * nx, rz = 1 - 2 * nz * nz;
            const double x = rx * (-100.0 - kPlateZ) / rz;
            const double expected = std::fabs(x + 165.0) < 80.0 ? 0.0 : 1.0;
            auto centre = [](double px, double py) { return std::hypot(px, py) < 20.0; };
            expectRegion("plate centre", regionOf(legacyPicture(build, "bpt", 6), centre),
                regionOf(ziziroPicture(build), centre), expected, 0.01);
        }
    });
}

// A checker of 0 and 1 drives the mirror's roughness: the smooth squares show the sky, the rough ones
// spread their reflection over the disk too and show less, by as much in the legacy solver as in
// the ziziro engine.
TEST(LegacyTexture, ARoughnessTextureMakesItsSquaresRough)
{
    runWithWatchdog(240, [] {
        const Build build = [](updatekit::World& w) {
            sdk::Node mirror = w.make("conductor", "mirror");
            mirror[String("reflectance")].set(Rgba {1, 1, 1, 1});
            sdk::Node pattern = checker(w, false, 0.0, 1.0);
            EXPECT_TRUE(mirror[String("roughness")].connect(pattern.output(String("outAverage"))));
            plate(w, mirror);
            blackDisk(w);
        };
        const Picture legacy = legacyPicture(build, "bpt", 8);
        const Picture main = ziziroPicture(build);
        auto smooth = [](double x, double y) { return !secondColour(x, y, false); };
        auto rough = [](double x, double y) { return secondColour(x, y, false); };
        const Stats ls = regionOf(legacy, smooth), lr = regionOf(legacy, rough);
        expectRegion("smooth squares", ls, regionOf(main, smooth), 1.0, 0.01);
        expectRegion("rough squares", lr, regionOf(main, rough), -1.0, 0.01);
        EXPECT_LT(lr.mean(), ls.mean() - 4 * std::hypot(lr.se(), ls.se()) - 0.01)
            << "the rough squares show all the sky";
    });
}
