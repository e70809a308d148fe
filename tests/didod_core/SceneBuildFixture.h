#pragma once
// Render scenes made in code for the build at render start: shapes (spheres to the rest of the
// scene) whose element count, flags and box the test sets (they count their light-shape and
// sampling calls), emitters and Lambert materials tied to SDK nodes, and instances under named
// xforms of the SDK scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace buildtest {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

inline const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

struct TestShape : SphereSurface {
    TestShape() { setBox(-1, -1, -1, 1, 1, 1); }
    void setBox(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        const float b[6] = {x0, y0, z0, x1, y1, z1};
        std::copy(b, b + 6, localBounds);
    }
    uint32_t elementCount() const override { return elements; }
    void prepareLightShape(const Instance&) const override { ++lightShapeCalls; }
    void computeAreas(const Instance&) const override { ++samplingCalls; }

    uint32_t elements = 1;
    mutable int lightShapeCalls = 0;
    mutable int samplingCalls = 0;
};

struct BuildScene {
    Scene scene;
    sdk::Scene& s;

    BuildScene() : s(scene.sdkScene) { scene.sdkScene = coreonly::coreScene(); }

    // A shape owned by the scene (through its spare list), at the end of the intersector list.
    TestShape* shape(const char* nodeType = "mesh", const char* nodeName = "shape")
    {
        auto* x = new TestShape();
        x->node = s.createNode(String(nodeType), String(nodeName), String());
        *scene.spareSurfaces.appendSlot() = x;
        x->sceneIndex = static_cast<uint32_t>(scene.intersectors.size);
        *scene.intersectors.appendSlot() = x;
        return x;
    }
    template <class M>
    M* own(M* m)
    {
        m->materialIndex = static_cast<int32_t>(scene.materials.size);
        *scene.materials.appendSlot() = m;
        return m;
    }
    Emitter* emitter(const char* name)
    {
        return own(new Emitter(s.createNode(String("emitter"), String(name), String())));
    }
    Material* lambert(const char* name)
    {
        return own(
            new MaterialLambert(s.createNode(String("lambert"), String(name), String()), {0.5f, 0.5f, 0.5f}));
    }
    // A path world > parent xform > leaf node.
    sdk::Path pathUnder(const char* parent, const char* leaf = nullptr)
    {
        sdk::Node xform = s.findNode(String(parent));
        if (xform.isNullHandle()) {
            xform = s.createNode(String("xform"), String(parent), String());
            EXPECT_TRUE(xform.parentTo(s.world(true)));
        }
        const std::string leafName = leaf ? leaf : std::string(parent) + "_leaf";
        sdk::Node node = s.createNode(String("mesh"), String(leafName.c_str()), String());
        EXPECT_TRUE(node.parentTo(xform));
        return s.firstPathTo(node, false);
    }
    // A visible instance (render flags 0x100) appended at the end of the instance list.
    Instance* place(Intersector* x, Material* m, const char* parent, const double t[4][4] = kIdentity)
    {
        static uint64_t nextId = 5000;
        Instance* i = scene.createInstance(pathUnder(parent), nextId++, x, t, m, {}, false, true);
        EXPECT_NE(i, nullptr);
        i->renderFlags = 0x100;
        return i;
    }
    bool build(UpdateFlags flags = UpdateFlags::all())
    {
        bool changed = false;
        return scene.buildSceneInstances(flags, &changed);
    }
};

// The error lines of a capture, in order.
inline std::vector<std::string> errorsOf(LogCapture& log, const char* part = "")
{
    std::vector<std::string> out;
    for (const std::string& l : log.lines())
        if (l.find(part) != std::string::npos
            && (l.find("not supported") != std::string::npos || l.find("null material") != std::string::npos
                || l.find("Failed to initialize") != std::string::npos
                || l.find("Not enough memory") != std::string::npos
                || l.find("Out of memory") != std::string::npos))
            out.push_back(l);
    return out;
}

} // namespace buildtest
