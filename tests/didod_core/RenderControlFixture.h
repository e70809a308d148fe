#pragma once
// A render front object over a small SDK scene with test pass kinds, and solver factories
// that make test solvers and record what they were asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod/core/control/Didod.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/scene/Scene.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/TestSolvers.h"

namespace rcfixture {

namespace sdk = hv::didod_sdk;
using hv::String;

// Developer beauty-pass kinds of the test: "beautyPassDev" without and
// "beautyPassDevEngine" with an "engineMode" input, and "beautyPassDev2".
inline const char* kPassKinds = R"({
    "libInfo": { "name": "rctest", "prefix": "rc", "version": "1.0.0.0", "sdkVersion": "26.4.0.0" },
    "beautyPassDev": { "bases": ["beautyPass"], "inputs": {
        "indirectBounces": { "type": "uint", "value": 7 },
        "roulette": { "type": "real", "value": 40 },
        "treeModeMaxDepth": { "type": "uint", "value": 3 },
        "disableMis": { "type": "bool", "value": true },
        "uniqueUnion": { "type": "bool", "value": false },
        "importanceDepth": { "type": "uint", "value": 4 },
        "radianceDepth": { "type": "uint", "value": 5 },
        "includeRenderInfo": { "type": "bool", "value": true },
        "keepOutputFiles": { "type": "bool", "value": false },
        "guiding": { "type": "object", "inputs": {
            "directionalLights": { "type": "string", "value": "on" },
            "directLighting": { "type": "string", "value": "off" },
            "russianRoulette": { "type": "string", "value": "auto" } } } } },
    "beautyPassDevEngine": { "bases": ["beautyPassDev"], "inputs": {
        "engineMode": { "type": "string", "value": "bdpt" } } },
    "beautyPassDev2": { "bases": ["beautyPass"], "inputs": {
        "engineMode": { "type": "string", "value": "vcm" },
        "disableMis": { "type": "bool", "value": true },
        "uniqueUnion": { "type": "bool", "value": true },
        "importanceDepth": { "type": "uint", "value": 6 },
        "radianceDepth": { "type": "uint", "value": 9 } } }
})";

// What the factories were asked to make, over one test.
struct Made {
    std::string kind; // "ziziro" or "legacy"
    std::string pass;
    bool interactive = false;
};
inline std::vector<Made>& made()
{
    static std::vector<Made> list;
    return list;
}
inline hv::didod::SolverOld* makeZiziro(bool interactive, const sdk::Node&, const sdk::Node& pass)
{
    made().push_back({"ziziro", pass.name().c_str(), interactive});
    return new testsolvers::TestSolver(pass, testsolvers::TestSolver::Flavour::Ziziro);
}
inline hv::didod::SolverOld* makeLegacy(const sdk::Node& pass)
{
    made().push_back({"legacy", pass.name().c_str(), false});
    return new testsolvers::TestSolver(pass, testsolvers::TestSolver::Flavour::Legacy);
}

// Installs the test factories while it lives (the built-in ones afterwards).
struct TestFactories {
    TestFactories(bool legacy = true)
    {
        made().clear();
        hv::didod::setZiziroSolverFactory(makeZiziro);
        hv::didod::setLegacySolverFactory(legacy ? makeLegacy : nullptr);
    }
    ~TestFactories()
    {
        hv::didod::setZiziroSolverFactory(nullptr);
        hv::didod::setLegacySolverFactory(nullptr);
    }
};

struct World {
    sdk::Scene sdkScene;
    hv::didod::Didod didod;
    sdk::Node settings;

    // Without a scene the render scene holds a null scene handle: no settings node, no passes.
    explicit World(bool withScene = true) : sdkScene(withScene ? sdk::Scene() : sdk::Scene(nullptr))
    {
        if (withScene) {
            EXPECT_TRUE(sdkScene.loadDefs(String("")));
            EXPECT_TRUE(sdkScene.parseDefs(String(kPassKinds)));
            settings = sdkScene.settings(true);
        }
        didod.scene()->sdkScene = sdkScene;
    }
    // A pass node; the first beauty pass made becomes the settings' beauty pass, every other
    // pass an extra pass.
    sdk::Node pass(const char* kind, const char* name, const char* solver = "ziziro")
    {
        sdk::Node n = sdkScene.createNode(String(kind), String(name), String());
        if (n.isTypeOf("beautyPass")) n.input(String("solver")).set(solver);
        if (n.isTypeOf("beautyPass")
            && settings.input(String("beautyPass")).asNode(false, nullptr).isNullHandle())
            settings.input(String("beautyPass")).set(n);
        else
            settings.input(String("extraPasses")).appendElement().set(n);
        return n;
    }
    testsolvers::TestSolver* solver(unsigned i) const
    {
        return static_cast<testsolvers::TestSolver*>(didod.solverList().at(i));
    }
    std::vector<std::string> solverPasses() const
    {
        std::vector<std::string> out;
        for (auto* s : didod.solverList()) out.push_back(s->passName().c_str());
        return out;
    }
};

} // namespace rcfixture
