// A "dudiv" render killed after a save of its render image resumes from that file in a second run
// of the program and ends where an uninterrupted render ends, with the same estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "hv_core/fs/Fs.h"
#include "tests/didod_cli/AnalyticScenes.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/StopRuns.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// A size x size "dudiv" render without a time limit of a grey plane under a white sky that fills
// the view (every pixel has the same expectation), with the beauty pass's statements; by default
// 128 x 128 to level 8, saving its render image from level 4.
std::string writeLegacyScene(const TempDir& dir, int size = 128,
    const std::string& beauty = "  .targetLevel = 8u;\n  .saveQsi = 4;\n  .saveImage = -1;\n")
{
    SceneSpec spec;
    spec.solver = "dudiv";
    spec.outputDir = dir.path();
    spec.minutes = 0.0;
    spec.width = spec.height = size;
    spec.extra = "with beauty:\n" + beauty;
    return dir.write("scene.qsa", sceneText(spec));
}

struct Loaded {
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
};

// The mean over [x0, x0 + n) x [y0, y0 + n) of the pixels' Y estimates and its standard error from
// their spread.
void blockStats(const hv::didod::QsiOld& q, uint32_t x0, uint32_t y0, uint32_t n, double& mean, double& se)
{
    double s = 0.0, s2 = 0.0;
    for (uint32_t y = y0; y < y0 + n; ++y)
        for (uint32_t x = x0; x < x0 + n; ++x) {
            const uint32_t k = q.sampleCounts(x, y);
            const double v = k ? double(q.colourSum(x, y).y) / k : 0.0;
            s += v;
            s2 += v * v;
        }
    const double m = n * n;
    mean = s / m;
    se = std::sqrt(std::max(0.0, (s2 - s * s / m) / (m - 1)) / m);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header of a render image as the program writes it (no preview) of a scene that reads no file.
constexpr size_t kHeaderBytes = 71;

// The bytes with the little-endian field at the offset replaced by value.
template <class T>
std::string withField(std::string bytes, size_t offset, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = char((uint64_t(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// The bytes of a w x h render image of the iterations, written by the legacy writer at path.
std::string renderImageOf(const std::string& path, uint32_t w, uint32_t h, uint64_t iterations)
{
    hv::didod::QsiOld q;
    EXPECT_TRUE(q.create({w, h}, nullptr, 0.0f));
    for (uint64_t i = 0; i < q.colourSum.elementCount(); ++i) q.colourSum[i] = {1.0f, 2.0f, 3.0f};
    q.header.sceneHash = 1;
    q.header.iterations = iterations;
    q.sampleCounts.fill(uint32_t(iterations)); // what a render of so many iterations holds
    hv::String error;
    EXPECT_TRUE(q.write(hv::didod_sdk::Node(), path.c_str(), &error)) << error.buf();
    return readAll(path);
}

template <class T>
std::string bigEndian(T value)
{
    std::string out(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i) out[sizeof(T) - 1 - i] = char((uint64_t(value) >> (8 * i)) & 0xFF);
    return out;
}

// A render-image header of a 16 x 16 render written with its numbers in the wrong byte order.
std::string byteSwappedHeader()
{
    std::string h = "QSI" + bigEndian<uint64_t>(7) + bigEndian<uint64_t>(12345) + bigEndian<uint64_t>(4);
    h += bigEndian<uint32_t>(0) + bigEndian<uint32_t>(0) + bigEndian<uint32_t>(16) + bigEndian<uint32_t>(16);
    return h + bigEndian<uint32_t>(0x3F800000u) + bigEndian<uint32_t>(0) + bigEndian<uint32_t>(0);
}

} // namespace

// A render image in the resume's place that cannot be resumed (damaged, of another resolution, of
// no iterations, of an unknown version) is not used, the run says why, and the file is kept under
// a free name beside it while the new render saves under its own name. A temporary file that
// cannot be resumed stays where it is.
TEST(CliLegacyResume, ADamagedRenderImageIsNotResumedFromAndTheRunSaysWhy)
{
    TempDir dir;
    // 32 x 32: the smallest the camera takes.
    const std::string scene
        = writeLegacyScene(dir, 32, "  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n");
    const std::string qsi = dir.file("out.qsi");
    const std::vector<std::string> args {"-i:" + scene, "-o:" + dir.file("out.png")};

    // A render image of this scene as the program saves it, and its estimate.
    DidodRun first = runDidod(args);
    ASSERT_EQ(first.status, 0) << first.both;
    const std::string good = readAll(qsi);
    ASSERT_GT(good.size(), kHeaderBytes + 64);
    Loaded fresh;
    hv::String error;
    ASSERT_TRUE(fresh.q.loadWithCreate(fresh.header, qsi.c_str(), &error)) << error.buf();
    ASSERT_EQ(fresh.header.xRes, 32u);
    double freshMean = 0, freshSe = 0;
    blockStats(fresh.q, 0, 0, 32, freshMean, freshSe);
    ASSERT_GT(freshMean, 0.0);

    std::string flipped = good;
    for (size_t i = good.size() * 3 / 4; i < good.size() * 3 / 4 + 8; ++i) flipped[i] ^= 0x55;
    const std::string other = renderImageOf(dir.file("other.qsi"), 24, 16, 303);
    const std::string unreadable
        = "The render image " + qsi + " was not resumed from, its header cannot be read: ";
    const std::string notLoaded = "QSI: " + qsi
        + " cannot be resumed from: Failed to read QSI data. The render "
          "starts afresh.";
    const struct {
        const char* what;
        std::string bytes, why;
        bool kept = true;   // moved aside (an empty file too), else left where it is
        unsigned taken = 0; // "out.qsi.bak-N" names in use before the run
        const char* name = "out.qsi";
    } cases[] = {
        {"empty", "", unreadable + "the file is empty."},
        {"garbage", std::string(300, '\x5A'), unreadable + "wrong file ID.", true, 2},
        {"numbers byte-swapped", byteSwappedHeader(),
            unreadable + "unknown version 504403158265495552 (versions 4 to 8 are read)."},
        {"bits flipped", flipped, notLoaded},
        {"cut in half", good.substr(0, good.size() / 2), notLoaded},
        {"header only", good.substr(0, kHeaderBytes), notLoaded},
        {"an impossible host count", withField<uint32_t>(good, 55, 0x7FFFFFFFu), notLoaded},
        {"no iterations", withField<uint64_t>(good, 19, 0),
            "QSI: " + qsi + " cannot be resumed from: it counts no iterations. The render starts afresh."},
        {"version 99", withField<uint64_t>(good, 3, 99),
            unreadable + "unknown version 99 (versions 4 to 8 are read)."},
        {"another resolution", other,
            "Cannot resume beauty due to resolution mismatch (expected 32 x 32 found 24 x 16)."},
        {"a temporary file of another resolution", other,
            "Cannot resume beauty due to resolution mismatch (expected 32 x 32 found 24 x 16).", false, 0,
            "out.qsi.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& leftover :
            {qsi, qsi + ".tmp", qsi + ".bak-1", qsi + ".bak-2", qsi + ".bak-3"})
            std::remove(leftover.c_str());
        for (unsigned n = 1; n <= c.taken; ++n) dir.write("out.qsi.bak-" + std::to_string(n), "taken");
        const std::string placed = dir.write(c.name, c.bytes);
        DidodRun run = runDidod(args);
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.both, c.why)) << run.both;
        EXPECT_FALSE(contains(run.both, "Resume QSI")) << run.both;
        const std::string aside = qsi + ".bak-" + std::to_string(c.taken + 1);
        if (c.kept) {
            EXPECT_TRUE(contains(run.both,
                "The render image " + qsi + ", which this render did not resume from, is kept as " + aside
                    + "; the render saves its own as " + qsi + "."))
                << run.both;
            EXPECT_EQ(readAll(aside), c.bytes);
        } else {
            EXPECT_FALSE(fs::exists(aside));
            EXPECT_FALSE(contains(run.both, "is kept as")) << run.both;
        }
        if (placed != qsi) {
            EXPECT_EQ(readAll(placed), c.bytes) << "the temporary file stays as it was";
        }
        for (unsigned n = 1; n <= c.taken; ++n)
            EXPECT_EQ(readAll(qsi + ".bak-" + std::to_string(n)), "taken");
        // The new file is a fresh render of this scene.
        Loaded made;
        ASSERT_TRUE(made.q.loadWithCreate(made.header, qsi.c_str(), &error)) << error.buf();
        EXPECT_EQ(made.header.iterations, fresh.header.iterations);
        double mean = 0, se = 0;
        blockStats(made.q, 0, 0, 32, mean, se);
        EXPECT_NEAR(mean, freshMean, 4.0 * std::hypot(se, freshSe) + 1e-6 * freshMean);
    }
}

TEST(CliLegacyResume, AKilledRenderResumesFromItsSaveToTheUninterruptedEstimate)
{
    TempDir whole, parts;
    const std::string wholeScene = writeLegacyScene(whole);
    DidodRun ref = runDidod({"-i:" + wholeScene, "-o:" + whole.file("out.png")});
    ASSERT_EQ(ref.status, 0) << ref.both;

    const std::string scene = writeLegacyScene(parts);
    bool killed = false;
    DidodRun first = runDidod(
        {"-i:" + scene, "-o:" + parts.file("out.png")}, {}, [&](pid_t pid, const std::string& said) {
            if (!killed && contains(said, "Saved QSI")) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        });
    ASSERT_TRUE(killed) << first.both;
    EXPECT_EQ(first.status, 128 + SIGKILL) << first.both;
    DidodRun second = runDidod({"-i:" + scene, "-o:" + parts.file("out.png")});
    ASSERT_EQ(second.status, 0) << second.both;
    EXPECT_TRUE(contains(second.both, "Resume QSI: " + parts.file("out.qsi"))) << second.both;
    // The file it resumed from is updated in place.
    EXPECT_FALSE(contains(second.both, "is kept as")) << second.both;
    EXPECT_FALSE(fs::exists(parts.file("out.qsi.bak-1")));

    Loaded a, b;
    hv::String error;
    ASSERT_TRUE(a.q.loadWithCreate(a.header, whole.file("out.qsi").c_str(), &error)) << error.buf();
    ASSERT_TRUE(b.q.loadWithCreate(b.header, parts.file("out.qsi").c_str(), &error)) << error.buf();
    EXPECT_EQ(b.header.iterations, a.header.iterations);
    ASSERT_EQ(a.q.sampleCounts.width, 128u);
    ASSERT_EQ(b.q.sampleCounts.width, 128u);
    ASSERT_EQ(b.q.sampleCounts.height, 128u);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            ASSERT_EQ(b.q.sampleCounts(x, y), a.q.sampleCounts(x, y)) << x << "," << y;
    // The image mean within 4 sigma, every 8 x 8 block within 5 sigma.
    double ma = 0, sa = 0, mb = 0, sb = 0;
    blockStats(a.q, 0, 0, 128, ma, sa);
    blockStats(b.q, 0, 0, 128, mb, sb);
    ASSERT_GT(ma, 0.0);
    EXPECT_NEAR(mb, ma, 4.0 * std::hypot(sa, sb) + 1e-6 * ma);
    for (uint32_t y = 0; y < 128; y += 8)
        for (uint32_t x = 0; x < 128; x += 8) {
            blockStats(a.q, x, y, 8, ma, sa);
            blockStats(b.q, x, y, 8, mb, sb);
            EXPECT_NEAR(mb, ma, 5.0 * std::hypot(sa, sb) + 1e-6 * ma) << x << "," << y;
        }
}

// A finished render of the legacy scene in a fresh folder, and the arguments that render it again.
struct RenderedScene {
    RenderedScene() : args {"-i:" + writeLegacyScene(dir), "-o:" + dir.file("out.png")}, first(runDidod(args))
    { }
    TempDir dir;
    std::vector<std::string> args;
    std::string qsi = dir.file("out.qsi");
    DidodRun first;
};

// A damaged temporary file beside a good render image: the render resumes from the good one and
// says which file it could not use; both files are kept.
TEST(CliLegacyResume, ADamagedTemporaryFileGivesWayToTheRenderImage)
{
    RenderedScene r;
    ASSERT_EQ(r.first.status, 0) << r.first.both;
    const std::string good = readAll(r.qsi);
    // A temporary file claiming more iterations, cut short.
    std::string temp = withField<uint64_t>(good, 19, 1000);
    temp.resize(temp.size() / 2);
    r.dir.write("out.qsi.tmp", temp);

    DidodRun second = runDidod(r.args);
    ASSERT_EQ(second.status, 0) << second.both;
    EXPECT_TRUE(contains(second.both,
        "QSI: " + r.qsi + ".tmp cannot be resumed from: Failed to read QSI data. The render tries " + r.qsi
            + " instead."))
        << second.both;
    EXPECT_TRUE(contains(second.both, "Resume QSI: " + r.qsi)) << second.both;
    EXPECT_FALSE(contains(second.both, "is kept as")) << second.both;
    EXPECT_FALSE(fs::exists(r.qsi + ".bak-1"));
    EXPECT_EQ(readAll(r.qsi + ".tmp"), temp);
}

// A render image in use by another render (its lock held here) is not rendered: the run fails
// with the reason and the file stays as it was.
TEST(CliLegacyResume, ARenderImageInUseRefusesASecondRender)
{
    RenderedScene r;
    ASSERT_EQ(r.first.status, 0) << r.first.both;
    EXPECT_FALSE(fs::exists(r.qsi + ".lock")) << "let go at the end";
    const std::string before = readAll(r.qsi);

    hv::fs::FileLock other;
    ASSERT_EQ(other.take(hv::String((r.qsi + ".lock").c_str())), 0);
    DidodRun second = runDidod(r.args);
    EXPECT_NE(second.status, 0) << second.both;
    EXPECT_TRUE(contains(second.both,
        "The render image " + r.qsi + " is in use by another render (" + r.qsi
            + ".lock is locked); this render "
              "is refused."))
        << second.both;
    EXPECT_FALSE(contains(second.both, "Saved QSI")) << second.both;
    EXPECT_EQ(readAll(r.qsi), before);
    other.release();

    DidodRun third = runDidod(r.args);
    ASSERT_EQ(third.status, 0) << third.both;
    EXPECT_TRUE(contains(third.both, "Resume QSI: " + r.qsi)) << third.both;
}

namespace {

// The iterations the render image at path counts; 0 when it cannot be read.
uint64_t iterationsOf(const std::string& path)
{
    Loaded l;
    hv::String error;
    if (!l.q.loadWithCreate(l.header, path.c_str(), &error)) {
        ADD_FAILURE() << error.buf();
        return 0;
    }
    return l.header.iterations;
}

// The mean luminance of the 32-bit picture at path; 0 when it cannot be read.
double pictureMean(const std::string& path)
{
    LinearPicture p;
    std::string error;
    if (!readLinearPicture(path, p, error)) {
        ADD_FAILURE() << error;
        return 0.0;
    }
    return p.estimate(0, 0, p.width, p.height).mean;
}

} // namespace

// The same command run again after the render ended (a farm's retry) resumes a render image that
// is at its target already: it adds no iteration, and the picture stays as it was, also when the
// run is stopped at once or right after the resume; so does a render of the merged file of two
// hosts' render images, run again.
TEST(CliLegacyResume, AFinishedRenderRunAgainKeepsItsPicture)
{
    TempDir dir;
    const std::string scene = writeLegacyScene(dir, 32, "  .targetLevel = 4u;\n  .outputDepth = 32;\n");
    const auto argsFor = [&](const std::string& name) {
        return std::vector<std::string> {"-i:" + scene, "-o:" + dir.file(name + ".exr")};
    };
    const DidodRun first = runDidod(argsFor("host1"));
    ASSERT_EQ(first.status, 0) << first.both;
    const double mean = pictureMean(dir.file("host1.exr"));
    const uint64_t iterations = iterationsOf(dir.file("host1.qsi"));
    ASSERT_GT(mean, 0.0);
    ASSERT_GT(iterations, 0u);

    // The runs again, and each time the picture and the count against the first.
    const auto expectKept = [&](const std::string& name, double was, uint64_t count, const DidodRun& run) {
        EXPECT_NEAR(pictureMean(dir.file(name + ".exr")), was, 0.01 * was) << run.both;
        EXPECT_EQ(iterationsOf(dir.file(name + ".qsi")), count) << run.both;
    };
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE("run " + std::to_string(again + 2));
        const DidodRun run = runDidod(argsFor("host1"));
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.both, "Resume QSI: " + dir.file("host1.qsi"))) << run.both;
        expectKept("host1", mean, iterations, run);
    }
    for (const char* when : {"Didod ", "Resume QSI"}) {
        SCOPED_TRACE(std::string("SIGTERM at \"") + when + "\"");
        bool sent = false;
        const DidodRun run = runDidod(argsFor("host1"), {}, [&](pid_t pid, const std::string& said) {
            if (!sent && contains(said, when)) {
                stopDidod(pid, SIGTERM);
                sent = true;
            }
        });
        EXPECT_TRUE(sent) << run.both;
        EXPECT_EQ(run.status, 128 + SIGTERM) << run.both;
        expectKept("host1", mean, iterations, run);
    }

    const DidodRun second = runDidod(argsFor("host2"));
    ASSERT_EQ(second.status, 0) << second.both;
    const DidodRun merge
        = runDidod({"-m", dir.file("host1.qsi"), dir.file("host2.qsi"), "-o:" + dir.file("both.qsi")});
    ASSERT_EQ(merge.status, 0) << merge.both;
    const DidodRun merged = runDidod(argsFor("both"));
    ASSERT_EQ(merged.status, 0) << merged.both;
    const double mergedMean = pictureMean(dir.file("both.exr"));
    EXPECT_EQ(iterationsOf(dir.file("both.qsi")), 2 * iterations) << merged.both;
    EXPECT_NEAR(mergedMean, mean, 0.05 * mean) << "the two hosts' sum renders the same scene";
    const DidodRun again = runDidod(argsFor("both"));
    EXPECT_EQ(again.status, 0) << again.both;
    expectKept("both", mergedMean, 2 * iterations, again);
}

namespace {

// The fewest and the most samples a pixel of the image holds.
void countRange(const hv::didod::QsiOld& q, uint32_t& fewest, uint32_t& most)
{
    fewest = 0xFFFFFFFFu;
    most = 0;
    for (uint64_t i = 0; i < q.sampleCounts.elementCount(); ++i) {
        fewest = std::min(fewest, q.sampleCounts.data[i]);
        most = std::max(most, q.sampleCounts.data[i]);
    }
}

// The mean over [x0, x0 + w) x [y0, y0 + h) of the pixels' differences b - a of their Y estimates,
// and its standard error from their spread (the two renders see the same picture, so its shapes
// cancel).
void differenceStats(const hv::didod::QsiOld& a, const hv::didod::QsiOld& b, uint32_t x0, uint32_t y0,
    uint32_t w, uint32_t h, double& mean, double& se)
{
    const auto value = [](const hv::didod::QsiOld& q, uint32_t x, uint32_t y) {
        const uint32_t k = q.sampleCounts(x, y);
        return k ? double(q.colourSum(x, y).y) / k : 0.0;
    };
    double s = 0.0, s2 = 0.0;
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
            const double d = value(b, x, y) - value(a, x, y);
            s += d;
            s2 += d * d;
        }
    const double n = double(w) * h;
    mean = s / n;
    se = std::sqrt(std::max(0.0, (s2 - s * s / n) / (n - 1)) / n);
}

} // namespace

// A dudiv render that stops cut within an iteration again and again (SIGTERM at a chosen sample of
// each run, by the stop hook, so that with one render thread every stop cuts at the same pixel
// every time), each time resumed, ends as one uninterrupted render ends: every pixel holds the
// samples its render image counts, the level's, and the estimate agrees within noise over the frame
// and in its blocks (each stop reaches the top rows first).
TEST(CliLegacyResume, ARenderCutWithinIterationsAndResumedEndsAsAnUninterruptedOne)
{
    constexpr uint32_t kWidth = 64, kHeight = 32, kPixels = kWidth * kHeight, kStops = 8, kLevelSamples = 42;
    const std::string scene = sphereSceneText(kWidth, kHeight, "beautyPass",
        "  .solver = \"dudiv\";\n  .timeLimit = 0;\n  .targetLevel = 12u;\n  .saveQsi = 1;\n"
        "  .saveImage = -1;\n",
        "with s:\n  .threads = 1;\n");
    TempDir whole, parts;
    const DidodRun ref = runDidod({"-i:" + whole.write("scene.qsa", scene), "-o:" + whole.file("out.png")});
    ASSERT_EQ(ref.status, 0) << ref.both;
    const std::vector<std::string> args {
        "-i:" + parts.write("scene.qsa", scene), "-o:" + parts.file("out.png")};
    const std::string qsi = parts.file("out.qsi");
    hv::String error;
    uint32_t lagging = 0; // the pixels the cut iteration did not reach
    for (uint32_t k = 0; k < kStops; ++k) {
        SCOPED_TRACE("stop " + std::to_string(k + 1));
        // The samples that complete the iteration the last stop cut, one to three iterations more
        // and 3 or 5 tenths of the next.
        const uint32_t at = lagging + (1 + k % 3) * kPixels + kPixels * (k % 2 ? 5 : 3) / 10;
        const DidodRun run = runDidod(args, stopHookEnv("TERM sample beauty " + std::to_string(at)));
        ASSERT_EQ(run.status, 128 + SIGTERM) << run.both;
        Loaded cut;
        ASSERT_TRUE(cut.q.loadWithCreate(cut.header, qsi.c_str(), &error)) << error.buf();
        uint32_t fewest = 0, most = 0;
        countRange(cut.q, fewest, most);
        ASSERT_LT(fewest, most) << "the stop cut an iteration";
        EXPECT_EQ(cut.header.iterations, most) << "the cut iteration counts as the one under way";
        lagging = 0;
        for (uint64_t i = 0; i < cut.q.sampleCounts.elementCount(); ++i)
            lagging += cut.q.sampleCounts.data[i] < most ? 1 : 0;
    }
    const DidodRun last = runDidod(args);
    ASSERT_EQ(last.status, 0) << last.both;
    EXPECT_TRUE(contains(last.both, "Ended at its target level (42 samples per pixel).")) << last.both;

    Loaded a, b;
    ASSERT_TRUE(a.q.loadWithCreate(a.header, whole.file("out.qsi").c_str(), &error)) << error.buf();
    ASSERT_TRUE(b.q.loadWithCreate(b.header, qsi.c_str(), &error)) << error.buf();
    EXPECT_EQ(a.header.iterations, kLevelSamples);
    EXPECT_EQ(b.header.iterations, kLevelSamples);
    uint32_t fewest = 0, most = 0;
    countRange(b.q, fewest, most);
    EXPECT_EQ(fewest, kLevelSamples);
    EXPECT_EQ(most, kLevelSamples);
    double mean = 0, se = 0;
    blockStats(a.q, 0, 0, kHeight, mean, se);
    ASSERT_GT(mean, 0.0);
    differenceStats(a.q, b.q, 0, 0, kWidth, kHeight, mean, se);
    EXPECT_NEAR(mean, 0.0, 4.0 * se) << "the frame's mean";
    for (uint32_t y = 0; y < kHeight; y += 16)
        for (uint32_t x = 0; x < kWidth; x += 16) {
            differenceStats(a.q, b.q, x, y, 16, 16, mean, se);
            EXPECT_NEAR(mean, 0.0, 4.5 * se) << "the block at " << x << "," << y;
        }
}
