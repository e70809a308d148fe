// The legacy solver's multiple-importance weights: the extended-range sums, and on camera paths
// traced in a lit scene the weights of every strategy the mode combines summing to 1.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/lights/Emitter.h"
#include "didod/core/solvers/LightChoice.h"
#include "didod/core/solvers/legacy/CameraSample.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "tests/didod_core/LegacyTransportKit.h"

using namespace transportkit;

TEST(LegacyWeights, ExtendedSumsKeepTheirRange)
{
    ExtendedReal a = extended(1e300);
    a *= 1e-300;
    EXPECT_NEAR(a.toDouble(), 1.0, 1e-12);
    // Addends far apart keep the larger; close ones add.
    ExtendedReal big = extended(1.0);
    for (int i = 0; i < 9; ++i) big *= 1e300; // about 2^8970
    ExtendedReal sum = big;
    addTo(sum, extended(1.0));
    EXPECT_EQ(sum.value, big.value);
    EXPECT_EQ(sum.exp2, big.exp2);
    ExtendedReal s2 = extended(3.0);
    addTo(s2, extended(0.5));
    EXPECT_DOUBLE_EQ(s2.toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(weightRatio(squared(extended(1.0)), squared(extended(2.0))), 0.25);
    ExtendedReal tiny;
    tiny.value = 1e-300; // a squared pdf below 1e-256 weighs nothing
    EXPECT_EQ(weightRatio(tiny, extended(1.0)), 0.0);
    EXPECT_FLOAT_EQ(combineRoughness(-1.0f, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(combineRoughness(0.5f, 0.9f), 0.5f * 0.99f);
    EXPECT_FALSE(isSpecularLobe(0.995f));
    EXPECT_TRUE(isSpecularLobe(-0.996f));
}

// Camera trees traced through a lit scene; at every emitter hit the hit weight and the direct-light
// weight of the same path at its parent sum to 1 in the two-strategy mode.
TEST(LegacyWeights, HitAndDirectLightWeightsOfOnePathSumToOne)
{
    for (const bool disableMis : {false, true}) {
        LegacyScene s(32, 32, 1);
        sdk::Node floor = s.world.make("disk", "floor");
        floor[String("radius")].set(400.0);
        sdk::Node fx = s.world.place(floor);
        fx[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 100, 1}});
        fx[String("material")].set(s.lambert("floorMaterial", 0.8, 0.8, 0.8));
        sdk::Node e = s.world.make("emitter", "glow");
        e[String("unit")].setString(String("luminance"));
        e[String("energy")].set(100.0);
        sdk::Node ball = s.world.make("sphere", "ball");
        ball[String("radius")].set(15.0);
        s.at(ball, 0, 0, 75)[String("material")].set(e);
        Tiki& tiki = s.make("ptmis", 1);
        s.uniformSky(0.0f);
        if (disableMis) s.set("disableMis", "true");
        tiki.renderScene = &s.world.render;
        tiki.camera = s.world.render.camera;
        ASSERT_GT(s.world.render.lights.sampled.size, 0u)
            << s.world.render.lights.unsampled.size << " unsampled, " << s.world.render.instances.size
            << " instances";
        ASSERT_TRUE(tiki.lds.init(32, 32, 7));
        TikiThread t;
        ASSERT_TRUE(t.allocateBuffers());
        t.sampler.bind(&tiki.lds, 0);
        const SpectralConversion conversion(2);
        SpectralConversion::VectorizedData table;
        SpectralConversion::VectorizedData::build(table, conversion.colorMatching, 0);
        uint32_t checked = 0, hits = 0, deep = 0;
        for (uint32_t n = 0; n < 3000; ++n) {
            SampleScope sc(tiki, t, wavelengthRecord(table.samples, n));
            const uint32_t x = n % 32, y = (n / 32) % 32;
            t.sampler.startPixel(x, y, n);
            const bool started = startCameraSample(sc, *tiki.camera, x, y, t.sampler.pixelSample);
            if (!started) continue;
            traceCameraTree(sc, t.cameraPath.vertices[0]);
            deep += t.cameraPath.vertexCount > 2;
            for (uint32_t k = 2; k < t.cameraPath.vertexCount; ++k) {
                const PathVertex& hit = t.cameraPath.vertices[k];
                const PathVertex* q = hit.ray.reference().parent;
                if (hit.kind != PathVertex::kEmitter || !hit.instance || !q
                    || q->kind == PathVertex::kCameraRoot)
                    continue;
                const float wh = weightEmitterHit(sc.weights, hit);
                // The same path made by direct lighting at q toward the hit point.
                EmitterPoint p;
                p.position = hit.position;
                p.normal = hit.geometricNormal;
                p.emitter = hit.instance;
                Connection c;
                ++hits;
                if (!setupLightConnection(c, *q, p)) continue;
                evaluateLightConnectionLobes(c);
                ASSERT_GE(c.fromLobes.count, 1u);
                DirectLightSample d;
                d.emitter = sc.weights.emitterRecordOf(hit.instance);
                ASSERT_NE(d.emitter, nullptr);
                d.primitive = hit.primitiveIndex;
                d.position = hit.position;
                d.normal = hit.geometricNormal;
                d.pdf = sc.weights.directLightPdf(*q, hit, false, true);
                d.inverseDistanceSquared = c.inverseDistanceSquared;
                d.cosVertex = c.cosFrom;
                d.cosEmitter = c.cosTo;
                d.vertex = q;
                d.lobes = &c.fromLobes;
                const float wd = weightDirectLight(sc.weights, d, 0, false);
                EXPECT_NEAR(double(wh) + double(wd), 1.0, 1e-4) << "depth " << hit.depth << " hit " << wh;
                ++checked;
                // Direct lighting's own sample at q has the density its weight reads.
                LightVertex lv;
                lv.position = q->position;
                lv.testData = q->geometricNormal;
                LightPathState state;
                state.kind = LightPathState::kBothSides;
                const double2 u = t.sampler.nextDouble2();
                if (tiki.sampleLight(lv, state, ~uint64_t(0), t.sampler.nextDouble(), u.x, u.y, 0.0)) {
                    PathVertex ev;
                    ev.instance = lv.light->instance;
                    ev.primitiveIndex = lv.sample.element;
                    ev.position = lv.sample.position;
                    const double want = lv.sample.pdf * lv.weight;
                    EXPECT_NEAR(sc.weights.directLightPdf(*q, ev, false, true), want, 1e-9 * want);
                }
            }
        }
        EXPECT_GT(checked, 20u) << hits << " hits, " << deep << " deep";
        t.cameraPath.release();
        t.lightPath.release();
    }
}
