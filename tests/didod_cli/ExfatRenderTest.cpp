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
#include "tests/didod_cli/ExfatVolume.h"

using namespace didod_cli_test;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
