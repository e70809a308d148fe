// The recovery of unsaved edits at a normal close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "didod_gui/window/UnsavedChanges.h"
#include "didod_gui/window/Window.h"
#include "hv_core/os/Environment.h"
#include "tests/didod_gui/GuiTestSupport.h"

namespace {

using namespace hv::didod_gui;
namespace fs = std::filesystem;

fs::path userDir()
{
    static const fs::path dir = guitest::processUserDir("didod_gui_unsaved");
    return dir;
}

// Its start-up adds a node, as the EM's adds its test nodes.
struct RecoveringWindow : Window {
    RecoveringWindow() : Window((userDir(), nullptr)) { }
    hv::String title() override { return "Recovery Test"; }
    hv::String prefsFileName() override { return "gui-recovery-test.ini"; }
    void onStart() override { guitest::makeNode(ctx.engine.scene(), "xform", "startupNode"); }
};

fs::path recoveryDir() { return userDir() / "config" / "recovery"; }

std::vector<fs::path> recoveryFiles(const fs::path& dir)
{
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

class UnsavedChangesTest : public testing::Test {
protected:
    void SetUp() override { fs::remove_all(recoveryDir()); }
    void TearDown() override { fs::remove_all(recoveryDir()); }
};

TEST_F(UnsavedChangesTest, AnEditIsWrittenBelowTheConfigurationDirectoryAndLoadsBack)
{
    RecoveringWindow app;
    ASSERT_TRUE(app.haveConfigDir);
    hv::didod_sdk::Scene scene = app.ctx.engine.scene();
    app.start();
    // What start-up adds is in the mark and does not count.
    ASSERT_FALSE(scene.findNode("startupNode").isNullHandle());
    EXPECT_FALSE(sceneChangedSince(scene, app.startMark));
    guitest::makeNode(scene, "xform", "editedNode");
    EXPECT_TRUE(sceneChangedSince(scene, app.startMark));

    guitest::LogRecorder log;
    hv::String path;
    testing::internal::CaptureStdout();
    EXPECT_EQ(writeUnsavedChanges(app, &path), UnsavedChanges::Written);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Unsaved changes were written to " + std::string(path.buf()) + "\n");
    EXPECT_TRUE(
        log.contains(hv::LogType::Info, "Unsaved changes were written to " + std::string(path.buf())));

    const std::vector<fs::path> files = recoveryFiles(recoveryDir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].string(), path.buf());
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("gui-recovery-test-", 0), 0u) << name;
    EXPECT_EQ(files[0].extension(), ".qsa");

    hv::didod_sdk::Scene back;
    ASSERT_TRUE(back.loadDefs(hv::String()));
    ASSERT_FALSE(back.read(path, false, nullptr).isNullHandle());
    EXPECT_FALSE(back.findNode("editedNode").isNullHandle());
    EXPECT_FALSE(back.findNode("startupNode").isNullHandle());
}

TEST_F(UnsavedChangesTest, WithoutAnEditWithTheEditUndoneOrWithoutAStartNothingIsWritten)
{
    RecoveringWindow app;
    hv::didod_sdk::Scene scene = app.ctx.engine.scene();
    testing::internal::CaptureStdout();
    // A loop that failed before start(): the start-up node is no edit either.
    EXPECT_FALSE(app.startMark.taken);
    guitest::makeNode(scene, "xform", "beforeStart");
    EXPECT_EQ(writeUnsavedChanges(app), UnsavedChanges::None);
    app.start();
    EXPECT_EQ(writeUnsavedChanges(app), UnsavedChanges::None);
    hv::didod_sdk::Node node = guitest::makeNode(scene, "xform", "shortLived");
    ASSERT_TRUE(scene.removeNode(node));
    EXPECT_EQ(writeUnsavedChanges(app), UnsavedChanges::None);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(recoveryDir()));
}

TEST_F(UnsavedChangesTest, ARecoveryPathTakenByARegularFileGivesTheFailureMessage)
{
    RecoveringWindow app;
    app.start();
    guitest::makeNode(app.ctx.engine.scene(), "xform", "editedNode");
    fs::create_directories(recoveryDir().parent_path());
    std::ofstream(recoveryDir()) << "not a directory";

    guitest::LogRecorder log;
    hv::String path;
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeUnsavedChanges(app, &path), UnsavedChanges::Failed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("Failed to write unsaved changes to " + std::string(path.buf()) + "\n"), std::string::npos)
        << err;
    EXPECT_TRUE(
        log.contains(hv::LogType::Error, "Failed to write unsaved changes to " + std::string(path.buf())));
    EXPECT_TRUE(fs::is_regular_file(recoveryDir())) << "the file in the way is left alone";
}

// A scene read from its own folder names files beside it, in its "res" folder, by a full path and
// one that is missing; its recovery file, written elsewhere, finds the same files, and the scene in
// memory stays at its own file.
TEST_F(UnsavedChangesTest, TheRecoveryFileFindsTheFilesTheSceneFound)
{
    const fs::path folder = userDir() / "named-files";
    const fs::path config = userDir() / "named-files-config";
    fs::remove_all(folder);
    fs::remove_all(config);
    fs::create_directories(folder / "res");
    fs::create_directories(folder / "elsewhere");
    for (const fs::path& f :
        {folder / "beside.png", folder / "res" / "inres.png", folder / "elsewhere" / "full.png"})
        std::ofstream(f) << "picture";
    const struct {
        const char* node;
        std::string path; // as the scene names it
        fs::path found;   // empty: missing
    } cases[] = {
        {"beside", "beside.png", folder / "beside.png"},
        {"inRes", "inres.png", folder / "res" / "inres.png"},
        {"fullPath", (folder / "elsewhere" / "full.png").string(), folder / "elsewhere" / "full.png"},
        {"missing", "gone.png", {}},
    };
    const hv::String scenePath((folder / "scene.qsa").c_str());
    {
        hv::didod_sdk::Scene made;
        ASSERT_TRUE(made.loadDefs(hv::String()));
        for (const auto& c : cases)
            ASSERT_TRUE(guitest::makeNode(made, "fileTexture", c.node).setPath(hv::String(c.path.c_str())));
        ASSERT_TRUE(made.write(scenePath, nullptr));
    }
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String()));
    ASSERT_FALSE(scene.read(scenePath, false, nullptr).isNullHandle());
    const SceneChangeMark mark = markSceneContent(scene);
    guitest::makeNode(scene, "xform", "editedNode");
    hv::String path;
    testing::internal::CaptureStdout();
    const UnsavedChanges result
        = writeUnsavedChanges(scene, mark, hv::String(config.c_str()), true, "app.ini", &path);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, UnsavedChanges::Written);
    ASSERT_EQ(fs::path(path.buf()).parent_path(), config / "recovery");
    EXPECT_EQ(std::string(scene.location(false).buf()), scenePath.buf()) << "the recovery file is a copy";

    hv::didod_sdk::Scene back;
    ASSERT_TRUE(back.loadDefs(hv::String()));
    ASSERT_FALSE(back.read(path, false, nullptr).isNullHandle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        hv::didod_sdk::Node node = back.findNode(c.node);
        ASSERT_FALSE(node.isNullHandle());
        const std::string resolved = back.resolveInputPath(node, false).buf();
        EXPECT_EQ(std::string(scene.resolveInputPath(scene.findNode(c.node), false).buf()), resolved)
            << "the scene in memory finds the same file";
        if (c.found.empty()) {
            EXPECT_EQ(resolved, "");
            EXPECT_EQ(std::string(node.asPath().buf()), c.path) << "a missing file keeps its name";
        } else {
            EXPECT_EQ(resolved, fs::canonical(c.found).string());
        }
    }
    fs::remove_all(folder);
    fs::remove_all(config);
}

// Sets an environment variable (unsets it for null) for the life of the object.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : m_name(name), m_had(std::getenv(name) != nullptr)
    {
        if (m_had) m_saved = std::getenv(name);
        set(value);
    }
    ~EnvSetting() { set(m_had ? m_saved.c_str() : nullptr); }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    void set(const char* value)
    {
        if (value)
            hv::os::setEnv(m_name, value, true);
        else
            hv::os::unsetEnv(m_name);
    }
    hv::String m_name;
    bool m_had;
    std::string m_saved;
};

// A scene edited after its mark, written without a configuration directory; the standard error
// goes to err.
UnsavedChanges writeEditedScene(hv::String& path, std::string& err)
{
    hv::didod_sdk::Scene scene;
    EXPECT_TRUE(scene.loadDefs(hv::String()));
    const SceneChangeMark mark = markSceneContent(scene);
    guitest::makeNode(scene, "xform", "editedNode");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const UnsavedChanges result = writeUnsavedChanges(scene, mark, "", false, "gui-recovery-test.ini", &path);
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return result;
}

TEST_F(UnsavedChangesTest, WithoutAConfigurationDirectoryAPrivateFolderOfThisUserTakesItsPlace)
{
    const fs::path temp = userDir() / "temp";
    const fs::path runtime = userDir() / "runtime";
    const fs::path victim = userDir() / "victim";
    const std::string perUserName = "didod-" + std::to_string(geteuid());
    enum class Planted { Nothing, Link, OpenFolder, OtherOwner };
    struct Case {
        const char* name;
        bool runtimeSet;
        Planted planted;
        fs::path folder; // where the recovery folder is expected; empty: refused
    };
    const Case cases[] = {
        {"runtime directory", true, Planted::Nothing, runtime / "didod"},
        {"per-user folder", false, Planted::Nothing, temp / perUserName},
        {"a link planted there", false, Planted::Link, {}},
        {"a folder open to others", false, Planted::OpenFolder, {}},
        {"a folder of another user", false, Planted::OtherOwner, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.planted == Planted::OtherOwner && geteuid() != 0) continue; // only root can give it away
        for (const fs::path& p : {temp, runtime, victim}) {
            fs::remove_all(p);
            fs::create_directories(p);
        }
        // The temporary directory is taken as its canonical path.
        const fs::path perUser = fs::canonical(temp) / perUserName;
        if (c.planted == Planted::Link) fs::create_directory_symlink(victim, perUser);
        if (c.planted == Planted::OpenFolder) {
            fs::create_directory(perUser);
            fs::permissions(perUser, fs::perms::all);
        }
        if (c.planted == Planted::OtherOwner) {
            fs::create_directory(perUser);
            ASSERT_EQ(chown(perUser.c_str(), 4321, 4321), 0);
            fs::permissions(perUser, fs::perms::owner_all);
        }
        EnvSetting tmpdir("TMPDIR", temp.c_str());
        EnvSetting xdg("XDG_RUNTIME_DIR", c.runtimeSet ? runtime.c_str() : nullptr);
        hv::String path;
        std::string err;
        const UnsavedChanges result = writeEditedScene(path, err);
        if (c.folder.empty()) {
            EXPECT_EQ(result, UnsavedChanges::Failed);
            EXPECT_NE(err.find("Failed to write unsaved changes to " + std::string(path.buf()) + ": "
                          + perUser.string() + " is not a private folder of this user"),
                std::string::npos)
                << err;
            EXPECT_TRUE(fs::is_empty(victim)) << "nothing is written through the planted link";
            EXPECT_FALSE(fs::exists(perUser / "recovery"));
        } else {
            EXPECT_EQ(result, UnsavedChanges::Written) << err;
            EXPECT_EQ(fs::path(path.buf()).parent_path(), fs::weakly_canonical(c.folder) / "recovery");
            EXPECT_EQ(recoveryFiles(c.folder / "recovery").size(), 1u);
            EXPECT_EQ(fs::status(c.folder).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
    for (const fs::path& p : {temp, runtime, victim}) fs::remove_all(p);
}

TEST_F(UnsavedChangesTest, ATakenRecoveryNameGetsANumber)
{
    const fs::path dir = userDir() / "numbered";
    const fs::path first = dir / "recovery" / "app-2026-01-02_03-04-05.qsa";
    // A link there takes the name whether its target exists or not.
    enum class Taker { Nothing, File, DanglingLink, LinkToFolder };
    const struct {
        const char* name;
        Taker taker;
        fs::path expected;
    } cases[] = {
        {"free", Taker::Nothing, first},
        {"a file", Taker::File, dir / "recovery" / "app-2026-01-02_03-04-05-2.qsa"},
        {"a dangling link", Taker::DanglingLink, dir / "recovery" / "app-2026-01-02_03-04-05-2.qsa"},
        {"a link to a folder", Taker::LinkToFolder, dir / "recovery" / "app-2026-01-02_03-04-05-2.qsa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "recovery");
        if (c.taker == Taker::File) std::ofstream(first) << "x";
        if (c.taker == Taker::DanglingLink) fs::create_symlink(dir / "nowhere.qsa", first);
        if (c.taker == Taker::LinkToFolder) fs::create_directory_symlink(dir, first);
        const hv::String path = recoveryFilePath(hv::String(dir.c_str()), "app.ini", "2026-01-02_03-04-05");
        EXPECT_EQ(std::string(path.buf()), c.expected.string());
    }
    fs::remove_all(dir);
}

// A link planted where the recovery folder goes is replaced by a folder of this user; its target
// is never written.
TEST_F(UnsavedChangesTest, ALinkInPlaceOfTheRecoveryFolderIsNeverFollowed)
{
    const fs::path runtime = userDir() / "runtime";
    const fs::path victim = userDir() / "victim";
    const fs::path base = runtime / "didod";
    enum class Target { Folder, File, Missing };
    const struct {
        const char* name;
        Target target;
    } cases[] = {
        {"a link to a folder", Target::Folder},
        {"a link to a file", Target::File},
        {"a dangling link", Target::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& p : {runtime, victim}) {
            fs::remove_all(p);
            fs::create_directories(p);
        }
        fs::create_directory(base);
        fs::permissions(base, fs::perms::owner_all);
        const fs::path target = victim / "target";
        if (c.target == Target::Folder) {
            fs::create_directory(target);
            std::ofstream(target / "mine.txt") << "mine";
        }
        if (c.target == Target::File) std::ofstream(target) << "mine";
        fs::create_symlink(target, base / "recovery");

        EnvSetting xdg("XDG_RUNTIME_DIR", runtime.c_str());
        hv::String path;
        std::string err;
        const UnsavedChanges result = writeEditedScene(path, err);
        ASSERT_EQ(result, UnsavedChanges::Written) << err;

        EXPECT_FALSE(fs::is_symlink(base / "recovery"));
        EXPECT_TRUE(fs::is_directory(base / "recovery"));
        EXPECT_EQ(fs::path(path.buf()).parent_path(), fs::weakly_canonical(base) / "recovery");
        hv::didod_sdk::Scene back;
        ASSERT_TRUE(back.loadDefs(hv::String()));
        ASSERT_FALSE(back.read(path, false, nullptr).isNullHandle());
        EXPECT_FALSE(back.findNode("editedNode").isNullHandle());

        switch (c.target) {
        case Target::Folder: {
            std::vector<fs::path> left = recoveryFiles(target);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].filename(), "mine.txt");
            std::ifstream in(target / "mine.txt");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
            break;
        }
        case Target::File: {
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
            break;
        }
        case Target::Missing:
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            break;
        }
        EXPECT_EQ(recoveryFiles(victim).size(), c.target == Target::Missing ? 0u : 1u);
    }
    for (const fs::path& p : {runtime, victim}) fs::remove_all(p);
}

} // namespace
