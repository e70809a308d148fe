// Camera prims imported from stages written by the tests: the aperture scale, the custom
// exposure attributes, focus and f-stop, the render-settings overrides, reuse and orientation.
#include <array>
#include <cmath>
#include <cstdio>

#include "tests/didod_sdk/UsdImportSupport.h"
#include "didod_sdk/api/FilmFit.h"

namespace {

using namespace usdimporttest;

struct Rig {
    Node camera, sensor, lens, local, orient;
};

Rig rigOf(const Scene& scene, const std::string& name)
{
    Rig r;
    r.camera = scene.findNode(S(name));
    if (!ok(r.camera)) return r;
    r.sensor = r.camera["sensor"].asNode(false, nullptr);
    r.lens = r.camera["lens"].asNode(false, nullptr);
    r.local = scene.findNode(S(name + "_local"));
    r.orient = scene.findNode(S(name + "_orient"));
    return r;
}

hv::math::Vec2d vec2(const Node& n, const char* input) { return n[input].asVec2(false, nullptr); }
double real(const Node& n, const char* input) { return n[input].asReal(false, nullptr); }
double lensReal(const Rig& r, const char* input)
{
    return r.lens["steps"][0ul][input].asReal(false, nullptr);
}
std::string text(const Node& n, const char* input) { return n[input].asString(false, nullptr).buf(); }

const char* kSettings = R"(def Scope "Render" {
    def RenderSettings "Settings" {
        %s
        rel products = </Render/Product>
    }
    def RenderProduct "Product" {
        rel camera = </Cam>
    }
}
)";

std::string settingsText(const std::string& attributes)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, kSettings, attributes.c_str());
    return buf;
}

const std::string kSettingsMeta = "renderSettingsPrimPath = \"/Render/Settings\"";

class UsdCameraImport : public UsdImport {
protected:
    // Imports one camera prim "/Cam" (merge mode unless told) and answers its rig.
    Rig importCamera(const std::string& body, Scene& scene, Node& root, const std::string& settings = "",
        bool merge = true, const std::string& metadata = "")
    {
        std::string meta = metadata;
        if (!settings.empty()) meta += "\n" + kSettingsMeta;
        std::string stage = "def Camera \"Cam\" {\n" + body + "\n}\n";
        if (!settings.empty()) stage += settingsText(settings);
        EXPECT_EQ(importText("cam.usda", usda(stage, meta), scene, root, merge), 0);
        return rigOf(scene, std::string(root.id().buf()) + "_Cam");
    }
};

TEST_F(UsdCameraImport, ApertureScales)
{
    struct Row {
        const char* what;
        std::string body;
        double width, height, focal;
    } rows[] = {
        {"3.6 x 2.4", "float horizontalAperture = 3.6\nfloat verticalAperture = 2.4\nfloat focalLength = 5",
            36, 24, 50},
        {"360 x 240", "float horizontalAperture = 360\nfloat verticalAperture = 240\nfloat focalLength = 50",
            360, 240, 50},
        {"2400", "float horizontalAperture = 3600\nfloat verticalAperture = 2400\nfloat focalLength = 50",
            360, 240, 5},
        {"0.024",
            "float horizontalAperture = 0.036\nfloat verticalAperture = 0.024\nfloat focalLength = 0.05", 36,
            24, 50},
        {"500", "float horizontalAperture = 500\nfloat verticalAperture = 500\nfloat focalLength = 50", 500,
            500, 50},
        {"5", "float horizontalAperture = 5\nfloat verticalAperture = 5\nfloat focalLength = 50", 5, 5, 50},
        {"4.99", "float horizontalAperture = 4.99\nfloat verticalAperture = 4.99\nfloat focalLength = 5",
            49.9, 49.9, 50},
        {"0 vertical", "float horizontalAperture = 20\nfloat verticalAperture = 0\nfloat focalLength = 50",
            20, 36, 50},
        {"negative vertical",
            "float horizontalAperture = 20\nfloat verticalAperture = -3\nfloat focalLength = 50", 20, 36, 50},
        {"infinite vertical",
            "float horizontalAperture = 20\nfloat verticalAperture = inf\nfloat focalLength = 50", 20, 36,
            50},
        {"infinite horizontal",
            "float horizontalAperture = inf\nfloat verticalAperture = 24\nfloat focalLength = 50", 36, 24,
            50},
        {"no focal length",
            "float horizontalAperture = 36\nfloat verticalAperture = 24\nfloat focalLength = 0", 36, 24, 42},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        const Rig rig = importCamera(r.body, scene, root);
        ASSERT_TRUE(ok(rig.camera) && ok(rig.sensor) && ok(rig.lens));
        const hv::math::Vec2d size = vec2(rig.sensor, "size");
        EXPECT_NEAR(size[0], r.width, 1e-4 * r.width);
        EXPECT_NEAR(size[1], r.height, 1e-4 * r.height);
        EXPECT_NEAR(lensReal(rig, "focalLen"), r.focal, 1e-4 * r.focal);
    }
}

TEST_F(UsdCameraImport, CustomAttributesAndLens)
{
    const double kSchemaWidth = 800 * double(20.955f) / double(15.2908f);
    struct Row {
        const char* what;
        std::string body;
        double resX, resY, shutter, iso, ev;
        const char* mode;
        const char* logged;
    } rows[] = {
        // 36 x 24 apertures: without a resolution of the stage's own the image has the
        // aperture's shape, 1200 x 800; the schema's apertures (20.955 x 15.2908) give 1096 x 800.
        {"no custom attributes", "float horizontalAperture = 36\nfloat verticalAperture = 24", 1200, 800,
            522.45, 100, 14, "both", nullptr},
        {"schema apertures", "", kSchemaWidth, 800, 522.45, 100, 14, "both", nullptr},
        {"resolution (20, 20)",
            "custom int2 resolution = (20, 20)\nfloat horizontalAperture = 36\nfloat "
            "verticalAperture = 24",
            1200, 800, 522.45, 100, 14, "both", nullptr},
        {"resolution (20, 20), tall aperture",
            "custom int2 resolution = (20, 20)\nfloat horizontalAperture = 24\nfloat verticalAperture = 36",
            800, 1200, 522.45, 100, 14, "both", nullptr},
        {"exposure values",
            "custom int2 resolution = (640, 480)\ncustom float shutter = 50\ncustom float didod:iso = "
            "400\ncustom "
            "float ev = 0",
            640, 480, 50, 400, 14, "both", nullptr},
        {"Manual with blanks", "custom token exposureMode = \"  Manual \"", kSchemaWidth, 800, 522.45, 100,
            14, "manual", nullptr},
        {"auto", "custom token exposureMode = \"auto\"", kSchemaWidth, 800, 522.45, 100, 14, "both",
            "USD: Found invalid exposureMode 'auto', will use default of 'both'."},
        {"double iso", "custom double iso = 200", kSchemaWidth, 800, 522.45, 100, 14, "both",
            "USD: Failed to get iso, expected float."},
        {"int resolution", "custom int resolution = 5", kSchemaWidth, 800, 522.45, 100, 14, "both",
            "USD: Failed to get resolution, expected int2."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        const Rig rig = importCamera(r.body, scene, root);
        ASSERT_TRUE(ok(rig.camera));
        const hv::math::Vec2d res = vec2(rig.camera, "resolution");
        EXPECT_NEAR(res[0], r.resX, 1e-3);
        EXPECT_NEAR(res[1], r.resY, 1e-3);
        EXPECT_NEAR(real(rig.camera, "shutter"), r.shutter, 1e-4);
        EXPECT_NEAR(real(rig.sensor, "iso"), r.iso, 1e-9);
        EXPECT_NEAR(real(rig.camera, "ev"), r.ev, 1e-9);
        EXPECT_EQ(text(rig.camera, "exposureMode"), r.mode);
        if (r.logged) {
            EXPECT_TRUE(log.contains(r.logged)) << r.logged;
        }
    }

    // f-stop 0 makes a pinhole whose lens still gets 22; 2.8 is kept.
    struct Lens {
        const char* what;
        std::string body;
        std::string metadata;
        bool pinhole;
        double fStop, focus;
    } lenses[] = {
        {"f-stop 0 at the origin", "", "metersPerUnit = 0.01", true, 22, 0.1},
        {"focus from the position",
            "double3 xformOp:translate = (3, 4, 0)\nuniform token[] xformOpOrder = "
            "[\"xformOp:translate\"]\nfloat fStop = 2.8",
            "metersPerUnit = 0.01", false, 2.8, 0.05},
        {"authored focus", "float focusDistance = 7\nfloat fStop = 2.8", "metersPerUnit = 1", false, 2.8, 7},
    };
    for (const Lens& l : lenses) {
        SCOPED_TRACE(l.what);
        Scene scene = coreScene();
        Node root;
        const Rig rig = importCamera(l.body, scene, root, "", true, l.metadata);
        ASSERT_TRUE(ok(rig.camera));
        EXPECT_EQ(rig.camera["pinhole"].asBool(false, nullptr), l.pinhole);
        EXPECT_NEAR(lensReal(rig, "fStop"), l.fStop, 1e-5);
        EXPECT_NEAR(lensReal(rig, "focusDist"), l.focus, 1e-6);
    }

    // Offsets: the shift in percent of the aperture, the longer axis scaled by its ratio.
    Scene scene = coreScene();
    Node root;
    const Rig rig = importCamera("float horizontalAperture = 36\nfloat verticalAperture = 24\nfloat "
                                 "horizontalApertureOffset = 3.6\nfloat verticalApertureOffset = 2.4",
        scene, root);
    const hv::math::Vec2d shift = vec2(rig.lens, "shift");
    EXPECT_NEAR(shift[0], 10 * 1.5, 1e-4);
    EXPECT_NEAR(shift[1], 10, 1e-4);
}

TEST_F(UsdCameraImport, RenderSettings)
{
    struct Row {
        const char* what;
        std::string settings;
        double resX, resY;
        const char* fit;
        double pixelAspect;
        bool pinhole;
    } rows[] = {
        {"cropAperture",
            "int2 resolution = (1920, 1080)\nuniform token aspectRatioConformPolicy = \"cropAperture\"", 1920,
            1080, "overscan", 1, false},
        {"adjustApertureWidth",
            "int2 resolution = (1920, 1080)\nuniform token aspectRatioConformPolicy = "
            "\"adjustApertureWidth\"",
            1920, 1080, "horizontal", 1, false},
        {"adjustApertureHeight",
            "int2 resolution = (1920, 1080)\nuniform token aspectRatioConformPolicy = "
            "\"adjustApertureHeight\"",
            1920, 1080, "vertical", 1, false},
        {"pixel aspect kept", "int2 resolution = (1920, 1080)\nfloat pixelAspectRatio = 2", 1920, 1080,
            "fill", 2, false},
        // A 36 x 24 aperture (1.5) on a 1000 x 1000 image: pixels 1.5 wide make the image's shape.
        {"adjustPixelAspectRatio",
            "int2 resolution = (1000, 1000)\nuniform token aspectRatioConformPolicy = "
            "\"adjustPixelAspectRatio\"",
            1000, 1000, "fill", 1.5, false},
        {"(0, 1080) ignored", "int2 resolution = (0, 1080)\nfloat pixelAspectRatio = 2", 640, 480, "fill", 1,
            false},
        {"(16, 16)", "int2 resolution = (16, 16)", 32, 32, "fill", 1, false},
        {"depth of field off", "int2 resolution = (0, 0)\nuniform bool disableDepthOfField = 1", 640, 480,
            "fill", 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        const Rig rig
            = importCamera("custom int2 resolution = (640, 480)\nfloat horizontalAperture = 36\nfloat "
                           "verticalAperture = 24\nfloat fStop = 2.8",
                scene, root, r.settings);
        ASSERT_TRUE(ok(rig.camera));
        const hv::math::Vec2d res = vec2(rig.camera, "resolution");
        EXPECT_NEAR(res[0], r.resX, 1e-9);
        EXPECT_NEAR(res[1], r.resY, 1e-9);
        EXPECT_EQ(text(rig.sensor, "filmFit"), r.fit);
        EXPECT_NEAR(real(rig.sensor, "pixelAspect"), r.pixelAspect, 1e-6);
        EXPECT_EQ(rig.camera["pinhole"].asBool(false, nullptr), r.pinhole);
    }
}

TEST_F(UsdCameraImport, ActiveCameraReuseAndOrientation)
{
    const std::string body
        = "double3 xformOp:translate = (1, 2, 3)\ndouble3 xformOp:rotateXYZ = (30, 40, "
          "50)\nuniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]";
    Scene scene = coreScene();
    Node root;
    const Rig rig = importCamera(body, scene, root, "int2 resolution = (100, 100)", false);
    ASSERT_TRUE(ok(rig.camera) && ok(rig.local) && ok(rig.orient));
    EXPECT_EQ(scene.settings(false)["camera"].asNode(false, nullptr).impl(), rig.camera.impl());

    // An import into a scene that holds the five nodes under their names reuses them (the
    // camera reported found, so not appended twice) and writes the orientation again.
    Scene again = coreScene();
    const std::string name = "cam_usda_Cam";
    const Node kept[5]
        = {again.createNode("camera", S(name), ""), again.createNode("thinLens", S(name + "_lens"), ""),
            again.createNode("sensor", S(name + "_sensor"), ""),
            again.createNode("xform", S(name + "_local"), ""),
            again.createNode("xform", S(name + "_orient"), "")};
    kept[0]["lens"] = kept[1];
    kept[0]["sensor"] = kept[2];
    Node ar;
    const Rig second = importCamera(body, again, ar, "int2 resolution = (100, 100)", true);
    ASSERT_EQ(std::string(ar.id().buf()), "cam_usda");
    EXPECT_EQ(second.camera.impl(), kept[0].impl());
    EXPECT_EQ(second.lens.impl(), kept[1].impl());
    EXPECT_EQ(second.sensor.impl(), kept[2].impl());
    EXPECT_EQ(second.local.impl(), kept[3].impl());
    EXPECT_EQ(second.orient.impl(), kept[4].impl());
    EXPECT_EQ(xformOf(second.orient).m[5], -1.0);
    EXPECT_EQ(childrenOf(second.local).size(), 1u);
    EXPECT_EQ(childrenOf(again.findNode(S(name + "_xf"))).size(), 0u);

    // The prim's transform times the half turn: the renderer's +z and -y are USD's -z and +y.
    const Mat4d half = xformOf(rig.orient);
    const hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(work("cam.usda"));
    ASSERT_TRUE(stage);
    hvusd::UsdGeomXformCache cache(hvusd::UsdTimeCode::EarliestTime());
    const hvusd::GfMatrix4d world
        = cache.GetLocalToWorldTransform(stage->GetPrimAtPath(hvusd::SdfPath("/Cam")));
    const Mat4d prim = xformOf(scene.findNode(S(std::string(root.id().buf()) + "_Cam_xf")));
    auto rowTimes = [](const double v[3], const double* m) {
        return std::array<double, 3> {v[0] * m[0] + v[1] * m[4] + v[2] * m[8],
            v[0] * m[1] + v[1] * m[5] + v[2] * m[9], v[0] * m[2] + v[1] * m[6] + v[2] * m[10]};
    };
    const double z[3] = {0, 0, 1}, minusY[3] = {0, -1, 0};
    for (int k = 0; k < 2; ++k) {
        const double* v = k == 0 ? z : minusY;
        const std::array<double, 3> inPrim = rowTimes(v, half.m);
        const std::array<double, 3> got = rowTimes(inPrim.data(), prim.m);
        // USD's -z (view) and +y (up) of the camera in world space.
        const double want[3] = {k == 0 ? -world[2][0] : world[1][0], k == 0 ? -world[2][1] : world[1][1],
            k == 0 ? -world[2][2] : world[1][2]};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[size_t(i)], want[i], 1e-9) << k << " " << i;
    }

    // Merge mode leaves the settings' camera alone.
    Scene merged = coreScene();
    Node mr;
    const Node before2 = merged.settings(true)["camera"].asNode(false, nullptr);
    importCamera(body, merged, mr, "int2 resolution = (100, 100)", true);
    EXPECT_EQ(merged.settings(true)["camera"].asNode(false, nullptr).impl(), before2.impl());

    // An embedded camera is taken unchanged.
    Scene embedded = coreScene();
    Node er;
    importCamera("custom string didod_qsa = \"camera myCam;\\nwith myCam:\\n .ev = 3;\"\ncustom float ev = 9",
        embedded, er);
    EXPECT_TRUE(ok(embedded.findNode("myCam")));
    EXPECT_NEAR(embedded.findNode("myCam")["ev"].asReal(false, nullptr), 3, 1e-12);
    EXPECT_FALSE(ok(embedded.findNode(S(std::string(er.id().buf()) + "_Cam"))));
}

// A 36 x 24 mm camera with no resolution of the stage's own shows the whole of its aperture: the
// film the renderer fits to the camera's image is the full 36 x 24, not 32 x 24 as a 4:3 image
// would leave of it.
TEST_F(UsdCameraImport, WithoutAResolutionTheWholeApertureIsSeen)
{
    Scene scene = coreScene();
    Node root;
    const Rig rig = importCamera("float horizontalAperture = 36\nfloat verticalAperture = 24", scene, root);
    ASSERT_TRUE(ok(rig.camera));
    const hv::math::Vec2d film = hv::didod_sdk::fitFilmToResolution(
        hv::didod_sdk::filmFitFromString(text(rig.sensor, "filmFit").c_str()), vec2(rig.sensor, "size"),
        vec2(rig.camera, "resolution"), real(rig.sensor, "pixelAspect"));
    EXPECT_NEAR(film[0], 36.0, 1e-9);
    EXPECT_NEAR(film[1], 24.0, 1e-9);
}

} // namespace
