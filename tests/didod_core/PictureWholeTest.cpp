// A production picture whose rows find no memory for their cells (the cell-row switch refuses them):
// the render image says so, the picture files refuse it and keep the earlier file, and a render of
// either solver whose finished picture cannot be made whole fails, through the engine as a user's
// render runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "didod/core/qsi/CellKernel.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::String;

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// While it lives, every reconstruction's rows of cells are refused.
struct CellRowsRefused {
    CellRowsRefused() { hv::didod::refuseCellRowsForTesting(true); }
    ~CellRowsRefused() { hv::didod::refuseCellRowsForTesting(false); }
};

// The bundled sample at 64 x 36, a few samples, its picture "rows.png" in dir; no render image resumed.
sdk::Scene sample(const char* solver, const std::filesystem::path& dir)
{
    sdk::Scene s = coreonly::coreScene();
    const std::string file = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";
    EXPECT_FALSE(s.read(file.c_str(), false, nullptr).isNullHandle());
    s.camera()[String("resolution")].set(hv::math::Vec2d {{64.0, 36.0}});
    sdk::Node pass = s.beautyPass();
    pass[String("solver")].setString(String(solver));
    pass[String("timeLimit")].set(0.0);
    pass[String("targetNoise")].set(0l);
    pass[String("samplesLimit")].set(0.004);
    pass[String("targetLevel")].setUInt(2ul);
    pass[String("resume")].setString(String("disabled"));
    s.settings(true)[String("outputDir")].set(String(dir.string().c_str()));
    s.settings(true)[String("outputName")].set(String("rows"));
    s.settings(true)[String("threads")].set(2l);
    return s;
}

// Renders the scene through the engine to its end; false when it failed. picture: the file the SDK's
// writeImage is asked for afterwards; written: its answer.
bool render(sdk::Scene& scene, const std::filesystem::path& picture, bool& written)
{
    engineexr::Stopped stopped; // outlives the engine
    sdk::Engine engine;
    engine.subscribe(&stopped);
    EXPECT_TRUE(engine.loadScene(scene));
    EXPECT_TRUE(engine.start());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(stopped.count.load() > 0 && engine.stopped()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(engine.stopped());
    const bool failed = engine.failed();
    written = engine.writeImage(String("beauty"), String(picture.string().c_str()), 8, String("sRGB"));
    engine.unsubscribe(&stopped);
    return !failed;
}

} // namespace

// Either kind of picture making (from the cell picture, or from the cells' colours as they are read):
// rows without memory are reported by the render image, warned of once, and its picture files refuse
// the picture with one error, leaving the earlier file; the next whole picture is written again.
TEST(PictureWhole, ARenderImageWhosePictureMissesRowsDoesNotWriteIt)
{
    using namespace hv::didod;
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("didod_rows_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "rows.exr";
    const uint32_t w = 12, h = 8;
    ImageFloat3 colour({w, h});
    for (uint64_t i = 0; i < colour.elementCount(); ++i) colour.data[i] = {0.3f, 0.4f, 0.5f};
    ImageFloat luminance;
    luminance.allocate({2 * w, 2 * h});
    for (uint64_t i = 0; i < luminance.pixelCount(); ++i) luminance.data[i] = 0.4f;
    Reinhard tone;
    for (bool guides : {true, false}) {
        SCOPED_TRACE(guides ? "from the cell picture" : "from the cells' colours");
        qsi::Qsi q;
        q.guides = guides;
        q.startRegionPool(3);
        ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
        write(file, "earlier");
        LogCapture log;
        hv::String colourSpace("linear");
        {
            CellRowsRefused refused;
            for (int twice = 0; twice < 2; ++twice)
                EXPECT_FALSE(q.generateImageFromPRO_CPU(false, tone, colour, luminance, {0, 0}, {w, h}, 1.0f,
                    qsi::EnumTonemappingMode::Clamped, false));
        }
        EXPECT_TRUE(q.pictureWhole.missesRows());
        EXPECT_FALSE(writeOutputImage(q, sdk::Node(), hv::String(file.string().c_str()), 32, colourSpace));
        EXPECT_EQ(contents(file), "earlier");
        EXPECT_EQ(log.count("Production picture: no memory for some of its rows"), 1);
        EXPECT_EQ(log.lines(hv::LogType::Error).size(), 1u);
        EXPECT_TRUE(log.contains(hv::LogType::Error, "the file is left as it is"));
        EXPECT_TRUE(q.generateImageFromPRO_CPU(
            false, tone, colour, luminance, {0, 0}, {w, h}, 1.0f, qsi::EnumTonemappingMode::Clamped, false));
        EXPECT_TRUE(writeOutputImage(q, sdk::Node(), hv::String(file.string().c_str()), 32, colourSpace));
        EXPECT_NE(contents(file), "earlier");
    }
    std::filesystem::remove_all(dir);
}

// Both solvers, through the engine: with the rows refused the render fails, with an error that names
// the picture and the warning of what was given up, the earlier picture stays, and the SDK's
// writeImage writes nothing; a render with its memory succeeds, prints no error and writes the picture.
TEST(PictureWhole, ARenderWhoseFinishedPictureMissesRowsFailsAndKeepsTheEarlierPicture)
{
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        const std::filesystem::path dir = std::filesystem::temp_directory_path()
            / ("didod_rows_" + std::string(solver) + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::filesystem::path picture = dir / "rows.png", asked = dir / "asked.png";
        write(picture, "earlier");
        for (bool refuse : {true, false}) {
            SCOPED_TRACE(refuse ? "rows refused" : "with memory");
            sdk::Scene scene = sample(solver, dir);
            LogCapture log;
            bool written = false;
            bool rendered = false;
            if (refuse) {
                CellRowsRefused refused;
                rendered = render(scene, asked, written);
            } else {
                rendered = render(scene, asked, written);
            }
            EXPECT_EQ(rendered, !refuse);
            EXPECT_EQ(written, !refuse);
            EXPECT_EQ(std::filesystem::exists(asked), !refuse);
            EXPECT_EQ(contents(picture) == "earlier", refuse);
            EXPECT_EQ(log.lines(hv::LogType::Error).empty(), !refuse);
            EXPECT_EQ(log.contains(hv::LogType::Error, (dir / "rows.png").string()), refuse);
            EXPECT_EQ(log.count("Production picture: no memory for some of its rows"), refuse ? 1 : 0);
        }
        std::filesystem::remove_all(dir);
    }
}
