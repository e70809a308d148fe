// What a render image (.qsi) is continued from, on the real program: a header whose iteration count
// disagrees with the counts its data hold, and an image made from other contents of a file the
// scene reads, are neither resumed from (by either legacy solver) nor merged, nor offered by the
// SDK; the run says why and keeps the file aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "didod/core/control/Engine.h"
#include "didod/core/texture/ImageLoad.h"
#include "didod_sdk/api/Handles.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_core/LogCapture.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// The scene as the SDK reads it, and its beauty pass.
struct SdkScene {
    explicit SdkScene(const std::string& path)
    {
        scene.loadDefs(hv::String(""));
        EXPECT_FALSE(scene.read(hv::String(path.c_str()), false, nullptr).isNullHandle()) << path;
        scene.setLocation(hv::String(path.c_str()));
        pass = scene.findNode(hv::String("beauty"));
        EXPECT_FALSE(pass.isNullHandle());
    }
    bool canResume() const { return scene.canResumeQsi(pass); }
    std::string qsi() const { return scene.qsiPath(pass).buf(); }

    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node pass;
};

// A 32 x 32 render of the solver to level 2 without a time limit, saving its render image from level 1
// into the folder (named in the scene, or left to be the scene's own); `extra` is added to the scene.
std::string writeScene(
    const TempDir& dir, const std::string& solver, const std::string& extra = "", bool namedFolder = true)
{
    SceneSpec spec;
    spec.solver = solver;
    if (namedFolder) spec.outputDir = dir.path();
    spec.minutes = 0.0;
    spec.width = spec.height = 32;
    spec.extra = "with beauty:\n  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n" + extra;
    return dir.write("scene.qsa", sceneText(spec));
}

uint64_t iterationsOf(const std::string& path)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
    hv::String error;
    return q.loadWithCreate(header, path.c_str(), &error) ? header.iterations : 0;
}

// The bytes with the little-endian 64-bit field at the offset replaced by value.
std::string withU64(std::string bytes, size_t offset, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

constexpr size_t kIterationsAt = 19;

} // namespace

// Counts of 1, of one flipped byte and of 2^31 - 1 over a render image of a few iterations.
TEST(CliRenderImageTrust, AHeaderCountThatDisagreesWithItsDataIsNotBelieved)
{
    for (const char* solver : {"dudiv", "ares"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const std::string scene = writeScene(dir, solver);
        const SdkScene sdk(scene);
        const std::string qsi = sdk.qsi();
        const std::vector<std::string> args {"-i:" + scene};
        const DidodRun first = runDidod(args);
        ASSERT_EQ(first.status, 0) << first.both;
        const std::string good = fileBytes(qsi);
        const uint64_t iterations = iterationsOf(qsi);
        ASSERT_GT(iterations, 1u);
        ASSERT_LT(iterations, 256u);
        EXPECT_TRUE(sdk.canResume());
        dir.write("good.qsi", good);

        const struct {
            const char* what;
            uint64_t count;
            const char* why;
        } cases[] = {
            {"one iteration", 1, "fewer than the"},
            {"a flipped byte", iterations ^ 0x5A00u, "more than its samples can have taken"},
            {"2^31 - 1", (uint64_t(1) << 31) - 1, "more than its samples can have taken"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove(qsi + ".bak-1");
            fs::remove(dir.file("m.qsi"));
            const std::string damaged = withU64(good, kIterationsAt, c.count);
            dir.write(fs::path(qsi).filename().string(), damaged);
            const std::string why = "its header counts " + std::to_string(c.count) + " iterations, " + c.why;

            EXPECT_FALSE(sdk.canResume());
            const DidodRun merge = runDidod({"-m", "-o:" + dir.file("m"), dir.file("good.qsi"), qsi});
            EXPECT_EQ(merge.status, 4) << merge.both;
            EXPECT_TRUE(contains(merge.both, "Merge failed: cannot read " + qsi + ": " + why)) << merge.both;
            EXPECT_FALSE(fs::exists(dir.file("m.qsi")));

            const DidodRun run = runDidod(args);
            ASSERT_EQ(run.status, 0) << run.both;
            EXPECT_TRUE(contains(run.both, "QSI: " + qsi + " cannot be resumed from: " + why)) << run.both;
            EXPECT_FALSE(contains(run.both, "Resume QSI")) << run.both;
            EXPECT_EQ(fileBytes(qsi + ".bak-1"), damaged) << "kept aside as it was";
            EXPECT_EQ(iterationsOf(qsi), iterations) << "a fresh render in its place";
        }
    }
}

namespace {

// How the second run meets the render image: the command line, the SDK's engine, a copy of the
// project, the render image as version 7 wrote it.
enum class Via { Cli, Sdk, Copy, Version7 };

const char kRed[] = "\x00\x00\xff", kBlue[] = "\xff\x00\x00";

std::string ballScene(double radius)
{
    SceneSpec spec;
    return sceneText(spec)
        + "xform w:\n  .children[*] = ball;\nsphere ball:\n  .radius = " + std::to_string(radius) + ";\n";
}

// The file as a render image of version 7 (no record of the files read) would hold it.
std::string asVersion7(const std::string& v8)
{
    constexpr size_t kRecordAt = 67;
    size_t at = kRecordAt + 4;
    auto u64 = [&](size_t p) {
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v |= uint64_t(uint8_t(v8[p + i])) << (8 * i);
        return v;
    };
    const uint32_t files = uint32_t(u64(kRecordAt) & 0xFFFFFFFFu);
    for (uint32_t i = 0; i < files; ++i) {
        at += 8 + u64(at); // name
        at += 8;           // size
        at += 8 + u64(at); // digest
    }
    return withU64(v8.substr(0, kRecordAt), 3, 7) + v8.substr(at);
}

} // namespace

// A file the scene reads, changed under its name (a texture, an OBJ's material texture, a referenced
// scene, an image dome), makes the render image one of other contents: not resumed from, through the
// command line or the SDK, kept aside, the message naming the file. A copy of the project (new times,
// the same contents) is resumed from, and so is a render image of version 7, which records no files.
TEST(CliRenderImageTrust, ARenderImageMadeFromOtherFileContentsIsNotContinued)
{
    const std::string model = "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 "
                              "1\nvt 0 1\nvn 0 0 1\nusemtl tex\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
    // The ground's colour from tex.tga of the folder ("DIR"), or of the scene's own folder.
    const std::string ground = "lambert ground:\n  .reflectance |= tex.outColor;\n";
    const std::string texture
        = "fileTexture tex:\n  .dir = \"DIR\";\n  .file = \"tex\";\n  .ext = \".tga\";\n" + ground;
    const std::string ownTexture = "fileTexture tex:\n  .file = \"tex\";\n  .ext = \".tga\";\n" + ground;
    const struct {
        const char* what;
        std::string file, before, after; // the file changed and its contents
        std::string extra;               // the scene's statements that read it ("DIR": the folder)
        Via how = Via::Cli;
    } cases[] = {
        {"a texture", "tex.tga", plainTga(kRed), plainTga(kBlue), texture},
        {"a texture, rendered through the SDK", "tex.tga", plainTga(kRed), plainTga(kBlue), texture,
            Via::Sdk},
        {"an OBJ's material texture", "mtltex.tga", plainTga(kRed), plainTga(kBlue),
            referenceTo("DIR", "model", "quad", ".obj")},
        {"a referenced scene whose sphere grew", "sub.qsa", ballScene(0.5), ballScene(0.8),
            referenceTo("DIR", "sub", "sub")},
        {"an image dome", "dome.tga", plainTga(kRed), plainTga(kBlue),
            "imageDome dome:\n  .dir = \"DIR\";\n  .file = \"dome\";\n  .ext = \".tga\";\nsettings s:\n  "
            ".environment = dome;\n"},
        {"a copied project", "tex.tga", plainTga(kRed), plainTga(kRed), ownTexture, Via::Copy},
        {"a render image of version 7", "tex.tga", plainTga(kRed), plainTga(kBlue), texture, Via::Version7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir made, copy;
        std::string extra = c.extra;
        for (size_t at = 0; (at = extra.find("DIR", at)) != std::string::npos; at += made.path().size())
            extra.replace(at, 3, made.path());
        made.write("quad.obj", model);
        made.write("quad.mtl", "newmtl tex\nKd 1 1 1\nmap_Kd mtltex.tga\n");
        made.write(c.file, c.before);
        writeScene(made, "dudiv", extra, false);
        const DidodRun first = runDidod({"-i:" + made.file("scene.qsa")});
        ASSERT_EQ(first.status, 0) << first.both;
        const std::string saved = fileBytes(made.file("scene.qsi"));
        ASSERT_FALSE(saved.empty());

        const TempDir& dir = c.how == Via::Copy ? copy : made;
        if (c.how == Via::Copy) {
            // Every file of the project in another folder, with new times and the outputs there.
            for (const auto& entry : fs::directory_iterator(made.path()))
                dir.write(entry.path().filename().string(), fileBytes(entry.path().string()));
            fs::remove(dir.file("scene.qsi.lock"));
        } else {
            if (c.how == Via::Version7) dir.write("scene.qsi", asVersion7(saved));
            dir.write(c.file, c.after);
        }
        const std::string qsi = dir.file("scene.qsi"), changed = fs::canonical(dir.file(c.file)).string();
        const bool continued = c.how == Via::Copy || c.how == Via::Version7;
        const SdkScene sdk(dir.file("scene.qsa"));
        EXPECT_EQ(sdk.canResume(), continued);

        std::string said;
        if (c.how == Via::Sdk) {
            ASSERT_TRUE(renderThroughSdk(dir.file("scene.qsa")));
        } else {
            const DidodRun run = runDidod({"-i:" + dir.file("scene.qsa")});
            ASSERT_EQ(run.status, 0) << run.both;
            said = run.both;
        }
        if (continued) {
            EXPECT_TRUE(contains(said, "Resume QSI: " + qsi)) << said;
            EXPECT_FALSE(fs::exists(qsi + ".bak-1"));
            continue;
        }
        if (c.how != Via::Sdk) {
            EXPECT_TRUE(contains(said,
                "Cannot resume beauty from " + qsi + ": it was made from other contents of " + changed
                    + " (the file changed since)."))
                << said;
            EXPECT_FALSE(contains(said, "Resume QSI")) << said;
        }
        EXPECT_EQ(fileBytes(qsi + ".bak-1"), saved) << "kept aside as it was";
        if (c.how != Via::Cli) continue;
        // The render images of the two contents do not merge either.
        const DidodRun merge = runDidod({"-m", "-o:" + dir.file("m"), qsi + ".bak-1", qsi});
        EXPECT_EQ(merge.status, 1) << merge.both;
        EXPECT_TRUE(contains(merge.both,
            "Skipping scene.qsi: made from other files than the first input (use --forceMerge to override): "
            "it "
            "was made from other contents of "))
            << merge.both;
    }
}

namespace {

// The file that replaceOnOpen renames over the one it names, once, when the image reader has opened it.
std::string g_replaced, g_replacement;

void replaceOnOpen(const char* path)
{
    if (g_replaced != path) return;
    fs::rename(g_replacement, g_replaced);
    g_replaced.clear();
}

} // namespace

// A texture replaced by another (renamed over it) while a render reads it, after the image reader has
// opened it: the render image does not record the new contents as read. The render says which file
// changed while it was read, and its render image is continued from neither with the new file in
// place nor with the old one back.
TEST(CliRenderImageTrust, AFileReplacedWhileTheRenderReadsItIsNotRecordedAsWhatWasRead)
{
    TempDir dir;
    dir.write("tex.tga", plainTga(kRed));
    dir.write("new.tga", plainTga(kBlue));
    writeScene(dir, "dudiv",
        "fileTexture tex:\n  .file = \"tex\";\n  .ext = \".tga\";\nlambert ground:\n"
        "  .reflectance |= tex.outColor;\n",
        false);
    const std::string tex = fs::canonical(dir.file("tex.tga")).string(), qsi = dir.file("scene.qsi");
    g_replaced = tex;
    g_replacement = dir.file("new.tga");
    hv::didod::setImageOpenedForTesting(&replaceOnOpen);
    {
        LogCapture log;
        EXPECT_TRUE(renderThroughSdk(dir.file("scene.qsa")));
        EXPECT_TRUE(log.contains(tex + " changed while the render read it"));
    }
    hv::didod::setImageOpenedForTesting(nullptr);
    ASSERT_TRUE(g_replaced.empty()) << "the texture was replaced during the read";
    const std::string saved = fileBytes(qsi);
    ASSERT_FALSE(saved.empty());
    for (const char* now : {kBlue, kRed}) {
        SCOPED_TRACE(now == kBlue ? "the new file in place" : "the old one back");
        dir.write("tex.tga", plainTga(now));
        dir.write("scene.qsi", saved);
        EXPECT_FALSE(SdkScene(dir.file("scene.qsa")).canResume());
        expectNotContinuedForOtherContents(dir.file("scene.qsa"), qsi, tex);
    }
}
