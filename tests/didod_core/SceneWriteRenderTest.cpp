// A scene that the SDK writes, in its own folder or another, renders in memory from the files it
// names as before the write, with both solvers, and a later write names them as its folder finds
// them. The scene sees only a uniform image dome of a picture beside it (maps/sky.exr): every pixel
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
    // The folder the dome's picture is named by in the scene file written there.
    std::string domeDirWrittenAt(const std::string& file)
    {
        if (!s.write(String(file.c_str()), nullptr)) return "(not written)";
        sdk::Scene back = coreonly::coreScene();
        if (back.read(String(file.c_str()), false, nullptr).isNullHandle()) return "(not read)";
        return back.findNode(String("sky"))[String("dir")].asString(false, nullptr).buf();
    }
};

} // namespace

// Written into its own folder under a new name the scene moves there; written into a folder below
// it or elsewhere the file is a copy and the scene stays at its own file. Either way the scene in
// memory renders the dome's picture, and a later write names it from the folder written to.
TEST(WrittenScene, TheSceneInMemoryRendersItsOwnFilesAfterAWriteAnywhere)
{
    runWithWatchdog(280, [] {
        const Folder folder;
        ASSERT_TRUE(writeSky(folder.at("src/maps/sky.exr")));
        const std::string own = folder.at("src/scene.qsa");
        const struct {
            const char* target;
            bool moves; // the scene then stands at the written file
        } rows[] = {{"src/renamed.qsa", true}, {"src/renamed.qsx", true}, {"src/sub/copy.qsa", false},
            {"src/sub/copy.qsx", false}, {"other/copy.qsa", false}, {"other/copy.qsx", false}};
        const double expected = hv::math::kPi * 683.0 * kTexel / (4 * kFStop * kFStop * kShutter);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.target);
            SkyScene scene(own);
            ASSERT_TRUE(scene.s.write(String(folder.at(row.target).c_str()), nullptr));
            EXPECT_EQ(std::string(scene.s.location(false).buf()), row.moves ? folder.at(row.target) : own);
            EXPECT_EQ(std::string(scene.s.findNode(String("sky")).asPath().buf()), "maps/sky.exr");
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
            EXPECT_EQ(scene.domeDirWrittenAt(folder.at("src/sub/again.qsa")), "../maps");
            EXPECT_EQ(scene.domeDirWrittenAt(folder.at("src/again.qsa")), "maps");
        }
    });
}
