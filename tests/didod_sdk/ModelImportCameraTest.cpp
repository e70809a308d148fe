// The model's cameras and the scene defaults: camera transforms with the axis turn and the
// metadata optics, the default camera with its orientation and framing, the sky dome and the
// beauty pass.
#include <cmath>
#include <string>

#include "tests/didod_sdk/ModelImportSupport.h"
#include "didod_sdk/import/ImportShared.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace modeltest;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

class ModelImportCameras : public scenefiles::SceneFileTest { };

aiCamera* cameraNamed(const char* name)
{
    aiCamera* c = new aiCamera;
    c->mName = aiString(std::string(name));
    return c;
}

// A record with a triangle and cameras, each on a node of its name below the root.
std::unique_ptr<aiScene> withCameras(std::vector<const char*> names)
{
    std::vector<aiNode*> children {nodeOf("mesh", {0})};
    for (const char* n : names) {
        aiNode* node = nodeOf(n);
        node->mTransformation = aiMatrix4x4(1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1);
        children.push_back(node);
    }
    aiNode* root = nodeOf("root", {}, children);
    root->mTransformation = aiMatrix4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    auto record = recordOf(root, {triangle()});
    record->mNumCameras = static_cast<unsigned>(names.size());
    record->mCameras = new aiCamera*[names.size()];
    for (size_t i = 0; i < names.size(); ++i) record->mCameras[i] = cameraNamed(names[i]);
    return record;
}

Mat4d axisTurn() { return Mat4d {{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}; }

Node lensOf(const Node& camera) { return camera["lens"].asNode(false, nullptr); }
double lensValue(const Node& camera, const char* name)
{
    return lensOf(camera)["steps"][0ul][name].asReal(false, nullptr);
}

// The renderer's camera looks along its +z with +y down the picture; a model camera looks along
// its look-at vector with its up vector up, from its position in its node.
TEST_F(ModelImportCameras, CamerasTakeTheirNodesTransformsAndTheirOwnLookAndUp)
{
    struct Row {
        const char* what;
        aiVector3D look, up, position;
        Mat4d local;
    } rows[] = {
        {"Collada and Blender: -z ahead, +y up", {0, 0, -1}, {0, 1, 0}, {0, 0, 0},
            Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
        {"FBX: +x ahead, +y up", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, axisTurn()},
        {"vectors of any length, up not square to the look, an offset", {0, 0, -2}, {0, 3, -3}, {1, 2, 3},
            Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 1, 2, 3, 1}}},
        {"up along the look: the Collada frame", {0, 0, -1}, {0, 0, 1}, {0, 0, 0},
            Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto record = withCameras({"shot"});
        record->mCameras[0]->mLookAt = r.look;
        record->mCameras[0]->mUp = r.up;
        record->mCameras[0]->mPosition = r.position;
        Scene scene = coreScene();
        Node root;
        ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
        ASSERT_EQ(importer.importRecord(record.get()), 0);
        const std::string unique = std::string("ai") + importer.prefix.buf() + "_aiNode"
            + std::to_string(S("shot").hash() + 0x9e3779b9ull).substr(0, 8);
        Node cam = scene.findNode(S(unique));
        ASSERT_TRUE(ok(cam));
        EXPECT_EQ(cam.type(), S("camera"));
        EXPECT_EQ(cam.displayName(), S("shot"));
        Node outer = scene.findNode(S(unique + "_xform")), local = scene.findNode(S(unique + "_local"));
        ASSERT_TRUE(ok(outer) && ok(local));
        EXPECT_GE(outer.indexIn(importer.cameras), 0);
        EXPECT_GE(local.indexIn(outer), 0);
        EXPECT_GE(cam.indexIn(local), 0);
        EXPECT_EQ(cam["sensor"].asNode(false, nullptr), scene.findNode(S(unique + "_sensor")));
        EXPECT_EQ(lensOf(cam), scene.findNode(S(unique + "_lens")));
        EXPECT_EQ(lensOf(cam).displayName(), S("shot Lens"));
        // The root's scale of 2 and the node's offset (3, 0, 4): 5 units from the origin.
        expectMatrix(xformOf(outer), Mat4d {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 6, 0, 8, 1}});
        expectMatrix(xformOf(local), r.local, 1e-6);
        EXPECT_DOUBLE_EQ(lensValue(cam, "focusDist"), 10.0);
        // The model below the same root transform as the cameras.
        expectMatrix(
            xformOf(scene.findNode("model")), Mat4d {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}});
    }
}

// Without optics in the metadata the camera's own field of view (the full horizontal angle) and
// aspect give the picture: 800 pixels wide, a sensor as wide as the film.
TEST_F(ModelImportCameras, TheCamerasFieldOfViewAndAspectGiveTheOptics)
{
    const struct {
        const char* what;
        float fov, aspect;
        double height, focal;
    } rows[] = {
        {"90 degrees, 2:1", float(hv::math::kPi / 2), 2.0f, 400, 18.0},
        {"60 degrees, no aspect: 4:3", float(hv::math::kPi / 3), 0.0f, 600,
            18.0 / std::tan(hv::math::kPi / 6)},
        {"no usable angle: the lens keeps its own", 0.0f, 1.5f, 533, 42.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto record = withCameras({"shot"});
        record->mCameras[0]->mHorizontalFOV = r.fov;
        record->mCameras[0]->mAspect = r.aspect;
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        Node cam = nodesOf(scene, "camera")[0];
        const auto res = cam["resolution"].asVec2(false, nullptr);
        EXPECT_EQ(res[0], 800.0);
        EXPECT_EQ(res[1], r.height);
        const auto size = cam["sensor"].asNode(false, nullptr)["size"].asVec2(false, nullptr);
        EXPECT_EQ(size[0], 36.0);
        EXPECT_NEAR(size[1], 36.0 * res[1] / 800.0, 0.05);
        EXPECT_NEAR(lensValue(cam, "focalLen"), r.focal, 1e-5);
    }
}

TEST_F(ModelImportCameras, MetadataGivesTheOptics)
{
    // Scene metadata.
    {
        auto record = withCameras({"shot"});
        aiMetadata* m = aiMetadata::Alloc(7);
        m->Set(0, "FilmWidth", 24.0f);
        m->Set(1, "FilmHeight", 16.0f);
        m->Set(2, "AspectWidth", 1024.0f);
        m->Set(3, "AspectHeight", 512.0f);
        m->Set(4, "FocalLength", 85.0f);
        m->Set(5, "FocusDistance", 300.0f);
        m->Set(6, "UnitScaleFactor", 1.0f);
        record->mMetaData = m;
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        Node cam = nodesOf(scene, "camera")[0];
        const auto res = cam["resolution"].asVec2(false, nullptr);
        EXPECT_EQ(res[0], 1024.0);
        EXPECT_EQ(res[1], 512.0);
        const auto size = cam["sensor"].asNode(false, nullptr)["size"].asVec2(false, nullptr);
        EXPECT_EQ(size[0], 24.0);
        EXPECT_EQ(size[1], 16.0);
        EXPECT_EQ(lensValue(cam, "focalLen"), 85.0);
        EXPECT_DOUBLE_EQ(lensValue(cam, "focusDist"), static_cast<double>(0.01f) * 300.0);
    }
    // Node metadata without scene optics.
    {
        auto record = withCameras({"shot", "other"});
        aiNode* node = record->mRootNode->FindNode("shot");
        node->mMetaData = aiMetadata::Alloc(2);
        node->mMetaData->Set(0, "AspectW", 1920.0f);
        node->mMetaData->Set(1, "AspectH", 1080.0f);
        aiNode* other = record->mRootNode->FindNode("other");
        other->mMetaData = aiMetadata::Alloc(2);
        other->mMetaData->Set(0, "AspectW", 1920.0f);
        other->mMetaData->Set(1, "AspectH", 1080.0); // a double: not taken
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        for (Node cam : nodesOf(scene, "camera")) {
            const bool shot = cam.displayName() == S("shot");
            SCOPED_TRACE(cam.displayName().buf());
            const auto res = cam["resolution"].asVec2(false, nullptr);
            const auto size = cam["sensor"].asNode(false, nullptr)["size"].asVec2(false, nullptr);
            EXPECT_EQ(res[0] == 1920.0 && res[1] == 1080.0, shot);
            EXPECT_EQ(size[0] == 36.0 && size[1] == 24.0, shot);
            EXPECT_EQ(lensValue(cam, "focalLen") == 50.0, shot);
        }
    }
    // A camera without a node of its name is skipped.
    {
        auto record = withCameras({"shot"});
        record->mCameras[0]->mName = aiString(std::string("elsewhere"));
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        ASSERT_EQ(importRecord(record.get(), scene, root, true), 0);
        EXPECT_TRUE(log.contains("Skipping camera 0: null camera node"));
        EXPECT_TRUE(nodesOf(scene, "camera").empty());
    }
}

TEST_F(ModelImportCameras, TheFirstModelCameraIsChosenWhenTheSceneHasNone)
{
    auto record = withCameras({"first", "second"});
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importRecord(record.get(), scene, root, false), 0);
    NodeVector cams = nodesOf(scene, "camera");
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_FALSE(ok(scene.findNode("camera")));
    const hv::didod_sdk::PathVector paths = scene.paths(hv::String("camera"), true);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(scene.camera(), paths[0].leaf());
    EXPECT_TRUE(ok(scene.beautyPass()));
}

TEST_F(ModelImportCameras, WithoutCamerasADefaultCameraFramesTheScene)
{
    // The default orientation: 30 degrees about the vertical, then 20 degrees down.
    const double c = std::cos(hv::math::kPi / 6), s = std::sin(hv::math::kPi / 6),
                 c2 = std::cos(hv::math::kPi / 9), s2 = std::sin(hv::math::kPi / 9);
    const double rotation[3][3] = {{c, -s, 0}, {-s * s2, -c * s2, -c2}, {s * c2, c * c2, -s2}};
    {
        // A triangle far away.
        auto record = recordOf(nodeOf("root", {0}), {triangle("far", 50)});
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, false), 0);
        Node cam = scene.findNode("camera");
        ASSERT_TRUE(ok(cam));
        EXPECT_EQ(scene.camera(), cam);
        EXPECT_EQ(cam.displayName(), S("Camera"));
        EXPECT_TRUE(cam["pinhole"].asBool(false, nullptr));
        EXPECT_EQ(cam["resolution"].asVec2(false, nullptr)[0], 800.0);
        EXPECT_EQ(cam["resolution"].asVec2(false, nullptr)[1], 600.0);
        Node inner = scene.findNode("camera_xfl"), outer = scene.findNode("camera_xf");
        ASSERT_TRUE(ok(inner) && ok(outer));
        EXPECT_EQ(inner.displayName(), S("local"));
        EXPECT_GE(cam.indexIn(inner), 0);
        EXPECT_GE(inner.indexIn(outer), 0);
        EXPECT_GE(outer.indexIn(scene.world(false)), 0);
        Node sensor = cam["sensor"].asNode(false, nullptr);
        Node response = sensor["tonemapping"].asNode(false, nullptr);
        ASSERT_TRUE(ok(response));
        EXPECT_EQ(response.type(), S("cameraResponse"));
        EXPECT_EQ(response["model"].asString(false, nullptr), S("AGFACHROME_RSX2_200CD"));
        EXPECT_EQ(response["exposureBias"].asReal(false, nullptr), 0.5);
        EXPECT_EQ(response["burn"].asReal(false, nullptr), 100.0);
        const Mat4d placed = xformOf(outer);
        for (unsigned i = 0; i < 3; ++i)
            for (unsigned j = 0; j < 3; ++j)
                EXPECT_NEAR(placed(i, j), rotation[i][j], 1e-12) << i << "," << j;
        // The box runs from the origin to the triangle at x = 50 to 51.
        const double cx = 51.0 / 2, cy = 0.5;
        const hv::math::Mat4d t = scene.cameraPath().transform(0.0, ~0ul);
        const double d = std::sqrt(
            (cx - t(3, 0)) * (cx - t(3, 0)) + (cy - t(3, 1)) * (cy - t(3, 1)) + t(3, 2) * t(3, 2));
        EXPECT_NEAR(lensValue(cam, "focusDist"), d, 1e-6 * d);
        // Only an f-stop of 0 becomes 22; the lens kind starts at 5.6.
        EXPECT_EQ(lensValue(cam, "fStop"), 5.6);
        EXPECT_TRUE(ok(scene.beautyPass()));
        ASSERT_TRUE(ok(scene.environment()));
        EXPECT_EQ(scene.environment().type(), S("skyDome"));
    }
}

TEST_F(ModelImportCameras, ASceneThatEmitsKeepsItsLightsAndAPassStays)
{
    struct Row {
        const char* what;
        bool emitter;
        bool pass;
    } rows[]
        = {{"nothing", false, false}, {"an emitter material", true, false}, {"a beauty pass", false, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = coreScene();
        Node settings = scene.settings(true);
        Node dome = scene.createNode("colorDome", "dome", "");
        settings["environment"] = dome;
        Node pass;
        if (r.pass) {
            pass = scene.createNode("beautyPass", "mine", "");
            settings["beautyPass"] = pass;
        }
        if (r.emitter) {
            Node lamp = scene.createNode("xform", "lamp", "");
            lamp["material"] = scene.createNode("emitter", "glow", "");
            Node shape = scene.createNode("mesh", "panel", "");
            shape.parentTo(lamp);
            lamp.parentTo(scene.world(true));
        }
        auto record = recordOf(nodeOf("root", {0}), {triangle()});
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, false), 0);
        EXPECT_EQ(scene.environment().type(), S(r.emitter ? "colorDome" : "skyDome"));
        if (r.pass) {
            EXPECT_EQ(scene.beautyPass(), pass);
        }
        EXPECT_EQ(scene.beautyPasses().size(), 1u);
    }
}

} // namespace

namespace {

// The framed box holds every corner of a turned mesh's box, not only the two that bound it
// locally, and the boxes another importer answers for its own shapes.
TEST_F(ModelImportCameras, TheFramedBoxHoldsEveryTurnedCornerAndTheShapesBoxes)
{
    // A unit cube from (1, 1, 0) to (2, 2, 1) below a node turned 45 degrees about z.
    aiMesh* cube = meshOf("cube",
        {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}},
        {{0, 1, 2, 3}, {4, 5, 6, 7}});
    aiNode* turned = nodeOf("turned", {0});
    const float c = float(std::sqrt(0.5));
    turned->mTransformation = aiMatrix4x4(c, -c, 0, 0, c, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    auto record = recordOf(nodeOf("root", {}, {turned}), {cube});
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importRecord(record.get(), scene, root, false, nullptr, "/models/cube.fbx"), 0);
    // The mesh's box runs from the origin to (2, 2, 1). Every corner turned: x' = c (x - y),
    // y' = c (x + y), so x' runs from -2c to 2c and y' from 0 to 4c (its two bounding corners
    // alone would give x' = 0 only).
    hv::math::Pos3d lo, hi;
    hv::didod_sdk::importFramingBox(scene, {}, lo, hi);
    const double want[2][3] = {{-2 * c, 0, 0}, {2 * c, 4 * c, 1}};
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], want[0][k], 1e-6) << k;
        EXPECT_NEAR(hi[k], want[1][k], 1e-6) << k;
    }

    // A sphere of radius 2 at x = 10, known to the framing only through the shape callback.
    Node sphere = scene.createNode("sphere", "ball", "ball");
    sphere["radius"] = 2.0;
    Node place = scene.createNode("xform", "ballXf", "ballXf");
    place["steps"][0ul]["xform"] = Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}};
    sphere.parentTo(place);
    place.parentTo(scene.world(true));
    int asked = 0;
    hv::didod_sdk::importFramingBox(
        scene,
        [&](Node leaf, hv::math::Pos3d& a, hv::math::Pos3d& b) {
            if (!leaf.isTypeOf("sphere")) return false;
            ++asked;
            const double r = leaf["radius"].asReal(false, nullptr);
            a = hv::math::Pos3d {{-r, -r, -r}};
            b = hv::math::Pos3d {{r, r, r}};
            return true;
        },
        lo, hi);
    EXPECT_EQ(asked, 1);
    EXPECT_NEAR(hi[0], 12.0, 1e-9);
    EXPECT_NEAR(lo[1], -2.0, 1e-9);
    EXPECT_NEAR(hi[1], 4 * c, 1e-6);
    EXPECT_NEAR(lo[2], -2.0, 1e-9);
}

} // namespace

namespace {

// A Blender file's camera as the renderer sees it: Blender's default camera, which looks along
// its own -z with +y up, puts the torus at the origin on the pixel its projection predicts. The
// renderer's camera looks along the +z row of its transform with the +y row down the picture,
// and its film spans the sensor's width at the lens's focal length.
TEST_F(ModelImportCameras, ABlenderCameraSeesTheOriginWhereItsProjectionPredicts)
{
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(hv::didod_sdk::importFile(
                  S(std::string(HV_TEST_DATA_DIR) + "/models/TorusLightsCams_250_compressed.blend"), scene,
                  root, nullptr, false),
        0);
    hv::didod_sdk::Path path;
    for (const hv::didod_sdk::Path& p : scene.paths(hv::String("camera"), true))
        if (p.leaf().displayName() == S("Camera")) path = p;
    ASSERT_FALSE(path.isNullHandle());
    Node cam = path.leaf();
    const auto res = cam["resolution"].asVec2(false, nullptr);
    const double width = cam["sensor"].asNode(false, nullptr)["size"].asVec2(false, nullptr)[0];
    const double pixelsPerUnit = lensValue(cam, "focalLen") / width * res[0];
    const Mat4d m = path.transform(0.0, ~0ul);
    double row[3][3], d[3];
    for (unsigned i = 0; i < 3; ++i) {
        const double n = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
        for (unsigned j = 0; j < 3; ++j) row[i][j] = m(i, j) / n;
    }
    for (unsigned j = 0; j < 3; ++j) d[j] = 0.0 - m(3, j);
    auto along = [&](unsigned i) { return row[i][0] * d[0] + row[i][1] * d[1] + row[i][2] * d[2]; };
    const double gotX = res[0] / 2 + pixelsPerUnit * along(0) / along(2);
    const double gotY = res[1] / 2 + pixelsPerUnit * along(1) / along(2);

    // The file's camera: Blender's default, at (7.48113, -6.50764, 5.34367) turned by the Euler
    // angles (63.5593, 0.619695, 46.6919) degrees about x, y, z, with the horizontal field of view
    // the model library reports for it (45 degrees) and a 4:3 picture, 800 pixels wide.
    const double rad = hv::math::kPi / 180, a = 63.5593 * rad, b = 0.619695 * rad, c = 46.6919 * rad;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
    double zy[3][3] = {}, r[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) zy[i][j] += rz[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += zy[i][k] * rx[k][j];
    const double eye[3] = {7.48113, -6.50764, 5.34367};
    double local[3] = {};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) local[j] += r[i][j] * (0.0 - eye[i]); // camera axes are R's columns
    const double scale = 400.0 / std::tan(hv::math::kPi / 8);
    const double wantX = 400 + scale * local[0] / -local[2];
    const double wantY = 300 - scale * local[1] / -local[2];
    EXPECT_EQ(res[0], 800.0);
    EXPECT_EQ(res[1], 600.0);
    EXPECT_NEAR(gotX, wantX, 0.5);
    EXPECT_NEAR(gotY, wantY, 0.5);
    // Not the centre: the default camera looks a little past the origin.
    EXPECT_GT(std::hypot(wantX - 400, wantY - 300), 10.0);
}

} // namespace
