// Lights far beyond what the ray tracer can take (a huge area light, a light 1e20 away) render in
// every mode of the legacy solver to a finite picture: no ray they start or aim at reaches the
// tracer out of its range.
#include <gtest/gtest.h>

#include <string>

#include "tests/LogCapture.h"
#include "tests/didod_core/LegacyTransportKit.h"

using namespace transportkit;

TEST(LegacyFarLights, HugeAndFarLightsRenderFinitePicturesInEveryMode)
{
    struct Case {
        const char* name;
        double size, height;
    };
    for (const Case c :
        {Case {"1e20 x 1e20 area light", 1e20, 50.0}, Case {"area light at 1e20", 1.0, 1e20}}) {
        for (const char* mode : {"ppt", "ptdl", "ptmis", "lt", "bpt"}) {
            const std::string what = std::string(c.name) + " " + mode;
            LegacyScene s(32, 32, 2);
            wallAt(s.world, "floor", 100.0, 400.0, 0.8);
            sdk::Node light = s.world.make("areaLight", "lamp");
            light[String("sizeX")].set(c.size);
            light[String("sizeY")].set(c.size);
            s.at(light, 0.0, 0.0, c.height);
            s.make(mode, 2);
            s.uniformSky(0.0f);
            hvtest::LogCapture log;
            ASSERT_TRUE(s.render()) << what;
            EXPECT_FALSE(s.solver->failed) << what;
            expectEvenFiniteImage(s.image(), 32, 32, what);
        }
    }
}
