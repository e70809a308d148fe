// Reads that a stop ends: every reader of our own looks at the program's stop as it goes (the OBJ
// reader and its material libraries, STL through the model library and our own steps, USD text and
// crate layers with the stage's composition, scene text, binary and zipped scenes). A stop asked for
// at each of a read's looks in turn ends that read with the stop's message and no error, and the
// scene keeps what it held; a stop past the read's last look leaves the read whole.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/LogCapture.h"
#include "tests/didod_sdk/ModelImportSupport.h"
#include "tests/didod_sdk/UsdStageTestSupport.h"
#include "hv_core/os/StopRequest.h"

namespace {

using namespace modeltest;

class ReadStop : public scenefiles::SceneFileTest {
protected:
    void TearDown() override
    {
        hv::os::clearStopForTesting();
        SceneFileTest::TearDown();
    }
};

// A grid of side n as OBJ text: its vertices, then its quads with the material m.
std::string objGrid(int n)
{
    std::string text = "mtllib lib.mtl\no grid\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            text += "v " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string((i * j) % 3)
                + "\n";
    text += "usemtl m\n";
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1)
                + " " + std::to_string(a + n) + "\n";
        }
    return text;
}

// A material library of many materials, m last.
std::string manyMaterials(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.5 0.5\n";
    return text + "newmtl m\nKd 1 0 0\n";
}

// A strip of n triangles as ASCII STL.
std::string stlStrip(int n)
{
    std::string text = "solid strip\n";
    for (int i = 0; i < n; ++i) {
        const std::string x0 = std::to_string(i), x1 = std::to_string(i + 1);
        text += "facet normal 0 0 1\nouter loop\nvertex " + x0 + " 0 0\nvertex " + x1 + " 0 0\nvertex " + x0
            + " 1 0\nendloop\nendfacet\n";
    }
    return text + "endsolid strip\n";
}

// A stage of a few prims, one a mesh of n quads in a row.
std::string usdaRow(int n)
{
    std::string counts, indices, points;
    for (int i = 0; i < n; ++i) {
        counts += (i ? ", 4" : "4");
        const int a = 2 * i;
        indices += (i ? ", " : "") + std::to_string(a) + ", " + std::to_string(a + 2) + ", "
            + std::to_string(a + 3) + ", " + std::to_string(a + 1);
    }
    for (int i = 0; i <= n; ++i)
        points += (i ? ", (" : "(") + std::to_string(i) + ", 0, 0), (" + std::to_string(i) + ", 1, 0)";
    return "#usda 1.0\n(\n    metersPerUnit = 1\n    upAxis = \"Z\"\n)\ndef Xform \"a\" {\n    def Xform "
           "\"b\" {\n"
           "        def Mesh \"row\" {\n            int[] faceVertexCounts = ["
        + counts + "]\n            int[] faceVertexIndices = [" + indices
        + "]\n            point3f[] points = [" + points + "]\n        }\n    }\n}\n";
}

// Scene text of a mesh whose buffers take more than a megabyte, and many statements beside it.
std::string qsaScene(int quads, int statements)
{
    std::string polygons, points;
    for (int i = 0; i < quads; ++i) {
        const int a = 2 * i;
        polygons += std::to_string(a) + " " + std::to_string(a + 2) + " " + std::to_string(a + 3) + " "
            + std::to_string(a + 1) + " ";
    }
    for (int i = 0; i <= quads; ++i) points += std::to_string(i) + " 0 0 " + std::to_string(i) + " 1 0 ";
    std::string text = "mesh row:\n  .polygons = vec4u[" + std::to_string(quads) + "]{" + polygons
        + "};\n  .steps[0].points = pos3f[" + std::to_string(2 * (quads + 1)) + "]{" + points + "};\n";
    for (int i = 0; i < statements; ++i)
        text += "xform x" + std::to_string(i) + ":\n  .visibility = \"hidden\";\n";
    return text;
}

struct ReadCase {
    std::string what;
    std::string path;
    const char* message; // what the stop says, before the path
};

// The scene holds a marker node (and its global node, which every read makes); a read that a stop
// ended leaves them there, and nothing else.
Node marker(Scene& scene)
{
    scene.global(true);
    Node keep = scene.createNode(hv::String("xform"), hv::String("keep"), hv::String("keep"));
    keep["visibility"] = "hidden";
    return keep;
}

} // namespace

TEST_F(ReadStop, EveryLookOfEveryReaderEndsItsReadAndTheSceneKeepsWhatItHeld)
{
    scenefiles::writeText(work("lib.mtl"), manyMaterials(3000));
    scenefiles::writeText(work("grid.obj"), objGrid(120));
    scenefiles::writeText(work("strip.stl"), stlStrip(3000));
    scenefiles::writeText(work("row.usda"), usdaRow(6000));
    scenefiles::writeText(work("row.qsa"), qsaScene(60000, 3000));
    std::filesystem::copy_file(usdtest::dataDir() + "/03_large_mesh.usdc", work("large.usdc"));
    {
        Scene written = coreScene();
        ASSERT_TRUE(ok(written.read(hv::String(work("row.qsa").c_str()), false, nullptr)));
        ASSERT_TRUE(written.writeCopy(hv::String(work("row.qsx").c_str()), nullptr));
        ASSERT_TRUE(written.writeCopy(hv::String(work("row.qsz").c_str()), nullptr));
    }
    const char* const imported = "The import of '";
    const char* const read = "The read of '";
    const ReadCase cases[] = {
        {"an OBJ model and its material library", work("grid.obj"), imported},
        {"an ASCII STL model", work("strip.stl"), imported},
        {"a USD text layer", work("row.usda"), imported},
        {"a USD crate layer", work("large.usdc"), imported},
        {"scene text", work("row.qsa"), read},
        {"a binary scene", work("row.qsx"), read},
        {"a zipped scene", work("row.qsz"), read},
    };
    for (const ReadCase& c : cases)
        for (const bool merged : {false, true}) {
            SCOPED_TRACE(c.what + (merged ? ", merged into the scene" : ", read as the scene"));
            const std::string path = std::filesystem::canonical(c.path).string();
            const bool model = c.message == imported;
            uint64_t look = 1;
            for (; look < 400; ++look) {
                SCOPED_TRACE("stop at look " + std::to_string(look));
                Scene scene = coreScene();
                marker(scene);
                const unsigned long before = scene.nodeCount();
                hvtest::LogCapture log;
                hv::os::stopAtLookForTesting(look, SIGTERM);
                const hv::String file(path.c_str());
                const Node root = !merged ? scene.read(file, false, nullptr)
                    : model               ? scene.import(file, nullptr, true)
                                          : scene.read(file, true, nullptr);
                const bool stopped = hv::os::stopSignal() != 0;
                hv::os::clearStopForTesting();
                if (!stopped) {
                    // Past the read's last look: the whole file was read (a fragment's read gives
                    // no root when the scene has no world).
                    EXPECT_TRUE(ok(root) || merged);
                    EXPECT_GT(scene.nodeCount(), before);
                    break;
                }
                EXPECT_FALSE(ok(root));
                EXPECT_TRUE(log.contains(hv::LogType::Warning, c.message + path + "' is stopped."));
                EXPECT_EQ(log.lines(hv::LogType::Error), std::vector<std::string>());
                if (scene.nodeCount() != before)
                    for (const Node& n : scene.nodes(hv::String(), false))
                        ADD_FAILURE()
                            << "the scene holds " << n.name().buf() << " (" << n.type().buf() << ")";
                const Node keep = scene.findNode(hv::String("keep"));
                ASSERT_TRUE(ok(keep));
                EXPECT_EQ(std::string(keep["visibility"].asString(false, nullptr).buf()), "hidden");
                if (::testing::Test::HasFailure()) return;
            }
            // A read looks at the stop more than once; a stop at its first look ends it before it starts.
            EXPECT_GT(look, 2u);
            EXPECT_LT(look, 400u) << "the read never ended";
        }
}
