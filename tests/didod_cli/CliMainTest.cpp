// The entry and mode dispatch, run on the built executable.
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace didod_cli_test;

namespace {

const std::string kRule(79, '=');

// The error box's two streams: the rules on standard output, the text on standard error.
void expectErrorBox(const DidodRun& run, const std::string& text)
{
    EXPECT_NE(run.out.find("\n" + kRule + "\n" + kRule + "\n\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(" [ERROR] " + text + "\n"), std::string::npos) << run.err;
}

struct DispatchCase {
    const char* what;
    std::vector<std::string> args;
    bool dev;
    int status;
    std::vector<std::string> expected; // texts that appear in the output, in this order
    std::string errorBox = {};         // the text of an error box, when one is expected
};

} // namespace

TEST(CliDispatch, AnswersEachCommandWithItsTextAndExitCode)
{
    TempDir dir;
    std::string text = dir.write("notes.txt", "not a scene\n");
    const DispatchCase cases[] = {
        {"no arguments", {}, false, 0, {"Didod CLI", "USAGE\n\n    didod [-i:path] [-o:path] [-v|-h|"}},
        {"unknown argument", {"-bogus"}, false, 1, {"Received arguments: ", "Unknown argument: -bogus"}},
        {"two unknown arguments", {"-bogus", "--worse"}, false, 1, {"Unknown arguments: -bogus, --worse"}},
        {"Vulkan report", {"-vi"}, false, 0, {"vulkan report\n\n  best group:     ", "  compute queue:  "}},
        {"Vulkan report with an unknown argument", {"-vi", "-bogus"}, false, 0, {"vulkan report"}},
        {"help with an unknown argument", {"-h", "-bogus"}, false, 0, {"Didod CLI"}},
        {"EM outside developer mode", {"-em"}, false, 1, {"Unknown argument: -em"}},
        {"total angle in developer mode", {"-tta:90"}, true, 1, {"Unknown argument: -tta:90"}},
        {"begin angle outside developer mode", {"-ttb:90"}, false, 1, {"Unknown argument: -ttb:90"}},
        {"missing input", {"-i:" + dir.file("none.qsa")}, false, 1, {},
            "Input file not found: " + dir.file("none.qsa")},
        {"missing input with listNodes", {"-i:" + dir.file("none.qsx"), "-ln:camera"}, false, 1, {},
            "Input file not found: " + dir.file("none.qsx")},
        {"existing text file", {"-i:" + text}, false, 1, {},
            "We don't know what to do with the input file: " + text},
        {"machine information before Vadevodo", {"-mi", "-ws"}, false, 0,
            {"Didod CLI 26.4.0.0", " Machine:  "}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        DidodEnv env;
        env.dev = c.dev;
        DidodRun run = runDidod(c.args, env);
        EXPECT_EQ(run.status, c.status) << run.both;
        size_t at = 0;
        for (const std::string& e : c.expected) {
            size_t found = run.both.find(e, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << e << "\nin:\n" << run.both;
            if (found != std::string::npos) at = found + e.size();
        }
        if (!c.errorBox.empty()) expectErrorBox(run, c.errorBox);
    }
}

// The help names the program as it was started, spells each long name as it is registered (which
// is matched in any case) and names every nickname that a fragment takes.
TEST(CliDispatch, TheHelpNamesTheProgramAsStartedAndEachOptionAsRegistered)
{
    const DidodRun help = runDidod({"-h"});
    EXPECT_EQ(help.status, 0) << help.both;
    for (const std::string& said : {std::string("USAGE\n\n    didod [-i:path] [-o:path] [-v|-h|-i|-o|-mi|"),
             std::string("        -fm [ --forceMerge ]\n        /fm [  /forceMerge ]\n"),
             std::string("        -fqd [ --finalQsiDir ]\n"),
             std::string("Currently supported are nnstate, nnworld, nnsettings, nnbeautyPass, nncameraXform, "
                         "nncamera, nnlens, nnsensor, nnregion, nnenvironment, nnsun, and nngroundPlane. ")})
        EXPECT_TRUE(contains(help.out, said)) << said << "\nin:\n" << help.out;
    EXPECT_FALSE(contains(help.out, "didod_cli")) << help.out;

    TempDir dir;
    const std::string link = dir.file("render");
    std::filesystem::create_symlink(HV_DIDOD_EXE, link);
    std::string out;
    if (FILE* p = ::popen(("'" + link + "' -h").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        EXPECT_EQ(::pclose(p), 0) << out;
    }
    EXPECT_TRUE(contains(out, "USAGE\n\n    render [-i:path] [-o:path]")) << out;
}

TEST(CliDispatch, VersionRequestPrintsFourComponentsWithoutNewlineWhateverElseIsGiven)
{
    for (auto args : {std::vector<std::string> {"-v"}, {"--version", "-bogus"}, {"/V", "-i:nowhere.qsa"}}) {
        DidodRun run = runDidod(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "26.4.0.0");
    }
}
