// The legacy solver's end-to-end physical checks, in each of its modes: furnaces inside a closed box of
// a 1-nit emitter (a Lambert sphere of albedo 1, a rough and a smooth dielectric sphere show what
// the walls show), and a rectangle light over a floor against its form factor. Pixels are linear XYZ
// estimates; tolerances come from the spread of the pixels' estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hv_core/math/Constants.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/Watchdog.h"

using namespace transportkit;

namespace {

constexpr const char* kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

double3 unit(double3 d)
{
    const double l = std::sqrt(dot(d, d));
    return {d.x / l, d.y / l, d.z / l};
}

// The unit direction of pixel (x, y)'s centre ray through the lens centre.
double3 pixelDirection(const Camera& cam, uint32_t x, uint32_t y)
{
    const double3 p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
    const float3 eye = cam.position();
    return unit({eye.x - p.x, eye.y - p.y, eye.z - p.z});
}

sdk::Node luminousWall(updatekit::World& w, sdk::Node glow, const hv::math::Mat4d& xform)
{
    sdk::Node disk = w.make("disk", "");
    disk[String("radius")].set(160.0);
    sdk::Node x = w.place(disk);
    x[String("steps")][0ul][String("xform")].set(xform);
    x[String("material")].set(glow);
    return disk;
}

// The camera at the centre of a closed box (walls at 100 in every direction, each a disk facing
// inward with an emitter of luminance 1) and a sphere of radius 20 at depth 60 before it.
struct Furnace {
    static constexpr double kDepth = 60.0, kRadius = 20.0;
    LegacyScene s {32, 32, 2};

    explicit Furnace(sdk::Node (*material)(updatekit::World&))
    {
        sdk::Node glow = glowMaterial(s.world, "glow", 1.0);
        using M = hv::math::Mat4d;
        // Rows: the images of x, y, z (the disk's normal) and the position.
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 100, 1}});
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1}});
        luminousWall(s.world, glow, M {{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 100, 0, 0, 1}});
        luminousWall(s.world, glow, M {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -100, 0, 0, 1}});
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 100, 0, 1}});
        luminousWall(s.world, glow, M {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -100, 0, 1}});
        sphereAt(s.world, "ball", {0, 0, kDepth}, kRadius, material(s.world));
    }
    // Object and wall pixels' luminance estimates after a render in the mode.
    ::testing::AssertionResult render(
        const char* mode, int level, const char* caustics, Stats& object, Stats& wall)
    {
        s.make(mode, level);
        if (caustics) s.set("caustics", caustics);
        s.uniformSky(0.0f);
        if (!s.render()) return ::testing::AssertionFailure() << "the render did not end";
        const Camera& cam = *s.world.render.camera;
        const double angular = std::asin(kRadius / kDepth);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const double a = std::acos(std::clamp(pixelDirection(cam, x, y).z, -1.0, 1.0));
                const double v = s.xyz(x, y).y;
                if (a < 0.75 * angular) object.add(v);
                if (a > 1.3 * angular) wall.add(v);
            }
        if (object.n < 20 || wall.n < 20) return ::testing::AssertionFailure() << "too few pixels";
        return ::testing::AssertionSuccess();
    }
};

sdk::Node whiteLambert(updatekit::World& w)
{
    sdk::Node m = w.make("lambert", "white");
    m[String("reflectance")].set(hv::math::Rgbad {1, 1, 1, 1});
    return m;
}
sdk::Node smoothGlass(updatekit::World& w) { return w.make("dielectric", "glass"); }
sdk::Node roughGlass(updatekit::World& w)
{
    sdk::Node m = w.make("dielectric", "frosted");
    m[String("roughness")].set(40.0);
    return m;
}

} // namespace

// In a closed box of uniform luminance the sphere shows that luminance whatever it is made of, when
// it loses no light. Pure light tracing sees no smooth surface (it connects light paths to the lens
// only), so its glass row is left out; a rough dielectric keeps most of the light (its light-tracing
// and direct-lighting-only estimates are too noisy at these sample counts to say more).
TEST(LegacyPhysicalRender, FurnacesInEveryMode)
{
    runWithWatchdog(280, [] {
        struct Row {
            const char* name;
            sdk::Node (*material)(updatekit::World&);
            double expected; // below 0: at least -expected, at most 1
        };
        const Row rows[] = {
            {"lambert", whiteLambert, 1.0}, {"glass", smoothGlass, 1.0}, {"rough glass", roughGlass, -0.85}};
        for (const Row& row : rows)
            for (const char* mode : kModes) {
                const std::string m = mode;
                if (m == "lt" && row.material == smoothGlass) continue;
                if ((m == "lt" || m == "ptdl") && row.material == roughGlass) continue;
                Furnace f(row.material);
                Stats object, wall;
                ASSERT_TRUE(f.render(mode, 14, nullptr, object, wall)) << row.name << " " << mode;
                const double r = object.mean() / wall.mean();
                const double se = r * std::hypot(object.se() / object.mean(), wall.se() / wall.mean());
                std::printf("furnace %-12s %-5s %.4f (se %.4f)\n", row.name, mode, r, se);
                if (row.expected > 0) {
                    EXPECT_NEAR(r, row.expected, 4 * se + 0.02) << row.name << " " << mode;
                } else {
                    EXPECT_GT(r, -row.expected - 4 * se) << row.name << " " << mode;
                    EXPECT_LT(r, 1.0 + 4 * se + 0.02) << row.name << " " << mode;
                }
            }
    });
}

namespace {

// A Lambert floor of albedo rho at depth 100 facing the camera, lit by a light behind the camera, and a
// small emitter disk of luminance 1 on the floor in the middle of the view: a floor pixel shows
// rho E / pi times the disk's pixels, with E the light's illuminance at the floor point.
struct LitFloor {
    static constexpr double kRho = 0.8, kFloor = 100.0;
    LegacyScene s {32, 32, 2};
    std::function<double(double3)> illuminance;

    LitFloor()
    {
        wallAt(s.world, "floor", kFloor, 400.0, kRho);
        sdk::Node disk = s.world.make("disk", "reference");
        disk[String("radius")].set(8.0);
        sdk::Node x = s.world.place(disk);
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, kFloor - 1.0, 1}});
        x[String("material")].set(glowMaterial(s.world, "reference", 1.0));
    }
    // Per floor pixel (clear of the disk) the ratio of its estimate to its expected value.
    ::testing::AssertionResult render(const char* mode, int level, std::vector<double>& ratios)
    {
        s.make(mode, level);
        s.uniformSky(0.0f);
        if (!s.render()) return ::testing::AssertionFailure() << "the render did not end";
        const Camera& cam = *s.world.render.camera;
        Stats reference;
        std::vector<std::pair<double, double>> floor; // estimate, expected ratio
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const double3 d = pixelDirection(cam, x, y);
                const double3 p {d.x * kFloor / d.z, d.y * kFloor / d.z, kFloor};
                const double r = std::hypot(p.x, p.y);
                const double v = s.xyz(x, y).y;
                if (r < 5.0) reference.add(v);
                if (r > 12.0) floor.push_back({v, kRho * illuminance(p) / hv::math::kPi});
            }
        if (reference.n < 4 || floor.size() < 100) return ::testing::AssertionFailure() << "too few pixels";
        ratios.clear();
        for (auto [v, e] : floor) ratios.push_back(v / reference.mean() / e);
        return ::testing::AssertionSuccess();
    }
};

// A square emitter of luminance 1 (side 200, its lit face at z = -1 facing +z): E by Lambert's contour
// integral (the floor's normal is -z).
struct SquareOverFloor : LitFloor {
    static constexpr double kHalf = 100.0;
    SquareOverFloor()
    {
        placeAt(s.world, s.world.mesh("square"), {-kHalf, -kHalf, -2.0}, {2 * kHalf, 2 * kHalf, 1.0},
            glowMaterial(s.world, "glow", 1.0));
        illuminance = [](double3 p) {
            const double3 c[4]
                = {{-kHalf, -kHalf, -1}, {kHalf, -kHalf, -1}, {kHalf, kHalf, -1}, {-kHalf, kHalf, -1}};
            double sum = 0;
            for (int i = 0; i < 4; ++i) {
                const double3 a = c[i] - p, b = c[(i + 1) % 4] - p;
                const double3 n = cross(a, b);
                const double l = std::sqrt(dot(n, n));
                sum += std::atan2(l, dot(a, b)) * n.z / l;
            }
            return 0.5 * std::fabs(sum);
        };
    }
};

// A point light of intensity I (cd) at z = -1: E = I h / (h^2 + d^2)^(3/2) with h its height over the
// floor and d the distance from its foot, the cosine and inverse-square laws.
struct PointOverFloor : LitFloor {
    static constexpr double kIntensity = 10000.0, kHeight = kFloor + 1.0;
    PointOverFloor()
    {
        sdk::Node light = s.world.make("pointLight", "lamp");
        light[String("unit")].setString(String("candela"));
        light[String("intensity")].set(kIntensity);
        s.at(light, 0.0, 0.0, -1.0);
        illuminance = [](double3 p) {
            const double d2 = p.x * p.x + p.y * p.y;
            return kIntensity * kHeight / std::pow(kHeight * kHeight + d2, 1.5);
        };
    }
};

} // namespace

// The square light's form factor in every mode: the floor's mean over its expected value is 1 within
// its noise; and with four times the samples the pixels' error is about half (0.5, allowed up to
// 0.7).
TEST(LegacyPhysicalRender, SquareLightFormFactorAndConvergence)
{
    runWithWatchdog(280, [] {
        for (const char* mode : kModes) {
            SquareOverFloor f;
            std::vector<double> at31, at124;
            ASSERT_TRUE(f.render(mode, 10, at31)) << mode;
            Stats mean;
            for (double r : at31) mean.add(r);
            SquareOverFloor g;
            ASSERT_TRUE(g.render(mode, 20, at124)) << mode;
            Stats mean4;
            double e1 = 0, e4 = 0;
            for (double r : at31) e1 += (r - 1) * (r - 1);
            for (double r : at124) {
                mean4.add(r);
                e4 += (r - 1) * (r - 1);
            }
            const double noise = std::sqrt(e4 / e1);
            std::printf("square light %-5s form factor %.4f (se %.4f) at 31 spp, %.4f (se %.4f) at 124; "
                        "pixel error %.4f -> %.4f (ratio %.3f)\n",
                mode, mean.mean(), mean.se(), mean4.mean(), mean4.se(), std::sqrt(e1 / at31.size()),
                std::sqrt(e4 / at124.size()), noise);
            EXPECT_NEAR(mean4.mean(), 1.0, 4 * mean4.se() + 0.01) << mode;
            EXPECT_LT(noise, 0.7) << mode;
        }
    });
}

// A caustic: a small luminous ball lights a wall through a glass sphere, which shadows the wall from
// the ball's direct light and focuses it into a bright spot there. With "caustics" "none" the light
// tracing modes leave the spot dark; with "all" it is lit; the directly lit wall stays lit.
TEST(LegacyPhysicalRender, CausticSettingsInTheLightTracingModes)
{
    runWithWatchdog(280, [] {
        for (const char* mode : {"lt", "bpt"}) {
            double spot[2] = {}, plain[2] = {};
            const char* settings[2] = {"all", "none"};
            for (int k = 0; k < 2; ++k) {
                LegacyScene s(32, 32, 2);
                wallAt(s.world, "wall", 100.0, 400.0, 0.8);
                sphereAt(s.world, "ball", {30, 0, 40}, 3.0, glowMaterial(s.world, "glow", 1000.0));
                sphereAt(s.world, "lens", {0, 0, 70}, 15.0, smoothGlass(s.world));
                s.make(mode, 12);
                s.set("caustics", settings[k]);
                s.uniformSky(0.0f);
                ASSERT_TRUE(s.render()) << mode;
                const Camera& cam = *s.world.render.camera;
                Stats inSpot, outside;
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < 32; ++x) {
                        const double3 d = pixelDirection(cam, x, y);
                        const double3 p {d.x * 100.0 / d.z, d.y * 100.0 / d.z, 100.0};
                        // The spot: on the line from the ball through the glass centre, at x = -30.
                        if (std::hypot(p.x + 30.0, p.y) < 4.0) inSpot.add(s.xyz(x, y).y);
                        // Lit directly, clear of the glass's shadow and of the glass itself.
                        if (p.x > 20.0 && std::fabs(p.y) < 20.0) outside.add(s.xyz(x, y).y);
                    }
                ASSERT_GT(inSpot.n, 0u);
                ASSERT_GT(outside.n, 10u);
                spot[k] = inSpot.mean();
                plain[k] = outside.mean();
            }
            std::printf("caustic %-4s spot all %.4g none %.4g; lit wall all %.4g none %.4g\n", mode, spot[0],
                spot[1], plain[0], plain[1]);
            EXPECT_GT(spot[0], 2.0 * plain[0]) << mode;
            EXPECT_LT(spot[1], 0.1 * spot[0]) << mode;
            // The wall's direct light stays (the glass's reflected caustic goes there too).
            EXPECT_GT(plain[1], 0.5 * plain[0]) << mode;
        }
    });
}

// The point light's cosine and inverse-square laws over the floor, in every mode that can reach a point
// light (path tracing alone never hits one): each pixel's estimate over its law, averaged over the floor,
// is 1 within its noise; where the light is sampled from the floor (all but light tracing) every pixel,
// near the light's foot or far from it, is within 2 % of its law.
TEST(LegacyPhysicalRender, PointLightCosineAndInverseSquare)
{
    runWithWatchdog(280, [] {
        for (const char* mode : {"ptdl", "ptmis", "lt", "bpt"}) {
            PointOverFloor f;
            std::vector<double> ratios;
            ASSERT_TRUE(f.render(mode, 14, ratios)) << mode;
            Stats mean;
            for (double r : ratios) mean.add(r);
            std::printf("point light %-5s %.4f (se %.4f)\n", mode, mean.mean(), mean.se());
            EXPECT_NEAR(mean.mean(), 1.0, 4 * mean.se() + 0.01) << mode;
            if (std::string(mode) != "lt") {
                for (double r : ratios) ASSERT_NEAR(r, 1.0, 0.02) << mode;
            }
        }
    });
}

// A Lambert floor lit only through a pane of coated glass (glass under a smooth coat of index 3,
// which reflects about a third): a disk of luminance 1 behind the camera shines through the pane, and
// the pane sends part of the floor's light back to the floor. The floor's light that comes back that
// way is a caustic seen after a glossy bounce, which the light tracing modes take from their photon
// map and must then count once. Every mode shows each floor pixel as pure path tracing does, within
// the spread of the pixels' differences. Glass of index 3 reflects more inside the pane (longer
// chains, more light back to the floor); fewer samples keep that case cheap.
TEST(LegacyPhysicalRender, AFloorLitThroughCoatedGlassIsTheSameInEveryMode)
{
    struct Case {
        double glassIor;
        int level;
    };
    runWithWatchdog(280, [] {
        for (const Case& c : {Case {1.5, 20}, Case {3.0, 14}}) {
            std::vector<double> reference;
            for (const char* mode : kModes) {
                // On one thread the sums are the same on every run.
                LegacyScene s(32, 32, 1);
                wallAt(s.world, "floor", 100.0, 400.0, 0.9);
                using M = hv::math::Mat4d;
                luminousWall(s.world, glowMaterial(s.world, "glow", 1.0),
                    M {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1}});
                placeAt(s.world, s.world.mesh("pane"), {-150, -150, -20}, {300, 300, 4},
                    coatedGlass(s.world, "glass", 3.0, 0.0, 100.0, 0.0, c.glassIor));
                s.make(mode, c.level);
                s.uniformSky(0.0f);
                ASSERT_TRUE(s.render()) << mode;
                std::vector<double> v;
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < 32; ++x) v.push_back(s.xyz(x, y).y);
                if (reference.empty()) {
                    reference = v;
                    continue;
                }
                Stats ref, d;
                for (size_t i = 0; i < v.size(); ++i) {
                    ref.add(reference[i]);
                    d.add(v[i] - reference[i]);
                }
                ASSERT_GT(ref.mean(), 0.0);
                std::printf("floor through coated glass of index %.1f %-5s / ppt %.4f (se %.4f)\n",
                    c.glassIor, mode, 1.0 + d.mean() / ref.mean(), d.se() / ref.mean());
                EXPECT_NEAR(d.mean(), 0.0, 4.0 * d.se() + 0.01 * ref.mean()) << mode << " " << c.glassIor;
            }
        }
    });
}

// The denoiser's guides as the legacy solver records them: over a Lambert wall of reflectance
// (0.3, 0.5, 0.7) filling the view under a uniform sky, each guide cell's albedo sum over the samples
// it counts (the normal's fourth channel) is that reflectance, and its normal the wall's unit normal.
TEST(LegacyPhysicalRender, TheDenoiserGuidesReadTheSurfacesAlbedoAndNormal)
{
    runWithWatchdog(120, [] {
        LegacyScene s(32, 32, 1);
        sdk::Node m = wallAt(s.world, "wall", 100.0, 400.0, 0.5);
        m[String("reflectance")].set(hv::math::Rgbad {0.3, 0.5, 0.7, 1.0});
        s.make("ppt", 12);
        s.uniformSky(1.0f);
        ASSERT_TRUE(s.render());
        QsiOld& q = s.image();
        ASSERT_EQ(q.albedoSum.width, 64u);
        double a[3] = {0, 0, 0}, length = 0;
        uint32_t cells = 0;
        for (uint32_t y = 0; y < q.albedoSum.height; ++y)
            for (uint32_t x = 0; x < q.albedoSum.width; ++x) {
                const float4 n = q.normalSum(x, y).toFloat4();
                ASSERT_GT(n.w, 0.0f) << x << ", " << y;
                const float3 sum = q.albedoSum(x, y).toFloat3();
                a[0] += sum.x / n.w;
                a[1] += sum.y / n.w;
                a[2] += sum.z / n.w;
                length += std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z) / n.w;
                ++cells;
            }
        const double want[3] = {0.3, 0.5, 0.7};
        for (int c = 0; c < 3; ++c) {
            std::printf("legacy albedo guide channel %d: %.4f, reflectance %.1f\n", c, a[c] / cells, want[c]);
            EXPECT_NEAR(a[c] / cells, want[c], 0.01) << c;
        }
        EXPECT_NEAR(length / cells, 1.0, 0.01);
    });
}
