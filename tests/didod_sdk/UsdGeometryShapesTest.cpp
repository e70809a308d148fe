// The USD shape readers on stages written by the tests: shape nodes and their sizes, the
// plane laid onto its axis, cones skipped with a warning, and shapes found again.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tests/didod_sdk/UsdImportSupport.h"

namespace {

using namespace usdimporttest;

double real(const Node& n, const char* input) { return n[input].asReal(false, nullptr); }

// Row vector times matrix (translation in the last row).
std::array<double, 3> transform(const std::array<double, 3>& p, const Mat4d& m)
{
    std::array<double, 3> r {};
    for (int c = 0; c < 3; ++c) r[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    return r;
}

TEST_F(UsdImport, ShapeSizes)
{
    struct Row {
        const char* what;
        const char* prim;
        const char* type;
        std::vector<std::pair<const char*, double>> want;
    } rows[] = {
        {"cube without size: the schema's", "def Cube \"S\" {}", "box",
            {{"sizeX", 2}, {"sizeY", 2}, {"sizeZ", 2}}},
        {"cube", "def Cube \"S\" { double size = 3 }", "box", {{"sizeX", 3}, {"sizeY", 3}, {"sizeZ", 3}}},
        {"sphere", "def Sphere \"S\" { double radius = 0.25 }", "sphere", {{"radius", 0.25}}},
        {"capsule keeps its straight height", "def Capsule \"S\" { double radius = 1\n double height = 2 }",
            "cylinder", {{"radius", 1}, {"height", 2}}},
        {"cylinder", "def Cylinder \"S\" { double radius = 2\n double height = 5 }", "cylinder",
            {{"radius", 2}, {"height", 5}}},
        {"unreadable size", "def Sphere \"S\" { float radius = 4 }", "sphere", {{"radius", 1e-05}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importText("shape.usda", usda(std::string(r.prim) + "\n"), scene, root, true), 0);
        const Node xf = scene.findNode(root.id() + "_S_xf");
        ASSERT_TRUE(ok(xf));
        const NodeVector children = childrenOf(xf);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(std::string(children[0].type().buf()), r.type);
        EXPECT_EQ(std::string(children[0].name().buf()), std::string(root.id().buf()) + "_S");
        for (const auto& [input, value] : r.want) EXPECT_DOUBLE_EQ(real(children[0], input), value) << input;
    }
}

// A plane of width 3 and length 5 covers, in the world, what the USD plane covers on its axis.
TEST_F(UsdImport, PlaneAxes)
{
    struct Row {
        const char* axis;
        std::array<double, 3> extent; // world size along x, y, z
    } rows[] = {{"X", {0, 5, 3}}, {"y", {3, 0, 5}}, {"Z", {3, 5, 0}}, {" x ", {0, 5, 3}}, {"", {3, 5, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("axis '") + r.axis + "'");
        Scene scene = coreScene();
        Node root;
        const std::string axis = *r.axis ? std::string("uniform token axis = \"") + r.axis + "\"\n" : "";
        ASSERT_EQ(importText("plane.usda",
                      usda("def Plane \"P\" {\n double width = 3\n double length = 5\n" + axis + "}\n"),
                      scene, root, true),
            0);
        const Node xf = scene.findNode(root.id() + "_P_xf");
        const Node axisNode = scene.findNode(root.id() + "_P_axis");
        const Node plane = scene.findNode(root.id() + "_P");
        ASSERT_TRUE(ok(xf) && ok(axisNode) && ok(plane));
        EXPECT_EQ(std::string(plane.type().buf()), "plane");
        ASSERT_EQ(childrenOf(xf).size(), 1u);
        EXPECT_EQ(childrenOf(xf)[0].name(), axisNode.name());
        ASSERT_EQ(childrenOf(axisNode).size(), 1u);
        EXPECT_DOUBLE_EQ(real(plane, "sizeX"), 5);
        EXPECT_DOUBLE_EQ(real(plane, "sizeY"), 3);
        // The plane's corners through the path: its axis node, then the prim's transform.
        const Mat4d m = xformOf(axisNode);
        const Mat4d p = xformOf(xf);
        std::array<double, 3> lo {1e9, 1e9, 1e9}, hi {-1e9, -1e9, -1e9};
        for (const double sx : {-0.5, 0.5})
            for (const double sy : {-0.5, 0.5}) {
                const auto w
                    = transform(transform({sx * real(plane, "sizeX"), sy * real(plane, "sizeY"), 0}, m), p);
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], w[c]);
                    hi[c] = std::max(hi[c], w[c]);
                }
            }
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(hi[c] - lo[c], r.extent[c], 1e-12) << c;
        // A proper rotation: determinant 1.
        const double det = m.m[0] * (m.m[5] * m.m[10] - m.m[6] * m.m[9])
            - m.m[1] * (m.m[4] * m.m[10] - m.m[6] * m.m[8]) + m.m[2] * (m.m[4] * m.m[9] - m.m[5] * m.m[8]);
        EXPECT_DOUBLE_EQ(det, 1.0);
    }
}

TEST_F(UsdImport, ConesAndShapesFoundAgain)
{
    {
        defstest::LogLines log;
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importText("cone.usda", usda("def Cone \"C\" {}\n"), scene, root, true), 0);
        const Node xf = scene.findNode(root.id() + "_C_xf");
        ASSERT_TRUE(ok(xf));
        EXPECT_EQ(childrenOf(xf).size(), 0u);
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) {
                          return l.find("USD: Cone primitive is not currently supported.")
                              != std::string::npos;
                      }),
            1);
    }
    // Shape nodes left by an earlier import are found and written again; a found plane's axis
    // node is not appended to the prim's transform node.
    Scene scene = coreScene();
    scene.createNode("plane", "again_usda_P", hv::String());
    scene.createNode("box", "again_usda_B", hv::String());
    Node root;
    ASSERT_EQ(importText("again.usda",
                  usda("def Plane \"P\" { double width = 4 }\ndef Cube \"B\" { double size = 4 }\n"), scene,
                  root, true),
        0);
    ASSERT_EQ(std::string(root.id().buf()), "again_usda");
    EXPECT_EQ(childrenOf(scene.findNode("again_usda_P_xf")).size(), 0u);
    EXPECT_EQ(childrenOf(scene.findNode("again_usda_B_xf")).size(), 0u);
    EXPECT_EQ(childrenOf(scene.findNode("again_usda_P_axis")).size(), 1u);
    EXPECT_DOUBLE_EQ(real(scene.findNode("again_usda_P"), "sizeY"), 4.0);
    EXPECT_DOUBLE_EQ(real(scene.findNode("again_usda_B"), "sizeZ"), 4.0);
}

// The default camera frames the shapes: a stage of a cube about the origin, a sphere and a
// cylinder away from it puts the camera outside the sphere that holds them all (in the world,
// after the stage's units and axis), with every shape's centre in front of it.
TEST_F(UsdImport, DefaultCameraFramesTheShapes)
{
    const std::string stage = R"(def Cube "Box" { double size = 4 }
def Xform "A" {
    double3 xformOp:translate = (10, 0, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Sphere "Ball" { double radius = 1 }
}
def Cylinder "Can" {
    double radius = 1
    double height = 6
    double3 xformOp:translate = (0, 0, 5)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
)";
    // Each shape's centre and the radius of a sphere about it that holds it, in stage units.
    const std::map<std::string, double> radii {
        {"Box", 2 * std::sqrt(3.0)}, {"Ball", 1}, {"Can", std::sqrt(10.0)}};
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importText("shapes.usda", usda(stage), scene, root), 0);
    ASSERT_FALSE(scene.cameraPath().isNullHandle());
    const Mat4d cam = scene.cameraPath().transform(0.0, ~0ul);
    const std::array<double, 3> eye {cam.m[12], cam.m[13], cam.m[14]};
    const std::array<double, 3> look {cam.m[8], cam.m[9], cam.m[10]}; // the camera's local +z
    std::array<double, 3> lo {1e30, 1e30, 1e30}, hi {-1e30, -1e30, -1e30};
    std::vector<std::pair<std::array<double, 3>, double>> spheres;
    for (hv::didod_sdk::Path path : scene.world(true).paths(hv::String(), false)) {
        const std::string id = path.leaf().id().buf();
        const std::string prim = id.substr(id.rfind('_') + 1);
        if (!radii.count(prim) || path.leaf().isTypeOf("xform")) continue;
        const Mat4d m = path.transform(0.0, ~0ul);
        const double scale = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]);
        const std::array<double, 3> c {m.m[12], m.m[13], m.m[14]};
        const double r = radii.at(prim) * scale;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k] - r);
            hi[k] = std::max(hi[k], c[k] + r);
        }
        spheres.push_back({c, r});
    }
    ASSERT_EQ(spheres.size(), 3u);
    for (const auto& [c, r] : spheres) {
        double along = 0, d2 = 0;
        for (int k = 0; k < 3; ++k) {
            along += (c[k] - eye[k]) * look[k];
            d2 += (c[k] - eye[k]) * (c[k] - eye[k]);
        }
        EXPECT_GT(std::sqrt(d2), r); // not inside the shape
        EXPECT_GT(along, 0.0);       // in front of the camera
    }
    double d2 = 0, r2 = 0;
    for (int k = 0; k < 3; ++k) {
        d2 += (eye[k] - (lo[k] + hi[k]) / 2) * (eye[k] - (lo[k] + hi[k]) / 2);
        r2 += (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4;
    }
    // The framing box holds the box of the spheres' boxes: the camera stands outside of it.
    EXPECT_GT(std::sqrt(d2), std::sqrt(r2));
}

} // namespace
