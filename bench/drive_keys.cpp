// The time before the first sample of a render whose scene reads many textures of one folder, on an
// exFAT drive mounted through FUSE and on the machine's own drive: the checks before the render
// compare every texture's name with the pictures' as the drive compares names. And the time to take
// and let go a render image's lock in such a folder. Each run of the
// program is timed from its start to its "Start rendering" line, then the program is stopped. Where
// no FUSE volume can be mounted (no root, tools or devices) the FUSE cases are skipped with the reason.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/TempDir.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/os/Spawn.h"
#include "tests/didod_cli/ExfatVolume.h"

namespace {

// A folder of textures t00000.png... and a scene that reads them all, on one kind of drive.
struct TextureFolder {
    std::string dir, scene, why;
    std::unique_ptr<didod_cli_test::FuseVolume> volume;
    ~TextureFolder()
    {
        volume.reset();
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

void writeTextures(const std::string& dir, int count)
{
    std::filesystem::create_directories(dir);
    const std::string first = dir + "/t00000.png";
    const unsigned char pixels[2 * 2 * 3] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    auto out = OIIO::ImageOutput::create(first);
    out->open(first, OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8));
    out->write_image(OIIO::TypeDesc::UINT8, pixels);
    out->close();
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/t%05d.png", i);
        std::filesystem::copy_file(first, dir + name);
    }
}

std::string writeScene(const std::string& dir, const std::string& textures, int count)
{
    const std::string path = dir + "/many.qsa";
    std::ofstream out(path);
    out << "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
           "xform w:\n  .children[*] = camXf;\n  .children[*] = planeXf;\n"
           "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n"
           "  .children[*] = cam;\ncamera cam:\n  .resolution = vec2(32 32);\n  .lens = lens1;\n"
           "  .sensor = sens;\nthinLens lens1;\nsensor sens;\n"
           "xform planeXf:\n  .children[*] = pl;\nplane pl:\n  .sizeX = 100;\n  .sizeY = 100;\n"
           "colorDome sky;\nbeautyPass beauty:\n  .timeLimit = 0.5;\n"
           "settings s:\n  .camera = cam;\n  .environment = sky;\n  .beautyPass = beauty;\n"
           "  .outputDir = \""
        << textures << "\";\n";
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%05d", i);
        out << "fileTexture " << name << ":\n  .dir = \"" << textures << "\";\n  .file = \"" << name
            << "\";\n  .ext = \".png\";\n";
    }
    return path;
}

TextureFolder& folderOf(bool fuse, int count)
{
    static std::map<std::pair<bool, int>, TextureFolder> made;
    TextureFolder& f = made[{fuse, count}];
    if (!f.scene.empty() || !f.why.empty()) return f;
    const std::string dir = f.dir = bench::newTempDir("bench_drive_keys");
    std::string textures = dir + "/textures";
    if (fuse) {
        f.volume = std::make_unique<didod_cli_test::FuseVolume>(
            dir, didod_cli_test::FuseVolume::Kind::Exfat, "256M");
        if (!f.volume->ok()) {
            f.why = "no exFAT volume: " + f.volume->why();
            return f;
        }
        textures = f.volume->file("textures");
    }
    writeTextures(textures, count);
    f.scene = writeScene(dir, textures, count);
    return f;
}

// The folder of the benchmark's arguments (on FUSE, the count of textures); null, the benchmark
// skipped with the reason, where it cannot be made.
TextureFolder* folderFor(benchmark::State& state)
{
    TextureFolder& folder = folderOf(state.range(0) != 0, int(state.range(1)));
    if (folder.why.empty()) return &folder;
    state.SkipWithError(folder.why.c_str());
    return nullptr;
}

// Seconds from the program's start to its "Start rendering" line; negative when it never said it.
double secondsToFirstSample(const std::string& scene, const std::string& user)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("DIDOD_USER_DIR=" + user);
    const std::vector<std::string> argv {HV_DIDOD_EXE, "-i:" + scene};
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int started = hv::os::spawn::start(argv[0], argv, &env, pid, pipeFds[1], pipeFds[1]);
    ::close(pipeFds[1]);
    double seconds = -1;
    std::string said;
    char buf[4096];
    for (ssize_t n; started == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
        said.append(buf, size_t(n));
        if (said.find("Start rendering") != std::string::npos) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            break;
        }
    }
    ::close(pipeFds[0]);
    if (started == 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        hv::os::spawn::wait(pid, status);
    }
    return seconds;
}

void BM_TimeBeforeTheFirstSample(benchmark::State& state)
{
    const bool fuse = state.range(0) != 0;
    TextureFolder* const made = folderFor(state);
    if (!made) return;
    TextureFolder& folder = *made;
    const std::string user = folder.dir + "/user";
    std::filesystem::create_directories(user);
    for (auto _ : state) {
        const double seconds = secondsToFirstSample(folder.scene, user);
        if (seconds < 0) {
            state.SkipWithError("the render did not start");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetLabel(fuse ? "exFAT through FUSE" : "the machine's drive");
}
BENCHMARK(BM_TimeBeforeTheFirstSample)
    ->ArgNames({"fuse", "textures"})
    ->Args({0, 3000})
    ->Args({1, 3000})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A render image's lock taken and let go in the folder of the textures (which holds the pictures).
void BM_LockInAFolderOfManyFiles(benchmark::State& state)
{
    const bool fuse = state.range(0) != 0;
    TextureFolder* const made = folderFor(state);
    if (!made) return;
    TextureFolder& folder = *made;
    const std::string path
        = fuse ? folder.volume->file("textures/out.qsi.lock") : folder.dir + "/textures/out.qsi.lock";
    for (auto _ : state) {
        hv::fs::FileLock l;
        if (l.take(hv::String(path.c_str())) != 0) {
            state.SkipWithError("the lock was not taken");
            break;
        }
        l.release();
    }
    state.SetLabel(fuse ? "exFAT through FUSE" : "the machine's drive");
}
BENCHMARK(BM_LockInAFolderOfManyFiles)
    ->ArgNames({"fuse", "textures"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(50);

} // namespace

BENCHMARK_MAIN();
