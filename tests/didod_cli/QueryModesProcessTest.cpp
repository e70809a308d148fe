// The query, help and merge modes run on the built executable: their answers on standard
// output, and each kind of bad input with its message and exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

// world -> boxX -> box, with the material red on boxX, written as a scene file.
std::string writeScene(const TempDir& dir)
{
    Scene scene;
    EXPECT_TRUE(scene.loadDefs(hv::String()));
    Node boxX = scene.createNode("xform", "boxX", "");
    Node box = scene.createNode("box", "box", "");
    Node red = scene.createNode("principled", "red", "");
    EXPECT_TRUE(boxX["material"].setNode(red) && box["sizeX"].setReal(2.0));
    EXPECT_TRUE(box.parentTo(boxX) && boxX.parentTo(scene.world(true)));
    const std::string path = dir.file("scene.qsx");
    EXPECT_TRUE(scene.write(path.c_str(), nullptr));
    return path;
}

TEST(CliQueriesRun, FileDigestsAreSixtyFourUpperCaseDigitsWithoutNewline)
{
    TempDir dir;
    const struct {
        const char* content;
        const char* digest;
    } cases[] = {{"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"}};
    for (const auto& c : cases) {
        const std::string path = dir.write("file", c.content);
        const DidodRun run = runDidod({"-fh", "-i:" + path});
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_EQ(run.out, c.digest);
    }
}

TEST(CliQueriesRun, ScalarInputsOfAUserLibraryInTheirLines)
{
    TempDir user;
    fs::create_directories(user.file("nodes"));
    user.write("nodes/lib.qnd", R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
        "tZeta": {"inputs": {"count": {"type": "int", "value": 4, "min": 1, "max": 8, "smin": 2, "smax": 6,
                                       "prec": 0, "step": 1, "units": "px"}}},
        "talpha": {"inputs": {"mode": {"type": "uint", "value": 2, "enum": {"values": [1, 2]}},
                              "gain": {"type": "real", "value": 0.5}}},
        "tabstract": {"abstract": true, "inputs": {"skipped": {"type": "int"}}},
        "tinternal": {"internal": true, "inputs": {"skipped": {"type": "int"}}}})");
    DidodEnv env;
    env.userDir = user.path();
    // The child takes its node libraries from this folder, whatever the test program set.
    const char* set = std::getenv("DIDOD_NODES_DIR");
    const std::string saved = set ? set : "";
    setenv("DIDOD_NODES_DIR", user.file("nodes").c_str(), 1);
    const DidodRun run = runDidod({"-psi"}, env);
    if (set)
        setenv("DIDOD_NODES_DIR", saved.c_str(), 1);
    else
        unsetenv("DIDOD_NODES_DIR");
    EXPECT_EQ(run.status, 0) << run.both;
    // The kinds in case-blind order among the built-in ones: talpha before tZeta.
    const std::string own[] = {"\ntalpha.gain:type=Real;isEnum=false;value=0.5;min=0;max=1;smin=0;smax=1;"
                               "prec=3;step=0.01;units=\"\";\n",
        "\ntalpha.mode:type=UInt;isEnum=true;value=2;values={0=1,1=2};units=\"\";\n",
        "\ntZeta.count:type=Int;isEnum=false;value=4;min=1;max=8;smin=2;smax=6;prec=0;step=1;units=\"px\";"
        "\n"};
    size_t at = 0;
    for (const std::string& line : own) {
        const size_t found = run.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size() - 1;
    }
    EXPECT_EQ(run.out.find("skipped"), std::string::npos);
    EXPECT_NE(run.out.find("box.sizeX:type=Real;"), std::string::npos) << "the built-in kinds are listed too";
}

TEST(CliQueriesRun, NodeListsAndAttributeQueriesOfASceneFile)
{
    TempDir dir;
    const std::string scene = writeScene(dir);
    const DidodRun listed = runDidod({"-i:" + scene, "-ln: xform , principled "});
    EXPECT_EQ(listed.status, 0) << listed.both;
    EXPECT_EQ(listed.out.substr(listed.out.rfind('\n', listed.out.size() - 2) + 1), "red,boxX,world\n");

    const DidodRun queried = runDidod({"-i:" + scene, "-qa:box.sizeX;box.nosuch;;boxX.material"});
    EXPECT_EQ(queried.status, 1);
    EXPECT_NE(queried.out.find("2f\nERROR: attr not found: box.nosuch\nred\n"), std::string::npos)
        << queried.out;
}

TEST(CliQueriesRun, BadInputGetsItsMessageAndExitCode)
{
    TempDir dir;
    const std::string scene = writeScene(dir);
    const std::string broken = dir.write("broken.qsx", "this is no scene");
    const std::string notes = dir.write("notes.txt", "text");
    const std::string badLib = dir.write("bad.qnd", "{ not json");
    const std::string below = dir.file("notes.txt/out");
    writeRenderImage(dir.file("a.qsi"), 10.0f, 1);
    writeRenderImage(dir.file("b.qsi"), 20.0f, 2);
    writeRenderImage(dir.file("wide.qsi"), 5.0f, 3, {5, 3});
    dir.write("exists.qsi", "old");
    dir.write("junk.qsi", "no render image");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> texts; // in order, in both streams
        std::string out = {};           // the whole of standard output, when it matters
    };
    const Case cases[] = {
        {"digest of a missing file", {"-fh", "-i:" + dir.file("gone.bin")}, 1,
            {"Cannot hash nonexistent input file: " + dir.file("gone.bin")},
            "[ERROR] Cannot hash nonexistent input file: " + dir.file("gone.bin") + "\n"},
        {"node list of an unreadable scene", {"-i:" + broken, "-ln:xform"}, 1,
            {"Failed to read input file: " + broken}},
        {"node list of a kind that does not exist", {"-i:" + scene, "-ln:xform,bogus"}, 1,
            {"[ERROR] Unknown node kind: bogus"}},
        {"node list with the kind after a blank", {"-i:" + scene, "-ln", "material"}, 1,
            {"[ERROR] No node kind given to --listNodes"}},
        {"node list of an abstract kind", {"-i:" + scene, "-ln:material"}, 0, {"red\n"}},
        {"query of an unreadable scene", {"-i:" + broken, "-qa:box.sizeX"}, 1,
            {"Failed to read input file: " + broken}},
        {"help without input or output", {"-hg"}, 3,
            {"Neither .qnd input file nor .html output file specified."}},
        {"help of another kind of file", {"-hg", "-i:" + notes}, 1,
            {"Expected .qnd input file, got " + notes}},
        {"help of definitions that do not parse", {"-hg", "-i:" + badLib}, 2,
            {"Failed to load definitions from " + badLib}},
        {"help into a path below a file", {"-hg", "-o:" + below}, 4,
            {"Failed to open ofile file for writing: " + below}},
        {"merge without output", {"-m", dir.file("a.qsi")}, 1, {"Cannot merge, no output QSI specified."}},
        {"merge over an existing file", {"-m", "-o:" + dir.file("exists"), dir.file("a.qsi")}, 2,
            {"Cannot merge over existing file: " + dir.file("exists.qsi")
                + " (use --forceOverwrite to override)"}},
        {"merge over an existing file, forced", {"-m", "-fo", "-o:" + dir.file("exists"), dir.file("a")}, 0,
            {"QSIs merged to " + dir.file("exists.qsi")}},
        {"merge of missing inputs only", {"-m", "-o:" + dir.file("m1"), dir.file("x"), dir.file("y.qsi")}, 3,
            {"Cannot merge non-existent QSI file: " + dir.file("x.qsi"),
                "Cannot merge non-existent QSI file: " + dir.file("y.qsi"),
                "Cannot merge, no valid input QSI files specified."}},
        {"merge of files that are no render images", {"-m", "-o:" + dir.file("m2"), dir.file("junk.qsi")}, 4,
            {"Merge failed: cannot read " + dir.file("junk.qsi") + ": wrong file ID."}},
        {"merge with an input of another resolution",
            {"-m", "-o:" + dir.file("m3"), dir.file("a"), dir.file("wide"), dir.file("b")}, 1,
            {"resolution mismatch",
                "Not every input is merged: " + dir.file("m3.qsi") + " holds the others"}},
        {"merge into a path below a file", {"-m", "-o:" + below, dir.file("a")}, 5,
            {"Failed to save " + below + ".qsi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DidodRun run = runDidod(c.args);
        EXPECT_EQ(run.status, c.status) << run.both;
        size_t at = 0;
        for (const std::string& t : c.texts) {
            const size_t found = run.both.find(t, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << t << "\nin:\n" << run.both;
            if (found != std::string::npos) at = found + t.size();
        }
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out);
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("m1.qsi")) || fs::exists(dir.file("m2.qsi")));
}

} // namespace
