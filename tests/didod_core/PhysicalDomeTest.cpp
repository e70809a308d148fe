// Image domes rendered through the whole engine by both solvers, against what the dome's picture
// gives analytically. A camera (manual exposure: ISO 100, f-number N, shutter 1/t) looks straight down
// at a white Lambert sphere under the dome; a pixel of luminance L (cd/m^2) holds pi L / (4 N^2 t) in
// the linear EXR the engine writes, and a picture value k of the dome is 683 k cd/m^2. Under a
// uniform dome every pixel shows the dome's luminance (the sphere as the white furnace); a dome of
// one bright patch lights the sphere's points that face it with n . V / pi, V = the integral of the
// dome's luminance times its direction, and leaves those that face away dark. Tolerances are four
// standard errors of the compared means (from the pixels' spread, neighbours counted as correlated
// in 2 x 2 blocks) plus 3e-3 of the value for what every pixel shares.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod/core/texture/ImageLoad.h"
#include "hv_core/math/Constants.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;
using hv::math::kPi;

constexpr int kSize = 32;
constexpr double kFStop = 4.0, kShutter = 100.0, kHeight = 10.0, kRadius = 1.0;
constexpr double kTanHalf = 0.12; // half the sensor width over the focal length
constexpr double kShared = 3e-3;

struct Dir {
    double x = 0, y = 0, z = 0;
};
double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Dir unit(Dir a)
{
    const double l = std::sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// A picture of w x h texels of grey values, row 0 at the dome's top (+z).
struct Map {
    int w = 0, h = 0;
    std::vector<float> value;
    float at(int x, int y) const { return value[size_t(y) * w + x]; }
};

Map uniformMap(float k) { return {8, 4, std::vector<float>(32, k)}; }

// Black but for a block of texels of value k.
Map patchMap(float k, int x0, int x1, int y0, int y1)
{
    Map m {64, 32, std::vector<float>(64 * 32, 0.0f)};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) m.value[size_t(y) * m.w + x] = k;
    return m;
}

// How the dome shows its picture: the picture repeated (sx, sy) times over (u, v) = (phi / 2 pi,
// theta / pi), turned by the rows X, Y, Z (the images of the dome's axes), times the intensity.
struct Placement {
    double sx = 1, sy = 1;
    Dir X {1, 0, 0}, Y {0, 1, 0}, Z {0, 0, 1};
    double intensity = 1;
};

// Turned by angle a (radians) about z, then tilted by b about x.
Placement turned(double sx, double sy, double a, double b)
{
    Placement p;
    p.sx = sx, p.sy = sy;
    const Dir x {std::cos(a), std::sin(a), 0}, y {-std::sin(a), std::cos(a), 0}, z {0, 0, 1};
    auto tilt = [&](Dir d) {
        return Dir {d.x, std::cos(b) * d.y - std::sin(b) * d.z, std::sin(b) * d.y + std::cos(b) * d.z};
    };
    p.X = tilt(x), p.Y = tilt(y), p.Z = tilt(z);
    return p;
}

// The dome's luminance (cd/m^2) toward a world direction, by the nearest texel.
double domeLuminance(const Map& m, const Placement& p, Dir w)
{
    const Dir d {dot(w, p.X), dot(w, p.Y), dot(w, p.Z)};
    double phi = std::atan2(d.y, d.x);
    if (phi < 0) phi += 2 * kPi;
    const double u = phi / (2 * kPi), v = std::acos(std::clamp(d.z, -1.0, 1.0)) / kPi;
    const double s = u * p.sx - std::floor(u * p.sx), t = v * p.sy - std::floor(v * p.sy);
    const int x = std::min(int(s * m.w), m.w - 1), y = std::min(int(t * m.h), m.h - 1);
    return 683.0 * m.at(x, y) * p.intensity;
}

// The integral of the dome's luminance times its direction (midpoint rule over the world's theta, phi).
Dir domeMoment(const Map& m, const Placement& p)
{
    Dir V;
    const int nt = 720, np = 1440;
    for (int i = 0; i < nt; ++i) {
        const double th = (i + 0.5) * kPi / nt;
        for (int k = 0; k < np; ++k) {
            const double ph = (k + 0.5) * 2 * kPi / np;
            const Dir w {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
            const double l = domeLuminance(m, p, w) * std::sin(th) * (kPi / nt) * (2 * kPi / np);
            V = {V.x + l * w.x, V.y + l * w.y, V.z + l * w.z};
        }
    }
    return V;
}

// The picture value of a pixel of luminance L.
double pictureOf(double luminance) { return kPi * luminance / (4 * kFStop * kFStop * kShutter); }

// The unit direction of pixel (i, j)'s centre ray through the lens centre: the camera at height
// kHeight looks down -z, the image's right is +x and its down -y.
Dir pixelRay(int i, int j)
{
    return unit({((i + 0.5) / kSize * 2 - 1) * kTanHalf, -((j + 0.5) / kSize * 2 - 1) * kTanHalf, -1});
}

// Where pixel (i, j)'s centre ray meets the sphere at the origin: the unit normal there and the ray's
// distance from the limb in pixels (negative for a miss).
double sphereHit(int i, int j, Dir& normal)
{
    const Dir d = pixelRay(i, j), o {0, 0, kHeight};
    const double b = dot(o, d), q = dot(o, o) - kRadius * kRadius, disc = b * b - q;
    // The ray's closest approach to the centre against the radius, as an angle from the camera.
    const double closest = std::sqrt(std::max(0.0, dot(o, o) - b * b));
    const double pixelAngle = 2 * kTanHalf / kSize;
    const double margin
        = (std::asin(kRadius / kHeight) - std::asin(std::min(1.0, closest / kHeight))) / pixelAngle;
    if (disc < 0) return margin;
    const double t = -b - std::sqrt(disc);
    normal = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    normal = unit(normal);
    return margin;
}

// The mean of the differences between measured and expected pixels and its standard error, counting
// 2 x 2 neighbours as one estimate.
struct Compared {
    double measured = 0, expected = 0, se = 0;
    int n = 0;
};
Compared compare(const std::vector<std::pair<double, double>>& pixels)
{
    Compared c;
    c.n = int(pixels.size());
    if (c.n < 2) return c;
    double sum = 0, sum2 = 0;
    for (auto [m, e] : pixels) {
        c.measured += m;
        c.expected += e;
        sum += m - e;
        sum2 += (m - e) * (m - e);
    }
    c.measured /= c.n;
    c.expected /= c.n;
    const double var = std::max(0.0, (sum2 - sum * sum / c.n) / (c.n - 1));
    c.se = std::sqrt(var / (c.n / 4.0));
    return c;
}

void expectClose(const Compared& c, const std::string& what, double slack = kShared)
{
    std::printf("%-58s measured %.5g, analytic %.5g (se %.2g, %d pixels)\n", what.c_str(), c.measured,
        c.expected, c.se, c.n);
    EXPECT_NEAR(c.measured, c.expected, 4 * c.se + slack * std::fabs(c.expected) + 1e-5) << what;
}

std::filesystem::path scratchDir(const char* what)
{
    return std::filesystem::temp_directory_path()
        / ("didod_physical_dome_" + std::string(what) + "_" + std::to_string(getpid()));
}

// The sphere under an image dome of the map, rendered by a solver.
struct DomeRig {
    updatekit::World world;
    sdk::Scene& s = world.s;
    sdk::Node pass, ballXform;
    std::filesystem::path dir = scratchDir("rig");

    // With `fromUsd` the dome is a DomeLight of a USD stage over the picture, imported (its
    // orientation is the stage's and the placement is not used).
    DomeRig(const char* solver, const Map& map, const Placement& p, double kiloSamples, bool fromUsd = false)
    {
        sdk::Node camera = world.make("camera", "cam");
        camera[String("lens")].set(world.make("thinLens", "lens"));
        camera[String("sensor")].set(world.make("sensor", "sensor"));
        s.settings(true)[String("camera")].set(camera);
        camera[String("resolution")].set(hv::math::Vec2d {{double(kSize), double(kSize)}});
        sdk::Node sensor = camera[String("sensor")].asNode(false, nullptr);
        sensor[String("size")].set(hv::math::Vec2d {{24.0, 24.0}});
        sensor[String("iso")].set(100.0);
        camera[String("exposureMode")].setString(String("manual"));
        camera[String("shutter")].set(kShutter);
        sdk::Input lens = camera[String("lens")].asNode(false, nullptr)[String("steps")][0ul];
        lens[String("fStop")].set(kFStop);
        lens[String("focalLen")].set(100.0);
        lens[String("focusDist")].set(kHeight - kRadius);
        sdk::Node cx = world.place(camera);
        cx[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, kHeight, 1}});
        pass = world.make("beautyPass", "beauty");
        pass[String("solver")].setString(String(solver));
        pass[String("targetNoise")].set(0l);
        pass[String("samplesLimit")].set(kiloSamples);
        s.settings(true)[String("beautyPass")].set(pass);
        s.settings(true)[String("threads")].set(4l);
        s.settings(true)[String("outputDir")].set(String(dir.string().c_str()));

        sdk::Node white = world.make("lambert", "white");
        white[String("reflectance")].set(hv::math::Rgbad {1, 1, 1, 1});
        sdk::Node ball = world.make("sphere", "ball");
        ball[String("radius")].set(kRadius);
        ballXform = world.place(ball);
        ballXform[String("material")].set(white);

        std::filesystem::create_directories(dir);
        if (!writeMap("map", map)) return;
        if (fromUsd) {
            const std::string stage = (dir / "dome.usda").string();
            std::FILE* f = std::fopen(stage.c_str(), "w");
            EXPECT_TRUE(f);
            if (!f) return;
            std::fprintf(f,
                "#usda 1.0\n(\n upAxis = \"Z\"\n)\n"
                "def DomeLight \"Sky\" {\n asset inputs:texture:file = @map.exr@\n}\n");
            std::fclose(f);
            sdk::Node root;
            EXPECT_EQ(sdk::importUsd(String(stage.c_str()), s, root, nullptr, true), 0);
            const sdk::NodeVector domes = s.nodes(String("imageDome"), false);
            EXPECT_EQ(domes.size(), 1u);
            if (domes.size() == 1) s.settings(true)[String("environment")].set(domes[0]);
            return;
        }
        s.settings(true)[String("environment")].set(makeDome("dome", "map", p));
    }
    // Writes the map as the grey EXR picture <file>.exr of the rig's folder.
    bool writeMap(const char* file, const Map& map)
    {
        const std::string path = (dir / (std::string(file) + ".exr")).string();
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out);
        if (!out) return false;
        OIIO::ImageSpec spec(map.w, map.h, 3, OIIO::TypeDesc::FLOAT);
        std::vector<float> rgb;
        for (float v : map.value) rgb.insert(rgb.end(), {v, v, v});
        EXPECT_TRUE(out->open(path, spec));
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()));
        out->close();
        return true;
    }
    // An image dome of the folder's picture <file>.exr placed as p says.
    sdk::Node makeDome(const char* name, const char* file, const Placement& p)
    {
        sdk::Node dome = world.make("imageDome", name);
        dome[String("dir")].set(String(dir.string().c_str()));
        dome[String("file")].set(String(file));
        dome[String("ext")].set(String(".exr"));
        dome[String("scale")].set(hv::math::Vec2d {{p.sx, p.sy}});
        dome[String("intensity")].set(p.intensity);
        dome[String("xform")].set(
            hv::math::Mat3d {{p.X.x, p.X.y, p.X.z, p.Y.x, p.Y.y, p.Y.z, p.Z.x, p.Z.y, p.Z.z}});
        return dome;
    }
    // The luminance of every pixel, row by row.
    ::testing::AssertionResult render(std::vector<double>& y)
    {
        engineexr::LinearRgb picture;
        ::testing::AssertionResult const r = engineexr::renderLinearExr(s, dir, picture);
        if (!r) return r;
        if (picture.width != kSize || picture.height != kSize)
            return ::testing::AssertionFailure() << "picture of " << picture.width << " x " << picture.height;
        y.resize(size_t(kSize) * kSize);
        for (size_t i = 0; i < y.size(); ++i) {
            const float* c = &picture.rgb[i * 3];
            y[i] = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        }
        return ::testing::AssertionSuccess();
    }
};

// The main solver and the legacy one, in its default mode and in path tracing with multiple-importance
// sampling ("ares").
constexpr const char* kSolvers[] = {"ziziro", "dudiv", "ares"};

// DIDOD_USER_DIR names a folder of the test's own while it lives, so the preview scene is
// expanded there.
struct UserDir {
    std::filesystem::path dir = scratchDir("user");
    bool had = false;
    std::string saved;
    UserDir()
    {
        std::filesystem::create_directories(dir);
        if (const char* old = std::getenv("DIDOD_USER_DIR")) had = true, saved = old;
        ::setenv("DIDOD_USER_DIR", dir.c_str(), 1);
    }
    ~UserDir()
    {
        if (had)
            ::setenv("DIDOD_USER_DIR", saved.c_str(), 1);
        else
            ::unsetenv("DIDOD_USER_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace

// A uniform map at every tiling, mirrored or turned, gives one brightness: the background is the
// texel value times the intensity, and the white sphere (the furnace) shows the same; so does the
// image dome a USD dome light imports as.
TEST(PhysicalDome, AUniformMapKeepsItsBrightnessAtEveryScaleAndTurn)
{
    runWithWatchdog(280, [] {
        struct Row {
            const char* name;
            Placement placement;
            bool fromUsd = false;
        };
        Placement bright;
        bright.intensity = 2;
        const Row rows[] = {{"scale 1", {}}, {"USD dome light", {}, true}, {"scale 2", turned(2, 2, 0, 0)},
            {"scale 4", turned(4, 4, 0, 0)}, {"scale (-1, 3) turned", turned(-1, 3, 0.7, 0.4)},
            {"scale (2.5, 0.5) turned", turned(2.5, 0.5, -1.1, 0.9)}, {"intensity 2", bright}};
        const float k = 0.5f;
        for (const char* solver : kSolvers)
            for (const Row& row : rows) {
                const std::string what = std::string(solver) + ", " + row.name;
                DomeRig rig(solver, uniformMap(k), row.placement, 0.032, row.fromUsd);
                std::vector<double> y;
                ASSERT_TRUE(rig.render(y)) << what;
                const double expected = pictureOf(683.0 * k * row.placement.intensity);
                std::vector<std::pair<double, double>> sphere, background;
                for (int j = 0; j < kSize; ++j)
                    for (int i = 0; i < kSize; ++i) {
                        Dir n;
                        const double margin = sphereHit(i, j, n);
                        if (margin > 1.5) sphere.push_back({y[size_t(j) * kSize + i], expected});
                        if (margin < -1.5) background.push_back({y[size_t(j) * kSize + i], expected});
                    }
                ASSERT_GT(sphere.size(), 100u);
                ASSERT_GT(background.size(), 30u);
                expectClose(compare(background), what + ": background");
                expectClose(compare(sphere), what + ": white sphere");
            }
    });
}

// A dome black but for one bright patch lights the sphere from the patch's direction: points that
// face every part of it show n . V / pi, points that face away from all of it stay dark; tiled and
// turned, the patch's repeats light it together.
TEST(PhysicalDome, ABrightPatchLightsTheSphereFromItsDirection)
{
    runWithWatchdog(280, [] {
        struct Row {
            const char* name;
            Placement placement;
        };
        const Row rows[] = {{"untiled", {}}, {"scale (2, 1) turned", turned(2, 1, 0.5, 0.25)}};
        // Texels 8 to 15 across and 4 to 7 down: theta from 22.5 to 45 degrees.
        const Map map = patchMap(4.0f, 8, 16, 4, 8);
        for (const char* solver : kSolvers)
            for (const Row& row : rows) {
                const std::string what = std::string(solver) + ", " + row.name;
                const Placement& p = row.placement;
                const Dir V = domeMoment(map, p);
                // The patch's directions, to tell the points that see all of it from those that see none.
                std::vector<Dir> patch;
                for (int t = 0; t < 96; ++t)
                    for (int f = 0; f < 192; ++f) {
                        const double th = (t + 0.5) * kPi / 96, ph = (f + 0.5) * 2 * kPi / 192;
                        const Dir w {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
                        if (domeLuminance(map, p, w) > 0) patch.push_back(w);
                    }
                ASSERT_FALSE(patch.empty());
                DomeRig rig(solver, map, p, 0.512);
                std::vector<double> y;
                ASSERT_TRUE(rig.render(y)) << what;
                std::vector<std::pair<double, double>> lit, dark, background;
                for (int j = 0; j < kSize; ++j)
                    for (int i = 0; i < kSize; ++i) {
                        const double measured = y[size_t(j) * kSize + i];
                        Dir n;
                        const double margin = sphereHit(i, j, n);
                        if (margin < -1.5) background.push_back({measured, 0.0});
                        if (margin < 2.0) continue;
                        // Half a texel's worth of slack on either side of the horizon.
                        double lo = 1, hi = -1;
                        for (const Dir& w : patch) {
                            lo = std::min(lo, dot(n, w));
                            hi = std::max(hi, dot(n, w));
                        }
                        if (lo > 0.06) lit.push_back({measured, pictureOf(dot(n, V) / kPi)});
                        if (hi < -0.06) dark.push_back({measured, 0.0});
                    }
                ASSERT_GT(lit.size(), 40u) << what;
                // The picture's bilinear filter moves a little of the patch across its edges: 2 %.
                expectClose(compare(lit), what + ": points facing the patch", 0.02);
                if (dark.size() > 10) expectClose(compare(dark), what + ": points facing away");
                expectClose(compare(background), what + ": background");
            }
    });
}

// A grey dome of 0.5 with its first quarter (phi below pi, above the horizon) far brighter than any
// light, up to infinite texels: the quarter is settled to kMaxTexelValue and the sphere shows what the
// settled picture gives, a point of normal n (0.5 + (B - 0.5) I(n) / pi) x 683 with I(n) the integral of
// n . w over the quarter's directions that face n (midpoint rule), white in the legacy solver's picture,
// which is clamped there; the background below the horizon stays the grey.
TEST(PhysicalDome, AHugeOrInfiniteQuarterLightsTheSphereWithItsSettledValue)
{
    runWithWatchdog(280, [] {
        const float inf = std::numeric_limits<float>::infinity();
        for (const float q : {1e30f, 3.4e38f, inf}) {
            const double B = std::min(double(q), double(hv::didod::kMaxTexelValue));
            Map map {128, 64, std::vector<float>(128 * 64, 0.5f)};
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 64; ++x) map.value[size_t(y) * map.w + x] = q;
            // The quarter's directions and solid angles.
            std::vector<std::pair<Dir, double>> quarter;
            const int nt = 90, np = 180;
            for (int i = 0; i < nt; ++i) {
                const double th = (i + 0.5) * (kPi / 2) / nt;
                for (int k = 0; k < np; ++k) {
                    const double ph = (k + 0.5) * kPi / np;
                    quarter.push_back(
                        {{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)},
                            std::sin(th) * (kPi / 2 / nt) * (kPi / np)});
                }
            }
            for (const char* solver : {"ziziro", "dudiv"}) {
                char what[96];
                std::snprintf(what, sizeof what, "%s, quarter %g", solver, double(q));
                DomeRig rig(solver, map, {}, 0.128);
                // The main solver's float picture keeps what is far above white; the legacy one's
                // picture is clamped to white.
                rig.pass[String("outputDepth")].setUInt(32);
                const bool clamped = std::string(solver) == "dudiv";
                std::vector<double> y;
                ASSERT_TRUE(rig.render(y)) << what;
                std::vector<std::pair<double, double>> sphere, background;
                for (int j = 0; j < kSize; ++j)
                    for (int i = 0; i < kSize; ++i) {
                        const double measured = y[size_t(j) * kSize + i];
                        Dir n;
                        const double margin = sphereHit(i, j, n);
                        if (margin < -1.5) background.push_back({measured, pictureOf(683.0 * 0.5)});
                        if (margin < 1.5) continue;
                        double facing = 0;
                        for (const auto& [w, dw] : quarter) facing += std::max(0.0, dot(n, w)) * dw;
                        const double expected = pictureOf(683.0 * (0.5 + (B - 0.5) * facing / kPi));
                        sphere.push_back({measured, clamped ? std::min(expected, 1.0) : expected});
                    }
                ASSERT_GT(sphere.size(), 100u) << what;
                // The picture's bilinear filter moves a little of the quarter across its edges: 2 %.
                expectClose(compare(sphere), std::string(what) + ": white sphere", 0.02);
                expectClose(compare(background), std::string(what) + ": background");
            }
        }
    });
}

// A reflection override of the lighting dome's picture, turned, shares the lighting dome's importance
// map but draws its own directions: a glossy sphere's reflections of it are weighed as those of a dome
// of its own picture. The reference is the same scene with the override showing a copy of the picture
// (a map of its own); both render with the same numbers, so they agree within the rounding of their
// sums (weighed with the lighting dome's densities, the shared one came out 3 % darker).
TEST(PhysicalDome, ATurnedOverrideOfTheLightingPictureWeighsItsOwnReflections)
{
    runWithWatchdog(280, [] {
        // A bright patch of theta 22.5 to 56 degrees and a quarter turn of azimuth, the override turned
        // by a fifth of it: the two patches overlap.
        const Map map = patchMap(20.0f, 8, 24, 4, 10);
        std::vector<double> y[2];
        for (int k = 0; k < 2; ++k) {
            DomeRig rig("ziziro", map, {}, 0.256);
            sdk::Node metal = rig.world.make("conductor", "metal");
            metal[String("reflectance")].set(hv::math::Rgbad {1, 1, 1, 1});
            metal[String("roughness")].set(20.0);
            rig.ballXform[String("material")].set(metal);
            if (k == 1) {
                ASSERT_TRUE(rig.writeMap("copy", map));
            }
            const sdk::Node reflected
                = rig.makeDome("reflected", k == 0 ? "map" : "copy", turned(1, 1, 0.3, 0));
            sdk::Node lighting = rig.s.settings(true)[String("environment")].asNode(false, nullptr);
            lighting[String("overrides")][String("reflection")].set(reflected);
            ASSERT_TRUE(rig.render(y[k]));
        }
        std::vector<std::pair<double, double>> sphere;
        for (int j = 0; j < kSize; ++j)
            for (int i = 0; i < kSize; ++i) {
                Dir n;
                const size_t at = size_t(j) * kSize + i;
                if (sphereHit(i, j, n) > 1.5) sphere.push_back({y[0][at], y[1][at]});
            }
        ASSERT_GT(sphere.size(), 100u);
        const Compared c = compare(sphere);
        std::printf("glossy sphere: override of the shared map %.6g, of a map of its own %.6g\n", c.measured,
            c.expected);
        EXPECT_GT(c.expected, 0.01);
        EXPECT_NEAR(c.measured, c.expected, 1e-3 * c.expected);
    });
}

// The bundled preview scene (its sky is an image dome) renders with the legacy solver as with the
// path-tracing engine: the frame means agree within the noise of their difference and 3 %. The
// cube's checker texture gives way to a plain grey, since the legacy solver's hits carry no shading
// context for textures to read.
TEST(PhysicalDome, ThePreviewSceneRendersInBothSolvers)
{
    runWithWatchdog(280, [] {
        const UserDir user;
        const hv::String path = sdk::previewPath();
        ASSERT_FALSE(path.isEmpty());
        engineexr::LinearRgb pictures[2];
        for (int k = 0; k < 2; ++k) {
            sdk::Scene s = coreonly::coreScene();
            ASSERT_FALSE(s.read(path, false, nullptr).isNullHandle());
            sdk::Node cube = s.findNode(String("cubeMaterial"));
            ASSERT_FALSE(cube.isNullHandle());
            sdk::Input colour = cube[String("base")][String("color")];
            colour.disconnect();
            colour.set(hv::math::Rgbad {0.5, 0.5, 0.5, 1});
            sdk::Node camera = s.camera();
            camera[String("resolution")].set(hv::math::Vec2d {{48.0, 32.0}});
            // The picture before any tone mapping, at a fixed exposure.
            camera[String("ev")].set(13.0);
            camera[String("sensor")].asNode(false, nullptr)[String("tonemapping")].set(sdk::Node());
            sdk::Node pass = s.beautyPass();
            pass[String("solver")].setString(String(kSolvers[k]));
            pass[String("timeLimit")].set(0.0);
            pass[String("targetNoise")].set(0l);
            pass[String("samplesLimit")].set(0.128);
            const std::filesystem::path dir = scratchDir(kSolvers[k]);
            s.settings(true)[String("outputDir")].set(String(dir.string().c_str()));
            s.settings(true)[String("threads")].set(4l);
            ASSERT_TRUE(engineexr::renderLinearExr(s, dir, pictures[k])) << kSolvers[k];
        }
        ASSERT_EQ(pictures[0].rgb.size(), pictures[1].rgb.size());
        // Pixel by pixel, the legacy picture against the main one.
        std::vector<std::pair<double, double>> pixels;
        for (size_t i = 0; i < pictures[0].rgb.size() / 3; ++i) {
            const float *a = &pictures[0].rgb[i * 3], *b = &pictures[1].rgb[i * 3];
            pixels.push_back({0.2126 * b[0] + 0.7152 * b[1] + 0.0722 * b[2],
                0.2126 * a[0] + 0.7152 * a[1] + 0.0722 * a[2]});
        }
        const Compared c = compare(pixels);
        std::printf("preview scene: ziziro %.5g, dudiv %.5g (se of the difference %.2g)\n", c.expected,
            c.measured, c.se);
        EXPECT_GT(c.expected, 0.0);
        EXPECT_NEAR(c.measured, c.expected, 4 * c.se + 0.03 * c.expected);
    });
}
