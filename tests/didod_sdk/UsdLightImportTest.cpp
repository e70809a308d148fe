// Light prims imported from stages written by the tests: the light and shaping values, sphere,
// distant, rect, disk and cylinder lights with their shared nodes, and dome lights.
#include <cmath>

#include "tests/didod_sdk/UsdImportSupport.h"
#include "didod_sdk/import/usd/UsdLightParams.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace usdimporttest;
namespace sdk = hv::didod_sdk;

double real(const Node& n, const char* input) { return n[input].asReal(false, nullptr); }
std::string text(const Node& n, const char* input) { return n[input].asString(false, nullptr).buf(); }
Node nodeIn(const Node& n, const char* input) { return n[input].asNode(false, nullptr); }
// The node whose output feeds the input; empty when none does.
Node sourceOf(const Node& n, const char* input)
{
    const hv::didod_sdk::Output o = n[input].output();
    return o.isNullHandle() ? Node() : o.node();
}

class UsdLightImport : public UsdImport {
protected:
    std::string prefix;
    // Imports the stage (merge mode unless told) and answers the node of "/L".
    Node importLight(const std::string& body, Scene& scene, Node& root, const std::string& metadata = "",
        bool merge = true, const std::string& file = "light.usda")
    {
        EXPECT_EQ(importText(file, usda(body, metadata), scene, root, merge), 0);
        prefix = root.id().buf();
        return scene.findNode(S(prefix + "_L"));
    }
    Node xf(const Scene& scene) const { return scene.findNode(S(prefix + "_L_xf")); }
};

TEST_F(UsdLightImport, ParameterRecords)
{
    writeFile("ies/lamp.ies", "IESNA:LM-63-2002\n");
    const std::string path = writeStage("params.usda", usda(R"(def SphereLight "Plain" {}
def Xform "NoApi" {}
def SphereLight "Coloured" (prepend apiSchemas = ["ShapingAPI"]) {
    color3f inputs:color = (0.5, 0.25, 1)
    float inputs:intensity = 30
    bool inputs:enableColorTemperature = 1
    float inputs:colorTemperature = 3000
    token light:materialSyncMode = "independent"
    float inputs:shaping:cone:softness = 0.5
    asset inputs:shaping:ies:file = @ies/lamp.ies@
}
def SphereLight "Missing" (prepend apiSchemas = ["ShapingAPI"]) {
    double inputs:shaping:cone:angle = 30
    asset inputs:shaping:ies:file = @ies/none.ies@
}
)"));
    const hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(path);
    ASSERT_TRUE(stage);
    auto prim = [&](const char* p) { return stage->GetPrimAtPath(hvusd::SdfPath(p)); };
    const hvusd::UsdTimeCode t = hvusd::UsdTimeCode::EarliestTime();

    const sdk::UsdLightParams none(prim("/NoApi"), t);
    EXPECT_FALSE(none.hasLightApi);
    EXPECT_EQ(none.intensity, 1.0f);
    EXPECT_EQ(none.exposure, 1.0f);
    EXPECT_EQ(none.colorTemperature, 6500.0f);
    EXPECT_EQ(std::string(none.materialSyncMode.buf()), "noMaterialResponse");
    const sdk::UsdLightParams plain(prim("/Plain"), t);
    EXPECT_TRUE(plain.hasLightApi);
    EXPECT_EQ(plain.color.r, 1.0);
    EXPECT_EQ(plain.color.a, 1.0);
    EXPECT_FALSE(plain.enableColorTemperature);
    const sdk::UsdLightParams coloured(prim("/Coloured"), t);
    EXPECT_EQ(coloured.color.r, 0.5);
    EXPECT_EQ(coloured.color.g, 0.25);
    EXPECT_EQ(coloured.color.b, 1.0);
    EXPECT_EQ(coloured.color.a, 1.0);
    EXPECT_EQ(coloured.intensity, 30.0f);
    EXPECT_TRUE(coloured.enableColorTemperature);
    EXPECT_EQ(coloured.colorTemperature, 3000.0f);
    EXPECT_EQ(std::string(coloured.materialSyncMode.buf()), "independent");

    const sdk::UsdShapingParams noShaping(prim("/Plain"), t);
    EXPECT_FALSE(noShaping.hasShapingApi);
    EXPECT_EQ(noShaping.coneAngle, 90.0f);
    const sdk::UsdShapingParams shaping(prim("/Coloured"), t);
    EXPECT_TRUE(shaping.hasShapingApi);
    EXPECT_EQ(shaping.coneAngle, 90.0f); // the schema's fallback
    EXPECT_EQ(shaping.coneSoftness, 0.5f);
    EXPECT_EQ(shaping.focusTint.a, 1.0);
    EXPECT_EQ(std::string(shaping.iesFile.buf()), work("ies/lamp.ies"));
    // An angle of the wrong type reads as 0 under the API; an IES file not found as "".
    const sdk::UsdShapingParams missing(prim("/Missing"), t);
    EXPECT_EQ(missing.coneAngle, 0.0f);
    EXPECT_EQ(std::string(missing.iesFile.buf()), "");
}

TEST_F(UsdLightImport, SphereLightKinds)
{
    struct Row {
        const char* what;
        std::string prim;
        const char* kind;
    } rows[] = {
        {"cone 30",
            "def SphereLight \"L\" (prepend apiSchemas = [\"ShapingAPI\"]) { float inputs:shaping:cone:angle "
            "= 30\n float inputs:shaping:cone:softness = 0.2\n bool treatAsPoint = 1 }",
            "spotLight"},
        {"cone 180",
            "def SphereLight \"L\" (prepend apiSchemas = [\"ShapingAPI\"]) { float inputs:shaping:cone:angle "
            "= 180 }",
            "pointLight"},
        {"cone 0",
            "def SphereLight \"L\" (prepend apiSchemas = [\"ShapingAPI\"]) { float inputs:shaping:cone:angle "
            "= 0 }",
            "pointLight"},
        {"cone 5e-06",
            "def SphereLight \"L\" (prepend apiSchemas = [\"ShapingAPI\"]) { float inputs:shaping:cone:angle "
            "= 5e-06 }",
            "pointLight"},
        {"treatAsPoint", "def SphereLight \"L\" { bool treatAsPoint = 1 }", "pointLight"},
        {"sphere", "def SphereLight \"L\" { float inputs:radius = 0.25 }", "sphere"},
    };
    const std::string place
        = "double3 xformOp:translate = (1, 2, 3)\n uniform token[] xformOpOrder = [\"xformOp:translate\"]\n";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        std::string body = r.prim;
        body.insert(body.find('{') + 1, "\n" + place);
        const Node light = importLight(body, scene, root);
        ASSERT_TRUE(ok(light));
        EXPECT_EQ(std::string(light.type().buf()), r.kind);
        const Mat4d m = xformOf(xf(scene));
        const bool flipped = std::string(r.kind) == "spotLight";
        EXPECT_EQ(m.m[5], flipped ? -1.0 : 1.0);
        EXPECT_EQ(m.m[10], flipped ? -1.0 : 1.0);
        EXPECT_EQ(m.m[12], 1.0);
        const Node flags = nodeIn(xf(scene), "renderFlags");
        ASSERT_TRUE(ok(flags));
        if (std::string(r.kind) == "sphere") {
            EXPECT_NEAR(real(light, "radius"), 0.25, 1e-12);
            EXPECT_EQ(std::string(flags.id().buf()), "hiddenSphereLightFlags");
            EXPECT_TRUE(flags["visibleToIndirect"].asBool(false, nullptr));
            const Node emitter = nodeIn(xf(scene), "material");
            ASSERT_TRUE(ok(emitter));
            EXPECT_EQ(std::string(emitter.id().buf()), prefix + "_L_mat");
            EXPECT_EQ(text(emitter, "unit"), "watts");
            EXPECT_NEAR(real(emitter, "energy"), 1, 1e-9); // the intensity's schema fallback
        } else {
            EXPECT_EQ(std::string(flags.id().buf()), "hiddenLightFlags");
            EXPECT_FALSE(flags["visibleToIndirect"].asBool(false, nullptr));
            EXPECT_FALSE(flags["visibleToCamera"].asBool(false, nullptr));
            EXPECT_EQ(std::string(sourceOf(light, "multiplier").id().buf()), "lightsMultiplier");
        }
        if (flipped) {
            EXPECT_NEAR(real(light, "coneAngle"), 60, 1e-5);
            EXPECT_NEAR(real(light, "softness"), 3, 1e-5);
            EXPECT_EQ(real(light, "radius"), 0.0);
        }
    }
}

TEST_F(UsdLightImport, IntensitiesAndMultipliers)
{
    // The distant reduction by tenths while the value was at least 1000; "inf" reads as 1.
    struct Distant {
        const char* intensity;
        double want;
    } distants[] = {{"5000", 50}, {"150", 15}, {"100", 10}, {"99.5", 99.5}, {"inf", 1}};
    for (const Distant& d : distants) {
        SCOPED_TRACE(d.intensity);
        Scene scene = coreScene();
        Node root;
        const Node light = importLight(std::string("def DistantLight \"L\" { float inputs:intensity = ")
                + d.intensity + "\n float inputs:angle = 2 }",
            scene, root);
        ASSERT_TRUE(ok(light));
        EXPECT_EQ(std::string(light.type().buf()), "directionalLight");
        EXPECT_NEAR(real(light, "intensity"), d.want, 1e-5 * d.want);
        EXPECT_NEAR(real(light, "size"), 2, 1e-12);
        const Node number = sourceOf(light, "multiplier");
        ASSERT_TRUE(ok(number));
        EXPECT_EQ(std::string(number.id().buf()), "directionalLightsMultiplier");
        EXPECT_EQ(real(number, "value"), 0.5);
        EXPECT_EQ(real(number, "max"), 500.0);
    }

    // The Blender factor pi and the lights multiplier by the stage's units.
    struct Units {
        const char* what;
        std::string metadata;
        bool blender;
        double value, max, factor;
    } units[] = {
        {"metres", "metersPerUnit = 1", false, 100, 100000, 1},
        {"centimetres", "metersPerUnit = 0.01", false, 1, 1000, 1},
        {"blender", "metersPerUnit = 0.01\ndefaultPrim = \"Root\"", true, 200, 200000, hv::math::kPi},
    };
    for (const Units& u : units) {
        SCOPED_TRACE(u.what);
        Scene scene = coreScene();
        Node root;
        const std::string body
            = std::string("def Xform \"Root\" (customData = { dictionary Blender = { int generated = ")
            + (u.blender ? "1" : "0") + " } }) {}\n"
            + "def SphereLight \"L\" { bool treatAsPoint = 1\n float inputs:intensity = 2 }\n"
              "def RectLight \"R\" { float inputs:intensity = 3 }\n"
              "def DistantLight \"D\" { float inputs:intensity = 7 }\n";
        const Node point = importLight(body, scene, root, u.metadata);
        ASSERT_TRUE(ok(point));
        EXPECT_NEAR(real(point, "intensity"), 2 * u.factor, 1e-12);
        const Node number = scene.findNode("lightsMultiplier");
        EXPECT_NEAR(real(number, "value"), u.value, 1e-9);
        EXPECT_NEAR(real(number, "max"), u.max, 1e-6);
        const Node emitter = scene.findNode(S(prefix + "_R_mat"));
        ASSERT_TRUE(ok(emitter));
        EXPECT_NEAR(real(emitter, "energy"), 3 * u.factor, 1e-6);
        EXPECT_NEAR(real(scene.findNode(S(prefix + "_D")), "intensity"), 7, 1e-6);
    }
}

TEST_F(UsdLightImport, AreaLightsTemperatureAndEmbedded)
{
    struct Row {
        const char* what;
        std::string prim;
        const char* shape;
        double sx, sy;
    } rows[] = {
        {"rect", "def RectLight \"L\" { float inputs:width = 2\n float inputs:height = 3 }", "rectangle", 2,
            3},
        {"disk", "def DiskLight \"L\" { float inputs:radius = 0.5 }", "disk", 1, 1},
        {"rect defaults", "def RectLight \"L\" {}", "rectangle", 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        const Node light = importLight(r.prim, scene, root);
        ASSERT_TRUE(ok(light));
        EXPECT_EQ(std::string(light.type().buf()), "areaLight");
        EXPECT_EQ(text(light, "shape"), r.shape);
        EXPECT_NEAR(real(light, "sizeX"), r.sx, 1e-12);
        EXPECT_NEAR(real(light, "sizeY"), r.sy, 1e-12);
        EXPECT_EQ(xformOf(xf(scene)).m[5], -1.0);
        EXPECT_EQ(std::string(nodeIn(xf(scene), "material").id().buf()), prefix + "_L_mat");
        EXPECT_EQ(std::string(nodeIn(xf(scene), "renderFlags").id().buf()), "hiddenLightFlags");
    }

    // A colour temperature feeds the light and, for an area light, its emitter too.
    for (const char* kind : {"RectLight", "DiskLight", "SphereLight", "DistantLight"}) {
        SCOPED_TRACE(kind);
        Scene scene = coreScene();
        Node root;
        const Node light = importLight(std::string("def ") + kind
                + " \"L\" { bool inputs:enableColorTemperature = 1\n float inputs:colorTemperature = 3000 }",
            scene, root);
        ASSERT_TRUE(ok(light));
        const Node t = scene.findNode(S(prefix + "_L_t"));
        ASSERT_TRUE(ok(t));
        EXPECT_EQ(real(t, "value"), 3000.0);
        const std::string k = kind;
        const Node fed = k == "SphereLight" ? scene.findNode(S(prefix + "_L_mat")) : light;
        EXPECT_EQ(sourceOf(fed, "color").impl(), t.impl());
        if (k == "RectLight" || k == "DiskLight") {
            EXPECT_EQ(sourceOf(scene.findNode(S(prefix + "_L_mat")), "color").impl(), t.impl());
        }
    }

    // An embedded area light with emitter, texture and projector and no render flags.
    {
        Scene scene = coreScene();
        Node root;
        importLight("def RectLight \"L\" { custom string didod_qsa = \"areaLight myArea;\\nemitter "
                    "myEm;\\nimageTexture "
                    "myTex;\\nemitterProjector myProj;\" }",
            scene, root);
        const Node light = scene.findNode("myArea");
        ASSERT_TRUE(ok(light));
        ASSERT_EQ(childrenOf(xf(scene)).size(), 1u);
        EXPECT_EQ(childrenOf(xf(scene))[0].impl(), light.impl());
        EXPECT_EQ(std::string(light.id().buf()), "myArea");
        EXPECT_EQ(xformOf(xf(scene)).m[5], 1.0);
        EXPECT_FALSE(ok(nodeIn(xf(scene), "material")));
        EXPECT_FALSE(ok(nodeIn(xf(scene), "renderFlags")));
        EXPECT_FALSE(ok(scene.findNode(S(prefix + "_L"))));
    }

    // The cylinder light is refused with a warning.
    {
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        EXPECT_FALSE(ok(importLight("def CylinderLight \"L\" {}", scene, root)));
        EXPECT_TRUE(log.contains("USD: USD: cylinder light '" + prefix + "/L' is not yet supported."));
        EXPECT_TRUE(childrenOf(xf(scene)).empty());
    }

    // Two imports into one scene share the four nodes; a light, emitter and temperature node
    // already under their names are reused, the light not appended twice.
    {
        Scene scene = coreScene();
        Node r1, r2;
        const Node light = scene.createNode("areaLight", "light_usda_L", "");
        const Node emitter = scene.createNode("emitter", "light_usda_L_mat", "");
        const Node t = scene.createNode("temperature", "light_usda_L_t", "");
        const std::string body = "def RectLight \"L\" { bool inputs:enableColorTemperature = 1 }\n"
                                 "def DistantLight \"D\" {}";
        EXPECT_EQ(importLight(body, scene, r1).impl(), light.impl());
        EXPECT_EQ(nodeIn(xf(scene), "material").impl(), emitter.impl());
        EXPECT_EQ(sourceOf(light, "color").impl(), t.impl());
        EXPECT_TRUE(childrenOf(xf(scene)).empty());
        importLight(body, scene, r2);
        EXPECT_NE(prefix, "light_usda");
        EXPECT_EQ(scene.nodes("number", false).size(), 2u);
        EXPECT_EQ(scene.nodes("renderFlags", false).size(), 1u);
        EXPECT_EQ(sourceOf(scene.findNode(S(prefix + "_L")), "multiplier").impl(),
            sourceOf(light, "multiplier").impl());
    }
}

TEST_F(UsdLightImport, DomeLights)
{
    writeFile("sky.hdr", "not really an image");
    struct Row {
        const char* intensity;
        double want;
    } rows[] = {{"1", 1}, {"150", 1.5}, {"20000", 2}, {"99", 99}, {"inf", 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.intensity);
        Scene scene = coreScene();
        Node root;
        const Node dome = importLight(std::string("def DomeLight \"L\" { float inputs:intensity = ")
                + r.intensity + "\n asset inputs:texture:file = @sky.hdr@ }",
            scene, root);
        ASSERT_TRUE(ok(dome));
        EXPECT_EQ(std::string(dome.type().buf()), "imageDome");
        EXPECT_NEAR(real(dome, "intensity"), r.want, 1e-6 * r.want);
        EXPECT_EQ(std::string(dome.asPath().buf()), work("sky.hdr"));
    }

    // No file: a colour dome of the light colour, or of a temperature node; the environment
    // outside merge mode only.
    {
        Scene scene = coreScene();
        Node root;
        const Node dome = importLight("def DomeLight \"L\" { color3f inputs:color = (1, 0.5, 0.25)\n asset "
                                      "inputs:texture:file = @gone.hdr@ }",
            scene, root, "", false);
        ASSERT_TRUE(ok(dome));
        EXPECT_EQ(std::string(dome.type().buf()), "colorDome");
        const hv::math::Rgbad c = dome["color"].asRgba(false, nullptr);
        EXPECT_EQ(c.g, 0.5);
        EXPECT_EQ(c.b, 0.25);
        EXPECT_EQ(c.a, 1.0);
        EXPECT_EQ(scene.environment().impl(), dome.impl());
    }
    {
        Scene scene = coreScene();
        Node root;
        const Node before = scene.settings(true)["environment"].asNode(false, nullptr);
        const Node dome = importLight("def DomeLight \"L\" { bool inputs:enableColorTemperature = 1\n float "
                                      "inputs:colorTemperature = 3000 }",
            scene, root);
        const Node t = scene.findNode(S(prefix + "_L_t"));
        ASSERT_TRUE(ok(t));
        EXPECT_EQ(real(t, "value"), 3000.0);
        EXPECT_EQ(sourceOf(dome, "color").impl(), t.impl());
        EXPECT_EQ(scene.settings(true)["environment"].asNode(false, nullptr).impl(), before.impl());
    }

    // The orientation: Rz W, Rz W Rx, and Blender's row orders, W with a parent turned about z.
    const double c = 6.123233995736766e-17;
    const hvusd::GfMatrix4d rx = [&] {
        hvusd::GfMatrix4d m;
        m[1][1] = c;
        m[1][2] = 1;
        m[2][1] = -1;
        m[2][2] = c;
        return m;
    }();
    hvusd::GfMatrix4d rz;
    rz[0][0] = 0;
    rz[0][1] = 1;
    rz[1][0] = -1;
    rz[1][1] = 0;
    struct Case {
        const char* what;
        std::string metadata;
        bool yUp, blender;
    } cases[] = {
        {"z up", "upAxis = \"Z\"", false, false},
        {"y up", "upAxis = \"Y\"", true, false},
        {"blender y up", "upAxis = \"Y\"\ndefaultPrim = \"Root\"", true, true},
        {"blender z up", "upAxis = \"Z\"\ndefaultPrim = \"Root\"", false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const char* format : {"latlong", "mirroredBall", "angular"}) {
            Scene scene = coreScene();
            Node root;
            const std::string body
                = std::string("def Xform \"Root\" (customData = { dictionary Blender = { int generated = ")
                + (k.blender ? "1" : "0") + " } }) {}\n"
                + "def Xform \"P\" { double3 xformOp:rotateXYZ = (0, 0, 90)\n uniform token[] xformOpOrder = "
                  "[\"xformOp:rotateXYZ\"]\n def DomeLight \"L\" { asset inputs:texture:file = @sky.hdr@\n "
                  "token "
                  "inputs:texture:format = \""
                + format
                + "\"\n double3 xformOp:rotateXYZ = (30, 0, 0)\n uniform token[] xformOpOrder = "
                  "[\"xformOp:rotateXYZ\"] } }\n";
            ASSERT_EQ(importText("dome.usda", usda(body, k.metadata), scene, root, true), 0);
            const Node dome = scene.findNode(S(std::string(root.id().buf()) + "_P_L"));
            ASSERT_TRUE(ok(dome));
            hvusd::GfMatrix4d local, parent;
            local.SetRotate(hvusd::GfVec3d(1, 0, 0), 30);
            parent.SetRotate(hvusd::GfVec3d(0, 0, 1), 90);
            const hvusd::GfMatrix4d w = local * parent;
            hvusd::GfMatrix4d n = k.yUp && !k.blender ? rz * w * rx : rz * w;
            if (k.yUp && k.blender) n = rx * n;
            double want[3][3];
            for (int j = 0; j < 3; ++j) {
                const int rows3[3] = {k.blender ? (k.yUp ? 2 : 1) : 0, 1, k.blender ? 0 : 2};
                const int r1 = k.blender && !k.yUp ? 2 : 1;
                want[0][j] = n[rows3[0]][j];
                want[1][j] = k.blender && k.yUp ? -n[1][j] : n[r1][j];
                want[2][j] = n[rows3[2]][j];
            }
            const hv::math::Mat3d got = dome["xform"].asMat3(false, nullptr);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(got.m[3 * i + j], want[i][j], 1e-12) << format << i << j;
        }
    }
}

} // namespace

namespace {

// The cameras-and-lights sample, as a crate and as its text twin: the same nodes from both.
TEST_F(UsdLightImport, CamerasAndLightsSample)
{
    for (const char* file : {"05_cameras_lights.usdc", "05_cameras_lights.twin.usda"}) {
        SCOPED_TRACE(file);
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        const std::string path = std::string(HV_TEST_DATA_DIR) + "/usd/" + file;
        ASSERT_EQ(sdk::importUsd(S(path), scene, root, nullptr, true), 0);
        const std::string p = std::string(root.id().buf()) + "_Stage_";
        auto node = [&](const char* name) { return scene.findNode(S(p + name)); };
        const Node cam = node("MainCam");
        ASSERT_TRUE(ok(cam));
        const Input step = nodeIn(cam, "lens")["steps"][0ul];
        EXPECT_NEAR(step["focalLen"].asReal(false, nullptr), 35, 1e-5);
        EXPECT_NEAR(step["focusDist"].asReal(false, nullptr), 6.5, 1e-5);
        EXPECT_NEAR(step["fStop"].asReal(false, nullptr), 2.8, 1e-5);
        EXPECT_FALSE(cam["pinhole"].asBool(false, nullptr));
        EXPECT_EQ(text(node("OrthoCam"), "projection"), "parallel");
        const Node softbox = node("Softbox");
        ASSERT_TRUE(ok(softbox));
        EXPECT_EQ(text(softbox, "shape"), "rectangle");
        EXPECT_NEAR(real(softbox, "sizeX"), 2, 1e-9);
        EXPECT_TRUE(ok(sourceOf(softbox, "color")));
        EXPECT_EQ(std::string(node("Bulb").type().buf()), "sphere");
        EXPECT_NEAR(real(node("Bulb_mat"), "energy"), 50, 1e-9);
        EXPECT_NEAR(real(node("Sun"), "intensity"), 3, 1e-6);
        EXPECT_EQ(std::string(node("Spot").type().buf()), "areaLight");
        EXPECT_EQ(text(node("Spot"), "shape"), "disk");
        EXPECT_NEAR(real(node("Spot"), "sizeX"), 0.4, 1e-6);
        EXPECT_TRUE(ok(node("Sky")));
        EXPECT_NEAR(real(node("Sky"), "intensity"), 0.8, 1e-6);
        EXPECT_FALSE(ok(node("Tube")));
        EXPECT_TRUE(log.contains("cylinder light '" + std::string(root.id().buf()) + "/Stage/Tube'"));
    }
}

} // namespace
