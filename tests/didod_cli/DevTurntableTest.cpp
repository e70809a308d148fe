// The developer turntable over an engine stand-in: its plan, frame names, the camera of every
// frame against one orbit by the frame's angle, the start wait and Ctrl-C.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "didod_cli/DevTurntable.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/util/CameraNav.h"
#include "hv_core/cli/Args.h"

namespace {

using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;
using namespace hv::didod_cli;

// A camera 5 units from the origin, looking along -Y, its lens focused 5 units ahead.
Scene cameraScene(const char* outputName)
{
    Scene scene;
    EXPECT_TRUE(scene.loadDefs(hv::String()));
    Node camera = scene.createNode("camera", "camera", "");
    Node lens = scene.createNode("thinLens", "lens", "");
    Node xform = scene.createNode("xform", "cameraXform", "");
    hv::didod_sdk::Input steps = xform["steps"];
    if (steps.inputCount() == 0) steps.appendElement();
    hv::math::Mat4d m {};
    for (int i = 0; i < 4; ++i) m(i, i) = 1.0;
    m(3, 0) = 0.5, m(3, 1) = 5.0, m(3, 2) = 1.0;
    EXPECT_TRUE(steps[0ul]["xform"].setMat4(m));
    EXPECT_TRUE(camera["lens"].setNode(lens));
    EXPECT_TRUE(camera.parentTo(xform) && xform.parentTo(scene.world(true)));
    Node settings = scene.settings(true);
    EXPECT_TRUE(settings["camera"].setNode(camera));
    EXPECT_TRUE(settings["outputName"].setString(outputName));
    EXPECT_FALSE(scene.cameraPath().isNullHandle());
    return scene;
}

hv::math::Mat4d cameraTransform(Scene scene) { return scene.cameraPath().transform(0.0, ~0ul); }

// The camera of a fresh scene orbited once by the angle.
hv::math::Mat4d orbitedOnce(double angle)
{
    Scene scene = cameraScene("x");
    if (angle != 0.0) hv::didod_sdk::orbitCamera(scene.cameraPath(), hv::math::Vec2d {{angle, 0.0}});
    return cameraTransform(scene);
}

void expectNear(const hv::math::Mat4d& a, const hv::math::Mat4d& b, const std::string& what)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-9) << what << " element " << i;
}

// Records every frame, named as the command line's turntables name them; renders each frame in two
// progress polls.
class FakeEngine : public TurntableEngine {
public:
    explicit FakeEngine(Scene s) : m_scene(s), m_frames(commandLine({}), s, m_guard) { }
    Scene scene() override { return m_scene; }
    bool readyFrame(unsigned long frame) override
    {
        m_frames.name(frame, false);
        return long(frame) != unsaveableFrame;
    }
    bool start() override
    {
        ++frame;
        cameras.push_back(cameraTransform(m_scene));
        names.push_back(m_scene.settings(false)["outputName"].asString(false, nullptr).buf());
        m_polls = 0;
        m_progress = 0;
        m_began = false;
        return frame != refuseFrame;
    }
    bool rendering() override
    {
        if (endsAtOnce) return false;
        m_began = m_began || ++m_polls > pollsBeforeRendering;
        return m_began;
    }
    // Two progress polls once the frame has begun; at once for a frame that ends before it is seen.
    bool stopped() override { return endsAtOnce || (m_began && ++m_progress > 2); }
    void stop() override { ++stops; }
    bool failed() override { return frame == failFrame; }
    void flush() override { ++flushes; }
    void sleepMs(unsigned ms) override { slept += ms; }
    bool interrupted() override { return frame == interruptFrame; }

    long frame = -1;
    long unsaveableFrame = -1, refuseFrame = -1, failFrame = -1, interruptFrame = -1;
    long pollsBeforeRendering = 0;
    bool endsAtOnce = false;
    std::vector<hv::math::Mat4d> cameras;
    std::vector<std::string> names;
    int stops = 0, flushes = 0;
    unsigned long slept = 0;

private:
    Scene m_scene;
    SaveGuard m_guard;
    TurntableFrames m_frames;
    long m_polls = 0, m_progress = 0;
    bool m_began = false;
};

hv::Args devArgs(std::vector<std::string> options)
{
    hv::Args args = commandLine(options, false);
    args.add("ttb", "turnTableBeginAngle", "0", "");
    args.add("tto", "turnTableOutAngle", "360", "");
    args.add("tts", "turnTableSteps", "360", "");
    return args;
}

TEST(CliDevTurntable, PlansFromTheThreeOptions)
{
    struct Case {
        std::vector<std::string> options;
        double begin, out;
        unsigned long frames;
        double step;
    };
    const Case cases[] = {
        {{}, 0, 360, 360, 1},
        {{"-tts:4"}, 0, 360, 4, 90},
        {{"-ttb:90", "-tto:0", "-tts:3"}, 90, 0, 3, -30},
        {{"-ttb:45", "-tts:0"}, 45, 360, 0, 0},
        {{"-ttb:10", "-tto:100", "-tts:many"}, 10, 100, 360, 0.25},
        {{"-ttb:x", "-tto:nan", "-tts:-"}, 0, 360, 360, 1},
        {{"-tts:-4"}, 0, 360, 360, 1},
        {{"-tts:99999999999999999999999"}, 0, 360, 360, 1},
        {{"--turnTableSteps:8", "/tto:180"}, 0, 180, 8, 22.5},
    };
    for (const Case& c : cases) {
        const DevTurntablePlan p = devTurntablePlan(devArgs(c.options));
        SCOPED_TRACE(c.options.empty() ? std::string("defaults") : c.options[0]);
        EXPECT_EQ(p.begin, c.begin);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_EQ(p.step, c.step);
    }
    EXPECT_EQ(std::string(turntableFrameName("base", 0).buf()), "base_0000");
    EXPECT_EQ(std::string(turntableFrameName("base", 359).buf()), "base_0359");
    EXPECT_EQ(std::string(turntableFrameName("", 12345).buf()), "_12345");
}

TEST(CliDevTurntable, FramesTurnTheCameraByTheirAngleAndCarryTheirNames)
{
    struct Case {
        std::vector<std::string> options;
        const char* base;
        std::vector<double> angles; // of the frames
        double last;                // the camera's turn after the run
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"-tts:4"}, "shot", {0, 90, 180, 270}, 360, {"shot_0000", "shot_0001", "shot_0002", "shot_0003"}},
        // Without an output name the frames take the scene's own.
        {{"-ttb:90", "-tto:0", "-tts:3"}, "", {90, 60, 30}, 0,
            {"untitled_0000", "untitled_0001", "untitled_0002"}},
        {{"-ttb:45", "-tts:0"}, "shot", {}, 45, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        FakeEngine engine(cameraScene(c.base));
        StreamCapture out(stdout);
        EXPECT_EQ(runDevTurntable(devTurntablePlan(devArgs(c.options)), engine), 0);
        const std::string text = out.text();
        EXPECT_NE(text.find(" Done.\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Waiting"), std::string::npos) << "frames that render at once print no wait";
        ASSERT_EQ(engine.cameras.size(), c.angles.size());
        for (size_t i = 0; i < c.angles.size(); ++i)
            expectNear(engine.cameras[i], orbitedOnce(c.angles[i]), "frame " + std::to_string(i));
        expectNear(cameraTransform(engine.scene()), orbitedOnce(std::fmod(c.last, 360.0)), "after the run");
        EXPECT_EQ(engine.names, c.names);
        EXPECT_EQ(engine.stops, int(c.angles.size()));
    }
}

TEST(CliDevTurntable, WaitsForTheEngineAndStopsOnFailuresAndCtrlC)
{
    struct Case {
        const char* name;
        long unsaveable, refuse, fail, interrupt, polls;
        int code;
        size_t frames;
        std::vector<std::string> out, err;
        std::vector<std::string> absent;
    };
    const std::string ctrlC = "CTRL-C received, stopping render. Press CTRL+C again to abort immediately.";
    const Case cases[] = {
        {"a frame that needs three seconds", -1, -1, -1, -1, 2500, 0, 10,
            {" Waiting 59 more seconds for engine to start ...\n",
                " Waiting 58 more seconds for engine to start ...\n", " Done.\n"},
            {}, {"Waiting 57"}},
        {"a frame that never renders", -1, -1, -1, -1, 1L << 40, 1, 1,
            {" Waiting 59 more seconds for", " Waiting 1 more second for engine to start ...\n",
                " Waiting 0 more seconds for engine to start ...\n"},
            {"Engine failed to start within 60 seconds, render aborted on animation frame 0."}, {"Done."}},
        {"frames that end before they are first polled", -1, -1, -1, -1, -1, 0, 10, {" Done.\n"}, {},
            {"Waiting"}},
        {"Ctrl-C during frame 5 of 10", -1, -1, -1, 5, 0, 0, 6, {ctrlC, " Done.\n"}, {}, {"Waiting"}},
        {"the engine refuses frame 2", -1, 2, -1, -1, 0, 2, 3, {},
            {"Failed to start rendering animation frame 2."}, {"Done."}},
        {"frame 1 fails", -1, -1, 1, -1, 0, 1, 2, {}, {"Failed at animation frame 1."}, {"Done."}},
        {"frame 3 cannot be saved", 3, -1, -1, -1, 0, 1, 3, {}, {}, {"Done."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine(cameraScene("f"));
        engine.unsaveableFrame = c.unsaveable, engine.refuseFrame = c.refuse, engine.failFrame = c.fail,
        engine.interruptFrame = c.interrupt;
        engine.pollsBeforeRendering = c.polls;
        engine.endsAtOnce = c.polls < 0;
        DevTurntablePlan plan;
        plan.frames = 10;
        plan.step = 36.0;
        StreamCapture err(stderr);
        StreamCapture out(stdout);
        EXPECT_EQ(runDevTurntable(plan, engine), c.code);
        const std::string o = out.text(), e = err.text();
        EXPECT_EQ(engine.cameras.size(), c.frames);
        for (const auto& s : c.out) EXPECT_NE(o.find(s), std::string::npos) << s << "\n" << o;
        for (const auto& s : c.err) EXPECT_NE(e.find(s), std::string::npos) << s << "\n" << e;
        for (const auto& s : c.absent) EXPECT_EQ((o + e).find(s), std::string::npos) << s;
    }
}

} // namespace
