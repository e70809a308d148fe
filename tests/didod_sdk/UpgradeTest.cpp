// The scene upgrade: which blocks run for which version, the skip set, and each block's
// rules on small scenes built in code.
#include <cmath>
#include <vector>

#include "tests/didod_sdk/SceneFileTestSupport.h"
#include "didod_sdk/files/Upgrade.h"
#include "didod_sdk/files/UpgradeRules.h"
#include "didod_sdk/scene/Replace.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace scenefiles;
using hv::didod_sdk::upgradeBlocksFor;
using hv::didod_sdk::upgradeScene;
using hv::didod_sdk::UpgradeSkipSet;
using hv::math::Mat3d;
using hv::math::Mat4d;

using hv::math::kPi;

Mat3d m3(std::initializer_list<double> v)
{
    Mat3d m {};
    unsigned long i = 0;
    for (double x : v) m.m[i++] = x;
    return m;
}

Mat3d rx(double t) { return m3({1, 0, 0, 0, std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t)}); }
Mat3d ry(double t) { return m3({std::cos(t), 0, -std::sin(t), 0, 1, 0, std::sin(t), 0, std::cos(t)}); }
Mat3d rz(double t) { return m3({std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t), 0, 0, 0, 1}); }

void expectMat3(const Mat3d& a, const Mat3d& b, double tol = 1e-12)
{
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void expectMat4(const Mat4d& a, const Mat4d& b, double tol = 1e-12)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

Mat4d identity4()
{
    Mat4d m {};
    for (int i = 0; i < 4; ++i) m(i, i) = 1;
    return m;
}

void upgrade(Scene& scene, unsigned long version)
{
    UpgradeSkipSet skip;
    upgradeScene(scene, version, skip);
}

Input adhoc(Node n, const char* name, AttrType type) { return n.createInput(name, type); }

// ---- The frame ---------------------------------------------------------------------------

TEST(UpgradeFrame, VersionsRunTheBlocksAtOrAboveThemOldestFirst)
{
    const std::vector<unsigned long> all = {20191122, 20200325, 20200427, 20200520, 20200620, 20210319,
        20211215, 20220413, 20220609, 20221123, 20221203, 20221229, 20230411, 20240924, 20241014};
    std::vector<unsigned long> with2018 = {20181004};
    with2018.insert(with2018.end(), all.begin(), all.end());
    struct Row {
        unsigned long version;
        std::vector<unsigned long> blocks;
    } rows[] = {
        {20181004, with2018},
        {20181003, all},
        {0, all},
        {20191122, all},
        {20191123, std::vector<unsigned long>(all.begin() + 1, all.end())},
        {20240210, {20240924, 20241014}},
        {20241014, {20241014}},
        {20241015, {}},
        {20260424, {}},
        {20990101, {}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(upgradeBlocksFor(r.version), r.blocks) << r.version;
        EXPECT_EQ(r.version == 20181004 ? 16u : r.blocks.size(), upgradeBlocksFor(r.version).size());
        Scene scene = fixtureScene();
        upgrade(scene, r.version);
        EXPECT_EQ(scene.fileVersion(), 20260424ul) << r.version;
    }
    EXPECT_EQ(hv::didod_sdk::sceneVersions[0], 20260424ul);
    EXPECT_EQ(hv::didod_sdk::sceneVersions[17], 20181004ul);
}

TEST(UpgradeFrame, SkippedNodesKeepTheirInputs)
{
    Scene scene = fixtureScene();
    Node a = scene.createNode("bumpMap", "a", "");
    Node b = scene.createNode("bumpMap", "b", "");
    a["strength"] = 5.0;
    b["strength"] = 5.0;
    UpgradeSkipSet skip;
    skip.set(a, true);
    upgradeScene(scene, 20200520, skip);
    EXPECT_DOUBLE_EQ(a["strength"].asReal(false, nullptr), 5.0);
    EXPECT_DOUBLE_EQ(b["strength"].asReal(false, nullptr), 0.05);
}

TEST(UpgradeFrame, NodesWithoutTheOldInputsGainNoInputsThroughEveryBlock)
{
    Scene scene = fixtureScene();
    const char* types[] = {"material", "layer", "sheet", "surface", "lens", "imageDome", "camera", "sensor",
        "bumpMap", "texform", "complexIor", "mesh", "triplanar", "fileTexture", "checker", "grid", "skyDome",
        "renderFlags", "solarContext", "settings", "voronoi"};
    std::vector<std::pair<Node, unsigned long>> nodes;
    for (const char* t : types) {
        Node n = scene.createNode(t, "", "");
        ASSERT_TRUE(ok(n)) << t;
        nodes.push_back({n, n.inputCount()});
    }
    // Every block; flakes, scratches and noise are left out: their rules always write.
    upgrade(scene, 20181004);
    for (auto& [n, count] : nodes) EXPECT_EQ(n.inputCount(), count) << n.type().buf();
}

// ---- Block 20181004 -----------------------------------------------------------------------

TEST(Upgrade20181004, LayersSurfacesAndDiaphragms)
{
    Scene scene = fixtureScene();
    Node layerNode = scene.createNode("layer", "l", "");
    Node material = scene.createNode("material", "m", "");
    Node emptyMat = scene.createNode("material", "e", "");
    emptyMat.createArray("layers", AttrType::Node);
    {
        Input layers = material.createArray("layers", AttrType::Node);
        Input el = layers.appendElement();
        el.setNode(layerNode);
    }
    Node sheet = scene.createNode("sheet", "s", "");
    adhoc(sheet, "opacity", AttrType::Real).setReal(0.3);
    Node layer2 = scene.createNode("layer", "l2", "");
    Input surface = adhoc(layer2, "surface", AttrType::Object);
    surface.createInput("opacity", AttrType::Real).setReal(0.3);
    surface.createInput("roughness", AttrType::Real).setReal(0.7);
    adhoc(layerNode, "opacity", AttrType::Real).setReal(0.4);
    Node lens = scene.createNode("lens", "lens", "");
    Input diaphragm = adhoc(lens, "diaphragm", AttrType::Object);
    diaphragm.createInput("blades", AttrType::Int).setInt(9);
    diaphragm.createInput("rotation", AttrType::String).setString("x");

    upgrade(scene, 20181004);

    EXPECT_FALSE(material.hasInput("layers", AttrType::Null));
    EXPECT_TRUE(material["layer"].asNode(false, nullptr) == layerNode);
    EXPECT_FALSE(emptyMat.hasInput("layers", AttrType::Null));
    EXPECT_TRUE(emptyMat["layer"].asNode(false, nullptr).isNullHandle());
    EXPECT_DOUBLE_EQ(sheet["opacity"].asReal(false, nullptr), 0.3);
    EXPECT_DOUBLE_EQ(layerNode["surfaceOpacity"].asReal(false, nullptr), 0.4);
    EXPECT_FALSE(layerNode.hasInput("opacity", AttrType::Null));
    EXPECT_DOUBLE_EQ(layer2["surfaceOpacity"].asReal(false, nullptr), 0.3);
    EXPECT_DOUBLE_EQ(layer2["roughness"].asReal(false, nullptr), 0.7);
    EXPECT_FALSE(layer2.hasInput("opacity", AttrType::Null));
    EXPECT_FALSE(layer2.hasInput("surface", AttrType::Null));
    EXPECT_EQ(lens["aperture"]["blades"].asInt(false, nullptr), 9);
    EXPECT_FALSE(lens.hasInput("diaphragm", AttrType::Null));
}

TEST(Upgrade20181004, AMoveThatTheNewInputRefusesKeepsTheOldInput)
{
    defstest::LogLines log;
    Scene scene = fixtureScene();
    Node t = scene.createNode("texform", "t", "");
    adhoc(t, "repeatUV", AttrType::Node).setNode(t);
    upgrade(scene, 20200427);
    EXPECT_TRUE(t.hasInput("repeatUV", AttrType::Null));
    EXPECT_TRUE(log.contains("'t' keeps its input 'repeatUV'"));
}

// ---- Block 20191122 -----------------------------------------------------------------------

void setAxes(Scene& scene, const Mat3d& k)
{
    Node world = scene.world(true);
    Input steps = world.input("steps");
    if (steps.inputCount() == 0) steps.appendElement();
    Mat4d m = identity4();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = k(r, c);
    steps[0ul]["xform"].setMat4(m);
}

TEST(Upgrade20191122, ImageDomeOrientationsByAxisSystem)
{
    struct Row {
        const char* what;
        Mat3d axes;
        Mat3d xform;
        std::vector<std::pair<const char*, double>> angles;
        Mat3d expected;
    } rows[] = {
        {"identity axes, zero angles keep xform", m3({1, 0, 0, 0, 1, 0, 0, 0, 1}),
            m3({2, 0, 0, 0, 2, 0, 0, 0, 2}), {{"heading", 0}, {"elevation", 0}, {"bank", 0}},
            m3({2, 0, 0, 0, 2, 0, 0, 0, 2})},
        {"identity axes, heading 90", m3({1, 0, 0, 0, 1, 0, 0, 0, 1}), m3({1, 0, 0, 0, 1, 0, 0, 0, 1}),
            {{"heading", 90}}, m3({0, 0, 1, 0, 1, 0, -1, 0, 0})},
        {"mirrored z, flipped y", m3({1, 0, 0, 0, 1, 0, 0, 0, -1}), m3({2, 0, 0, 0, -2, 0, 0, 0, 2}), {},
            m3({-2, 0, 0, 0, 2, 0, 0, 0, 2})},
        {"mirrored z, other xform", m3({1, 0, 0, 0, 1, 0, 0, 0, -1}), m3({1, 0, 0, 0, 1, 0, 0, 0, 1}), {},
            ry(kPi)},
        {"swapped y and z", m3({1, 0, 0, 0, 0, 1, 0, 1, 0}), m3({1, 2, 3, 4, 5, 6, 7, 8, 9}), {},
            m3({-8, 9, 7, -5, 6, 4, 2, -3, -1})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = fixtureScene();
        setAxes(scene, r.axes);
        Node dome = scene.createNode("imageDome", "d", "");
        dome["xform"].setMat3(r.xform);
        dome["scale"].setVec2({{1, 2}});
        for (auto& [name, v] : r.angles) adhoc(dome, name, AttrType::Real).setReal(v);
        UpgradeSkipSet skip;
        hv::didod_sdk::upgrade::block20191122(scene, skip);
        expectMat3(dome["xform"].asMat3(false, nullptr), r.expected);
        EXPECT_FALSE(dome.hasInput("heading", AttrType::Null));
        EXPECT_FALSE(dome.hasInput("bank", AttrType::Null));
    }
}

TEST(Upgrade20191122, DomeScaleOfSwappedAxesAndAZeroHeight)
{
    for (double sy : {2.0, 0.0}) {
        Scene scene = fixtureScene();
        setAxes(scene, m3({1, 0, 0, 0, 0, 1, 0, 1, 0}));
        Node dome = scene.createNode("imageDome", "d", "");
        dome["scale"].setVec2({{1, sy}});
        UpgradeSkipSet skip;
        hv::didod_sdk::upgrade::block20191122(scene, skip);
        const auto s = dome["scale"].asVec2(false, nullptr);
        EXPECT_DOUBLE_EQ(s[0], 1);
        EXPECT_DOUBLE_EQ(s[1], sy == 0.0 ? 0.0 : -5000.0);
    }
    Scene scene = fixtureScene();
    Node env = scene.createNode("skyDome", "sky", "");
    adhoc(env, "ground", AttrType::Bool).setBool(true);
    upgrade(scene, 20191122);
    EXPECT_TRUE(env["hemispherical"].asBool(false, nullptr));
    EXPECT_FALSE(env.hasInput("ground", AttrType::Null));
}

// ---- Block 20200325 -----------------------------------------------------------------------

Mat4d mul(const Mat4d& a, const Mat4d& b)
{
    Mat4d r {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r(i, j) += a(i, k) * b(k, j);
    return r;
}

Node xformNode(Scene& scene, const char* name, const Mat4d& m)
{
    Node n = scene.createNode("xform", name, "");
    n["steps"].appendElement();
    n["steps"][0ul]["xform"].setMat4(m);
    return n;
}

Mat4d stepOf(const Node& n) { return n["steps"][0ul]["xform"].asMat4(false, nullptr); }

TEST(Upgrade20200325, WorldTransformBakedIntoChildrenAndParentFrames)
{
    Scene scene = fixtureScene();
    Mat4d t = identity4();
    t(0, 0) = 2;
    t(1, 2) = 1;
    t(2, 1) = -1;
    t(1, 1) = 0;
    t(2, 2) = 0;
    t(3, 0) = 5;
    Node world = scene.world(true);
    world["steps"].appendElement();
    world["steps"][0ul]["xform"].setMat4(t);
    Mat4d m = identity4();
    m(0, 1) = 0.5;
    m(3, 2) = 3;
    Node child = xformNode(scene, "child", m);
    Node camParent = xformNode(scene, "camParent", m);
    Node cam = scene.createNode("camera", "cam", "");
    world["children"].appendElement().setNode(child);
    world["children"].appendElement().setNode(child);
    world["children"].appendElement().setNode(camParent);
    camParent["children"].appendElement().setNode(cam);

    UpgradeSkipSet skip;
    hv::didod_sdk::upgrade::block20200325(scene, skip);

    expectMat4(stepOf(world), identity4());
    Mat4d expected = mul(m, t);
    for (int i = 0; i < 4; ++i) std::swap(expected(i, 1), expected(i, 2));
    expectMat4(stepOf(child), expected);
    // The camera's parent: baked once by rule 2, then its second row negated by rule 3.
    Mat4d camExpected = expected;
    for (int j = 0; j < 4; ++j) camExpected(1, j) = -camExpected(1, j);
    expectMat4(stepOf(camParent), camExpected);
}

TEST(Upgrade20200325, DomeOrientationsPathsAndPriorities)
{
    struct Row {
        Mat3d in, out;
    } rows[] = {{rz(0.3), ry(-0.3)}, {rx(0.5), rx(0.5)}, {ry(0.4), rz(-0.4)},
        {m3({2, 0, 0, 0, 2, 0, 0, 0, 2}), m3({1, 0, 0, 0, 1, 0, 0, 0, 1})}};
    for (const Row& r : rows) {
        Scene scene = fixtureScene();
        Node dome = scene.createNode("imageDome", "d", "");
        dome["xform"].setMat3(r.in);
        UpgradeSkipSet skip;
        hv::didod_sdk::upgrade::block20200325(scene, skip);
        expectMat3(dome["xform"].asMat3(false, nullptr), r.out);
    }
    Scene scene = fixtureScene();
    Node p = scene.createNode("inputPath", "p", "");
    p["dir"] = "textures";
    p["file"] = "wood";
    p["ext"] = "png";
    Node tex = scene.createNode("fileTexture", "t", "");
    adhoc(tex, "path", AttrType::Node).setNode(p);
    Node settings = scene.createNode("settings", "s", "");
    settings["priority"] = "IDLE";
    Node other = scene.createNode("settings", "s2", "");
    other["priority"] = "high";
    upgrade(scene, 20200325);
    EXPECT_EQ(tex["dir"].asString(false, nullptr), "textures");
    EXPECT_EQ(tex["file"].asString(false, nullptr), "wood");
    EXPECT_EQ(tex["ext"].asString(false, nullptr), "png");
    EXPECT_FALSE(tex.hasInput("path", AttrType::Null));
    EXPECT_EQ(settings["priority"].asString(false, nullptr), "low");
    EXPECT_EQ(other["priority"].asString(false, nullptr), "high");
}

// ---- Blocks 20200427 to 20220609 ------------------------------------------------------------

TEST(Upgrade2020, UvsFlipAndTexformsMove)
{
    Scene scene = fixtureScene();
    Node mesh = scene.createNode("mesh", "m", "");
    if (mesh["steps"].inputCount() == 0) mesh["steps"].appendElement();
    Input step = mesh["steps"][0ul];
    float uv[4] = {0.25f, 0.1f, 0.5f, 0.75f};
    hv::BufRef view;
    view.ptr = uv;
    view.type = hv::DataType::Vec2f;
    view.count = 2;
    step["uvs"].setBuffer(view);

    Node tf = scene.createNode("texform", "tf", "");
    adhoc(tf, "repeatUV", AttrType::Vec2).setVec2({{2, 3}});
    Node maya = scene.createNode("mayaTexform", "maya", "");
    upgrade(scene, 20200427);
    hv::BufRef out = mesh["steps"][0ul]["uvs"].asBuffer(false, nullptr);
    ASSERT_EQ(out.type, hv::DataType::Vec2f);
    ASSERT_EQ(out.count, 2ul);
    const float* f = static_cast<const float*>(out.at(0));
    EXPECT_FLOAT_EQ(f[0], 0.25f);
    EXPECT_FLOAT_EQ(f[1], 0.9f);
    EXPECT_FLOAT_EQ(f[3], 0.25f);
    EXPECT_DOUBLE_EQ(tf["repeat"].asVec2(false, nullptr)[1], 3);
    EXPECT_FALSE(tf.hasInput("repeatUV", AttrType::Null));
    EXPECT_TRUE(maya["flipV"].asBool(false, nullptr));
}

TEST(Upgrade2020, BumpStrengths)
{
    for (auto [in, out] :
        std::vector<std::pair<double, double>> {{1.9, 1.9}, {2, 0.02}, {-5, -0.05}, {1, 1}, {1e300, 1e298}}) {
        Scene scene = fixtureScene();
        Node b = scene.createNode("normalMap", "b", "");
        b["strength"] = in;
        upgrade(scene, 20200520);
        EXPECT_DOUBLE_EQ(b["strength"].asReal(false, nullptr), out) << in;
    }
}

TEST(Upgrade2020, ExposureSolversTimeLimitsAndToneMapping)
{
    for (auto [iso, mode] :
        std::vector<std::pair<double, const char*>> {{100.7, "both"}, {200, "aperture"}, {-1, "aperture"}}) {
        Scene scene = fixtureScene();
        Node cam = scene.createNode("camera", "c", "");
        cam["exposureMode"] = "both";
        if (iso >= 0) {
            Node sensor = scene.createNode("sensor", "s", "");
            sensor["iso"] = iso;
            cam["sensor"].setNode(sensor);
        }
        upgrade(scene, 20200620);
        EXPECT_EQ(cam["exposureMode"].asString(false, nullptr), mode) << iso;
    }

    struct Row {
        const char* stopAt;
        bool hasTarget;
        double timeLimit;
    } rows[] = {{"level", true, 7}, {"time", true, 90}, {"time", false, 7}};
    for (const Row& r : rows) {
        Scene scene = fixtureScene();
        Node settings = scene.settings(true);
        Node pass = scene.createNode("beautyPass", "bp", "");
        settings["beautyPass"].setNode(pass);
        pass["timeLimit"] = 7.0;
        adhoc(pass, "stopAt", AttrType::String).setString(r.stopAt);
        if (r.hasTarget) adhoc(pass, "targetTime", AttrType::Real).setReal(90);
        upgrade(scene, 20210319);
        ASSERT_TRUE(scene.beautyPass() == pass);
        EXPECT_DOUBLE_EQ(pass["timeLimit"].asReal(false, nullptr), r.timeLimit) << r.stopAt << r.hasTarget;
        EXPECT_FALSE(pass.hasInput("stopAt", AttrType::Null));
        EXPECT_FALSE(pass.hasInput("targetTime", AttrType::Null));
    }

    Scene scene = fixtureScene();
    Node filmic = scene.createNode("filmic", "f", "");
    Node other = scene.createNode("filmic", "g", "");
    other["type"] = "hable";
    Node s1 = scene.createNode("sensor", "s1", "");
    Node s2 = scene.createNode("sensor", "s2", "");
    Node s3 = scene.createNode("sensor", "s3", "");
    s1["tonemapping"].setNode(filmic);
    s2["tonemapping"].setNode(filmic);
    s3["tonemapping"].setNode(other);
    upgrade(scene, 20210319);
    Node a1 = s1["tonemapping"].asNode(false, nullptr);
    Node a2 = s2["tonemapping"].asNode(false, nullptr);
    ASSERT_TRUE(ok(a1) && ok(a2));
    EXPECT_EQ(a1.type(), "aces");
    EXPECT_FALSE(a1 == a2);
    EXPECT_TRUE(s3["tonemapping"].asNode(false, nullptr).isNullHandle());
    EXPECT_TRUE(ok(scene.findNode("f")));
}

TEST(Upgrade2020, TrianglesBecomePolygonsAndParallelCameras)
{
    Scene scene = fixtureScene();
    Node mesh = scene.createNode("mesh", "m", "");
    uint32_t tri[6] = {0, 1, 2, 3, 4, 5};
    hv::BufRef view;
    view.ptr = tri;
    view.type = hv::DataType::UInt32;
    view.count = 6;
    adhoc(mesh, "triangles", AttrType::Buffer).setBuffer(view);
    Node cam = scene.createNode("camera", "c", "");
    adhoc(cam, "parallel", AttrType::Bool).setBool(false);
    Node cam2 = scene.createNode("camera", "c2", "");
    adhoc(cam2, "parallel", AttrType::Bool).setBool(true);
    upgrade(scene, 20220413);
    hv::BufRef out = mesh["polygons"].asBuffer(false, nullptr);
    ASSERT_EQ(out.count, 2ul);
    ASSERT_EQ(out.type, hv::DataType::Vec4u);
    const uint32_t* p = static_cast<const uint32_t*>(out.at(0));
    EXPECT_EQ(std::vector<uint32_t>(p, p + 8), (std::vector<uint32_t> {0, 1, 2, 2, 3, 4, 5, 5}));
    EXPECT_FALSE(mesh.hasInput("triangles", AttrType::Null));
    EXPECT_EQ(cam["projection"].asString(false, nullptr), "perspective");
    EXPECT_FALSE(cam.hasInput("parallel", AttrType::Null));
    EXPECT_EQ(cam2["projection"].asString(false, nullptr), "parallel");
}

// ---- Blocks 20221123 to 20241014 ------------------------------------------------------------

TEST(Upgrade2022, ReciprocalAxisScalesKeepRotationAndTranslation)
{
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    auto build = [&](double a, double b, double d) {
        Mat4d m {};
        m(0, 0) = a * c, m(0, 1) = a * s;
        m(1, 0) = -b * s, m(1, 1) = b * c;
        m(2, 2) = d;
        m(3, 0) = 5, m(3, 1) = 6, m(3, 2) = 7, m(3, 3) = 1;
        return m;
    };
    Scene scene = fixtureScene();
    Node v = scene.createNode("voronoi", "v", "");
    v["xform"].setMat4(build(2, 3, 4));
    v["scale"] = 5.0;
    Node n = scene.createNode("noise", "n", "");
    n["xform"].setMat4(identity4());
    Node degenerate = scene.createNode("triplanar", "t", "");
    degenerate["xform"].setMat4(build(2, 0, 4));
    Node zero = scene.createNode("voronoi", "z", "");
    zero["scale"] = 0.0;
    Node nf = scene.createNode("noise", "nf", "");
    adhoc(nf, "frequency", AttrType::Real).setReal(4);
    Node nz = scene.createNode("noise", "nz", "");
    adhoc(nz, "frequency", AttrType::Real).setReal(0);
    n["space"] = "static";
    v["space"] = "world";
    upgrade(scene, 20221203);
    expectMat4(v["xform"].asMat4(false, nullptr), build(0.5, 1.0 / 3.0, 0.25));
    expectMat4(n["xform"].asMat4(false, nullptr), identity4());
    expectMat4(degenerate["xform"].asMat4(false, nullptr), build(2, 0, 4));
    EXPECT_DOUBLE_EQ(v["scale"].asReal(false, nullptr), 2);
    EXPECT_DOUBLE_EQ(zero["scale"].asReal(false, nullptr), 0);
    EXPECT_DOUBLE_EQ(n["scale"].asReal(false, nullptr), 0.5);
    EXPECT_DOUBLE_EQ(nf["scale"].asReal(false, nullptr), 0.125);
    EXPECT_FALSE(nf.hasInput("frequency", AttrType::Null));
    EXPECT_DOUBLE_EQ(nz["scale"].asReal(false, nullptr), 1);
    EXPECT_FALSE(nz.hasInput("frequency", AttrType::Null));
    EXPECT_EQ(n["space"].asString(false, nullptr), "world");
    EXPECT_EQ(v["space"].asString(false, nullptr), "uniform");
}

TEST(Upgrade2022, TriplanarSpaceDependsOnTheVersion)
{
    for (auto [version, expected] :
        std::vector<std::pair<unsigned long, const char*>> {{20221123, "surface"}, {20221200, "Object"}}) {
        Scene scene = fixtureScene();
        Node t = scene.createNode("triplanar", "t", "");
        t["space"] = "Object";
        upgrade(scene, version);
        EXPECT_EQ(t["space"].asString(false, nullptr), expected);
    }
}

TEST(Upgrade2022, FlakesScratchesColoursPassesAndDomes)
{
    Scene scene = fixtureScene();
    Node f1 = scene.createNode("flakes", "f1", "");
    f1.removeInput("size");
    Node f2 = scene.createNode("flakes", "f2", "");
    adhoc(f2, "scale", AttrType::Real).setReal(2);
    f2["size"] = 0.3;
    Node s1 = scene.createNode("scratches", "s1", "");
    Node s2 = scene.createNode("scratches", "s2", "");
    adhoc(s2, "frequency", AttrType::Real).setReal(2);
    adhoc(s2, "thickness", AttrType::Real).setReal(1);
    Node s3 = scene.createNode("scratches", "s3", "");
    adhoc(s3, "frequency", AttrType::Real).setReal(0);
    s3["scale"] = 3.0;
    Node tex = scene.createNode("fileTexture", "tex", "");
    tex["strictAlpha"] = true;
    Node checker = scene.createNode("checker", "ch", "");
    checker["color1"].setRgba({0.25, 0.5, 0.75, 1});
    checker["color2"].setRgba({1, 1, 1, 1});
    Node pass = scene.createNode("beautyPass", "bp", "");
    Node settings = scene.settings(true);
    settings["beautyPass"].setNode(pass);
    adhoc(pass, "denoise", AttrType::Bool).setBool(true);
    Node dome = scene.createNode("imageDome", "d", "");
    dome["projection"] = "CAMERAFIT";
    UpgradeSkipSet skip;
    skip.set(dome, true);
    upgradeScene(scene, 20221229, skip);

    EXPECT_NEAR(f1["size"].asReal(false, nullptr), 0.05, 1e-15);
    EXPECT_NEAR(f1["density"].asReal(false, nullptr), 0.2, 1e-15);
    EXPECT_NEAR(f2["size"].asReal(false, nullptr), 0.6, 1e-15);
    EXPECT_NEAR(f2["density"].asReal(false, nullptr), 0.3, 1e-15);
    EXPECT_FALSE(f2.hasInput("scale", AttrType::Null));
    EXPECT_DOUBLE_EQ(s1["scale"].asReal(false, nullptr), 10);
    EXPECT_DOUBLE_EQ(s1["width"].asReal(false, nullptr), 25);
    EXPECT_EQ(s1["projection"].asString(false, nullptr), "surface");
    EXPECT_DOUBLE_EQ(s2["scale"].asReal(false, nullptr), 5);
    EXPECT_DOUBLE_EQ(s2["width"].asReal(false, nullptr), 12.5);
    EXPECT_DOUBLE_EQ(s3["scale"].asReal(false, nullptr), 3);
    EXPECT_FALSE(s3.hasInput("frequency", AttrType::Null));
    EXPECT_FALSE(tex["invert"].asBool(false, nullptr));
    EXPECT_DOUBLE_EQ(tex["borderColor"].asRgba(false, nullptr).a, 0);
    EXPECT_DOUBLE_EQ(checker["color1"].asRgba(false, nullptr).a, 0.5);
    EXPECT_NEAR(checker["color2"].asRgba(false, nullptr).a, 1, 1e-15);
    EXPECT_EQ(pass["denoiseImage"].asString(false, nullptr), "atEnd");
    EXPECT_FALSE(pass.hasInput("denoise", AttrType::Null));
    EXPECT_EQ(dome["projection"].asString(false, nullptr), "screenFit");
}

TEST(UpgradeFrame, AScene0f20181004RunsEveryBlock)
{
    Scene scene = fixtureScene();
    Node material = scene.createNode("material", "m", "");
    material.createArray("layers", AttrType::Node);
    Node env = scene.createNode("skyDome", "sky", "");
    adhoc(env, "ground", AttrType::Bool).setBool(true);
    Node bump = scene.createNode("bumpMap", "b", "");
    bump["strength"] = 3.0;
    Node flakes = scene.createNode("flakes", "f", "");
    Node dome = scene.createNode("imageDome", "d", "");
    dome["projection"] = "cameraStretch";
    upgrade(scene, 20181004);
    EXPECT_FALSE(material.hasInput("layers", AttrType::Null));
    EXPECT_TRUE(env["hemispherical"].asBool(false, nullptr));
    EXPECT_DOUBLE_EQ(bump["strength"].asReal(false, nullptr), 0.03);
    EXPECT_NEAR(flakes["density"].asReal(false, nullptr), 0.2, 1e-15);
    EXPECT_EQ(dome["projection"].asString(false, nullptr), "screen");
    EXPECT_EQ(env["lowerDome"].asString(false, nullptr), "extend");
    EXPECT_EQ(scene.fileVersion(), 20260424ul);
}

} // namespace
