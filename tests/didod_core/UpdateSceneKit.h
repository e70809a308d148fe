#pragma once
// Render scenes over SDK scenes made in code for the scene-update tests: nodes placed under
// transforms below the world, a camera rig, meshes with their buffers (the buffer setter is
// shared with the mesh tests).
#include <gtest/gtest.h>

#include <vector>

#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/Handles.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace updatekit {

namespace sdk = hv::didod_sdk;
using hv::String;

template <class T>
void setBuffer(sdk::Input in, hv::DataType type, const std::vector<T>& values)
{
    hv::BufRef b;
    b.ptr = const_cast<T*>(values.data());
    b.type = type;
    b.count = values.size() * sizeof(T) / hv::typeSize(type);
    ASSERT_TRUE(in.set(b));
}

struct World {
    hv::didod::Scene render;
    sdk::Scene& s = render.sdkScene;

    World() { render.sdkScene = coreonly::coreScene(); }

    sdk::Node make(const char* kind, const char* name = "")
    {
        sdk::Node n = s.createNode(String(kind), String(name), String(""));
        EXPECT_FALSE(n.isNullHandle()) << kind;
        return n;
    }
    // node under a new transform (of the given kind) under parent (the world by default).
    sdk::Node place(const sdk::Node& node, sdk::Node parent = sdk::Node(), const char* xformKind = "xform")
    {
        if (parent.isNullHandle()) parent = s.world(true);
        sdk::Node x = make(xformKind);
        sdk::Input child = x[String("children")].appendElement();
        child = node;
        sdk::Input top = parent[String("children")].appendElement();
        top = x;
        return x;
    }
    sdk::Node add(const char* kind, const char* name, sdk::Node parent = sdk::Node())
    {
        sdk::Node n = make(kind, name);
        place(n, parent);
        return n;
    }
    // A cube mesh of six quads.
    sdk::Node mesh(const char* name)
    {
        sdk::Node m = make("mesh", name);
        setBuffer(m[String("polygons")], hv::DataType::Vec4u,
            std::vector<uint32_t> {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7});
        setBuffer(m[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer),
            hv::DataType::Pos3f,
            std::vector<float> {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});
        return m;
    }
    // A cube mesh growing grass from a "grass" node of at most maxBlades blades; the grass node.
    sdk::Node grassyMesh(const char* name, unsigned long maxBlades, sdk::Node* grassOut = nullptr)
    {
        sdk::Node m = mesh(name);
        sdk::Node grass = make("grass", "blades");
        grass[String("maxBlades")].set(maxBlades);
        sdk::Input g = m[String("grass")];
        g = grass;
        if (grassOut) *grassOut = grass;
        return m;
    }
    // world -> xform -> camera with lens and sensor; the settings' camera.
    sdk::Node camera(const char* lensKind = "thinLens")
    {
        sdk::Node cam = make("camera", "cam");
        sdk::Input l = cam[String("lens")];
        l = make(lensKind, "lens");
        sdk::Input se = cam[String("sensor")];
        se = make("sensor", "sensor");
        se.asNode(false, nullptr)[String("size")].set(hv::math::Vec2d {{36.0, 24.0}});
        cam[String("resolution")].set(hv::math::Vec2d {{320.0, 240.0}});
        place(cam);
        sdk::Input c = s.settings(true)[String("camera")];
        c = cam;
        return cam;
    }
    void setSceneScale(double k)
    {
        s.world(true)[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}});
    }
    sdk::PathVector paths() const { return s.paths(String("geometry"), true); }
    // A forced update (the flags all set, the full road).
    bool update()
    {
        hv::didod::UpdateFlags flags;
        return render.updateFromSdk(flags, true);
    }
};

} // namespace updatekit
