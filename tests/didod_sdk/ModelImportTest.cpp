// The model import driver and the import dispatch: the axis and unit matrix, the analysis
// pass with its reasons, the flag words as seen in the results, the failures with the scene's
// switches restored, the name prefix, the optimiser entry and the USD hand-over.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <zlib.h>

#include "tests/didod_sdk/ModelImportSupport.h"
#include "didod_sdk/graph/Transform.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace modeltest;
namespace fs = std::filesystem;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

class ModelImport : public scenefiles::SceneFileTest {
protected:
    // Imports a file written into the working folder through the dispatch.
    int importText(
        const std::string& name, const std::string& text, Scene& scene, Node& root, bool merge = false)
    {
        scenefiles::writeText(work(name), text);
        return hv::didod_sdk::importFile(S(work(name)), scene, root, nullptr, merge);
    }
};

// An ASCII FBX in centimetres, Y up, with a triangle and two cameras.
const char* kFbxTwoCameras = R"(; FBX 7.4.0 project file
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
		P: "UnitScaleFactor", "double", "Number", "",1
	}
}
Objects:  {
	Geometry: 100, "Geometry::tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Model: 200, "Model::tri", "Mesh" {
		Version: 232
	}
	NodeAttribute: 300, "NodeAttribute::camA", "Camera" {
		TypeFlags: "Camera"
	}
	Model: 400, "Model::camA", "Camera" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,10
		}
	}
	NodeAttribute: 500, "NodeAttribute::camB", "Camera" {
		TypeFlags: "Camera"
	}
	Model: 600, "Model::camB", "Camera" {
		Version: 232
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",400,0
	C: "OO",300,400
	C: "OO",600,0
	C: "OO",500,600
}
)";

Mat4d yUp(double s) { return Mat4d {{s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1}}; }
Mat4d scaled(double s) { return Mat4d {{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}}; }
Mat4d turnedByCosine(double s)
{
    const double c = std::cos(hv::math::kPi / 2);
    return Mat4d {{s, 0, 0, 0, 0, s * c, s, 0, 0, -s, s * c, 0, 0, 0, 0, 1}};
}

aiMetadata* axes(int32_t up, int32_t upSign, int32_t front, int32_t frontSign)
{
    aiMetadata* m = aiMetadata::Alloc(4);
    m->Set(0, "UpAxis", up);
    m->Set(1, "UpAxisSign", upSign);
    m->Set(2, "FrontAxis", front);
    m->Set(3, "FrontAxisSign", frontSign);
    return m;
}

TEST_F(ModelImport, TheRootCarriesTheAxisAndUnitMatrix)
{
    const double cm = static_cast<double>(1.0f * 0.01f);
    struct Row {
        const char* what;
        const char* path;
        aiMetadata* (*metadata)();
        Mat4d want;
    } rows[] = {
        {"centimetres, Y up", "/m/model.fbx",
            [] {
                aiMetadata* m = aiMetadata::Alloc(5);
                m->Set(0, "UpAxis", int32_t(1));
                m->Set(1, "UpAxisSign", int32_t(1));
                m->Set(2, "FrontAxis", int32_t(2));
                m->Set(3, "FrontAxisSign", int32_t(1));
                m->Set(4, "UnitScaleFactor", 1.0f);
                return m;
            },
            yUp(cm)},
        {"Z up", "/m/model.fbx", [] { return axes(2, 1, 1, -1); }, scaled(1)},
        {"other axes", "/m/model.fbx", [] { return axes(1, -1, 2, 1); }, scaled(1)},
        {"obj without metadata", "/m/model.obj", []() -> aiMetadata* { return nullptr; }, turnedByCosine(1)},
        {"STL without metadata", "/m/model.STL", []() -> aiMetadata* { return nullptr; }, turnedByCosine(1)},
        {"Collada, which the library turns Y up", "/m/model.dae", []() -> aiMetadata* { return nullptr; },
            turnedByCosine(1)},
        {"ply without metadata", "/m/model.ply", []() -> aiMetadata* { return nullptr; }, scaled(1)},
        {"64-bit and double entries are absent", "/m/model.obj",
            [] {
                aiMetadata* m = aiMetadata::Alloc(2);
                m->Set(0, "UpAxis", uint64_t(1));
                m->Set(1, "UnitScaleFactor", 2.0);
                return m;
            },
            turnedByCosine(1)},
        {"Z-up obj keeps its metadata", "/m/model.obj", [] { return axes(2, 1, 1, -1); }, scaled(1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto record = recordOf(nodeOf("root", {0}), {triangle()});
        record->mMetaData = r.metadata();
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, true, nullptr, r.path), 0);
        ASSERT_TRUE(ok(root));
        expectMatrix(xformOf(root), r.want);
    }
}

TEST_F(ModelImport, TheRootKeepsItsMatrixRelativeToTheSceneOrStaysApartOnAMerge)
{
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge);
        auto record = recordOf(nodeOf("root", {0}), {triangle()});
        record->mMetaData = axes(1, 1, 2, 1);
        Scene scene = coreScene();
        Node world = scene.world(true);
        const Mat4d w {{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}};
        world["steps"][0ul]["xform"] = w;
        Node root;
        ASSERT_EQ(importRecord(record.get(), scene, root, merge), 0);
        const bool underWorld = root.indexIn(world) >= 0;
        EXPECT_EQ(underWorld, !merge);
        if (merge) {
            expectMatrix(xformOf(root), yUp(1));
            EXPECT_FALSE(ok(scene.beautyPass()));
            EXPECT_TRUE(nodesOf(scene, "camera").empty());
            EXPECT_TRUE(nodesOf(scene, "skyDome").empty());
        } else {
            expectMatrix(hv::didod_sdk::impl::multiply(xformOf(root), xformOf(world)), yUp(1), 1e-12);
            EXPECT_TRUE(ok(scene.beautyPass()));
            EXPECT_FALSE(nodesOf(scene, "camera").empty());
        }
        // The root, then the camera group and the model group below it.
        ASSERT_TRUE(ok(scene.findNode("cameras")));
        ASSERT_TRUE(ok(scene.findNode("model")));
        EXPECT_GE(scene.findNode("cameras").indexIn(root), 0);
        EXPECT_GE(scene.findNode("model").indexIn(root), 0);
        expectMatrix(xformOf(scene.findNode("model")), identity());
        EXPECT_EQ(root.displayName(), hv::String("model.fbx"));
        EXPECT_EQ(root.id(), hv::String("model_fbx"));
    }
}

TEST_F(ModelImport, MissingMetadataLeavesTheCameraDefaults)
{
    auto record = recordOf(nodeOf("root", {0}), {triangle()});
    Scene scene = coreScene();
    Node root;
    ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
    ASSERT_EQ(importer.importRecord(record.get()), 0);
    EXPECT_FALSE(importer.hasFilmWidth || importer.hasFilmHeight || importer.hasAspectWidth
        || importer.hasAspectHeight || importer.hasFocalLength || importer.hasFocusDistance);
    EXPECT_EQ(importer.filmWidth, 36.0f);
    EXPECT_EQ(importer.filmHeight, 24.0f);
    EXPECT_EQ(importer.aspectWidth, 640.0f);
    EXPECT_EQ(importer.aspectHeight, 480.0f);
    EXPECT_EQ(importer.focalLength, 50.0f);
    EXPECT_EQ(importer.focusDistance, 6.0f);
    EXPECT_EQ(importer.upAxis, 2147483647);
    EXPECT_EQ(importer.unitScale, 1.0f);
}

// Debian's Assimp stores "UnitScaleFactor" as a 32-bit float: the file's 1 cm reaches the root.
TEST_F(ModelImport, AnFbxInCentimetresGetsTheYUpMatrixAtOneHundredth)
{
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importText("cm.fbx", kFbxTwoCameras, scene, root, true), 0);
    expectMatrix(xformOf(root), yUp(static_cast<double>(1.0f * 0.01f)));
    EXPECT_EQ(meshes(scene).size(), 1u);

    // Read into a scene of its own, its two cameras stay and the first one is chosen.
    Scene own = coreScene();
    ASSERT_EQ(importText("cm.fbx", kFbxTwoCameras, own, root, false), 0);
    NodeVector cams = nodesOf(own, "camera");
    ASSERT_EQ(cams.size(), 2u);
    for (Node cam : cams) EXPECT_EQ(own.findNode("cameras").pathsTo(cam, false).size(), 1u);
    EXPECT_FALSE(ok(own.findNode("camera")));
    EXPECT_EQ(own.camera(), own.paths(hv::String("camera"), true)[0].leaf());
    // camA sits 10 units out along the file's z, which the Y-up matrix turns into -y.
    const hv::math::Mat4d at = own.paths(hv::String("camera"), true)[0].transform(0.0, ~0ul);
    EXPECT_NEAR(std::fabs(at(3, 1)) + std::fabs(at(3, 2)), 0.1, 1e-6);
}

TEST_F(ModelImport, StlAndPlyTextFilesGetTheirKindsMatrices)
{
    const std::string stl
        = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
          "endloop\nendfacet\nendsolid t\n";
    const std::string ply
        = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
          "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
          "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    struct Row {
        const char* file;
        const std::string& text;
        Mat4d want;
    } rows[] = {{"model.STL", stl, turnedByCosine(1)}, {"model.ply", ply, scaled(1)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        Scene scene = coreScene();
        Node root;
        ASSERT_EQ(importText(r.file, r.text, scene, root, true), 0);
        expectMatrix(xformOf(root), r.want);
        ASSERT_EQ(meshes(scene).size(), 1u);
        EXPECT_EQ(meshes(scene)[0]["polygons"].asBuffer(false, nullptr).count, 1u);
    }
}

TEST_F(ModelImport, TheAnalysisSkipsMeshesItCannotConvertWithTheirReason)
{
    auto pointsOnly = [] { return meshOf("dots", {{0, 0, 0}, {1, 0, 0}}, {{0}, {1}}); };
    auto noNormals = [] {
        aiMesh* m = triangle("bare");
        delete[] m->mNormals;
        m->mNormals = nullptr;
        return m;
    };
    auto noFaces = [] {
        aiMesh* m = triangle("open");
        delete[] m->mFaces;
        m->mFaces = nullptr;
        m->mNumFaces = 0;
        return m;
    };
    auto noVertices = [] {
        aiMesh* m = triangle("hollow");
        delete[] m->mVertices;
        m->mVertices = nullptr;
        return m;
    };
    struct Row {
        const char* what;
        aiMesh* (*mesh)();
        const char* reason;
    } rows[] = {
        {"points", +pointsOnly, "Mesh 'dots' is something other than a mesh, skipping it."},
        {"no faces", +noFaces, "Mesh 'open' has no faces, skipping it."},
        {"no vertices", +noVertices, "Mesh 'hollow' has no vertices, skipping it."},
        {"no normals", +noNormals, "Mesh 'bare' has no normals, skipping it."},
        {"pentagon",
            [] {
                return meshOf(
                    "five", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, {{0, 1, 2, 3, 4}});
            },
            "Mesh 'five' contains non-tri/quad ngons, skipping it."},
        {"index past the vertices",
            [] {
                return meshOf("far", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 7}});
            },
            "Mesh 'far' has indices out of range, skipping it."},
        {"pentagon before an index past the vertices",
            [] {
                return meshOf("both", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 9}, {0, 1, 2, 0, 1}});
            },
            "Mesh 'both' contains non-tri/quad ngons, skipping it."},
        {"unnamed",
            [] {
                return meshOf("", {{0, 0, 0}}, {{0}});
            },
            "Mesh 'aiMesh' is something other than a mesh, skipping it."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The faulty mesh is used twice and a good one once.
        auto record = recordOf(
            nodeOf("root", {}, {nodeOf("a", {0, 1}), nodeOf("b", {0})}), {r.mesh(), triangle("good")});
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
        ASSERT_EQ(importer.importRecord(record.get()), 0);
        EXPECT_TRUE(log.contains(r.reason)) << r.reason;
        EXPECT_EQ(importer.meshCount, 1u);
        EXPECT_EQ(importer.nodeCount, 3u);
        ASSERT_EQ(meshes(scene).size(), 1u);
        EXPECT_EQ(meshes(scene)[0].displayName(), hv::String("good"));
        EXPECT_NE(importer.skippedMeshes.find(record->mMeshes[0]), nullptr);
    }
    // A mesh index past the scene's meshes is a missing mesh; with no other mesh nothing is
    // imported, which is an error.
    auto record = recordOf(nodeOf("root", {5}), {triangle()});
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    EXPECT_EQ(importRecord(record.get(), scene, root, true), 1);
    EXPECT_TRUE(log.contains("Mesh is null., skipping it."));
    EXPECT_TRUE(
        log.contains("Cannot import '/models/model.fbx': it holds no mesh or camera that can be imported."));
    EXPECT_FALSE(ok(root));
    EXPECT_TRUE(meshes(scene).empty());
}

TEST_F(ModelImport, ColladaKeepsTextureCoordinatesAndPentagonsBecomeTriangles)
{
    const std::string dae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="five" name="five">
      <mesh>
        <source id="five-pos">
          <float_array id="five-pos-array" count="15">0 0 0 1 0 0 1.5 1 0 0.5 2 0 -0.5 1 0</float_array>
          <technique_common><accessor source="#five-pos-array" count="5" stride="3">
            <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
          </accessor></technique_common>
        </source>
        <source id="five-uv">
          <float_array id="five-uv-array" count="2">0.25 0.75</float_array>
          <technique_common><accessor source="#five-uv-array" count="1" stride="2">
            <param name="S" type="float"/><param name="T" type="float"/>
          </accessor></technique_common>
        </source>
        <vertices id="five-vtx"><input semantic="POSITION" source="#five-pos"/></vertices>
        <polylist count="1">
          <input semantic="VERTEX" source="#five-vtx" offset="0"/>
          <input semantic="TEXCOORD" source="#five-uv" offset="1" set="0"/>
          <vcount>5</vcount>
          <p>0 0 1 0 2 0 3 0 4 0</p>
        </polylist>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="five-node" name="five-node"><instance_geometry url="#five"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(importText("five.dae", dae, scene, root, true), 0);
    ASSERT_EQ(meshes(scene).size(), 1u);
    Node mesh = meshes(scene)[0];
    const hv::BufRef polygons = mesh["polygons"].asBuffer(false, nullptr);
    ASSERT_EQ(polygons.count, 3u);
    for (unsigned f = 0; f < 3; ++f) {
        const auto* face = static_cast<const hv::math::Vec4u*>(polygons.at(f));
        EXPECT_EQ((*face)[3], (*face)[2]) << "face " << f;
    }
    const hv::BufRef uvs = mesh["steps"][0ul]["uvs"].asBuffer(false, nullptr);
    ASSERT_GT(uvs.count, 0u);
    for (unsigned i = 0; i < uvs.count; ++i) {
        const auto* uv = static_cast<const hv::math::Vec2f*>(uvs.at(i));
        EXPECT_FLOAT_EQ((*uv)[0], 0.25f);
        EXPECT_FLOAT_EQ((*uv)[1], 0.75f) << "v as the file gives it, also after the triangulation";
    }

    // So do other kinds.
    Scene other = coreScene();
    ASSERT_EQ(importText("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.25 0.75\nf 1/1 2/1 3/1 4/1\n",
                  other, root, true),
        0);
    ASSERT_EQ(meshes(other).size(), 1u);
    const hv::BufRef quadUvs = meshes(other)[0]["steps"][0ul]["uvs"].asBuffer(false, nullptr);
    ASSERT_GT(quadUvs.count, 0u);
    EXPECT_FLOAT_EQ((*static_cast<const hv::math::Vec2f*>(quadUvs.at(0)))[1], 0.75f);
    EXPECT_EQ(meshes(other)[0]["polygons"].asBuffer(false, nullptr).count, 1u) << "a quad stays whole";
}

// Blender files from 2.80 on are refused in the program's own words, whatever their header's form:
// plain, gzip-compressed (2.80 to 2.93), Zstandard-compressed (3.0 on) or the longer header of 5.0.
// Older files, plain or compressed, still import.
TEST_F(ModelImport, BlenderFilesFrom280OnAreRefusedWithWhatToExportInstead)
{
    const std::string rest(200, '\0');
    const std::string gz = work("packed.blend");
    gzFile z = gzopen(gz.c_str(), "wb");
    ASSERT_NE(z, nullptr);
    const std::string packed = "BLENDER-v293" + rest;
    gzwrite(z, packed.data(), unsigned(packed.size()));
    gzclose(z);
    const std::string zstd = std::string("\x28\xb5\x2f\xfd", 4) + rest;
    scenefiles::writeText(work("zstd.blend"), zstd);
    const struct {
        const char* what;
        std::string file, header; // header: written into file unless empty
        const char* version;
    } rows[] = {
        {"2.80", work("v280.blend"), "BLENDER-v280" + rest, "2.80"},
        {"3.41, big-endian, 32-bit", work("v341.blend"), "BLENDER_V341" + rest, "3.41"},
        {"2.93 compressed with gzip", gz, "", "2.93"},
        {"3.0 on, compressed with Zstandard", work("zstd.blend"), "", "3.0 or later"},
        {"5.0", work("v500.blend"), "BLENDER17-01v0500" + rest, "5.0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (!r.header.empty()) scenefiles::writeText(r.file, r.header);
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        EXPECT_EQ(hv::didod_sdk::importFile(S(r.file), scene, root, nullptr, false), 1);
        const std::string canonical = hv::Path::canonical(S(r.file)).buf();
        EXPECT_TRUE(log.contains("Cannot import '" + canonical + "': it was saved by Blender " + r.version
            + ", and Blender files from 2.80 on cannot be read. Export it from Blender as OBJ, FBX, Collada "
              "or USD instead."))
            << r.file;
        EXPECT_TRUE(meshes(scene).empty());
    }
    for (const char* old : {"BlenderDefault_276.blend", "BlenderDefault_250_Compressed.blend"}) {
        SCOPED_TRACE(old);
        const std::string file = std::string("/usr/share/assimp/models/BLEND/") + old;
        if (!fs::exists(file)) continue; // the system's test models are not installed
        Scene scene = coreScene();
        Node root;
        EXPECT_EQ(hv::didod_sdk::importFile(S(file), scene, root, nullptr, false), 0);
        EXPECT_FALSE(meshes(scene).empty());
    }
}

TEST_F(ModelImport, FailuresLogTheirReasonAndRestoreTheSwitches)
{
    std::mt19937 rng(78);
    std::string noise(3000, '\0');
    for (char& c : noise) c = char(rng() & 0xFF);
    scenefiles::writeText(work("noise.fbx"), noise);
    const std::string noisePath = hv::Path::canonical(S(work("noise.fbx"))).buf();
    // Assimp's PLY reader would never return from these.
    scenefiles::writeText(
        work("word.ply"), "ply\nformat ascii 1.0\nelement vertex 1\npropend_header\n0 0 0\n");
    scenefiles::writeText(work("cut.ply"), "ply\nformat ascii 1.0\nelement vertex 3\n");
    scenefiles::writeText(work("dots.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    // Text after the last vertex that the library's reader takes for a face of fewer than three
    // corners: its triangulation, run on such faces alone, ends the process.
    scenefiles::writeText(work("corner.ply"),
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0loa0 1 2\n");
    scenefiles::writeText(work("gltf.obj"),
        "{\"asset\": {\"version\": \"2.0\"}, \"scenes\": [{\"nodes\": [0]}], \"nodes\": [{\"mesh\": 0}],\n"
        " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}]}\n");
    scenefiles::writeText(
        work("cut"), "ply\nformat ascii 1.0\nelement vertex 3\n" + std::string(70000, ' ') + "end_head");
    struct Row {
        const char* what;
        std::string path;
        std::string message;
    } rows[] = {
        {"empty path", "", "path is empty."},
        {"missing file", work("missing.obj"), "path does not exist."},
        {"a folder", work(""), "path does not exist."},
        {"random bytes named .fbx", work("noise.fbx"), "Assimp failed to read '" + noisePath + "': "},
        {"a PLY header without its end", work("cut.ply"), "its PLY header has no \"end_header\" line."},
        {"the same without an extension", work("cut"), "its PLY header has no \"end_header\" line."},
        {"end_header inside a word", work("word.ply"), "its PLY header has no \"end_header\" line."},
        {"a face of fewer than three corners", work("corner.ply"),
            "Cannot import '" + work("corner.ply") + "': it holds no mesh or camera"},
        {"points only", work("dots.obj"),
            "Cannot import '" + work("dots.obj") + "': it holds no mesh or camera"},
        {"a glTF text named .obj", work("gltf.obj"),
            "Cannot import '" + work("gltf.obj") + "': it holds no mesh"},
    };
    for (const Row& r : rows) {
        for (int state = 0; state < 4; ++state) {
            SCOPED_TRACE(std::string(r.what) + " state " + std::to_string(state));
            Scene scene = coreScene();
            if (state & 1) scene.disableUndo();
            if (state & 2) scene.disableEvents();
            const bool undo = scene.undoEnabled(), events = scene.eventsEnabled();
            const unsigned long before = scene.nodeCount();
            Node root;
            defstest::LogLines log;
            EXPECT_EQ(hv::didod_sdk::importFile(S(r.path), scene, root, nullptr, false), 1);
            EXPECT_TRUE(log.contains(r.message)) << r.message;
            EXPECT_FALSE(ok(root));
            EXPECT_EQ(scene.nodeCount(), before);
            EXPECT_EQ(scene.undoEnabled(), undo);
            EXPECT_EQ(scene.eventsEnabled(), events);
        }
    }
    // A success restores them too.
    for (bool eventsOff : {false, true}) {
        Scene scene = coreScene();
        scene.enableUndo();
        if (eventsOff) scene.disableEvents();
        const bool events = scene.eventsEnabled();
        Node root;
        ASSERT_EQ(importText("ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", scene, root), 0);
        EXPECT_TRUE(scene.undoEnabled());
        EXPECT_EQ(scene.eventsEnabled(), events);
    }
}

TEST_F(ModelImport, NodeNamesFollowTheFullPathUnlessImportsAreRelative)
{
    const std::string obj = "o box\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    fs::create_directories(work("a"));
    fs::create_directories(work("b"));
    scenefiles::writeText(work("a/box.obj"), obj);
    scenefiles::writeText(work("b/box.obj"), obj);
    auto meshName = [&](const std::string& path) {
        Scene scene = coreScene();
        Node root;
        EXPECT_EQ(hv::didod_sdk::importFile(S(path), scene, root, nullptr, true), 0);
        return meshes(scene).empty() ? std::string() : std::string(meshes(scene)[0].id().buf());
    };
    const char* saved = std::getenv("DIDOD_IMPORT_RELATIVE");
    const std::string keep = saved ? saved : "";
    unsetenv("DIDOD_IMPORT_RELATIVE");
    const std::string a = meshName(work("a/box.obj")), b = meshName(work("b/box.obj"));
    setenv("DIDOD_IMPORT_RELATIVE", "1", 1);
    const std::string ra = meshName(work("a/box.obj")), rb = meshName(work("b/box.obj"));
    if (saved)
        setenv("DIDOD_IMPORT_RELATIVE", keep.c_str(), 1);
    else
        unsetenv("DIDOD_IMPORT_RELATIVE");
    EXPECT_NE(a, b);
    EXPECT_EQ(ra, rb);
    const std::string prefix = hv::String(hv::String("box").hash()).substring(0, 8).buf();
    EXPECT_EQ(ra.rfind("ai" + prefix + "_aiMesh", 0), 0u) << ra;
    const std::string full = hv::String(S(work("a/box.obj")).hash()).substring(0, 8).buf();
    EXPECT_EQ(a.rfind("ai" + full + "_aiMesh", 0), 0u) << a;
}

int gOptimizedCount = -1;
bool refuseToOptimize(hv::didod_sdk::interfaces::INode** nodes, int count)
{
    gOptimizedCount = 0;
    for (int i = 0; i < count; ++i)
        if (nodes[i]) ++gOptimizedCount;
    return false;
}

TEST_F(ModelImport, TheOptimiserIsFoundByNameAndItsFailureIsOnlyLogged)
{
    auto record = recordOf(nodeOf("root", {}, {nodeOf("a", {0}), nodeOf("b", {1}), nodeOf("c", {0})}),
        {triangle("one"), triangle("two", 3)});
    {
        // The SDK's tests hold no renderer: the entry is not found, and nothing is said.
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
        EXPECT_EQ(importer.optimizeMeshes, nullptr);
        EXPECT_EQ(importer.importRecord(record.get()), 0);
        EXPECT_FALSE(log.contains("Failed to optimize meshes"));
    }
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    ImporterAssimp importer(S("/m/model.fbx"), scene, root, nullptr, true);
    importer.optimizeMeshes = &refuseToOptimize;
    EXPECT_EQ(importer.importRecord(record.get()), 0);
    EXPECT_EQ(gOptimizedCount, 2);
    EXPECT_TRUE(log.contains("Failed to optimize meshes"));
    EXPECT_EQ(meshes(scene).size(), 2u);
}

TEST_F(ModelImport, TheDispatchSendsUsdAndAlembicToTheUsdImporter)
{
    struct Row {
        const char* file;
        bool usd;
    } rows[] = {
        {"chair.OBJ", false},
        {"chair.obj", false},
        {"chair", false},
        {"shot.USDZ", true},
        {"anim.abc", true},
        {"stage.usda", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        Scene scene = coreScene();
        Node root = scene.createNode("xform", "stale", "");
        defstest::LogLines log;
        ProgressLog progress;
        EXPECT_EQ(hv::didod_sdk::importFile(S(work(r.file)), scene, root, &progress, true), 1);
        const std::string said
            = r.usd ? "USD: Path does not exist: " + work(r.file) : std::string("path does not exist.");
        EXPECT_TRUE(log.contains(said)) << said;
        EXPECT_EQ(log.contains("USD: "), r.usd);
    }
    // The progress object reaches the model importer; none is needed.
    scenefiles::writeText(work("chair.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    for (bool withProgress : {true, false}) {
        Scene scene = coreScene();
        Node root;
        ProgressLog progress;
        EXPECT_EQ(hv::didod_sdk::importFile(
                      S(work("chair.obj")), scene, root, withProgress ? &progress : nullptr, true),
            0);
        EXPECT_EQ(progress.starting("Analyze model...").size(), withProgress ? 1u : 0u);
    }
    EXPECT_TRUE(hv::didod_sdk::files::canImportFile(S("chair.OBJ")));
    EXPECT_TRUE(hv::didod_sdk::files::canImportFile(S("shot.USDZ")));
    EXPECT_FALSE(hv::didod_sdk::files::canImportFile(S("scene.qsa")));
}

} // namespace

namespace {

// What the model library would read in time or memory growing with the square of the file is
// bounded: a polygon of more corners than its triangulation handles in reasonable time is left
// out with a warning.
TEST_F(ModelImport, QuadraticStepsOfTheLibraryAreBounded)
{
    auto polygonFile = [&](const std::string& name, unsigned corners) {
        std::string text;
        for (unsigned i = 0; i < corners; ++i) {
            const double a = 2 * hv::math::kPi * i / corners;
            text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
        }
        text += "v 0 0 1\nv 1 0 1\nv 0 1 1\nf";
        for (unsigned i = 1; i <= corners; ++i) text += " " + std::to_string(i);
        text += "\nf " + std::to_string(corners + 1) + " " + std::to_string(corners + 2) + " "
            + std::to_string(corners + 3) + "\n";
        scenefiles::writeText(work(name), text);
    };
    const unsigned limit = hv::didod_sdk::kModelPolygonCornerLimit;
    for (unsigned corners : {limit, limit + 1}) {
        SCOPED_TRACE(corners);
        polygonFile("poly.obj", corners);
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        ASSERT_EQ(hv::didod_sdk::importFile(S(work("poly.obj")), scene, root, nullptr, true), 0);
        ASSERT_EQ(meshes(scene).size(), 1u);
        const unsigned long faces = meshes(scene)[0]["polygons"].asBuffer(false, nullptr).count;
        const bool dropped = corners > limit;
        // A polygon of n corners becomes n - 2 triangles; the lone triangle stays.
        EXPECT_EQ(faces, dropped ? 1u : corners - 2 + 1);
        EXPECT_EQ(
            log.contains("1 polygons of more than " + std::to_string(limit) + " corners left out."), dropped);
    }

    // Objects, groups and material changes are read in linear time: 20,002 of them import.
    std::string groups;
    for (unsigned i = 0; i <= 10000; ++i)
        groups += "g part" + std::to_string(i) + "\nusemtl m" + std::to_string(i) + "\n";
    scenefiles::writeText(work("many.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + groups + "f 1 2 3\n");
    Scene scene = coreScene();
    Node root;
    ASSERT_EQ(hv::didod_sdk::importFile(S(work("many.obj")), scene, root, nullptr, false), 0);
    ASSERT_EQ(meshes(scene).size(), 1u);
    EXPECT_EQ(meshes(scene)[0].displayName(), S("part10000"));
}

} // namespace
