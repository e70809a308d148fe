#pragma once
// Shared pieces of the USD import tests: a scene with the core node kinds, stages written into
// the test's working folder, and the import run on them.
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "tests/didod_sdk/ModelImportSupport.h"
#include "tests/didod_sdk/SceneFileTestSupport.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace usdimporttest {

using hv::didod_sdk::ImporterUsd;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::NodeVector;
using hv::didod_sdk::Scene;
using hv::math::Mat4d;
using modeltest::coreScene;
using modeltest::identity;
using modeltest::ok;
using modeltest::ProgressLog;
using modeltest::xformOf;

inline hv::String S(const std::string& s) { return hv::String(s.c_str()); }

// A stage text with the header line and optional layer metadata.
inline std::string usda(const std::string& body, const std::string& metadata = "")
{
    return "#usda 1.0\n(\n" + metadata + "\n)\n" + body;
}

class UsdImport : public scenefiles::SceneFileTest {
protected:
    std::string writeStage(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(work(name)).parent_path());
        scenefiles::writeText(work(name), text);
        return work(name);
    }
    int importText(const std::string& name, const std::string& text, Scene& scene, Node& root,
        bool merge = false, hv::didod_sdk::SceneProgress* progress = nullptr)
    {
        return hv::didod_sdk::importUsd(S(writeStage(name, text)), scene, root, progress, merge);
    }
    void writeFile(const std::string& name, const std::string& text) { writeStage(name, text); }
};

// The elements of a node's "children" input.
inline NodeVector childrenOf(const Node& n)
{
    NodeVector out;
    const Input children = n["children"];
    for (unsigned long i = 0; i < children.inputCount(); ++i)
        out.push_back(children[i].asNode(false, nullptr));
    return out;
}

// The instance matrices of an instancer's first step.
inline std::vector<hv::math::Mat4f> instancesOf(const Node& n)
{
    const hv::BufRef b = n["steps"][0ul]["instances"].asBuffer(false, nullptr);
    std::vector<hv::math::Mat4f> out;
    for (unsigned long i = 0; i < b.count; ++i) out.push_back(*static_cast<const hv::math::Mat4f*>(b.at(i)));
    return out;
}

} // namespace usdimporttest
