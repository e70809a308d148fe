// A scene that the SDK writes, in its own folder or another, stands at the written file and renders
// in memory the files it rendered before the write, with both solvers. The scene sees only a uniform image dome of a picture beside it (maps/sky.exr): every pixel
// of the linear picture holds pi L / (4 N^2 t) for the dome's luminance L = 683 k of a texel value k,
// at ISO 100, f-number N and shutter 1/t.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hv_core/math/Constants.h"
#include "tests/LogCapture.h"
#include "tests/SceneWriteTime.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "tests/didod_core/Watchdog.h"

namespace {

namespace sdk = hv::didod_sdk;
namespace fs = std::filesystem;
using hv::String;

constexpr int kSize = 32;
constexpr double kFStop = 4.0, kShutter = 100.0;
constexpr float kTexel = 0.5f;

// The scratch folder: the scene's own folder src/ with its picture in src/maps/.
struct Folder {
    fs::path root = fs::temp_directory_path() / ("didod_scene_write_render_" + std::to_string(::getpid()));
    Folder()
    {
        fs::remove_all(root);
        fs::create_directories(root / "src/maps");
        fs::create_directories(root / "src/sub");
        fs::create_directories(root / "other");
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string at(const char* name) const { return (root / name).string(); }
};

// A uniform grey picture of the texel value.
bool writeSky(const std::string& path)
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    const OIIO::ImageSpec spec(8, 4, 3, OIIO::TypeDesc::FLOAT);
    const std::vector<float> rgb(8 * 4 * 3, kTexel);
    const bool written = out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, rgb.data());
    out->close();
    return written;
}

// A camera of fixed exposure under the image dome that names maps/sky.exr relative to the scene.
struct SkyScene {
    updatekit::World world;
    sdk::Scene& s = world.s;
    sdk::Node pass;

    explicit SkyScene(const std::string& location)
    {
        sdk::Node camera = world.make("camera", "cam");
        camera[String("lens")].set(world.make("thinLens", "lens"));
        camera[String("sensor")].set(world.make("sensor", "sensor"));
        s.settings(true)[String("camera")].set(camera);
        camera[String("resolution")].set(hv::math::Vec2d {{double(kSize), double(kSize)}});
        camera[String("exposureMode")].setString(String("manual"));
        camera[String("shutter")].set(kShutter);
        camera[String("sensor")].asNode(false, nullptr)[String("iso")].set(100.0);
        camera[String("lens")].asNode(false, nullptr)[String("steps")][0ul][String("fStop")].set(kFStop);
        world.place(camera);
        sdk::Node dome = world.make("imageDome", "sky");
        dome[String("dir")].set(String("maps"));
        dome[String("file")].set(String("sky"));
        dome[String("ext")].set(String(".exr"));
        s.settings(true)[String("environment")].set(dome);
        pass = world.make("beautyPass", "beauty");
        pass[String("targetNoise")].set(0l);
        pass[String("samplesLimit")].set(0.008);
        pass[String("resume")].setString(String("disabled"));
        s.settings(true)[String("beautyPass")].set(pass);
        s.settings(true)[String("threads")].set(2l);
        s.setLocation(String(location.c_str()));
    }
    // The mean luminance of the picture the solver renders from the scene in memory.
    ::testing::AssertionResult render(const char* solver, const fs::path& out, double& mean)
    {
        pass[String("solver")].setString(String(solver));
        s.settings(true)[String("outputDir")].set(String(out.string().c_str()));
        engineexr::LinearRgb picture;
        ::testing::AssertionResult const r = engineexr::renderLinearExr(s, out, picture);
        mean = 0;
        const size_t n = size_t(picture.width) * picture.height;
        for (size_t i = 0; i < n; ++i) {
            const float* c = &picture.rgb[i * 3];
            mean += (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / double(n);
        }
        return r;
    }
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Written anywhere, as text or binary, the scene moves to the written file: it names the dome's
// picture as that file does (relative to it in the scene's own folder tree, else by full path),
// renders the same picture with both solvers, writes its render images beside the new file, and its
// next write is the same text.
TEST(WrittenScene, TheSceneMovesToTheWrittenFileAndRendersTheSameFiles)
{
    runWithWatchdog(280, [] {
        const Folder folder;
        ASSERT_TRUE(writeSky(folder.at("src/maps/sky.exr")));
        const std::string own = folder.at("src/scene.qsa");
        const std::string full = fs::canonical(folder.at("src/maps/sky.exr")).string();
        const struct {
            const char* target;
            std::string named; // the dome's picture as the scene names it afterwards
        } rows[] = {{"src/renamed.qsa", "maps/sky.exr"}, {"src/renamed.qsx", "maps/sky.exr"},
            {"src/sub/copy.qsa", "../maps/sky.exr"}, {"src/sub/copy.qsx", "../maps/sky.exr"},
            {"other/copy.qsa", full}, {"other/copy.qsx", full}};
        const double expected = hv::math::kPi * 683.0 * kTexel / (4 * kFStop * kFStop * kShutter);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.target);
            SkyScene scene(own);
            const std::string target = folder.at(row.target);
            ASSERT_TRUE(scene.s.write(String(target.c_str()), nullptr));
            EXPECT_EQ(std::string(scene.s.location(false).buf()), target);
            EXPECT_EQ(std::string(scene.s.findNode(String("sky")).asPath().buf()), row.named);
            EXPECT_EQ(
                fs::path(scene.s.qsiPath(scene.pass).buf()).parent_path(), fs::path(target).parent_path());
            const std::string first = readAll(target);
            ASSERT_TRUE(scene.s.write(String(target.c_str()), nullptr));
            EXPECT_EQ(hvtest::withoutWriteTime(readAll(target)), hvtest::withoutWriteTime(first))
                << "the next write is the same text";
            for (const char* solver : {"ziziro", "dudiv"}) {
                SCOPED_TRACE(solver);
                hvtest::LogCapture log;
                double mean = 0;
                const ::testing::AssertionResult rendered = scene.render(solver, folder.root / "out", mean);
                EXPECT_TRUE(rendered) << ::testing::PrintToString(log.lines());
                EXPECT_EQ(log.count("Path not found"), 0);
                if (rendered) {
                    EXPECT_NEAR(mean, expected, 0.01 * expected);
                }
            }
        }
    });
}
