// The sensor read from camera, lens, sensor and region nodes of a scene with the core node
// library, its raster mapping, and the tone-mapping reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>

#include "didod/core/camera/Sensor.h"
#include "didod/core/tonemap/CameraResponseFunctions.h"
#include "didod/core/tonemap/SensorTonemappers.h"
#include "didod_sdk/api/Handles.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;
using hv::math::Vec2d;

// Kinds a plug-in library (prefix "l") could add: a "linear" tone mapper, one derived from
// "reinhard", one that is both, and one the reader does not know.
constexpr const char* kFixtureKinds = R"({
    "libInfo": { "name": "sensor test kinds", "prefix": "l", "version": "1.0.0.0", "sdkVersion": "26.4.0.0" },
    "linear": { "bases": ["tonemapping"] },
    "lReinhard": { "bases": ["reinhard"] },
    "linearReinhard": { "bases": ["reinhard", "linear"] },
    "lPlain": { "bases": ["tonemapping"] }
})";

struct Fixture {
    sdk::Scene scene;
    sdk::Node camera, lens, sensorNode, regionNode;

    Fixture()
    {
        EXPECT_TRUE(scene.loadDefs(String("")));
        camera = scene.createNode(String("camera"), String("cam"), String(""));
        lens = scene.createNode(String("thinLens"), String("lens"), String(""));
        sensorNode = scene.createNode(String("sensor"), String("sensor"), String(""));
        camera["lens"].setNode(lens);
        camera["sensor"].setNode(sensorNode);
        set(camera, "resolution", Vec2d {{100, 100}});
    }
    static void set(const sdk::Node& n, const char* name, Vec2d v)
    {
        EXPECT_TRUE(n[String(name)].setVec2(v)) << name;
    }
    static void set(const sdk::Node& n, const char* name, double v)
    {
        EXPECT_TRUE(n[String(name)].setReal(v)) << name;
    }
    static void set(const sdk::Node& n, const char* name, const char* v)
    {
        EXPECT_TRUE(n[String(name)].setString(v)) << name;
    }
    static void set(const sdk::Node& n, const char* name, bool v)
    {
        EXPECT_TRUE(n[String(name)].setBool(v)) << name;
    }
    void addRegion(Vec2d offset, Vec2d size, bool blowUp, bool restricted)
    {
        regionNode = scene.createNode(String("region"), String("region"), String(""));
        camera["region"].setNode(regionNode);
        set(regionNode, "offset", offset);
        set(regionNode, "size", size);
        set(regionNode, "blowUp", blowUp);
        set(regionNode, "blowUpRestricted", restricted);
    }
    sdk::Node tone(const char* kind)
    {
        sdk::Node n = scene.createNode(String(kind), String(""), String(""));
        EXPECT_FALSE(n.isNullHandle()) << kind;
        sensorNode["tonemapping"].setNode(n);
        return n;
    }
};

bool same(float2 a, float2 b, float tol)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

} // namespace

TEST(Sensor, ConstructedEmptyWithItsToneMappersInTheirDefaults)
{
    const Sensor s;
    EXPECT_EQ(s.tonemapping, nullptr);
    EXPECT_EQ(s.filmFit, sdk::horizontal);
    EXPECT_EQ(s.resolution, (uint2 {0, 0}));
    EXPECT_EQ(s.iso, 0.0f);
    ASSERT_NE(s.tonemappers, nullptr);
    EXPECT_EQ(s.tonemappers->reinhard.burn, 0.75f);
    EXPECT_EQ(s.tonemappers->filmicHable.exposure, 1.0f);
    EXPECT_EQ(s.tonemappers->filmicHable.shoulderStrength, 0.0f);
    EXPECT_EQ(s.tonemappers->falseColor.gamma, 1.0f);
}

TEST(Sensor, RenderRectangleOfRegionsAndBlowUps)
{
    struct Case {
        const char* what;
        bool hasRegion;
        Vec2d offset, size;
        bool blowUp, restricted;
        uint4 region;
        float4 window;
        float fraction, blowUpFactor;
        float sizeScale;      // sensorSize relative to the unblown 30 mm
        float2 shiftFraction; // shift / filmSize
    };
    const float4 whole {0, 0, 100, 100};
    const Case cases[] = {
        {"no region node", false, {}, {}, false, false, {0, 0, 100, 100}, whole, 1, 1, 1, {0, 0}},
        {"empty region", true, {{10, 10}}, {{0, 20}}, false, false, {0, 0, 100, 100}, whole, 1, 1, 1, {0, 0}},
        {"region cut at the left edge", true, {{-10, 0}}, {{50, 20}}, false, false, {0, 0, 40, 20},
            {0, 0, 40, 20}, 0.08f, 1, 1, {0, 0}},
        {"region inside", true, {{10, 30}}, {{20, 40}}, false, false, {10, 30, 20, 40}, {10, 30, 30, 70},
            0.08f, 1, 1, {0, 0}},
        {"region outside", true, {{200, 10}}, {{20, 20}}, false, false, {0, 0, 100, 100}, whole, 1, 1, 1,
            {0, 0}},
        {"blown-up region outside", true, {{-50, 0}}, {{20, 20}}, true, false, {0, 0, 100, 100}, whole, 1, 1,
            1, {0, 0}},
        {"blow-up of the top-left quarter", true, {{0, 0}}, {{25, 25}}, true, false, {0, 0, 100, 100}, whole,
            1, 4, 0.25f, {-0.375f / 0.25f, 0.375f / 0.25f}},
        {"restricted blow-up", true, {{0, 0}}, {{50, 25}}, true, true, {0, 25, 100, 50}, whole, 1, 2, 0.5f,
            {-0.25f / 0.5f, 0.375f / 0.5f}},
        {"blow-up past the right edge", true, {{80, 40}}, {{40, 20}}, true, false, {0, 0, 100, 100}, whole, 1,
            5, 0.2f, {0.4f / 0.2f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        if (c.hasRegion) f.addRegion(c.offset, c.size, c.blowUp, c.restricted);
        Sensor s;
        ASSERT_TRUE(s.readFromCamera(f.camera, false, false));
        EXPECT_EQ(s.resolution, (uint2 {100, 100}));
        EXPECT_EQ(s.region, c.region);
        EXPECT_EQ(s.pixelWindow, c.window);
        EXPECT_FLOAT_EQ(s.regionFraction, c.fraction);
        EXPECT_FLOAT_EQ(s.blowUpFactor, c.blowUpFactor);
        EXPECT_FLOAT_EQ(s.sensorSize.x, 0.03f * c.sizeScale);
        EXPECT_FLOAT_EQ(s.sensorSize.y, 0.03f * c.sizeScale);
        EXPECT_NEAR(s.shift.x / s.filmSize.x, c.shiftFraction.x, 1e-6f);
        EXPECT_NEAR(s.shift.y / s.filmSize.y, c.shiftFraction.y, 1e-6f);
    }
}

TEST(Sensor, BlownUpRegionIsWhatTheWholeFrameShows)
{
    // The region's corners, mapped through the unblown sensor, land on the frame's corners of the
    // blown-up one; a lens shift moves both alike.
    for (const double shiftPercent : {0.0, 10.0}) {
        Fixture plain, blown;
        for (Fixture* f : {&plain, &blown})
            Fixture::set(f->lens, "shift", Vec2d {{shiftPercent, -shiftPercent}});
        blown.addRegion(Vec2d {{20, 30}}, Vec2d {{40, 40}}, true, false);
        Sensor a, b;
        a.readFromCamera(plain.camera, false, false);
        b.readFromCamera(blown.camera, false, false);
        // Film point of raster (px, py) in a: invert toPixel.
        const auto filmOf = [&](float px, float py) {
            return float2 {(a.halfResolution.x - px) / a.pixelsPerMetre.x - a.shift.x,
                (py - a.halfResolution.y) / a.pixelsPerMetre.y - a.shift.y};
        };
        float2 p;
        b.toPixel(filmOf(20, 30), p);
        EXPECT_TRUE(same(p, {0, 0}, 1e-3f)) << p.x << " " << p.y;
        b.toPixel(filmOf(60, 70), p);
        EXPECT_TRUE(same(p, {100, 100}, 1e-3f)) << p.x << " " << p.y;
    }
}

TEST(Sensor, ExposureSizesZoomAndClamps)
{
    {
        Fixture f;
        Fixture::set(f.camera, "shutter", 100.0);
        Fixture::set(f.camera, "ev", 10.0);
        f.lens["steps"][0ul]["fStop"].setReal(4.0);
        Fixture::set(f.sensorNode, "iso", 400.0);
        Sensor s;
        s.readFromCamera(f.camera, false, false);
        EXPECT_FLOAT_EQ(s.iso, 156.25f); // the default mode "both"
        for (const char* mode : {"aperture", "shutter", "manual"}) {
            Fixture::set(f.camera, "exposureMode", mode);
            s.readFromCamera(f.camera, false, false);
            EXPECT_EQ(s.iso, 400.0f) << mode;
        }
    }
    {
        // Zoom divides the size only when asked; sharpness and pixel aspect are clamped.
        Fixture f;
        Fixture::set(f.camera, "zoom", 2.0);
        f.sensorNode["sharpness"].setReal(150.0);
        f.sensorNode["pixelAspect"].setReal(0.0001);
        Fixture::set(f.sensorNode, "filmFit", "vertical");
        Sensor s;
        s.readFromCamera(f.camera, false, true);
        EXPECT_FLOAT_EQ(s.sensorSize.x, 0.015f);
        EXPECT_FLOAT_EQ(s.sensorSize.y, 0.015f);
        EXPECT_LE(s.sharpness, 100.0f);
        EXPECT_GE(s.pixelAspect, 0.001f);
        EXPECT_EQ(s.filmFit, sdk::vertical);
        s.readFromCamera(f.camera, false, false);
        EXPECT_FLOAT_EQ(s.sensorSize.x, 0.03f);
    }
    {
        // Horizontal fit of a 36 x 24 mm sensor to a 200 x 100 picture keeps the width.
        Fixture f;
        Fixture::set(f.camera, "resolution", Vec2d {{200, 100}});
        Fixture::set(f.sensorNode, "size", Vec2d {{36, 24}});
        Fixture::set(f.lens, "shift", Vec2d {{10, -20}});
        Sensor s;
        s.readFromCamera(f.camera, false, false);
        EXPECT_FLOAT_EQ(s.filmSize.x, 0.036f);
        EXPECT_FLOAT_EQ(s.filmSize.y, 0.018f);
        EXPECT_FLOAT_EQ(s.shift.x, 0.0036f);
        EXPECT_FLOAT_EQ(s.shift.y, -0.0036f);
        EXPECT_EQ(s.halfResolution, (float2 {100, 50}));
        EXPECT_FLOAT_EQ(s.pixelsPerMetre.x, 200 / 0.036f);
    }
    {
        // Without a sensor node: the smallest sensor and a finite mapping.
        Fixture f;
        f.camera["sensor"].setNode(sdk::Node());
        Sensor s;
        EXPECT_TRUE(s.readFromCamera(f.camera, false, false));
        EXPECT_FLOAT_EQ(s.sensorSize.x, 1e-5f);
        EXPECT_FLOAT_EQ(s.sensorSize.y, 1e-5f);
        float2 p;
        EXPECT_TRUE(s.toPixel({0, 0}, p));
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_FLOAT_EQ(s.iso, float(100 * 522.45 * 5.6 * 5.6 / 16384)); // "both" from the defaults
        ASSERT_NE(s.tonemapping, nullptr);                               // the identity
    }
}

TEST(Sensor, ToPixelIsTheAffineMapWithAHalfOpenWindow)
{
    Sensor s;
    s.halfResolution = {50, 50};
    s.pixelsPerMetre = {1024, 1024};
    s.shift = {0.25f, -0.5f};
    s.pixelWindow = {0, 0, 100, 100};
    const float e = 50.0f / 1024.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float2 film;
        bool inside;
        float2 pixel;
    } cases[] = {
        {{-0.25f, 0.5f}, true, {50, 50}},
        {{e - 0.25f, -e + 0.5f}, true, {0, 0}}, // on x0 and y0: inside
        {{-e - 0.25f, 0.5f}, false, {100, 50}}, // on x1
        {{-0.25f, e + 0.5f}, false, {50, 100}}, // on y1
        {{nan, 0.5f}, false, {nan, 50}},
    };
    for (const auto& c : cases) {
        float2 p {-1, -1};
        EXPECT_EQ(s.toPixel(c.film, p), c.inside) << c.film.x << " " << c.film.y;
        EXPECT_TRUE(std::isnan(c.pixel.x) ? std::isnan(p.x) : p.x == c.pixel.x) << p.x;
        EXPECT_EQ(p.y, c.pixel.y);
    }
}

TEST(Sensor, ReadsEachToneMappingKind)
{
    Fixture f;
    ASSERT_TRUE(f.scene.parseDefs(String(kFixtureKinds)));
    Sensor s;
    s.readFromCamera(f.camera, false, false);
    const SensorTonemappers& t = *s.tonemappers;
    // No tone-mapping node: the identity.
    EXPECT_EQ(s.tonemapping, &t.reinhard);
    EXPECT_EQ(t.reinhard.exposure, 1.0f);
    EXPECT_EQ(t.reinhard.burn, 1.0f);

    struct Case {
        const char* kind;
        const Tonemapping* expected;
        float exposure, burn; // for the Reinhard member
    };
    const Case reinhards[] = {
        {"linear", &t.reinhard, 1.5f, 1.0f},
        {"linearReinhard", &t.reinhard, 1.5f, 1.0f}, // "linear" comes first
        {"reinhard", &t.reinhard, 1.5f, 0.75f},
        {"lReinhard", &t.reinhard, 1.5f, 0.75f},
        {"lPlain", &t.reinhard, 1.0f, 1.0f},
    };
    for (const Case& c : reinhards) {
        const sdk::Node n = f.tone(c.kind);
        Fixture::set(n, "exposureBias", 1.5);
        s.readTonemapping(f.sensorNode);
        EXPECT_EQ(s.tonemapping, c.expected) << c.kind;
        EXPECT_EQ(t.reinhard.exposure, c.exposure) << c.kind;
        EXPECT_EQ(t.reinhard.burn, c.burn) << c.kind;
    }
    for (const auto& [percent, share] : {std::pair {150.0, 1.0f}, {-20.0, 0.0f}, {30.0, 0.3f}}) {
        const sdk::Node n = f.tone("reinhard");
        Fixture::set(n, "burn", percent);
        s.readTonemapping(f.sensorNode);
        EXPECT_EQ(t.reinhard.burn, share) << percent;
    }

    sdk::Node n = f.tone("aces");
    Fixture::set(n, "exposureBias", 0.5);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemapping, &t.aces2);
    EXPECT_EQ(t.aces2.exposure, 0.5f);

    n = f.tone("falseColor");
    Fixture::set(n, "exposureBias", 2.0);
    Fixture::set(n, "gamma", 0.5);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemapping, &t.falseColor);
    EXPECT_EQ(t.falseColor.exposure, 2.0f);
    EXPECT_EQ(t.falseColor.gamma, 0.5f);

    n = f.tone("visionTone");
    Fixture::set(n, "exposureBias", 0.5);
    Fixture::set(n, "contrast", 3.0);
    Fixture::set(n, "vibrance", 2.0);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemapping, &t.visionTone);
    ASSERT_NE(t.visionTone.state, nullptr);
    EXPECT_EQ(t.visionTone.state->exposure, 2.5f);
    EXPECT_EQ(t.visionTone.state->contrast, 3.0f);
    EXPECT_EQ(t.visionTone.state->vibrance, 2.0f);

    n = f.tone("cameraResponse");
    EXPECT_EQ(n["model"].asString(false, nullptr), "KODACHROME_64CD");
    Fixture::set(n, "model", "PORTRA_800CD");
    Fixture::set(n, "burn", 150.0);
    Fixture::set(n, "exposureBias", 2.0);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemapping, &t.cameraResponse);
    EXPECT_EQ(t.cameraResponse._modelName, "PORTRA_800CD");
    EXPECT_EQ(t.cameraResponse.exposure, 2.0f);
    EXPECT_EQ(t.cameraResponse.burn, 1.0f);

    // A custom filmic curve takes the node's defaults; its white point maps to 1.
    n = f.tone("filmicHable");
    s.readTonemapping(f.sensorNode);
    const FilmicHable& h = t.filmicHable;
    EXPECT_EQ(s.tonemapping, &h);
    EXPECT_EQ(h.shoulderStrength, 0.15f);
    EXPECT_EQ(h.linearStrength, 0.5f);
    EXPECT_EQ(h.linearAngle, 0.1f);
    EXPECT_EQ(h.toeStrength, 0.2f);
    EXPECT_EQ(h.toeNumerator, 0.02f);
    EXPECT_EQ(h.toeDenominator, 0.3f);
    EXPECT_EQ(h.exposure, 1.0f);
    EXPECT_NEAR(h.whiteScale * h.curve(11.2f), 1.0f, 1e-6f);
    Fixture::set(n, "whitePoint", 4.0);
    n["toe"]["strength"].setReal(0.4);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(h.toeStrength, 0.4f);
    EXPECT_NEAR(h.whiteScale * h.curve(4.0f), 1.0f, 1e-6f);

    // "uncharted2" ignores the exposure bias and the white point.
    Fixture::set(n, "type", "uncharted2");
    for (const double bias : {0.3, 3.0}) {
        Fixture::set(n, "exposureBias", bias);
        Fixture::set(n, "whitePoint", bias * 7);
        s.readTonemapping(f.sensorNode);
        EXPECT_EQ(h.exposure, 2.0f);
        EXPECT_EQ(h.whiteScale, 1.3790643f);
        EXPECT_EQ(h.toeStrength, 0.2f);
        EXPECT_NEAR(h.whiteScale * h.curve(11.2f), 1.0f, 1e-6f);
    }
}

TEST(Sensor, UnchangedToneNodeIsNotReadAgain)
{
    Fixture f;
    Sensor s;
    sdk::Node n = f.tone("reinhard");
    Fixture::set(n, "burn", 40.0);
    s.readFromCamera(f.camera, false, false);
    EXPECT_EQ(s.tonemappers->reinhard.burn, 0.4f);
    n.setDirty(false);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemappers->reinhard.burn, 0.4f);
    Fixture::set(n, "burn", 60.0);
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemappers->reinhard.burn, 0.6f); // the edit made it dirty
    n.setDirty(false);
    s.tonemappers->reinhard.burn = 0.9f;
    s.readTonemapping(f.sensorNode);
    EXPECT_EQ(s.tonemappers->reinhard.burn, 0.9f); // clean: untouched
    EXPECT_EQ(s.tonemapping, &s.tonemappers->reinhard);
}

TEST(Sensor, TheResponseKindOffersEveryModel)
{
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    const sdk::Input model = scene.findDef(String("cameraResponse")).input(String("model"));
    ASSERT_EQ(model.enumItemCount(), kResponseModelCount);
    for (unsigned i = 0; i < kResponseModelCount; ++i)
        EXPECT_EQ(model.enumItem(i).strValue(), kResponseModelNames[i]);
}
