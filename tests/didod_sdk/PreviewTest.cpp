// The preview scene: written once from the stored archive into the per-user preview
// directory, expanded beside it, reused, and repaired when its files are missing or damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"
#include "hv_core/fs/Path.h"

namespace {

namespace fs = std::filesystem;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string stored()
{
    const auto& v = hv::didod_sdk::previewQszData();
    return std::string(reinterpret_cast<const char*>(v.data), v.size);
}

ino_t inode(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// DIDOD_USER_DIR names a fresh folder of the test's own.
class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "didod-preview-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = hv::Path::canonical(pattern.c_str()).buf();
        if (const char* old = std::getenv("DIDOD_USER_DIR")) m_saved = old, m_hadSaved = true;
        fs::create_directories(user());
        ::setenv("DIDOD_USER_DIR", user().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadSaved)
            ::setenv("DIDOD_USER_DIR", m_saved.c_str(), 1);
        else
            ::unsetenv("DIDOD_USER_DIR");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::string user() const { return m_root + "/user"; }
    std::string dir() const { return user() + "/preview"; }
    std::string base() const { return dir() + "/preview-" + hv::didodSdkVersion().toString(true).buf(); }
    std::string archive() const { return base() + ".qsz"; }
    std::string scene() const { return base() + ".qsx"; }

private:
    std::string m_root, m_saved;
    bool m_hadSaved = false;
};

TEST_F(Preview, TheStoredArchiveIsInflatedOnceIntoAZipArchive)
{
    const auto& first = hv::didod_sdk::previewQszData();
    const auto& second = hv::didod_sdk::previewQszData();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.data, second.data);
    ASSERT_GT(first.size, 4u);
    EXPECT_EQ(std::memcmp(first.data, "PK\3\4", 4), 0);
}

TEST_F(Preview, TheFirstCallWritesTheStoredArchiveAndExpandsTheSceneBesideIt)
{
    const hv::String path = hv::didod_sdk::previewPath();
    EXPECT_EQ(std::string(path.buf()), scene());
    EXPECT_EQ(readBytes(archive()), stored());
    EXPECT_TRUE(fs::is_regular_file(scene()));
    EXPECT_TRUE(fs::is_regular_file(dir() + "/res/sky.exr"));
    EXPECT_TRUE(fs::is_regular_file(dir() + "/res/checker.png"));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir())) {
        if (e.is_regular_file(ec)) {
            EXPECT_TRUE(e.path() == archive() || e.path() == scene())
                << "no temporary file is left: " << e.path();
        }
    }
}

TEST_F(Preview, ALaterCallReturnsTheSceneWithoutReadingOrWriting)
{
    ASSERT_FALSE(hv::didod_sdk::previewPath().isEmpty());
    fs::remove(archive());
    const auto sceneTime = fs::last_write_time(scene());
    EXPECT_EQ(std::string(hv::didod_sdk::previewPath().buf()), scene());
    EXPECT_FALSE(fs::exists(archive())) << "nothing was written";
    EXPECT_EQ(fs::last_write_time(scene()), sceneTime);
}

TEST_F(Preview, ADeletedSceneIsExpandedAgainFromTheKeptArchive)
{
    ASSERT_FALSE(hv::didod_sdk::previewPath().isEmpty());
    const ino_t kept = inode(archive());
    fs::remove(scene());
    fs::remove_all(dir() + "/res");
    EXPECT_EQ(std::string(hv::didod_sdk::previewPath().buf()), scene());
    EXPECT_EQ(inode(archive()), kept) << "an intact archive is not rewritten";
    EXPECT_TRUE(fs::is_regular_file(scene()));
    EXPECT_TRUE(fs::is_regular_file(dir() + "/res/sky.exr"));
}

TEST_F(Preview, ADamagedArchiveIsReplacedByTheStoredOne)
{
    const std::string good = stored();
    std::string flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5A);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"truncated", good.substr(0, good.size() / 2)}, {"same size, one byte changed", flipped},
        {"empty", ""}, {"not an archive", "preview"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir(), ec);
        fs::create_directories(dir());
        writeBytes(archive(), c.bytes);
        EXPECT_EQ(std::string(hv::didod_sdk::previewPath().buf()), scene());
        EXPECT_EQ(readBytes(archive()), good);
        EXPECT_TRUE(fs::is_regular_file(dir() + "/res/checker.png"));
    }
}

TEST_F(Preview, AnUncreatableDirectoryIsLoggedAndGivesTheEmptyText)
{
    writeBytes(dir(), "a file where the directory should be");
    defstest::LogLines log;
    EXPECT_TRUE(hv::didod_sdk::previewPath().isEmpty());
    EXPECT_TRUE(log.contains("Unable to find preview QSZ: failed to find/create preview directory."));
}

TEST_F(Preview, AnArchiveThatCannotBeWrittenIsLoggedAndGivesTheEmptyText)
{
    fs::create_directories(archive()); // a directory in the archive's place
    defstest::LogLines log;
    EXPECT_TRUE(hv::didod_sdk::previewPath().isEmpty());
    EXPECT_TRUE(log.contains("Unable to find preview QSZ: failed to write data to '" + archive() + "'."));
    for (const auto& e : fs::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos) << e.path();
}

TEST_F(Preview, ThePreviewSceneReadsWithTheCoreLibraryAndFindsItsTwoImages)
{
    const hv::String path = hv::didod_sdk::previewPath();
    ASSERT_FALSE(path.isEmpty());
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String()));
    ASSERT_FALSE(scene.read(path, false, nullptr).isNullHandle());

    Node camera = scene.camera();
    ASSERT_FALSE(camera.isNullHandle());
    EXPECT_FALSE(scene.cameraPath().isNullHandle()) << "the camera is placed in the world";
    EXPECT_FALSE(scene.beautyPass().isNullHandle());
    EXPECT_FALSE(scene.groundPlane().isNullHandle());

    Node sky = scene.environment();
    ASSERT_FALSE(sky.isNullHandle());
    EXPECT_EQ(std::string(sky.type().buf()), "imageDome");
    EXPECT_EQ(std::string(scene.resolveInputPath(sky, false).buf()), dir() + "/res/sky.exr");
    EXPECT_EQ(readBytes(dir() + "/res/sky.exr").substr(0, 4), std::string("\x76\x2f\x31\x01", 4));

    const hv::didod_sdk::NodeVector textures = scene.nodes(hv::String("fileTexture"), false);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(std::string(scene.resolveInputPath(textures[0], false).buf()), dir() + "/res/checker.png");
    EXPECT_EQ(readBytes(dir() + "/res/checker.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_TRUE(scene.resolveInputPaths(false)) << "every file the scene names is there";
}

// The motion steps the renderer reads first hold the cube's geometry and the placements: one step
// each, the cube's 24 points and UVs in step 0, the camera away from the origin.
TEST_F(Preview, TheFirstStepsHoldTheCubeAndTheCameraPlacement)
{
    const hv::String path = hv::didod_sdk::previewPath();
    ASSERT_FALSE(path.isEmpty());
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String()));
    ASSERT_FALSE(scene.read(path, false, nullptr).isNullHandle());

    Node cube = scene.findNode(hv::String("cube"));
    ASSERT_FALSE(cube.isNullHandle());
    ASSERT_EQ(cube[hv::String("steps")].inputCount(), 1ul);
    const hv::didod_sdk::Input step = cube[hv::String("steps")].input(0ul);
    EXPECT_EQ(step[hv::String("points")].asBuffer(false, nullptr).count, 24ul);
    EXPECT_EQ(step[hv::String("uvs")].asBuffer(false, nullptr).count, 24ul);
    EXPECT_EQ(cube[hv::String("polygons")].asBuffer(false, nullptr).count, 6ul);

    for (const char* name : {"cameraXform", "cubeXform"}) {
        SCOPED_TRACE(name);
        Node xform = scene.findNode(hv::String(name));
        ASSERT_FALSE(xform.isNullHandle());
        EXPECT_EQ(xform[hv::String("steps")].inputCount(), 1ul);
    }
    const hv::math::Mat4d eye = scene.findNode(hv::String("cameraXform"))[hv::String("steps")]
                                    .input(0ul)[hv::String("xform")]
                                    .asMat4(false, nullptr);
    EXPECT_DOUBLE_EQ(eye(3, 0), 2.4);
    EXPECT_DOUBLE_EQ(eye(3, 1), 1.7);
    EXPECT_DOUBLE_EQ(eye(3, 2), -3.2);
}

} // namespace
