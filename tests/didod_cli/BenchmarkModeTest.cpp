// The benchmark mode through the real executable: with a fresh user folder the program writes the
// preview scene there, renders it exposed for its light and ends with the mean of its figures.
#include "didod_cli/BenchmarkMeter.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace didod_cli_test;

TEST(BenchmarkMeter, TheSummaryIsTheRoundedMeanOfTheFiguresReported)
{
    hv::didod_cli::BenchmarkMeter meter;
    EXPECT_EQ(std::string(meter.summary().c_str()), "Benchmark: the render reported no figure.");
    for (unsigned long figure : {1000ul, 0ul, 1003ul, 1006ul})
        meter.onProgress("beauty", hv::didod_sdk::Progress("Ziziro", 0.5, 3ul, figure, 0l));
    EXPECT_EQ(meter.count(), 3u);
    EXPECT_EQ(std::string(meter.summary().c_str()),
        "Benchmark: 1003 thousand samples per second (the mean of 3 figures).");
}

TEST(BenchmarkMode, RendersThePreviewSceneExposedAndEndsWithTheMeanOfItsFigures)
{
    TempDir user;
    DidodEnv env;
    env.userDir = user.path();
    // A small picture and a low level keep the render to seconds; the scene is the stored one.
    DidodRun run = runDidod({"-bm", "-res:96x64", "-pf:with nnbeautyPass:\n .targetLevel = 2;\n"}, env);
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver in this build";
    ASSERT_EQ(run.status, 0) << run.both;
    EXPECT_EQ(run.both.find("too few points"), std::string::npos) << run.both;
    EXPECT_TRUE(std::filesystem::exists(user.path() + "/preview")) << "the preview folder of the user";

    // The closing line is the mean of the stream's figures, said once, after "Done.". The console
    // prints the latest report at its own interval, so it may show fewer figures than the meter
    // counted: the mean lies within the printed ones' range and counts at least as many.
    std::vector<double> figures;
    const std::regex bench(R"(Bench: (\d+))");
    for (std::sregex_iterator i(run.out.begin(), run.out.end(), bench), end; i != end; ++i)
        if (std::stoul((*i)[1].str()) > 0) figures.push_back(std::stod((*i)[1].str()));
    ASSERT_FALSE(figures.empty()) << run.out;
    std::smatch closing;
    const std::regex summary(
        R"(Benchmark: (\d+) thousand samples per second \(the mean of (\d+) figures?\)\.)");
    ASSERT_TRUE(std::regex_search(run.out, closing, summary)) << run.out;
    const size_t at = size_t(closing.position(0));
    const double mean = std::stod(closing[1].str());
    EXPECT_GE(std::stoul(closing[2].str()), figures.size()) << run.out;
    EXPECT_GE(mean, std::round(*std::min_element(figures.begin(), figures.end()))) << run.out;
    EXPECT_LE(mean, std::round(*std::max_element(figures.begin(), figures.end()))) << run.out;
    EXPECT_EQ(run.out.find("Benchmark: ", at + 1), std::string::npos) << run.out;
    EXPECT_GT(at, run.out.find(" Done.")) << run.out;
    EXPECT_EQ(run.out.find("Bench: ", at), std::string::npos) << "nothing reported after it\n" << run.out;

    // The picture is exposed for the preview's sky: neither nearly black nor washed out.
    std::smatch saved;
    const std::regex savedPng(R"(Saved PNG: (\S+) \[)");
    ASSERT_TRUE(std::regex_search(run.out, saved, savedPng)) << run.out;
    auto in = OIIO::ImageInput::open(saved[1].str());
    ASSERT_TRUE(in) << OIIO::geterror();
    const OIIO::ImageSpec& spec = in->spec();
    std::vector<unsigned char> px(size_t(spec.width) * spec.height * spec.nchannels);
    ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, px.data()));
    double level = 0;
    for (size_t i = 0; i < px.size(); i += spec.nchannels) level += (px[i] + px[i + 1] + px[i + 2]) / 3.0;
    level /= double(spec.width) * spec.height;
    EXPECT_GT(level, 60.0);
    EXPECT_LT(level, 200.0);
}

// Without a user folder there is no preview scene to render: the benchmark fails with exit code 1
// and renders nothing.
TEST(BenchmarkMode, WithoutAUserFolderItFails)
{
    DidodEnv env;
    env.unset = {"DIDOD_USER_DIR", "HOME"};
    DidodRun run = runDidod({"-bm"}, env);
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_NE(run.both.find("Unable to find preview QSZ: failed to find/create preview directory."),
        std::string::npos)
        << run.both;
    EXPECT_NE(run.err.find(" [ERROR] Cannot run the benchmark: its preview scene cannot be made.\n"),
        std::string::npos)
        << run.both;
    EXPECT_EQ(run.both.find("Rendering "), std::string::npos) << run.both;
}
