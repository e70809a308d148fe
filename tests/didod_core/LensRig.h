#pragma once
// A scene with the core node library whose settings camera has a thin lens and a sensor, and the
// lens-effect state over it.
#include <gtest/gtest.h>

#include "didod/core/lens/QsiCamera.h"
#include "didod_sdk/api/Handles.h"

namespace lenstest {

struct Rig {
    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node camera, lens, sensor;
    hv::didod::QsiCamera state;

    Rig()
    {
        using hv::String;
        EXPECT_TRUE(scene.loadDefs(String("")));
        camera = scene.createNode(String("camera"), String("cam"), String(""));
        lens = scene.createNode(String("thinLens"), String("lens"), String(""));
        sensor = scene.createNode(String("sensor"), String("sensor"), String(""));
        camera[String("lens")].setNode(lens);
        camera[String("sensor")].setNode(sensor);
        scene.settings(true)[String("camera")].setNode(camera);
    }
    hv::didod_sdk::Input step() const { return lens[hv::String("steps")][0ul]; }
    hv::didod_sdk::Input aperture() const { return lens[hv::String("aperture")]; }
    hv::didod_sdk::Input bloom() const { return sensor[hv::String("bloom")]; }
    hv::didod_sdk::Node addFilter(char const* kind)
    {
        hv::didod_sdk::Node n = scene.createNode(hv::String(kind), hv::String(""), hv::String(""));
        EXPECT_FALSE(n.isNullHandle()) << kind;
        lens[hv::String("filters")].appendElement().setNode(n);
        return n;
    }
    // Camera resolution, sensor size (mm), focal length (mm) and f-number.
    void optics(double w, double h, double sensorW, double sensorH, double focal, double fStop)
    {
        camera[hv::String("resolution")].setVec2(hv::math::Vec2d {{w, h}});
        sensor[hv::String("size")].setVec2(hv::math::Vec2d {{sensorW, sensorH}});
        step()[hv::String("focalLen")].setReal(focal);
        step()[hv::String("fStop")].setReal(fStop);
        camera[hv::String("exposureMode")].setString("manual");
    }
};

} // namespace lenstest
