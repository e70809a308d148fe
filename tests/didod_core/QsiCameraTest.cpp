// The lens-effect state read from the camera, lens, sensor and lens-filter nodes of a scene with
// the core node library: exposure formulas, blade polygon, ND factor and the effect switches.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/didod_core/LensRig.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod_sdk/api/Handles.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;
using hv::math::Vec2d;

using lenstest::Rig;

TEST(QsiCamera, StartsEmpty)
{
    QsiCamera c;
    EXPECT_TRUE(c.scene.isNullHandle());
    EXPECT_EQ(c.aperturePolygon.size, 0u);
    EXPECT_EQ(c.gratingRotation, 0.0f);
    EXPECT_EQ(c.ndFactor(), 1.0f);
    EXPECT_FALSE(c.diffractionEnabled() || c.bloomEnabled() || c.sensorDirtEnabled() || c.hasLensEffects());
    EXPECT_FALSE(c.diffractionInitOk || c.bloomInitDone || c.bloomInitOk || c.dirtInitDone || c.dirtInitOk);
    EXPECT_TRUE(c.gratingMap.isEmpty() && c.sensorDirtMap.isEmpty());
    EXPECT_TRUE(c.bloomKernels.slots[1].kernel.isEmpty() && c.diffractionKernels.slots[0].kernel.isEmpty());
}

TEST(QsiCamera, ExposureModesDeriveOneValueFromTheRawOthers)
{
    struct Case {
        char const* mode;
        double ev, shutter, fStop, iso;
        float fStopOut, shutterOut, isoOut, tolerance;
    };
    // 2^14 / 5.6^2 = 522.449; the node library's camera: 5.6^2 x 52245 / 2^14 = 100.0002.
    const Case cases[] = {
        {"both", 14, 522.45, 5.6, 400, 5.6f, 522.45f, 100.0002f, 1e-6f},
        {"aperture", 14, 100, 5.6, 400, 5.6f, 16384.0f / 31.36f, 400.0f, 1e-6f},
        {"shutter", 14, 522.45, 2.0, 400, 5.6f, 522.45f, 400.0f, 1e-6f},
        {"manual", 14, 250, 8, 800, 8.0f, 250.0f, 800.0f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig r;
        r.camera[String("exposureMode")].setString(c.mode);
        r.camera[String("ev")].setReal(c.ev);
        r.camera[String("shutter")].setReal(c.shutter);
        r.step()[String("fStop")].setReal(c.fStop);
        r.sensor[String("iso")].setReal(c.iso);
        r.state.readAperture(r.scene);
        EXPECT_NEAR(effectiveFStop(r.state), c.fStopOut, c.tolerance * c.fStopOut);
        EXPECT_NEAR(effectiveShutter(r.state), c.shutterOut, c.tolerance * c.shutterOut);
        EXPECT_NEAR(effectiveIso(r.state), c.isoOut, c.tolerance * c.isoOut);
        EXPECT_FLOAT_EQ(lensFStop(r.state), float(c.fStop));
        EXPECT_FLOAT_EQ(cameraShutter(r.state), float(c.shutter));
        EXPECT_FLOAT_EQ(sensorIso(r.state), float(c.iso));
    }
}

TEST(QsiCamera, ReadersConvertUnitsRoundAndClamp)
{
    Rig r;
    r.camera[String("resolution")].setVec2(Vec2d {{1919.5, 1080.4}});
    r.sensor[String("size")].setVec2(Vec2d {{36, 24}});
    r.step()[String("focalLen")].setReal(50.0);
    r.aperture()[String("rotation")].setReal(90.0);
    r.aperture()[String("blades")].setUInt(7ul);
    r.bloom()[String("uniform")].setReal(12.0);
    r.bloom()[String("vertical")].setReal(0.5);
    r.state.readAperture(r.scene);
    EXPECT_EQ(cameraResolution(r.state).x, 1920u);
    EXPECT_EQ(cameraResolution(r.state).y, 1080u);
    EXPECT_FLOAT_EQ(sensorSize(r.state).x, 0.036f);
    EXPECT_FLOAT_EQ(sensorSize(r.state).y, 0.024f);
    EXPECT_FLOAT_EQ(focalLength(r.state), 0.05f);
    EXPECT_FLOAT_EQ(apertureRotation(r.state), float(std::numbers::pi / 2));
    EXPECT_EQ(apertureBlades(r.state), 7u);
    EXPECT_EQ(bloomUniform(r.state), 10.0f);
    EXPECT_EQ(bloomVertical(r.state), 0.5f);
    EXPECT_EQ(cameraSensorNode(r.state), r.sensor);
    EXPECT_EQ(cameraLensNode(r.state), r.lens);
    // The node library keeps fStop at 0.01 or more; a value of 0 in a stored scene reads as 0.01.
    r.step()[String("fStop")].setReal(0.0);
    EXPECT_FLOAT_EQ(lensFStop(r.state), 0.01f);
}

TEST(QsiCamera, ApertureShapeAndBladePolygon)
{
    Rig r;
    EXPECT_EQ(apertureShape(r.state), QsiCamera::ApertureShape::Circular); // no scene yet
    r.aperture()[String("shape")].setString("straight");
    r.aperture()[String("blades")].setUInt(6ul);
    r.aperture()[String("rotation")].setReal(60.0);
    r.step()[String("focalLen")].setReal(42.0);
    r.step()[String("fStop")].setReal(5.6);
    r.state.readAperture(r.scene);
    EXPECT_EQ(apertureShape(r.state), QsiCamera::ApertureShape::Straight);
    ASSERT_EQ(r.state.aperturePolygon.size, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const float2 v = r.state.aperturePolygon[i];
        const double angle = (60.0 + 60.0 * i) * std::numbers::pi / 180.0;
        EXPECT_NEAR(std::hypot(v.x, v.y), 0.00375, 1e-8) << i;
        EXPECT_NEAR(v.x, 0.00375 * std::cos(angle), 1e-8) << i;
        EXPECT_NEAR(v.y, 0.00375 * std::sin(angle), 1e-8) << i;
    }

    // A round aperture leaves the polygon as it was.
    r.aperture()[String("shape")].setString("circular");
    r.state.readAperture(r.scene);
    EXPECT_EQ(apertureShape(r.state), QsiCamera::ApertureShape::Circular);
    EXPECT_EQ(r.state.aperturePolygon.size, 6u);

    r.aperture()[String("shape")].setString("curved");
    EXPECT_EQ(apertureShape(r.state), QsiCamera::ApertureShape::Curved);
    r.aperture()[String("shape")].setString("oval"); // not in the enum: any other text is round
    EXPECT_EQ(apertureShape(r.state), QsiCamera::ApertureShape::Circular);
}

TEST(QsiCamera, NoBladesGiveAnEmptyPolygon)
{
    Rig r;
    r.aperture()[String("shape")].setString("straight");
    r.state.readAperture(r.scene);
    EXPECT_EQ(r.state.aperturePolygon.size, 6u); // the node library's default
    r.aperture()[String("blades")].setUInt(0ul);
    ASSERT_EQ(apertureBlades(r.state), 0u);
    r.state.readAperture(r.scene);
    EXPECT_EQ(r.state.aperturePolygon.size, 0u);
}

TEST(QsiCamera, NdFactorMultipliesTheNdFiltersOnly)
{
    Rig r;
    r.state.readAperture(r.scene);
    EXPECT_EQ(r.state.ndFactor(), 1.0f);
    r.addFilter("ndFilter")[String("ndNumber")].setReal(0.5);
    r.addFilter("gratingFilter");
    r.addFilter("ndFilter")[String("ndNumber")].setReal(0.25);
    r.state.readLensEffects();
    EXPECT_EQ(r.state.ndFactor(), 0.125f);
    EXPECT_FALSE(gratingFilterNode(r.state).isNullHandle());
    EXPECT_TRUE(gratingFilterNode(r.state).isTypeOf("gratingFilter"));
}

TEST(QsiCamera, EffectSwitches)
{
    struct Case {
        char const* diffraction;
        char const* apply;
        double uniform, vertical;
        bool diffractionOn, bloomOn;
    };
    const Case cases[] = {
        {"never", "never", 1, 0, false, false},
        {"atEnd", "atEnd", 1, 0, true, true},
        {"never", "eachLevel", 0, 0, false, false},
        {"never", "eachLevel", 0.0005, 0.002, false, true},
        {"never", "eachLevel", 0.0005, 0.0009, false, false},
        {"atEnd", "atEnd", 0, 0.5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.diffraction) + " " + c.apply + " " + std::to_string(c.uniform) + " "
            + std::to_string(c.vertical));
        Rig r;
        r.aperture()[String("diffraction")].setString(c.diffraction);
        r.bloom()[String("apply")].setString(c.apply);
        r.bloom()[String("uniform")].setReal(c.uniform);
        r.bloom()[String("vertical")].setReal(c.vertical);
        r.state.sensorDirt = true;
        r.state.readAperture(r.scene);
        EXPECT_EQ(r.state.diffractionEnabled(), c.diffractionOn);
        EXPECT_EQ(r.state.bloomEnabled(), c.bloomOn);
        EXPECT_FALSE(r.state.sensorDirtEnabled()); // never set by a reader
        EXPECT_EQ(r.state.hasLensEffects(), c.diffractionOn || c.bloomOn);
    }
}

TEST(QsiCamera, MissingNodesReadAsEmptyValues)
{
    // A scene whose camera has neither lens nor sensor, and a state that has no scene at all.
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    sdk::Node camera = scene.createNode(String("camera"), String("cam"), String(""));
    scene.settings(true)[String("camera")].setNode(camera);
    for (bool withScene : {true, false}) {
        SCOPED_TRACE(withScene);
        QsiCamera c;
        ASSERT_TRUE(c.aperturePolygon.allocate(3));
        c.aperturePolygon.fill({1.0f, 2.0f});
        if (withScene)
            c.readAperture(scene);
        else
            c.readAperture(sdk::Scene(nullptr));
        EXPECT_EQ(focalLength(c), 0.0f);
        EXPECT_FLOAT_EQ(lensFStop(c), 0.01f);
        EXPECT_EQ(sensorIso(c), 0.0f);
        EXPECT_EQ(apertureShape(c), QsiCamera::ApertureShape::Circular);
        EXPECT_EQ(c.aperturePolygon.size, 3u); // untouched
        EXPECT_EQ(c.ndFactor(), 1.0f);
        EXPECT_FALSE(c.hasLensEffects());
        EXPECT_TRUE(gratingFilterNode(c).isNullHandle());
        EXPECT_TRUE(cameraSensorNode(c).isNullHandle());
        EXPECT_EQ(bloomUniform(c), 0.0f);
    }
}

} // namespace
