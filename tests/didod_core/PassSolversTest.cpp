// The per-pass solver set-up of the render front object: solver kinds, the named settings of
// a beauty pass, keeping and replacing solvers, and every failure with its message.
#include <gtest/gtest.h>

#include "didod/core/solvers/legacy/Tiki.h"
#include "tests/didod_core/RenderControlFixture.h"

namespace {

using namespace rcfixture;
using testsolvers::TestSolver;

std::string dbl(double v) { return String::format(v).c_str(); }

TEST(PassSolvers, SolverKindFollowsTheSolverNameAndTheMode)
{
    const struct {
        const char* solver;
        bool interactive;
        const char* kind; // "" none
    } cases[] = {
        {"ziziro", false, "ziziro"},
        {"dudiv", false, "legacy"},
        {"", false, "legacy"},
        {"ares", false, "legacy"},
        {"other", false, "legacy"},
        {"derodi", false, ""},
        {"vovuzeza", false, ""},
        {"dudiv", true, "ziziro"},
        {"derodi", true, "ziziro"},
    };
    for (const auto& c : cases) {
        TestFactories factories;
        World w;
        w.pass("beautyPass", "beauty", c.solver);
        if (c.interactive) w.didod.enableInteractiveMode();
        const bool ok = w.didod.preparePassSolvers();
        EXPECT_EQ(ok, c.kind[0] != 0) << c.solver;
        ASSERT_EQ(made().size(), c.kind[0] ? 1u : 0u) << c.solver;
        if (!made().empty()) {
            EXPECT_EQ(made()[0].kind, c.kind) << c.solver;
            EXPECT_EQ(made()[0].interactive, c.interactive);
            EXPECT_EQ(w.solver(0)->interactive, c.interactive);
        }
    }
}

TEST(PassSolvers, BeautyPassSettings)
{
    TestFactories factories;
    const struct {
        const char* kind;
        const char* solver;
        double timeLimit;
        double roulette; // beautyPassDev kinds only
        std::vector<std::pair<const char*, std::string>> want;
    } cases[] = {
        {"beautyPass", "ziziro", 0.0, 0,
            {{"endingMode", "targetNoiseOrLevel"}, {"renderLevel", "12"}, {"writeImgFromLevel", "3"},
                {"writeQsiFromLevel", "-1"}, {"caustics", "all"}, {"causticsComplexity", "25"},
                {"bouncesDiffuse", "-1"}, {"bouncesSpecular", "-1"}, {"tikiMode", "bpt"},
                {"maxPathDepth", "128"}, {"treeModeMaxDepth", "2"}, {"disableMis", "false"},
                {"uniqueUnion", "false"}, {"depthImportanceContribution", "2"},
                {"depthRadianceContribution", "1"}, {"includeRenderInfo", "false"},
                {"keepOutputFiles", "false"}}},
        {"beautyPass", "ziziro", 0.5, 0, {{"endingMode", "timeLimit"}, {"renderSeconds", dbl(30.0)}}},
        {"beautyPass", "ziziro", 0.0001, 0, {{"endingMode", "targetNoiseOrLevel"}}}, // below 0.01 s
        {"beautyPass", "ares", 0.0, 0, {{"tikiMode", "ptmis"}}},
        {"beautyPassDevEngine", "ziziro", 0.0, 250,
            {{"tikiMode", "bdpt"}, {"roulette.bias", dbl(1.0)}, {"maxPathDepth", "7"},
                {"treeModeMaxDepth", "3"}, {"disableMis", "true"}, {"uniqueUnion", "false"},
                {"depthImportanceContribution", "4"}, {"depthRadianceContribution", "5"},
                {"includeRenderInfo", "true"}, {"keepOutputFiles", "false"}, {"directionalGuiding", "on"},
                {"dlGuiding", "off"}, {"rrGuiding", "auto"}}},
        {"beautyPassDev", "ziziro", 0.0, -5, {{"tikiMode", ""}, {"roulette.bias", dbl(0.0)}}},
        {"beautyPassDev", "ziziro", 0.0, 40, {{"roulette.bias", dbl(0.4)}}},
        {"beautyPassDev2", "ziziro", 0.0, 0,
            {{"tikiMode", "vcm"}, {"maxPathDepth", "128"}, {"disableMis", "true"}, {"uniqueUnion", "true"},
                {"depthImportanceContribution", "6"}, {"depthRadianceContribution", "9"}}},
    };
    for (const auto& c : cases) {
        World w;
        sdk::Node p = w.pass(c.kind, "beauty", c.solver);
        p.input(String("timeLimit")).set(c.timeLimit);
        p.input(String("saveImage")).set(3l);
        p.input(String("saveQsi")).set(-1l);
        if (p.isTypeOf("beautyPassDev")) p.input(String("roulette")).set(c.roulette);
        ASSERT_TRUE(w.didod.preparePassSolvers()) << c.kind;
        const TestSolver* s = w.solver(0);
        for (const auto& [name, value] : c.want) EXPECT_EQ(s->setting(name), value) << c.kind << " " << name;
        EXPECT_EQ(s->settingsSeen.front().first, "endingMode"); // the order of collection
    }
}

TEST(PassSolvers, FailuresAndTheirMessages)
{
    TestFactories factories;
    {
        World w(false); // no scene: no settings node, no passes
        LogCapture log;
        EXPECT_TRUE(w.didod.settingsNodeOf().isNullHandle());
        EXPECT_TRUE(log.contains("There is no settings node."));
        EXPECT_FALSE(w.didod.preparePassSolvers());
        EXPECT_TRUE(log.contains("There are no render passes."));
        EXPECT_FALSE(w.didod.findOrCreatePassSolver(String("beauty"), 0));
        EXPECT_TRUE(log.contains("Cannot find solver for pass 'beauty'."));
    }
    {
        World w;
        sdk::Node a = w.pass("beautyPass", "a");
        sdk::Node b = w.pass("beautyPass", "b");
        LogCapture log;
        ASSERT_TRUE(w.didod.preparePassSolvers());
        EXPECT_EQ(w.solverPasses(), (std::vector<std::string> {"a", "b"}));
        EXPECT_EQ(log.count("Rendering more than one beauty pass."), 1);
        // Re-initialising a with b's pass leaves it as it was.
        hv::didod::SolverOld* sa = w.didod.findSolver(String("a"));
        EXPECT_EQ(w.didod.initPassSolver(b, sa), sa);
        EXPECT_TRUE(log.contains("Attempt to re-initialize solver for pass 'a' with pass 'b'."));
        EXPECT_TRUE(sa->passNode == a);
        // A re-render of a pass whose solver cannot be made any more.
        b.input(String("solver")).set("derodi");
        EXPECT_FALSE(w.didod.findOrCreatePassSolver(String("b"), 0));
        EXPECT_TRUE(log.contains("Cannot create solver for pass 'b'."));
        EXPECT_EQ(w.solverPasses(), (std::vector<std::string> {"a"}));
        EXPECT_FALSE(w.didod.findOrCreatePassSolver(String("nope"), 0));
        EXPECT_TRUE(log.contains("Cannot find solver for pass 'nope'."));
    }
    {
        World w;
        w.pass("albedoPass", "albedo");
        w.didod.enableInteractiveMode();
        LogCapture log;
        EXPECT_FALSE(w.didod.preparePassSolvers());
        EXPECT_TRUE(log.contains("IPR requires at least one beauty pass."));
    }
    {
        World w;
        sdk::Node d = w.pass("beautyPass", "d", "derodi");
        LogCapture log;
        EXPECT_EQ(w.didod.initPassSolver(d, nullptr), nullptr);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(PassSolvers, TheBuiltInLegacyHookMakesTheLegacySolver)
{
    TestFactories factories(false); // the built-in legacy hook
    const struct {
        std::vector<std::pair<const char*, const char*>> passes; // name, solver
    } cases[] = {
        {{{"beauty", "dudiv"}}},
        {{{"beauty", ""}}},
        {{{"beauty", "ziziro"}, {"second", "dudiv"}}},
    };
    for (const auto& c : cases) {
        World w;
        for (const auto& [name, solver] : c.passes) w.pass("beautyPass", name, solver);
        LogCapture log;
        EXPECT_TRUE(w.didod.preparePassSolvers());
        EXPECT_FALSE(log.contains("Cannot create a legacy solver"));
        const auto& solvers = w.didod.solverList();
        ASSERT_EQ(solvers.size(), c.passes.size());
        EXPECT_NE(dynamic_cast<hv::didod::Tiki*>(solvers.back()), nullptr);
        EXPECT_FALSE(solvers.back()->isZiziro());
    }
}

TEST(PassSolvers, InteractiveModeRendersTheFirstBeautyPassOnly)
{
    TestFactories factories;
    World w;
    w.pass("beautyPass", "first");
    w.pass("beautyPass", "second");
    w.pass("albedoPass", "albedo");
    w.didod.enableInteractiveMode();
    LogCapture log;
    ASSERT_TRUE(w.didod.preparePassSolvers());
    EXPECT_EQ(w.solverPasses(), (std::vector<std::string> {"first"}));
    EXPECT_FALSE(log.contains("Rendering more than one beauty pass."));
    // A mode change makes every solver anew.
    hv::didod::SolverOld* before = w.didod.solverList()[0];
    w.didod.disableInteractiveMode();
    ASSERT_TRUE(w.didod.preparePassSolvers());
    EXPECT_EQ(w.solverPasses(), (std::vector<std::string> {"first", "second"}));
    EXPECT_FALSE(w.solver(0)->interactive);
    (void)before; // deleted: only the count of solvers made can tell
    EXPECT_EQ(made().size(), 3u);
}

TEST(PassSolvers, SolversSurviveAPreparationAndAReRenderKeepsThePosition)
{
    TestFactories factories;
    World w;
    for (const char* n : {"one", "two", "three"}) w.pass("beautyPass", n);
    ASSERT_TRUE(w.didod.preparePassSolvers());
    const std::vector<hv::didod::SolverOld*> first = w.didod.solverList();
    w.didod.enableDisplayTransform();
    ASSERT_TRUE(w.didod.preparePassSolvers());
    EXPECT_EQ(w.didod.solverList(), first); // the same objects, in order
    EXPECT_EQ(made().size(), 3u);
    EXPECT_EQ(w.solver(1)->settingsSeen.size(), 2 * 18u); // re-initialised with the inputs
    for (auto* s : first) EXPECT_TRUE(s->displayTransform);

    testsolvers::RecordingObserver seen;
    w.didod.subscribe(&seen);
    ASSERT_TRUE(w.didod.findOrCreatePassSolver(String("two"), 0));
    EXPECT_EQ(w.solverPasses(), (std::vector<std::string> {"one", "two", "three"}));
    EXPECT_EQ(made().size(), 4u); // a new solver for the second pass
    EXPECT_EQ(w.didod.solverList()[0], first[0]);
    w.didod.stop(true, false);
    EXPECT_EQ(w.solver(1)->observerCount(), 1u);
    w.didod.unsubscribe(&seen);
}

} // namespace
