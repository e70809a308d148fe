// A stop during the read of a large input ends the read, in the real program: OBJ and STL models, a
// USD text stage, scene text and a binary scene. The stop comes once the program has read half of the
// file's bytes (its read counter in /proc), so the rest of the read lies ahead; the program then ends
// with the stop's exit code and message, says which read it stopped, names no fault of the file and
// writes no picture.
#include "didod_sdk/api/Handles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace didod_cli_test;

namespace {

// The bytes the process has read so far (its "rchar"), or -1 once it is gone.
long long bytesRead(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// A wavy grid of n x n vertices as OBJ text.
std::string objGrid(int n)
{
    std::string text = "o grid\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            text += "v " + number(double(i) / n) + " " + number(double(j) / n) + " "
                + number(((i * 7 + j * 13) % 17) / 170.0) + "\n";
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1)
                + " " + std::to_string(a + n) + "\n";
        }
    return text;
}

// n x n facets as ASCII STL.
std::string stlGrid(int n)
{
    std::string text = "solid grid\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::string x0 = number(double(i) / n), x1 = number(double(i + 1) / n);
            const std::string y0 = number(double(j) / n), y1 = number(double(j + 1) / n);
            text += "facet normal 0 0 1\n outer loop\n  vertex " + x0 + " " + y0 + " 0\n  vertex " + x1 + " "
                + y0 + " 0\n  vertex " + x0 + " " + y1 + " 0\n endloop\nendfacet\n";
        }
    return text + "endsolid grid\n";
}

// A stage of one mesh of (n - 1)^2 quads.
std::string usdaGrid(int n)
{
    std::string counts, indices, points;
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i;
            counts += "4, ";
            indices += std::to_string(a) + ", " + std::to_string(a + 1) + ", " + std::to_string(a + n + 1)
                + ", " + std::to_string(a + n) + ", ";
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            points += "(" + number(double(i) / n) + ", " + number(double(j) / n) + ", 0), ";
    for (std::string* s : {&counts, &indices, &points}) s->resize(s->size() - 2);
    return "#usda 1.0\n(\n    metersPerUnit = 1\n)\ndef Mesh \"grid\" {\n    int[] faceVertexCounts = ["
        + counts + "]\n    int[] faceVertexIndices = [" + indices + "]\n    point3f[] points = [" + points
        + "]\n}\n";
}

// Scene text of many nodes, each a statement of its own.
std::string manyNodes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "xform x" + std::to_string(i) + ":\n  .visibility = \"hidden\";\n";
    return text;
}

// Runs the program on the input and stops it with SIGTERM once it has read half of the input's bytes
// after naming it (the read counter before the name is its start-up's).
DidodRun stopHalfway(const std::string& input, const std::string& picture, bool& signalled)
{
    const long long half = static_cast<long long>(std::filesystem::file_size(input) / 2);
    signalled = false;
    const OutputWatch watch = [&](pid_t pid, const std::string& out) {
        if (signalled || out.find("Rendering ") == std::string::npos) return;
        const long long start = bytesRead(pid);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
        long long now = start;
        while (now >= 0 && now - start < half && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            now = bytesRead(pid);
        }
        if (now < 0) return;
        ::kill(pid, SIGTERM);
        signalled = true;
    };
    return runDidod({"-i:" + input, "-res:32x32", "-o:" + picture}, {}, watch, 240);
}

} // namespace

TEST(CliReadStop, AStopDuringTheReadOfALargeInputEndsTheRead)
{
    TempDir dir;
    const struct {
        const char* what;
        std::string name;
        const char* message;
    } cases[] = {
        {"an OBJ model", "grid.obj", "The import of '"},
        {"an ASCII STL model", "grid.stl", "The import of '"},
        {"a USD text stage", "grid.usda", "The import of '"},
        {"scene text", "nodes.qsa", "The read of '"},
        {"a binary scene", "nodes.qsx", "The read of '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.name);
        if (c.name == "grid.obj") dir.write(c.name, objGrid(1000));
        if (c.name == "grid.stl") dir.write(c.name, stlGrid(560));
        if (c.name == "grid.usda") dir.write(c.name, usdaGrid(1000));
        if (c.name == "nodes.qsa") dir.write(c.name, manyNodes(200000));
        if (c.name == "nodes.qsx") {
            // Written through the SDK from the scene text.
            hv::didod_sdk::Scene scene;
            ASSERT_TRUE(scene.loadDefs(hv::String()));
            const std::string text = dir.write("source.qsa", manyNodes(200000));
            ASSERT_FALSE(scene.read(hv::String(text.c_str()), false, nullptr).isNullHandle());
            ASSERT_TRUE(scene.writeCopy(hv::String(path.c_str()), nullptr));
            std::filesystem::remove(text);
        }
        bool signalled = false;
        const DidodRun run = stopHalfway(path, dir.file("out.png"), signalled);
        std::filesystem::remove(path);
        ASSERT_TRUE(signalled) << run.both;
        EXPECT_EQ(run.status, 128 + SIGTERM) << run.both;
        EXPECT_TRUE(contains(run.both,
            std::string(c.message) + std::filesystem::weakly_canonical(path).string() + "' is stopped."))
            << run.both;
        EXPECT_TRUE(contains(run.both, "nothing was rendered")) << run.both;
        EXPECT_FALSE(contains(run.both, "[ERROR]")) << run.both;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    }
}
