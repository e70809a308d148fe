// Lights rendered through the engine end to end, each against its analytic irradiance. A camera
// looks straight down at a white Lambert floor (albedo 1) from below the lights, with the manual
// exposure ISO 100 and shutter 1: a floor point of illuminance E (lux) has luminance E / pi, and
// the lens of f-number N turns it into the picture value E / (4 N^2) in the linear EXR the engine
// writes. The expected picture is that value at each pixel's floor point (through the lens
// centre; the lens is focused on the floor), averaged over the frame. Each render has a fixed
// sampler seed; its tolerance is four standard errors of the frame's mean, estimated from the
// spread of the means of 4 x 4 pixel blocks (the reconstruction filter correlates neighbours,
// not blocks), plus 3e-3 for what every pixel shares (the wavelength sets, float accumulation).
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod_nodes/location/UtcOffset.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod_sdk/util/SunPosition.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"
#include "hv_core/math/Constants.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;
using hv::math::Mat4d;

constexpr int kSize = 32;
constexpr double kFStop = 4.0;
constexpr double kShared = 3e-3;

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(Vec a) { return std::sqrt(dot(a, a)); }

// Transforms as the scene writes them, row by row: the images of x, y and z, then the position.
Mat4d frame(Vec x, Vec y, Vec z, Vec at)
{
    return Mat4d {{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, at.x, at.y, at.z, 1}};
}
// Local z turned to world -z (a light shining down, a camera looking down).
Mat4d down(double height) { return frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, height}); }
Mat4d up(double height) { return frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, height}); }

// Irradiance (lux) at a floor point (normal +z) from a flat Lambert polygon of luminance L (cd/m^2)
// facing it, by Lambert's contour integral.
double polygonIrradiance(const std::vector<Vec>& corners, Vec at, double luminance)
{
    double sum = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vec a = corners[i] - at, b = corners[(i + 1) % corners.size()] - at;
        const Vec c = cross(a, b);
        const double l = norm(c);
        if (!(l > 0)) continue;
        const double angle = std::atan2(l, dot(a, b));
        sum += angle * c.z / l;
    }
    return 0.5 * luminance * std::abs(sum);
}

std::vector<Vec> rectangle(double sx, double sy, double height)
{
    return {{-sx / 2, -sy / 2, height}, {sx / 2, -sy / 2, height}, {sx / 2, sy / 2, height},
        {-sx / 2, sy / 2, height}};
}

struct Estimate {
    double mean = 0, standardError = 0;
};

// The luminance (Rec. 709 weights) of each pixel of a linear picture, row by row.
struct Picture {
    std::vector<double> y;
    Estimate frameMean() const
    {
        std::vector<double> means;
        for (int by = 0; by < kSize; by += 4)
            for (int bx = 0; bx < kSize; bx += 4) {
                double s = 0;
                for (int j = by; j < by + 4; ++j)
                    for (int i = bx; i < bx + 4; ++i) s += y[size_t(j) * kSize + i];
                means.push_back(s / 16);
            }
        Estimate e;
        for (double m : means) e.mean += m;
        e.mean /= double(means.size());
        double s2 = 0;
        for (double m : means) s2 += (m - e.mean) * (m - e.mean);
        e.standardError = std::sqrt(s2 / double(means.size() - 1) / double(means.size()));
        return e;
    }
};

// A scene of a camera looking down from cameraHeight at the floor below the lights.
struct LightRig {
    updatekit::World world;
    sdk::Scene& s = world.s;
    sdk::Node camera, pass, white;
    sdk::Node cameraXform, floorXform;
    double cameraHeight, focalLength = 100, sensorWidth = 24;
    double shutter = 1; // the reciprocal of the exposure time: it divides every picture value
    std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("didod_physical_light_" + std::to_string(getpid()));

    // With floorAlbedo below 0 there is no floor; the camera keeps its default exposure unless
    // manual; it focuses at the given distance (its height by default).
    explicit LightRig(double height = 0.5, double floorAlbedo = 1.0, bool manual = true, double focus = 0)
        : cameraHeight(height)
    {
        camera = world.make("camera", "cam");
        camera[String("lens")].set(world.make("thinLens", "lens"));
        camera[String("sensor")].set(world.make("sensor", "sensor"));
        s.settings(true)[String("camera")].set(camera);
        camera[String("resolution")].set(hv::math::Vec2d {{double(kSize), double(kSize)}});
        sdk::Node sensor = camera[String("sensor")].asNode(false, nullptr);
        sensor[String("size")].set(hv::math::Vec2d {{sensorWidth, sensorWidth}});
        sdk::Input lens = camera[String("lens")].asNode(false, nullptr)[String("steps")][0ul];
        if (manual) {
            camera[String("exposureMode")].setString(String("manual"));
            camera[String("shutter")].set(shutter);
            sensor[String("iso")].set(100.0);
            lens[String("fStop")].set(kFStop);
        }
        lens[String("focalLen")].set(focalLength);
        lens[String("focusDist")].set(focus > 0 ? focus : cameraHeight);
        cameraXform = world.place(camera);
        cameraXform[String("steps")][0ul][String("xform")].set(down(cameraHeight));
        pass = world.make("beautyPass", "beauty");
        pass[String("targetNoise")].set(0l);
        samples(0.032);
        s.settings(true)[String("beautyPass")].set(pass);
        s.settings(true)[String("threads")].set(4l);
        s.settings(true)[String("outputDir")].set(String(dir.string().c_str()));
        dome(0.0);
        if (floorAlbedo >= 0) {
            white = lambert("floorMaterial", floorAlbedo);
            sdk::Node floor = world.make("disk", "floor");
            floor[String("radius")].set(50.0);
            floorXform = world.place(floor);
            floorXform[String("steps")][0ul][String("xform")].set(up(0.0));
            floorXform[String("material")].set(white);
        }
    }
    // Turns the floor (through the origin) and the camera above it to face the unit direction n.
    void face(Vec n)
    {
        const Vec a = std::abs(n.z) < 0.9 ? Vec {0, 0, 1} : Vec {1, 0, 0};
        Vec x = cross(a, n);
        x = {x.x / norm(x), x.y / norm(x), x.z / norm(x)};
        const Vec y = cross(n, x);
        const Vec at {n.x * cameraHeight, n.y * cameraHeight, n.z * cameraHeight};
        cameraXform[String("steps")][0ul][String("xform")].set(
            frame(x, {-y.x, -y.y, -y.z}, {-n.x, -n.y, -n.z}, at));
        floorXform[String("steps")][0ul][String("xform")].set(frame(x, y, n, {0, 0, 0}));
    }
    void samples(double thousands) { pass[String("samplesLimit")].set(thousands); }
    // The picture value per lux on a white floor is 1 / (4 N^2 shutter): values stay well below 1.
    void exposure(double reciprocalTime)
    {
        shutter = reciprocalTime;
        camera[String("shutter")].set(shutter);
    }
    sdk::Node lambert(const char* name, double albedo)
    {
        sdk::Node m = world.make("lambert", name);
        m[String("reflectance")].set(hv::math::Rgbad {albedo, albedo, albedo, 1.0});
        return m;
    }
    // A colour dome of the given intensity as the environment (0: no light from the sky).
    void dome(double intensity)
    {
        sdk::Node sky = world.make("colorDome", "");
        sky[String("color")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
        sky[String("intensity")].set(intensity);
        s.settings(true)[String("environment")].set(sky);
    }
    // The node under its own transform below the world, with its material when one is given.
    sdk::Node place(sdk::Node node, const Mat4d& xform, sdk::Node material = sdk::Node())
    {
        sdk::Node x = world.place(node);
        x[String("steps")][0ul][String("xform")].set(xform);
        if (!material.isNullHandle()) x[String("material")].set(material);
        return node;
    }
    sdk::Node add(const char* kind, const char* name, const Mat4d& xform, sdk::Node material = sdk::Node())
    {
        return place(world.make(kind, name), xform, material);
    }
    // An emitter material of luminance nit (cd/m^2).
    sdk::Node nits(const char* name, double nit)
    {
        sdk::Node e = world.make("emitter", name);
        e[String("unit")].setString(String("luminance"));
        e[String("energy")].set(nit);
        return e;
    }
    // The floor point of a pixel's centre through the lens centre (image right is +x, image down -y).
    Vec floorPoint(int i, int j) const
    {
        const double half = 0.5 * sensorWidth / focalLength * cameraHeight;
        return {((i + 0.5) / kSize * 2 - 1) * half, -((j + 0.5) / kSize * 2 - 1) * half, 0};
    }
    // The expected frame mean of the picture for a floor illuminance E(point) (floor albedo 1).
    double expected(const std::function<double(Vec)>& irradiance) const
    {
        double sum = 0;
        for (int j = 0; j < kSize; ++j)
            for (int i = 0; i < kSize; ++i) sum += irradiance(floorPoint(i, j));
        return sum / (kSize * kSize) / (4 * kFStop * kFStop * shutter);
    }

    // Renders through the engine to a 32-bit linear EXR and reads its luminance back.
    ::testing::AssertionResult render(Picture& out)
    {
        engineexr::LinearRgb picture;
        ::testing::AssertionResult const rendered = engineexr::renderLinearExr(s, dir, picture);
        if (!rendered) return rendered;
        if (picture.width != kSize || picture.height != kSize)
            return ::testing::AssertionFailure()
                << "unexpected picture " << picture.width << " x " << picture.height;
        out.y.resize(size_t(kSize) * kSize);
        for (size_t p = 0; p < out.y.size(); ++p) {
            const float* c = &picture.rgb[p * 3];
            out.y[p] = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        }
        return ::testing::AssertionSuccess();
    }
};

// The picture's frame mean against the expected one; prints and answers the ratio.
double expectFrame(const Picture& picture, double expected, const std::string& what)
{
    const Estimate e = picture.frameMean();
    const double ratio = expected > 0 ? e.mean / expected : 0;
    std::printf("%-44s measured %.6g +- %.2g, analytic %.6g, ratio %.5f\n", what.c_str(), e.mean,
        e.standardError, expected, ratio);
    EXPECT_NEAR(e.mean, expected, 4 * e.standardError + kShared * expected) << what;
    return ratio;
}

void run(const std::function<void()>& body) { runWithWatchdog(280, body); }

} // namespace

// A point light of intensity I (cd) at height h: E = I h / (h^2 + d^2)^(3/2) on the floor. So does
// a light of a measured profile (an LM-63 file, its axis down) that is I within 10 degrees of its
// axis, times its multiplier.
TEST(PhysicalLight, PointLightsGiveTheInverseSquareLaw)
{
    run([] {
        const double I = 40, h = 2;
        auto inverseSquare = [&](Vec p) { return I * h / std::pow(h * h + dot(p, p), 1.5); };
        {
            LightRig rig;
            sdk::Node light = rig.add("pointLight", "lamp", up(h));
            light[String("unit")].setString(String("candela"));
            light[String("intensity")].set(I);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture, rig.expected(inverseSquare), "point light");
        }
        LightRig rig;
        std::filesystem::create_directories(rig.dir);
        {
            std::FILE* f = std::fopen((rig.dir / "profile.ies").string().c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs("IESNA:LM-63-2002\n[TEST] flat near its axis\nTILT=NONE\n"
                       "1 -1 1 3 1 1 2 0 0 0\n1 1 0\n0 10 90\n0\n20 20 0\n",
                f);
            std::fclose(f);
        }
        sdk::Node light = rig.add("iesLight", "profiled", up(h));
        light[String("dir")].set(String(rig.dir.string().c_str()));
        light[String("file")].set(String("profile"));
        light[String("ext")].set(String(".ies"));
        light[String("multiplier")].set(I / 20);
        Picture picture;
        ASSERT_TRUE(rig.render(picture));
        expectFrame(picture, rig.expected(inverseSquare), "photometric profile along its axis");
    });
}

// A spot light's intensity is an intensity: inside its cone the floor gets I cos / d^2 as from a
// point light, at the default radius 0 and with a radius (which only softens shadows: the disk's
// light, integrated over it, keeps the intensity); outside the cone it gets nothing.
TEST(PhysicalLight, SpotLightGivesItsIntensityInsideTheConeAndNothingOutside)
{
    run([] {
        const double I = 40, h = 2;
        for (double radius : {0.0, 0.3}) {
            SCOPED_TRACE(radius);
            LightRig rig;
            sdk::Node spot = rig.add("spotLight", "spot", down(h));
            spot[String("unit")].setString(String("candela"));
            spot[String("intensity")].set(I);
            spot[String("radius")].set(radius);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            // The disk as a ring quadrature of point sources of intensity I / area each.
            auto irradiance = [&](Vec p) {
                if (radius == 0) return I * h / std::pow(h * h + dot(p, p), 1.5);
                double sum = 0, weight = 0;
                for (int a = 0; a < 64; ++a)
                    for (int b = 0; b < 64; ++b) {
                        const double r = radius * std::sqrt((a + 0.5) / 64),
                                     phi = 2 * hv::math::kPi * (b + 0.5) / 64;
                        const Vec q {r * std::cos(phi), r * std::sin(phi), h};
                        const Vec d = q - p;
                        sum += I * d.z / std::pow(dot(d, d), 1.5);
                        weight += 1;
                    }
                return sum / weight;
            };
            expectFrame(picture, rig.expected(irradiance),
                radius == 0 ? "spot light inside the cone" : "spot light of radius 0.3 inside the cone");
        }
        // Turned to shine sideways: the floor below lies 90 degrees off its axis, outside the cone.
        LightRig rig;
        sdk::Node spot = rig.add("spotLight", "spot", frame({0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, h}));
        spot[String("unit")].setString(String("candela"));
        spot[String("intensity")].set(I);
        Picture picture;
        ASSERT_TRUE(rig.render(picture));
        const Estimate outside = picture.frameMean();
        std::printf("%-44s measured %.6g (inside: %.6g)\n", "spot light outside the cone", outside.mean,
            rig.expected([&](Vec) { return I / (h * h); }));
        EXPECT_EQ(outside.mean, 0.0);
    });
}

// A directional light of illuminance E (lux) at normal incidence gives E cos(theta) on the floor,
// whatever its height; also a light placed below the floor's level shines from its direction.
TEST(PhysicalLight, DirectionalLightGivesItsIlluminanceTimesTheCosine)
{
    run([] {
        const double E = 2000;
        struct Case {
            double degrees, height;
        };
        for (const Case c : {Case {0, 3}, Case {30, 10}, Case {60, -5}}) {
            LightRig rig;
            rig.exposure(100);
            const double t = c.degrees * hv::math::kPi / 180;
            // Local z, the way the light travels, tilted from straight down towards +x.
            const Vec z {std::sin(t), 0, -std::cos(t)};
            sdk::Node light = rig.add("directionalLight", "far",
                frame({std::cos(t), 0, std::sin(t)}, {0, -1, 0}, z, {0, 0, c.height}));
            light[String("intensity")].set(E);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture, rig.expected([&](Vec) { return E * std::cos(t); }),
                "directional light at " + std::to_string(int(c.degrees)) + " degrees");
        }
    });
}

// Area lights facing down at height h, rated by exitance ("scaleByArea": M = 8 x intensity x
// multiplier lux, luminance M / pi): a rectangle and a regular polygon by Lambert's contour
// integral, a disk by its view factor.
TEST(PhysicalLight, AreaLightsGiveTheirViewFactors)
{
    run([] {
        const double h = 1.5, multiplier = 50, M = 8 * multiplier, L = M / hv::math::kPi;
        struct Case {
            const char* shape;
            double sx, sy;
            unsigned sides;
        };
        for (const Case c :
            {Case {"rectangle", 1.2, 0.6, 4}, Case {"disk", 1.0, 1.0, 4}, Case {"polygon", 1.0, 1.0, 6}}) {
            LightRig rig;
            rig.exposure(10);
            sdk::Node light = rig.add("areaLight", "panel", down(h));
            light[String("shape")].setString(String(c.shape));
            light[String("sizeX")].set(c.sx);
            light[String("sizeY")].set(c.sy);
            light[String("sides")].set((unsigned long)c.sides);
            light[String("multiplier")].set(multiplier);
            light[String("output")].setString(String("scaleByArea"));
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            std::function<double(Vec)> irradiance;
            const std::string shape = c.shape;
            if (shape == "rectangle") {
                irradiance = [&](Vec p) { return polygonIrradiance(rectangle(c.sx, c.sy, h), p, L); };
            } else if (shape == "disk") {
                const double r = c.sx / 2;
                irradiance = [&, r](Vec p) {
                    const double d2 = p.x * p.x + p.y * p.y, a = h * h + d2 - r * r, b = h * h + d2 + r * r;
                    return 0.5 * M * (1 - a / std::sqrt(b * b - 4 * r * r * d2));
                };
            } else {
                // Corners at k 2 pi / n on the circumradius, turned with the light's frame.
                const double r = 0.5 * std::min(c.sx, c.sy);
                std::vector<Vec> corners;
                for (unsigned k = 0; k < c.sides; ++k) {
                    const double a = 2 * hv::math::kPi * k / c.sides;
                    corners.push_back({r * std::cos(a), -r * std::sin(a), h});
                }
                irradiance = [corners, L](Vec p) { return polygonIrradiance(corners, p, L); };
            }
            expectFrame(picture, rig.expected(irradiance), std::string("area light, ") + c.shape);
        }
    });
}

// Emitting geometry of luminance L: a sphere of radius R whose centre is D above a floor point
// gives pi L (R / D)^2 cos; a mesh quad facing down, a box and a mesh rendered as a box (their
// bottom faces above the view) give Lambert's contour integral of the face they show the floor.
TEST(PhysicalLight, EmittingGeometryGivesItsLuminanceTimesTheView)
{
    run([] {
        const double L = 300;
        {
            LightRig rig;
            rig.exposure(20);
            const double R = 0.4, h = 1.5;
            sdk::Node ball = rig.add("sphere", "ball", up(h), rig.nits("ballLight", L));
            ball[String("radius")].set(R);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture, rig.expected([&](Vec p) {
                const Vec d = Vec {0, 0, h} - p;
                return hv::math::kPi * L * R * R / dot(d, d) * d.z / norm(d);
            }),
                "emitting sphere");
        }
        {
            LightRig rig;
            rig.exposure(20);
            const double h = 1.2, sx = 1.0, sy = 0.8;
            sdk::Node quad = rig.world.make("mesh", "quad");
            updatekit::setBuffer(
                quad[String("polygons")], hv::DataType::Vec4u, std::vector<uint32_t> {0, 1, 2, 3});
            // Counter-clockwise seen from below: the face's normal points down.
            updatekit::setBuffer(
                quad[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer),
                hv::DataType::Pos3f,
                std::vector<float> {float(-sx / 2), float(-sy / 2), 0, float(-sx / 2), float(sy / 2), 0,
                    float(sx / 2), float(sy / 2), 0, float(sx / 2), float(-sy / 2), 0});
            rig.place(quad, up(h), rig.nits("quadLight", L));
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture,
                rig.expected([&](Vec p) { return polygonIrradiance(rectangle(sx, sy, h), p, L); }),
                "emitting mesh quad");
        }
        {
            LightRig rig(0.3);
            rig.exposure(20);
            const double sx = 1.0, sy = 0.7, sz = 0.2, centre = 1.5, bottom = centre - sz / 2;
            sdk::Node box = rig.add("box", "glowBox", up(centre), rig.nits("boxLight", L));
            box[String("sizeX")].set(sx);
            box[String("sizeY")].set(sy);
            box[String("sizeZ")].set(sz);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture,
                rig.expected([&](Vec p) { return polygonIrradiance(rectangle(sx, sy, bottom), p, L); }),
                "emitting box");
        }
        {
            // A unit cube mesh rendered as a box, centred over the view, its bottom face at 1.4.
            LightRig rig(0.3);
            rig.exposure(20);
            const double bottom = 1.4;
            sdk::Node cube = rig.world.mesh("cube");
            cube[String("renderAs")].setString(String("box"));
            rig.place(
                cube, frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.5, -0.5, bottom}), rig.nits("cubeLight", L));
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture,
                rig.expected([&](Vec p) { return polygonIrradiance(rectangle(1, 1, bottom), p, L); }),
                "emitting mesh rendered as a box");
        }
    });
}

// Domes of uniform luminance L over the floor: E = pi L. A white colour dome of intensity k, and an
// image dome of a uniform image of value k, are 683 k cd/m^2 (unit luminance at 683 lm/W).
TEST(PhysicalLight, DomesGivePiTimesTheirLuminance)
{
    run([] {
        const double k = 0.5;
        {
            LightRig rig;
            rig.exposure(100);
            rig.dome(k);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture, rig.expected([&](Vec) { return hv::math::kPi * 683 * k; }), "colour dome");
        }
        // A uniform image; its dome's intensity scales the radiance.
        for (const double intensity : {1.0, 2.0}) {
            LightRig rig;
            rig.exposure(100);
            std::filesystem::create_directories(rig.dir);
            const std::string file = (rig.dir / "uniform.exr").string();
            {
                auto out = OIIO::ImageOutput::create(file);
                ASSERT_TRUE(out);
                OIIO::ImageSpec spec(32, 16, 3, OIIO::TypeDesc::FLOAT);
                const std::vector<float> pixels(32 * 16 * 3, float(k));
                ASSERT_TRUE(out->open(file, spec));
                ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
                out->close();
            }
            sdk::Node dome = rig.world.make("imageDome", "image");
            dome[String("dir")].set(String(rig.dir.string().c_str()));
            dome[String("file")].set(String("uniform"));
            dome[String("ext")].set(String(".exr"));
            if (intensity != 1.0) dome[String("intensity")].set(intensity);
            rig.s.settings(true)[String("environment")].set(dome);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            expectFrame(picture, rig.expected([&](Vec) { return hv::math::kPi * 683 * k * intensity; }),
                "image dome of a uniform image, intensity " + std::to_string(intensity));
        }
    });
}

// A disk light hidden from every ray but the light samples (the flags an imported light has) lights a
// floor close below it as a visible one does: its light samples then carry all of it, since bounces
// pass through the light.
TEST(PhysicalLight, ALightHiddenFromIndirectRaysGivesItsViewFactor)
{
    run([] {
        const double h = 0.6, r = 0.5, multiplier = 50, M = 8 * multiplier;
        for (const bool hidden : {false, true}) {
            LightRig rig;
            rig.exposure(10);
            sdk::Node light = rig.world.make("areaLight", "panel");
            light[String("shape")].setString(String("disk"));
            light[String("sizeX")].set(2 * r);
            light[String("sizeY")].set(2 * r);
            light[String("multiplier")].set(multiplier);
            light[String("output")].setString(String("scaleByArea"));
            sdk::Node x = rig.world.place(light);
            x[String("steps")][0ul][String("xform")].set(down(h));
            if (hidden) {
                sdk::Node flags = rig.world.make("renderFlags", "hiddenLightFlags");
                for (const char* flag :
                    {"visibleToCamera", "visibleInReflection", "visibleInRefraction", "visibleToIndirect"})
                    flags[String(flag)].set(false);
                x[String("renderFlags")].set(flags);
            }
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            const double expected = rig.expected([&](Vec p) {
                const double d2 = p.x * p.x + p.y * p.y, a = h * h + d2 - r * r, b = h * h + d2 + r * r;
                return 0.5 * M * (1 - a / std::sqrt(b * b - 4 * r * r * d2));
            });
            expectFrame(
                picture, expected, hidden ? "disk light hidden from indirect rays" : "disk light seen");
        }
    });
}

// A disk light of radius r imported from a USD stage at heights h1 and h2 above the floor: the
// frames' ratio is that of the disk's view factors (its brightness and units cancel).
TEST(PhysicalLight, ImportedUsdDiskLightFollowsItsViewFactor)
{
    run([] {
        const double r = 0.5, heights[2] = {1.0, 2.0};
        Estimate measured[2];
        double expected[2];
        for (int i = 0; i < 2; ++i) {
            LightRig rig;
            rig.exposure(10);
            std::filesystem::create_directories(rig.dir);
            const std::string stage = (rig.dir / "disk.usda").string();
            {
                std::FILE* f = std::fopen(stage.c_str(), "w");
                ASSERT_TRUE(f);
                std::fprintf(f,
                    "#usda 1.0\n(\n upAxis = \"Z\"\n metersPerUnit = 1\n)\n"
                    "def DiskLight \"Disk\" {\n float inputs:radius = %g\n"
                    " double3 xformOp:translate = (0, 0, %g)\n"
                    " uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n",
                    r, heights[i]);
                std::fclose(f);
            }
            sdk::Node root;
            ASSERT_EQ(sdk::importUsd(String(stage.c_str()), rig.s, root, nullptr, true), 0);
            ASSERT_TRUE(root.parentTo(rig.s.world(true)));
            // The imported light is hidden from indirect rays: its light samples carry all its light.
            sdk::Node flags = rig.s.findNode(String("hiddenLightFlags"));
            ASSERT_FALSE(flags.isNullHandle());
            EXPECT_FALSE(flags[String("visibleToIndirect")].asBool(false, nullptr));
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            measured[i] = picture.frameMean();
            const double h = heights[i];
            expected[i] = rig.expected([&](Vec p) {
                const double d2 = p.x * p.x + p.y * p.y, a = h * h + d2 - r * r, b = h * h + d2 + r * r;
                return 0.5 * (1 - a / std::sqrt(b * b - 4 * r * r * d2));
            });
        }
        const double ratio = measured[0].mean / measured[1].mean, want = expected[0] / expected[1];
        const double sigma = ratio
            * std::hypot(
                measured[0].standardError / measured[0].mean, measured[1].standardError / measured[1].mean);
        std::printf(
            "imported disk light, ratio of heights %.6g, analytic %.6g, +- %.2g\n", ratio, want, sigma);
        EXPECT_GT(measured[1].mean, 0.0);
        EXPECT_NEAR(ratio, want, 4 * sigma + 2 * kShared * want);
    });
}

// An emitter between a point light and the floor shadows the floor: a rectangle light facing up
// (the floor sees its black back) and an emitting mesh quad facing up. Also what reaches an
// emitter ends there: a closed Lambert sphere of albedo rho around an emitting sphere (radius r,
// luminance L) has E = pi L (r / R)^2 / (1 - rho (1 - (r / R)^2)) on its wall, the emitting sphere
// taking (r / R)^2 of every bounce (a light that let it pass would give 1 / (1 - rho)).
TEST(PhysicalLight, EmittersCastShadowsAndAbsorb)
{
    run([] {
        const double I = 40, h = 2;
        for (const char* blocker : {"area light", "mesh quad"}) {
            LightRig rig;
            sdk::Node light = rig.add("pointLight", "lamp", up(h));
            light[String("unit")].setString(String("candela"));
            light[String("intensity")].set(I);
            if (std::string(blocker) == "area light") {
                sdk::Node panel = rig.add("areaLight", "panel", up(1.0));
                panel[String("multiplier")].set(10.0);
            } else {
                sdk::Node quad = rig.world.make("mesh", "quad");
                updatekit::setBuffer(
                    quad[String("polygons")], hv::DataType::Vec4u, std::vector<uint32_t> {0, 1, 2, 3});
                updatekit::setBuffer(
                    quad[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer),
                    hv::DataType::Pos3f,
                    std::vector<float> {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0});
                rig.place(quad, up(1.0), rig.nits("quadLight", 100));
            }
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            const double lit = rig.expected([&](Vec p) { return I * h / std::pow(h * h + dot(p, p), 1.5); });
            const Estimate e = picture.frameMean();
            std::printf("%-44s measured %.6g, unshadowed %.6g, ratio %.5f\n",
                (std::string("shadow of an emitting ") + blocker).c_str(), e.mean, lit, e.mean / lit);
            EXPECT_EQ(e.mean, 0.0) << blocker;
        }

        const double R = 1, r = 0.25, rho = 0.8, L = 100;
        LightRig rig(-0.5, -1, true, 0.5);
        rig.exposure(10);
        rig.samples(0.128);
        rig.add("sphere", "core", up(0), rig.nits("coreLight", L))[String("radius")].set(r);
        rig.add("sphere", "shell", up(0), rig.lambert("wall", rho))[String("radius")].set(R);
        Picture picture;
        ASSERT_TRUE(rig.render(picture));
        const double f = (r / R) * (r / R);
        const double E = hv::math::kPi * L * f / (1 - rho * (1 - f));
        // The wall is seen from inside: its radiance rho E / pi, the picture rho E / (4 N^2).
        expectFrame(
            picture, rho * E / (4 * kFStop * kFStop * rig.shutter), "absorbing emitter in a closed sphere");
    });
}

// The sun follows the clock. At Barcelona on 23 September 2000 the sun-position routine puts it
// above the horizon at noon and below it at midnight; the sun alone then gives E_n(h) sin(h) on the
// floor (E_n its illuminance at normal incidence for the elevation h) by day, E_n on a floor turned
// to face the direction its angles give, and nothing at night,
// and the sky of the same place and time is bright by day and dark at night; the sun disc in a
// mirror ball stands where the angles say. The sun and sky of a
// sunny day at the camera's default exposure (EV 14) show an 18 % grey floor as a mid-grey.
TEST(PhysicalLight, SunAndSkyFollowTheClock)
{
    run([] {
        for (unsigned long hour : {12ul, 0ul}) {
            SCOPED_TRACE(hour);
            LightRig rig;
            rig.exposure(5000);
            sdk::Node sun = rig.world.make("sun", "sun");
            sun[String("hour")].set(hour);
            rig.s.settings(true)[String("sun")].set(sun);
            // The routine's own angles for the node's place and local time (its defaults: Barcelona,
            // 23 September 2000, no daylight saving).
            const double latitude = sun[String("latitude")].asReal(true, nullptr);
            const double longitude = sun[String("longitude")].asReal(true, nullptr);
            const double jd = sdk::computeJulianDate(
                2000, 9, 23, long(hour), 0, 0.0, hv::didod::lookupUtcOffset(latitude, longitude), false);
            const hv::math::Vec2d angles = sdk::computeSunAngles(jd, latitude, longitude);
            const double h = angles[0], azimuth = angles[1];
            std::printf("%-44s %.4f degrees\n",
                hour == 12 ? "solar elevation at noon" : "solar elevation at midnight",
                h * 180 / hv::math::kPi);
            EXPECT_EQ(h > 0, hour == 12) << "elevation " << h;
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            hv::didod::float3 rgb;
            double lux = 0;
            hv::didod::sunLight(h, rgb, lux);
            const double E = h > 0 ? lux * std::sin(h) : 0.0;
            if (hour == 12) {
                expectFrame(picture, rig.expected([&](Vec) { return E; }), "sun at noon");
                // Where the angles put it (x east, y north; the azimuth from the south towards the
                // west): a floor turned to face that way gets the sun's whole illuminance.
                const Vec towards {
                    -std::cos(h) * std::sin(azimuth), -std::cos(h) * std::cos(azimuth), std::sin(h)};
                rig.face(towards);
                ASSERT_TRUE(rig.render(picture));
                expectFrame(picture, rig.expected([&](Vec) { return lux; }), "sun at noon, floor facing it");
            } else {
                EXPECT_EQ(picture.frameMean().mean, 0.0) << "the sun at night";
            }

            LightRig sky;
            sky.exposure(5000);
            sdk::Node dome = sky.world.make("skyDome", "sky");
            dome[String("hour")].set(hour);
            sky.s.settings(true)[String("environment")].set(dome);
            Picture skyPicture;
            ASSERT_TRUE(sky.render(skyPicture));
            const double skyLux = skyPicture.frameMean().mean * 4 * kFStop * kFStop * sky.shutter;
            std::printf("%-44s %.6g lux on the floor\n",
                hour == 12 ? "sky and sun at noon" : "sky at midnight", skyLux);
            if (hour == 12) {
                EXPECT_GT(skyLux, E + 5000) << "the sky adds its own light to the sun's";
                EXPECT_LT(skyLux, E + 40000);
            } else {
                EXPECT_LT(skyLux, 1e-3);
            }
        }

        // The sun disc in a mirror ball under the sky, seen from 11 m above the ball: the brightest
        // pixel is the one whose reflected view ray (traced here through the lens centre) points
        // nearest to the sun's angles; at midnight there is no disc and no sky.
        for (unsigned long hour : {12ul, 0ul}) {
            LightRig rig(11, -1);
            rig.exposure(5e5);
            sdk::Node dome = rig.world.make("skyDome", "sky");
            dome[String("hour")].set(hour);
            rig.s.settings(true)[String("environment")].set(dome);
            sdk::Node mirror = rig.world.make("conductor", "mirror");
            mirror[String("reflectance")].set(hv::math::Rgbad {1.0, 1.0, 1.0, 1.0});
            mirror[String("roughness")].set(0.0);
            rig.add("sphere", "ball", up(0), mirror)[String("radius")].set(1.0);
            Picture picture;
            ASSERT_TRUE(rig.render(picture));
            size_t brightest = 0;
            for (size_t p = 0; p < picture.y.size(); ++p)
                if (picture.y[p] > picture.y[brightest]) brightest = p;
            if (hour == 0) {
                EXPECT_EQ(picture.y[brightest], 0.0) << "a dark ball at midnight";
                continue;
            }
            const double latitude = dome[String("latitude")].asReal(true, nullptr);
            const double longitude = dome[String("longitude")].asReal(true, nullptr);
            const double jd = sdk::computeJulianDate(
                2000, 9, 23, 12, 0, 0.0, hv::didod::lookupUtcOffset(latitude, longitude), false);
            const hv::math::Vec2d angles = sdk::computeSunAngles(jd, latitude, longitude);
            const double h = angles[0], azimuth = angles[1];
            const Vec sun {-std::cos(h) * std::sin(azimuth), -std::cos(h) * std::cos(azimuth), std::sin(h)};
            double best = -2;
            int bestPixel = -1;
            for (int j = 0; j < kSize; ++j)
                for (int i = 0; i < kSize; ++i) {
                    const Vec q = rig.floorPoint(i, j), o {0, 0, rig.cameraHeight};
                    Vec d = q - o;
                    d = {d.x / norm(d), d.y / norm(d), d.z / norm(d)};
                    const double b = dot(o, d), c = dot(o, o) - 1, disc = b * b - c;
                    if (disc < 0) continue;
                    const double t = -b - std::sqrt(disc);
                    const Vec n {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
                    const double k = 2 * dot(d, n);
                    const Vec r {d.x - k * n.x, d.y - k * n.y, d.z - k * n.z};
                    if (dot(r, sun) > best) {
                        best = dot(r, sun);
                        bestPixel = j * kSize + i;
                    }
                }
            ASSERT_GE(bestPixel, 0);
            const int bi = int(brightest) % kSize, bj = int(brightest) / kSize;
            std::printf("%-44s pixel (%d, %d), the angles' (%d, %d)\n", "sun disc in a mirror ball at noon",
                bi, bj, bestPixel % kSize, bestPixel / kSize);
            EXPECT_LE(std::abs(bi - bestPixel % kSize), 1);
            EXPECT_LE(std::abs(bj - bestPixel / kSize), 1);
        }

        // The camera's default exposure (EV 14): an 18 % grey floor in the noon sun and sky.
        LightRig day(0.5, 0.18, false);
        sdk::Node dome = day.world.make("skyDome", "sky");
        dome[String("hour")].set(12ul);
        day.s.settings(true)[String("environment")].set(dome);
        Picture picture;
        ASSERT_TRUE(day.render(picture));
        const double grey = picture.frameMean().mean;
        std::printf("%-44s %.4g (white 1)\n", "18 % grey floor, sunny day, EV 14", grey);
        EXPECT_GT(grey, 0.09);
        EXPECT_LT(grey, 0.36);
    });
}

// A floor read from a USD stage (a mesh of two quads over shared points) renders as the rig's
// own floor: under a dome of luminance L, E = pi L.
TEST(PhysicalLight, UsdMeshFloorUnderADomeGivesPiTimesItsLuminance)
{
    run([] {
        const double k = 0.5;
        LightRig rig(0.5, -1.0);
        rig.exposure(100);
        rig.dome(k);
        std::filesystem::create_directories(rig.dir);
        const std::string stage = (rig.dir / "floor.usda").string();
        {
            std::FILE* f = std::fopen(stage.c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs("#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Mesh \"Floor\" {\n"
                       "    point3f[] points = [(-50,-50,0), (0,-50,0), (50,-50,0), (50,50,0), (0,50,0), "
                       "(-50,50,0)]\n"
                       "    int[] faceVertexCounts = [4, 4]\n"
                       "    int[] faceVertexIndices = [0, 1, 4, 5, 1, 2, 3, 4]\n"
                       "    uniform token subdivisionScheme = \"none\"\n}\n",
                f);
            std::fclose(f);
        }
        sdk::Node root;
        ASSERT_EQ(sdk::importUsd(String(stage.c_str()), rig.s, root, nullptr, true), 0);
        ASSERT_FALSE(root.isNullHandle());
        root[String("material")].set(rig.lambert("usdFloor", 1.0));
        sdk::Input top = rig.s.world(true)[String("children")].appendElement();
        top = root;
        Picture picture;
        ASSERT_TRUE(rig.render(picture));
        expectFrame(picture, rig.expected([&](Vec) { return hv::math::kPi * 683 * k; }),
            "USD mesh floor under a dome");
    });
}
