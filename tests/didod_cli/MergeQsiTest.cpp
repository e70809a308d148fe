// Merging render-image files from the command line: which arguments become inputs, the output's
// extension, and that the merged file holds the sum of its inputs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "hv_core/cli/Args.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_core/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using hv::didod::QsiOld;
using hv::didod::uint2;

class CliMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::canonical(temp.path()).string();
        old = fs::current_path();
        fs::current_path(dir);
        writeRenderImage(dir + "/a.qsi", 10.0f, 1);
        writeRenderImage(dir + "/b.qsi", 20.0f, 2);
    }
    void TearDown() override { fs::current_path(old); }
    int merge(std::vector<std::string> arguments)
    {
        return hv::didod_cli::mergeQsiFiles(commandLine(arguments));
    }

    didod_cli_test::TempDir temp;
    std::string dir;
    fs::path old;
};

TEST_F(CliMerge, InputsAreThePlainArguments)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string output;       // the file written
        std::vector<float> seeds; // the inputs merged
    };
    fs::create_directory(dir + "/sub");
    const Case cases[] = {
        {"extension added to the output and inputs", {"-m", "-o:out", "a", "b.qsi"}, dir + "/out.qsi",
            {10, 20}},
        {"input option values are no inputs", {"-m", "-i:a.qsi", "-o:one.qsi", "b"}, dir + "/one.qsi", {20}},
        {"absolute inputs and output", {"-m", "-o:" + dir + "/sub/../abs", dir + "/a.qsi", dir + "//b.qsi"},
            dir + "/abs.qsi", {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(merge(c.arguments), 0);
        QsiOld merged;
        hv::didod::QsiHeader header;
        hv::String error;
        ASSERT_TRUE(merged.loadWithCreate(header, c.output.c_str(), &error)) << error.buf();
        float seedSum = 0.0f;
        for (float s : c.seeds) seedSum += s;
        const float n = float(c.seeds.size());
        EXPECT_EQ(merged.header.iterations, uint64_t(seedSum));
        EXPECT_EQ(merged.hostIds.size, c.seeds.size());
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint32_t i = y * 4 + x;
                EXPECT_EQ(merged.sampleCounts(x, y), uint32_t(seedSum) + uint32_t(n) * i);
                const uint64_t k = uint64_t(y) * merged.colourSum.width + x;
                EXPECT_EQ(merged.colourSum(x, y).x, seedSum + n * float(k));
                EXPECT_EQ(merged.colourSum(x, y).y, 2.0f * seedSum);
            }
    }
}

TEST_F(CliMerge, MissingInputsAreWarnedAboutAndAnotherResolutionIsSkipped)
{
    writeRenderImage(dir + "/wide.qsi", 5.0f, 3, {5, 3});
    LogCapture log;
    EXPECT_EQ(merge({"-m", "-o:out", "gone", "a", "wide", "also-gone.qsi"}), 1);
    EXPECT_TRUE(log.contains("Cannot merge non-existent QSI file: gone.qsi"));
    EXPECT_TRUE(log.contains("Cannot merge non-existent QSI file: also-gone.qsi"));
    EXPECT_TRUE(log.contains("resolution mismatch"));
    EXPECT_EQ(log.count("Cannot merge non-existent"), 2) << "options are no inputs";
    EXPECT_TRUE(log.contains("Not every input is merged: " + dir
        + "/out.qsi holds the others; left out: "
          "gone.qsi: file not found; also-gone.qsi: file not found; wide.qsi: "
          "resolution mismatch (expected 4 x 3, found 5 x 3)."));
    EXPECT_FALSE(log.contains("QSIs merged to"));
    QsiOld merged;
    hv::didod::QsiHeader header;
    ASSERT_TRUE(merged.loadWithCreate(header, (dir + "/out.qsi").c_str(), nullptr));
    EXPECT_EQ(merged.header.iterations, 10u);
}

// A name that holds a file is merged as it is (a render image kept aside as NAME.qsi.bak-N, a file
// without an extension); ".qsi" goes in place of the extension only of a name where no file is.
TEST_F(CliMerge, AGivenNameThatHoldsAFileIsTakenAsItIs)
{
    fs::copy_file(dir + "/b.qsi", dir + "/dd.qsi.bak-2");
    writeRenderImage(dir + "/plain", 30.0f, 3);
    writeRenderImage(dir + "/plain.qsi", 40.0f, 4);
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        uint64_t iterations; // the seeds of the inputs merged, added
    } cases[] = {
        {"a kept-aside render image", {"a.qsi", "dd.qsi.bak-2"}, 30},
        {"a file without an extension, beside NAME.qsi", {"a", "plain"}, 40},
        {"NAME.qsi when no file is at the name", {"a.exr", "plain.qsi"}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments {"-m", "-fo", "-o:out"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        LogCapture log;
        ASSERT_EQ(merge(arguments), 0);
        QsiOld merged;
        hv::didod::QsiHeader header;
        ASSERT_TRUE(merged.loadWithCreate(header, (dir + "/out.qsi").c_str(), nullptr));
        EXPECT_EQ(merged.header.iterations, c.iterations);
    }
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a render image with the 64-bit header field at the offset set (little-endian).
void writeWithField(const std::string& path, std::string bytes, size_t offset, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The program's merge mode refuses an input whose data cannot be weighed (no iterations) or read
// (a version it does not know), and never writes over one of its inputs, even when forced to
// overwrite; it writes nothing then and leaves every input as it was.
TEST(CliMergeProgram, RefusesInputsOfNoIterationsOrUnknownVersionAndNeverWritesOverAnInput)
{
    didod_cli_test::TempDir temp;
    const std::string dir = fs::canonical(temp.path()).string();
    writeRenderImage(dir + "/a.qsi", 10.0f, 1);
    writeRenderImage(dir + "/b.qsi", 20.0f, 2);
    const std::string b = readAll(dir + "/b.qsi");
    // The version at byte 3, the iterations at byte 19.
    auto withField = [&](const char* name, size_t offset, uint64_t value) {
        writeWithField(dir + "/" + name, b, offset, value);
    };
    withField("zero.qsi", 19, 0);
    withField("v99.qsi", 3, 99);
    fs::create_symlink(dir + "/b.qsi", dir + "/link.qsi");
    const std::vector<std::string> files {"a.qsi", "b.qsi", "zero.qsi", "v99.qsi"};
    std::vector<std::string> before;
    for (const std::string& f : files) before.push_back(readAll(dir + "/" + f));

    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string said;
        std::string output; // a file that must not be written
    } cases[] = {
        {"a later input of no iterations", {"-o:" + dir + "/m1", dir + "/a", dir + "/zero"}, 4,
            "Merge failed: cannot merge " + dir + "/zero.qsi: it counts no iterations.", dir + "/m1.qsi"},
        {"a first input of no iterations", {"-o:" + dir + "/m2", dir + "/zero", dir + "/a"}, 4,
            "Merge failed: cannot merge " + dir + "/zero.qsi: it counts no iterations.", dir + "/m2.qsi"},
        {"an input of an unknown version", {"-o:" + dir + "/m3", dir + "/a", dir + "/v99"}, 4,
            "Merge failed: cannot read " + dir + "/v99.qsi: unknown version 99 (versions 4 to 7 are read).",
            dir + "/m3.qsi"},
        {"the output is an input, forced", {"-fo", "-o:" + dir + "/a", dir + "/a", dir + "/b"}, 2,
            "Cannot merge over one of its inputs: " + dir + "/a.qsi", ""},
        {"the output is a link to an input, forced", {"-fo", "-o:" + dir + "/link", dir + "/a", dir + "/b"},
            2, "Cannot merge over one of its inputs: " + dir + "/b.qsi", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args {"-m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const didod_cli_test::DidodRun run = didod_cli_test::runDidod(args);
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_NE(run.both.find(c.said), std::string::npos) << run.both;
        EXPECT_EQ(run.both.find("QSIs merged to"), std::string::npos) << run.both;
        if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(c.output));
        }
        EXPECT_TRUE(fs::is_symlink(dir + "/link.qsi"));
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(readAll(dir + "/" + files[i]), before[i]) << files[i];
    }
    // The same inputs, good ones only, merge.
    const didod_cli_test::DidodRun good
        = didod_cli_test::runDidod({"-m", "-o:" + dir + "/m4", dir + "/a", dir + "/b"});
    EXPECT_EQ(good.status, 0) << good.both;
    EXPECT_TRUE(fs::exists(dir + "/m4.qsi"));
}

// A merge that leaves out an input (missing, of another scene, of another resolution, of an older
// version) writes the merge of the others, names the input and why, and exits 1 for the script.
TEST(CliMergeProgram, AMergeThatLeavesOutAnInputExitsOneAndNamesIt)
{
    didod_cli_test::TempDir temp;
    const std::string dir = fs::canonical(temp.path()).string();
    writeRenderImage(dir + "/a.qsi", 10.0f, 1);
    writeRenderImage(dir + "/b.qsi", 20.0f, 2);
    writeRenderImage(dir + "/wide.qsi", 20.0f, 2, {5, 3});
    const std::string b = readAll(dir + "/b.qsi");
    // The version at byte 3, the scene hash at byte 11.
    auto withField = [&](const char* name, size_t offset, uint64_t value) {
        writeWithField(dir + "/" + name, b, offset, value);
    };
    withField("other.qsi", 11, 78);
    withField("v6.qsi", 3, 6);
    const struct {
        const char* what;
        std::string input;
        std::string said;
    } cases[] = {
        {"a missing input", "nothere.qsi", "nothere.qsi: file not found"},
        {"another scene", "other.qsi", "other.qsi: hash mismatch (expected 77, found 78)"},
        {"another resolution", "wide.qsi", "wide.qsi: resolution mismatch (expected 4 x 3, found 5 x 3)"},
        {"an older version", "v6.qsi", "v6.qsi: version mismatch ( minimum expected 7, found 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir + "/m.qsi");
        const didod_cli_test::DidodRun run
            = didod_cli_test::runDidod({"-m", dir + "/a.qsi", dir + "/" + c.input, "-o:" + dir + "/m.qsi"});
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_NE(run.both.find("Not every input is merged: " + dir + "/m.qsi holds the others; left out: "),
            std::string::npos)
            << run.both;
        EXPECT_NE(run.both.find(c.said), std::string::npos) << run.both;
        EXPECT_EQ(run.both.find("QSIs merged to"), std::string::npos) << run.both;
        QsiOld merged;
        hv::didod::QsiHeader header;
        ASSERT_TRUE(merged.loadWithCreate(header, (dir + "/m.qsi").c_str(), nullptr));
        EXPECT_EQ(merged.header.iterations, 10u) << "the merge of the others: a alone";
    }
}

} // namespace

// A merge asked to stop (SIGTERM from a scheduler, SIGINT from the terminal), here by a signal that
// was already waiting as it started (blocked by its parent, which the program lifts): it writes
// nothing at the output name, not even over a file there with -fo, leaves its inputs and the folder
// as they were, and ends as a program the signal ends.
TEST(CliMergeProgram, AStopSignalEndsTheMergeWithoutWritingIt)
{
    didod_cli_test::TempDir temp;
    const std::string dir = fs::canonical(temp.path()).string();
    writeRenderImage(dir + "/a.qsi", 10.0f, 1);
    writeRenderImage(dir + "/b.qsi", 20.0f, 2);
    const std::string a = readAll(dir + "/a.qsi"), b = readAll(dir + "/b.qsi");
    const struct {
        const char* name;
        int signal;
        bool overExisting;
    } cases[] = {{"TERM", SIGTERM, false}, {"INT", SIGINT, false}, {"TERM", SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.overExisting ? ", over a file with -fo" : ""));
        fs::remove(dir + "/m.qsi");
        if (c.overExisting) std::ofstream(dir + "/m.qsi") << "earlier";
        didod_cli_test::DidodEnv env;
        env.launcher = {"/usr/bin/perl", "-MPOSIX", "-e",
            std::string("sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIG") + c.name + ")); kill('" + c.name
                + "', $$); exec(@ARGV) or exit(99);"};
        if (!fs::exists(env.launcher[0])) GTEST_SKIP() << "no " << env.launcher[0];
        std::vector<std::string> args {"-m", dir + "/a.qsi", dir + "/b.qsi", "-o:" + dir + "/m.qsi"};
        if (c.overExisting) args.push_back("-fo");
        const didod_cli_test::DidodRun run = didod_cli_test::runDidod(args, env);
        EXPECT_EQ(run.status, 128 + c.signal) << run.both;
        EXPECT_NE(
            run.both.find(std::string("The merge was stopped by SIG") + c.name + ": nothing is written at "),
            std::string::npos)
            << run.both;
        if (c.overExisting) {
            EXPECT_EQ(readAll(dir + "/m.qsi"), "earlier");
        } else {
            EXPECT_FALSE(fs::exists(dir + "/m.qsi"));
        }
        EXPECT_EQ(readAll(dir + "/a.qsi"), a);
        EXPECT_EQ(readAll(dir + "/b.qsi"), b);
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(entries, c.overExisting ? 3u : 2u);
    }
}
