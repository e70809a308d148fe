// Merging render-image files from the command line: which arguments become inputs, the output's
// extension, and that the merged file holds the sum of its inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST_F(CliMerge, InputsAreThePlainArgumentsEachOnce)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string output;       // the file written
        std::vector<float> seeds; // the inputs merged
    };
    fs::create_directory(dir + "/sub");
    const Case cases[] = {
        {"extension added to the output and inputs, an input given twice",
            {"-m", "-o:out", "a", "a.qsi", "b"}, dir + "/out.qsi", {10, 20}},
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
    EXPECT_EQ(merge({"-m", "-o:out", "gone", "a", "wide", "also-gone.qsi"}), 0);
    EXPECT_TRUE(log.contains("Cannot merge non-existent QSI file: gone.qsi"));
    EXPECT_TRUE(log.contains("Cannot merge non-existent QSI file: also-gone.qsi"));
    EXPECT_TRUE(log.contains("resolution mismatch"));
    EXPECT_EQ(log.count("Cannot merge non-existent"), 2) << "options are no inputs";
    EXPECT_TRUE(log.contains("QSIs merged to " + dir + "/out.qsi"));
    QsiOld merged;
    hv::didod::QsiHeader header;
    ASSERT_TRUE(merged.loadWithCreate(header, (dir + "/out.qsi").c_str(), nullptr));
    EXPECT_EQ(merged.header.iterations, 10u);
}

} // namespace
