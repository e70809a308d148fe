// The USD mesh reader on stages written by the tests: the fan cut of faces of any size in both
// orientations, corners that share no point, normals and UV sets by their usage, the bounding
// box, the subdivision settings, the optimiser, and the materials of the mesh and its subsets.
#include <array>
#include <cmath>
#include <vector>

#include "tests/LogCapture.h"
#include "tests/didod_sdk/UsdImportSupport.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace usdimporttest;
namespace sdk = hv::didod_sdk;

using Quad = std::array<unsigned, 4>;

std::vector<Quad> polygonsOf(const Node& n)
{
    const hv::BufRef b = n["polygons"].asBuffer(false, nullptr);
    std::vector<Quad> out;
    for (unsigned long i = 0; i < b.count; ++i) {
        const auto& v = *static_cast<const hv::math::Vec4u*>(b.at(i));
        out.push_back({v[0], v[1], v[2], v[3]});
    }
    return out;
}

template <class T>
std::vector<T> stepBuffer(const Node& n, const char* input)
{
    const hv::BufRef b = n["steps"][0ul][input].asBuffer(false, nullptr);
    std::vector<T> out;
    for (unsigned long i = 0; i < b.count; ++i) out.push_back(*static_cast<const T*>(b.at(i)));
    return out;
}

std::string pointList(const std::vector<std::array<double, 3>>& points)
{
    std::string s;
    for (const auto& p : points)
        s += (s.empty() ? "(" : ", (") + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", "
            + std::to_string(p[2]) + ")";
    return s;
}

bool failingOptimizer(hv::didod_sdk::interfaces::INode*) { return false; }

class UsdGeometryMesh : public UsdImport {
protected:
    // Imports the stage with the importer's optimiser set as given; the mesh prims sit at the root.
    Scene import(const std::string& name, const std::string& body, Node& root,
        ImporterUsd::OptimizeMesh optimizer = nullptr,
        const std::vector<std::pair<std::string, std::string>>& materials = {})
    {
        Scene scene = coreScene();
        ImporterUsd importer(S(writeStage(name, usda(body))), scene, root, nullptr, true);
        importer.optimizeMesh = optimizer;
        // Materials stand ready under their keys, as if translated before.
        for (const auto& [path, type] : materials)
            importer.materialNodes.set(
                S(prefixOf(name) + path), scene.createNode(S(type), S("mtl" + path), hv::String()));
        EXPECT_EQ(importer.import(), 0);
        return scene;
    }
    static std::string prefixOf(const std::string& name)
    {
        std::string p = name;
        for (char& c : p)
            if (c == '.') c = '_';
        return p;
    }
};

// Face n of a regular polygon, both orientations: the pieces of the fan table, T corners, and
// signed areas that add up to the face's own (shoelace) area, negated for a left-handed face.
TEST_F(UsdGeometryMesh, FanTable)
{
    for (int n = 3; n <= 7; ++n) {
        for (const bool left : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (left ? " lh" : " rh"));
            std::vector<std::array<double, 3>> pts;
            std::string idx;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * hv::math::kPi * i / n;
                pts.push_back({std::cos(a) * (1 + 0.1 * i), std::sin(a), 0});
                idx += (i ? ", " : "") + std::to_string(i);
            }
            double faceArea = 0;
            for (int i = 0; i < n; ++i) {
                const auto& p = pts[i];
                const auto& q = pts[(i + 1) % n];
                faceArea += 0.5 * (p[0] * q[1] - q[0] * p[1]);
            }
            const std::string body = std::string("def Mesh \"M\" {\n") + "    point3f[] points = ["
                + pointList(pts) + "]\n    int[] faceVertexCounts = [" + std::to_string(n)
                + "]\n    int[] faceVertexIndices = [" + idx + "]\n"
                + (left ? "    uniform token orientation = \"leftHanded\"\n" : "") + "}\n";
            Node root;
            Scene scene = import("fan.usda", body, root);
            const Node mesh = scene.findNode(root.id() + "_M");
            ASSERT_TRUE(ok(mesh));
            const auto polys = polygonsOf(mesh);
            const auto corners = stepBuffer<hv::math::Pos3f>(mesh, "points");
            ASSERT_EQ(polys.size(), static_cast<size_t>((n - 1) / 2));
            ASSERT_EQ(
                corners.size(), static_cast<size_t>(n % 2 ? 4 * (polys.size() - 1) + 3 : 4 * polys.size()));
            double sum = 0;
            unsigned o = 0;
            for (size_t k = 0; k < polys.size(); ++k) {
                const bool tri = n % 2 == 1 && k + 1 == polys.size();
                const Quad want {o, o + 1, o + 2, tri ? o + 2 : o + 3};
                EXPECT_EQ(polys[k], want) << k;
                const unsigned m = tri ? 3 : 4;
                for (unsigned c = 0; c < m; ++c) {
                    const auto& p = corners[o + c];
                    const auto& q = corners[o + (c + 1) % m];
                    sum += 0.5 * (double(p[0]) * q[1] - double(q[0]) * p[1]);
                }
                // Every piece starts at the face's first point.
                EXPECT_FLOAT_EQ(corners[o][0], static_cast<float>(pts[0][0]));
                o += m;
            }
            EXPECT_NEAR(sum, left ? -faceArea : faceArea, 1e-5);
            EXPECT_GT(faceArea, 0);
        }
    }
}

TEST_F(UsdGeometryMesh, TopologyCases)
{
    const std::string quadGrid = R"(def Mesh "M" {
    point3f[] points = [(0,0,0), (1,0,0), (2,0,0), (0,1,0), (1,1,0), (2,1,0)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 4, 3, 1, 2, 5, 4]
}
)";
    {
        SCOPED_TRACE("shared points give T = 4q");
        Node root;
        Scene scene = import("grid.usda", quadGrid, root);
        const Node mesh = scene.findNode(root.id() + "_M");
        ASSERT_TRUE(ok(mesh));
        EXPECT_EQ(polygonsOf(mesh).size(), 2u);
        const auto corners = stepBuffer<hv::math::Pos3f>(mesh, "points");
        ASSERT_EQ(corners.size(), 8u);
        EXPECT_FLOAT_EQ(corners[4][0], 1.0f);
        EXPECT_FLOAT_EQ(corners[6][0], 2.0f);
        EXPECT_FLOAT_EQ(corners[6][1], 1.0f);
        EXPECT_EQ(mesh["channels"].inputCount(), 0u);
        EXPECT_EQ(stepBuffer<hv::math::Vec2f>(mesh, "uvs").size(), 0u);
        EXPECT_EQ(stepBuffer<hv::math::Vec3f>(mesh, "normals").size(), 0u);
        EXPECT_TRUE(ok(scene.findNode(root.id() + "_M_xf")));
    }
    {
        SCOPED_TRACE("a 2-vertex face before a triangle");
        Node root;
        Scene scene = import("two.usda", R"(def Mesh "M" {
    point3f[] points = [(9,9,9), (8,8,8), (0,0,0), (1,0,0), (0,1,0)]
    int[] faceVertexCounts = [2, 3]
    int[] faceVertexIndices = [0, 1, 2, 3, 4]
}
)",
            root);
        const Node mesh = scene.findNode(root.id() + "_M");
        ASSERT_TRUE(ok(mesh));
        const auto corners = stepBuffer<hv::math::Pos3f>(mesh, "points");
        ASSERT_EQ(corners.size(), 3u);
        EXPECT_FLOAT_EQ(corners[1][0], 1.0f);
        EXPECT_FLOAT_EQ(corners[2][1], 1.0f);
        const Quad tri {0, 1, 2, 2};
        EXPECT_EQ(polygonsOf(mesh)[0], tri);
        // The box reaches back to the origin; the 2-vertex face's points are not in it.
        const auto hi = mesh["bboxMax"].asPos3(false, nullptr);
        EXPECT_DOUBLE_EQ(hi[0], 1.0);
    }
    {
        SCOPED_TRACE("empty mesh");
        Node root;
        Scene scene = import("empty.usda", "def Mesh \"M\" {}\n", root);
        EXPECT_FALSE(ok(scene.findNode(root.id() + "_M")));
        EXPECT_TRUE(ok(scene.findNode(root.id() + "_M_xf")));
    }
    {
        SCOPED_TRACE("index out of range");
        defstest::LogLines log;
        Node root;
        Scene scene = import("bad.usda", R"(def Mesh "M" {
    point3f[] points = [(0,0,0), (1,0,0), (0,1,0)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 7]
}
)",
            root);
        EXPECT_FALSE(ok(scene.findNode(root.id() + "_M")));
        EXPECT_TRUE(log.contains("USD: UsdGeomMesh::ValidateTopology failed: "));
    }
    {
        SCOPED_TRACE("box holds the origin");
        Node root;
        Scene scene = import("far.usda", R"(def Mesh "M" {
    point3f[] points = [(5,1,1), (6,1,1), (6,2,1)]
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
)",
            root);
        const Node mesh = scene.findNode(root.id() + "_M");
        ASSERT_TRUE(ok(mesh));
        const auto lo = mesh["bboxMin"].asPos3(false, nullptr);
        const auto hi = mesh["bboxMax"].asPos3(false, nullptr);
        EXPECT_DOUBLE_EQ(lo[0], 0.0);
        EXPECT_DOUBLE_EQ(lo[2], 0.0);
        EXPECT_DOUBLE_EQ(hi[0], 6.0);
        EXPECT_DOUBLE_EQ(hi[1], 2.0);
    }
    {
        SCOPED_TRACE("a failing optimiser still gives the node");
        defstest::LogLines log;
        Node root;
        Scene scene = import("opt.usda", quadGrid, root, &failingOptimizer);
        EXPECT_TRUE(ok(scene.findNode(root.id() + "_M")));
        EXPECT_TRUE(log.contains("USD: Failed to optimize mesh "));
    }
}

// Two quads over six points (F = 8, V = 6): each row's normals or UV primvar and the value the
// second quad's third corner (face-vertex position 6, point 5) receives.
TEST_F(UsdGeometryMesh, NormalsAndUvSets)
{
    const std::string head = R"(def Mesh "M" {
    point3f[] points = [(0,0,0), (1,0,0), (2,0,0), (0,1,0), (1,1,0), (2,1,0)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 4, 3, 1, 2, 5, 4]
)";
    struct Row {
        const char* what;
        std::string attrs;
        size_t normals; // corner normals written
        float normalX;  // x of the normal at corner 6
        std::vector<std::string> channels;
        float u; // u of the first set at corner 6
    } rows[] = {
        {"uniform normals unused", "normal3f[] normals = [(1,0,0), (2,0,0)] (interpolation = \"uniform\")\n",
            0, 0, {}, 0},
        {"faceVarying normals per position",
            "normal3f[] normals = [(0,0,1), (1,0,1), (2,0,1), (3,0,1), (4,0,1), (5,0,1), (6,0,1), (7,0,1)] "
            "(interpolation = \"faceVarying\")\n",
            8, 6, {}, 0},
        {"vertex normals per point index",
            "normal3f[] normals = [(0,0,1), (1,0,1), (2,0,1), (3,0,1), (4,0,1), (5,0,1)]\n", 8, 5, {}, 0},
        {"normals primvar before the attribute",
            "normal3f[] normals = [(0,0,1), (1,0,1), (2,0,1), (3,0,1), (4,0,1), (5,0,1)]\n"
            "normal3f[] primvars:normals = [(0,0,1), (10,0,1), (20,0,1), (30,0,1), (40,0,1), (50,0,1)] "
            "(interpolation = \"vertex\")\n",
            8, 50, {}, 0},
        {"constant UVs are no set", "texCoord2f[] primvars:st = [(1,1)] (interpolation = \"constant\")\n", 0,
            0, {}, 0},
        {"indexed faceVarying UVs",
            "texCoord2f[] primvars:st = [(0,0), (0.5,0), (0.75,1)] (interpolation = \"faceVarying\")\n"
            "int[] primvars:st:indices = [0, 1, 1, 0, 0, 1, 2, 0]\n",
            0, 0, {"st"}, 0.75f},
        {"two sets in primvar order, vertex UVs by point",
            "float2[] primvars:uv1 = [(0,0), (1,0), (2,0), (3,0), (4,0), (5,0)] (interpolation = "
            "\"vertex\")\n"
            "texCoord2f[] primvars:st = [(0,0), (1,0), (2,0), (3,0), (4,0), (5,0), (6,0), (7,0)] "
            "(interpolation = \"faceVarying\")\n",
            0, 0, {"st", "uv1"}, 6},
        {"too few values", "texCoord2f[] primvars:st = [(0,0), (1,0)] (interpolation = \"vertex\")\n", 0, 0,
            {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Node root;
        Scene scene = import("nuv.usda", head + r.attrs + "}\n", root);
        const Node mesh = scene.findNode(root.id() + "_M");
        ASSERT_TRUE(ok(mesh));
        const auto normals = stepBuffer<hv::math::Vec3f>(mesh, "normals");
        ASSERT_EQ(normals.size(), r.normals);
        if (r.normals) {
            EXPECT_FLOAT_EQ(normals[6][0], r.normalX);
        }
        const Input channels = mesh["channels"];
        ASSERT_EQ(channels.inputCount(), r.channels.size());
        for (size_t j = 0; j < r.channels.size(); ++j)
            EXPECT_EQ(std::string(channels[j].asString(false, nullptr).buf()), r.channels[j]);
        const auto uvs = stepBuffer<hv::math::Vec2f>(mesh, "uvs");
        ASSERT_EQ(uvs.size(), 8 * r.channels.size());
        if (!r.channels.empty()) {
            EXPECT_FLOAT_EQ(uvs[6 * r.channels.size()][0], r.u);
        }
        if (r.channels.size() == 2) {
            EXPECT_FLOAT_EQ(uvs[6 * 2 + 1][0], 5.0f);
        }
    }
}

// Indexed normals: indices within the values give each corner its normal; an index past the end
// leaves the normals to be computed, with a warning that names the mesh.
TEST_F(UsdGeometryMesh, NormalsIndexedPastTheirEndAreComputedWithAWarning)
{
    const std::string head = R"(def Mesh "M" {
    point3f[] points = [(0,0,0), (1,0,0), (2,0,0), (0,1,0), (1,1,0), (2,1,0)]
    int[] faceVertexCounts = [4, 4]
    int[] faceVertexIndices = [0, 1, 4, 3, 1, 2, 5, 4]
    normal3f[] primvars:normals = [(0,0,1), (1,0,1)] (interpolation = "faceVarying")
)";
    const struct {
        const char* indices;
        size_t normals; // corner normals written
    } rows[] = {
        {"[0, 1, 1, 0, 0, 1, 1, 0]", 8}, {"[0, 1, 1, 0, 0, 1, 2, 0]", 0}, {"[0, 1, 1, 0, 0, -1, 1, 0]", 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.indices);
        hvtest::LogCapture log;
        Node root;
        Scene scene
            = import("nidx.usda", head + "    int[] primvars:normals:indices = " + r.indices + "\n}\n", root);
        const Node mesh = scene.findNode(root.id() + "_M");
        ASSERT_TRUE(ok(mesh));
        EXPECT_EQ(stepBuffer<hv::math::Vec3f>(mesh, "normals").size(), r.normals);
        EXPECT_EQ(
            log.count("indexes its 2 normals past their end; its normals are computed."), r.normals ? 0 : 1);
        EXPECT_EQ(log.count("/M"), r.normals ? 0 : 1);
    }
}

TEST_F(UsdGeometryMesh, Subdivision)
{
    const std::string head = R"(def Mesh "M" {
    point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
)";
    struct Row {
        const char* what;
        std::string attrs;
        long level, iprLevel;
        const char* scheme;
        const char* boundary;
    } rows[] = {
        {"none", "uniform token subdivisionScheme = \"none\"\n", 0, 0, "catmark", "edgesAndCorners"},
        {"none, custom levels",
            "uniform token subdivisionScheme = \"none\"\nint didod:SubdivisionLevel = 3\nint "
            "subdivisionIprLevel = 1\n",
            3, 1, "catmark", "edgesAndCorners"},
        {"loop read as catmark", "uniform token subdivisionScheme = \"loop\"\n", -1, -1, "catmark",
            "edgesAndCorners"},
        {"bilinear, edge only",
            "uniform token subdivisionScheme = \"bilinear\"\nuniform token interpolateBoundary = "
            "\"edgeOnly\"\n",
            -1, -1, "bilinear", "edgesOnly"},
        {"unknown boundary keeps the default", "uniform token interpolateBoundary = \"sideways\"\n", -1, -1,
            "catmark", "edgesAndCorners"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Node root;
        Scene scene = import("subd.usda", head + r.attrs + "}\n", root);
        const Node mesh = scene.findNode(root.id() + "_M");
        ASSERT_TRUE(ok(mesh));
        const Input sub = mesh["subdivision"];
        EXPECT_EQ(sub["level"].asInt(false, nullptr), r.level);
        EXPECT_EQ(sub["iprLevel"].asInt(false, nullptr), r.iprLevel);
        EXPECT_EQ(std::string(sub["scheme"].asString(false, nullptr).buf()), r.scheme);
        EXPECT_EQ(std::string(sub["vtxBoundaryInterp"].asString(false, nullptr).buf()), r.boundary);
    }
}

// The mesh's bound material and its face subsets; the materials stand ready under their keys.
TEST_F(UsdGeometryMesh, MaterialsAndSubsets)
{
    const std::string stage = R"(def Xform "Looks" {
    def Material "Red" {}
    def Material "Blue" {}
    def Material "Lamp" {}
}
def Scope "Scene" {
    def Scope "Mtl" {
        def Material "Green" {}
    }
}
def Mesh "M" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]
    int[] faceVertexCounts = [3, 3]
    int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]
    rel material:binding = </Looks/Red>
    uniform token subsetFamily:materialBind:familyType = "unrestricted"
    def GeomSubset "Points" {
        uniform token elementType = "point"
        uniform token familyName = "materialBind"
        int[] indices = [0]
        rel material:binding = </Looks/Blue>
    }
    def GeomSubset "First" {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [0]
        rel material:binding = </Looks/Blue>
    }
    def GeomSubset "Own" {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [1]
        rel material:binding = </Looks/Red>
    }
    def GeomSubset "ByText" {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [1, 0]
        token sg:material:binding = "/Root/Mtl/Green"
    }
    def GeomSubset "Emit" {
        uniform token elementType = "face"
        uniform token familyName = "materialBind"
        int[] indices = [1]
        rel material:binding = </Looks/Lamp>
    }
}
)";
    defstest::LogLines log;
    Node root;
    Scene scene = import("subsets.usda", stage, root, nullptr,
        {{"/Looks/Red", "uber"}, {"/Looks/Blue", "uber"}, {"/Scene/Mtl/Green", "uber"},
            {"/Looks/Lamp", "emitter"}});
    const Node xform = scene.findNode(root.id() + "_M_xf");
    ASSERT_TRUE(ok(xform));
    EXPECT_EQ(std::string(xform["material"].asNode(false, nullptr).name().buf()), "mtl_Looks_Red");
    const Input list = xform["materials"];
    ASSERT_EQ(list.inputCount(), 4u);
    struct Want {
        const char* material;
        std::vector<uint32_t> faces;
    } want[] = {{"mtl_Looks_Blue", {0}}, {"", {1}}, {"mtl_Scene_Mtl_Green", {1, 0}}, {"", {1}}};
    for (unsigned long i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Node m = list[i]["material"].asNode(false, nullptr);
        EXPECT_EQ(std::string(ok(m) ? m.name().buf() : ""), want[i].material);
        const hv::BufRef b = list[i]["indices"].asBuffer(false, nullptr);
        ASSERT_EQ(b.count, want[i].faces.size());
        for (unsigned long k = 0; k < b.count; ++k)
            EXPECT_EQ(*static_cast<const uint32_t*>(b.at(k)), want[i].faces[k]);
    }
    // The skipped point subset is counted in the emitter's index.
    EXPECT_TRUE(
        log.contains("USD: Skipping unsupported assignment of emitter 'mtl_Looks_Lamp' to geom subset 4 of"));
}

} // namespace
