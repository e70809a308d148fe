// A "dudiv" render whose output folder is on an exFAT file system (no hard links, no no-replace
// rename): its render image is saved, resumed from and handed over, and what held the name is kept
// aside. The volume is an image file mounted through FUSE on a loop device; without root, the
// tools or the devices the test skips with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        ::pclose(p);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An exFAT volume mounted at mount(); why() names what was missing when it could not be made.
class ExfatVolume {
public:
    explicit ExfatVolume(const TempDir& dir) : m_image(dir.file("volume.img")), m_mount(dir.file("volume"))
    {
        if (::geteuid() != 0) {
            m_why = "mounting a file system needs root";
            return;
        }
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (!run(std::string("command -v ") + tool)) {
                m_why = std::string(tool) + " is not installed (exfatprogs, exfat-fuse, mount)";
                return;
            }
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0) {
            m_why = "no /dev/fuse or /dev/loop-control";
            return;
        }
        if (!run("truncate -s 32M '" + m_image + "'") || !run("mkfs.exfat '" + m_image + "'")) {
            m_why = "mkfs.exfat failed";
            return;
        }
        m_loop = output("losetup -f --show '" + m_image + "' 2>/dev/null");
        if (m_loop.rfind("/dev/loop", 0) != 0) {
            m_why = "no free loop device";
            m_loop.clear();
            return;
        }
        std::filesystem::create_directory(m_mount);
        if (!run("mount.exfat-fuse '" + m_loop + "' '" + m_mount + "'")) {
            m_why = "mount.exfat-fuse failed";
            return;
        }
        m_mounted = true;
    }
    ~ExfatVolume()
    {
        if (m_mounted) run("umount '" + m_mount + "'");
        if (!m_loop.empty()) run("losetup -d '" + m_loop + "'");
    }
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;

    bool ok() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    std::string file(const std::string& name) const { return m_mount + "/" + name; }
    const std::string& mount() const { return m_mount; }

private:
    std::string m_image, m_mount, m_loop, m_why;
    bool m_mounted = false;
};

uint64_t iterationsOf(const std::string& path)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
    hv::String error;
    return q.loadWithCreate(header, path.c_str(), &error) ? header.iterations : 0;
}

} // namespace

TEST(CliExfat, RenderImagesAreSavedResumedAndHandedOverOnExfat)
{
    TempDir dir;
    ExfatVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    // The file system refuses what the no-replace moves ask first.
    const std::string probe = volume.file("probe");
    std::ofstream(probe) << "x";
    ASSERT_NE(::link(probe.c_str(), volume.file("probe2").c_str()), 0);
    std::filesystem::remove(probe);

    auto sceneOf = [&](int level) {
        SceneSpec spec;
        spec.solver = "dudiv";
        spec.outputDir = volume.mount();
        spec.minutes = 0.0;
        spec.width = spec.height = 32;
        spec.extra = "with beauty:\n  .targetLevel = " + std::to_string(level)
            + "u;\n  .saveQsi = 1;\n  .saveImage = 0;\n";
        return dir.write("scene" + std::to_string(level) + ".qsa", sceneText(spec));
    };
    const std::string qsi = volume.file("out.qsi"), temp = volume.file("out.qsi.tmp");
    const std::string picture = volume.file("out.png");

    // The first save: a foreign file at the name is kept aside.
    std::ofstream(qsi, std::ios::binary) << "earlier work";
    DidodRun first = runDidod({"-i:" + sceneOf(2), "-o:" + picture});
    ASSERT_EQ(first.status, 0) << first.both;
    EXPECT_EQ(first.both.find("Failed to save QSI"), std::string::npos) << first.both;
    EXPECT_EQ(readAll(qsi + ".bak-1"), "earlier work");
    const uint64_t saved = iterationsOf(qsi);
    EXPECT_GT(saved, 0u);
    EXPECT_TRUE(std::filesystem::exists(picture)) << first.both;

    // A resume from the temporary file, saved over it and handed over to the final name, where a
    // foreign file is kept aside.
    std::filesystem::rename(qsi, temp);
    std::ofstream(qsi, std::ios::binary) << "other work";
    DidodRun second = runDidod({"-i:" + sceneOf(3), "-o:" + picture});
    ASSERT_EQ(second.status, 0) << second.both;
    EXPECT_NE(second.both.find("Resume QSI: " + temp), std::string::npos) << second.both;
    EXPECT_EQ(second.both.find("Failed to save QSI"), std::string::npos) << second.both;
    EXPECT_EQ(second.both.find("cannot take the name"), std::string::npos) << second.both;
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(readAll(qsi + ".bak-2"), "other work");
    EXPECT_GT(iterationsOf(qsi), saved);

    // Nothing else is left: no temporary, placeholder or lock.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(volume.mount()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"out.png", "out.qsi", "out.qsi.bak-1", "out.qsi.bak-2"}));
}
