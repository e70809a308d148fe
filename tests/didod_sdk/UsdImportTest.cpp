// The USD importer on stages written by the tests: names and helpers, the driver, the walk,
// point instancers, embedded scene text, render settings and the scene defaults.
#include <cstdlib>
#include <filesystem>

#include "tests/didod_sdk/UsdImportSupport.h"
#include "tests/didod_sdk/UsdStageTestSupport.h"
#include "didod_sdk/usd/DiagnosticsDelegate.h"
#include "didod_sdk/util/XformParts.h"

namespace {

using namespace usdimporttest;
namespace fs = std::filesystem;
namespace sdk = hv::didod_sdk;

const char* kMesh = R"(def Xform "World" {
    def Xform "Geom" {
        def Mesh "Mesh" {}
    }
}
)";

TEST_F(UsdImport, NamesAndHelpers)
{
    const std::string path = writeStage("names.usda", usda(std::string(kMesh) + R"(def Xform "Arm_Left" {
    def Xform "abcdefghijklmnopqrstuvwxyz1234" {}
    def Xform "abcdefghijklmnopqrstuvwxyz12345" {}
}
)"));
    hvusd::UsdStageRefPtr stage = hvusd::UsdStage::Open(path);
    ASSERT_TRUE(stage);
    const hvusd::UsdPrim mesh = stage->GetPrimAtPath(hvusd::SdfPath("/World/Geom/Mesh"));
    ASSERT_TRUE(mesh.IsValid());
    const hvusd::UsdAttribute points = mesh.GetAttribute(hvusd::TfToken("points"));
    const hv::String spaced("Arm Left");
    const std::string hashed = "robot/World/_" + std::to_string(spaced.hash()) + "/Mesh";
    struct Row {
        const char* what;
        hv::String got;
        std::string want;
    } rows[] = {
        {"car prefix", sdk::usdObjectNodeName("car", mesh).toSimpleCID("unnamed"), "car_World_Geom_Mesh"},
        {"empty prefix", sdk::usdObjectNodeName("", mesh).toSimpleCID("unnamed"), "__World_Geom_Mesh"},
        {"attribute and prim", sdk::usdObjectNodeName("car", points), "car/World/Geom/Mesh"},
        {"hashed piece", sdk::usdPathToNodeName("robot", hvusd::SdfPath("/World/Arm Left/Mesh")), hashed},
        {"relative path", sdk::usdPathToNodeName("p", hvusd::SdfPath("A")), "p/A"},
        {"own name", sdk::usdNodeName(mesh), "Mesh"},
        {"30 bytes",
            sdk::usdShortName(
                stage->GetPrimAtPath(hvusd::SdfPath("/Arm_Left/abcdefghijklmnopqrstuvwxyz1234"))),
            "abcdefghijklmnopqrstuvwxyz1234"},
        {"31 bytes",
            sdk::usdShortName(
                stage->GetPrimAtPath(hvusd::SdfPath("/Arm_Left/abcdefghijklmnopqrstuvwxyz12345"))),
            "abcdefghijklmno...qrstuvwxyz12345"},
        {"asset in a package",
            sdk::usdAssetFilePath(hvusd::SdfAssetPath("x", "/tmp/a/scene.usdz[textures/wood.png]")),
            "/tmp/a/scene/textures/wood.png"},
        {"asset in a package, upper case",
            sdk::usdAssetFilePath(hvusd::SdfAssetPath("x", "/tmp//a/B.USDZ[t.png]]")), "/tmp/a/B/t.png"},
        {"plain asset kept", sdk::usdAssetFilePath(hvusd::SdfAssetPath("x", "/tmp//a/t.png")),
            "/tmp//a/t.png"},
    };
    for (const Row& r : rows) EXPECT_EQ(std::string(r.got.buf()), r.want) << r.what;

    EXPECT_TRUE(sdk::usdNameMatches("primvars:st", "ST"));
    EXPECT_TRUE(sdk::usdNameMatches("st", "St"));
    EXPECT_FALSE(sdk::usdNameMatches("myst", "st"));
    for (const char* value : {"true", "01", "", "1 "}) EXPECT_FALSE(sdk::usdDebugValue(value)) << value;
    EXPECT_TRUE(sdk::usdDebugValue("1"));
    const bool first = sdk::usdDebugEnabled();
    setenv("HV_USD_DEBUG", first ? "0" : "1", 1);
    EXPECT_EQ(sdk::usdDebugEnabled(), first);
    unsetenv("HV_USD_DEBUG");
    EXPECT_TRUE(sdk::usdIsSupportedNormalInterpolation(hvusd::TfToken("faceVarying")));
    EXPECT_FALSE(sdk::usdIsSupportedNormalInterpolation(hvusd::TfToken("uniform")));

    // A node of the wanted name and type is reused; another type makes a second node.
    Scene scene = coreScene();
    Node root;
    ImporterUsd importer(S(path), scene, root, nullptr, false);
    bool found = false;
    const Node a = importer.findOrCreateNode(&found, "xform", "n", "Shown");
    EXPECT_FALSE(found);
    EXPECT_EQ(std::string(a.displayName().buf()), "Shown");
    const Node b = importer.findOrCreateNode(&found, "xform", "n", "n");
    EXPECT_TRUE(found);
    EXPECT_EQ(a.impl(), b.impl());
    const Node c = importer.findOrCreateNode(&found, "camera", "n", "n");
    EXPECT_FALSE(found);
    EXPECT_NE(std::string(c.id().buf()), "n");
    EXPECT_EQ(std::string(c.type().buf()), "camera");
}

// Undo and events end as they started.
void expectSwitches(const Scene& scene, bool undo, bool events)
{
    EXPECT_EQ(scene.undoEnabled(), undo);
    EXPECT_EQ(scene.eventsEnabled(), events);
}

TEST_F(UsdImport, DriverCases)
{
    const double c = std::cos(90.0 * 3.14159265358979323846 / 180.0);
    const Mat4d yUp {{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}};
    const Mat4d cm {{0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1}};
    struct Row {
        const char* what;
        std::string metadata;
        bool merge;
        Mat4d want;
    } rows[] = {
        {"y up with blanks", "upAxis = \" y \"\nmetersPerUnit = 1", false, yUp},
        {"z up", "upAxis = \"Z\"\nmetersPerUnit = 1", false, identity()},
        {"centimetres", "upAxis = \"Z\"\nmetersPerUnit = 0.01", false, cm},
        {"merge", "upAxis = \"Z\"\nmetersPerUnit = 0.01", true, cm},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        scene.enableUndo();
        Node root;
        defstest::LogLines log;
        ASSERT_EQ(importText("stage.usda", usda(kMesh, r.metadata), scene, root, r.merge), 0);
        expectSwitches(scene, true, true);
        modeltest::expectMatrix(xformOf(root), r.want);
        EXPECT_FALSE(ok(scene.findNode(root.id() + "_prototypes")));
        EXPECT_TRUE(log.contains("USD: Read " + work("stage.usda") + " in ")) << r.what;
        const bool parented
            = scene.world(false).isNullHandle() ? false : root.indexIn(scene.world(false)) >= 0;
        EXPECT_EQ(parented, !r.merge);
        EXPECT_EQ(ok(scene.camera()), !r.merge);
        EXPECT_EQ(ok(scene.beautyPass()), !r.merge);
        EXPECT_EQ(ok(scene.findNode(root.id() + "_World_Geom_Mesh_xf")), true);
    }

    // World matrices: identity, a translation, a singular one.
    const Mat4d translation {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}};
    const Mat4d singular {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (const Mat4d& w : {identity(), translation, singular}) {
        Scene scene = coreScene();
        scene.world(true)["steps"][0ul]["xform"] = w;
        Node root;
        ASSERT_EQ(importText("stage.usda", usda(kMesh, "upAxis = \"Z\"\nmetersPerUnit = 1"), scene, root), 0);
        const Mat4d got = xformOf(root);
        for (double v : got.m) EXPECT_TRUE(std::isfinite(v));
        if (w.m[12] == 2) {
            EXPECT_EQ(got.m[12], -2.0);
            EXPECT_EQ(got.m[13], -3.0);
            EXPECT_EQ(got.m[14], -4.0);
            EXPECT_EQ(got.m[0], 1.0);
        } else if (w.m[0] == 1) {
            modeltest::expectMatrix(got, identity());
        }
    }

    // The same file twice: another root, another prefix.
    Scene twice = coreScene();
    Node first, second;
    ASSERT_EQ(importText("stage.usda", usda(kMesh), twice, first, true), 0);
    ASSERT_EQ(importText("stage.usda", usda(kMesh), twice, second, true), 0);
    EXPECT_NE(std::string(first.id().buf()), std::string(second.id().buf()));
    EXPECT_TRUE(ok(twice.findNode(second.id() + "_World_xf")));

    // Failures: empty path, missing file, a refused crate layer.
    Scene scene = coreScene();
    scene.enableUndo();
    Node root;
    defstest::LogLines log;
    EXPECT_EQ(sdk::importUsd(hv::String(), scene, root, nullptr, false), 1);
    EXPECT_TRUE(log.contains("USD: Path is empty."));
    expectSwitches(scene, true, true);
    EXPECT_EQ(sdk::importUsd(S(work("missing.usda")), scene, root, nullptr, false), 1);
    EXPECT_TRUE(log.contains("USD: Path does not exist: " + work("missing.usda")));
    expectSwitches(scene, true, true);
    log.clear();
    EXPECT_EQ(importText("crate.usdc", std::string("PXR-USDC") + std::string(80, '\0'), scene, root), 1);
    EXPECT_TRUE(log.contains("USD: Failed to create stage for " + work("crate.usdc") + "."));
    EXPECT_TRUE(log.contains("USD:  1. "));
    expectSwitches(scene, true, true);
    scene.disableEvents();
    EXPECT_EQ(importText("ok.usda", usda(kMesh), scene, root), 0);
    expectSwitches(scene, true, false);

    // The command line's --import: the scene keeps its own camera, environment and beauty pass.
    Scene target = coreScene();
    const Node imported = target.import(S(writeStage("frag.usda", usda(kMesh))), nullptr, true);
    ASSERT_TRUE(ok(imported));
    EXPECT_FALSE(ok(target.camera()));
    EXPECT_FALSE(ok(target.environment()));
    EXPECT_FALSE(ok(target.beautyPass()));
}

const char* kInstanced = R"(def Xform "Proto" {
    def Xform "Part" {}
}
def Xform "World" {
    def Xform "I1" (instanceable = true
        references = </Proto>) {}
    def Xform "I2" (instanceable = true
        references = </Proto>) {}
}
)";

TEST_F(UsdImport, TraversalCases)
{
    Scene scene = coreScene();
    Node root;
    const std::string text = usda(R"(def Xform "A" {
    def Scope "S" {
        def Xform "B" {}
    }
    def Xform "didod_preprocess_data" {
        def Xform "Hidden" {}
    }
    def Xform "DIDOD_PREPROCESS_DATA" {}
}
)");
    ASSERT_EQ(importText("walk.usda", text, scene, root, true), 0);
    const hv::String p = root.id();
    const Node a = scene.findNode(p + "_A_xf");
    ASSERT_TRUE(ok(a));
    const NodeVector kids = childrenOf(a);
    ASSERT_EQ(kids.size(), 2u); // B through the scope, and the capitalised name read as a prim
    EXPECT_EQ(std::string(kids[0].id().buf()), std::string((p + "_A_S_B_xf").buf()));
    EXPECT_EQ(std::string(kids[1].id().buf()), std::string((p + "_A_DIDOD_PREPROCESS_DATA_xf").buf()));
    EXPECT_FALSE(ok(scene.findNode(p + "_A_didod_preprocess_data_xf")));
    EXPECT_FALSE(ok(scene.findNode(p + "_A_didod_preprocess_data_Hidden_xf")));

    // An existing xform of the prim's name is reused, gets its matrix, and is not appended twice.
    Scene reuse = coreScene();
    reuse.createNode("xform", "walk_usda_A_xf", "");
    Node r;
    ASSERT_EQ(importText("walk.usda",
                  usda("def Xform \"A\" { double3 xformOp:translate = (1, 2, 3)\n"
                       "uniform token[] xformOpOrder = [\"xformOp:translate\"] }\n"),
                  reuse, r, true),
        0);
    ASSERT_EQ(std::string(r.id().buf()), "walk_usda");
    const Node reused = reuse.findNode("walk_usda_A_xf");
    EXPECT_EQ(childrenOf(r).size(), 0u);
    EXPECT_EQ(xformOf(reused).m[12], 1.0);
    EXPECT_EQ(xformOf(reused).m[14], 3.0);

    // Instances: one child each, the prototype's node; their own children are not read.
    Scene inst = coreScene();
    Node ir;
    ASSERT_EQ(importText("inst.usda", usda(kInstanced), inst, ir, true), 0);
    const Node protos = inst.findNode(ir.id() + "_prototypes");
    ASSERT_TRUE(ok(protos));
    EXPECT_EQ(std::string(protos["visibility"].asString(false, nullptr).buf()), "hidden");
    const NodeVector i1 = childrenOf(inst.findNode(ir.id() + "_World_I1_xf"));
    ASSERT_EQ(i1.size(), 1u);
    EXPECT_EQ(std::string(i1[0].id().buf()), "__Prototype_1");
    EXPECT_EQ(i1[0].indexIn(protos), 0);

    // A second instanced file in the same scene links to its own prototype.
    Node ir2;
    ASSERT_EQ(importText("inst2.usda", usda(kInstanced), inst, ir2, true), 0);
    const NodeVector i2 = childrenOf(inst.findNode(ir2.id() + "_World_I1_xf"));
    ASSERT_EQ(i2.size(), 1u);
    EXPECT_NE(i2[0].impl(), i1[0].impl());
    EXPECT_EQ(i2[0].indexIn(inst.findNode(ir2.id() + "_prototypes")), 0);
}

TEST_F(UsdImport, ProgressTiers)
{
    struct Row {
        int prims; // counted prims: the pseudo root and the xforms
        std::vector<int> reported;
    } rows[] = {
        {50, {1, 2, 3}},
        {250, {10, 20, 30}},
        {5000, {100, 200, 300}},
    };
    for (const Row& r : rows) {
        std::string body = "def Scope \"S\" {\n";
        for (int i = 0; i < r.prims - 2; ++i) body += "def Xform \"X" + std::to_string(i) + "\" {}\n";
        body += "}\n";
        Scene scene = coreScene();
        Node root;
        ProgressLog progress;
        ASSERT_EQ(importText("p.usda", usda(body), scene, root, true, &progress), 0);
        const auto reports = progress.starting("USD: ");
        std::vector<double> fractions;
        for (const auto& rep : reports)
            if (rep.second > 0) fractions.push_back(rep.second * r.prims);
        ASSERT_GE(fractions.size(), r.reported.size()) << r.prims;
        for (size_t i = 0; i < r.reported.size(); ++i)
            EXPECT_NEAR(fractions[i], r.reported[i], 1e-6) << r.prims;
        EXPECT_EQ(fractions.size(),
            r.prims <= 100 ? size_t(r.prims) : size_t(r.prims / (r.prims <= 1000 ? 10 : 100)));
    }
}

const char* kInstancer = R"(def Xform "World" {
    def PointInstancer "Inst" {
        rel prototypes = [</World/Inst/Protos/A>, </World/Inst/Protos/B>]
        int[] protoIndices = [0, 1, 0, 1]
        point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0)]
        quath[] orientations = [(1, 0, 0, 0), (0.70710677, 0, 0, 0.70710677), (1, 0, 0, 0), (0, 1, 0, 0)]
        float3[] scales = [(1, 1, 1), (2, 2, 2), (1, 1, 3), (1, 1, 1)]
        double3 xformOp:translate = (10, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        def Scope "Protos" {
            def Xform "A" {}
            def Xform "B" {}
        }
    }
}
)";

// The row-vector matrix scale * rotation(quaternion) * translation, moved by (10, 0, 0).
Mat4d expected(double px, double qw, double qx, double qy, double qz, double sx, double sy, double sz)
{
    const double r[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
        {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
        {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
    const double s[3] = {sx, sy, sz};
    Mat4d m = identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[4 * i + j] = s[i] * r[i][j];
    m.m[12] = px + 10;
    return m;
}

void expectInstance(const hv::math::Mat4f& got, const Mat4d& want)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 2e-3) << "element " << i;
}

TEST_F(UsdImport, PointInstancers)
{
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importText("pi.usda", usda(kInstancer), scene, root, true), 0);
    const hv::String p = root.id();
    const Node world = scene.findNode(p + "_World_xf");
    const NodeVector under = childrenOf(world);
    ASSERT_EQ(under.size(), 1u);
    const Node inst = under[0];
    EXPECT_EQ(std::string(inst.type().buf()), "instancer");
    const auto top = instancesOf(inst);
    ASSERT_EQ(top.size(), 1u);
    expectInstance(top[0], identity());
    const NodeVector subs = childrenOf(inst);
    ASSERT_EQ(subs.size(), 2u);
    const Mat4d want[4]
        = {expected(1, 1, 0, 0, 0, 1, 1, 1), expected(2, 0.70710677, 0, 0, 0.70710677, 2, 2, 2),
            expected(3, 1, 0, 0, 0, 1, 1, 3), expected(4, 0, 1, 0, 0, 1, 1, 1)};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::string(subs[k].id().buf()),
            std::string((inst.id() + hv::String::format("_proto%d", k)).buf()));
        const auto m = instancesOf(subs[k]);
        ASSERT_EQ(m.size(), 2u);
        expectInstance(m[0], want[k]);
        expectInstance(m[1], want[k + 2]);
        const NodeVector proto = childrenOf(subs[k]);
        ASSERT_EQ(proto.size(), 1u);
        EXPECT_EQ(std::string(proto[0].id().buf()),
            std::string((p + (k == 0 ? "_World_Inst_Protos_A_xf" : "_World_Inst_Protos_B_xf")).buf()));
    }

    // Prototype indices that do not match the instances place nothing, and say so.
    {
        Scene bad = coreScene();
        Node rb;
        std::string text = kInstancer;
        text.replace(text.find("[0, 1, 0, 1]"), std::string("[0, 1, 0, 1]").size(), "[0, 1, 0]");
        defstest::LogLines log;
        ASSERT_EQ(importText("pib.usda", usda(text), bad, rb, true), 0);
        EXPECT_TRUE(log.contains("prototype indices for")) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("; no instance is placed."));
        for (Node sub : childrenOf(childrenOf(bad.findNode(rb.id() + "_World_xf"))[0]))
            EXPECT_TRUE(instancesOf(sub).empty());
    }

    // One prototype keeps a single instancer with every matrix.
    Scene one = coreScene();
    Node r1;
    std::string text = kInstancer;
    text.replace(text.find(", </World/Inst/Protos/B>"), std::string(", </World/Inst/Protos/B>").size(), "");
    text.replace(text.find("[0, 1, 0, 1]"), std::string("[0, 1, 0, 1]").size(), "[0, 0, 0, 0]");
    ASSERT_EQ(importText("pi1.usda", usda(text), one, r1, true), 0);
    const Node single = childrenOf(one.findNode(r1.id() + "_World_xf"))[0];
    const auto all = instancesOf(single);
    ASSERT_EQ(all.size(), 4u);
    for (int i = 0; i < 4; ++i) expectInstance(all[i], want[i]);
    ASSERT_EQ(childrenOf(single).size(), 1u);
    EXPECT_EQ(std::string(childrenOf(single)[0].type().buf()), "xform");

    // Without prototypes the import still goes through.
    Scene none = coreScene();
    Node r2;
    EXPECT_EQ(importText("pi2.usda", usda("def PointInstancer \"P\" { point3f[] positions = [(0, 0, 0)] }\n"),
                  none, r2, true),
        0);
}

TEST_F(UsdImport, TextureChannelsAndFiling)
{
    Scene scene = coreScene();
    const Node texture = scene.createNode("spectrum", "t", "");
    struct Row {
        const char* channel;
        bool inverted;
        const char* want;
    } rows[] = {{"G", false, "outG"}, {"g", true, "outGInv"}, {"r", false, "outR"}, {"B", true, "outBInv"},
        {"outColor", false, "outColor"}, {"a", false, ""}};
    for (const Row& r : rows) {
        const hv::didod_sdk::Output out = sdk::textureChannelOutput(texture, r.channel, r.inverted);
        EXPECT_EQ(std::string(out.isNullHandle() ? "" : out.name().buf()), std::string(r.want)) << r.channel;
    }
    EXPECT_TRUE(sdk::textureChannelOutput(Node(), "r", false).isNullHandle());

    ImporterUsd::EmbeddedNodes record;
    record.sortNodes(NodeVector());
    EXPECT_TRUE(record.nodes.empty());
    EXPECT_FALSE(ok(record.pointLight));
    const Node p1 = scene.createNode("pointLight", "", "");
    const Node p2 = scene.createNode("pointLight", "", "");
    const Node m = scene.createNode("uber", "", "");
    const Node s = scene.createNode("subdivision", "", "");
    const Node x = scene.createNode("instancer", "", "");
    record.sortNodes(NodeVector {p1, m, p2, s, x});
    EXPECT_EQ(record.nodes.size(), 5u);
    EXPECT_EQ(record.pointLight.impl(), p2.impl());
    ASSERT_EQ(record.materials.size(), 1u);
    EXPECT_EQ(record.materials[0].impl(), m.impl());
    EXPECT_EQ(record.subdivision.impl(), s.impl());
    EXPECT_EQ(record.xform.impl(), x.impl());
    EXPECT_FALSE(ok(record.areaLight));
    record.sortNodes(NodeVector {p1});
    EXPECT_FALSE(ok(record.subdivision));
    EXPECT_EQ(record.nodes.size(), 1u);
}

TEST_F(UsdImport, EmbeddedSceneText)
{
    // The first "didod_qsa" attribute in attribute order, matched ignoring case; "\n" becomes a
    // line feed.
    const std::string text = usda(R"(def Xform "didod_preprocess_data" {
    custom string didod_qsa = "xform preNode;"
}
def Xform "Holder" {
    custom string A_DIDOD_QSA = "renderFlags rf1;\\nsubdivision sd1;\\nrenderFlags rf2;"
    custom string b_didod_qsa = "renderFlags other;"
}
def Xform "didod_postprocess_data" {
    custom string didod_qsa = "with nncameraXform:\n .visibility = \"hidden\";"
}
)");
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    ASSERT_EQ(importText("emb.usda", text, scene, root), 0);
    EXPECT_TRUE(ok(scene.findNode("preNode")));
    const Node holder = scene.findNode(root.id() + "_Holder_xf");
    ASSERT_TRUE(ok(holder));
    EXPECT_EQ(std::string(holder["renderFlags"].asNode(false, nullptr).id().buf()), "rf2");
    EXPECT_EQ(std::string(holder["subdivision"].asNode(false, nullptr).id().buf()), "sd1");
    EXPECT_FALSE(ok(scene.findNode("other")));
    // The post text reached the camera's parent, not a node named "camera" + "Xform".
    EXPECT_EQ(
        std::string(scene.findNode("camera_xfl")["visibility"].asString(false, nullptr).buf()), "hidden");
    EXPECT_FALSE(log.contains("Failed to parse"));

    // Merge mode: embedded nodes reach the target scene only as copies of the asked kinds.
    Scene merged = coreScene();
    Node mr;
    ASSERT_EQ(importText("emb.usda", text, merged, mr, true), 0);
    EXPECT_FALSE(ok(merged.findNode("preNode")));
    const Node mh = merged.findNode(mr.id() + "_Holder_xf");
    EXPECT_TRUE(ok(mh["renderFlags"].asNode(false, nullptr)));
    EXPECT_TRUE(ok(mh["subdivision"].asNode(false, nullptr)));

    // A pre text naming the camera of a scene that has none is not applied, with the role it lacks,
    // and the import goes on.
    Scene fresh = coreScene();
    Node fr;
    log.clear();
    ASSERT_EQ(importText("bad.usda",
                  usda("def Xform \"didod_preprocess_data\" { custom string didod_qsa = \"with nncamera:\\n "
                       ".x = 1;\" "
                       "}\n"),
                  fresh, fr),
        0);
    EXPECT_TRUE(log.contains(
        "USD: didod_preprocess_data names 'nncamera', but the scene has no camera; it is not applied."));
    EXPECT_FALSE(log.contains("'with' node not set"));

    // Nicknames in table order; a node named like its nickname keeps the nickname.
    hv::String t("nncameraXform nncamera nnsun");
    EXPECT_TRUE(sdk::replacePrePostNickname(t, "nncameraXform", scene.findNode("camera_xfl")));
    EXPECT_TRUE(sdk::replacePrePostNickname(t, "nncamera", scene.camera()));
    const Node sun = scene.createNode("sun", "nnsun", "");
    EXPECT_FALSE(sdk::replacePrePostNickname(t, "nnsun", sun));
    EXPECT_EQ(std::string(t.buf()), "camera_xfl " + std::string(scene.camera().id().buf()) + " nnsun");
    EXPECT_FALSE(sdk::replacePrePostNickname(t, "nnworld", Node()));
}

TEST_F(UsdImport, PrototypesAreSearchedForPrePostData)
{
    const std::string text = usda(R"(def PointInstancer "P" {
    rel prototypes = [</Protos/didod_postprocess_data>]
}
def Scope "Protos" {
    def Xform "didod_postprocess_data" {
        custom string didod_qsa = "xform fromProto;"
    }
}
)");
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importText("proto.usda", text, scene, root), 0);
    EXPECT_TRUE(ok(scene.findNode("fromProto")));
}

TEST_F(UsdImport, RenderSettingsPurposesAndCameras)
{
    struct Row {
        const char* what;
        std::string stage;
        std::vector<std::string> purposes;
        std::vector<std::string> cameras;
    } rows[] = {
        {"no settings", usda(kMesh), {"full", "preview", ""}, {}},
        {"unauthored purposes", usda("def RenderSettings \"S\" {}\n", "renderSettingsPrimPath = \"/S\""),
            {"full", ""}, {}},
        {"preview only",
            usda(R"(def RenderSettings "S" {
    uniform token[] materialBindingPurposes = ["preview"]
    rel products = [</Missing>, </P1>, </P2>]
}
def RenderProduct "P1" { rel camera = </World/Cam> }
def RenderProduct "P2" { rel camera = </World/Other> }
)",
                "renderSettingsPrimPath = \"/S\""),
            {"preview", ""}, {"robot_usda/World/Cam"}},
        {"product without a prim",
            usda("def RenderSettings \"S\" { rel products = [</Missing>]\n rel camera = </World/Cam> }\n",
                "renderSettingsPrimPath = \"/S\""),
            {"full", ""}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node root;
        ImporterUsd importer(S(writeStage("robot.usda", r.stage)), scene, root, nullptr, true);
        ASSERT_EQ(importer.import(), 0);
        std::vector<std::string> purposes, cameras;
        for (const hv::String& s : importer.materialBindingPurposes) purposes.push_back(s.buf());
        for (const hv::String& s : importer.renderCameraNames) cameras.push_back(s.buf());
        EXPECT_EQ(purposes, r.purposes);
        EXPECT_EQ(cameras, r.cameras);
    }
}

TEST_F(UsdImport, DefaultCameraLightsAndBeautyPass)
{
    // Meshes put into the target scene stand for what the mesh reader makes: one in the positive
    // octant, the box still reaches back to the origin.
    Scene scene = coreScene();
    scene.createNode("camera", "camera", "");
    Node mesh = scene.createNode("mesh", "m", "");
    mesh["bboxMin"] = hv::math::Pos3d {{2.0, 2.0, 2.0}};
    mesh["bboxMax"] = hv::math::Pos3d {{4.0, 4.0, 4.0}};
    Node holder = scene.createNode("xform", "holder", "");
    mesh.parentTo(holder);
    holder.parentTo(scene.world(true));
    Node root;
    // A stage without prims of its own: the defaults are all the import adds.
    ImporterUsd importer(S(writeStage("d.usda", usda(""))), scene, root, nullptr, false);
    // The camera named "camera" is not under the world: the default camera is named by the scene.
    ASSERT_EQ(scene.paths(hv::String("camera"), true).size(), 0u);
    ASSERT_EQ(importer.import(), 0);
    const Node camera = scene.camera();
    ASSERT_TRUE(ok(camera));
    EXPECT_NE(std::string(camera.id().buf()), "camera");
    EXPECT_TRUE(ok(scene.findNode("camera_xf")));
    EXPECT_TRUE(ok(scene.findNode("camera_xfl")));
    EXPECT_EQ(camera["resolution"].asVec2(false, nullptr)[0], 800.0);
    EXPECT_TRUE(camera["pinhole"].asBool(false, nullptr));
    const Node response = camera["sensor"].asNode(false, nullptr)["tonemapping"].asNode(false, nullptr);
    EXPECT_EQ(std::string(response["model"].asString(false, nullptr).buf()), "AGFACHROME_RSX2_200CD");
    EXPECT_EQ(std::string(scene.environment().type().buf()), "skyDome");
    // Framed on the box from the origin to (4, 4, 4): the camera moved away from its centre.
    const Mat4d t = scene.cameraPath().transform(0.0, ~0ul);
    const double d = std::sqrt(
        (2 - t.m[12]) * (2 - t.m[12]) + (2 - t.m[13]) * (2 - t.m[13]) + (2 - t.m[14]) * (2 - t.m[14]));
    EXPECT_GT(d, std::sqrt(12.0));
    EXPECT_EQ(scene.beautyPasses().size(), 1u);

    // A second import into that scene adds no second camera, dome or beauty pass.
    Node again;
    ASSERT_EQ(importText("d2.usda", usda(kMesh), scene, again), 0);
    EXPECT_EQ(scene.camera().impl(), camera.impl());
    EXPECT_EQ(scene.nodes(hv::String("skyDome"), false).size(), 1u);

    // An emitting xform is a light: no sky dome, and a black environment, so that only the
    // lights light the scene.
    Scene lit = coreScene();
    Node lamp = lit.createNode("xform", "lamp", "");
    lamp["material"] = lit.createNode("emitter", "", "");
    lamp.parentTo(lit.world(true));
    Node lr;
    ASSERT_EQ(importText("l.usda", usda(kMesh), lit, lr), 0);
    const Node black = lit.environment();
    ASSERT_TRUE(ok(black));
    EXPECT_TRUE(black.isTypeOf("colorDome"));
    const hv::math::Rgbad c = black["color"].asRgba(false, nullptr);
    EXPECT_EQ(c.r + c.g + c.b, 0.0);
    EXPECT_TRUE(lit.nodes(hv::String("skyDome"), false).empty());
}

} // namespace

namespace {

using namespace usdimporttest;

// The fuzz target's seeds are stages this importer reads: the first byte picks merge mode.
TEST_F(UsdImport, FuzzSeedsImport)
{
    const std::string dir = std::string(HV_TEST_DATA_DIR) + "/fuzz/fuzz_usd_import";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string bytes = scenefiles::readText(entry.path().string());
        ASSERT_FALSE(bytes.empty());
        Scene scene = coreScene();
        Node root;
        EXPECT_EQ(importText("seed.usda", bytes.substr(1), scene, root, (bytes[0] & 1) != 0), 0)
            << entry.path();
        ++count;
    }
    EXPECT_GT(count, 0);
}

} // namespace

namespace {

using namespace usdimporttest;

// A crate stage imports as its text twin does: every node, with every input (the cameras'
// lenses and sensors, the lights' values and frames, the materials and textures), the same but
// for the names made from the file's own name. So the rendered checks made on text stages hold
// for crate stages too.
TEST_F(UsdImport, CrateStagesImportAsTheirTextTwins)
{
    struct Row {
        const char* scene;
        const char* holds; // a node kind the import makes
    } rows[] = {{"01_hierarchy_xforms", "\nbox "}, {"04_material_network", "\nfileTexture "},
        {"05_cameras_lights", "\ndirectionalLight "}};
    for (const Row& r : rows) {
        const std::string scene = r.scene;
        SCOPED_TRACE(scene);
        std::string text[2];
        const std::string files[2] = {scene + ".usdc", scene + ".twin.usda"};
        for (int i = 0; i < 2; ++i) {
            Scene s = coreScene();
            Node root;
            ASSERT_EQ(
                hv::didod_sdk::importUsd(S(usdtest::dataDir() + "/" + files[i]), s, root, nullptr, false), 0);
            std::string t = s.serialize(false, nullptr).buf();
            t = t.substr(t.find("\n\n")); // past the header with its time
            // The names made from the file's name.
            for (const std::string& own : {std::string(root.id().buf()), files[i]})
                for (size_t at = t.find(own); at != std::string::npos; at = t.find(own, at))
                    t.replace(at, own.size(), "@");
            text[i] = t;
        }
        EXPECT_EQ(text[0], text[1]);
        EXPECT_NE(text[0].find(r.holds), std::string::npos) << text[0];
    }
}

} // namespace
