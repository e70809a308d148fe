// Model files on the real executable: listed, refused when missing, and rendered.
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "hv_core/math/Constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace didod_cli_test;

namespace {

// A unit box of six quads with normals and texture coordinates.
const char* kBoxObj = R"(o box
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 1/1 4/4 3/3 2/2
f 5/1 6/2 7/3 8/4
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
)";

TEST(CliModelImport, AModelFileIsListedRenderedAndAMissingImportFails)
{
    TempDir dir;
    const std::string box = dir.write("box.obj", kBoxObj);

    DidodRun list = runDidod({"-i:" + box, "-ln:mesh"});
    EXPECT_EQ(list.status, 0) << list.both;
    EXPECT_NE(list.out.find("_aiMesh"), std::string::npos) << list.out;

    SceneSpec spec;
    spec.outputDir = dir.path();
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    DidodRun missing = runDidod({"-i:" + scene, "--import:" + dir.file("missing.obj")});
    EXPECT_EQ(missing.status, 1) << missing.both;
    EXPECT_NE(missing.err.find("--import not found: " + dir.file("missing.obj")), std::string::npos)
        << missing.err;

    DidodRun render = runDidod(
        {"-i:" + box, "-res:64x64", "-od:" + dir.path(), "-pf:with nnbeautyPass:\n .timeLimit = 0.0333;"});
    if (refusedForLackOfSolver(render.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(render.status, 0) << render.both;
    EXPECT_NE(render.out.find("Done."), std::string::npos) << render.both;
}

// Faces of fewer than three corners, and lines beside faces, no longer take their object's
// triangles down with them: each object lists its mesh, and the short faces are named once.
TEST(CliModelImport, ShortFacesAndLinesLeaveTheTrianglesOfTheirObject)
{
    TempDir dir;
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    const std::string model = dir.write("short.obj",
        "o thing\n" + quad + "f 1 2 3\nf 2 4 3\nf 1 2 4\nf 1 2\no drawn\nf 1 2 3\nl 1 2 3\nf 3\n");
    DidodRun list = runDidod({"-i:" + model, "-ln:mesh"});
    EXPECT_EQ(list.status, 0) << list.both;
    size_t meshes = 0;
    for (size_t at = list.out.find("_aiMesh"); at != std::string::npos; at = list.out.find("_aiMesh", at + 1))
        ++meshes;
    EXPECT_EQ(meshes, 2u) << list.out;
    EXPECT_NE(list.both.find(
                  "'short.obj' line 9: a face of 2 corners in object 'thing' is left out (2 times in all)."),
        std::string::npos)
        << list.both;
    EXPECT_EQ(list.both.find("non-tri/quad"), std::string::npos) << list.both;
}

} // namespace

namespace {

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a)
{
    const double n = std::sqrt(dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

// A pinhole looking along forward with up up and the full horizontal field of view fov: the
// pixel (from the left, from the top) where point p lands in a picture of w x h square pixels.
std::pair<double, double> pinholePixel(V3 eye, V3 forward, V3 up, double fov, int w, int h, V3 p)
{
    const V3 f = unit(forward), r = unit(cross(f, up)), u = cross(r, f), d = p - eye;
    const double scale = w / 2.0 / std::tan(fov / 2);
    return {w / 2.0 + scale * dot(d, r) / dot(d, f), h / 2.0 - scale * dot(d, u) / dot(d, f)};
}

// The eight corners and twelve triangles of a cube of half size s about c.
std::vector<V3> cubeCorners(V3 c, double s)
{
    std::vector<V3> out;
    for (int i = 0; i < 8; ++i)
        out.push_back({c.x + ((i & 1) ? s : -s), c.y + ((i & 2) ? s : -s), c.z + ((i & 4) ? s : -s)});
    return out;
}
const int kCubeTriangles[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
    {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};

std::string numbers(const std::vector<double>& values)
{
    std::string out;
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, "%s%.9g", out.empty() ? "" : " ", v);
        out += buffer;
    }
    return out;
}

// A Y-up Collada file: a black cube and a camera at eye looking at target with the full
// horizontal field of view fov (degrees) and the aspect 3:2.
std::string colladaCameraFile(V3 eye, V3 target, double fovDegrees, V3 cubeCentre, double half)
{
    const V3 f = unit(target - eye), r = unit(cross(f, {0, 1, 0})), u = cross(r, f);
    // Columns: the camera's right, up and back (it looks along -z), and its position.
    const std::string matrix
        = numbers({r.x, u.x, -f.x, eye.x, r.y, u.y, -f.y, eye.y, r.z, u.z, -f.z, eye.z, 0, 0, 0, 1});
    std::vector<double> points;
    for (const V3& p : cubeCorners(cubeCentre, half)) points.insert(points.end(), {p.x, p.y, p.z});
    std::vector<double> indices;
    for (const auto& t : kCubeTriangles)
        indices.insert(indices.end(), {double(t[0]), double(t[1]), double(t[2])});
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><up_axis>Y_UP</up_axis></asset>
 <library_cameras><camera id="cam" name="cam"><optics><technique_common><perspective>
  <xfov>)"
        + numbers({fovDegrees})
        + R"(</xfov><aspect_ratio>1.5</aspect_ratio><znear>0.1</znear><zfar>1000</zfar>
 </perspective></technique_common></optics></camera></library_cameras>
 <library_effects><effect id="black-fx"><profile_COMMON><technique sid="t"><lambert>
  <diffuse><color>0 0 0 1</color></diffuse></lambert></technique></profile_COMMON></effect></library_effects>
 <library_materials><material id="black" name="black"><instance_effect url="#black-fx"/></material></library_materials>
 <library_geometries><geometry id="cube"><mesh>
  <source id="pos"><float_array id="pos-a" count="24">)"
        + numbers(points) + R"(</float_array>
   <technique_common><accessor source="#pos-a" count="8" stride="3"><param name="X" type="float"/>
   <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
  <triangles count="12" material="m"><input semantic="VERTEX" source="#verts" offset="0"/><p>)"
        + numbers(indices) + R"(</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="scene">
  <node id="camNode" name="camNode"><matrix>)"
        + matrix + R"(</matrix><instance_camera url="#cam"/></node>
  <node id="cubeNode" name="cubeNode"><instance_geometry url="#cube"><bind_material><technique_common>
   <instance_material symbol="m" target="#black"/></technique_common></bind_material></instance_geometry></node>
 </visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

// An ASCII FBX in metres, Y up: a black cube and a camera at eye turned by yaw degrees about
// +y from the FBX camera's own view along +x, with the full horizontal field of view fov.
std::string fbxCameraFile(V3 eye, double yawDegrees, double fovDegrees, V3 cubeCentre, double half)
{
    std::vector<double> points;
    for (const V3& p : cubeCorners(cubeCentre, half)) points.insert(points.end(), {p.x, p.y, p.z});
    std::string faces;
    for (const auto& t : kCubeTriangles)
        faces += (faces.empty() ? "" : ",") + std::to_string(t[0]) + "," + std::to_string(t[1]) + ","
            + std::to_string(-t[2] - 1);
    std::string pointText = numbers(points);
    for (char& c : pointText)
        if (c == ' ') c = ',';
    return R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",1
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",2
		P: "FrontAxisSign", "int", "Integer", "",1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",100
	}
}
Objects:  {
	Geometry: 100, "Geometry::cube", "Mesh" {
		Vertices: *24 {
			a: )"
        + pointText + R"(
		}
		PolygonVertexIndex: *36 {
			a: )"
        + faces + R"(
		}
	}
	Model: 200, "Model::cube", "Mesh" {
		Version: 232
	}
	Material: 250, "Material::black", "" {
		Version: 102
		ShadingModel: "lambert"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0,0,0
		}
	}
	NodeAttribute: 300, "NodeAttribute::shot", "Camera" {
		Properties70:  {
			P: "AspectWidth", "double", "Number", "",300
			P: "AspectHeight", "double", "Number", "",200
			P: "FieldOfView", "FieldOfView", "", "A",)"
        + numbers({fovDegrees}) + R"(
		}
		TypeFlags: "Camera"
	}
	Model: 400, "Model::shot", "Camera" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",)"
        + numbers({eye.x}) + "," + numbers({eye.y}) + "," + numbers({eye.z}) + R"(
			P: "Lcl Rotation", "Lcl Rotation", "", "A",0,)"
        + numbers({yawDegrees}) + R"(,0
		}
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",250,200
	C: "OO",400,0
	C: "OO",300,400
}
)";
}

// Renders the model file through its own camera and answers the centroid of the pixels that
// stand out from their row by more than a third: a small cube against the sky and the ground,
// which change only from row to row for a camera without roll.
::testing::AssertionResult objectCentroid(
    const TempDir& dir, const std::string& model, int w, int h, double& cx, double& cy, bool& skipped)
{
    const std::string out = dir.file("shot.exr");
    DidodRun run
        = runDidod({"-i:" + model, "-res:" + std::to_string(w) + "x" + std::to_string(h), "-o:" + out,
            "-pf:with nnbeautyPass:\n .timeLimit = 0.05;\n .samplesLimit = 0.016;\n .outputDepth = 32;"});
    skipped = refusedForLackOfSolver(run.both);
    if (skipped) return ::testing::AssertionSuccess();
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.both;
    LinearPicture picture;
    std::string error;
    if (!readLinearPicture(out, picture, error))
        return ::testing::AssertionFailure() << error << "\n" << run.both;
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < picture.height; ++y) {
        const auto row = picture.luminance.begin() + ptrdiff_t(y) * picture.width;
        std::vector<double> sorted(row, row + picture.width);
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double median = sorted[sorted.size() / 2];
        for (int x = 0; x < picture.width; ++x)
            if (std::fabs(row[x] - median) > median / 3) {
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
            }
    }
    if (n < 4) return ::testing::AssertionFailure() << "no object in the picture\n" << run.both;
    cx = sx / n;
    cy = sy / n;
    return ::testing::AssertionSuccess();
}

// A camera stored in the file shows the model where the file's camera puts it: the centre of a
// small cube lands on the pixel that a pinhole with the file's position, view, up and field of
// view predicts, for each file kind's own camera convention.
TEST(CliModelImport, AFileCameraShowsItsObjectWhereItsProjectionPredicts)
{
    TempDir dir;
    const int w = 96, h = 64;
    const double half = 0.3;
    // Collada: looks along -z of its node, here from (3, 2, 10) at the origin.
    {
        SCOPED_TRACE("Collada");
        const V3 eye {3, 2, 10}, target {0, 0, 0}, cube {1.2, 0.6, 0.5};
        const std::string model = dir.write("shot.dae", colladaCameraFile(eye, target, 40, cube, half));
        double cx = 0, cy = 0;
        bool skipped = false;
        ASSERT_TRUE(objectCentroid(dir, model, w, h, cx, cy, skipped));
        if (skipped) GTEST_SKIP() << "no path-tracing solver";
        const auto want = pinholePixel(eye, target - eye, {0, 1, 0}, 40 * hv::math::kPi / 180, w, h, cube);
        EXPECT_NEAR(cx, want.first, 1.0);
        EXPECT_NEAR(cy, want.second, 1.0);
    }
    // FBX: looks along +x of its node; turned 20 degrees about +y it looks along (cos, 0, -sin).
    {
        SCOPED_TRACE("FBX");
        const double yaw = 20 * hv::math::kPi / 180;
        const V3 eye {-8, 1, 1}, cube {0, 0.2, -1.5};
        const std::string model = dir.write("shot.fbx", fbxCameraFile(eye, 20, 50, cube, half));
        double cx = 0, cy = 0;
        bool skipped = false;
        ASSERT_TRUE(objectCentroid(dir, model, w, h, cx, cy, skipped));
        const auto want = pinholePixel(
            eye, {std::cos(yaw), 0, -std::sin(yaw)}, {0, 1, 0}, 50 * hv::math::kPi / 180, w, h, cube);
        EXPECT_NEAR(cx, want.first, 1.0);
        EXPECT_NEAR(cy, want.second, 1.0);
    }
}

// 3DS files of Debian's assimp-testmodels, each rendered through its own camera: a box of black
// clay against a white sky covers the pixels that a pinhole at the camera's position, looking at
// its target with the file's up (+z) and the file's horizontal field of view, predicts for the
// box's corners (the file's values, in the file's space; the up-axis turn applies to both alike).
TEST(CliModelImport, A3dsFileCameraShowsItsBoxWhereItsTargetPredicts)
{
    const std::string models = "/usr/share/assimp/models/3DS/";
    if (!std::filesystem::is_directory(models)) GTEST_SKIP() << "assimp-testmodels are not installed";
    const struct {
        const char* file;
        V3 eye, target;
    } cases[] = {
        {"CameraRollAnim.3ds", {-153.077, 3.27201, 22.7776}, {-37.2279, -0.220475, 22.7776}},
        // The camera's node stands at z = 0, the camera chunk at z = -2.425.
        {"TargetCameraAnim.3ds", {-65.8677, 16.1213, 0}, {100.41, 28.2159, 0}},
    };
    // Both hold the same box, and a lens field of 53.333 (degrees of horizontal field).
    const V3 low {-24.7863, -24.7863, 0}, high {45.8689, 23.0769, 38.7464};
    const double fov = 53.3333 * hv::math::kPi / 180;
    const int w = 96, h = 72;
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = dir.file("shot.exr");
        DidodRun run = runDidod({"-i:" + models + c.file, "-res:96x72", "-o:" + out,
            "-pf:colorDome sky:\n .color = rgba(1 1 1 1);\n .intensity = 1;\nlambert clay:\n .reflectance = "
            "rgba(0 0 0 1);\nwith nnsettings:\n .environment = sky;\n .overrideMaterial = clay;\nwith "
            "nnbeautyPass:\n .timeLimit = 0.05;\n .samplesLimit = 0.016;\n .outputDepth = 32;"});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(run.status, 0) << run.both;
        LinearPicture picture;
        std::string error;
        ASSERT_TRUE(readLinearPicture(out, picture, error)) << error;
        ASSERT_EQ(picture.width, w);
        ASSERT_EQ(picture.height, h);
        double x0 = w, x1 = 0, y0 = h, y1 = 0;
        for (int i = 0; i < 8; ++i) {
            const V3 corner {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
            const auto p = pinholePixel(c.eye, c.target - c.eye, {0, 0, 1}, fov, w, h, corner);
            x0 = std::min(x0, p.first), x1 = std::max(x1, p.first);
            y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
        }
        x0 = std::max(x0, 0.0), x1 = std::min(x1, double(w)), y0 = std::max(y0, 0.0),
        y1 = std::min(y1, double(h));
        ASSERT_TRUE(x0 < x1 && y0 < y1) << "the box is out of the predicted view";
        // The covered pixels (black against the sky) and the box around their edges.
        const double sky = *std::max_element(picture.luminance.begin(), picture.luminance.end());
        int covered = 0, px0 = w, px1 = 0, py0 = h, py1 = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (picture.luminance[size_t(y) * w + x] < 0.5 * sky) {
                    ++covered;
                    px0 = std::min(px0, x), px1 = std::max(px1, x + 1);
                    py0 = std::min(py0, y), py1 = std::max(py1, y + 1);
                }
        ASSERT_GT(covered, 0) << "the box is not in the picture";
        ASSERT_LT(covered, w * h) << "the box covers the whole picture";
        EXPECT_NEAR(px0, x0, 1.5);
        EXPECT_NEAR(px1, x1, 1.5);
        EXPECT_NEAR(py0, y0, 1.5);
        EXPECT_NEAR(py1, y1, 1.5);
    }
}

} // namespace

namespace {

// An OBJ sphere of unit radius: 24 rings of 48 quads with normals along the radius.
std::string objSphere(const std::string& mtl)
{
    std::string text = "mtllib " + mtl + "\no ball\n";
    const int rings = 24, segments = 48;
    char line[160];
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double t = hv::math::kPi * i / rings, p = 2 * hv::math::kPi * j / segments;
            const double x = std::sin(t) * std::cos(p), y = std::sin(t) * std::sin(p), z = std::cos(t);
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvn %.6f %.6f %.6f\n", x, y, z, x, y, z);
            text += line;
        }
    text += "usemtl m\n";
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = i * segments + j + 1, b = i * segments + (j + 1) % segments + 1;
            const int c = b + segments, d = a + segments;
            std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d %d//%d\n", a, a, d, d, c, c, b, b);
            text += line;
        }
    return text;
}

// A model's material in a white furnace, end to end: an OBJ sphere of white polished metal (white
// diffuse and specular colours, a high specular exponent, Phong shading) imported under a uniform
// sky returns all the light it receives and vanishes against the sky.
TEST(CliModelImport, AnImportedWhiteMetalSphereVanishesInAWhiteFurnace)
{
    TempDir dir;
    dir.write("metal.mtl", "newmtl m\nKd 1 1 1\nKs 1 1 1\nNs 1000\nillum 2\n");
    const std::string model = dir.write("ball.obj", objSphere("metal.mtl"));
    AnalyticScene scene;
    scene.outputDir = dir.path();
    scene.sky = true;
    scene.samplesLimit = 0.064;
    const std::string qsa = dir.write("furnace.qsa", scene.text());
    DidodRun run = runDidod({"-i:" + qsa, "--import:" + model});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    ASSERT_EQ(run.status, 0) << run.both;
    LinearPicture picture;
    std::string error;
    ASSERT_TRUE(readLinearPicture(dir.file("furnace.exr"), picture, error)) << error << "\n" << run.both;
    const double sky = scene.skyLuminance() * scene.exposure.pictureFactor();
    // The middle 8 x 8 pixels lie on the sphere (about 9 pixels of radius), the top 4 rows beside it.
    const PixelEstimate ball = picture.estimate(12, 12, 8, 8),
                        above = picture.estimate(0, 0, picture.width, 4);
    EXPECT_NEAR(above.mean, sky, 4 * above.standardError + 2e-3 * sky);
    // A metal of this roughness loses well under a per cent to its single scattering.
    EXPECT_NEAR(ball.mean, sky, 4 * ball.standardError + 1e-2 * sky);
}

} // namespace
