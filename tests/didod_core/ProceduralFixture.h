#pragma once
// Scenes for the procedural-geometry tests: a world holding one mesh, a grass node and a node of the
// test's own kind "geotest" whose Eval callback answers fixed values (or the frame normal of the
// context, scaled) and records what it saw.
#include <vector>

#include "didod/core/base/Types.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/node/LibInfo.h"
#include "hv_core/math/Types.h"
#include "tests/didod_sdk/SceneTestKit.h"

namespace proctest {

using hv::didod::float2;
using hv::didod::float3;

// What the test node answers and what it saw.
struct TestNode {
    double real = 0.0;
    hv::math::Vec3d vec {{0.0, 0.0, 0.0}};
    bool vecAlongNormal = false; // answer the context's frame normal times vecScale instead of vec
    double vecScale = 0.0;
    int calls = 0;
    std::vector<float3> positions, normals;
    std::vector<float2> firstUvs;

    void reset() { *this = TestNode(); }
};
TestNode& testNode();

struct Fixture {
    scenekit::SceneRef s;
    hv::didod_sdk::impl::LibInfo* lib = hv::newCounted<hv::didod_sdk::impl::LibInfo>();
    scenekit::Stage stage {};
    scenekit::INode *mesh = nullptr, *grass = nullptr, *sample = nullptr;
    hv::didod_sdk::Path path;

    // With coreLibrary the scene holds the core node library's kinds (the full mesh kind, no
    // grass node) instead of the minimal test kinds.
    explicit Fixture(bool coreLibrary = false);
    ~Fixture();

    hv::didod_sdk::Node grassNode() const { return hv::didod_sdk::Node(grass); }
    hv::didod_sdk::Node meshNode() const { return hv::didod_sdk::Node(mesh); }
    hv::didod_sdk::Input grassInput(const char* name) const;
    // The world's first transform step becomes k times the identity: the scene scale (k, k, k).
    void setSceneScale(double k);
    // Connects an input to the test node's "outReal" or "outVec".
    void connectReal(hv::didod_sdk::Input input) const;
    void connectVec(hv::didod_sdk::Input input) const;

private:
    void defineTestKinds();
    void bindTestNode();
};

} // namespace proctest
